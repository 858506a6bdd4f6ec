// The dos library's set-up and shutdown with its table of 76 commands and 41 constants, the
// environment and MD5 commands, the two iterators, and the arexx library's stubs.
#include "io/dos/dos_commands.h"
#include "io/dos/md5.h"
#include "io/dos/paths.h"
#include "io/dos/raw_io.h"
#include "io/dos/reading.h"
#include "io/io.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/events/event_queue.h"
#include "kernel/registry/command_registration.h"
#include "kernel/vfs/vfs.h"
#include "platform/environment.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <string>

namespace
{

// Joins the dos commands to the VM: InitDosLibrary creates the metatables, registers commands and
// constants and hands over the two handle lists, and FreeDosLibrary takes the library down again.
// FileLines and DirectoryItems return closures over a userdata that owns an open file or
// directory; each call of NextLine or NextItem advances it. The resource is closed at the end of
// the iteration or, if a script abandons the loop, by the metatable's __gc. The functions
// registered with the VM return either the number of results they pushed or an error code.
constexpr char kFileMeta[] = "FILE*";
constexpr char kDirMeta[] = "DIR*";

// Lives inside a VM userdata. A null file means that the iteration is over.
struct LinesState {
    VfsFile *file;
};

// The directory counterpart of LinesState; token carries the scan position from one
// VfsNextDirEntry call to the next.
struct ItemsState {
    VfsDir *dir;
    int token;
};

// Runs at the end of the file and again from __gc, so the pointer must be cleared after closing;
// otherwise the collector would close the same file twice.
void CloseLines(LinesState *lines)
{
    if (lines && lines->file) VfsCloseFile(lines->file);
    if (lines) lines->file = nullptr;
}

// Follows the same rule as CloseLines: with dir cleared, a later collection finds nothing to
// close.
void CloseItems(ItemsState *items)
{
    if (items && items->dir) VfsCloseDir(items->dir);
    if (items) {
        items->dir = nullptr;
        items->token = 0;
    }
}

// __gc of an abandoned iteration.
int CollectLines(VmState *state)
{
    CloseLines(static_cast<LinesState *>(VmTestUserdataType(state, 1, kFileMeta)));
    return 0;
}

// The type test may yield no pointer, which CloseItems accepts.
int CollectItems(VmState *state)
{
    CloseItems(static_cast<ItemsState *>(VmTestUserdataType(state, 1, kDirMeta)));
    return 0;
}

// The iterator behind FileLines. Returning no values gives the script's for loop nil, which ends
// it, and a call after the end does the same because the file pointer is then null.
int NextLine(VmState *state)
{
    auto *lines = static_cast<LinesState *>(VmToUserdata(state, VmUpvalueIndex(1)));
    if (!lines || !lines->file) return 0;
    if (!VfsEof(lines->file)) {
        // Shared by all line iterators and reused for its capacity. That works because its content
        // is pushed, and thereby copied, before another call can overwrite it.
        static std::string line;
        int any = 0;
        // On a read error the file stays open in the userdata until CollectLines runs.
        if (int error = ReadLinePiece(lines->file, 1024, &line, &any)) return error;
        if (any) {
            lua_pushlstring(state, line.data(), line.size());
            return 1;
        }
    }
    // Reached at the end of the file, or when the last read found no further line.
    CloseLines(lines);
    return 0;
}

// Yields the entry's name and a table of its attributes. The name comes first because a for loop
// ends when its first value is nil.
int NextItem(VmState *state)
{
    auto *items = static_cast<ItemsState *>(VmToUserdata(state, VmUpvalueIndex(1)));
    if (!items || !items->dir) return 0;
    char *name = nullptr;
    int isDirectory = 0;
    VfsFileInfo info;
    // The scan is closed as soon as it runs out, without waiting for the garbage collector.
    if (!VfsNextDirEntry(items->dir, &items->token, &name, &isDirectory, &info)) {
        CloseItems(items);
        return 0;
    }
    lua_pushstring(state, name);
    // The table must be on top of the stack when SetAttributeFields is called, since that is where
    // the fields are stored.
    lua_newtable(state);
    char modified[64], accessed[64];
    FormatFileTimes(&info, modified, accessed);
    SetAttributeFields(state, isDirectory, info.size, info.flags, modified, accessed);
    return 2;
}

// Creates a named metatable whose __index is the table itself and whose __gc is collect. The stack
// is left as it was found.
void MakeMetatable(VmState *state, const char *name, CommandFunction collect)
{
    VmNewMetatable(state, name);
    lua_pushstring(state, "__index");
    // With the key on top, -2 is the metatable; after this push, key and value lie above it, so it
    // is at -3 for the store.
    lua_pushvalue(state, -2);
    lua_settable(state, -3);
    lua_pushstring(state, "__gc");
    VmPushCClosure(state, collect, 0);
    lua_settable(state, -3);
    // Setting the top to -2 drops one value, the metatable.
    lua_settop(state, -2);
}

// Fails before looking at any argument, so a script gets the same error however it calls these
// commands.
int ArexxUnsupported(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}

// The null row marks the end of the table and has to stay last.
const CommandTableEntry kArexxCommands[] = {
    {"RunRexxScript", ArexxUnsupported},
    {"SendRexxCommand", ArexxUnsupported},
    {"CreateRexxPort", ArexxUnsupported},
    {nullptr, nullptr},
};

} // namespace

