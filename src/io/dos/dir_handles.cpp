// Directory handles: scans of the file layer and walks of linked trees.
#include "io/dos/dir_handles.h"

#include "io/dos/paths.h"
#include "kernel/error_codes.h"
#include "kernel/errors.h"
#include "kernel/player.h"
#include "kernel/strutil.h"
#include "kernel/vfs.h"
#include "platform/os.h"

#include <cstdio>
#include <cstring>
#include <string>

// Each handle takes its entries from one of two sources: an open scan of the file layer, or a
// linked tree walked in memory. NextDirectoryHandleEntry hides the difference and records the end
// in atEnd; RewindDirectoryHandle clears that mark, and counting is built on these two. Handles
// are chained through their headers in DirectoryHandleList. Unlinking and releasing are separate
// steps, and neither frees the record itself.
ObjectHeader *DirectoryHandleList = nullptr;

namespace
{

const ObjectKindInfo kDirectoryKind = {ERR_FINDDIR, nullptr, nullptr};

// 15 is 1 + 2 + 4 + 8, the user's read, write, delete and execute bits of the FILEATTR constants.
void FixedDates(DirectoryEntryInfo *info)
{
    info->flags = 15;
    GetDateString(info->time, sizeof info->time);
    std::memcpy(info->lastAccessTime, info->time, sizeof info->time);
}

} // namespace

int FindDirectoryHandle(ObjectId id, DirectoryHandle **out)
{
    ObjectHeader *found = nullptr;
    // The cast below works because the header is the first member of DirectoryHandle.
    int error = LookupObject(DirectoryHandleList, id, 0, kDirectoryKind, &found);
    *out = reinterpret_cast<DirectoryHandle *>(found);
    return error;
}

void UnlinkDirectoryHandle(DirectoryHandle *handle)
{
    // Walking the links instead of the nodes lets the head of the list be removed like any other
    // handle.
    for (ObjectHeader **link = &DirectoryHandleList; *link; link = &(*link)->next) {
        if (*link == &handle->header) {
            *link = handle->header.next;
            break;
        }
    }
    handle->header.next = nullptr;
}

// Each member is cleared once it is given up, so a second call finds nothing left to release. A
// shared tree is only forgotten, as its owner still uses it.
void ReleaseDirectoryHandle(DirectoryHandle *handle)
{
    if (handle->watcher) OsStopMonitorDirectory(handle->watcher);
    handle->watcher = nullptr;
    if (handle->scan) VfsCloseDir(handle->scan);
    handle->scan = nullptr;
    handle->scanToken = 0;
    if (handle->tree && !handle->treeShared) FreeLinkedDirTree(handle->tree);
    handle->tree = handle->walk = nullptr;
}

int NextDirectoryHandleEntry(DirectoryHandle *handle, DirectoryEntryInfo *info, int skipDirectories)
{
    // Once the end is reached it stays so until a rewind, and info is left untouched.
    if (handle->atEnd) return 0;
    std::memset(info, 0, sizeof *info);
    if (handle->scan) {
        for (;;) {
            char *name = nullptr;
            int isDirectory = 0;
            VfsFileInfo entry;
            int token = handle->scanToken;
            if (!VfsNextDirEntry(handle->scan, &token, &name, &isDirectory, &entry)) break;
            // Skipping applies to scans only; a tree walk reports its directories regardless.
            if (isDirectory && skipDirectories) continue;
            info->name = name;
            info->isDirectory = isDirectory;
            info->size = isDirectory ? 0 : entry.size;
            info->flags = entry.flags;
            if (handle->fixedDates)
                FixedDates(info);
            else
                FormatFileTimes(&entry, info->time, info->lastAccessTime);
            return 1;
        }
    } else if (handle->tree) {
        // walkStarted tells a walk not yet begun from one past its last node, since walk is null
        // in both cases.
        LinkedDirNode *node = handle->walkStarted ? handle->walk : handle->tree;
        handle->walkStarted = 1;
        if (node) {
            handle->walk = node->next;
            info->name = node->name;
            info->isDirectory = node->isDirectory ? 1 : 0;
            info->size = node->isDirectory ? 0 : node->size;
            FixedDates(info);
            return 1;
        }
    }
    handle->atEnd = 1;
    return 0;
}

int RewindDirectoryHandle(DirectoryHandle *handle)
{
    if (handle->scan) {
        // A failed rewind returns before atEnd is cleared.
        if (int error = VfsRewindDir(handle->scan)) return error;
    } else {
        handle->walk = nullptr;
        handle->walkStarted = 0;
    }
    handle->atEnd = 0;
    return 0;
}

int CountDirectoryHandleEntries(DirectoryHandle *handle, int what, int *count)
{
    *count = 0;
    // The caller's position is lost: after a successful count the handle stands at its first
    // entry.
    if (int error = RewindDirectoryHandle(handle)) return error;
    DirectoryEntryInfo info;
    while (NextDirectoryHandleEntry(handle, &info, 0)) {
        // For COUNTFILES the first comparison is false, so it matches just the entries whose
        // isDirectory is 0.
        if (what == COUNTBOTH || (what == COUNTDIRECTORIES) == (info.isDirectory != 0)) ++*count;
    }
    return RewindDirectoryHandle(handle);
}

int GetDirectoryHandleEntry(DirectoryHandle *handle, const char *name, char *out, size_t size)
{
    if (handle->scan) {
        // Only the path is put together here; whether the entry exists is not looked at.
        if (!VfsDirPath(handle->scan, out, size) || !AddPathPart(out, name, size)) return ERR_NAMETOOLONG;
        return 0;
    }
    std::string wanted(name);
    for (char &c : wanted)
        if (c == '\\') c = '/';
    LinkedDirNode *node = handle->tree ? FindLinkedDirNode(handle->tree, wanted.c_str(), "") : nullptr;
    if (!node) {
        SetErrorString(name);
        return ERR_READFILE;
    }
    if (node->isDirectory) {
        // For handle 3 and the name "a\b" this gives ":::3,a/b", eight characters, so size must be
        // at least 9. snprintf returns the length it needed, which shows a cut result.
        int n = std::snprintf(out, size, ":::%d,%s", handle->header.id, wanted.c_str());
        return n >= 0 && static_cast<size_t>(n) < size ? 0 : ERR_NAMETOOLONG;
    }
    return MakeLinkedDirEntryName(node, Player.appletBlockStart, Player.appletContainer, out, size)
               ? 0
               : ERR_NAMETOOLONG;
}
