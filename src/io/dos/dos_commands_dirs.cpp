// The compressed-file commands and the directory-handle commands.
#include "io/dos/dos_commands.h"
#include "io/dos/paths.h"
#include "io/io.h"
#include "kernel/vfs/compress.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/process/player_records.h"
#include "kernel/process/process.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/object_data.h"
#include "kernel/vfs/vfs.h"
#include "platform/environment.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Backs the script commands that compress and expand a file and those that list, count, look up
// and monitor directories. Open directories live in one global linked list, where a command finds
// its handle again by number or by address. A handle draws its entries from a VFS scan or from a
// linked tree in memory, and the shared iterator hides the difference from the commands; a
// monitoring handle has a watcher instead. A handle has to be unlinked before its record is freed,
// because freeing leaves the list alone.
ObjectHeader *DirectoryHandleList = nullptr;

namespace
{

void FixedDates(DirectoryEntryInfo *info)
{
    info->flags = 15;
    GetDateString(info->time, sizeof info->time);
    // The length is that of time, so lastAccessTime has to be at least as large.
    std::memcpy(info->lastAccessTime, info->time, sizeof info->time);
}

// A private copy of a linked tree, so that no handle points into another's.
LinkedDirNode *CopyTree(const LinkedDirNode *tree, bool *failed)
{
    LinkedDirNode *first = nullptr, **tail = &first;
    for (const LinkedDirNode *node = tree; node && !*failed; node = node->next) {
        // The name lives behind the node, as the tree reader lays it out.
        size_t length = node->name ? std::strlen(node->name) : 0;
        // Node and name share one block: a five-letter name takes sizeof(LinkedDirNode) + 6 bytes.
        // A node without a name gets an empty string.
        auto *copy = static_cast<LinkedDirNode *>(MemAlloc(sizeof(LinkedDirNode) + length + 1, 1));
        if (!copy) {
            *failed = true;
            // The nodes copied so far stay chained from first, so they can be freed together
            // below.
            break;
        }
        *copy = *node;
        // The struct copy brought over the source's name, next and children pointers. All three
        // are replaced before the node is linked in, or freeing the copy would reach into the
        // source tree.
        copy->name = reinterpret_cast<char *>(copy + 1);
        if (length) std::memcpy(copy->name, node->name, length);
        copy->name[length] = 0;
        copy->next = nullptr;
        // A failure further down returns null here and sets the shared flag, which also ends the
        // loop at this level. Each level then frees its own nodes.
        copy->children = node->children ? CopyTree(node->children, failed) : nullptr;
        *tail = copy;
        tail = &copy->next;
    }
    if (*failed) {
        FreeLinkedDirTree(first);
        return nullptr;
    }
    return first;
}

// Takes the tree of a declared directory out of the applet record: only trees the applet
// declared are accepted, never an arbitrary pointer from a script.
bool TakeDeclaredTree(VmState *state, void *pointer, LinkedDirNode **tree)
{
    AppletRecord *applet = GetAppletRecord(state);
    if (!applet || !pointer) return false;
    for (PreprocessorObject *object = applet->declarations; object; object = object->next) {
        if (object->type != DECL_DIRECTORY || !object->record) continue;
        auto *declaration = static_cast<DirectoryDeclaration *>(object->record);
        // The script's pointer is only compared; it is not followed unless a declaration holds the
        // same one.
        if (declaration->tree != pointer) continue;
        *tree = declaration->tree;
        // Ownership moves to the caller. With this pointer cleared, a second open with the same
        // value finds no match and is refused.
        declaration->tree = nullptr;
        return true;
    }
    return false;
}

// A handle has one key: number 5 gives id 5 and a null address, while an automatic handle gets id
// 0 and its own address. The caller still has to put it into the list with Append.
DirectoryHandle *NewHandle(int automatic, int id)
{
    auto *handle = static_cast<DirectoryHandle *>(MemAlloc(sizeof(DirectoryHandle), 1));
    if (!handle) return nullptr;
    handle->header.type = OBJ_DIRECTORY;
    handle->header.id = automatic ? 0 : id;
    handle->header.handle = automatic ? handle : nullptr;
    handle->includeDirectories = 1;
    // Without this start value, freeing the record would release a reference that was never taken.
    // scan, tree and watcher are tested later without being set here, so the block has to arrive
    // zeroed.
    handle->userData = VM_REFNIL;
    return handle;
}

void Append(DirectoryHandle *handle)
{
    // For an empty list, tail still addresses the list head, so no special case is needed.
    ObjectHeader **tail = &DirectoryHandleList;
    while (*tail)
        tail = &(*tail)->next;
    *tail = &handle->header;
}

// Frees a number for reuse by closing the directory that holds it. An unused number is no error,
// and automatic handles have no number that could clash.
void CloseNumbered(VmState *state, int automatic, int id)
{
    DirectoryHandle *old = nullptr;
    if (automatic || FindDirectoryHandle(ObjectId{id, nullptr}, &old) != 0) return;
    UnlinkDirectoryHandle(old);
    FreeDirectoryHandleRecord(state, old);
}

// For the commands that work on entries. A monitoring handle has none, so it is refused here,
// while CloseDirectory looks its handle up directly and accepts both sorts.
int HandleArg(VmState *state, DirectoryHandle **handle)
{
    if (int error = FindDirectoryHandle(GetObjectIdArg(state, 1), handle)) return error;
    return (*handle)->watcher ? ERR_WRONGUSAGE : 0;
}

} // namespace

