/*
 * Checks pixel blending, copying, filling, masking, tiling, mixing and read-back against values
 * worked out by hand or by a slower reference. Some tests call the kernels on plain arrays with
 * explicit row lengths, while the others build bitmaps with the support helpers and read them back
 * as raw words or through the pixel reader. The pixel format is shared state: a PixelFormatScope
 * sets it for the bitmaps made after it, and tests without one count on 32-bit ARGB words. Buffers
 * returned by the ARGB read-back belong to the caller and go back through MemFree.
 */
#include "common/memory.h"
#include "gfx/blit/blit.h"
#include "gfx/filters/filters.h"
#include "gfx/gfx_test_support.h"
#include "gfx/kernels/pixel_kernels.h"

#include <cstring>
#include <vector>

// Coverage 128 moves each channel halfway, rounding down: 0 towards 255 gives 127 (0x7F), and 200
// towards 100 gives 150 (0x96). The top byte of a blended word comes out as 0, whatever source and
// destination held there.
TEST(BlendKernels, ModeZeroArithmetic)
{
    uint32_t src[2] = {0xFFFFFFFF, 0x00646464}, dst[2] = {0xFF000000, 0x00C8C8C8};
    uint8_t alpha[2] = {128, 128};
    BlendAlphaPixels(src, 0, 0, dst, 0, 0, 2, 1, 2, 2, alpha, 2, nullptr, 0, PIXFMT_ARGB32, 4, 0);
    EXPECT_EQ(dst[0], 0x007F7F7Fu);
    EXPECT_EQ(dst[1], 0x00969696u);
    // The two end values are not blended. Coverage 0 leaves the destination word alone, and 255
    // copies the source word whole, so its top byte 0xBB survives where a blend would have cleared
    // it.
    uint8_t ends[2] = {0, 255};
    uint32_t d2[2] = {1, 2}, s2[2] = {0xAA000003, 0xBB000004};
    BlendAlphaPixels(s2, 0, 0, d2, 0, 0, 2, 1, 2, 2, ends, 2, nullptr, 0, PIXFMT_ARGB32, 4, 0);
    EXPECT_EQ(d2[0], 1u);
    EXPECT_EQ(d2[1], 0xBB000004u);
}

// The vectorised ARGB row and the per-format path agree on every alpha value.
TEST(BlendKernels, FastPathMatchesGeneralPath)
{
    // One pixel for each possible coverage value, with ref keeping the destination as it was
    // before the blend overwrites dst.
    uint32_t src[256], dst[256], ref[256];
    uint8_t alpha[256];
    for (int i = 0; i < 256; i++) {
        src[i] = 0x11000000u * (i & 15) + uint32_t(i) * 0x010307u;
        dst[i] = ref[i] = 0xFFFFFFFFu - uint32_t(i) * 0x030501u;
        alpha[i] = static_cast<uint8_t>(i);
    }
    BlendAlphaPixels(src, 0, 0, dst, 0, 0, 256, 1, 256, 256, alpha, 256, nullptr, 0, PIXFMT_ARGB32, 4, 0);
    for (int i = 0; i < 256; i++) {
        // The ends follow the leave-alone and copy-whole rules, so BlendARGB serves as the
        // reference only for 1 to 254.
        uint32_t expected = i == 0 ? ref[i] : i == 255 ? src[i] : BlendARGB(ref[i], src[i], i);
        ASSERT_EQ(dst[i], expected) << i;
    }
}

