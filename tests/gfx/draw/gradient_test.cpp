/*
 * Checks the colour ramp and the gradient renderer against pixel values worked out by hand from
 * their integer formulas, then the bitmap front end for clipping and null arguments. Spec builds a
 * two-colour gradient, and Render runs it into a fresh buffer of exactly the picture's size and
 * hands back the raw pixels. The expected 32-bit values have a zero alpha byte, so a change in
 * rounding or a filled alpha byte fails the exact comparisons.
 */
#include "gfx/draw/gradient.h"
#include "gfx/gfx_test_support.h"

#include <cmath>
#include <vector>

namespace
{

GradientSpec Spec(int type, uint32_t start, uint32_t end)
{
    // Zero-filling leaves angle, border and stopCount at 0, so the start and end colours alone
    // make the ramp until a test sets stops.
    GradientSpec s{};
    s.type = type, s.startColour = start, s.endColour = end;
    s.centreX = s.centreY = 0.5, s.balance = 0.5;
    return s;
}

std::vector<uint32_t> Render(const GradientSpec &spec, int w, int h, int format = PIXFMT_ARGB32)
{
    // No test here expects the filler as a colour, so a pixel the renderer skips shows up; the 1 x
    // 1 conical case checks for just that.
    std::vector<uint32_t> pixels(size_t(w) * h, 0xDEADBEEF);
    GradientJob job{};
    job.pixels = pixels.data(), job.bytesPerPixel = 4, job.pixelFormat = format;
    job.width = w, job.height = h, job.rowLength = w, job.spec = spec;
    job.limitWidth = w, job.limitHeight = h;
    RenderGradient(&job);
    return pixels;
}

GradientRampStop Stop(int32_t position, uint32_t colour)
{
    // The ramp takes 16-bit channels: times 257 puts the byte in both halves, so 0xFF becomes
    // 0xFFFF and 0 stays 0.
    auto c = [](uint32_t v) { return static_cast<uint16_t>(v * 257); };
    return {position, c((colour >> 16) & 0xFF), c((colour >> 8) & 0xFF), c(colour & 0xFF)};
}

} // namespace

TEST(GradientRamp, InterpolatesAndPadsTheEnds)
{
    GradientRampStop stops[2] = {Stop(16384, 0x000000), Stop(49152, 0xFFFFFF)};
    GradientRamp ramp;
    GradientRampInit(&ramp, stops, 2, SPREAD_PAD);
    // step = ((1 << 24) + 16384) / 32768 = 512; at 32768, d = 128: (255 x 128) >> 8 = 127.
    EXPECT_EQ(GradientRampColor32(&ramp, 32768), 0x7F7F7Fu);
    EXPECT_EQ(GradientRampColor32(&ramp, 16384), 0x000000u);
    // INT32_MIN minus the first stop's 16384 does not fit 32 bits, so the padding must be decided
    // before any such subtraction.
    EXPECT_EQ(GradientRampColor32(&ramp, -500000), 0x000000u);
    EXPECT_EQ(GradientRampColor32(&ramp, 49152), 0xFFFFFFu);
    EXPECT_EQ(GradientRampColor32(&ramp, INT32_MAX), 0xFFFFFFu);
    EXPECT_EQ(GradientRampColor32(&ramp, INT32_MIN), 0x000000u);
    // The same 127 cut to 5 and 6 bits: 127 >> 3 = 15 and 127 >> 2 = 31.
    EXPECT_EQ(GradientRampColor16(&ramp, 32768), (15 << 11) | (31 << 5) | 15);
}

