// The shape renderer's composition of shadow, border and fill coverage planes: colours
// blended by coverage bottom to top, and the alpha channel collecting the coverages.
#include "objects/layer/layer_fixture.h"

#include "gfx/bitmap/bitmap.h"
#include "text/draw/shape_renderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace shapetest
{
namespace
{

// Builds small coverage planes by hand, sends them through ComposeShapePlanes in a ComposeJob, and
// reads back single pixels of the 9 x 9 target. Coverage puts each value in the top byte of an
// ARGB pixel, with an empty list meaning fully covered, and the caller disposes of the plane it
// returns. Planes owns the colour bitmap and alpha channel that receive the result; its At reads
// colours, while AlphaAt reads the collected coverage.
BitMap *Coverage(int width, int height, const std::vector<int> &values)
{
    std::vector<uint32_t> argb(size_t(width) * height);
    for (size_t i = 0; i < argb.size(); i++)
        argb[i] = uint32_t(values.empty() ? 255 : values[i]) << 24;
    return NewAlphaChannelFromARGB(argb.data(), width, height, width);
}

// Steps by the plane's own bytes per row, which may exceed its width. x and y must lie inside the
// plane, as nothing checks them.
int AlphaAt(BitMap *alpha, int x, int y)
{
    const auto *data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
    const auto bpr = static_cast<int64_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
    return data[y * bpr + x];
}

// Frees both targets when the test's scope ends. A copy would free them twice, so pass it by
// reference.
struct Planes {
    BitMap *bitmap = NewBitMap(9, 9, 0, nullptr);
    BitMap *alpha = NewAlphaChannel(9, 9, 1, nullptr, 0);
    ~Planes()
    {
        DisposeBitMap(bitmap);
        DisposeAlphaChannel(alpha);
    }
    uint32_t At(int x, int y) { return layertest::Pixels(bitmap, 9, 9)[size_t(y) * 9 + x]; }
};

// The shape covers 1 to 4 on both axes, the border 0 to 5. The shadow has the border's 6 x 6
// outline moved by 3, so it covers 3 to 8.
TEST(ComposeShapePlanesTest, ShadowBorderAndFillStackWithTheirCoverages)
{
    // A 4 x 4 shape whose right column is half covered, a 6 x 6 border around it.
    std::vector<int> shape(16, 255);
    for (int y = 0; y < 4; y++)
        shape[size_t(y) * 4 + 3] = 128;
    BitMap *shapeCoverage = Coverage(4, 4, shape);
    BitMap *borderCoverage = Coverage(6, 6, {});
    Planes planes;
    // Zeroed first, so the fields a test does not set, such as the fill image here, are off.
    ComposeJob job{};
    job.shapeCoverage = shapeCoverage, job.shapeCoverageWidth = 4, job.shapeCoverageHeight = 4;
    job.borderCoverage = borderCoverage, job.borderCoverageWidth = 6, job.borderCoverageHeight = 6;
    job.bitmap = planes.bitmap, job.alpha = planes.alpha, job.width = 9, job.height = 9;
    job.shadowOn = 1, job.borderOn = 1;
    job.shapeX = 1, job.shapeY = 1, job.borderX = 0, job.borderY = 0, job.shadowX = 3, job.shadowY = 3;
    job.colour = 0xFF0000, job.borderColour = 0x00FF00, job.shadowColour = 0x0000FF;
    job.shadowTransparency = 0x80;
    ComposeShapePlanes(job);

    struct Probe {
        int x, y;
        uint32_t colour;
        int alpha;
    };
    const Probe probes[] = {
        {1, 1, 0xFF0000, 255},        // fill
        {0, 0, 0x00FF00, 255},        // border
        {5, 5, 0x00FF00, 255},        // border over the shadow
        {8, 8, 0x0000FF, 255 - 0x80}, // shadow alone, translucent
        {8, 0, 0, 0},                 // nothing
    };
    for (const Probe &p : probes) {
        // Where nothing was drawn only the alpha counts, so the colour is not compared.
        if (p.alpha) {
            EXPECT_EQ(planes.At(p.x, p.y), p.colour) << p.x << "," << p.y;
        }
        EXPECT_EQ(AlphaAt(planes.alpha, p.x, p.y), p.alpha) << p.x << "," << p.y;
    }
    // The half-covered fill column blends over the border; the alpha takes its coverage.
    const uint32_t edge = planes.At(4, 2);
    EXPECT_NEAR(int(edge >> 16 & 0xFF), 128, 2);
    EXPECT_NEAR(int(edge >> 8 & 0xFF), 127, 2);
    EXPECT_EQ(AlphaAt(planes.alpha, 4, 2), 128);
    DisposeAlphaChannel(shapeCoverage);
    DisposeAlphaChannel(borderCoverage);
}

// Placed at (7, 8), only the first two pixels of the top row fall inside the 9 x 9 target; the
// third column and the second row are cut off.
TEST(ComposeShapePlanesTest, ATranslucentFillScalesItsCoverageAndAFillImageGivesThePixels)
{
    BitMap *shapeCoverage = Coverage(3, 2, {255, 100, 0, 255, 255, 255});
    BitMap *image = NewBitMap(3, 2, 0, nullptr);
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < 6; i++)
        WriteBitMapPixel(image, i % 3, i / 3, 0x010203u * uint32_t(i + 1), 0);
    Planes planes;
    ComposeJob job{};
    job.shapeCoverage = shapeCoverage, job.shapeCoverageWidth = 3, job.shapeCoverageHeight = 2;
    job.bitmap = planes.bitmap, job.alpha = planes.alpha, job.width = 9, job.height = 9;
    job.shapeX = 7, job.shapeY = 8; // partly outside: clipped
    job.transparency = 0x40;
    job.fillImage = image;
    ComposeShapePlanes(job);
    EXPECT_EQ(AlphaAt(planes.alpha, 7, 8), (255 - 0x40) * 255 / 255);
    // 191 * 100 / 255 is 74.9, cut to 74 by the integer division.
    EXPECT_EQ(AlphaAt(planes.alpha, 8, 8), (255 - 0x40) * 100 / 255);
    // The transparency goes into the alpha only; the image's first pixel arrives with its colour
    // unchanged.
    EXPECT_EQ(planes.At(7, 8), 0x010203u);
    DisposeAlphaChannel(shapeCoverage);
    DisposeBitMap(image);
}

} // namespace
} // namespace shapetest
