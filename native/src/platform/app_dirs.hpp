#pragma once
// Where this application lives on a Linux desktop: its identifier, the
// user's home, the XDG base directories and its own folders in them, the
// runtime directory and the running executable. Every other part of the
// program asks here; none reads these facts from the environment itself.
//
// Rules: a base-directory variable counts only when it holds an absolute
// path (the XDG Base Directory rule: relative values are ignored); home is
// $HOME when absolute, else the user's password entry; nothing is guessed
// beyond that, so an unknown home is an error, never "/".
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace ostrel::platform {

inline constexpr std::string_view kAppIdentifier = "com.palewick.ostrel";

enum class BaseDir { Data, Config, Cache };

Result<std::filesystem::path> home_dir();
// The base directory itself, e.g. ~/.cache.
Result<std::filesystem::path> base_dir(BaseDir which);
// The application's folder in it, named by the identifier.
Result<std::filesystem::path> app_dir(BaseDir which);
// The user's runtime directory (sockets), when the session names one.
Result<std::filesystem::path> runtime_dir();

// The running executable's own path.
Result<std::filesystem::path> executable_path();
// Replaces the process with a fresh run of the same executable; returns
// only on failure, with the reason.
Error exec_self(char** argv);

}  // namespace ostrel::platform
