#include "shell/page_services/sql_service.hpp"

#include "platform/os_error.hpp"
#include "shell/page_services/background.hpp"
#include "shell/page_services/call_args.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;
using nlohmann::json;

ostrel::Result<fs::path> sqlite_file_path(const fs::path& config_dir, const std::string& connection) {
  constexpr std::string_view kPrefix = "sqlite:";
  if (connection.compare(0, kPrefix.size(), kPrefix) != 0)
    return make_error("unsupported database: " + connection + " (expected sqlite:<file>)");
  if (config_dir.empty()) return make_error("the application configuration directory is unknown: no home directory");
  std::string name = connection.substr(kPrefix.size());
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return make_error("invalid database file name: " + name);
  // The folder also holds files the app reads itself (log-service.json):
  // the page's databases carry their own ending, so they never meet.
  constexpr std::string_view kEnding = ".db";
  if (name.size() <= kEnding.size() || name.compare(name.size() - kEnding.size(), kEnding.size(), kEnding) != 0)
    return make_error("invalid database file name: " + name + " (the name must end in .db)");
  return config_dir / name;
}

SqlService::SqlService(fs::path config_dir) : config_dir_(std::move(config_dir)), worker_("sql", 1) {}

SqlService::~SqlService() {
  worker_.shutdown();
  databases_.clear();
}

void SqlService::call(const std::string& operation, const json& args, const CallContext&, Reply reply) {
  answer_on(worker_, std::move(reply), [this, operation, args] { return run(operation, args); });
}

ostrel::Result<SqliteDatabase*> SqlService::loaded(const json& args) {
  auto db = OSTREL_TRY(string_arg(args, "db"));
  auto it = databases_.find(db);
  if (it == databases_.end()) return make_error("database " + db + " is not loaded");
  return it->second.get();
}

ostrel::Result<json> SqlService::run(const std::string& op, const json& args) {
  if (op == "load") {
    auto db = OSTREL_TRY(string_arg(args, "db"));
    if (databases_.count(db)) return json(db);
    auto file = OSTREL_TRY(sqlite_file_path(config_dir_, db));
    std::error_code ec;
    fs::create_directories(config_dir_, ec);
    if (ec) return platform::os_error("cannot create " + config_dir_.string(), ec);
    databases_.emplace(db, OSTREL_TRY(SqliteDatabase::open(file)));
    return json(db);
  }
  if (op == "close") {
    if (auto db = optional_string(args, "db")) return json(databases_.erase(*db) > 0);
    databases_.clear();
    return json(true);
  }
  SqliteDatabase* database = OSTREL_TRY(loaded(args));
  if (op == "batch") return database->batch(*OSTREL_TRY(array_arg(args, "statements")));
  if (op == "execute" || op == "select") {
    auto query = OSTREL_TRY(string_arg(args, "query"));
    json values = args.contains("values") ? args["values"] : json::array();
    if (op == "execute") return database->execute(query, values);
    // The page's own client asks for packed rows; they cross without escaping.
    if (flag_arg(args, "packed")) return database->select_packed(query, values);
    return database->select(query, values);
  }
  return make_error("unknown sql operation: " + op);
}

}  // namespace ostrel::shell
