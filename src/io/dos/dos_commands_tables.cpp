// Serialized tables and functions ("VXT0"/"VXT1", "VXF0"/"VXF1"), virtual files over a
// range of a file or over a script string, whole files to strings and back, and patches.
// Serialized functions are compiled chunks and load only through the VM's verifier.
#include "io/dos/dos_commands_tables.h"
#include "io/dos/base64.h"
#include "io/dos/dos_commands.h"
#include "io/dos/raw_io.h"
#include "io/dos/table_stream.h"
#include "io/io.h"

#include "common/error_codes.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Writer callback for VmDump: a chunk may arrive in several pieces, so each is appended. Returning
// 0 lets the dump go on.
int CollectChunk(VmState *, const void *bytes, size_t size, void *data)
{
    static_cast<std::string *>(data)->append(static_cast<const char *>(bytes), size);
    return 0;
}

ErrorCode ToValue(VmState *state, int index, int depth, StreamValue *out);

// Walks the table with VmNext and calls ToValue for the values, which comes back here for nested
// tables. The index must be absolute, because keys and values are pushed during the walk.
ErrorCode ToTable(VmState *state, int index, int depth, StreamValue *out)
{
    // The outermost table has depth 0, and each nested one adds 1. The limit also stops a table
    // that contains itself, which would otherwise recurse without end.
    if (depth > kStreamMaxDepth) return ERR_STACK;
    if (!VmCheckStack(state, 3)) return ERR_STACK;
    out->kind = StreamValue::Table;
    VmPushNil(state);
    while (VmNext(state, index)) {
        StreamPair pair;
        int keyType = lua_type(state, -2);
        // The kind is not set for a number key: StreamValue has to start out as Number for this
        // branch to be right.
        if (keyType == VM_TNUMBER) {
            pair.key.number = lua_tonumber(state, -2);
        } else if (keyType == VM_TSTRING) {
            pair.key.kind = StreamValue::String;
            // Assigned with its length, so that zero bytes inside the string are kept. The type
            // was tested first, so no number key is converted to a string during the walk.
            pair.key.bytes.assign(VmToString(state, -2), VmStrLen(state, -2));
        } else {
            // Removes key and value, so that the stack is as it was before the walk. Keys other
            // than numbers and strings have no place in the stream.
            lua_settop(state, -3);
            return ERR_WRONGUSAGE;
        }
        ErrorCode error = ToValue(state, lua_gettop(state), depth, &pair.value);
        // Removes the value only: VmNext needs the key to find the next entry. After an error the
        // key goes as well, in the branch below.
        lua_settop(state, -2);
        if (error) {
            lua_settop(state, -2);
            return error;
        }
        out->pairs.push_back(std::move(pair));
    }
    return 0;
}

ErrorCode ToValue(VmState *state, int index, int depth, StreamValue *out)
{
    switch (lua_type(state, index)) {
    case VM_TNUMBER:
        out->kind = StreamValue::Number;
        out->number = lua_tonumber(state, index);
        return 0;
    case VM_TSTRING:
        out->kind = StreamValue::String;
        out->bytes.assign(VmToString(state, index), VmStrLen(state, index));
        return 0;
    case VM_TLIGHTUSERDATA:
    case VM_TUSERDATA:
        // Userdata cannot be restored from a stream, so it is written as the number 0 instead of
        // making the whole table fail.
        out->kind = StreamValue::Number;
        out->number = 0;
        return 0;
    case VM_TTABLE:
        return ToTable(state, index, depth + 1, out);
    case VM_TFUNCTION:
        out->kind = StreamValue::Function;
        return VmDump(state, index, CollectChunk, &out->bytes);
    // Other types, such as nil, end the conversion with an error.
    default:
        return ERR_WRONGUSAGE;
    }
}

// Reads through the library's I/O mode, bounded by the bytes the file has left.
class FileSource : public StreamSource
{
  public:
    explicit FileSource(VfsFile *file) : file_(file)
    {
        int64_t size = VfsFileSize(file);
        int64_t position = VfsSeek(file, 0, VFS_SEEK_CURRENT);
        // The bound is kept only when the size is positive and the position lies within it.
        // Otherwise left_ stays -1, which means unknown.
        if (size > 0 && position >= 0 && position <= size) left_ = size - position;
    }
    size_t Read(void *buffer, size_t count) override
    {
        size_t n = DosRead(file_, buffer, count);
        // The count stops at 0 if the file yields more than its size promised. Going below would
        // turn a known bound into the -1 for unknown.
        if (left_ >= 0) left_ = left_ >= static_cast<int64_t>(n) ? left_ - static_cast<int64_t>(n) : 0;
        return n;
    }
    int64_t Left() const override { return left_; }

