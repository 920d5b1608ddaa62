/*
 * Plays samples held in memory as if they came from an input device. file_device_options reads a
 * file into those samples, and make_file_input_host shares them read-only between one device and
 * every stream it builds. Each stream owns a thread that waits until it is playing and hands
 * blocks of up to block_frames frames to the data callback outside the lock. When paced, the
 * thread sleeps for a share of each block's duration. A mutex and two condition variables tie
 * play, pause and the destructor to that thread.
 */
#include "audio/file_input_host.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <sndfile.h>

namespace ostrel::audio {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

class FileInputStream final : public InputStream {
 public:
  FileInputStream(std::shared_ptr<const FileDeviceOptions> source, std::uint16_t channels, DataCallback on_data)
      : source_(std::move(source)), channels_(channels), on_data_(std::move(on_data)) {
    // The destructor joins this thread before any member is destroyed, so `this` stays valid for
    // run().
    thread_ = std::thread([this] { run(); });
  }
  ~FileInputStream() override {
    {
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  Result<void> play() override {
    {
      std::lock_guard lock(m_);
      playing_ = true;
    }
    cv_.notify_all();
    return {};
  }

  Result<void> pause() override {
    // Like a real device: once pause returns, no callback runs.
    std::unique_lock lock(m_);
    playing_ = false;
    // The callback runs outside the lock, so a block may still be in delivery when playing_ turns
    // false; waiting on idle_ covers that block.
    idle_.wait(lock, [&] { return !in_callback_; });
    return {};
  }

 private:
  void run() {
    const auto& src = *source_;
    // A trailing partial frame is ignored. frame is never reset, so once the end is reached the
    // thread only waits for stopping, even after play.
    const std::size_t total_frames = src.samples.size() / src.channels;
    const auto block_time = std::chrono::duration<double>(static_cast<double>(src.block_frames) / src.sample_rate);
    std::vector<float> block;
    std::size_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    while (true) {
      {
        std::unique_lock lock(m_);
        // Stopping wins over playing, so the destructor ends the thread even while the stream is
        // paused.
        cv_.wait(lock, [&] { return stopping_ || (playing_ && frame < total_frames); });
        if (stopping_) return;
        in_callback_ = true;
      }
      // Only the first channels_ channels of each frame are copied; build_input_stream keeps
      // channels_ at most the source's count.
      const std::size_t frames = std::min(src.block_frames, total_frames - frame);
      block.resize(frames * channels_);
      for (std::size_t f = 0; f < frames; ++f) {
        const float* in = &src.samples[(frame + f) * src.channels];
        std::copy(in, in + channels_, &block[f * channels_]);
      }
      frame += frames;
      on_data_(block);
      {
        std::lock_guard lock(m_);
        in_callback_ = false;
      }
      idle_.notify_all();
      if (src.pace > 0) {
        // With 512 frames at 16000 Hz a block lasts 32 ms, and a pace of 2 sleeps 16 ms. A pace
        // not above zero skips the sleep entirely.
        const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(block_time / src.pace);
        // After a pause, carry on from now instead of catching up in a burst.
        next = std::max(next + step, std::chrono::steady_clock::now());
        std::this_thread::sleep_until(next);
      }
    }
  }

  std::shared_ptr<const FileDeviceOptions> source_;
  std::uint16_t channels_;
  DataCallback on_data_;
  std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable idle_;
  bool playing_ = false;
  bool stopping_ = false;
  bool in_callback_ = false;
  std::thread thread_;  // last: starts after every other member exists
};

class FileInputDevice final : public InputDevice {
 public:
  explicit FileInputDevice(std::shared_ptr<const FileDeviceOptions> source) : source_(std::move(source)) {}

  Result<std::string> name() const override { return source_->name; }

  Result<InputConfig> default_input_config() const override {
    InputConfig c;
    // When set, reported_channels and reported_format replace what the device claims without
    // changing the samples it delivers. The buffer range is fixed at block_frames.
    c.channels = source_->reported_channels.value_or(source_->channels);
    c.sample_rate = source_->sample_rate;
    c.buffer_size = BufferSizeRange{static_cast<std::uint32_t>(source_->block_frames),
                                    static_cast<std::uint32_t>(source_->block_frames)};
    c.sample_format = source_->reported_format.value_or(DeviceSampleFormat::F32);
    return c;
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config, DataCallback on_data,
                                                          ErrorCallback) override {
    // A stream may take fewer channels than the source has, never more, and only at the source's
    // own rate; nothing is resampled.
    if (config.channels == 0 || config.channels > source_->channels) {
      return make_error("the file device has " + std::to_string(source_->channels) + " channels");
    }
    if (config.sample_rate != source_->sample_rate) return make_error("the file device runs at another rate");
    return std::unique_ptr<InputStream>(std::make_unique<FileInputStream>(source_, config.channels, std::move(on_data)));
  }

 private:
  std::shared_ptr<const FileDeviceOptions> source_;
};

class FileInputHost final : public AudioHost {
 public:
  explicit FileInputHost(std::shared_ptr<InputDevice> device) : device_(std::move(device)) {}
  std::shared_ptr<InputDevice> default_input_device() override { return device_; }
  Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() override {
    // A null device, as from make_null_input_host, gives no default device and an empty list.
    if (!device_) return std::vector<std::shared_ptr<InputDevice>>{};
    return std::vector<std::shared_ptr<InputDevice>>{device_};
  }

 private:
  std::shared_ptr<InputDevice> device_;
};

}  // namespace

Result<FileDeviceOptions> file_device_options(const std::filesystem::path& path) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return make_error("cannot open " + path.string() + ": " + sf_strerror(nullptr));
  // Channels above 0xFFFF would not fit the uint16 field.
  if (info.channels <= 0 || info.channels > 0xFFFF || info.samplerate <= 0) {
    return make_error("unusable audio file " + path.string());
  }
  FileDeviceOptions o;
  o.channels = static_cast<std::uint16_t>(info.channels);
  o.sample_rate = static_cast<std::uint32_t>(info.samplerate);
  std::vector<float> chunk(4096 * static_cast<std::size_t>(info.channels));
  sf_count_t frames = 0;
  // The file is read 4096 frames at a time, and only the frames actually read are appended, so the
  // short last chunk adds no stale data.
  while ((frames = sf_readf_float(file.get(), chunk.data(), 4096)) > 0) {
    o.samples.insert(o.samples.end(), chunk.begin(), chunk.begin() + frames * info.channels);
  }
  return o;
}

std::shared_ptr<AudioHost> make_file_input_host(FileDeviceOptions options) {
  // Zero channels fall back to 1, and zero block_frames to 512.
  if (options.channels == 0) options.channels = 1;
  if (options.block_frames == 0) options.block_frames = 512;
  auto source = std::make_shared<const FileDeviceOptions>(std::move(options));
  return std::make_shared<FileInputHost>(std::make_shared<FileInputDevice>(std::move(source)));
}

std::shared_ptr<AudioHost> make_null_input_host() { return std::make_shared<FileInputHost>(nullptr); }

}  // namespace ostrel::audio
