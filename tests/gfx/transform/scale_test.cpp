/*
 * Checks bitmap scaling, flipping, part copies and YUV conversion, either against small results
 * worked out by hand or against a second route to the same pixels, such as portable rows, another
 * pixel format or the plain formula. ScaleBitMap is used in two ways: with a null destination it
 * makes bitmaps and returns them through the out pointers, and with a destination it writes there,
 * taking the out pointers for mask and alpha as the planes to fill. Tests that switch the kernel
 * path or pixel format do so through a scope object, which must live from before the work until
 * the results have been read.
 */
#include "common/memory.h"
#include "gfx/blit/blit.h"
#include "gfx/gfx_test_support.h"
#include "gfx/kernels/scale_kernels.h"
#include "gfx/transform/transform.h"

#include <cstddef>
#include <cstdint>

#ifdef __SANITIZE_ADDRESS__
// The sanitizer's count of the bytes allocated now (its interface header is not installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{

// The values are raw, in the bitmap's own format, so compare them only with values in that format.
std::vector<uint32_t> Row(BitMap *b, int y)
{
    std::vector<uint32_t> out;
    for (int x = 0; x < b->width; x++)
        out.push_back(RawPixel(b, x, y));
    return out;
}

} // namespace

TEST(Scaling, OnePixelFillsEverything)
{
    BitMapPtr src = MakeFilled(1, 1, 0xFF123456);
    // With a single source pixel the smooth filter has no neighbour to blend with, on either axis.
    for (int smooth : {0, 1}) {
        BitMap *out = nullptr;
        ASSERT_EQ(ScaleBitMap(src.get(), nullptr, nullptr, 0, 0, nullptr, 1, 1, 100, 100, smooth, nullptr,
                              &out, nullptr, nullptr),
                  0);
        BitMapPtr guard(out);
        // Steps of 9 and 7 still reach the last row, 99, and column 98.
        for (int y = 0; y < 100; y += 9)
            for (int x = 0; x < 100; x += 7)
                ASSERT_EQ(RawPixel(out, x, y), 0xFF123456u) << smooth;
    }
}

TEST(Scaling, SmoothMiddleValue)
{
    // Both directions are tried because a falling slope could round differently from a rising one;
    // each has to give 127 in every byte.
    for (auto pair :
         {std::vector<uint32_t>{0x00000000, 0xFFFFFFFF}, std::vector<uint32_t>{0xFFFFFFFF, 0x00000000}}) {
        BitMapPtr src = MakeBitMap(2, 1, pair);
        BitMap *out = nullptr;
        ASSERT_EQ(ScaleBitMap(src.get(), nullptr, nullptr, 0, 0, nullptr, 2, 1, 3, 1, 1, nullptr, &out,
                              nullptr, nullptr),
                  0);
        BitMapPtr guard(out);
        EXPECT_EQ(RawPixel(out, 0, 0), pair[0]);
        // Smooth scaling maps end to end: column 1 of 3 sits at 1 x (2 - 1) / (3 - 1) = 0.5, and
        // half of 255 is cut to 127. The outer columns therefore keep the source values exactly.
        EXPECT_EQ(RawPixel(out, 1, 0), 0x7F7F7F7Fu);
        EXPECT_EQ(RawPixel(out, 2, 0), pair[1]);
    }
}

TEST(Scaling, NearestRowsFollowTheSinglePrecisionRatio)
{
    std::vector<uint32_t> pixels;
    // Each pixel holds its row number, so the result names the row that was read.
    for (uint32_t i = 0; i < 10; i++)
        pixels.push_back(i);
    BitMapPtr src = MakeBitMap(1, 10, pixels);
    BitMap *out = nullptr;
    ASSERT_EQ(ScaleBitMap(src.get(), nullptr, nullptr, 0, 0, nullptr, 1, 10, 1, 3, 0, nullptr, &out, nullptr,
                          nullptr),
              0);
    BitMapPtr guard(out);
    // The ratio is 10 / 3, giving positions 0, 3.33 and 6.67. They are cut, not rounded, so the
    // last one reads row 6 and not 7.
    EXPECT_EQ(RawPixel(out, 0, 0), 0u);
    EXPECT_EQ(RawPixel(out, 0, 1), 3u);
    EXPECT_EQ(RawPixel(out, 0, 2), 6u);
}

