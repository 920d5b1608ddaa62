#include "platform/allocator.hpp"

#include <malloc.h>

namespace ostrel::platform {

void keep_heap_between_requests() {
  // A fixed mapping threshold also stops glibc from raising it on its own.
  mallopt(M_MMAP_THRESHOLD, kMappedFromBytes);
  mallopt(M_TRIM_THRESHOLD, kHeapKeptBytes);
}

}  // namespace ostrel::platform
