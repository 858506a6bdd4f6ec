/*
 * Checks the matrix, ellipse and interpolation helpers on small hand-made inputs, then whole
 * distortions on generated bitmaps. The whole-bitmap tests go through Distort, which gathers the
 * error code, the three possible output planes and the result size in one owning Result. Numbered
 * pictures show which source pixel landed where, while flat ones show coverage and edges. Plain
 * mode (smooth 0) and smooth mode differ in how pixels are sampled and in whether a mask or an
 * alpha channel comes back, so several tests run both.
 */
#include "gfx/distort/distort.h"
#include "gfx/gfx_test_support.h"

#include <cmath>
#include <vector>

namespace
{

// The step 0x030507 is odd, so the low 24 bits differ between any two pixels of pictures this
// small, and a wrong colour means a wrong source position. Pixel 0 is 0x102030 and pixel 1 is
// 0x132537.
std::vector<uint32_t> Numbered(int w, int h)
{
    std::vector<uint32_t> p(size_t(w) * h);
    for (size_t i = 0; i < p.size(); i++)
        p[i] = 0xFF000000u | uint32_t(i * 0x030507u + 0x102030);
    return p;
}

// The error starts at -1 so that an unset result cannot pass for success, which is 0.
struct Result {
    ErrorCode error = -1;
    BitMapPtr bitmap, mask, alpha;
    int width = 0, height = 0;
};

// The raw outputs start as null and are handed to the Result even after an error, so a plane that
// was not made reads as a null pointer. The argument count is taken from the vector, which lets a
// test pass too few or too many values.
Result Distort(BitMap *b, BitMap *mask, BitMap *alpha, int w, int h, int method, std::vector<double> args,
               int smooth)
{
    Result r;
    BitMap *ob = nullptr, *om = nullptr, *oa = nullptr;
    r.error = DistortBitMap(b, mask, alpha, w, h, method, int(args.size()), args.data(), smooth, &ob, &om,
                            &oa, &r.width, &r.height);
    r.bitmap.reset(ob), r.mask.reset(om), r.alpha.reset(oa);
    return r;
}

// Converts through the bitmap's own pixel format, then drops the top byte so that only the colour
// is compared.
uint32_t RGB(BitMap *b, int x, int y)
{
    return PixelFormatToARGB(RawPixel(b, x, y), static_cast<int>(QueryBitMapAttr(b, BMATTR_PIXFMT)), 0) &
           0xFFFFFF;
}

// Four corners clockwise from the top left, each as source x, y and destination x, y. Corners lie
// on pixel edges, so the right edge is w and not w - 1.
std::vector<double> IdentityCorners(int w, int h)
{
    double W = w, H = h;
    return {0, 0, 0, 0, W, 0, W, 0, W, H, W, H, 0, H, 0, H};
}

} // namespace

TEST(GaussJordanSolve, SolvesAndRefusesSingularSystems)
{
    // 2x + y = 5, x + 3y = 10 -> x = 1, y = 3; two right-hand sides at once.
    double **m = NewMatrix(2, 2), **v = NewMatrix(2, 2);
    ASSERT_TRUE(m && v);
    // AddLeastSquaresTerms adds to what the cells already hold, so a new matrix has to start at
    // zero.
    EXPECT_EQ(m[1][1], 0.0);
    m[0][0] = 2, m[0][1] = 1, m[1][0] = 1, m[1][1] = 3;
    // The first index picks the right-hand side and the second the equation. The solver overwrites
    // these values with the solutions, in the same layout.
    v[0][0] = 5, v[0][1] = 10, v[1][0] = 3, v[1][1] = 4;
    ASSERT_TRUE(GaussJordanSolve(m, v, 2, 2));
    EXPECT_NEAR(v[0][0], 1, 1e-12);
    EXPECT_NEAR(v[0][1], 3, 1e-12);
    EXPECT_NEAR(v[1][0], 1, 1e-12); // 2x + y = 3, x + 3y = 4
    EXPECT_NEAR(v[1][1], 1, 1e-12);
    FreeMatrix(m, 2), FreeMatrix(v, 2);

    m = NewMatrix(2, 2), v = NewMatrix(1, 2);
    // The second row is twice the first, so the determinant 1 x 4 - 2 x 2 is 0 and there is no
    // unique solution.
    m[0][0] = 1, m[0][1] = 2, m[1][0] = 2, m[1][1] = 4;
    EXPECT_FALSE(GaussJordanSolve(m, v, 2, 1));
    FreeMatrix(m, 2), FreeMatrix(v, 1);
}

