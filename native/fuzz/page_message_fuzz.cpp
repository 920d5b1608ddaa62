// Fuzzes the way of a page's message up to the work it asks for: the JSON
// parse, the permission check, the command table with every command's
// argument reader, and the argument readers of the services (dialog requests,
// companion-program command lines, HTTP addresses, database names, file
// paths). The work itself is faked, so nothing is written, run or sent.
// Every answer must be an error text or JSON the bridge can send.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/companion_programs.hpp"
#include "context/permission_table.hpp"
#include "core/commands.hpp"
#include "search/transcript_document.hpp"
#include "shell/bridge/router.hpp"
#include "shell/page_services/call_args.hpp"
#include "shell/page_services/dialog_service.hpp"
#include "shell/page_services/http_service.hpp"
#include "shell/page_services/path_scope.hpp"
#include "shell/page_services/program_policy.hpp"
#include "shell/page_services/runtime_allowance_list.hpp"
#include "shell/page_services/sql_service.hpp"

namespace {

using nlohmann::json;
using namespace ostrel;

struct NoFiles final : AppHandle {
  Result<void> emit(const std::string&, const json&) override { return {}; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  Result<std::filesystem::path> page_readable(const std::string&) const override { return make_error("no files"); }
};

// Reads a service call's arguments the way the real service does, then stops.
class ArgumentsOnly final : public shell::Service {
 public:
  explicit ArgumentsOnly(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  void call(const std::string& op, const json& args, const shell::CallContext& ctx, shell::Reply reply) override {
    static const shell::AppPaths paths{"/nonexistent/resource", "/nonexistent/data", "/nonexistent/data",
                                       "/nonexistent/config",   "/nonexistent/cache", "/nonexistent/log"};
    // The app's own list, nothing granted: it follows the interface as that grows.
    static shell::RuntimeAllowanceList grants;
    static const auto programs = context::build_companion_programs();
    if (name_ == "dialog") {
      auto r = shell::read_dialog_request(op, args);
      return reply(r ? Result<json>(json(r->kind)) : Result<json>(make_error(r.error())));
    }
    if (name_ == "shell") {
      auto program = shell::string_arg(args, "program");
      if (!program) return reply(make_error(program.error()));
      std::vector<std::string> list;
      if (args.contains("args") && args["args"].is_array()) {
        for (const auto& a : args["args"]) {
          if (a.is_string()) list.push_back(a.get<std::string>());
        }
      }
      auto lexical = [](const std::string& p, context::ArgumentKind) -> Result<std::filesystem::path> {
        return std::filesystem::path(p).lexically_normal();
      };
      auto shaped = shell::shape_arguments(programs, *program, list, lexical);
      if (!shaped) return reply(make_error(shaped.error()));
      return reply(json(*shaped));
    }
    if (name_ == "http") {
      auto url = shell::string_arg(args, "url");
      if (!url) return reply(make_error(url.error()));
      auto normal = shell::normalize_url(*url);
      if (!normal) return reply(make_error(normal.error()));
      return reply(json(shell::scope_allows_url(ctx.scope.allow, ctx.scope.deny, *normal)));
    }
    if (name_ == "sql") {
      auto db = shell::string_arg(args, "db");
      if (!db) return reply(make_error(db.error()));
      auto file = shell::sqlite_file_path("/nonexistent/config", *db);
      return reply(file ? Result<json>(json(file->string())) : Result<json>(make_error(file.error())));
    }
    if (name_ == "fs") {
      auto path = shell::string_arg(args, "path");
      if (!path) return reply(make_error(path.error()));
      auto real = shell::PathScope(ctx.scope, paths, grants).confine(*path, platform::FinalLink::Follow, shell::Access::ReadWrite);
      return reply(real ? Result<json>(json(real->string())) : Result<json>(make_error(real.error())));
    }
    reply(json(nullptr));
  }

 private:
  std::string name_;
};

struct World {
  context::PermissionTable permissions = context::build_permission_table();
  std::vector<std::unique_ptr<ArgumentsOnly>> services;
  std::shared_ptr<Receiver<StreamCommand>> commands_rx;
  CommandRegistry registry;
  std::unique_ptr<shell::Router> router;

  World() {
    for (const char* s : {"dialog", "shell", "http", "sql", "fs", "store", "path", "secrets", "event", "os"})
      services.push_back(std::make_unique<ArgumentsOnly>(s));
    auto [tx, rx] = make_unbounded_channel<StreamCommand>();
    commands_rx = std::make_shared<Receiver<StreamCommand>>(std::move(rx));
    CommandServices s;
    s.app = std::make_shared<NoFiles>();
    s.state.command_tx = LockedSender<StreamCommand>(tx);
    // Every command runs inside the call.
    s.handlers.transcribe = [](const AppHandle&, const std::string&, const std::string&, float) -> Result<json> {
      return make_error("not run");
    };
    s.handlers.search_transcripts = [](const std::string&, std::uint64_t) -> Result<json> { return json::array(); };
    s.handlers.add_transcripts = [](const json& docs, const args::DuplicateKeys& duplicates,
                                    const std::optional<std::vector<std::string>>&) -> Result<Job> {
      auto read = OSTREL_TRY(search::read_transcript_documents(docs, duplicates));
      return Job([n = read.size()]() -> Result<json> { return json(n); });
    };
    s.handlers.log = [](const logging::ClientLogRecord&) {};
    registry = make_command_registry(std::move(s));
    std::vector<shell::Service*> list;
    for (auto& svc : services) list.push_back(svc.get());
    router = std::make_unique<shell::Router>(
        shell::RouterConfig{"app://localhost", "main", &permissions}, list,
        shell::CommandDispatcher{
            [this](const std::string& name, const json& a, const args::DuplicateKeys& d, const Responder& respond) {
              return dispatch_command(registry, name, a, respond, d);
            },
            {}});  // no worker here: every message is read where it arrives
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int answers = 0;
  world.router->route(shell::Caller{"app://localhost/index.html", "main"}, text, [&](Result<json> r) {
    ++answers;
    // The bridge sends values as JSON text.
    if (r) (void)r->dump(-1, ' ', false, json::error_handler_t::replace);
  });
  if (answers != 1) __builtin_trap();  // every call is answered exactly once
  while (world.commands_rx->try_recv().second) {
  }
  return 0;
}