  private:
    VfsFile *file_;
    int64_t left_ = -1;
};

ErrorCode WriteAll(VfsFile *file, const std::string &bytes)
{
    if (bytes.empty()) return 0;
    // A short write counts as a failure. The bytes already written stay in the file.
    return DosWrite(file, bytes.data(), bytes.size()) == bytes.size() ? 0 : ERR_WRITE;
}

// An absent argument and nil both mean off. Any other argument has to pass as a number and is on
// unless it is 0.
int OptFlag(VmState *state, int index)
{
    return lua_type(state, index) <= VM_TNIL ? 0 : (VmCheckNumber(state, index) != 0);
}

// The Base64 form: the magic, the character count as eight hexadecimal digits, the text.
ErrorCode WriteBase64Stream(VfsFile *file, const char *magic, const std::string &bytes, int noLineBreaks)
{
    std::string text = Base64FileText(bytes, DosCarriageReturn, noLineBreaks);
    // Eight hexadecimal digits cannot express a larger count.
    if (text.size() > UINT32_MAX) return ERR_WRONGUSAGE;
    // Eight digits and the terminator. A text of 16 characters has the count 00000010, and only
    // the digits are copied into the output.
    char count[9];
    FormatStreamCount(static_cast<uint32_t>(text.size()), count);
    std::string out(magic, 4);
    out.append(count, 8);
    out.append(text);
    return WriteAll(file, out);
}

// A stream that runs past the end of its file says which file it was.
ErrorCode CutShort(ErrorCode error, const FileHandle *handle, const char *what)
{
    if (error == ERR_UNEXPECTEDEOF) {
        const std::string detail =
            std::string(handle->name) + ": the serialized " + what + " runs past the end of the file";
        SetErrorDetail(error, detail.c_str());
    }
    return error;
}

ErrorCode DumpFunction(VmState *state, int index, std::string *chunk)
{
    // A native function has no compiled chunk to dump, so it gets the same error as a value that
    // is no function.
    if (lua_type(state, index) != VM_TFUNCTION || VmIsNativeFunction(state, index)) return ERR_NOVXFUNC;
    return VmDump(state, index, CollectChunk, chunk);
}

} // namespace

ErrorCode TableToStreamValue(VmState *state, int index, StreamValue *out)
{
    // A relative index is made absolute before ToTable pushes anything: -1 with five values on the
    // stack becomes 5. VM_REGISTRYINDEX and lower values are special indices, not stack positions,
    // and stay as they are.
    if (index < 0 && index > VM_REGISTRYINDEX) index = lua_gettop(state) + index + 1;
    *out = StreamValue{};
    return ToTable(state, index, 0, out);
}

// Expects the table to fill on top of the stack and leaves it there. Keys are pushed as numbers or
// strings, the two kinds that ToTable produces.
ErrorCode FillStreamTable(VmState *state, const StreamValue &table, const char *chunkName, const char *file)
{
    if (!VmCheckStack(state, 3)) return ERR_STACK;
    for (const StreamPair &pair : table.pairs) {
        if (pair.key.kind == StreamValue::Number)
            lua_pushnumber(state, pair.key.number);
        else
            lua_pushlstring(state, pair.key.bytes.data(), pair.key.bytes.size());
        if (ErrorCode error = PushStreamValue(state, pair.value, chunkName, file)) {
            // Removes the key that was waiting for its value. The table itself stays for the
            // caller to remove.
            lua_settop(state, -2);
            return error;
        }
        // Takes the key and value off again. The table is at -3 at this moment, below both.
        lua_settable(state, -3);
    }
    return 0;
}

