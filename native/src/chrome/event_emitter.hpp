#pragma once
// Broadcasts a named event to every listener in the web view (the shell's
// emitter; called on the main thread).
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace ostrel::chrome {

using EventEmitter = std::function<ostrel::Result<void>(const std::string& event, const nlohmann::json& payload)>;

}  // namespace ostrel::chrome
