// Lines drawn straight into a display without layers: clipped to the picture, into the
// window and the background bitmap.
#include "text/draw/line_render.h"

#include "objects/layer/layer_fixture.h"
#include "text/draw/line_test_support.h"
#include "text/draw/outline_test_support.h"
#include "text/draw/shape_renderer.h"

#include <gtest/gtest.h>

namespace
{

using LineDrawTest = linetest::LineTest<layertest::LayerTest>;

} // namespace

TEST_F(LineDrawTest, EndsAtTheDisplaysEdge)
{
    // Sampled left of the line before drawing; the check at x = 9 relies on the background having
    // the same colour at both places.
    const uint32_t before = Background(5, 10);
    ASSERT_EQ(Line(10, 10, 1000, 10, 0xFF0000), 0);
    // The last visible column must be set although the line runs on to x = 1000, and the window
    // must agree with the bitmap.
    for (int x : {10, 50, kWidth - 1}) {
        EXPECT_EQ(Background(x, 10), 0xFF0000u) << x;
        EXPECT_EQ(StorePixel(display, x, 10), 0xFF0000u) << x;
    }
    EXPECT_EQ(Background(9, 10), before);
    // Line defaults to a thickness of 1, so the row below stays clear.
    EXPECT_NE(Background(10, 11), 0xFF0000u);

    // Steep and clipped at both ends: the visible part follows the same line.
    ASSERT_EQ(Line(20, -100, 20, 1000, 0x00FF00), 0);
    EXPECT_EQ(Background(20, 0), 0x00FF00u);
    EXPECT_EQ(Background(20, kHeight - 1), 0x00FF00u);
}

TEST_F(LineDrawTest, LinesOutsideDrawNothing)
{
    const std::vector<uint32_t> before = layertest::Pixels(display->backgroundBitMap, kWidth, kHeight);
    EXPECT_EQ(Line(-50, 5, -1, 40, 0xFF0000), 0);
    // Starts on the first row below the picture, as the next line starts on the first column past
    // its right edge: both bounds are exclusive. Drawing nothing still counts as success.
    EXPECT_EQ(Line(5, kHeight, 60, kHeight + 30, 0xFF0000), 0);
    EXPECT_EQ(Line(kWidth, 0, kWidth + 10, 10, 0xFF0000), 0);
    EXPECT_EQ(layertest::Pixels(display->backgroundBitMap, kWidth, kHeight), before);
}

namespace
{

class LineLayerTest : public LineDrawTest
{
  protected:
    // The base SetUp switches layers off, so they can only be switched on after it has run.
    void SetUp() override
    {
        LineDrawTest::SetUp();
        display->layersOn = 1;
    }
};

} // namespace

TEST_F(LineLayerTest, LinesBecomeLineLayersThatKeepTheirEnds)
{
    struct Case {
        int x1, y1, x2, y2, thickness, kept;
    };
    const Case cases[] = {
        {10, 40, 60, 5, 1, 1},
        {70, 10, 20, 10, 100, 64}, // as thick as lines get
        {5, 5, 5, 50, 0, 1},       // at least one pixel
        {30, 30, 30, 30, 3, 3},    // a single point
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Line(c.x1, c.y1, c.x2, c.y2, 0x00FF00, c.thickness), 0);
        vxLayer *layer = LastLayer(bgpic);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->kind, OBJ_LINE);
        // This cast holds only for a layer whose base is a ShapeLayerContent, hence the check of
        // the kind first.
        const ShapeSpec &spec = reinterpret_cast<ShapeLayerContent *>(layer->base)->spec;
        EXPECT_EQ(spec.lineX1, c.x1);
        EXPECT_EQ(spec.lineY1, c.y1);
        EXPECT_EQ(spec.lineX2, c.x2);
        EXPECT_EQ(spec.lineY2, c.y2);
        EXPECT_EQ(spec.thickness, c.kept) << c.thickness;
        // The box is normalised while the ends keep their direction: from 70 to 20 gives x = 20
        // and width 51, both end pixels counted, with lineX1 still 70.
        EXPECT_EQ(spec.x, std::min(c.x1, c.x2));
        EXPECT_EQ(spec.width, std::abs(c.x2 - c.x1) + 1);
        EXPECT_EQ(spec.colour, 0x00FF00u);
    }
}
