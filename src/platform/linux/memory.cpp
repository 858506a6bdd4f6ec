// Allocator of the whole program: blocks come straight from the system heap.
#include "platform/os.h"

#include <cstdlib>

void *MemAlloc(size_t size, int clear)
{
    if (size == 0) return nullptr;
    return clear ? std::calloc(1, size) : std::malloc(size);
}

void MemFree(void *block)
{
    std::free(block);
}

void *MemRealloc(void *block, size_t size)
{
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}
