// Directories through the file layer: listings against the file system, linked directory
// trees against the directory they were made from, and what examining a path tells.
#include "kernel/vfs/vfs.h"

#include "kernel/errors/errors.h"
#include "platform/test_util.h"

#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::ReadText;
using vxtest::WriteText;

namespace
{

// Each lister stores size 0 for a directory, so comparing two listings never depends on what a
// file system reports as a directory's own size.
struct Entry {
    bool isDirectory;
    int64_t size; // files only
    bool operator==(const Entry &other) const = default;
};
using Listing = std::map<std::string, Entry>;

// What the file system says, with plain POSIX calls.
void ListWithPosix(const std::string &path, const std::string &prefix, Listing *out)
{
    DIR *dir = opendir(path.c_str());
    // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on
    // with a listing that is too short, and its own comparison then fails as well.
    ASSERT_NE(dir, nullptr);
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Following "." would descend into the same directory without end, and ".." would climb
        // out of the tree.
        if (name == "." || name == "..") continue;
        struct stat status;
        ASSERT_EQ(stat((path + "/" + name).c_str(), &status), 0);
        bool isDirectory = S_ISDIR(status.st_mode);
        (*out)[prefix + name] = Entry{isDirectory, isDirectory ? 0 : static_cast<int64_t>(status.st_size)};
        // The prefix grows along with the path, so the keys are relative to the first directory:
        // "Sub", then "Sub/Inner", then "Sub/Inner/File.TXT".
        if (isDirectory) ListWithPosix(path + "/" + name, prefix + name + "/", out);
    }
    closedir(dir);
}

// What the layer says.
void ListWithLayer(const std::string &path, const std::string &prefix, Listing *out)
{
    VfsDir *dir = VfsOpenDir(path.c_str(), VFSDIR_READ, nullptr);
    ASSERT_NE(dir, nullptr) << path;
    int token = 0;
    ASSERT_EQ(VfsCheckIsDir(dir, &token), 0);
    // The check turns the token from 0 into 1 for a directory that can be scanned. The same
    // variable is then handed to each VfsNextDirEntry call below.
    EXPECT_EQ(token, 1);
    for (int pass = 0; pass < 2; ++pass) {
        // One level is gathered in full before the recursion starts, so no nested listing runs in
        // the middle of this scan. Using the name as a std::string key also copies it before the
        // next call changes the pointer.
        Listing level;
        char *name = nullptr;
        int isDirectory = -1;
        VfsFileInfo info;
        while (VfsNextDirEntry(dir, &token, &name, &isDirectory, &info)) {
            // Whether an entry is a directory is told twice, through the out parameter and inside
            // the info record, and the two must agree.
            EXPECT_EQ(info.isDirectory, static_cast<uint32_t>(isDirectory));
            level[name] = Entry{isDirectory != 0, isDirectory ? 0 : info.size};
        }
        for (const auto &[entryName, entry] : level) {
            (*out)[prefix + entryName] = entry;
            // Subdirectories are entered in the first pass alone. The second pass stores this
            // level again under the same keys, so a changed size or an extra name would reach the
            // caller's comparison.
            if (pass == 0 && entry.isDirectory)
                ListWithLayer(path + "/" + entryName, prefix + entryName + "/", out);
        }
        // A rewound scan gives the same entries again.
        if (pass == 0) {
            ASSERT_EQ(VfsRewindDir(dir), 0);
        }
    }
    VfsCloseDir(dir);
}

// Siblings hang on next and are walked by the loop; recursion is used for nesting only. An empty
// directory has null children, which ends the nested call at once.
void ListLinkedTree(const LinkedDirNode *node, const std::string &prefix, Listing *out)
{
    for (; node; node = node->next) {
        (*out)[prefix + node->name] = Entry{node->isDirectory != 0, node->isDirectory ? 0 : node->size};
        if (node->isDirectory) ListLinkedTree(node->children, prefix + node->name + "/", out);
    }
}

// High byte first; the casts keep 8 bits each, so 0x1234 becomes 12 34, and anything above 16 bits
// is dropped.
void PutBE16(std::string *out, uint32_t value)
{
    out->push_back(static_cast<char>(value >> 8));
    out->push_back(static_cast<char>(value));
}

// Upper half first, so 0x11223344 becomes 11 22 33 44.
void PutBE32(std::string *out, uint32_t value)
{
    PutBE16(out, value >> 16);
    PutBE16(out, value & 0xFFFF);
}

