/*
 * Pins the colour filters to exact results at two levels: kernels that work on raw 16- or 32-bit
 * pixels, and front ends that lock a bitmap, limit the area to it and pick the kernel for its
 * format. Most expected numbers show where a filter truncates, rounds or clamps. The alpha byte is
 * part of the check: a filter that rewrites a pixel usually clears it, while one that finds
 * nothing to do leaves it. Bitmaps take the format in force when they are made, so a
 * PixelFormatScope has to come before MakeBitMap.
 */
#include "gfx/filters/filters.h"
#include "gfx/gfx_test_support.h"

#include <array>
#include <cmath>
#include <vector>

namespace
{

// Packs channels of 0..255 with a zero alpha byte; nothing is clamped, so a larger value would
// spill into the next channel.
uint32_t Rgb(int r, int g, int b)
{
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// RGB16 value of 8-bit channels (top bits kept).
uint16_t Rgb16(int r, int g, int b)
{
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// Channels before and after a filter, in the order red, green, blue.
struct Case {
    std::array<int, 3> in;
    std::array<int, 3> out;
};

// Runs a 32-bit kernel on one opaque pixel and checks the channels and the cleared alpha byte.
template <class Kernel> void ExpectPixels32(const std::vector<Case> &cases, Kernel kernel)
{
    for (const Case &c : cases) {
        // The pixel starts with alpha 0xFF and is compared with a value whose alpha is 0, so a
        // kernel that keeps the byte fails.
        uint32_t p = 0xFF000000u | Rgb(c.in[0], c.in[1], c.in[2]);
        kernel(&p);
        EXPECT_EQ(p, Rgb(c.out[0], c.out[1], c.out[2])) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    }
}

} // namespace

TEST(ColourFilters, GreyAndBlackAndWhite)
{
    // The fused sums put (128,128,128) just below 128.
    ExpectPixels32({{{128, 128, 128}, {127, 127, 127}},
                    {{255, 255, 255}, {255, 255, 255}},
                    {{200, 100, 50}, {124, 124, 124}},
                    {{0, 0, 0}, {0, 0, 0}}},
                   [](uint32_t *p) { GrayPixels32(p, 1, 1, 1, PIXFMT_ARGB32, 0); });
    // Black and white is decided on the truncated grey: 128 has become 127 and falls on the black
    // side.
    ExpectPixels32({{{128, 128, 128}, {0, 0, 0}}, {{129, 129, 129}, {255, 255, 255}}},
                   [](uint32_t *p) { GrayPixels32(p, 1, 1, 1, PIXFMT_ARGB32, 1); });
    // 16-bit: the grey of the 8-bit values, written back as top bits.
    uint16_t p16[2] = {Rgb16(200, 100, 48), Rgb16(255, 255, 255)};
    GrayPixels16(p16, 2, 1, 2, PIXFMT_RGB16, 0);
    EXPECT_EQ(p16[0], Rgb16(123, 123, 123)); // luma of (200,100,48) is 123.8
    // White does not survive in 16 bits: its fields widen to 248, 252, 248, and the green field of
    // 250 is 62 rather than 63.
    EXPECT_EQ(p16[1], Rgb16(250, 250, 250)); // the grey of (248,252,248)
}

TEST(ColourFilters, TintLevels)
{
    uint32_t p[3] = {0xFF000000u, 0xFF00FF00u, 0x80102030u};
    TintPixels32(p, 0, 0, 2, 1, 0x00FFFFFF, 128, 3);
    // 0 + (255 x 128 >> 8) = 127, while a channel already at the tint's value has no distance to
    // go and stays.
    EXPECT_EQ(p[0], Rgb(127, 127, 127));
    EXPECT_EQ(p[1], Rgb(127, 255, 127));
    EXPECT_EQ(p[2], 0x80102030u); // outside the rectangle
    TintPixels32(p + 2, 0, 0, 1, 1, 0x00000000, 0, 1);
    EXPECT_EQ(p[2], 0x00102030u); // level 0 keeps the colour, not the alpha byte
    uint32_t down = 0xFFFFFFFF;
    TintPixels32(&down, 0, 0, 1, 1, 0, 128, 1);
    EXPECT_EQ(down, Rgb(127, 127, 127)); // 255 + (-32640 >> 8)
    // 16-bit: the formula on the 5/6-bit fields.
    uint16_t q[4] = {0, 0, 0, 0xFFFF};
    // The rectangle is column 1 of both rows, so q[1] and q[3] are tinted and q[0] and q[2] must
    // stay 0.
    TintPixels16(q, 1, 0, 1, 2, 0xFFFF, 128, 2);
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[1], (15 << 11) | (31 << 5) | 15);
    EXPECT_EQ(q[2], 0);
    EXPECT_EQ(q[3], 0xFFFF);
    // Another pixel order is tinted in its own channels.
    uint32_t bgra = ARGBToPixel32(PIXFMT_BGRA32, 0xFF000000u);
    TintPixels32(&bgra, 0, 0, 1, 1, 0x00FF0000, 128, 1, PIXFMT_BGRA32);
    // Red is still red after converting back, so the tint colour is given as ARGB whatever the
    // pixel order.
    EXPECT_EQ(Pixel32ToARGB(PIXFMT_BGRA32, bgra), Rgb(127, 0, 0));
}

TEST(ColourFilters, MixLevelsAndMask)
{
    uint32_t d[2] = {Rgb(255, 255, 255), Rgb(10, 20, 30)}, s[2] = {Rgb(0, 0, 0), Rgb(200, 100, 50)};
    // Level 0 is not "no change": the results fit a weight of level + 1 in 256. White towards
    // black gives 255 + (-255 >> 8) = 254, and level 255 weighs 256 and reaches the source
    // exactly.
    MixPixels32(d, 0, 0, 2, s, 0, 0, 2, 1, 1, 0, nullptr, 0, PIXFMT_ARGB32);
    EXPECT_EQ(d[0], Rgb(254, 254, 254));
    MixPixels32(d, 1, 0, 2, s, 1, 0, 2, 1, 1, 255, nullptr, 0, PIXFMT_ARGB32);
    EXPECT_EQ(d[1], Rgb(200, 100, 50));
    // Mask bits pick the source pixels that take part.
    uint32_t d2[2] = {0xFF010203, 0xFF010203}, s2[2] = {Rgb(9, 9, 9), Rgb(9, 9, 9)};
    // The top bit belongs to the first pixel, so 0x40 selects only the second. The skipped pixel
    // keeps even its alpha byte.
    uint8_t mask[2] = {0x40, 0};
    MixPixels32(d2, 0, 0, 2, s2, 0, 0, 2, 2, 1, 255, mask, 2, PIXFMT_ARGB32);
    EXPECT_EQ(d2[0], 0xFF010203u);
    EXPECT_EQ(d2[1], Rgb(9, 9, 9));
    uint16_t d16 = 0xFFFF, s16 = 0;
    MixPixels16(&d16, 0, 0, 1, &s16, 0, 0, 1, 1, 1, 0, nullptr, 0, PIXFMT_RGB16);
    EXPECT_EQ(d16, (30 << 11) | (62 << 5) | 30);
}

TEST(ColourFilters, InvertAndSolarize)
{
    uint32_t p[2] = {0x12345678u, 0xFF00FF00u};
    InvertPixels32(p, 2, 1, 2);
    // The whole word is complemented, alpha byte included, which is why a second pass restores the
    // pixel exactly.
    EXPECT_EQ(p[0], 0xEDCBA987u);
    InvertPixels32(p, 2, 1, 2);
    EXPECT_EQ(p[0], 0x12345678u);
    EXPECT_EQ(p[1], 0xFF00FF00u);
    uint16_t w = 0x8001;
    InvertPixels16(&w, 1, 1, 1);
    EXPECT_EQ(w, 0x7FFE);

    // Only channels strictly above the threshold are complemented, so 255 changes nothing.
    ExpectPixels32({{{0, 10, 200}, {0, 10, 200}}, {{255, 255, 0}, {255, 255, 0}}},
                   [](uint32_t *q) { SolarizePixels32(q, 1, 1, 1, PIXFMT_ARGB32, 255); });
    // A negative threshold counts as 0. Taken as it stands, -40 would also turn 0 into 255.
    ExpectPixels32({{{0, 10, 200}, {0, 245, 55}}, {{1, 255, 128}, {254, 0, 127}}},
                   [](uint32_t *q) { SolarizePixels32(q, 1, 1, 1, PIXFMT_ARGB32, -40); });
    // The boundary: 100 stays at threshold 100, and 101 becomes 255 - 101 = 154.
    ExpectPixels32({{{100, 101, 250}, {100, 154, 5}}},
                   [](uint32_t *q) { SolarizePixels32(q, 1, 1, 1, PIXFMT_ARGB32, 100); });
    // 16-bit: compared on 8-bit values, complemented on the fields.
    uint16_t s16 = (31 << 11) | (2 << 5) | 0;
    SolarizePixels16(&s16, 1, 1, 1, PIXFMT_RGB16, 0);
    // Red 31 becomes 0, green 2 becomes 63 - 2 = 61, and blue 0 is not above the threshold.
    EXPECT_EQ(s16, (0 << 11) | (61 << 5) | 0);
}

TEST(ColourFilters, GammaTables)
{
    uint8_t t[256];
    MakeGammaTable(t, 2.0);
    // Entries are 255 x (i / 255)^(1 / gamma) rounded to nearest: the square root for 64 gives
    // 127.75, stored as 128. Gamma 0 has no such power, and its table sends even 255 to 0.
    EXPECT_EQ(t[64], 128);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    MakeGammaTable(t, 0.0);
    EXPECT_EQ(t[255], 0);
    MakeGammaTable(t, 0.5);
    EXPECT_EQ(t[128], 64); // (128/255)^2 x 255 = 64.25

    BitMapPtr b = MakeFilled(3, 2, 0xFF406080);
    ASSERT_EQ(GammaBitMap(b.get(), 3, 2, 1.0, 1.0, 1.0), 0);
    EXPECT_EQ(RawPixel(b.get(), 0, 0), 0xFF406080u); // nothing touched, alpha byte kept
    // A negative gamma counts as 0 and blackens red; green at 1.0 passes through unchanged.
    ASSERT_EQ(GammaBitMap(b.get(), 2, 2, -3.0, 1.0, 2.0), 0);
    EXPECT_EQ(RawPixel(b.get(), 0, 0), Rgb(0, 0x60, 181)); // red through gamma 0, blue 128 -> 181
    EXPECT_EQ(RawPixel(b.get(), 2, 1), 0xFF406080u);       // outside the area
    EXPECT_EQ(GammaBitMap(nullptr, 1, 1, 2.0, 2.0, 2.0), ERR_LOCKBMAP);
    // A gamma that is not a number counts as 0.
    BitMapPtr n = MakeFilled(1, 1, 0xFF406080);
    // Comparisons with NAN are false, so a plain "gamma <= 0" check would let it through to the
    // table.
    ASSERT_EQ(GammaBitMap(n.get(), 1, 1, NAN, 1.0, 1.0), 0);
    EXPECT_EQ(RawPixel(n.get(), 0, 0), Rgb(0, 0x60, 0x80));
}

TEST(ColourFilters, ContrastCurve)
{
    // The largest channel sets the factor, and the others follow in proportion. With a largest
    // channel of 200 the factor is about 1.067: 200, 100, 50 give 213, 106, 53, and 30 gives 32.
    std::vector<Case> sharpen = {{{128, 128, 128}, {128, 128, 128}}, {{200, 100, 50}, {213, 106, 53}},
                                 {{10, 200, 30}, {10, 213, 32}},     {{0, 0, 0}, {0, 0, 0}},
                                 {{255, 255, 255}, {255, 255, 255}}, {{40, 60, 250}, {40, 60, 252}},
                                 {{250, 250, 10}, {252, 252, 10}}};
    // Softening works the same way with a factor of about 0.93 at 200: 100 gives 93 and 50 gives
    // 46.
    std::vector<Case> soften = {{{128, 128, 128}, {127, 127, 127}},
                                {{200, 100, 50}, {186, 93, 46}},
                                {{10, 200, 30}, {9, 186, 27}},
                                {{40, 60, 250}, {39, 59, 247}},
                                {{250, 250, 10}, {247, 247, 9}}};
    ExpectPixels32(sharpen, [](uint32_t *p) { ContrastPixels32(p, 1, 1, 1, PIXFMT_ARGB32, 1); });
    ExpectPixels32(soften, [](uint32_t *p) { ContrastPixels32(p, 1, 1, 1, PIXFMT_ARGB32, -1); });

    // Passes repeat the curve.
    BitMapPtr b = MakeFilled(2, 2, Rgb(200, 100, 50));
    ASSERT_EQ(ContrastBitMap(b.get(), 2, 2, 1, 2, nullptr), 0);
    // The first pass's result from the table above. The second pass starts from these whole
    // numbers, so the truncation between passes is part of the expected colour.
    int r = 213, g = 106, bl = 53;
    ContrastRGB(&r, &g, &bl, 1);
    EXPECT_EQ(RawPixel(b.get(), 1, 1), Rgb(r, g, bl));
}

TEST(ColourFilters, ModulateThroughHsl)
{
    // The percentages are in the order brightness, saturation, hue, with 100 meaning unchanged. A
    // hue of 130 turns by 0.3 x 180 = 54 degrees, taking (200, 100, 50) from 20 to 74 degrees. The
    // last case shows that the trip through HSL alone can cost a level: green 34 returns as 33.
    struct M {
        std::array<int, 3> in, pct, out;
    };
    // Hue 200 % turns half a circle; saturation 0 leaves the lightness.
    std::vector<M> cases = {{{255, 0, 0}, {100, 100, 200}, {0, 254, 255}},
                            {{255, 0, 0}, {100, 0, 100}, {127, 127, 127}},
                            {{200, 100, 50}, {150, 80, 100}, {219, 176, 155}},
                            {{200, 100, 50}, {100, 100, 130}, {164, 200, 49}},
                            {{12, 34, 56}, {100, 100, 100}, {12, 33, 56}}};
    for (const M &m : cases) {
        uint32_t p = 0xFF000000u | Rgb(m.in[0], m.in[1], m.in[2]);
        ModulateJob job{&p, 1, 1, 1, PIXFMT_ARGB32, m.pct[0], m.pct[1], m.pct[2]};
        ModulatePixels32(&job);
        EXPECT_EQ(p, Rgb(m.out[0], m.out[1], m.out[2])) << m.in[0] << "," << m.pct[0];
    }
    // 1.004 is still 100 %, yet every pixel goes through HSL and back.
    BitMapPtr b = MakeFilled(2, 1, 0xFF0C2238);
    ASSERT_EQ(ModulateBitMap(b.get(), 2, 1, 1.004, 1.0, 1.0), 0);
    EXPECT_EQ(RawPixel(b.get(), 1, 0), Rgb(12, 33, 56));
    BitMapPtr same = MakeFilled(1, 1, 0xFF0C2238);
    // Factors of exactly 1.0 skip the work altogether, so green stays 34 and the alpha byte
    // survives.
    ASSERT_EQ(ModulateBitMap(same.get(), 1, 1, 1.0, 1.0, 1.0), 0);
    EXPECT_EQ(RawPixel(same.get(), 0, 0), 0xFF0C2238u);
}

TEST(ColourFilters, SepiaKernelAndFrontEnd)
{
    // In the cases with threshold 204, red is the grey level plus 255 - 204: (200, 100, 50) has
    // grey 124 and gives 175. Black at 255 shows the floor under green and blue, 36.
    struct S {
        std::array<int, 3> in;
        int threshold;
        std::array<int, 3> out;
    };
    std::vector<S> cases = {
        {{128, 128, 128}, 204, {179, 145, 93}}, {{200, 100, 50}, 204, {175, 141, 90}},
        {{10, 20, 30}, 204, {69, 35, 29}},      {{255, 255, 255}, 80, {255, 255, 241}},
        {{0, 0, 0}, 255, {0, 36, 36}},          {{0, 0, 0}, 900, {0, 36, 36}}}; // limited to 255
    for (const S &s : cases) {
        uint32_t p = Rgb(s.in[0], s.in[1], s.in[2]);
        SepiaPixels32(&p, 1, 1, 1, PIXFMT_ARGB32, s.threshold);
        EXPECT_EQ(p, Rgb(s.out[0], s.out[1], s.out[2])) << s.in[0] << " " << s.threshold;
    }
    // One colour: sepia, normalize (no change, one grey level) and one sharpening pass.
    BitMapPtr b = MakeFilled(3, 3, Rgb(200, 100, 50));
    ASSERT_EQ(SepiaBitMap(b.get(), 3, 3, 204), 0);
    // The sepia result for this colour in the table above; only the sharpening is left to apply.
    int r = 175, g = 141, bl = 90;
    ContrastRGB(&r, &g, &bl, 1);
    EXPECT_EQ(RawPixel(b.get(), 2, 2), Rgb(r, g, bl));
}

TEST(ColourFilters, NormalizeStretchesGreyLevels)
{
    // Grey pixels 0..99; their truncated grey values put low at 1 and high at 97.
    std::vector<uint32_t> px(100);
    for (int i = 0; i < 100; i++)
        px[i] = 0xFF000000u | Rgb(i, i, i);
    BitMapPtr b = MakeBitMap(10, 10, px);
    ASSERT_EQ(NormalizeBitMap(b.get(), 10, 10, nullptr), 0);
    struct {
        int in, out;
    } table[] = {{0, 0}, {1, 0}, {2, 2}, {3, 5}, {50, 130}, {96, 252}, {97, 255}, {99, 255}};
    // Levels from low to high stretch over 0..255, rounded down: 50 gives 49 x 255 / 96 = 130.
    // Levels below 1 clamp to 0 and those above 97 to 255.
    for (auto t : table)
        EXPECT_EQ(RawPixel(b.get(), t.in % 10, t.in / 10), Rgb(t.out, t.out, t.out)) << t.in;

    // One colour: low equals high and nothing changes, alpha byte included.
    BitMapPtr flat = MakeFilled(4, 4, 0xFF336699);
    // The stretch would divide by high - low, which is 0 here, so this case must be caught first.
    ASSERT_EQ(NormalizeBitMap(flat.get(), 4, 4, nullptr), 0);
    EXPECT_EQ(RawPixel(flat.get(), 3, 3), 0xFF336699u);

    uint32_t histogram[256] = {};
    histogram[10] = 5;
    histogram[200] = 5;
    int low, high;
    // Half of the ten pixels lie at each level; the bounds must land on levels in use and pass
    // over the empty ones between.
    HistogramBounds(histogram, 10, 0, 9, &low, &high);
    EXPECT_EQ(low, 10);
    EXPECT_EQ(high, 200);
}

TEST(ColourFilters, ReplaceColorsChains)
{
    // Pairs of old and new colour. The -1 stands where a third old colour would be and ends the
    // list; there is no entry after it to read.
    const int32_t list[] = {0xA, 0xB, 0xB, 0xC, -1};
    uint32_t p[3] = {0xA, 0xB, 0xD};
    ReplaceColors32(p, 3, 1, list, 3, 0xFFFFFFFF);
    // Pairs apply in turn to the result so far, so 0xA becomes 0xB and then 0xC within one call.
    EXPECT_EQ(p[0], 0xCu);
    EXPECT_EQ(p[1], 0xCu);
    EXPECT_EQ(p[2], 0xDu);
    uint32_t masked = 0xFF00000A;
    // The mask hides the alpha byte from the comparison, and the replacement is stored whole, so
    // 0xFF is gone afterwards. A count of 1 still runs both pairs, as 0xA arrives at 0xC: it acts
    // as the index of the last pair, not their number.
    ReplaceColors32(&masked, 1, 1, list, 1, 0x00FFFFFF);
    EXPECT_EQ(masked, 0xCu);
    uint16_t q[2] = {0xA, 0xE};
    ReplaceColors16(q, 2, 1, list, 2);
    EXPECT_EQ(q[0], 0xC);
    EXPECT_EQ(q[1], 0xE);
}

TEST(ColourFilters, KeyColourMasks)
{
    // The key's alpha byte never matters.
    BitMapPtr b = MakeBitMap(3, 1, {0xFF102030, 0x00102030, 0xFF102031});
    // Bits are clear where the pixel matches the key and set elsewhere. The result is a new
    // bitmap, which BitMapPtr takes over.
    BitMapPtr m(MaskFromKeyColor(b.get(), 3, 1, 0x7F102030));
    ASSERT_TRUE(m);
    EXPECT_FALSE(Bit(m.get(), 0, 0));
    EXPECT_FALSE(Bit(m.get(), 1, 0));
    EXPECT_TRUE(Bit(m.get(), 2, 0));
    EXPECT_EQ(MaskFromKeyColor(nullptr, 3, 1, 0), nullptr);
}

TEST(ColourFilters, KeyColourMasksInOtherFormats)
{
    for (int format : {PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32}) {
        PixelFormatScope scope(format);
        BitMapPtr b = MakeBitMap(2, 1, {0xFF102030, 0xFF102031});
        // The key is given as ARGB in these formats too. The second pixel differs only in the
        // lowest bit of blue, so the match must be exact.
        BitMapPtr m(MaskFromKeyColor(b.get(), 2, 1, 0x00102030));
        ASSERT_TRUE(m) << format;
        EXPECT_FALSE(Bit(m.get(), 0, 0)) << format;
        EXPECT_TRUE(Bit(m.get(), 1, 0)) << format;
    }
    // 16 bits: every colour that rounds to the key's value matches.
    PixelFormatScope scope(PIXFMT_RGB16);
    BitMapPtr b = MakeBitMap(3, 1, {0xFF102030, 0xFF132333, 0xFF182030});
    // The key's fields are 0x14 >> 3 = 2, 0x22 >> 2 = 8 and 0x34 >> 3 = 6. The first two pixels
    // reduce to the same 2, 8, 6, while the third has red 0x18 >> 3 = 3.
    BitMapPtr m(MaskFromKeyColor(b.get(), 3, 1, 0x00142234));
    ASSERT_TRUE(m);
    EXPECT_FALSE(Bit(m.get(), 0, 0));
    EXPECT_FALSE(Bit(m.get(), 1, 0));
    EXPECT_TRUE(Bit(m.get(), 2, 0));
}

// Every front-end gives the same colours in each 32-bit order and leaves 3-byte formats alone.
TEST(ColourFilters, FrontEndsOverPixelFormats)
{
    std::vector<uint32_t> px = {0xFF102030, 0xFFC86432, 0xFF0A0B0C, 0xFFFFFFFF};
    // The areas differ on purpose: grey covers the first row only, and the tint rectangle is cut
    // to pixel (1, 1). The filters build on each other, so their order must stay the same for both
    // bitmaps.
    auto run = [](BitMap *b) {
        EXPECT_EQ(GrayBitMap(b, 2, 1, 0, nullptr), 0);
        EXPECT_EQ(SolarizeBitMap(b, 2, 2, 100), 0);
        EXPECT_EQ(ContrastBitMap(b, 2, 2, 0, 1, nullptr), 0);
        EXPECT_EQ(ModulateBitMap(b, 2, 2, 1.2, 0.5, 1.5), 0);
        EXPECT_EQ(TintBitMap(b, 1, 1, 5, 5, 0xFF0000, 100), 0);
        EXPECT_EQ(InvertBitMap(b, 99, 99, nullptr), 0); // limited to the bitmap
    };
    // The reference is made before any scope, in the default format, and is compared without the
    // alpha byte.
    BitMapPtr ref = MakeBitMap(2, 2, px);
    run(ref.get());
    for (int format : {PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32}) {
        PixelFormatScope scope(format);
        BitMapPtr b = MakeBitMap(2, 2, px);
        run(b.get());
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(Pixel32ToARGB(format, RawPixel(b.get(), i % 2, i / 2)) & 0xFFFFFF,
                      RawPixel(ref.get(), i % 2, i / 2) & 0xFFFFFF)
                << format << " " << i;
    }
    PixelFormatScope scope(PIXFMT_RGB24);
    BitMapPtr b = MakeBitMap(2, 2);
    ASSERT_TRUE(b);
    BitMapLock lock{};
    ASSERT_TRUE(LockBitMapPixels(b.get(), 0, &lock));
    ASSERT_EQ(lock.bytesPerPixel, 3);
    auto *bytes = static_cast<uint8_t *>(lock.pixels);
    // Covers whole rows with their padding, so a stray write beyond the visible pixels is noticed
    // too.
    size_t size = size_t(lock.rowLength) * 3 * 2;
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> before(bytes, bytes + size);
    UnlockBitMapPixels(&lock);
    // The front ends must still return 0 for a format they do not handle; run checks that as well.
    run(b.get());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), before);
}

