#pragma once
// Reads the log service's ingest token from the Secret Service (libsecret):
// service "com.palewick.ostrel", account "LOG_SERVICE_TOKEN". Set-up runs
// before the shell, so this never starts a session bus and never asks to
// unlock a keyring: no bus or a locked item reads as "no token".
#include "logging/log_settings.hpp"

namespace ostrel::logging {

inline constexpr const char* kSecretService = "com.palewick.ostrel";
inline constexpr const char* kTokenAccount = "LOG_SERVICE_TOKEN";

StoredTokenLookup read_log_service_token();

}  // namespace ostrel::logging
