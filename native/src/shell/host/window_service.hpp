#pragma once
// The window operations the page uses on its own window: full screen,
// maximise, minimise, focus, title, size and dragging the window from a page
// element. Runs on the main thread, like every GTK call.
#include <functional>

#include "shell/contract/service.hpp"
#include "shell/host/app.hpp"

namespace ostrel::shell {

class WindowService final : public Service {
 public:
  explicit WindowService(std::function<Window*(const std::string& label)> lookup) : lookup_(std::move(lookup)) {}
  std::string name() const override { return "window"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx, Reply reply) override;

 private:
  std::function<Window*(const std::string&)> lookup_;
};

}  // namespace ostrel::shell
