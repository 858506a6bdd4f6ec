// CopyFile of directories that a directory adapter serves: bytes of a whole tree, filters,
// the callback steps, entry names that try to leave the destination, and adapter files
// whose size is unknown.
#include "dos_fixture.h"

#include "io/dos/file_tree.h"
#include "kernel/vfs/vfs.h"

#include <climits>
#include <dirent.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace
{

using dostest::DosTest;
using dostest::Shell;
using libtest::nil;

// Serves a made-up directory tree from memory through a file adapter and a directory adapter, and
// compares what CopyFile or CopyTree puts on disk with sets of expected paths and contents. The
// adapter functions look up full paths in the global gTree, which SetUp fills again for each test
// before it registers the adapters. A test may add entries or hide file sizes before it starts the
// copy, and can look afterwards at which files were opened. TearDown removes the adapters first,
// since they are members of the fixture.
struct FakeEntry {
    std::string name;
    bool isDirectory;
};

// One fake plug-in: directory listings and files, both by full path.
struct FakeTree {
    // A subfolder needs two things: an entry in its parent's list and a key of its own here. One
    // that is listed without a key cannot be opened.
    std::map<std::string, std::vector<FakeEntry>> directories;
    std::map<std::string, std::string> files;
    // When false, FStat fails, and an open file cannot tell its length.
    bool sizeKnown = true;
    std::vector<std::string> opened; // files opened through the file adapter
};

// Global because the adapter tables hold plain functions, which have no other way to reach the
// test's data.
FakeTree gTree;

// Borrows the contents from gTree.files. A map keeps its elements in place when others are added,
// so the pointer holds until that entry is removed or gTree is replaced.
struct FakeFile {
    const std::string *data;
    int64_t position;
};

// Borrows the listing in the same way; next is the index of the entry to hand out.
struct FakeDir {
    const std::vector<FakeEntry> *entries;
    size_t next;
};

// The record holds only a pointer to the name, so the text is kept in a thread_local string after
// the return. The next call on the same thread overwrites it. Type 1 means a folder and 0 a file.
void FillInfo(AdapterFileInfo *info, const std::string &name, int64_t size, int type)
{
    thread_local std::string kept;
    kept = name;
    info->type = static_cast<uint32_t>(type);
    // The size is split into two halves of 32 bits: 0x100000001 gives 1 and 1.
    info->sizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
    info->sizeLow = static_cast<uint32_t>(size);
    info->modified = DateTimeRecord{5, 4, 3, 2, 1, 2020};
    info->name = kept.c_str();
}

void *FOpen(const char *name, uint32_t, VfsOpenTag *)
{
    // Noted before the lookup, so failed attempts are in the list too. A null result means that
    // the path is not served; otherwise FClose frees the handle.
    gTree.opened.push_back(name);
    auto found = gTree.files.find(name);
    return found == gTree.files.end() ? nullptr : new FakeFile{&found->second, 0};
}

int FClose(void *handle)
{
    delete static_cast<FakeFile *>(handle);
    return 1;
}

int64_t FRead(void *handle, void *buffer, int64_t count)
{
    auto *file = static_cast<FakeFile *>(handle);
    int64_t left = static_cast<int64_t>(file->data->size()) - file->position;
    // Clamped at both ends: with 10 bytes and position 8, a request for 16 gives 2, and a position
    // past the end gives 0 instead of a negative count.
    int64_t n = std::max<int64_t>(0, std::min(count, left));
    std::memcpy(buffer, file->data->data() + file->position, static_cast<size_t>(n));
    file->position += n;
    return n;
}

int FGetC(void *handle)
{
    // Unsigned, so that a byte of 0xFF comes back as 255 and is not taken for the end, which is
    // -1.
    unsigned char c;
    return FRead(handle, &c, 1) == 1 ? c : -1;
}

int64_t FWrite(void *, const void *, int64_t)
{
    // No byte is accepted; the served files can only be read.
    return 0;
}

int FPutC(void *, int)
{
    return 0;
}

int64_t FSeek(void *handle, int64_t offset, int mode)
{
    auto *file = static_cast<FakeFile *>(handle);
    int64_t old = file->position;
    // Mode 0 counts from the current position, 2 from the end, and other values from the start.
    // The result is the old position: in 10 bytes at position 4, an offset of -3 with mode 2 moves
    // to 7 and returns 4.
    int64_t base = mode == 0 ? old : mode == 2 ? static_cast<int64_t>(file->data->size()) : 0;
    file->position = base + offset;
    return old;
}

int FFlush(void *)
{
    return 0;
}

int FEof(void *handle)
{
    auto *file = static_cast<FakeFile *>(handle);
    // True as soon as the position reaches the end, without a failed read first, so an empty file
    // is at its end from the start.
    return file->position >= static_cast<int64_t>(file->data->size()) ? 1 : 0;
}

int FStat(void *handle, uint32_t, AdapterFileInfo *info, void *)
{
    if (!gTree.sizeKnown) return 0;
    auto *file = static_cast<FakeFile *>(handle);
    FillInfo(info, "served", static_cast<int64_t>(file->data->size()), 0);
    return 1;
}

int Stat(const char *name, uint32_t, AdapterFileInfo *info, void *)
{
    // Lookup by name does not depend on sizeKnown, which only affects open handles.
    auto found = gTree.files.find(name);
    if (found == gTree.files.end()) return 0;
    FillInfo(info, name, static_cast<int64_t>(found->second.size()), 0);
    return 1;
}

// The functions are matched to the slots by position, so their order has to follow the declaration
// of the structure.
const FileAdapterEntries kFileEntries = {FOpen, FClose, FRead, FGetC, FWrite, FPutC,
                                         FSeek, FFlush, FEof,  FStat, Stat};

void *OpenDir(const char *path, uint32_t, void *)
{
    auto found = gTree.directories.find(path);
    return found == gTree.directories.end() ? nullptr : new FakeDir{&found->second, 0};
}

int CloseDir(void *handle)
{
    delete static_cast<FakeDir *>(handle);
    return 1;
}

int NextDirEntry(void *handle, AdapterFileInfo *info, void *)
{
    auto *dir = static_cast<FakeDir *>(handle);
    if (dir->next >= dir->entries->size()) return 0;
    const FakeEntry &entry = (*dir->entries)[dir->next++];
    // The size is 0 for files too, so a listing says nothing about the real length of a file.
    FillInfo(info, entry.name, 0, entry.isDirectory ? 1 : 0);
    return 1;
}

const DirAdapterEntries kDirEntries = {OpenDir, CloseDir, NextDirEntry, nullptr};

// Long contents are shown by size and hash, so that a failure stays readable.
std::string Describe(const std::string &bytes)
{
    if (bytes.size() <= 64) return bytes;
    return "#" + std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
}

// Everything below a folder, as "path" for folders and "path=bytes" for files.
void ListTree(const std::string &root, const std::string &prefix, std::set<std::string> *out)
{
    // A folder that cannot be opened adds nothing, so a missing destination gives an empty set.
    DIR *scan = opendir((root + prefix).c_str());
    if (!scan) return;
    while (dirent *entry = readdir(scan)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string relative = prefix + "/" + name;
        struct stat status;
        // Links are not followed here, so a link to a folder is not entered.
        if (lstat((root + relative).c_str(), &status) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            out->insert(relative);
            // The relative path becomes the prefix of the next level, so every entry starts with
            // "/" whatever the root is.
            ListTree(root, relative, out);
        } else {
            std::ifstream in(root + relative, std::ios::binary);
            out->insert(
                relative + "=" +
                Describe(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
        }
    }
    closedir(scan);
}

class TreeAdapterTest : public DosTest
{
  protected:
    // Registered by address, so both have to stay in place until TearDown has removed them.
    VfsAdapter files{};
    VfsAdapter directories{};
    std::string big;

    void SetUp() override
    {
        DosTest::SetUp();
        // The tree is shared by all tests, so changes made by an earlier one are dropped here.
        gTree = FakeTree{};
        // Larger than one copy piece, so progress is told more than once.
        for (size_t i = 0; i < kTreeCopyPiece * 2 + 100; ++i)
            big.push_back(static_cast<char>(i * 7 + 3));
        gTree.directories["fake:root"] = {{"one.txt", false}, {"two.bin", false}, {"sub", true}};
        gTree.directories["fake:root/sub"] = {{"three.txt", false}, {"deeper", true}};
        // Present but empty: the folder has to appear in a copy although nothing is in it.
        gTree.directories["fake:root/sub/deeper"] = {};
        gTree.files["fake:root/one.txt"] = "first file";
        gTree.files["fake:root/two.bin"] = big;
        gTree.files["fake:root/sub/three.txt"] = std::string("third\0file", 10);
        files.moduleName = "fakefiles";
        files.file = &kFileEntries;
        directories.moduleName = "fakedirs";
        directories.dir = &kDirEntries;
        // Registered only after the names and function tables are set.
        VfsAddAdapter(&files, PLUGINCAPS_FILEADAPTER);
        VfsAddAdapter(&directories, PLUGINCAPS_DIRADAPTER);
    }
    void TearDown() override
    {
        VfsRemoveAdapter(&files, PLUGINCAPS_FILEADAPTER);
        VfsRemoveAdapter(&directories, PLUGINCAPS_DIRADAPTER);
        DosTest::TearDown();
    }
    std::set<std::string> Tree(const std::string &name) const
    {
        std::set<std::string> out;
        ListTree(Path(name), "", &out);
        return out;
    }
    std::set<std::string> Whole() const
    {
        // The result of a complete copy, with the empty folder as an entry of its own. The
        // explicit length of 10 keeps the NUL in the third file.
        return {"/one.txt=first file", "/two.bin=" + Describe(big), "/sub", "/sub/deeper",
                "/sub/three.txt=" + std::string("third\0file", 10)};
    }
};

TEST_F(TreeAdapterTest, CopiesTheWholeServedTreeIntoANewDestination)
{
    // Neither "made" nor "here" exists yet, so the copy has to create both levels.
    Ok("CopyFile", {"fake:root", Path("made/here")});
    EXPECT_EQ(Tree("made/here"), Whole());
    // Copies are complete files of their own; folders are open as usual.
    struct stat status;
    ASSERT_EQ(stat(Path("made/here/sub").c_str(), &status), 0);
    // The mask removes the bits for the file type and leaves the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    ASSERT_EQ(stat(Path("made/here/one.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);

    // A new name is refused for a directory source, as for platform directories.
    EXPECT_EQ(Call("CopyFile", {"fake:root", Path("other"), "name"}), ERR_WRONGUSAGE);
}

TEST_F(TreeAdapterTest, PatternsFilterFilesAndDirectories)
{
    // With 1 the patterns apply to folders too: "sub" does not match "*.txt" and is left out with
    // everything below it. With 0 every folder is entered, and "deeper" appears though it is
    // empty. In the last case "sub" matches, but nothing inside it does, so it stays empty.
    const struct {
        const char *label;
        const char *patterns;
        int filterDirectories;
        std::set<std::string> expected;
    } cases[] = {
        {"directories filtered", "*.txt", 1, {"/one.txt=first file"}},
        {"directories entered",
         "*.txt",
         0,
         {"/one.txt=first file", "/sub", "/sub/deeper", "/sub/three.txt=" + std::string("third\0file", 10)}},
        {"directory named", "two.*;sub", 1, {"/two.bin=" + Describe(big), "/sub"}},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Each case has its own destination, so files from an earlier one cannot hide a miss.
        std::string out = "f" + std::to_string(n++);
        Ok("CopyFile", {"fake:root", Path(out), nil, nil, nil, c.patterns, c.filterDirectories});
        EXPECT_EQ(Tree(out), c.expected) << c.label;
    }
}

// Records each step and holds the reply to overwrite questions; the default of 1 replaces the
// file.
struct Asked {
    std::vector<TreeStep> steps;
    std::vector<std::string> sources;
    double overwrite = 1;
};

int Answer(void *context, const TreeStep &step, double *answer)
{
    auto *asked = static_cast<Asked *>(context);
    asked->steps.push_back(step);
    // A stored step keeps only a pointer to the path, so the text is copied during the call. The
    // reply depends on the kind: 0 lets a copy in progress go on, but at an overwrite question it
    // skips the file.
    asked->sources.push_back(step.source ? step.source : "");
    *answer = step.kind == TREE_COPY_OVERWRITE ? asked->overwrite : 0;
    return 0;
}

TEST_F(TreeAdapterTest, CallbacksSeeProgressAndDecideOverwrites)
{
    Asked asked;
    TreeOptions options;
    options.ask = Answer;
    options.context = &asked;
    ASSERT_EQ(CopyTree("fake:root", Path("cb").c_str(), nullptr, options).error, 0);
    EXPECT_EQ(Tree("cb"), Whole());
    std::vector<int64_t> bigProgress;
    for (size_t i = 0; i < asked.steps.size(); ++i) {
        // The destination is new, so no overwrite question may come up.
        EXPECT_EQ(asked.steps[i].kind, TREE_COPY_PROGRESS);
        if (asked.sources[i] == "fake:root/two.bin") {
            EXPECT_EQ(asked.steps[i].fileSize, static_cast<int64_t>(big.size()));
            bigProgress.push_back(asked.steps[i].copied);
        }
    }
    // The counts add up and are told after each piece: two of 16384 bytes, then the last 100.
    EXPECT_EQ(bigProgress, (std::vector<int64_t>{16384, 32768, static_cast<int64_t>(big.size())}));

    // Existing files: skipped when the answer is 0, replaced otherwise.
    Write("cb/one.txt", "kept");
    // Assigned in place, so options.context still points to the right object.
    asked = Asked{};
    asked.overwrite = 0;
    ASSERT_EQ(CopyTree("fake:root", Path("cb").c_str(), nullptr, options).error, 0);
    EXPECT_EQ(Read(Path("cb/one.txt")), "kept");
    EXPECT_EQ(asked.steps.front().kind, TREE_COPY_OVERWRITE);
    EXPECT_EQ(asked.sources.front(), "fake:root/one.txt");
    asked = Asked{};
    ASSERT_EQ(CopyTree("fake:root", Path("cb").c_str(), nullptr, options).error, 0);
    EXPECT_EQ(Tree("cb"), Whole());

    // -1 at the first question ends the copy without error and copies nothing more.
    asked = Asked{};
    asked.overwrite = -1;
    // The file is removed so that it could be copied without a question. The first question is
    // about one.txt, which is listed earlier, so two.bin stays missing only if the copy really
    // ended there.
    Shell("rm -f '" + Path("cb/two.bin") + "'");
    ASSERT_EQ(CopyTree("fake:root", Path("cb").c_str(), nullptr, options).error, 0);
    EXPECT_EQ(asked.steps.size(), 1u);
    EXPECT_EQ(Tree("cb").count("/two.bin=" + Describe(big)), 0u);
}

TEST_F(TreeAdapterTest, EntryNamesNeverLeaveTheDestination)
{
    const struct {
        const char *name;
        bool isDirectory;
    } hostile[] = {{"../x", false}, {"../x", true}, {"..", true}, {".", true}, {"a/b", false}, {"", false}};
    for (const auto &h : hostile) {
        SCOPED_TRACE(std::string(h.name) + (h.isDirectory ? " (folder)" : ""));
        gTree.opened.clear();
        // The bad name stands between two good ones, which shows both what is copied before it and
        // that nothing follows.
        gTree.directories["fake:evil"] = {{"fine.txt", false}, {h.name, h.isDirectory}, {"late.txt", false}};
        // Folders and files are served under the joined path as well, so an accepted name would
        // find real data. The refusal therefore comes from the name and not from a missing entry.
        gTree.directories[std::string("fake:evil/") + h.name] = {{"y", false}};
        gTree.files["fake:evil/fine.txt"] = "fine";
        gTree.files["fake:evil/late.txt"] = "late";
        gTree.files[std::string("fake:evil/") + h.name] = "escaped";
        gTree.files[std::string("fake:evil/") + h.name + "/y"] = "escaped";
        Shell("rm -rf '" + Path("out") + "'");
        // The destination is one level down, so "../x" would land inside "out", where the listing
        // below would show it.
        EXPECT_EQ(Call("CopyFile", {"fake:evil", Path("out/in")}), ERR_WRONGUSAGE);
        // What came before the bad name is copied; nothing lands beside or above the folder.
        EXPECT_EQ(Tree("out"), (std::set<std::string>{"/in", "/in/fine.txt=fine"}));
        // The bad entry was not even opened, and neither was the one after it.
        EXPECT_EQ(gTree.opened, (std::vector<std::string>{"fake:evil/fine.txt"}));
        struct stat status;
        EXPECT_NE(lstat(Path("x").c_str(), &status), 0);
        EXPECT_NE(lstat(Path("y").c_str(), &status), 0);
    }
}

TEST_F(TreeAdapterTest, FilesOfUnknownSizeAreCopiedToTheirEnd)
{
    // Without a size the copy can only read on until the adapter has no more bytes.
    gTree.sizeKnown = false;
    Ok("CopyFile", {"fake:root", Path("unknown")});
    EXPECT_EQ(Tree("unknown"), Whole());
    // For a single file the destination is a folder, and the file keeps its name inside it.
    Ok("CopyFile", {"fake:root/two.bin", Path("single")});
    EXPECT_EQ(Read(Path("single/two.bin")), big);
}

// A file that cannot tell its size is read to its end by the handle commands too, instead
// of looking empty or failing with 1009.
TEST_F(TreeAdapterTest, HandlesOfUnknownSizeAreReadToTheirEnd)
{
    gTree.sizeKnown = false;
    gTree.files["fake:patch"] = "\x01\x02\x03";
    Ok("OpenFile", {1, "fake:root/two.bin"});
    Ok("FileLength", {1});
    // A length of -1 stands for unknown, so it cannot be confused with an empty file.
    EXPECT_EQ(Number(1), -1);
    Ok("ReadString", {1});
    EXPECT_EQ(String(1), big);
    Ok("FileToString", {"fake:root/two.bin"});
    EXPECT_EQ(String(1), big);

    // ReadString has moved the position to the end, so the source has to go back before it is
    // patched.
    Ok("Seek", {1, 0});
    Ok("OpenFile", {2, "fake:patch"});
    Ok("OpenFile", {3, Path("patched"), 1006});
    Ok("ApplyPatch", {1, 2, 3});
    Ok("CloseFile", {3});
    std::string expected = big;
    // The patch bytes are 1, 2 and 3, so byte i is i + 1; after them the source is inverted. Byte
    // 0 is 3 ^ 1 = 2, and byte 3 is 24 (0x18), which becomes 0xE7.
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>(i < 3 ? expected[i] ^ static_cast<char>(i + 1) : ~expected[i]);
    EXPECT_EQ(Read(Path("patched")), expected);
}

TEST_F(TreeAdapterTest, SubdirectoriesAreOnlyTakenFromTheAdapter)
{
    // A listed folder that the adapter does not open is not looked up on disk, even where
    // the same relative path exists there.
    gTree.directories["fake:root"].push_back({"gone", true});
    // The working folder belongs to the whole process, so it is saved here and restored at the end
    // for the tests that follow.
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // With the working folder changed, "fake:root/gone" is also a valid relative path to a real
    // folder that holds a file.
    ASSERT_EQ(mkdir("fake:root", 0700), 0);
    ASSERT_EQ(mkdir("fake:root/gone", 0700), 0);
    Write("fake:root/gone/disk.txt", "disk");
    // The folder was added at the end of the list, so the entries before it are already copied
    // when the command fails.
    EXPECT_EQ(Call("CopyFile", {"fake:root", Path("partial")}), ERR_LOCK2);
    EXPECT_EQ(Tree("partial").count("/gone/disk.txt=disk"), 0u);
    EXPECT_EQ(Tree("partial").count("/one.txt=first file"), 1u);
    ASSERT_EQ(chdir(previous), 0);
}

} // namespace
