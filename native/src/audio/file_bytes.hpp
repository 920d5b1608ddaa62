#pragma once
// Reads a whole file into memory; the error is the system's description.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace ostrel::audio {

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path);

}  // namespace ostrel::audio
