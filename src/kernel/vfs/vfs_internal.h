// What the parts of the virtual file layer share among themselves: error codes, the
// registries of memory and string files, and the adapter lists.
#pragma once

#include "common/error_codes.h"
#include "kernel/vfs/vfs.h"

#include <vector>

constexpr size_t VFS_PATH_SIZE = 1024;

// The parts of a virtual name, pointing into it.
struct VfsNameParts {
    int isString;          // ":::chunkS"
    int64_t offset;        // file range: start in the container
    int64_t size;          // as written in the name
    int32_t reference;     // string file: the record's reference
    const char *embedded;  // behind "*"
    size_t embeddedLength; // up to "?"
    const char *container; // behind "?"
};
int SplitChunkName(const char *name, VfsNameParts *parts);

// The registered memory of a ":::memory" name; 0 for any name the layer did not issue.
int LookupMemoryFile(const char *name, const void **address, uint64_t *size);

// A defined string file, counted as open until ReleaseStringFile; NULL when not defined.
VirtualStringFile *AcquireStringFile(int32_t reference);
void ReleaseStringFile(VirtualStringFile *record);

// A copy of one adapter list, taken under its lock, for one walk.
std::vector<VfsAdapter *> AdapterSnapshot(uint32_t capability);
// Whether the loader rules pass over an adapter for this request.
bool AdapterSkipped(const VfsAdapter *adapter, uint32_t capability, const char *loader, bool linked);
// The three dates set to the start-up moment, everything else zero.
void PresetAdapterInfo(AdapterFileInfo *info);
// Entry calls that yield 0 for adapters of the foreign calling kind.
void *AdapterFOpen(const VfsAdapter *adapter, const char *name, uint32_t mode, VfsOpenTag *tags);
int AdapterStat(const VfsAdapter *adapter, const char *name, AdapterFileInfo *info);
void *AdapterOpenDir(const VfsAdapter *adapter, const char *path);
