#pragma once
// An input stream fed from another thread: a worker appends an answer's
// pieces as they arrive and then ends it, while WebKit reads it on the main
// thread without ever blocking there. When the reader gives up on it (a
// read cancelled, the stream closed or dropped), `on_abandon` runs once, so
// the worker can stop what feeds it.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::shell {

struct RelayPipeState;

// The feeding side; any thread.
class RelayFeed {
 public:
  explicit RelayFeed(std::shared_ptr<RelayPipeState> state) : state_(std::move(state)) {}
  void push(std::string_view bytes);
  // Ends the stream: reads past the pieces fail with `error`, or see the end.
  void finish(std::optional<std::string> error = std::nullopt);

 private:
  std::shared_ptr<RelayPipeState> state_;
};

struct RelayStream {
  GInputStream* stream;  // owned by the caller
  RelayFeed feed;
};

// Main thread.
RelayStream relay_stream_new(std::function<void()> on_abandon);

}  // namespace ostrel::shell
