// The path renderer: planes handed back in bitmap mode, paths drawn into a display with and
// without layers (position, opacity, transforms left to the layer), the engine's offsets by
// its extension bit, and the coverage against cairo and rsvg of the same path.
#include "text/path/path_render.h"

#include "common/error_codes.h"
#include "display/double_buffer/double_buffer_support.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "text/vector/path_buffer.h"
#include "text/vector/vector_engine.h"
#include "text/vector_reference.h"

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
    // The request borrows the buffer's bytes and takes its length now, so the PathBuffer must
    // outlive every render of the request, and commands appended later are not counted in it.
    PathLayerContent r{};
    r.buffer = buffer.Data();
    r.length = buffer.Size();
    r.style.miterLimit = 10.0;
    // A lineWidth of 0 doubles as the switch between the two modes: Request(b, c) fills with a
    // line width of 1, Request(b, c, 4) outlines 4 wide. A test that needs a filled path with
    // another line width sets it on the returned request.
    r.style.draw.fillStyle = lineWidth ? FILLNONE : FILLCOLOR;
    r.style.draw.lineWidth = lineWidth ? lineWidth : 1;
    r.style.draw.formStyle = formStyle;
    r.colour = colour;
    return r;
}

// Gives the corners in order from the top left, with ClosePath adding the fourth side. With
// corners on whole numbers the filled square covers exactly side pixels each way: Square(0, 0, 10)
// fills columns and rows 0 to 9.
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
    // The base is value-initialised so that the plane pointers start as null; after a refused
    // request the tests still expect a null bitmap.
    Result() : PathRenderResult{} {}
    // Runs for refused requests as well and hands over whatever the planes are then. It owns them,
    // so a Result must not be copied: two copies would dispose the same planes twice.
    ~Result()
    {
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
    }
    // The coverage from 0 to 255 at a pixel. Rows are stepped by the bytes per row the channel
    // reports, not by the width, as the two may differ. Nothing checks the range or a null alpha,
    // so assert a successful render first.
    int Alpha(int px, int py) const
    {
        const auto *data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
        const auto bpr = static_cast<int64_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
        return data[py * bpr + px];
    }
    uint32_t Colour(int px, int py) const { return dbtest::PixelOf(bitmap, px, py); }
};

// Tags that change nothing, as a starting point: a test overwrites only the fields it is about,
// such as the matrix and the angle.
TransformTags Identity()
{
    TransformTags tags{};
    ResetTransformTags(&tags);
    return tags;
}

// Renders through RenderPathRequest in its two modes: Draw passes no result record, so the path
// lands in the display, while Planes passes one and gets the bitmap and alpha back. Both take the
// request by reference and pass its address on, so one request can serve both calls in turn.
class PathRenderTest : public dbtest::DoubleBufferTest
{
  protected:
    void SetUp() override
    {
        DoubleBufferTest::SetUp();
        display = MakeDisplay(kWidth, kHeight, true, kBackground);
        // Layers are on while the buffers are allocated and the background is painted, then
        // switched off again, so that each test starts without layers over a finished background.
        // A test that wants layers turns them on itself.
        display->layersOn = 1;
        ASSERT_EQ(AllocDisplayBuffers(display, display->bgpic), 0);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        display->layersOn = 0;
    }
    void TearDown() override
    {
        // Layers made by a test are freed before the base class tears down, while displays_ can
        // still be walked; a display without a background picture is passed over.
        for (DisplayObject *d : displays_)
            if (d->bgpic) FreeAllLayers(state, d->bgpic, 1, 0);
        DoubleBufferTest::TearDown();
    }
    void LayersOn() { display->layersOn = 1; }
    // Leaves the transform null unless one is given, unlike Planes, which puts identity tags in
    // its place.
    ErrorCode Draw(PathLayerContent &request, int x, int y, TransformTags *transform = nullptr)
    {
        return RenderPathRequest(state, nullptr, nullptr, x, y, &request, transform, nullptr, 0, nullptr, 0);
    }
    // The position is 0, 0 here, so the x and y that come back in the result are the plane's own
    // offset and nothing else.
    ErrorCode Planes(PathLayerContent &request, Result &result, TransformTags *transform = nullptr)
    {
        TransformTags identity = Identity();
        return RenderPathRequest(state, nullptr, nullptr, 0, 0, &request, transform ? transform : &identity,
                                 nullptr, 0, &result, 0);
    }
    // Reads the background bitmap itself, so it suits drawing without layers; the tests that run
    // with layers too read the pixels through StorePixel on the display.
    uint32_t Background(int x, int y) { return dbtest::PixelOf(display->backgroundBitMap, x, y); }

