/*
 * Tests the pens that plot pixels and lines into a PenState, which describes raw pixel memory plus
 * optional alpha, mask, clip and texture. Canvas owns the memory and keeps a pen pointing into it;
 * a test adjusts the pen, draws, and reads pixels or alpha back. With an alpha plane the pen
 * stores coverage there instead of blending, which is how the line tests see exact coverages. The
 * later tests compare two ways to the same picture: a small canvas against a window of a large
 * one, and direct stores against the plotter.
 */
#include "gfx/bitmap/bitmap.h"
#include "gfx/draw/pens.h"
#include "gfx/kernels/pixel_kernels.h"
#include "gfx/planes/planes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// A 32-bit ARGB canvas with an optional alpha plane, for reading coverages back.
struct Canvas {
    int width, height;
    // Zero means untouched, for Count as well, so tests draw in colours other than 0. The pen
    // holds raw pointers into this vector and into alpha: refill them in place, and do not resize
    // them or copy the Canvas, or the pen would still point at the old memory.
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> alpha;
    PenState pen{};

    Canvas(int w, int h, bool withAlpha = false) : width(w), height(h), pixels(size_t(w) * h, 0)
    {
        pen.pixels = pixels.data();
        pen.rowLength = w;
        pen.bytesPerPixel = 4;
        pen.pixelFormat = PIXFMT_ARGB32;
        pen.width = w;
        pen.height = h;
        pen.thickness = 1;
        pen.coverage = 255;
        pen.penAlpha = 255;
        SetColour(0xFFFFFF);
        if (withAlpha) {
            alpha.assign(size_t(w) * h, 0);
            pen.alpha = alpha.data();
            pen.alphaBytesPerRow = w;
        }
    }
    // Keeps the three forms of the colour in step: the ARGB value, the ready pixel and the
    // separate channels. The pixel can equal the ARGB value because the canvas is PIXFMT_ARGB32.
    void SetColour(uint32_t c)
    {
        pen.colourARGB = c;
        pen.colourPixel = c;
        pen.red = int(c >> 16) & 0xFF, pen.green = int(c >> 8) & 0xFF, pen.blue = int(c) & 0xFF;
    }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
    int AlphaAt(int x, int y) const { return alpha[size_t(y) * width + x]; }
    int Count() const
    {
        int n = 0;
        for (uint32_t p : pixels)
            n += p != 0;
        return n;
    }
};

} // namespace

TEST(PenPlotPixel, BlendsByCoverageInBothPixelSizes)
{
    Canvas c(2, 1);
    c.pen.coverage = 128;
    PenPlotPixel(&c.pen, 0, 0);
    // 255 x 128 / 256 = 127.5 is cut to 127. Full coverage must not take that formula, as 255 x
    // 255 / 256 would give 254 instead of pure white.
    EXPECT_EQ(c.At(0, 0), 0x007F7F7Fu);
    c.pen.coverage = 255;
    PenPlotPixel(&c.pen, 1, 0);
    EXPECT_EQ(c.At(1, 0), 0x00FFFFFFu);

    uint16_t p16 = 0;
    PenState pen{};
    pen.pixels = &p16, pen.rowLength = 1, pen.bytesPerPixel = 2, pen.pixelFormat = PIXFMT_RGB16;
    pen.width = pen.height = 1, pen.coverage = 128, pen.red = pen.green = pen.blue = 255;
    PenPlotPixel(&pen, 0, 0);
    // Half of the full fields, rounded down: 31 gives 15 and 63 gives 31.
    EXPECT_EQ(p16, (15 << 11) | (31 << 5) | 15);
}

TEST(PenPlotPixel, TextureGivesTheColour)
{
    Canvas c(2, 1);
    uint32_t texture[2] = {0x00102030, 0x00FF0000};
    c.pen.texture = texture, c.pen.textureRowLength = 2;
    // The texture is read at the plotted position, so x = 1 gives its second entry; the pen's
    // white plays no part. At coverage 128 the texture colour is halved over black: 0x10, 0x20,
    // 0x30 become 0x08, 0x10, 0x18.
    PenPlotPixel(&c.pen, 1, 0);
    EXPECT_EQ(c.At(1, 0), 0x00FF0000u);
    c.pen.coverage = 128;
    PenPlotPixel(&c.pen, 0, 0);
    EXPECT_EQ(c.At(0, 0), 0x00081018u);
}

