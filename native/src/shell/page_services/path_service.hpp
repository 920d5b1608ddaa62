#pragma once
// Path texts for the page: the application's directories and plain path
// arithmetic. Nothing here touches the disk.
#include "shell/contract/service.hpp"

namespace ostrel::shell {

class PathService final : public Service {
 public:
  explicit PathService(const AppPaths& paths) : paths_(paths) {}
  std::string name() const override { return "path"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
            Reply reply) override;

 private:
  const AppPaths& paths_;
};

// "AppCache", "AppData", "AppConfig", "AppLocalData", "AppLog" or "Resource".
ostrel::Result<std::filesystem::path> base_directory(const std::string& name, const AppPaths& paths);

}  // namespace ostrel::shell
