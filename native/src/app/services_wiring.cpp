#include "app/services_wiring.hpp"

#include <cstdlib>
#include <memory>

#include "shell/dialog_service.hpp"
#include "shell/paths.hpp"
#include "shell/services/endpoints_service.hpp"
#include "shell/services/fs_service.hpp"
#include "shell/services/http_service.hpp"
#include "shell/services/libsecret_credential_store.hpp"
#include "shell/services/os_service.hpp"
#include "shell/services/path_service.hpp"
#include "shell/services/process_service.hpp"
#include "shell/services/secrets_service.hpp"
#include "shell/services/shell_service.hpp"
#include "shell/services/sql_service.hpp"
#include "shell/services/store_service.hpp"
#include "shell/unavailable_service.hpp"

namespace ostrel::app {
namespace {

void unavailable(shell::AppBuilder& b, const char* name, const char* reason) {
  b.service(std::make_unique<shell::UnavailableService>(name, reason));
}

}  // namespace

void add_services_before_state(shell::AppBuilder& b, std::unique_ptr<shell::DeepLinkService> deep_link,
                               bool automation) {
  b.service(std::move(deep_link));
  b.service(std::make_unique<shell::ProcessService>(b.exit_callback(), b.restart_callback()));
  b.service(std::make_unique<shell::OsService>());
  unavailable(b, "notification", "not built yet");
  b.service(std::make_unique<shell::HttpService>());
  // Runs driven by an automation session, which nobody clicks through, may
  // answer dialogs from a file.
  const char* scripted = automation ? std::getenv("OSTREL_DIALOG_ANSWERS") : nullptr;
  b.service(std::make_unique<shell::DialogService>(scripted && *scripted ? shell::make_scripted_dialog_provider(scripted)
                                                                          : shell::make_gtk_dialog_provider()));
  b.service(std::make_unique<shell::ShellService>());
  // Automation runs may point outside services at local fakes.
  b.service(std::make_unique<shell::EndpointsService>(shell::endpoint_overrides_from_environment(automation)));
  b.service(std::make_unique<shell::FsService>());
  b.service(std::make_unique<shell::PathService>());
  b.service(std::make_unique<shell::SecretsService>(std::make_shared<shell::LibsecretCredentialStore>()));
  // Services of the table that this Linux shell does not offer.
  for (const char* s : {"menu", "tray", "image", "webview", "app", "resources"}) {
    unavailable(b, s, "not offered by this shell on Linux");
  }
}

void add_store_service(shell::AppBuilder& b, const shell::AppPaths& paths) {
  b.service(std::make_unique<shell::StoreService>(paths.data));
}

void add_sql_service(shell::AppBuilder& b, const shell::AppPaths& paths) {
  b.service(std::make_unique<shell::SqlService>(paths.config));
}

}  // namespace ostrel::app
