#pragma once
// An AAC side file in fragmented MP4: the header is complete from the start and
// each fragment is whole once written, so the file decodes at any moment, also
// after the process was killed (losing at most the fragment in progress).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace ostrel::recorder {

struct AacSettings {
  int channels = 2;
  int sample_rate = 48000;
  int bit_rate = 128000;
  // Longest stretch of audio held back before it reaches the file.
  int fragment_ms = 500;
};

class AacFile {
 public:
  static Result<std::unique_ptr<AacFile>> create(const std::string& path, const AacSettings& settings);
  ~AacFile();
  AacFile(const AacFile&) = delete;
  AacFile& operator=(const AacFile&) = delete;

  // Interleaved float samples.
  Result<void> write(const float* samples, std::size_t frames);
  // Encodes what is held back, writes the last fragment and the index.
  Result<void> finish();
  std::uint64_t bytes() const;

 private:
  struct FormatCloser {
    void operator()(AVFormatContext* f) const;
  };
  struct CodecFree {
    void operator()(AVCodecContext* c) const;
  };
  struct FrameFree {
    void operator()(AVFrame* f) const;
  };
  struct PacketFree {
    void operator()(AVPacket* p) const;
  };

  AacFile() = default;
  Result<void> encode_frame(bool final_frame);
  Result<void> drain_packets();
  Error fail(const char* what, int code) const;

  std::string path_;
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, CodecFree> codec_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  int channels_ = 0;
  int frame_size_ = 0;
  int filled_ = 0;  // frames waiting in frame_
  std::int64_t next_pts_ = 0;
  bool finished_ = false;
};

}  // namespace ostrel::recorder
