/*
 * Backs the audio tests' helpers: a collector thread drains the event channel into a mutex-guarded
 * list and wakes any waiter, alongside a stereo tone maker, a polling wait and a fresh per-process
 * temp directory. Readers get copies taken under the lock, so the drain thread can keep appending
 * meanwhile.
 */
#include "capture_test_support.hpp"

#include <cmath>
#include <numbers>
#include <unistd.h>

namespace ostrel::capture_test {

EventCollector::EventCollector(Receiver<ResponseEvent> rx) : rx_(std::move(rx)) {
  // The destructor joins this thread, so destroying the collector waits until recv yields nothing.
  thread_ = std::thread([this] {
    while (auto e = rx_.recv()) {
      {
        std::lock_guard lock(m_);
        events_.push_back(std::move(*e));
      }
      cv_.notify_all();
    }
  });
}

EventCollector::~EventCollector() { thread_.join(); }

std::vector<ResponseEvent> EventCollector::events() const {
  std::lock_guard lock(m_);
  return events_;
}

std::vector<ResponseEvent> EventCollector::transcriptions() const {
  std::vector<ResponseEvent> out;
  for (auto& e : events()) {
    if (e.event_type != EventType::Spectrum) out.push_back(e);
  }
  return out;
}

bool EventCollector::wait_for(const std::function<bool(const std::vector<ResponseEvent>&)>& done,
                              std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  // The predicate runs under the mutex and is checked before the first wait, so events that are
  // already collected count.
  return cv_.wait_for(lock, timeout, [&] { return done(events_); });
}

std::vector<float> stereo_tone(double seconds, std::uint32_t rate) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> s(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    // Left is 440 Hz at 0.5 and right is 660 Hz at 0.25; 0.5 s at 48000 gives 24000 frames, which
    // is 48000 floats.
    s[2 * i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * i / rate));
    s[2 * i + 1] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 660.0 * i / rate));
  }
  return s;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::filesystem::path fresh_temp_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("ostrel-capture-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace ostrel::capture_test
