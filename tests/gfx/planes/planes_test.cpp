/*
 * These tests check drawing and combining on one-bit mask planes and one-byte alpha planes. They
 * build small planes in memory, mostly through Mask and Alpha, run the operation on them and read
 * single pixels back with Bit or AlphaAt. Expected results are either short literal tables or a
 * plain per-pixel rule evaluated beside the call, so that code working on whole bytes is held to
 * the simple definition. No state passes from one test to another.
 */
#include "gfx/gfx_test_support.h"
#include "gfx/planes/planes.h"

#include <cstring>
#include <vector>

namespace
{

// Callers rely on a new mask starting with its bits clear: FillModes XORs a range first and
// expects set bits inside it and nowhere else.
BitMapPtr Mask(int w, int h)
{
    return BitMapPtr(NewMask(nullptr, w, h, 1, nullptr, 0));
}

// The fill is written explicitly, so start values don't depend on what the allocation leaves in
// the plane.
BitMapPtr Alpha(int w, int h, int fill = 0)
{
    BitMapPtr a(NewAlphaChannel(w, h, 1, nullptr, 0));
    FillAlphaRect(a.get(), 0, 0, w, h, fill);
    return a;
}

} // namespace

TEST(MaskPlanes, FillModes)
{
    BitMapPtr m = Mask(20, 2);
    // The numbers are x, y, width and height: 3 and 10 cover columns 3 to 12, which start inside
    // the first byte and end inside the second.
    FillMaskRect(m.get(), 3, 0, 10, 2, MASKXOR);
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(Bit(m.get(), x, 1), x >= 3 && x < 13) << x;
    // XOR over the same rectangle undoes itself, which also hands a clear mask to the steps below.
    FillMaskRect(m.get(), 3, 0, 10, 2, MASKXOR);
    for (int x = 0; x < 20; x++)
        EXPECT_FALSE(Bit(m.get(), x, 0));
    FillMaskRect(m.get(), 0, 0, 20, 1, MASKOR);
    FillMaskRect(m.get(), 5, 0, 2, 1, MASKINVISIBLE);
    // ANDing with a filled rectangle keeps what is there: bit 4 stays set and bit 5, cleared just
    // before, stays clear.
    FillMaskRect(m.get(), 0, 0, 20, 1, MASKAND);
    EXPECT_TRUE(Bit(m.get(), 4, 0));
    EXPECT_FALSE(Bit(m.get(), 5, 0));
}

// Every start bit and width inside and across bytes, each mode, against the rule applied
// bit by bit; the bits outside the rectangle keep their pattern.
TEST(MaskPlanes, FillsMatchTheBitRuleAtAnyOffsetAndWidth)
{
    // The furthest column reached is 16 + 29 - 1 = 44, inside the 64 columns, so this sweep tests
    // bit offsets and not clipping. Width 0 must change nothing.
    for (int mode : {MASKVISIBLE, MASKVANILLACOPY, MASKOR, MASKINVISIBLE, MASKXOR, MASKAND})
        for (int x = 0; x < 17; x++)
            for (int width = 0; width < 30; width++) {
                BitMapPtr m = Mask(64, 3);
                // The pattern sets two bits in every five, and as 64 is no multiple of 5 it shifts
                // from row to row. Rows are found through PlaneBpr because a row may be longer
                // than its pixels need.
                for (int i = 0; i < 64 * 3; i++)
                    if ((i * 7) % 5 < 2)
                        SetMaskBit(PlaneBytes(m.get()) + (i / 64) * PlaneBpr(m.get()), i % 64);
                std::vector<bool> want;
                for (int y = 0; y < 3; y++)
                    for (int i = 0; i < 64; i++) {
                        // Row 0 lies above the rectangle and serves as a control, since a fill
                        // with a wrong row start would show there.
                        const bool old = Bit(m.get(), i, y), inside = y >= 1 && i >= x && i < x + width;
                        // MASKAND needs no branch below, because ANDing a bit with 1 returns it
                        // unchanged.
                        bool bit = old;
                        if (inside && (mode == MASKVISIBLE || mode == MASKVANILLACOPY || mode == MASKOR))
                            bit = true;
                        else if (inside && mode == MASKINVISIBLE)
                            bit = false;
                        else if (inside && mode == MASKXOR)
                            bit = !old;
                        want.push_back(bit);
                    }
                // The expected bits had to be gathered before this call, since XOR and AND depend
                // on the old values it overwrites.
                FillMaskRect(m.get(), x, 1, width, 2, mode);
                std::vector<bool> got;
                for (int y = 0; y < 3; y++)
                    for (int i = 0; i < 64; i++)
                        got.push_back(Bit(m.get(), i, y));
                ASSERT_EQ(got, want) << "mode " << mode << ", x " << x << ", width " << width;
            }
}