    static constexpr int kWidth = 320, kHeight = 240;
    // The three channels differ (32, 64 and 96), so a mix-up of channels changes the pixels
    // compared with it.
    static constexpr uint32_t kBackground = 0x204060;
    DisplayObject *display = nullptr;
};

// The simplest case fixes the reference values: edges on whole pixels leave no partial coverage,
// so all 100 pixels must be fully opaque, and a path starting at 0, 0 needs no origin shift.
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
    // The path's box is 10 wide and the stroke adds half of its 4 on either side: 10 + 2 + 2 = 14.
    EXPECT_EQ(result.width, 14);
    EXPECT_EQ(result.height, 14);
    // Relative to the path's own box, not to the path's coordinates: the plane begins 2 pixels
    // left of and above that box, wherever the box lies.
    EXPECT_EQ(result.x, -2);
    EXPECT_EQ(result.y, -2);
    // The origin is what is added to a path coordinate to get a plane coordinate. Here it is -18,
    // so the path's left edge at 20 falls on column 2, and the plane's column 0 is path coordinate
    // 18.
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
    // Two moves span a box of 45 by 2 between their points but draw no segment, so a measurement
    // by points alone would wrongly find a size.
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
        // Only the pointer is cleared; the length stays that of the empty buffer, so the renderer
        // has to cope with a null buffer next to a length.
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
    // The scan reaches two pixels beyond the square on every side, so a square that is one pixel
    // too large or shifted fails as surely as one with holes.
    for (int y = 48; y < 62; y++)
        for (int x = 98; x < 112; x++) {
            const bool inside = x >= 100 && x <= 109 && y >= 50 && y <= 59;
            ASSERT_EQ(Background(x, y), inside ? 0xFFFF00u : kBackground) << x << "," << y;
        }
}

// ---- A recording engine ---------------------------------------------------------------------

// What the engine got, per call; it draws and measures as the built-in engine does.
struct Recorded {
    // Tells the two kinds of call apart: RecordExtents leaves it false through the
    // value-initialisation, RecordDraw sets it. In a measurement the sizes and engine offsets are
    // therefore just zeros.
    bool draw;
    int32_t filled, lineWidth, width, height;
    double offsetX, offsetY, engineOffsetX, engineOffsetY;
    bool transformed;
    // Holds the engine's matrix only when transformed is true; otherwise it stays zero.
    double matrix[4];
};
// The engine's slots are plain function pointers that carry no test state, so the record is
// global. It outlives each test and each case, hence the clear before every run that is checked.
std::vector<Recorded> Calls;

// Copies the inputs first and then lets the built-in engine measure, so the renderer gets a real
// box and goes on to draw. Without that answer no draw call would follow to be recorded.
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

// A vector plugin made in memory, whose extension word decides how the drawing offset is passed.
// Requests keep a pointer to it, so the returned object has to stay in scope while they are
// rendered. The casts only fit the slot type; a caller must cast back to the real signature before
// calling.
PluginInfo RecordingEngine(uint32_t extension)
{
    PluginInfo engine{};
    engine.capabilities = PLUGINCAPS_VECTOR;
    engine.extensions[5] = extension;
    engine.vector.GetPathExtents = reinterpret_cast<vxFunction>(&RecordExtents);
    engine.vector.DrawPath = reinterpret_cast<vxFunction>(&RecordDraw);
    return engine;
}

