#pragma once
// Audio fixtures made with libsndfile at test time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ostrel::audio::testing {

// Interleaved float frames: sample(frame, channel) in [-1, 1].
using SampleFn = std::function<float(std::size_t frame, int channel)>;

struct Encoding {
  int format;  // libsndfile major | sub format
  int channels;
  int sample_rate;
};

// The encoded bytes of `frames` frames.
std::vector<std::uint8_t> encode(const Encoding& e, std::size_t frames, const SampleFn& sample);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

SampleFn tone(double hz, int sample_rate, float amplitude);

// A fresh directory under the system temp dir, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace ostrel::audio::testing
