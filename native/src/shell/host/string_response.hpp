#pragma once
// A scheme response whose body is a string the response owns: the bytes go
// to WebKit without a copy and are freed with the stream.
#include <webkit2/webkit2.h>

#include <string>

#include "platform/gobject.hpp"

namespace ostrel::shell {

// The caller sets status and headers, then finishes the request with it.
platform::GObjectPtr<WebKitURISchemeResponse> string_response(std::string body);

// Finishes `request` with a plain-text answer.
void finish_with_text(WebKitURISchemeRequest* request, int status, const char* reason, std::string body);

}  // namespace ostrel::shell