// The draw calls alone, in order, since each render also records the measurements that come
// before.
std::vector<Recorded> Draws()
{
    std::vector<Recorded> out;
    for (const Recorded &c : Calls)
        if (c.draw) out.push_back(c);
    return out;
}

TEST_F(PathRenderTest, PathsLargerThanAPictureMayBeAreRefusedBeforeAnythingIsDrawn)
{
    // Huge coordinates measure to a box past what a bitmap may hold: the draw is refused with
    // 1522 before a plane is made or drawn, instead of drawing a clipped 65535-pixel strip.
    PathBuffer huge;
    huge.MoveTo(0, 0);
    huge.LineTo(1e300, 5);
    huge.LineTo(3, 1e300);
    PathBuffer wide;
    // 70000 by 2 is only 140,000 pixels, so the length of the side alone must cause the refusal.
    wide.MoveTo(0, 0);
    wide.LineTo(70000, 0);
    wide.LineTo(70000, 2);
    wide.LineTo(0, 2);
    wide.ClosePath();
    // The opposite case: both sides are far below 65535 and only their product, 67,240,000 pixels,
    // is too much.
    PathBuffer big = Square(0, 0, 8200); // 8200 x 8200: more pixels than any picture
    PathBuffer atCap;
    atCap.MoveTo(0, 0);
    atCap.LineTo(65535, 0);
    atCap.LineTo(65535, 2);
    atCap.LineTo(0, 2);
    atCap.ClosePath();
    struct Case {
        const char *name;
        PathBuffer *buffer;
        int lineWidth;
        ErrorCode code;
        int width;
    } cases[] = {{"coordinates of 1e300, stroked", &huge, 3, ERR_BITMAP, 0},
                 {"a side past 65535 pixels", &wide, 0, ERR_BITMAP, 0},
                 {"more pixels than a picture", &big, 0, ERR_BITMAP, 0},
                 {"a side of 65535 pixels", &atCap, 0, 0, 65535}};
    PluginInfo engine = RecordingEngine(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PathLayerContent request = Request(*c.buffer, 0xFF0000, c.lineWidth);
        request.engine = &engine;
        Calls.clear();
        Result result;
        EXPECT_EQ(Planes(request, result), c.code);
        EXPECT_EQ(result.width, c.width);
        // The refusal has to come between measuring and drawing: the engine may have been asked
        // for the box, but no draw call may have reached it.
        EXPECT_EQ(Draws().size(), c.code ? 0u : 1u);
        if (c.code) {
            EXPECT_EQ(result.bitmap, nullptr);
            EXPECT_EQ(Draw(request, 10, 10), c.code);
            // Calls is not cleared between the two renders, so this covers the refused bitmap and
            // the refused display drawing together.
            EXPECT_TRUE(Draws().empty());
        }
    }
}

TEST_F(PathRenderTest, StyleValuesThatAreNoNumbersDrawWithinThePlanes)
{
    // What the path fuzzer found: a curve closed into a filled shape with a border, after a
    // close and before lone moves far away, in a style whose dashes hold a NaN and whose
    // miter limit is negative (the setters take any number). The anti-aliased coverage of
    // its far-reaching pieces read outside the plane's rows.
    PathBuffer path;
    // The odd order matters: the close comes with no figure open, and the curve follows without a
    // MoveTo of its own.
    path.ClosePath();
    path.CurveTo(3, 0, -1, 0, 40, 3);
    path.MoveTo(4.5e15, 6.27e-322);
    path.MoveTo(0, 0);
    double dashes[] = {1, 0.5, std::nan("")};
    for (int antiAlias : {int(DRAWFORM_ANTIALIAS), 0}) {
        SCOPED_TRACE(antiAlias);
        PathLayerContent request = Request(path, 0x00FF00, 0, DRAWFORM_EDGE | antiAlias);
        // Set after Request, which was given 0 to get a filled path and so put a width of 1 here.
        request.style.draw.lineWidth = 1000;
        request.style.draw.borderSize = 1;
        request.style.miterLimit = -1;
        request.style.dashes = dashes;
        request.style.dashCount = 3;
        Result result;
        const ErrorCode code = Planes(request, result);
        // Which of the three outcomes comes is left open. The case is about getting there without
        // touching memory outside the planes, and about a success never carrying an empty size.
        EXPECT_TRUE(code == 0 || code == ERR_EMPTYPATH || code == ERR_BITMAP) << code;
        if (code == 0) {
            EXPECT_GT(result.width, 0);
            EXPECT_GT(result.height, 0);
        }
    }
}

