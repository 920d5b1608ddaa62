#pragma once
// Runs a call's work on an executor and answers through the reply; a library
// exception becomes an error value instead of escaping the worker.
#include <exception>
#include <utility>

#include "core/executor.hpp"
#include "shell/contract/service.hpp"

namespace ostrel::shell {

template <class Work>
void answer_on(ostrel::Executor& executor, Reply reply, Work work) {
  executor.spawn([reply = std::move(reply), work = std::move(work)]() mutable {
    ostrel::Result<nlohmann::json> result = make_error("internal error");
    try {
      result = work();
    } catch (const std::exception& e) {
      result = make_error(e.what());
    }
    reply(std::move(result));
  });
}

}  // namespace ostrel::shell
