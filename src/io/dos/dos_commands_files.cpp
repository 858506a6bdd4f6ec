// The file-handle commands: opening and closing, reading and writing bytes, numbers,
// characters, strings and lines, seeking, and the two I/O settings.
#include "io/dos/dos_commands.h"
#include "io/dos/paths.h"
#include "io/dos/raw_io.h"
#include "io/dos/reading.h"
#include "io/io.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/message_ids.h"
#include "common/text_encoding.h"
#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "kernel/registry/object_data.h"
#include "kernel/vfs/vfs.h"
#include "libs/string/strings_engine.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

// Carries out the script commands on open files: opening, closing, positioning, and reading or
// writing numbers, characters, strings and lines. Open files form one global linked list; commands
// look their handle up there, and those that read or write data also check that the open mode
// permits the direction. Data then passes through the raw byte routines or the character and line
// helpers to the VFS file. Closing takes two steps, UnlinkFileHandle and then
// FreeFileHandleRecord. A command returns an error code, or else how many results it pushed.
ObjectHeader *FileHandleList = nullptr;

namespace
{

// The handle of argument 1, checked for the direction; failures are the command's result.
int HandleArg(VmState *state, int forWriting, FileHandle **handle)
{
    return FindFileHandleFor(GetObjectIdArg(state, 1), forWriting, handle);
}

int EncodingArg(VmState *state, int index)
{
    return lua_type(state, index) == VM_TNONE ? DefaultStringEncoding : VmCheckInt(state, index);
}

int OptFlag(VmState *state, int index)
{
    return lua_type(state, index) == VM_TNONE ? 0 : (VmCheckNumber(state, index) != 0);
}

// A count of bytes or characters: negative as 0, huge values saturated; NaN and infinities
// are refused (0 would mean the whole text).
int64_t CountArg(VmState *state, int index)
{
    if (lua_type(state, index) == VM_TNONE) return 0;
    double d = VmCheckFiniteNumber(state, index);
    if (!(d > 0)) return 0;
    // 3.9 gives 3 and 1e19 gives INT64_MAX. The limit lies just below 2^63, so the cast never
    // meets a value it cannot represent.
    return d >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(d);
}

// Integers take the byte-order flag as argument 2. Floats have their size there, so the flag moves
// to argument 3 and the size passed in by the caller is replaced.
int ReadNumber(VmState *state, int size, bool isFloat)
{
    CheckArgs(state, 1, isFloat ? 3 : 2, 0, 0);
    FileHandle *handle;
    if (int error = HandleArg(state, 0, &handle)) return error;
    int littleIndex = 2;
    if (isFloat) {
        size = lua_type(state, 2) == VM_TNONE ? 8 : VmCheckInt(state, 2);
        // Only these two sizes pass, which keeps the read inside bytes[8] and fits the two float
        // types decoded below.
        if (size != 4 && size != 8) return ERR_WRONGUSAGE;
        littleIndex = 3;
    }
    uint8_t bytes[8];
    // The memcpy calls below take the bytes in the machine's own order, so any swapping the flag
    // asks for has to happen in this call.
    if (int error = ReadRawBytes(handle->file, bytes, 0, static_cast<size_t>(size),
                                 OptFlag(state, littleIndex), nullptr))
        return error;
    double value;
    if (isFloat && size == 4) {
        float f;
        std::memcpy(&f, bytes, 4);
        value = f;
    } else if (isFloat) {
        std::memcpy(&value, bytes, 8);
    } else if (size == 2) {
        // Two bytes are taken as unsigned and four as signed: FF FF gives 65535, but FF FF FF FF
        // gives -1.
        uint16_t v;
        std::memcpy(&v, bytes, 2);
        value = v;
    } else {
        int32_t v;
        std::memcpy(&v, bytes, 4);
        value = v;
    }
    lua_pushnumber(state, value);
    return 1;
}

// Mirrors ReadNumber, with the optional arguments one place later because argument 2 is the value.
int WriteNumber(VmState *state, int size, bool isFloat)
{
    CheckArgs(state, 2, isFloat ? 4 : 3, 0, 0);
    FileHandle *handle;
    if (int error = HandleArg(state, 1, &handle)) return error;
    int littleIndex = 3;
    double number = VmCheckNumber(state, 2);
    if (isFloat) {
        size = lua_type(state, 3) == VM_TNONE ? 8 : VmCheckInt(state, 3);
        if (size != 4 && size != 8) return ERR_WRONGUSAGE;
        littleIndex = 4;
    }
    uint8_t bytes[8];
    if (isFloat && size == 4) {
        float f = static_cast<float>(number);
        std::memcpy(bytes, &f, 4);
    } else if (isFloat) {
        std::memcpy(bytes, &number, 8);
    } else {
        // Going through an unsigned type makes the narrowing below plain modulo arithmetic: 65537
        // is written as the short 1, and -1 as FF FF, which ReadShort returns as 65535.
        uint32_t v = static_cast<uint32_t>(VmCheckInt(state, 2));
        if (size == 2) {
            uint16_t s = static_cast<uint16_t>(v);
            std::memcpy(bytes, &s, 2);
        } else {
            std::memcpy(bytes, &v, 4);
        }
    }
    return WriteRawBytes(handle->file, bytes, 0, static_cast<size_t>(size), OptFlag(state, littleIndex),
                         nullptr);
}

// The reused buffer of the line and string reads; a large one is given back after use.
std::string ScratchText;

std::string &Scratch()
{
    // Clearing a string normally keeps its capacity, so a buffer grown past 1 MiB is swapped for
    // an empty one at the next use. The buffer is shared, so its contents last only until the next
    // of these reads.
    if (ScratchText.capacity() > (1u << 20)) std::string().swap(ScratchText);
    return ScratchText;
}

// A missing or zero length asks for the rest of the file. A positive one counts characters when
// encoding is 1 and bytes otherwise.
int ReadStringCommon(VmState *state, int encoding, int maxArgs)
{
    CheckArgs(state, 1, maxArgs, 0, 0);
    FileHandle *handle;
    if (int error = HandleArg(state, 0, &handle)) return error;
    int64_t length = CountArg(state, 2);
    std::string &text = Scratch();
    text.clear();
    if (encoding == 1 && length > 0) {
        // Characters, one at a time, byte-order marks dropped.
        char character[5];
        for (int64_t i = 0; i < length; ++i) {
            int bytes = 0;
            // An error part of the way gives no result, although the characters before it have
            // already been taken from the file.
            if (int error = ReadUtf8Char(handle->file, character, &bytes)) return error;
            text.append(character, static_cast<size_t>(bytes));
        }
        lua_pushlstring(state, text.data(), text.size());
        return 1;
    }
    bool toTheEnd = false;
    if (length == 0) {
        int64_t size = VfsFileSize(handle->file);
        // Seeking by 0 just reports the position. With size 100 and position 40, 60 bytes remain;
        // at or past the end the difference is not positive and the result is an empty string.
        int64_t position = VfsSeek(handle->file, 0, VFS_SEEK_CURRENT);
        // A file that cannot tell its size is read to its end.
        toTheEnd = size < 0;
        length = size >= 0 && position >= 0 ? size - position : 0;
    }
    if (toTheEnd) {
        if (int error = DosReadRest(handle->file, &text)) return error;
    } else if (length <= 0) {
        lua_pushstring(state, "");
        return 1;
    } else {
        // More than 2 GiB is refused before an allocation is tried. A failed resize ends in the
        // same error, so its exception does not run on into the VM.
        if (static_cast<uint64_t>(length) > (static_cast<uint64_t>(1) << 31)) return ERR_MEM;
        try {
            text.resize(static_cast<size_t>(length));
        } catch (const std::bad_alloc &) {
            return ERR_MEM;
        }
        if (int error = ReadRawBytes(handle->file, text.data(), 1, text.size(), 0, nullptr)) return error;
    }
    // With encoding 1 this point is reached only when no positive length was given. A leading
    // byte-order mark is left out: EF BB BF followed by "Hi" is five bytes, of which two are
    // pushed.
    size_t skip = encoding == 1 && text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    lua_pushlstring(state, text.data() + skip, text.size() - skip);
    return 1;
}

int WriteText(VmState *state, FileHandle *handle, const char *bytes, size_t count)
{
    return WriteRawBytes(handle->file, bytes, 1, count, 0, nullptr);
}

} // namespace

