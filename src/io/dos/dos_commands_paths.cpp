// The path commands: existence and sizes, path parts, volumes, the current directory,
// directory listings, renaming, patterns, checksums, temporary names and file attributes.
#include "io/dos/dos_commands.h"
#include "io/dos/paths.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The name argument with linked names resolved, copied (the resolver's buffer is shared):
// 0, or 1373 for a name that does not fit.
int LinkedNameArg(VmState *state, int index, char (&name)[kDosPathSize])
{
    // The parameter is a reference to an array, so sizeof name gives kDosPathSize here. With a
    // plain char pointer it would give the size of the pointer.
    return StrCopy(name, sizeof name, ResolveLinkedFileArg(state, index, 0, nullptr)) ? 0 : ERR_NAMETOOLONG;
}

// Expects the target table on top of the stack: both callers push a new one right before the call.
// The two times are turned into text first, because SetAttributeFields takes them as strings.
void SetInfoFields(VmState *state, const VfsFileInfo &info)
{
    char modified[64], accessed[64];
    FormatFileTimes(&info, modified, accessed);
    SetAttributeFields(state, info.isDirectory, info.size, info.flags, modified, accessed);
}

// Sorts t[0..n-1] of the table at index by the script's less-than.
void SortNames(VmState *state, int table, std::vector<std::string> *names)
{
    // Both names are pushed for each comparison and removed again by lua_settop(-3), so the stack
    // is level however many comparisons the sort makes.
    std::sort(names->begin(), names->end(), [state](const std::string &a, const std::string &b) {
        lua_pushlstring(state, a.data(), a.size());
        lua_pushlstring(state, b.data(), b.size());
        int less = VmLessThan(state, -2, -1, 0);
        lua_settop(state, -3);
        return less != 0;
    });
    // Storing starts at index 0. The table index has to be absolute, since a relative one would
    // shift with the name pushed on each turn.
    for (size_t i = 0; i < names->size(); ++i) {
        lua_pushlstring(state, (*names)[i].data(), (*names)[i].size());
        VmRawSetIndex(state, table, static_cast<int>(i));
    }
}

} // namespace

void SetAttributeFields(VmState *state, int isDirectory, int64_t size, uint32_t flags, const char *time,
                        const char *lastAccessTime)
{
    SetTableInt(state, "type", isDirectory ? 1 : 0);
    // A directory gets no "size" field at all, so a script has to look at "type" first. The size
    // becomes a double, which is exact up to 2^53 bytes.
    if (!isDirectory) SetTableNumber(state, "size", static_cast<double>(size));
    SetTableNumber(state, "flags", flags);
    SetTableString(state, "time", time);
    SetTableString(state, "lastaccesstime", lastAccessTime);
}

