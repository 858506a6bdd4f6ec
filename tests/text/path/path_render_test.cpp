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

// ---- A recording engine ---------------------------------------------------------------------

// What the engine got, per call; it draws and measures as the built-in engine does.
struct Recorded {
    bool draw;
    int32_t filled, lineWidth, width, height;
    double offsetX, offsetY, engineOffsetX, engineOffsetY;
    bool transformed;
    double matrix[4];
};
std::vector<Recorded> Calls;

int32_t RecordExtents(VectorExtentsRequest *r)
{
    Recorded c{};
    c.filled = r->filled, c.lineWidth = r->lineWidth;
    c.offsetX = r->xOffset, c.offsetY = r->yOffset;
    c.transformed = r->transform != nullptr;
    if (r->transform) std::memcpy(c.matrix, r->transform, sizeof c.matrix);
    Calls.push_back(c);
    return VectorGetPathExtents(r);
}

int32_t RecordDraw(VectorDrawRequest *r)
{
    Recorded c{};
    c.draw = true;
    c.filled = r->filled, c.lineWidth = r->lineWidth, c.width = r->width, c.height = r->height;
    c.offsetX = r->offsetX, c.offsetY = r->offsetY;
    c.engineOffsetX = r->engineOffsetX, c.engineOffsetY = r->engineOffsetY;
    c.transformed = r->transform != nullptr;
    if (r->transform) std::memcpy(c.matrix, r->transform, sizeof c.matrix);
    Calls.push_back(c);
    return VectorDrawPath(r);
}

PluginInfo RecordingEngine(uint32_t extension)
{
    PluginInfo engine{};
    engine.capabilities = PLUGINCAPS_VECTOR;
    engine.extensions[5] = extension;
    engine.vector.GetPathExtents = reinterpret_cast<vxFunction>(&RecordExtents);
    engine.vector.DrawPath = reinterpret_cast<vxFunction>(&RecordDraw);
    return engine;
}

std::vector<Recorded> Draws()
{
    std::vector<Recorded> out;
    for (const Recorded &c : Calls)
        if (c.draw) out.push_back(c);
    return out;
}

TEST_F(PathRenderTest, TheEngineReadsTheDrawingOffsetWhereItsExtensionBitSaysSo)
{
    // A square at (20.5, 30.25): the plane's corner lies at (20, 30) in path coordinates.
    struct Case {
        uint32_t extension;
        double offsetX, offsetY, engineOffsetX, engineOffsetY;
    } cases[] = {
        {1, 0, 0, 20, 30},             // the corner in the engine offsets
        {0, -0.5, -0.25, 20.5, 30.25}, // relative to the first measurement's corner, given beside
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extension);
        PluginInfo engine = RecordingEngine(c.extension);
        EXPECT_EQ(EngineTakesOffsets(&engine), c.extension == 1);
        PathBuffer square = Square(20.5, 30.25, 10);
        PathLayerContent request = Request(square, 0xFF0000);
        request.engine = &engine;
        Calls.clear();
        Result result;
        ASSERT_EQ(Planes(request, result), 0);
        const std::vector<Recorded> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_DOUBLE_EQ(draws[0].offsetX, c.offsetX);
        EXPECT_DOUBLE_EQ(draws[0].offsetY, c.offsetY);
        EXPECT_DOUBLE_EQ(draws[0].engineOffsetX, c.engineOffsetX);
        EXPECT_DOUBLE_EQ(draws[0].engineOffsetY, c.engineOffsetY);
        EXPECT_EQ(draws[0].width, 11);
        EXPECT_EQ(draws[0].height, 11);
        EXPECT_EQ(draws[0].filled, 1);
        EXPECT_FALSE(draws[0].transformed);
        // Measured before drawing, never with an offset.
        for (const Recorded &r : Calls)
            if (!r.draw) {
                EXPECT_EQ(r.offsetX + r.offsetY, 0);
            }
    }
}

TEST_F(PathRenderTest, WithLayersARotatedPathIsRenderedUntransformedAndTheLayerTurnsIt)
{
    LayersOn();
    PluginInfo engine = RecordingEngine(1);
    PathBuffer square = Square(0, 0, 20);
    PathLayerContent request = Request(square, 0x00FF00);
    request.engine = &engine;
    TransformTags turn = Identity();
    turn.matrix = TransformMatrix{0, 1, -1, 0};
    turn.rotate = 90;
    Calls.clear();
    ASSERT_EQ(Draw(request, 40, 30, &turn), 0);
    vxLayer *layer = LastLayer(display->bgpic);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->kind, OBJ_VECTORPATH);
    EXPECT_EQ(layer->transform.matrix.xy, 1);
    EXPECT_EQ(layer->transform.matrix.yx, -1);
    // The first drawing is the path as it is; the layer engine's own content comes after.
    const std::vector<Recorded> draws = Draws();
    ASSERT_GE(draws.size(), 1u);
    EXPECT_FALSE(draws[0].transformed);
    EXPECT_EQ(draws[0].width, 20);
    ASSERT_NE(layer->base, nullptr);
    EXPECT_EQ(layer->base->width, 20);
    ASSERT_GE(draws.size(), 2u);
    EXPECT_TRUE(draws[1].transformed);
    EXPECT_NE(layer->transformed, layer->base);
    // The layer keeps its own copy of the commands.
    const auto *kept = reinterpret_cast<const PathLayerContent *>(layer->base);
    ASSERT_NE(kept->buffer, nullptr);
    EXPECT_NE(kept->buffer, square.Data());
    ASSERT_EQ(kept->length, square.Size());
    EXPECT_EQ(std::memcmp(kept->buffer, square.Data(), square.Size()), 0);
}

TEST_F(PathRenderTest, ATransparencyInTheColourDrawsThePathTranslucent)
{
    for (bool layers : {false, true}) {
        SCOPED_TRACE(layers ? "layers" : "no layers");
        display->layersOn = layers;
        PathBuffer square = Square(0, 0, 12);
        PathLayerContent request = Request(square, 0x80FFFFFF);
        const int x = layers ? 60 : 20;
        ASSERT_EQ(Draw(request, x, 40), 0);
        const uint32_t shown = StorePixel(display, x + 5, 45);
        for (int shift : {16, 8, 0}) {
            const int under = int(kBackground >> shift & 0xFF);
            const int half = under + (255 - under) * 127 / 255;
            EXPECT_NEAR(int(shown >> shift & 0xFF), half, 2) << std::hex << shown;
        }
        EXPECT_EQ(StorePixel(display, x + 13, 45), kBackground);
        if (layers) {
            EXPECT_EQ(LastLayer(display->bgpic)->transparency, 0x80);
        }
    }
}

} // namespace
} // namespace pathrender