const ObjectKind<DirectoryHandle> DirectoryHandles{&DirectoryHandleList, {.notFound = ERR_FINDDIR}};

int FindDirectoryHandle(ObjectId id, DirectoryHandle **out)
{
    return DirectoryHandles.Find(nullptr, id, 0, out);
}

void UnlinkDirectoryHandle(DirectoryHandle *handle)
{
    UnlinkObject(&DirectoryHandleList, &handle->header);
    handle->header.next = nullptr;
}

// Each pointer is cleared after its release, so a second call does nothing. A tree marked
// treeShared is only forgotten, not freed, and walk goes with it because it points into the tree.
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
    // The end is remembered: further calls return 0 until RewindDirectoryHandle clears the mark.
    if (handle->atEnd) return 0;
    std::memset(info, 0, sizeof *info);
    if (handle->scan) {
        for (;;) {
            char *name = nullptr;
            int isDirectory = 0;
            VfsFileInfo entry;
            // The call works on a copy, so the handle keeps the token it got when the directory
            // was opened.
            int token = handle->scanToken;
            if (!VfsNextDirEntry(handle->scan, &token, &name, &isDirectory, &entry)) break;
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
        // walk is null both before the first node and after the last; walkStarted tells the two
        // apart. With nodes A and B the calls give A, then B, then the end, rather than A again.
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
        // On failure atEnd keeps its value, so a handle at its end stays there.
        if (int error = VfsRewindDir(handle->scan)) return error;
    } else {
        handle->walk = nullptr;
        handle->walkStarted = 0;
    }
    handle->atEnd = 0;
    return 0;
}

// Counting runs through the whole directory, so a script halfway through a listing starts again at
// the first entry afterwards.
int CountDirectoryHandleEntries(DirectoryHandle *handle, int what, int *count)
{
    *count = 0;
    if (int error = RewindDirectoryHandle(handle)) return error;
    DirectoryEntryInfo info;
    while (NextDirectoryHandleEntry(handle, &info, 0)) {
        // Both comparisons have to agree: for COUNTDIRECTORIES both are true on a directory, for
        // COUNTFILES both are false on a file. Two directories and three files give 2, 3, or 5
        // with COUNTBOTH.
        if (what == COUNTBOTH || (what == COUNTDIRECTORIES) == (info.isDirectory != 0)) ++*count;
    }
    return RewindDirectoryHandle(handle);
}

// Turns an entry name into a path. For a scan the name is simply joined to the directory's path,
// while in a tree the entry has to be found first.
int GetDirectoryHandleEntry(DirectoryHandle *handle, const char *name, char *out, size_t size)
{
    if (handle->scan) {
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
        // This is the form OpenDirectory takes apart again: handle 3 and gfx/tiles give
        // ":::3,gfx/tiles".
        int n = std::snprintf(out, size, ":::%d,%s", handle->header.id, wanted.c_str());
        // snprintf returns the length it needed without the terminator, so a result equal to size
        // already means the text was cut.
        return n >= 0 && static_cast<size_t>(n) < size ? 0 : ERR_NAMETOOLONG;
    }
    return MakeLinkedDirEntryName(node, Player.appletBlockStart, Player.appletContainer, out, size)
               ? 0
               : ERR_NAMETOOLONG;
}

