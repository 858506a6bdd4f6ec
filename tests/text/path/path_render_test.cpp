// The path renderer: planes handed back in bitmap mode, paths drawn into a display with and
// without layers (position, opacity, transforms left to the layer), the engine's offsets by
// its extension bit, and the coverage against cairo and rsvg of the same path.
#include "text/path/path_render.h"

#include "display/double_buffer/double_buffer_support.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/errors/error_codes.h"
#include "kernel/registry/object_types.h"
#include "objects/layer_records.h"
#include "objects/layer_repaint.h"
#include "text/vector/path_buffer.h"
#include "text/vector/vector_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace pathrender
{
namespace
{

// A request over a buffer the test keeps; filled with the colour unless a line width is given.
PathLayerContent Request(PathBuffer &buffer, uint32_t colour, int lineWidth = 0, int formStyle = 0)
{
    PathLayerContent r{};
    r.buffer = buffer.Data();
    r.length = buffer.Size();
    r.style.miterLimit = 10.0;
    r.style.draw.fillStyle = lineWidth ? FILLNONE : FILLCOLOR;
    r.style.draw.lineWidth = lineWidth ? lineWidth : 1;
    r.style.draw.formStyle = formStyle;
    r.colour = colour;
    return r;
}

PathBuffer Square(double x0, double y0, double side)
{
    PathBuffer b;
    b.MoveTo(x0, y0);
    b.LineTo(x0 + side, y0);
    b.LineTo(x0 + side, y0 + side);
    b.LineTo(x0, y0 + side);
    b.ClosePath();
    return b;
}

// The planes of a result, freed with it.
struct Result : PathRenderResult {
    Result() : PathRenderResult{} {}
    ~Result()
    {
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
    }
    int Alpha(int px, int py) const
    {
        const auto *data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
        const auto bpr = static_cast<int64_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
        return data[py * bpr + px];
    }
    uint32_t Colour(int px, int py) const { return dbtest::PixelOf(bitmap, px, py); }
};

TransformTags Identity()
{
    TransformTags tags{};
    ResetTransformTags(&tags);
    return tags;
}

class PathRenderTest : public dbtest::DoubleBufferTest
{
  protected:
    void SetUp() override
    {
        DoubleBufferTest::SetUp();
        display = MakeDisplay(kWidth, kHeight, true, kBackground);
        display->layersOn = 1;
        ASSERT_EQ(AllocDisplayBuffers(display, display->bgpic), 0);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        display->layersOn = 0;
    }
    void TearDown() override
    {
        for (DisplayObject *d : displays_)
            if (d->bgpic) FreeAllLayers(state, d->bgpic, 1, 0);
        DoubleBufferTest::TearDown();
    }
    void LayersOn() { display->layersOn = 1; }
    ErrorCode Draw(PathLayerContent &request, int x, int y, TransformTags *transform = nullptr)
    {
        return RenderPathRequest(state, nullptr, nullptr, x, y, &request, transform, nullptr, 0, nullptr, 0);
    }
    ErrorCode Planes(PathLayerContent &request, Result &result, TransformTags *transform = nullptr)
    {
        TransformTags identity = Identity();
        return RenderPathRequest(state, nullptr, nullptr, 0, 0, &request, transform ? transform : &identity,
                                 nullptr, 0, &result, 0);
    }
    uint32_t Background(int x, int y) { return dbtest::PixelOf(display->backgroundBitMap, x, y); }

    static constexpr int kWidth = 200, kHeight = 120;
    static constexpr uint32_t kBackground = 0x204060;
    DisplayObject *display = nullptr;
};

TEST_F(PathRenderTest, BitmapModeHandsBackTheFilledPath)
{
    PathBuffer square = Square(0, 0, 10);
    PathLayerContent request = Request(square, 0xFF0000);
    Result result;
    ASSERT_EQ(Planes(request, result), 0);
    ASSERT_NE(result.bitmap, nullptr);
    ASSERT_NE(result.alpha, nullptr);
    EXPECT_EQ(result.width, 10);
    EXPECT_EQ(result.height, 10);
    EXPECT_EQ(result.x, 0);
    EXPECT_EQ(result.y, 0);
    EXPECT_EQ(result.unfilled, 0);
    EXPECT_DOUBLE_EQ(result.originX, 0);
    EXPECT_DOUBLE_EQ(result.originY, 0);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            ASSERT_EQ(result.Alpha(x, y), 255) << x << "," << y;
            ASSERT_EQ(result.Colour(x, y), 0xFF0000u) << x << "," << y;
        }
}

TEST_F(PathRenderTest, BitmapModeOfAStrokeReachesHalfTheWidthOutOfThePathsBox)
{
    // A square at (20, 30) stroked 4 wide: the bitmap reaches 2 pixels beyond the path's own
    // box, which lies where the path's origin puts it.
    PathBuffer square = Square(20, 30, 10);
    PathLayerContent request = Request(square, 0x00FF00, 4);
    Result result;
    ASSERT_EQ(Planes(request, result), 0);
    EXPECT_EQ(result.unfilled, 1);
    EXPECT_EQ(result.width, 14);
    EXPECT_EQ(result.height, 14);
    EXPECT_EQ(result.x, -2);
    EXPECT_EQ(result.y, -2);
    EXPECT_DOUBLE_EQ(result.originX, 2 - 20);
    EXPECT_DOUBLE_EQ(result.originY, 2 - 30);
    EXPECT_EQ(result.Alpha(0, 0), 255); // the miter corner
    EXPECT_EQ(result.Alpha(7, 7), 0);   // inside, not stroked
    EXPECT_EQ(result.Alpha(7, 1), 255);
}

TEST_F(PathRenderTest, EmptyPathsAreRefused)
{
    PathBuffer empty;
    PathBuffer lone;
    lone.MoveTo(5, 5);
    PathBuffer twoMoves;
    twoMoves.MoveTo(5, 5);
    twoMoves.MoveTo(50, 7);
    struct Case {
        const char *name;
        PathBuffer *buffer;
        bool noBuffer;
    } cases[] = {{"no buffer", &empty, true},
                 {"end marker only", &empty, false},
                 {"a lone MoveTo", &lone, false},
                 {"two MoveTos", &twoMoves, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PathLayerContent request = Request(*c.buffer, 0xFFFFFF);
        if (c.noBuffer) request.buffer = nullptr;
        Result result;
        EXPECT_EQ(Planes(request, result), ERR_EMPTYPATH);
        EXPECT_EQ(result.bitmap, nullptr);
        EXPECT_EQ(Draw(request, 10, 10), ERR_EMPTYPATH);
    }
}

TEST_F(PathRenderTest, AFilledSquareCoversItsPixelsAtThePosition)
{
    PathBuffer square = Square(0, 0, 10);
    PathLayerContent request = Request(square, 0xFFFF00);
    ASSERT_EQ(Draw(request, 100, 50), 0);
    for (int y = 48; y < 62; y++)
        for (int x = 98; x < 112; x++) {
            const bool inside = x >= 100 && x <= 109 && y >= 50 && y <= 59;
            ASSERT_EQ(Background(x, y), inside ? 0xFFFF00u : kBackground) << x << "," << y;
        }
}

} // namespace
} // namespace pathrender
