/*
 * Keeps named credentials in the desktop keyring through libsecret. Each call connects to the
 * secret service anew. Items are found by two attributes under one schema: "service", always the
 * bundle identifier, and "account", the credential name. When the keyring cannot be reached, is
 * locked or fails, the error begins with kCredentialUnavailable. A stored value that is not text
 * gets a plain error instead. The smart-pointer aliases release each GLib object, error, table,
 * list and value on every return path.
 */
#include "shell/services/libsecret_credential_store.hpp"

#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>

#include "shell/paths.hpp"

namespace ostrel::shell {
namespace {

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashUnref>;

struct ListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ListFree>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

const SecretSchema* schema() {
  // The attribute list ends with an entry whose name is null, marking its end.
  static const SecretSchema kSchema = {
      .name = "com.palewick.ostrel.Credential",
      .flags = SECRET_SCHEMA_NONE,
      .attributes = {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      .reserved = 0,
      .reserved1 = nullptr,
      .reserved2 = nullptr,
      .reserved3 = nullptr,
      .reserved4 = nullptr,
      .reserved5 = nullptr,
      .reserved6 = nullptr,
      .reserved7 = nullptr,
  };
  return &kSchema;
}

// For example, unavailable("no session bus") gives kCredentialUnavailable followed by ": no
// session bus".
ostrel::Error unavailable(const std::string& why) { return make_error(std::string(kCredentialUnavailable) + ": " + why); }

AttributesPtr attributes_for(const std::string& name) {
  // Both keys and values are g_strdup copies, so the table frees each with g_free.
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(table, g_strdup("service"), g_strdup(kIdentifier));
  g_hash_table_insert(table, g_strdup("account"), g_strdup(name.c_str()));
  return AttributesPtr(table);
}

// The keyring service, or why it cannot be reached. A missing session bus is
// checked first: libsecret would otherwise try to autolaunch one.
ostrel::Result<GObjectPtr<SecretService>> connect() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return unavailable("no session bus");
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  // Wrapping the error at once frees it on every path, including success.
  ErrorPtr error(raw);
  if (!service) return unavailable(error ? error->message : "cannot reach the keyring");
  return GObjectPtr<SecretService>(service);
}

// Items of this entry, with their secrets where the item is unlocked.
ostrel::Result<ItemListPtr> find_items(SecretService* service, const std::string& name) {
  AttributesPtr attributes = attributes_for(name);
  GError* raw = nullptr;
  GList* items = secret_service_search_sync(
      service, schema(), attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return unavailable(error->message);
  return ItemListPtr(items);
}

}  // namespace

ostrel::Result<std::optional<std::string>> LibsecretCredentialStore::get(const std::string& name) {
  auto service = connect();
  if (!service) return make_error(service.error());
  auto items = find_items(service->get(), name);
  if (!items) return make_error(items.error());
  // A null list means no item matched: the answer is no value, not an error.
  if (!*items) return std::optional<std::string>();
  // When several items match, only the first is read.
  auto* item = static_cast<SecretItem*>((*items)->data);
  if (secret_item_get_locked(item)) return unavailable("the keyring is locked");
  ValuePtr value(secret_item_get_secret(item));
  if (!value) return unavailable("the secret could not be read");
  const gchar* text = secret_value_get_text(value.get());
  // A null here means the stored value cannot be read as text.
  if (!text) return make_error("the stored secret is not text: " + name);
  return std::optional<std::string>(text);
}

ostrel::Result<void> LibsecretCredentialStore::set(const std::string& name, const std::string& value) {
  auto service = connect();
  if (!service) return make_error(service.error());
  GError* raw = nullptr;
  GObjectPtr<SecretCollection> collection(
      secret_collection_for_alias_sync(service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return unavailable(error->message);
  if (!collection) return unavailable("no default keyring");
  // Unlocking would need a prompt; a locked keyring is reported instead.
  if (secret_collection_get_locked(collection.get())) return unavailable("the keyring is locked");
  AttributesPtr attributes = attributes_for(name);
  ValuePtr secret(secret_value_new(value.c_str(), static_cast<gssize>(value.size()), "text/plain"));
  std::string label = std::string(kIdentifier) + ": " + name;
  GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attributes.get(), label.c_str(),
                                                      secret.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
  // `raw` is reused for this call, and reset hands its error to the same holder.
  error.reset(raw);
  if (error || !item) return unavailable(error ? error->message : "the secret could not be stored");
  return {};
}

ostrel::Result<void> LibsecretCredentialStore::remove(const std::string& name) {
  auto service = connect();
  if (!service) return make_error(service.error());
  auto items = find_items(service->get(), name);
  if (!items) return make_error(items.error());
  // Every matching item is deleted, and an empty list succeeds. The loop stops at the first locked
  // or failing item, and deletions already made stay done.
  for (GList* node = items->get(); node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (secret_item_get_locked(item)) return unavailable("the keyring is locked");
    GError* raw = nullptr;
    secret_item_delete_sync(item, nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return unavailable(error->message);
  }
  return {};
}

}  // namespace ostrel::shell
