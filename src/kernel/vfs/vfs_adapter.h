/* The binary records of the virtual file layer beyond those of plugins/vxplugin.h (the file
 * information, the open tag list and the adapter entry points, declared there once): the
 * memory-file descriptor and the layer's record of an adapter plug-in. Plain C; every
 * pointer of the old 32-bit records is pointer-sized here and every offset is checked below. */
#ifndef VX_KERNEL_VFS_ADAPTER_H
#define VX_KERNEL_VFS_ADAPTER_H

#include "plugins/vxplugin.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VX_STATIC_ASSERT(condition, text) static_assert(condition, text)
extern "C" {
#else
#define VX_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* The block whose address is passed as the file name of a memory file. Only descriptors
 * filled by MakeMemoryFileName open: the layer keeps a registry of those it issued, and a
 * text that merely looks like one is a missing file. */
typedef struct MemoryFileDescriptor {
    char magic[10]; /* ":::memory" and its terminator */
    uint8_t unused[2];
    uint32_t serial;     /* issue number in the layer's registry */
    const void *address; /* first byte */
    uint64_t size;       /* bytes */
} MemoryFileDescriptor;

VX_STATIC_ASSERT(offsetof(MemoryFileDescriptor, magic) == 0, "MemoryFileDescriptor layout");
VX_STATIC_ASSERT(offsetof(MemoryFileDescriptor, serial) == 12, "MemoryFileDescriptor layout");
VX_STATIC_ASSERT(offsetof(MemoryFileDescriptor, address) == 16, "MemoryFileDescriptor layout");
VX_STATIC_ASSERT(offsetof(MemoryFileDescriptor, size) == 24, "MemoryFileDescriptor layout");

/* What the layer knows of one adapter plug-in. The plug-in manager keeps one per adapter
 * plug-in, keeps its words in step with the plug-in's record, and enters it in the file or
 * directory list (VfsAddAdapter) in the order in which plug-ins are added. */
typedef struct VfsAdapter {
    const char *moduleName;
    uint32_t callingKind; /* 2: foreign, never called on this platform */
    uint32_t disabled;
    uint32_t required;              /* the plug-in has been required: restrictions are lifted */
    uint32_t onRequest;             /* in the list only because a loader string named it */
    uint32_t fileFlags;             /* VFS_FILEADAPTER_ bits */
    uint32_t dirFlags;              /* VFS_DIRADAPTER_ bits */
    const FileAdapterEntries *file; /* NULL when not a file adapter */
    const DirAdapterEntries *dir;   /* NULL when not a directory adapter */
} VfsAdapter;

#ifdef __cplusplus
}
#endif

#undef VX_STATIC_ASSERT

#endif
