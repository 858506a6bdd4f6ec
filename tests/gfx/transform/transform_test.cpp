/*
 * Checks the transform code at three levels: the matrix and box arithmetic, whole transforms of
 * small pictures, and the quarter-turn kernel by itself. The picture tests build a matrix with
 * Rotation or by hand, pass it to TransformBitMap with an optional mask or alpha channel, and
 * collect the new planes and size in a Result, which disposes of them. Expected pixels are worked
 * out by hand, derived from an index rule, or taken from a second run that reaches the same
 * picture by another route. Whether a mask comes back is itself evidence of the route: a
 * recognised right-angle matrix adds none, the general path does.
 */
#include "common/memory.h"
#include "gfx/blit/blit.h"
#include "gfx/gfx_test_support.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/kernels/transform_kernels.h"
#include "gfx/transform/draw_tags.h"
#include "gfx/transform/transform.h"

#include <cmath>
#include <string>

namespace
{

// The target size of 0 x 0 leaves the scale to the two factors of 1, so the matrix is a pure turn
// by the angle in degrees. It comes from MakeTransformMatrix and not from literals because the
// right angles then carry the same rounding residue that TransformBitMap meets in use.
TransformMatrix Rotation(double angle)
{
    TransformMatrix m;
    MakeTransformMatrix(&m, 0, 0, 1, 1, 1, 1, angle);
    return m;
}

// Owns what one TransformBitMap call hands out. Planes the call does not produce stay null and
// reach the dispose calls as null. Use a fresh Result for each call: a second call into the same
// one would overwrite the pointers and leak the first planes, and a copy would dispose of them
// twice.
struct Result {
    BitMap *b = nullptr, *m = nullptr, *a = nullptr;
    int w = 0, h = 0;
    ~Result() { DisposeBitMap(b), DisposeMask(m), DisposeAlphaChannel(a); }
};

} // namespace

// Sizes are truncated, not rounded, and a target size beats a scale factor; the numbers below pin
// both rules.
TEST(TransformMaths, MatricesAndSizes)
{
    TransformMatrix m = Rotation(90);
    EXPECT_EQ(m.xy, -1.0);
    EXPECT_EQ(m.yx, 1.0);
    // The cosine of 90 degrees in double arithmetic is about 6e-17, not 0. The test demands that
    // residue, so cleaning the matrix up to an exact 0 would fail here.
    EXPECT_NE(m.xx, 0.0);
    EXPECT_LT(std::fabs(m.xx), 1e-15);
    int w, h;
    TransformedBitMapSize(&m, 100, 50, &w, &h, nullptr, nullptr);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 100);
    TransformMatrix m45 = Rotation(45);
    // Each side is the sum of both projections: 100 * 0.7071 + 100 * 0.7071 = 141.42, cut to 141.
    // For 100 x 50 it is 150 * 0.7071 = 106.07, cut to 106 both ways.
    TransformedBitMapSize(&m45, 100, 100, &w, &h, nullptr, nullptr);
    EXPECT_EQ(w, 141);
    TransformedBitMapSize(&m45, 100, 50, &w, &h, nullptr, nullptr);
    EXPECT_EQ(w, 106);
    EXPECT_EQ(h, 106);
    TransformMatrix sized;
    // Width 200 from a source of 100 gives 2, and the factor 3 is ignored. Height 0 means no
    // target, yet yy is 1 and not 3: once one side is given, the factors no longer count for the
    // other.
    MakeTransformMatrix(&sized, 200, 0, 100, 50, 3, 3, 0);
    EXPECT_EQ(sized.xx, 2.0);
    EXPECT_EQ(sized.yy, 1.0);
    // A target equal to the source size asks for no resizing, so here the factors 3 and 0.5 do
    // apply.
    MakeTransformMatrix(&sized, 100, 50, 100, 50, 3, 0.5, 0);
    EXPECT_EQ(sized.xx, 3.0);
    EXPECT_EQ(sized.yy, 0.5);

    TransformMatrix id{1, 0, 0, 1};
    int x, y;
    // With the identity and an anchor of 0, 0 the box must come back unchanged, which shows that
    // the offset is added once and only once.
    TransformedBoxExtent(10, 10, 100, 50, 0, 0, &id, &x, &y, &w, &h);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    // Doubled about its centre, the area 0..10 covers -5..15.
    TransformMatrix twice{2, 0, 0, 2};
    TransformedBoxExtent(0, 0, 10, 10, 0.5, 0.5, &twice, &x, &y, &w, &h);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(w, 20);
}

