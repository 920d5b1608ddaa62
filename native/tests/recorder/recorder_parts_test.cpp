// The recorder's pieces that need no sound server: device names, the
// progress line and the sample hand-off.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <numeric>

#include "recorder/device_names.hpp"
#include "recorder/progress_line.hpp"
#include "recorder/sample_ring.hpp"

namespace ostrel::recorder {
namespace {

// Display names in list order, so each case compares the listing as it would be shown.
std::vector<std::string> names(const std::vector<InputDevice>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) out.push_back(d.display_name);
  return out;
}

struct NamesCase {
  const char* what;
  std::vector<SourceEntry> sources;
  std::vector<std::string> expected;
};

TEST(DeviceNames, MicrophonesOnlyEachNameOnce) {
  // Each source is given as server name, description and a flag set on monitors.
  const NamesCase cases[] = {
      {"monitors are system audio, not microphones",
       {{"speakers.monitor", "Monitor of Speakers", true}, {"mic", "Microphone", false}},
       {"Microphone"}},
      {"a repeated name is numbered in list order",
       {{"a", "USB Audio", false}, {"b", "USB Audio", false}, {"c", "USB Audio", false}},
       {"USB Audio", "USB Audio (2)", "USB Audio (3)"}},
      {"a numbered name never takes one a device already has",
       {{"a", "Mic (2)", false}, {"b", "Mic", false}, {"c", "Mic", false}},
       {"Mic (2)", "Mic", "Mic (3)"}},
      {"without a description the server's name stands in", {{"alsa_input.pci", "", false}}, {"alsa_input.pci"}},
      {"no microphone at all", {{"speakers.monitor", "Monitor of Speakers", true}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(input_devices(c.sources)), c.expected) << c.what;
}

TEST(DeviceNames, ChosenByTheNameShownAndOpenedByTheServersName) {
  const auto devices = input_devices({{"a", "USB Audio", false}, {"b", "USB Audio", false}});
  // ASSERT stops the test here so the next line never dereferences a null result.
  ASSERT_NE(find_device(devices, "USB Audio (2)"), nullptr);
  EXPECT_EQ(find_device(devices, "USB Audio (2)")->source_name, "b");
  // Lookup is exact and case-sensitive, and a server name does not match.
  EXPECT_EQ(find_device(devices, "usb audio"), nullptr);
  EXPECT_EQ(find_device(devices, "b"), nullptr);
}

TEST(DeviceNames, OneJsonLineThatSurvivesAnyName) {
  EXPECT_EQ(devices_json({}), "[]");
  // The first name holds quotes and a newline that must be escaped; the second ends with a byte
  // that is not valid UTF-8.
  const auto json = devices_json({{"Say \"hi\"\n", "a"}, {"Br\xC3\xBC" "el \xFF", "b"}});
  EXPECT_EQ(json.find('\n'), std::string::npos);
  const auto parsed = nlohmann::json::parse(json);
  EXPECT_EQ(parsed[0]["localizedName"], "Say \"hi\"\n");
  EXPECT_EQ(parsed[1]["localizedName"], "Br\xC3\xBC" "el \xEF\xBF\xBD");  // a broken byte becomes U+FFFD
}

TEST(ProgressLine, SizeTimeFromSamplesAndBitrate) {
  struct Case {
    std::uint64_t bytes, frames;
    const char* expected;
  };
  // First case: 262144 bytes is 256kB, 72000 frames at 48 kHz is 1.50 s, and 262144 × 8 / 1.5 /
  // 1000 gives 1398.1 kbits/s. Zero frames gives a bitrate of 0 rather than a division by zero,
  // and 1000 bytes shows as 1kB, so size is not cut down.
  const Case cases[] = {
      {262144, 72000, "size=256kB time=00:00:01.50 bitrate=1398.1kbits/s"},
      {0, 0, "size=0kB time=00:00:00.00 bitrate=0.0kbits/s"},
      {2048, 0, "size=2kB time=00:00:00.00 bitrate=0.0kbits/s"},
      {1000, 47999, "size=1kB time=00:00:00.99 bitrate=8.0kbits/s"},  // time is cut, not rounded up
      {3 * 1024 * 1024, 48000ull * 3661 + 24000, "size=3072kB time=01:01:01.50 bitrate=6.9kbits/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_line(c.bytes, c.frames, 48000), c.expected);
}

TEST(SampleRing, KeepsOrderAcrossTheWrapAndTakesAllOrNothing) {
  // Room for eight samples.
  SampleRing ring(8);
  std::vector<float> out(8);
  const float a[] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(ring.push(a, 6));
  ASSERT_EQ(ring.pop(out.data(), 4), 4u);
  const float b[] = {7, 8, 9, 10, 11, 12};
  // Two samples are still held after the pop, leaving six free, so seven are refused whole and
  // nothing is written.
  EXPECT_FALSE(ring.push(b, 7)) << "more than the free space";
  // Writing starts at slot 6, so two samples fill the end and four wrap to the front.
  ASSERT_TRUE(ring.push(b, 6));  // wraps
  EXPECT_EQ(ring.available(), 8u);
  ASSERT_EQ(ring.pop(out.data(), 8), 8u);
  EXPECT_EQ(out, (std::vector<float>{5, 6, 7, 8, 9, 10, 11, 12}));
  ASSERT_TRUE(ring.push(nullptr, 3));  // a gap reads as silence
  // pop returns fewer than asked when fewer are held.
  ASSERT_EQ(ring.pop(out.data(), 8), 3u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3), (std::vector<float>{0, 0, 0}));
}

}  // namespace
}  // namespace ostrel::recorder
