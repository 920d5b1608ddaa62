/*
 * Reads, stores and deletes page secrets in the keyring through the platform secret-service
 * helpers, all under kPageSecretSchema. Every call first refuses a name holding a NUL, and every
 * keyring failure comes back prefixed with kCredentialUnavailable.
 */
#include "shell/page_services/libsecret_credential_store.hpp"

#include "platform/secret_service.hpp"
#include "platform/utf8.hpp"

namespace ostrel::shell {
namespace {

// Callers can tell a keyring that cannot be reached from other errors by this prefix.
ostrel::Error unavailable(const std::string& why) { return make_error(std::string(kCredentialUnavailable) + ": " + why); }

// The keyring takes the name as a C string: one with a NUL inside would name
// another entry.
ostrel::Result<void> check_name(const std::string& name) {
  if (name.find('\0') != std::string::npos) return make_error("the secret's name holds a NUL character");
  return {};
}

}  // namespace

ostrel::Result<std::optional<std::string>> LibsecretCredentialStore::get(const std::string& name) {
  OSTREL_TRY(check_name(name));
  auto value = platform::read_secret(kPageSecretSchema, name);
  if (!value) return unavailable(value.error());
  // The page receives text.
  if (*value && !platform::is_valid_utf8(**value)) return make_error("the stored secret is not text: " + name);
  return std::move(*value);
}

ostrel::Result<void> LibsecretCredentialStore::set(const std::string& name, const std::string& value) {
  OSTREL_TRY(check_name(name));
  auto stored = platform::store_secret(kPageSecretSchema, name, value);
  if (!stored) return unavailable(stored.error());
  return {};
}

ostrel::Result<void> LibsecretCredentialStore::remove(const std::string& name) {
  OSTREL_TRY(check_name(name));
  auto removed = platform::delete_secret(kPageSecretSchema, name);
  if (!removed) return unavailable(removed.error());
  return {};
}

}  // namespace ostrel::shell