// A turn about the centre keeps the centre of the area where it was: the turned box is the
// size swapped (or kept) around the same point, so a square and any half turn keep the box.
TEST(TransformMaths, TurnsAboutTheCentreKeepTheCentre)
{
    struct Case {
        int x, y, width, height;
        double angle;
        int outX, outY, outWidth, outHeight;
    };
    // Worked example: the box 80, 90 of 40 x 20 has its centre at 100, 100. Turned by 90 degrees
    // it is 20 x 40, so its corner is 100 - 10 = 90 and 100 - 20 = 80. The box at -30, -20 does
    // the same around -10, -10, where the corner coordinates are negative.
    const Case cases[] = {
        {95, 95, 10, 10, 0, 95, 95, 10, 10},      {95, 95, 10, 10, 90, 95, 95, 10, 10},
        {95, 95, 10, 10, 180, 95, 95, 10, 10},    {95, 95, 10, 10, 270, 95, 95, 10, 10},
        {95, 95, 10, 10, -90, 95, 95, 10, 10},    {92, 96, 16, 9, 180, 92, 96, 16, 9},
        {92, 96, 16, 9, -180, 92, 96, 16, 9},     {80, 90, 40, 20, 90, 90, 80, 20, 40},
        {80, 90, 40, 20, 270, 90, 80, 20, 40},    {28, 22, 24, 16, 90, 32, 18, 16, 24},
        {-30, -20, 40, 20, 90, -20, -30, 20, 40}, {0, 0, 7, 7, 90, 0, 0, 7, 7},
    };
    for (const Case &c : cases) {
        const TransformMatrix m = Rotation(c.angle);
        int x = 0, y = 0, w = 0, h = 0;
        TransformedBoxExtent(c.x, c.y, c.width, c.height, 0.5, 0.5, &m, &x, &y, &w, &h);
        EXPECT_EQ(x, c.outX) << c.width << "x" << c.height << " by " << c.angle;
        EXPECT_EQ(y, c.outY) << c.width << "x" << c.height << " by " << c.angle;
        EXPECT_EQ(w, c.outWidth) << c.width << "x" << c.height << " by " << c.angle;
        EXPECT_EQ(h, c.outHeight) << c.width << "x" << c.height << " by " << c.angle;
    }
}