void FreeDirectoryHandleRecord(VmState *state, DirectoryHandle *handle)
{
    ReleaseDirectoryHandle(handle);
    if (handle->userData != VM_REFNIL) VmUnref(state, VM_REGISTRYINDEX, handle->userData);
    FreeObjectData(state, handle->header.data);
    MemFree(handle);
}

namespace dos
{

// Returns 1 for the one number pushed, the size DeflateFile reports, or an error code with nothing
// pushed.
int CompressFile(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const char *source = nullptr;
    if (int error = PathArg(state, 1, &source)) return error;
    const char *destination = nullptr;
    if (int error = PathArg(state, 2, &destination)) return error;
    if (!source[0] || !destination[0]) return ERR_WRONGUSAGE;
    int64_t size = 0;
    if (int error = DeflateFile("VXPK", source, destination, nullptr, &size)) return error;
    lua_pushnumber(state, static_cast<double>(size));
    return 1;
}

int DecompressFile(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const char *source = nullptr;
    if (int error = PathArg(state, 1, &source)) return error;
    const char *destination = nullptr;
    if (int error = PathArg(state, 2, &destination)) return error;
    if (!source[0] || !destination[0]) return ERR_WRONGUSAGE;
    int64_t size = 0;
    if (int error = InflateFile("VXPK", source, destination, nullptr, 0, &size, nullptr, nullptr, 0))
        return error;
    lua_pushnumber(state, static_cast<double>(size));
    return 1;
}

// The source is chosen in this order: a declared tree or an empty directory, a subdirectory of
// another open handle, and last a scan through the VFS.
int OpenDirectory(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    int automatic = 0;
    int id = GetOptIntArg(state, 1, &automatic);
    const char *path = nullptr;
    if (int error = PathArg(state, 2, &path)) return error;
    char loader[256] = "";
    int recursive = 1, emptyDir = 0;
    void *entries = nullptr;
    bool haveEntries = false;
    if (lua_gettop(state) >= 3) {
        luaL_checktable(state, 3);
        GetTableStringField(state, 3, "adapter", loader, sizeof loader, nullptr);
        GetTableIntField(state, 3, "recursive", &recursive, nullptr);
        GetTableIntField(state, 3, "__emptydir", &emptyDir, nullptr);
        lua_pushstring(state, "__direntries");
        lua_gettable(state, 3);
        // haveEntries is kept apart from the pointer, so a null light userdata is refused below
        // instead of being taken as absent.
        if (lua_type(state, -1) == VM_TLIGHTUSERDATA) {
            entries = VmToUserdata(state, -1);
            haveEntries = true;
        }
        lua_settop(state, -2);
    }
    int fixedDates = 0;
    GetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, &fixedDates, 0);
    // If a later step fails, the directory that held this number before is already closed.
    CloseNumbered(state, automatic, id);

    DirectoryHandle *handle = NewHandle(automatic, id);
    if (!handle) return ERR_MEM;
    handle->includeDirectories = recursive != 0;
    handle->fixedDates = fixedDates != 0;
    // With __emptydir alone the handle gets neither scan nor tree, and the first read reports the
    // end.
    if (haveEntries || emptyDir) {
        if (haveEntries && !TakeDeclaredTree(state, entries, &handle->tree)) {
            MemFree(handle);
            return ERR_WRONGUSAGE;
        }
    } else if (std::strncmp(path, ":::", 3) == 0 && !IsChunkName(path)) {
        // ":::<id>,<path>": a subdirectory of another handle's linked tree.
        char *end = nullptr;
        // For ":::3,gfx/tiles" this gives 3 and leaves end at the comma, so end + 1 is the path to
        // look up. If end has not moved, there were no digits.
        long otherId = std::strtol(path + 3, &end, 10);
        DirectoryHandle *other = nullptr;
        int error = end == path + 3 || *end != ','
                        ? ERR_WRONGUSAGE
                        : FindDirectoryHandle(ObjectId{static_cast<int>(otherId), nullptr}, &other);
        LinkedDirNode *node = nullptr;
        if (!error) {
            node = other->tree ? FindLinkedDirNode(other->tree, end + 1, "") : nullptr;
            if (!node || !node->isDirectory) {
                SetErrorString(path);
                error = ERR_LOCK2;
            }
        }
        bool failed = false;
        // Copying from the children makes the subdirectory's contents the listing, and the copy
        // outlives the other handle. Without children the tree stays null and the listing is
        // empty.
        if (!error && node->children) {
            handle->tree = CopyTree(node->children, &failed);
            if (failed) error = ERR_MEM;
        }
        if (error) {
            MemFree(handle);
            return error;
        }
        handle->fixedDates = 1;
    } else {
        handle->scan = VfsOpenDir(path, VFSDIR_READ | VFSDIR_ADAPTERS, loader[0] ? loader : nullptr);
        if (!handle->scan) {
            MemFree(handle);
            SetErrorString(path);
            return ERR_LOCK2;
        }
        int token = 0;
        if (int error = VfsCheckIsDir(handle->scan, &token)) {
            VfsCloseDir(handle->scan);
            MemFree(handle);
            return error;
        }
        handle->scanToken = token;
    }
    // Appending comes last, so the error exits above can free the record without unlinking it.
    Append(handle);
    return automatic ? PushObjectId(state, ObjectId{0, handle}) : 0;
}

