#include "kernel/errors/error_location.h"
#include "kernel/errors/errors.h"
#include "kernel/startup/player_records.h"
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

} // namespace
