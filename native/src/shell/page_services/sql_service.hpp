#pragma once
// SQL databases named "sqlite:<file>" in the application configuration
// directory. Besides load, execute, select and close it offers `batch`: a
// list of statements run in one transaction, all or nothing.
#include <filesystem>
#include <map>
#include <memory>

#include "core/executor.hpp"
#include "shell/service.hpp"
#include "shell/page_services/sqlite_database.hpp"

namespace ostrel::shell {

class SqlService final : public Service {
 public:
  explicit SqlService(std::filesystem::path config_dir);
  ~SqlService() override;

  std::string name() const override { return "sql"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
            Reply reply) override;

 private:
  ostrel::Result<nlohmann::json> run(const std::string& operation, const nlohmann::json& args);
  ostrel::Result<SqliteDatabase*> loaded(const nlohmann::json& args);

  std::filesystem::path config_dir_;
  std::map<std::string, std::unique_ptr<SqliteDatabase>> databases_;  // touched only on worker_
  ostrel::Executor worker_;  // one thread: statements run in the order they were called
};

// The file of a connection text "sqlite:<name>"; the name is one plain
// component inside the configuration directory, ending in ".db".
ostrel::Result<std::filesystem::path> sqlite_file_path(const std::filesystem::path& config_dir,
                                                       const std::string& connection);

}  // namespace ostrel::shell