TEST(AddLeastSquaresTerms, AccumulatesOuterProducts)
{
    double **m = NewMatrix(2, 2), **v = NewMatrix(1, 2);
    double terms[2] = {2, 3}, result = 5;
    // Adding the same sample twice proves that the sums accumulate: m[0][1] is 2 x (2 x 3) = 12
    // and v[0][1] is 2 x (5 x 3) = 30.
    AddLeastSquaresTerms(m, v, terms, &result, 2, 1);
    AddLeastSquaresTerms(m, v, terms, &result, 2, 1);
    EXPECT_EQ(m[0][0], 8.0);
    EXPECT_EQ(m[0][1], 12.0);
    EXPECT_EQ(m[1][1], 18.0);
    EXPECT_EQ(v[0][1], 30.0);
    FreeMatrix(m, 2), FreeMatrix(v, 1);
}

TEST(InvertPerspectiveCoefficients, RoundTripsAPoint)
{
    const double c[8] = {1.2, 0.1, 3, -0.2, 0.9, 4, 0.001, 0.002};
    double inv[8];
    InvertPerspectiveCoefficients(c, inv);
    // The ninth coefficient is fixed at 1 in both directions, hence the + 1 in each divisor. Here
    // p is 1.05, so the point (10, 20) goes to (17 / 1.05, 20 / 1.05), about (16.19, 19.05), and
    // must come back.
    double x = 10, y = 20, p = c[6] * x + c[7] * y + 1;
    double u = (c[0] * x + c[1] * y + c[2]) / p, v = (c[3] * x + c[4] * y + c[5]) / p;
    double q = inv[6] * u + inv[7] * v + 1;
    EXPECT_NEAR((inv[0] * u + inv[1] * v + inv[2]) / q, x, 1e-9);
    EXPECT_NEAR((inv[3] * u + inv[4] * v + inv[5]) / q, y, 1e-9);
}

TEST(SetResampleEllipse, SizeClasses)
{
    static ResampleFilter f;
    InitResampleFilter(&f, 100);
    EXPECT_DOUBLE_EQ(f.weights[512], 0.25);
    SetResampleEllipse(&f, 1, 0, 0, 1); // identity: F = 4
    EXPECT_TRUE(f.tooSmall);
    SetResampleEllipse(&f, 3, 0, 0, 3); // A = C = 10, F = 100
    // The filter is reused from the call before, so this also checks that the tooSmall flag set
    // there is cleared again.
    EXPECT_FALSE(f.tooSmall || f.tooLarge);
    // Both limits are about 4.16, and 4 x 4.16 x 4.16 = 69 is far below the 2000 source pixels at
    // which the ellipse counts as too large.
    EXPECT_DOUBLE_EQ(f.vLimit, std::sqrt(10.0) + 1);
    EXPECT_DOUBLE_EQ(f.uLimit, std::sqrt(10.0) + 1);
    SetResampleEllipse(&f, 30, 0, 0, 30); // 4 x 31 x 31 > 20 x 100 source pixels
    EXPECT_TRUE(f.tooLarge);
    SetResampleEllipse(&f, 1000, 0, 0, 1000);
    EXPECT_TRUE(f.tooLarge);
}

