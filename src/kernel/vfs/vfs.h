// The virtual file layer: one handle type for every file the runtime opens (native files,
// windows into container files, memory and string files, files served by adapter plug-ins),
// the directory handles and path information, and the trees of linked directories.
// All positions and sizes are 64-bit.
#pragma once

#include "kernel/vfs/vfs_adapter.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

// ---- Records --------------------------------------------------------------------------

// The layer's own file information.
struct VfsFileInfo {
    uint32_t isDirectory;
    int64_t size;
    uint32_t flags; // FILEATTR bits
    char comment[256];
    time_t times[3]; // 0 last access, 1 last modification, 2 status change
    uint32_t extra[2];
    const char *path; // the file's path or name
};

// The record behind memory and string files. The name text is stored behind the record.
struct VirtualStringFile {
    VirtualStringFile *next; // the list of defined string files, in definition order
    uint32_t writable;
    int32_t stringReference; // VM registry reference of the string holding the bytes, -1: private buffer
    int32_t selfReference;   // the number in the ":::chunkS" name
    uint8_t *data;
    int64_t capacity;
    int64_t length;
    char *name;
    // Handles open on the record. A record freed while handles are open keeps living,
    // empty and read-only, until the last of them closes.
    uint32_t openCount;
    uint32_t orphaned;
};

// Open mode bits of VfsOpenFile.
enum : int {
    VFS_READ = 1,
    VFS_WRITE = 2,
    VFS_READWRITE = 4,
    VFS_ADAPTERS = 8,
    VFS_FORWARDSEEK = 0x10,
    VFS_UTF8 = 0x20,
    // With VFS_WRITE: a native file is written beside the one it replaces and takes its
    // place only at VfsCommitFile; VfsCloseFile then drops it and keeps the old file.
    VFS_REPLACE = 0x40,
};

// Seek modes.
enum : int { VFS_SEEK_CURRENT = 0, VFS_SEEK_START = 1, VFS_SEEK_END = 2 };

// One open file; used by one thread at a time.
struct VfsFile {
    VfsAdapter *adapter;       // serving adapter, or NULL
    void *handle;              // adapter handle or OsFile; NULL for memory and string files
    uint32_t mode;             // adapter mode (plus VFS_FORWARDSEEK) or the caller's open mode
    uint32_t adapterFlags;     // written by the adapter in FOpen
    VirtualStringFile *memory; // record of a memory or string file
    int64_t position;          // of a memory or string file
    uint32_t ownsRecord;       // the record is private (":::memory") and goes with the handle

    // Native files: one buffer that holds either bytes read ahead or bytes not yet written.
    uint8_t *buffer;
    size_t bufferSize;
    size_t readPos;      // next byte read ahead
    size_t readEnd;      // end of the bytes read ahead
    size_t writeCount;   // bytes waiting to be written
    int64_t bufferStart; // file position of buffer[0] while it holds bytes read ahead
    // Some written bytes never reached the file: it is incomplete and is never committed.
    uint32_t writeFailed;
};

// One open directory or examined path.
struct VfsDir {
    VfsAdapter *dirAdapter;  // the directory adapter that opened the path
    VfsAdapter *fileAdapter; // the file adapter whose Stat knew the path
    void *handle;            // directory adapter's handle or OsLock
    char path[1024];         // the path opened (empty for platform directories)
    char entryName[1024];    // name of the last entry a directory adapter gave
    AdapterFileInfo adapterInfo;
    VirtualStringFile *stringFile;
    uint32_t isVirtual; // a ":::chunk" name: examined, never scanned
};

// Open flags of VfsOpenDir: the platform lock mode plus VFSDIR_ADAPTERS.
enum : int { VFSDIR_READ = 1, VFSDIR_ADAPTERS = 4 };

// What VfsExaminePath tells of a path.
struct VfsPathInfo {
    uint32_t isDirectory;
    int64_t size;
    uint32_t flags;
    DateTimeRecord modified;
    DateTimeRecord accessed;
    DateTimeRecord created;
    char fullPath[1024];
    char comment[80];
};

// A node of a directory tree linked into the applet.
struct LinkedDirNode {
    LinkedDirNode *next;     // next sibling
    LinkedDirNode *children; // first child of a directory
    char *name;
    uint32_t isDirectory;
    int64_t offset; // of a file, inside the applet block
    int64_t size;
};

// ---- Virtual names ----------------------------------------------------------------------

