/*
 * Implements the test log subscriber: each event becomes a Record appended under a mutex, and
 * readers get copies taken under the same lock. errors keeps only Error-level records, and a field
 * lookup returns the first match or an empty string.
 */
#include "log_collector.hpp"

namespace ostrel::audio_test {

std::string Record::field(const std::string& name) const {
  for (const auto& [k, v] : fields) {
    if (k == name) return v;
  }
  return {};
}

void LogCollector::on_event(logging::Level level, std::string_view target, std::string_view message,
                            const logging::Fields& fields) {
  std::lock_guard lock(m_);
  records_.push_back({level, std::string(target), std::string(message), fields});
}

std::vector<Record> LogCollector::records() const {
  std::lock_guard lock(m_);
  return records_;
}

std::vector<Record> LogCollector::errors() const {
  std::lock_guard lock(m_);
  std::vector<Record> out;
  for (const auto& r : records_) {
    if (r.level == logging::Level::Error) out.push_back(r);
  }
  return out;
}

}  // namespace ostrel::audio_test
