#pragma once
// Multi-producer, single-consumer channel with disconnect rules:
// a receive on a channel whose senders are all gone drains what is left and
// then reports "closed"; a send to a channel whose receiver is gone fails.
// Capacity 0 means unbounded.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ostrel {

enum class TrySend { Sent, Full, Disconnected };
enum class TryRecv { Received, Empty, Disconnected };

namespace detail {
template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}
  std::mutex m;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::deque<T> queue;
  std::size_t capacity;
  std::size_t senders = 1;
  bool receiver_alive = true;

  bool full() const { return capacity != 0 && queue.size() >= capacity; }
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Sender(const Sender& o) : s_(o.s_) {
    if (s_) {
      std::lock_guard lock(s_->m);
      ++s_->senders;
    }
  }
  Sender& operator=(const Sender& o) {
    if (this != &o) {
      Sender copy(o);
      swap(copy);
    }
    return *this;
  }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Sender() { release(); }

  void swap(Sender& o) noexcept { s_.swap(o.s_); }
  bool valid() const { return s_ != nullptr; }

  // Blocks while the channel is full. False when the receiver is gone.
  bool send(T value) {
    if (!s_) return false;
    std::unique_lock lock(s_->m);
    s_->not_full.wait(lock, [&] { return !s_->receiver_alive || !s_->full(); });
    if (!s_->receiver_alive) return false;
    s_->queue.push_back(std::move(value));
    lock.unlock();
    s_->not_empty.notify_one();
    return true;
  }

  TrySend try_send(T value) {
    if (!s_) return TrySend::Disconnected;
    std::unique_lock lock(s_->m);
    if (!s_->receiver_alive) return TrySend::Disconnected;
    if (s_->full()) return TrySend::Full;
    s_->queue.push_back(std::move(value));
    lock.unlock();
    s_->not_empty.notify_one();
    return TrySend::Sent;
  }

  bool is_disconnected() const {
    if (!s_) return true;
    std::lock_guard lock(s_->m);
    return !s_->receiver_alive;
  }

 private:
  void release() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->m);
      --s_->senders;
    }
    s_->not_empty.notify_all();
    s_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)) {}
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Receiver() { release(); }
  bool valid() const { return s_ != nullptr; }

  // Blocks until a value arrives; nullopt once every sender is gone and the queue is drained.
  std::optional<T> recv() {
    if (!s_) return std::nullopt;
    std::unique_lock lock(s_->m);
    s_->not_empty.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
    return pop(lock);
  }

  template <class Rep, class Period>
  std::pair<TryRecv, std::optional<T>> recv_for(std::chrono::duration<Rep, Period> timeout) {
    if (!s_) return {TryRecv::Disconnected, std::nullopt};
    std::unique_lock lock(s_->m);
    s_->not_empty.wait_for(lock, timeout, [&] { return !s_->queue.empty() || s_->senders == 0; });
    if (s_->queue.empty()) {
      return {s_->senders == 0 ? TryRecv::Disconnected : TryRecv::Empty, std::nullopt};
    }
    return {TryRecv::Received, pop(lock)};
  }

  std::pair<TryRecv, std::optional<T>> try_recv() {
    if (!s_) return {TryRecv::Disconnected, std::nullopt};
    std::unique_lock lock(s_->m);
    if (s_->queue.empty()) {
      return {s_->senders == 0 ? TryRecv::Disconnected : TryRecv::Empty, std::nullopt};
    }
    return {TryRecv::Received, pop(lock)};
  }

 private:
  std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
    if (s_->queue.empty()) return std::nullopt;
    T value = std::move(s_->queue.front());
    s_->queue.pop_front();
    lock.unlock();
    s_->not_full.notify_one();
    return value;
  }
  void release() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->m);
      s_->receiver_alive = false;
      s_->queue.clear();
    }
    s_->not_full.notify_all();
    s_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

// A shared sender behind its own lock: copies share both, so every holder
// sends through the lock by construction. A sender held by one thread
// through a blocking send keeps the others waiting, in order.
template <class T>
class LockedSender {
 public:
  LockedSender() = default;
  explicit LockedSender(Sender<T> tx) : shared_(std::make_shared<Shared>(std::move(tx))) {}

  bool valid() const { return shared_ != nullptr; }

  // Takes the lock, then sends, waiting while the channel is full. False when
  // the receiver is gone.
  bool send(T value) const {
    if (!shared_) return false;
    std::lock_guard lock(shared_->lock);
    return shared_->tx.send(std::move(value));
  }

  // Never waits, neither for the lock nor for room: a sender busy with the
  // lock reads as a full channel.
  TrySend try_send(T value) const {
    if (!shared_) return TrySend::Disconnected;
    std::unique_lock lock(shared_->lock, std::try_to_lock);
    if (!lock.owns_lock()) return TrySend::Full;
    return shared_->tx.try_send(std::move(value));
  }

 private:
  struct Shared {
    explicit Shared(Sender<T> sender) : tx(std::move(sender)) {}
    std::mutex lock;
    Sender<T> tx;
  };
  std::shared_ptr<Shared> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> make_unbounded_channel() {
  return make_channel<T>(0);
}

}  // namespace ostrel