// 1 when the name starts with ":::chunk".
int IsChunkName(const char *name);
// ":::chunk<offset + base>:<size>*<embedded>?<container>", or for offset -1 the string-file
// name ":::chunkS<base>:<size>*<embedded>?<container>" where base is the record's reference.
// 1, or 0 when the name does not fit the buffer.
int MakeChunkName(const char *embedded, char *buffer, size_t size, int64_t offset, int64_t length,
                  int64_t base, const char *container);
// Parses a virtual name; each output only when given. 1, or 0 when the name is malformed, a
// text does not fit its buffer, or the record or size of a string file is asked for and it
// is not defined (any more).
int ParseChunkName(const char *name, int64_t *offset, int64_t *size, char *embedded, size_t embeddedSize,
                   char *container, size_t containerSize, char *extension, size_t extensionSize,
                   VirtualStringFile **record);
// The file-range form only (the platform's windows): 0 for string files and malformed names.
int ParseChunkRange(const char *name, uint64_t *offset, uint64_t *size, char *container,
                    size_t containerSize);
// The part of a path to show in messages; a virtual name shows its embedded name.
const char *GetDisplayFilePart(const char *path);

// Fills a descriptor that names memory as a file, and registers it: only descriptors made
// here open, and only until ReleaseMemoryFileName. Returns the descriptor.
MemoryFileDescriptor *MakeMemoryFileName(MemoryFileDescriptor *descriptor, const void *address,
                                         uint64_t size);
// Forgets a descriptor once its memory goes; opening it afterwards fails.
void ReleaseMemoryFileName(MemoryFileDescriptor *descriptor);

// ---- String files -------------------------------------------------------------------------

// A new record: a writable one copies the bytes into a private buffer (65,536 bytes when
// there are none); a read-only one points at them. NULL without memory.
VirtualStringFile *VfsNewStringFile(const char *name, const void *bytes, int64_t length, int writable);
// Enters a record in the list under its reference (the number of its name); 0 when the
// reference is taken.
int VfsAddStringFile(VirtualStringFile *record, int32_t reference);
// The defined record of a reference, or NULL.
VirtualStringFile *VfsFindStringFile(int32_t reference);
// Whether the pointer is a defined record.
int IsVirtualStringFile(const void *pointer);
// Removes the record from the list and frees it with its private buffer (not the script
// string); handles still open on it read it as empty until they close.
void VfsFreeStringFile(VirtualStringFile *record);

// ---- Files ------------------------------------------------------------------------------

VfsFile *VfsOpenFile(const char *name, int mode, const char *loader);
// 1, or 0 when the adapter or the platform reports a failure; the handle goes in every case.
int VfsCloseFile(VfsFile *file);
// Closes a file that is complete: one opened with VFS_REPLACE now takes the place of the old
// file. 1 when every byte reached the file; the handle goes in every case.
int VfsCommitFile(VfsFile *file);
// Ends a file being written: a complete one is committed, another is closed, so that one
// opened with VFS_REPLACE leaves the old file as it was. 1 when complete and committed.
int VfsFinishFile(VfsFile *file, int complete);
// 1 when two names lead to the same file however they are spelt: the same native file
// (device and inode; a file range counts as its container) or the same string file.
int VfsIsSameFile(const char *nameA, const char *nameB);
// 1 when two open files are the same: one handle, the same native file (a window counts as
// its container) or the same memory or string record.
int VfsIsSameOpenFile(VfsFile *a, VfsFile *b);
const char *VfsFileAdapterName(VfsFile *file);
int VfsIsStream(VfsFile *file);
uint32_t VfsFileFlags(VfsFile *file);
int VfsStatFile(VfsFile *file, VfsFileInfo *info);
// -1 when unknown (also when an adapter cannot tell).
int64_t VfsFileSize(VfsFile *file);

// Reads nothing (0) into no buffer, whatever the count.
size_t VfsRead(VfsFile *file, void *buffer, size_t count);
// Whether all count bytes were read (the readers of fixed-size records and headers).
inline bool ReadExact(VfsFile *file, void *buffer, size_t count)
{
    return VfsRead(file, buffer, count) == count;
}
size_t VfsReadUnbuffered(VfsFile *file, void *buffer, size_t count);
// 0 to 255, or -1 at the end.
int VfsReadChar(VfsFile *file);
// Reads up to the next line feed, which is consumed but not stored, or until size bytes are
// stored, or to the end. *complete is 1 when a line feed ended the read. Returns the bytes
// stored; carriage returns are stored as they come.
size_t VfsReadLine(VfsFile *file, char *buffer, size_t size, int *complete);
// The next line of a native file when it lies whole in the bytes read ahead and has at most
// maxLength bytes: consumed with its line feed, and its bytes (without the feed, carriage
// returns as they come) valid until the file is used again; *carriageReturn tells whether
// they hold a carriage return. Null, with nothing consumed, otherwise.
const char *VfsTakeBufferedLine(VfsFile *file, size_t maxLength, size_t *length, bool *carriageReturn);

