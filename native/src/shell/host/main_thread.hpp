#pragma once
// GTK and WebKit are touched only on the main thread; other threads hand work over.
#include <functional>

namespace ostrel::shell {

// Queues `fn` to run on the main loop; never waits for it.
void run_on_main(std::function<void()> fn);

}  // namespace ostrel::shell
