#pragma once
// A scheme request's body as WebKit hands it over: mostly in memory already,
// so what is there is taken at once and only the rest read asynchronously.
#include <gio/gio.h>

namespace ostrel::shell {

// Moves what `body` holds into `sink` without waiting: true once the body
// has ended, false when the rest must be waited for (or read on a thread).
bool read_ready(GInputStream* body, GOutputStream* sink);

}  // namespace ostrel::shell
