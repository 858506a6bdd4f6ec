// File and directory adapters through the file layer, with fake adapter tables registered
// by the test: which adapter is chosen, what it is handed, stream seeks, file information,
// and directories that adapters serve or know.
#include "kernel/vfs/vfs.h"

#include "common/memory.h"
#include "kernel/events/event_queue.h"
#include "platform/environment.h"
#include "platform/test_util.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace
{

// One fake adapter plug-in serving named byte strings.
struct FakeAdapter {
    // Maps the name an adapter is asked for to its content. Open files point into these strings,
    // so an entry must stay in the map while a file on it is open.
    std::map<std::string, std::string> files;
    uint32_t flagsToSet = 0; // written through tag 1 at open
    bool failReads = false;  // reads give nothing while not at the end
    std::vector<std::string> opened;
    std::vector<VfsOpenTag> tags;
    uint32_t lastMode = 0;
    int statCalls = 0;
    // The seek mode as text and the offset as passed, in the order of the calls.
    std::vector<std::pair<std::string, int64_t>> seeks;
    int64_t read = 0; // bytes handed out by FRead
};

// The handle behind an adapter file. It points to the adapter's string instead of copying it, so
// writes show up in FakeAdapter::files.
struct FakeFile {
    FakeAdapter *owner;
    std::string *data;
    int64_t position;
};

// One state per file adapter. FOpen and Stat pick theirs by template argument, while the other
// calls reach it through FakeFile::owner.
FakeAdapter gFakes[2];

template <int N> void *FOpen(const char *name, uint32_t mode, VfsOpenTag *tags)
{
    FakeAdapter &fake = gFakes[N];
    // Recorded before the name is looked up, so opened also lists the names this adapter turned
    // down.
    fake.opened.push_back(name);
    fake.lastMode = mode;
    fake.tags.clear();
    // Copies the tags up to the end tag, which is not stored, so tags.size() counts only the real
    // ones. What a tag value points to is not copied.
    for (VfsOpenTag *tag = tags; tag->tag != VFS_TAG_END; ++tag)
        fake.tags.push_back(*tag);
    auto found = fake.files.find(name);
    // A null result tells the file layer that this adapter does not serve the name, and the next
    // one may be asked.
    if (found == fake.files.end()) return nullptr;
    *reinterpret_cast<uint32_t *>(tags[0].value) = fake.flagsToSet;
    // Freed by FClose, so each successful open needs a matching close.
    return new FakeFile{&fake, &found->second, 0};
}

int FClose(void *handle)
{
    delete static_cast<FakeFile *>(handle);
    return 1;
}

int64_t FRead(void *handle, void *buffer, int64_t count)
{
    auto *file = static_cast<FakeFile *>(handle);
    // Gives nothing while FEof still reports 0, and that pair is how the file layer tells a read
    // error from the end of the file.
    if (file->owner->failReads) return 0;
    int64_t left = static_cast<int64_t>(file->data->size()) - file->position;
    // With 200 bytes, position 195 and a count of 40, only 5 are left, so n is 5. Behind the end,
    // left is negative and n becomes 0.
    int64_t n = std::max<int64_t>(0, std::min(count, left));
    std::memcpy(buffer, file->data->data() + file->position, static_cast<size_t>(n));
    file->position += n;
    file->owner->read += n;
    return n;
}

int FGetC(void *handle)
{
    // Unsigned, so a byte 0xFF comes back as 255 and cannot be mistaken for the -1 that means no
    // byte.
    unsigned char c;
    return FRead(handle, &c, 1) == 1 ? c : -1;
}

int64_t FWrite(void *handle, const void *buffer, int64_t count)
{
    auto *file = static_cast<FakeFile *>(handle);
    // std::string::replace cuts the replaced range at the end of the string, so a write at the end
    // appends and one in the middle overwrites.
    file->data->replace(static_cast<size_t>(file->position), static_cast<size_t>(count),
                        static_cast<const char *>(buffer), static_cast<size_t>(count));
    file->position += count;
    return count;
}

int FPutC(void *handle, int byte)
{
    char c = static_cast<char>(byte);
    return FWrite(handle, &c, 1) == 1 ? 1 : 0;
}

// Returns the position before the seek, as the file layer's own seek does.
int64_t FSeek(void *handle, int64_t offset, int mode)
{
    auto *file = static_cast<FakeFile *>(handle);
    file->owner->seeks.emplace_back(std::to_string(mode), offset);
    int64_t old = file->position;
    // Mode 0 counts from the current position, 2 from the end and other values from the start. In
    // a 200-byte file at position 40, mode 0 with offset 20 moves to 60 and returns 40.
    int64_t base = mode == 0 ? old : mode == 2 ? static_cast<int64_t>(file->data->size()) : 0;
    file->position = base + offset;
    return old;
}

int FFlush(void *)
{
    // A value no other call here returns, so the test can see that VfsFlush passes the adapter's
    // result through.
    return 7;
}

int FEof(void *handle)
{
    auto *file = static_cast<FakeFile *>(handle);
    return file->position >= static_cast<int64_t>(file->data->size()) ? 1 : 0;
}

void FillInfo(AdapterFileInfo *info, const std::string &name, int64_t size, int type)
{
    // The info holds only a pointer to the name, so the string has to outlive this call. It stays
    // valid until the next FillInfo on the same thread.
    thread_local std::string kept;
    kept = name;
    info->type = static_cast<uint32_t>(type);
    // The size travels in two 32-bit halves: (6 << 32) + 5 becomes high 6 and low 5.
    info->sizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
    info->sizeLow = static_cast<uint32_t>(size);
    info->flags = 0x101;
    // The fields run up to the year, so this is hour 3 on day 2 of month 1, 2020.
    info->modified = DateTimeRecord{5, 4, 3, 2, 1, 2020};
    info->name = kept.c_str();
    info->comment = "a comment";
    info->extra[0] = 9;
}

int FStat(void *handle, uint32_t, AdapterFileInfo *info, void *)
{
    auto *file = static_cast<FakeFile *>(handle);
    // The name "served" and the added 6 << 32 mark information that came through an open handle,
    // and they make a lost high half of the size visible. Stat reports the plain size and an
    // "adapter:" name instead.
    FillInfo(info, "served", (int64_t{6} << 32) + static_cast<int64_t>(file->data->size()), 0);
    return 1;
}

template <int N> int Stat(const char *name, uint32_t, AdapterFileInfo *info, void *)
{
    FakeAdapter &fake = gFakes[N];
    // Counts each request, found or not, so a test can show that an adapter was not asked at all.
    fake.statCalls++;
    auto found = fake.files.find(name);
    if (found == fake.files.end()) return 0;
    // A name ending in "/" stands for a directory the adapter knows.
    FillInfo(info, "adapter:" + found->first, static_cast<int64_t>(found->second.size()),
             found->first.back() == '/' ? 1 : 0);
    return 1;
}

// Only FOpen and Stat depend on N. The entries are given by position and must follow the order of
// the fields in FileAdapterEntries.
template <int N> FileAdapterEntries MakeEntries()
{
    return FileAdapterEntries{FOpen<N>, FClose, FRead, FGetC, FWrite, FPutC,
                              FSeek,    FFlush, FEof,  FStat, Stat<N>};
}

const FileAdapterEntries kEntries0 = MakeEntries<0>();
const FileAdapterEntries kEntries1 = MakeEntries<1>();

// A directory adapter listing three entries of "fake:dir".
struct FakeDir {
    // Index into kDirNames of the entry to hand out next; 3 means that the scan is over.
    int next;
};
const char *const kDirNames[] = {"alpha.txt", "beta", "gamma.bin"};

void *OpenDir(const char *path, uint32_t, void *)
{
    // Accepts one exact path. With null for all others, the file layer goes on to other ways of
    // opening the path.
    return std::strcmp(path, "fake:dir") == 0 ? new FakeDir{0} : nullptr;
}

int CloseDir(void *handle)
{
    delete static_cast<FakeDir *>(handle);
    return 1;
}

int NextDirEntry(void *handle, AdapterFileInfo *info, void *)
{
    auto *dir = static_cast<FakeDir *>(handle);
    if (dir->next >= 3) return 0;
    int i = dir->next++;
    // The size is the index times 100, so gamma.bin at index 2 has 200 bytes. Only index 1, beta,
    // is reported as a directory.
    FillInfo(info, kDirNames[i], i * 100, i == 1 ? 1 : 0);
    return 1;
}

int RewindDir(void *handle)
{
    static_cast<FakeDir *>(handle)->next = 0;
    return 1;
}

// The null in the last place leaves out RewindDir, the case of an adapter that cannot rewind.
const DirAdapterEntries kDirEntries = {OpenDir, CloseDir, NextDirEntry, nullptr};
const DirAdapterEntries kDirEntriesRewind = {OpenDir, CloseDir, NextDirEntry, RewindDir};

class VfsAdapterTest : public testing::Test
{
  protected:
    // The file layer is given the addresses of these members, so TearDown has to remove them
    // before the fixture is destroyed.
    VfsAdapter first{};
    VfsAdapter second{};
    VfsAdapter directories{};
    vxtest::TempFolder temp;

    void SetUp() override
    {
        // The fakes are global, so files, flags and records of an earlier test have to be cleared
        // here.
        for (FakeAdapter &fake : gFakes)
            fake = FakeAdapter{};
        first.moduleName = "first";
        first.file = &kEntries0;
        second.moduleName = "second";
        second.file = &kEntries1;
        directories.moduleName = "dirs";
        directories.dir = &kDirEntries;
        // The order of these calls is the order in which the adapters are asked: first comes
        // before second.
        VfsAddAdapter(&first, PLUGINCAPS_FILEADAPTER);
        VfsAddAdapter(&second, PLUGINCAPS_FILEADAPTER);
        VfsAddAdapter(&directories, PLUGINCAPS_DIRADAPTER);
    }
    void TearDown() override
    {
        VfsRemoveAdapter(&first, PLUGINCAPS_FILEADAPTER);
        VfsRemoveAdapter(&second, PLUGINCAPS_FILEADAPTER);
        VfsRemoveAdapter(&directories, PLUGINCAPS_DIRADAPTER);
    }
    std::string Path(const std::string &name) { return temp / name; }
};

} // namespace