// Mode 2 takes a second coverage plane, t, for the destination. Where that is 0 there is nothing
// beneath to mix with, so the source colour arrives undimmed although its own coverage is only
// 128.
TEST(BlendKernels, CompositeOverDestinationAlpha)
{
    uint32_t src = 0x00C86432, dst = 0x00102030;
    uint8_t a = 128, t = 0;
    BlendAlphaPixels(&src, 0, 0, &dst, 0, 0, 1, 1, 1, 1, &a, 1, &t, 1, PIXFMT_ARGB32, 4, 2);
    EXPECT_EQ(dst, 0x00C86432u);
    // The same rule in 16 bits: pure red 0xF800 replaces pure blue 0x001F completely.
    uint16_t s16 = 0xF800, d16 = 0x001F;
    BlendAlphaPixels(&s16, 0, 0, &d16, 0, 0, 1, 1, 1, 1, &a, 1, &t, 1, PIXFMT_RGB16, 2, 2);
    EXPECT_EQ(d16, 0xF800);
    uint8_t half = 255;
    uint32_t d3 = 0x00000000;
    // An opaque destination brings the ordinary mix back. Over black, 200, 100 and 50 become 100,
    // 50 and 25.
    t = 255;
    a = 128;
    BlendAlphaPixels(&src, 0, 0, &d3, 0, 0, 1, 1, 1, 1, &a, 1, &t, 1, PIXFMT_ARGB32, 4, 2);
    // v = 127 x 255 -> 127, w = 255: each channel (S x 128 + 127) / 255.
    EXPECT_EQ(d3,
              ((200u * 128 + 127) / 255 << 16) | ((100u * 128 + 127) / 255 << 8) | ((50u * 128 + 127) / 255));
    (void)half;
}

TEST(Blits, CopiesFillsAndMasks)
{
    // Each pixel carries its own index, so the one at (x, y) holds 10 * y + x and a wrong source
    // position shows up as a wrong number.
    std::vector<uint32_t> pixels(30);
    for (int i = 0; i < 30; i++)
        pixels[size_t(i)] = 0xFF000000u | uint32_t(i);
    BitMapPtr src = MakeBitMap(10, 3, pixels), dst = MakeFilled(10, 3, 0);
    // The source corner (2, 1) holds 12 (0x0C). The last copied pixel comes from (6, 2) and holds
    // 26 (0x1A), and column 5 of the destination must stay 0.
    CopyBitMapRect(src.get(), 2, 1, dst.get(), 0, 0, 5, 2);
    EXPECT_EQ(RawPixel(dst.get(), 0, 0), 0xFF00000Cu);
    EXPECT_EQ(RawPixel(dst.get(), 4, 1), 0xFF00001Au);
    EXPECT_EQ(RawPixel(dst.get(), 5, 0), 0u);

    BitMapPtr mask(NewMask(src.get(), 10, 3, 1, nullptr, 0));
    // Sets columns 0, 3, 6 and 9 in mask row 2 only.
    for (int x = 0; x < 10; x += 3)
        WriteBitMapPixel(mask.get(), x, 2, MASKVISIBLE, 1);
    BitMapPtr out = MakeFilled(10, 3, 7);
    // The blit starts at source column 1, and the mask is read at source coordinates, so
    // destination x shows through where x + 1 is a multiple of 3. The first hit is x = 2, holding
    // 23; the rest keep the fill value 7.
    BltBitMapMasked(src.get(), 1, 2, out.get(), 0, 0, 9, 1, mask.get());
    for (int x = 0; x < 9; x++)
        EXPECT_EQ(RawPixel(out.get(), x, 0), (x + 1) % 3 == 0 ? 0xFF000000u | (21 + x) : 7u);

    // The fill drops the top byte of the colour, so 0x80123456 is stored as 0x00123456.
    FillBitMapRect(out.get(), 1, 1, 2, 2, 0x80123456);
    EXPECT_EQ(RawPixel(out.get(), 1, 1), 0x00123456u);
    EXPECT_EQ(RawPixel(out.get(), 0, 1), 7u);
    FillBitMapThroughMask(mask.get(), 0, 2, out.get(), 0, 0, 4, 1, 0xABCDEF, nullptr, 0);
    EXPECT_EQ(RawPixel(out.get(), 0, 0), 0xABCDEFu);
    EXPECT_EQ(RawPixel(out.get(), 3, 0), 0xABCDEFu);
}

