#include "app/commands_wiring.hpp"

namespace ostrel::app {

CommandHandlers command_handlers() { return unbuilt_handlers(); }

}  // namespace ostrel::app