const ObjectKind<FileHandle> FileHandles{&FileHandleList, {.notFound = ERR_FINDFILE}};

int FindFileHandle(ObjectId id, FileHandle **out)
{
    return FileHandles.Find(nullptr, id, 0, out);
}

// A MODE_READWRITE handle passes in both directions. *out is filled even when the direction is
// refused, so callers have to go by the return value.
int FindFileHandleFor(ObjectId id, int forWriting, FileHandle **out)
{
    if (int error = FindFileHandle(id, out)) return error;
    if (forWriting && (*out)->mode == MODE_READ) return ERR_READONLY;
    if (!forWriting && (*out)->mode == MODE_WRITE) return ERR_WRITEONLY;
    return 0;
}

// Closes the file but leaves the record for FreeFileHandleRecord. The result is false when the
// close failed; a handle without a file counts as closed.
int UnlinkFileHandle(FileHandle *handle)
{
    UnlinkObject(&FileHandleList, &handle->header);
    handle->header.next = nullptr;
    int ok = handle->file ? VfsCloseFile(handle->file) : 1;
    handle->file = nullptr;
    return ok;
}

void FreeFileHandleRecord(VmState *state, FileHandle *handle)
{
    FreeObjectData(state, handle->header.data);
    MemFree(handle);
}

