#include "logging/log_settings.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "logging/secret_store.hpp"

namespace ostrel::logging {
namespace {

std::optional<std::string> from_environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

Result<LogServiceSettings> read_settings_file(const std::filesystem::path& path) {
  LogServiceSettings s;
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return s;
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("Failed to read log service settings from " + path.string() + ": cannot open the file");
  std::stringstream text;
  text << in.rdbuf();
  auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return make_error("Failed to read log service settings from " + path.string() + ": not a JSON object");
  }
  const std::pair<const char*, std::optional<std::string>*> keys[] = {
      {"endpoint", &s.endpoint}, {"orgId", &s.org_id}, {"dataset", &s.dataset}};
  for (const auto& [key, slot] : keys) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) {
      return make_error("Failed to read log service settings from " + path.string() + ": \"" + key +
                        "\" is not a text");
    }
    *slot = it->get<std::string>();
  }
  return s;
}

}  // namespace

std::filesystem::path log_service_settings_path() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".config";
  else return {};
  return base / "com.palewick.ostrel" / "log-service.json";
}

SettingsSources default_settings_sources() {
  return SettingsSources{from_environment, log_service_settings_path(), read_log_service_token};
}

Result<ReadSettings> read_log_service_settings(const SettingsSources& sources) {
  auto file = read_settings_file(sources.settings_file);
  if (!file) return make_error(file.error());
  ReadSettings out;
  LogServiceSettings& s = out.settings;
  s.endpoint = sources.env("LOG_SERVICE_ENDPOINT");
  s.org_id = sources.env("LOG_SERVICE_ORG_ID");
  s.dataset = sources.env("LOG_SERVICE_DATASET");
  s.token = sources.env("LOG_SERVICE_TOKEN");
  if (!s.endpoint) s.endpoint = file->endpoint;
  if (!s.org_id) s.org_id = file->org_id;
  if (!s.dataset) s.dataset = file->dataset;
  if (!s.token && s.configured() && sources.stored_token) {
    auto stored = sources.stored_token();
    s.token = std::move(stored.token);
    out.token_store_problem = std::move(stored.problem);
  }
  return out;
}

bool is_token_form(std::string_view token) {
  if (token.size() != 41) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (token[i] < 'a' || token[i] > 'z') return false;
  }
  if (token[4] != '-') return false;
  std::string_view uuid = token.substr(5);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    bool hyphen_slot = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_slot ? uuid[i] != '-' : !is_lower_hex(uuid[i])) return false;
  }
  return true;
}

}  // namespace ostrel::logging
