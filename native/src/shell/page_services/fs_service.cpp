/*
 * Handles the page's fs calls. Each call confines the path to the caller's scope on the calling
 * thread, then runs the operation on a single worker thread and replies from there through
 * answer_on. The access asked of the scope follows from only_reads, so any operation missing from
 * that list is checked for writing. Parted writes go through parted_, which only worker jobs
 * touch.
 */
#include "shell/page_services/fs_service.hpp"

#include <cstdint>
#include <optional>

#include "shell/page_services/background.hpp"
#include "shell/page_services/call_args.hpp"
#include "shell/page_services/fs_operations.hpp"
#include "shell/page_services/path_scope.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;
using nlohmann::json;

// One worker thread, so jobs run one at a time in the order they were queued.
FsService::FsService(const ServiceContext& context)
    : paths_(context.paths), allowances_(context.allowances), worker_("fs", 1) {}

// Shuts the worker down explicitly, because its queued jobs capture `this` and use parted_.
FsService::~FsService() { worker_.shutdown(); }

namespace {

// Operations that only look; every other one creates, replaces or removes.
bool only_reads(const std::string& op) {
  // An unknown operation is not in this list, so it is confined with ReadWrite before the final
  // branch rejects it.
  for (const char* reader : {"stat", "lstat", "exists", "read_text_file", "read_file", "read_dir"}) {
    if (op == reader) return true;
  }
  return false;
}

// A count inside args.options (for example options.offset): absent, or a
// whole number from 0 up.
ostrel::Result<std::optional<std::uint64_t>> option_count(const json& args, const char* key) {
  using Count = std::optional<std::uint64_t>;
  // Missing args, a missing "options", or an options value that is not an object all read as
  // absent rather than as an error.
  if (!args.is_object() || !args.contains("options") || !args["options"].is_object()) return Count();
  const auto& options = args["options"];
  if (!options.contains(key) || options[key].is_null()) return Count();
  const auto& value = options[key];
  // Rejects non-integers such as 1.5 and negative integers; the unsigned test comes first because
  // a large unsigned value does not fit the signed read.
  if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<std::int64_t>() < 0))
    return make_error(std::string("invalid option `") + key + "`: expected a whole number from 0 up");
  return Count(value.get<std::uint64_t>());
}

}  // namespace

void FsService::call(const std::string& op, const json& args, const CallContext& ctx, Reply reply) {
  auto requested = string_arg(args, "path");
  if (!requested) return reply(make_error(requested.error()));
  // remove and lstat act on a link itself, so only its directory must resolve inside the scope.
  platform::FinalLink final_link = (op == "remove" || op == "lstat") ? platform::FinalLink::Keep : platform::FinalLink::Follow;
  const Access access = only_reads(op) ? Access::Read : Access::ReadWrite;
  // The scope check runs here, on the calling thread, while the call's scope is alive.
  PathScope scope(ctx.scope, paths_, allowances_);
  // From here on, only the resolved path is used, never the string the page sent.
  auto path = scope.confine(*requested, final_link, access);
  if (!path) return reply(make_error(path.error()));
  // A folder the scope starts from holds everything of its kind: it stays.
  if (op == "remove" && scope.is_root(*path)) return reply(make_error("removing a scope root is not allowed: " + *requested));

  fs::path target = std::move(*path);
  if (op == "stat" || op == "lstat") {
    bool follow = op == "stat";
    // `target` is copied into the job because the job runs later on the worker.
    return answer_on(worker_, std::move(reply), [target, follow] { return fs_ops::stat(target, follow); });
  }
  if (op == "exists") return answer_on(worker_, std::move(reply), [target] { return fs_ops::exists(target); });
  if (op == "mkdir") {
    bool recursive = option_flag(args, "recursive");
    return answer_on(worker_, std::move(reply), [target, recursive] { return fs_ops::mkdir(target, recursive); });
  }
  if (op == "remove") {
    bool recursive = option_flag(args, "recursive");
    return answer_on(worker_, std::move(reply), [target, recursive] { return fs_ops::remove(target, recursive); });
  }
  if (op == "read_text_file") {
    auto offset = option_count(args, "offset");
    auto length = option_count(args, "length");
    if (!offset) return reply(make_error(offset.error()));
    if (!length) return reply(make_error(length.error()));
    // With neither option, the whole file is read. An offset without a length is an error. A
    // length alone reads a part from 0, so {length: 4096} returns up to 4096 bytes and a `next`.
    if (!*length && !*offset)
      return answer_on(worker_, std::move(reply), [target] { return fs_ops::read_text_file(target); });
    if (!*length) return reply(make_error("invalid option `length`: a part needs one"));
    return answer_on(worker_, std::move(reply), [target, from = offset->value_or(0), size = **length] {
      return fs_ops::read_text_part(target, from, size);
    });
  }
  if (op == "read_file") return answer_on(worker_, std::move(reply), [target] { return fs_ops::read_file(target); });
  if (op == "read_dir") return answer_on(worker_, std::move(reply), [target] { return fs_ops::read_dir(target); });
  if (op == "write_text_file") {
    auto data = string_arg(args, "data");
    if (!data) return reply(make_error(data.error()));
    // A later part names its write: parts of two writes of one file never mix.
    auto write = option_count(args, "write");
    if (!write) return reply(make_error(write.error()));
    // `append` is refused unless it comes with the `write` id of an earlier part.
    if (!*write && option_flag(args, "append"))
      return reply(make_error("invalid option `append`: a later part names its write (`write`)"));
    const bool more = option_flag(args, "more");
    return answer_on(worker_, std::move(reply),
                     [this, target, data = std::move(*data), id = *write, more]() -> Result<json> {
                       // Three cases: with an id, the data is added to that write, and `more` is
                       // passed along; with no id but `more`, begin starts a write and its result
                       // is the reply; with neither, the data is written as a whole file.
                       if (id) {
                         OSTREL_TRY(parted_.add(*id, target, data, more));
                         return json(nullptr);
                       }
                       if (more) return json(OSTREL_TRY(parted_.begin(target, data)));
                       OSTREL_TRY(parted_.write_whole(target, data));
                       return json(nullptr);
                     });
  }
  reply(make_error("unknown fs operation: " + op));
}

}  // namespace ostrel::shell
