/*
 * Implements WindowHandle by locking its weak pointer on each call: a destroyed model gives "no
 * longer exists", ns_window also refuses a closed window, and otherwise the call goes to the
 * model.
 */
#include "chrome/window_handle.hpp"

#include "chrome/window_model.hpp"

namespace ostrel::chrome {

WindowHandle::WindowHandle(std::weak_ptr<WindowModel> model, std::string label)
    : model_(std::move(model)), label_(std::move(label)) {}

ostrel::Result<objc::id> WindowHandle::ns_window() const {
  auto model = model_.lock();
  if (!model) return ostrel::make_error("window " + label_ + " no longer exists");
  if (model->is_closed()) return ostrel::make_error("window " + label_ + " is closed");
  return model->ns_window();
}

ostrel::Result<void> WindowHandle::emit(const std::string& event, const nlohmann::json& payload) const {
  auto model = model_.lock();
  if (!model) return ostrel::make_error("window " + label_ + " no longer exists");
  return model->emit(event, payload);
}

}  // namespace ostrel::chrome
