// Console output: progress lines, their outcome words, quiet mode, literal text.
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "kernel/registry/attributes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

// Google Test allows one stdout capture at a time, so a print function passed in must not call
// Printed itself.
std::string Printed(const std::function<void()> &print)
{
    testing::internal::CaptureStdout();
    print();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

struct ProgressCase {
    const char *format;
    // Null means that the line names no file; format is then printed as it stands, percent signs
    // included.
    const char *file;
    int ellipsis;
    const char *expected;
};

class ConsoleProgress : public ::testing::TestWithParam<ProgressCase>
{
};

TEST_P(ConsoleProgress, PrintsTheLineLiterally)
{
    const ProgressCase &c = GetParam();
    EXPECT_EQ(Printed([&] { PrintProgress(c.format, c.file, c.ellipsis); }), c.expected);
}

// With a file, its directory is dropped, the first %s takes the name and %% becomes %, while %n
// and %d stay as text. In the third case the name is cut from the part before the question mark,
// giving pic.iff and not app.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleProgress,
    ::testing::Values(
        ProgressCase{"Loading brush %s", "/home/u/gfx/brush.png", 1, "Loading brush brush.png..."},
        ProgressCase{"Loading brush %s", "brush.png", 0, "Loading brush brush.png"},
        ProgressCase{"Loading brush %s", ":::chunk0:10*dir/pic.iff?/opt/app", 1, "Loading brush pic.iff..."},
        ProgressCase{"Preparing display", nullptr, 1, "Preparing display..."},
        ProgressCase{"100% of %s %d %n", nullptr, 0, "100% of %s %d %n"},
        ProgressCase{"%n %d: %s 100%%", "x/y%s%n.png", 0, "%n %d: y%s%n.png 100%"}));

TEST(Console, ProgressLineIsCutAt511Characters)
{
    std::string file(2000, 'f');
    std::string out = Printed([&] { PrintProgress("Loading %s", file.c_str(), 1); });
    // Uncut, the line would have 8 + 2000 + 3 = 2011 characters. The check below shows that the
    // start survives the cut.
    EXPECT_EQ(out.size(), 511u);
    EXPECT_EQ(out.substr(0, 8), "Loading ");
}

TEST(Console, OutcomeWords)
{
    EXPECT_EQ(Printed(PrintDone), "done\n");
    // No progress line is open here, since the call before ended it, yet the word is still
    // printed.
    EXPECT_EQ(Printed(PrintFailed), "failed\n");
    EXPECT_EQ(Printed(PrintSkipped), "skipped\n");
}

TEST(Console, QuietPrintsNoLoaderLines)
{
    KernelConsoleFlags.quiet = 1;
    std::string out = Printed([] {
        PrintProgress("Loading brush %s", "a.png", 1);
        PrintDone();
        PrintFailed();
        PrintSkipped();
    });
    // The flag is global to the process, so it goes back to 0 before the next test prints.
    KernelConsoleFlags.quiet = 0;
    EXPECT_EQ(out, "");
}

TEST(Console, ErrorReportEndsAnOpenProgressLineWithItsFailureMark)
{
    EXPECT_EQ(Printed([] {
                  PrintProgress("Loading plugin %s", "x.vxp", 1);
                  // The report first closes the open line with "failed" and a line feed, so its
                  // own text starts on a fresh line.
                  PrintErrorReport("f.vxs", 3, "boom");
              }),
              "Loading plugin x.vxp...failed\nf.vxs:3: boom\n");
    // A line already ended gets no second mark.
    EXPECT_EQ(Printed([] {
                  PrintProgress("Loading plugin %s", "x.vxp", 1);
                  PrintDone();
                  PrintErrorReport(nullptr, 0, "boom");
              }),
              "Loading plugin x.vxp...done\nError: boom\n");
}

TEST(Console, QuietAttributeIsTheConsoleSetting)
{
    // Runtime attribute 1 and the console read one setting, whichever side sets it.
    SetSystemAttrs(nullptr, SYSATTR_QUIET, 1, 0);
    std::string out = Printed([] {
        PrintProgress("Loading plugin %s", "x.vxp", 1);
        PrintDone();
    });
    EXPECT_EQ(out, "");
    SetSystemAttrs(nullptr, SYSATTR_QUIET, 0, 0);
    // This line stays open after the capture ends, because the open state belongs to the console
    // and not to the captured text.
    EXPECT_EQ(Printed([] { PrintProgress("Loading plugin %s", "x.vxp", 1); }), "Loading plugin x.vxp...");
    // Now the other direction: the flag is set directly and read back through the attribute.
    KernelConsoleFlags.quiet = 1;
    int quiet = 0;
    EXPECT_EQ(GetSystemAttrs(nullptr, SYSATTR_QUIET, &quiet, 0), 1);
    EXPECT_EQ(quiet, 1);
    KernelConsoleFlags.quiet = 0;
}

TEST(Console, WritesAndReports)
{
    KernelConsoleFlags.forceFlush = 1;
    EXPECT_EQ(Printed([] { ConsoleWrite("50% %s%n"); }), "50% %s%n");
    EXPECT_EQ(Printed([] { ConsolePrintf("%d-%s", 7, "x"); }), "7-x");
    KernelConsoleFlags.forceFlush = 0;
    // Without this, the next report would begin with "failed" and its comparison would not match.
    Printed(PrintDone); // ends a progress line that earlier cases left open
    EXPECT_EQ(Printed([] { PrintErrorReport("main.vxs", 12, "Out of memory!"); }),
              "main.vxs:12: Out of memory!\n");
    // With a null file the prefix is "Error: " and the line number is not shown.
    EXPECT_EQ(Printed([] { PrintErrorReport(nullptr, 0, "100% wrong %s"); }), "Error: 100% wrong %s\n");
    // A file without a line (an applet that is no script) is named without one.
    EXPECT_EQ(Printed([] { PrintErrorReport("/a/cut.vxa", -1, "Unexpected end of file!"); }),
              "/a/cut.vxa: Unexpected end of file!\n");
}

} // namespace
