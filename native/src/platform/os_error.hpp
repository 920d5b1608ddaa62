#pragma once
// Operating-system failures as text: "<what>: <reason> (os error <errno>)".
// The page recognises a missing file by "No such file or directory (os error 2)".
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/result.hpp"

namespace ostrel::platform {

inline ostrel::Error os_error(const std::string& what, int error_number) {
  return make_error(what + ": " + std::strerror(error_number) + " (os error " + std::to_string(error_number) + ")");
}

inline ostrel::Error os_error(const std::string& what, const std::error_code& ec) { return os_error(what, ec.value()); }

}  // namespace ostrel::platform
