// Memory blocks: the block list, bounds and staleness checks, the byte-order readers and
// writers, and the memblock library's commands.
#include "libs/memblock/memblock.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "io/io.h"
#include "kernel/args/args.h"
#include "kernel/process/console.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_data.h"
#include "kernel/vfs/vfs.h"
#include "libs/value_types.h"
#include "vm/api.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

// Head of the list that holds the block records. AppendBlock adds to it, UnlinkAndFree takes
// records out, MemoryBlocks searches it, and its address is registered when the library opens, so
// the variable itself must stay in place.
ObjectHeader *MemoryBlockList = nullptr;

namespace
{

constexpr bool kHostLittle = std::endian::native == std::endian::little;

// Whether a byte order stores the lowest byte first.
bool LittleFirst(int order)
{
    // A value that is neither LITTLEENDIAN nor NATIVEENDIAN counts as big-endian, so the byte
    // order needs no check of its own in the commands.
    return order == LITTLEENDIAN || (order == NATIVEENDIAN && kHostLittle);
}

// The order of the host, or its reverse.
int HostOrder(bool reversed)
{
    // Used where scripts ask for swapping rather than for a named order: the reverse is relative
    // to the machine the program runs on.
    if (!reversed) return NATIVEENDIAN;
    return kHostLittle ? BIGENDIAN : LITTLEENDIAN;
}

// Collects bytes from the most significant to the least, whatever the alignment of p. The bytes 12
// 34 (hex) read as 0x1234 in big-endian order. In little-endian order index 1 comes first, which
// gives 0x3412.
uint64_t ReadUnsigned(const uint8_t *p, int size, int order)
{
    uint64_t value = 0;
    for (int i = 0; i < size; i++) {
        int index = LittleFirst(order) ? size - 1 - i : i;
        value = (value << 8) | p[index];
    }
    return value;
}

// The mirror of ReadUnsigned, but it starts at the lowest byte: 0x1234 in two bytes is stored as
// 34 12 in little-endian order and 12 34 in big-endian order. Bits above size bytes are dropped.
void WriteUnsigned(uint8_t *p, int size, int order, uint64_t value)
{
    for (int i = 0; i < size; i++) {
        int index = LittleFirst(order) ? i : size - 1 - i;
        p[index] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The 32-bit pattern of a number: values from 2^31 up wrap as unsigned.
uint32_t NumberToBits(double d)
{
    // NaN and out-of-range values are settled before any cast, because converting them to an
    // integer type is undefined in C++.
    if (std::isnan(d)) return 0;
    if (d < 2147483648.0)
        return static_cast<uint32_t>(d <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(d));
    // Fractions are cut off and large values stop at the maximum: -1 gives 0xFFFFFFFF, 3000000000
    // keeps its value as unsigned, and 5000000000 gives 0xFFFFFFFF.
    return d >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(d);
}

bool IsVisibleOrSpace(uint8_t c)
{
    return (c >= 0x21 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// The address of offset inside a block, without pointer arithmetic beyond an object of
// unknown size.
uint8_t *At(const MemoryBlock *block, int64_t offset)
{
    // Does no checking of its own; callers test the offset and the block first.
    return reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(block->data) +
                                       static_cast<uintptr_t>(offset));
}

ErrorCode FindBlockArg(VmState *state, int index, MemoryBlock **out)
{
    return FindMemoryBlock(GetObjectIdArg(state, index), out);
}

// A block that will be written: its bytes must still be there and may change.
ErrorCode CheckWritable(const MemoryBlock *block)
{
    // Staleness is tested before the read-only flag, so a block whose virtual file has changed is
    // reported even if it could not be written anyway.
    if (ErrorCode code = CheckMemoryBlockValid(block)) return code;
    return block->readOnly ? ERR_WRONGUSAGE : 0;
}

// Releases the attached object data, then the bytes, then the record, which must go last because
// the other two are reached through it. Bytes of a block made from a pointer or a virtual file
// belong to someone else and are left alone.
void FreeBlock(VmState *state, MemoryBlock *block)
{
    FreeObjectData(state, block->header.data);
    if (!block->notOwned) MemFree(block->data);
    MemFree(block);
}

ErrorCode UnlinkAndFree(VmState *state, ObjectHeader *block)
{
    // Unlinking comes first, so the list never holds a freed record. The cast in the next line
    // needs the header to be the first member of MemoryBlock.
    UnlinkObject(&MemoryBlockList, block);
    FreeBlock(state, reinterpret_cast<MemoryBlock *>(block));
    return 0;
}

// The id of a creating command: Nil for an automatic id, else a number.
ObjectId CreationIdArg(VmState *state, int index, bool *automatic)
{
    // Nil is reported through a separate flag, since the number 0 would otherwise look the same as
    // an omitted id.
    int wasNil = 0;
    int number = GetOptIntArg(state, index, &wasNil);
    *automatic = wasNil != 0;
    return ObjectId{wasNil ? 0 : number, nullptr};
}

// Appends a new block record for the id (closing a block of the same number first) and
// pushes its handle for an automatic id. Returns the command's result count or ERR_MEM;
// the record's fields are filled by the caller through *out.
int AppendBlock(VmState *state, ObjectId id, bool automatic, const MemoryBlock &fields)
{
    // Numbers are unique in the list: a block that already has this one is closed before the new
    // one is added. An automatic id cannot clash, because it is the address of the new record.
    if (!automatic) CloseMemoryBlock(state, id);
    auto *block = static_cast<MemoryBlock *>(MemAlloc(sizeof(MemoryBlock), 1));
    if (!block) return ERR_MEM;
    *block = fields;
    // Must follow the copy of the fields, which overwrites the whole record, header included. An
    // automatic block stores its own address as its id, and that same address is pushed as the
    // script's handle.
    block->header = ObjectHeader{OBJ_MEMORY, id.id, automatic ? block : nullptr, nullptr, nullptr};
    AppendObject(&MemoryBlockList, &block->header);
    if (!automatic) return 0;
    lua_pushlightuserdata(state, block);
    return 1;
}

// ---- Commands -------------------------------------------------------------------------------

int AllocMemCommand(VmState *state)
{
    bool automatic = false;
    ObjectId id = CreationIdArg(state, 1, &automatic);
    int64_t size = GetInt64Arg(state, 2);
    // The old block goes before the size is checked and the new memory is requested, so its number
    // stays free even if this command then fails. AppendBlock's own close then finds nothing left
    // to do.
    if (!automatic) CloseMemoryBlock(state, id);
    // The size is a signed 32-bit count; nothing else can be allocated.
    if (size <= 0 || size > INT32_MAX) return ERR_MEM;
    auto *data = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(size), 0));
    if (!data) return ERR_MEM;
    MemoryBlock fields{};
    fields.size = static_cast<int32_t>(size);
    fields.data = data;
    int result = AppendBlock(state, id, automatic, fields);
    // The record takes ownership of the bytes only when AppendBlock succeeds; without this they
    // would leak if the record could not be allocated.
    if (result == ERR_MEM) MemFree(data);
    return result;
}

int FreeMemCommand(VmState *state)
{
    return MemoryBlocks.Remove(state, GetObjectIdArg(state, 1), 0, 1);
}

// Reads one value or a string. The fourth argument has two meanings: the byte order for a number,
// the length for a string. A string length of 0 asks for the run of printable characters and white
// space that starts at the offset.
int PeekCommand(VmState *state)
{
    MemoryBlock *block = nullptr;
    if (ErrorCode code = FindBlockArg(state, 1, &block)) return code;
    int64_t offset = GetInt64Arg(state, 2);
    int type = VmOptInt(state, 3, VALUETYPE_INTEGER);
    int64_t extra = GetInt64ArgOr(state, 4, 0);
    if (offset < 0) return ERR_MEMRANGE;
    if (type != VALUETYPE_STRING) {
        int size = ElementSize(type);
        if (size == 0) return ERR_WRONGUSAGE;
        if (ErrorCode code = CheckMemoryRange(block, offset, size)) return code;
        lua_pushnumber(state, PeekValue(At(block, offset), type, static_cast<int>(extra)));
        return 1;
    }
    if (extra < 0) return ERR_WRONGUSAGE;
    // Needed here because the scan for length 0 does not pass through CheckMemoryRange, which
    // would otherwise test for staleness.
    if (ErrorCode code = CheckMemoryBlockValid(block)) return code;
    bool known = HasKnownSize(block);
    int64_t length = extra;
    if (length > 0) {
        if (ErrorCode code = CheckMemoryRange(block, offset, length)) return code;
    } else {
        // An offset equal to the size is refused for a scan, since there is no byte to look at. An
        // explicit length gets the stricter range test above instead.
        if (known && offset >= block->size) return ERR_MEMRANGE;
        const uint8_t *p = At(block, offset);
        int64_t limit = known ? block->size - offset : INT64_MAX;
        // The limit is tested before the byte is read. The scan ends at the first byte that is
        // neither printable ASCII nor a tab, line feed, carriage return or space; if that is the
        // very first byte, the result is an empty string.
        while (length < limit && IsVisibleOrSpace(p[length]))
            length++;
    }
    lua_pushlstring(state, reinterpret_cast<const char *>(At(block, offset)), static_cast<size_t>(length));
    return 1;
}

// Writes one value or a string, with the type and byte order after the value. The range and write
// checks come before the first byte is stored, so a refused call leaves the block as it was.
int PokeCommand(VmState *state)
{
    MemoryBlock *block = nullptr;
    if (ErrorCode code = FindBlockArg(state, 1, &block)) return code;
    int64_t offset = GetInt64Arg(state, 2);
    int type = VmOptInt(state, 4, VALUETYPE_INTEGER);
    int order = VmOptInt(state, 5, BIGENDIAN);
    if (offset < 0) return ERR_MEMRANGE;
    if (type == VALUETYPE_STRING) {
        size_t length = 0;
        const char *text = luaL_checklstring(state, 3, &length);
        // The text and its terminating zero byte.
        if (ErrorCode code = CheckMemoryRange(block, offset, static_cast<int64_t>(length) + 1)) return code;
        if (ErrorCode code = CheckWritable(block)) return code;
        std::memcpy(At(block, offset), text, length + 1);
        return 0;
    }
    int size = ElementSize(type);
    if (size == 0) return ERR_WRONGUSAGE;
    double number = VmCheckNumber(state, 3);
    if (ErrorCode code = CheckMemoryRange(block, offset, size)) return code;
    if (ErrorCode code = CheckWritable(block)) return code;
    // Passes both forms of the number: the integer types use the bit pattern, the floating types
    // the double itself, so a fraction survives in a float but is cut in a short.
    PokeValue(At(block, offset), type, order, NumberToBits(number), number);
    return 0;
}

// The length is in bytes for every type, not in elements. A length of 0 or less succeeds without
// touching the block or looking at the type.
int FillMemCommand(VmState *state)
{
    MemoryBlock *block = nullptr;
    if (ErrorCode code = FindBlockArg(state, 1, &block)) return code;
    uint32_t value = static_cast<uint32_t>(VmCheckInt(state, 2));
    int64_t length = GetInt64Arg(state, 3);
    int64_t offset = GetInt64ArgOr(state, 4, 0);
    int type = VmOptInt(state, 5, VALUETYPE_BYTE);
    if (length <= 0) return 0;
    if (ErrorCode code = CheckMemoryRange(block, offset, length)) return code;
    if (ErrorCode code = CheckWritable(block)) return code;
    uint8_t *p = At(block, offset);
    switch (type) {
    case VALUETYPE_BYTE:
        // Only the low byte of the value is used: 0x1234 fills with 0x34.
        std::memset(p, static_cast<int>(value & 0xFF), static_cast<size_t>(length));
        return 0;
    case VALUETYPE_SHORT:
    case VALUETYPE_INTEGER: {
        int size = ElementSize(type);
        // Both have to be whole multiples of the element size, so the loop never writes past the
        // checked range. A length of 6 is accepted for shorts and refused for integers. The offset
        // is measured from the block's start, not as a memory address.
        if (offset % size != 0 || length % size != 0) return ERR_WRONGUSAGE;
        for (int64_t i = 0; i < length; i += size)
            WriteUnsigned(p + i, size, NATIVEENDIAN, value);
        return 0;
    }
    default:
        return ERR_WRONGUSAGE;
    }
}

int CopyMemCommand(VmState *state)
{
    MemoryBlock *source = nullptr, *destination = nullptr;
    if (ErrorCode code = FindBlockArg(state, 1, &source)) return code;
    if (ErrorCode code = FindBlockArg(state, 2, &destination)) return code;
    int64_t length = GetInt64Arg(state, 3);
    int64_t sourceOffset = GetInt64ArgOr(state, 4, 0);
    int64_t destinationOffset = GetInt64ArgOr(state, 5, 0);
    if (length <= 0) return 0;
    if (sourceOffset < 0 || destinationOffset < 0) return ERR_MEMRANGE;
    // One block cannot be both source and destination, even when the two ranges do not overlap.
    if (source == destination) return ERR_WRONGUSAGE;
    if (ErrorCode code = CheckMemoryRange(source, sourceOffset, length)) return code;
    if (ErrorCode code = CheckMemoryRange(destination, destinationOffset, length)) return code;
    if (ErrorCode code = CheckWritable(destination)) return code;
    // Blocks may wrap the same memory.
    std::memmove(At(destination, destinationOffset), At(source, sourceOffset), static_cast<size_t>(length));
    return 0;
}

// ReadMem and WriteMem.
int TransferMem(VmState *state, bool toFile)
{
    ObjectId fileId = GetObjectIdArg(state, 1);
    MemoryBlock *block = nullptr;
    if (ErrorCode code = FindBlockArg(state, 2, &block)) return code;
    int64_t length = GetInt64Arg(state, 3);
    int64_t offset = GetInt64ArgOr(state, 4, 0);
    if (length <= 0) return 0;
    if (offset < 0) return ERR_WRONGUSAGE;
    VfsFile *file = nullptr;
    if (ErrorCode code = FindFileHandleFile(fileId, toFile ? 1 : 0, &file)) return code;
    if (ErrorCode code = CheckMemoryRange(block, offset, length)) return code;
    // Writing to a file only reads the block, so a read-only block is accepted there. Reading from
    // a file changes the block and needs it writable.
    if (ErrorCode code = toFile ? CheckMemoryBlockValid(block) : CheckWritable(block)) return code;
    return TransferFileBytes(file, At(block, offset), static_cast<size_t>(length), toFile ? 1 : 0);
}

int ReadMemCommand(VmState *state)
{
    return TransferMem(state, false);
}

int WriteMemCommand(VmState *state)
{
    return TransferMem(state, true);
}

// Prints 16 bytes a line: offset, hex digits, then characters. Twenty bytes give two lines, the
// second with 4 bytes and padding for the other 12, so the character column stays aligned.
int DumpMemCommand(VmState *state)
{
    MemoryBlock *block = nullptr;
    if (ErrorCode code = FindBlockArg(state, 1, &block)) return code;
    int64_t count = GetInt64ArgOr(state, 2, 0);
    int64_t offset = GetInt64ArgOr(state, 3, 0);
    if (offset < 0) return ERR_WRONGUSAGE;
    if (count <= 0) {
        if (!HasKnownSize(block)) return ERR_WRONGUSAGE;
        // A count of 0 or less means everything from the offset on. An offset equal to the size
        // gives 0 and prints nothing; one beyond it is refused.
        count = block->size - offset;
        if (count < 0) return ERR_MEMRANGE;
    }
    if (ErrorCode code = CheckMemoryRange(block, offset, count)) return code;
    const uint8_t *p = At(block, offset);
    for (int64_t line = 0; line < count; line += 16) {
        int64_t n = count - line < 16 ? count - line : 16;
        // A full line takes 10 characters for the offset, 48 for the hex digits, 16 for the text
        // and 2 for the line end and zero, 76 in all. Widen this if the layout grows.
        char text[128];
        int length = std::snprintf(text, sizeof text, "%.8x: ", static_cast<unsigned>(offset + line));
        for (int64_t i = 0; i < 16; i++) {
            if (i < n)
                length += std::snprintf(text + length, sizeof text - length, "%.2x ", p[line + i]);
            else
                length += std::snprintf(text + length, sizeof text - length, "   ");
        }
        for (int64_t i = 0; i < n; i++) {
            uint8_t c = p[line + i];
            text[length++] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
        }
        text[length++] = '\n';
        text[length] = 0;
        // Printed through "%s" because the character column may contain percent signs from the
        // block.
        ConsolePrintf("%s", text);
    }
    return 0;
}

// The fields of the options table at index (absent or nil: all 0).
int OptionField(VmState *state, int index, const char *key)
{
    int value = 0;
    int type = lua_type(state, index);
    if (type == VM_TNONE || type == VM_TNIL) return 0;
    GetTableIntField(state, index, key, &value, nullptr);
    return value;
}

void CheckOptionsArg(VmState *state, int index)
{
    // Has to run before OptionField reads the same argument, which treats anything other than an
    // absent or nil value as a table.
    int type = lua_type(state, index);
    if (type != VM_TNONE && type != VM_TNIL) luaL_checktable(state, index);
}

// Turns a run of elements into a table whose indices start at 0, as TableToMem expects them.
// Without an item count, the whole elements from the offset to the end are taken.
int MemToTableCommand(VmState *state)
{
    MemoryBlock *block = nullptr;
    if (ErrorCode code = FindBlockArg(state, 1, &block)) return code;
    int type = VmCheckInt(state, 2);
    CheckOptionsArg(state, 3);
    int64_t items = OptionField(state, 3, "items");
    int64_t offset = OptionField(state, 3, "offset");
    bool reversed = OptionField(state, 3, "endianswitch") != 0;
    bool isSigned = OptionField(state, 3, "signed") != 0;
    if (offset < 0) return ERR_WRONGUSAGE;
    int size = ElementSize(type);
    if (size == 0 || items < 0) return ERR_WRONGUSAGE;
    if (items == 0) {
        if (!HasKnownSize(block)) return ERR_WRONGUSAGE;
        // Rounds down to whole elements: 10 bytes from offset 1 as shorts give 9 / 2 = 4 items and
        // leave one byte unread. A block of unknown size has no end to count to, so it needs an
        // explicit count.
        items = (block->size - offset) / size;
        if (items <= 0) return ERR_WRONGUSAGE;
    }
    if (ErrorCode code = CheckMemoryRange(block, offset, items * size)) return code;
    int order = HostOrder(reversed);
    // The size is only a hint and is capped at 4096, so a large count does not reserve a large
    // table up front; the table grows as values arrive.
    VmNewTableSized(state, static_cast<int>(items < 4096 ? items : 4096), 0);
    for (int64_t i = 0; i < items; i++) {
        const uint8_t *p = At(block, offset + i * size);
        double value = PeekValue(p, type, order);
        // PeekValue reads unsigned, so the sign is restored afterwards by going through the 16-bit
        // type: 0xFFFE is read as 65534 and becomes -2. The next line does the same for bytes.
        if (isSigned && type == VALUETYPE_SHORT) value = static_cast<int16_t>(static_cast<uint16_t>(value));
        if (isSigned && type == VALUETYPE_BYTE) value = static_cast<int8_t>(static_cast<uint8_t>(value));
        lua_pushnumber(state, value);
        VmRawSetIndex(state, -2, static_cast<int>(i));
    }
    return 1;
}

int TableToMemCommand(VmState *state)
{
    luaL_checktable(state, 1);
    MemoryBlock *block = nullptr;
    if (ErrorCode code = FindBlockArg(state, 2, &block)) return code;
    int type = VmCheckInt(state, 3);
    CheckOptionsArg(state, 4);
    int64_t offset = OptionField(state, 4, "offset");
    bool reversed = OptionField(state, 4, "endianswitch") != 0;
    if (offset < 0) return ERR_WRONGUSAGE;
    int size = ElementSize(type);
    if (size == 0) return ERR_WRONGUSAGE;
    // Checked once before the loop for the read-only flag; the range check for each element looks
    // at staleness again.
    if (ErrorCode code = CheckWritable(block)) return code;
    int order = HostOrder(reversed);
    // Copies from index 0 up to the first nil, so a table without an index 0 writes nothing, and a
    // gap ends the copy.
    for (int i = 0;; i++) {
        VmRawGetIndex(state, 1, i);
        if (lua_type(state, -1) == VM_TNIL) break;
        double value = lua_tonumber(state, -1);
        // Takes the value off the stack again, or the stack would grow by one slot for each
        // element.
        lua_settop(state, -2);
        int64_t at = offset + static_cast<int64_t>(i) * size;
        // Wholly inside the block; a block of unknown size takes none.
        if (!HasKnownSize(block) || CheckMemoryRange(block, at, size) != 0) return ERR_MEMRANGE;
        PokeValue(At(block, at), type, order, NumberToBits(value), value);
        // Stops before i++ could overflow the int.
        if (i == INT32_MAX) break;
    }
    return 0;
}

int GetMemPointerCommand(VmState *state)
{
    MemoryBlock *block = nullptr;
    if (ErrorCode code = FindBlockArg(state, 1, &block)) return code;
    int64_t offset = GetInt64ArgOr(state, 2, 0);
    if (offset < 0 || (HasKnownSize(block) && offset >= block->size)) return ERR_WRONGUSAGE;
    if (ErrorCode code = CheckMemoryBlockValid(block)) return code;
    // The script gets a bare address, which stays usable only as long as the block's bytes stay
    // where they are.
    lua_pushlightuserdata(state, At(block, offset));
    return 1;
}

// Returns raw bytes, zeros included, unlike the scan in PeekCommand. Length 0 means the rest of
// the block, so a block of unknown size needs an explicit length.
int GetMemStringCommand(VmState *state)
{
    MemoryBlock *block = nullptr;
    if (ErrorCode code = FindBlockArg(state, 1, &block)) return code;
    int64_t offset = GetInt64ArgOr(state, 2, 0);
    int64_t length = GetInt64ArgOr(state, 3, 0);
    if (offset < 0 || length < 0) return ERR_WRONGUSAGE;
    if (HasKnownSize(block)) {
        // Compares with the remaining bytes instead of adding offset and length, which could
        // overflow. An empty block of known size is refused for every offset.
        if (offset >= block->size || length > block->size - offset) return ERR_WRONGUSAGE;
        if (length == 0) length = block->size - offset;
    } else if (length == 0) {
        return ERR_WRONGUSAGE;
    }
    if (ErrorCode code = CheckMemoryBlockValid(block)) return code;
    lua_pushlstring(state, reinterpret_cast<const char *>(At(block, offset)), static_cast<size_t>(length));
    return 1;
}

// Wraps memory that someone else owns. Size 0 is allowed and marks the size as unknown, which
// turns off upper bounds in CheckMemoryRange and makes commands that need an end refuse the block.
int AllocMemFromPointerCommand(VmState *state)
{
    bool automatic = false;
    ObjectId id = CreationIdArg(state, 1, &automatic);
    void *pointer = VmCheckUserdata(state, 2);
    int64_t size = GetInt64Arg(state, 3);
    if (size < 0 || size > INT32_MAX) return ERR_WRONGUSAGE;
    MemoryBlock fields{};
    fields.size = static_cast<int32_t>(size);
    fields.data = static_cast<uint8_t *>(pointer);
    fields.notOwned = 1;
    return AppendBlock(state, id, automatic, fields);
}

// Makes a block over the bytes of a virtual file without copying them. The checks come before
// AppendBlock, so on a refused name an existing block with the same number is kept.
int AllocMemFromVirtualFileCommand(VmState *state)
{
    bool automatic = false;
    ObjectId id = CreationIdArg(state, 1, &automatic);
    const char *name = luaL_checklstring(state, 2, nullptr);
    VirtualStringFile *record = nullptr;
    if (!ParseChunkName(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &record) || !record)
        return ERR_WRONGUSAGE;
    // A longer file does not fit a block's size.
    if (record->length > INT32_MAX) return ERR_WRONGUSAGE;
    MemoryBlock fields{};
    fields.size = static_cast<int32_t>(record->length);
    fields.data = record->data;
    fields.notOwned = 1;
    // The record pointer and the reference are stored together: CheckMemoryBlockValid looks the
    // reference up again and compares the result with this pointer.
    fields.stringFile = record;
    fields.stringFileReference = record->selfReference;
    fields.readOnly = record->writable ? 0 : 1;
    return AppendBlock(state, id, automatic, fields);
}

const ConstantEntry kMemblockConstants[] = {
    {"BIGENDIAN", nullptr, BIGENDIAN},
    {"NATIVEENDIAN", nullptr, NATIVEENDIAN},
    {"LITTLEENDIAN", nullptr, LITTLEENDIAN},
    {nullptr, nullptr, 0},
};

} // namespace

// ---- Engine ---------------------------------------------------------------------------------

const ObjectKind<MemoryBlock> MemoryBlocks{&MemoryBlockList,
                                           {.notFound = ERR_FINDMEMBLK, .free = UnlinkAndFree}};

ErrorCode FindMemoryBlock(ObjectId id, MemoryBlock **out)
{
    return MemoryBlocks.Find(nullptr, id, 0, out);
}

// The result is dropped, so creating commands can call this without first asking whether the
// number is in use.
void CloseMemoryBlock(VmState *state, ObjectId id)
{
    MemoryBlocks.Remove(state, id, 0, 0);
}

// The 0 for other types, strings among them, is how commands recognise a type that has no fixed
// size. They must test it before dividing by it or calling PeekValue or PokeValue.
int ElementSize(int type)
{
    switch (type) {
    case VALUETYPE_INTEGER:
    case VALUETYPE_FLOAT:
        return 4;
    case VALUETYPE_SHORT:
        return 2;
    case VALUETYPE_BYTE:
        return 1;
    case VALUETYPE_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

bool HasKnownSize(const MemoryBlock *block)
{
    // Size 0 means unknown only for a block made from a pointer; an empty virtual file really has
    // 0 bytes.
    return block->size != 0 || block->stringFile != nullptr;
}

ErrorCode CheckMemoryBlockValid(const MemoryBlock *block)
{
    if (!block->stringFile) return 0;
    // Undefined, or grown (and maybe moved): the bytes the block knew may be gone.
    VirtualStringFile *record = VfsFindStringFile(block->stringFileReference);
    // The pointer comparison must stay first: if the record is gone, the saved pointer is only
    // compared, never followed. Data and length then have to match what the block recorded when it
    // was made.
    if (record != block->stringFile || record->data != block->data || record->length != block->size)
        return ERR_WRONGUSAGE;
    return 0;
}

ErrorCode CheckMemoryRange(const MemoryBlock *block, int64_t offset, int64_t count)
{
    if (offset < 0 || count < 0) return ERR_MEMRANGE;
    // Subtracting from the size avoids the overflow that offset + count could have. In a block of
    // 16, offset 12 allows a count of 4 but not 5; offset 16 allows only 0. With an unknown size
    // only negative values are refused.
    if (HasKnownSize(block) && (offset > block->size || count > block->size - offset)) return ERR_MEMRANGE;
    return CheckMemoryBlockValid(block);
}

// Integer types come back unsigned, so four bytes of 0xFF read as 4294967295. A double holds each
// 32-bit value and each float exactly.
double PeekValue(const uint8_t *p, int type, int order)
{
    switch (type) {
    case VALUETYPE_INTEGER:
        return static_cast<double>(ReadUnsigned(p, 4, order));
    case VALUETYPE_SHORT:
        return static_cast<double>(ReadUnsigned(p, 2, order));
    case VALUETYPE_BYTE:
        return p[0];
    case VALUETYPE_FLOAT:
        return std::bit_cast<float>(static_cast<uint32_t>(ReadUnsigned(p, 4, order)));
    case VALUETYPE_DOUBLE:
        return std::bit_cast<double>(ReadUnsigned(p, 8, order));
    default:
        return 0;
    }
}

// Takes the value in two forms and uses one, depending on the type. Range and write permission are
// the caller's business; another type writes nothing.
void PokeValue(uint8_t *p, int type, int order, uint32_t bits, double number)
{
    switch (type) {
    case VALUETYPE_INTEGER:
        WriteUnsigned(p, 4, order, bits);
        break;
    case VALUETYPE_SHORT:
        WriteUnsigned(p, 2, order, bits & 0xFFFF);
        break;
    case VALUETYPE_BYTE:
        p[0] = static_cast<uint8_t>(bits);
        break;
    case VALUETYPE_FLOAT:
        // The number is narrowed to float before its bits are taken, so precision beyond a float
        // is lost here.
        WriteUnsigned(p, 4, order, std::bit_cast<uint32_t>(static_cast<float>(number)));
        break;
    case VALUETYPE_DOUBLE:
        WriteUnsigned(p, 8, order, std::bit_cast<uint64_t>(number));
        break;
    default:
        break;
    }
}

// The names scripts call, ended by the null entry; a command placed after it would not be reached.
const CommandTableEntry MemblockCommands[] = {
    {"AllocMem", AllocMemCommand},
    {"FreeMem", FreeMemCommand},
    {"Peek", PeekCommand},
    {"Poke", PokeCommand},
    {"FillMem", FillMemCommand},
    {"CopyMem", CopyMemCommand},
    {"ReadMem", ReadMemCommand},
    {"WriteMem", WriteMemCommand},
    {"DumpMem", DumpMemCommand},
    {"MemToTable", MemToTableCommand},
    {"TableToMem", TableToMemCommand},
    {"GetMemPointer", GetMemPointerCommand},
    {"GetMemString", GetMemStringCommand},
    {"AllocMemFromPointer", AllocMemFromPointerCommand},
    {"AllocMemFromVirtualFile", AllocMemFromVirtualFileCommand},
    {nullptr, nullptr},
};

ErrorCode InitMemblockLibrary(VmState *state)
{
    RegisterGlobalCommands(state, MemblockCommands, "memblock");
    RegisterConstantTable(state, kMemblockConstants);
    // Hands over the address of the list head, not its current value, so blocks added later are
    // found too.
    RegisterObjectList(&MemoryBlockList);
    return 0;
}

void FreeMemblockLibrary(VmState *state)
{
    // Frees the remaining blocks, numbered and automatic alike, since both kinds are in the same
    // list.
    MemoryBlocks.FreeAll(state);
}
