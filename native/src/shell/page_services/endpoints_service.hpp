#pragma once
// Base addresses of outside services that differ from the built-in ones:
// the maker's service address start-up admitted (the user confirmed it), and
// in runs driven by an automation session loopback stand-ins read from the
// environment at start-up, so tests can point the page at local fakes while a
// user's run always talks to the real services.
#include <map>
#include <string>

#include "shell/contract/service.hpp"

namespace ostrel::shell {

// Service name ("chat", "notion", "maker") to the environment variable that
// may name a stand-in for its built-in base.
const std::map<std::string, std::string>& endpoint_variables();

// The overrides the environment names for an automation run; empty otherwise.
// Addresses that are not plain-HTTP loopback ones are left out (with a warning).
std::map<std::string, std::string> endpoint_overrides_from_environment(bool automation);

class EndpointsService final : public Service {
 public:
  explicit EndpointsService(std::map<std::string, std::string> overrides) : overrides_(std::move(overrides)) {}
  std::string name() const override { return "endpoints"; }
  // base_url {service}: the address to use, or null for the built-in one.
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
            Reply reply) override;

 private:
  std::map<std::string, std::string> overrides_;
};

// "http://127.0.0.1:<port>" with an optional path.
bool is_loopback_http_base(const std::string& url);

}  // namespace ostrel::shell