// Leaves one new value on the stack on success. It calls FillStreamTable for a table, which calls
// back here for each value, so nested tables are built from the outside in.
ErrorCode PushStreamValue(VmState *state, const StreamValue &value, const char *chunkName, const char *file)
{
    if (!VmCheckStack(state, 2)) return ERR_STACK;
    switch (value.kind) {
    case StreamValue::Number:
        lua_pushnumber(state, value.number);
        return 0;
    case StreamValue::String:
        lua_pushlstring(state, value.bytes.data(), value.bytes.size());
        return 0;
    case StreamValue::Function:
        return LoadChunkBuffer(state, value.bytes.data(), value.bytes.size(), chunkName, file);
    case StreamValue::Table:
        lua_newtable(state);
        if (ErrorCode error = FillStreamTable(state, value, chunkName, file)) {
            // The half filled table is removed, so that an error does not leave it to the caller.
            lua_settop(state, -2);
            return error;
        }
        return 0;
    }
    // Reached only by a kind that is none of the four above.
    return ERR_FILEFORMAT;
}

namespace dos
{

// The whole stream is built in memory before the first byte is written, so a table that cannot be
// serialized leaves the file unchanged.
int WriteTable(VmState *state)
{
    CheckArgs(state, 2, 4, 0, 0);
    VfsFile *file = nullptr;
    if (ErrorCode error = FindFileHandleFile(GetObjectIdArg(state, 1), 1, &file)) return error;
    VmCheckType(state, 2, VM_TTABLE);
    int base64 = OptFlag(state, 3);
    int noLineBreaks = OptFlag(state, 4);
    StreamValue table;
    if (ErrorCode error = TableToStreamValue(state, 2, &table)) return error;
    std::string bytes("VXT0", 4);
    if (ErrorCode error = EncodeTableRecords(table, &bytes)) return error;
    // The Base64 text covers the complete binary stream with its own "VXT0", while "VXT1" stands
    // in front as plain text. A reader therefore meets two magics, one inside the other.
    if (base64) return WriteBase64Stream(file, "VXT1", bytes, noLineBreaks);
    return WriteAll(file, bytes);
}

int ReadTable(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    FileHandle *handle = nullptr;
    if (ErrorCode error = FindFileHandleFor(GetObjectIdArg(state, 1), 0, &handle)) return error;
    FileSource source(handle->file);
    StreamValue table;
    // The stream is read and decoded completely before anything is pushed, so damaged data leaves
    // no partly filled table in the VM.
    if (ErrorCode error = ReadTableStream(source, &table)) return CutShort(error, handle, "table");
    if (ErrorCode error = PushStreamValue(state, table, "=serialized", handle->name)) return error;
    return 1;
}

int WriteFunction(VmState *state)
{
    CheckArgs(state, 2, 4, 0, 0);
    VfsFile *file = nullptr;
    if (ErrorCode error = FindFileHandleFile(GetObjectIdArg(state, 1), 1, &file)) return error;
    VmCheckType(state, 2, VM_TFUNCTION);
    int base64 = OptFlag(state, 3);
    int noLineBreaks = OptFlag(state, 4);
    std::string chunk;
    if (ErrorCode error = DumpFunction(state, 2, &chunk)) return error;
    // The length field of both forms holds 32 bits.
    if (chunk.size() > UINT32_MAX) return ERR_WRONGUSAGE;
    // Unlike for tables, the Base64 text holds the bare chunk, without "VXF0" and the binary
    // length.
    if (base64) return WriteBase64Stream(file, "VXF1", chunk, noLineBreaks);
    std::string out("VXF0", 4);
    uint32_t n = static_cast<uint32_t>(chunk.size());
    // The length goes out with its highest byte first, whatever the machine's own order: 300
    // becomes 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((n >> shift) & 0xFF));
    out.append(chunk);
    return WriteAll(file, out);
}

int ReadFunction(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    FileHandle *handle = nullptr;
    if (ErrorCode error = FindFileHandleFor(GetObjectIdArg(state, 1), 0, &handle)) return error;
    FileSource source(handle->file);
    std::string chunk;
    if (ErrorCode error = ReadFunctionStream(source, &chunk)) return CutShort(error, handle, "function");
    // On success the loaded function is on the stack as the one result. It is not called here.
    if (ErrorCode error = LoadChunkBuffer(state, chunk.data(), chunk.size(), "=serialized", handle->name))
        return error;
    return 1;
}

} // namespace dos

