#pragma once
// A service of the permission table that this shell does not offer: every
// operation answers a clear error, never a made-up success.
#include <string>

#include "shell/contract/service.hpp"

namespace ostrel::shell {

class UnavailableService final : public Service {
 public:
  UnavailableService(std::string name, std::string reason) : name_(std::move(name)), reason_(std::move(reason)) {}
  std::string name() const override { return name_; }
  void call(const std::string& operation, const nlohmann::json&, const CallContext&, Reply reply) override {
    reply(make_error("plugin:" + name_ + "|" + operation + " is not supported: " + reason_));
  }

 private:
  std::string name_;
  std::string reason_;
};

}  // namespace ostrel::shell
