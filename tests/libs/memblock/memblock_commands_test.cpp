// Memory blocks: byte orders, strings, fills, copies, dumps and table conversions, the
// bounds of every access (also where 32-bit arithmetic would overflow), wrapped memory, and
// blocks over string files that grow or go.
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "libs/memblock/memblock.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::CommandTest;
using libtest::Fields;
using libtest::List;
using libtest::nil;

// Type numbers of the system library.
constexpr int INTEGER = 1, STRING = 3, SHORT = 6, BYTE = 7, FLOAT = 11, DOUBLE = 12;

// Prepares a state with the memory block library for each test and cleans up after it. The helpers
// MakeBlock and Bytes reach a block's data directly through FindMemoryBlock, so stored bytes can
// be checked without relying on Peek or Poke.
class MemblockTest : public CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        InitMemblockLibrary(state);
    }
    void TearDown() override
    {
        // The order matters: blocks may refer to the bytes of string files, so the library goes
        // before the files, and it needs the state, so it goes before the base class tears down.
        FreeMemblockLibrary(state);
        for (VirtualStringFile *record : files)
            VfsFreeStringFile(record);
        CommandTest::TearDown();
    }

    // A block of the number id holding the bytes.
    void MakeBlock(int id, const std::vector<uint8_t> &bytes)
    {
        // AllocMem refuses a size of 0, so bytes must not be empty. A failed ASSERT leaves only
        // this helper, not the test that called it.
        ASSERT_EQ(Call("AllocMem", {id, static_cast<int>(bytes.size())}), 0);
        MemoryBlock *block = nullptr;
        ASSERT_EQ(FindMemoryBlock(ObjectId{id, nullptr}, &block), 0);
        // Copying directly keeps the bytes in the order given, with no byte order applied.
        std::memcpy(block->data, bytes.data(), bytes.size());
    }
    // Returns a copy, so a result taken earlier does not change when the block is written or freed
    // later.
    std::vector<uint8_t> Bytes(int id)
    {
        MemoryBlock *block = nullptr;
        // ASSERT_EQ needs a function that returns void, so this records the failure with EXPECT_EQ
        // and the null check below returns an empty vector.
        EXPECT_EQ(FindMemoryBlock(ObjectId{id, nullptr}, &block), 0);
        if (!block) return {};
        return std::vector<uint8_t>(block->data, block->data + block->size);
    }
    // A defined string file of the bytes; its virtual name.
    std::string DefineStringFile(const std::string &bytes, bool writable, VirtualStringFile **out = nullptr)
    {
        // Static, so the number runs on across tests and each file gets a reference of its own,
        // from 5001 up, although they all share the name "file".
        static int32_t reference = 5000;
        VirtualStringFile *record =
            VfsNewStringFile("file", bytes.data(), static_cast<int64_t>(bytes.size()), writable);
        EXPECT_NE(record, nullptr);
        ++reference;
        EXPECT_EQ(VfsAddStringFile(record, reference), 1);
        files.push_back(record);
        char name[256];
        // The name is built from the same reference the record was added under, which is what lets
        // the name lead back to this file.
        EXPECT_EQ(MakeChunkName("file", name, sizeof name, -1, 0, reference, "unused"), 1);
        if (out) *out = record;
        return name;
    }
    // Opens the file by its virtual name and adds the text without its terminating zero.
    void AppendToFile(const std::string &name, const char *text)
    {
        VfsFile *file = VfsOpenFile(name.c_str(), VFS_READWRITE, nullptr);
        ASSERT_NE(file, nullptr);
        // Writing has to start at the end, so that the file grows and does not just have existing
        // bytes replaced.
        VfsSeek(file, 0, VFS_SEEK_END);
        EXPECT_EQ(VfsWrite(file, text, std::strlen(text)), std::strlen(text));
        VfsCloseFile(file);
    }

    // TearDown frees every record listed here. A test that frees one itself must take it off the
    // list, or it would be freed twice.
    std::vector<VirtualStringFile *> files;
};

