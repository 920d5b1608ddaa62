#pragma once
// Files dragged from the desktop onto a web view reach the page as events
// ("drag-drop://enter", "over", "drop", "leave") with the pointer position
// in page pixels and the dropped paths. Dropped files join the scopes, and
// stay in them in later runs (see RuntimeAllowances::allow_recorded_file).
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/contract/service.hpp"

namespace ostrel::shell {

inline constexpr const char* kDragEnterEvent = "drag-drop://enter";
inline constexpr const char* kDragOverEvent = "drag-drop://over";
inline constexpr const char* kDragDropEvent = "drag-drop://drop";
inline constexpr const char* kDragLeaveEvent = "drag-drop://leave";

// Local paths of the file: URIs of a uri-list; other URIs are left out.
std::vector<std::string> paths_from_uris(const std::vector<std::string>& uris);

// Takes over file drops on the widget; other drags stay the web view's own.
void attach_file_drop(GtkWidget* view, EventSink& events, RuntimeAllowances& allowances);

}  // namespace ostrel::shell
