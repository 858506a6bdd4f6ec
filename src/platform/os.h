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

// Time (any thread). Comparisons and borrows are unsigned.
void OsGetTime(OsTime *out);
OsTime *OsSubTime(OsTime *a, const OsTime *b);
OsTime *OsAddTime(OsTime *a, const OsTime *b);
int OsCompareTime(const OsTime *a, const OsTime *b);
double OsGetSeconds();
void OsDelay(int milliseconds);

// Recursive mutexes guarding every shared list.
struct OsMutex;
OsMutex *OsCreateMutex();
void OsFreeMutex(OsMutex *mutex);
int OsLockMutex(OsMutex *mutex);
int OsUnlockMutex(OsMutex *mutex);
int OsTryLockMutex(OsMutex *mutex);

// Message catalogs of translated texts (implemented in linux/catalog.cpp).
struct OsCatalog;
OsCatalog *OsOpenCatalog(const char *name);
const char *OsGetCatalogString(OsCatalog *catalog, int n, const char *defaultText);
void OsFreeCatalog(OsCatalog *catalog);
