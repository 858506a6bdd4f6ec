/*
 * Runs the platform's file calls on real files in a temporary folder and checks both their answers
 * and what then stands on the disk. The fixture gives the paths and a container file with known
 * bytes, parts of which are opened as windows through the same OsOpenFile as plain files.
 * OsSeekFile returns the position from before the move, so a seek by 0 from the current position
 * serves throughout as the question where the stream stands. The third argument of a seek counts
 * from the current position for 0, from the start for 1 and from the end for 2. The current
 * directory, the Latin-1 mode and the temporary folder upcall belong to the whole process, so
 * tests that change them put them back.
 */
#include "platform/linux/os_linux.h"
#include "platform/os_types.h"

#include "common/bounded_strings.h"
#include "common/memory.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/test_util.h"
#include "support/folder_entries.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using vxtest::ReadText;
using vxtest::WriteText;

// Gives the tests a folder to work in and builds the names of windows, which are byte ranges of a
// container file that open like files of their own.
class FileTest : public testing::Test
{
  protected:
    vxtest::TempFolder temp;
    std::string Path(const std::string &name) { return temp / name; }
    // A container of 256 bytes (0..255) holding windows.
    std::string MakeContainer()
    {
        // Each byte's value is its own offset, so a byte read through a window tells where in the
        // container it came from.
        std::string data;
        for (int i = 0; i < 256; ++i)
            data += static_cast<char>(i);
        WriteText(Path("container.bin"), data);
        return Path("container.bin");
    }
    // Window(10, 100) gives ":::chunk10:100*data.bin?" followed by the container's path: start,
    // size, the name inside and the file that holds it. The call writes the container afresh with
    // the same bytes, so the file exists once the name does.
    std::string Window(uint64_t start, uint64_t size)
    {
        return ":::chunk" + std::to_string(start) + ":" + std::to_string(size) + "*data.bin?" +
               MakeContainer();
    }
};

TEST_F(FileTest, ReadWriteOpenCreatesAMissingFileEmpty)
{
    OsFile *file = OsOpenFile(Path("new.txt").c_str(), OS_OPEN_READWRITE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OsFileSize(file), 0);
    // An empty file is at its end before anything has been read.
    EXPECT_EQ(OsEof(file), 1);
    EXPECT_EQ(OsCloseFile(file), 1);
    EXPECT_TRUE(vxtest::Exists(Path("new.txt")));
}

TEST_F(FileTest, ReadWriteOpenNeverTruncatesAnExistingFile)
{
    WriteText(Path("keep.txt"), "precious data");
    OsFile *file = OsOpenFile(Path("keep.txt").c_str(), OS_OPEN_READWRITE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OsFileSize(file), 13);
    // One byte more than is read, and zeroed, so that the text is terminated for the comparison.
    char buffer[9] = {0};
    EXPECT_EQ(OsReadFile(file, buffer, 8), 8u);
    EXPECT_STREQ(buffer, "precious");
    // Writing right after reading writes at the current position.
    EXPECT_EQ(OsWriteFile(file, "!", 1), 1u);
    // The "!" took the place of the space at offset 8, so the next character read is the d at 9.
    // The T then replaces the a at 10, which gives "precious!dTta". Reading and writing share one
    // position.
    EXPECT_EQ(OsGetChar(file), 'd');
    EXPECT_EQ(OsPutChar(file, 'T'), 1);
    OsCloseFile(file);
    EXPECT_EQ(ReadText(Path("keep.txt")), "precious!dTta");
}

TEST_F(FileTest, WriteModeTruncatesAndGrowsTheSize)
{
    WriteText(Path("out.txt"), "old old old");
    OsFile *file = OsOpenFile(Path("out.txt").c_str(), OS_OPEN_WRITE);
    ASSERT_NE(file, nullptr);
    // The old 11 bytes are gone as soon as the file is open, before any write.
    EXPECT_EQ(OsFileSize(file), 0);
    EXPECT_EQ(OsWriteFile(file, "hello", 5), 5u);
    // The size counts bytes just written, though the test has not flushed them yet.
    EXPECT_EQ(OsFileSize(file), 5);
    // Seeking past the end of a file opened for writing stops at the end.
    EXPECT_EQ(OsSeekFile(file, 1000, 1), 5);
    // The position is 5 and not 1000, which shows that the seek before it was cut at the end.
    EXPECT_EQ(OsSeekFile(file, 0, 0), 5);
    // Two before the end of 5 is offset 3, the second l of "hello". Writing there replaces a byte,
    // so the size stays 5.
    EXPECT_EQ(OsSeekFile(file, -2, 2), 5);
    EXPECT_EQ(OsPutChar(file, 'P'), 1);
    EXPECT_EQ(OsFileSize(file), 5);
    EXPECT_EQ(OsFlushFile(file), 1);
    EXPECT_EQ(OsCloseFile(file), 1);
    EXPECT_EQ(ReadText(Path("out.txt")), "helPo");
}