// ---- Virtual files, whole files, patches ----------------------------------------------------

namespace
{

// The self references of the string files this library defined, to free them at shutdown.
std::vector<int32_t> gDefinedStringFiles;

// Both references are read before the record is freed. The script string is released only
// afterwards, because a read-only record uses its bytes directly.
void FreeStringFile(VmState *state, VirtualStringFile *record)
{
    int32_t self = record->selfReference;
    int32_t string = record->stringReference;
    VfsFreeStringFile(record);
    // A writable record holds no string reference and has -1 here.
    if (string >= 0) VmUnref(state, VM_REGISTRYINDEX, string);
    VmUnref(state, VM_REGISTRYINDEX, self);
    std::erase(gDefinedStringFiles, self);
}

// How often ApplyPatch writes: the output goes out in blocks, not a byte per call.
constexpr size_t kPatchBlock = 65536;

} // namespace

void FreeDosStringFiles(VmState *state)
{
    // Works from the back until the list is empty. FreeStringFile takes the number off the list
    // itself, while a number whose record is already gone has to be dropped here, or the loop
    // would not end.
    while (!gDefinedStringFiles.empty()) {
        VirtualStringFile *record = VfsFindStringFile(gDefinedStringFiles.back());
        if (record)
            FreeStringFile(state, record);
        else
            gDefinedStringFiles.pop_back();
    }
}