TEST_F(PathRenderTest, TheEngineReadsTheDrawingOffsetWhereItsExtensionBitSaysSo)
{
    // A square at (20.5, 30.25): the plane's corner lies at (20, 30) in path coordinates.
    struct Case {
        uint32_t extension;
        // The plane's corner is the path's corner rounded down, (20, 30). With the bit set, it
        // goes whole into the engine offsets. Without it, the measured corner (20.5, 30.25) goes
        // there and the offset is the difference: 20 - 20.5 = -0.5 and 30 - 30.25 = -0.25. Either
        // way offset plus engine offset comes to (20, 30).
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
        // Whole pixels from the rounded-down to the rounded-up edge: 20 to 31 across, as 30.5
        // rounds up, and 30 to 41 down, as 40.25 does. A side of 10 thus needs 11 pixels.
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

TEST_F(PathRenderTest, AnEngineThatCannotBeCalledDrawsNothing)
{
    // A foreign engine is never called and one without slots answers nothing: the path
    // measures empty.
    PluginInfo foreign = RecordingEngine(1);
    // The capability and both slots are in place, so the calling kind is the only thing that can
    // keep the recording functions from being called.
    foreign.callingKind = PLUGIN_CALL_FOREIGN;
    PluginInfo empty{};
    // Claims to be a vector engine while its function slots stay null.
    empty.capabilities = PLUGINCAPS_VECTOR;
    for (PluginInfo *engine : {&foreign, &empty}) {
        PathBuffer square = Square(0, 0, 10);
        PathLayerContent request = Request(square, 0xFF0000);
        request.engine = engine;
        Calls.clear();
        Result result;
        EXPECT_EQ(Planes(request, result), ERR_EMPTYPATH);
        EXPECT_TRUE(Calls.empty());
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
    // The second and third values are xy and yx, as checked on the layer below. The angle goes
    // beside the matrix, since the tags carry both.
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
    // Reads the layer's base as the path content it begins; this holds for a layer of kind
    // OBJ_VECTORPATH, checked above. The separate buffer matters because the script's path may
    // change or go while the layer still has to redraw.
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
        // The second drawing gets a place of its own: the square covers columns 20 to 31 without
        // layers and 60 to 71 with them, so neither is blended over the other.
        const int x = layers ? 60 : 20;
        ASSERT_EQ(Draw(request, x, 40), 0);
        const uint32_t shown = StorePixel(display, x + 5, 45);
        for (int shift : {16, 8, 0}) {
            const int under = int(kBackground >> shift & 0xFF);
            // The top byte 0x80 is a transparency, leaving 255 - 128 = 127 parts of white. For the
            // red channel that is 32 + 223 * 127 / 255 = 143. The tolerance of 2 leaves room for
            // another way of rounding.
            const int half = under + (255 - under) * 127 / 255;
            EXPECT_NEAR(int(shown >> shift & 0xFF), half, 2) << std::hex << shown;
        }
        EXPECT_EQ(StorePixel(display, x + 13, 45), kBackground);
        if (layers) {
            // With layers the transparency is kept as a property of the layer.
            EXPECT_EQ(LastLayer(display->bgpic)->transparency, 0x80);
        }
    }
}

TEST_F(PathRenderTest, BorderAndShadowGoWithFilledPathsOnlyUnlessTheLayerDrawsThem)
{
    // A 20 x 20 square with a border of 3 and a shadow of 4 down and right; each case in a
    // place of its own. With layers the layer engine draws both, for outlines too, and its
    // shadow is soft: only the border is probed there.
    constexpr uint32_t any = 0xFFFFFFFF;
    struct Probe {
        int x, y;
        // The colour expected at the probe for a filled path without layers, for an outline
        // without layers, and for either with layers. Coordinates count from the square's corner.
        // The border reaches columns -3 to 22 and its shadow, 4 further, up to 26, so 25 is shadow
        // only; a shadow of the bare square would end at 23 and miss it.
        uint32_t filled, outline, layered;
    } probes[] = {
        {10, 10, 0xFF0000, kBackground, any},      // inside
        {-2, 10, 0x00FF00, kBackground, 0x00FF00}, // the border ring
        {25, 25, 0x0000FF, kBackground, any},      // the shadow of the border
        {25, -10, kBackground, kBackground, kBackground},
    };
    for (bool layers : {false, true}) {
        for (bool filled : {true, false}) {
            SCOPED_TRACE(std::string(layers ? "layers, " : "no layers, ") + (filled ? "filled" : "outline"));
            display->layersOn = layers;
            // Four separate places, 40 or 200 across and 40 or 140 down, so no case's border or
            // shadow reaches the probes of another.
            const int x = layers ? 200 : 40, y = filled ? 40 : 140;
            PathBuffer square = Square(0, 0, 20);
            PathLayerContent request =
                Request(square, 0xFF0000, filled ? 0 : 1, DRAWFORM_EDGE | DRAWFORM_SHADOW);
            request.style.draw.borderSize = 3;
            request.style.draw.borderColour = 0x00FF00;
            request.style.draw.shadowSize = 4;
            request.style.draw.shadowDirection = 3;
            request.style.draw.shadowColour = 0x0000FF;
            ASSERT_EQ(Draw(request, x, y), 0);
            for (const Probe &p : probes) {
                const uint32_t want = layers ? p.layered : filled ? p.filled : p.outline;
                if (want != any) {
                    EXPECT_EQ(StorePixel(display, x + p.x, y + p.y), want) << p.x << "," << p.y;
                }
            }
            if (layers) {
                const vxLayer *layer = LastLayer(display->bgpic);
                ASSERT_NE(layer, nullptr);
                // The layer engine draws the effects; the kept path has none of its own.
                EXPECT_EQ(layer->border.on, 1);
                EXPECT_EQ(layer->border.size, 3);
                EXPECT_EQ(layer->shadow.on, 1);
                const auto *kept = reinterpret_cast<const PathLayerContent *>(layer->base);
                // The flags are stripped from the kept style, or the effects would be drawn once
                // with the path and again by the layer.
                EXPECT_EQ(kept->style.draw.formStyle & (DRAWFORM_EDGE | DRAWFORM_SHADOW), 0);
            }
        }
    }
}

TEST_F(PathRenderTest, TheEngineMeasuresWhatThePathAndStyleAreNow)
{
    // The built-in engine keeps the outline it built last; changing the path in place or the
    // style must still give the new box.
    PathBuffer square = Square(0, 0, 10);
    VectorEngineStyle style{};
    style.miterLimit = 10;
    // Takes the path and style by reference, so each call measures them as they are at that
    // moment. The order of the calls below counts: each changes something against the one before,
    // first fill and width, then the width alone, the join, the path's points and the fill again.
    auto box = [&](int filled, int width) {
        VectorExtentsRequest r{};
        r.path = square.Data();
        r.style = &style;
        r.filled = filled;
        r.lineWidth = width;
        EXPECT_EQ(VectorGetPathExtents(&r), 1);
        return std::vector<double>{r.minX, r.minY, r.maxX, r.maxY};
    };
    EXPECT_EQ(box(1, 1), (std::vector<double>{0, 0, 10, 10}));
    EXPECT_EQ(box(0, 4), (std::vector<double>{-2, -2, 12, 12}));
    EXPECT_EQ(box(0, 2), (std::vector<double>{-1, -1, 11, 11}));
    // On an upright square a round join reaches as far out as a mitred one, so the box must stay
    // the same although the outline differs.
    style.lineJoin = JOINROUND;
    EXPECT_EQ(box(0, 2), (std::vector<double>{-1, -1, 11, 11}));
    VectorTranslateRequest move{};
    move.path = square.Data();
    move.x = 5;
    // Moves the points inside the same buffer, so its address stays equal and only its contents
    // tell the engine that its kept outline is out of date. The next box is 5 - 1 = 4 to 15 + 1 =
    // 16 across.
    ASSERT_EQ(VectorTranslatePath(&move), 1);
    EXPECT_EQ(box(0, 2), (std::vector<double>{4, -1, 16, 11}));
    EXPECT_EQ(box(1, 1), (std::vector<double>{5, 0, 15, 10}));
}

TEST(PathGeometry, TransformedRectBoundsTurnTheCornersAboutTheAnchor)
{
    struct Case {
        const char *name;
        TransformMatrix m;
        double anchorX, anchorY;
        int x, y, width, height;
    } cases[] = {
        {"identity", {1, 0, 0, 1}, 0, 0, 10, 20, 30, 40},
        {"quarter turn about the corner", {0, 1, -1, 0}, 0, 0, 10 - 39, 20, 40, 30},
        {"quarter turn about the centre", {0, 1, -1, 0}, 0.5, 0.5, 10 - 4, 20 + 5, 40, 30},
        {"twice the size about the centre", {2, 0, 0, 2}, 0.5, 0.5, 10 - 15, 20 - 20, 59, 79},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int x = 0, y = 0, w = 0, h = 0;
        // Corners are the outermost pixels, so 30 by 40 spans 0 to 29 and 0 to 39. The quarter
        // turn maps (x, y) to (-y, x), giving -39 to 0 across, 40 wide. Doubling about the centre
        // (15, 20) takes 0 to 29 to -15 to 43, hence a width of 59, not 60.
        TransformedRectBounds(10, 20, 30, 40, c.anchorX, c.anchorY, c.m, &x, &y, &w, &h);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST(PathGeometry, TransformDoublePointsGivesTheBoxAndNormalises)
{
    double points[] = {0, 0, 10, 0, 10, 4};
    double minX = 0, minY = 0;
    int w = 0, h = 0;
    // The quarter turn makes the points (0, 0), (0, 10) and (-4, 10). Normalising then subtracts
    // the smallest values, -4 and 0, in the array itself. The sizes count both end pixels: 4 + 1
    // wide and 10 + 1 high.
    TransformDoublePoints(TransformMatrix{0, 1, -1, 0}, 0, 0, 10, 4, points, 3, 1, &minX, &minY, &w, &h);
    EXPECT_DOUBLE_EQ(minX, -4);
    EXPECT_DOUBLE_EQ(minY, 0);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 11);
    const double turned[] = {4, 0, 4, 10, 0, 10};
    for (int i = 0; i < 6; i++)
        EXPECT_DOUBLE_EQ(points[i], turned[i]) << i;
}

// ---- Coverage against cairo and rsvg --------------------------------------------------------

using vectorref::C;
using vectorref::L;
using vectorref::M;
using vectorref::Z;

TEST_F(PathRenderTest, CoverageMatchesCairoAndRsvgOfTheSamePath)
{
    // The sides cross, so the middle is wound twice: filled by the non-zero rule and left open by
    // the even-odd one. The same points therefore tell the two rules apart.
    const std::vector<vectorref::Op> star = {M(50, 5), L(76, 90), L(5, 37), L(95, 37), L(24, 90), Z()};
    // The three corners have miter lengths of about 1.9, 1.9 and 3.2 line widths, so a limit of
    // 1.5 bevels all of them.
    const std::vector<vectorref::Op> zigzag = {M(10, 60), L(40, 10), L(70, 60), L(100, 12), L(104, 60)};
    const std::vector<vectorref::Op> blob = {M(10, 50), C(10, -10, 90, -10, 90, 40),
                                             C(90, 80, 40, 60, 10, 50), Z()};
    const std::vector<vectorref::PathCase> cases = {
        vectorref::Filled("star non-zero", star),
        vectorref::Filled("star even-odd", star, true),
        vectorref::Filled("curves", blob),
        vectorref::Stroked("butt caps, miter joins", zigzag, 6, CAPBUTT, JOINMITER),
        vectorref::Stroked("round caps and joins", zigzag, 6, CAPROUND, JOINROUND),
        vectorref::Stroked("square caps, bevel joins", zigzag, 6, CAPSQUARE, JOINBEVEL),
        vectorref::Stroked("miter limit 1.5 bevels the points", zigzag, 6, CAPBUTT, JOINMITER, 1.5),
        vectorref::Stroked("closed curves", blob, 3, CAPBUTT, JOINMITER),
    };
    // Sized once and filled in place by index: growing the vector would copy results, and each
    // copy would dispose the planes.
    std::vector<Result> results(cases.size());
    std::string input;
    for (size_t i = 0; i < cases.size(); i++) {
        const vectorref::PathCase &c = cases[i];
        PathBuffer b = vectorref::BufferOf(c.ops);
        PathLayerContent request = Request(b, 0x000000, c.filled ? 0 : c.width, DRAWFORM_ANTIALIAS);
        request.style.lineCap = c.cap;
        request.style.lineJoin = c.join;
        request.style.miterLimit = c.miter;
        request.style.fillRule = c.evenOdd ? FILLRULEEVENODD : FILLRULEWINDING;
        ASSERT_EQ(Planes(request, results[i]), 0) << c.name;
        // The references are asked for the very window our plane covers, so our render has to come
        // first. The negated origin is the path coordinate of the plane's corner. All cases go
        // into one text, so each reference runs once for the whole set.
        input +=
            vectorref::Json(c, -results[i].originX, -results[i].originY, results[i].width, results[i].height);
    }
    std::istringstream cairo(vectorref::CairoReference(input));
    std::istringstream rsvg(vectorref::ReferenceOutput("vector_rsvg_reference.py", input));
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].name);
        const Result &r = results[i];
        vectorref::Plane ours(r.width, r.height);
        // Copied pixel by pixel because the two planes may step their rows differently.
        for (int y = 0; y < r.height; y++)
            for (int x = 0; x < r.width; x++)
                ours.pixels[size_t(y) * ours.bytesPerRow + x] = uint8_t(r.Alpha(x, y));
        // The cairo output has eight extents before each coverage string and rsvg's has none. They
        // are read only to move on to the string, and must be, or the two streams would fall out
        // of step with the cases.
        double extents[8];
        std::string cairoHex, rsvgHex;
        for (double &v : extents)
            ASSERT_TRUE(cairo >> v);
        ASSERT_TRUE(cairo >> cairoHex);
        ASSERT_TRUE(rsvg >> rsvgHex);
        for (const std::string *hex : {&cairoHex, &rsvgHex}) {
            const std::vector<uint8_t> theirs = vectorref::FromHex(*hex);
            // The references give rows without padding; the size is settled before the comparison
            // walks the bytes.
            ASSERT_EQ(theirs.size(), size_t(r.width) * r.height);
            const vectorref::Comparison cmp = vectorref::Compare(ours, theirs);
            EXPECT_LT(cmp.mean, 2.0) << (hex == &cairoHex ? "cairo" : "rsvg") << ": ours " << cmp.ourSum
                                     << ", theirs " << cmp.theirSum;
            // Small differences in edge pixels are allowed for by the mean, but none may lie
            // outside the comparison's band.
            EXPECT_EQ(cmp.outsideBand, 0) << (hex == &cairoHex ? "cairo" : "rsvg");
            // Guards against an empty plane of ours passing against an equally empty reference.
            EXPECT_GT(cmp.ourSum, 0);
        }
    }
}

} // namespace
} // namespace pathrender
