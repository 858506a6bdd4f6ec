// The block and band effects run headless through vxfx on every kind of object target: the
// final frame equals ImageMagick's composite of the same PNG files.
#include "platform/test_util.h"
#include "support/xvfb_children.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace
{

// ImageMagick's count of differing pixels, or the tool's complaint.
std::string Difference(const std::string &a, const std::string &b)
{
    std::string out;
    vxtest::Shell("compare -metric AE '" + a + "' '" + b + "' null:", &out);
    return out;
}

} // namespace

TEST(BlockEffectsThroughVxfx, FinalFrameEqualsTheImageMagickComposite)
{
    vxtest::TempFolder folder;
    const std::string back = folder / "back.png", object = folder / "object.png";
    ASSERT_EQ(vxtest::Shell("convert -size 64x48 gradient:red-blue -depth 8 PNG24:'" + back + "'"), 0);
    ASSERT_EQ(
        vxtest::Shell("convert -size 21x13 gradient:yellow-black -fill green -draw 'point 3,4' -depth 8 "
                      "PNG24:'" +
                      object + "'"),
        0);
    const std::string shown = folder / "shown.png";
    ASSERT_EQ(vxtest::Shell("convert '" + back + "' '" + object +
                            "' -geometry +7+5 -composite -depth 8 PNG24:'" + shown + "'"),
              0);
    const std::string vxfx = "SDL_VIDEODRIVER=dummy " + std::string(VX_BINARY_DIR) + "/bin/vxfx";
    struct Target {
        const char *name, *options, *speed;
        const std::string *expected;
    };
    const Target targets[] = {
        {"a brush without layers", "", "-1", &shown},
        {"a brush shown as a layer", "--layers", "7", &shown},
        {"a layer hidden", "--layers --hide", "-2", &back},
    };
    // Each effect on one target in turn (a vxfx run takes a while): every target thrice or so.
    const int effects[] = {82, 83, 105, 106, 107, 108, 109, 110};
    for (size_t i = 0; i < std::size(effects); i++) {
        const int effect = effects[i];
        {
            const Target &t = targets[i % std::size(targets)];
            const std::string name = std::to_string(effect) + ", " + t.name;
            const std::string out = folder / (std::to_string(effect) + std::string(t.options).substr(0, 9));
            ASSERT_EQ(vxtest::Shell("mkdir -p '" + out + "'"), 0);
            std::string log;
            ASSERT_EQ(vxtest::Shell(vxfx + " " + t.options + " --speed " + t.speed + " --object 7 5 " +
                                        std::to_string(effect) + " '" + back + "' '" + object + "' '" + out +
                                        "'",
                                    &log),
                      0)
                << name << ": " << log;
            EXPECT_EQ(Difference(out + "/final.png", *t.expected), "0") << name;
        }
    }
}