TEST(ColourFilters, SixteenBitFrontEnds)
{
    PixelFormatScope scope(PIXFMT_RGB16);
    BitMapPtr b = MakeBitMap(2, 1, {0xFF808080, 0xFF102030});
    ASSERT_EQ(RawPixel(b.get(), 0, 0), Rgb16(128, 128, 128));
    // 128 survives the cut to 5 and 6 bits unchanged, so its grey is 127 here as in 32 bits.
    ASSERT_EQ(GrayBitMap(b.get(), 2, 1, 1, nullptr), 0);
    EXPECT_EQ(RawPixel(b.get(), 0, 0), 0u); // grey 127 is black in black-and-white mode
    ASSERT_EQ(InvertBitMap(b.get(), 2, 1, nullptr), 0);
    EXPECT_EQ(RawPixel(b.get(), 0, 0), 0xFFFFu);
}

TEST(ColourFilters, MixBitMapsPaths)
{
    BitMapPtr d = MakeFilled(4, 4, 0xFFFFFFFF), s = MakeFilled(4, 4, 0xFF000000);
    // Rectangles reaching outside either bitmap are cut to it.
    ASSERT_EQ(MixBitMaps(d.get(), s.get(), nullptr, 2, 2, 0, 0, 10, 10, 0, nullptr, 0, 0), 0);
    // The 10 x 10 area starting at (2, 2) is cut to 2 x 2. Level 0 moves white one step, which is
    // enough to tell mixed pixels from untouched ones.
    EXPECT_EQ(RawPixel(d.get(), 3, 3), Rgb(254, 254, 254));
    EXPECT_EQ(RawPixel(d.get(), 1, 1), 0xFFFFFFFFu);
    // The alpha path blends through the source alpha scaled by the level.
    BitMapPtr a(NewAlphaChannel(4, 4, 1, nullptr, 0));
    FillAlphaRect(a.get(), 0, 0, 4, 4, 255);
    BitMapPtr d2 = MakeFilled(4, 4, 0xFFFFFFFF);
    ASSERT_EQ(MixBitMaps(d2.get(), s.get(), nullptr, 0, 0, 0, 0, 4, 4, 128, a.get(), 4, 4), 0);
    EXPECT_EQ(RawPixel(d2.get(), 0, 0) & 0xFFFFFF, Rgb(127, 127, 127)); // 255 + floor(128 x -255 / 256)
    EXPECT_EQ(MixBitMaps(nullptr, s.get(), nullptr, 0, 0, 0, 0, 1, 1, 0, nullptr, 0, 0), ERR_LOCKBMAP);
}