TEST(InterpolatePixel, BilinearWithAlphaWeighting)
{
    uint32_t px[2] = {0x00FF0000, 0x000000FF};
    uint8_t alpha[2] = {255, 0};
    DistortImage img{2, 1, px, 2, PIXFMT_ARGB32, 4, nullptr, 0, alpha, 2};
    double rgba[4];
    // Whole coordinates are pixel centres, so 0.5 lies midway between opaque red and transparent
    // blue. Alpha is the plain average, 127.5. Colour is weighted by alpha and divided by it
    // again, so red stays at 255 instead of dropping to half.
    InterpolatePixel(&img, 0.5, 0, rgba);
    EXPECT_DOUBLE_EQ(rgba[3], 127.5);
    EXPECT_DOUBLE_EQ(rgba[0], 255); // the transparent neighbour adds no blue
    EXPECT_DOUBLE_EQ(rgba[2], 0);
    // A position wholly outside the 2 x 1 picture yields zero alpha, not a repeated edge pixel.
    InterpolatePixel(&img, 5, 5, rgba);
    EXPECT_EQ(rgba[3], 0.0);
}

TEST(DistortBitMap, PerspectiveWithIdentityCornersIsExact)
{
    const int w = 13, h = 7;
    auto src = Numbered(w, h);
    BitMapPtr b = MakeBitMap(w, h, src);
    for (int smooth = 0; smooth < 2; smooth++) {
        Result r =
            Distort(b.get(), nullptr, nullptr, w, h, DISTORT_PERSPECTIVE, IdentityCorners(w, h), smooth);
        ASSERT_EQ(r.error, 0);
        ASSERT_EQ(r.width, w);
        ASSERT_EQ(r.height, h);
        // With no mask or alpha on the source, the mode decides which plane reports coverage: a
        // mask in plain mode, an alpha channel in smooth mode.
        EXPECT_EQ(r.mask != nullptr, !smooth);
        EXPECT_EQ(r.alpha != nullptr, smooth != 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Identity corners put each result pixel centre on a source pixel centre, so
                // smooth mode must not blend in any neighbour either.
                ASSERT_EQ(RGB(r.bitmap.get(), x, y), src[size_t(y) * w + x] & 0xFFFFFF) << x << "," << y;
                if (r.mask) {
                    ASSERT_TRUE(Bit(r.mask.get(), x, y));
                }
                if (r.alpha) {
                    ASSERT_EQ(AlphaAt(r.alpha.get(), x, y), 255);
                }
            }
    }
}

TEST(DistortBitMap, PerspectiveMirrorAndShrink)
{
    const int w = 8, h = 4;
    auto src = Numbered(w, h);
    BitMapPtr b = MakeBitMap(w, h, src);
    // Corners swapped left to right: a mirror image of the same size.
    Result r = Distort(b.get(), nullptr, nullptr, w, h, DISTORT_PERSPECTIVE,
                       {0, 0, 8, 0, 8, 0, 0, 0, 8, 4, 0, 4, 0, 4, 8, 4}, 0);
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.width, w);
    for (int x = 0; x < w; x++)
        EXPECT_EQ(RGB(r.bitmap.get(), x, 1), src[size_t(w) + size_t(w - 1 - x)] & 0xFFFFFF);
    // Half size: every result pixel takes the source pixel at twice its position.
    r = Distort(b.get(), nullptr, nullptr, w, h, DISTORT_PERSPECTIVE,
                {0, 0, 0, 0, 8, 0, 4, 0, 8, 4, 4, 2, 0, 4, 0, 2}, 0);
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.width, 4);
    ASSERT_EQ(r.height, 2);
    // The centre of pixel (1, 1) is 1.5, which maps to 1.5 x 2 - 0.5 = 2.5 in source pixels. Plain
    // mode drops the fraction, giving column 2 of row 2.
    EXPECT_EQ(RGB(r.bitmap.get(), 1, 1), src[size_t(w) * 2 + 2] & 0xFFFFFF);
}