TEST(MaskPlanes, AlphaToMaskAndBack)
{
    BitMapPtr a = Alpha(4, 1);
    // 254 sits next to 255 to pin the threshold: only full opacity counts as set.
    const uint8_t values[] = {255, 254, 0, 255};
    for (int x = 0; x < 4; x++)
        AlphaAt(a.get(), x, 0) = values[x];
    BitMapPtr m = Mask(4, 1);
    // With all four bits set first, MASKAND can only clear, so the result 1001 comes from the
    // alpha values alone.
    FillMaskRect(m.get(), 0, 0, 4, 1, MASKOR);
    AlphaToMask(a.get(), 0, 0, m.get(), 0, 0, 4, 1, MASKAND);
    EXPECT_TRUE(Bit(m.get(), 0, 0));
    EXPECT_FALSE(Bit(m.get(), 1, 0));
    EXPECT_FALSE(Bit(m.get(), 2, 0));
    EXPECT_TRUE(Bit(m.get(), 3, 0));
    // This mode stores the opposite answer, turning 1001 into 0110: bit 0 has to be cleared and
    // bit 1 set.
    AlphaToMask(a.get(), 0, 0, m.get(), 0, 0, 4, 1, MASKINVISIBLE);
    EXPECT_FALSE(Bit(m.get(), 0, 0));
    EXPECT_TRUE(Bit(m.get(), 1, 0));

    BitMapPtr out = Alpha(4, 1, 9);
    // The background of 9 shows that both kinds of bit are written: a clear one gives 0, a set one
    // gives 200.
    MaskToAlpha(m.get(), 0, 0, out.get(), 0, 0, 4, 1, 200);
    EXPECT_EQ(AlphaAt(out.get(), 0, 0), 0);
    EXPECT_EQ(AlphaAt(out.get(), 1, 0), 200);
    BitMapPtr keep = Alpha(4, 1, 9);
    // Here clear bits leave the 9 alone. The value is wider than a byte and its low eight bits
    // count, so 0x1AB stores 0xAB.
    SetAlphaWhereMask(m.get(), 0, 0, keep.get(), 0, 0, 4, 1, 0x1AB);
    EXPECT_EQ(AlphaAt(keep.get(), 0, 0), 9);
    EXPECT_EQ(AlphaAt(keep.get(), 1, 0), 0xAB);
}

// Whole mask bytes turn into alpha eight pixels at a time: every source offset (aligned or
// not), width and destination offset gives what the bits say, and nothing outside changes.
TEST(MaskPlanes, MaskToAlphaMatchesTheBitsAtAnyOffset)
{
    BitMapPtr m = Mask(64, 2);
    // The y term makes the rows differ: row 0 sets columns 0 and 3 of each five, row 1 sets
    // columns 1 and 4, so reading the wrong row is noticed.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 64; x++)
            if ((x * 7 + y * 3) % 5 < 2) FillMaskRect(m.get(), x, y, 1, 1, MASKVISIBLE);
    // Offsets 0 and 8 are byte-aligned, the others make groups of eight pixels straddle two mask
    // bytes. The last column read is 9 + 39 = 48 and the last written 3 + 39 = 42, both inside
    // their planes.
    for (int mx = 0; mx < 10; mx++)
        for (int width : {1, 7, 8, 9, 23, 40}) {
            BitMapPtr out = Alpha(50, 2, 9);
            MaskToAlpha(m.get(), mx, 0, out.get(), 3, 0, width, 2, 77);
            for (int y = 0; y < 2; y++)
                for (int x = 0; x < 50; x++) {
                    const bool inside = x >= 3 && x < 3 + width;
                    const int want = !inside ? 9 : Bit(m.get(), mx + x - 3, y) ? 77 : 0;
                    ASSERT_EQ(AlphaAt(out.get(), x, y), want) << mx << " " << width << " " << x << "," << y;
                }
        }
}

