#pragma once
// The C allocator's handling of freed memory. By default glibc hands the top
// of the heap back to the system as soon as more than 128 KiB of it is free,
// and serves every block over a moving threshold with its own mapping: a
// request that builds and frees a few megabytes (a search, a decoded
// recording) then pays for page faults on every call. Keeping freed memory
// for reuse trades up to the limits below of idle resident memory for that.
namespace ostrel::platform {

inline constexpr int kHeapKeptBytes = 64 << 20;   // free heap kept before trimming
inline constexpr int kMappedFromBytes = 32 << 20;  // blocks at least this big get their own mapping

// Call once at start-up, before other threads run.
void keep_heap_between_requests();

}  // namespace ostrel::platform
