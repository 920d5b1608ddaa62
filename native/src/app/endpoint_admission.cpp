#include "app/endpoint_admission.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "app/endpoint_setting.hpp"
#include "context/service_origins.hpp"
#include "logging/tracing.hpp"
#include "platform/atomic_file.hpp"
#include "platform/os_error.hpp"
#include "shell/host/dialog_providers.hpp"

namespace ostrel::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecordKey = "confirmed-origin";

// "staging.example.com" or "127.0.0.1:8000": the origin without its scheme.
std::string host_of(const std::string& origin) {
  const auto sep = origin.find("://");
  return sep == std::string::npos ? origin : origin.substr(sep + 3);
}

}  // namespace

fs::path endpoint_confirmation_path(const fs::path& config_dir) { return config_dir / "service-address.json"; }

std::optional<std::string> read_confirmed_origin(const fs::path& config_dir) {
  if (config_dir.empty()) return std::nullopt;
  return read_text_member(endpoint_confirmation_path(config_dir), kRecordKey);
}

Result<void> record_confirmed_origin(const fs::path& config_dir, const std::string& origin) {
  if (config_dir.empty()) return make_error("no configuration directory to keep the confirmation in");
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec) return platform::os_error("cannot create " + config_dir.string(), ec);
  return platform::write_file_atomically(endpoint_confirmation_path(config_dir),
                                         nlohmann::json{{kRecordKey, origin}}.dump() + "\n", 0600);
}

std::string admit_api_endpoint(const std::string& setting, const fs::path& config_dir, const AskEndpoint& ask) {
  if (setting.empty()) return "";
  const auto origin = context::web_origin(setting);
  if (!origin) {
    logging::warn("noteloom", "the API Endpoint setting is no http(s) address; the built-in one is used");
    return "";
  }
  if (origin == context::web_origin(context::kDefaultApiEndpoint)) return setting;
  if (read_confirmed_origin(config_dir) == origin) return setting;
  const std::string host = host_of(*origin);
  if (!ask(setting, host)) {
    logging::info("noteloom", "service address not confirmed; the built-in one is used this run", {{"host", host}});
    return "";
  }
  logging::info("noteloom", "service address confirmed", {{"host", host}});
  if (auto kept = record_confirmed_origin(config_dir, *origin); !kept) {
    logging::warn("noteloom", "the confirmation is not kept; the next start asks again", {{"error", kept.error()}});
  }
  return setting;
}

shell::DialogRequest endpoint_question(const std::string& endpoint, const std::string& host) {
  shell::DialogRequest question;
  question.kind = "confirm";
  question.level = "warning";
  question.title = "Service address";
  question.message = "Use the service at " + host + "?\n\nThe API Endpoint setting names " + endpoint +
                     ". Ostrel sends your sign-in and your account's data to that address. If you did not set it "
                     "yourself, keep the built-in address; you can change the setting in Settings.";
  question.ok_label = "Use " + host;
  question.cancel_label = "Keep the built-in address";
  return question;
}

AskEndpoint ask_with(shell::DialogProvider& provider) {
  return [&provider](const std::string& endpoint, const std::string& host) {
    return shell::ask_before_start(provider, endpoint_question(endpoint, host));
  };
}

}  // namespace ostrel::app
