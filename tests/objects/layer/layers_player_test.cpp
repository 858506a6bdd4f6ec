// The layers library in the real player: an applet's script switches layers on, creates a
// layer, dumps the list and gets the refusal of swapping a layer with itself.
#include "support/player_test_support.h"

#include <string>

namespace
{

// Makes an unnamed display declaration, found by its id alone; the applet below needs just one, 64
// x 48.
vxpack::Declaration DeclareDisplay(int id, int width, int height)
{
    vxpack::Declaration d;
    d.type = vxpack::kDisplay;
    d.id = id;
    d.hasName = false;
    d.typePart = vxpack::DisplayPart(width, height, 0, "Layers");
    return d;
}

TEST(LayersPlayer, AScriptCreatesDumpsAndSwapsLayers)
{
    SKIP_WITHOUT_PLAYER();
    // The second operand of call is the argument count plus one: 1 for no arguments, 5 for the
    // four in r1 to r4, 3 for two. The .source and .line directives supply the name and line that
    // the error message reports, so renumbering them breaks the last expectation.
    const std::vector<uint8_t> script =
        vxasm::Assemble(".source \"@test.vxs\"\n"
                        ".line 2\n"
                        "    getglobal r0 \"enablelayers\"\n    call r0 1 1\n"
                        ".line 3\n"
                        "    getglobal r0 \"createlayer\"\n"
                        "    loadconst r1 10\n    loadconst r2 20\n"
                        "    loadconst r3 30\n    loadconst r4 40\n"
                        "    call r0 5 1\n"
                        ".line 4\n"
                        "    getglobal r0 \"dumplayers\"\n    call r0 1 1\n"
                        ".line 5\n"
                        "    getglobal r0 \"swaplayers\"\n"
                        "    loadconst r1 1\n    loadconst r2 1\n    call r0 3 1\n"
                        "    return r0 1\n");
    playertest::TempDir dir;
    const std::string path = dir.File("layers.vxa");
    playertest::WriteBytes(
        path, vxpack::AppletBuilder().Declarations({DeclareDisplay(1, 64, 48)}).Script(script).Build());
    const playertest::RunResult run = playertest::RunPlayer({path, "-QUIET"});
    // The refused swap ends the script with an error, so a zero status would mean it was accepted.
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("LAYER SYSTEM INFO - BGPIC: "), std::string::npos) << run.output;
    // The text between this match and the next is left unchecked.
    EXPECT_NE(run.output.find("\nLayers: 1\n(1) BRUSH #0 ("), std::string::npos) << run.output;
    // The position and size are r1 to r4 of the createlayer call, in that order.
    EXPECT_NE(run.output.find(
                  " / \"\") - X: 10 (10) - Y: 20 (20) - Width: 30 (30) - Height: 40 (40) - Visible: 1\n"),
              std::string::npos)
        << run.output;
    // Layer 1 exists by now, so the refusal comes from both numbers being equal, not from a
    // missing layer.
    EXPECT_NE(run.output.find("test.vxs:5: Wrong usage/parameters for this command!"), std::string::npos)
        << run.output;
}

} // namespace