// The byte order argument is 0 for big-endian, 1 for native and 2 for little-endian. Peek and Poke
// default to a big-endian INTEGER when type and order are left out.
TEST_F(MemblockTest, NumbersInEveryByteOrder)
{
    MakeBlock(1, std::vector<uint8_t>(16, 0));
    // Big-endian puts the high byte first, so the block starts 11 22 33 44.
    ASSERT_EQ(Call("Poke", {1, 0, 0x11223344}), 0);
    EXPECT_EQ(Bytes(1)[0], 0x11);
    EXPECT_EQ(Bytes(1)[3], 0x44);
    // The same four bytes read with the low byte first give 0x44332211.
    ASSERT_EQ(Call("Peek", {1, 0, INTEGER, 2}), 0);
    EXPECT_EQ(Number(1), 0x44332211);
    ASSERT_EQ(Call("Peek", {1, 0, INTEGER, 1}), 0);
    EXPECT_EQ(Number(1), 0x44332211); // native order is little-endian here
    ASSERT_EQ(Call("Peek", {1, 0}), 0);
    EXPECT_EQ(Number(1), 0x11223344);
    // A SHORT at offset 1 covers the bytes 22 33; offsets need not be multiples of the type's
    // size.
    ASSERT_EQ(Call("Peek", {1, 1, SHORT}), 0);
    EXPECT_EQ(Number(1), 0x2233);
    ASSERT_EQ(Call("Peek", {1, 1, SHORT, 2}), 0);
    EXPECT_EQ(Number(1), 0x3322);
    ASSERT_EQ(Call("Peek", {1, 3, BYTE}), 0);
    EXPECT_EQ(Number(1), 0x44);

    // -1 is stored as four 0xFF bytes, and Peek reads an INTEGER back as unsigned.
    ASSERT_EQ(Call("Poke", {1, 4, -1, INTEGER, 2}), 0);
    ASSERT_EQ(Call("Peek", {1, 4}), 0);
    EXPECT_EQ(Number(1), 4294967295.0);
    ASSERT_EQ(Call("Poke", {1, 8, 0x1234, SHORT, 2}), 0);
    EXPECT_EQ(Bytes(1)[8], 0x34);
    EXPECT_EQ(Bytes(1)[9], 0x12);

    // The double 1.0 is 0x3FF0000000000000, so its first two bytes in big-endian order are 3F and
    // F0.
    ASSERT_EQ(Call("Poke", {1, 0, 1.0, DOUBLE}), 0);
    EXPECT_EQ(Bytes(1)[0], 0x3F);
    EXPECT_EQ(Bytes(1)[1], 0xF0);
    // Both values are exact in binary, so they can be compared for equality after the round trip.
    // The double fills bytes 8 to 15 and the float bytes 4 to 7, so neither overwrites the other.
    for (int order = 0; order <= 2; order++) {
        ASSERT_EQ(Call("Poke", {1, 8, -2.5, DOUBLE, order}), 0);
        ASSERT_EQ(Call("Peek", {1, 8, DOUBLE, order}), 0);
        EXPECT_EQ(Number(1), -2.5);
        ASSERT_EQ(Call("Poke", {1, 4, 0.15625, FLOAT, order}), 0);
        ASSERT_EQ(Call("Peek", {1, 4, FLOAT, order}), 0);
        EXPECT_EQ(Number(1), 0.15625);
    }
    ASSERT_EQ(Call("Poke", {1, 4, 0.15625, FLOAT, 2}), 0);
    EXPECT_EQ(Bytes(1)[7], 0x3E); // 0x3E200000 stored low byte first
}