TEST(GradientRamp, ReflectFoldsEveryOtherPeriod)
{
    GradientRampStop stops[2] = {Stop(0, 0x000000), Stop(65536, 0xFF0000)};
    GradientRamp ramp;
    GradientRampInit(&ramp, stops, 2, SPREAD_REFLECT);
    uint32_t mid = GradientRampColor32(&ramp, 32768);
    EXPECT_EQ(mid, 0x7F0000u);
    // Odd periods run backwards: 65536 + 16384 = 81920 reads as 131072 - 81920 = 49152, and -16384
    // reads as 16384.
    EXPECT_EQ(GradientRampColor32(&ramp, 65536 + 32768), mid);
    EXPECT_EQ(GradientRampColor32(&ramp, 65536 + 16384), GradientRampColor32(&ramp, 49152));
    EXPECT_EQ(GradientRampColor32(&ramp, -16384), GradientRampColor32(&ramp, 16384));
    EXPECT_EQ(GradientRampColor32(&ramp, 65536), 0xFF0000u);
}

TEST(RenderGradient, LinearRowZeroSitsAtHalfAPixel)
{
    // One stop at 0.01 (position 655): row 0 at 327 lies inside the first segment,
    // step = ((1 << 24) + 327) / 655 = 25614 and d = (327 x 25614) >> 16 = 127.
    GradientSpec s = Spec(LINEAR, 0, 0);
    s.stopCount = 2;
    s.stops[0] = {0x000000, 0.0};
    s.stops[1] = {0xFFFFFF, 0.01};
    auto p = Render(s, 1, 100);
    EXPECT_EQ(p[0], 0x7E7E7Eu); // (255 x 127) >> 8 = 126
    // Row 1 lies at 1.5 / 100 = 0.015, past the last stop, and takes the padded end colour.
    EXPECT_EQ(p[1], 0xFFFFFFu);
}

TEST(RenderGradient, LinearDirections)
{
    // 90 degrees runs left to right.
    auto p = Render(Spec(LINEAR, 0x000000, 0x0000FF), 4, 1);
    EXPECT_EQ(p[0], p[3]); // angle 0 runs top to bottom: a single row is flat
    GradientSpec s = Spec(LINEAR, 0x000000, 0x0000FF);
    s.angle = 90;
    p = Render(s, 4, 1);
    EXPECT_EQ(p[0], 0x00001Fu); // t = 0.125: d = 32, (255 x 32) >> 8 = 31
    EXPECT_EQ(p[3], 0x0000DFu); // t = 0.875: d = 224
    // 180: the start colour is at the bottom.
    s = Spec(LINEAR, 0xFF0000, 0x0000FF);
    s.angle = 180;
    p = Render(s, 1, 4);
    // With d = 32 the falling red is 255 + (-8160 >> 8) = 255 - 32 = 223, since the shift rounds
    // down, while the rising blue is 31.
    EXPECT_EQ(p[3], 0xDF001Fu);
    EXPECT_EQ(p[0], 0x1F00DFu);
    // -90 is 270: right to left.
    s.angle = -90;
    p = Render(s, 4, 1);
    EXPECT_EQ(p[3], 0xDF001Fu);
    // 45 degrees: the top-left and bottom-right corners are the ends, the diagonal between is flat.
    s = Spec(LINEAR, 0x000000, 0xFFFFFF);
    s.angle = 45;
    p = Render(s, 8, 8);
    EXPECT_EQ(p[7], p[7 * 8]);
    EXPECT_LT(p[0] & 0xFF, 0x20u);
    EXPECT_GT(p[63] & 0xFF, 0xE0u);
}

TEST(RenderGradient, RadialReachesTheEndAtHalfTheDiagonal)
{
    auto p = Render(Spec(RADIAL, 0x000000, 0xFFFFFF), 10, 10);
    // The corner pixel's centre is 4.5 x sqrt 2 from the centre, R = 5 x sqrt 2: t = 0.9.
    int pos = static_cast<int>(std::hypot(4.5, 4.5) / (0.5 * std::sqrt(200.0)) * 65536);
    int d = (pos * 256) >> 16;
    uint32_t v = static_cast<uint32_t>((255 * d) >> 8);
    // In numbers: pos = 58982, d = 230 and v = 58650 >> 8 = 229.
    EXPECT_EQ(p[0], v * 0x010101u);
    EXPECT_EQ(p[99], v * 0x010101u);
    // A border of 1 shrinks the radius to 1% of it: everything but the centre is the end colour.
    GradientSpec s = Spec(RADIAL, 0x000000, 0xFFFFFF);
    s.border = 1;
    p = Render(s, 10, 10);
    EXPECT_EQ(p[0], 0xFFFFFFu);
    // Pixel (5, 5) is 0.71 from the centre, which falls between pixels at this even size; the
    // shrunken radius is only 0.07.
    EXPECT_EQ(p[55], 0xFFFFFFu);
}

