// The player without a window system: opening a window fails with the window error and a
// console line that says why, unless SDL_VIDEODRIVER asks for a driver that shows nothing.
#include "support/player_test_support.h"

#include <string>
#include <vector>

using namespace playertest;

namespace
{

// Starts the player as a child process without a window system and compares its exit status and
// console text for several SDL_VIDEODRIVER settings. This script is assembled, packed into an
// applet in a temporary directory and run once per case. It prints "opened" only after opendisplay
// has returned, so that word tells whether a window came up.
const char *const kOpenDisplay = R"asm(
.source "@open.vxs"
.line 1
    getglobal r0 "createdisplay"
    loadconst r1 2
    newtable r2 0 2
    settable r2 "width" 64
    settable r2 "height" 48
    call r0 3 1
.line 2
    getglobal r0 "opendisplay"
    loadconst r1 2
    call r0 2 1
.line 3
    getglobal r0 "debugprint"
    loadconst r1 "opened"
    call r0 2 1
    return r0 1
)asm";

TEST(NoWindowSystem, OpeningAWindowFailsAndSaysWhyUnlessADriverIsNamed)
{
    SKIP_WITHOUT_PLAYER();
    TempDir dir;
    const std::string applet = dir.File("open.vxa");
    WriteBytes(applet, vxpack::AppletBuilder().Script(vxasm::Assemble(kOpenDisplay)).Name("open").Build());
    const struct {
        const char *driver; // SDL_VIDEODRIVER, none when null
        int status;
        std::vector<std::string> lines; // in the output, in this order
    } cases[] = {
        {nullptr,
         1,
         {"No window can open: no window system is reachable (DISPLAY=unset, WAYLAND_DISPLAY=unset: ",
          "Set SDL_VIDEODRIVER=offscreen or dummy to run without one.\n", "Unable to open window!"}},
        {"no-such-driver",
         1,
         {"No window can open: SDL_VIDEODRIVER=no-such-driver fails (no-such-driver not available).\n"}},
        {"dummy", 0, {"opened\n"}},
        {"offscreen", 0, {"opened\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.driver ? c.driver : "no driver named");
        // All three variables are removed first, so the desktop the tests run on cannot lend the
        // player a window system or a driver.
        std::vector<std::string> command = {"/usr/bin/timeout", "120", "/usr/bin/env",    "-u",
                                            "DISPLAY",          "-u",  "WAYLAND_DISPLAY", "-u",
                                            "SDL_VIDEODRIVER"};
        // env takes assignments after its options and before the program, so the order of these
        // pushes matters.
        if (c.driver) command.push_back(std::string("SDL_VIDEODRIVER=") + c.driver);
        command.insert(command.end(), {PlayerPath(), applet, "-QUIET"});
        const RunResult run = RunProgram(command);
        EXPECT_EQ(run.status, c.status) << run.output;
        size_t at = 0;
        for (const std::string &line : c.lines) {
            // Each search starts from the previous hit, which is what checks the order of the
            // lines.
            at = run.output.find(line, at);
            EXPECT_NE(at, std::string::npos) << "no \"" << line << "\" in order in:\n" << run.output;
            if (at == std::string::npos) break;
        }
        // A failing opendisplay has to end the script before its third line prints.
        if (c.status) {
            EXPECT_EQ(run.output.find("opened"), std::string::npos) << run.output;
        }
    }
}

} // namespace
