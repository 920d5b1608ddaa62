#pragma once
// The subsystems behind the application's commands.
#include "core/commands.hpp"

namespace ostrel::app {

CommandHandlers command_handlers();

}  // namespace ostrel::app
