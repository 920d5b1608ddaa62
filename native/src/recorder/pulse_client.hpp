#pragma once
// A connection to the sound server on a loop of our own, with the few queries
// the recorder makes. Queries run the loop until answered, within a deadline.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "recorder/device_names.hpp"
#include "recorder/pulse_handles.hpp"

namespace ostrel::recorder {

class PulseClient {
 public:
  // Fails when no server answers (none is started on our behalf).
  static Result<std::unique_ptr<PulseClient>> connect(const char* client_name, std::chrono::milliseconds timeout);
  ~PulseClient();
  PulseClient(const PulseClient&) = delete;
  PulseClient& operator=(const PulseClient&) = delete;

  Result<std::vector<SourceEntry>> sources();
  // The capture source that hears the default output.
  Result<std::string> default_output_monitor();

  // Runs the loop until `done()` holds; fails when the connection breaks or
  // the time is up.
  Result<void> run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  pa_mainloop* loop() const { return loop_.get(); }
  pa_mainloop_api* api() const { return pa_mainloop_get_api(loop_.get()); }
  pa_context* context() const { return context_.get(); }
  // Why the connection is not usable, in the server library's words.
  std::string error_text() const;
  bool connected() const;

 private:
  PulseClient() = default;
  MainloopPtr loop_;
  ContextPtr context_;
  std::chrono::milliseconds query_timeout_{10000};
};

}  // namespace ostrel::recorder
