#pragma once
// The shell's handle of a window. Copies refer to the same window; a handle
// does not keep the window alive and answers an error once it is gone.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "chrome/objc_runtime.hpp"

namespace ostrel::chrome {

class WindowModel;

class WindowHandle {
 public:
  WindowHandle(std::weak_ptr<WindowModel> model, std::string label);

  const std::string& label() const { return label_; }
  // The native window, as long as the window is open.
  ostrel::Result<objc::id> ns_window() const;
  ostrel::Result<void> emit(const std::string& event, const nlohmann::json& payload) const;

 private:
  std::weak_ptr<WindowModel> model_;
  std::string label_;
};

}  // namespace ostrel::chrome
