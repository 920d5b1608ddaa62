/*
 * An input stream whose bytes are pushed from another thread and read on the main thread.
 * RelayFeed::push and finish add to the buffer or mark the end under the mutex, then queue at most
 * one wake through run_on_main. That wake calls complete_pending, which gives the single waiting
 * read_async task bytes, the end or an error. The stream object and the feed each hold a
 * shared_ptr to the state, while queued wakes and cancel handlers hold weak_ptrs and do nothing
 * once it is gone. A cancelled read, close and finalize all call abandon, which runs on_abandon at
 * most once.
 */
#include "shell/host/relay_stream.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "shell/host/main_thread.hpp"

namespace ostrel::shell {

// The first block of fields is read and written only under `mutex`. The waiting-read fields below
// it are touched without the lock, so they belong to the main thread alone.
struct RelayPipeState {
  // Shared with the feeding thread.
  std::mutex mutex;
  std::string buffered;
  // Bytes before `offset` have already been copied out. For example, buffered holding 1000 bytes
  // with offset 600 leaves 400 unread.
  std::size_t offset = 0;  // of the first byte not read yet
  bool ended = false;
  std::optional<std::string> error;
  // True while a wake sits in the main loop. complete_pending clears it under the lock, so a push
  // arriving after that queues a fresh wake.
  bool wake_queued = false;

  // The exchange lets only the first abandon call run on_abandon, whichever of cancel, close or
  // finalize comes first.
  std::atomic<bool> abandoned{false};
  std::function<void()> on_abandon;

  // The read waiting for bytes; main thread only.
  GTask* pending = nullptr;
  void* buffer = nullptr;
  gsize count = 0;
  GCancellable* cancellable = nullptr;
  gulong cancel_handler = 0;

  void abandon() {
    if (!abandoned.exchange(true) && on_abandon) on_abandon();
  }
};

namespace {

// Hands the waiting read what there is: bytes, the end, or the failure.
void complete_pending(RelayPipeState& s, bool cancelled = false) {
  // n stays 0 when the feed has ended without an error, so the read sees end of stream.
  gssize n = 0;
  GError* error = nullptr;
  {
    std::lock_guard lock(s.mutex);
    s.wake_queued = false;
    // wake_queued is cleared even when no read waits, so the next push or finish queues another
    // wake.
    if (!s.pending) return;  // the next read takes what is there
    if (cancelled) {
      error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the read was cancelled");
    } else if (s.offset < s.buffered.size()) {
      // With count 4096, 10000 bytes buffered and offset 8000, take is 2000. Offset then reaches
      // the size, so the buffer is emptied and offset reset.
      const std::size_t take = std::min<std::size_t>(s.count, s.buffered.size() - s.offset);
      std::memcpy(s.buffer, s.buffered.data() + s.offset, take);
      s.offset += take;
      n = static_cast<gssize>(take);
      if (s.offset == s.buffered.size()) {
        s.buffered.clear();
        s.offset = 0;
      }
    } else if (!s.ended) {
      // No bytes and no end yet: the task stays pending until a push or finish wakes it.
      return;  // nothing yet: the feed wakes it
    } else if (s.error) {
      error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, s.error->c_str());
    }
  }
  // The task is completed outside the lock. Its callback may start the next read_async, which
  // calls complete_pending again.
  GTask* task = s.pending;
  s.pending = nullptr;
  s.buffer = nullptr;
  // Disconnecting frees the handler's weak_ptr through its destroy notify. It also drops the
  // reference taken in relay_read_async.
  if (s.cancellable) {
    g_cancellable_disconnect(s.cancellable, s.cancel_handler);
    g_object_unref(s.cancellable);
    s.cancellable = nullptr;
    s.cancel_handler = 0;
  }
  // Either branch hands the task its result, and the unref then drops the reference from
  // g_task_new.
  if (error) g_task_return_error(task, error);
  else g_task_return_int(task, n);
  g_object_unref(task);
}

// Runs where the reader cancels (the main thread). The read is failed on a
// later turn of the loop: its handler cannot be disconnected from inside
// the handler, and run_on_main would run at once on the main thread.
void on_read_cancelled(GCancellable*, gpointer data) {
  // A copy is taken because the connection owns `data` and frees it when disconnected.
  auto weak = *static_cast<std::weak_ptr<RelayPipeState>*>(data);
  if (auto state = weak.lock()) state->abandon();
  // The idle source gets its own weak_ptr copy, which its destroy notify frees after the callback
  // runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        if (auto state = static_cast<std::weak_ptr<RelayPipeState>*>(p)->lock()) complete_pending(*state, true);
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<RelayPipeState>(weak),
      [](gpointer p) { delete static_cast<std::weak_ptr<RelayPipeState>*>(p); });
}

