// FileLines: lines in pieces of 1,024 bytes, CRs dropped, a last line without LF, the end,
// and an abandoned iteration closed by the collector.
#include "dos_fixture.h"

#include <dirent.h>

namespace
{

using dostest::DosTest;
using dostest::Shell;
using libtest::Arg;

int OpenDescriptors()
{
    int count = 0;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (readdir(fds))
            ++count;
        closedir(fds);
    }
    return count;
}

class LinesTest : public DosTest
{
  protected:
    // Every value the iterator returns until it returns nothing.
    std::vector<std::string> Drain()
    {
        std::vector<std::string> lines;
        for (int guard = 0; guard < 100; ++guard) {
            lua_settop(state, 1);
            lua_pushvalue(state, 1);
            EXPECT_EQ(lua_pcall(state, 0, VM_MULTRET, 0), 0);
            if (Top() == 1) break;
            lines.push_back(String(2));
        }
        return lines;
    }
};

TEST_F(LinesTest, LinesPiecesAndTheEnd)
{
    std::string longLine(1500, 'x');
    Write("t", "a\r\n\nb\r" + longLine + "\nlast");
    Ok("FileLines", {Path("t")});
    std::vector<std::string> lines = Drain();
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b" + std::string(1022, 'x'), std::string(478, 'x'),
                                               "last"}));
    // After the end it stays ended.
    EXPECT_TRUE(Drain().empty());
    Write("u", "one\n");
    Ok("FileLines", {Path("u")});
    EXPECT_EQ(Drain(), std::vector<std::string>{"one"});
    EXPECT_EQ(Call("FileLines", {Path("missing")}), ERR_READFILE);
}

TEST_F(LinesTest, AnAbandonedIterationIsClosedByTheCollector)
{
    Write("t", "1\n2\n3\n");
    int before = OpenDescriptors();
    Ok("FileLines", {Path("t")});
    lua_pushvalue(state, 1);
    ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0);
    EXPECT_EQ(String(-1), "1");
    EXPECT_EQ(OpenDescriptors(), before + 1); // left open while the iterator lives
    lua_settop(state, 0);
    VmSetGCThreshold(state, 0);
    EXPECT_EQ(OpenDescriptors(), before);

    Ok("DirectoryItems", {dir});
    EXPECT_EQ(OpenDescriptors(), before + 1);
    lua_settop(state, 0);
    VmSetGCThreshold(state, 0);
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace
