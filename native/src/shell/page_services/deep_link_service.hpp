#pragma once
// The URL-scheme service of the page: `get_current` answers the `ostrel:`
// URLs the app was last opened with, or null. Later activations reach the
// page as the event below.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/contract/service.hpp"

namespace ostrel::shell {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

class DeepLinkService final : public Service {
 public:
  std::string name() const override { return "deep-link"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx, Reply reply) override;
  void set_current(std::vector<std::string> urls);

 private:
  std::mutex m_;
  std::optional<std::vector<std::string>> current_;
};

}  // namespace ostrel::shell
