/*
 * Writes the message with an explicit length, since a string_view need not end in NUL, then
 * flushes and aborts.
 */
#include "chrome/fatal_stop.hpp"

#include <cstdio>
#include <cstdlib>

namespace ostrel::chrome {

void fatal_stop(std::string_view message) noexcept {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace ostrel::chrome