TEST(PenPlotPixel, MaskModes)
{
    // What one plot leaves in the mask bit, by mode: fromClear when the bit was 0 before, fromSet
    // when it was 1. Mode 6 is expected to leave the bit as it was.
    struct Case {
        int mode;
        bool fromClear, fromSet;
    } cases[] = {{MASKVISIBLE, true, true}, {MASKINVISIBLE, false, false}, {MASKVANILLACOPY, true, true},
                 {MASKXOR, true, false},    {MASKAND, false, true},        {MASKOR, true, true},
                 {6, false, true}};
    for (const Case &k : cases) {
        for (int start = 0; start < 2; start++) {
            Canvas c(8, 1);
            uint8_t mask[2] = {static_cast<uint8_t>(start ? 0xFF : 0), 0};
            c.pen.mask = mask, c.pen.maskBytesPerRow = 2, c.pen.maskMode = k.mode;
            PenPlotPixel(&c.pen, 3, 0);
            EXPECT_EQ(MaskBit(mask, 3), start ? k.fromSet : k.fromClear)
                << "mode " << k.mode << " start " << start;
        }
    }
}

TEST(PenPlotPixel, AlphaTakesCoverageAndColourStaysUnblended)
{
    Canvas c(1, 1, true);
    c.pen.coverage = 77;
    PenPlotPixel(&c.pen, 0, 0);
    // With an alpha plane the colour is stored in full and the coverage goes to the plane;
    // blending here too would apply the coverage twice once the picture is composed.
    EXPECT_EQ(c.At(0, 0), 0x00FFFFFFu);
    EXPECT_EQ(c.AlphaAt(0, 0), 77);
}

TEST(PenPlotPixel, ClipRectangleAndClipMask)
{
    Canvas c(6, 1);
    uint8_t clipMask[2] = {0x80, 0}; // only the clip area's first pixel is open
    // The rectangle is open for x = 2..4. The clip mask counts from the rectangle's corner, not
    // the canvas's, so its top bit stands for x = 2.
    c.pen.clip = 1, c.pen.clipX = 2, c.pen.clipY = 0, c.pen.clipWidth = 3, c.pen.clipHeight = 1;
    for (int x = 0; x < 6; x++)
        PenPlotPixel(&c.pen, x, 0);
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(c.At(1, 0), 0u);
    EXPECT_NE(c.At(4, 0), 0u);
    std::fill(c.pixels.begin(), c.pixels.end(), 0);
    c.pen.clipMask = clipMask, c.pen.clipMaskBytesPerRow = 2;
    for (int x = 0; x < 6; x++)
        PenPlotPixel(&c.pen, x, 0);
    EXPECT_EQ(c.Count(), 1);
    EXPECT_NE(c.At(2, 0), 0u);
}

TEST(PenPlotPixel, OutsideThePixelsIsSkippedWithoutClip)
{
    Canvas c(3, 2);
    // The point (3, 0) has the same offset as (0, 1), so a missing check on x would show in the
    // count. For 1 << 30 the row offset no longer fits a 32-bit int, which is why coordinates are
    // checked before the offset is formed.
    for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {1 << 30, 1 << 30}})
        PenPlotPixel(&c.pen, x, y);
    EXPECT_EQ(c.Count(), 0);
}