// A box clip region turned by right angles is a full mask of the turned size, whatever the
// size and anchor (truncated corners lost a row or a column); turned about its centre it lies
// where the turned box does.
TEST(TransformMaths, TurnedClipRegionsKeepEveryPixel)
{
    // The anchor only moves the result, so size and pixel count are checked for all four anchors,
    // and the position for the centre alone.
    for (int width : {40, 33, 7, 64})
        for (int height : {20, 21, 17, 9})
            for (double anchor : {0.0, 0.5, 1.0, 0.3})
                for (double angle : {90.0, 180.0, 270.0, -90.0, -180.0}) {
                    // Zeroing the struct leaves the mask null, so the region is a plain box. The
                    // turned region must nevertheless carry a mask, which is asserted before its
                    // bits are read.
                    ClipRegion region{};
                    region.x = 300, region.y = 200, region.width = width, region.height = height;
                    const TransformMatrix m = Rotation(angle);
                    ClipRegion *turned = TransformClipRegion(&region, anchor, anchor, &m, &m, 0, nullptr);
                    const std::string what = std::to_string(width) + "x" + std::to_string(height) +
                                             " about " + std::to_string(anchor) + " by " +
                                             std::to_string(angle);
                    ASSERT_NE(turned, nullptr) << what;
                    ASSERT_NE(turned->mask, nullptr) << what;
                    // The remainder after 180 is 90 for 90, 270 and -90, where width and height
                    // change places, and 0 for both half turns.
                    const bool quarter = std::fmod(std::fabs(angle), 180.0) == 90;
                    EXPECT_EQ(turned->width, quarter ? height : width) << what;
                    EXPECT_EQ(turned->height, quarter ? width : height) << what;
                    int set = 0;
                    for (int y = 0; y < turned->height; y++)
                        for (int x = 0; x < turned->width; x++)
                            set += Bit(turned->mask, x, y);
                    // Equal to the full area, so no bit of the turned mask may be clear: a lost
                    // row of a 40 x 20 box would give 760 or 780 instead of 800.
                    EXPECT_EQ(set, width * height) << what;
                    // With sides of unlike parity a quarter turn puts the edges on half pixels: 40
                    // x 21 has its centre at x = 320, and a width of 21 would start at 309.5. With
                    // like parity the integer halves agree: 33 x 21 gives 300 + 16 - 10 = 306, the
                    // same as 316.5 - 10.5.
                    if (anchor == 0.5 && width % 2 == height % 2) {
                        // The centre 300 + width / 2, 200 + height / 2 stays.
                        EXPECT_EQ(turned->x, 300 + width / 2 - turned->width / 2) << what;
                        EXPECT_EQ(turned->y, 200 + height / 2 - turned->height / 2) << what;
                    }
                    // The returned region belongs to the caller and is freed in two parts, the
                    // mask first because its pointer is read from the struct.
                    DisposeMask(turned->mask);
                    MemFree(turned);
                }
}

TEST(TransformMaths, KeepAspect)
{
    // The kept side follows the ratio of the source and is rounded to the nearest whole number: 3
    // x 2 at height 3 gives 4.5, so 5, and at width 5 gives 3.33, so 3. Keeping both sides leaves
    // nothing to work from and is a usage error, while zero or negative sides are bad dimensions.
    // After an error the sizes are not looked at.
    const struct {
        int w, h, nw, nh, error, ow, oh;
    } cases[] = {{640, 480, KEEPASPRAT, 240, 0, 320, 240},
                 {640, 480, 100, KEEPASPRAT, 0, 100, 75},
                 {640, 480, KEEPASPRAT, KEEPASPRAT, ERR_WRONGUSAGE, 0, 0},
                 {640, 480, 0, 5, ERR_BADDIMENSIONS, 0, 0},
                 {640, 480, 5, -1, ERR_BADDIMENSIONS, 0, 0},
                 {3, 2, KEEPASPRAT, 3, 0, 5, 3},
                 {3, 2, 5, KEEPASPRAT, 0, 5, 3}};
    for (auto &c : cases) {
        int nw = c.nw, nh = c.nh;
        EXPECT_EQ(KeepAspectSize(c.w, c.h, &nw, &nh), c.error) << c.nw << " " << c.nh;
        if (!c.error) {
            EXPECT_EQ(nw, c.ow);
            EXPECT_EQ(nh, c.oh);
        }
    }
}

