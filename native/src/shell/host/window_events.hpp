#pragma once
// Window events the shell reports to the application.
namespace ostrel::shell {

enum class WindowEventKind { ThemeChanged, Resized, Moved, Focused, Unfocused, CloseRequested, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
  int width = 0;
  int height = 0;
};

}  // namespace ostrel::shell