int CloseDirectory(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    DirectoryHandle *handle;
    if (int error = FindDirectoryHandle(GetObjectIdArg(state, 1), &handle)) return error;
    UnlinkDirectoryHandle(handle);
    FreeDirectoryHandleRecord(state, handle);
    return 0;
}

int NextDirectoryEntry(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    DirectoryHandle *handle;
    if (int error = HandleArg(state, &handle)) return error;
    DirectoryEntryInfo info;
    // Returning no value is how a script sees the end of the listing.
    if (!NextDirectoryHandleEntry(handle, &info, !handle->includeDirectories)) return 0;
    lua_newtable(state);
    SetTableString(state, "name", info.name);
    SetAttributeFields(state, info.isDirectory, info.size, info.flags, info.time, info.lastAccessTime);
    return 1;
}

int GetDirectoryEntry(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    DirectoryHandle *handle;
    if (int error = HandleArg(state, &handle)) return error;
    char path[kDosPathSize];
    if (int error = GetDirectoryHandleEntry(handle, luaL_checklstring(state, 2, nullptr), path, sizeof path))
        return error;
    lua_pushstring(state, path);
    return 1;
}

int RewindDirectory(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    DirectoryHandle *handle;
    if (int error = HandleArg(state, &handle)) return error;
    return RewindDirectoryHandle(handle);
}

int CountDirectoryEntries(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    DirectoryHandle *handle;
    if (int error = HandleArg(state, &handle)) return error;
    int what = lua_type(state, 2) == VM_TNONE ? COUNTFILES : VmCheckInt(state, 2);
    int count = 0;
    if (int error = CountDirectoryHandleEntries(handle, what, &count)) return error;
    lua_pushnumber(state, count);
    return 1;
}

int MonitorDirectory(VmState *state)
{
    CheckArgs(state, 2, 3, 8, 0);
    int automatic = 0;
    int id = GetOptIntArg(state, 1, &automatic);
    const char *path = nullptr;
    if (int error = PathArg(state, 2, &path)) return error;
    int userData = VM_REFNIL;
    if (lua_gettop(state) >= 3) {
        luaL_checktable(state, 3);
        GetTableRefField(state, 3, "userdata", &userData, nullptr);
    }
    CloseNumbered(state, automatic, id);
    DirectoryHandle *handle = NewHandle(automatic, id);
    if (!handle) {
        // No handle carries the reference yet, so it is released by hand. After the assignment
        // below, FreeDirectoryHandleRecord does that.
        if (userData != VM_REFNIL) VmUnref(state, VM_REGISTRYINDEX, userData);
        return ERR_MEM;
    }
    handle->userData = userData;
    Append(handle);
    // The platform makes no watcher, so the command ends as it does without one.
    handle->watcher = OsMonitorDirectory(path, handle);
    if (!handle->watcher) {
        // Unlike the failures in OpenDirectory, this one finds the handle already in the list, so
        // it has to come out first.
        UnlinkDirectoryHandle(handle);
        FreeDirectoryHandleRecord(state, handle);
        return ERR_MONITORDIR;
    }
    return automatic ? PushObjectId(state, ObjectId{0, handle}) : 0;
}

} // namespace dos
