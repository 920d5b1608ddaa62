#pragma once
// The URL-scheme service of the page. The `ostrel:` URLs launches bring wait
// in `LaunchLinks` until the page listens: those of the app's own launch, and
// those later launches hand over before the page is up (while the start-up
// question is open, say). `get_current` hands them to the page once, and
// marks that it listens; from then on each later launch's URLs reach it as
// the event below.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/contract/service.hpp"

namespace ostrel::shell {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

class LaunchLinks {
 public:
  using Deliver = std::function<void(const std::vector<std::string>& urls)>;
  // The oldest URLs beyond this many are dropped while the page is not up.
  static constexpr std::size_t kMaxWaiting = 64;

  // Any thread: the URLs of one launch (none: a launch that only raises the window).
  void arrived(std::vector<std::string> urls);
  // Once the app exists: `raise` brings its window forward at every later
  // launch; `deliver` sends URLs to a page that listens.
  void attach(std::function<void()> raise, Deliver deliver);
  // The URLs that waited, once; the page listens from now on.
  std::optional<std::vector<std::string>> take_waiting();

 private:
  std::mutex m_;
  std::vector<std::string> waiting_;
  bool page_listens_ = false;
  std::function<void()> raise_;
  Deliver deliver_;
};

class DeepLinkService final : public Service {
 public:
  explicit DeepLinkService(std::shared_ptr<LaunchLinks> links) : links_(std::move(links)) {}
  std::string name() const override { return "deep-link"; }
  // `get_current`: the URLs that waited for the page, or null when none did.
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx, Reply reply) override;

 private:
  std::shared_ptr<LaunchLinks> links_;
};

}  // namespace ostrel::shell