namespace dos
{

int DefineVirtualFile(VmState *state)
{
    CheckArgs(state, 4, 4, 0, 0);
    const char *file = nullptr;
    if (int error = PathArg(state, 1, &file)) return error;
    double offsetArg = VmCheckNumber(state, 2);
    double sizeArg = VmCheckNumber(state, 3);
    const char *name = luaL_checklstring(state, 4, nullptr);
    // The comparisons are negated so that a NaN is refused too. The upper limit lies below the
    // largest int64_t, about 9.22e18, which keeps the conversions below in range.
    if (!file[0] || !(sizeArg >= 1) || !(offsetArg >= 0) || sizeArg > 9.0e18 || offsetArg > 9.0e18)
        return ERR_WRONGUSAGE;
    int64_t offset = static_cast<int64_t>(offsetArg);
    int64_t size = static_cast<int64_t>(sizeArg);
    char container[1024];
    // A range inside another virtual file is translated to the outer container, so the new name
    // does not depend on the outer one. With an outer range at 100 of size 50, offset 10 and size
    // 20 become offset 110 and size 20.
    if (IsChunkName(file)) {
        int64_t outerOffset = 0;
        int64_t outerSize = 0;
        VirtualStringFile *record = nullptr;
        // String files, which give a record, are refused. The offset is compared first, so the
        // subtraction cannot go negative, and comparing with the difference avoids an overflowing
        // sum: at offset 10 of 50, a size of 45 exceeds the 40 left.
        if (!ParseChunkName(file, &outerOffset, &outerSize, nullptr, 0, container, sizeof container, nullptr,
                            0, &record) ||
            record || offset > outerSize || size > outerSize - offset)
            return ERR_WRONGUSAGE;
        offset += outerOffset;
    } else if (std::strlen(file) >= sizeof container) {
        return ERR_MEM;
    } else {
        // The length was tested just above, so the name and its terminator fit.
        std::strcpy(container, file);
    }
    char result[1024];
    if (!MakeChunkName(name, result, sizeof result, offset, size, 0, container)) return ERR_MEM;
    lua_pushstring(state, result);
    return 1;
}

int DefineVirtualFileFromString(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    size_t length = 0;
    const char *bytes = luaL_checklstring(state, 1, &length);
    const char *name = luaL_checklstring(state, 2, nullptr);
    int writable = OptFlag(state, 3);
    if (!name[0]) return ERR_WRONGUSAGE;
    if (!VmCheckStack(state, 2)) return ERR_STACK;
    VirtualStringFile *record = VfsNewStringFile(name, bytes, static_cast<int64_t>(length), writable);
    if (!record) return ERR_MEM;
    // Marks the record as holding no string, so that a cleanup before the reference is taken
    // releases nothing.
    record->stringReference = -1;
    if (!writable) {
        // The record reads the script string's own bytes: keep the string alive.
        lua_pushvalue(state, 1);
        record->stringReference = VmRef(state, VM_REGISTRYINDEX);
    }
    lua_pushlightuserdata(state, record);
    // The registry slot supplies a number unique among live references, which serves as the file's
    // identity in its chunk name and in gDefinedStringFiles.
    int32_t self = VmRef(state, VM_REGISTRYINDEX);
    char result[1024];
    if (!VfsAddStringFile(record, self) ||
        !MakeChunkName(name, result, sizeof result, -1, 0, self, "unused")) {
        // Two states are possible here. If the record was added and only the name did not fit,
        // FreeStringFile undoes everything. If it was never added, the references are released one
        // by one.
        if (VfsFindStringFile(self) == record) {
            gDefinedStringFiles.push_back(self);
            FreeStringFile(state, record);
        } else {
            if (record->stringReference >= 0) VmUnref(state, VM_REGISTRYINDEX, record->stringReference);
            VmUnref(state, VM_REGISTRYINDEX, self);
            record->stringReference = -1;
            VfsFreeStringFile(record);
        }
        return ERR_MEM;
    }
    gDefinedStringFiles.push_back(self);
    lua_pushstring(state, result);
    return 1;
}

int UndefineVirtualStringFile(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *name = luaL_checklstring(state, 1, nullptr);
    VirtualStringFile *record = nullptr;
    // Only the record is wanted from the name, so the other outputs are null. The list is searched
    // as well, so that a script can free just the string files defined through this library and
    // not those of another owner.
    if (!ParseChunkName(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &record) || !record ||
        std::find(gDefinedStringFiles.begin(), gDefinedStringFiles.end(), record->selfReference) ==
            gDefinedStringFiles.end())
        return ERR_WRONGUSAGE;
    FreeStringFile(state, record);
    return 0;
}

int FileToString(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *name = nullptr;
    if (int error = PathArg(state, 1, &name)) return error;
    VfsFile *file = VfsOpenFile(name, VFS_READ | VFS_ADAPTERS, nullptr);
    if (!file) {
        SetErrorString(name);
        return ERR_READFILE;
    }
    std::string bytes;
    int error = DosReadRest(file, &bytes);
    // Closed before the error is looked at, so that a failed read does not keep the file open.
    VfsCloseFile(file);
    if (error) return error;
    lua_pushlstring(state, bytes.data(), bytes.size());
    // The byte count is the second result. The string itself is pushed with its length and may
    // contain zero bytes.
    lua_pushnumber(state, static_cast<double>(bytes.size()));
    return 2;
}

int StringToFile(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    size_t length = 0;
    const char *bytes = luaL_checklstring(state, 1, &length);
    const char *name = nullptr;
    if (int error = PathArg(state, 2, &name)) return error;
    // Written beside the old file, which it replaces only when all of it was written.
    VfsFile *file = VfsOpenFile(name, VFS_WRITE | VFS_ADAPTERS | VFS_REPLACE, nullptr);
    if (!file) {
        SetErrorString(name);
        return ERR_WRITEFILE;
    }
    // An empty string skips the write and still reaches the commit, which gives an empty file.
    if (length > 0 && VfsWrite(file, bytes, length) != length) {
        // Closing without a commit gives up the new content and leaves the old file in place.
        VfsCloseFile(file);
        return ERR_WRITE;
    }
    // The final write-out of the buffer counts too.
    return VfsCommitFile(file) ? 0 : ERR_WRITE;
}

// Combines each source byte with the patch byte at the same place by exclusive or, and inverts the
// source bytes beyond the patch's end. Source 41 with patch 03 gives 42, and 41 without a patch
// byte gives BE, all in hexadecimal. Work starts at the current positions of the three files.
int ApplyPatch(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    VfsFile *source = nullptr;
    VfsFile *patch = nullptr;
    VfsFile *destination = nullptr;
    if (ErrorCode error = FindFileHandleFile(GetObjectIdArg(state, 1), 0, &source)) return error;
    if (ErrorCode error = FindFileHandleFile(GetObjectIdArg(state, 2), 0, &patch)) return error;
    if (ErrorCode error = FindFileHandleFile(GetObjectIdArg(state, 3), 1, &destination)) return error;
    // A destination that is read at the same time would be patched over before it was read.
    if (VfsIsSameOpenFile(source, destination) || VfsIsSameOpenFile(patch, destination))
        return ERR_WRONGUSAGE;
    bool callback = lua_type(state, 4) == VM_TFUNCTION;
    // Absent and nil mean no callback. Anything else that is not a function is left to VmCheckType
    // to reject.
    if (!callback && lua_type(state, 4) > VM_TNIL) VmCheckType(state, 4, VM_TFUNCTION);
    // A size that a file cannot tell is unknown: such a file is read to its end, and a
    // source of unknown size has no percentages to report.
    int64_t sourceSize = VfsFileSize(source);
    int64_t patchSize = VfsFileSize(patch);
    bool sourceKnown = sourceSize >= 0;
    std::string in(kPatchBlock, '\0');
    std::string key(kPatchBlock, '\0');
    int64_t done = 0;
    // With an unknown patch size the count is practically endless, until a short read at the
    // patch's end sets it to 0.
    int64_t patchLeft = patchSize >= 0 ? patchSize : INT64_MAX;
    int lastPercent = 0;
    while (!sourceKnown || done < sourceSize) {
        int64_t span = sourceKnown ? std::min<int64_t>(kPatchBlock, sourceSize - done) : kPatchBlock;
        // A block ends where the whole percent changes, so that each percent is reported.
        if (callback && sourceKnown) {
            // The first byte count at which the next percent is reached, rounded up. For 250 bytes
            // and lastPercent 0 it is (250 + 99) / 100 = 3, and 3 bytes are 1 percent, while 2
            // would still be 0.
            int64_t boundary = ((lastPercent + 1) * sourceSize + 99) / 100;
            // The test keeps the span above zero, so each turn makes progress.
            if (boundary > done) span = std::min(span, boundary - done);
        }
        size_t want = static_cast<size_t>(span);
        size_t got = DosRead(source, in.data(), want);
        // A short read is accepted only from a source of unknown size that has reached its end. A
        // source of known size has to deliver what it promised.
        if (got != want && (sourceKnown || !VfsEof(source))) return ERR_READ;
        // No more patch bytes are taken than source bytes were read, which keeps both files in
        // step.
        size_t keyWanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(got), patchLeft));
        size_t keyed = keyWanted ? DosRead(patch, key.data(), keyWanted) : 0;
        if (keyed != keyWanted) {
            // A patch of known size must not end early. For one of unknown size this is simply its
            // end, and the rest of this block and later blocks are inverted.
            if (patchSize >= 0 || !VfsEof(patch)) return ERR_READ;
            patchLeft = 0;
        } else {
            patchLeft -= static_cast<int64_t>(keyed);
        }
        // The first keyed bytes have a partner in the patch. A patch that ended inside this block
        // leaves the remaining ones to the inversion.
        for (size_t i = 0; i < got; ++i)
            in[i] = static_cast<char>(i < keyed ? in[i] ^ key[i] : ~in[i]);
        if (DosWrite(destination, in.data(), got) != got) return ERR_WRITE;
        done += static_cast<int64_t>(got);
        if (!sourceKnown) {
            // The short read was checked above to be the end of the source. A source whose length
            // is an exact multiple of the block takes one more turn with 0 bytes.
            if (got < want) break;
            continue;
        }
        int percent = static_cast<int>(done * 100 / sourceSize);
        // For a source under 100 bytes one byte can be several percent, so the value may jump:
        // with 3 bytes the reports are 33, 66 and 100.
        if (callback && percent != lastPercent) {
            lastPercent = percent;
            if (!VmCheckStack(state, 4)) return ERR_STACK;
            lua_pushvalue(state, 4);
            // The callback gets one argument, a new table with the percentage in its "progress"
            // field.
            lua_newtable(state);
            lua_pushstring(state, "progress");
            lua_pushnumber(state, percent);
            lua_settable(state, -3);
            // The depth is raised only while the script's function runs. It is lowered before the
            // error is examined, so a failing callback leaves the count balanced.
            ++KernelErrorAttributes.callbackDepth;
            ErrorCode error = lua_pcall(state, 1, 0, 0);
            --KernelErrorAttributes.callbackDepth;
            // An error in the callback ends the patching. What was written to the destination so
            // far stays there.
            if (error) return error;
        }
    }
    return 0;
}

} // namespace dos
