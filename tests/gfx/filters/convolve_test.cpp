#include "gfx/filters/filters.h"
#include "gfx/gfx_test_support.h"

#include <cmath>
#include <vector>

namespace
{

using Grid = std::vector<std::vector<int>>;

// A grey bitmap from a grid of levels, opaque.
BitMapPtr GreyBitMap(const Grid &g)
{
    int h = int(g.size()), w = int(g[0].size());
    std::vector<uint32_t> px;
    for (const auto &row : g)
        for (int v : row)
            px.push_back(0xFF000000u | uint32_t(v) * 0x010101u);
    return MakeBitMap(w, h, px);
}

// The red channel of every pixel; each must be grey with a cleared alpha byte.
Grid Levels(BitMap *b, int w, int h)
{
    Grid g(h, std::vector<int>(w));
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) {
            uint32_t p = RawPixel(b, j, i);
            EXPECT_EQ(p, (p & 0xFF) * 0x010101u) << j << "," << i;
            g[i][j] = int(p & 0xFF);
        }
    return g;
}

Grid Single(int size, int value)
{
    Grid g(size, std::vector<int>(size, 0));
    g[size / 2][size / 2] = value;
    return g;
}

const Grid kGradient = {{0, 17, 34, 51, 68, 85},
                        {40, 57, 74, 91, 108, 125},
                        {80, 97, 114, 131, 148, 165},
                        {120, 137, 154, 171, 188, 205},
                        {160, 177, 194, 211, 228, 245}};

} // namespace

TEST(Convolution, KernelWidths)
{
    struct {
        double radius, sigma;
        int one, two;
    } cases[] = {{0, 0.5, 3, 3}, {0, 1, 7, 7},   {0, 2, 11, 11}, {0, 5, 25, 25},
                 {2, 1, 5, 5},   {2.5, 9, 7, 7}, {0, 0, 1, 3},   {-1, 1e-11, 1, 3}};
    for (auto c : cases) {
        EXPECT_EQ(KernelWidth1D(c.radius, c.sigma), c.one) << c.radius << " " << c.sigma;
        EXPECT_EQ(KernelWidth2D(c.radius, c.sigma), c.two) << c.sigma;
    }
}

TEST(Convolution, BlurSpreadsASinglePixel)
{
    // Radius 2, sigma 1: k = 5, the white pixel spreads over 5 x 5.
    BitMapPtr b = GreyBitMap(Single(9, 255));
    ASSERT_EQ(ConvolveBitMap(CONVOLVE_BLUR, b.get(), nullptr, 9, 9, 2, 1, nullptr), 0);
    Grid expected = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0},    {0, 0, 0, 0, 0, 0, 0, 0, 0},    {0, 0, 0, 3, 6, 3, 0, 0, 0},
        {0, 0, 3, 15, 24, 15, 3, 0, 0}, {0, 0, 5, 24, 38, 24, 5, 0, 0}, {0, 0, 3, 15, 24, 15, 3, 0, 0},
        {0, 0, 0, 3, 6, 3, 0, 0, 0},    {0, 0, 0, 0, 0, 0, 0, 0, 0},    {0, 0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(Levels(b.get(), 9, 9), expected);

    // Radius 0 blurs with sigma 1 (k = 7) whatever sigma is given.
    for (double sigma : {1.0, 0.0, 40.0}) {
        BitMapPtr c = GreyBitMap(Single(15, 255));
        ASSERT_EQ(ConvolveBitMap(CONVOLVE_BLUR, c.get(), nullptr, 15, 15, 0, sigma, nullptr), 0);
        Grid g = Levels(c.get(), 15, 15);
        EXPECT_EQ(g[7], (std::vector<int>{0, 0, 0, 0, 0, 5, 23, 37, 23, 5, 0, 0, 0, 0, 0})) << sigma;
        EXPECT_EQ(g[4], std::vector<int>(15, 0));
    }
}

