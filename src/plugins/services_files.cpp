// The plug-in service table's file sub-table: files, directories, paths and linked-file names
// over the virtual file layer, with the plug-in file-info record.
#include "plugins/services.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "io/dos/paths.h"
#include "kernel/errors/errors.h"
#include "kernel/process/process.h"
#include "kernel/vfs/vfs.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugins/internal.h"
#include "plugins/service_guard.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{

template <auto F, typename Policy = service_guard::Zero> vxFunction Slot()
{
    return GuardedSlot<F, Policy>();
}

// The texts of a file-info record that the caller does not own; the next call overwrites them.
char InfoName[1024];
char InfoComment[256];

// The open mode of the file layer for the plug-in's mode bits.
int VfsModeOf(uint32_t mode)
{
    int vfsMode = (mode & VXOPEN_WRITE) ? VFS_WRITE : (mode & VXOPEN_READWRITE) ? VFS_READWRITE : VFS_READ;
    if (mode & VXOPEN_FORWARDSEEK) vfsMode |= VFS_FORWARDSEEK;
    if (!(mode & VXOPEN_NOADAPTERS)) vfsMode |= VFS_ADAPTERS;
    if (mode & VXOPEN_UTF8) vfsMode |= VFS_UTF8;
    return vfsMode;
}

// The name to open: the image caller's while an old loader runs on a rewritten name.
const char *OpenedName(const char *name)
{
    return PluginOpenSubstitute && name ? PluginOpenSubstitute : name;
}

VfsFile *OpenSlot(const char *name, uint32_t mode)
{
    VfsFile *file = name ? VfsOpenFile(OpenedName(name), VfsModeOf(mode), nullptr) : nullptr;
    NoteSaverFileOpened(name, file);
    return file;
}

// Tag 1 names the file adapter that opens the file.
VfsFile *OpenFileTags(const char *name, uint32_t mode, const vxTagItem *tags)
{
    const char *adapter = nullptr;
    for (const vxTagItem *tag = tags; tag && tag->tag; ++tag)
        if (tag->tag == 1) adapter = reinterpret_cast<const char *>(tag->value);
    VfsFile *file = name ? VfsOpenFile(OpenedName(name), VfsModeOf(mode), adapter) : nullptr;
    NoteSaverFileOpened(name, file);
    return file;
}

// A saver's file that lost bytes, even ones the saver was told of, never replaces the old one.
int CloseSlot(VfsFile *file)
{
    if (!file) return 0;
    const auto handle = reinterpret_cast<uintptr_t>(file);
    const bool lost = file->writeFailed != 0;
    const int closed = VfsCloseFile(file);
    NoteSaverFileClosed(handle, lost || !closed);
    return closed;
}

// The old position, in both result words.
vxResultPair SeekSlot(VfsFile *file, int64_t offset, int mode)
{
    int64_t old = file ? VfsSeek(file, offset, mode) : -1;
    return vxResultPair{static_cast<intptr_t>(old), static_cast<intptr_t>(old)};
}

int64_t SeekFileSlot(VfsFile *file, int64_t offset, int mode)
{
    return file ? VfsSeek(file, offset, mode) : -1;
}

VfsDir *OpenDirectorySlot(const char *name, uint32_t flags)
{
    int mode = VFSDIR_READ | static_cast<int>(flags & 1);
    if (!(flags & VXDIR_NOADAPTERS)) mode |= VFSDIR_ADAPTERS;
    return name ? VfsOpenDir(OpenedName(name), mode, nullptr) : nullptr;
}

void CloseDirectorySlot(VfsDir *dir)
{
    if (dir) VfsCloseDir(dir);
}

int CheckIsDirectorySlot(VfsDir *dir, int *token)
{
    int ignored = 0;
    return VfsCheckIsDir(dir, token ? token : &ignored);
}

int TempFileNameSlot(char *buffer)
{
    return buffer ? OsTempFileName(buffer, 1024) : 0;
}

int TempFileName1024(char *buffer)
{
    if (buffer) OsTempFileName(buffer, 1024);
    return 1;
}

// Tag 1 is read and not used.
int TempFileNameTags(char *buffer, size_t size, const vxTagItem *)
{
    if (buffer && size) OsTempFileName(buffer, size);
    return 1;
}

const char *GetFilePartSlot(const char *path)
{
    return path ? GetFilePart(path) : nullptr;
}

int AddTempFileSlot(const char *name)
{
    return name ? AddTempFileName(name) : 0;
}

// ---- File-info records ----

