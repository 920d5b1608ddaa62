#include "shell/page_services/libsecret_credential_store.hpp"

#include "platform/secret_service.hpp"
#include "platform/utf8.hpp"

namespace ostrel::shell {
namespace {

ostrel::Error unavailable(const std::string& why) { return make_error(std::string(kCredentialUnavailable) + ": " + why); }

}  // namespace

ostrel::Result<std::optional<std::string>> LibsecretCredentialStore::get(const std::string& name) {
  auto value = platform::read_secret(kPageSecretSchema, name);
  if (!value) return unavailable(value.error());
  // The page receives text.
  if (*value && !platform::is_valid_utf8(**value)) return make_error("the stored secret is not text: " + name);
  return std::move(*value);
}

ostrel::Result<void> LibsecretCredentialStore::set(const std::string& name, const std::string& value) {
  auto stored = platform::store_secret(kPageSecretSchema, name, value);
  if (!stored) return unavailable(stored.error());
  return {};
}

ostrel::Result<void> LibsecretCredentialStore::remove(const std::string& name) {
  auto removed = platform::delete_secret(kPageSecretSchema, name);
  if (!removed) return unavailable(removed.error());
  return {};
}

}  // namespace ostrel::shell