TEST(Convolution, BlurEdgeCases)
{
    // Sigma 0 with a radius: nothing at all happens, the alpha byte stays.
    BitMapPtr b = GreyBitMap(kGradient);
    ASSERT_EQ(ConvolveBitMap(CONVOLVE_BLUR, b.get(), nullptr, 6, 5, 3, 0, nullptr), 0);
    EXPECT_EQ(RawPixel(b.get(), 1, 0), 0xFF111111u);
    // A radius far beyond the bitmap reads repeated edges.
    ASSERT_EQ(ConvolveBitMap(CONVOLVE_BLUR, b.get(), nullptr, 6, 5, 20, 3, nullptr), 0);
    Grid expected = {{61, 69, 79, 89, 99, 107},
                     {79, 87, 97, 107, 117, 125},
                     {99, 107, 116, 127, 137, 144},
                     {118, 126, 136, 146, 156, 164},
                     {136, 144, 154, 164, 174, 182}};
    EXPECT_EQ(Levels(b.get(), 6, 5), expected);
    // Zero and negative sizes, and no planes at all, change nothing.
    EXPECT_EQ(ConvolveBitMap(CONVOLVE_BLUR, b.get(), nullptr, 0, 5, 2, 1, nullptr), 0);
    EXPECT_EQ(ConvolveBitMap(CONVOLVE_BLUR, b.get(), nullptr, -3, -3, 2, 1, nullptr), 0);
    EXPECT_EQ(ConvolveBitMap(CONVOLVE_BLUR, nullptr, nullptr, 6, 5, 2, 1, nullptr), 0);
    EXPECT_EQ(RawPixel(b.get(), 0, 0), 61u * 0x010101u);
}

