#pragma once
// A call sent as the body of a POST to the page's own scheme instead of as a
// message: a large one then crosses between the processes once, as bytes,
// and its answer comes back in the response. The body is the message's own
// text; who may call is the router's verdict, as for a message.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::shell {

// The path on the page's own origin that takes calls.
inline constexpr std::string_view kBodyCallPath = "/.call";

// Says what the response body holds: "value" (the answer's text, as the
// message handler gives it) or "error" (the error text). A response without
// it did not come from the call door.
inline constexpr const char* kBodyCallAnswerHeader = "X-Ostrel-Answer";

// Why a request to the call door is refused before its body is read: only a
// POST, and only from the application's own origin when the request names one.
std::optional<std::string> refuse_body_call(std::string_view method, std::optional<std::string_view> origin,
                                            std::string_view app_origin);

}  // namespace ostrel::shell
