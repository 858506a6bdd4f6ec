// The runtime services of the plug-in table as a plug-in calls them through raw slots: system
// attributes, files and directories, linked-file names, error locations and font files, held
// against stat, ls and fc-match.
#include "runtimesvc_fixture.h"

#include "display/event/events.h"
#include "io/network/connection.h"
#include "kernel/errors/errors.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/object_id.h"
#include "kernel/vfs/vfs.h"
#include "libs/system/system_commands.h"
#include "platform/files.h"
#include "player/player.h"
#include "text/font/font_engine.h"
#include "vm/auxlib.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

namespace plugintest
{
namespace
{

// Binary mode keeps every byte as stored, so the result can be compared with exact contents. A
// file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadWhole(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are flushed before the next slot call or stat looks at the file.
void WriteWhole(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The output of a command line, without its last line feed.
std::string Output(const std::string &command)
{
    std::string text;
    // A pipe that cannot be opened gives an empty string. The exit status is dropped and only
    // standard output is collected, so a caller that depends on the command must check the text
    // itself.
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            text.append(chunk, n);
        pclose(pipe);
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Wraps the file slots so that a test deals in handles and text. Results are read by position with
// Number and Text after Call, so a helper's return value has to be taken before the next slot
// call.
class FileServicesTest : public RuntimeServicesTest
{
  protected:
    // The handle of rtsvc.Open(name, mode), 0 when it failed.
    double Open(const std::string &name, int mode)
    {
        // Only the call itself is checked here. A handle of 0 is passed on without failing,
        // because one test opens a path in a missing folder on purpose; tests that need the file
        // assert on the handle themselves.
        EXPECT_EQ(Call("open", {name, static_cast<double>(mode)}), 0);
        return Number(1);
    }

    std::string Read(double file, int count)
    {
        EXPECT_EQ(Call("read", {file, static_cast<double>(count)}), 0);
        return Text(1);
    }

    // The fields PushInfo gives against stat of the same path.
    void ExpectInfoEqualsStat(const fs::path &path, int first)
    {
        // The record starts at result `first`: found, directory, attribute flags, size, then the
        // date from `first + 6`. An ASSERT in here leaves only this helper, not the test that
        // called it.
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(Number(first), 1) << path;
        EXPECT_EQ(Number(first + 1), S_ISDIR(status.st_mode) ? 1 : 0) << path;
        const struct {
            mode_t bit;
            uint32_t flag;
        } bits[] = {
            {S_IRUSR, FILEATTR_READ_USR}, {S_IWUSR, FILEATTR_WRITE_USR}, {S_IXUSR, FILEATTR_EXECUTE_USR},
            {S_IRGRP, FILEATTR_READ_GRP}, {S_IWGRP, FILEATTR_WRITE_GRP}, {S_IXGRP, FILEATTR_EXECUTE_GRP},
            {S_IROTH, FILEATTR_READ_OTH}, {S_IWOTH, FILEATTR_WRITE_OTH}, {S_IXOTH, FILEATTR_EXECUTE_OTH}};
        // Each permission is compared as set or clear, not by value, so the FILEATTR constants
        // need not equal the mode bits of stat.
        auto flags = static_cast<uint32_t>(Number(first + 2));
        for (const auto &bit : bits)
            EXPECT_EQ((flags & bit.flag) != 0, (status.st_mode & bit.bit) != 0)
                << path << " flag " << bit.flag;
        // The size is compared for plain files only; a directory's size is left unchecked.
        if (!S_ISDIR(status.st_mode)) {
            EXPECT_EQ(Number(first + 3), static_cast<double>(status.st_size)) << path;
        }
        struct tm local;
        // The slots give local time, so the expected date must be local too. The year is the full
        // one, 124 + 1900 = 2024, while the month stays counted from 0, so January is 0.
        localtime_r(&status.st_mtime, &local);
        const double date[] = {local.tm_year + 1900.0, double(local.tm_mon), double(local.tm_mday),
                               double(local.tm_hour),  double(local.tm_min), double(local.tm_sec)};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Number(first + 6 + i), date[i]) << path << " date field " << i;
    }
};

TEST_F(FileServicesTest, WriteSeekAndReadRoundTripThroughTheFileSlots)
{
    fs::path file = temp / "round.bin";
    // Mode 0x1 has to create the file, since nothing has written round.bin before.
    double out = Open(file, 0x1);
    ASSERT_NE(out, 0);
    ASSERT_EQ(Call("write", {out, "0123456789abcdef"}), 0);
    EXPECT_EQ(Number(1), 16);
    ASSERT_EQ(Call("putc", {out, 'Z'}), 0);
    EXPECT_EQ(Number(1), 1) << "FPutC";
    EXPECT_EQ(Number(2), 1) << "flushed";
    ASSERT_EQ(Call("close", {out}), 0);
    EXPECT_EQ(ReadWhole(file), "0123456789abcdefZ");

    // Read-and-write keeps what is there.
    double both = Open(file, 0x2);
    // The position starts at 0, so XY replaces the first two of the 17 bytes and the other 15
    // stay.
    ASSERT_NE(both, 0);
    ASSERT_EQ(Call("write", {both, "XY"}), 0);
    ASSERT_EQ(Call("close", {both}), 0);
    EXPECT_EQ(ReadWhole(file), "XY23456789abcdefZ");

    double in = Open(file, 0);
    ASSERT_NE(in, 0);
    // Seek gives the old position twice and then the new one: 0, 0 and 4 here.
    ASSERT_EQ(Call("seek", {in, 4, VFS_SEEK_START}), 0);
    EXPECT_EQ(Number(1), 0) << "the old position";
    EXPECT_EQ(Number(2), 0) << "in both result words";
    EXPECT_EQ(Number(3), 4);
    // Six bytes from position 4 end at 10, where the next getc finds 'a' and moves on to 11. That
    // 11 is the old position the seek to the end reports, and 17 is the file's length.
    EXPECT_EQ(Read(in, 6), "456789");
    ASSERT_EQ(Call("getc", {in}), 0);
    EXPECT_EQ(Number(1), 'a');
    EXPECT_EQ(Number(2), 0) << "not at the end";
    ASSERT_EQ(Call("seek", {in, 0, VFS_SEEK_END}), 0);
    EXPECT_EQ(Number(1), 11);
    EXPECT_EQ(Number(2), 11);
    EXPECT_EQ(Number(3), 17);
    ASSERT_EQ(Call("getc", {in}), 0);
    // Past the last byte the character is -1 and the second result, the end flag, turns from 0 to
    // 1.
    EXPECT_EQ(Number(1), -1);
    EXPECT_EQ(Number(2), 1);
    ASSERT_EQ(Call("close", {in}), 0);

    EXPECT_EQ(Open(temp / "missing" / "x.bin", 0x1), 0) << "a folder that is not there";
}

// A plug-in that seeks with the modes its header names lands where those names say.
TEST_F(FileServicesTest, TheHeadersSeekModesCountFromWhereTheirNamesSay)
{
    fs::path file = temp / "modes.bin";
    // Every digit equals its own offset and the file has ten bytes, so the 7 expected from the end
    // lies three bytes before it.
    WriteWhole(file, "0123456789");
    double in = Open(file, 0);
    ASSERT_NE(in, 0);
    ASSERT_EQ(Call("seekmodes", {in}), 0);
    EXPECT_EQ(Number(1), 4) << "from the start";
    EXPECT_EQ(Number(2), 6) << "from the current position";
    EXPECT_EQ(Number(3), 7) << "from the end";
    ASSERT_EQ(Call("close", {in}), 0);
}

TEST_F(FileServicesTest, ReadsALinkedFileAndSplitsItsName)
{
    fs::path container = temp / "container.bin";
    WriteWhole(container, "HEADERpayload-bytesTRAILER");
    // The chunk begins at 6, just after the six letters of HEADER, and is 13 bytes long, the
    // length of payload-bytes. The inner name follows the star and the container's path follows
    // the question mark.
    std::string name = ":::chunk6:13*inner.txt?" + container.string();
    double file = Open(name, 0);
    ASSERT_NE(file, 0);
    // Asking for 100 bytes must stop at the chunk's own end, so TRAILER never shows.
    EXPECT_EQ(Read(file, 100), "payload-bytes");
    ASSERT_EQ(Call("close", {file}), 0);

    ASSERT_EQ(Call("split", {name}), 0);
    EXPECT_EQ(Number(1), 1);
    EXPECT_EQ(Number(2), 6);
    EXPECT_EQ(Number(3), 13);
    EXPECT_EQ(Text(4), container.string());
    // A plain name is a success with -1 for both offset and length; only a malformed linked name
    // gives 0 as the first result.
    ASSERT_EQ(Call("split", {"plain/name.txt"}), 0);
    EXPECT_EQ(Number(1), 1);
    EXPECT_EQ(Number(2), -1);
    EXPECT_EQ(Number(3), -1);
    EXPECT_EQ(Text(4), "plain/name.txt");
    ASSERT_EQ(Call("split", {":::chunk6:oops"}), 0);
    EXPECT_EQ(Number(1), 0) << "a malformed linked name";

    ASSERT_EQ(Call("linkedinfo", {name}), 0);
    EXPECT_EQ(Number(1), 1);
    EXPECT_EQ(Text(2), "inner.txt");
    EXPECT_EQ(Text(3), container.string());
    EXPECT_EQ(Text(4), ".txt");
    EXPECT_EQ(Number(5), 0) << "no string file";
    // Here the length comes before the offset, the reverse of the order split uses.
    EXPECT_EQ(Number(6), 13);
    EXPECT_EQ(Number(7), 6);
    ASSERT_EQ(Call("linkedinfo", {container.string()}), 0);
    EXPECT_EQ(Number(1), 0) << "not a linked name";
}

TEST_F(FileServicesTest, LinkedNamesMadeOverMemoryAndStringFilesOpenAndParseBack)
{
    const std::string bytes = "string file bytes";
    VirtualStringFile *record = VfsNewStringFile("file", bytes.data(), static_cast<int64_t>(bytes.size()), 0);
    ASSERT_NE(record, nullptr);
    // The number under which the record is registered; makelinked finds the string file through
    // it.
    const int32_t reference = 6161;
    ASSERT_EQ(VfsAddStringFile(record, reference), 1);

    ASSERT_EQ(Call("makelinked", {reference, "txt", "owner.bin"}), 0);
    ASSERT_EQ(Number(1), 1);
    std::string name = Text(2);
    ASSERT_EQ(Call("linkedinfo", {name}), 0);
    EXPECT_EQ(Number(1), 1);
    // The extension goes in without its dot and comes back in the inner name and, with the dot, as
    // the extension.
    EXPECT_EQ(Text(2), "foo.txt");
    EXPECT_EQ(Text(4), ".txt");
    // For a string file both size words hold its 17 bytes, whereas the chunk inside a container
    // gave 0 in the first of them.
    EXPECT_EQ(Number(5), static_cast<double>(bytes.size()));
    EXPECT_EQ(Number(6), static_cast<double>(bytes.size()));
    double file = Open(name, 0);
    ASSERT_NE(file, 0);
    EXPECT_EQ(Read(file, 100), bytes);
    ASSERT_EQ(Call("close", {file}), 0);

    // Reference 0 stands for no string file, so the name is made over the memory block. The second
    // result is then the content read through that name, not the name.
    ASSERT_EQ(Call("makelinked", {0, "", "owner.bin", "memory bytes"}), 0);
    EXPECT_EQ(Number(1), 1);
    EXPECT_EQ(Text(2), "memory bytes") << "read back as a file";

    // Neither or both of a reference and a block name nothing.
    ASSERT_EQ(Call("makelinked", {0, "", "owner.bin"}), 0);
    EXPECT_EQ(Number(1), 0);
    ASSERT_EQ(Call("makelinked", {reference, "txt", "owner.bin", "memory bytes"}), 0);
    EXPECT_EQ(Number(1), 0);
    VfsFreeStringFile(record);
}

TEST_F(FileServicesTest, ExaminePathAndFStatEqualStat)
{
    fs::path file = temp / "examined.txt";
    WriteWhole(file, std::string(1234, 'e'));
    // The mode is set after writing so that the umask has no say in it. With 0640 just three flags
    // may be set: read and write for the user, and read for the group.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    fs::path script = temp / "tool.sh";
    WriteWhole(script, "#!/bin/sh\n");
    ASSERT_EQ(chmod(script.c_str(), 0751), 0);

    for (const fs::path &path : {file, script, temp}) {
        for (int flags : {0, 0x1, 0x2}) {
            SCOPED_TRACE(path.string() + " flags " + std::to_string(flags));
            ASSERT_EQ(Call("examinepath", {path.string(), static_cast<double>(flags)}), 0);
            ExpectInfoEqualsStat(path, 1);
            // Only the last path component is compared, so a full path and a bare name both pass.
            EXPECT_EQ(fs::path(Text(5)).filename(), path.filename());
        }
    }
    // A missing path is not a failed call: the call returns 0 and the first result says that
    // nothing was found.
    ASSERT_EQ(Call("examinepath", {(temp / "absent").string(), 0}), 0);
    EXPECT_EQ(Number(1), 0);

    for (int flags : {0, 0x2}) {
        double open = Open(file, 0);
        ASSERT_NE(open, 0);
        ASSERT_EQ(Call("fstat", {open, static_cast<double>(flags)}), 0);
        ExpectInfoEqualsStat(file, 1);
        Call("close", {open});
    }
}

TEST_F(FileServicesTest, ADirectoryWalkEqualsLs)
{
    fs::path folder = temp / "walk";
    fs::create_directories(folder / "inner");
    // The names cover a space and a leading dot, and the sizes include 0, which must still be
    // listed as an entry.
    const std::pair<const char *, size_t> files[] = {{"a.txt", 3}, {"b b.dat", 70}, {".hidden", 0}};
    for (const auto &[name, size] : files)
        WriteWhole(folder / name, std::string(size, 'w'));

    ASSERT_EQ(Call("walk", {folder.string()}), 0);
    EXPECT_EQ(Number(1), 0) << "CheckIsDirectory";
    EXPECT_EQ(Number(4), 1) << "ExamineDirectory gives a folder";
    // Sets are used because the walk and ls may order entries differently. Both sides share one
    // form: a folder is its name and a slash, a file its name and size, as in "b b.dat 70".
    std::set<std::string> walked, listed;
    std::istringstream lines(Text(2));
    for (std::string line; std::getline(lines, line);)
        walked.insert(line);
    // The -a option is needed for .hidden to appear; the quotes keep a folder path with spaces in
    // one piece.
    std::istringstream ls(Output("ls -a '" + folder.string() + "'"));
    for (std::string name; std::getline(ls, name);) {
        if (name == "." || name == "..") continue; // the walk gives entries only
        fs::path path = folder / name;
        listed.insert(fs::is_directory(path) ? name + "/" : name + " " + std::to_string(fs::file_size(path)));
    }
    EXPECT_EQ(walked, listed);
    ASSERT_EQ(Call("walk", {(temp / "absent").string()}), 0);
    EXPECT_EQ(lua_gettop(L), 0) << "no directory opens";
}

TEST_F(FileServicesTest, PathSlotsMakeRenameDeleteAndName)
{
    // One call runs the whole sequence and returns 16 results, so the checks below depend on their
    // positions.
    ASSERT_EQ(Call("paths", {temp.string()}), 0);
    EXPECT_EQ(Number(1), 0) << "MakeDirectory gives an error code";
    EXPECT_NE(Number(2), 0) << "RenameFile";
    for (int i : {4, 6, 8}) {
        EXPECT_FALSE(Text(i).empty()) << "temporary name " << i;
        // With the slash added, a path exists only if it is a directory. An ordinary file already
        // created under the temporary name therefore passes.
        EXPECT_FALSE(fs::exists(Text(i) + "/")) << Text(i);
    }
    EXPECT_EQ(Number(5), 1);
    EXPECT_EQ(Number(7), 1);
    EXPECT_EQ(Number(9), 1);
    EXPECT_EQ(Text(10), "a/b/c.txt");
    EXPECT_EQ(Text(11), "z.png");
    EXPECT_EQ(Text(12), "shown.png");
    EXPECT_NE(Number(13), 0) << "DeleteFile";
    EXPECT_FALSE(fs::exists(temp / "moved"));
    EXPECT_FALSE(fs::exists(temp / "sub"));
    EXPECT_EQ(Number(14), 1) << "AddTempFile";
    EXPECT_EQ(Number(15), 1);
    EXPECT_EQ(Text(16), fs::current_path().string());
}

TEST_F(FileServicesTest, SaveMemoryToFileWithEachFlag)
{
    const std::string bytes = "0123456789";
    struct Case {
        int flags;
        int offset, length;
        const char *expected;
    } cases[] = {{0x1, 2, 5, "23456"}, {0, 2, 5, "23456"}, {0x1, 0, 0, ""}, {0, 0, 10, "0123456789"}};
    for (const Case &c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + " offset " + std::to_string(c.offset));
        fs::path target = temp / "saved.bin";
        // The old contents are longer than any expected result, so a file that was overwritten but
        // not cut short would show its old tail.
        WriteWhole(target, "old contents that are longer");
        ASSERT_EQ(
            Call("savememory", {target.string(), bytes, double(c.offset), double(c.length), double(c.flags)}),
            0);
        EXPECT_EQ(Number(1), 0);
        EXPECT_EQ(ReadWhole(target), c.expected);
    }
    for (int flags : {0x1, 0}) {
        ASSERT_EQ(Call("savememory", {(temp / "absent" / "x.bin").string(), bytes, 0, 4, double(flags)}), 0);
        // The slot call succeeds and the error code arrives as its first result, the same for both
        // flags.
        EXPECT_EQ(Number(1), 1052) << "flags " << flags;
    }
}

TEST_F(RuntimeServicesTest, SystemAttrTagsCountsOnlyKnownTagsAndGivesTheMainState)
{
    // The main state is a global of the player, so it is put back at the end for the tests that
    // follow.
    VmState *saved = Player.mainVm;
    Player.mainVm = L;
    ASSERT_EQ(Call("systemattrs", {45, 99}), 0);
    // Of the two tags only 45 is known, which makes the count 1; its word is the address of the
    // main state.
    EXPECT_EQ(Number(1), 1);
    EXPECT_EQ(Number(2), static_cast<double>(reinterpret_cast<uintptr_t>(L)));
    EXPECT_EQ(Number(3), 0) << "an unknown tag stores nothing";

    // Get tags answer through their words; set tags reach the runtime's words.
    ASSERT_EQ(Call("systemattrs", {25, 35, 44}), 0);
    // The first result is the count, and the words follow in the order of the tags: 25, 35, 44.
    EXPECT_EQ(Number(1), 3);
    EXPECT_EQ(Number(2), 0);
    EXPECT_EQ(Number(3), NetworkTimeout);
    EXPECT_EQ(Number(4), KernelErrorAttributes.exitOnError);
    Player.mainVm = saved;
}

TEST_F(RuntimeServicesTest, SetTagsReachTheRuntimeWords)
{
    struct Case {
        int tag;
        int *word;
    } cases[] = {{33, &LineHookDisabled}, {43, &UserErrorHandlerSuppressed}};
    for (const Case &c : cases) {
        // Trying 1 and then 0 shows that the value itself is stored, and leaves both words at 0
        // for later tests.
        for (int value : {1, 0}) {
            ASSERT_EQ(Call("setattr", {c.tag, value}), 0);
            EXPECT_EQ(Number(1), 1) << c.tag;
            EXPECT_EQ(*c.word, value) << c.tag;
        }
    }
    ASSERT_EQ(Call("setattr", {38, 1}), 0);
    EXPECT_EQ(Events.quitPending, 1);
    ASSERT_EQ(Call("setattr", {40, 0}), 0);
    EXPECT_EQ(Events.quitPending, 0) << "the event reset clears the pending quit";
}

TEST_F(RuntimeServicesTest, ErrorLocationGivesTheLineOfAnErrorInTheApplet)
{
    // The record and its file entry live on this test's stack while the registry holds a pointer
    // to the applet, so that pointer must be cleared before the test returns.
    AppletRecord applet{};
    IncludedFileEntry main{nullptr, 1, 40, 0, const_cast<char *>("main.vxs"), const_cast<char *>("")};
    applet.includedFiles = &main;
    VmRegistrySetPointer(L, "applet", &applet);
    VmRegistrySetString(L, "script", ":none:");
    ResetErrorContext();
    ErrorCode code = RunAsm(R"asm(
.line 3
    getglobal r0 "rtsvc"
    gettable r1 r0 "fail"
.line 7
    loadconst r2 1055
    call r1 2 1
    return r0 1
)asm");
    ASSERT_EQ(code, 1055);
    ASSERT_EQ(Call("errorlocation"), 0);
    EXPECT_EQ(Number(1), 0);
    EXPECT_EQ(Number(2), 7);
    EXPECT_EQ(Text(3), CurrentErrorContext.functionName);
    EXPECT_EQ(Text(4), "main.vxs");
    ResetErrorContext();
    VmRegistrySetPointer(L, "applet", nullptr);
}

TEST_F(RuntimeServicesTest, HookValueDisablesAndEnablesTheHook)
{
    ASSERT_EQ(Call("addcountinghook"), 0);
    double hook = Number(1);
    ASSERT_NE(hook, 0);
    // The hooks run once per value. The counter moves for the two zeros and not for the 1, which
    // gives 2.
    for (int value : {0, 1, 0}) {
        ASSERT_EQ(Call("sethookvalue", {hook, value}), 0);
        RunHooks(L, HOOK_POLL, nullptr, 0);
    }
    ASSERT_EQ(Call("hookcalls"), 0);
    EXPECT_EQ(Number(1), 2) << "the hook did not run while its value was set";
    ASSERT_EQ(Call("removehook", {hook}), 0);
}

TEST_F(RuntimeServicesTest, FreeObjectDataEmptiesThePluginObjectsList)
{
    ASSERT_EQ(Call("thing"), 0);
    // The slot returns the object's address as a number, which is turned back into a pointer to
    // reach its data list directly.
    auto *object = reinterpret_cast<ObjectHeader *>(static_cast<uintptr_t>(Number(1)));
    for (const char *key : {"one", "two"}) {
        lua_pushstring(L, key);
        // The value stored is the string just pushed, at index -1, so each key holds its own name.
        // The stack is cleared afterwards for the next round.
        ASSERT_EQ(SetObjectDataItem(L, key, -1, &object->data), 0);
        lua_settop(L, 0);
    }
    // Shows that the list really held items, so the null pointer checked later is the work of the
    // freeing slot.
    ASSERT_NE(FindObjectDataItem(object->data, "two"), nullptr);
    ASSERT_EQ(Call("freethingdata"), 0);
    EXPECT_EQ(Number(1), 1);
    EXPECT_EQ(object->data, nullptr);
}

TEST_F(RuntimeServicesTest, FindFontFileEqualsFcMatch)
{
    ASSERT_EQ(StartFontEngine(), 0);
    const struct {
        const char *name;
        int weight, slant; // fontconfig's scale; weight -1 looks the full name up
        const char *pattern;
    } rows[] = {
        {"DejaVu Sans", 80, 0, "DejaVu Sans:weight=80:slant=0"},
        {"DejaVu Serif", 200, 0, "DejaVu Serif:weight=200:slant=0"},
        {"DejaVu Sans Mono", 200, 110, "DejaVu Sans Mono:weight=200:slant=110"},
        {"Bitstream Vera Sans", 80, 110, "Bitstream Vera Sans:weight=80:slant=110"},
        {"DejaVu Sans Bold", -1, -1, "DejaVu Sans:style=Bold"},
    };
    for (const auto &row : rows) {
        ASSERT_EQ(Call("findfont", {row.name, row.weight, row.slant}), 0);
        std::string expected = Output(std::string("fc-match -f '%{file}' '") + row.pattern + "'");
        // An empty answer would mean that fc-match gave nothing to compare with, so the row stops
        // here.
        ASSERT_FALSE(expected.empty()) << row.pattern;
        // Both paths are resolved first, so two links to the same font file count as equal.
        EXPECT_EQ(fs::canonical(Text(1)), fs::canonical(expected)) << row.name;
        EXPECT_EQ(Number(2), 0) << "a plain file starts at 0";
        EXPECT_EQ(Number(4), 0) << "nothing extracted";
    }
    // An unknown family gives an empty path and still a successful call. It is not held against
    // fc-match, which answers with its nearest font.
    ASSERT_EQ(Call("findfont", {"Nonesuch Family", 80, 0}), 0);
    EXPECT_EQ(Text(1), "") << "no fallback to another family";
    FreeFontEngine();
}

} // namespace
} // namespace plugintest
