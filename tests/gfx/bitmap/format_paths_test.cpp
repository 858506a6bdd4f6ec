// Pixel paths that must follow each bitmap's own layout: tints in every channel order,
// alpha scaling between planes of different row sizes, and 3-byte stores written from ARGB.
#include "gfx/gfx_test_support.h"
#include "gfx/kernels/pixel_kernels.h"

#include <cstring>
#include <vector>

namespace
{

// Fills a bitmap of the format with one colour, tints it by the kernel and reads it back as RGB.
uint32_t TintedThrough(int format, uint32_t start, uint32_t colour, int level)
{
    PixelFormatScope scope(format);
    BitMapPtr b = MakeFilled(5, 3, start);
    EXPECT_TRUE(b);
    if (!b) return 0;
    BitMapLock lock{};
    EXPECT_TRUE(LockBitMapPixels(b.get(), 0, &lock));
    FillPixelRect(lock.pixels, 1, 1, 3, 2, colour, level, lock.rowLength, lock.pixelFormat);
    uint32_t outside = ReadLockedPixelRGB(&lock, 0, 0), inside = ReadLockedPixelRGB(&lock, 3, 2);
    EXPECT_EQ(outside, PixelFormatToARGB(ARGBToPixelFormat(start, format, 0), format, 0)) << format;
    UnlockBitMapPixels(&lock);
    return inside;
}

} // namespace

TEST(FormatPaths, TintWorksInTheChannelsOfEveryFormat)
{
    // Each format tints like the plain format of its size: RGB15, RGB16 or ARGB32.
    const uint32_t start = 0x00F02008, colour = 0x000840F8;
    for (int level : {64, 128, 200}) {
        uint32_t rgb15 = TintedThrough(PIXFMT_RGB15, start, colour, level);
        uint32_t rgb16 = TintedThrough(PIXFMT_RGB16, start, colour, level);
        uint32_t argb32 = TintedThrough(PIXFMT_ARGB32, start, colour, level);
        EXPECT_NE(rgb16, PixelFormatToARGB(ARGBToPixelFormat(start, PIXFMT_RGB16, 0), PIXFMT_RGB16, 0));
        for (int f = 0; f < 14; f++) {
            int bytes = PixelFormatBytes(f);
            if (bytes == 3) continue;
            uint32_t expected = bytes == 4 ? argb32 : f < PIXFMT_RGB16 ? rgb15 : rgb16;
            EXPECT_EQ(TintedThrough(f, start, colour, level), expected)
                << "format " << f << " level " << level;
        }
    }
}

TEST(FormatPaths, AlphaScalingBetweenPlanesOfDifferentRows)
{
    BitMapPtr wide(NewAlphaChannel(64, 4, 1, nullptr, 0)), narrow(NewAlphaChannel(3, 4, 1, nullptr, 0));
    ASSERT_TRUE(wide && narrow);
    ASSERT_GT(PlaneBpr(wide.get()), PlaneBpr(narrow.get()));
    for (int y = 0; y < 4; y++)
        std::memset(PlaneBytes(wide.get()) + int64_t{y} * PlaneBpr(wide.get()), 50 * (y + 1),
                    size_t(PlaneBpr(wide.get())));
    // Each destination row comes from the same source row, and nothing past the plane is written.
    ScaleAlphaChannel(wide.get(), narrow.get(), 4, 255);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(AlphaAt(narrow.get(), x, y), 50 * (y + 1)) << x << "," << y;
    ScaleAlphaChannel(narrow.get(), wide.get(), 4, 128);
    for (int y = 0; y < 4; y++) {
        EXPECT_EQ(AlphaAt(wide.get(), 2, y), 50 * (y + 1) * 128 / 255) << y;
        EXPECT_EQ(AlphaAt(wide.get(), 40, y), 50 * (y + 1)) << y; // past the narrow rows: untouched
    }
    // A height beyond the planes stops at their last row.
    ScaleAlphaChannel(wide.get(), narrow.get(), 1000, 0);
    EXPECT_EQ(AlphaAt(narrow.get(), 1, 3), 0);
}

TEST(FormatPaths, ThreeBytePixelsAreWrittenFromARGB)
{
    const std::vector<uint32_t> argb = {0xFF112233, 0x00FFFFFF, 0x80A0B0C0,
                                        0x00000000, 0x12345678, 0xFFFEFDFC};
    for (int f : {PIXFMT_RGB24, PIXFMT_BGR24}) {
        PixelFormatScope scope(f);
        BitMapPtr b = MakeBitMap(3, 2, argb);
        ASSERT_TRUE(b);
        BitMapLock lock{};
        ASSERT_TRUE(LockBitMapPixels(b.get(), BMLOCK_READ, &lock));
        ASSERT_EQ(lock.bytesPerPixel, 3);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(ReadLockedPixelRGB(&lock, i % 3, i / 3), argb[size_t(i)] & 0xFFFFFF) << f << " " << i;
        // The bytes lie in the format's channel order.
        auto *p = static_cast<uint8_t *>(lock.pixels);
        EXPECT_EQ(p[0], f == PIXFMT_RGB24 ? 0x11 : 0x33);
        EXPECT_EQ(p[2], f == PIXFMT_RGB24 ? 0x33 : 0x11);
        UnlockBitMapPixels(&lock);
    }
}

TEST(FormatPaths, StreamedFillsWriteWhatCachedFillsWrite)
{
    // Rows that start off a 16-byte boundary, widths around the 16-pixel step, 2- and
    // 4-byte formats (the 2-byte ones take the cached fill).
    struct Rect {
        int x, y, width, height;
    };
    const Rect rects[] = {{0, 0, 67, 5}, {1, 2, 15, 3}, {3, 1, 16, 4},
                          {2, 0, 17, 5}, {5, 4, 1, 1},  {0, 0, 0, 5}};
    constexpr int kRowLength = 67, kRows = 6;
    for (int format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
        const size_t bytes = static_cast<size_t>(kRowLength) * kRows * PixelFormatBytes(format);
        for (const Rect &r : rects) {
            std::vector<uint8_t> cached(bytes + 16, 0x5a), streamed(bytes + 16, 0x5a);
            // Four bytes in, so that rows begin off the 16-byte boundary.
            FillPixelRect(cached.data() + 4, r.x, r.y, r.width, r.height, 0x00C0FFEE, 255, kRowLength,
                          format);
            StreamPixelRect(streamed.data() + 4, r.x, r.y, r.width, r.height, 0x00C0FFEE, kRowLength, format);
            EXPECT_EQ(cached, streamed)
                << "format " << format << " rect " << r.x << "," << r.y << " " << r.width << "x" << r.height;
        }
    }
}