TEST(MaskPlanes, CombineModesPerBit)
{
    // Source bits 0011, destination 0101, per mode: the result bits.
    const struct {
        int mode;
        // Character x is the expected bit of pixel x. MASKINVISIBLE, for instance, clears the
        // destination where the source is set: 0101 without 0011 leaves 0100. Mode 6 leaves the
        // destination as it was.
        const char *result;
    } cases[] = {{MASKVISIBLE, "0111"},
                 {MASKINVISIBLE, "0100"},
                 {MASKVANILLACOPY, "0011"},
                 {MASKXOR, "0110"},
                 {MASKAND, "0001"},
                 {MASKOR, "0111"},
                 {6, "0101"}};
    for (auto &c : cases) {
        BitMapPtr s = Mask(16, 1), d = Mask(16, 1);
        // Source at bit offset 9 so that rows start inside a byte.
        FillMaskRect(s.get(), 11, 0, 2, 1, MASKOR);
        // Source columns 11 and 12 are pixels 2 and 3 counted from offset 9, and the destination
        // has pixels 1 and 3 set, so the four pixels meet each pairing of source and destination
        // bit once.
        FillMaskRect(d.get(), 1, 0, 1, 1, MASKOR);
        FillMaskRect(d.get(), 3, 0, 1, 1, MASKOR);
        CombineMasks(s.get(), 9, 0, d.get(), 0, 0, 4, 1, c.mode, nullptr, 0);
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(Bit(d.get(), x, 0), c.result[x] == '1') << c.mode << " bit " << x;
    }
}

TEST(AlphaPlanes, CombineModeTable)
{
    const struct {
        // In the rows below, mode 2 gives 255 - s, so 55 becomes 200, and mode 5 does the same but
        // leaves 0 where d is 0. Mode 8 takes the source only at 255. Mode 9 fits s + d - s * d /
        // 256, with 128 and 128 giving 192.
        int mode, s, d, v, result;
    } cases[] = {
        {0, 10, 99, 0, 10},    {0, 0, 99, 0, 0},    {1, 0, 99, 0, 99},     {1, 7, 99, 0, 7},
        {2, 55, 99, 0, 200},   {3, 1, 0, 0, 255},   {4, 255, 9, 128, 128}, {4, 0, 9, 128, 9},
        {5, 55, 0, 0, 0},      {5, 55, 1, 0, 200},  {6, 3, 0, 0x1FF, 255}, {7, 5, 0, 0, 0},
        {7, 0, 9, 0, 0},       {7, 5, 9, 0, 5},     {8, 254, 3, 0, 3},     {8, 255, 3, 0, 255},
        {9, 128, 128, 0, 192}, {9, 0, 128, 0, 128}, {12, 10, 99, 0, 10},
    };
    for (auto &c : cases) {
        BitMapPtr s = Alpha(1, 1, c.s), d = Alpha(1, 1, c.d);
        BltAlphaRect(s.get(), 0, 0, d.get(), 0, 0, 1, 1, c.mode, c.v);
        EXPECT_EQ(AlphaAt(d.get(), 0, 0), c.result) << "mode " << c.mode << " s " << c.s << " d " << c.d;
    }
}

TEST(AlphaPlanes, ClippedCombine)
{
    BitMapPtr s = Alpha(10, 10), d = Alpha(10, 10);
    for (int x = 0; x < 10; x++)
        AlphaAt(s.get(), x, 0) = static_cast<uint8_t>(x + 1);
    // At x = -5 the first five source columns fall off the left edge, so destination column 0
    // takes source column 5, whose value is 6. Column 4 takes the last one, and column 5 is not
    // reached.
    BltAlphaRectClipped(s.get(), 0, 0, d.get(), -5, 0, 10, 1, 10, 10, 10, 10, 0, 0);
    EXPECT_EQ(AlphaAt(d.get(), 0, 0), 6);
    EXPECT_EQ(AlphaAt(d.get(), 4, 0), 10);
    EXPECT_EQ(AlphaAt(d.get(), 5, 0), 0);
    // Only the top left pixel of this 10 by 10 block lands inside, at the far corner.
    BltAlphaRectClipped(s.get(), 0, 0, d.get(), 9, 9, 10, 10, 10, 10, 10, 10, 0, 0);
    EXPECT_EQ(AlphaAt(d.get(), 9, 9), 1);
    EXPECT_EQ(AlphaAt(d.get(), 9, 0), 0);
}

