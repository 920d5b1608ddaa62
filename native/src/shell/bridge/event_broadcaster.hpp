#pragma once
// Events to the page from any thread. The page receives them on the main
// thread, where a bounded number of broadcasts may wait: a busy window holds
// its senders back instead of queueing without end. No GTK here: the main
// loop is reached through the functions given at construction.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "shell/contract/service.hpp"

namespace ostrel::shell {

struct MainLoop {
  std::function<bool()> is_main_thread;
  // Runs the function on the main thread later; never waits for it.
  std::function<void(std::function<void()>)> post;
};

class EventBroadcaster final : public EventSink {
 public:
  // Evaluates the script in every view that shows the application's page.
  using Deliver = std::function<void(const std::string& script)>;
  static constexpr int kMaxInFlight = 16;

  explicit EventBroadcaster(MainLoop loop, int max_in_flight = kMaxInFlight);

  // Main thread, before the first event: where events go.
  void attach(Deliver deliver);
  // Any thread. Waits while `max_in_flight` broadcasts wait for the main
  // thread; fails once stopped.
  Result<void> broadcast(const std::string& event, const nlohmann::json& payload);
  void emit(const std::string& event, const nlohmann::json& payload) override { (void)broadcast(event, payload); }
  // After the event loop: later events are dropped, waiting senders released
  // and queued broadcasts not delivered.
  void stop();

  // The page's script for one event; invalid UTF-8 in the payload is replaced.
  static std::string script_for(const std::string& event, const nlohmann::json& payload);

 private:
  struct State {
    std::mutex m;
    std::condition_variable room;
    int in_flight = 0;
    bool stopped = false;
    Deliver deliver;  // set and used on the main thread only
  };
  MainLoop loop_;
  int max_in_flight_;
  // Shared with queued broadcasts, which may outlive the broadcaster.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace ostrel::shell