TEST_F(MemblockTest, StringsStopAtTheFirstInvisibleByteOrTheBlockEnd)
{
    // Seven bytes: "abc", a zero, then "d", a tab and "e". No zero follows the last one, so a
    // string read from offset 4 has to stop at the block's end. The tab does not stop it.
    MakeBlock(1, {0x61, 0x62, 0x63, 0x00, 0x64, 0x09, 0x65});
    ASSERT_EQ(Call("Peek", {1, 0, STRING}), 0);
    EXPECT_EQ(String(1), "abc");
    ASSERT_EQ(Call("Peek", {1, 4, STRING}), 0);
    EXPECT_EQ(String(1), "d\te");
    // For STRING the fourth argument is a length, not a byte order. With a length given, the read
    // goes straight through the zero byte.
    ASSERT_EQ(Call("Peek", {1, 0, STRING, 5}), 0);
    EXPECT_EQ(String(1), std::string("abc\0d", 5));
    // Offset 7 is just past the last byte, and the next call would need 3 + 5 = 8 bytes of 7. A
    // negative length is a usage error instead of a range error.
    EXPECT_EQ(Call("Peek", {1, 7, STRING}), ERR_MEMRANGE);
    EXPECT_EQ(Call("Peek", {1, 3, STRING, 5}), ERR_MEMRANGE);
    EXPECT_EQ(Call("Peek", {1, 0, STRING, -1}), ERR_WRONGUSAGE);

    // Poke stores the terminating zero byte too.
    EXPECT_EQ(Call("Poke", {1, 4, "xyz", STRING}), ERR_MEMRANGE);
    // Three characters and the zero need four bytes: from offset 3 they end exactly at 7, while
    // from offset 4 they would end at 8.
    ASSERT_EQ(Call("Poke", {1, 3, "xyz", STRING}), 0);
    EXPECT_EQ(Bytes(1), (std::vector<uint8_t>{0x61, 0x62, 0x63, 'x', 'y', 'z', 0}));
    // Without a length, GetMemString takes everything up to the block's end, zero bytes included:
    // 7 - 2 = 5 bytes.
    ASSERT_EQ(Call("GetMemString", {1, 2}), 0);
    EXPECT_EQ(String(1), std::string("cxyz\0", 5));
    ASSERT_EQ(Call("GetMemString", {1, 1, 2}), 0);
    EXPECT_EQ(String(1), "bc");
}

TEST_F(MemblockTest, EveryAccessIsBoundedIncludingWhereOffsetsOverflow)
{
    MakeBlock(1, std::vector<uint8_t>(16, 0));
    MakeBlock(2, std::vector<uint8_t>(16, 0));
    // FillMem takes value, size, offset and type; CopyMem takes size, source offset and
    // destination offset; DumpMem takes size and offset. Several rows wrap in 32 bits: offset
    // 4294967296 would turn into 0, DumpMem's 4294967295 + 2 into 1, and 1073741824 items of 4
    // bytes into 0. An INTEGER at offset 12 just fits, as 12 + 4 = 16. Filling or copying 0 bytes
    // succeeds even at a bad offset. FillMem also wants size and offset to be multiples of the
    // type's size.
    const struct {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    } cases[] = {
        {"Peek", {1, -1}, ERR_MEMRANGE},
        {"Peek", {1, 13}, ERR_MEMRANGE},
        {"Peek", {1, 12}, 0},
        {"Peek", {1, 15, DOUBLE}, ERR_MEMRANGE},
        {"Peek", {1, 2147483647.0, BYTE}, ERR_MEMRANGE},
        {"Peek", {1, 4294967296.0, BYTE}, ERR_MEMRANGE},
        {"Peek", {1, 0, 2}, ERR_WRONGUSAGE},
        {"Poke", {1, 1e10, 1}, ERR_MEMRANGE},
        {"Poke", {1, 15, 1, SHORT}, ERR_MEMRANGE},
        {"Poke", {1, 0, 1, 99}, ERR_WRONGUSAGE},
        {"FillMem", {1, 0, 2, 2147483647.0}, ERR_MEMRANGE},
        {"FillMem", {1, 0, 4294967295.0, 1}, ERR_MEMRANGE},
        {"FillMem", {1, 0, 2, -1}, ERR_MEMRANGE},
        {"FillMem", {1, 0, 0, -1}, 0},
        {"FillMem", {1, 0, 3, 0, SHORT}, ERR_WRONGUSAGE},
        {"FillMem", {1, 0, 4, 2, INTEGER}, ERR_WRONGUSAGE},
        {"FillMem", {1, 0, 4, 0, FLOAT}, ERR_WRONGUSAGE},
        {"CopyMem", {1, 2, 17}, ERR_MEMRANGE},
        {"CopyMem", {1, 2, 8, 2147483647.0}, ERR_MEMRANGE},
        {"CopyMem", {1, 2, 8, 0, 9}, ERR_MEMRANGE},
        {"CopyMem", {1, 2, 4, -1}, ERR_MEMRANGE},
        {"CopyMem", {1, 1, 4}, ERR_WRONGUSAGE},
        {"CopyMem", {1, 2, 0, 99}, 0},
        {"DumpMem", {1, 0, -1}, ERR_WRONGUSAGE},
        {"DumpMem", {1, 0, 17}, ERR_MEMRANGE},
        {"DumpMem", {1, 4294967295.0, 2}, ERR_MEMRANGE},
        {"GetMemPointer", {1, 16}, ERR_WRONGUSAGE},
        {"GetMemPointer", {1, -1}, ERR_WRONGUSAGE},
        {"GetMemString", {1, 16}, ERR_WRONGUSAGE},
        {"GetMemString", {1, 8, 9}, ERR_WRONGUSAGE},
        {"GetMemString", {1, 0, -1}, ERR_WRONGUSAGE},
        {"MemToTable", {1, INTEGER, Fields({{"items", 5}})}, ERR_MEMRANGE},
        {"MemToTable", {1, INTEGER, Fields({{"items", 1073741824}})}, ERR_MEMRANGE},
        {"MemToTable", {1, INTEGER, Fields({{"offset", -4}})}, ERR_WRONGUSAGE},
        {"MemToTable", {1, INTEGER, Fields({{"offset", 14}})}, ERR_WRONGUSAGE},
        {"MemToTable", {1, STRING}, ERR_WRONGUSAGE},
        {"TableToMem", {List({1}), 1, INTEGER, Fields({{"offset", 2147483647}})}, ERR_MEMRANGE},
        {"TableToMem", {List({1}), 1, STRING}, ERR_WRONGUSAGE},
        {"TableToMem", {5, 1, INTEGER}, ERR_TABEXPECTED},
        {"ReadMem", {1, 1, 0}, 0},
        {"ReadMem", {1, 1, 4, -1}, ERR_WRONGUSAGE},
        {"Peek", {77, 0}, ERR_FINDMEMBLK},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Call(c.command, c.args), c.code) << c.command << " #" << (&c - cases);
    }
    EXPECT_EQ(Call("FreeMem", {77}), ERR_FINDMEMBLK);
    // The error number tells the script which block number was not found.
    EXPECT_EQ(GetErrorNumber(), 77);
    // The address of a local variable cannot belong to a block. Unknown pointers get a different
    // code from unknown numbers.
    int unrelated = 0;
    EXPECT_EQ(Call("FreeMem", {Arg::LightArg(&unrelated)}), ERR_FINDARRAY);
}

