/*
 * Answers the page's questions about the system from uname and the locale environment variables.
 * Every call runs uname afresh and then picks the answer by operation name. An unknown operation
 * is answered with an error.
 */
#include "shell/page_services/os_service.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

namespace ostrel::shell {
using nlohmann::json;

std::optional<std::string> locale_tag(const std::string& posix_locale) {
  // Cuts off the codeset and the modifier, then turns underscores into hyphens: "de_DE.UTF-8@euro"
  // gives "de_DE" and then "de-DE".
  std::string tag = posix_locale.substr(0, posix_locale.find_first_of(".@"));
  if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

namespace {

std::string current_locale() {
  // The first variable that is set and not empty wins, in POSIX precedence order; an empty value
  // counts as unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

}  // namespace

void OsService::call(const std::string& op, const json&, const CallContext&, Reply reply) {
  utsname info{};
  uname(&info);
  if (op == "platform" || op == "os_type") return reply(json("linux"));
  if (op == "family") return reply(json("unix"));
  if (op == "arch") return reply(json(std::string(info.machine)));
  if (op == "version") return reply(json(std::string(info.release)));
  if (op == "exe_extension") return reply(json(""));
  if (op == "hostname") return reply(json(std::string(info.nodename)));
  if (op == "locale") {
    auto tag = locale_tag(current_locale());
    return reply(tag ? json(*tag) : json(nullptr));
  }
  reply(make_error("unknown os operation: " + op));
}

}  // namespace ostrel::shell
