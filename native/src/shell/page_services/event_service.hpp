#pragma once
// The shell's event service: the page broadcasts an event to every listener
// of the application's pages. Listening itself happens in the page.
#include "shell/contract/service.hpp"

namespace ostrel::shell {

class EventService final : public Service {
 public:
  explicit EventService(EventSink& events) : events_(events) {}
  std::string name() const override { return "event"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx, Reply reply) override;

 private:
  EventSink& events_;
};

}  // namespace ostrel::shell
