// The operating-system services the portable code uses: one interface of Os operations.
// src/platform/linux/ implements it with POSIX, ICU and (later) SDL2.
#pragma once

#include <cstddef>
#include <cstdint>

// Allocator of the whole program and of plug-ins. A zero size yields no block.
void *MemAlloc(size_t size, int clear);
void MemFree(void *block);

// Wall-clock time pair as the system's time of day gives it.
struct OsTime {
    uint32_t seconds;
    uint32_t microseconds;
};
