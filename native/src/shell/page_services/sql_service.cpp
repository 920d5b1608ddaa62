#include "shell/page_services/sql_service.hpp"

#include <atomic>
#include <utility>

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

SqlService::SqlService(fs::path config_dir, SqliteLimits limits)
    : config_dir_(std::move(config_dir)), limits_(limits), front_("sql", 1) {}

SqlService::~SqlService() {
  // Calls still queued reach their lanes first; each lane then finishes its own.
  front_.shutdown();
  for (auto& [db, lane] : lanes_) lane->worker.shutdown();
  lanes_.clear();
}

void SqlService::call(const std::string& operation, const json& args, const CallContext&, Reply reply) {
  front_.spawn([this, operation, args, reply = std::move(reply)]() mutable {
    route(operation, std::move(args), std::move(reply));
  });
}

bool SqlService::call_later(const std::string& operation, const args::CallArgsReader& read, const CallContext&,
                            const Reply& reply) {
  front_.spawn([this, operation, read, reply] {
    ostrel::Result<args::CallArgs> args = make_error("internal error");
    try {
      args = read();
    } catch (const std::exception& e) {
      args = make_error(e.what());
    }
    if (!args) return reply(make_error(args.error()));
    route(operation, std::move(args->values), reply);
  });
  return true;
}

void SqlService::route(const std::string& op, json args, Reply reply) {
  if (op == "close" && !optional_string(args, "db")) return close_all(std::move(reply));
  auto db = string_arg(args, "db");
  if (!db) return reply(make_error(db.error()));
  auto it = lanes_.find(*db);
  if (it == lanes_.end()) {
    if (op == "close") return reply(json(false));
    if (op != "load") return reply(make_error("database " + *db + " is not loaded"));
    // A lane only for a name that can be a database.
    if (auto file = sqlite_file_path(config_dir_, *db); !file) return reply(make_error(file.error()));
    it = lanes_.emplace(*db, std::make_unique<Lane>()).first;
  }
  Lane& lane = *it->second;
  answer_on(lane.worker, std::move(reply),
            [this, &lane, db = *db, op, args = std::move(args)] { return run(lane, db, op, args); });
}

void SqlService::close_all(Reply reply) {
  if (lanes_.empty()) return reply(json(true));
  // Answered once every lane has closed its database.
  auto left = std::make_shared<std::atomic<std::size_t>>(lanes_.size());
  for (auto& [db, lane] : lanes_) {
    lane->worker.spawn([lane = lane.get(), left, reply] {
      lane->database.reset();
      if (left->fetch_sub(1) == 1) reply(json(true));
    });
  }
}

ostrel::Result<json> SqlService::run(Lane& lane, const std::string& db, const std::string& op, const json& args) {
  if (op == "load") {
    if (lane.database) return json(db);
    auto file = OSTREL_TRY(sqlite_file_path(config_dir_, db));
    std::error_code ec;
    fs::create_directories(config_dir_, ec);
    if (ec) return platform::os_error("cannot create " + config_dir_.string(), ec);
    lane.database = OSTREL_TRY(SqliteDatabase::open(file, limits_));
    return json(db);
  }
  if (op == "close") return json(std::exchange(lane.database, nullptr) != nullptr);
  if (!lane.database) return make_error("database " + db + " is not loaded");
  SqliteDatabase& database = *lane.database;
  if (op == "batch") return database.batch(*OSTREL_TRY(array_arg(args, "statements")));
  if (op == "execute" || op == "select") {
    auto query = OSTREL_TRY(string_arg(args, "query"));
    const json none = json::array();
    const json& values = args.contains("values") ? args["values"] : none;
    if (op == "execute") return database.execute(query, values);
    // The page's own client asks for packed rows; they cross without escaping.
    if (flag_arg(args, "packed")) return database.select_packed(query, values);
    return database.select(query, values);
  }
  return make_error("unknown sql operation: " + op);
}

}  // namespace ostrel::shell