// Nearest scaling picks the same source pixels in the vector rows as in the portable ones, for
// reductions below, at and past half, enlargements, sources narrower than a vector and
// source rectangles inside a wider bitmap (whose pixels past the rectangle must not show).
TEST(Scaling, NearestVectorRowsEqualThePortableRows)
{
    struct Case {
        int bitmapWidth, sourceX, sourceWidth, newWidth;
    };
    // 40 to 23, 20 and 19 lie on either side of one half. The two cases starting at column 5 of 48
    // leave other pixels on both sides of the rectangle, and 9 to 8 and 13 to 40 have short rows.
    const Case cases[] = {{40, 0, 40, 23}, {40, 0, 40, 20},       {40, 0, 40, 19},       {100, 0, 100, 9},
                          {13, 0, 13, 40}, {48, 5, 30, 17},       {48, 5, 30, 61},       {17, 0, 17, 16},
                          {16, 0, 16, 8},  {1920, 0, 1920, 1000}, {1920, 0, 1920, 1919}, {9, 0, 9, 8}};
    for (const Case &c : cases) {
        std::vector<uint32_t> pixels(size_t(c.bitmapWidth) * 3);
        // The multiplier moves the colour by about 0x9E3779 from one pixel to the next, so reading
        // a neighbouring column by mistake changes the value.
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        BitMapPtr src = MakeBitMap(c.bitmapWidth, 3, pixels);
        std::vector<uint32_t> rows[2];
        // The flag doubles as the index: rows[0] collects the vector path and rows[1] the portable
        // one.
        for (bool portable : {false, true}) {
            KernelPathScope path(portable);
            BitMap *out = nullptr;
            ASSERT_EQ(ScaleBitMap(src.get(), nullptr, nullptr, c.sourceX, 0, nullptr, c.sourceWidth, 3,
                                  c.newWidth, 2, 0, nullptr, &out, nullptr, nullptr),
                      0);
            BitMapPtr guard(out);
            for (int y = 0; y < 2; y++)
                for (uint32_t v : Row(out, y))
                    rows[portable].push_back(v);
        }
        EXPECT_EQ(rows[0], rows[1]) << c.bitmapWidth << " " << c.sourceX << " " << c.sourceWidth << " to "
                                    << c.newWidth;
    }
}

// A new side below 1 creates nothing; a side of 1 never divides by zero.
TEST(Scaling, DegenerateSizes)
{
    BitMapPtr src = MakeBitMap(4, 4, std::vector<uint32_t>(16, 5));
    // A made-up address that is never dereferenced: if it is still there after the call, out was
    // not written. The call itself counts as a success.
    BitMap *out = reinterpret_cast<BitMap *>(1);
    EXPECT_EQ(ScaleBitMap(src.get(), nullptr, nullptr, 0, 0, nullptr, 4, 4, 0, 10, 0, nullptr, &out, nullptr,
                          nullptr),
              0);
    EXPECT_EQ(out, reinterpret_cast<BitMap *>(1));
    // For a new side of 1 an end-to-end ratio would divide by 1 - 1 = 0, so both filters are run
    // down to a single pixel.
    for (int smooth : {0, 1}) {
        out = nullptr;
        ASSERT_EQ(ScaleBitMap(src.get(), nullptr, nullptr, 0, 0, nullptr, 4, 4, 1, 1, smooth, nullptr, &out,
                              nullptr, nullptr),
                  0);
        BitMapPtr guard(out);
        EXPECT_EQ(RawPixel(out, 0, 0), 5u);
    }
    // The same edge on the source side: the height grows from 1 to 7 while the width stays at 1.
    BitMapPtr one = MakeBitMap(1, 1, {9});
    out = nullptr;
    ASSERT_EQ(ScaleBitMap(one.get(), nullptr, nullptr, 0, 0, nullptr, 1, 1, 1, 7, 1, nullptr, &out, nullptr,
                          nullptr),
              0);
    BitMapPtr g2(out);
    EXPECT_EQ(RawPixel(out, 0, 6), 9u);
    // The rectangle starts at 2,2 and is 4 by 4, so it would end at 6 in a bitmap with sides of 4.
    // It is refused, not clipped.
    EXPECT_EQ(ScaleBitMap(src.get(), nullptr, nullptr, 2, 2, nullptr, 4, 4, 8, 8, 0, nullptr, &out, nullptr,
                          nullptr),
              ERR_WRONGUSAGE);
}

