/*
 * Resolves an absolute path against the live file system, one component at a time. A queue holds
 * the components still to walk. Each symlink met is read, and its target's components go to the
 * front of the queue. Once a component is missing, the rest are appended as written. is_within
 * then compares two such results component by component.
 */
#include "platform/real_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>

namespace ostrel::platform {
namespace fs = std::filesystem;

namespace {

// Each symlink read counts one hop, and the 41st fails the call, so a link loop ends in an error
// instead of an endless walk.
constexpr int kMaxLinkHops = 40;

void push_components(std::deque<std::string>& queue, const fs::path& path, bool front) {
  std::deque<std::string> parts;
  // relative_path drops the root, so an absolute link target comes without it; resolve_real_path
  // handles that by restarting at "/".
  for (const auto& part : path.relative_path()) {
    if (!part.empty()) parts.push_back(part.string());
  }
  if (front) {
    queue.insert(queue.begin(), parts.begin(), parts.end());
  } else {
    queue.insert(queue.end(), parts.begin(), parts.end());
  }
}

}  // namespace

ostrel::Result<fs::path> resolve_real_path(const fs::path& path, FinalLink final_link) {
  if (holds_nul(path.native())) return make_error(kPathHoldsNul);
  if (!path.is_absolute()) return make_error("path must be absolute: " + path.string());
  std::deque<std::string> pending;
  push_components(pending, path.lexically_normal(), false);

  fs::path current = "/";
  bool missing = false;  // once a component is missing, nothing below it exists
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    // The input was normalised lexically, so only a ".." from a link target reaches here. It steps
    // up from the real directory already reached. At "/", parent_path gives "/" again.
    if (part == "..") {
      current = current.parent_path();
      continue;
    }
    fs::path candidate = current / part;
    if (missing) {
      current = candidate;
      continue;
    }
    struct stat st {};
    if (lstat(candidate.c_str(), &st) != 0) {
      missing = true;
      current = candidate;
      continue;
    }
    bool last = pending.empty();
    // With Keep, a link in the last component is taken as it stands, so the result names the link
    // itself.
    if (S_ISLNK(st.st_mode) && !(last && final_link == FinalLink::Keep)) {
      if (++hops > kMaxLinkHops) return make_error("too many levels of symbolic links: " + path.string());
      std::error_code ec;
      fs::path target = fs::read_symlink(candidate, ec);
      if (ec) return make_error("cannot read link " + candidate.string() + ": " + ec.message());
      // A relative target continues from the link's own directory, which is still `current`.
      if (target.is_absolute()) current = "/";
      push_components(pending, target, true);
      continue;
    }
    current = candidate;
  }
  return current;
}

bool is_within(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // trailing separator of "dir/"
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

}  // namespace ostrel::platform
