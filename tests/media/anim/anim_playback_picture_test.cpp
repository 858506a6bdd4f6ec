// What a play without layers leaves in the display's picture: the last frame, as ReadPixel
// reads it, for PlayAnim of opaque and masked anims and for PlayAnimDisk of a GIF file.
#include "anim_fixture.h"

#include "common/error_codes.h"
#include "text/draw/pixels.h"

#include <string>
#include <vector>

namespace animtest
{
namespace
{

constexpr int kFastSpeed = -2;

class AnimPlaybackPictureTest : public AnimTest
{
  protected:
    // The 10 x 8 pixels at x, y as ReadPixel gives them.
    std::vector<uint32_t> ReadPixels(int x, int y)
    {
        std::vector<uint32_t> out;
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 10; col++) {
                uint32_t pixel = 0;
                EXPECT_EQ(ReadOutputPixel(state, x + col, y + row, &pixel), 0);
                out.push_back(pixel & 0xFFFFFF);
            }
        return out;
    }
    // The picture's own pixels there before anything was played.
    std::vector<uint32_t> Before(int x, int y) { return ReadPixels(x, y); }
};

TEST_F(AnimPlaybackPictureTest, ThePlayLeavesItsLastFrameInThePicture)
{
    display->layersOn = 0;
    // Three frames of 10 x 8: the masked strip keeps every other 3 x 2 cell transparent.
    const Image strip = PatternImage(30, 8, 4);
    Image masked = strip;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 30; x++)
            if ((x / 3 + y / 2) % 2 == 0) masked.argb[size_t(y) * 30 + x] &= 0x00FFFFFF;
    MakeBrush(1, strip, OPAQUE);
    MakeBrush(2, masked, MASK);
    const std::string gif = Path("three.gif");
    auto made = playertest::RunProgram(
        {"/usr/bin/env", "convert", "-size", "10x8", "xc:red", "xc:lime", "xc:#123456", gif});
    ASSERT_EQ(made.status, 0) << made.output;

    struct Case {
        const char *what;
        int brush; // 0: PlayAnimDisk of the GIF
        int x, y;
    };
    const Case cases[] = {
        {"opaque frames", 1, 20, 10},
        {"masked frames", 2, 40, 12},
        {"a file played from disk", 0, 60, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> before = Before(c.x, c.y);
        std::vector<uint32_t> want(80);
        if (c.brush) {
            ASSERT_EQ(Call("CreateAnim", {c.brush, c.brush, 10, 8, 3, 3}), 0);
            ASSERT_EQ(Call("PlayAnim", {c.brush, c.x, c.y, kFastSpeed, 1}), 0);
            const Image &source = c.brush == 1 ? strip : masked;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 10; x++) {
                    const uint32_t p = source.At(20 + x, y);
                    want[size_t(y) * 10 + x] = p >> 24 ? p & 0xFFFFFF : before[size_t(y) * 10 + x];
                }
        } else {
            ASSERT_EQ(Call("PlayAnimDisk", {gif, c.x, c.y}), 0);
            want.assign(80, 0x123456);
        }
        EXPECT_EQ(ReadPixels(c.x, c.y), want);
    }
}

} // namespace
} // namespace animtest