// Links a directory the way the container stores it: the files' bytes go into the applet
// block, the tree names them by size and offset within the block.
void LinkDirectory(const std::string &path, std::string *block, std::string *tree)
{
    // Each entry is a kind byte, a 16-bit name length and the name; a file adds its size and
    // offset, a directory its own nested level. With 4 bytes already in the block, a.txt holding
    // "alpha" becomes 01, 00 05, "a.txt", 00 00 00 05, 00 00 00 04.
    DIR *dir = opendir(path.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status;
        ASSERT_EQ(stat((path + "/" + name).c_str(), &status), 0);
        tree->push_back(S_ISDIR(status.st_mode) ? 2 : 1);
        PutBE16(tree, static_cast<uint32_t>(name.size()));
        *tree += name;
        if (S_ISDIR(status.st_mode)) {
            // No length is stored for a directory: its entries follow directly, and the zero byte
            // written at the end of the nested call tells the reader where the parent goes on.
            LinkDirectory(path + "/" + name, block, tree);
        } else {
            std::string bytes = ReadText(path + "/" + name);
            PutBE32(tree, static_cast<uint32_t>(bytes.size()));
            // The offset is the block's size before the bytes are appended, so this line must stay
            // ahead of the append.
            PutBE32(tree, static_cast<uint32_t>(block->size()));
            *block += bytes;
        }
    }
    // A zero in place of a kind byte ends the level; for an empty directory it is the whole level.
    tree->push_back(0);
    closedir(dir);
}

// GoogleTest builds a new fixture object for each test, so every test here works with a TempFolder
// of its own.
class VfsDirTest : public testing::Test
{
  protected:
    vxtest::TempFolder temp;
    std::string Path(const std::string &name) { return temp / name; }

    // A small tree: files of several sizes (one empty), nested and empty folders.
    std::string MakeTree()
    {
        // Eight entries arise below this root: the folders Sub, Sub/Inner and empty, and five
        // files. Parents are made before their children because mkdir creates one level at a time.
        std::string root = Path("tree");
        mkdir(root.c_str(), 0700);
        mkdir((root + "/Sub").c_str(), 0700);
        mkdir((root + "/Sub/Inner").c_str(), 0700);
        mkdir((root + "/empty").c_str(), 0700);
        WriteText(root + "/a.txt", "alpha");
        WriteText(root + "/zero.bin", "");
        // The name is written as UTF-8 bytes, two for each umlaut, so its length counts as 12
        // bytes although it shows 10 characters.
        WriteText(root + "/\xC3\x9Cml\xC3\xA4ut.txt", "umlaut");
        // 70000 does not fit into 16 bits, so a size or an offset cut to that width would show.
        WriteText(root + "/Sub/b.dat", std::string(70000, 'b'));
        WriteText(root + "/Sub/Inner/File.TXT", "deep inside");
        return root;
    }
};

} // namespace

TEST_F(VfsDirTest, ListingsMatchTheFileSystem)
{
    std::string root = MakeTree();
    Listing expected, got;
    ListWithPosix(root, "", &expected);
    ListWithLayer(root, "", &got);
    EXPECT_EQ(got, expected);
    // The count guards against two listings that agree because both came out empty or short.
    EXPECT_EQ(got.size(), 8u);
}