TEST(DistortBitMap, WrongArgumentsAre1055)
{
    BitMapPtr b = MakeFilled(10, 10, 0xFF808080);
    struct Case {
        int method;
        std::vector<double> args;
    } cases[] = {{DISTORT_ARC, {0}},
                 {DISTORT_ARC, {90, 0, 0}},
                 {DISTORT_ARC, {90, 0, 10, 5, 1}},
                 {DISTORT_BARREL, {0, 0, 0}},
                 {DISTORT_BARREL, {0, 0, 0, 1, 0}},
                 {DISTORT_PERSPECTIVE, std::vector<double>(15, 0)},
                 {DISTORT_PERSPECTIVE, std::vector<double>(16, 0)}, // singular
                 {DISTORT_POLAR, {-5}},
                 {DISTORT_POLAR, {5, 10}},
                 {DISTORT_POLAR, {5, 0, 1}},
                 {DISTORT_BARREL, {0, 0, 0, NAN}},
                 {7, {}}};
    // The cases cover counts that fit no form of the method, values out of range such as an arc of
    // 0 degrees or an inner polar radius above the outer one, a NaN, and an unknown method number.
    // Sixteen zeros have the right count, but all four corners coincide and leave nothing to
    // solve.
    for (const Case &c : cases) {
        Result r = Distort(b.get(), nullptr, nullptr, 10, 10, c.method, c.args, 0);
        EXPECT_EQ(r.error, ERR_WRONGUSAGE) << c.method << " " << c.args.size();
        // A refused call must not hand out a bitmap, since a caller that sees an error would not
        // expect to own one.
        EXPECT_EQ(r.bitmap, nullptr);
    }
    Result r = Distort(b.get(), nullptr, nullptr, 11, 10, DISTORT_BARREL, {0, 0, 0, 1}, 0);
    EXPECT_EQ(r.error, ERR_WRONGUSAGE); // larger than the bitmap
}

TEST(DistortBitMap, BarrelIdentityLeavesThePicture)
{
    const int w = 9, h = 6;
    auto src = Numbered(w, h);
    BitMapPtr b = MakeBitMap(w, h, src);
    for (int smooth = 0; smooth < 2; smooth++) {
        // With the first three values 0 and the fourth 1, the radius is scaled by 1 everywhere.
        // The longer form gives the same four values twice and must behave alike.
        for (const auto &args :
             {std::vector<double>{0, 0, 0, 1}, std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1}}) {
            Result r = Distort(b.get(), nullptr, nullptr, w, h, DISTORT_BARREL, args, smooth);
            ASSERT_EQ(r.error, 0);
            ASSERT_EQ(r.width, w);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    ASSERT_EQ(RGB(r.bitmap.get(), x, y), src[size_t(y) * w + x] & 0xFFFFFF) << x << "," << y;
        }
    }
}

TEST(DistortBitMap, SmoothModeGivesSoftEdgesPlainModeAMask)
{
    const int w = 20, h = 20;
    BitMapPtr b = MakeFilled(w, h, 0xFFC08040);
    // Barrel shrinking the picture towards its centre: the edge falls between pixels.
    Result smooth = Distort(b.get(), nullptr, nullptr, w, h, DISTORT_BARREL, {0, 0, 0, 1.37}, 1);
    ASSERT_EQ(smooth.error, 0);
    ASSERT_TRUE(smooth.alpha);
    EXPECT_FALSE(smooth.mask);
    int partial = 0, opaque = 0, clear = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The factor 1.37 multiplies the distance from the centre when looking up the source,
            // so the picture shrinks to 20 / 1.37 = 14.6 pixels, from about 2.7 to 17.3. That
            // leaves clear corners, an opaque middle and partly covered pixels along the edge.
            int a = AlphaAt(smooth.alpha.get(), x, y);
            partial += a > 0 && a < 255, opaque += a == 255, clear += a == 0;
        }
    EXPECT_GT(partial, 0);
    EXPECT_GT(opaque, 0);
    EXPECT_GT(clear, 0);
    EXPECT_EQ(RGB(smooth.bitmap.get(), 10, 10), 0xC08040u);

    Result plain = Distort(b.get(), nullptr, nullptr, w, h, DISTORT_BARREL, {0, 0, 0, 1.37}, 0);
    ASSERT_EQ(plain.error, 0);
    ASSERT_TRUE(plain.mask);
    EXPECT_FALSE(plain.alpha);
    EXPECT_TRUE(Bit(plain.mask.get(), 10, 10));
    // The centre of pixel (0, 0) looks up 10 - 9.5 x 1.37, about -3, which is outside the source.
    EXPECT_FALSE(Bit(plain.mask.get(), 0, 0));
}