TEST_F(MemblockTest, AllocationSizesAndIds)
{
    // Zero, a negative size and one beyond the signed 32-bit range all fail in the same way.
    EXPECT_EQ(Call("AllocMem", {1, 0}), ERR_MEM);
    EXPECT_EQ(Call("AllocMem", {1, -5}), ERR_MEM);
    EXPECT_EQ(Call("AllocMem", {1, 3e9}), ERR_MEM);
    // With nil as the id the library identifies the block by a pointer, which is returned as light
    // userdata.
    ASSERT_EQ(Call("AllocMem", {nil, 8}), 0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    // The handle must be saved now, because the next Call puts its own results in this stack slot.
    Arg handle = Arg::LightArg(VmToUserdata(state, 1));
    ASSERT_EQ(Call("Poke", {handle, 4, 7}), 0);
    ASSERT_EQ(Call("Peek", {handle, 4}), 0);
    EXPECT_EQ(Number(1), 7);
    ASSERT_EQ(Call("FreeMem", {handle}), 0);
    // A freed handle is no longer found, so the stale pointer gives an error.
    EXPECT_EQ(Call("Peek", {handle, 4}), ERR_FINDARRAY);

    // A number that names a block replaces it.
    MakeBlock(3, {1, 2, 3, 4});
    MakeBlock(3, {9, 9});
    EXPECT_EQ(Bytes(3), (std::vector<uint8_t>{9, 9}));
    int blocks = 0;
    // Only the second block 3 may be left in the list: the one it replaced and the block freed by
    // handle must both have been unlinked.
    for (ObjectHeader *h = MemoryBlockList; h; h = h->next)
        blocks++;
    EXPECT_EQ(blocks, 1);
}

TEST_F(MemblockTest, FillCopyAndTables)
{
    MakeBlock(1, std::vector<uint8_t>(12, 0));
    MakeBlock(2, std::vector<uint8_t>(12, 0xEE));
    // The type defaults to BYTE here, so only the low byte 0xAB of 0x1AB is written, to offsets 1
    // to 3.
    ASSERT_EQ(Call("FillMem", {1, 0x1AB, 3, 1}), 0);
    EXPECT_EQ(Bytes(1), (std::vector<uint8_t>{0, 0xAB, 0xAB, 0xAB, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The size counts bytes, not items: 4 bytes hold two SHORTs. FillMem stores in native order,
    // low byte first, unlike Poke's default.
    ASSERT_EQ(Call("FillMem", {1, 0x1234, 4, 4, SHORT}), 0);
    ASSERT_EQ(Call("FillMem", {1, 0x01020304, 4, 8, INTEGER}), 0);
    EXPECT_EQ(Bytes(1), (std::vector<uint8_t>{0, 0xAB, 0xAB, 0xAB, 0x34, 0x12, 0x34, 0x12, 4, 3, 2, 1}));

    // Copies bytes 8 to 11 of block 1 to offsets 2 to 5 of block 2; the 0xEE bytes around them
    // must survive.
    ASSERT_EQ(Call("CopyMem", {1, 2, 4, 8, 2}), 0);
    EXPECT_EQ(Bytes(2), (std::vector<uint8_t>{0xEE, 0xEE, 4, 3, 2, 1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

    // Table items start at index 0, and nothing is stored after the last requested one.
    ASSERT_EQ(Call("MemToTable", {1, SHORT, Fields({{"offset", 4}, {"items", 2}})}), 0);
    EXPECT_EQ(NumberAt(1, 0), 0x1234);
    EXPECT_EQ(NumberAt(1, 1), 0x1234);
    EXPECT_EQ(TypeAt(1, 2), VM_TNIL);
    // The bytes 34 12 read as 0x1234 in native order and as 0x3412 when switched.
    ASSERT_EQ(Call("MemToTable", {1, SHORT, Fields({{"offset", 4}, {"items", 1}, {"endianswitch", 1}})}), 0);
    EXPECT_EQ(NumberAt(1, 0), 0x3412);
    // 0xAB is 171 unsigned, and 171 - 256 = -85 as a signed byte.
    ASSERT_EQ(Call("MemToTable", {1, BYTE, Fields({{"offset", 1}, {"items", 1}, {"signed", 1}})}), 0);
    EXPECT_EQ(NumberAt(1, 0), -85);
    // 12 bytes / 4 = 3 items, at indexes 0 to 2.
    ASSERT_EQ(Call("MemToTable", {1, INTEGER}), 0); // as many as the block holds
    EXPECT_EQ(NumberAt(1, 2), 0x01020304);
    EXPECT_EQ(TypeAt(1, 3), VM_TNIL);

    // The third element of a 10-byte block does not fit: the first two are stored.
    ASSERT_EQ(Call("AllocMem", {4, 10}), 0);
    // The elements go to offsets 0, 4 and 8, and the third would end at 12. A range error
    // therefore does not mean that the block is unchanged.
    EXPECT_EQ(Call("TableToMem", {List({1, 4294967295.0, 3}), 4, INTEGER}), ERR_MEMRANGE);
    std::vector<uint8_t> stored = Bytes(4);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 8),
              (std::vector<uint8_t>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Two floats from offset 2 end exactly at 10. The offset need not be a multiple of 4 here, as
    // it must be for FillMem.
    ASSERT_EQ(Call("TableToMem", {List({2.5, -1}), 4, FLOAT, Fields({{"offset", 2}})}), 0);
    ASSERT_EQ(Call("MemToTable", {4, FLOAT, Fields({{"offset", 2}, {"items", 2}})}), 0);
    EXPECT_EQ(NumberAt(1, 0), 2.5);
    EXPECT_EQ(NumberAt(1, 1), -1);
    // Switched, 0x0102 is stored as 01 02; native order would give 02 01.
    ASSERT_EQ(Call("TableToMem", {List({0x0102}), 4, SHORT, Fields({{"endianswitch", 1}})}), 0);
    EXPECT_EQ(Bytes(4)[0], 1);
    EXPECT_EQ(Bytes(4)[1], 2);
}

TEST_F(MemblockTest, DumpMemPrintsLinesOfSixteenBytes)
{
    std::vector<uint8_t> bytes(40);
    // The values run from 0x30 to 0x57, which are all printable characters.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(0x30 + i);
    // An unprintable byte, which the text column shows as a dot while the hex column keeps 07.
    bytes[20] = 0x07;
    MakeBlock(1, bytes);
    testing::internal::CaptureStdout();
    // Size 0 means up to the block's end, here 40 - 16 = 24 bytes. The code is kept and checked
    // only after the capture has ended, so that a failing ASSERT cannot leave stdout captured.
    ErrorCode code = Call("DumpMem", {1, 0, 16});
    // Moves text still in the stdio buffer to the captured stream before it is read.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0);
    // Addresses count from the start of the block, not of the dump, and the short last line is
    // padded to keep its text column aligned.
    EXPECT_EQ(out, "00000010: 40 41 42 43 07 45 46 47 48 49 4a 4b 4c 4d 4e 4f @ABC.EFGHIJKLMNO\n"
                   "00000020: 50 51 52 53 54 55 56 57                         PQRSTUVW\n");
}

TEST_F(MemblockTest, WrappedMemoryIsNeverFreedByTheLibrary)
{
    // This memory is on the stack, so the library must never free it, neither in FreeMem nor when
    // TearDown drops the block 5 made below.
    uint8_t buffer[8] = {0};
    ASSERT_EQ(Call("AllocMemFromPointer", {nil, Arg::LightArg(buffer), 8}), 0);
    Arg handle = Arg::LightArg(VmToUserdata(state, 1));
    ASSERT_EQ(Call("Poke", {handle, 0, 0x0A0B0C0D}), 0);
    // The wrapped size is enforced: 6 + 4 = 10 is more than 8.
    EXPECT_EQ(Call("Poke", {handle, 6, 1}), ERR_MEMRANGE);
    ASSERT_EQ(Call("FreeMem", {handle}), 0);
    // Freeing the block leaves the buffer as Poke wrote it, high byte first.
    EXPECT_EQ(buffer[0], 0x0A);
    EXPECT_EQ(buffer[3], 0x0D);
    EXPECT_EQ(Call("AllocMemFromPointer", {1, Arg::LightArg(buffer), -1}), ERR_WRONGUSAGE);

    // Without a size nothing is checked except where a size is needed.
    ASSERT_EQ(Call("AllocMemFromPointer", {5, Arg::LightArg(buffer), 0}), 0);
    // Bytes 4 to 7 are still inside the buffer. With size 0 the library cannot check that, so the
    // caller has to.
    ASSERT_EQ(Call("Peek", {5, 4}), 0);
    // Without a length or item count, these commands would have to work it out from the block's
    // size, which is unknown here.
    EXPECT_EQ(Call("GetMemString", {5}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DumpMem", {5}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("MemToTable", {5, BYTE}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("TableToMem", {List({1}), 5, BYTE}), ERR_MEMRANGE);
    // An explicit length removes the need for a size: bytes 1 to 3 of 0A 0B 0C 0D.
    ASSERT_EQ(Call("GetMemString", {5, 1, 3}), 0);
    EXPECT_EQ(String(1), "\x0b\x0c\x0d");
}

TEST_F(MemblockTest, StringFileBlocksStopWorkingWhenTheFileGrowsOrGoes)
{
    VirtualStringFile *record = nullptr;
    std::string name = DefineStringFile("hello world", true, &record);
    ASSERT_EQ(Call("AllocMemFromVirtualFile", {1, name}), 0);
    ASSERT_EQ(Call("Peek", {1, 0, STRING, 5}), 0);
    EXPECT_EQ(String(1), "hello");
    // The block shares the file's bytes and is no copy, so the 'J' (0x4A) shows up in the record
    // itself.
    ASSERT_EQ(Call("Poke", {1, 0, 0x4A, BYTE}), 0);
    EXPECT_EQ(record->data[0], 'J');
    // The file has 11 bytes, and an INTEGER at offset 8 would end at 12.
    EXPECT_EQ(Call("Peek", {1, 8}), ERR_MEMRANGE);

    // The file moves its bytes when it grows: the block refuses every access from then on.
    AppendToFile(name, "!");
    EXPECT_EQ(Call("Peek", {1, 0, BYTE}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("Poke", {1, 0, 1, BYTE}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GetMemString", {1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GetMemPointer", {1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DumpMem", {1}), ERR_WRONGUSAGE);
    // A block that refuses access can still be freed by its number.
    ASSERT_EQ(Call("FreeMem", {1}), 0);

    // A file that is undefined takes its bytes along.
    std::string second = DefineStringFile("abcdef", true, &record);
    ASSERT_EQ(Call("AllocMemFromVirtualFile", {2, second}), 0);
    VfsFreeStringFile(record);
    // The record was the last one added and is already freed, so it must leave the list before
    // TearDown runs.
    files.pop_back();
    EXPECT_EQ(Call("Peek", {2, 0, BYTE}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CopyMem", {2, 2, 1}), ERR_WRONGUSAGE);
    // The name of an undefined file no longer leads to anything, so no new block can be made from
    // it.
    EXPECT_EQ(Call("AllocMemFromVirtualFile", {3, second}), ERR_WRONGUSAGE);
}

TEST_F(MemblockTest, StringFileBlocksOfOtherKinds)
{
    // A read-only file is a script string's bytes: readable, never written.
    static const std::string text = "constant";
    std::string name = DefineStringFile(text, false);
    ASSERT_EQ(Call("AllocMemFromVirtualFile", {nil, name}), 0);
    Arg handle = Arg::LightArg(VmToUserdata(state, 1));
    // The text fills the whole block without a zero byte, so the read stops at the block's end.
    ASSERT_EQ(Call("Peek", {handle, 0, STRING}), 0);
    EXPECT_EQ(String(1), "constant");
    // Each command that writes has to refuse on its own: Poke, FillMem, CopyMem and TableToMem are
    // tried in turn.
    EXPECT_EQ(Call("Poke", {handle, 0, 1, BYTE}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("FillMem", {handle, 0, 2}), ERR_WRONGUSAGE);
    // An ordinary block as the source, so the refusal of CopyMem can only come from the read-only
    // destination.
    MakeBlock(9, {1, 2});
    EXPECT_EQ(Call("CopyMem", {9, handle, 2}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("TableToMem", {List({1}), handle, BYTE}), ERR_WRONGUSAGE);
    EXPECT_EQ(text, "constant");

    // An empty file has no bytes to reach, although its size reads as 0.
    std::string empty = DefineStringFile("", true);
    ASSERT_EQ(Call("AllocMemFromVirtualFile", {4, empty}), 0);
    // For wrapped memory a size of 0 turns the range check off. An empty file must not be taken
    // for that case, so even its first byte is out of range.
    EXPECT_EQ(Call("Peek", {4, 0, BYTE}), ERR_MEMRANGE);
    EXPECT_EQ(Call("Peek", {4, 0, STRING}), ERR_MEMRANGE);
    EXPECT_EQ(Call("GetMemString", {4}), ERR_WRONGUSAGE);

    // Neither name belongs to a defined string file, and no block is made for it.
    EXPECT_EQ(Call("AllocMemFromVirtualFile", {5, "plain.txt"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("AllocMemFromVirtualFile", {5, ":::chunk10:20*x?container"}), ERR_WRONGUSAGE);
}

TEST_F(MemblockTest, ByteOrderConstantsAreRegistered)
{
    const char *names[] = {"BIGENDIAN", "NATIVEENDIAN", "LITTLEENDIAN"};
    // Each constant's value equals its position in the list and is the number Peek and Poke take
    // as byte order.
    for (int i = 0; i < 3; i++) {
        const char *text = nullptr;
        // Starts at -1, so a lookup that leaves the value unset cannot pass for BIGENDIAN, which
        // is 0.
        double value = -1;
        ASSERT_EQ(LookupConstant(state, names[i], &text, &value), 1);
        EXPECT_EQ(value, i);
    }
}

} // namespace
