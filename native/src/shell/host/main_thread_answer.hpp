#pragma once
// The page's pending answers (a message's reply, a request's response) are
// WebKit objects: answered and released on the main thread only, whichever
// thread finishes the call.
#include <glib.h>

#include <memory>
#include <utility>

#include "core/commands.hpp"
#include "shell/host/main_thread.hpp"

namespace ostrel::shell {

// Shares `pending`; when the last owner lets go, a call whose work was
// dropped is answered as failed, then released, on the main thread.
template <class Pending>
std::shared_ptr<Pending> share_pending(Pending* pending) {
  return std::shared_ptr<Pending>(pending, [](Pending* p) {
    auto finish = [p] {
      p->answer_if_unanswered();
      delete p;
    };
    if (g_main_context_is_owner(g_main_context_default())) finish();
    else run_on_main(finish);
  });
}

// Answers at once on the main thread; from another thread, queues the answer
// there unless the application has gone meanwhile.
template <class Pending>
Responder responder_for(std::shared_ptr<Pending> pending, std::weak_ptr<bool> alive) {
  return [pending, alive](Result<nlohmann::json> result) {
    if (g_main_context_is_owner(g_main_context_default())) {
      pending->answer(result);
      return;
    }
    run_on_main([pending, alive, result = std::move(result)] {
      if (!alive.expired()) pending->answer(result);
    });
  };
}

}  // namespace ostrel::shell