TEST_F(VfsAdapterTest, AdaptersServeOnlyWhenAskedAndInListOrder)
{
    gFakes[0].files["fake:a"] = "from first";
    gFakes[1].files["fake:a"] = "from second";
    gFakes[1].files["fake:b"] = "only second";
    // SetUp has already added this adapter. Adding it again gives 0 and must not create a second
    // entry.
    EXPECT_EQ(VfsAddAdapter(&first, PLUGINCAPS_FILEADAPTER), 0);
    EXPECT_EQ(VfsAddAdapter(&first, 0x4), 0);

    // Without VFS_ADAPTERS the name goes to the platform, which has no such file, and no adapter
    // is asked.
    EXPECT_EQ(VfsOpenFile("fake:a", VFS_READ, nullptr), nullptr);
    EXPECT_TRUE(gFakes[0].opened.empty());

    VfsFile *file = VfsOpenFile("fake:a", VFS_READ | VFS_ADAPTERS, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(VfsFileAdapterName(file), "first");
    char buffer[32] = {};
    // Asks for 32 bytes and gets the 10 there are; the zeroed buffer ends the string.
    EXPECT_EQ(VfsRead(file, buffer, sizeof buffer), 10u);
    EXPECT_STREQ(buffer, "from first");
    EXPECT_EQ(VfsCloseFile(file), 1);

    file = VfsOpenFile("fake:b", VFS_READ | VFS_ADAPTERS, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(VfsFileAdapterName(file), "second");
    VfsCloseFile(file);
    // The adapter first was asked for "fake:b" and turned it down before second served it. Had the
    // repeated add made another entry, "fake:b" would stand here twice.
    EXPECT_EQ(gFakes[0].opened, (std::vector<std::string>{"fake:a", "fake:b"}));
}

TEST_F(VfsAdapterTest, LoaderRulesPassOverAdapters)
{
    gFakes[0].files["fake:a"] = "1";
    gFakes[1].files["fake:a"] = "2";
    // Each row sets the rule fields of first only. The adapter second keeps its defaults, so it
    // serves whenever first is passed over and the loader string admits it. The rows also show
    // that a loader name may be a prefix ("fir") or one of several joined by "|".
    const struct {
        const char *label;
        uint32_t disabled, required, onRequest, fileFlags, callingKind;
        const char *loader;
        const char *expected; // adapter that serves, or nullptr
    } cases[] = {
        {"plain", 0, 0, 0, 0, 0, nullptr, "first"},
        {"disabled", 1, 0, 0, 0, 0, nullptr, "second"},
        {"restricted", 0, 0, 0, VFS_FILEADAPTER_RESTRICTED, 0, nullptr, "second"},
        {"restricted but required", 0, 1, 0, VFS_FILEADAPTER_RESTRICTED, 0, nullptr, "first"},
        {"loader names the other", 0, 0, 0, 0, 0, "second", "second"},
        {"loader names a prefix", 0, 0, 0, 0, 0, "fir", "first"},
        {"loader admits plug-ins", 0, 0, 0, 0, 0, "plugin", "first"},
        {"loader names none", 0, 0, 0, 0, 0, "inbuilt", nullptr},
        {"on request, not named", 0, 0, 1, 0, 0, "default", "second"},
        {"on request, named", 0, 0, 1, 0, 0, "first|inbuilt", "first"},
        {"foreign calling kind", 0, 0, 0, 0, 2, nullptr, "second"},
    };
    for (const auto &c : cases) {
        first.disabled = c.disabled;
        first.required = c.required;
        first.onRequest = c.onRequest;
        first.fileFlags = c.fileFlags;
        first.callingKind = c.callingKind;
        // Cleared for each row, since all rows share one fake and the check below needs the calls
        // of this row alone.
        gFakes[0].opened.clear();
        VfsFile *file = VfsOpenFile("fake:a", VFS_READ | VFS_ADAPTERS, c.loader);
        const char *served = file ? VfsFileAdapterName(file) : nullptr;
        EXPECT_STREQ(served ? served : "(none)", c.expected ? c.expected : "(none)") << c.label;
        // In these cases the adapter must be passed over without its FOpen being called at all,
        // which is more than not serving the file.
        if (c.disabled || c.callingKind == 2) {
            EXPECT_TRUE(gFakes[0].opened.empty()) << c.label;
        }
        if (file) VfsCloseFile(file);
    }
}

TEST_F(VfsAdapterTest, LinkedFilesReachOnlyAdaptersThatAcceptThem)
{
    const std::string data = "0123456789abcdefghij";
    vxtest::WriteText(Path("container.bin"), data);
    char name[2048];
    // Names a window into container.bin that starts at byte 5 and is 10 bytes long. In
    // "0123456789abcdefghij" that is "56789abcde".
    ASSERT_EQ(MakeChunkName("pics/a.png", name, sizeof name, 5, 10, 0, Path("container.bin").c_str()), 1);
    gFakes[0].files["pics/a.png"] = "adapted";

    // Not accepting linked files: the adapter is never asked, the window is read.
    VfsFile *file = VfsOpenFile(name, VFS_READ | VFS_ADAPTERS, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(VfsFileAdapterName(file), nullptr);
    char buffer[16] = {};
    // The buffer has room for 16 bytes and the container goes on, but the read stops at the end of
    // the window.
    EXPECT_EQ(VfsRead(file, buffer, sizeof buffer), 10u);
    EXPECT_STREQ(buffer, "56789abcde");
    VfsCloseFile(file);
    EXPECT_TRUE(gFakes[0].opened.empty());

    // Now the adapter takes linked files: it is asked for the inner name, and the container,
    // offset and size come along as tags.
    first.fileFlags = VFS_FILEADAPTER_LINKED;
    file = VfsOpenFile(name, VFS_READ | VFS_ADAPTERS | VFS_FORWARDSEEK, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(VfsFileAdapterName(file), "first");
    VfsCloseFile(file);
    ASSERT_EQ(gFakes[0].opened.back(), "pics/a.png");
    EXPECT_EQ(gFakes[0].lastMode, static_cast<uint32_t>(VFS_ADAPTER_READ | VFS_ADAPTER_FORWARDSEEK));
    ASSERT_EQ(gFakes[0].tags.size(), 4u);
    EXPECT_EQ(gFakes[0].tags[0].tag, static_cast<uintptr_t>(VFS_TAG_FLAGS));
    EXPECT_EQ(gFakes[0].tags[1].tag, static_cast<uintptr_t>(VFS_TAG_CONTAINER));
    EXPECT_STREQ(reinterpret_cast<const char *>(gFakes[0].tags[1].value), Path("container.bin").c_str());
    EXPECT_EQ(gFakes[0].tags[2].tag, static_cast<uintptr_t>(VFS_TAG_OFFSET));
    EXPECT_EQ(gFakes[0].tags[2].value, 5u);
    EXPECT_EQ(gFakes[0].tags[3].tag, static_cast<uintptr_t>(VFS_TAG_SIZE));
    EXPECT_EQ(gFakes[0].tags[3].value, 10u);

    // A memory file is handed over by its data and size, under the name "Unnamed".
    static const char bytes[] = "memory bytes";
    MemoryFileDescriptor descriptor;
    // A memory file is named by its descriptor, whose address is passed below in place of a path.
    // 12 is the length of the text without its closing zero.
    MakeMemoryFileName(&descriptor, bytes, 12);
    gFakes[0].files["Unnamed"] = "x";
    file = VfsOpenFile(reinterpret_cast<const char *>(&descriptor), VFS_READ | VFS_ADAPTERS, nullptr);
    ASSERT_NE(file, nullptr);
    VfsCloseFile(file);
    ReleaseMemoryFileName(&descriptor);
    // One tag fewer than for the container: data and size describe the block, and there is no
    // offset.
    ASSERT_EQ(gFakes[0].tags.size(), 3u);
    EXPECT_EQ(gFakes[0].tags[1].tag, static_cast<uintptr_t>(VFS_TAG_DATA));
    EXPECT_EQ(gFakes[0].tags[1].value, reinterpret_cast<uintptr_t>(bytes));
    EXPECT_EQ(gFakes[0].tags[2].tag, static_cast<uintptr_t>(VFS_TAG_SIZE));
    EXPECT_EQ(gFakes[0].tags[2].value, 12u);
}

TEST_F(VfsAdapterTest, AdapterModesFollowTheOpenMode)
{
    gFakes[0].files["fake:w"] = "";
    const struct {
        int mode;
        uint32_t adapterMode;
    } cases[] = {
        {VFS_READ, VFS_ADAPTER_READ},
        {VFS_WRITE, VFS_ADAPTER_WRITE},
        {VFS_READWRITE, VFS_ADAPTER_READWRITE},
        {VFS_READ | VFS_FORWARDSEEK, VFS_ADAPTER_READ | VFS_ADAPTER_FORWARDSEEK},
    };
    // All modes open the same entry in turn, so the final content check also shows that the later
    // opens leave the written bytes alone.
    for (const auto &c : cases) {
        VfsFile *file = VfsOpenFile("fake:w", c.mode | VFS_ADAPTERS, nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(gFakes[0].lastMode, c.adapterMode);
        if (c.mode == VFS_WRITE) {
            EXPECT_EQ(VfsWrite(file, "abc", 3), 3u);
            EXPECT_EQ(VfsWriteChar(file, 'd'), 1);
            // Big-endian, so 0x45 ('E') is written before 0x46 ('F').
            EXPECT_EQ(WriteBE16(file, 0x4546), 1);
            // The 7 comes from FFlush unchanged.
            EXPECT_EQ(VfsFlush(file), 7);
        }
        VfsCloseFile(file);
    }
    EXPECT_EQ(gFakes[0].files["fake:w"], "abcdEF");
}

TEST_F(VfsAdapterTest, StreamsSeekForwardOnlyWhenAsked)
{
    gFakes[0].files["fake:stream"] = std::string(200, 's');
    // FOpen writes these flags through the value of the first tag. Together they make the 3 that
    // VfsFileFlags reports.
    gFakes[0].flagsToSet = VFS_ADAPTERFLAG_NOSEEK | VFS_ADAPTERFLAG_STREAMING;

    VfsFile *file = VfsOpenFile("fake:stream", VFS_READ | VFS_ADAPTERS, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(VfsIsStream(file), 1);
    EXPECT_EQ(VfsFileFlags(file), 3u);
    EXPECT_EQ(VfsSeek(file, 0, VFS_SEEK_START), 0); // passed on to the adapter
    EXPECT_EQ(gFakes[0].seeks.size(), 1u);
    // Without VFS_FORWARDSEEK a stream refuses to move to another position.
    EXPECT_EQ(VfsSeek(file, 100, VFS_SEEK_START), -1);
    VfsCloseFile(file);

    file = VfsOpenFile("fake:stream", VFS_READ | VFS_ADAPTERS | VFS_FORWARDSEEK, nullptr);
    ASSERT_NE(file, nullptr);
    char buffer[40];
    ASSERT_EQ(VfsRead(file, buffer, 40), 40u);
    gFakes[0].read = 0;
    // 40 bytes have been read, so reaching 100 means reading and dropping 60 more. The result is
    // the old position, 40.
    EXPECT_EQ(VfsSeek(file, 100, VFS_SEEK_START), 40);
    EXPECT_EQ(gFakes[0].read, 60);
    EXPECT_EQ(VfsSeek(file, 20, VFS_SEEK_CURRENT), 100);
    // A seek by 0 from the current position asks where the file stands: 100 + 20 = 120.
    EXPECT_EQ(VfsSeek(file, 0, VFS_SEEK_CURRENT), 120);
    // Backwards: rewound and read forward again.
    gFakes[0].read = 0;
    // The target is 120 - 20 = 100. A stream cannot step back, so it starts over and reads 100
    // bytes, not 20.
    EXPECT_EQ(VfsSeek(file, -20, VFS_SEEK_CURRENT), 120);
    EXPECT_EQ(gFakes[0].read, 100);
    // The end of a stream cannot be used as a base.
    EXPECT_EQ(VfsSeek(file, 0, VFS_SEEK_END), -1);
    EXPECT_EQ(VfsSeek(file, 500, VFS_SEEK_START), -1); // the stream ends first
    VfsCloseFile(file);
}

TEST_F(VfsAdapterTest, FileInformationComesFromTheAdapter)
{
    gFakes[0].files["fake:info"] = "12345";
    // StartupDateTime is global and is put back at the end of the test.
    const DateTimeRecord saved = StartupDateTime;
    // The year 2021 differs from the 2020 that FillInfo reports, so each time can be traced to its
    // source.
    StartupDateTime = DateTimeRecord{0, 0, 12, 15, 5, 2021};
    VfsFile *file = VfsOpenFile("fake:info", VFS_READ | VFS_ADAPTERS, nullptr);
    ASSERT_NE(file, nullptr);
    VfsFileInfo info;
    ASSERT_TRUE(VfsStatFile(file, &info));
    // Both halves have to be joined: high 6 and low 5, where 5 is the length of "12345".
    EXPECT_EQ(info.size, (int64_t{6} << 32) + 5);
    EXPECT_EQ(VfsFileSize(file), (int64_t{6} << 32) + 5);
    EXPECT_EQ(info.flags, 0x101u);
    EXPECT_STREQ(info.comment, "a comment");
    EXPECT_STREQ(info.path, "served");
    EXPECT_EQ(info.extra[0], 9u);
    DateTimeRecord modified;
    // Index 1 holds the time of modification, index 0 that of the last access.
    OsLocalTime(info.times, &modified, 1);
    EXPECT_EQ(modified.year, 2020);
    EXPECT_EQ(modified.month, 1);
    EXPECT_EQ(modified.day, 2);
    EXPECT_EQ(modified.hours, 3);
    DateTimeRecord accessed;
    OsLocalTime(info.times, &accessed, 0);
    EXPECT_EQ(accessed.year, 2021); // what the adapter left as the layer preset it
    VfsCloseFile(file);
    StartupDateTime = saved;
}

TEST_F(VfsAdapterTest, ReadErrorsAreNotTheEnd)
{
    gFakes[0].files["fake:broken"] = "abcdef";
    VfsFile *file = VfsOpenFile("fake:broken", VFS_READ | VFS_ADAPTERS, nullptr);
    ASSERT_NE(file, nullptr);
    uint16_t u16 = 1;
    EXPECT_EQ(ReadBE16(file, &u16), 0);
    // The first two bytes, 'a' (0x61) and 'b' (0x62), with the high byte first.
    EXPECT_EQ(u16, 0x6162);
    gFakes[0].failReads = true;
    uint32_t u32 = 1;
    // The position is 2 of 6, so FEof says there is more while the read gives nothing. That is
    // reported as error 1009, and the value is set to 0.
    EXPECT_EQ(ReadBE32(file, &u32), 1009);
    EXPECT_EQ(u32, 0u);
    VfsCloseFile(file);
}

TEST_F(VfsAdapterTest, LoadFileOfAStreamOfUnknownSize)
{
    // FStat reports a size; an adapter that cannot is the unknown-size case, -1.
    FileAdapterEntries entries = kEntries0;
    entries.FStat = [](void *, uint32_t, AdapterFileInfo *info, void *) {
        // Both halves with all bits set make the 64-bit value -1, which stands for an unknown
        // size.
        info->sizeHigh = info->sizeLow = 0xFFFFFFFFu;
        return 1;
    };
    first.file = &entries;
    gFakes[0].files["fake:32k"] = std::string(32768, 'k');
    void *data = nullptr;
    int64_t length = 0;
    // The size cannot be asked for in advance, so the loader has to read until the end and count.
    // The caller owns the block and frees it with MemFree.
    ASSERT_EQ(VfsLoadFile("fake:32k", nullptr, nullptr, &data, &length, 1, 4), 0);
    EXPECT_EQ(length, 32768);
    EXPECT_EQ(std::string(static_cast<char *>(data), 32768), std::string(32768, 'k'));
    MemFree(data);

    gFakes[0].failReads = true;
    EXPECT_EQ(VfsLoadFile("fake:32k", nullptr, nullptr, &data, &length, 1, 0), 1009);
    // The pointer still held the freed block of the first load, so this shows that a failed load
    // sets it to null.
    EXPECT_EQ(data, nullptr);
}

// An adapter without FStat, or whose FStat fails, cannot tell the size: it is unknown, and
// whole-file reads and copies go on to the end instead of stopping at nothing.
TEST_F(VfsAdapterTest, AnAdapterThatCannotTellTheSizeIsReadToTheEnd)
{
    const std::string bytes(40000, 'n');
    gFakes[0].files["fake:nosize"] = bytes;
    FileAdapterEntries failing = kEntries0;
    failing.FStat = [](void *, uint32_t, AdapterFileInfo *, void *) { return 0; };
    FileAdapterEntries empty = kEntries0;
    empty.FStat = nullptr;
    // Runs the same checks with an FStat that fails and with none at all; both have to end in an
    // unknown size.
    for (const FileAdapterEntries *entries : {&failing, &empty}) {
        first.file = entries;
        VfsFile *file = VfsOpenFile("fake:nosize", VFS_READ | VFS_ADAPTERS, nullptr);
        ASSERT_NE(file, nullptr);
        VfsFileInfo info;
        EXPECT_EQ(VfsStatFile(file, &info), 0);
        // An unknown size is -1, not 0, which would look like an empty file.
        EXPECT_EQ(VfsFileSize(file), -1);
        VfsCloseFile(file);

        void *data = nullptr;
        int64_t length = 0;
        ASSERT_EQ(VfsLoadFile("fake:nosize", nullptr, nullptr, &data, &length, 1, 0), 0);
        EXPECT_EQ(length, 40000);
        MemFree(data);
        ASSERT_EQ(VfsCopyFile("fake:nosize", nullptr, Path("copy.bin").c_str(), nullptr), 0);
        EXPECT_EQ(vxtest::ReadText(Path("copy.bin")), bytes);
    }
    // The tables failing and empty end with this test, while first stays registered until
    // TearDown, so it is pointed back at a table that lives on.
    first.file = &kEntries0;
}

TEST_F(VfsAdapterTest, DirectoryAdaptersScan)
{
    VfsDir *dir = VfsOpenDir("fake:dir", VFSDIR_READ | VFSDIR_ADAPTERS, nullptr);
    ASSERT_NE(dir, nullptr);
    EXPECT_STREQ(VfsDirAdapterName(dir), "dirs");
    int token = -1;
    // 0 means that the path is a directory; the other outcome is in the test on paths known to a
    // file adapter.
    EXPECT_EQ(VfsCheckIsDir(dir, &token), 0);
    char path[64];
    ASSERT_EQ(VfsDirPath(dir, path, sizeof path), 1);
    EXPECT_STREQ(path, "fake:dir");
    VfsFileInfo info;
    EXPECT_EQ(VfsExamineDir(dir, &info), 0);
    EXPECT_EQ(info.isDirectory, 1u);
    EXPECT_EQ(info.flags, 15u);

    char *name = nullptr;
    int isDirectory = -1;
    ASSERT_NE(VfsNextDirEntry(dir, &token, &name, &isDirectory, &info), 0);
    EXPECT_STREQ(name, "alpha.txt");
    EXPECT_EQ(isDirectory, 0);
    // Without RewindDir the adapter cannot rewind; the scan goes on where it was.
    EXPECT_EQ(VfsRewindDir(dir), 1625);
    ASSERT_NE(VfsNextDirEntry(dir, &token, &name, &isDirectory, &info), 0);
    EXPECT_STREQ(name, "beta");
    EXPECT_EQ(isDirectory, 1);
    ASSERT_NE(VfsNextDirEntry(dir, &token, &name, nullptr, &info), 0);
    EXPECT_STREQ(name, "gamma.bin");
    // gamma.bin has index 2, and NextDirEntry reports 100 bytes per index.
    EXPECT_EQ(info.size, 200);
    EXPECT_EQ(VfsNextDirEntry(dir, &token, &name, nullptr, nullptr), 0);
    VfsCloseDir(dir);

    // From here on the adapter can rewind.
    directories.dir = &kDirEntriesRewind;
    dir = VfsOpenDir("fake:dir", VFSDIR_READ | VFSDIR_ADAPTERS, nullptr);
    ASSERT_NE(dir, nullptr);
    // Runs the scan to its end. The name, the directory flag and the information may all be null
    // when they are not wanted.
    while (VfsNextDirEntry(dir, &token, nullptr, nullptr, nullptr)) {
    }
    // The adapter's own result of 1 for success becomes 0 here, the value for no error.
    EXPECT_EQ(VfsRewindDir(dir), 0);
    ASSERT_NE(VfsNextDirEntry(dir, &token, &name, nullptr, nullptr), 0);
    EXPECT_STREQ(name, "alpha.txt");
    VfsCloseDir(dir);

    // Without the adapters flag the path goes to the platform, which has no such directory.
    EXPECT_EQ(VfsOpenDir("fake:dir", VFSDIR_READ, nullptr), nullptr);
}

TEST_F(VfsAdapterTest, PathsKnownToAFileAdapterAreExaminedNotScanned)
{
    gFakes[1].files["fake:file"] = "xyz";
    // OpenDir turns this path down and first does not know it, so the Stat of second is what lets
    // the call succeed.
    VfsDir *dir = VfsOpenDir("fake:file", VFSDIR_READ | VFSDIR_ADAPTERS, nullptr);
    ASSERT_NE(dir, nullptr);
    EXPECT_STREQ(VfsDirAdapterName(dir), "second");
    int token = -1;
    // The path is known but is a file, hence 1250, and the token is set to 0.
    EXPECT_EQ(VfsCheckIsDir(dir, &token), 1250);
    EXPECT_EQ(token, 0);
    VfsFileInfo info;
    VfsExamineDir(dir, &info);
    EXPECT_EQ(info.size, 3);
    EXPECT_STREQ(info.path, "adapter:fake:file");
    // The handle can only be examined; a scan ends at once.
    EXPECT_EQ(VfsNextDirEntry(dir, &token, nullptr, nullptr, nullptr), 0);
    VfsCloseDir(dir);

    // Examining asks the file adapters only when told to.
    VfsPathInfo pathInfo;
    EXPECT_EQ(VfsExaminePath("fake:file", &pathInfo, 0), 0);
    // The one call dates from VfsOpenDir above. The examination with 0 as its last argument has
    // not added another.
    EXPECT_EQ(gFakes[1].statCalls, 1);
    ASSERT_EQ(VfsExaminePath("fake:file", &pathInfo, 1), 1);
    EXPECT_EQ(pathInfo.size, 3);
    EXPECT_EQ(pathInfo.isDirectory, 0u);
    EXPECT_EQ(pathInfo.modified.year, 2020);
    // The full path is the name the adapter's Stat reported, not the path that was asked for.
    EXPECT_STREQ(pathInfo.fullPath, "adapter:fake:file");
    EXPECT_STREQ(pathInfo.comment, "a comment");
    // ... and then whatever the loader string, but never a disabled adapter.
    second.disabled = 1;
    EXPECT_EQ(VfsExaminePath("fake:file", &pathInfo, 1), 0);
}