TEST(Transforms, StartUpMatricesTakeFastPaths)
{
    // The rows are 1 2 3 and 4 5 6, and only the top left pixel is visible in the mask, so a
    // single pixel and a single bit show which way a result was turned.
    BitMapPtr src = MakeBitMap(3, 2, {1, 2, 3, 4, 5, 6});
    BitMapPtr mask(NewMask(src.get(), 3, 2, 1, nullptr, 0));
    WriteBitMapPixel(mask.get(), 0, 0, MASKVISIBLE, 1);
    TransformMatrix m360 = Rotation(360), m180 = Rotation(180), m90 = Rotation(90), m270 = Rotation(-90);
    {
        Result r;
        ASSERT_EQ(TransformBitMap(src.get(), mask.get(), nullptr, 0, 0, 3, 2, &m360, 0, nullptr, &r.b, &r.m,
                                  &r.a, &r.w, &r.h),
                  0);
        EXPECT_EQ(RawPixel(r.b, 2, 1), 6u);
        ASSERT_NE(r.m, nullptr);
        EXPECT_TRUE(Bit(r.m, 0, 0));
        EXPECT_FALSE(Bit(r.m, 1, 0));
    }
    {
        Result r;
        ASSERT_EQ(TransformBitMap(src.get(), nullptr, nullptr, 0, 0, 3, 2, &m180, 0, nullptr, &r.b, &r.m,
                                  &r.a, &r.w, &r.h),
                  0);
        // A half turn reverses both rows and columns, so the last pixel comes first and the first
        // last.
        EXPECT_EQ(RawPixel(r.b, 0, 0), 6u);
        EXPECT_EQ(RawPixel(r.b, 2, 1), 1u);
    }
    {
        Result r;
        ASSERT_EQ(TransformBitMap(src.get(), nullptr, nullptr, 0, 0, 3, 2, &m90, 0, nullptr, &r.b, &r.m, &r.a,
                                  &r.w, &r.h),
                  0);
        // No mask went in and a quarter turn leaves no gaps, so none comes out; this is what tells
        // the fast path from the general one. The picture turns anticlockwise into the rows 3 6, 2
        // 5 and 1 4.
        EXPECT_EQ(r.m, nullptr);
        EXPECT_EQ(r.w, 2);
        EXPECT_EQ(r.h, 3);
        EXPECT_EQ(RawPixel(r.b, 0, 0), 3u);
        EXPECT_EQ(RawPixel(r.b, 1, 0), 6u);
        EXPECT_EQ(RawPixel(r.b, 0, 2), 1u);
    }
    {
        Result r;
        ASSERT_EQ(TransformBitMap(src.get(), mask.get(), nullptr, 0, 0, 3, 2, &m270, 0, nullptr, &r.b, &r.m,
                                  &r.a, &r.w, &r.h),
                  0);
        // Clockwise this time, into the rows 4 1, 5 2 and 6 3. The mask has to turn with the
        // pixels: its one visible bit follows pixel 1 to column 1 of the top row.
        EXPECT_EQ(RawPixel(r.b, 0, 0), 4u);
        EXPECT_EQ(RawPixel(r.b, 1, 0), 1u);
        ASSERT_NE(r.m, nullptr);
        EXPECT_TRUE(Bit(r.m, 1, 0));
        EXPECT_FALSE(Bit(r.m, 0, 0));
    }
    {
        // The exact identity differs from the 360-degree matrix: the general path adds a full mask.
        TransformMatrix id{1, 0, 0, 1};
        Result r;
        ASSERT_EQ(TransformBitMap(src.get(), nullptr, nullptr, 0, 0, 3, 2, &id, 0, nullptr, &r.b, &r.m, &r.a,
                                  &r.w, &r.h),
                  0);
        ASSERT_NE(r.m, nullptr);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) {
                EXPECT_TRUE(Bit(r.m, x, y));
                EXPECT_EQ(RawPixel(r.b, x, y), RawPixel(src.get(), x, y));
            }
    }
}

// The 20 x 20 square becomes a diamond in a box of 20 * 1.414 = 28.28, cut to 28, so the corners
// of the box have no source pixel and must be masked out. A picture of one colour keeps the centre
// the same with and without smoothing.
TEST(Transforms, GeneralRotationHasTransparentCorners)
{
    BitMapPtr src = MakeFilled(20, 20, 0xFF00FF00);
    TransformMatrix m = Rotation(45);
    for (int smooth : {0, 1}) {
        Result r;
        ASSERT_EQ(TransformBitMap(src.get(), nullptr, nullptr, 0, 0, 20, 20, &m, smooth, nullptr, &r.b, &r.m,
                                  &r.a, &r.w, &r.h),
                  0);
        EXPECT_EQ(r.w, 28);
        ASSERT_NE(r.m, nullptr);
        EXPECT_FALSE(Bit(r.m, 0, 0));
        EXPECT_FALSE(Bit(r.m, r.w - 1, r.h - 1));
        EXPECT_TRUE(Bit(r.m, r.w / 2, r.h / 2));
        EXPECT_EQ(RawPixel(r.b, r.w / 2, r.h / 2) & 0xFFFFFF, 0x00FF00u);
    }
}

