#pragma once
// What every request the shell sends on the page's behalf shares: http(s)
// only, redirects never followed (an answer cannot come from outside the
// request's scope), bodies decoded, and bounds a hostile or stuck server
// cannot outlast.
#include <curl/curl.h>

#include <string_view>

namespace ostrel::shell {

// A header value with a line break would start another header.
inline bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// 30 s to connect, `timeout_seconds` in all, and an end once the answer
// stalls below one byte a second for `stall_seconds`.
inline void set_page_request_bounds(CURL* c, long timeout_seconds, long stall_seconds) {
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall_seconds);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
}

}  // namespace ostrel::shell