namespace dos
{

// Returns the value and a flag, 1 or 0, so that a script can tell a variable set to an empty text
// from one that is not set.
int GetEnv(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    char *value = OsGetEnv(luaL_checklstring(state, 1, nullptr));
    lua_pushstring(state, value ? value : "");
    lua_pushnumber(state, value ? 1 : 0);
    // The text belongs to this function and may be freed only after lua_pushstring has copied it.
    MemFree(value);
    return 2;
}

int SetEnv(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const char *name = luaL_checklstring(state, 1, nullptr);
    const char *value = luaL_checklstring(state, 2, nullptr);
    // The start-up date keeps the zone the player started in, whatever TZ becomes.
    StartupDate();
    return OsSetEnv(name, value) == 0 ? 0 : ERR_SETENV;
}

int UnsetEnv(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *name = luaL_checklstring(state, 1, nullptr);
    // Must come before the removal for the same reason as in SetEnv: taking TZ away can change the
    // local zone too.
    StartupDate();
    OsUnsetEnv(name);
    return 0;
}

int MD5(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    VfsFile *file = nullptr;
    if (int error = OpenDigestFile(state, 1, &file)) return error;
    // An MD5 sum has 16 bytes, so 32 hexadecimal digits and the terminating zero.
    char digest[33];
    int error = MD5File(file, digest);
    // Closed before the error is examined, so that both outcomes release the file.
    VfsCloseFile(file);
    if (error) return error;
    lua_pushstring(state, digest);
    return 1;
}

// Opens the file at once, so a missing file is reported by this call and not by the first step of
// the loop.
int FileLines(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *name = nullptr;
    if (int error = PathArg(state, 1, &name)) return error;
    auto *lines = static_cast<LinesState *>(VmNewUserdata(state, sizeof(LinesState)));
    // The file is stored before the metatable is attached, so __gc cannot meet an unset pointer.
    // If opening fails, the userdata is left without a metatable and has nothing to close.
    lines->file = VfsOpenFile(name, VFS_READ | VFS_ADAPTERS, nullptr);
    if (!lines->file) {
        SetErrorString(name);
        return ERR_READFILE;
    }
    VmGetRegistryMetatable(state, kFileMeta);
    VmSetMetatable(state, -2);
    // Takes the userdata off the stack as upvalue 1, where NextLine looks for it. The closure thus
    // keeps the file's owner alive as long as the script holds the iterator.
    VmPushCClosure(state, NextLine, 1);
    return 1;
}

// Built like FileLines, with one more check after opening.
int DirectoryItems(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *path = nullptr;
    if (int error = PathArg(state, 1, &path)) return error;
    auto *items = static_cast<ItemsState *>(VmNewUserdata(state, sizeof(ItemsState)));
    items->dir = VfsOpenDir(path, VFSDIR_READ | VFSDIR_ADAPTERS, nullptr);
    // Has to be set before VfsCheckIsDir, which is given its address; the same token then goes on
    // to NextItem.
    items->token = 0;
    if (!items->dir) {
        SetErrorString(path);
        return ERR_LOCK2;
    }
    if (int error = VfsCheckIsDir(items->dir, &items->token)) {
        // Closed by hand, because the userdata has no metatable yet and so no __gc that would do
        // it.
        CloseItems(items);
        return error;
    }
    VmGetRegistryMetatable(state, kDirMeta);
    VmSetMetatable(state, -2);
    VmPushCClosure(state, NextItem, 1);
    return 1;
}

// Hands its argument back unchanged.
int GetAsset(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    lua_pushvalue(state, 1);
    return 1;
}

} // namespace dos