TEST(Convolution, SquareKernels)
{
    struct {
        int mode;
        double radius, sigma;
        Grid out;
    } cases[] = {{CONVOLVE_SHARPEN,
                  1,
                  1,
                  {{0, 7, 24, 41, 58, 79},
                   {36, 56, 73, 90, 107, 128},
                   {76, 96, 113, 130, 147, 168},
                   {116, 136, 154, 170, 187, 208},
                   {165, 186, 203, 220, 237, 255}}},
                 {CONVOLVE_EMBOSS,
                  1,
                  1,
                  {{0, 0, 0, 0, 12, 52},
                   {16, 57, 74, 90, 108, 148},
                   {56, 96, 114, 131, 148, 188},
                   {96, 137, 154, 171, 187, 228},
                   {192, 232, 249, 255, 255, 255}}},
                 {CONVOLVE_EDGE,
                  0,
                  1,
                  {{0, 0, 0, 0, 0, 0},
                   {0, 0, 0, 0, 0, 51},
                   {0, 0, 0, 0, 0, 51},
                   {0, 0, 0, 0, 0, 51},
                   {69, 120, 120, 120, 120, 171}}}};
    for (const auto &c : cases) {
        BitMapPtr b = GreyBitMap(kGradient);
        ASSERT_EQ(ConvolveBitMap(c.mode, b.get(), nullptr, 6, 5, c.radius, c.sigma, nullptr), 0);
        EXPECT_EQ(Levels(b.get(), 6, 5), c.out) << c.mode;
    }
    // Edge on a flat colour is black; the repeated edge counts in the corner sums.
    BitMapPtr flat = MakeFilled(5, 5, 0xFF808080);
    ASSERT_EQ(ConvolveBitMap(CONVOLVE_EDGE, flat.get(), nullptr, 5, 5, 0, 1, nullptr), 0);
    EXPECT_EQ(RawPixel(flat.get(), 0, 0), 0u);
    EXPECT_EQ(RawPixel(flat.get(), 4, 4), 0u);
    Grid corner = {{10, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    BitMapPtr c = GreyBitMap(corner);
    ASSERT_EQ(ConvolveBitMap(CONVOLVE_EDGE, c.get(), nullptr, 3, 3, 0, 1, nullptr), 0);
    EXPECT_EQ(Levels(c.get(), 3, 3), (Grid{{50, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    // A kernel wider than the image (4 x 4, k = 5) changes nothing.
    for (int mode : {CONVOLVE_EMBOSS, CONVOLVE_SHARPEN}) {
        BitMapPtr small = MakeFilled(4, 4, 0xFF204060);
        ASSERT_EQ(ConvolveBitMap(mode, small.get(), nullptr, 4, 4, 2, 1, nullptr), 0);
        EXPECT_EQ(RawPixel(small.get(), 2, 2), 0xFF204060u) << mode;
    }
}

TEST(Convolution, AlphaChannelAndSixteenBits)
{
    // The alpha channel gets the same passes, with or without a bitmap.
    BitMapPtr a(NewAlphaChannel(9, 9, 1, nullptr, 0));
    AlphaAt(a.get(), 4, 4) = 255;
    BitMapPtr b = GreyBitMap(Single(9, 255));
    ASSERT_EQ(ConvolveBitMap(CONVOLVE_BLUR, b.get(), a.get(), 9, 9, 2, 1, nullptr), 0);
    EXPECT_EQ(AlphaAt(a.get(), 4, 4), 38);
    EXPECT_EQ(AlphaAt(a.get(), 2, 4), 5);
    EXPECT_EQ(AlphaAt(a.get(), 1, 4), 0);
    BitMapPtr alone(NewAlphaChannel(9, 9, 1, nullptr, 0));
    AlphaAt(alone.get(), 4, 4) = 255;
    ASSERT_EQ(ConvolveBitMap(CONVOLVE_BLUR, nullptr, alone.get(), 9, 9, 2, 1, nullptr), 0);
    EXPECT_EQ(AlphaAt(alone.get(), 3, 4), 24);

    // 16 bits: channels as 8-bit values, results put back as top bits after each pass.
    PixelFormatScope scope(PIXFMT_RGB16);
    BitMapPtr c = GreyBitMap(Single(9, 255));
    ASSERT_EQ(ConvolveBitMap(CONVOLVE_BLUR, c.get(), nullptr, 9, 9, 2, 1, nullptr), 0);
    uint32_t centre = RawPixel(c.get(), 4, 4);
    EXPECT_NE(centre, RawPixel(c.get(), 4, 3));
    EXPECT_EQ(RawPixel(c.get(), 3, 4), RawPixel(c.get(), 5, 4));
    EXPECT_EQ(RawPixel(c.get(), 4, 3), RawPixel(c.get(), 4, 5));
    EXPECT_EQ(RawPixel(c.get(), 0, 0), 0u);
    BitMapPtr flat = MakeFilled(5, 5, 0xFF808080);
    ASSERT_EQ(ConvolveBitMap(CONVOLVE_EDGE, flat.get(), nullptr, 5, 5, 0, 1, nullptr), 0);
    EXPECT_EQ(RawPixel(flat.get(), 2, 2), 0u);
}

// A filter that cannot have its working copies says so and leaves the pixels alone.
TEST(Convolution, ShortageIsReported)
{
    uint32_t pixels[4] = {1, 2, 3, 4};
    ConvolveJob job{pixels, 50000, 50000, 2, PIXFMT_ARGB32, 4, nullptr, 0, 2, 1, CONVOLVE_BLUR};
    EXPECT_EQ(ConvolvePixels(&job), ERR_MEM);
    EXPECT_EQ(pixels[0], 1u);
    OilPaintJob oil{pixels, 50000, 50000, 2, PIXFMT_ARGB32, 1};
    EXPECT_EQ(OilPaintPixels32(&oil), ERR_MEM);
    EXPECT_EQ(pixels[3], 4u);
    // Charcoal has all its memory before its first step changes anything.
    BitMapPtr b = GreyBitMap(kGradient);
    EXPECT_EQ(CharcoalBitMap(b.get(), nullptr, 6, 5, 100000, 1), ERR_MEM);
    EXPECT_EQ(RawPixel(b.get(), 1, 0), 0xFF111111u);
    EXPECT_EQ(ConvolveBitMap(CONVOLVE_BLUR, b.get(), nullptr, 6, 5, 100000, 1, nullptr), ERR_MEM);
    EXPECT_EQ(RawPixel(b.get(), 1, 0), 0xFF111111u);
}

TEST(Convolution, CharcoalSteps)
{
    // Grey, edge, blur, normalize, invert, grey: a flat image ends white (edge gives black).
    BitMapPtr b = MakeFilled(6, 6, 0xFF4080C0);
    BitMapPtr a(NewAlphaChannel(6, 6, 1, nullptr, 0));
    FillAlphaRect(a.get(), 0, 0, 6, 6, 200);
    ASSERT_EQ(CharcoalBitMap(b.get(), a.get(), 6, 6, 1, 1), 0);
    EXPECT_EQ(RawPixel(b.get(), 3, 3), 0x00FFFFFFu);
    EXPECT_EQ(AlphaAt(a.get(), 3, 3), 0); // the alpha channel takes part in edge and blur
    EXPECT_EQ(CharcoalBitMap(nullptr, nullptr, 6, 6, 1, 1), ERR_LOCKBMAP);
}

TEST(OilPaint, FirstToReachTheHighestCountWins)
{
    // Five pixels of one grey level (told apart by their alpha bytes) and four of another.
    std::vector<uint32_t> px = {0x01505050, 0x00A0A0A0, 0x02505050, 0x00A0A0A0, 0x03505050,
                                0x00A0A0A0, 0x04505050, 0x00A0A0A0, 0x05505050};
    BitMapPtr b = MakeBitMap(3, 3, {});
    BitMapLock lock{};
    ASSERT_TRUE(LockBitMapPixels(b.get(), 0, &lock));
    for (int i = 0; i < 9; i++)
        static_cast<uint32_t *>(lock.pixels)[(i / 3) * lock.rowLength + i % 3] = px[i];
    UnlockBitMapPixels(&lock);
    ASSERT_EQ(OilPaintBitMap(b.get(), 3, 3, 0), 0);
    EXPECT_EQ(RawPixel(b.get(), 1, 1), 0x05505050u); // the word copied unchanged
    // The top-left window repeats the edges: 0x03505050 brings the count of its level to 5.
    EXPECT_EQ(RawPixel(b.get(), 0, 0), 0x03505050u);
    EXPECT_EQ(OilPaintBitMap(nullptr, 3, 3, 0), ERR_LOCKBMAP);

    PixelFormatScope scope(PIXFMT_RGB16);
    BitMapPtr c = MakeBitMap(3, 1, {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF});
    ASSERT_EQ(OilPaintBitMap(c.get(), 3, 1, -5), 0);
    EXPECT_EQ(RawPixel(c.get(), 0, 0), 0u);
    EXPECT_EQ(RawPixel(c.get(), 1, 0), 0xFFFFu);
}

TEST(ShadowAlpha, BlurredAroundTheSource)
{
    BitMapPtr mask(NewMask(nullptr, 10, 10, 1, nullptr, 0));
    FillMaskRect(mask.get(), 0, 0, 10, 10, MASKVISIBLE);
    BitMapPtr s(CreateShadowAlpha(nullptr, mask.get(), 0, 0, 10, 10, 4, 4.0 / 3, 255, 0, 0));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, 18);
    EXPECT_EQ(s->height, 18);
    EXPECT_LT(AlphaAt(s.get(), 0, 0), 10);
    EXPECT_LT(AlphaAt(s.get(), 0, 9), 40);
    EXPECT_GE(AlphaAt(s.get(), 9, 9), 250);

    // Solid: every non-zero byte becomes 255; from an alpha channel a second blur smooths it.
    BitMapPtr src(NewAlphaChannel(4, 4, 1, nullptr, 0));
    AlphaAt(src.get(), 1, 1) = 7;
    BitMapPtr solid(CreateShadowAlpha(src.get(), nullptr, 0, 0, 4, 4, 2, 1, 90, 1, 0));
    ASSERT_TRUE(solid);
    EXPECT_EQ(AlphaAt(solid.get(), 3, 3), 255);
    EXPECT_EQ(AlphaAt(solid.get(), 0, 7), 0);
    BitMapPtr again(CreateShadowAlpha(src.get(), nullptr, 0, 0, 4, 4, 2, 1, 90, 1, 1));
    ASSERT_TRUE(again);
    EXPECT_LT(AlphaAt(again.get(), 3, 1), 255);

    // No source: the rectangle is filled with the value; a source rectangle partly outside its
    // plane takes only what is there.
    BitMapPtr fill(CreateShadowAlpha(nullptr, nullptr, 0, 0, 3, 3, 0, 0, 77, 0, 0));
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->width, 3);
    BitMapPtr part(CreateShadowAlpha(src.get(), nullptr, -2, 2, 8, 8, 1, 0, 90, 0, 0));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width, 10);
    EXPECT_EQ(CreateShadowAlpha(nullptr, nullptr, 0, 0, 0, 5, 1, 1, 1, 0, 0), nullptr);
}
