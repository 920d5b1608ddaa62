/*
 * Implements the fixture helpers. encode writes generated frames through libsndfile into a file
 * inside a throwaway TempDir and returns that file's bytes. read_bytes and write_bytes move whole
 * files to and from byte vectors. tone returns a sine sample function that ignores the channel.
 */
#include "test_audio_files.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <stdexcept>

#include <sndfile.h>

namespace ostrel::audio::testing {

TempDir::TempDir() {
  std::random_device rd;
  // Two random_device draws make a clash with another test's directory unlikely.
  path_ = std::filesystem::temp_directory_path() / ("ostrel-audio-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> encode(const Encoding& e, std::size_t frames, const SampleFn& sample) {
  TempDir dir;
  const auto file = dir.path() / "x";
  SF_INFO info{};
  info.channels = e.channels;
  info.samplerate = e.sample_rate;
  info.format = e.format;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!f) throw std::runtime_error(std::string("sf_open for writing: ") + sf_strerror(nullptr));
  std::vector<float> buf(frames * static_cast<std::size_t>(e.channels));
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < e.channels; ++c) buf[i * e.channels + c] = sample(i, c);
  sf_writef_float(f, buf.data(), static_cast<sf_count_t>(frames));
  sf_close(f);
  // Read only after sf_close, so the header libsndfile completes on close is in the bytes.
  return read_bytes(file);
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

SampleFn tone(double hz, int sample_rate, float amplitude) {
  return [=](std::size_t frame, int) {
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * frame / sample_rate));
  };
}

}  // namespace ostrel::audio::testing
