/*
 * Looks up the token under the fixed schema and account, and returns either the token or the
 * lookup's error text as the problem.
 */
#include "logging/secret_store.hpp"

#include "platform/secret_service.hpp"

namespace ostrel::logging {

StoredTokenLookup read_log_service_token() {
  StoredTokenLookup out;
  auto stored = platform::read_secret(kTokenSchema, kTokenAccount);
  if (!stored) {
    out.problem = stored.error();
    return out;
  }
  out.token = std::move(*stored);
  return out;
}

}  // namespace ostrel::logging
