#include "audio/capture_callback.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <optional>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/spectrum.hpp"

namespace ostrel::audio {
namespace {

std::vector<float> tone(std::size_t n, double hz) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / 48000.0));
  return s;
}

float peak_hz(const Spectrum& s) {
  return std::max_element(s.begin(), s.end(), [](auto a, auto b) { return a.second < b.second; })->first;
}

struct Callback : ::testing::Test {
  Callback() {
    auto [tx, r] = make_channel<ResponseEvent>(64);
    handle = SharedEventSender(std::move(tx));
    rx = std::move(r);
  }
  std::vector<ResponseEvent> drain() {
    std::vector<ResponseEvent> out;
    while (true) {
      auto [status, e] = rx.try_recv();
      if (status != TryRecv::Received) return out;
      out.push_back(std::move(*e));
    }
  }
  InputBuffer buffer;
  SharedEventSender handle;
  Receiver<ResponseEvent> rx;
};

TEST_F(Callback, SpectrumOnTheFirstAndEveryEighthBlockFromTheOldestSamples) {
  CaptureCallbackState state(buffer, handle);
  // Block 0 alone; then blocks 1-4 at 375 Hz and 5-8 at 750 Hz: the spectrum at
  // count 8 sees only the oldest 2048 of those 4096 samples.
  state.on_data(tone(512, 750.0));
  for (int i = 1; i <= 4; ++i) state.on_data(tone(512, 375.0));
  for (int i = 5; i <= 23; ++i) state.on_data(tone(512, 750.0));
  const auto events = drain();
  ASSERT_EQ(events.size(), 3u);  // counts 0, 8, 16
  for (const auto& e : events) {
    EXPECT_EQ(e.event_type, EventType::Spectrum);
    EXPECT_FALSE(e.transcription.has_value());
    ASSERT_TRUE(e.spectrum.has_value());
  }
  EXPECT_EQ(events[0].spectrum->size(), 50u);  // 512 samples give 257 bins, 50 sent
  EXPECT_FLOAT_EQ(events[0].spectrum->back().first, 49 * 48000.0f / 512);
  EXPECT_FLOAT_EQ(peak_hz(*events[1].spectrum), 375.0f);
  EXPECT_FLOAT_EQ(peak_hz(*events[2].spectrum), 750.0f);
  EXPECT_EQ(buffer.size(), 24u * 512);
}

TEST_F(Callback, ShortAndOddBlocksStillGiveSpectraUnusableOnesOnlyLoseTheirs) {
  struct Case {
    std::vector<float> first_block;
    std::optional<std::size_t> pairs;  // none: no spectrum
  };
  std::vector<float> non_finite(512, 0.1f);
  non_finite[7] = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {tone(64, 3000.0), 33u},
      {tone(441, 3000.0), 50u},  // the oldest 256 samples
      {tone(40, 3000.0), 17u},   // the oldest 32
      {{0.5f}, std::nullopt},
      {non_finite, std::nullopt},
  };
  std::size_t appended = 0;
  for (const auto& c : cases) {
    CaptureCallbackState state(buffer, handle);
    state.on_data(c.first_block);
    appended += c.first_block.size();
    auto events = drain();
    if (!c.pairs) {
      EXPECT_TRUE(events.empty()) << c.first_block.size();
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.first_block.size();
    EXPECT_EQ(events[0].spectrum->size(), *c.pairs) << c.first_block.size();
  }
  EXPECT_EQ(buffer.size(), appended);

  // Blocks of 95 stereo frames: eight of them are 1520 samples, read as the oldest 1024.
  CaptureCallbackState alsa(buffer, handle);
  for (int i = 0; i < 9; ++i) alsa.on_data(tone(190, 750.0));
  auto events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FLOAT_EQ((*events[1].spectrum)[1].first, 48000.0f / 1024);
}

