#pragma once
// The level filter given as directive text: "info,noteloom::search=warn".
// A bare level sets the default; "component=level" sets that component and
// everything below it ("::" separates components); the most specific
// directive decides.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/tracing.hpp"

namespace ostrel::logging {

struct Directive {
  std::string target;  // empty for the default directive
  Threshold threshold;
};

class LevelFilter {
 public:
  // Empty when the text does not parse.
  static std::optional<LevelFilter> parse(std::string_view text);
  // What set-up uses: a text that does not parse becomes "info".
  static LevelFilter parse_or_info(std::string_view text);

  bool enabled(Level level, std::string_view target) const {
    return static_cast<Threshold>(level) >= threshold_for(target);
  }
  Threshold threshold_for(std::string_view target) const;
  Threshold lowest_threshold() const;
  // Component directives, most specific first; the default is separate.
  const std::vector<Directive>& directives() const { return by_specificity_; }
  Threshold default_threshold() const { return default_; }

 private:
  std::vector<Directive> by_specificity_;
  Threshold default_ = kOff;
};

// "trace", "debug", "info", "warn", "error" or "off", any case.
std::optional<Threshold> parse_threshold(std::string_view word);

}  // namespace ostrel::logging
