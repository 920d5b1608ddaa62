#pragma once
// Sends encoded trace batches to the log service over HTTP with libcurl.
// The bearer token lives only in the request's header list; it never
// appears in an error text.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace ostrel::logging {

// "<endpoint>/v1/traces" for an https endpoint, or a plain http one on a
// loopback host; anything else is refused so the token goes nowhere else.
Result<std::string> traces_url(std::string_view endpoint);

struct PostOutcome {
  long status = 0;              // 0 when no answer came back
  std::string transport_error;  // curl's reason when status is 0
  bool ok() const { return status >= 200 && status < 300; }
  // Only the service's "slow down" and gateway answers are worth a retry.
  bool retryable() const { return status == 429 || status == 502 || status == 503 || status == 504; }
};

class SpanTransport {
 public:
  virtual ~SpanTransport() = default;
  virtual PostOutcome post(const std::string& body) = 0;
  // A request still running at this time is abandoned.
  virtual void abandon_at(std::chrono::steady_clock::time_point when) = 0;
};

struct HttpTransportOptions {
  std::chrono::milliseconds request_timeout{10'000};
  std::chrono::milliseconds connect_timeout{5'000};
};

class OtlpHttpTransport final : public SpanTransport {
  struct Handles;

 public:
  static Result<std::unique_ptr<OtlpHttpTransport>> create(std::string_view endpoint, std::string_view token,
                                                           std::string_view dataset,
                                                           HttpTransportOptions options = {});
  // Built by create(); Handles is private, so nobody else can call this.
  explicit OtlpHttpTransport(std::unique_ptr<Handles> handles);
  ~OtlpHttpTransport() override;
  PostOutcome post(const std::string& body) override;
  void abandon_at(std::chrono::steady_clock::time_point when) override;
  bool past_abandon_time() const;

 private:
  std::unique_ptr<Handles> handles_;
  std::atomic<std::chrono::steady_clock::rep> abandon_at_{std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
};

}  // namespace ostrel::logging