TEST(DistortBitMap, PlanesOfTheSourceCarryOver)
{
    const int w = 6, h = 4;
    BitMapPtr b = MakeBitMap(w, h, Numbered(w, h));
    BitMapPtr mask(NewMask(b.get(), w, h, 1, nullptr, 0));
    // Adding one row length moves to row 1, so the only bit set here is the one at x 2, y 1.
    SetMaskBit(PlaneBytes(mask.get()) + PlaneBpr(mask.get()), 2);
    Result r = Distort(b.get(), mask.get(), nullptr, w, h, DISTORT_PERSPECTIVE, IdentityCorners(w, h), 1);
    ASSERT_EQ(r.error, 0);
    // A plane on the source overrides the mode: a mask stays a mask even in smooth mode, and below
    // an alpha channel stays one in plain mode.
    ASSERT_TRUE(r.mask);
    EXPECT_FALSE(r.alpha);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            EXPECT_EQ(Bit(r.mask.get(), x, y), x == 2 && y == 1) << x << "," << y;

    BitMapPtr alpha(NewAlphaChannel(w, h, 1, nullptr, 0));
    AlphaAt(alpha.get(), 4, 3) = 99;
    r = Distort(b.get(), nullptr, alpha.get(), w, h, DISTORT_PERSPECTIVE, IdentityCorners(w, h), 0);
    ASSERT_EQ(r.error, 0);
    ASSERT_TRUE(r.alpha);
    EXPECT_FALSE(r.mask);
    // The lone value 99 must arrive unchanged, and its neighbour must stay 0, so nothing is
    // blended or spread.
    EXPECT_EQ(AlphaAt(r.alpha.get(), 4, 3), 99);
    EXPECT_EQ(AlphaAt(r.alpha.get(), 3, 3), 0);
}

TEST(DistortBitMap, PolarAndArcSizes)
{
    BitMapPtr b = MakeFilled(100, 60, 0xFF336699);
    // A radius of 0 selects half the shorter side, 30 here, so the ring fits a 60 x 60 box.
    Result r = Distort(b.get(), nullptr, nullptr, 100, 60, DISTORT_POLAR, {0}, 0);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.width, 60);
    EXPECT_EQ(r.height, 60);
    // The source row grows with the distance from the centre, two rows per pixel here (60 rows
    // over radius 30). This pixel is about 15.5 away and reads row 30, while the corner is about
    // 41.7 away and would need row 82.
    EXPECT_TRUE(Bit(r.mask.get(), 45, 30)); // inside the ring
    EXPECT_FALSE(Bit(r.mask.get(), 0, 0));  // outside the ring: v beyond the source
    r = Distort(b.get(), nullptr, nullptr, 100, 60, DISTORT_POLAR, {-1, 10}, 1);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.width, 117); // 2 x hypot(50, 30) = 116.6
    // A 90-degree arc: width 100 over pi / 2 gives a radius of 63.66 + 29.5; the box spans the
    // quarter turn around the top.
    r = Distort(b.get(), nullptr, nullptr, 100, 60, DISTORT_ARC, {90}, 0);
    ASSERT_EQ(r.error, 0);
    EXPECT_GT(r.width, 100);
    EXPECT_GT(r.height, 20);
    EXPECT_TRUE(Bit(r.mask.get(), r.width / 2, 5));
    r = Distort(b.get(), nullptr, nullptr, 100, 60, DISTORT_ARC, {360, 45, 40, 10}, 1);
    ASSERT_EQ(r.error, 0);
    // A full turn reaches the outer radius of 40 on all sides, so the box is 2 x 40 square
    // whatever the 45-degree rotation.
    EXPECT_EQ(r.width, 80);
    EXPECT_EQ(r.height, 80);
}

