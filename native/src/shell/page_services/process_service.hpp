/*
 * Hands exit and restart requests to the callbacks given at construction. For both, the reply is
 * sent before the callback runs, so the page has its answer before the app goes away.
 */
#pragma once
// Exit and restart on the page's request; the app decides how.
#include <functional>

#include "shell/contract/service.hpp"

namespace ostrel::shell {

class ProcessService final : public Service {
 public:
  ProcessService(std::function<void(int code)> exit_app, std::function<void()> restart_app)
      : exit_app_(std::move(exit_app)), restart_app_(std::move(restart_app)) {}

  std::string name() const override { return "process"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
            Reply reply) override {
    if (operation == "exit") {
      // Arguments that are not an object, or that have no integer "code", make the app exit with
      // 0.
      int code = args.is_object() && args.contains("code") && args["code"].is_number_integer()
                     ? args["code"].get<int>()
                     : 0;
      reply(nlohmann::json(nullptr));
      return exit_app_(code);
    }
    if (operation == "restart") {
      reply(nlohmann::json(nullptr));
      return restart_app_();
    }
    reply(make_error("unknown process operation: " + operation));
  }

 private:
  std::function<void(int)> exit_app_;
  std::function<void()> restart_app_;
};

}  // namespace ostrel::shell
