// The full-screen backfill as a whole run of the player shows it: the parent test starts Xvfb
// with xvfb-run and runs the child inside it, which starts the built player on an applet that
// grabs the screen with import; the grab is compared with an ImageMagick picture of the same.
#include "support/player_test_support.h"
#include "support/xvfb_children.h"

#include <gtest/gtest.h>

#include <string>

using namespace playertest;

namespace
{

TEST(BackfillXvfb, FullScreenBackfillsOnARealServer)
{
    vxtest::RunXvfbChildren("BackfillXvfbChild.*", 24, {"import", "convert", "compare"});
}

class BackfillXvfbChild : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by BackfillXvfb";
        SKIP_WITHOUT_PLAYER();
    }

    // Runs the player with the options on an applet whose 200 x 100 display opens, waits a
    // little and grabs the whole screen into grab.rgb; the player's exit status.
    RunResult Run(const std::vector<std::string> &options)
    {
        vxpack::Declaration display;
        display.type = vxpack::kDisplay;
        display.id = 1;
        display.hasName = false;
        display.typePart = vxpack::DisplayPart(200, 100, 0, "Backfill");
        const std::string script = ".source \"@backfill.vxs\"\n.line 1\n"
                                   "    getglobal r0 \"wait\"\n    loadconst r1 40\n    call r0 2 1\n"
                                   ".line 2\n    getglobal r0 \"execute\"\n"
                                   "    loadconst r1 \"import -window root -depth 8 rgb:" +
                                   dir_.File("grab.rgb") + "\"\n    call r0 2 1\n    return r0 1\n";
        const std::string applet = dir_.File("backfill.vxa");
        WriteBytes(applet, vxpack::AppletBuilder()
                               .Declarations({display})
                               .Script(vxasm::Assemble(script))
                               .Name("Backfill")
                               .Build());
        std::vector<std::string> arguments = {applet};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return RunPlayer(arguments);
    }

    TempDir dir_;
};

// The display's black picture sits in the middle of the 640 x 480 screen; around it the
// backfill, however the display covers the screen.
TEST_F(BackfillXvfbChild, GradientTextureAndPictureBackfillsFillTheScreen)
{
    std::string out;
    const std::string brush = dir_.File("brush.png");
    ASSERT_EQ(vxtest::Shell("convert -size 100x50 xc:'#00FFFF' -fill '#FF00FF' -draw 'rectangle 0,0 9,9' '" +
                                brush + "'",
                            &out),
              0)
        << out;
    const std::string middle = " -fill black -draw 'rectangle 220,190 419,289'";
    const struct {
        const char *what;
        std::vector<std::string> options;
        std::string expected; // ImageMagick's picture of the screen
        const char *fuzz;
    } cases[] = {
        {"gradient",
         {"-backfill", "gradient", "-startcolor", "$FF0000", "-endcolor", "$0000FF"},
         "-size 640x480 gradient:'#FF0000-#0000FF'" + middle,
         "1%"},
        {"texture",
         {"-backfill", "texture", "-brushfile", brush},
         "-size 640x480 tile:'" + brush + "'" + middle,
         "0%"},
        {"picture",
         {"-backfill", "picture", "-brushfile", brush, "-startcolor", "$FFFF00", "-picxpos", "10", "-picypos",
          "20"},
         "-size 640x480 xc:'#FFFF00' '" + brush + "' -geometry +10+20 -composite" + middle,
         "0%"},
    };
    const std::string grab = dir_.File("grab.rgb"), expected = dir_.File("expected.png");
    for (const char *mode : {"-fullscreen", "-fakefullscreen"})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(mode) + " " + c.what);
            std::vector<std::string> options = {mode};
            options.insert(options.end(), c.options.begin(), c.options.end());
            std::remove(grab.c_str());
            RunResult run = Run(options);
            ASSERT_EQ(run.status, 0) << run.output;
            ASSERT_EQ(vxtest::Shell("convert " + c.expected + " '" + expected + "'", &out), 0) << out;
            // compare prints the count of differing pixels and exits 1 when there are any.
            vxtest::Shell("compare -metric AE -fuzz " + std::string(c.fuzz) +
                              " -size 640x480 -depth 8 'rgb:" + grab + "' '" + expected + "' null: 2>&1",
                          &out);
            EXPECT_EQ(out, "0") << run.output;
        }
}

} // namespace
