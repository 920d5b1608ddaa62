#include "app/services_wiring.hpp"

#include <memory>

#include "shell/unavailable_service.hpp"

namespace ostrel::app {
namespace {

void unavailable(shell::AppBuilder& b, const char* name, const char* reason) {
  b.service(std::make_unique<shell::UnavailableService>(name, reason));
}

}  // namespace

void add_services_before_state(shell::AppBuilder& b) {
  unavailable(b, "deep-link", "not built yet");
  unavailable(b, "process", "not built yet");
  unavailable(b, "os", "not built yet");
  unavailable(b, "notification", "not built yet");
  unavailable(b, "http", "not built yet");
  unavailable(b, "dialog", "not built yet");
  unavailable(b, "shell", "not built yet");
  unavailable(b, "fs", "not built yet");
  // Services of the table that this Linux shell does not offer.
  for (const char* s : {"menu", "tray", "image", "webview", "window", "app", "resources", "path", "secrets"}) {
    unavailable(b, s, "not offered by this shell on Linux");
  }
}

void add_store_service(shell::AppBuilder& b) { unavailable(b, "store", "not built yet"); }

void add_sql_service(shell::AppBuilder& b) { unavailable(b, "sql", "not built yet"); }

}  // namespace ostrel::app
