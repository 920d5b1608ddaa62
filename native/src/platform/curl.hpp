#pragma once
// Owners for libcurl handles. Every handle is made here, after the library's
// one global initialisation, which libcurl requires before any other thread
// uses it.
#include <memory>
#include <string>

#include <curl/curl.h>

namespace ostrel::platform {

struct CurlEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlTextDeleter {
  void operator()(char* p) const { curl_free(p); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Null when libcurl is out of memory.
CurlEasy make_curl_easy();
CurlMulti make_curl_multi();
CurlUrl make_curl_url();

// One part of a parsed URL, owned; null when the URL has none.
CurlText curl_url_text(CURLU* url, CURLUPart part, unsigned flags = 0);
// The same as a string; empty when the URL has none.
std::string curl_url_part(CURLU* url, CURLUPart part, unsigned flags = 0);

// Appends a header line; false (the list unchanged) when out of memory.
bool append_header(CurlSlist& list, const std::string& line);

}  // namespace ostrel::platform
