#include "kernel/errors/error_location.h"
#include "kernel/errors/errors.h"
#include "kernel/process/player_records.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// An applet whose source included two files: lib.vxs at lines 10-19 of the applet (its own
// lines 1-10), and util.vxs at lines 30-34 (its lines 5-9).
class ErrorLocation : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        L = VmOpen();
        ASSERT_NE(L, nullptr);
        lib = {nullptr, 10, 19, 0, const_cast<char *>("lib.vxs"), const_cast<char *>("")};
        util = {&lib, 30, 34, 4, const_cast<char *>("util.vxs"), const_cast<char *>("")};
        applet.includedFiles = &util;
        VmRegistrySetPointer(L, "applet", &applet);
        VmRegistrySetString(L, "script", ":none:");
        saved = CurrentErrorContext;
        std::strcpy(CurrentErrorContext.scriptFile, "?applet");
    }
    void TearDown() override
    {
        CurrentErrorContext = saved;
        VmClose(L);
    }

    VmState *L = nullptr;
    AppletRecord applet{};
    IncludedFileEntry lib{}, util{};
    ErrorContext saved{};
};

TEST_F(ErrorLocation, LinesMapBackToTheIncludedFile)
{
    struct Case {
        int vmLine;
        int shownLine;
        const char *shownFile;
    } cases[] = {
        {10, 1, "lib.vxs"}, {19, 10, "lib.vxs"}, {32, 7, "util.vxs"}, {25, -1, "---"}, {9, -1, "---"},
    };
    for (const Case &c : cases) {
        CurrentErrorContext.line = c.vmLine;
        EXPECT_EQ(GetCurrentLine(L), c.shownLine) << c.vmLine;
        EXPECT_STREQ(GetCurrentScriptName(L), c.shownFile) << c.vmLine;
    }
}

TEST_F(ErrorLocation, ARunningScriptFileCountsFromItsBeginLine)
{
    VmRegistrySetString(L, "script", "LIB.vxs");
    VmRegistrySetNumber(L, "beginline", 3);
    CurrentErrorContext.line = 7;
    // 7 + (19 - 10) included lines - 3 + 1
    EXPECT_EQ(GetCurrentLine(L), 14);
    EXPECT_STREQ(GetCurrentScriptName(L), "LIB.vxs");
}

// A chunk named after its file ("@err.vxs", as vxasm names it): a range of the map that
// holds the line maps it; any other line falls back to that file and the VM's own line.
TEST_F(ErrorLocation, ALineNoRangeHoldsFallsBackToTheChunksSource)
{
    IncludedFileEntry own{nullptr, 5, 9, 0, const_cast<char *>("lib.vxs"), const_cast<char *>("@err.vxs")};
    struct Case {
        const char *what;
        const char *source;
        IncludedFileEntry *map;
        int vmLine;
        int shownLine;
        const char *shownFile;
    } cases[] = {
        {"no map", "@err.vxs", nullptr, 4, 4, "err.vxs"},
        {"a plain name, no map", "err.vxs", nullptr, 12, 12, "err.vxs"},
        {"outside the map", "@err.vxs", &own, 4, 4, "err.vxs"},
        {"inside the map", "@ERR.vxs", &own, 7, 3, "lib.vxs"},
        {"another file's map", "@other.vxs", &util, 32, 32, "other.vxs"},
        {"no file to name", "=asm", nullptr, 4, -1, "---"},
    };
    for (const Case &c : cases) {
        applet.includedFiles = c.map;
        std::strcpy(CurrentErrorContext.scriptFile, c.source);
        CurrentErrorContext.line = c.vmLine;
        EXPECT_EQ(GetCurrentLine(L), c.shownLine) << c.what;
        EXPECT_STREQ(GetCurrentScriptName(L), c.shownFile) << c.what;
    }
}

} // namespace
