#pragma once
// A stand-in for the shell's own window delegate that records every message
// it receives, in one log shared with the test's event emitter.
#include <cstdint>
#include <string>
#include <vector>

#include "chrome/objc_message.hpp"

namespace ostrel::chrome::testing {

struct Received {
  std::string selector;
  objc::id argument = objc::nil;
  std::uint64_t options = 0;
};

struct Recorder {
  std::vector<std::string> log;  // "emit:<event>", "place", or a selector
  std::vector<Received> received;
  objc::BOOL bool_answer = objc::YES;
  std::uint64_t options_answer = 0;
};

// Messages reach the recorder that was current when the delegate was made.
objc::OwnedObject make_recording_delegate(Recorder& recorder);

// The twenty selectors the chrome's delegates answer, in registration order.
const std::vector<std::string>& delegate_selectors();

}  // namespace ostrel::chrome::testing