// Masked copies starting at every bit offset match a bit-by-bit reference.
TEST(Blits, MaskedCopyAtEveryBitOffset)
{
    // Start offsets 0 to 8 cover each bit position in a byte and the step into the next one.
    // Widths go from 0 in steps of 7, so runs also end in the middle of a byte.
    const int w = 40;
    std::vector<uint32_t> src(w), mask(8);
    // Whole set and whole clear bytes stand next to mixed ones, so both long runs and single bits
    // are met. Six bytes give 48 bits, enough for the 40 columns.
    uint8_t bits[6] = {0xF0, 0xFF, 0x00, 0x5A, 0xFF, 0x81};
    // Source values start at 1, so that a copied pixel can't be mistaken for an untouched 0.
    for (int i = 0; i < w; i++)
        src[size_t(i)] = uint32_t(i + 1);
    for (int sx = 0; sx < 9; sx++)
        for (int width = 0; width + sx <= w; width += 7) {
            std::vector<uint32_t> dst(w, 0);
            CopyPixelRectMasked(src.data(), sx, 0, dst.data(), 0, 0, width, 1, w, w, bits, 6, 4);
            for (int j = 0; j < w; j++) {
                // Past the width nothing may be written, even where the mask has bits set.
                bool on = j < width && MaskBit(bits, sx + j);
                ASSERT_EQ(dst[size_t(j)], on ? src[size_t(sx + j)] : 0u) << sx << " " << width << " " << j;
            }
        }
}

TEST(Blits, AlphaChannelModes)
{
    BitMapPtr dst = MakeFilled(4, 1, 0x00000000);
    BitMapPtr a(NewAlphaChannel(4, 1, 1, nullptr, 0));
    const uint8_t cov[4] = {0, 32, 64, 16};
    for (int x = 0; x < 4; x++)
        AlphaAt(a.get(), x, 0) = cov[x];
    // In mode 4 a coverage of 64 already paints the full colour. 32 gives 127 (0x7F) per channel
    // and 16 gives 63 (0x3F).
    BltAlphaChannel(a.get(), 0, 0, dst.get(), 0, 0, 4, 1, 0xFFFFFF, 4, nullptr, 255, nullptr, 0, nullptr,
                    nullptr, 0);
    EXPECT_EQ(RawPixel(dst.get(), 0, 0), 0u);
    EXPECT_EQ(RawPixel(dst.get(), 1, 0), 0x7F7F7Fu);
    EXPECT_EQ(RawPixel(dst.get(), 2, 0), 0xFFFFFFu);
    EXPECT_EQ(RawPixel(dst.get(), 3, 0), 0x3F3F3Fu);

    BitMapPtr q(NewAlphaChannel(4, 1, 1, nullptr, 0));
    AlphaAt(q.get(), 1, 0) = 100;
    BitMapPtr d2 = MakeFilled(4, 1, 0);
    // Mode 2 with a destination alpha channel updates that channel as well as the colours.
    BltAlphaChannel(a.get(), 0, 0, d2.get(), 0, 0, 4, 1, 0x0000FF, 2, q.get(), 255, nullptr, 0, nullptr,
                    nullptr, 0);
    EXPECT_EQ(AlphaAt(q.get(), 0, 0), 0);
    // The existing alpha moves towards the new coverage by coverage / 256 of the gap: 32 * -68 is
    // -2176, which shifts down to -9, so 100 becomes 91.
    EXPECT_EQ(AlphaAt(q.get(), 1, 0), 100 + ((32 * (32 - 100)) >> 8));
    EXPECT_EQ(AlphaAt(q.get(), 2, 0), 64);
    // The destination alpha was 0 here, so the colour is taken whole although the coverage is only
    // 64.
    EXPECT_EQ(RawPixel(d2.get(), 2, 0), 0xFFu);
    // With no destination bitmap the call only has to return.
    BltAlphaChannel(a.get(), 0, 0, nullptr, 0, 0, 4, 1, 0, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0);
}