// The directory commands use this too. *path points at the script's own string, so it holds only
// while that string stays alive on the stack, and it is set even when the path is refused.
int PathArg(VmState *state, int index, const char **path)
{
    *path = luaL_checklstring(state, index, nullptr);
    return DosPathFits(*path) ? 0 : ERR_NAMETOOLONG;
}

// On success the caller owns the open file and has to close it.
int OpenDigestFile(VmState *state, int index, VfsFile **file)
{
    const char *name = nullptr;
    if (int error = PathArg(state, index, &name)) return error;
    if (!name[0]) return ERR_WRONGUSAGE;
    *file = VfsOpenFile(name, VFS_READ | VFS_ADAPTERS, nullptr);
    if (*file) return 0;
    SetErrorString(name);
    return ERR_READFILE;
}

// The file is only lent: it still belongs to the handle and is closed with it. On failure *file
// stays null.
ErrorCode FindFileHandleFile(ObjectId id, int forWriting, VfsFile **file)
{
    *file = nullptr;
    FileHandle *handle;
    if (int error = FindFileHandleFor(id, forWriting, &handle)) return error;
    *file = handle->file;
    return 0;
}

ErrorCode TransferFileBytes(VfsFile *file, void *bytes, size_t count, int forWriting)
{
    if (forWriting) return WriteRawBytes(file, bytes, 1, count, 0, nullptr);
    return ReadRawBytes(file, bytes, 1, count, 0, nullptr);
}