// A stream opened for reading may stand past its end, unlike the one opened for writing above.
// Reads there give nothing, and seeking back makes the bytes available again.
TEST_F(FileTest, ReadModeSeeksPastTheEndAndReportsEof)
{
    WriteText(Path("in.txt"), std::string(100, 'x'));
    OsFile *file = OsOpenFile(Path("in.txt").c_str(), OS_OPEN_READ);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OsEof(file), 0);
    EXPECT_EQ(OsSeekFile(file, 1000, 1), 0);
    // The seek before went to 1000 in a file of 100 bytes and was not cut.
    EXPECT_EQ(OsSeekFile(file, 0, 0), 1000);
    EXPECT_EQ(OsEof(file), 1);
    char buffer[4];
    EXPECT_EQ(OsReadFile(file, buffer, 4), 0u);
    EXPECT_EQ(OsGetChar(file), -1);
    EXPECT_EQ(OsSeekFile(file, -5000, 0), -1); // before the start: refused, the position stays
    // Still 1000, so the refused seek moved nothing.
    EXPECT_EQ(OsSeekFile(file, 0, 0), 1000);
    // The returned 1000 is the old position; the new one is 99, the last byte.
    EXPECT_EQ(OsSeekFile(file, -1, 2), 1000);
    EXPECT_EQ(OsGetChar(file), 'x');
    EXPECT_EQ(OsWriteFile(file, "y", 1), 0u); // read-only stream
    OsCloseFile(file);
}