TEST(Blits, PixelsAndMaskPixels)
{
    // Nine columns put pixel 8 into the second byte of the mask row. Writing it twice with MASKXOR
    // must set it and then clear it again.
    BitMapPtr m(NewMask(nullptr, 9, 1, 1, nullptr, 0));
    WriteBitMapPixel(m.get(), 8, 0, MASKXOR, 1);
    EXPECT_EQ(ReadBitMapPixel(m.get(), 8, 0, 1), 1u);
    WriteBitMapPixel(m.get(), 8, 0, MASKXOR, 1);
    EXPECT_EQ(ReadBitMapPixel(m.get(), 8, 0, 1), 0u);
    BitMapPtr b = MakeFilled(3, 3, 0);
    WriteBitMapPixel(b.get(), 1, 2, 0xFF112233, 0);
    EXPECT_EQ(ReadBitMapPixel(b.get(), 1, 2, 0), 0x112233u);
    DrawBitMapLine(b.get(), 0, 0, 2, 2, 0x445566);
    EXPECT_EQ(ReadBitMapPixel(b.get(), 1, 1, 0), 0x445566u);
}

TEST(Blits, TilesStartAtTheNormalisedOffset)
{
    std::vector<uint32_t> tile(100);
    for (int i = 0; i < 100; i++)
        tile[size_t(i)] = uint32_t(i);
    // Offsets below zero and beyond one tile have to fold into 0 to 9: -3, 7, 17 and -23 all start
    // at column 7, and both 10 and -10 at column 0.
    for (int offset : {-3, 7, 17, -10, 10, -23}) {
        std::vector<uint32_t> out(25 * 2, 0xDEAD);
        TileBitMap(out.data(), 0, 0, 25, 2, tile.data(), offset, 0, 10, 10, 1, 10);
        int start = ((offset % 10) + 10) % 10;
        for (int x = 0; x < 25; x++)
            EXPECT_EQ(out[size_t(x)], uint32_t((start + x) % 10)) << offset << " " << x;
    }
    BitMapPtr texture = MakeBitMap(10, 10, tile), dst = MakeFilled(12, 3, 0);
    // The bitmap version starts at column 7 too. Column 3 wraps round to tile column 0, and (11,
    // 2) reads tile column 18 % 10 = 8 in row 2, which holds 28.
    TileBitMap(dst.get(), 0, 0, 12, 3, texture.get(), -3, 0, 10, 10, 0, 0);
    EXPECT_EQ(RawPixel(dst.get(), 0, 0), 7u);
    EXPECT_EQ(RawPixel(dst.get(), 3, 0), 0u);
    EXPECT_EQ(RawPixel(dst.get(), 11, 2), 28u);
}

TEST(Blits, ReadBackIntoARGB)
{
    BitMapPtr b = MakeBitMap(2, 1, {0x00112233, 0x80445566});
    // Without mask or alpha channel, and with -1 for the key colour, the top byte of each word is
    // replaced by 0xFF.
    uint32_t *plain = BitMapToARGB(b.get(), 0, 0, 2, 1, nullptr, nullptr, -1, 0, 0);
    EXPECT_EQ(plain[0], 0xFF112233u);
    EXPECT_EQ(plain[1], 0xFF445566u);
    MemFree(plain);
    BitMapPtr m(NewMask(b.get(), 2, 1, 1, nullptr, 0));
    WriteBitMapPixel(m.get(), 1, 0, MASKVISIBLE, 1);
    // A pixel hidden by the mask turns into the key colour, while a visible one keeps its stored
    // word, top byte 0x80 included.
    uint32_t *keyed = BitMapToARGB(b.get(), 0, 0, 2, 1, m.get(), nullptr, 0x00FF00FF, 0, 0);
    EXPECT_EQ(keyed[0], 0x00FF00FFu);
    EXPECT_EQ(keyed[1], 0x80445566u);
    MemFree(keyed);
    // Here the mask becomes the alpha byte instead: 0 where hidden, 0xFF where visible, with the
    // colour kept in both cases.
    uint32_t *masked = BitMapToARGBWithAlpha(b.get(), m.get(), nullptr, 2, 1);
    EXPECT_EQ(masked[0], 0x00112233u);
    EXPECT_EQ(masked[1], 0xFF445566u);
    MemFree(masked);
    BitMapPtr a(NewAlphaChannel(2, 1, 1, nullptr, 0));
    AlphaAt(a.get(), 1, 0) = 9;
    // With an alpha channel, coverage 0 yields the key colour and any other coverage, 9 here,
    // becomes the top byte.
    uint32_t *alpha = BitMapToARGB(b.get(), 0, 0, 2, 1, nullptr, a.get(), 0x00ABCDEF, 0, 0);
    EXPECT_EQ(alpha[0], 0x00ABCDEFu);
    EXPECT_EQ(alpha[1], 0x09445566u);
    MemFree(alpha);
    // A rectangle of zero width gives a null pointer, so there is nothing to free.
    EXPECT_EQ(ReadBitMapRectARGB(b.get(), 0, 0, 0, 1, 0), nullptr);
}