TEST(Transforms, SmoothEdgesNeverTakeTransparentColours)
{
    // The visible left half is blue and the masked right half red, so any blending across the
    // mask's edge would show up as red in a drawn pixel.
    std::vector<uint32_t> pixels(16 * 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            pixels[size_t(y * 16 + x)] = x < 8 ? 0xFF0000FF : 0xFFFF0000;
    BitMapPtr src = MakeBitMap(16, 16, pixels);
    BitMapPtr mask(NewMask(src.get(), 16, 16, 1, nullptr, 0));
    FillMaskRect(mask.get(), 0, 0, 8, 16, MASKVISIBLE);
    TransformMatrix m = Rotation(30);
    Result r;
    ASSERT_EQ(TransformBitMap(src.get(), mask.get(), nullptr, 0, 0, 16, 16, &m, 1, nullptr, &r.b, &r.m, &r.a,
                              &r.w, &r.h),
              0);
    int opaque = 0;
    for (int y = 0; y < r.h; y++)
        for (int x = 0; x < r.w; x++)
            if (Bit(r.m, x, y)) {
                opaque++;
                EXPECT_EQ(RawPixel(r.b, x, y) & 0xFFFFFF, 0x0000FFu) << x << "," << y;
            }
    // Guards against a loop that passes because nothing was drawn. The visible half has 8 * 16 =
    // 128 pixels and a turn keeps the area, so 60 leaves ample room for edge pixels.
    EXPECT_GT(opaque, 60);
}

TEST(Transforms, AlphaChannelsRotateAndSingularMatricesDrawNothing)
{
    BitMapPtr src = MakeFilled(8, 8, 0xFF808080);
    BitMapPtr alpha(NewAlphaChannel(8, 8, 1, nullptr, 0));
    FillAlphaRect(alpha.get(), 0, 0, 8, 8, 200);
    TransformMatrix m = Rotation(20);
    Result r;
    ASSERT_EQ(TransformBitMap(src.get(), nullptr, alpha.get(), 0, 0, 8, 8, &m, 0, nullptr, &r.b, &r.m, &r.a,
                              &r.w, &r.h),
              0);
    // The result has the same kind of plane as the source: with an alpha channel given, the
    // uncovered corners become alpha 0 and no mask is added. The value 200 must also survive in
    // the middle, not just visible or invisible.
    EXPECT_EQ(r.m, nullptr);
    ASSERT_NE(r.a, nullptr);
    EXPECT_EQ(AlphaAt(r.a, r.w / 2, r.h / 2), 200);
    EXPECT_EQ(AlphaAt(r.a, 0, 0), 0);

    // The determinant is 1 * 4 - 2 * 2 = 0, so there is no inverse to lead from an output pixel
    // back to a source pixel. That is not an error: the call returns 0 with a mask in which no bit
    // is set.
    TransformMatrix singular{1, 2, 2, 4};
    Result s;
    ASSERT_EQ(TransformBitMap(src.get(), nullptr, nullptr, 0, 0, 8, 8, &singular, 1, nullptr, &s.b, &s.m,
                              &s.a, &s.w, &s.h),
              0);
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++)
            EXPECT_FALSE(Bit(s.m, x, y));
}

