#pragma once
// Where the dialog service's dialogs come from.
#include <memory>
#include <string>

#include "shell/page_services/dialog_service.hpp"

namespace ostrel::shell {

std::unique_ptr<DialogProvider> make_gtk_dialog_provider();
// Answers each dialog with the next entry of a JSON array in `file`: true or
// false, a path, a list of paths, or null for a cancelled pick.
std::unique_ptr<DialogProvider> make_scripted_dialog_provider(const std::string& file);

// Asks before the event loop runs (and before any window is there), waiting
// for the answer; false when there is no display to ask on.
bool ask_before_start(DialogProvider& provider, const DialogRequest& request);

}  // namespace ostrel::shell
