// `SegmentLine` texts and the `CustomResponse` answer.
#include <gtest/gtest.h>

#include "audio/segment_lines.hpp"

namespace ostrel::audio {
namespace {

// The engine's text is kept as given, leading and trailing spaces included, so a text starting
// with a space leaves two spaces after the colon. Negative and 64-bit offsets print as plain
// integers.
TEST(SegmentLine, StartEndAndTheEnginesTextUntrimmed) {
  EXPECT_EQ(segment_line(0, 250, " Hello there. "), "[0 - 250]:  Hello there. ");
  EXPECT_EQ(segment_line(3000, 4050, ""), "[3000 - 4050]: ");
  EXPECT_EQ(segment_line(-1, 9000000000LL, "x"), "[-1 - 9000000000]: x");
}

// The dump puts message before transcriptions and keeps the lines in order.
TEST(CustomResponse, MessageFirstThenTheLines) {
  EXPECT_EQ(custom_response({"[0 - 100]:  a", "[100 - 200]:  b"}).dump(),
            R"({"message":"Done","transcriptions":["[0 - 100]:  a","[100 - 200]:  b"]})");
}

}  // namespace
}  // namespace ostrel::audio