namespace dos
{

// Arguments are checked first, then a handle with the same number is closed, and only then is the
// file opened, so a usage error leaves the old handle untouched.
int OpenFile(VmState *state)
{
    CheckArgs(state, 2, 4, 0, 0);
    int automatic = 0;
    int id = GetOptIntArg(state, 1, &automatic);
    int mode = lua_type(state, 3) == VM_TNONE ? MODE_READ : VmCheckInt(state, 3);
    int access;
    char name[kDosPathSize];
    const char *given;
    switch (mode) {
    case MODE_READ:
        access = FILE_ACCESS_READ;
        // Only reading goes through ResolveLinkedFileArg; the two writing modes take the argument
        // as a plain name.
        given = ResolveLinkedFileArg(state, 2, 0, nullptr);
        break;
    case MODE_WRITE:
        access = FILE_ACCESS_WRITE;
        given = luaL_checklstring(state, 2, nullptr);
        break;
    case MODE_READWRITE:
        access = FILE_ACCESS_READWRITE;
        given = luaL_checklstring(state, 2, nullptr);
        break;
    default:
        return ERR_WRONGUSAGE;
    }
    if (!given[0]) return ERR_WRONGUSAGE;
    if (!StrCopy(name, sizeof name, given)) return ERR_NAMETOOLONG;
    char loader[256] = "";
    if (lua_gettop(state) >= 4) {
        luaL_checktable(state, 4);
        GetTableStringField(state, 4, "adapter", loader, sizeof loader, nullptr);
    }
    if (!automatic) {
        FileHandle *old = nullptr;
        // Closing before opening lets the same file be opened again under its number, for instance
        // to read back what was just written. The old handle is gone even if the new open fails.
        if (FindFileHandle(ObjectId{id, nullptr}, &old) == 0) {
            UnlinkFileHandle(old);
            FreeFileHandleRecord(state, old);
        }
    }
    // Every way out from here has to finish this message with PrintDone or PrintFailed.
    PrintProgress(GetMessageString(MSG_OPENINGFILE), name, 0);
    VfsFile *file = VfsOpenFile(name, access | VFS_ADAPTERS, loader[0] ? loader : nullptr);
    if (!file) {
        PrintFailed();
        SetErrorString(name);
        return mode == MODE_READ ? ERR_READFILE : ERR_WRITEFILE;
    }
    auto *handle = static_cast<FileHandle *>(MemAlloc(sizeof(FileHandle), 1));
    if (!handle) {
        // No record owns the file yet, so it has to be closed here.
        VfsCloseFile(file);
        PrintFailed();
        return ERR_MEM;
    }
    handle->header.type = OBJ_FILE;
    handle->header.id = automatic ? 0 : id;
    // An automatic handle is known by its own address, which is the value pushed to the script at
    // the end; a numbered one leaves this null.
    handle->header.handle = automatic ? handle : nullptr;
    handle->mode = mode;
    handle->access = access;
    handle->file = file;
    StrCopy(handle->name, sizeof handle->name, GetDisplayFilePart(name));
    ObjectHeader **tail = &FileHandleList;
    while (*tail)
        tail = &(*tail)->next;
    *tail = &handle->header;
    PrintDone();
    if (!automatic) return 0;
    lua_pushlightuserdata(state, handle);
    return 1;
}

int CloseFile(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    FileHandle *handle;
    if (int error = FindFileHandle(GetObjectIdArg(state, 1), &handle)) return error;
    // The result is kept because the record is freed either way: even when ERR_WRITE is returned,
    // the handle is gone and cannot be closed again.
    int ok = UnlinkFileHandle(handle);
    FreeFileHandleRecord(state, handle);
    // The bytes still waiting in the buffer did not reach the file.
    return ok ? 0 : ERR_WRITE;
}

int Eof(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    FileHandle *handle;
    // The direction is not checked, so this also works on a file opened for writing only.
    if (int error = FindFileHandle(GetObjectIdArg(state, 1), &handle)) return error;
    lua_pushnumber(state, VfsEof(handle->file) ? 1 : 0);
    return 1;
}

int ReadChr(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    FileHandle *handle;
    if (int error = HandleArg(state, 0, &handle)) return error;
    if (EncodingArg(state, 2) != 0) {
        // Five bytes hold the longest UTF-8 sequence, four bytes, and a terminator. E2 82 AC is
        // returned as 8364 here, while with encoding 0 only the first byte is read and gives 226.
        char character[5];
        int bytes = 0;
        if (int error = ReadUtf8Char(handle->file, character, &bytes)) return error;
        size_t position = 0;
        lua_pushnumber(state, Utf8DecodeChar(character, &position));
        return 1;
    }
    uint8_t byte;
    if (int error = ReadRawBytes(handle->file, &byte, 1, 1, 0, nullptr)) return error;
    lua_pushnumber(state, byte);
    return 1;
}

int ReadByte(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    FileHandle *handle;
    if (int error = HandleArg(state, 0, &handle)) return error;
    uint8_t byte;
    if (int error = ReadRawBytes(handle->file, &byte, 1, 1, 0, nullptr)) return error;
    lua_pushnumber(state, byte);
    return 1;
}

int ReadShort(VmState *state)
{
    return ReadNumber(state, 2, false);
}

int ReadInt(VmState *state)
{
    return ReadNumber(state, 4, false);
}

int ReadFloat(VmState *state)
{
    return ReadNumber(state, 8, true);
}

int ReadString(VmState *state)
{
    return ReadStringCommon(state, EncodingArg(state, 3), 3);
}

int ReadBytes(VmState *state)
{
    // Encoding 0 makes the length count bytes and keeps a leading byte-order mark in the result.
    return ReadStringCommon(state, 0, 2);
}

int ReadLine(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    FileHandle *handle;
    if (int error = HandleArg(state, 0, &handle)) return error;
    const char *bytes = nullptr;
    size_t length = 0;
    if (int error = ReadLineView(handle->file, &Scratch(), &bytes, &length)) return error;
    // The line is a view into storage this command does not own, so it is handed to the VM before
    // anything else is read.
    lua_pushlstring(state, bytes, length);
    return 1;
}

int Seek(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    FileHandle *handle;
    if (int error = FindFileHandle(GetObjectIdArg(state, 1), &handle)) return error;
    const double position = VmCheckFiniteNumber(state, 2);
    int mode = lua_type(state, 3) == VM_TNONE ? VFS_SEEK_START : VmCheckInt(state, 3);
    // The range test relies on VFS_SEEK_CURRENT being the lowest mode and VFS_SEEK_END the
    // highest.
    if (mode < VFS_SEEK_CURRENT || mode > VFS_SEEK_END) return ERR_WRONGUSAGE;
    // Positions beyond the 64-bit range are held at its ends, since casting them directly would be
    // undefined.
    int64_t offset = position >= 9.0e18    ? INT64_MAX
                     : position <= -9.0e18 ? INT64_MIN
                                           : static_cast<int64_t>(position);
    // Position -1 from the start stands for the end of the file. This has to come before the next
    // test, which refuses other negative positions such as -2; relative to the current position or
    // the end, negative offsets are passed on.
    if (offset == -1 && mode == VFS_SEEK_START) {
        offset = 0;
        mode = VFS_SEEK_END;
    }
    if (mode == VFS_SEEK_START && offset < 0) return ERR_SEEKFILE;
    if (VfsSeek(handle->file, offset, mode) < 0) return ERR_SEEKFILE;
    return 0;
}

int FilePos(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    FileHandle *handle;
    if (int error = FindFileHandle(GetObjectIdArg(state, 1), &handle)) return error;
    lua_pushnumber(state, static_cast<double>(VfsSeek(handle->file, 0, VFS_SEEK_CURRENT)));
    return 1;
}

int FileLength(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    FileHandle *handle;
    if (int error = FindFileHandle(GetObjectIdArg(state, 1), &handle)) return error;
    // A file that cannot tell its size gives the script the negative value from VfsFileSize.
    lua_pushnumber(state, static_cast<double>(VfsFileSize(handle->file)));
    return 1;
}

int FlushFile(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    FileHandle *handle;
    if (int error = FindFileHandle(GetObjectIdArg(state, 1), &handle)) return error;
    // A failed write-out is reported: those bytes are lost.
    return VfsFlush(handle->file) ? 0 : ERR_WRITE;
}

int SetIOMode(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    double mode = VmCheckNumber(state, 1);
    // Comparing the number before the cast refuses 0.5, which would otherwise be cut to 0.
    if (mode != 0 && mode != 1) return ERR_WRONGUSAGE;
    DosIOMode = static_cast<int>(mode);
    return 0;
}

int UseCarriageReturn(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // Read by WriteLine for whichever file it writes to, so a change also affects files already
    // open.
    DosCarriageReturn = VmCheckNumber(state, 1) != 0 ? 1 : 0;
    return 0;
}

int WriteChr(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    FileHandle *handle;
    if (int error = HandleArg(state, 1, &handle)) return error;
    double code = VmCheckNumber(state, 2);
    if (EncodingArg(state, 3) != 0) {
        char bytes[5];
        // Written as a negated range so that NaN fails too; the cast below is defined only for
        // values that fit.
        if (!(code >= 0 && code <= 0x10FFFF)) return ERR_WRONGUSAGE;
        int n = Utf8Encode(bytes, static_cast<uint32_t>(code));
        if (n <= 0) return ERR_WRONGUSAGE;
        return WriteText(state, handle, bytes, static_cast<size_t>(n));
    }
    // Only the low eight bits are kept: 321 is written as 65.
    char byte = static_cast<char>(VmCheckInt(state, 2));
    return WriteText(state, handle, &byte, 1);
}

int WriteByte(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    FileHandle *handle;
    if (int error = HandleArg(state, 1, &handle)) return error;
    char byte = static_cast<char>(VmCheckInt(state, 2));
    return WriteText(state, handle, &byte, 1);
}

int WriteShort(VmState *state)
{
    return WriteNumber(state, 2, false);
}

int WriteInt(VmState *state)
{
    return WriteNumber(state, 4, false);
}

int WriteFloat(VmState *state)
{
    return WriteNumber(state, 8, true);
}

int WriteString(VmState *state)
{
    CheckArgs(state, 2, 4, 0, 0);
    FileHandle *handle;
    if (int error = HandleArg(state, 1, &handle)) return error;
    int encoding = EncodingArg(state, 4);
    size_t bytes = 0;
    const char *text = luaL_checklstring(state, 2, &bytes);
    // Without encoding 1 a character is a byte, so the length test below serves both cases.
    size_t characters = bytes;
    // Returned like the command's other failures, so that the error-code call form gets it.
    if (encoding == 1 && !Utf8Validate(text, bytes, &characters)) {
        SetErrorNumber(2);
        return ERR_INVALIDUTF8ARG;
    }
    int64_t length = CountArg(state, 3);
    // A saturated count also ends here, because it exceeds the length of the text.
    if (length > static_cast<int64_t>(characters)) return ERR_STRTOOSHORT;
    // The count is turned into bytes: a text of one two-byte character followed by "bc" has four
    // bytes and three characters, so length 2 writes three bytes and length 4 has already been
    // refused.
    size_t count = length == 0     ? bytes
                   : encoding == 1 ? Utf8CharsToBytes(text, static_cast<ptrdiff_t>(length))
                                   : static_cast<size_t>(length);
    return WriteText(state, handle, text, count);
}

int WriteBytes(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    FileHandle *handle;
    if (int error = HandleArg(state, 1, &handle)) return error;
    size_t bytes = 0;
    const char *text = luaL_checklstring(state, 2, &bytes);
    int64_t length = CountArg(state, 3);
    if (length > static_cast<int64_t>(bytes)) return ERR_STRTOOSHORT;
    // The length comes from the VM and not from a terminator, so zero bytes inside the text are
    // written too. A count of 0 writes everything.
    return WriteText(state, handle, text, length == 0 ? bytes : static_cast<size_t>(length));
}

int WriteLine(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    FileHandle *handle;
    if (int error = HandleArg(state, 1, &handle)) return error;
    size_t bytes = 0;
    const char *text = luaL_checklstring(state, 2, &bytes);
    // Text and line ending are two separate writes. If the first fails no ending follows; if the
    // second fails the text has already been passed on.
    if (int error = WriteText(state, handle, text, bytes)) return error;
    return DosCarriageReturn ? WriteText(state, handle, "\r\n", 2) : WriteText(state, handle, "\n", 1);
}

} // namespace dos
