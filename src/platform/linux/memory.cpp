// Allocator of the whole program: blocks come straight from the system heap.
#include "platform/os.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace
{

// Blocks this big come from mappings of their own, which the C library grows with mremap;
// on huge pages such a block (a big table's array, a stack) takes a few hundred page faults
// instead of tens of thousands. The advice covers the whole mapping, header page included:
// advising only part of it would split the mapping, and mremap cannot grow a split one.
constexpr size_t kHugeBlock = size_t{4} << 20;

void *AdviseHuge(void *block, size_t size)
{
    if (block != nullptr && size >= kHugeBlock) {
        constexpr uintptr_t page = 4096;
        uintptr_t start = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
        uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size + page - 1) & ~(page - 1);
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    }
    return block;
}

// The C library hands freed memory at the top of the heap back to the system once 128 KB
// have gathered, and every later allocation there faults it back in. The VM frees in bursts
// (a collection frees everything garbage at once), so a script that builds and drops large
// strings paid for tens of thousands of page faults; up to 32 MB stay for reuse instead.
const int kTrimThresholdSet = mallopt(M_TRIM_THRESHOLD, 32 << 20);
// Setting the trim threshold fixes the C library's mapping threshold at 128 KB, so every
// bitmap of a few hundred KB (a drawn path's planes, a blit's scratch) was a mapping of its
// own, faulted in page by page on every draw; blocks below the huge size come from the heap.
const int kMapThresholdSet = mallopt(M_MMAP_THRESHOLD, int{kHugeBlock});

} // namespace

void *MemAlloc(size_t size, int clear)
{
    if (size == 0) return nullptr;
    return AdviseHuge(clear ? std::calloc(1, size) : std::malloc(size), size);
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
    return AdviseHuge(std::realloc(block, size), size);
}
