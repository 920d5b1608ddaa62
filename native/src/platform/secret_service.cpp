/*
 * Stores, reads and removes secrets through libsecret's synchronous calls. Each public call builds
 * the schema from the caller's name. It connects only when a session bus is named, then searches
 * all items carrying the application identifier and the account. store_secret writes into the
 * default collection, making one when needed, and then deletes the entry's other unlocked items.
 * Locked items are skipped on read and stop a delete. The searches never ask for unlocking.
 */
#include "platform/secret_service.hpp"

#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "platform/app_dirs.hpp"
#include "platform/gobject.hpp"

namespace ostrel::platform {
namespace {

struct SecretValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

// Items are looked up, written and removed under the caller's schema only:
// the schema's name is one of the attributes every search matches.
SecretSchema make_schema(const std::string& name) {
  // The schema points into `name` through c_str(), so it is valid only while the caller's string
  // lives. Each public call keeps both for its whole length.
  return SecretSchema{
      .name = name.c_str(),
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
}

GHashTablePtr attributes_for(const std::string& account) {
  // Keys and values are fresh copies that the table frees itself, so it does not depend on
  // `account` outliving it.
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  // Copied by length because kAppIdentifier is read through data() and size(), not as a terminated
  // string.
  g_hash_table_insert(table, g_strdup("service"), g_strndup(kAppIdentifier.data(), kAppIdentifier.size()));
  g_hash_table_insert(table, g_strdup("account"), g_strdup(account.c_str()));
  return GHashTablePtr(table);
}

// The fallback text is used when GLib gave no error object.
Error failure(const GErrorPtr& error, const char* fallback) { return make_error(error_message(error, fallback)); }

Result<GObjectPtr<SecretService>> connect() {
  // Without a named bus, nothing in libsecret is called at all.
  if (!session_bus_named()) return make_error("no session bus");
  GError* raw = nullptr;
  // OPEN_SESSION sets up the transfer session that is needed to fetch secret values; the returned
  // proxy carries a reference that the GObjectPtr takes over.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  GErrorPtr error(raw);
  if (!service) return failure(error, "the secret service is not available");
  return GObjectPtr<SecretService>(service);
}

// Every item of the entry, with its secret loaded where the item is unlocked.
Result<GObjectListPtr> find_items(SecretService* service, const SecretSchema& schema, const std::string& account) {
  GHashTablePtr attributes = attributes_for(account);
  GError* raw = nullptr;
  // SEARCH_ALL returns every matching item, not just the first. LOAD_SECRETS fetches the values of
  // unlocked items. No unlock flag is passed, so locked items stay locked. No match gives a null
  // list and no error.
  GList* items = secret_service_search_sync(
      service, &schema, attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &raw);
  GErrorPtr error(raw);
  if (error) return failure(error, "the keyring could not be searched");
  return GObjectListPtr(items);
}

// The collection behind the "default" alias. Where there is none, the
// Secret Service is asked to make one: gnome-keyring asks the user, in its own
// prompt, for the new keyring's password. A refused or impossible prompt
// leaves no default keyring, and nothing is stored anywhere else.
Result<GObjectPtr<SecretCollection>> default_collection(SecretService* service) {
  GError* raw = nullptr;
  // The alias lookup yields null without an error when no collection holds the default alias; only
  // then is one created.
  GObjectPtr<SecretCollection> collection(
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  GErrorPtr error(raw);
  if (error) return failure(error, "no default keyring");
  if (collection) return collection;
  // `raw` is null again here, since a set error returned above.
  collection.reset(secret_collection_create_sync(service, "Default keyring", SECRET_COLLECTION_DEFAULT,
                                                 SECRET_COLLECTION_CREATE_NONE, nullptr, &raw));
  error.reset(raw);
  if (!collection) {
    return make_error(std::string("no default keyring, and the keyring did not make one: ") +
                      error_message(error, "its prompt was dismissed"));
  }
  return collection;
}

}  // namespace

bool session_bus_named() {
  // A variable that is set but empty counts as naming no bus.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address && *address;
}

Result<std::optional<std::string>> read_secret(const std::string& schema_name, const std::string& account) {
  const SecretSchema schema = make_schema(schema_name);
  auto service = OSTREL_TRY(connect());
  auto items = OSTREL_TRY(find_items(service.get(), schema, account));
  // A null list means no item matched, which is an absent entry rather than an error.
  if (!items) return std::optional<std::string>();
  // The first unlocked item answers; only locked ones is a locked keyring.
  for (GList* node = items.get(); node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    // A locked item, or one whose secret did not load, is passed over in favour of a later one.
    if (secret_item_get_locked(item)) continue;
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The length comes from secret_value_get, so embedded NUL bytes are kept.
    return std::optional<std::string>(std::string(bytes, length));
  }
  // Reached only when items exist but none is unlocked with a loaded secret.
  return make_error("the keyring is locked");
}

Result<void> store_secret(const std::string& schema_name, const std::string& account, const std::string& value) {
  const SecretSchema schema = make_schema(schema_name);
  auto service = OSTREL_TRY(connect());
  auto collection = OSTREL_TRY(default_collection(service.get()));
  // The collection is refused while locked, since unlocking would need a prompt.
  if (secret_collection_get_locked(collection.get())) return make_error("the keyring is locked");
  GError* raw = nullptr;
  GHashTablePtr attributes = attributes_for(account);
  // The value is passed with its size, so all its bytes are stored, not just those up to a NUL.
  SecretValuePtr secret(secret_value_new(value.c_str(), static_cast<gssize>(value.size()), "text/plain"));
  std::string label = std::string(kAppIdentifier) + ": " + account;
  // REPLACE makes libsecret overwrite an item in this collection with the same attributes instead
  // of adding a second one.
  GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), &schema, attributes.get(), label.c_str(),
                                                      secret.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
  GErrorPtr error(raw);
  if (error || !item) return failure(error, "the secret could not be stored");
  // Other items of the entry (stored by other programs under the same
  // schema) would otherwise keep answering with their older value.
  auto items = OSTREL_TRY(find_items(service.get(), schema, account));
  // Items are told apart by their D-Bus object path, so the item just written survives the sweep
  // below.
  const std::string stored = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get()));
  for (GList* node = items.get(); node; node = node->next) {
    auto* other = static_cast<SecretItem*>(node->data);
    if (stored == g_dbus_proxy_get_object_path(G_DBUS_PROXY(other)) || secret_item_get_locked(other)) continue;
    // Errors from these deletions are not reported, because the new value is already stored.
    secret_item_delete_sync(other, nullptr, nullptr);
  }
  return {};
}

Result<void> delete_secret(const std::string& schema_name, const std::string& account) {
  const SecretSchema schema = make_schema(schema_name);
  auto service = OSTREL_TRY(connect());
  auto items = OSTREL_TRY(find_items(service.get(), schema, account));
  for (GList* node = items.get(); node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    // A locked item ends the call, and items earlier in the list have already been removed by
    // then.
    if (secret_item_get_locked(item)) return make_error("the keyring is locked");
    GError* raw = nullptr;
    secret_item_delete_sync(item, nullptr, &raw);
    GErrorPtr error(raw);
    if (error) return failure(error, "the secret could not be removed");
  }
  // An empty search leaves the loop at once, so a missing entry succeeds.
  return {};
}

}  // namespace ostrel::platform
