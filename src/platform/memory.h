// The Os layer's memory, time and console: the allocator the whole program and its plug-ins
// use, wall-clock time and delays, and the runtime's own console output.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct DisplayObject;

// Allocator of the whole program and of plug-ins. A zero size yields no block.
void *MemAlloc(size_t size, int clear);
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

// Wall-clock time pair as the system's time of day gives it.
struct OsTime {
    uint32_t seconds;
    uint32_t microseconds;
};

// Time (any thread). Comparisons and borrows are unsigned.
void OsGetTime(OsTime *out);
OsTime *OsSubTime(OsTime *a, const OsTime *b);
OsTime *OsAddTime(OsTime *a, const OsTime *b);
int OsCompareTime(const OsTime *a, const OsTime *b);
double OsGetSeconds();
// Sleeps without pumping events: whole seconds first, then the rest.
void OsDelay(int milliseconds);

// printf-style console output of the runtime's own formats (never script text as the
// format); converted to UTF-8 when the runtime runs in ISO-8859-1.
void OsDebugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void OsDebugVPrintf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
int OsOpenConsole();
int OsCloseConsole(int value);
DisplayObject *OsResetInput(DisplayObject *display);
// Stands for every call into a plug-in of the foreign calling kind: nothing is called.
intptr_t CallForeignPluginStub(void *entry, int argumentCount, ...);
