/*
 * Serves the page's SQLite calls. "load" opens a file in the configuration directory and keeps it
 * under its connection string, "batch", "execute" and "select" reach that open database by naming
 * the same string, and "close" drops one database or all of them. Every call is posted to the
 * worker and handled there by run, so databases_ is changed only on that worker and in the
 * destructor after shutdown. A database must be loaded before any other operation on it succeeds.
 */
#include "shell/services/sql_service.hpp"

#include "shell/services/background.hpp"
#include "shell/services/call_args.hpp"
#include "shell/services/os_error.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;
using nlohmann::json;

// For example, "sqlite:notes.db" becomes config_dir/notes.db, while "sqlite:", "sqlite:..",
// "sqlite:a/b" and "postgres:x" are all refused. With no '/' allowed, the file always lies
// directly in config_dir.
ostrel::Result<fs::path> sqlite_file_path(const fs::path& config_dir, const std::string& connection) {
  constexpr std::string_view kPrefix = "sqlite:";
  if (connection.compare(0, kPrefix.size(), kPrefix) != 0)
    return make_error("unsupported database: " + connection + " (expected sqlite:<file>)");
  std::string name = connection.substr(kPrefix.size());
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return make_error("invalid database file name: " + name);
  return config_dir / name;
}

SqlService::SqlService(fs::path config_dir) : config_dir_(std::move(config_dir)), worker_("sql", 1) {}

// The worker stops first, so no queued run can touch databases_ while it is being cleared.
SqlService::~SqlService() {
  worker_.shutdown();
  databases_.clear();
}

void SqlService::call(const std::string& operation, const json& args, const CallContext&, Reply reply) {
  // The lambda captures this, which relies on the destructor shutting the worker down before the
  // service goes away.
  answer_on(worker_, std::move(reply), [this, operation, args] { return run(operation, args); });
}

// The key is the whole connection string given to load, for example "sqlite:notes.db", not the
// file name.
ostrel::Result<SqliteDatabase*> SqlService::loaded(const json& args) {
  auto db = string_arg(args, "db");
  if (!db) return make_error(db.error());
  auto it = databases_.find(*db);
  if (it == databases_.end()) return make_error("database " + *db + " is not loaded");
  return it->second.get();
}

ostrel::Result<json> SqlService::run(const std::string& op, const json& args) {
  if (op == "load") {
    auto db = string_arg(args, "db");
    if (!db) return make_error(db.error());
    // Loading the same string again answers at once without reopening the file or repeating the
    // name checks.
    if (databases_.count(*db)) return json(*db);
    auto file = sqlite_file_path(config_dir_, *db);
    if (!file) return make_error(file.error());
    std::error_code ec;
    // Creates the directory so the file's parent exists before SqliteDatabase::open is called.
    fs::create_directories(config_dir_, ec);
    if (ec) return os_error("cannot create " + config_dir_.string(), ec);
    auto opened = SqliteDatabase::open(*file);
    if (!opened) return make_error(opened.error());
    databases_.emplace(*db, std::move(*opened));
    return json(*db);
  }
  if (op == "close") {
    // With "db", the answer is true only if that database was loaded. Without it, every database
    // is closed and the answer is always true.
    if (auto db = optional_string(args, "db")) return json(databases_.erase(*db) > 0);
    databases_.clear();
    return json(true);
  }
  auto database = loaded(args);
  if (!database) return make_error(database.error());
  if (op == "batch") {
    auto statements = array_arg(args, "statements");
    if (!statements) return make_error(statements.error());
    return (*database)->batch(**statements);
  }
  if (op == "execute" || op == "select") {
    auto query = string_arg(args, "query");
    if (!query) return make_error(query.error());
    // A call without "values" binds an empty array.
    json values = args.contains("values") ? args["values"] : json::array();
    if (op == "execute") return (*database)->execute(*query, values);
    // The page's own client asks for packed rows; they cross without escaping.
    if (args.value("packed", false) == true) return (*database)->select_packed(*query, values);
    return (*database)->select(*query, values);
  }
  return make_error("unknown sql operation: " + op);
}

}  // namespace ostrel::shell
