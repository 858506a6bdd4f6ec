// The display library in the real player: the displays an applet declares exist when its
// script runs, and the display commands are global commands of the script.
#include "support/player_test_support.h"

#include <string>

namespace
{

// Builds small applets, runs them in the player and judges the displays only by exit status and
// printed output. A script cannot be watched from here, so it frees two displays in turn with the
// word freed printed between them. That marker shows how far the script came: a first free that
// failed would leave it out.
vxpack::Declaration DeclareDisplay(int id, int width, int height, const std::string &title)
{
    vxpack::Declaration d;
    d.type = vxpack::kDisplay;
    d.id = id;
    d.hasName = false;
    d.typePart = vxpack::DisplayPart(width, height, 0, title);
    return d;
}

// Frees display `first`, prints "freed", then frees display `second` (never display 1, which
// may be the current one).
std::vector<uint8_t> FreeTwice(int first, int second)
{
    // Each call loads its function into r0 and its number into r1 afresh. The second free has line
    // number 4, the first has 3.
    return vxasm::Assemble(".source \"@test.vxs\"\n.line 3\n"
                           "    getglobal r0 \"freedisplay\"\n    loadconst r1 " +
                           std::to_string(first) +
                           "\n    call r0 2 1\n"
                           "    getglobal r0 \"debugprint\"\n    loadconst r1 \"freed\"\n    call r0 2 1\n"
                           ".line 4\n"
                           "    getglobal r0 \"freedisplay\"\n    loadconst r1 " +
                           std::to_string(second) + "\n    call r0 2 1\n    return r0 1\n");
}

class DisplayPlayer : public ::testing::Test
{
  protected:
    // The file name is fixed, so a test that called this twice would get the same path both times.
    std::string Applet(const vxpack::AppletBuilder &builder)
    {
        std::string path = dir_.File("displays.vxa");
        playertest::WriteBytes(path, builder.Build());
        return path;
    }
    playertest::TempDir dir_;
};

TEST_F(DisplayPlayer, DeclaredDisplaysExistWhenTheScriptRuns)
{
    SKIP_WITHOUT_PLAYER();
    std::string path =
        Applet(vxpack::AppletBuilder()
                   .Declarations({DeclareDisplay(1, 320, 240, "One"), DeclareDisplay(2, 64, 48, "Two"),
                                  DeclareDisplay(3, 32, 24, "Three")})
                   .Script(FreeTwice(2, 3)));
    playertest::RunResult run = playertest::RunPlayer({path, "-QUIET"});
    EXPECT_EQ(run.status, 0) << run.output;
    // The match is exact, so an error message from either free would fail it.
    EXPECT_EQ(run.output, "freed\n");
}

TEST_F(DisplayPlayer, FreeingAMissingDisplayStopsTheScriptWithItsNumber)
{
    SKIP_WITHOUT_PLAYER();
    // Only display 2 is declared: freeing 2 works and prints the marker, then freeing 3 fails.
    std::string path = Applet(
        vxpack::AppletBuilder().Declarations({DeclareDisplay(2, 64, 48, "Two")}).Script(FreeTwice(2, 3)));
    playertest::RunResult run = playertest::RunPlayer({path, "-QUIET"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("freed"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Could not find display 3!"), std::string::npos) << run.output;
}

} // namespace