TEST_F(Callback, ABusyOrFullEventChannelDropsTheSpectrumButNeverSamples) {
  // Capacity 1 and a consumer that never reads, as when the web view lags.
  auto [tx, r] = make_channel<ResponseEvent>(1);
  handle = SharedEventSender(std::move(tx));
  rx = std::move(r);
  CaptureCallbackState state(buffer, handle);
  auto run = [&](int blocks) {
    return std::async(std::launch::async, [&, blocks] {
      for (int i = 0; i < blocks; ++i) state.on_data(tone(512, 750.0));
    });
  };
  ASSERT_EQ(run(24).wait_for(std::chrono::seconds(5)), std::future_status::ready);  // full after the first
  // The worker blocked in a send through the handle, holding its lock.
  std::thread worker([&] { (void)handle.send({std::vector<std::string>{"held"}, std::nullopt,
                                              EventType::FinalTranscription}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(run(24).wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(buffer.size(), 48u * 512);
  auto first = rx.recv();  // lets the worker's send through
  worker.join();
  auto events = drain();
  ASSERT_TRUE(first.has_value());
  events.insert(events.begin(), std::move(*first));
  auto spectra = std::count_if(events.begin(), events.end(),
                               [](const ResponseEvent& e) { return e.event_type == EventType::Spectrum; });
  EXPECT_EQ(spectra, 1);
}

TEST_F(Callback, AGoneReceiverDoesNotStopCapture) {
  rx = Receiver<ResponseEvent>();
  CaptureCallbackState state(buffer, handle);
  for (int i = 0; i < 9; ++i) state.on_data(tone(512, 750.0));
  EXPECT_EQ(buffer.size(), 9u * 512);
}

TEST(InputBufferTest, KeepsCaptureOrderUntilCleared) {
  InputBuffer buffer;
  buffer.append(std::vector<float>{1, 2, 3});
  buffer.append(std::vector<float>{});
  buffer.append(std::vector<float>{4, 5});
  EXPECT_EQ(buffer.copy_samples(), (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_EQ(buffer.copy_samples(), (std::vector<float>{1, 2, 3, 4, 5}));  // reading keeps them
  buffer.clear();
  EXPECT_TRUE(buffer.copy_samples().empty());
  buffer.append(std::vector<float>{6});
  EXPECT_EQ(buffer.copy_samples(), (std::vector<float>{6}));
}

struct ChunkSupply {
  const char* name;
  bool keeper;
};
void PrintTo(const ChunkSupply& c, std::ostream* os) { *os << c.name; }

class LongCapture : public ::testing::TestWithParam<ChunkSupply> {};

// Samples stay in order across chunk boundaries however chunks come: from
// the keeper (the callback then never allocates), or made by the callback
// itself when none is ready.
TEST_P(LongCapture, CrossesChunkBoundariesInOrder) {
  InputBuffer buffer;
  std::optional<SpareChunkKeeper> keeper;
  if (GetParam().keeper) keeper.emplace(buffer);
  std::vector<float> expected;
  float next = 0;
  for (int b = 0; b < 3000; ++b) {  // about 3 M samples in blocks of 997
    // A real device delivers a chunk over seconds: the keeper gets its turn.
    if (keeper) {
      for (int i = 0; i < 2000 && !buffer.has_spare(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<float> block(997);
    for (auto& s : block) s = next++;
    buffer.append(block);
    expected.insert(expected.end(), block.begin(), block.end());
  }
  EXPECT_EQ(buffer.size(), expected.size());
  EXPECT_EQ(buffer.copy_samples(), expected);
  const std::uint64_t chunks = (expected.size() + InputBuffer::kChunkSamples - 1) / InputBuffer::kChunkSamples;
  EXPECT_EQ(buffer.fallback_allocations(), GetParam().keeper ? 0u : chunks);
  buffer.clear();
  if (keeper) {
    EXPECT_TRUE(buffer.has_spare());  // a spare outlives Clear
  }
  buffer.append(std::vector<float>(5, 1.0f));
  EXPECT_EQ(buffer.copy_samples(), std::vector<float>(5, 1.0f));
  EXPECT_EQ(buffer.fallback_allocations(), GetParam().keeper ? 0u : chunks + 1);
}

INSTANTIATE_TEST_SUITE_P(Supplies, LongCapture,
                         ::testing::Values(ChunkSupply{"spares_from_the_keeper", true},
                                           ChunkSupply{"made_in_the_callback", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::audio
