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

namespace {

// The file of a loaded database, opened on the lane that serves it, which
// can interrupt its statements.
ostrel::Result<std::unique_ptr<SqliteDatabase>> open_database(const LaneConnection& lane, const fs::path& config_dir,
                                                              const std::string& db, SqliteLimits limits) {
  auto file = OSTREL_TRY(sqlite_file_path(config_dir, db));
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec) return platform::os_error("cannot create " + config_dir.string(), ec);
  return SqliteDatabase::open(file, limits, lane.interrupt);
}

// One call on its database's lane.
ostrel::Result<json> run(LaneConnection& lane, const fs::path& config_dir, SqliteLimits limits, const std::string& db,
                         const std::string& op, const json& args) {
  if (op == "load") {
    if (!lane.database) lane.database = OSTREL_TRY(open_database(lane, config_dir, db, limits));
    lane.loaded = true;
    return json(db);
  }
  if (op == "close") {
    const bool was_loaded = std::exchange(lane.loaded, false);
    return json(std::exchange(lane.database, nullptr) != nullptr || was_loaded);
  }
  if (!lane.loaded) return make_error("database " + db + " is not loaded");
  // A fresh lane, after one was abandoned, opens its own connection.
  if (!lane.database) lane.database = OSTREL_TRY(open_database(lane, config_dir, db, limits));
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

LaneWork work_for(std::shared_ptr<const fs::path> config_dir, SqliteLimits limits, std::string db, std::string op,
                  json args) {
  return [config_dir = std::move(config_dir), limits, db = std::move(db), op = std::move(op),
          args = std::move(args)](LaneConnection& lane) { return run(lane, *config_dir, limits, db, op, args); };
}

}  // namespace

SqlService::SqlService(fs::path config_dir, SqliteLimits limits, LaneLimits lanes)
    : config_dir_(std::make_shared<const fs::path>(std::move(config_dir))),
      limits_(limits),
      lanes_(std::make_unique<SqlLanes>(limits.time_limit, lanes)),
      front_("sql", 1) {
  // The engine's memory is the whole process's: only the shell bounds it.
  limit_engine_memory();
}

SqlService::~SqlService() {
  // Calls still queued reach their lanes first; each lane then finishes its own.
  front_.shutdown();
  lanes_.reset();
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
  // A lane only for a name that can be a database.
  if (op == "load") {
    if (auto file = sqlite_file_path(*config_dir_, *db); !file) return reply(make_error(file.error()));
  }
  const LaneCall kind = op == "load" ? LaneCall::kLoad : op == "close" ? LaneCall::kClose : LaneCall::kUse;
  lanes_->run(*db, kind, work_for(config_dir_, limits_, *db, op, std::move(args)), std::move(reply));
}

void SqlService::close_all(Reply reply) {
  const auto names = lanes_->names();
  if (names.empty()) return reply(json(true));
  // Answered once every lane has closed its database.
  auto left = std::make_shared<std::atomic<std::size_t>>(names.size());
  for (const auto& db : names) {
    lanes_->run(db, LaneCall::kClose, work_for(config_dir_, limits_, db, "close", json::object()),
                [left, reply](ostrel::Result<json>) {
                  if (left->fetch_sub(1) == 1) reply(json(true));
                });
  }
}

}  // namespace ostrel::shell
