#pragma once
// A shell service the page reaches as "plugin:<service>|<operation>". The
// router checks the permission table first and hands the service the call's
// scope; the service applies it.
#include <functional>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/args.hpp"
#include "shell/contract/app_paths.hpp"

namespace ostrel::shell {

// Allowed and denied entries of the call's scope (union of the grants' command
// scopes and the service's global scope).
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Sends an event to every listener in the web view; callable from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
};

// What a grant of the user lets the page do with a path.
enum class Access {
  Read,       // dropped files and folders, files and folders picked to open
  ReadWrite,  // the one file picked in a save dialog
};

// Files the user picked in a dialog or dropped on the window.
class RuntimeAllowances {
 public:
  virtual ~RuntimeAllowances() = default;
  // For this run only.
  virtual void allow_path(const std::string& absolute_path, bool directory, Access access) = 0;
  // A file the user dropped or picked to open: read for this run, and in
  // later runs too where the shell keeps a record. Only the shell calls it,
  // on the user's drop or pick; a folder or anything but a file is allowed
  // for this run only.
  virtual void allow_recorded_file(const std::string& absolute_path) = 0;
  // Takes back the grant of exactly this path made by allow_recorded_file
  // (the page asks when the meeting made from it is deleted).
  virtual void forget_recorded_file(const std::string& absolute_path) = 0;
  // True when a grant covers `absolute_path` for `access` (a write grant
  // also allows reading).
  virtual bool is_allowed(const std::string& absolute_path, Access access) const = 0;
};

// Ports of the app's own loopback servers (the media server), known once they
// listen, before the page loads: links to them are never handed to the desktop.
class LocalServers {
 public:
  void add_port(int port) {
    std::lock_guard lock(mutex_);
    ports_.push_back(port);
  }
  bool has_port(int port) const {
    std::lock_guard lock(mutex_);
    return std::find(ports_.begin(), ports_.end(), port) != ports_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> ports_;
};

// What lives as long as the application; a service keeps the parts it needs
// from its construction on.
struct ServiceContext {
  const AppPaths& paths;
  EventSink& events;
  RuntimeAllowances& allowances;
  LocalServers& local_servers;
};

// One call. Valid only during Service::call; copy what a later answer needs.
struct CallContext {
  const Scope& scope;
  const std::string& window_label;  // "main"
};

using Reply = std::function<void(ostrel::Result<nlohmann::json>)>;

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string name() const = 0;  // "fs", "sql", "store", ...
  // Called on the main thread. Answers exactly once through `reply`, now or
  // later from any thread; long work must not run on the calling thread.
  virtual void call(const std::string& operation, const nlohmann::json& args, const CallContext& ctx, Reply reply) = 0;
  // A large call whose arguments are not read yet. A service that can read
  // them on its own worker, after the calls that came before, takes the
  // call and answers it there; false leaves the call to be read at once and
  // passed to call().
  virtual bool call_later(const std::string& operation, const args::CallArgsReader& read, const CallContext& ctx,
                          const Reply& reply) {
    (void)operation, (void)read, (void)ctx, (void)reply;
    return false;
  }
};

}  // namespace ostrel::shell