TEST(Blits, ReadBackOfEveryFormat)
{
    for (int f : {PIXFMT_RGB16, PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32, PIXFMT_RGB15PC, PIXFMT_BGR24}) {
        PixelFormatScope scope(f);
        BitMapPtr b = MakeBitMap(2, 1);
        WriteBitMapPixel(b.get(), 1, 0, 0xC0804020, 0);
        uint32_t *argb = ReadBitMapRectARGB(b.get(), 0, 0, 2, 1, 0);
        // Narrow formats lose low bits, so the expected value makes the same trip into the format
        // and back instead of being the original colour.
        EXPECT_EQ(argb[1], PixelFormatToARGB(ARGBToPixelFormat(0xC0804020, f, 0), f, 0)) << f;
        MemFree(argb);
    }
}

TEST(Blits, TwentyFourBitBitMapsAreLeftAlone)
{
    PixelFormatScope scope(PIXFMT_RGB24);
    BitMapPtr a = MakeBitMap(4, 2), b = MakeBitMap(4, 2);
    BitMapLock lock{};
    ASSERT_TRUE(LockBitMapPixels(b.get(), 0, &lock));
    // Fills the memory with a pattern that neither the white fill nor the copy would leave behind.
    // The row length counts pixels, hence the factor 3 for bytes and 2 for rows.
    std::memset(lock.pixels, 0x5A, size_t(lock.rowLength) * 3 * 2);
    FillBitMapRect(b.get(), 0, 0, 4, 2, 0xFFFFFF);
    CopyBitMapRect(a.get(), 0, 0, b.get(), 0, 0, 4, 2);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(static_cast<uint8_t *>(lock.pixels)[i], 0x5A);
}

TEST(Blits, SixteenBitBlends)
{
    PixelFormatScope scope(PIXFMT_BGR16PC);
    BitMapPtr s = MakeFilled(2, 1, 0xFFFFFF), d = MakeFilled(2, 1, 0);
    BitMapPtr a(NewAlphaChannel(2, 1, 1, nullptr, 0));
    AlphaAt(a.get(), 0, 0) = 128;
    AlphaAt(a.get(), 1, 0) = 255;
    BltBitMapAlpha(s.get(), 0, 0, d.get(), 0, 0, 2, 1, a.get());
    EXPECT_EQ(
        ReadBitMapPixel(d.get(), 0, 0, 0),
        PixelFormatToARGB(RGB16ToPixel16(PIXFMT_BGR16PC, (15 << 11) | (31 << 5) | 15), PIXFMT_BGR16PC, 0));
    // Full coverage gives white, which reads back as 0xF8FCF8 because the low bits missing from
    // the format are returned as zeros.
    EXPECT_EQ(ReadBitMapPixel(d.get(), 1, 0, 0), 0xF8FCF8u);
}

