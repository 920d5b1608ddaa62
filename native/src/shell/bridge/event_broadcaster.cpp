/*
 * Turns an event into a page script and delivers it. On the main thread the script runs at once;
 * from any other thread, the sender first waits for one of max_in_flight_ slots and then posts the
 * script to the main loop. Each posted task frees its slot and wakes one waiter after it runs.
 * stop sets the flag that refuses new broadcasts, releases waiting senders and keeps queued tasks
 * from delivering.
 */
#include "shell/bridge/event_broadcaster.hpp"

#include "shell/bridge/json_text.hpp"

namespace ostrel::shell {

using nlohmann::json;

EventBroadcaster::EventBroadcaster(MainLoop loop, int max_in_flight)
    : loop_(std::move(loop)), max_in_flight_(max_in_flight) {}

void EventBroadcaster::attach(Deliver deliver) { state_->deliver = std::move(deliver); }

std::string EventBroadcaster::script_for(const std::string& event, const json& payload) {
  // The answers' writer: invalid UTF-8 in a payload is replaced, never
  // thrown on the way to the page, and long texts are copied in runs.
  return "window.__ostrelEmit&&window.__ostrelEmit(" + to_json_text(json(event)) + "," + to_json_text(payload) + ")";
}

Result<void> EventBroadcaster::broadcast(const std::string& event, const json& payload) {
  std::string script = script_for(event, payload);
  if (loop_.is_main_thread()) {
    {
      std::lock_guard lock(state_->m);
      if (state_->stopped) return make_error("the application has ended");
    }
    if (state_->deliver) state_->deliver(script);
    return {};
  }
  {
    std::unique_lock lock(state_->m);
    // The predicate includes stopped, so a sender blocked here returns once stop() calls
    // notify_all.
    state_->room.wait(lock, [&] { return state_->stopped || state_->in_flight < max_in_flight_; });
    if (state_->stopped) return make_error("the application has ended");
    ++state_->in_flight;
  }
  // Captures the State by shared_ptr, so the task stays valid even if the broadcaster is destroyed
  // before it runs.
  loop_.post([state = state_, script = std::move(script)] {
    bool stopped;
    {
      std::lock_guard lock(state->m);
      stopped = state->stopped;
    }
    if (!stopped && state->deliver) state->deliver(script);
    {
      std::lock_guard lock(state->m);
      // The slot is freed whether or not the script was delivered.
      --state->in_flight;
    }
    state->room.notify_one();
  });
  return {};
}

void EventBroadcaster::stop() {
  {
    std::lock_guard lock(state_->m);
    state_->stopped = true;
  }
  state_->room.notify_all();
}

}  // namespace ostrel::shell