// A text of the record: a new block for the caller, or the static buffer.
bool PutText(const char *text, uint32_t flags, char *buffer, size_t size, const char **out)
{
    if (!text) text = "";
    if (!(flags & VXINFO_NEWTEXTS)) {
        StrCopy(buffer, size, text);
        *out = buffer;
        return true;
    }
    size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(MemAlloc(length + 1, 0));
    if (!copy) return false;
    std::memcpy(copy, text, length + 1);
    *out = copy;
    return true;
}

bool PutTexts(const char *name, const char *comment, uint32_t flags, vxFileInfo *record)
{
    if (!PutText(name, flags, InfoName, sizeof InfoName, &record->name)) return false;
    if (PutText(comment, flags, InfoComment, sizeof InfoComment, &record->comment)) return true;
    if (flags & VXINFO_NEWTEXTS) MemFree(const_cast<char *>(record->name));
    record->name = nullptr;
    return false;
}

// The layer's record without its texts: the dates as local time.
void FromFileInfo(const VfsFileInfo &info, vxFileInfo *record)
{
    record->isDirectory = info.isDirectory ? 1 : 0;
    record->flags = info.flags;
    record->size = info.size;
    OsLocalTime(&info.times[1], &record->modified, 1);
    OsLocalTime(&info.times[0], &record->accessed, 1);
    OsLocalTime(&info.times[2], &record->created, 1);
    record->extra[0] = info.extra[0];
    record->extra[1] = info.extra[1];
}

int ExamineDirectorySlot(VfsDir *dir, vxFileInfo *record)
{
    if (!dir || !record) return 0;
    VfsFileInfo info{};
    VfsExamineDir(dir, &info);
    *record = vxFileInfo{};
    FromFileInfo(info, record);
    PutTexts(info.path, info.comment, 0, record);
    return 1;
}

VfsDir *NextDirectoryEntrySlot(VfsDir *dir, int *token, vxFileInfo *record)
{
    if (!dir) return nullptr;
    int ignored = 1;
    char *name = nullptr;
    int isDirectory = 0;
    VfsFileInfo info{};
    if (!VfsNextDirEntry(dir, token ? token : &ignored, &name, &isDirectory, &info)) return nullptr;
    if (record) {
        *record = vxFileInfo{};
        FromFileInfo(info, record);
        record->isDirectory = isDirectory ? 1 : 0;
        record->name = name;
        PutText(info.comment, 0, InfoComment, sizeof InfoComment, &record->comment);
    }
    return dir;
}

int ExaminePathSlot(const char *path, uint32_t flags, vxFileInfo *record)
{
    if (!path || !record) return 0;
    VfsPathInfo info{};
    if (!VfsExaminePath(path, &info, (flags & VXPATH_NOADAPTERS) ? 0 : 1)) return 0;
    *record = vxFileInfo{};
    record->isDirectory = info.isDirectory ? 1 : 0;
    record->flags = info.flags;
    record->size = info.size;
    record->modified = info.modified;
    record->accessed = info.accessed;
    record->created = info.created;
    return PutTexts(info.fullPath, info.comment, flags, record) ? 1 : 0;
}

int FStatSlot(VfsFile *file, uint32_t flags, vxFileInfo *record)
{
    if (!file || !record) return 0;
    VfsFileInfo info{};
    if (!VfsStatFile(file, &info)) return 0;
    *record = vxFileInfo{};
    FromFileInfo(info, record);
    return PutTexts(info.path, info.comment, flags, record) ? 1 : 0;
}

// ---- Linked-file names and memory ----

// Splits a linked-file name into its range and the text behind "?"; any other name is copied
// with the range -1.
int SplitLinkedFileName(const char *name, char *buffer, size_t size, int64_t *offset, int64_t *length)
{
    if (!name || !buffer || !size) return 0;
    int64_t at = -1, count = -1;
    if (IsChunkName(name)) {
        if (!ParseChunkName(name, &at, &count, nullptr, 0, buffer, size, nullptr, 0, nullptr)) return 0;
    } else if (!StrCopy(buffer, size, name)) {
        return 0;
    }
    if (offset) *offset = at;
    if (length) *length = count;
    return 1;
}

int GetLinkedFileInfo(const char *name, vxLinkedFileInfo *record)
{
    if (!name || !record || !IsChunkName(name)) return 0;
    int64_t offset = 0, size = 0;
    VirtualStringFile *stringFile = nullptr;
    if (!ParseChunkName(name, &offset, &size, record->embedded, record->embeddedSize, record->container,
                        record->containerSize, record->extension, record->extensionSize, &stringFile))
        return 0;
    record->stringLength = stringFile ? stringFile->length : 0;
    record->size = size;
    record->offset = offset;
    return 1;
}

