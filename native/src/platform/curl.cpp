/*
 * Makes libcurl handles, reads parts of parsed URLs and grows header lists, all through the owning
 * pointers declared alongside. Each maker first runs the library's global initialisation, which
 * happens at most once per process, so no handle is made before it.
 */
#include "platform/curl.hpp"

#include <mutex>

namespace ostrel::platform {
namespace {

void init_once() {
  static std::once_flag once;
  // call_once makes concurrent first callers wait until the one initialisation has finished.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlEasy make_curl_easy() {
  init_once();
  return CurlEasy(curl_easy_init());
}

CurlMulti make_curl_multi() {
  init_once();
  return CurlMulti(curl_multi_init());
}

CurlUrl make_curl_url() {
  init_once();
  return CurlUrl(curl_url());
}

CurlText curl_url_text(CURLU* url, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) {
    // curl_free accepts the null pointer left when curl_url_get filled nothing in.
    curl_free(raw);
    return nullptr;
  }
  return CurlText(raw);
}

std::string curl_url_part(CURLU* url, CURLUPart part, unsigned flags) {
  CurlText text = curl_url_text(url, part, flags);
  return text ? text.get() : std::string();
}

bool append_header(CurlSlist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

}  // namespace ostrel::platform