namespace
{

std::vector<uint32_t> Words(BitMap *bitmap)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < bitmap->height; y++)
        for (int x = 0; x < bitmap->width; x++)
            out.push_back(RawPixel(bitmap, x, y));
    return out;
}

// The sequence depends on the seed alone, so two calls with equal arguments give equal pictures.
// The top bytes are noise too, which makes a stray change there visible.
BitMapPtr Noise(int width, int height, uint32_t seed)
{
    std::vector<uint32_t> argb(size_t(width) * height);
    for (auto &p : argb)
        p = seed = seed * 1664525u + 1013904223u;
    return MakeBitMap(width, height, argb);
}

} // namespace

// The mix straight into a third bitmap leaves there, word for word, what copying the upper
// picture into it and mixing the lower one in with MixBitMaps leaves; it declines, writing
// nothing, where that cannot hold: a rectangle past a picture or the destination, a
// destination that is one of the pictures, a level out of range, 16-bit pixels.
TEST(Blits, MixIntoAThirdBitMapIsCopyThenMix)
{
    BitMapPtr under = Noise(40, 30, 1), over = Noise(40, 30, 2);
    for (int level : {0, 1, 100, 128, 254, 255}) {
        // Both targets start as the same noise, so comparing them whole also proves that nothing
        // outside the rectangle was touched.
        BitMapPtr got = Noise(50, 40, 3), want = Noise(50, 40, 3);
        ASSERT_TRUE(MixBitMapsInto(under.get(), over.get(), 3, 2, got.get(), 7, 9, 33, 28, level));
        CopyBitMapRect(over.get(), 3, 2, want.get(), 7, 9, 33, 28);
        // The level is the share of the upper picture. Mixing the lower one in afterwards
        // therefore takes 255 - level, so level 255 adds nothing of it.
        ASSERT_EQ(
            MixBitMaps(want.get(), under.get(), nullptr, 7, 9, 3, 2, 33, 28, 255 - level, nullptr, 0, 0), 0);
        EXPECT_EQ(Words(got.get()), Words(want.get())) << level;
    }
    struct Refusal {
        const char *why;
        int sx, sy, dx, dy, width, height, level;
        bool intoUnder;
    };
    // Each row breaks one rule: 10 + 31 passes the picture width of 40, while 20 + 31 and 15 + 26
    // pass the 50 x 40 destination although 31 x 26 fits the pictures.
    const Refusal refusals[] = {
        {"past the pictures", 10, 0, 0, 0, 31, 30, 100, false},
        {"past the destination", 0, 0, 20, 15, 31, 26, 100, false},
        {"negative position", -1, 0, 0, 0, 10, 10, 100, false},
        {"level above 255", 0, 0, 0, 0, 10, 10, 256, false},
        {"negative level", 0, 0, 0, 0, 10, 10, -1, false},
        {"into a picture", 0, 0, 0, 0, 10, 10, 100, true},
    };
    for (const Refusal &r : refusals) {
        BitMapPtr target = Noise(50, 40, 4);
        BitMap *destination = r.intoUnder ? under.get() : target.get();
        const std::vector<uint32_t> before = Words(destination);
        EXPECT_FALSE(MixBitMapsInto(under.get(), over.get(), r.sx, r.sy, destination, r.dx, r.dy, r.width,
                                    r.height, r.level))
            << r.why;
        EXPECT_EQ(Words(destination), before) << r.why;
    }
    // The two pictures were made before this scope, so only the target is a 16-bit bitmap.
    PixelFormatScope narrow(PIXFMT_RGB16);
    BitMapPtr narrowTarget = MakeFilled(40, 30, 0xFF102030);
    const std::vector<uint32_t> before = Words(narrowTarget.get());
    EXPECT_FALSE(MixBitMapsInto(under.get(), over.get(), 0, 0, narrowTarget.get(), 0, 0, 10, 10, 100));
    EXPECT_EQ(Words(narrowTarget.get()), before);
}
