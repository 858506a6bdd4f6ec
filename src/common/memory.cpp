// Allocator of the whole program: blocks come straight from the system heap, but for the
// last two frame-size blocks freed, which wait for reuse.
#include "common/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// Blocks this big come from mappings of their own, which the C library grows with mremap;
// on huge pages such a block (a big table's array, a stack) takes a few hundred page faults
// instead of tens of thousands. The advice covers the whole mapping, header page included:
// advising only part of it would split the mapping, and mremap cannot grow a split one.
constexpr size_t kHugeBlock = size_t{4} << 20;
#ifdef MADV_COLLAPSE
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25; // the kernel's value; Debian 12's C library headers lack the name
#endif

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

// A mapping of its own goes back to the system when freed, and the next one of the same size
// is faulted in page by page again: a frame-size bitmap (8 MB at 1920 x 1080) cost 20-30 ms
// each time a picture changed. The last two such blocks freed wait for a request of their
// size; bigger ones are not kept. Sanitizer builds keep nothing, so that a use after free
// of a big block is still caught.
constexpr size_t kSpareLimit = size_t{64} << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepSpares = false;
#else
constexpr bool kKeepSpares = true;
#endif
std::atomic<void *> spares[2];

std::atomic<size_t> blockCap{0};

bool OverCap(size_t size)
{
    const size_t cap = blockCap.load(std::memory_order_relaxed);
    return cap != 0 && size > cap;
}

// A spare serves a request that fills all but an eighth of it.
bool SpareFits(void *block, size_t size)
{
    const size_t usable = malloc_usable_size(block);
    return usable >= size && usable - size <= size / 8;
}

void *TakeSpare(size_t size)
{
    if (!kKeepSpares || size < kHugeBlock || size > kSpareLimit) return nullptr;
    for (std::atomic<void *> &slot : spares) {
        void *block = slot.exchange(nullptr);
        if (!block) continue;
        if (SpareFits(block, size)) return block;
        std::free(slot.exchange(block));
    }
    return nullptr;
}

// Keeps the block as a spare (the oldest spare goes), or frees it.
void FreeOrKeep(void *block)
{
    if (!kKeepSpares || !block) {
        std::free(block);
        return;
    }
    const size_t usable = malloc_usable_size(block);
    if (usable < kHugeBlock || usable > kSpareLimit) {
        std::free(block);
        return;
    }
    std::free(spares[1].exchange(spares[0].exchange(block)));
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// An uncleared block is written by its maker, a bitmap mostly in full at once. When it grew
// the heap, its pages are made in one call instead of one fault each as the writes land: a
// window's picture buffers took some 300 faults apiece. A block from heap already in use
// costs no call, and cleared blocks (the C library leaves their fresh pages untouched until
// used) are left as they are.
constexpr size_t kPrefaultBlock = size_t{256} << 10;

void *AllocUncleared(size_t size)
{
    if (size < kPrefaultBlock || size >= kHugeBlock) return std::malloc(size);
    const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
    void *block = std::malloc(size);
    const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    if (block && after > before) OsMakePagesForWrite(block, size);
    return block;
}

} // namespace

void OsMakePagesForWrite(void *block, size_t size)
{
    constexpr uintptr_t page = 4096;
    const auto start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t from = (start + page - 1) & ~(page - 1);
    const uintptr_t to = (start + size) & ~(page - 1);
    // Only a speed-up: where the call fails, the pages still come one fault at a time.
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
}

void MemSetBlockCap(size_t bytes)
{
    blockCap.store(bytes, std::memory_order_relaxed);
}

void *MemAlloc(size_t size, int clear)
{
    if (size == 0 || OverCap(size)) return nullptr;
    if (void *spare = TakeSpare(size)) return clear ? std::memset(spare, 0, size) : spare;
    return AdviseHuge(clear ? std::calloc(1, size) : AllocUncleared(size), size);
}

void MemFree(void *block)
{
    FreeOrKeep(block);
}

void MemFreeSized(void *block, size_t size)
{
    // Only frame-size blocks may become spares; asking the heap for the size of every small
    // block a collection frees cost as much as the free.
    if (size < kHugeBlock / 2) {
        std::free(block);
        return;
    }
    FreeOrKeep(block);
}

void *MemReallocStreamed(void *block, size_t size)
{
    // Huge pages spare a block that is walked again and again most of its page faults, but
    // each one may first wait for the system to compact memory: on a busy machine a 200 MB
    // body took up to three times as long to arrive as on plain pages.
    if (size == 0) {
        FreeOrKeep(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void MemBackWithHugePages(void *start, size_t bytes)
{
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(huge - 1);
    // Collapsing copies the pages already there and clears the rest, in one call per range
    // instead of a fault per page, whatever the system's huge page setting is for faults.
    if (end > first) madvise(reinterpret_cast<void *>(first), end - first, kCollapse);
}

void *MemRealloc(void *block, size_t size)
{
    if (OverCap(size)) return nullptr;
    return AdviseHuge(MemReallocStreamed(block, size), size);
}

void MemPrepareHeap(size_t bytes)
{
    // Below the mapping threshold the block is cut from the heap and, freed, goes back to its
    // top (the trim threshold keeps it there) for the small blocks that follow.
    if (bytes == 0 || bytes >= kHugeBlock) return;
    void *block = std::malloc(bytes);
    if (block == nullptr) return;
    OsMakePagesForWrite(block, bytes);
    std::free(block);
}
