// `SegmentLine` texts and keeping the answer valid UTF-8.
#include <gtest/gtest.h>

#include "audio/segment_lines.hpp"

namespace ostrel::audio {
namespace {

TEST(SegmentLine, StartEndAndTheEnginesTextUntrimmed) {
  EXPECT_EQ(segment_line(0, 250, " Hello there. "), "[0 - 250]:  Hello there. ");
  EXPECT_EQ(segment_line(3000, 4050, ""), "[3000 - 4050]: ");
  EXPECT_EQ(segment_line(-1, 9000000000LL, "x"), "[-1 - 9000000000]: x");
}

TEST(ValidUtf8, KeepsValidTextAndReplacesEachBrokenByte) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA4", " caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA4"},
      {" caf\xC3", " caf\xEF\xBF\xBD"},                       // cut after the lead byte
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // cut inside a 3-byte character
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"a\x80z", "a\xEF\xBF\xBDz"},                           // stray continuation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_utf8(c.in), c.out);
    EXPECT_NO_THROW(nlohmann::json(valid_utf8(c.in)).dump());
  }
}

TEST(CustomResponse, MessageFirstThenTheLines) {
  EXPECT_EQ(custom_response({"[0 - 100]:  a", "[100 - 200]:  b"}).dump(),
            R"({"message":"Done","transcriptions":["[0 - 100]:  a","[100 - 200]:  b"]})");
}

}  // namespace
}  // namespace ostrel::audio