namespace
{

using namespace dos;

// In the order of the library's table.
const CommandTableEntry kDosCommands[] = {
    {"OpenFile", OpenFile},
    {"Eof", Eof},
    {"ReadChr", ReadChr},
    {"ReadLine", ReadLine},
    {"ReadString", ReadString},
    {"Seek", Seek},
    {"WriteChr", WriteChr},
    {"WriteLine", WriteLine},
    {"WriteString", WriteString},
    {"Exists", Exists},
    {"FileSize", FileSize},
    {"PathPart", PathPart},
    {"FilePart", FilePart},
    {"MakeDirectory", MakeDirectory},
    {"GetVolumeInfo", GetVolumeInfo},
    {"DeleteFile", DeleteFile},
    {"Execute", Execute},
    {"Run", Run},
    {"ChangeDirectory", ChangeDirectory},
    {"GetVolumeName", GetVolumeName},
    {"CloseFile", CloseFile},
    {"ReadDirectory", ReadDirectory},
    {"FullPath", FullPath},
    {"CopyFile", CopyFile},
    {"Rename", Rename},
    {"IsDirectory", IsDirectory},
    {"CRC32", CRC32},
    {"WriteShort", WriteShort},
    {"WriteInt", WriteInt},
    {"WriteFloat", WriteFloat},
    {"ReadShort", ReadShort},
    {"ReadInt", ReadInt},
    {"ReadFloat", ReadFloat},
    {"FilePos", FilePos},
    {"MatchPattern", MatchPattern},
    {"FlushFile", FlushFile},
    {"SetIOMode", SetIOMode},
    {"GetFileAttributes", GetFileAttributes},
    {"SetFileAttributes", SetFileAttributes},
    {"GetTempFileName", GetTempFileName},
    {"FileLength", FileLength},
    {"CompressFile", CompressFile},
    {"DecompressFile", DecompressFile},
    {"OpenDirectory", OpenDirectory},
    {"CloseDirectory", CloseDirectory},
    {"NextDirectoryEntry", NextDirectoryEntry},
    {"WriteFunction", WriteFunction},
    {"ReadFunction", ReadFunction},
    {"DefineVirtualFile", DefineVirtualFile},
    {"ReadTable", ReadTable},
    {"WriteTable", WriteTable},
    {"GetCurrentDirectory", GetCurrentDirectory},
    {"ApplyPatch", ApplyPatch},
    {"DefineVirtualFileFromString", DefineVirtualFileFromString},
    {"UndefineVirtualStringFile", UndefineVirtualStringFile},
    {"FileToString", FileToString},
    {"StringToFile", StringToFile},
    {"GetEnv", GetEnv},
    {"SetEnv", SetEnv},
    {"UnsetEnv", UnsetEnv},
    {"MD5", MD5},
    {"FileLines", FileLines},
    {"FileAttributes", FileAttributes},
    {"GetAsset", GetAsset},
    {"ReadByte", ReadByte},
    {"WriteByte", WriteByte},
    {"ReadBytes", ReadBytes},
    {"WriteBytes", WriteBytes},
    {"DirectoryItems", DirectoryItems},
    {"MoveFile", MoveFile},
    {"UseCarriageReturn", UseCarriageReturn},
    {"HaveVolume", HaveVolume},
    {"GetDirectoryEntry", GetDirectoryEntry},
    {"RewindDirectory", RewindDirectory},
    {"CountDirectoryEntries", CountDirectoryEntries},
    {"MonitorDirectory", MonitorDirectory},
    {nullptr, nullptr},
};
// 76 commands and the closing null row. A command added to or taken from the table needs this
// number changed as well.
static_assert(sizeof kDosCommands / sizeof kDosCommands[0] == 77);

// Entries without an enumerator repeat a plain number, so a change to one must be matched in the
// commands that interpret it. The FILEATTR values are single bits and can be combined: read and
// write for the user give 1 + 2 = 3.
const ConstantEntry kDosConstants[] = {
    {"FREESPACE", nullptr, 1},
    {"USEDSPACE", nullptr, 0},
    {"EOF", nullptr, -1},
    {"MODE_READWRITE", nullptr, MODE_READWRITE},
    {"MODE_WRITE", nullptr, MODE_WRITE},
    {"MODE_READ", nullptr, MODE_READ},
    {"COPYFILE_STATUS", nullptr, 0},
    {"COPYFILE_OVERWRITE", nullptr, 1},
    {"COPYFILE_UNPROTECT", nullptr, 2},
    {"MOVEFILE_UNPROTECT", nullptr, 0},
    {"MOVEFILE_COPY", nullptr, 1},
    {"MOVEFILE_DELETE", nullptr, 2},
    {"DELETEFILE_STATUS", nullptr, 0},
    {"DELETEFILE_UNPROTECT", nullptr, 1},
    {"IO_BUFFERED", nullptr, IO_BUFFERED},
    {"IO_UNBUFFERED", nullptr, IO_UNBUFFERED},
    {"FILEATTR_READ_USR", nullptr, 1},
    {"FILEATTR_WRITE_USR", nullptr, 2},
    {"FILEATTR_DELETE_USR", nullptr, 4},
    {"FILEATTR_EXECUTE_USR", nullptr, 8},
    {"FILEATTR_PURE", nullptr, 16},
    {"FILEATTR_ARCHIVE", nullptr, 32},
    {"FILEATTR_SCRIPT", nullptr, 64},
    {"FILEATTR_HIDDEN", nullptr, 128},
    {"FILEATTR_SYSTEM", nullptr, 256},
    {"FILEATTR_READ_GRP", nullptr, 512},
    {"FILEATTR_WRITE_GRP", nullptr, 1024},
    {"FILEATTR_EXECUTE_GRP", nullptr, 2048},
    {"FILEATTR_READ_OTH", nullptr, 4096},
    {"FILEATTR_WRITE_OTH", nullptr, 8192},
    {"FILEATTR_EXECUTE_OTH", nullptr, 16384},
    {"FILEATTR_READONLY", nullptr, 32768},
    {"FILEATTR_NORMAL", nullptr, 65536},
    {"DOSTYPE_FILE", nullptr, 0},
    {"DOSTYPE_DIRECTORY", nullptr, 1},
    {"SEEK_BEGINNING", nullptr, 1},
    {"SEEK_CURRENT", nullptr, 0},
    {"SEEK_END", nullptr, 2},
    {"COUNTFILES", nullptr, COUNTFILES},
    {"COUNTDIRECTORIES", nullptr, COUNTDIRECTORIES},
    {"COUNTBOTH", nullptr, COUNTBOTH},
    {nullptr, nullptr, 0},
};
// 41 constants and the closing null row.
static_assert(sizeof kDosConstants / sizeof kDosConstants[0] == 42);

} // namespace

