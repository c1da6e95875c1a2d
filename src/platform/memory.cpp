/*
 * Reads the free-byte total from the allocator statistics of glibc's mallinfo2.
 */
#include "platform/memory.h"

#include <malloc.h>

namespace zolt {

int64_t free_heap_bytes() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.fordblks);
}

}  // namespace zolt