TEST(AlphaPlanes, ScaleAndInvert)
{
    BitMapPtr s = Alpha(3, 2), d = Alpha(3, 2, 1);
    std::memset(PlaneBytes(s.get()), 200, size_t(PlaneBpr(s.get())) * 2);
    ScaleAlphaChannel(s.get(), d.get(), 2, 255);
    EXPECT_EQ(AlphaAt(d.get(), 3, 1), 200); // the padding bytes too
    // The division truncates: 200 * 128 / 255 is 100.39, stored as 100.
    ScaleAlphaChannel(s.get(), d.get(), 2, 128);
    EXPECT_EQ(AlphaAt(d.get(), 1, 1), 200 * 128 / 255);
    // A factor of 0 still has to write, because the destination holds the values of the step
    // before.
    ScaleAlphaChannel(s.get(), d.get(), 2, 0);
    EXPECT_EQ(AlphaAt(d.get(), 2, 0), 0);
    InvertBytes(PlaneBytes(s.get()), 2, PlaneBpr(s.get()));
    EXPECT_EQ(AlphaAt(s.get(), 0, 1), 55);
}

TEST(MaskPlanes, CropToOrigin)
{
    // A raw pointer is needed here, since the crop takes its address and may put another mask in
    // its place.
    BitMap *m = NewMask(nullptr, 10, 2, 1, nullptr, 0);
    FillMaskRect(m, 3, 0, 1, 2, MASKOR);
    BitMap *old = m;
    int x = -3, y = 0, w = 10, h = 2;
    ASSERT_EQ(CropMaskToOrigin(&x, &y, &w, &h, &m, 0, 1), 0);
    // Ownership is taken only after the call; a guard made earlier would hold the old pointer.
    BitMapPtr guard(m);
    EXPECT_NE(m, old);
    // Moving x from -3 to 0 takes three columns off the width, 10 to 7, and old column 3 becomes
    // column 0.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 7);
    EXPECT_TRUE(Bit(m, 0, 1));
    EXPECT_FALSE(Bit(m, 1, 1));
    BitMap *same = m;
    // With the rectangle already at the origin there is nothing to cut, and the mask must not be
    // replaced.
    ASSERT_EQ(CropMaskToOrigin(&x, &y, &w, &h, &m, 0, 1), 0);
    EXPECT_EQ(m, same);
    BitMap *none = nullptr;
    x = -2;
    // Without a mask the rectangle is still cropped: x = -2 turns width 7 into 5.
    EXPECT_EQ(CropMaskToOrigin(&x, &y, &w, &h, &none, 1, 1), 0);
    EXPECT_EQ(w, 5);
}

TEST(MaskPlanes, TriangleRows)
{
    BitMapPtr m = Mask(8, 6);
    // Edges count as inside, so row y covers columns 0 to 4 - y: five pixels in row 0, one in row
    // 4, none in row 5.
    const PolygonPoint tri[] = {{0, 0}, {4, 0}, {0, 4}};
    // The caller supplies the scratch array, here with one entry per vertex.
    int32_t work[3];
    FillPolygonMask(m.get(), tri, 3, work);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(Bit(m.get(), x, y), y <= 4 && x <= 4 - y) << x << "," << y;
}

// A polygon reaching past every edge of the mask only sets bits inside it.
TEST(MaskPlanes, PolygonSpansAreClippedToTheMask)
{
    BitMapPtr m = Mask(16, 4);
    uint8_t *data = PlaneBytes(m.get());
    const PolygonPoint big[] = {{-100, -50}, {500, -50}, {500, 300}, {-100, 300}};
    int32_t work[4];
    FillPolygonMask(m.get(), big, 4, work);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 16; x++)
            EXPECT_TRUE(Bit(m.get(), x, y));
    // Checks the stored byte itself, independently of Bit: eight set pixels fill it.
    EXPECT_EQ(data[0], 0xFF);
    // These rows exist in the mask but the spans end left of it. They must vanish and not be
    // clamped onto column 0, which is why that column is checked.
    const PolygonPoint outside[] = {{-40, 1}, {-10, 1}, {-10, 3}};
    BitMapPtr n = Mask(16, 4);
    FillPolygonMask(n.get(), outside, 3, work);
    for (int y = 0; y < 4; y++)
        EXPECT_FALSE(Bit(n.get(), 0, y));
}