TEST(PenAntiAliasLine, SplitsCoverageBetweenTwoRows)
{
    Canvas c(5, 4, true);
    PenAntiAliasLine(&c.pen, 0, 0, 4, 2);
    EXPECT_EQ(c.AlphaAt(0, 0), 255);
    // The line passes y = 0.5 at x = 1, and the two rows share 255 as 127 and 128. At x = 2 it
    // hits row 1 exactly and needs one pixel.
    EXPECT_EQ(c.AlphaAt(1, 0), 127);
    EXPECT_EQ(c.AlphaAt(1, 1), 128);
    EXPECT_EQ(c.AlphaAt(2, 1), 255);
    EXPECT_EQ(c.AlphaAt(4, 2), 255);
    // Pen alpha scales both coverages; a single point gets the pen alpha.
    Canvas d(5, 4, true);
    d.pen.penAlpha = 100;
    // Drawn from the other end, the line must split the same way; the products are cut to 49 and
    // 50.
    PenAntiAliasLine(&d.pen, 4, 2, 0, 0);
    EXPECT_EQ(d.AlphaAt(1, 0), 127 * 100 / 255);
    EXPECT_EQ(d.AlphaAt(1, 1), 128 * 100 / 255);
    PenAntiAliasLine(&d.pen, 3, 3, 3, 3);
    EXPECT_EQ(d.AlphaAt(3, 3), 100);
}

// A line along the last row used to write the row below the bitmap.
TEST(PenAntiAliasLine, LastRowAndColumnStayInside)
{
    Canvas c(6, 3, true);
    // These lines end on the last row or column, where the second pixel of the pair would fall
    // outside the canvas.
    PenAntiAliasLine(&c.pen, 0, 2, 5, 2);
    PenAntiAliasLine(&c.pen, 5, 0, 5, 2);
    PenAntiAliasLine(&c.pen, 0, 1, 5, 2);
    EXPECT_EQ(c.AlphaAt(5, 2), 255);
    EXPECT_EQ(c.AlphaAt(0, 0), 0);
}

TEST(PenThickLine, ThicknessSpans)
{
    Canvas c(12, 5);
    c.pen.thickness = 3;
    PenThickLine(&c.pen, 0, 2, 10, 2);
    // Columns 0..10 with 3 pixels each. The ends are cut square, so column 11 stays empty.
    EXPECT_EQ(c.Count(), 33);
    for (int y = 1; y <= 3; y++)
        EXPECT_NE(c.At(10, y), 0u);
    EXPECT_EQ(c.At(11, 2), 0u);
    EXPECT_EQ(c.At(0, 0), 0u);

    Canvas d(12, 12);
    d.pen.thickness = 3; // 45 degrees: spans of (int)(3 / 0.7071) = 4 from y - 2
    PenThickLine(&d.pen, 2, 3, 7, 8);
    // Columns 2..7, 4 pixels each; the span at x = 2 covers y = 1..4.
    EXPECT_EQ(d.Count(), 24);
    EXPECT_NE(d.At(2, 1), 0u);
    EXPECT_NE(d.At(2, 4), 0u);
    EXPECT_EQ(d.At(2, 5), 0u);

    Canvas e(8, 8); // steep: rows get spans along x
    e.pen.thickness = 2;
    PenThickLine(&e.pen, 4, 6, 4, 1);
    // Rows 1..6 with x = 3 and 4: the span starts at x - thickness / 2.
    EXPECT_EQ(e.Count(), 12);
    EXPECT_NE(e.At(3, 1), 0u);
    EXPECT_EQ(e.At(5, 1), 0u);
}

TEST(PenThickLine, ZeroLengthPlotsOnePixel)
{
    // Without a direction there is no span to compute, so the thickness of 9 is ignored.
    Canvas c(5, 5);
    c.pen.thickness = 9;
    PenThickLine(&c.pen, 2, 2, 2, 2);
    EXPECT_EQ(c.Count(), 1);
    EXPECT_NE(c.At(2, 2), 0u);
}

TEST(PenThickLine, OneBresenhamPixelPerStep)
{
    Canvas c(8, 4);
    PenThickLine(&c.pen, 0, 0, 7, 3);
    // Row 3x / 7 rounded to nearest: x = 2 gives 0.86 and row 1, x = 3 gives 1.29 and row 1.
    int expectedY[8] = {0, 0, 1, 1, 2, 2, 3, 3};
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 4; y++)
            EXPECT_EQ(c.At(x, y) != 0, y == expectedY[x]) << x << "," << y;
}