struct RelayStreamObject {
  GInputStream parent;
  // The instance struct is plain C memory with no C++ constructor, so the shared_ptr lives on the
  // heap. Init nulls it, relay_stream_new sets it and finalize deletes it.
  std::shared_ptr<RelayPipeState>* state;
};

struct RelayStreamObjectClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(RelayStreamObject, relay_stream_object, G_TYPE_INPUT_STREAM)

RelayPipeState& state_of(GInputStream* stream) { return **reinterpret_cast<RelayStreamObject*>(stream)->state; }

// GInputStream allows one outstanding operation per stream, so a single pending slot in the state
// suffices.
void relay_read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                      GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  auto* self = reinterpret_cast<RelayStreamObject*>(stream);
  RelayPipeState& s = **self->state;
  // A read that was cancelled before it started also counts as the reader giving up.
  if (g_task_return_error_if_cancelled(task)) {
    s.abandon();
    g_object_unref(task);
    return;
  }
  s.pending = task;
  s.buffer = buffer;
  s.count = count;
  if (cancellable) {
    s.cancellable = G_CANCELLABLE(g_object_ref(cancellable));
    s.cancel_handler = g_cancellable_connect(
        cancellable, G_CALLBACK(on_read_cancelled), new std::weak_ptr<RelayPipeState>(*self->state),
        [](gpointer data) { delete static_cast<std::weak_ptr<RelayPipeState>*>(data); });
  }
  // Bytes or an end that are already there finish the read at once. Otherwise it waits for a wake.
  complete_pending(s);
}

gssize relay_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// Only read asynchronously: a blocking read would wait on the thread that feeds the stream.
gssize relay_read(GInputStream*, void*, gsize, GCancellable*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "the stream is read asynchronously only");
  return -1;
}

// Closing only abandons. Later pushes still land in the buffer but nothing reads them.
gboolean relay_close(GInputStream* stream, GCancellable*, GError**) {
  state_of(stream).abandon();
  return TRUE;
}

void relay_finalize(GObject* object) {
  auto* self = reinterpret_cast<RelayStreamObject*>(object);
  (*self->state)->abandon();
  // The state itself outlives the stream while the feed or a queued callback still holds it.
  delete self->state;
  G_OBJECT_CLASS(relay_stream_object_parent_class)->finalize(object);
}

void relay_stream_object_class_init(RelayStreamObjectClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = relay_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = relay_read;
  G_INPUT_STREAM_CLASS(klass)->read_async = relay_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = relay_read_finish;
  G_INPUT_STREAM_CLASS(klass)->close_fn = relay_close;
}

void relay_stream_object_init(RelayStreamObject* self) { self->state = nullptr; }

}  // namespace

// Empty pushes return before any lock or wake. Pushes after finish are dropped.
void RelayFeed::push(std::string_view bytes) {
  if (bytes.empty()) return;
  bool wake = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ended) return;
    // Read bytes are dropped before the buffer grows on.
    if (state_->offset > 0 && state_->offset >= state_->buffered.size() / 2) {
      state_->buffered.erase(0, state_->offset);
      state_->offset = 0;
    }
    state_->buffered.append(bytes);
    // Only the push that finds no wake queued posts one. Later pushes ride on that wake, which
    // reads everything buffered by then.
    wake = !state_->wake_queued;
    state_->wake_queued = true;
  }
  if (wake) {
    run_on_main([weak = std::weak_ptr<RelayPipeState>(state_)] {
      if (auto state = weak.lock()) complete_pending(*state);
    });
  }
}

// Only the first finish counts: its error, or the lack of one, is what reads see after the
// buffered bytes.
void RelayFeed::finish(std::optional<std::string> error) {
  bool wake = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ended) return;
    state_->ended = true;
    state_->error = std::move(error);
    wake = !state_->wake_queued;
    state_->wake_queued = true;
  }
  if (wake) {
    run_on_main([weak = std::weak_ptr<RelayPipeState>(state_)] {
      if (auto state = weak.lock()) complete_pending(*state);
    });
  }
}

// Must run on the main thread. The returned stream carries the object's only reference, and the
// feed shares the state.
RelayStream relay_stream_new(std::function<void()> on_abandon) {
  auto state = std::make_shared<RelayPipeState>();
  state->on_abandon = std::move(on_abandon);
  auto* self = static_cast<RelayStreamObject*>(g_object_new(relay_stream_object_get_type(), nullptr));
  self->state = new std::shared_ptr<RelayPipeState>(state);
  return RelayStream{G_INPUT_STREAM(self), RelayFeed(std::move(state))};
}

}  // namespace ostrel::shell
