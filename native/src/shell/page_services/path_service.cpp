/*
 * Serves path operations by name. run picks the operation, reads its arguments, rejects path texts
 * that hold a NUL, and answers a string or an error, and call passes that result to the reply.
 * base_directory maps a fixed set of names to the app's directories.
 */
#include "shell/page_services/path_service.hpp"

#include <unistd.h>

#include "platform/real_path.hpp"
#include "shell/page_services/call_args.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;
using nlohmann::json;

ostrel::Result<fs::path> base_directory(const std::string& name, const AppPaths& paths) {
  const std::pair<const char*, const fs::path*> known[] = {
      {"AppCache", &paths.cache},      {"AppData", &paths.data}, {"AppConfig", &paths.config},
      {"AppLocalData", &paths.local_data}, {"AppLog", &paths.log},   {"Resource", &paths.resource},
  };
  for (const auto& [key, dir] : known) {
    if (name != key) continue;
    // A known name whose directory is empty fails with its own error instead of answering an empty
    // path.
    if (dir->empty()) return make_error("the " + name + " directory is unknown: no home directory");
    return *dir;
  }
  return make_error("unknown base directory: " + name);
}

namespace {

// A path the page hands over; the system would cut it at a NUL byte.
ostrel::Result<std::string> path_text(ostrel::Result<std::string> text) {
  if (text && platform::holds_nul(*text)) return make_error("path contains a NUL byte");
  return text;
}

std::string normalized(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  // Drops one trailing slash, except in "/": "a/b/" normalizes to "a/b/" and then becomes "a/b".
  // An empty result becomes ".".
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

ostrel::Result<std::vector<std::string>> path_list(const json& args, const char* key) {
  auto list = OSTREL_TRY(string_list_arg(args, key));
  for (const auto& item : list) OSTREL_TRY(path_text(item));
  return list;
}

ostrel::Result<json> run(const std::string& op, const json& args, const AppPaths& paths) {
  if (op == "resolve_directory") {
    auto base = OSTREL_TRY(base_directory(OSTREL_TRY(string_arg(args, "directory")), paths));
    auto sub = optional_string(args, "path");
    if (sub) OSTREL_TRY(path_text(*sub));
    // relative_path strips any root, so an absolute sub path stays under the base: "/x/y" with
    // AppCache gives the cache directory followed by "x/y".
    return json(normalized(sub && !sub->empty() ? base / fs::path(*sub).relative_path() : base));
  }
  if (op == "join" || op == "resolve") {
    auto parts = OSTREL_TRY(path_list(args, "paths"));
    // resolve starts from the process's working directory, so relative parts become absolute; any
    // absolute part replaces everything joined before it, as operator/= does.
    fs::path joined = op == "resolve" ? fs::current_path() : fs::path();
    for (const auto& part : parts) joined /= part;
    return json(normalized(joined));
  }
  auto path = OSTREL_TRY(path_text(string_arg(args, "path")));
  fs::path p(path);
  if (op == "normalize") return json(normalized(p));
  if (op == "is_absolute") return json(p.is_absolute());
  fs::path trimmed = fs::path(normalized(p));
  if (op == "dirname") {
    // "/" fails because it has no relative part; a single name such as "a" has an empty parent and
    // answers ".".
    if (!trimmed.has_relative_path()) return make_error("path has no parent: " + path);
    fs::path parent = trimmed.parent_path();
    return json(parent.empty() ? std::string(".") : parent.string());
  }
  if (op == "basename") {
    std::string base = trimmed.filename().string();
    // The suffix is removed only when it is shorter than the name: "a.txt" with ext ".txt" gives
    // "a", but with ext "a.txt" the name is kept whole.
    if (auto ext = optional_string(args, "ext"); ext && base.size() > ext->size() &&
                                                  base.compare(base.size() - ext->size(), ext->size(), *ext) == 0)
      base.resize(base.size() - ext->size());
    return json(base);
  }
  if (op == "extname") {
    std::string ext = trimmed.extension().string();
    if (ext.empty()) return make_error("path has no extension: " + path);
    // Answers without the dot: "x.tar.gz" gives "gz". std::filesystem gives ".bashrc" no
    // extension, so it fails.
    return json(ext.substr(1));
  }
  return make_error("unknown path operation: " + op);
}

}  // namespace

void PathService::call(const std::string& operation, const json& args, const CallContext&, Reply reply) {
  reply(run(operation, args, paths_));
}

}  // namespace ostrel::shell
