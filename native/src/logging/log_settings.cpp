/*
 * Gathers the four log-service settings from the sources the caller passes in: an environment
 * lookup, a JSON settings file and a credential-store lookup. read_log_service_settings lets each
 * environment value win over the file's. A file that cannot be used becomes a problem message
 * instead of a failure. The store is asked for the token last, and only when the environment gave
 * none and something else is configured. is_token_form checks a token's shape without reading any
 * source.
 */
#include "logging/log_settings.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "logging/secret_store.hpp"
#include "platform/app_dirs.hpp"

namespace ostrel::logging {
namespace {

std::optional<std::string> from_environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The file's settings; none when it does not exist; an error naming why a
// file that is there cannot be used.
Result<LogServiceSettings> read_settings_file(const std::filesystem::path& path) {
  LogServiceSettings s;
  std::error_code ec;
  // An unnamed or absent file gives empty settings rather than an error. A failed existence check
  // is reported through ec and also reads as absent.
  if (path.empty() || !std::filesystem::exists(path, ec)) return s;
  auto unusable = [&](const std::string& why) { return make_error(path.string() + ": " + why); };
  std::ifstream in(path, std::ios::binary);
  if (!in) return unusable("cannot open the file");
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return unusable("cannot read the file");
  // This is the non-throwing parse, so a syntax error gives a discarded value instead of an
  // exception, and the next check rejects it.
  auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return unusable("not a JSON object");
  const std::pair<const char*, std::optional<std::string>*> keys[] = {
      {"endpoint", &s.endpoint}, {"orgId", &s.org_id}, {"dataset", &s.dataset}};
  for (const auto& [key, slot] : keys) {
    auto it = doc.find(key);
    // An absent or null key leaves that setting empty. Any other value that is not text rejects
    // the whole file.
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return unusable(std::string("\"") + key + "\" is not a text");
    *slot = it->get<std::string>();
  }
  return s;
}

}  // namespace

std::filesystem::path log_service_settings_path() {
  auto config = platform::app_dir(platform::BaseDir::Config);
  if (!config) return {};
  return *config / "log-service.json";
}

SettingsSources default_settings_sources() {
  return SettingsSources{from_environment, log_service_settings_path(), read_log_service_token};
}

Result<ReadSettings> read_log_service_settings(const SettingsSources& sources) {
  ReadSettings out;
  auto file = read_settings_file(sources.settings_file);
  if (!file) {
    out.settings_file_problem = file.error();
    // The file is then read as empty, so it fills in nothing, but the environment values below
    // still apply.
    file = LogServiceSettings{};
  }
  LogServiceSettings& s = out.settings;
  s.endpoint = sources.env("LOG_SERVICE_ENDPOINT");
  s.org_id = sources.env("LOG_SERVICE_ORG_ID");
  s.dataset = sources.env("LOG_SERVICE_DATASET");
  s.token = sources.env("LOG_SERVICE_TOKEN");
  // File values only fill what the environment left unset. The token has no file slot.
  if (!s.endpoint) s.endpoint = file->endpoint;
  if (!s.org_id) s.org_id = file->org_id;
  if (!s.dataset) s.dataset = file->dataset;
  // At this point configured() sees only the environment and file values, because the token is
  // still empty. With nothing set anywhere, the store is never called.
  if (!s.token && s.configured() && sources.stored_token) {
    auto stored = sources.stored_token();
    s.token = std::move(stored.token);
    out.token_store_problem = std::move(stored.problem);
  }
  return out;
}

bool is_token_form(std::string_view token) {
  // 41 is 4 letters, a hyphen and a 36-character UUID. Checking the size first keeps every index
  // below in range.
  if (token.size() != 41) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (token[i] < 'a' || token[i] > 'z') return false;
  }
  if (token[4] != '-') return false;
  std::string_view uuid = token.substr(5);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // These are the positions in the UUID part that must hold the hyphens of its 8-4-4-4-12
    // grouping.
    bool hyphen_slot = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_slot ? uuid[i] != '-' : !is_lower_hex(uuid[i])) return false;
  }
  return true;
}

}  // namespace ostrel::logging
