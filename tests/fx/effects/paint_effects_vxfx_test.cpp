// A brush with alpha over a striped background, layers off, mid-way through HFLOWTOP and
// STRETCHLEFT as vxfx saves the display: ImageMagick builds the same frame from the PNG files
// (the flow from the brush's rows with the last one repeated, the stretch from vxgfx's
// nearest scaling), and the two are equal but for the rounding of the blend.
#include "platform/test_util.h"
#include "support/xvfb_children.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Pixels that differ by more than one level: the player's alpha blend and ImageMagick's
// round half-way values apart.
std::string Difference(const std::string &a, const std::string &b)
{
    std::string out;
    vxtest::Shell("compare -metric AE -fuzz 0.5% '" + a + "' '" + b + "' null:", &out);
    return out;
}

std::string Bin(const char *tool)
{
    return "SDL_VIDEODRIVER=dummy " + std::string(VX_BINARY_DIR) + "/bin/" + tool;
}

} // namespace

TEST(PaintEffectsThroughVxfx, MidEffectFramesEqualImageMagicksComposite)
{
    vxtest::TempFolder folder;
    const std::string back = folder / "back.png", brush = folder / "brush.png";
    const int width = 21, height = 17, x = 7, y = 5, speed = 4;
    ASSERT_EQ(vxtest::Shell("convert -size 64x48 pattern:vertical3 -fill '#3060C0' -opaque black -depth 8 "
                            "PNG24:'" +
                            back + "'"),
              0);
    // Alpha that rises across the columns and drops to 0 in one row.
    ASSERT_EQ(vxtest::Shell("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                            " gradient:yellow-'#802040' -alpha set -channel A -fx 'j==9 ? 0 : (i+2)/(w+1)' "
                            "+channel -depth 8 PNG32:'" +
                            brush + "'"),
              0);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    struct Case {
        const char *effect;
        int step;
    };
    for (const Case c : {Case{"HFLOWTOP", 2}, Case{"HFLOWTOP", 3}, Case{"STRETCHLEFT", 3}}) {
        const std::string name = std::string(c.effect) + " step " + std::to_string(c.step);
        SCOPED_TRACE(name);
        const std::string out = folder / (std::string(c.effect) + std::to_string(c.step));
        ASSERT_EQ(vxtest::Shell("mkdir -p '" + out + "'"), 0);
        std::string log;
        ASSERT_EQ(vxtest::Shell(Bin("vxfx") + " --alpha --speed " + std::to_string(speed) + " --steps " +
                                    std::to_string(c.step) + " --object " + std::to_string(x) + " " +
                                    std::to_string(y) + " " + c.effect + " '" + back + "' '" + brush + "' '" +
                                    out + "'",
                                &log),
                  0)
            << log;
        const int f = speed * c.step;
        const std::string piece = folder / "piece.png";
        if (std::string(c.effect) == "HFLOWTOP") {
            // Rows 0 to f-1, then row f-1 stretched over the rest.
            const std::string rest = std::to_string(width) + "x" + std::to_string(height - f) + "!";
            ASSERT_EQ(vxtest::Shell("convert \\( '" + brush + "' -crop " + std::to_string(width) + "x" +
                                    std::to_string(f) + "+0+0 +repage \\) \\( '" + brush + "' -crop " +
                                    std::to_string(width) + "x1+0+" + std::to_string(f - 1) +
                                    " +repage -scale " + rest + " \\) -append PNG32:'" + piece + "'"),
                      0);
        } else {
            ASSERT_EQ(vxtest::Shell(Bin("vxgfx") + " scale " + std::to_string(f) + " " +
                                    std::to_string(height) + " '" + brush + "' '" + piece + "'"),
                      0);
        }
        const std::string expected = folder / "expected.png";
        ASSERT_EQ(vxtest::Shell("convert '" + back + "' '" + piece + "' -geometry +" + std::to_string(x) +
                                "+" + std::to_string(y) + " -compose over -composite -depth 8 PNG24:'" +
                                expected + "'"),
                  0);
        EXPECT_EQ(Difference(out + "/step-" + std::to_string(c.step) + ".png", expected), "0") << name;
    }
}