// The vectorised bilinear row for ARGB gives the bits of the per-format path.
TEST(Transforms, FastSmoothRowMatchesTheGeneralPath)
{
    std::vector<uint32_t> pixels(29 * 17);
    // A fixed seed gives the same noise on every run, so a mismatch can be repeated. Noise makes
    // neighbouring pixels differ widely, which exposes small differences in the blending weights.
    uint32_t seed = 99;
    for (auto &p : pixels)
        p = (seed = seed * 1664525u + 1013904223u) | 0xFF000000u;
    for (double angle : {13.0, 30.0, 45.0, 200.0}) {
        TransformMatrix m = Rotation(angle);
        // Scaling one column of the matrix stretches a single axis, so the steps through the
        // source are no longer those of a pure turn.
        m.xx *= 1.3, m.yx *= 1.3;
        std::vector<uint32_t> results[2];
        int k = 0;
        for (int format : {PIXFMT_ARGB32, PIXFMT_ABGR32}) {
            // The scope has to come before the bitmap, which is made in the format then in force.
            // It also outlives the bitmap and the Result, since locals are destroyed in reverse
            // order.
            PixelFormatScope scope(format);
            BitMapPtr src = MakeBitMap(29, 17, pixels);
            Result r;
            ASSERT_EQ(TransformBitMap(src.get(), nullptr, nullptr, 0, 0, 29, 17, &m, 1, nullptr, &r.b, &r.m,
                                      &r.a, &r.w, &r.h),
                      0);
            // Reading back as ARGB removes the different channel order of the two formats, so the
            // lists can be compared directly. Only drawn pixels are collected, as the colour under
            // a clear mask bit has no meaning; a different number of drawn pixels still makes the
            // lists unequal.
            uint32_t *argb = ReadBitMapRectARGB(r.b, 0, 0, r.w, r.h, 0);
            for (int y = 0; y < r.h; y++)
                for (int x = 0; x < r.w; x++)
                    if (Bit(r.m, x, y)) results[k].push_back(argb[y * r.w + x] & 0xFFFFFF);
            MemFree(argb);
            k++;
        }
        EXPECT_EQ(results[0], results[1]) << angle;
        EXPECT_GT(results[0].size(), 200u);
    }
}

TEST(Transforms, FastNearestRowMatchesTheGeneralPath)
{
    std::vector<uint32_t> pixels(23 * 19);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    BitMapPtr src = MakeBitMap(23, 19, pixels);
    BitMapPtr alpha(NewAlphaChannel(23, 19, 1, nullptr, 0));
    // A fully opaque channel changes nothing in the picture, only the route: with it the transform
    // works pixel by pixel, without it the fast row is used. Visible in the plain mask must
    // therefore mean alpha 255 in the other result, with the same pixel value.
    FillAlphaRect(alpha.get(), 0, 0, 23, 19, 255);
    TransformMatrix m = Rotation(37);
    Result plain, withAlpha;
    ASSERT_EQ(TransformBitMap(src.get(), nullptr, nullptr, 0, 0, 23, 19, &m, 0, nullptr, &plain.b, &plain.m,
                              &plain.a, &plain.w, &plain.h),
              0);
    ASSERT_EQ(TransformBitMap(src.get(), nullptr, alpha.get(), 0, 0, 23, 19, &m, 0, nullptr, &withAlpha.b,
                              &withAlpha.m, &withAlpha.a, &withAlpha.w, &withAlpha.h),
              0);
    int inside = 0;
    for (int y = 0; y < plain.h; y++)
        for (int x = 0; x < plain.w; x++) {
            EXPECT_EQ(Bit(plain.m, x, y), AlphaAt(withAlpha.a, x, y) == 255) << x << "," << y;
            if (Bit(plain.m, x, y)) {
                inside++;
                EXPECT_EQ(RawPixel(plain.b, x, y), RawPixel(withAlpha.b, x, y));
            }
        }
    // Of the 23 * 19 = 437 source pixels, well over 300 must land, so the comparison above cannot
    // pass on an empty mask.
    EXPECT_GT(inside, 300);
}

