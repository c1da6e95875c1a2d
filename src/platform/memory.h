#pragma once

#include <cstdint>

namespace zolt {

// Bytes free in the program's heap (what the allocator holds unused).
int64_t free_heap_bytes();

}  // namespace zolt
