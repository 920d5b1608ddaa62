/*
 * Runs companion programs for the page and opens links. "execute" and "spawn" go through `start`,
 * which checks the program against the scope and confines path arguments to the cache folders or
 * granted files. It then locates the real executable outside page-writable folders and records the
 * child in `running_` by pid. A pump thread drains the child's output, either gathered into one
 * reply or streamed as child events, and drops it from `running_` when it exits. `open` screens a
 * link and opens it at once after a recent click or for an accepted host, otherwise after asking
 * the user.
 */
#include "shell/page_services/shell_service.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/app_dirs.hpp"
#include "platform/gobject.hpp"
#include "platform/real_path.hpp"
#include "platform/utf8.hpp"
#include "shell/page_services/background.hpp"
#include "shell/page_services/call_args.hpp"
#include "shell/page_services/line_splitter.hpp"
#include "shell/page_services/link_policy.hpp"
#include "shell/page_services/program_policy.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kChildEvent = "shell://child";

ostrel::Result<void> open_with_desktop(const std::string& url) {
  GError* raw = nullptr;
  // On failure GIO sets `raw`, which is wrapped to read its message for the error text.
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) return {};
  platform::GErrorPtr error(raw);
  return make_error("failed to open " + url + ": " + platform::error_message(error, "unknown error"));
}

bool is_executable_file(const fs::path& path) {
  struct stat st {};
  // `stat` follows symlinks; directories are refused even though they carry the execute bit.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

ostrel::Result<json> open_link(const UrlOpener& opener, const std::string& url) {
  OSTREL_TRY(opener(url));
  return json(nullptr);
}

// The stored values of `names` a link may not carry. A store that cannot be
// read now is passed over: refusing every link then would also stop the
// sign-in page opening.
std::vector<std::string> stored_secrets(CredentialStore& store, const std::vector<std::string>& names) {
  std::vector<std::string> secrets;
  for (const auto& name : names) {
    // Both a store error and a missing entry are skipped; only stored values are kept.
    auto value = store.get(name);
    if (value && *value) secrets.push_back(**value);
  }
  return secrets;
}

json exit_json(const ChildExit& exit) {
  // A missing code or signal becomes JSON null, so the page always sees both keys.
  return {{"code", exit.code ? json(*exit.code) : json(nullptr)},
          {"signal", exit.signal ? json(*exit.signal) : json(nullptr)}};
}

}  // namespace

ShellServiceOptions default_shell_options() {
  ShellServiceOptions options;
  // With no resolvable executable path, `executable_dir` stays empty and `locate_program` can then
  // find only ffmpeg or ffprobe, in `system_bin_dir`.
  if (auto exe = platform::executable_path()) options.executable_dir = exe->parent_path();
  options.open_url = open_with_desktop;
  return options;
}

