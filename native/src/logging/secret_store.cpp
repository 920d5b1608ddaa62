#include "logging/secret_store.hpp"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace ostrel::logging {
namespace {

const SecretSchema* token_schema() {
  // Matched by attributes only, so an item stored with secret-tool counts too.
  static const SecretSchema schema = {
      "com.palewick.ostrel",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// GLib finds the session bus from this variable or $XDG_RUNTIME_DIR/bus;
// without either it would launch a bus of its own, which we never want.
bool session_bus_reachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::error_code ec;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectDeleter {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashDeleter {
  void operator()(GHashTable* h) const { g_hash_table_unref(h); }
};
struct ListDeleter {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct ValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

}  // namespace

StoredTokenLookup read_log_service_token() {
  StoredTokenLookup out;
  if (!session_bus_reachable()) {
    out.problem = "no session bus";
    return out;
  }
  GError* raw_error = nullptr;
  std::unique_ptr<SecretService, ObjectDeleter> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error));
  std::unique_ptr<GError, ErrorDeleter> error(raw_error);
  if (!service) {
    out.problem = error ? error->message : "the secret service is not available";
    return out;
  }
  std::unique_ptr<GHashTable, HashDeleter> attributes(
      secret_attributes_build(token_schema(), "service", kSecretService, "account", kTokenAccount, nullptr));
  raw_error = nullptr;
  // No SECRET_SEARCH_UNLOCK: a locked keyring would put up a prompt.
  std::unique_ptr<GList, ListDeleter> items(secret_service_search_sync(
      service.get(), token_schema(), attributes.get(), SECRET_SEARCH_LOAD_SECRETS, nullptr, &raw_error));
  error.reset(raw_error);
  if (error) {
    out.problem = error->message;
    return out;
  }
  for (GList* i = items.get(); i; i = i->next) {
    auto* item = static_cast<SecretItem*>(i->data);
    std::unique_ptr<SecretValue, ValueDeleter> value(secret_item_get_secret(item));
    if (!value) {
      out.problem = "the token's keyring is locked";
      continue;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    out.token = std::string(bytes, length);
    out.problem.clear();
    return out;
  }
  return out;
}

}  // namespace ostrel::logging
