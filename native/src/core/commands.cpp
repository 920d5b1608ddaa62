#include "core/commands.hpp"

#include "core/args.hpp"
#include "core/bridge.hpp"
#include "logging/tracing.hpp"

namespace ostrel {
namespace {

using nlohmann::json;

// Reads one required argument, or fills `error` with the argument error.
template <class T, class Reader>
std::optional<T> required(const std::string& cmd, const json& a, const std::string& key, Reader read,
                          std::string& error) {
  const json* v = args::find(a, key);
  if (!v) {
    error = args::arg_error(cmd, key, args::missing_key_reason(cmd, key));
    return std::nullopt;
  }
  auto r = read(*v);
  if (!r) {
    error = args::arg_error(cmd, key, r.error());
    return std::nullopt;
  }
  return std::move(r).value();
}

// An optional argument is absent when missing or null; a present value of the
// wrong type still fails. The outer optional is empty on failure.
template <class T, class Reader>
std::optional<std::optional<T>> optional_arg(const std::string& cmd, const json& a, const std::string& key,
                                             Reader read, std::string& error) {
  const json* v = args::find(a, key);
  if (!v || v->is_null()) return std::optional<std::optional<T>>(std::in_place, std::nullopt);
  auto r = read(*v);
  if (!r) {
    error = args::arg_error(cmd, key, r.error());
    return std::nullopt;
  }
  return std::optional<std::optional<T>>(std::in_place, std::move(r).value());
}

Result<std::uint16_t> read_log_level(const json& v) {
  auto n = args::read_u16(v);
  if (!n) return n;
  if (*n < 1 || *n > 5) {
    return make_error("invalid value: " + std::to_string(*n) + ", expected one of: 1, 2, 3, 4, 5");
  }
  return n;
}

void fail(const Responder& respond, std::string error) { respond(make_error(std::move(error))); }

// A task's failure is its caller's answer.
template <class Fn>
void answer_guarded(const Responder& respond, Fn&& fn) {
  try {
    respond(fn());
  } catch (const std::exception& e) {
    respond(make_error(e.what()));
  }
}

}  // namespace

std::string greet(const std::string& name) {
  return "Hello, " + name + "! You've been greeted from the native side of Ostrel.";
}

CommandHandlers unbuilt_handlers() {
  CommandHandlers h;
  h.add_transcripts = [](const json&) -> Result<Job> {
    return Job([]() -> Result<json> { return make_error("transcript search is not built into this version"); });
  };
  h.search_transcripts = [](const std::string&, std::uint64_t) -> Result<json> {
    return make_error("transcript search is not built into this version");
  };
  h.transcribe = [](const AppHandle&, const std::string&, const std::string&, float) -> Result<json> {
    return make_error("speech recognition is not built into this version");
  };
  h.log = [](const logging::ClientLogRecord&) {};
  return h;
}

bool dispatch_command(const std::string& name, const json& a, const Responder& respond, CommandContext& ctx) {
  std::string error;
  if (name == "js2rs") {
    auto message = required<std::string>(name, a, "message", args::read_string, error);
    if (!message) return fail(respond, error), true;
    auto state = ctx.state;
    ctx.async_runtime->spawn([state, msg = std::move(*message), respond] {
      answer_guarded(respond, [&]() -> Result<json> {
        auto r = js2rs(msg, state);
        if (!r) return make_error(r.error());
        return json(nullptr);
      });
    });
    return true;
  }
  if (name == "greet") {
    auto who = required<std::string>(name, a, "name", args::read_string, error);
    if (!who) return fail(respond, error), true;
    respond(json(greet(*who)));
    return true;
  }
  if (name == "transcribe") {
    auto wav = required<std::string>(name, a, "wavPath", args::read_string, error);
    if (!wav) return fail(respond, error), true;
    auto prompt = required<std::string>(name, a, "prompt", args::read_string, error);
    if (!prompt) return fail(respond, error), true;
    auto start = required<float>(name, a, "start", args::read_f32, error);
    if (!start) return fail(respond, error), true;
    auto handler = ctx.handlers.transcribe;
    ctx.transcribe_pool->spawn([handler, app = ctx.app, w = std::move(*wav), p = std::move(*prompt), s = *start,
                                respond] { answer_guarded(respond, [&] { return handler(*app, w, p, s); }); });
    return true;
  }
  if (name == "add_transcripts") {
    const json* docs = args::find(a, "documents");
    if (!docs) return fail(respond, args::arg_error(name, "documents", args::missing_key_reason(name, "documents"))), true;
    auto job = ctx.handlers.add_transcripts(*docs);
    if (!job) return fail(respond, args::arg_error(name, "documents", job.error())), true;
    respond(job.value()());
    return true;
  }
  if (name == "search_transcripts") {
    auto query = required<std::string>(name, a, "queryStr", args::read_string, error);
    if (!query) return fail(respond, error), true;
    auto limit = required<std::uint64_t>(name, a, "limit", args::read_u64, error);
    if (!limit) return fail(respond, error), true;
    respond(ctx.handlers.search_transcripts(*query, *limit));
    return true;
  }
  if (name == "log") {
    logging::ClientLogRecord rec;
    auto level = required<std::uint16_t>(name, a, "level", read_log_level, error);
    if (!level) return fail(respond, error), true;
    auto message = required<std::string>(name, a, "message", args::read_string, error);
    if (!message) return fail(respond, error), true;
    auto file = optional_arg<std::string>(name, a, "file", args::read_string, error);
    if (!file) return fail(respond, error), true;
    auto line = optional_arg<std::uint32_t>(name, a, "line", args::read_u32, error);
    if (!line) return fail(respond, error), true;
    auto user = optional_arg<std::string>(name, a, "userId", args::read_string, error);
    if (!user) return fail(respond, error), true;
    auto kv = optional_arg<std::map<std::string, std::string>>(name, a, "keyValues", args::read_string_map, error);
    if (!kv) return fail(respond, error), true;
    rec.level = *level;
    rec.message = std::move(*message);
    rec.file = std::move(*file);
    rec.line = *line;
    rec.user_id = std::move(*user);
    rec.key_values = std::move(*kv);
    ctx.handlers.log(rec);
    respond(json(nullptr));
    return true;
  }
  return false;
}

}  // namespace ostrel
