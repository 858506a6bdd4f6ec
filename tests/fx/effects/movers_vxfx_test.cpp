// Whole-picture movers through vxfx, checked from outside: a frame part-way through a push
// and a crush equals ImageMagick placing the same two PNG files (the crush's bands scaled by
// vxgfx's nearest scaling) at the positions of the step.
#include "platform/test_util.h"
#include "support/xvfb_children.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string Difference(const std::string &a, const std::string &b)
{
    std::string out;
    vxtest::Shell("compare -metric AE '" + a + "' '" + b + "' null:", &out);
    return out;
}

std::string Tool(const char *name)
{
    return "SDL_VIDEODRIVER=dummy " + std::string(VX_BINARY_DIR) + "/bin/" + name;
}

// ImageMagick geometry of an offset.
std::string At(int x, int y)
{
    return (x < 0 ? "" : "+") + std::to_string(x) + (y < 0 ? "" : "+") + std::to_string(y);
}

TEST(MoversThroughVxfx, AFramePartWayIsTheTwoPicturesPlaced)
{
    vxtest::TempFolder folder;
    const int width = 101, height = 67;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string oldPng = folder / "old.png", newPng = folder / "new.png";
    ASSERT_EQ(vxtest::Shell("convert -size " + size +
                            " gradient:red-blue -fill white -draw 'line 0,0 100,66' " + "-depth 8 PNG24:'" +
                            oldPng + "'"),
              0);
    ASSERT_EQ(
        vxtest::Shell("convert -size " + size + " plasma:fractal -seed 7 -depth 8 PNG24:'" + newPng + "'"),
        0);
    struct Case {
        const char *effect;
        int speed, step;
    };
    // PUSHTOP at 20 a step: after step 2 the new picture lies at (0, 40 - 67), the old at
    // (0, 40). CRUSHLEFT at 30: after step 2 the new picture squeezed to 60 columns at the
    // left, the old one to the other 41 beside it.
    const Case cases[] = {{"PUSHTOP", 20, 2}, {"CRUSHLEFT", 30, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.effect);
        const std::string out = folder / c.effect;
        ASSERT_EQ(vxtest::Shell("mkdir -p '" + out + "'"), 0);
        std::string log;
        ASSERT_EQ(vxtest::Shell(Tool("vxfx") + " --speed " + std::to_string(c.speed) + " --steps " +
                                    std::to_string(c.step) + " " + c.effect + " '" + oldPng + "' '" + newPng +
                                    "' '" + out + "'",
                                &log),
                  0)
            << log;
        const int p = c.speed * c.step;
        std::string placed;
        if (std::string(c.effect) == "PUSHTOP") {
            placed = "'" + newPng + "' -geometry " + At(0, p - height) + " -composite '" + oldPng +
                     "' -geometry " + At(0, p) + " -composite";
        } else {
            const std::string newBand = folder / "newband.png", oldBand = folder / "oldband.png";
            ASSERT_EQ(vxtest::Shell(Tool("vxgfx") + " scale " + std::to_string(p) + " " +
                                    std::to_string(height) + " '" + newPng + "' '" + newBand + "'"),
                      0);
            ASSERT_EQ(vxtest::Shell(Tool("vxgfx") + " scale " + std::to_string(width - p) + " " +
                                    std::to_string(height) + " '" + oldPng + "' '" + oldBand + "'"),
                      0);
            placed = "'" + newBand + "' -geometry +0+0 -composite '" + oldBand + "' -geometry " + At(p, 0) +
                     " -composite";
        }
        const std::string expected = out + "/expected.png";
        ASSERT_EQ(vxtest::Shell("convert -size " + size + " xc:black " + placed + " -depth 8 PNG24:'" +
                                expected + "'"),
                  0);
        EXPECT_EQ(Difference(out + "/step-" + std::to_string(c.step) + ".png", expected), "0");
        // Part-way: neither picture alone.
        EXPECT_NE(Difference(out + "/step-" + std::to_string(c.step) + ".png", oldPng), "0");
        EXPECT_NE(Difference(out + "/step-" + std::to_string(c.step) + ".png", newPng), "0");
    }
}

} // namespace
