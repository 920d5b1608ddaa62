#pragma once
// Which command lines the page may run, by the application's table of
// companion programs: the arguments must fit one of the program's shapes,
// and path arguments pass the caller's check and reach URL-reading programs
// with a "file:" prefix, so they are never read as protocol URLs.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "context/companion_programs.hpp"

namespace ostrel::shell {

// Answers the real path of an allowed path argument (`kind` says whether the
// program reads or writes it), or an error.
using PathArgumentCheck =
    std::function<ostrel::Result<std::filesystem::path>(const std::string& arg, context::ArgumentKind kind)>;

// The arguments to pass to `program` ("binaries/ffmpeg", ...), or why the
// command line is refused.
ostrel::Result<std::vector<std::string>> shape_arguments(const context::CompanionPrograms& programs,
                                                         const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         const PathArgumentCheck& check_path);

// True when a scope entry names `program` as a program shipped beside the app.
bool scope_allows_program(const std::vector<nlohmann::json>& allow, const std::vector<nlohmann::json>& deny,
                          const std::string& program);

}  // namespace ostrel::shell
