/*
 * Decides which service address a run uses, and keeps that decision in a small JSON record in the
 * configuration directory. admit_api_endpoint reads the record and compares the setting's origin
 * with the built-in origin and the confirmed origin. Only for any other origin does it call the
 * AskEndpoint callback, which start-up builds with ask_with or decline_unasked. An empty setting,
 * an admitted setting and a yes all update the record. An unparsable setting and a declined one
 * leave the record as it was.
 */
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

// Both readers and the writer use these member names; a record written under other names reads
// back as holding nothing.
constexpr const char* kOriginKey = "confirmed-origin";
constexpr const char* kInUseKey = "endpoint-in-use";

// "staging.example.com" or "127.0.0.1:8000": the origin without its scheme.
std::string host_of(const std::string& origin) {
  // Text without "://" is returned whole.
  const auto sep = origin.find("://");
  return sep == std::string::npos ? origin : origin.substr(sep + 3);
}

bool is_built_in(const std::optional<std::string>& origin) {
  // A nullopt origin is never built in, so an address that does not parse counts as a foreign one.
  return origin && origin == context::web_origin(context::kDefaultApiEndpoint);
}

// Keeps `in_use` as the address the next declined start falls back to; a
// record that already says so is not written again.
void remember_in_use(const fs::path& config_dir, EndpointRecord record, const std::string& in_use) {
  // The record comes by value, so the caller's copy stays as read. An empty config_dir keeps
  // nothing.
  if (config_dir.empty() || record.in_use == in_use) return;
  record.in_use = in_use;
  if (auto kept = write_endpoint_record(config_dir, record); !kept) {
    logging::warn("noteloom", "the service address in use is not kept", {{"error", kept.error()}});
  }
}

}  // namespace

fs::path endpoint_confirmation_path(const fs::path& config_dir) { return config_dir / "service-address.json"; }

EndpointRecord read_endpoint_record(const fs::path& config_dir) {
  if (config_dir.empty()) return {};
  const fs::path file = endpoint_confirmation_path(config_dir);
  // A missing file or key gives no confirmed origin and an empty in-use address.
  EndpointRecord record{read_text_member(file, kOriginKey), read_text_member(file, kInUseKey).value_or("")};
  // Only the shell writes the record; an address in it on any other origin is not one it wrote.
  const auto in_use_origin = context::web_origin(record.in_use);
  // An in-use address that does not parse as an http(s) origin is cleared as well, so it falls
  // back to the built-in address.
  if (!record.in_use.empty() && !is_built_in(in_use_origin) &&
      (!in_use_origin || in_use_origin != record.confirmed_origin)) {
    record.in_use.clear();
  }
  return record;
}

Result<void> write_endpoint_record(const fs::path& config_dir, const EndpointRecord& record) {
  // With no directory there is nowhere to write, so this returns an error and writes nothing.
  if (config_dir.empty()) return make_error("no configuration directory to keep the confirmation in");
  std::error_code ec;
  // Creating the directory first lets the first write in a fresh home succeed.
  fs::create_directories(config_dir, ec);
  if (ec) return platform::os_error("cannot create " + config_dir.string(), ec);
  nlohmann::json text = nlohmann::json::object();
  // Empty fields are left out rather than written as null, so reading back gives nullopt or an
  // empty string for them.
  if (record.confirmed_origin) text[kOriginKey] = *record.confirmed_origin;
  if (!record.in_use.empty()) text[kInUseKey] = record.in_use;
  // Mode 0600 limits the file to its owner.
  return platform::write_file_atomically(endpoint_confirmation_path(config_dir), text.dump() + "\n", 0600);
}

std::optional<std::string> read_confirmed_origin(const fs::path& config_dir) {
  return read_endpoint_record(config_dir).confirmed_origin;
}

std::string admit_api_endpoint(const std::string& setting, const fs::path& config_dir, const AskEndpoint& ask) {
  const EndpointRecord record = read_endpoint_record(config_dir);
  if (setting.empty()) {
    // Clearing the in-use address means a later declined start falls back to the built-in address.
    remember_in_use(config_dir, record, "");
    return "";
  }
  const auto origin = context::web_origin(setting);
  if (!origin) {
    logging::warn("noteloom", "the API Endpoint setting is no http(s) address; the address in use before is kept");
    // The record is not written, so it still holds what it held.
    return record.in_use;
  }
  // Comparing the optionals is true only when both hold the same origin.
  if (is_built_in(origin) || record.confirmed_origin == origin) {
    remember_in_use(config_dir, record, setting);
    return setting;
  }
  const std::string host = host_of(*origin);
  const auto kept_origin = context::web_origin(record.in_use);
  // An empty kept_host, from a built-in or unparsable in-use address, makes the question name the
  // built-in address.
  const std::string kept_host = is_built_in(kept_origin) || !kept_origin ? "" : host_of(*kept_origin);
  if (!ask(setting, host, kept_host)) {
    logging::info("noteloom", "service address not confirmed; the address in use before is kept this run",
                  {{"host", host}, {"kept", kept_host.empty() ? "the built-in address" : kept_host}});
    // Nothing is recorded, so the next start with this setting asks again.
    return record.in_use;
  }
  logging::info("noteloom", "service address confirmed", {{"host", host}});
  // The record now holds only the new origin and the setting, replacing any earlier confirmed
  // origin. If the write fails, the setting is still used for this run.
  if (auto kept = write_endpoint_record(config_dir, {*origin, setting}); !kept) {
    logging::warn("noteloom", "the confirmation is not kept; the next start asks again", {{"error", kept.error()}});
  }
  return setting;
}

shell::DialogRequest endpoint_question(const std::string& endpoint, const std::string& host,
                                       const std::string& kept_host) {
  const std::string kept = kept_host.empty() ? "the built-in address" : kept_host;
  shell::DialogRequest question;
  question.kind = "confirm";
  question.level = "warning";
  question.title = "Service address";
  question.message = "Use the service at " + host + "?\n\nThe API Endpoint setting names " + endpoint +
                     ". Ostrel sends your sign-in and your account's data to that address. If you did not set it "
                     "yourself, keep " + kept + "; you can change the setting in Settings.";
  question.ok_label = "Use " + host;
  question.cancel_label = "Keep " + kept;
  return question;
}

AskEndpoint ask_with(shell::DialogProvider& provider) {
  // The provider is captured by reference, so it must outlive the returned callback.
  return [&provider](const std::string& endpoint, const std::string& host, const std::string& kept_host) {
    // The window opens once the question is answered; the log says why it waits.
    logging::info("noteloom", "asking whether to use the service address before the window opens", {{"host", host}});
    return shell::ask_before_start(provider, endpoint_question(endpoint, host, kept_host));
  };
}

AskEndpoint decline_unasked() {
  // The endpoint and kept host are ignored; only the host is logged.
  return [](const std::string&, const std::string& host, const std::string&) {
    logging::warn("noteloom", "an automation run cannot answer the service-address question; it is declined",
                  {{"host", host}});
    return false;
  };
}

}  // namespace ostrel::app
