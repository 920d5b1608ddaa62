/*
 * Holds the paths the user picked or dropped during the run as real paths under a shared mutex,
 * plus a record of files reloaded at construction. allow_path adds entries for this run only.
 * allow_recorded_file adds a regular file and records it, and hands anything else to allow_path.
 * forget_recorded_file removes entries by the path as given. is_allowed resolves the path and
 * compares it with the entries.
 */
#include "shell/page_services/runtime_allowance_list.hpp"

#include <sys/stat.h>

#include <mutex>

#include "logging/tracing.hpp"
#include "platform/real_path.hpp"

namespace ostrel::shell {

RuntimeAllowanceList::RuntimeAllowanceList(std::filesystem::path record_file)
    : record_(std::make_unique<GrantRecord>(std::move(record_file))) {
  // Admitted as recorded: the real path of the drop, whatever the path leads to now.
  for (auto& e : record_->entries()) entries_.push_back({std::move(e.real), false, Access::Read, std::move(e.path)});
}

void RuntimeAllowanceList::allow_path(const std::string& absolute_path, bool directory, Access access) {
  auto real = platform::resolve_real_path(absolute_path);
  // A path that cannot be resolved is ignored without an error.
  if (!real) return;
  std::unique_lock lock(mutex_);
  entries_.push_back({std::move(*real), directory, access, {}});
}

void RuntimeAllowanceList::allow_recorded_file(const std::string& absolute_path) {
  auto real = platform::resolve_real_path(absolute_path);
  if (!real) return;
  struct stat st {};
  const bool file = ::stat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // If stat fails, st stays zeroed, so S_ISDIR is false and the path is allowed as one exact
  // entry.
  if (!file) return allow_path(absolute_path, S_ISDIR(st.st_mode), Access::Read);
  {
    std::unique_lock lock(mutex_);
    // A previous entry for the same given path is removed first, so dropping a file again replaces
    // it instead of adding a duplicate.
    std::erase_if(entries_, [&](const Entry& e) { return e.recorded_path == absolute_path; });
    entries_.push_back({*real, false, Access::Read, absolute_path});
  }
  if (!record_) return;
  auto added = record_->add({absolute_path, *real});
  if (!added) {
    logging::warn("noteloom", "a dropped or picked file is readable in this run only", {{"error", added.error()}});
    return;
  }
  // A non-empty answer lists the entries the record let go of; the warning gives their count and
  // the oldest path.
  if (added->empty()) return;
  // Past the record's bounds the oldest files go, from the next start on.
  logging::warn("noteloom", "the record of dropped and picked files is full; the oldest must be dropped again after a restart",
                {{"forgotten", std::to_string(added->size())}, {"oldest", added->front().path}});
}

void RuntimeAllowanceList::forget_recorded_file(const std::string& absolute_path) {
  if (absolute_path.empty()) return;
  {
    std::unique_lock lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.recorded_path == absolute_path; });
  }
  if (!record_) return;
  if (auto forgotten = record_->forget(absolute_path); !forgotten)
    logging::warn("noteloom", "a deleted meeting's file is still in the record of dropped files",
                  {{"error", forgotten.error()}});
}

bool RuntimeAllowanceList::is_allowed(const std::string& absolute_path, Access access) const {
  auto real = platform::resolve_real_path(absolute_path);
  if (!real) return false;
  std::shared_lock lock(mutex_);
  for (const auto& entry : entries_) {
    // A read entry never allows writing, while a ReadWrite entry allows both.
    if (access == Access::ReadWrite && entry.access != Access::ReadWrite) continue;
    // A directory entry covers everything within it; any other entry needs the exact real path.
    if (entry.directory ? platform::is_within(*real, entry.real) : *real == entry.real) return true;
  }
  return false;
}

}  // namespace ostrel::shell