// Lines leaving the bitmap draw exactly the part a larger bitmap shows there.
TEST(PenLines, ClippedLinesMatchTheUnclippedPart)
{
    struct Line {
        int x1, y1, x2, y2, thickness;
        bool antiAlias;
    } lines[] = {{-20, -7, 30, 13, 1, false}, {-20, -7, 30, 13, 3, false}, {5, -30, 2, 40, 1, false},
                 {5, -30, 2, 40, 4, false},   {-20, -7, 30, 13, 1, true},  {5, -30, 2, 40, 1, true},
                 {12, 3, -9, 4, 2, false},    {-3, 9, 11, 9, 1, true}};
    // The shift keeps these lines wholly inside the big canvas: x from -20..30 becomes 20..70 and
    // y from -30..40 becomes 20..90. Clipping must keep the line's fractional position, since
    // restarting at the canvas edge would shift pixels against the big picture.
    const int ox = 40, oy = 50;
    for (const Line &l : lines) {
        Canvas small(10, 10, true), big(100, 120, true);
        for (Canvas *c : {&small, &big}) {
            int dx = c == &big ? ox : 0, dy = c == &big ? oy : 0;
            c->pen.thickness = l.thickness;
            if (l.antiAlias)
                PenAntiAliasLine(&c->pen, l.x1 + dx, l.y1 + dy, l.x2 + dx, l.y2 + dy);
            else
                PenThickLine(&c->pen, l.x1 + dx, l.y1 + dy, l.x2 + dx, l.y2 + dy);
        }
        int drawn = 0;
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 10; x++) {
                ASSERT_EQ(small.AlphaAt(x, y), big.AlphaAt(x + ox, y + oy)) << l.x1 << " " << x << "," << y;
                drawn += small.AlphaAt(x, y) != 0;
            }
        // Two empty canvases would match as well, so the line must have drawn something.
        EXPECT_GT(drawn, 0);
    }
}

TEST(PenLines, FarEndpointsFinishQuickly)
{
    Canvas c(4, 4);
    // The ends are 4,000,000,000 apart, more than a 32-bit int holds, and walking that many steps
    // for four visible columns would take far too long. The line has to be cut to the canvas
    // before stepping.
    PenThickLine(&c.pen, -2000000000, 1, 2000000000, 2);
    PenAntiAliasLine(&c.pen, 1, -2000000000, 2, 2000000000);
    EXPECT_GT(c.Count(), 0);
}

TEST(PenPlotCoverage, SolidOrScaledByPenAlpha)
{
    uint8_t cover[4] = {0, 255, 100, 0};
    Canvas c(4, 2, true);
    c.pen.penAlpha = 128;
    // The last argument chooses how coverage bytes are used. With 0 they are scaled by the pen
    // alpha, so 100 gives 50; with 1 any byte other than 0 gets pen.coverage, so 255 and 100 both
    // give 33. Bytes of 0 leave the pixel alone.
    PenPlotCoverage(cover, 0, 0, &c.pen, 2, 2, 2, 0);
    EXPECT_EQ(c.AlphaAt(0, 0), 0);
    EXPECT_EQ(c.AlphaAt(1, 0), 128);
    EXPECT_EQ(c.AlphaAt(0, 1), 100 * 128 / 255);
    EXPECT_EQ(c.At(1, 1), 0u);
    c.pen.coverage = 33;
    PenPlotCoverage(cover, 2, 0, &c.pen, 2, 2, 2, 1);
    EXPECT_EQ(c.AlphaAt(3, 0), 33);
    EXPECT_EQ(c.AlphaAt(2, 1), 33);
    PenPlotCoverage(cover, 3, 1, &c.pen, 2, 2, 2, 1); // partly outside
}

TEST(DrawPixelLine, ClippedToTheGivenSize)
{
    std::vector<uint32_t> pixels(4 * 3, 0);
    DrawPixelLine(pixels.data(), -5, 1, 10, 1, 0xFF00FF00, 255, PIXFMT_ARGB32, 4, 4, 3);
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(pixels[4 + x], ARGBToPixelFormat(0xFF00FF00, PIXFMT_ARGB32, 0));
    EXPECT_EQ(pixels[0], 0u);
}

