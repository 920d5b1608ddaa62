#pragma once
// The notification object ("NSNotification") that window messages carry:
// a name and the window it is about.
#include "chrome/objc_message.hpp"

namespace ostrel::chrome {

objc::OwnedObject make_notification(const char* name, objc::id object);

}  // namespace ostrel::chrome