// One pixel of each curved mapping worked out by hand (plain mode, 100 x 60 numbered picture).
TEST(DistortBitMap, PolarAndArcHandComputedPixels)
{
    const int w = 100, h = 60;
    auto src = Numbered(w, h);
    BitMapPtr b = MakeBitMap(w, h, src);
    // Polar, outer radius 30 about (50, 30): result origin (20, 0). Pixel (30, 5) sits at
    // (0.5, -24.5) from the centre: t = atan2(0.5, -24.5) / 2 pi = 0.496753, so
    // u = 0.496753 x 100 + 50 - 0.5 = 99.18 and v = 24.5051 x 2 - 0.5 = 48.51.
    Result r = Distort(b.get(), nullptr, nullptr, w, h, DISTORT_POLAR, {30}, 0);
    ASSERT_EQ(r.error, 0);
    // Adding the origin (20, 0) to pixel (30, 5) and taking its centre gives (50.5, 5.5), hence
    // the offset (0.5, -24.5) used above.
    EXPECT_EQ(RGB(r.bitmap.get(), 30, 5), src[48 * w + 99] & 0xFFFFFF);
    // Arc of 90 degrees: radii 93.162 and 34.162 from -135 to -45 degrees give the box
    // x -66..66, y -94..-24 (132 x 70). Pixel (66, 10) is (0.5, -83.5): t = 0.000953, so
    // u = 0.000953 x 400 + 49.5 = 49.88 and v = (93.162 - 83.5015) x 60 / 59 - 0.5 = 9.32.
    r = Distort(b.get(), nullptr, nullptr, w, h, DISTORT_ARC, {90}, 0);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.width, 132);
    EXPECT_EQ(r.height, 70);
    // The fraction is dropped, not rounded: 49.88 reads column 49. The factor 400 comes from 100
    // columns filling a quarter of the full circle.
    EXPECT_EQ(RGB(r.bitmap.get(), 66, 10), src[9 * w + 49] & 0xFFFFFF);
}

// Shrinking by two in smooth mode averages over an ellipse: a flat picture keeps its colour
// and full alpha inside, a one-pixel checkerboard turns grey (plain mode keeps black or white).
TEST(DistortBitMap, SmoothShrinkAveragesTheEllipse)
{
    const int w = 40, h = 40;
    const std::vector<double> half = {0, 0, 0, 0, 40, 0, 20, 0, 40, 40, 20, 20, 0, 40, 0, 20};
    BitMapPtr flat = MakeFilled(w, h, 0xFF3C78B4);
    Result r = Distort(flat.get(), nullptr, nullptr, w, h, DISTORT_PERSPECTIVE, half, 1);
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.width, 20);
    // At half size the ellipse reaches about sqrt(5) + 1 = 3.24 source pixels. Pixel 3 is centred
    // 7 source pixels from the edge, so the margin keeps the transparent outside out of the
    // average.
    for (int y = 3; y < 17; y++)
        for (int x = 3; x < 17; x++) {
            ASSERT_EQ(RGB(r.bitmap.get(), x, y), 0x3C78B4u);
            ASSERT_EQ(AlphaAt(r.alpha.get(), x, y), 255);
        }
    std::vector<uint32_t> board(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            board[size_t(y) * w + x] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
    BitMapPtr checks = MakeBitMap(w, h, board);
    r = Distort(checks.get(), nullptr, nullptr, w, h, DISTORT_PERSPECTIVE, half, 1);
    ASSERT_EQ(r.error, 0);
    for (int y = 3; y < 17; y++)
        for (int x = 3; x < 17; x++) {
            uint32_t grey = RGB(r.bitmap.get(), x, y) & 0xFF;
            // An even mix of black and white would be about 127. The weights favour the centre of
            // the ellipse, so the test accepts a band around that value instead of one exact grey.
            EXPECT_GT(grey, 90u);
            EXPECT_LT(grey, 165u);
        }
    r = Distort(checks.get(), nullptr, nullptr, w, h, DISTORT_PERSPECTIVE, half, 0);
    uint32_t plain = RGB(r.bitmap.get(), 5, 5);
    EXPECT_TRUE(plain == 0 || plain == 0xFFFFFF);
}
