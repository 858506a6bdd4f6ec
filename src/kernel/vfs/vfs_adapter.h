/* The binary records of the virtual file layer that plug-ins see: the file information that
 * file and directory adapters fill, the memory-file descriptor, the open tag list and the
 * adapter entry points at their fixed slots. Plain C, so that a plug-in can include it; every
 * pointer of the old 32-bit records is pointer-sized here and every offset is checked below. */
#ifndef VX_KERNEL_VFS_ADAPTER_H
#define VX_KERNEL_VFS_ADAPTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VX_STATIC_ASSERT(condition, text) static_assert(condition, text)
extern "C" {
#else
#define VX_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* Broken-down local date: seconds, minutes, hours, day (1-31), month (0-11), full year. */
typedef struct DateTimeRecord {
    int32_t seconds;
    int32_t minutes;
    int32_t hours;
    int32_t day;
    int32_t month;
    int32_t year;
} DateTimeRecord;

/* What FStat, Stat and NextDirEntry fill. The layer presets the three dates with the
 * start-up moment and zeroes the rest before each call. */
typedef struct AdapterFileInfo {
    uint32_t type;     /* 1 directory, 0 file */
    uint32_t sizeHigh; /* size, 64-bit signed, high word first; -1 when unknown */
    uint32_t sizeLow;
    uint32_t flags; /* FILEATTR bits */
    DateTimeRecord modified;
    DateTimeRecord accessed;
    DateTimeRecord created;
    const char *name;    /* the entry's name or full path */
    const char *comment; /* or NULL */
    uint32_t extra[2];
} AdapterFileInfo;

VX_STATIC_ASSERT(sizeof(DateTimeRecord) == 24, "DateTimeRecord layout");
VX_STATIC_ASSERT(offsetof(AdapterFileInfo, type) == 0, "AdapterFileInfo layout");
VX_STATIC_ASSERT(offsetof(AdapterFileInfo, sizeHigh) == 4, "AdapterFileInfo layout");
VX_STATIC_ASSERT(offsetof(AdapterFileInfo, sizeLow) == 8, "AdapterFileInfo layout");
VX_STATIC_ASSERT(offsetof(AdapterFileInfo, flags) == 12, "AdapterFileInfo layout");
VX_STATIC_ASSERT(offsetof(AdapterFileInfo, modified) == 16, "AdapterFileInfo layout");
VX_STATIC_ASSERT(offsetof(AdapterFileInfo, accessed) == 40, "AdapterFileInfo layout");
VX_STATIC_ASSERT(offsetof(AdapterFileInfo, created) == 64, "AdapterFileInfo layout");
VX_STATIC_ASSERT(offsetof(AdapterFileInfo, name) == 88, "AdapterFileInfo layout");
VX_STATIC_ASSERT(offsetof(AdapterFileInfo, comment) == 88 + sizeof(void *), "AdapterFileInfo layout");
VX_STATIC_ASSERT(offsetof(AdapterFileInfo, extra) == 88 + 2 * sizeof(void *), "AdapterFileInfo layout");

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

/* One {tag, value} pair of the list handed to FOpen, ended by tag 0. */
typedef struct VfsOpenTag {
    uintptr_t tag;
    uintptr_t value;
} VfsOpenTag;

VX_STATIC_ASSERT(sizeof(VfsOpenTag) == 2 * sizeof(void *), "VfsOpenTag layout");

enum {
    VFS_TAG_END = 0,
    VFS_TAG_FLAGS = 1,     /* pointer to the handle's adapter-flags word; always first */
    VFS_TAG_CONTAINER = 2, /* container path of a ":::chunk" file range */
    VFS_TAG_OFFSET = 3,    /* start offset of the range */
    VFS_TAG_SIZE = 4,      /* size of the range, memory block or string */
    VFS_TAG_DATA = 5       /* data pointer of a memory or string file */
};

/* Adapter modes of FOpen, and the flags an adapter writes through VFS_TAG_FLAGS. */
enum {
    VFS_ADAPTER_WRITE = 1,
    VFS_ADAPTER_READWRITE = 2,
    VFS_ADAPTER_READ = 4,
    VFS_ADAPTER_FORWARDSEEK = 0x10,
    VFS_ADAPTERFLAG_STREAMING = 1,
    VFS_ADAPTERFLAG_NOSEEK = 2
};

/* File-adapter entry points, in their slot order. */
typedef struct FileAdapterEntries {
    void *(*FOpen)(const char *name, uint32_t mode, VfsOpenTag *tags);  /* handle, or NULL */
    int (*FClose)(void *handle);                                        /* non-zero on success */
    int64_t (*FRead)(void *handle, void *buffer, int64_t count);        /* bytes read */
    int (*FGetC)(void *handle);                                         /* 0-255, or -1 at the end */
    int64_t (*FWrite)(void *handle, const void *buffer, int64_t count); /* bytes written */
    int (*FPutC)(void *handle, int byte);                               /* non-zero when written */
    int64_t (*FSeek)(void *handle, int64_t offset, int mode);           /* the old position, or -1 */
    int (*FFlush)(void *handle);                                        /* handed on to the caller */
    int (*FEof)(void *handle);                                          /* non-zero at the end */
    int (*FStat)(void *handle, uint32_t flags, AdapterFileInfo *info, void *reserved); /* non-zero: filled */
    int (*Stat)(const char *name, uint32_t flags, AdapterFileInfo *info,
                void *reserved); /* non-zero: known */
} FileAdapterEntries;

#define VX_SLOT(n) ((n) * sizeof(void *))
VX_STATIC_ASSERT(offsetof(FileAdapterEntries, FOpen) == VX_SLOT(0), "file adapter slots");
VX_STATIC_ASSERT(offsetof(FileAdapterEntries, FClose) == VX_SLOT(1), "file adapter slots");
VX_STATIC_ASSERT(offsetof(FileAdapterEntries, FRead) == VX_SLOT(2), "file adapter slots");
VX_STATIC_ASSERT(offsetof(FileAdapterEntries, FGetC) == VX_SLOT(3), "file adapter slots");
VX_STATIC_ASSERT(offsetof(FileAdapterEntries, FWrite) == VX_SLOT(4), "file adapter slots");
VX_STATIC_ASSERT(offsetof(FileAdapterEntries, FPutC) == VX_SLOT(5), "file adapter slots");
VX_STATIC_ASSERT(offsetof(FileAdapterEntries, FSeek) == VX_SLOT(6), "file adapter slots");
VX_STATIC_ASSERT(offsetof(FileAdapterEntries, FFlush) == VX_SLOT(7), "file adapter slots");
VX_STATIC_ASSERT(offsetof(FileAdapterEntries, FEof) == VX_SLOT(8), "file adapter slots");
VX_STATIC_ASSERT(offsetof(FileAdapterEntries, FStat) == VX_SLOT(9), "file adapter slots");
VX_STATIC_ASSERT(offsetof(FileAdapterEntries, Stat) == VX_SLOT(10), "file adapter slots");
VX_STATIC_ASSERT(sizeof(FileAdapterEntries) == VX_SLOT(11), "file adapter slots");

/* Directory-adapter entry points, in their slot order; RewindDir may be NULL. */
typedef struct DirAdapterEntries {
    void *(*OpenDir)(const char *path, uint32_t flags, void *reserved); /* handle, or NULL */
    int (*CloseDir)(void *handle);
    int (*NextDirEntry)(void *handle, AdapterFileInfo *info, void *reserved); /* 0 at the end */
    int (*RewindDir)(void *handle);                                           /* non-zero on success */
} DirAdapterEntries;

VX_STATIC_ASSERT(offsetof(DirAdapterEntries, OpenDir) == VX_SLOT(0), "directory adapter slots");
VX_STATIC_ASSERT(offsetof(DirAdapterEntries, CloseDir) == VX_SLOT(1), "directory adapter slots");
VX_STATIC_ASSERT(offsetof(DirAdapterEntries, NextDirEntry) == VX_SLOT(2), "directory adapter slots");
VX_STATIC_ASSERT(offsetof(DirAdapterEntries, RewindDir) == VX_SLOT(3), "directory adapter slots");
VX_STATIC_ASSERT(sizeof(DirAdapterEntries) == VX_SLOT(4), "directory adapter slots");
#undef VX_SLOT

/* Capabilities of the two adapter lists. */
enum { PLUGINCAPS_FILEADAPTER = 0x4000, PLUGINCAPS_DIRADAPTER = 0x8000 };

/* Loader flags of the adapters. */
enum {
    VFS_FILEADAPTER_LINKED = 1,     /* also opens files linked into the applet */
    VFS_FILEADAPTER_RESTRICTED = 2, /* used only once the plug-in is required */
    VFS_DIRADAPTER_RESTRICTED = 1
};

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
