#include "app/services_wiring.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "context/companion_programs.hpp"
#include "shell/host/dialog_providers.hpp"
#include "shell/page_services/caching_credential_store.hpp"
#include "shell/page_services/chat_relay.hpp"
#include "shell/page_services/dialog_service.hpp"
#include "shell/page_services/endpoints_service.hpp"
#include "shell/page_services/event_service.hpp"
#include "shell/page_services/fs_service.hpp"
#include "shell/page_services/http_service.hpp"
#include "shell/page_services/libsecret_credential_store.hpp"
#include "shell/page_services/os_service.hpp"
#include "shell/page_services/path_service.hpp"
#include "shell/page_services/process_service.hpp"
#include "shell/page_services/secrets_service.hpp"
#include "shell/page_services/shell_service.hpp"
#include "shell/page_services/sql_service.hpp"
#include "shell/page_services/store_service.hpp"
#include "shell/page_services/unavailable_service.hpp"

namespace ostrel::app {
namespace {

void unavailable(shell::AppBuilder& b, const char* name, const char* reason) {
  b.service(std::make_unique<shell::UnavailableService>(name, reason));
}

// A positive whole number a test run sets, or 0.
long long automation_number(bool automation, const char* name) {
  const char* text = automation ? std::getenv(name) : nullptr;
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  return *end == '\0' && n > 0 ? n : 0;
}

}  // namespace

std::shared_ptr<shell::DialogProvider> make_dialog_provider(bool automation) {
  // Runs driven by an automation session, which nobody clicks through, may
  // answer dialogs from a file.
  const char* scripted = automation ? std::getenv("OSTREL_DIALOG_ANSWERS") : nullptr;
  if (scripted && *scripted) return shell::make_scripted_dialog_provider(scripted);
  return shell::make_gtk_dialog_provider();
}

void add_services_before_commands(shell::AppBuilder& b, std::unique_ptr<shell::DeepLinkService> deep_link,
                                  const ServiceChoices& choices) {
  const shell::ServiceContext app = b.service_context();
  // Automation runs may point outside services at local fakes.
  const auto& overrides = choices.stand_ins;
  b.service(std::move(deep_link));
  b.service(std::make_unique<shell::ProcessService>(b.exit_callback(), b.restart_callback()));
  b.service(std::make_unique<shell::OsService>());
  unavailable(b, "notification", "not built yet");
  // The chat service and the notes service are sent to by the shell, which
  // adds their keys itself, so the page never holds them; an automation run
  // may point either at its loopback fake.
  // Their keys are kept in memory once read, and changed through the page's
  // credential calls, which write through it; a key the keyring cannot take
  // is still sent for the rest of the run.
  auto credentials = std::make_shared<shell::CachingCredentialStore>(
      std::make_shared<shell::LibsecretCredentialStore>(),
      std::vector<std::string>{shell::kChatKeyName, shell::kNotionKeyName});
  shell::ChatRelayOptions chat;
  chat.credentials = credentials;
  if (auto fake = overrides.find("chat"); fake != overrides.end()) chat.base = fake->second;
  b.chat_relay(std::make_unique<shell::ChatRelay>(std::move(chat)));
  shell::HttpServiceOptions http;
  http.credentials = credentials;
  http.signed_bases.push_back({"https://api.notion.com", shell::kNotionKeyName});
  if (auto notion = overrides.find("notion"); notion != overrides.end()) {
    http.allow_plain_http_to_loopback = true;
    http.admitted_bases.push_back(notion->second);
    http.signed_bases.push_back({notion->second, shell::kNotionKeyName});
  }
  b.service(std::make_unique<shell::HttpService>(std::move(http)));
  b.service(std::make_unique<shell::DialogService>(choices.dialogs, app.allowances));
  shell::ShellServiceOptions shell_options = shell::default_shell_options();
  shell_options.credentials = credentials;
  shell_options.secret_names = shell::app_secret_names();
  b.service(std::make_unique<shell::ShellService>(app, context::build_companion_programs(), std::move(shell_options)));
  // The page asks for the maker's address too: the confirmed one, else the
  // built-in one (or its stand-in), never the setting as the page wrote it.
  auto endpoints = overrides;
  if (!choices.api_endpoint.empty()) endpoints["maker"] = choices.api_endpoint;
  b.service(std::make_unique<shell::EndpointsService>(std::move(endpoints)));
  b.service(std::make_unique<shell::FsService>(app));
  b.service(std::make_unique<shell::PathService>(app.paths));
  b.service(std::make_unique<shell::SecretsService>(
      credentials, std::vector<std::string>{shell::kNotionKeyName, shell::kChatKeyName}));
  // Services of the table that this Linux shell does not offer.
  for (const char* s : {"menu", "tray", "image", "webview", "app", "resources"}) {
    unavailable(b, s, "not offered by this shell on Linux");
  }
  b.service(std::make_unique<shell::EventService>(app.events));
}

void add_store_service(shell::AppBuilder& b) {
  b.service(std::make_unique<shell::StoreService>(b.service_context().paths.data));
}

void add_sql_service(shell::AppBuilder& b, bool automation) {
  shell::SqliteLimits limits;
  if (auto ms = automation_number(automation, "OSTREL_SQL_TIME_LIMIT_MS")) limits.time_limit = std::chrono::milliseconds(ms);
  // A test run fills a database to its bound in seconds, not minutes.
  if (auto bytes = automation_number(automation, "OSTREL_SQL_MAX_DATABASE_BYTES"))
    limits.max_database_bytes = limits.max_temporary_bytes = static_cast<std::uint64_t>(bytes);
  b.service(std::make_unique<shell::SqlService>(b.service_context().paths.config, limits));
}

}  // namespace ostrel::app