// A ":::chunkS" name over a string file, or a ":::memory" descriptor over a block.
int MakeLinkedFileName(char *buffer, size_t size, const vxLinkedFileName *record)
{
    if (!buffer || !record || !record->fileName) return 0;
    bool reference = record->stringReference != 0;
    bool block = record->length > 0 && record->data;
    if (reference == block) return 0;
    if (reference) {
        VirtualStringFile *stringFile = VfsFindStringFile(static_cast<int32_t>(record->stringReference));
        if (!stringFile) return 0;
        char embedded[256];
        std::snprintf(embedded, sizeof embedded, "foo.%s", record->extension ? record->extension : "");
        return MakeChunkName(embedded, buffer, size, -1, stringFile->length, record->stringReference,
                             record->fileName);
    }
    // The layer knows a descriptor by its address: it is made in the caller's buffer.
    if (size < sizeof(MemoryFileDescriptor) ||
        reinterpret_cast<uintptr_t>(buffer) % alignof(MemoryFileDescriptor) != 0)
        return 0;
    MakeMemoryFileName(reinterpret_cast<MemoryFileDescriptor *>(buffer), record->data,
                       static_cast<uint64_t>(record->length));
    return 1;
}

// Writes length bytes from data + offset into the named file. The new file takes the old
// one's place only when it is complete.
int SaveMemoryToFile(const char *name, const void *data, intptr_t, int64_t offset, intptr_t, int64_t length,
                     uint32_t flags)
{
    if (!name || !data || offset < 0 || length < 0) return ERR_WRONGUSAGE;
    const uint8_t *bytes = static_cast<const uint8_t *>(data) + offset;
    if (flags & VXSAVE_DIRECT) {
        VfsFile *file = VfsOpenFile(name, VFS_WRITE | VFS_REPLACE, nullptr);
        if (!file) {
            SetErrorString(name);
            return ERR_WRITEFILE;
        }
        if (VfsWrite(file, bytes, static_cast<size_t>(length)) != static_cast<size_t>(length)) {
            VfsCloseFile(file);
            return ERR_WRITE;
        }
        return VfsCommitFile(file) ? 0 : ERR_WRITE;
    }
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, bytes, static_cast<uint64_t>(length));
    int error = VfsCopyFile(reinterpret_cast<const char *>(&descriptor), nullptr, name, nullptr);
    ReleaseMemoryFileName(&descriptor);
    return error;
}

} // namespace

// A failed slot gives what its own failure gives: a null handle, 0 bytes, -1 for a byte or
// a position, the end of the file, the error code of a save.
const vxFileServices PluginFileServices = {
    Slot<OpenSlot>(),
    Slot<CloseSlot>(),
    Slot<SeekSlot>(),
    Slot<VfsRead>(),
    Slot<VfsWrite>(),
    Slot<VfsReadChar, service_guard::MinusOne>(),
    Slot<VfsWriteChar>(),
    Slot<VfsEof, service_guard::One>(),
    Slot<OsDeleteFile>(),
    Slot<OpenDirectorySlot>(),
    Slot<CloseDirectorySlot>(),
    Slot<VfsDirPath>(),
    Slot<ExamineDirectorySlot>(),
    Slot<CheckIsDirectorySlot>(),
    reinterpret_cast<vxFunction>(OsReturnArgument),
    Slot<NextDirectoryEntrySlot>(),
    Slot<OsMakeDir>(),
    Slot<OsRenameFile>(),
    Slot<GetCurrentDirName>(),
    Slot<TempFileNameSlot>(),
    Slot<AddPathPart>(),
    Slot<GetFilePartSlot>(),
    Slot<GetDisplayFilePart>(),
    Slot<SplitLinkedFileName>(),
    Slot<ExaminePathSlot>(),
    Slot<SeekFileSlot, service_guard::MinusOne>(),
    Slot<VfsFileFlags>(),
    Slot<FStatSlot>(),
    Slot<SaveMemoryToFile, service_guard::Code>(),
    Slot<GetLinkedFileInfo>(),
    Slot<VfsFlush>(),
    Slot<TempFileName1024>(),
    Slot<OpenFileTags>(),
    Slot<AddTempFileSlot>(),
    Slot<MakeLinkedFileName>(),
    Slot<TempFileNameTags>(),
};
