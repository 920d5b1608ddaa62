#include "shell/page_services/runtime_allowance_list.hpp"

#include <mutex>

#include "platform/real_path.hpp"

namespace ostrel::shell {

void RuntimeAllowanceList::allow_path(const std::string& absolute_path, bool directory, Access access) {
  auto real = platform::resolve_real_path(absolute_path);
  if (!real) return;
  std::unique_lock lock(mutex_);
  entries_.push_back({std::move(*real), directory, access});
}

bool RuntimeAllowanceList::is_allowed(const std::string& absolute_path, Access access) const {
  auto real = platform::resolve_real_path(absolute_path);
  if (!real) return false;
  std::shared_lock lock(mutex_);
  for (const auto& entry : entries_) {
    if (access == Access::ReadWrite && entry.access != Access::ReadWrite) continue;
    if (entry.directory ? platform::is_within(*real, entry.real) : *real == entry.real) return true;
  }
  return false;
}

}  // namespace ostrel::shell