// Another program appends to a file that is open for reading: its end moves with it.
TEST_F(FileTest, TheEndFollowsAFileThatGrows)
{
    WriteText(Path("grows.txt"), "ab");
    OsFile *file = OsOpenFile(Path("grows.txt").c_str(), OS_OPEN_READ);
    ASSERT_NE(file, nullptr);
    char buffer[8];
    // Eight bytes are asked for and two are there, so the read comes back short and the stream
    // stands at the end.
    EXPECT_EQ(OsReadFile(file, buffer, sizeof buffer), 2u);
    EXPECT_EQ(OsEof(file), 1);
    std::ofstream(Path("grows.txt"), std::ios::app) << "cd";
    // The end is not remembered from the earlier answer: after the append the same stream, without
    // a seek, has two bytes to read.
    EXPECT_EQ(OsEof(file), 0);
    EXPECT_EQ(OsFileSize(file), 4);
    EXPECT_EQ(OsReadFile(file, buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "cd");
    EXPECT_EQ(OsEof(file), 1);
    OsCloseFile(file);
}

// Beyond what the file system can hold the seek is refused and nothing moves; where it is
// taken, the position told is the one the next read starts at.
TEST_F(FileTest, FarSeeksAreTakenOrRefusedNeverFaked)
{
    WriteText(Path("far.txt"), "0123456789");
    OsFile *file = OsOpenFile(Path("far.txt").c_str(), OS_OPEN_READ);
    ASSERT_NE(file, nullptr);
    // Position 4 and the digit found there tell later whether the stream was moved.
    ASSERT_EQ(OsSeekFile(file, 4, 1), 0);
    int64_t old = OsSeekFile(file, 1000000000000000, 1);
    // Whether so large an offset is accepted depends on the file system, so both outcomes pass.
    // What is checked is that the answer matches the position the stream really has.
    if (old < 0) {
        EXPECT_EQ(OsSeekFile(file, 0, 0), 4);
        EXPECT_EQ(OsGetChar(file), '4');
    } else {
        EXPECT_EQ(old, 4);
        EXPECT_EQ(OsSeekFile(file, 0, 0), 1000000000000000);
        EXPECT_EQ(OsGetChar(file), -1);
    }
    // The stream stands past 0 in both cases, so adding INT64_MAX would overflow the signed 64-bit
    // position.
    EXPECT_EQ(OsSeekFile(file, INT64_MAX, 0), -1); // past what a position can say
    OsCloseFile(file);
}

// A replacing write goes to a new file beside the old one, which stays until the commit.
TEST_F(FileTest, ReplacingWritesKeepTheOldFileUntilTheyAreCommitted)
{
    WriteText(Path("doc.txt"), "old contents");
    // A mode that a new file would not commonly get, so that the check at the end can tell a mode
    // carried over from a default one.
    chmod(Path("doc.txt").c_str(), 0640);
    ASSERT_EQ(symlink(Path("doc.txt").c_str(), Path("link.txt").c_str()), 0);
    // Both names lead to the same file, so an uncommitted write through either must leave doc.txt
    // as it was.
    for (const std::string &name : {Path("doc.txt"), Path("link.txt")}) {
        OsFile *file = OsOpenFile(name.c_str(), OS_OPEN_WRITE | OS_OPEN_REPLACE);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(OsWriteFile(file, "dropped", 7), 7u);
        EXPECT_EQ(ReadText(Path("doc.txt")), "old contents");
        EXPECT_EQ(OsCloseFile(file), 1); // not committed: the new bytes go
    }
    EXPECT_EQ(ReadText(Path("doc.txt")), "old contents");

    // Through the link the file it points at is replaced; the link stays a link.
    OsFile *file = OsOpenFile(Path("link.txt").c_str(), OS_OPEN_WRITE | OS_OPEN_REPLACE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OsWriteFile(file, "new", 3), 3u);
    // The bytes are written by now, but under the old name the old contents are still read.
    EXPECT_EQ(ReadText(Path("doc.txt")), "old contents");
    // The commit also ends the stream: the test does not call OsCloseFile after it, while an
    // uncommitted stream is closed to drop its bytes.
    EXPECT_EQ(OsCommitFile(file), 1);
    EXPECT_EQ(ReadText(Path("doc.txt")), "new");
    struct stat status;
    // lstat looks at the link itself, where stat below follows it to the file. Had the commit put
    // a plain file in the link's place, S_ISLNK would be false.
    ASSERT_EQ(lstat(Path("link.txt").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(stat(Path("doc.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u); // the mode of the file it replaced

    // A new file appears only at the commit.
    file = OsOpenFile(Path("fresh.txt").c_str(), OS_OPEN_WRITE | OS_OPEN_REPLACE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OsWriteFile(file, "fresh", 5), 5u);
    EXPECT_FALSE(vxtest::Exists(Path("fresh.txt")));
    EXPECT_EQ(OsCommitFile(file), 1);
    EXPECT_EQ(ReadText(Path("fresh.txt")), "fresh");

    // Nothing else is left in the folder.
    EXPECT_EQ(testfs::FolderEntries(temp.path()),
              (std::vector<std::string>{"doc.txt", "fresh.txt", "link.txt"}));

    // A device is written as it is, and a folder that cannot take a new file refuses.
    file = OsOpenFile("/dev/null", OS_OPEN_WRITE | OS_OPEN_REPLACE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OsWriteFile(file, "x", 1), 1u);
    EXPECT_EQ(OsCommitFile(file), 1);
    EXPECT_EQ(OsOpenFile(Path("no/such/dir/f").c_str(), OS_OPEN_WRITE | OS_OPEN_REPLACE), nullptr);
}

// Files count as the same by what they are on the disk, not by their names: another spelling, a
// symbolic link and a hard link all match.
TEST_F(FileTest, SameFilesAreKnownHoweverSpelt)
{
    WriteText(Path("one.txt"), "1");
    WriteText(Path("two.txt"), "2");
    mkdir(Path("sub").c_str(), 0755);
    ASSERT_EQ(symlink(Path("one.txt").c_str(), Path("soft.txt").c_str()), 0);
    ASSERT_EQ(link(Path("one.txt").c_str(), Path("hard.txt").c_str()), 0);
    // The last part of the folder's path, needed to leave the folder with ".." and come back into
    // it by name.
    std::string folder = temp.path().substr(temp.path().rfind('/') + 1);
    struct {
        std::string other;
        int same;
    } cases[] = {
        {Path("one.txt"), 1},
        {Path("sub/../one.txt"), 1},
        {temp.path() + "/../" + folder + "/one.txt", 1},
        {temp.path() + "\\one.txt", 1},
        {Path("soft.txt"), 1},
        {Path("hard.txt"), 1},
        {Path("two.txt"), 0},
        {Path("missing.txt"), 0},
        {temp.path(), 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OsSameFile(Path("one.txt").c_str(), c.other.c_str()), c.same) << c.other;
        OsFile *a = OsOpenFile(Path("one.txt").c_str(), OS_OPEN_READ);
        OsFile *b = OsOpenFile(c.other.c_str(), OS_OPEN_READ);
        // The missing file and the folder cannot be opened, so for those two the comparison by
        // path is the only one.
        if (b) {
            EXPECT_EQ(OsSameOpenFile(a, b), c.same) << c.other;
        }
        OsCloseFile(a);
        OsCloseFile(b);
    }
    // A window is its container.
    OsFile *window = OsOpenFile(Window(0, 10).c_str(), OS_OPEN_READ);
    // The container exists because the Window call just above wrote it, so this open has to come
    // after that one.
    OsFile *container = OsOpenFile(Path("container.bin").c_str(), OS_OPEN_READWRITE);
    OsFile *other = OsOpenFile(Path("two.txt").c_str(), OS_OPEN_READ);
    EXPECT_EQ(OsSameOpenFile(window, container), 1);
    EXPECT_EQ(OsSameOpenFile(window, other), 0);
    // A stream is the same file as itself.
    EXPECT_EQ(OsSameOpenFile(window, window), 1);
    OsCloseFile(window);
    OsCloseFile(container);
    OsCloseFile(other);
}

// A failed open answers with a null pointer, also for a null path.
TEST_F(FileTest, OpeningFailsCleanly)
{
    EXPECT_EQ(OsOpenFile(Path("missing.txt").c_str(), OS_OPEN_READ), nullptr);
    EXPECT_EQ(OsOpenFile(temp.path().c_str(), OS_OPEN_READ), nullptr); // a directory is no file
    EXPECT_EQ(OsOpenFile(Path("no/such/dir/file").c_str(), OS_OPEN_READWRITE), nullptr);
    EXPECT_EQ(OsOpenFile(nullptr, OS_OPEN_READ), nullptr);
}

TEST_F(FileTest, BackslashesAndLatin1NamesReachTheRightFile)
{
    // On the disk the name is in UTF-8, where the accented letter takes the two bytes C3 A9. In
    // Latin-1 mode the program writes it as the single byte E9.
    WriteText(Path("caf\xC3\xA9.txt"), "utf8 name");
    {
        // The mode lasts until the end of this block, so both opens below run in it.
        vxtest::ScopedLatin1 latin1;
        std::string name = temp.path() + "\\caf\xE9.txt";
        OsFile *file = OsOpenFile(name.c_str(), OS_OPEN_READ);
        ASSERT_NE(file, nullptr);
        // The stream remembers the program's own spelling, still in Latin-1, with just the
        // backslash changed; the UTF-8 form serves to reach the file.
        EXPECT_STREQ(file->path, (temp.path() + "/caf\xE9.txt").c_str());
        OsCloseFile(file);
        // Flag 0x20: the path is UTF-8 already.
        file = OsOpenFile(Path("caf\xC3\xA9.txt").c_str(), OS_OPEN_READ | OS_OPEN_UTF8);
        ASSERT_NE(file, nullptr);
        OsCloseFile(file);
    }
}

// Positions and sizes count from the window's start, so offset 0 here is byte 10 of the container
// and the end is at 100, although the container goes on.
TEST_F(FileTest, WindowReadsStopAtTheWindowEnd)
{
    OsFile *file = OsOpenFile(Window(10, 100).c_str(), OS_OPEN_READ);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->window, 1);
    EXPECT_EQ(OsFileSize(file), 100);
    EXPECT_EQ(OsGetChar(file), 10);
    // The answer 1 is the position after the one character read; the stream now stands at 90.
    EXPECT_EQ(OsSeekFile(file, 90, 1), 1);
    unsigned char buffer[100];
    // A hundred bytes are asked for at 90, but ten are left in the window. They are the
    // container's bytes 100 to 109, since 10 + 90 = 100.
    EXPECT_EQ(OsReadFile(file, buffer, 100), 10u);
    EXPECT_EQ(buffer[0], 100);
    EXPECT_EQ(buffer[9], 109);
    EXPECT_EQ(OsGetChar(file), -1);
    EXPECT_EQ(OsEof(file), 1);
    // Seeks stay inside the window at both ends: cut at its end, refused before its start.
    EXPECT_EQ(OsSeekFile(file, 5000, 1), 100);
    EXPECT_EQ(OsSeekFile(file, -1000, 0), -1);
    EXPECT_EQ(OsGetChar(file), -1);
    // The answer 100 shows where the two seeks above left the stream: the first was cut to the
    // window's end and the second changed nothing.
    EXPECT_EQ(OsSeekFile(file, 0, 1), 100);
    EXPECT_EQ(OsGetChar(file), 10);
    // Three before the end of 100 is offset 97, which is byte 107 of the container.
    EXPECT_EQ(OsSeekFile(file, -3, 2), 1);
    EXPECT_EQ(OsGetChar(file), 107);

    VfsFileInfo info;
    EXPECT_EQ(OsExamineFile(file, &info), 1);
    EXPECT_EQ(info.size, 100);
    // The path told is the whole window name, which can be opened again, and not the container's
    // path.
    EXPECT_STREQ(info.path, Window(10, 100).c_str());
    OsCloseFile(file);
}

// Opening a window for writing succeeds, but its writes take no bytes. A plain file would be
// emptied by that mode, so the container's size is checked as well as its first byte.
TEST_F(FileTest, WindowsNeverWriteIntoTheirContainer)
{
    std::string name = Window(0, 16);
    OsFile *file = OsOpenFile(name.c_str(), OS_OPEN_WRITE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OsWriteFile(file, "xxxx", 4), 0u);
    OsCloseFile(file);
    EXPECT_EQ(ReadText(Path("container.bin")).size(), 256u);
    EXPECT_EQ(ReadText(Path("container.bin"))[0], 0);
}

// In turn: a letter where the start belongs, no "?" before a container, a letter before the
// digits, a start too large for 64 bits, and a proper name whose container is missing.
TEST_F(FileTest, WindowNamesThatDoNotParseOrHaveNoContainer)
{
    EXPECT_EQ(OsOpenFile(":::chunkx:5*a?b", OS_OPEN_READ), nullptr);
    EXPECT_EQ(OsOpenFile(":::chunk5:5*a", OS_OPEN_READ), nullptr);
    EXPECT_EQ(OsOpenFile(":::chunkS3:5*a?unused", OS_OPEN_READ), nullptr);
    EXPECT_EQ(OsOpenFile(":::chunk99999999999999999999:5*a?x", OS_OPEN_READ), nullptr);
    EXPECT_EQ(OsOpenFile((":::chunk0:5*a?" + Path("missing")).c_str(), OS_OPEN_READ), nullptr);
    // Nothing stands after the "?" here, so no container is named. That is not the same as a
    // missing one: the open gives a stream object, and reading from it yields nothing.
    OsFile *file = OsOpenFile(":::chunk0:5*a?", OS_OPEN_READ);
    ASSERT_NE(file, nullptr); // a window without a container file has no stream
    char c;
    EXPECT_EQ(OsReadFile(file, &c, 1), 0u);
    EXPECT_EQ(OsGetChar(file), -1);
    EXPECT_EQ(OsCloseFile(file), 1);
}

// The running test program is the one file sure to lie in that folder, so its own name is opened
// through the prefix and must resolve to its full path.
TEST_F(FileTest, ProgDirNamesTheExecutablesFolder)
{
    char executable[OS_PATH_SIZE];
    OsGetExecutablePath(executable, sizeof executable, 1);
    std::string name = std::string("PROGDIR:") + GetFilePart(executable);
    OsFile *file = OsOpenFile(name.c_str(), OS_OPEN_READ);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->path, executable);
    OsCloseFile(file);
}

TEST_F(FileTest, TempFileNamesAreMadeExclusivelyOrNotAtAll)
{
    char first[OS_PATH_SIZE], second[OS_PATH_SIZE];
    ASSERT_EQ(OsTempFileName(first, sizeof first), 1);
    // The first file is still there at this point, so the second call has to come up with another
    // name.
    ASSERT_EQ(OsTempFileName(second, sizeof second), 1);
    EXPECT_STRNE(first, second);
    EXPECT_EQ(std::strncmp(GetFilePart(first), "veltrixon.", 10), 0);
    struct stat status;
    // The file must exist already when the name is handed out. A bare name could be taken by
    // someone else before it is used.
    ASSERT_EQ(stat(first, &status), 0);
    // Readable and writable by the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 0);
    unlink(first);
    unlink(second);

    // Eight bytes cannot even hold the ten characters of "veltrixon.". The earlier content shows
    // that a failure empties the buffer and does not leave an old name in it.
    char small[8] = "keep";
    EXPECT_EQ(OsTempFileName(small, sizeof small), 0); // no name fits: nothing left behind
    EXPECT_STREQ(small, "");
}

TEST_F(FileTest, PathConversions)
{
    char buffer[64];
    EXPECT_STREQ(OsToSystemPath("a\\b\\c", buffer, sizeof buffer, 1), "a/b/c");
    // A window name comes back unchanged, with its backslashes, although the same call turns those
    // of a plain path into slashes.
    EXPECT_STREQ(OsToSystemPath(":::chunk1:2*a\\b?c\\d", buffer, sizeof buffer, 1), ":::chunk1:2*a\\b?c\\d");
    // A path that does not fit gives null, not a shortened path that might name another file.
    EXPECT_EQ(OsToSystemPath("0123456789", buffer, 5, 1), nullptr);
    EXPECT_EQ(OsPathToUtf8("x", 0), nullptr); // nothing to convert in UTF-8 mode
    {
        vxtest::ScopedLatin1 latin1;
        // The last argument chooses whether the name is converted to UTF-8: with 1 the byte E9
        // becomes C3 A9, with 0 it stays.
        EXPECT_STREQ(OsToSystemPath("\xE9", buffer, sizeof buffer, 1), "\xC3\xA9");
        EXPECT_STREQ(OsToSystemPath("\xE9", buffer, sizeof buffer, 0), "\xE9");
        // A converted path is allocated and belongs to the caller, who frees it with MemFree. Null
        // means that there was nothing to convert.
        char *utf8 = OsPathToUtf8("\xE9", 0);
        ASSERT_NE(utf8, nullptr);
        EXPECT_STREQ(utf8, "\xC3\xA9");
        MemFree(utf8);
        // The 1 says that the path is UTF-8 already, so even in Latin-1 mode nothing is converted.
        EXPECT_EQ(OsPathToUtf8("\xE9", 1), nullptr);
    }
}

TEST_F(FileTest, FullPathsResolveOrJoinTheCurrentDirectory)
{
    WriteText(Path("here.txt"), "x");
    char buffer[OS_PATH_SIZE];
    std::string dotted = temp.path() + "/./sub/../here.txt";
    // The folder must exist before the path is resolved: the system looks up "sub" before it goes
    // back with "..".
    mkdir(Path("sub").c_str(), 0755);
    EXPECT_EQ(OsFullPath(dotted.c_str(), buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer, Path("here.txt"));
    // A path that does not exist is no failure here; it comes back as it was given, and a relative
    // one is joined to the current directory.
    EXPECT_EQ(OsFullPath("/no/such/file", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/no/such/file");

    // Changing the directory returns the one left, as an allocated string that the caller uses to
    // go back and then frees.
    char *previous = OsChangeDir(temp.path().c_str());
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(OsFullPath("not-there.txt", buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer, Path("not-there.txt"));
    // On success the result is the caller's own buffer. Unlike OsFullPath, this call needs the
    // file to exist and gives null for a missing one.
    EXPECT_EQ(OsRealPath("here.txt", buffer, sizeof buffer, 0), buffer);
    EXPECT_EQ(buffer, Path("here.txt"));
    EXPECT_EQ(OsRealPath("not-there.txt", buffer, sizeof buffer, 0), nullptr);
    char *back = OsChangeDir(previous);
    EXPECT_EQ(back, temp.path());
    MemFree(back);
    MemFree(previous);
    // A failed change keeps the directory and says so.
    char before[OS_PATH_SIZE], after[OS_PATH_SIZE];
    // Asks the system directly, so the check does not rest on the calls under test.
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    WriteText(Path("plain.txt"), "x");
    for (const std::string &target : {Path("missing"), Path("plain.txt")}) {
        EXPECT_EQ(OsChangeDir(target.c_str()), nullptr) << target;
        ASSERT_NE(getcwd(after, sizeof after), nullptr);
        EXPECT_STREQ(after, before) << target;
    }
}

TEST_F(FileTest, DeletingRemovesFilesAndEmptyFoldersButNeverTheRootOrTheCurrentDirectory)
{
    WriteText(Path("gone.txt"), "x");
    mkdir(Path("empty").c_str(), 0755);
    mkdir(Path("full").c_str(), 0755);
    // The file inside is what makes the folder impossible to delete.
    WriteText(Path("full/file"), "x");
    EXPECT_EQ(OsDeleteFile(Path("gone.txt").c_str()), 1);
    EXPECT_FALSE(vxtest::Exists(Path("gone.txt")));
    // Slashes at the end do not keep an empty folder from being deleted.
    EXPECT_EQ(OsDeleteFile((Path("empty") + "//").c_str()), 1);
    EXPECT_FALSE(vxtest::Exists(Path("empty")));
    EXPECT_EQ(OsDeleteFile(Path("full").c_str()), 0);
    EXPECT_EQ(OsDeleteFile(Path("missing").c_str()), 0);

    // With an empty current directory, "/" must not remove it.
    mkdir(Path("cwd").c_str(), 0755);
    char *previous = OsChangeDir(Path("cwd").c_str());
    EXPECT_EQ(OsDeleteFile("/"), 0);
    EXPECT_EQ(OsDeleteFile("///"), 0);
    EXPECT_EQ(OsDeleteFile(""), 0);
    // Going back returns the directory just left, a string of its own that is freed at once. The
    // previous one may be freed only after it has been used for the way back.
    MemFree(OsChangeDir(previous));
    MemFree(previous);
    EXPECT_TRUE(vxtest::Exists(Path("cwd")));
}

TEST_F(FileTest, RenameMoveAndMakeDir)
{
    WriteText(Path("a.txt"), "A");
    EXPECT_EQ(OsRenameFile(Path("a.txt").c_str(), Path("b.txt").c_str()), 1);
    // The first rename took the source away, so a second one finds nothing and answers 0.
    EXPECT_EQ(OsRenameFile(Path("a.txt").c_str(), Path("c.txt").c_str()), 0);
    // OsMakeDir and OsMoveFile answer 0 for success and an error code otherwise, the opposite of
    // OsRenameFile and OsDeleteFile, which answer 1 for success.
    EXPECT_EQ(OsMakeDir(Path("dir").c_str()), 0);
    EXPECT_EQ(OsMakeDir(Path("dir").c_str()), OS_ERR_CREATE_DIR);
    // The failed call leaves the path it was about in the error string.
    EXPECT_EQ(std::string(GetErrorString()), Path("dir"));
    EXPECT_EQ(OsMoveFile(Path("b.txt").c_str(), Path("dir/b.txt").c_str()), 0);
    EXPECT_EQ(ReadText(Path("dir/b.txt")), "A");
    // A missing source and a missing target folder give the same code; the error for another file
    // system is kept apart from them.
    EXPECT_EQ(OsMoveFile(Path("b.txt").c_str(), Path("dir/c.txt").c_str()), OS_ERR_MOVE_FILE);
    EXPECT_EQ(OsMoveFile(Path("dir/b.txt").c_str(), Path("nodir/b.txt").c_str()), OS_ERR_MOVE_FILE);
    // /proc is another file system than the temporary folder.
    EXPECT_EQ(OsMoveFile(Path("dir/b.txt").c_str(), "/proc/b.txt"), OS_ERR_DIFFERENT_DEVICES);
    // A refused move must leave the source where it was.
    EXPECT_TRUE(vxtest::Exists(Path("dir/b.txt")));
}

TEST_F(FileTest, ProtectionDatesAndVolumes)
{
    WriteText(Path("p.txt"), "x");
    // Flags for OsSetProtection and the permission bits the file must then have. Each flag stands
    // for one bit, so read and execute for the owner, execute for the group and write for others
    // make 0512.
    struct {
        uint32_t flags;
        mode_t mode;
    } cases[] = {
        {FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_READ_GRP | FILEATTR_READ_OTH, 0644},
        {FILEATTR_NORMAL, 0644},
        {FILEATTR_READ_USR | FILEATTR_EXECUTE_USR | FILEATTR_EXECUTE_GRP | FILEATTR_WRITE_OTH, 0512},
        {FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_EXECUTE_USR | FILEATTR_READ_GRP |
             FILEATTR_WRITE_GRP | FILEATTR_EXECUTE_GRP | FILEATTR_READ_OTH | FILEATTR_WRITE_OTH |
             FILEATTR_EXECUTE_OTH,
         0777},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OsSetProtection(Path("p.txt").c_str(), c.flags), 1);
        struct stat status;
        ASSERT_EQ(stat(Path("p.txt").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.mode) << c.flags;

        // The flags are read back through a lock, which checks the conversion from mode to flags
        // as well.
        OsLock *lock = OsLockPath(Path("p.txt").c_str(), OS_LOCK_READ);
        VfsFileInfo info;
        ASSERT_EQ(OsExamineLock(lock, &info), 1);
        // FILEATTR_NORMAL does not come back as itself. It set the mode 0644, and a mode is read
        // back as its single flags, the same four as in the first case.
        EXPECT_EQ(info.flags, c.flags == FILEATTR_NORMAL ? 1u + 2u + 512u + 4096u : c.flags);
        OsUnlockPath(lock);
    }
    EXPECT_EQ(OsSetProtection(Path("missing").c_str(), FILEATTR_NORMAL), 0);

    // The access time comes first and the modification time second.
    time_t times[2] = {1000000000, 1200000000};
    EXPECT_EQ(OsSetFileDate(Path("p.txt").c_str(), times), 1);
    struct stat status;
    stat(Path("p.txt").c_str(), &status);
    EXPECT_EQ(status.st_atime, 1000000000);
    EXPECT_EQ(status.st_mtime, 1200000000);
    EXPECT_EQ(OsSetFileComment(Path("p.txt").c_str(), "note"), 0);

    EXPECT_EQ(OsIsVolumeRoot("/"), 1);
    EXPECT_EQ(OsIsVolumeRoot("/proc"), 1);
    EXPECT_EQ(OsIsVolumeRoot(Path("missing").c_str()), 1);
    EXPECT_EQ(OsIsVolumeRoot(Path("p.txt").c_str()), 0);
    char name[32];
    EXPECT_EQ(OsVolumeName("/", name, sizeof name), 0);
    EXPECT_STREQ(name, "unimplemented");
    // Starting from 1 shows that the call sets both to 0 although it reports no success.
    uint64_t size = 1, freeBytes = 1;
    EXPECT_EQ(OsVolumeInfo("/", &size, &freeBytes), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(freeBytes, 0u);
}

TEST_F(FileTest, DirectoryScansSkipDotsAndReportKinds)
{
    mkdir(Path("scan").c_str(), 0755);
    mkdir(Path("scan/sub").c_str(), 0755);
    WriteText(Path("scan/one.txt"), "12345");
    WriteText(Path("scan/caf\x65\xCC\x81"), "decomposed"); // e + combining acute
    // A link whose target does not exist, so nothing can be told about the entry's kind or size.
    symlink(Path("scan/nowhere").c_str(), Path("scan/broken").c_str());

    // The slash at the end is accepted and is gone from the name that OsLockName gives back.
    OsLock *lock = OsLockPath((Path("scan") + "/").c_str(), OS_LOCK_READ);
    ASSERT_NE(lock, nullptr);
    int isDir = 0;
    EXPECT_EQ(OsCheckLockIsDir(lock, &isDir), 0);
    EXPECT_EQ(isDir, 1);
    char name[OS_PATH_SIZE];
    EXPECT_EQ(OsLockName(lock, name, sizeof name), 1);
    EXPECT_EQ(name, Path("scan"));
    VfsFileInfo info;
    EXPECT_EQ(OsExamineLock(lock, &info), 1);
    EXPECT_EQ(info.isDirectory, 1u);

    // The second pass finds the same entries again, which shows that OsRewindDir really goes back
    // to the start.
    for (int pass = 0; pass < 2; ++pass) {
        std::map<std::string, std::pair<int, int64_t>> seen;
        char *entry = nullptr;
        while (OsNextDirEntry(lock, nullptr, &entry, &isDir, &info)) {
            // The name is copied into the map's key at once, so the test does not rely on the
            // entry pointer after the next call.
            seen[entry] = {isDir, info.size};
            // While scanning, the path told is the bare name of the entry, without the folder.
            EXPECT_STREQ(info.path, entry);
        }
        ASSERT_EQ(seen.size(), 3u) << "pass " << pass; // the broken link is skipped
        EXPECT_EQ(seen["sub"].first, 1);
        EXPECT_EQ(seen["one.txt"], std::make_pair(0, int64_t{5}));
        EXPECT_EQ(seen.count("caf\xC3\xA9"), 1u); // composed on the way out
        EXPECT_EQ(OsRewindDir(lock), 1);
    }
    OsUnlockPath(lock);

    {
        vxtest::ScopedLatin1 latin1;
        lock = OsLockPath(Path("scan").c_str(), OS_LOCK_READ);
        ASSERT_NE(lock, nullptr);
        std::vector<std::string> names;
        char *entry = nullptr;
        // The kind and the details are optional; null leaves them out.
        while (OsNextDirEntry(lock, nullptr, &entry, nullptr, nullptr))
            names.push_back(entry);
        // In Latin-1 mode the name comes out as the single byte E9. That is possible because the
        // decomposed letter on the disk, an e and an accent, is first put together into one.
        EXPECT_NE(std::find(names.begin(), names.end(), "caf\xE9"), names.end());
        OsUnlockPath(lock);
    }
}

TEST_F(FileTest, LocksOnFilesPipesAndWriteLocks)
{
    WriteText(Path("f.txt"), "abc");
    OsLock *lock = OsLockPath(Path("f.txt").c_str(), OS_LOCK_READ);
    ASSERT_NE(lock, nullptr);
    int isDir = 0;
    // A file's lock gives an error here rather than 0 in isDir, and the path goes into the error
    // string.
    EXPECT_EQ(OsCheckLockIsDir(lock, &isDir), OS_ERR_NOT_A_DIRECTORY);
    EXPECT_EQ(std::string(GetErrorString()), Path("f.txt"));
    char *name = nullptr;
    // On the lock of a plain file a scan ends at once and cannot be rewound.
    EXPECT_EQ(OsNextDirEntry(lock, nullptr, &name, &isDir, nullptr), 0);
    EXPECT_EQ(OsRewindDir(lock), 0);
    VfsFileInfo info;
    EXPECT_EQ(OsExamineLock(lock, &info), 1);
    EXPECT_EQ(info.size, 3);
    EXPECT_EQ(info.isDirectory, 0u);
    OsUnlockPath(lock);

    // Opening a pipe for reading normally waits until someone writes to it, so a lock that simply
    // opened it would stop the test here.
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    EXPECT_EQ(OsLockPath(Path("pipe").c_str(), OS_LOCK_READ), nullptr); // no hang, no lock
    EXPECT_EQ(OsLockPath("/dev/null", OS_LOCK_READ), nullptr);
    EXPECT_EQ(OsLockPath(Path("missing").c_str(), OS_LOCK_READ), nullptr);

    // The refusal of a write lock prints a message, which is caught and compared. The flush makes
    // sure that it has left the stream's buffer before the capture is read.
    testing::internal::CaptureStdout();
    EXPECT_EQ(OsLockPath(Path("f.txt").c_str(), OS_LOCK_WRITE), nullptr);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VXOS_LOCK_WRITE unsupported.\n");

    char *previous = OsChangeDir(temp.path().c_str());
    lock = OsLockPath("", OS_LOCK_READ); // the current directory
    ASSERT_NE(lock, nullptr);
    char buffer[OS_PATH_SIZE];
    OsLockName(lock, buffer, sizeof buffer);
    EXPECT_EQ(buffer, temp.path());
    OsUnlockPath(lock);
    MemFree(OsChangeDir(previous));
    MemFree(previous);
    EXPECT_EQ(OsReturnArgument(lock), lock);
}

// A temporary name with an extension is created under its final name, never reached by
// moving another file onto it (which would replace whatever stood there).
TEST_F(FileTest, TempFileNamesWithAnExtensionAreCreatedUnderTheirFinalName)
{
    // A lambda can serve as the plain function pointer of the upcall only if it captures nothing.
    // A static variable can be reached without a capture.
    static std::string folder;
    folder = temp.path();
    // The upcalls are shared by the whole process, so the full record is kept and put back at the
    // end.
    const OsPathUpcallRecord saved = OsPathUpcalls;
    OsPathUpcalls.tempFolder = [] { return folder.c_str(); };
    // Without IN_NONBLOCK the read below would wait forever if no file had been made in the
    // folder.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The two events tell the ways a name can appear apart: IN_CREATE for a file made under it,
    // IN_MOVED_TO for one renamed onto it.
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    for (const char *extension : {".jpg", ".mpeg", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(extension ? extension : "none");
        char buffer[1024];
        ASSERT_EQ(OsTempFileNameExt(buffer, sizeof buffer, extension), 1);
        // The bytes are read as inotify_event records, so the buffer needs their alignment.
        alignas(inotify_event) char events[8192];
        ssize_t got = read(watch, events, sizeof events);
        ASSERT_GT(got, 0);
        const auto *event = reinterpret_cast<const inotify_event *>(events);
        // One event takes its fixed part plus len bytes of name. If exactly that much was read,
        // there was no second event, such as a file first made under another name.
        EXPECT_EQ(static_cast<size_t>(got), sizeof(inotify_event) + event->len) << "one event only";
        EXPECT_EQ(event->mask & (IN_CREATE | IN_MOVED_TO), static_cast<uint32_t>(IN_CREATE));
        EXPECT_EQ(folder + "/" + event->name, buffer);
        std::string name = buffer;
        if (extension) {
            EXPECT_EQ(name.substr(name.size() - std::strlen(extension)), extension);
        }
        // The watch does not ask for deletions, so removing the file leaves no event for the next
        // pass to trip over.
        EXPECT_EQ(OsDeleteFile(buffer), 1) << buffer;
    }
    close(watch);
    OsPathUpcalls = saved;
}
