/*
 * Parses level-filter directive text and answers which threshold applies to a target. parse splits
 * the text on commas, treats a bare word as the default level and "target=level" as a component
 * directive, then sorts component directives longest target first. threshold_for takes the first
 * directive whose target covers the given one and otherwise falls back to the default, which stays
 * off when no bare level was given.
 */
#include "logging/filter.hpp"

#include <algorithm>
#include <cctype>

namespace ostrel::logging {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool is_component_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// "noteloom::search::directory": non-empty components joined by "::".
bool valid_component_path(std::string_view path) {
  // Checks each "::"-separated part: "a::b" passes, while "a::" and "a:::b" fail because a part is
  // empty or holds ':'.
  if (path.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t sep = path.find("::", start);
    std::string_view part = path.substr(start, sep == std::string_view::npos ? sep : sep - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_component_char)) return false;
    if (sep == std::string_view::npos) return true;
    start = sep + 2;
  }
}

// Matches the target itself or anything below it: "noteloom::search" covers
// "noteloom::search::directory" but not "noteloom::searching".
bool covers(std::string_view directive, std::string_view target) {
  if (target.size() < directive.size() || target.compare(0, directive.size(), directive) != 0) return false;
  return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

}  // namespace

// The comparison ignores case; a level maps to its numeric Threshold, and "off" maps to kOff.
std::optional<Threshold> parse_threshold(std::string_view word) {
  std::string lower(word);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "trace") return static_cast<Threshold>(Level::Trace);
  if (lower == "debug") return static_cast<Threshold>(Level::Debug);
  if (lower == "info") return static_cast<Threshold>(Level::Info);
  if (lower == "warn") return static_cast<Threshold>(Level::Warn);
  if (lower == "error") return static_cast<Threshold>(Level::Error);
  if (lower == "off") return kOff;
  return std::nullopt;
}

std::optional<LevelFilter> LevelFilter::parse(std::string_view text) {
  LevelFilter filter;
  bool any = false;
  std::size_t start = 0;
  // Empty items, as in "info,,warn" or a trailing comma, are trimmed to nothing and skipped.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string_view item = trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_threshold(item);
      // One unparseable item rejects the whole text; a later bare level replaces an earlier one.
      if (!level) return std::nullopt;
      filter.default_ = *level;
      any = true;
      continue;
    }
    std::string_view target = trim(item.substr(0, eq));
    auto level = parse_threshold(trim(item.substr(eq + 1)));
    if (!level || !valid_component_path(target)) return std::nullopt;
    auto same = std::find_if(filter.by_specificity_.begin(), filter.by_specificity_.end(),
                             [&](const Directive& d) { return d.target == target; });
    if (same != filter.by_specificity_.end()) same->threshold = *level;  // the later one wins
    else filter.by_specificity_.push_back({std::string(target), *level});
    any = true;
  }
  // Text made only of commas or spaces gives no filter.
  if (!any) return std::nullopt;
  // Longest target first, so in "noteloom=warn,noteloom::search=debug" the search directive is
  // checked first. Different targets of equal length cannot both cover one target, so their
  // relative order does not matter.
  std::stable_sort(filter.by_specificity_.begin(), filter.by_specificity_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

LevelFilter LevelFilter::parse_or_info(std::string_view text) {
  if (auto parsed = parse(text)) return *std::move(parsed);
  // "info" always parses, so this dereference holds a value.
  return *parse("info");
}

Threshold LevelFilter::threshold_for(std::string_view target) const {
  for (const auto& d : by_specificity_) {
    if (covers(d.target, target)) return d.threshold;
  }
  return default_;
}

// Returns the least restrictive threshold over the default and every directive:
// "warn,noteloom=debug" gives debug.
Threshold LevelFilter::lowest_threshold() const {
  Threshold lowest = default_;
  for (const auto& d : by_specificity_) lowest = std::min(lowest, d.threshold);
  return lowest;
}

}  // namespace ostrel::logging