// Quarter turns of every size around the 4 x 4 blocks equal the rule pixel by pixel.
TEST(Transforms, QuarterTurnsOfEverySize)
{
    TransformMatrix turns[2] = {Rotation(90), Rotation(270)};
    for (int w : {1, 3, 4, 5, 17, 33})
        for (int h : {1, 2, 4, 7, 20}) {
            std::vector<uint32_t> pixels(size_t(w * h));
            // Counting from 1 keeps every source value distinct and nonzero, so an output pixel
            // left at 0 can't pass for a copied one.
            for (size_t i = 0; i < pixels.size(); i++)
                pixels[i] = uint32_t(i + 1);
            BitMapPtr src = MakeBitMap(w, h, pixels);
            for (int kind = 0; kind < 2; kind++) {
                Result r;
                ASSERT_EQ(TransformBitMap(src.get(), nullptr, nullptr, 0, 0, w, h, &turns[kind], 0, nullptr,
                                          &r.b, &r.m, &r.a, &r.w, &r.h),
                          0);
                ASSERT_EQ(r.w, h);
                ASSERT_EQ(r.h, w);
                for (int i = 0; i < w; i++)
                    for (int j = 0; j < h; j++) {
                        // Output column j, row i reads source row j from the right for 90 degrees,
                        // and source column i from the bottom for 270. For 3 x 2 the first output
                        // pixel is thus source pixel 3 or source pixel 4.
                        uint32_t expected = kind == 0 ? pixels[size_t(j * w + (w - 1 - i))]
                                                      : pixels[size_t((h - 1 - j) * w + i)];
                        ASSERT_EQ(RawPixel(r.b, j, i), expected)
                            << w << "x" << h << " kind " << kind << " at " << j << "," << i;
                    }
            }
        }
}

// The quarter-turn kernel over sizes that cross its tiles and its 4 x 4 blocks, on padded
// rows of both pixel sizes: every pixel by the rule, nothing written beyond the rows.
TEST(Transforms, QuarterTurnKernelAcrossTiles)
{
    // The first argument only carries the pixel type. A failed ASSERT returns from this lambda and
    // not from the test, so the remaining sizes still run.
    auto run = [](auto zero, int w, int h, int kind) {
        using T = decltype(zero);
        // Row lengths count pixels, not bytes. The two paddings differ, so mixing up the source
        // and destination row lengths shifts the picture visibly.
        const int inRow = w + 3, outRow = h + 5;
        std::vector<T> in(size_t(inRow) * h), out(size_t(outRow) * w, T(0x5A5A5A5A));
        for (size_t i = 0; i < in.size(); i++)
            in[i] = T(i * 2654435761u + 7);
        TransformJob job{};
        job.sourcePixels = in.data(), job.destinationPixels = out.data();
        job.sourceWidth = w, job.sourceHeight = h, job.sourceRowLength = inRow;
        job.destinationWidth = h, job.destinationHeight = w, job.destinationRowLength = outRow;
        job.bytesPerPixel = int(sizeof(T)), job.pixelFormat = sizeof(T) == 4 ? PIXFMT_ARGB32 : PIXFMT_RGB16;
        // The kernel's kinds are 1 for the 90 degree turn and 2 for the 270 degree turn; the
        // expected values below branch on the same numbers.
        job.quarterTurn = kind;
        RotatePixels90(&job);
        for (int i = 0; i < w; i++)
            for (int j = 0; j < outRow; j++) {
                // Columns from h onwards are padding and must still hold the fill pattern, which
                // for 16-bit pixels is cut to its low half.
                T expected = j >= h      ? T(0x5A5A5A5A)
                             : kind == 1 ? in[size_t(j) * inRow + size_t(w - 1 - i)]
                                         : in[size_t(h - 1 - j) * inRow + size_t(i)];
                ASSERT_EQ(out[size_t(i) * outRow + j], expected)
                    << sizeof(T) << " bytes " << w << "x" << h << " kind " << kind << " at " << j << "," << i;
            }
    };
    // Widths just below, at and just above 64, and larger ones that leave a remainder, combined
    // with a single row and heights that are not multiples of 4.
    for (int w : {63, 64, 65, 131, 200})
        for (int h : {1, 66, 129})
            for (int kind : {1, 2}) {
                run(uint32_t{}, w, h, kind);
                run(uint16_t{}, w, h, kind);
            }
}
