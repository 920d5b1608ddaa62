#pragma once
// An input stream that yields at most `length` bytes of another stream, so a
// byte range of a file can be streamed without reading it into memory.
#include <gio/gio.h>

namespace ostrel::shell {

// Takes a reference to `base`; the caller owns the result.
GInputStream* slice_stream_new(GInputStream* base, guint64 length);

}  // namespace ostrel::shell
