// Valid UTF-8, and the lossy repair of speech segments, file names and
// answers that must become text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/utf8.hpp"

namespace ostrel::platform {
namespace {

TEST(ValidUtf8, KeepsValidTextAndReplacesEachBrokenByte) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA4", " caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA4"},
      {" caf\xC3", " caf\xEF\xBF\xBD"},                          // cut after the lead byte
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut inside a 3-byte character
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"a\x80z", "a\xEF\xBF\xBDz"},                              // stray continuation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utf8_lossy(c.in), c.out);
    EXPECT_NO_THROW(nlohmann::json(to_utf8_lossy(c.in)).dump());
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(to_utf8_lossy(c.in)));
  }
}

}  // namespace
}  // namespace ostrel::platform