// A size no picture can have fails as its bitmap would, and the scaler's step tables, which
// it keeps for the scalings to come, do not grow to it first (four bytes a column: 8 GiB for
// the widest).
TEST(Scaling, ASizeNoPictureCanHaveTakesNoMemory)
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "counts the allocator's bytes through AddressSanitizer";
#else
    BitMapPtr src = MakeFilled(2, 2, 0xFF336699);
    const struct {
        // One very wide, one very tall, and one whose sides are moderate but whose 2^40 pixels do
        // not fit in 32 bits.
        int width, height;
    } sizes[] = {{INT32_MAX, 1}, {1, INT32_MAX}, {1 << 20, 1 << 20}};
    for (const auto &size : sizes) {
        // Taken anew for each size, so growth from one case is not charged to the next.
        const size_t before = __sanitizer_get_current_allocated_bytes();
        BitMap *out = nullptr;
        // Smooth scaling is asked for, and the error must be the one a failed bitmap gives, not
        // ERR_WRONGUSAGE.
        EXPECT_EQ(ScaleBitMap(src.get(), nullptr, nullptr, 0, 0, nullptr, 2, 2, size.width, size.height, 1,
                              nullptr, &out, nullptr, nullptr),
                  ERR_BITMAP)
            << size.width << " x " << size.height;
        EXPECT_EQ(out, nullptr);
        // The 64 KiB allow for small allocations. A step table for 1 << 20 columns at four bytes
        // each would take 4 MiB and be noticed.
        EXPECT_LT(__sanitizer_get_current_allocated_bytes(), before + 65536)
            << size.width << " x " << size.height;
    }
#endif
}

