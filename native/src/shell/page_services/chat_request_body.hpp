#pragma once
// The page's chat request as the relay sends it on. The chat service keeps a
// request it is asked to store (`store`, with `metadata` to find it by) where
// the key's owner can read it later, so planted script with a key of its own
// could leave anything the page holds there: storing is always off. A request
// that asks for neither goes out byte for byte as the page sent it.
#include <string>

#include "base/result.hpp"

namespace ostrel::shell {

// `body` with `store` false and no `metadata`; an error when it is not one JSON object.
Result<std::string> unstored_chat_request(std::string body);

}  // namespace ostrel::shell
