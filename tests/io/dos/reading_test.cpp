// Lines and characters read from files under the commands: line ends, CRs, the final line
// without LF and the cap on a line's length, in both I/O modes.
#include "dos_fixture.h"

#include "common/error_codes.h"
#include "io/dos/raw_io.h"
#include "io/dos/reading.h"
#include "kernel/vfs/vfs.h"

#include <string>
#include <vector>

namespace
{

using dostest::DosTest;

class ReadingTest : public DosTest
{
  protected:
    void TearDown() override
    {
        DosIOMode = IO_BUFFERED;
        DosTest::TearDown();
    }

    // Every ReadLineText result up to the end of the file (or the first error): the lines,
    // then "<end>" or "<error N>".
    std::vector<std::string> Lines(const std::string &bytes, size_t cap)
    {
        Write("lines.txt", bytes);
        VfsFile *file = VfsOpenFile(Path("lines.txt").c_str(), VFS_READ, nullptr);
        EXPECT_NE(file, nullptr);
        std::vector<std::string> out;
        if (file == nullptr) return out;
        for (int guard = 0; guard < 100; ++guard) {
            std::string line;
            int any = 0;
            int error = ReadLineText(file, &line, &any, cap);
            if (error) {
                out.push_back("<error " + std::to_string(error) + ">");
                break;
            }
            if (!any) {
                out.push_back("<end>");
                break;
            }
            out.push_back(line);
        }
        VfsCloseFile(file);
        return out;
    }
};

TEST_F(ReadingTest, LinesInBothModesWithCapsOnTheirLength)
{
    const size_t none = SIZE_MAX;
    struct Case {
        const char *bytes;
        size_t cap;
        std::vector<std::string> lines;
    };
    const std::string mem = "<error " + std::to_string(ERR_MEM) + ">";
    const Case cases[] = {
        {"one\ntwo\n", none, {"one", "two", "<end>"}},
        {"one\r\ntw\ro\r", none, {"one", "two", "<end>"}}, // every CR goes, the last line has no LF
        {"\n\nx", none, {"", "", "x", "<end>"}},
        {"", none, {"<end>"}},
        {"abcdefgh\nz", 8, {"abcdefgh", "z", "<end>"}}, // exactly the cap
        {"abcdefgh", 8, {"abcdefgh", "<end>"}},         // the cap, then the end of the file
        {"abcdefghi\nz", 8, {mem}},                     // one byte over the cap
        {"abcdefgh\r\n", 8, {mem}},                     // CRs count towards the cap
        {"abc\nabcdefghijklmnop\n", 8, {"abc", mem}},
    };
    for (int mode : {IO_BUFFERED, IO_UNBUFFERED}) {
        DosIOMode = mode;
        for (const Case &c : cases)
            EXPECT_EQ(Lines(c.bytes, c.cap), c.lines)
                << "mode " << mode << ", cap " << c.cap << ": " << c.bytes;
    }
}

// ReadLine's view, which takes a line straight from the read-ahead where it lies whole, gives
// what ReadLineText gives, line for line and error for error, also for lines that cross the
// edge of the read-ahead.
TEST_F(ReadingTest, TheLineViewEqualsTheTextLine)
{
    std::string text;
    uint32_t seed = 7;
    while (text.size() < 300000) {
        seed = seed * 1103515245u + 12345u;
        const size_t length = (seed >> 16) % 200;
        for (size_t i = 0; i < length; i++)
            text.push_back(static_cast<char>('a' + (seed >> (i % 16)) % 26));
        if ((seed >> 8) % 5 == 0) text.insert(text.size() - length / 2, "\r");
        text += (seed >> 4) % 7 == 0 ? "\r\n" : "\n";
    }
    // The first line comes before anything is read ahead; the later ones from the read-ahead.
    const std::string cases[] = {"one\ntwo\n",     "one\r\ntw\ro\r",  "\n\nx",           "",
                                 "x\nabcdefgh\nz", "x\nabcdefghi\nz", "x\nabcdefgh\r\n", text,
                                 text + "tail"};
    for (int mode : {IO_BUFFERED, IO_UNBUFFERED}) {
        for (const std::string &bytes : cases) {
            for (size_t cap : {SIZE_MAX, size_t{150}, size_t{8}}) {
                DosIOMode = mode;
                Write("lines.txt", bytes);
                VfsFile *byText = VfsOpenFile(Path("lines.txt").c_str(), VFS_READ, nullptr);
                VfsFile *byView = VfsOpenFile(Path("lines.txt").c_str(), VFS_READ, nullptr);
                ASSERT_NE(byText, nullptr);
                ASSERT_NE(byView, nullptr);
                int lines = 0;
                for (;; lines++) {
                    std::string line, scratch;
                    int any = 0;
                    const int error = ReadLineText(byText, &line, &any, cap);
                    const char *bytesOut = nullptr;
                    size_t length = 0;
                    ASSERT_EQ(ReadLineView(byView, &scratch, &bytesOut, &length, cap), error)
                        << "mode " << mode << ", cap " << cap << ", line " << lines;
                    if (error) break;
                    ASSERT_EQ(std::string(bytesOut, length), line)
                        << "mode " << mode << ", cap " << cap << ", line " << lines;
                    if (!any) break;
                }
                if (bytes == text && cap == SIZE_MAX) {
                    EXPECT_GT(lines, 1000);
                }
                VfsCloseFile(byText);
                VfsCloseFile(byView);
            }
        }
    }
}

TEST_F(ReadingTest, ReadLineStopsAtItsCapInsteadOfGrowingWithTheFile)
{
    // A file of one line longer than the cap: the command fails instead of holding it all.
    Write("long.txt", std::string(kReadLineCap + 10, 'a'));
    Ok("OpenFile", {1, Path("long.txt")});
    EXPECT_EQ(Call("ReadLine", {1}), ERR_MEM);
    Ok("CloseFile", {1});
}

} // namespace
