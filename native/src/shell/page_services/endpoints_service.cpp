#include "shell/page_services/endpoints_service.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "shell/page_services/call_args.hpp"

namespace ostrel::shell {
using nlohmann::json;

const std::map<std::string, std::string>& endpoint_variables() {
  static const std::map<std::string, std::string> variables = {
      {"chat", "OSTREL_CHAT_BASE_URL"}, {"notion", "OSTREL_NOTION_BASE_URL"}, {"maker", "OSTREL_MAKER_BASE_URL"}};
  return variables;
}

bool is_loopback_http_base(const std::string& url) {
  static const std::string prefix = "http://127.0.0.1:";
  if (url.compare(0, prefix.size(), prefix) != 0) return false;
  std::size_t i = prefix.size();
  std::size_t digits = 0;
  while (i < url.size() && std::isdigit(static_cast<unsigned char>(url[i]))) ++i, ++digits;
  if (digits == 0 || digits > 5) return false;
  if (i == url.size()) return true;
  if (url[i] != '/') return false;
  for (; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c == 0x7f || c == '?' || c == '#' || c == '@' || c == '\\') return false;
  }
  return true;
}

std::map<std::string, std::string> endpoint_overrides_from_environment(bool automation) {
  std::map<std::string, std::string> overrides;
  if (!automation) return overrides;
  for (const auto& [service, variable] : endpoint_variables()) {
    const char* value = std::getenv(variable.c_str());
    // An unset or empty variable is skipped without a warning; only a set value that is not
    // loopback is reported.
    if (!value || !*value) continue;
    if (!is_loopback_http_base(value)) {
      std::fprintf(stderr, "%s ignored: only http://127.0.0.1:<port> addresses are taken\n", variable.c_str());
      continue;
    }
    overrides[service] = value;
  }
  return overrides;
}

void EndpointsService::call(const std::string& op, const json& args, const CallContext&, Reply reply) {
  if (op != "base_url") return reply(make_error("unknown endpoints operation: " + op));
  auto service = string_arg(args, "service");
  if (!service) return reply(make_error(service.error()));
  // A name missing from endpoint_variables is an error, while a known name without an override
  // replies null, meaning the built-in address.
  if (!endpoint_variables().contains(*service)) return reply(make_error("unknown service: " + *service));
  auto it = overrides_.find(*service);
  reply(it == overrides_.end() ? json(nullptr) : json(it->second));
}

}  // namespace ostrel::shell
