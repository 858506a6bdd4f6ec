// Directory handles of the file layer: directories of adapters and of the platform, paths
// that only a file adapter knows, and virtual names, which are examined but never scanned.
#include "kernel/vfs/vfs_internal.h"

#include "common/bounded_strings.h"
#include "common/memory.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugins/loader_names.h"

#include <cstring>

namespace
{

// A directory handle is one of four kinds, and the functions here branch on which fields are set:
// dirAdapter for a scan run by a directory adapter, fileAdapter for a path known through Stat,
// isVirtual for a chunk name, and otherwise a platform lock in handle. VfsOpenDir settles the kind
// once, trying directory adapters, then file adapters, then the virtual and platform routes. The
// examine, rewind and next-entry calls then follow that kind until VfsCloseDir gives back what it
// holds. This cast is valid for the platform kind alone, because handle belongs to the adapter
// when dirAdapter is set.
OsLock *Lock(VfsDir *dir)
{
    return static_cast<OsLock *>(dir->handle);
}

bool IsPlatformDir(VfsDir *dir)
{
    return !dir->dirAdapter && !dir->fileAdapter && !dir->isVirtual && dir->handle;
}

// Releases the string record and the memory but not the handle, which VfsCloseDir has to close
// beforehand.
void FreeDir(VfsDir *dir)
{
    if (dir->stringFile) ReleaseStringFile(dir->stringFile);
    MemFree(dir);
}

} // namespace

VfsDir *VfsOpenDir(const char *path, int flags, const char *loader)
{
    if (!path) return nullptr;
    // The record has to start zeroed: the handle test near the end and FreeDir both read fields
    // that may not have been assigned on the way.
    auto *dir = static_cast<VfsDir *>(MemAlloc(sizeof(VfsDir), 1));
    if (!dir) return nullptr;
    bool isVirtual = IsChunkName(path) != 0;
    // The path is kept in the handle, so one that does not fit with its terminator skips the
    // adapters and goes to the platform.
    if ((flags & VFSDIR_ADAPTERS) && !isVirtual && std::strlen(path) < sizeof dir->path) {
        // The request precedes the snapshot, because a copy taken earlier would miss an adapter
        // that the request enters in the list.
        VfsUpcalls.requestAdapters(loader, PLUGINCAPS_DIRADAPTER);
        for (VfsAdapter *adapter : AdapterSnapshot(PLUGINCAPS_DIRADAPTER)) {
            if (AdapterSkipped(adapter, PLUGINCAPS_DIRADAPTER, loader, false)) continue;
            void *handle = AdapterOpenDir(adapter, path);
            if (!handle) continue;
            dir->dirAdapter = adapter;
            dir->handle = handle;
            StrCopy(dir->path, sizeof dir->path, path);
            return dir;
        }
        // A file adapter opens nothing here. Its Stat answer stays in the handle, and
        // VfsExamineDir converts it later.
        PresetAdapterInfo(&dir->adapterInfo);
        VfsUpcalls.requestAdapters(loader, PLUGINCAPS_FILEADAPTER);
        for (VfsAdapter *adapter : AdapterSnapshot(PLUGINCAPS_FILEADAPTER)) {
            if (AdapterSkipped(adapter, PLUGINCAPS_FILEADAPTER, loader, false)) continue;
            if (!AdapterStat(adapter, path, &dir->adapterInfo)) continue;
            dir->fileAdapter = adapter;
            StrCopy(dir->path, sizeof dir->path, path);
            return dir;
        }
    }
    if (isVirtual) {
        VfsNameParts parts;
        if (!SplitChunkName(path, &parts) || !StrCopy(dir->path, sizeof dir->path, path)) {
            FreeDir(dir);
            return nullptr;
        }
        if (parts.isString) {
            // The handle holds the string record from here on, so that its length can still be
            // read in VfsExamineDir; FreeDir releases it.
            dir->stringFile = AcquireStringFile(parts.reference);
            if (!dir->stringFile) {
                FreeDir(dir);
                return nullptr;
            }
        }
        dir->isVirtual = 1;
        return dir;
    }
    // VFSDIR_ADAPTERS has meaning only for this layer and is masked out before the platform sees
    // the flags.
    if (MatchLoaderName(loader, "inbuilt", 1)) dir->handle = OsLockPath(path, flags & ~VFSDIR_ADAPTERS);
    if (!dir->handle) {
        FreeDir(dir);
        return nullptr;
    }
    return dir;
}

void VfsCloseDir(VfsDir *dir)
{
    if (!dir) return;
    if (dir->dirAdapter)
        dir->dirAdapter->dir->CloseDir(dir->handle);
    else if (IsPlatformDir(dir))
        OsUnlockPath(Lock(dir));
    FreeDir(dir);
}

const char *VfsDirAdapterName(VfsDir *dir)
{
    if (dir->dirAdapter) return dir->dirAdapter->moduleName;
    if (dir->fileAdapter) return dir->fileAdapter->moduleName;
    return nullptr;
}

int VfsDirPath(VfsDir *dir, char *buffer, size_t size)
{
    if (dir->dirAdapter || dir->fileAdapter) return StrCopy(buffer, size, dir->path);
    if (!dir->isVirtual) return OsLockName(Lock(dir), buffer, size);
    // A linked file stands in the current directory under its embedded name.
    VfsNameParts parts;
    char embedded[VFS_PATH_SIZE];
    // The embedded name is a pointer and a length without a terminator, so it must be shorter than
    // the buffer to leave room for one.
    if (!SplitChunkName(dir->path, &parts) || parts.embeddedLength >= sizeof embedded) return 0;
    std::memcpy(embedded, parts.embedded, parts.embeddedLength);
    embedded[parts.embeddedLength] = 0;
    return OsFullPath(".", buffer, size) && AddPathPart(buffer, GetFilePart(embedded), size) ? 1 : 0;
}

