// The engines under the commands: raw transfers through a memory cursor in both byte
// orders, and directory handles walking a linked tree, with subdirectory handles that keep
// working after the handle they came from is closed.
#include "dos_fixture.h"

#include "common/memory.h"
#include "io/dos/dos_commands.h"
#include "io/dos/raw_io.h"
#include "kernel/process/player_records.h"
#include "kernel/vfs/vfs.h"
#include "vm/auxlib.h"

#include <cstring>

namespace
{

using dostest::DosTest;
using libtest::Arg;

TEST(RawTransfers, MemoryCursorInBothByteOrders)
{
    uint8_t buffer[16] = {};
    MemoryCursor out{buffer, buffer + sizeof buffer};
    uint32_t value = 0x11223344;
    ASSERT_EQ(WriteRawBytes(nullptr, &value, 0, 4, 0, &out), 0);
    ASSERT_EQ(WriteRawBytes(nullptr, &value, 0, 4, 1, &out), 0);
    double d = -2.5;
    ASSERT_EQ(WriteRawBytes(nullptr, &d, 0, 8, 0, &out), 0);
    EXPECT_EQ(out.position, buffer + 16);
    EXPECT_EQ(std::memcmp(buffer, "\x11\x22\x33\x44\x44\x33\x22\x11\xC0\x04\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(WriteRawBytes(nullptr, &value, 0, 1, 0, &out), ERR_WRITE); // the cursor is full

    MemoryCursor in{buffer, buffer + sizeof buffer};
    uint32_t a = 0, b = 0;
    double back = 0;
    ASSERT_EQ(ReadRawBytes(nullptr, &a, 0, 4, 0, &in), 0);
    ASSERT_EQ(ReadRawBytes(nullptr, &b, 0, 4, 1, &in), 0);
    ASSERT_EQ(ReadRawBytes(nullptr, &back, 0, 8, 0, &in), 0);
    EXPECT_EQ(a, 0x11223344u);
    EXPECT_EQ(b, 0x11223344u);
    EXPECT_EQ(back, -2.5);
    EXPECT_EQ(ReadRawBytes(nullptr, &a, 0, 1, 0, &in), ERR_READ);
    in.position = buffer;
    char raw[4];
    ASSERT_EQ(ReadRawBytes(nullptr, raw, 1, 4, 1, &in), 0); // raw bytes are never reversed
    EXPECT_EQ(std::memcmp(raw, "\x11\x22\x33\x44", 4), 0);
}

LinkedDirNode *Node(const char *name, bool isDirectory, int64_t offset, int64_t size, LinkedDirNode *children,
                    LinkedDirNode *next)
{
    // The name behind the node, as the tree reader lays it out.
    auto *node = static_cast<LinkedDirNode *>(MemAlloc(sizeof(LinkedDirNode) + std::strlen(name) + 1, 1));
    node->name = reinterpret_cast<char *>(node + 1);
    std::strcpy(node->name, name);
    node->isDirectory = isDirectory;
    node->offset = offset;
    node->size = size;
    node->children = children;
    node->next = next;
    return node;
}

TEST_F(DosTest, LinkedTreesAndTheirSubdirectories)
{
    // Handle 7 walks a tree {readme (file), sub {deep.txt}}, as a declared directory does.
    LinkedDirNode *tree =
        Node("readme", false, 10, 5, nullptr,
             Node("sub", true, 0, 0, Node("deep.txt", false, 20, 3, nullptr, nullptr), nullptr));
    auto *handle = static_cast<DirectoryHandle *>(MemAlloc(sizeof(DirectoryHandle), 1));
    handle->header.type = OBJ_DIRECTORY;
    handle->header.id = 7;
    handle->includeDirectories = 1;
    handle->fixedDates = 1;
    handle->tree = tree;
    handle->userData = -1;
    DirectoryHandleList = &handle->header;

    Ok("NextDirectoryEntry", {7});
    EXPECT_EQ(FieldNumber(1, "size"), 5);
    EXPECT_EQ(FieldNumber(1, "flags"), 15);
    Ok("NextDirectoryEntry", {7});
    EXPECT_EQ(FieldNumber(1, "type"), 1);
    Ok("NextDirectoryEntry", {7});
    EXPECT_EQ(Top(), 0);
    Ok("CountDirectoryEntries", {7, 2});
    EXPECT_EQ(Number(1), 2);

    Ok("GetDirectoryEntry", {7, "sub"});
    EXPECT_EQ(String(1), ":::7,sub");
    Ok("GetDirectoryEntry", {7, "SUB\\deep.txt"});
    EXPECT_EQ(IsChunkName(VmToString(state, 1)), 1);
    EXPECT_EQ(Call("GetDirectoryEntry", {7, "nothing"}), ERR_READFILE);

    Ok("OpenDirectory", {8, ":::7,sub"});
    EXPECT_EQ(Call("OpenDirectory", {9, ":::7,readme"}), ERR_LOCK2); // a file is no directory
    EXPECT_EQ(Call("OpenDirectory", {9, ":::7,none"}), ERR_LOCK2);
    // The subdirectory handle has its own copy: closing the first one leaves it whole.
    Ok("CloseDirectory", {7});
    Ok("NextDirectoryEntry", {8});
    lua_pushstring(state, "name");
    VmRawGet(state, 1);
    EXPECT_EQ(String(-1), "deep.txt");
    Ok("RewindDirectory", {8});
    Ok("CountDirectoryEntries", {8});
    EXPECT_EQ(Number(1), 1);
}

TEST_F(DosTest, DeclaredDirectoriesHandTheirTreeToTheHandle)
{
    LinkedDirNode *tree = Node("one", false, 0, 1, nullptr, Node("two", false, 1, 1, nullptr, nullptr));
    DirectoryDeclaration declaration{tree};
    PreprocessorObject object{};
    object.type = DECL_DIRECTORY;
    object.record = &declaration;
    AppletRecord applet{};
    applet.declarations = &object;
    VmRegistrySetPointer(state, "applet", &applet);

    using libtest::Fields;
    Ok("OpenDirectory", {3, "dir", Fields({{"__direntries", Arg::LightArg(tree)}})});
    EXPECT_EQ(declaration.tree, nullptr); // the handle owns it now, and frees it
    Ok("CountDirectoryEntries", {3});
    EXPECT_EQ(Number(1), 2);
    // The same pointer again, or any other, is no declared tree.
    EXPECT_EQ(Call("OpenDirectory", {4, "dir", Fields({{"__direntries", Arg::LightArg(tree)}})}),
              ERR_WRONGUSAGE);
    Ok("OpenDirectory", {5, "dir", Fields({{"__emptydir", 1}})});
    Ok("NextDirectoryEntry", {5});
    EXPECT_EQ(Top(), 0);
    Ok("CloseDirectory", {3});
    VmRegistrySetPointer(state, "applet", nullptr);
}

} // namespace
