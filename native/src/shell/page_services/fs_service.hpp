#pragma once
// File-system calls of the page, each path confined to the call's scope (or
// to what the user picked or dropped) after normalisation and symlink
// resolution.
#include "core/executor.hpp"
#include "shell/contract/service.hpp"
#include "shell/page_services/parted_writes.hpp"

namespace ostrel::shell {

class FsService final : public Service {
 public:
  explicit FsService(const ServiceContext& context);
  ~FsService() override;

  std::string name() const override { return "fs"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
            Reply reply) override;

 private:
  const AppPaths& paths_;
  const RuntimeAllowances& allowances_;
  PartedWrites parted_;  // touched only on worker_
  ostrel::Executor worker_;
};

}  // namespace ostrel::shell