bool is_openable_url(const std::string& url) {
  for (char c : url) {
    // Any space, control byte or DEL refuses the link; bytes of 0x80 and up pass, since the
    // unsigned cast keeps them above 0x20.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  std::size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  // "mailto:" alone is refused; "mailto:a" passes.
  if (scheme == "mailto") return colon + 1 < url.size();
  return (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0 && url.size() > colon + 3;
}

ostrel::Result<fs::path> locate_program(const std::string& program, const ShellServiceOptions& options,
                                        const std::vector<fs::path>& page_writable) {
  constexpr std::string_view kPrefix = "binaries/";
  if (program.compare(0, kPrefix.size(), kPrefix) != 0) return make_error("unknown program: " + program);
  std::string base = program.substr(kPrefix.size());
  // Refuses "binaries/" and nested names such as "binaries/a/b".
  if (base.empty() || base.find('/') != std::string::npos) return make_error("unknown program: " + program);
  std::vector<fs::path> candidates;
  if (!options.executable_dir.empty()) candidates.push_back(options.executable_dir / base);
  // Only these two names get the system fallback, tried after the executable's directory.
  if ((base == "ffmpeg" || base == "ffprobe") && !options.system_bin_dir.empty())
    candidates.push_back(options.system_bin_dir / base);
  for (const auto& candidate : candidates) {
    // Resolving first means a symlink beside the executable is judged by where it points.
    auto real = platform::resolve_real_path(candidate);
    if (!real || !is_executable_file(*real)) continue;
    // A program the page could have written is never run.
    bool writable = false;
    for (const auto& dir : page_writable) writable = writable || platform::is_within(*real, dir);
    if (!writable) return *real;
  }
  // Also reached when every candidate exists but lies inside a page-writable folder.
  return make_error("program not found: " + program);
}

ShellService::ShellService(const ServiceContext& app, context::CompanionPrograms programs,
                           ShellServiceOptions options)
    : paths_(app.paths),
      events_(app.events),
      allowances_(app.allowances),
      local_servers_(app.local_servers),
      user_input_(app.user_input),
      programs_(std::move(programs)),
      options_(std::move(options)),
      worker_("shell", 1) {}

ShellService::~ShellService() {
  // Set before the kill, so pumps woken by it neither reply nor emit events.
  closing_ = true;
  {
    std::lock_guard lock(mutex_);
    for (auto& [pid, running] : running_) running.child->kill();
  }
  // Pumps are joined outside the lock: each one calls `forget`, which takes `mutex_`, so joining
  // while holding it would deadlock.
  std::vector<Pump> pumps;
  {
    std::lock_guard lock(mutex_);
    pumps.swap(pumps_);
  }
  for (auto& pump : pumps) pump.thread.join();
  // Stopped last, once no pump can still be running.
  worker_.shutdown();
}

void ShellService::call(const std::string& op, const json& args, const CallContext& ctx, Reply reply) {
  if (op == "execute" || op == "spawn") {
    auto child = start(args, ctx);
    if (!child) return reply(make_error(child.error()));
    // `execute` replies only when the child ends, from its pump thread.
    if (op == "execute") return execute(std::move(*child), std::move(reply));
    // The pid goes out before the first output event, so the page knows whose output it is.
    reply(json((*child)->pid()));
    return spawn(std::move(*child));
  }
  if (op == "stdin_write") return stdin_write(args, std::move(reply));
  if (op == "open") return open(args, std::move(reply));
  reply(make_error("unknown shell operation: " + op));
}

ostrel::Result<std::shared_ptr<ChildProcess>> ShellService::start(const json& args, const CallContext& ctx) {
  auto program = OSTREL_TRY(string_arg(args, "program"));
  std::vector<std::string> list;  // none given: no arguments
  // Absent means no arguments; present but not a list of strings is an error.
  if (args.contains("args")) list = OSTREL_TRY(string_list_arg(args, "args"));
  // Only an explicit `sidecar: false` is refused; a missing option or any other value goes on.
  if (args.contains("options") && args["options"].is_object() && args["options"].contains("sidecar") &&
      args["options"]["sidecar"] == false)
    return make_error("program not allowed: " + program + " (only programs shipped with the app)");
  if (!scope_allows_program(ctx.scope.allow, ctx.scope.deny, program))
    return make_error("program not allowed by the scope: " + program);

  // Path arguments lie inside one of the allowed cache folders (never the
  // folder itself); a file the program only reads may also be one the user
  // picked or dropped.
  std::vector<fs::path> folders;
  for (const auto& name : programs_.cache_folders) {
    // Folders that do not resolve are left out, so no argument can lie inside them.
    if (auto real = platform::resolve_real_path(paths_.cache / name)) folders.push_back(std::move(*real));
  }
  PathArgumentCheck check = [&](const std::string& arg, context::ArgumentKind kind) -> ostrel::Result<fs::path> {
    auto real = platform::resolve_real_path(arg);
    if (!real) return make_error("path argument refused: " + arg);
    // Granted files count only for InputPath arguments; other kinds must lie in a cache folder.
    bool inside = kind == context::ArgumentKind::InputPath && allowances_.is_allowed(real->string(), Access::Read);
    // `*real != folder` keeps the folder itself out: "<cache>/x" passes, "<cache>" does not.
    for (const auto& folder : folders) inside = inside || (platform::is_within(*real, folder) && *real != folder);
    if (!inside) return make_error("path argument refused: " + arg);
    return real;
  };
  auto shaped = OSTREL_TRY(shape_arguments(programs_, program, list, check));
  auto location = OSTREL_TRY(locate_program(program, options_, page_writable_dirs()));
  std::shared_ptr<ChildProcess> shared = OSTREL_TRY(ChildProcess::start(location, shaped));
  std::lock_guard lock(mutex_);
  // Recorded so `stdin_write` can find the child; its pump removes it through `forget`.
  running_[shared->pid()] = Running{shared};
  return shared;
}

std::vector<fs::path> ShellService::page_writable_dirs() const {
  std::vector<fs::path> dirs;
  if (paths_.cache.empty()) return dirs;
  if (auto real = platform::resolve_real_path(paths_.cache)) dirs.push_back(std::move(*real));
  return dirs;
}

void ShellService::run_pump(std::function<void()> body) {
  // Shared with the thread and set after `body` returns, so a later `run_pump` knows which threads
  // can be joined without waiting.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  // Join pumps that have finished, so threads do not pile up over a long run.
  for (auto it = pumps_.begin(); it != pumps_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = pumps_.erase(it);
    } else {
      ++it;
    }
  }
  pumps_.push_back(Pump{std::thread([body = std::move(body), done] {
                          body();
                          done->store(true);
                        }),
                        done});
}

void ShellService::forget(pid_t pid) {
  std::lock_guard lock(mutex_);
  running_.erase(pid);
}

void ShellService::execute(std::shared_ptr<ChildProcess> child, Reply reply) {
  run_pump([this, child, reply = std::move(reply)] {
    std::string out, err, failure;
    ChildListener listener{[&](std::string_view b) { out.append(b); }, [&](std::string_view b) { err.append(b); },
                           [&](const std::string& message) { failure = message; }};
    // Blocks this pump thread until the child exits, passing its output to the listener.
    ChildExit exit = child->pump(listener);
    forget(child->pid());
    // Once closing has begun the reply is dropped: the app behind it is going away.
    if (closing_) return;
    // A reported failure wins over the exit status and any output.
    if (!failure.empty()) return reply(make_error(failure));
    json result = exit_json(exit);
    // Converted lossily because JSON strings must be valid UTF-8; raw bytes are not returned.
    result["stdout"] = platform::to_utf8_lossy(out);
    result["stderr"] = platform::to_utf8_lossy(err);
    reply(std::move(result));
  });
}

void ShellService::spawn(std::shared_ptr<ChildProcess> child) {
  run_pump([this, child] {
    pid_t pid = child->pid();
    auto emit = [&](const char* kind, json data) {
      if (closing_) return;
      events_.emit(kChildEvent, {{"pid", pid}, {"event", kind}, {"data", std::move(data)}});
    };
    LineSplitter out, err;
    ChildListener listener{
        [&](std::string_view b) {
          for (auto& piece : out.feed(b)) emit("Stdout", platform::to_utf8_lossy(piece));
        },
        [&](std::string_view b) {
          for (auto& piece : err.feed(b)) emit("Stderr", platform::to_utf8_lossy(piece));
        },
        [&](const std::string& message) { emit("Error", message); }};
    ChildExit exit = child->pump(listener);
    // Output left without a line end is flushed before "Terminated", so that event always comes
    // last.
    if (auto rest = out.finish(); !rest.empty()) emit("Stdout", platform::to_utf8_lossy(rest));
    if (auto rest = err.finish(); !rest.empty()) emit("Stderr", platform::to_utf8_lossy(rest));
    // Forgotten before "Terminated" goes out, so a `stdin_write` after that event finds no child.
    forget(pid);
    emit("Terminated", exit_json(exit));
  });
}

void ShellService::stdin_write(const json& args, Reply reply) {
  if (!args.is_object() || !args.contains("pid") || !args["pid"].is_number_integer())
    return reply(make_error("missing or invalid argument `pid`"));
  pid_t pid = args["pid"].get<pid_t>();
  std::string bytes;
  // A string is taken byte for byte; an array is read as byte values; anything else, or no buffer,
  // is refused.
  const json& buffer = args.value("buffer", json(nullptr));
  if (buffer.is_string()) {
    bytes = buffer.get<std::string>();
  } else if (buffer.is_array()) {
    for (const auto& b : buffer) {
      // Negative numbers and fractions fail `is_number_unsigned`; 256 and up fail the range check.
      if (!b.is_number_unsigned() || b.get<unsigned>() > 255) return reply(make_error("`buffer` bytes must be 0 to 255"));
      bytes.push_back(static_cast<char>(b.get<unsigned>()));
    }
  } else {
    return reply(make_error("missing or invalid argument `buffer`"));
  }
  std::shared_ptr<ChildProcess> child;
  {
    std::lock_guard lock(mutex_);
    auto it = running_.find(pid);
    // The shared pointer keeps the child alive for the write even if its pump forgets it
    // meanwhile.
    if (it != running_.end()) child = it->second.child;
  }
  if (!child) return reply(make_error("no running child process with pid " + std::to_string(pid)));
  answer_on(worker_, std::move(reply), [child, bytes]() -> ostrel::Result<json> {
    OSTREL_TRY(child->write_stdin(bytes));
    return json(nullptr);
  });
}

void ShellService::open(const json& args, Reply reply) {
  auto url = string_arg(args, "path");
  if (!url) return reply(make_error(url.error()));
  if (!is_openable_url(*url)) return reply(make_error("only http, https and mailto links can be opened"));
  // Checked as sent and as decoded: a browser may undo the encoding.
  auto forms = decoded_forms(*url);
  if (!forms) return reply(make_error("links encoded over and over cannot be opened"));
  if (auto refused = refuse_link(*forms, local_servers_)) return reply(make_error(*refused));
  if (!options_.open_url) return reply(make_error("no URL handler available"));
  // Script can call at any time; only a click or key press of the user's
  // just before says the user asked for this link.
  const bool clicked = user_input_.within(options_.click_window);
  // `link_answers_` is shared with the task and the answer callback, so both see the same accepted
  // hosts and the same `asking` flag.
  worker_.spawn([opener = options_.open_url, ask = options_.ask, answers = link_answers_,
                 credentials = options_.credentials, names = options_.secret_names, url = *url,
                 forms = std::move(*forms), clicked, reply = std::move(reply)]() mutable {
    std::string host;
    std::optional<std::string> refused;
    bool asking = false;
    try {
      host = link_host(url);
      // Checked before the click: even a clicked link carrying a stored value is refused. The
      // store is read afresh for each link.
      if (credentials && carries_secret(forms, stored_secrets(*credentials, names))) {
        refused = "links carrying a stored key cannot be opened";
      } else {
        std::lock_guard lock(answers->mutex);
        // A recent click or an accepted host skips asking; otherwise the first link sets `asking`,
        // and others are refused until it is answered.
        if (!clicked && !answers->accepted.contains(host)) {
          if (!ask) refused = "links nobody clicked cannot be opened here";
          else if (answers->asking) refused = "another link is waiting for the user's answer";
          else answers->asking = asking = true;
        }
      }
    } catch (const std::exception& e) {
      // Any exception thrown by the checks becomes a refusal carrying its message, so a reply
      // still goes out.
      refused = e.what();
    }
    if (refused) return reply(make_error(*refused));
    // No question was needed, so the link opens now, on the worker.
    if (!asking) return reply(open_link(opener, url));
    // The callback clears `asking` and records an accepted host before replying, so the next link
    // can ask.
    ask(link_question(url, host), [answers, host, url, opener, reply = std::move(reply)](bool accepted) {
      {
        std::lock_guard lock(answers->mutex);
        answers->asking = false;
        // The host, not the URL, is remembered: later links to it open without asking.
        if (accepted) answers->accepted.insert(host);
      }
      reply(accepted ? open_link(opener, url) : make_error("the user chose not to open the link"));
    });
  });
}

}  // namespace ostrel::shell