TEST_F(VfsDirTest, LinkedTreesListAndReadLikeTheDirectoryTheyCameFrom)
{
    std::string root = MakeTree();
    std::string block = "VXA";
    // The zero is pushed separately because the string literal above stops at its terminator. The
    // block now holds 4 bytes, so the first linked file has offset 4, which is byte 20 of the
    // container.
    block.push_back(0);
    std::string tree;
    LinkDirectory(root, &block, &tree);
    // The applet block starts behind a payload of 16 bytes; the tree follows the files.
    const std::string container = std::string(16, 'P') + block + tree;
    WriteText(Path("container.bin"), container);

    VfsFile *file = VfsOpenFile(Path("container.bin").c_str(), VFS_READ, nullptr);
    ASSERT_NE(file, nullptr);
    VfsSeek(file, static_cast<int64_t>(16 + block.size()), VFS_SEEK_START);
    LinkedDirNode *nodes = nullptr;
    ASSERT_EQ(ReadLinkedDirTree(file, &nodes), 0);
    // The reader must consume the tree exactly, up to the zero that ends the top level, which is
    // the last byte of the container.
    EXPECT_EQ(VfsEof(file), 1);
    VfsCloseFile(file);

    Listing expected, linked;
    ListWithPosix(root, "", &expected);
    ListLinkedTree(nodes, "", &linked);
    EXPECT_EQ(linked, expected);

    for (const auto &[path, entry] : expected) {
        LinkedDirNode *node = FindLinkedDirNode(nodes, path.c_str(), nullptr);
        ASSERT_NE(node, nullptr) << path;
        if (entry.isDirectory) {
            char name[64];
            // A directory has no bytes to open, so no name is made for it and the result is 0.
            EXPECT_EQ(MakeLinkedDirEntryName(node, 16, Path("container.bin").c_str(), name, sizeof name), 0);
            continue;
        }
        char name[2048];
        // 16 is where the block begins in the container; the node's offset counts from there, not
        // from the start of the file.
        ASSERT_EQ(MakeLinkedDirEntryName(node, 16, Path("container.bin").c_str(), name, sizeof name), 1);
        VfsFile *linkedFile = VfsOpenFile(name, VFS_READ, nullptr);
        ASSERT_NE(linkedFile, nullptr) << name;
        // One byte more than the file holds is asked for, so a window that ran on into its
        // neighbour's bytes would return too much. For zero.bin this means asking for 1 byte and
        // getting 0.
        std::string bytes(static_cast<size_t>(entry.size) + 1, 0);
        EXPECT_EQ(VfsRead(linkedFile, bytes.data(), bytes.size()), static_cast<size_t>(entry.size));
        bytes.resize(static_cast<size_t>(entry.size));
        EXPECT_EQ(bytes, ReadText(root + "/" + path)) << path;
        VfsCloseFile(linkedFile);
        EXPECT_STREQ(GetDisplayFilePart(name), GetDisplayFilePart(path.c_str()));
    }
    // Lookup ignores case and takes a backslash as a separator, so both spellings must lead to the
    // same node.
    EXPECT_EQ(FindLinkedDirNode(nodes, "sub\\inner/file.txt", nullptr),
              FindLinkedDirNode(nodes, "Sub/Inner/File.TXT", nullptr));
    EXPECT_EQ(FindLinkedDirNode(nodes, "Sub/missing", nullptr), nullptr);
    // Below a subdirectory, the names are matched behind its path.
    LinkedDirNode *sub = FindLinkedDirNode(nodes, "sub", nullptr);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(FindLinkedDirNode(sub->children, "Sub/Inner/File.TXT", "Sub"),
              FindLinkedDirNode(nodes, "Sub/Inner/File.TXT", nullptr));
    // sub points into this tree, so it must not be used after this call.
    FreeLinkedDirTree(nodes);
}

TEST(VfsLinkedTree, DamagedTreesAreRefused)
{
    // Builds just the head of an entry: kind, name length and name. What follows, or is left out,
    // is up to each case.
    auto level = [](char kind, const std::string &name) {
        std::string bytes(1, kind);
        PutBE16(&bytes, static_cast<uint32_t>(name.size()));
        return bytes + name;
    };
    // 70 directories, one inside the other, with 71 zeros to end each of them and the top level.
    // The bytes are otherwise well formed, so the depth is the reason for refusal.
    std::string deep;
    for (int i = 0; i < 70; ++i)
        deep += level(2, "d");
    deep += std::string(71, '\0');
    std::string negative(1, 1);
    PutBE16(&negative, 0xFFFF);
    // Literals with zero bytes carry an explicit length, as the string would otherwise stop at the
    // first one. The padding completes the rest of an entry: 9 zeros are size, offset and level
    // end, while 8 leave out the end.
    const struct {
        const char *label;
        std::string bytes;
    } cases[] = {
        {"empty input", ""},
        {"name cut short", std::string("\x01\x00\x05"
                                       "ab",
                                       5)},
        {"negative name length", negative + "abc"},
        {"empty name", std::string("\x01\x00\x00", 3) + std::string(9, '\0')},
        {"slash in name", level(1, "a/b") + std::string(9, '\0')},
        {"parent name", level(2, "..") + std::string(2, '\0')},
        {"size without offset", level(1, "f") + std::string(4, '\0')},
        {"level not ended", level(1, "f") + std::string(8, '\0')},
        {"too deep", deep},
    };
    for (const auto &c : cases) {
        MemoryFileDescriptor descriptor;
        MakeMemoryFileName(&descriptor, c.bytes.data(), c.bytes.size());
        VfsFile *file = VfsOpenFile(reinterpret_cast<const char *>(&descriptor), VFS_READ, nullptr);
        ASSERT_NE(file, nullptr);
        // A non-null start value shows that a refused read itself sets the pointer to null.
        LinkedDirNode *nodes = reinterpret_cast<LinkedDirNode *>(1);
        EXPECT_EQ(ReadLinkedDirTree(file, &nodes), 1009) << c.label;
        EXPECT_EQ(nodes, nullptr) << c.label;
        VfsCloseFile(file);
        ReleaseMemoryFileName(&descriptor);
    }
}

