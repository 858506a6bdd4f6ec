// A crossfading layer, run headless through vxfx: at level v the display equals
// ImageMagick's dissolve of the same object at v / 255 over the same background, since the
// renderer only scales the layer's alpha and the layer engine blends it.
#include "platform/test_util.h"
#include "support/xvfb_children.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// ImageMagick's count of pixels that differ by more than one level, or the tool's complaint.
std::string Difference(const std::string &a, const std::string &b)
{
    std::string out;
    vxtest::Shell("compare -metric AE -fuzz 0.5% '" + a + "' '" + b + "' null:", &out);
    return out;
}

} // namespace

TEST(BlendEffectsThroughVxfx, ACrossfadingLayerIsImageMagicksDissolve)
{
    vxtest::TempFolder folder;
    const std::string back = folder / "back.png", object = folder / "object.png";
    ASSERT_EQ(vxtest::Shell("convert -size 64x48 gradient:red-blue -depth 8 PNG24:'" + back + "'"), 0);
    ASSERT_EQ(vxtest::Shell("convert -size 31x23 gradient:yellow-black -depth 8 PNG24:'" + object + "'"), 0);
    const std::string out = folder / "out";
    ASSERT_EQ(vxtest::Shell("mkdir -p '" + out + "'"), 0);
    // 10 levels a step: step k shows level 10 k.
    const int steps[] = {3, 13, 20, 25};
    std::string log;
    ASSERT_EQ(vxtest::Shell("SDL_VIDEODRIVER=dummy " + std::string(VX_BINARY_DIR) +
                                "/bin/vxfx --layers --speed 10 --steps 3,13,20,25 --object 7 5 CROSSFADE '" +
                                back + "' '" + object + "' '" + out + "'",
                            &log),
              0)
        << log;
    for (const int step : steps) {
        const int level = 10 * step;
        const std::string expected = folder / ("dissolve" + std::to_string(step) + ".png");
        ASSERT_EQ(vxtest::Shell("composite -dissolve " + std::to_string(level * 100.0 / 255.0) +
                                " -geometry +7+5 '" + object + "' '" + back + "' -depth 8 PNG24:'" +
                                expected + "'"),
                  0);
        EXPECT_EQ(Difference(out + "/step-" + std::to_string(step) + ".png", expected), "0")
            << "step " << step << ", level " << level;
    }
    // The last step is level 255: the object itself.
    const std::string shown = folder / "shown.png";
    ASSERT_EQ(vxtest::Shell("convert '" + back + "' '" + object +
                            "' -geometry +7+5 -composite -depth 8 PNG24:'" + shown + "'"),
              0);
    EXPECT_EQ(Difference(out + "/final.png", shown), "0");
}
