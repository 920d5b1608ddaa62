#pragma once
// Facts about the operating system for the page.
#include "shell/contract/service.hpp"

namespace ostrel::shell {

class OsService final : public Service {
 public:
  std::string name() const override { return "os"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
            Reply reply) override;
};

// "en_US.UTF-8" -> "en-US"; nullopt for the C/POSIX locale or none.
std::optional<std::string> locale_tag(const std::string& posix_locale);

}  // namespace ostrel::shell