// The byte-order readers: 0 with the value, or 1198 (end of file) or 1009 (read error) with
// the value 0. What was there of the value is consumed either way.
int ReadLE16S(VfsFile *file, int16_t *value);
int ReadBE16(VfsFile *file, uint16_t *value);
int ReadBE16S(VfsFile *file, int16_t *value);
int ReadLE32(VfsFile *file, uint32_t *value);
int ReadBE32(VfsFile *file, uint32_t *value);

// The position before the seek, or -1.
int64_t VfsSeek(VfsFile *file, int64_t offset, int mode);

size_t VfsWrite(VfsFile *file, const void *buffer, size_t count);
size_t VfsWriteUnbuffered(VfsFile *file, const void *buffer, size_t count);
size_t VfsWriteString(VfsFile *file, const char *text);
int VfsWriteChar(VfsFile *file, int byte);
// 1 when every byte was written.
int WriteLE16(VfsFile *file, uint32_t value);
int WriteBE16(VfsFile *file, uint32_t value);
int WriteLE32(VfsFile *file, uint32_t value);
int WriteBE32(VfsFile *file, uint32_t value);
int VfsFlush(VfsFile *file);
int VfsEof(VfsFile *file);

// Reads a whole file into new memory (MemAlloc) with extra bytes behind it; ErrorCode.
int VfsLoadFile(const char *name, const char *loader, VfsFile *open, void **data, int64_t *length,
                int tryAdapters, size_t extra);
// Copies a file; ErrorCode. A destination that is the source, however it is spelt, is refused
// with 1055 (and the container of a linked source with 1052) before it is opened.
int VfsCopyFile(const char *source, const char *loader, const char *destination, VfsFile *open);

void ConvertAdapterFileInfo(const AdapterFileInfo *in, VfsFileInfo *out);
void FillDefaultFileInfo(VfsFileInfo *info, int isDirectory, int64_t size);

// ---- Adapters ---------------------------------------------------------------------------

// Appends an adapter to the file (PLUGINCAPS_FILEADAPTER) or directory list; 0 when it is
// there already or the capability has no list.
int VfsAddAdapter(VfsAdapter *adapter, uint32_t capability);
void VfsRemoveAdapter(VfsAdapter *adapter, uint32_t capability);
// What the file layer asks of the plug-in manager, which sits above it: filled at start-up by
// InstallUpcalls (src/player/).
struct VfsUpcallRecord {
    // Enters the plug-ins that a loader string names into the capability's list.
    void (*requestAdapters)(const char *loaders, uint32_t capability);
};
extern VfsUpcallRecord VfsUpcalls;

// ---- Directories ------------------------------------------------------------------------

VfsDir *VfsOpenDir(const char *path, int flags, const char *loader);
void VfsCloseDir(VfsDir *dir);
const char *VfsDirAdapterName(VfsDir *dir);
int VfsDirPath(VfsDir *dir, char *buffer, size_t size);
int VfsExamineDir(VfsDir *dir, VfsFileInfo *info);
// 0 when the handle can be scanned (the token is then 1), else 1250.
int VfsCheckIsDir(VfsDir *dir, int *token);
int VfsRewindDir(VfsDir *dir);
// Non-zero for an entry, 0 at the end; each output optional.
int VfsNextDirEntry(VfsDir *dir, int *token, char **name, int *isDirectory, VfsFileInfo *info);
// 1 when the path exists.
int VfsExaminePath(const char *path, VfsPathInfo *info, int tryAdapters);

// ---- Linked directory trees --------------------------------------------------------------

// Reads a tree as the container stores it: entries {byte kind (0 ends the level), int16 n,
// n bytes name; kind 1 (file): uint32 size, uint32 offset; any other kind: a nested tree},
// big-endian. ErrorCode: 1009 for a short or malformed tree, 1000 without memory.
int ReadLinkedDirTree(VfsFile *file, LinkedDirNode **tree);
void FreeLinkedDirTree(LinkedDirNode *tree);
// The node at a path below the tree, "/" or "\" between parts, without regard to case.
LinkedDirNode *FindLinkedDirNode(LinkedDirNode *tree, const char *path, const char *prefix);
// The virtual name that opens a file node of a tree whose applet block starts at base.
int MakeLinkedDirEntryName(const LinkedDirNode *node, int64_t base, const char *container, char *buffer,
                           size_t size);