TEST_F(VfsDirTest, VirtualNamesAreFilesWithFixedDates)
{
    char name[256];
    // The window is offset 7, size 20. The container need not exist, since the examination below
    // answers from the name alone.
    ASSERT_EQ(MakeChunkName("pics/pic.png", name, sizeof name, 7, 20, 0, "/nowhere/c.bin"), 1);
    VfsPathInfo info;
    ASSERT_EQ(VfsExaminePath(name, &info, 0), 1);
    EXPECT_EQ(info.isDirectory, 0u);
    EXPECT_EQ(info.size, 20);
    EXPECT_EQ(info.flags, 15u);
    const DateTimeRecord fixed{0, 30, 10, 4, 10, 2002};
    for (const DateTimeRecord &date : {info.modified, info.accessed, info.created}) {
        EXPECT_EQ(std::memcmp(&date, &fixed, sizeof fixed), 0);
    }
    char current[1024];
    ASSERT_NE(getcwd(current, sizeof current), nullptr);
    // Only the last part of the virtual name is kept and placed under the current directory, so
    // "pics/" disappears.
    EXPECT_EQ(std::string(info.fullPath), std::string(current) + "/pic.png");

    VfsDir *dir = VfsOpenDir(name, VFSDIR_READ | VFSDIR_ADAPTERS, nullptr);
    ASSERT_NE(dir, nullptr);
    int token = -1;
    // Opening such a name as a directory succeeds; it is this check that refuses it with 1250,
    // resets the token from -1 to 0 and leaves the name as the error string.
    EXPECT_EQ(VfsCheckIsDir(dir, &token), 1250);
    EXPECT_EQ(token, 0);
    EXPECT_STREQ(GetErrorString(), name);
    // With the token at 0 the scan ends at once, and the null out pointers are accepted.
    EXPECT_EQ(VfsNextDirEntry(dir, &token, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(VfsDirAdapterName(dir), nullptr);
    VfsCloseDir(dir);

    VirtualStringFile *record = VfsNewStringFile("s.txt", "twelve bytes", 12, 0);
    ASSERT_EQ(VfsAddStringFile(record, 77), 1);
    // Offset -1 goes with a handle, here 77, that names a registered string file. The size in the
    // name is 1, yet 12 is expected below, because the record's length counts.
    ASSERT_EQ(MakeChunkName("s.txt", name, sizeof name, -1, 1, 77, "unused"), 1);
    ASSERT_EQ(VfsExaminePath(name, &info, 1), 1);
    EXPECT_EQ(info.size, 12);
    VfsFreeStringFile(record);
    // Once the record is freed its handle leads nowhere, so the unchanged name no longer examines
    // as a file.
    EXPECT_EQ(VfsExaminePath(name, &info, 1), 0);
    EXPECT_EQ(VfsExaminePath(":::chunkbroken", &info, 1), 0);
}

TEST_F(VfsDirTest, ExaminingFilesAndFolders)
{
    WriteText(Path("file.txt"), "1234567");
    VfsPathInfo info;
    ASSERT_EQ(VfsExaminePath(Path("file.txt").c_str(), &info, 1), 1);
    EXPECT_EQ(info.isDirectory, 0u);
    EXPECT_EQ(info.size, 7);
    char resolved[1024];
    // The expected path comes from realpath because the temporary folder may itself lie behind a
    // symbolic link, and fullPath is the resolved one.
    ASSERT_NE(realpath(Path("file.txt").c_str(), resolved), nullptr);
    EXPECT_STREQ(info.fullPath, resolved);
    EXPECT_EQ(std::memcmp(&info.created, &info.modified, sizeof info.created), 0);
    EXPECT_GE(info.modified.year, 2024);

    ASSERT_EQ(VfsExaminePath(temp.path().c_str(), &info, 0), 1);
    EXPECT_EQ(info.isDirectory, 1u);
    EXPECT_EQ(VfsExaminePath(Path("missing").c_str(), &info, 0), 0);

    // A file opens as a path but cannot be scanned.
    VfsDir *dir = VfsOpenDir(Path("file.txt").c_str(), VFSDIR_READ, nullptr);
    ASSERT_NE(dir, nullptr);
    int token = -1;
    EXPECT_EQ(VfsCheckIsDir(dir, &token), 1250);
    EXPECT_STREQ(GetErrorString(), resolved);
    VfsFileInfo fileInfo;
    // Examining through the handle still works for a plain file, although scanning it was refused.
    EXPECT_EQ(VfsExamineDir(dir, &fileInfo), 0);
    EXPECT_EQ(fileInfo.size, 7);
    VfsCloseDir(dir);
    // Naming a loader that does not admit native files makes even the opening fail.
    EXPECT_EQ(VfsOpenDir(Path("file.txt").c_str(), VFSDIR_READ, "someplugin"), nullptr);
}