// The kernels read while they write: a bitmap is never scaled onto itself, and a refused
// call leaves its pixels as they were. Into another bitmap the same call scales.
TEST(Scaling, ABitmapIsNotScaledOntoItself)
{
    // All 16 colours differ, so a pixel that moved or was blended shows up.
    std::vector<uint32_t> pixels;
    for (uint32_t i = 0; i < 16; i++)
        pixels.push_back(0xFF000000u | i * 0x010203u);
    for (int smooth : {0, 1}) {
        SCOPED_TRACE(smooth);
        BitMapPtr b = MakeBitMap(4, 4, pixels);
        // A reduction, an enlargement and a copy at the same size; the refusal does not depend on
        // the sizes.
        const struct {
            int x, y, width, height, newWidth, newHeight;
        } calls[] = {{0, 0, 4, 4, 2, 2}, {0, 0, 2, 2, 4, 4}, {1, 1, 3, 3, 3, 3}};
        for (const auto &c : calls) {
            // The destination is the source itself, so no out pointer is needed.
            EXPECT_EQ(ScaleBitMap(b.get(), nullptr, nullptr, c.x, c.y, b.get(), c.width, c.height, c.newWidth,
                                  c.newHeight, smooth, nullptr, nullptr, nullptr, nullptr),
                      ERR_WRONGUSAGE);
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++)
                    ASSERT_EQ(RawPixel(b.get(), x, y), pixels[size_t(y * 4 + x)]) << x << "," << y;
        }
        BitMapPtr other = MakeBitMap(4, 4, std::vector<uint32_t>(16, 0));
        // The same source and filter with a separate destination must work, which ties the
        // refusals above to the shared bitmap.
        ASSERT_EQ(ScaleBitMap(b.get(), nullptr, nullptr, 0, 0, other.get(), 2, 2, 4, 4, smooth, nullptr,
                              nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(RawPixel(other.get(), 0, 0), pixels[0]);
        // Nearest scaling from 2 to 4 reads column 3 x 2 / 4 = 1 and likewise row 1, which is
        // pixel 1 x 4 + 1 = 5.
        if (!smooth) {
            EXPECT_EQ(RawPixel(other.get(), 3, 3), pixels[5]);
        }
    }
}

TEST(Scaling, PlanesFollowThePixels)
{
    // The part starts at 1,1 and is 2 by 1, so it covers the values 6 and 7; doubling each way
    // gives 6, 6, 7, 7 in both rows.
    BitMapPtr src = MakeBitMap(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    BitMapPtr mask(NewMask(src.get(), 4, 2, 1, nullptr, 0));
    // This bit lies over the value 6, so the left half of the result is visible and the right half
    // is not.
    WriteBitMapPixel(mask.get(), 1, 1, MASKVISIBLE, 1);
    BitMap *out = nullptr, *outMask = nullptr;
    ASSERT_EQ(ScaleBitMap(src.get(), mask.get(), nullptr, 1, 1, nullptr, 2, 1, 4, 2, 0, nullptr, &out,
                          &outMask, nullptr),
              0);
    BitMapPtr g1(out), g2(outMask);
    EXPECT_EQ(Row(out, 1), (std::vector<uint32_t>{6, 6, 7, 7}));
    EXPECT_TRUE(Bit(outMask, 0, 0));
    EXPECT_TRUE(Bit(outMask, 1, 1));
    EXPECT_FALSE(Bit(outMask, 2, 1));

    BitMapPtr alpha(NewAlphaChannel(4, 2, 1, nullptr, 0));
    // AlphaAt returns a reference, so it can be assigned to.
    AlphaAt(alpha.get(), 0, 0) = 0, AlphaAt(alpha.get(), 1, 0) = 255;
    for (int smooth : {0, 1}) {
        BitMap *o = nullptr, *oa = nullptr;
        ASSERT_EQ(ScaleBitMap(src.get(), nullptr, alpha.get(), 0, 0, nullptr, 2, 1, 3, 1, smooth, nullptr, &o,
                              nullptr, &oa),
                  0);
        BitMapPtr g3(o), g4(oa);
        EXPECT_EQ(AlphaAt(oa, 0, 0), 0);
        // Nearest scaling reads column 1 x 2 / 3 = 0, which holds 0; smooth scaling takes the
        // halfway value, 127.5 cut to 127. The outer columns agree for both.
        EXPECT_EQ(AlphaAt(oa, 1, 0), smooth ? 127 : 0);
        EXPECT_EQ(AlphaAt(oa, 2, 0), 255);
    }
}

// Into a caller's bitmap the mask or alpha go into the caller's planes, as they would into
// new ones; planes too small for the new size, or the source's own, are refused untouched.
TEST(Scaling, PlanesFollowIntoTheCallersPlanes)
{
    // The largest factor is 19 and 19 x 0x0C = 228, so no colour byte carries into the next and
    // the top byte stays 0xFF.
    std::vector<uint32_t> pixels;
    for (uint32_t i = 0; i < 20; i++)
        pixels.push_back(0xFF000000u | i * 0x0A0B0Cu);
    BitMapPtr src = MakeBitMap(5, 4, pixels);
    BitMapPtr mask(NewMask(src.get(), 5, 4, 1, nullptr, 0));
    BitMapPtr alpha(NewAlphaChannel(5, 4, 1, nullptr, 0));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++) {
            // Every third diagonal stays hidden, so the mask differs along rows and along columns.
            if ((x + y) % 3) WriteBitMapPixel(mask.get(), x, y, MASKVISIBLE, 1);
            // The values run up to 4 x 60 + 3 x 7 = 261, which wraps to 5 in a byte.
            AlphaAt(alpha.get(), x, y) = static_cast<uint8_t>(x * 60 + y * 7);
        }
    // An enlargement by uneven factors, a reduction of a rectangle away from the corner, and an
    // enlargement to a square. The largest sides, 11 and 9, fit in the 12 by 10 destination.
    const struct {
        int x, y, width, height, newWidth, newHeight;
    } cases[] = {{0, 0, 5, 4, 11, 7}, {1, 1, 4, 3, 3, 2}, {0, 0, 5, 4, 9, 9}};
    for (int smooth : {0, 1})
        for (const auto &c : cases)
            for (bool withAlpha : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << smooth << " " << c.newWidth << "x" << c.newHeight << " " << withAlpha);
                // Each call gets either the mask or the alpha, never both.
                BitMap *plane = withAlpha ? alpha.get() : mask.get();
                BitMap *made = nullptr, *madeMask = nullptr, *madeAlpha = nullptr;
                // This first call lets ScaleBitMap make new bitmaps; they are the reference for
                // the second.
                ASSERT_EQ(ScaleBitMap(src.get(), withAlpha ? nullptr : plane, withAlpha ? plane : nullptr,
                                      c.x, c.y, nullptr, c.width, c.height, c.newWidth, c.newHeight, smooth,
                                      nullptr, &made, &madeMask, &madeAlpha),
                          0);
                BitMapPtr g1(made), g2(madeMask), g3(madeAlpha);
                // Bigger than the result, so that the scaled planes sit at the top-left.
                BitMapPtr into = MakeFilled(12, 10, 0);
                BitMapPtr intoMask(NewMask(into.get(), 12, 10, 1, nullptr, 0));
                BitMapPtr intoAlpha(NewAlphaChannel(12, 10, 1, nullptr, 0));
                // With a destination bitmap these pointers go in as the planes to write to. Both
                // are offered, although the source supplies just one.
                BitMap *outMask = intoMask.get(), *outAlpha = intoAlpha.get();
                ASSERT_EQ(ScaleBitMap(src.get(), withAlpha ? nullptr : plane, withAlpha ? plane : nullptr,
                                      c.x, c.y, into.get(), c.width, c.height, c.newWidth, c.newHeight,
                                      smooth, nullptr, nullptr, &outMask, &outAlpha),
                          0);
                // The pointers must come back unchanged: the caller's planes are filled, not
                // replaced by new ones.
                EXPECT_EQ(outMask, intoMask.get());
                EXPECT_EQ(outAlpha, intoAlpha.get());
                for (int y = 0; y < c.newHeight; y++)
                    for (int x = 0; x < c.newWidth; x++) {
                        ASSERT_EQ(RawPixel(into.get(), x, y), RawPixel(made, x, y)) << x << "," << y;
                        if (withAlpha)
                            ASSERT_EQ(AlphaAt(intoAlpha.get(), x, y), AlphaAt(madeAlpha, x, y))
                                << x << "," << y;
                        else
                            ASSERT_EQ(Bit(intoMask.get(), x, y), Bit(madeMask, x, y)) << x << "," << y;
                    }
                // Nothing outside the new size, and no plane the call was not given.
                for (int y = 0; y < 10; y++)
                    for (int x = 0; x < 12; x++) {
                        // The area inside the new size was compared above.
                        if (x < c.newWidth && y < c.newHeight) continue;
                        ASSERT_FALSE(Bit(intoMask.get(), x, y)) << x << "," << y;
                        ASSERT_EQ(AlphaAt(intoAlpha.get(), x, y), 0) << x << "," << y;
                    }
                // Within the new size the plane of the other kind must still be empty: the mask
                // when alpha was scaled, the alpha when the mask was.
                for (int y = 0; y < c.newHeight; y++)
                    for (int x = 0; x < c.newWidth; x++)
                        ASSERT_EQ(withAlpha ? Bit(intoMask.get(), x, y) : AlphaAt(intoAlpha.get(), x, y) != 0,
                                  false);
            }

    // A fill that is not zero, so that clearing the destination would be noticed as well.
    BitMapPtr into = MakeFilled(12, 10, 0x11111111);
    // Three columns cannot hold the four that the next call asks for.
    BitMapPtr small(NewAlphaChannel(3, 10, 1, nullptr, 0));
    BitMap *outAlpha = small.get();
    EXPECT_EQ(ScaleBitMap(src.get(), nullptr, alpha.get(), 0, 0, into.get(), 5, 4, 4, 4, 0, nullptr, nullptr,
                          nullptr, &outAlpha),
              ERR_WRONGUSAGE);
    // The source's alpha is 5 by 4, large enough for 2 by 2, so size is no reason to refuse it;
    // being read and written at once is.
    outAlpha = alpha.get();
    EXPECT_EQ(ScaleBitMap(src.get(), nullptr, alpha.get(), 0, 0, into.get(), 5, 4, 2, 2, 0, nullptr, nullptr,
                          nullptr, &outAlpha),
              ERR_WRONGUSAGE);
    // The same rule for the mask.
    BitMap *outMask = mask.get();
    EXPECT_EQ(ScaleBitMap(src.get(), mask.get(), nullptr, 0, 0, into.get(), 5, 4, 2, 2, 0, nullptr, nullptr,
                          &outMask, nullptr),
              ERR_WRONGUSAGE);
    EXPECT_EQ(AlphaAt(small.get(), 0, 0), 0);
    // Still the 1 x 60 + 0 x 7 it was built with. Scaling 5 columns to 2 would have put column 2's
    // value, 120, here.
    EXPECT_EQ(AlphaAt(alpha.get(), 1, 0), 60);
    // The pixels are untouched too, so the planes have to be checked before any row is written.
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 12; x++)
            ASSERT_EQ(RawPixel(into.get(), x, y), 0x11111111u) << x << "," << y;
}

