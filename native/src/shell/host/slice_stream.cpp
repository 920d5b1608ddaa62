/*
 * An input stream that reads at most a fixed number of bytes from a base stream it holds a
 * reference to. A file already seeked to an offset thus serves one byte range. Only the blocking
 * read is given; close passes through to the base, and finalize drops the reference.
 */
#include "shell/host/slice_stream.hpp"

#include <algorithm>

namespace {

struct SliceStream {
  GInputStream parent;
  GInputStream* base;
  guint64 remaining;
};

struct SliceStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(SliceStream, slice_stream, G_TYPE_INPUT_STREAM)

gssize slice_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<SliceStream*>(stream);
  // Once the length is used up, reads report the end even if the base stream has more.
  if (self->remaining == 0) return 0;
  // With count 65536 and 1000 bytes remaining, want is 1000.
  gsize want = static_cast<gsize>(std::min<guint64>(count, self->remaining));
  gssize n = g_input_stream_read(self->base, buffer, want, cancellable, error);
  // Errors (-1) and an early end (0) leave remaining as it is, so a base stream that ends early
  // makes the slice end short too.
  if (n > 0) self->remaining -= static_cast<guint64>(n);
  return n;
}

gboolean slice_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<SliceStream*>(stream);
  return g_input_stream_close(self->base, cancellable, error);
}

void slice_finalize(GObject* object) {
  auto* self = reinterpret_cast<SliceStream*>(object);
  g_clear_object(&self->base);
  G_OBJECT_CLASS(slice_stream_parent_class)->finalize(object);
}

void slice_stream_class_init(SliceStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = slice_finalize;
  // The default asynchronous read runs this read on a worker thread.
  G_INPUT_STREAM_CLASS(klass)->read_fn = slice_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = slice_close;
}

// The fields stay empty until slice_stream_new sets them.
void slice_stream_init(SliceStream* self) {
  self->base = nullptr;
  self->remaining = 0;
}

}  // namespace

namespace ostrel::shell {

GInputStream* slice_stream_new(GInputStream* base, guint64 length) {
  auto* self = static_cast<SliceStream*>(g_object_new(slice_stream_get_type(), nullptr));
  self->base = G_INPUT_STREAM(g_object_ref(base));
  self->remaining = length;
  return G_INPUT_STREAM(self);
}

}  // namespace ostrel::shell
