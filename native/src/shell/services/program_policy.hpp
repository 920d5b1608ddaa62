#pragma once
// Which command lines the page may run. Each companion program takes only
// the argument shapes the interface uses; path arguments must lie below the
// cache directory's recordings/ or 16-bit-wav/, or be files the user picked
// or dropped, and reach ffmpeg and ffprobe with a "file:" prefix so they are
// never read as protocol URLs.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace ostrel::shell {

// Answers the real path of an allowed path argument, or an error.
using PathArgumentCheck = std::function<ostrel::Result<std::filesystem::path>(const std::string&)>;

// The arguments to pass to `program` ("binaries/ffmpeg", ...), or why the
// command line is refused.
ostrel::Result<std::vector<std::string>> shape_arguments(const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         const PathArgumentCheck& check_path);

// True when a scope entry names `program` as a program shipped beside the app.
bool scope_allows_program(const std::vector<nlohmann::json>& allow, const std::vector<nlohmann::json>& deny,
                          const std::string& program);

}  // namespace ostrel::shell