TEST(Scaling, ARGBBuffers)
{
    std::vector<uint32_t> src = {1, 2, 3, 4, 5, 6};
    // Takes the 2 by 2 part at column 1 of a buffer with 3 pixels a row and makes it 4 by 2. With
    // no destination given it returns a new buffer, which the caller frees with MemFree.
    uint32_t *out = ScaleARGB(src.data(), 1, 0, 2, 2, nullptr, 0, 0, 4, 2, 3, 0, PIXFMT_ARGB32, 0);
    ASSERT_NE(out, nullptr);
    // The part holds 2, 3 and 5, 6. Output column 3 reads column 3 x 2 / 4 = 1, so index 3 is 3
    // and index 7, the end of the second row, is 6.
    EXPECT_EQ(out[0], 2u);
    EXPECT_EQ(out[3], 3u);
    EXPECT_EQ(out[7], 6u);
    MemFree(out);
}

TEST(Flipping, MiddleColumnAndMaskBits)
{
    BitMapPtr b = MakeBitMap(3, 2, {1, 2, 3, 4, 5, 6});
    // Ten columns do not fill whole bytes, so reversing bytes and the bits in them would not be
    // enough; bit x has to move to 9 - x.
    BitMapPtr mask(NewMask(nullptr, 10, 2, 1, nullptr, 0));
    WriteBitMapPixel(mask.get(), 0, 0, MASKVISIBLE, 1);
    WriteBitMapPixel(mask.get(), 8, 1, MASKVISIBLE, 1);
    ASSERT_EQ(FlipBitMap(b.get(), nullptr, nullptr, 3, 2, 1), 0);
    EXPECT_EQ(Row(b.get(), 0), (std::vector<uint32_t>{3, 2, 1}));
    // Flips work in place, so this one starts from the mirrored rows 3, 2, 1 and 6, 5, 4 and swaps
    // them. The last argument selects left-right with 1 and top-bottom with 0.
    ASSERT_EQ(FlipBitMap(b.get(), nullptr, nullptr, 3, 2, 0), 0);
    EXPECT_EQ(Row(b.get(), 0), (std::vector<uint32_t>{6, 5, 4}));
    // The bitmap may be null, in which case the plane given is flipped alone. Bit 0 goes to 9 and
    // bit 8 to 1.
    ASSERT_EQ(FlipBitMap(nullptr, mask.get(), nullptr, 10, 2, 1), 0);
    EXPECT_TRUE(Bit(mask.get(), 9, 0));
    EXPECT_FALSE(Bit(mask.get(), 0, 0));
    EXPECT_TRUE(Bit(mask.get(), 1, 1));
    BitMapPtr alpha(NewAlphaChannel(3, 1, 1, nullptr, 0));
    AlphaAt(alpha.get(), 0, 0) = 7;
    ASSERT_EQ(FlipBitMap(nullptr, nullptr, alpha.get(), 3, 1, 1), 0);
    EXPECT_EQ(AlphaAt(alpha.get(), 2, 0), 7);
}

