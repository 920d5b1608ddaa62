#pragma once
// Reads a whole regular file into memory; the error is the system's
// description. A path holding a NUL byte names no file: it is refused, never
// shortened. A FIFO, device or socket is refused without being read.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace ostrel::audio {

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path);

}  // namespace ostrel::audio
