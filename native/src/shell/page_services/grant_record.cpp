#include "shell/page_services/grant_record.hpp"

#include <climits>
#include <fstream>

#include <nlohmann/json.hpp>

#include "logging/tracing.hpp"
#include "platform/atomic_file.hpp"
#include "platform/real_path.hpp"
#include "platform/utf8.hpp"

namespace ostrel::shell {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A path the record can hold: absolute, without NUL, valid UTF-8 (the page
// names files in JSON, so any other path never comes back from it), and no
// longer than a path the system takes.
bool recordable(const std::string& path) {
  return !path.empty() && path.front() == '/' && path.size() < PATH_MAX && !platform::holds_nul(path) &&
         platform::is_valid_utf8(path);
}

// Reads at most `max_bytes` (and one more, to see that it is over).
Result<std::string> read_bounded(const fs::path& file, std::size_t max_bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec) return std::string();
    return make_error("cannot open " + file.string());
  }
  std::string text(max_bytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > max_bytes) return make_error(file.string() + " is larger than the record may be");
  return text;
}

json entry_json(const GrantRecord::Entry& e) { return {{"path", e.path}, {"real", e.real.string()}}; }

}  // namespace

std::string GrantRecord::to_text(const std::vector<Entry>& entries) {
  json files = json::array();
  for (const auto& e : entries) files.push_back(entry_json(e));
  return json{{"files", std::move(files)}}.dump() + "\n";
}

Result<std::vector<GrantRecord::Entry>> GrantRecord::from_text(const std::string& text) {
  std::vector<Entry> entries;
  if (text.empty()) return entries;
  json parsed = json::parse(text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("files") || !parsed["files"].is_array())
    return make_error("not a record of granted files");
  for (const auto& item : parsed["files"]) {
    if (!item.is_object()) continue;
    auto path = item.find("path");
    auto real = item.find("real");
    if (path == item.end() || real == item.end() || !path->is_string() || !real->is_string()) continue;
    std::string p = path->get<std::string>(), r = real->get<std::string>();
    if (!recordable(p) || !recordable(r)) continue;
    entries.push_back({std::move(p), fs::path(std::move(r))});
  }
  return entries;
}

GrantRecord::GrantRecord(fs::path file, Bounds bounds) : file_(std::move(file)), bounds_(bounds) {
  auto text = read_bounded(file_, bounds_.bytes);
  auto entries = text ? from_text(*text) : Result<std::vector<Entry>>(make_error(text.error()));
  if (!entries) {
    logging::warn("noteloom", "the record of dropped and picked files was not read; files dropped before must be dropped again",
                  {{"file", file_.string()}, {"error", entries.error()}});
    return;
  }
  entries_ = std::move(*entries);
  // A record written by hand may hold more than the bounds allow.
  if (entries_.size() > bounds_.entries) entries_.erase(entries_.begin(), entries_.end() - bounds_.entries);
}

std::vector<GrantRecord::Entry> GrantRecord::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

Result<std::vector<GrantRecord::Entry>> GrantRecord::add(Entry entry) {
  if (!recordable(entry.path) || !recordable(entry.real.string()))
    return make_error("a path the record cannot hold: " + platform::to_utf8_lossy(entry.path));
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.path == entry.path; });
  entries_.push_back(std::move(entry));
  std::vector<Entry> dropped;
  while (entries_.size() > bounds_.entries) {
    dropped.push_back(std::move(entries_.front()));
    entries_.erase(entries_.begin());
  }
  // Each entry's share of the text is its own JSON and a comma.
  std::size_t bytes = to_text(entries_).size();
  while (entries_.size() > 1 && bytes > bounds_.bytes) {
    bytes -= entry_json(entries_.front()).dump().size() + 1;
    dropped.push_back(std::move(entries_.front()));
    entries_.erase(entries_.begin());
  }
  OSTREL_TRY(save());
  return dropped;
}

Result<bool> GrantRecord::forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (std::erase_if(entries_, [&](const Entry& e) { return e.path == path; }) == 0) return false;
  OSTREL_TRY(save());
  return true;
}

Result<void> GrantRecord::save() const {
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  // The user's own paths: readable by the user only.
  return platform::write_file_atomically(file_, to_text(entries_), 0600);
}

}  // namespace ostrel::shell
