#pragma once
// The application's commands: the subsystems behind them, and the table
// made once when the application exists.
#include "core/commands.hpp"
#include "shell/host/app.hpp"

namespace ostrel::app {

CommandHandlers command_handlers();

// Makes the command table once; the dispatcher only looks names up in it.
shell::CommandDispatcher command_dispatcher(shell::App& app, AsyncProcInputTx state);

}  // namespace ostrel::app
