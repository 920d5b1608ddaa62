#pragma once
// SQL databases named "sqlite:<file>" in the application configuration
// directory. Besides load, execute, select and close it offers `batch`: a
// list of statements run in one transaction, all or nothing.
#include <filesystem>
#include <memory>

#include "core/executor.hpp"
#include "shell/contract/service.hpp"
#include "shell/page_services/sql_lanes.hpp"
#include "shell/page_services/sqlite_database.hpp"

namespace ostrel::shell {

class SqlService final : public Service {
 public:
  explicit SqlService(std::filesystem::path config_dir, SqliteLimits limits = {}, LaneLimits lanes = {});
  ~SqlService() override;

  std::string name() const override { return "sql"; }
  void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx,
            Reply reply) override;
  bool call_later(const std::string& operation, const args::CallArgsReader& read, const CallContext& ctx,
                  const Reply& reply) override;

 private:
  // On front_: hands the call to its database's lane.
  void route(const std::string& operation, nlohmann::json args, Reply reply);
  void close_all(Reply reply);

  // Copied into every call, which may outlive the service on an abandoned lane.
  std::shared_ptr<const std::filesystem::path> config_dir_;
  SqliteLimits limits_;
  // One thread per database; touched only on front_.
  std::unique_ptr<SqlLanes> lanes_;
  // Takes every call in the order it came and passes it on at once; it
  // runs no statement, so it never waits for one.
  ostrel::Executor front_;
};

// The file of a connection text "sqlite:<name>"; the name is one plain
// component inside the configuration directory, ending in ".db".
ostrel::Result<std::filesystem::path> sqlite_file_path(const std::filesystem::path& config_dir,
                                                       const std::string& connection);

}  // namespace ostrel::shell
