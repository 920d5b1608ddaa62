#pragma once
// The four log-service settings and where they come from: the environment
// first, then the settings file for endpoint, org id and dataset; the token
// from the environment or the credential store, never from a file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace ostrel::logging {

struct LogServiceSettings {
  std::optional<std::string> endpoint;  // LOG_SERVICE_ENDPOINT
  std::optional<std::string> org_id;    // LOG_SERVICE_ORG_ID
  std::optional<std::string> dataset;   // LOG_SERVICE_DATASET
  std::optional<std::string> token;     // LOG_SERVICE_TOKEN
  bool configured() const { return endpoint || org_id || dataset || token; }
};

// Where a token lookup failed, said without the token.
struct StoredTokenLookup {
  std::optional<std::string> token;
  std::string problem;  // empty when the store answered (with or without an entry)
};

struct SettingsSources {
  std::function<std::optional<std::string>(const char* name)> env;
  std::filesystem::path settings_file;                // may not exist
  std::function<StoredTokenLookup()> stored_token;  // the credential store
};

// log-service.json in the application's configuration folder:
// {"endpoint": "...", "orgId": "...", "dataset": "..."}. Empty when the
// folder is unknown.
std::filesystem::path log_service_settings_path();
SettingsSources default_settings_sources();

struct ReadSettings {
  LogServiceSettings settings;
  std::string token_store_problem;    // why the credential store could not be read, if it could not
  std::string settings_file_problem;  // why a settings file that is there was ignored, if it was
};

// A settings file that cannot be read or parsed is ignored (read as if it
// were absent) and named in settings_file_problem. The credential store is
// asked only when something else is configured, so an unconfigured install
// never touches it.
Result<ReadSettings> read_log_service_settings(const SettingsSources& sources);

// Four lower-case letters, "-", and a lower-case hexadecimal UUID: 41 characters.
bool is_token_form(std::string_view token);

inline constexpr const char* kDefaultIngestEndpoint = "https://api.axiom.co";

}  // namespace ostrel::logging