int VfsExamineDir(VfsDir *dir, VfsFileInfo *info)
{
    std::memset(info, 0, sizeof *info);
    if (dir->fileAdapter) {
        ConvertAdapterFileInfo(&dir->adapterInfo, info);
    } else if (dir->dirAdapter) {
        FillDefaultFileInfo(info, 1, 0);
    } else if (dir->isVirtual) {
        VfsNameParts parts{};
        SplitChunkName(dir->path, &parts);
        // A string's size comes from its record, since the name holds only a reference; a file
        // range carries its size in the name.
        FillDefaultFileInfo(info, 0, dir->stringFile ? dir->stringFile->length : parts.size);
    } else {
        OsExamineLock(Lock(dir), info);
    }
    return 0;
}

// The token becomes 1 only for a platform directory whose check reports no error, and is 0 on the
// other paths.
int VfsCheckIsDir(VfsDir *dir, int *token)
{
    *token = 0;
    if (dir->dirAdapter) return 0;
    if (dir->fileAdapter) return ERR_NOTADIR;
    if (dir->isVirtual) {
        SetErrorString(dir->path);
        return ERR_NOTADIR;
    }
    int isDirectory = 0;
    int error = OsCheckLockIsDir(Lock(dir), &isDirectory);
    if (!error) *token = 1;
    return error;
}

int VfsRewindDir(VfsDir *dir)
{
    if (dir->dirAdapter) {
        // An empty slot and a failing rewind give different codes, so a caller can tell a missing
        // ability from an error.
        if (!dir->dirAdapter->dir->RewindDir) return ERR_PLUGINSUPPORT;
        return dir->dirAdapter->dir->RewindDir(dir->handle) ? 0 : ERR_REWINDDIR;
    }
    if (IsPlatformDir(dir)) return OsRewindDir(Lock(dir)) ? 0 : ERR_REWINDDIR;
    return ERR_REWINDDIR;
}

int VfsNextDirEntry(VfsDir *dir, int *token, char **name, int *isDirectory, VfsFileInfo *info)
{
    if (IsPlatformDir(dir)) return OsNextDirEntry(Lock(dir), token, name, isDirectory, info);
    if (!dir->dirAdapter) return 0;
    AdapterFileInfo entry;
    // The preset is repeated for each entry, so a field the adapter leaves alone does not carry
    // over from the entry before.
    PresetAdapterInfo(&entry);
    if (!dir->dirAdapter->dir->NextDirEntry(dir->handle, &entry, nullptr)) return 0;
    if (info) {
        std::memset(info, 0, sizeof *info);
        ConvertAdapterFileInfo(&entry, info);
    }
    // The name is copied into the handle, and info->path is pointed at the copy. Both results
    // therefore last until the next entry overwrites them, whatever the adapter does with its own
    // text.
    StrCopy(dir->entryName, sizeof dir->entryName, entry.name ? entry.name : "");
    if (info) info->path = dir->entryName;
    if (name) *name = dir->entryName;
    if (isDirectory) *isDirectory = entry.type == 1 ? 1 : 0;
    return 1;
}

// Asks the file adapters first if told to, and the first that knows the path fills the result.
// Otherwise it opens the path, examines it and closes it again. The result is 1 when the path was
// found.
int VfsExaminePath(const char *path, VfsPathInfo *info, int tryAdapters)
{
    std::memset(info, 0, sizeof *info);
    if (!path) return 0;
    if (tryAdapters) {
        AdapterFileInfo entry;
        PresetAdapterInfo(&entry);
        for (VfsAdapter *adapter : AdapterSnapshot(PLUGINCAPS_FILEADAPTER)) {
            // Only the plug-in's own state counts here, never a loader string.
            if (adapter->disabled || !adapter->file) continue;
            if ((adapter->fileFlags & VFS_FILEADAPTER_RESTRICTED) && !adapter->required) continue;
            if (!AdapterStat(adapter, path, &entry)) continue;
            info->isDirectory = entry.type == 1 ? 1 : 0;
            info->size = static_cast<int64_t>((static_cast<uint64_t>(entry.sizeHigh) << 32) | entry.sizeLow);
            info->flags = entry.flags;
            info->modified = entry.modified;
            info->accessed = entry.accessed;
            info->created = entry.created;
            StrCopy(info->fullPath, sizeof info->fullPath, entry.name ? entry.name : "");
            StrCopy(info->comment, sizeof info->comment, entry.comment ? entry.comment : "");
            return 1;
        }
    }
    // VFSDIR_ADAPTERS is not passed, so this open reaches only the virtual and platform routes.
    VfsDir *dir = VfsOpenDir(path, VFSDIR_READ, nullptr);
    if (!dir) return 0;
    VfsFileInfo fileInfo;
    VfsExamineDir(dir, &fileInfo);
    info->isDirectory = fileInfo.isDirectory ? 1 : 0;
    info->size = fileInfo.size;
    info->flags = fileInfo.flags;
    // A path that cannot be built leaves fullPath empty; the rest of the information is still
    // returned.
    if (!VfsDirPath(dir, info->fullPath, sizeof info->fullPath)) info->fullPath[0] = 0;
    StrCopy(info->comment, sizeof info->comment, fileInfo.comment);
    OsLocalTime(fileInfo.times, &info->modified, 1);
    OsLocalTime(fileInfo.times, &info->accessed, 0);
    info->created = info->modified;
    VfsCloseDir(dir);
    return 1;
}
