// The allocator the whole program and its plug-ins use, below every floor (memory.cpp).
#pragma once

#include <cstddef>

// Allocator of the whole program and of plug-ins. A zero size yields no block.
void *MemAlloc(size_t size, int clear);
// From now on a block of more than bytes is refused by MemAlloc and MemRealloc, as when memory
// runs out (0: no cap). Tests make a chosen allocation fail with it.
void MemSetBlockCap(size_t bytes);
void MemFree(void *block);
// MemFree for a caller that knows the block's size: a small block goes straight back.
void MemFreeSized(void *block, size_t size);
// Resizes a block from MemAlloc, in place when the heap can; none (the block kept) when
// memory runs out. A size of 0 frees the block.
void *MemRealloc(void *block, size_t size);
// MemRealloc for a block that is filled once from front to back, such as a received body:
// it takes plain pages as they are written, never waiting for the system to gather huge ones.
void *MemReallocStreamed(void *block, size_t size);
// Backs the whole huge pages inside the range with huge pages at once, keeping what they
// hold: a run of blocks about to be written whole (an anim's frames) then takes a few
// hundred page faults less per huge page. Only advice: where the system cannot, nothing
// changes.
void MemBackWithHugePages(void *start, size_t bytes);
// Makes room for bytes of small blocks to come at the top of the heap, its pages made in
// one call instead of one fault each as the blocks are first written. Only a speed-up.
void MemPrepareHeap(size_t bytes);
// Makes the whole pages of a block that is about to be written in full in one call, rather
// than one fault each as the writes land.
void OsMakePagesForWrite(void *block, size_t size);