// The opaque pen stores the colour directly, inside a clip rectangle without a mask taken
// once per line; the same lines through the plotter (the same rectangle with a clip mask of
// set bits changes nothing but the path) give the same pixels, for every slope, thickness,
// direction and pixel size, clipped at every edge of the canvas and of the rectangle.
TEST(PenThickLine, DirectStoresEqualThePlotter)
{
    const int w = 61, h = 47;
    const struct {
        int on, x, y, width, height; // on 0: no clip rectangle (the plotter gets the canvas)
    } clips[] = {{0, 0, 0, w, h},      {1, 0, 0, w, h},       {1, 9, 5, 30, 20},
                 {1, -15, -8, 40, 30}, {1, 40, 30, 500, 500}, {1, 20, 20, 0, 9}};
    uint32_t seed = 11;
    // Repeatable numbers in 0..range - 1: the unsigned product wraps, and the shift leaves 24
    // bits, so the cast to int cannot go negative.
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 8) % range;
    };
    for (const auto &clip : clips)
        for (int bytes : {4, 2})
            for (int thickness : {1, 2, 3, 5}) {
                // The same buffer holds twice as many 2-byte pixels in a row, 122 instead of 61.
                const int pixelWidth = bytes == 4 ? w : w * 2;
                const int cw = clip.on ? clip.width : pixelWidth, ch = clip.on ? clip.height : h;
                // One spare byte and one spare row keep the mask non-empty even for the rectangle
                // of width 0.
                const int maskBytesPerRow = (cw + 7) / 8 + 1;
                const std::vector<uint8_t> clipMask(size_t(maskBytesPerRow) * size_t(ch + 1), 0xFF);
                std::vector<uint32_t> canvases[2];
                // Both passes start from this seed and so draw the same lines; the next
                // combination carries on from where they end.
                const uint32_t lineSeed = seed;
                for (int plotted : {0, 1}) {
                    seed = lineSeed;
                    std::vector<uint32_t> pixels(size_t(w) * h, 0);
                    PenState pen{};
                    pen.pixels = pixels.data(), pen.rowLength = pixelWidth, pen.bytesPerPixel = bytes;
                    pen.pixelFormat = bytes == 4 ? PIXFMT_ARGB32 : PIXFMT_RGB16, pen.width = pixelWidth;
                    pen.height = h, pen.thickness = thickness, pen.coverage = 255, pen.penAlpha = 255;
                    // The clip mask is laid over the clip rectangle, so the plotted pass needs a
                    // rectangle even when the case has none.
                    if (clip.on || plotted) {
                        pen.clip = 1, pen.clipX = clip.on ? clip.x : 0, pen.clipY = clip.on ? clip.y : 0;
                        pen.clipWidth = cw, pen.clipHeight = ch;
                    }
                    if (plotted) pen.clipMask = clipMask.data(), pen.clipMaskBytesPerRow = maskBytesPerRow;
                    for (int i = 0; i < 300; i++) {
                        // Consecutive lines differ in colour, so where lines cross, the canvases
                        // also show which was drawn last.
                        pen.colourPixel =
                            bytes == 4 ? 0xFF000000u | uint32_t(i * 0x10101 + 1) : uint32_t(i + 1);
                        // Ends reach 20 pixels beyond the 61 x 47 area, x in -20..80 and y in
                        // -20..66. Separate initialisers fix the order of the calls to next, which
                        // function arguments would not.
                        int x1 = next(w + 40) - 20, y1 = next(h + 40) - 20, x2 = next(w + 40) - 20,
                            y2 = next(h + 40) - 20;
                        // Vertical and horizontal lines are mixed in on purpose; when i is a
                        // multiple of 77 both apply and the line is a single point.
                        if (i % 7 == 0) x2 = x1;
                        if (i % 11 == 0) y2 = y1;
                        PenThickLine(&pen, x1, y1, x2, y2);
                    }
                    canvases[plotted] = pixels;
                }
                ASSERT_EQ(canvases[0], canvases[1])
                    << bytes << " bytes, thickness " << thickness << ", clip " << clip.x << "," << clip.y
                    << " " << clip.width << "x" << clip.height;
            }
}
