// The graphics library in a whole run of the built player: the library registry opens it,
// so an applet reaches its commands and shuts down cleanly.
#include "support/player_test_support.h"

#include <gtest/gtest.h>

using namespace playertest;

namespace
{

TEST(GraphicsPlayerTest, AnAppletCallsTheGraphicsCommands)
{
    SKIP_WITHOUT_PLAYER();
    TempDir dir;
    std::string applet = dir.File("graphics.vxa");
    WriteBytes(applet, vxpack::AppletBuilder()
                           .Script(vxasm::Assemble(R"asm(
    getglobal r0 "debugprint"
    getglobal r1 "rgb"
    loadconst r2 1
    loadconst r3 2
    loadconst r4 3
    call r1 4 2
    getglobal r2 "red"
    loadconst r3 4279383126
    call r2 2 2
    getglobal r3 "mixrgb"
    loadconst r4 0
    loadconst r5 16777215
    loadconst r6 128
    call r3 4 2
    getglobal r4 "vwait"
    call r4 1 1
    getglobal r4 "getfpslimit"
    call r4 1 2
    call r0 5 1
    return r0 1
)asm"))
                           .Name("Graphics test")
                           .Build());
    RunResult run = RunPlayer({applet});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("66051 18 8355711 60"), std::string::npos) << run.output;
}

} // namespace
