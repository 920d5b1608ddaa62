#pragma once
// A 16-bit WAV side file whose header is rewritten after every write, so a
// reader (or a recovery after a kill) always sees a complete file.
#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace ostrel::recorder {

class WavFile {
 public:
  static Result<WavFile> create(const std::string& path, int channels, int sample_rate);

  // Interleaved float samples in [-1, 1]; louder ones are clipped.
  Result<void> write(const float* samples, std::size_t frames);
  // Closes the file; later writes fail.
  Result<void> close();
  std::uint64_t bytes() const { return bytes_; }

 private:
  struct Closer {
    void operator()(SNDFILE* f) const { sf_close(f); }
  };
  WavFile(std::unique_ptr<SNDFILE, Closer> file, std::string path, int channels);

  std::unique_ptr<SNDFILE, Closer> file_;
  std::string path_;
  int channels_;
  std::uint64_t bytes_;
};

}  // namespace ostrel::recorder