// The metatables are made before the commands are registered, as FileLines and DirectoryItems
// fetch them by name. If registering the file list fails, the directory list is not registered.
ErrorCode InitDosLibrary(VmState *state)
{
    MakeMetatable(state, kFileMeta, CollectLines);
    MakeMetatable(state, kDirMeta, CollectItems);
    RegisterGlobalCommands(state, kDosCommands, "dos");
    RegisterConstantTable(state, kDosConstants);
    if (ErrorCode error = RegisterObjectList(&FileHandleList)) return error;
    return RegisterObjectList(&DirectoryHandleList);
}

void FreeDosLibrary(VmState *state)
{
    // Unlinking moves the head of the list on, which is what ends this loop, and it must come
    // before the record is freed because it still uses the handle.
    while (FileHandleList) {
        auto *handle = reinterpret_cast<FileHandle *>(FileHandleList);
        UnlinkFileHandle(handle);
        FreeFileHandleRecord(state, handle);
    }
    // Comes after the loop above, so that no script handle still has a temporary file open when it
    // is deleted.
    FreeTempFileList();
    while (DirectoryHandleList) {
        auto *handle = reinterpret_cast<DirectoryHandle *>(DirectoryHandleList);
        UnlinkDirectoryHandle(handle);
        FreeDirectoryHandleRecord(state, handle);
    }
    FreeDosStringFiles(state);
    FreeDosPrograms(state);
    // The library's settings start afresh for the next run in the same process.
    DosIOMode = IO_BUFFERED;
    DosCarriageReturn = 0;
}

// The commands exist so that scripts naming them get an error code and not a missing function.
ErrorCode InitArexxLibrary(VmState *state)
{
    RegisterGlobalCommands(state, kArexxCommands, "arexx");
    return 0;
}
