#pragma once
// Reads the log service's ingest token from the desktop keyring: the entry
// LOG_SERVICE_TOKEN of this application under the token's own schema, so an
// entry the page stores under that name is never taken for it. Set-up runs
// before the shell, so a missing session bus or a locked keyring reads as
// "no token" with a reason.
#include "logging/log_settings.hpp"
#include "platform/app_dirs.hpp"

namespace ostrel::logging {

inline constexpr const char* kSecretService = platform::kAppIdentifier.data();
inline constexpr const char* kTokenAccount = "LOG_SERVICE_TOKEN";
inline constexpr const char* kTokenSchema = "com.palewick.ostrel.LogServiceToken";

StoredTokenLookup read_log_service_token();

}  // namespace ostrel::logging