namespace dos
{

// As in the other commands, the int returned is either the count of results pushed or a nonzero
// ERR_ code. A missing path is no error here: it gives the result 0.
int Exists(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    char name[kDosPathSize];
    if (int error = LinkedNameArg(state, 1, name)) return error;
    VfsPathInfo info;
    // An empty name answers 0 without a look at the file system. Files and directories both count
    // as existing.
    lua_pushnumber(state, name[0] && VfsExaminePath(name, &info, 1) ? 1 : 0);
    return 1;
}

// Makes the same test as Exists, but takes its argument through PathArg, without the linked name
// lookup.
int HaveVolume(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *name = nullptr;
    if (int error = PathArg(state, 1, &name)) return error;
    VfsPathInfo info;
    lua_pushnumber(state, name[0] && VfsExaminePath(name, &info, 1) ? 1 : 0);
    return 1;
}

int FileSize(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    char name[kDosPathSize];
    if (int error = LinkedNameArg(state, 1, name)) return error;
    VfsPathInfo info;
    // The structure is read below only when found is true, because VfsExaminePath does not run for
    // an empty name.
    bool found = name[0] && VfsExaminePath(name, &info, 1);
    // -1 stands for an empty name, a missing path and a directory alike, which keeps it apart from
    // 0, the size of an empty file.
    lua_pushnumber(state, found && !info.isDirectory ? static_cast<double>(info.size) : -1);
    return 1;
}

int IsDirectory(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    char name[kDosPathSize];
    if (int error = LinkedNameArg(state, 1, name)) return error;
    VfsPathInfo info;
    // A missing path is an error here, unlike in Exists and FileSize, so that a script cannot
    // mistake it for a plain file, which gives 0.
    if (!name[0] || !VfsExaminePath(name, &info, 1)) return ERR_STAT;
    lua_pushnumber(state, info.isDirectory ? 1 : 0);
    return 1;
}

int PathPart(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *path = nullptr;
    if (int error = PathArg(state, 1, &path)) return error;
    // A chunk name carries an offset, a size and a container instead of a plain path, so it is
    // refused before it is split.
    if (IsChunkName(path)) return ERR_WRONGUSAGE;
    char part[kDosPathSize];
    GetPathPart(path, part, sizeof part);
    lua_pushstring(state, part);
    return 1;
}

// The argument is read as a plain string, not through PathArg, and a chunk name is accepted here,
// unlike in PathPart.
int FilePart(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    lua_pushstring(state, GetDisplayFilePart(luaL_checklstring(state, 1, nullptr)));
    return 1;
}

int FullPath(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    char path[kDosPathSize];
    // The join happens in place: the first part is copied into the buffer and AddPathPart extends
    // it there. The || keeps this order, so the second part is added only after the first one
    // fitted. Either overflow gives ERR_NAMETOOLONG and no shortened path.
    if (!StrCopy(path, sizeof path, luaL_checklstring(state, 1, nullptr)) ||
        !AddPathPart(path, luaL_checklstring(state, 2, nullptr), sizeof path))
        return ERR_NAMETOOLONG;
    lua_pushstring(state, path);
    return 1;
}

int GetVolumeName(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *path = nullptr;
    if (int error = PathArg(state, 1, &path)) return error;
    // An empty path is refused before the platform is asked about it.
    if (!path[0]) return ERR_WRONGUSAGE;
    char name[256];
    OsVolumeName(path, name, sizeof name);
    lua_pushstring(state, name);
    return 1;
}

int GetVolumeInfo(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const char *path = nullptr;
    if (int error = PathArg(state, 1, &path)) return error;
    int kind = VmCheckInt(state, 2);
    if (!path[0]) return ERR_WRONGUSAGE;
    uint64_t first = 0, second = 0;
    if (int error = OsVolumeInfo(path, &first, &second)) return error;
    // Kind 1 selects the first value and any other number the second, so an unknown kind is no
    // error. Values above 2^53 are rounded when they become doubles.
    lua_pushnumber(state, static_cast<double>(kind == 1 ? first : second));
    return 1;
}

int GetCurrentDirectory(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    char path[kDosPathSize];
    GetCurrentDirName(path, sizeof path);
    lua_pushstring(state, path);
    return 1;
}

int ChangeDirectory(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *path = luaL_checklstring(state, 1, nullptr);
    int error = SetCurrentDirectory(path);
    // The path is attached to a failure for the error message, except for ERR_NOTADIR, which is
    // returned without it.
    if (error && error != ERR_NOTADIR) SetErrorString(path);
    return error;
}

int MakeDirectory(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *path = nullptr;
    if (int error = PathArg(state, 1, &path)) return error;
    if (!path[0]) return ERR_WRONGUSAGE;
    // The path is recorded before the attempt, so that a failure returned straight from the next
    // line already has its name.
    SetErrorString(path);
    return MakeDirectoryPath(path);
}

// Fills the script's own tables, files into argument 2 and directories into argument 3, and
// returns both counts. With the files a and b, the first table gets [0]=a, [1]=b and [2]="", and
// the first result is 2.
int ReadDirectory(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    const char *path = nullptr;
    if (int error = PathArg(state, 1, &path)) return error;
    luaL_checktable(state, 2);
    luaL_checktable(state, 3);
    // Sorting is on when the fourth argument is absent and off when it is 0. Only absence gives
    // the default: an explicit nil goes to VmCheckNumber.
    int sort = lua_type(state, 4) == VM_TNONE ? 1 : VmCheckNumber(state, 4) != 0;
    SetErrorString(path);
    VfsDir *dir = VfsOpenDir(path, VFSDIR_READ | VFSDIR_ADAPTERS, nullptr);
    if (!dir) return ERR_LOCK2;
    int token = 0;
    // The token filled in here is the position that VfsNextDirEntry continues from, so this check
    // has to come before the loop. On failure the directory still has to be closed.
    if (int error = VfsCheckIsDir(dir, &token)) {
        VfsCloseDir(dir);
        return error;
    }
    // The names are gathered in C++ memory and the directory is closed before the script's tables
    // are touched, so no VM call below runs with it open.
    std::vector<std::string> files, directories;
    char *name = nullptr;
    int isDirectory = 0;
    while (VfsNextDirEntry(dir, &token, &name, &isDirectory, nullptr))
        (isDirectory ? directories : files).emplace_back(name);
    VfsCloseDir(dir);
    for (int table = 2; table <= 3; ++table) {
        std::vector<std::string> &names = table == 2 ? files : directories;
        // SortNames also stores the names. The other branch stores them in the order in which the
        // directory listed them.
        if (sort) {
            SortNames(state, table, &names);
        } else {
            for (size_t i = 0; i < names.size(); ++i) {
                lua_pushlstring(state, names[i].data(), names[i].size());
                VmRawSetIndex(state, table, static_cast<int>(i));
            }
        }
        // The empty string after the last name marks the end of the list. The table is not emptied
        // beforehand, so entries from an earlier, longer listing can still follow it. The marker
        // is not part of the returned count.
        lua_pushstring(state, "");
        VmRawSetIndex(state, table, static_cast<int>(names.size()));
    }
    lua_pushnumber(state, static_cast<double>(files.size()));
    lua_pushnumber(state, static_cast<double>(directories.size()));
    return 2;
}

int Rename(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const char *oldName = nullptr;
    if (int error = PathArg(state, 1, &oldName)) return error;
    const char *newArg = nullptr;
    if (int error = PathArg(state, 2, &newArg)) return error;
    if (!oldName[0] || !newArg[0] || IsChunkName(oldName) || IsChunkName(newArg)) return ERR_WRONGUSAGE;
    // Only the last part of the second argument is used and a directory in it is ignored. Renaming
    // dir/a.txt to other/b.txt gives dir/b.txt, so this command does not move files between
    // directories.
    const char *newFile = GetFilePart(newArg);
    // A second argument that ends in a separator has no file part, which would leave the bare
    // directory as the new name.
    if (!newFile[0]) return ERR_WRONGUSAGE;
    char newName[kDosPathSize];
    // The new name stays in the old name's directory.
    if (!GetPathPart(oldName, newName, sizeof newName) || !StrAppend(newName, sizeof newName, newFile))
        return ERR_NAMETOOLONG;
    return OsRenameFile(oldName, newName) ? 0 : ERR_RENAME;
}

int MatchPattern(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const char *name = luaL_checklstring(state, 1, nullptr);
    // The pattern list is the script's second argument but the first one of the call. A negative
    // result becomes ERR_WRONGUSAGE and any other is passed to the script unchanged.
    int result = MatchPatternList(luaL_checklstring(state, 2, nullptr), name);
    if (result < 0) return ERR_WRONGUSAGE;
    lua_pushnumber(state, result);
    return 1;
}

int CRC32(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    VfsFile *file = nullptr;
    if (int error = OpenDigestFile(state, 1, &file)) return error;
    uint32_t crc = 0;
    int error = Crc32File(file, &crc);
    // Closed before the error is looked at, so that both outcomes release the file.
    VfsCloseFile(file);
    if (error) return error;
    // The checksum is unsigned and fits a double exactly, so the script sees 0 to 4294967295 and
    // no negative number.
    lua_pushnumber(state, crc);
    return 1;
}

int GetTempFileName(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    char path[kDosPathSize];
    if (int error = MakeTempFileName(nullptr, path, sizeof path)) return error;
    lua_pushstring(state, path);
    return 1;
}

// Tries the name as a directory first and as a file second. Both ways fill the same info and
// fullPath, from which the result table is built at the end.
int GetFileAttributes(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    char name[kDosPathSize];
    if (int error = LinkedNameArg(state, 1, name)) return error;
    char loader[256] = "";
    if (lua_type(state, 2) != VM_TNONE) StrCopy(loader, sizeof loader, luaL_checklstring(state, 2, nullptr));
    // An empty loader name counts as no loader, the same as leaving out the argument.
    const char *loaderArg = loader[0] ? loader : nullptr;
    // Cleared first, so that a field which is not filled in below reads as zero.
    VfsFileInfo info{};
    char fullPath[kDosPathSize] = "";
    if (VfsDir *dir = VfsOpenDir(name, VFSDIR_READ | VFSDIR_ADAPTERS, loaderArg)) {
        VfsExamineDir(dir, &info);
        if (!VfsDirPath(dir, fullPath, sizeof fullPath)) fullPath[0] = 0;
        VfsCloseDir(dir);
    } else {
        VfsFile *file = VfsOpenFile(name, VFS_READ | VFS_ADAPTERS, loaderArg);
        if (!file) {
            SetErrorString(name);
            return ERR_READFILE;
        }
        int ok = VfsStatFile(file, &info);
        // The path is copied while the file is still open, because info holds only a pointer to
        // it.
        if (ok && info.path) StrCopy(fullPath, sizeof fullPath, info.path);
        VfsCloseFile(file);
        // The outcome was kept in ok so that the file is closed on failure too.
        if (!ok) {
            SetErrorString(name);
            return ERR_EXAMINE;
        }
    }
    // Judged by the resolved name: a program file linked into the applet has an ordinary name in
    // the script but resolves to a chunk name.
    int isVirtual = IsChunkName(name);
    lua_newtable(state);
    SetInfoFields(state, info);
    // For a virtual file the script gets back the name it passed in, not the chunk name that the
    // lookup made of it.
    SetTableString(state, "path", isVirtual ? luaL_checklstring(state, 1, nullptr) : fullPath);
    SetTableInt(state, "virtual", isVirtual ? 1 : 0);
    return 1;
}

int FileAttributes(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    FileHandle *handle;
    if (int error = FindFileHandle(GetObjectIdArg(state, 1), &handle)) return error;
    VfsFileInfo info{};
    if (!VfsStatFile(handle->file, &info)) return ERR_STAT;
    // These are the flags of the open file, separate from info.flags, which SetInfoFields stores
    // as "flags". Bit 1 becomes "streaming" and bit 2 "noseek".
    uint32_t flags = VfsFileFlags(handle->file);
    lua_newtable(state);
    SetInfoFields(state, info);
    // The pointer can be used without a copy, since the handle's file stays open throughout. A
    // file without a path gives an empty string.
    SetTableString(state, "path", info.path ? info.path : "");
    SetTableInt(state, "streaming", flags & 1 ? 1 : 0);
    SetTableInt(state, "noseek", flags & 2 ? 1 : 0);
    return 1;
}

int SetFileAttributes(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const char *name = nullptr;
    if (int error = PathArg(state, 1, &name)) return error;
    luaL_checktable(state, 2);
    if (IsChunkName(name)) return ERR_WRONGUSAGE;
    SetErrorString(name);
    VfsDir *dir = VfsOpenDir(name, VFSDIR_READ, nullptr);
    if (!dir) return ERR_LOCK2;
    // The present attributes are read first because OsSetFileDate takes both times at once, and a
    // time that the script leaves out has to keep its old value.
    VfsFileInfo info{};
    VfsExamineDir(dir, &info);
    VfsCloseDir(dir);
    uint32_t flags = 0;
    // The have variables tell an absent field from one set to 0 or to an empty string. Absent
    // fields leave the attribute alone.
    int haveFlags = 0;
    GetTableUIntField(state, 2, "flags", &flags, &haveFlags);
    char modified[64] = "", accessed[64] = "";
    int haveModified = 0, haveAccessed = 0;
    GetTableStringField(state, 2, "time", modified, sizeof modified, &haveModified);
    GetTableStringField(state, 2, "lastaccesstime", accessed, sizeof accessed, &haveAccessed);
    if (haveFlags && !OsSetProtection(name, flags)) return ERR_SETFILEATTR;
    // Slot 0 is the last access and slot 1 the modification, matching the last argument of the
    // OsMakeTime calls below. Each given date overwrites its own slot.
    time_t times[2] = {info.times[0], info.times[1]};
    DateTimeRecord date;
    if (haveModified && (!ParseFileDateString(modified, &date) || !OsMakeTime(&date, times, 1)))
        return ERR_INVALIDDATE;
    if (haveAccessed && (!ParseFileDateString(accessed, &date) || !OsMakeTime(&date, times, 0)))
        return ERR_INVALIDDATE;
    // Without a date field in the table the file's times are not written at all.
    if ((haveModified || haveAccessed) && !OsSetFileDate(name, times)) return ERR_SETFILEDATE;
    return 0;
}

} // namespace dos
