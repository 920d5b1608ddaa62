/*
 * Answers page calls on JSON key-value files in the application data directory. `call` queues each
 * request on the single-thread `worker_`, so operations on a store keep their order and `stores_`
 * needs no lock. `run` first checks the file name with `store_file_path`, then either sets the
 * file aside or loads it through `open`, which parses it once and caches the object in `stores_`.
 * Edits change only that cached object; the file changes only when `save` writes the whole object
 * back.
 */
#include "shell/page_services/store_service.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.hpp"
#include "platform/os_error.hpp"
#include "shell/page_services/background.hpp"
#include "shell/page_services/call_args.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;
using nlohmann::json;

// Rejects names that could reach outside the directory: empty, ".", "..", any '/' and an embedded
// NUL. So "notes.json" becomes data_dir/notes.json, while "../x" fails on its '/'.
ostrel::Result<fs::path> store_file_path(const fs::path& data_dir, const std::string& name) {
  if (data_dir.empty()) return make_error("the application data directory is unknown: no home directory");
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return make_error("invalid store file name: " + name);
  return data_dir / name;
}

StoreService::StoreService(fs::path data_dir) : data_dir_(std::move(data_dir)), worker_("store", 1) {}

StoreService::~StoreService() { worker_.shutdown(); }

void StoreService::call(const std::string& operation, const json& args, const CallContext&, Reply reply) {
  // Operation and args are captured by value because the lambda runs later, on the worker thread.
  answer_on(worker_, std::move(reply), [this, operation, args] { return run(operation, args); });
}

ostrel::Result<json*> StoreService::open(const fs::path& file, bool reread) {
  auto it = stores_.find(file);
  // A cached store is returned as it stands, unsaved edits included. Reload rereads the file and
  // replaces them.
  if (it != stores_.end() && !reread) return &it->second;
  json content = json::object();
  std::error_code ec;
  // A missing file is not an error: the store starts as an empty object, and no file exists until
  // `save`.
  bool present = fs::exists(file, ec);
  if (ec) return platform::os_error("cannot read store file " + file.filename().string(), ec);
  if (present) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return make_error("cannot read store file " + file.filename().string());
    std::stringstream text;
    text << in.rdbuf();
    // A damaged file is reported, never silently replaced by an empty store.
    content = json::parse(text.str(), nullptr, false);
    // Valid JSON that is not an object, such as an array, is refused just like unparsable text.
    if (content.is_discarded() || !content.is_object())
      return make_error("store file " + file.filename().string() + " does not hold a JSON object");
  }
  // The slot is written only after a successful read, so a failed reload leaves the cached copy as
  // it was.
  json& slot = stores_[file];
  slot = std::move(content);
  return &slot;
}

std::string aside_stamp(std::chrono::system_clock::time_point now) {
  // The milliseconds field comes from ms % 1000, so 1234 ms past a second prints "-234Z".
  // `gmtime_r` makes the time UTC, and '-' stands where ISO 8601 puts ':' and '.'.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d-%02d-%02d-%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

// Moves a file the page cannot use out of the way, whole and unread, so the
// next load starts empty; answers the new name. Never replaces a file.
ostrel::Result<json> StoreService::set_aside(const fs::path& file) {
  std::error_code ec;
  // `symlink_status` lets a dangling link still count as present; the rename then moves the link
  // itself, not its target.
  if (!fs::exists(fs::symlink_status(file, ec))) return make_error("no store file " + file.filename().string());
  fs::path target = file;
  // The new name stays in the same directory: "name.<stamp>.aside".
  target += "." + aside_stamp(std::chrono::system_clock::now()) + ".aside";
  if (fs::exists(fs::symlink_status(target, ec)))
    return make_error("cannot set " + file.filename().string() + " aside: " + target.filename().string() + " exists");
  fs::rename(file, target, ec);
  if (ec) return platform::os_error("cannot set " + file.filename().string() + " aside", ec);
  // Dropping the cache means the next open finds no file and starts empty.
  stores_.erase(file);
  return json(target.filename().string());
}

ostrel::Result<json> StoreService::run(const std::string& op, const json& args) {
  auto name = OSTREL_TRY(string_arg(args, "path"));
  auto file = OSTREL_TRY(store_file_path(data_dir_, name));
  // Set aside is handled before `open`, so a file that fails to parse can still be moved away.
  if (op == "set_aside") return set_aside(file);
  json& store = *OSTREL_TRY(open(file, op == "reload"));

  if (op == "load" || op == "reload") return json(nullptr);
  if (op == "get") {
    auto key = OSTREL_TRY(string_arg(args, "key"));
    // A missing key and a stored null both answer null; only `has` tells them apart.
    return store.contains(key) ? store[key] : json(nullptr);
  }
  if (op == "set") {
    auto key = OSTREL_TRY(string_arg(args, "key"));
    // A call without "value" stores null under the key.
    store[key] = args.contains("value") ? args["value"] : json(nullptr);
    return json(nullptr);
  }
  if (op == "has") return json(store.contains(OSTREL_TRY(string_arg(args, "key"))));
  if (op == "delete") return json(store.erase(OSTREL_TRY(string_arg(args, "key"))) > 0);
  if (op == "entries" || op == "keys" || op == "values") {
    json list = json::array();
    // Keys come out in sorted order, since the default JSON object keeps them in a map.
    for (const auto& [key, value] : store.items()) {
      if (op == "entries") list.push_back(json::array({key, value}));
      if (op == "keys") list.push_back(key);
      if (op == "values") list.push_back(value);
    }
    return list;
  }
  if (op == "length") return json(store.size());
  // Both operations empty only the memory copy; the file keeps its content until `save`.
  if (op == "clear" || op == "reset") {
    store = json::object();
    return json(nullptr);
  }
  if (op == "save") {
    std::error_code ec;
    // The directory may not exist yet, because a load of a missing file creates nothing.
    fs::create_directories(data_dir_, ec);
    if (ec) return platform::os_error("cannot create " + data_dir_.string(), ec);
    OSTREL_TRY(platform::write_file_atomically(file, store.dump(2), 0600));
    return json(nullptr);
  }
  return make_error("unknown store operation: " + op);
}

}  // namespace ostrel::shell