TEST(RenderGradient, ConicalSeamAndBalance)
{
    // The odd size puts the centre on pixel (10, 10), so row 10 meets the seam exactly. Colours
    // run from end to start and back to end, which makes both neighbours of the seam nearly blue.
    auto p = Render(Spec(CONICAL, 0xFF0000, 0x0000FF), 21, 21);
    auto at = [&](int x, int y) { return p[size_t(y) * 21 + x]; };
    EXPECT_EQ(at(20, 10), 0x0000FFu); // on the seam: t = 1
    EXPECT_EQ(at(0, 10), 0xFF0000u);  // opposite the seam: t = 0.5, the balance
    EXPECT_GE(at(20, 9) & 0xFF, 0xF0u);
    EXPECT_GE(at(20, 11) & 0xFF, 0xF0u);
    EXPECT_LE(at(20, 9) >> 16, 0x10u);
}

TEST(RenderGradient, SizeOneAndSixteenBitPixels)
{
    auto p = Render(Spec(LINEAR, 0x000000, 0xFFFFFF), 1, 1);
    EXPECT_EQ(p[0], 0x7F7F7Fu);
    p = Render(Spec(RADIAL, 0x000000, 0xFFFFFF), 1, 1);
    // The only pixel sits on the centre, at distance 0, and gets the start colour.
    EXPECT_EQ(p[0], 0x000000u);
    p = Render(Spec(CONICAL, 0x000000, 0xFFFFFF), 1, 1);
    EXPECT_NE(p[0], 0xDEADBEEFu);

    std::vector<uint16_t> px(2, 0);
    GradientJob job{};
    job.pixels = px.data(), job.bytesPerPixel = 2, job.pixelFormat = PIXFMT_RGB16;
    job.width = 2, job.height = 1, job.rowLength = 2, job.limitWidth = 2, job.limitHeight = 1;
    job.spec = Spec(LINEAR, 0xFFFFFF, 0xFFFFFF);
    RenderGradient(&job);
    EXPECT_EQ(px[0], 0xFFFF);
    job.pixelFormat = PIXFMT_RGB16PC;
    job.spec.startColour = job.spec.endColour = 0xFF0000;
    RenderGradient(&job);
    EXPECT_EQ(px[1], RGB16ToPixel16(PIXFMT_RGB16PC, 0xF800));
}

TEST(DrawGradient, ClipsToTheBitmapAndToleratesNone)
{
    DrawGradient(nullptr, 0, 0, 4, 4, nullptr);
    BitMapPtr b = MakeFilled(4, 4, 0xFF000000);
    GradientSpec s = Spec(LINEAR, 0x00FF00, 0x00FF00);
    // Columns -10..19 and rows 2..31 are cut to rows 2 and 3 of the bitmap, so row 1 keeps its
    // fill.
    DrawGradient(b.get(), -10, 2, 30, 30, &s);
    EXPECT_EQ(RawPixel(b.get(), 0, 1), ARGBToPixel32(PIXFMT_ARGB32, 0xFF000000));
    EXPECT_EQ(PixelFormatToARGB(RawPixel(b.get(), 3, 3),
                                static_cast<int>(QueryBitMapAttr(b.get(), BMATTR_PIXFMT)), 0) &
                  0xFFFFFF,
              0x00FF00u);
}
