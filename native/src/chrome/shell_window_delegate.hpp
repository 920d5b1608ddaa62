#pragma once
// The shell's own window delegate, the last link of every delegate chain. It
// answers the twenty window selectors the chrome's delegates forward: closing
// is allowed (and clears the window's delegate once the window closes), the
// proposed full-screen options are kept, drops onto the window itself are
// refused (the web view takes them), and everything else needs no work.
#include "chrome/objc_message.hpp"

namespace ostrel::chrome {

objc::OwnedObject make_shell_window_delegate();

}  // namespace ostrel::chrome
