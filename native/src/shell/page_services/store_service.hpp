#pragma once
// Key-value store files in the application data directory: one JSON object
// per file, kept in memory and written only by `save`.
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/executor.hpp"
#include "shell/contract/service.hpp"

namespace ostrel::shell {

class StoreService final : public Service {
 public:
  explicit StoreService(std::filesystem::path data_dir);
  ~StoreService() override;

  std::string name() const override { return "store"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
            Reply reply) override;

 private:
  ostrel::Result<nlohmann::json> run(const std::string& operation, const nlohmann::json& args);
  ostrel::Result<nlohmann::json*> open(const std::filesystem::path& file, bool reread);
  ostrel::Result<nlohmann::json> set_aside(const std::filesystem::path& file);

  std::filesystem::path data_dir_;
  std::map<std::filesystem::path, nlohmann::json> stores_;  // touched only on worker_
  ostrel::Executor worker_;  // one thread: calls on a store keep their order
};

// A store file name: one plain component, so it cannot leave the directory.
ostrel::Result<std::filesystem::path> store_file_path(const std::filesystem::path& data_dir,
                                                      const std::string& name);

// "2025-03-01T09-05-00-000Z": the UTC time stamp of a file set aside.
std::string aside_stamp(std::chrono::system_clock::time_point now);

}  // namespace ostrel::shell