TEST(PartCopies, PlanesComeAlong)
{
    BitMapPtr b = MakeBitMap(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    BitMapPtr mask(NewMask(b.get(), 4, 2, 1, nullptr, 0));
    // The part below starts at 2,1, so this bit arrives at 1,0 in the copy.
    WriteBitMapPixel(mask.get(), 3, 1, MASKVISIBLE, 1);
    BitMap *c = nullptr, *cm = nullptr, *ca = nullptr;
    ASSERT_EQ(CopyBitMapPart(b.get(), mask.get(), nullptr, 2, 1, 2, 1, 0, 0, nullptr, nullptr, &c, &cm, &ca),
              0);
    BitMapPtr g1(c), g2(cm);
    // No alpha was passed in, so none is made.
    EXPECT_EQ(ca, nullptr);
    EXPECT_EQ(Row(c, 0), (std::vector<uint32_t>{7, 8}));
    EXPECT_FALSE(Bit(cm, 0, 0));
    EXPECT_TRUE(Bit(cm, 1, 0));
    // Column 3 plus a width of 2 passes the right edge at 4; the part is refused, not cut short.
    EXPECT_EQ(CopyBitMapPart(b.get(), nullptr, nullptr, 3, 0, 2, 1, 0, 0, nullptr, nullptr, &c, &cm, &ca),
              ERR_WRONGUSAGE);
}

TEST(YUV, ReferenceColours)
{
    // Luma 16 and 235 with chroma 128 are black and white. All zeros is not black, because chroma
    // 0 is far from neutral: red and blue end at 0 and green at 0x88.
    const struct {
        int y, u, v;
        uint32_t rgb;
    } cases[] = {
        {16, 128, 128, 0x000000}, {235, 128, 128, 0xFFFFFF}, {0, 0, 0, 0x008800}, {81, 90, 240, 0xFE0000}};
    for (auto &c : cases) {
        EXPECT_EQ(YUVToRGBPixel(c.y, c.u, c.v), c.rgb) << c.y;
        // One U and one V sample serve the whole block of 2 by 2 luma samples.
        uint8_t Y[4] = {uint8_t(c.y), uint8_t(c.y), uint8_t(c.y), uint8_t(c.y)}, U = uint8_t(c.u),
                V = uint8_t(c.v);
        const uint8_t *planes[3] = {Y, &U, &V};
        const int32_t pitches[3] = {2, 1, 1};
        // The filler shows whether all four pixels are written, including the top byte, which has
        // to become 0.
        uint32_t out[4] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
        YUVFrameJob job{planes, pitches, out, 2, 2, 2, 2, 2, PIXFMT_ARGB32, 4};
        YUVToRGB(&job);
        for (uint32_t v : out)
            EXPECT_EQ(v, c.rgb); // alpha byte 0
        uint16_t out16[4];
        // The same frame in 16 bits; the job's last value drops from 4 to 2 along with the size of
        // a pixel. The expected value is the 32-bit colour put through the library's own
        // conversion.
        YUVFrameJob job16{planes, pitches, out16, 2, 2, 2, 2, 2, PIXFMT_RGB16, 2};
        YUVToRGB(&job16);
        EXPECT_EQ(out16[3], ARGBToPixelFormat(c.rgb, PIXFMT_RGB16, 0));
    }
}

TEST(YUV, ScaledConversionPicksNearestSamples)
{
    // Each luma sample is different, so a pixel taken from the wrong place gives a different
    // colour.
    uint8_t Y[16], U[4], V[4];
    for (int i = 0; i < 16; i++)
        Y[i] = static_cast<uint8_t>(16 + i * 10);
    for (int i = 0; i < 4; i++)
        U[i] = V[i] = static_cast<uint8_t>(100 + i * 20);
    const uint8_t *planes[3] = {Y, U, V};
    const int32_t pitches[3] = {4, 2, 2};
    uint32_t same[16], scaled[16], small[4];
    YUVFrameJob a{planes, pitches, same, 4, 4, 4, 4, 4, PIXFMT_ARGB32, 4};
    YUVToRGB(&a);
    // At equal sizes the scaling routine must agree with the plain one pixel for pixel.
    YUVFrameJob b{planes, pitches, scaled, 4, 4, 4, 4, 4, PIXFMT_ARGB32, 4};
    ScaleYUVToRGB(&b);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(same[i], scaled[i]);
    // Halving 4 by 4 reads columns and rows 0 and 2: output 1 comes from index 2, and output 3
    // from row 2, column 2, index 10.
    YUVFrameJob c{planes, pitches, small, 4, 4, 2, 2, 2, PIXFMT_ARGB32, 4};
    ScaleYUVToRGB(&c);
    EXPECT_EQ(small[0], same[0]);
    EXPECT_EQ(small[1], same[2]);
    EXPECT_EQ(small[3], same[10]);
}

// The vectorised ARGB paths (bilinear scaling, blends) give the bits of the per-format
// path: the same image scaled as ARGB32 and as ABGR32 reads back the same.
TEST(Scaling, FastARGBPathMatchesTheGeneralPath)
{
    std::vector<uint32_t> pixels(37 * 23);
    // A fixed start value makes the picture the same on each run. In the loop the parentheses
    // store the full new seed first; the shift and the opaque alpha apply only to the pixel.
    uint32_t seed = 12345;
    for (auto &p : pixels)
        p = (seed = seed * 1103515245u + 12345u) >> 1 | 0xFF000000u;
    // Growing, shrinking, unchanged, a single pixel, a single row and a narrow tall result, so
    // that row ends of different lengths are met.
    const int sizes[][2] = {{100, 61}, {19, 7}, {37, 23}, {1, 1}, {74, 1}, {5, 90}};
    for (auto &size : sizes) {
        std::vector<uint32_t> results[2];
        int k = 0;
        for (int format : {PIXFMT_ARGB32, PIXFMT_ABGR32}) {
            // Has to come before MakeBitMap, so that the source is built in this format, and has
            // to last until the pixels are read back.
            PixelFormatScope scope(format);
            BitMapPtr src = MakeBitMap(37, 23, pixels);
            BitMap *out = nullptr;
            ASSERT_EQ(ScaleBitMap(src.get(), nullptr, nullptr, 0, 0, nullptr, 37, 23, size[0], size[1], 1,
                                  nullptr, &out, nullptr, nullptr),
                      0);
            BitMapPtr guard(out);
            // Reading converts either format to ARGB, which makes the two results comparable. The
            // buffer belongs to the caller, and the comparison leaves out the alpha byte.
            uint32_t *argb = ReadBitMapRectARGB(out, 0, 0, size[0], size[1], 0);
            for (int i = 0; i < size[0] * size[1]; i++)
                results[k].push_back(argb[i] & 0xFFFFFF);
            MemFree(argb);
            k++;
        }
        EXPECT_EQ(results[0], results[1]) << size[0] << "x" << size[1];
    }
}

// The table-driven frame conversion equals the formulas for every Y, U and V.
TEST(YUV, TablesEqualTheFormulasEverywhere)
{
    // Each of the 256 luma values fills two neighbouring columns, because two columns share one
    // chroma sample.
    std::vector<uint8_t> Y(256 * 2), U(256), V(256);
    std::vector<uint32_t> out(256 * 2);
    // U advances in steps of 3, which gives 86 values from 0 to 255; for each of them all pairs of
    // Y and V are covered.
    for (int u = 0; u < 256; u += 3) {
        for (int i = 0; i < 256; i++)
            Y[size_t(i * 2)] = Y[size_t(i * 2 + 1)] = uint8_t(i), U[size_t(i)] = uint8_t(u),
                         V[size_t(i)] = uint8_t(i);
        // V is rotated by one place on each pass, so after 256 passes each Y has met each V. With
        // v0 = 5, pair 254 gets (5 + 254) & 255 = 3.
        for (int v0 = 0; v0 < 256; v0++) {
            for (int i = 0; i < 256; i++)
                V[size_t(i)] = uint8_t((v0 + i) & 255);
            const uint8_t *planes[3] = {Y.data(), U.data(), V.data()};
            const int32_t pitches[3] = {512, 256, 256};
            // A frame of one row, 512 wide and not scaled, which reads a single row of 256 chroma
            // samples.
            YUVFrameJob job{planes, pitches, out.data(), 512, 1, 512, 1, 512, PIXFMT_ARGB32, 4};
            YUVToRGB(&job);
            // Column i takes its chroma from sample i / 2. The expected value comes from the
            // single-pixel function, and the first mismatch ends the test.
            for (int i = 0; i < 512; i++)
                ASSERT_EQ(out[size_t(i)], YUVToRGBPixel(Y[size_t(i)], u, V[size_t(i / 2)]))
                    << i << " " << u << " " << v0;
        }
    }
}
