// Path brushes: their size from the paths' renderings and positions, position constants
// resolved inside the whole brush, the entries' transparency, scaling that renders the paths
// again, copies that outlive the original, and rasterizing.
#include "objects/output/output_fixture.h"

#include "common/error_codes.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/positions.h"
#include "gfx/transform/matrix.h"
#include "gfx/transform/transform.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_convert.h"
#include "plugins/loaded_image.h"
#include "text/draw/draw_style.h"
#include "text/path/path_commands.h"
#include "text/path/path_render.h"
#include "text/path/paths.h"
#include "text/text.h"
#include "text/vector/path_buffer.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace pathbrushtest
{
namespace
{

using outputtest::Image;

// A path object over a built buffer, with the library's style filled and anti-aliased.
struct TestPath {
    // Backing storage for the path. The object below only points into it, so both must stay
    // together for as long as the object is in use.
    PathBuffer commands;
    PathObject object{};
    TestPath()
    {
        // The struct copy takes over the current style's dash pointer, so the pointer and its
        // count are cleared together to leave a solid line.
        object.style = *CurrentVectorStyle();
        object.style.dashes = nullptr;
        object.style.dashCount = 0;
        object.style.draw.fillStyle = 1;
        object.style.draw.formStyle = 16; // ANTIALIAS
        object.style.draw.lineWidth = 1;
    }
    // Sets the pointer and sizes again on every call, because commands added since the last call
    // change the buffer. The used count leaves out the buffer's last 4 bytes, which Rendered adds
    // back when it builds its request. The returned pointer refers into this TestPath and must not
    // outlive it.
    PathObject *Object()
    {
        object.buffer = commands.Data();
        object.used = commands.Size() - 4;
        object.capacity = commands.Size();
        return &object;
    }
};

// A right triangle with its legs along the axes: its hypotenuse shows every anti-aliasing
// step, so pixels enlarged differ from the path drawn large.
void Triangle(PathBuffer *b, double side)
{
    b->MoveTo(0, 0);
    b->LineTo(side, 0);
    // This line is the hypotenuse; closing the path then adds the leg back along the y axis.
    b->LineTo(0, side);
    b->ClosePath();
}

void Rectangle(PathBuffer *b, double width, double height)
{
    b->MoveTo(0, 0);
    b->LineTo(width, 0);
    b->LineTo(width, height);
    b->LineTo(0, height);
    b->ClosePath();
}

void Square(PathBuffer *b, double side)
{
    Rectangle(b, side, side);
}

// Copies the channel into a tightly packed array, so results with different row strides can be
// compared with one ==. Pixel (x, y) ends up at y * width + x. The size is taken on trust from the
// caller: it must not exceed the channel, and the channel must exist.
std::vector<int> AlphaOf(BitMap *alpha, int width, int height)
{
    std::vector<int> out(size_t(width) * height);
    const auto *data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
    const auto bpr = static_cast<int64_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            out[size_t(y) * width + x] = data[y * bpr + x];
    return out;
}

class PathBrushTest : public outputtest::OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        // The vector library needs the interpreter state that the base fixture sets up, hence the
        // order.
        ASSERT_EQ(InitVectorLibrary(state), 0);
    }
    void TearDown() override
    {
        // Brushes go before the vector library and the base fixture's state, the reverse of the
        // order of creation. The style record is reset because a test may change its fill and form
        // style.
        FreeAllBrushes(state);
        FreeVectorLibrary(state);
        ResetStyleRecord(GetStyleRecord());
        OutputTest::TearDown();
    }

    // Looks up a brush by number. A failed lookup marks the test as failed but still returns,
    // possibly with null, so a caller that can't be sure of the brush must check first.
    BrushRecord *Made(int id)
    {
        BrushRecord *brush = nullptr;
        EXPECT_EQ(GetBrush(state, ObjectId{id, nullptr}, &brush, 0), 0) << id;
        return brush;
    }

    // A path brush under the id from (path, x, y, colour) entries.
    ErrorCode MakePathBrush(int id, std::vector<std::tuple<PathObject *, int, int, uint32_t>> paths)
    {
        PathBrushEntry *entries = nullptr;
        for (auto &[path, x, y, colour] : paths)
            if (ErrorCode code = AppendPathBrushEntry(state, path, x, y, colour, &entries)) {
                // Until NewPathBrush is called the list belongs to this helper, so a failed append
                // must free the entries gathered so far.
                FreePathBrushEntries(entries);
                return code;
            }
        ObjectId object{id, nullptr};
        // From here the list is NewPathBrush's concern: this helper does not free it again,
        // whether the call succeeds or fails.
        return NewPathBrush(entries, &object);
    }

    // The path's own rendering by the path renderer: its alpha channel and size.
    std::vector<int> Rendered(PathObject *path, int *width, int *height)
    {
        PathLayerContent request{};
        request.buffer = path->buffer;
        // Puts back the 4 bytes that Object() leaves out of the used count.
        request.length = path->used + 4;
        request.style = path->style;
        // The colour is arbitrary, since the caller gets just the alpha channel and the size.
        request.colour = 0;
        PathRenderResult result{};
        EXPECT_EQ(RenderPathRequest(state, nullptr, nullptr, 0, 0, &request, nullptr, nullptr, 0, &result, 0),
                  0);
        *width = result.width, *height = result.height;
        // The values are copied out before the planes are disposed of below. A result without an
        // alpha channel gives an empty vector, which then differs from any real coverage.
        std::vector<int> out =
            result.alpha ? AlphaOf(result.alpha, result.width, result.height) : std::vector<int>{};
        DisposeBitMap(result.bitmap);
        DisposeMask(result.mask);
        DisposeAlphaChannel(result.alpha);
        return out;
    }
};

// Compares a scaled path brush with the same shape drawn at double size, then proves that plain
// pixel doubling would have failed that comparison.
TEST_F(PathBrushTest, ScalingRendersThePathAgainInsteadOfEnlargingPixels)
{
    TestPath small, large;
    Triangle(&small.commands, 10);
    Triangle(&large.commands, 20);
    ASSERT_EQ(MakePathBrush(1, {{small.Object(), POS_CENTER, 0, 0xFF0000}}), 0);
    BrushRecord *brush = Made(1);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->vector, 1);
    ASSERT_NE(brush->image, nullptr);
    int width = 0, height = 0;
    const std::vector<int> once = Rendered(small.Object(), &width, &height);
    ASSERT_EQ(brush->width, width) << "one path at CENTER: the brush has the path's rendered size";
    ASSERT_EQ(brush->height, height);
    ASSERT_NE(brush->alpha, nullptr);
    EXPECT_EQ(AlphaOf(brush->alpha, width, height), once);
    // Colour is compared just where coverage is full; edge pixels are judged by their alpha alone.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (once[size_t(y) * width + x] == 255) {
                ASSERT_EQ(dbtest::PixelOf(brush->bitmap, x, y), 0xFF0000u) << x << "," << y;
            }

    // This overwrites width and height with the large path's size. From here on they describe the
    // doubled rendering, while the values in once still have half that width per row.
    const std::vector<int> twice = Rendered(large.Object(), &width, &height);
    ASSERT_EQ(Call("ScaleBrush", {1, brush->width * 2, brush->height * 2}), 0);
    // The record is fetched again so that nothing below relies on pointers read before the
    // scaling.
    brush = Made(1);
    ASSERT_EQ(brush->width, width);
    ASSERT_EQ(brush->height, height);
    const std::vector<int> scaled = AlphaOf(brush->alpha, width, height);
    // The tolerance is one alpha level. The increment sits behind the &&, so wrong counts every
    // mismatch while only the first three are printed.
    int wrong = 0;
    for (size_t i = 0; i < scaled.size(); i++)
        if (std::abs(scaled[i] - twice[i]) > 1 && wrong++ < 3)
            ADD_FAILURE() << "at " << i % width << "," << i / width << ": " << scaled[i] << " for "
                          << twice[i];
    EXPECT_EQ(wrong, 0);
    // The check means something: doubled pixels would not look like this.
    int doubledDiffer = 0;
    // Nearest-neighbour doubling for comparison: pixel (5, 3) of the large image would take its
    // value from (2, 1) of the small one.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            doubledDiffer +=
                std::abs(once[size_t(y / 2) * (width / 2) + x / 2] - twice[size_t(y) * width + x]) > 1;
    EXPECT_GT(doubledDiffer, 0);
}

TEST_F(PathBrushTest, TheBrushSizeComesFromPlainPositionsAndConstantsPlaceInsideIt)
{
    TestPath big, dot, far;
    Square(&big.commands, 20);
    Square(&dot.commands, 6);
    Square(&far.commands, 4);
    // A big blue square, a half-transparent red one at the centre, a green one beyond the
    // big one's right edge that widens the brush.
    ASSERT_EQ(MakePathBrush(1, {{big.Object(), 0, 0, 0x0000FF},
                                {dot.Object(), POS_CENTER, POS_CENTER, 0x80FF0000},
                                {far.Object(), 26, 3, 0x00FF00}}),
              0);
    // The width is 26 + 4 = 30 from the green square and the height 20 from the blue one. The red
    // square adds nothing to the size; its constants resolve afterwards to (30 - 6) / 2 = 12 and
    // (20 - 6) / 2 = 7.
    BrushRecord *brush = Made(1);
    ASSERT_EQ(brush->width, 30);
    ASSERT_EQ(brush->height, 20);
    const std::vector<int> alpha = AlphaOf(brush->alpha, 30, 20);
    // Probes sit on both sides of the edges: (21, 10) lies in the gap between columns 19 and 26,
    // and (29, 7) is one row below the green square's last row, 6. Where alpha is 0 the colour is
    // left unchecked.
    const struct {
        int x, y;
        int alpha;
        uint32_t colour; // 0xFFFFFFFF: not checked
    } probes[] =
        {
            {1, 1, 255, 0x0000FF},     {19, 19, 255, 0x0000FF}, {21, 10, 0, 0xFFFFFFFFu},
            {26, 3, 255, 0x00FF00},    {29, 6, 255, 0x00FF00},  {29, 7, 0, 0xFFFFFFFFu},
            {12, 7, 255, 0xFFFFFFFFu}, // the red square sits at 12..17 of 30 across, 7..12 of 20 down
        };
    for (const auto &p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(alpha[size_t(p.y) * 30 + p.x], p.alpha);
        if (p.colour != 0xFFFFFFFFu) {
            EXPECT_EQ(dbtest::PixelOf(brush->bitmap, p.x, p.y), p.colour);
        }
    }
    // Half-transparent red over opaque blue: about half of each.
    const uint32_t mixed = dbtest::PixelOf(brush->bitmap, 14, 9);
    EXPECT_NEAR(int(mixed >> 16 & 0xFF), 127, 3);
    EXPECT_NEAR(int(mixed & 0xFF), 128, 3);
    // Column 11 is just left of the red square, so the blue must be unmixed here.
    EXPECT_EQ(dbtest::PixelOf(brush->bitmap, 11, 9), 0x0000FFu);
}

// Renders the brush's vector image through a rotation and compares it with its pixels put through
// the same matrix. Edges on whole pixels and right angles leave no partial coverage, so the
// results must match exactly.
TEST_F(PathBrushTest, TurnedByRightAnglesItShowsWhatItsRasterPixelsTurnedShow)
{
    TestPath left, right;
    Rectangle(&left.commands, 5, 6);
    Rectangle(&right.commands, 5, 6);
    // Red fills columns 0 to 4 and blue 5 to 9 of a 10 by 6 brush. Two colours make a turn in the
    // wrong direction visible, which a single colour would hide.
    ASSERT_EQ(MakePathBrush(1, {{left.Object(), 0, 0, 0xFF0000}, {right.Object(), 5, 0, 0x0000FF}}), 0);
    BrushRecord *brush = Made(1);
    ASSERT_EQ(brush->width, 10);
    ASSERT_EQ(brush->height, 6);
    for (double angle : {90.0, 180.0, 270.0}) {
        SCOPED_TRACE(angle);
        TransformMatrix m{};
        MakeTransformMatrix(&m, 0, 0, 10, 6, 1, 1, angle);
        int x = 0, y = 0, width = 0, height = 0;
        // The extent supplies the size to render at, 6 by 10 after a quarter turn. The offsets x
        // and y are not needed.
        TransformedBoxExtent(0, 0, 10, 6, 0, 0, &m, &x, &y, &width, &height);
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        ASSERT_EQ(RenderLoadedImage(state, brush->image, &m, 0, 0, width, height, &bitmap, &mask, &alpha), 0);
        BitMap *rasterBitmap = nullptr, *rasterMask = nullptr, *rasterAlpha = nullptr;
        int rasterWidth = 0, rasterHeight = 0;
        ASSERT_EQ(TransformBitMap(brush->bitmap, nullptr, brush->alpha, 0, 0, 10, 6, &m, 0, nullptr,
                                  &rasterBitmap, &rasterMask, &rasterAlpha, &rasterWidth, &rasterHeight),
                  0);
        ASSERT_EQ(width, rasterWidth);
        ASSERT_EQ(height, rasterHeight);
        // AlphaOf reads its channel without a null check, so both must be present before the
        // comparison.
        ASSERT_NE(alpha, nullptr);
        ASSERT_NE(rasterAlpha, nullptr);
        EXPECT_EQ(AlphaOf(alpha, width, height), AlphaOf(rasterAlpha, width, height));
        EXPECT_EQ(layertest::Pixels(bitmap, width, height), layertest::Pixels(rasterBitmap, width, height));
        for (BitMap *b : {bitmap, rasterBitmap})
            DisposeBitMap(b);
        for (BitMap *a : {alpha, rasterAlpha})
            DisposeAlphaChannel(a);
        DisposeMask(mask);
        DisposeMask(rasterMask);
    }
}

// Frees the original before scaling the copy, so the new rendering can't draw on anything that
// went with brush 1.
TEST_F(PathBrushTest, ACopyOutlivesItsOriginalAndStillRendersAgain)
{
    TestPath path;
    Triangle(&path.commands, 8);
    ASSERT_EQ(MakePathBrush(1, {{path.Object(), 0, 0, 0xFFFFFF}}), 0);
    ASSERT_EQ(Call("CopyBrush", {1, 2}), 0);
    ASSERT_EQ(Call("FreeBrush", {1}), 0);
    ASSERT_EQ(Call("ScaleBrush", {2, 24, 24}), 0);
    BrushRecord *copy = Made(2);
    EXPECT_EQ(copy->vector, 1);
    EXPECT_EQ(copy->width, 24);
    // Tripling the side from 8 to 24 puts (2, 2) well inside the hypotenuse, where coverage is
    // full.
    EXPECT_EQ(AlphaOf(copy->alpha, 24, 24)[size_t(2) * 24 + 2], 255);
}

TEST_F(PathBrushTest, ARasterizedPathBrushEnlargesPixelsAndShowsParts)
{
    TestPath path;
    Triangle(&path.commands, 10);
    ASSERT_EQ(MakePathBrush(1, {{path.Object(), 0, 0, 0xFF0000}}), 0);
    // Parts are refused as long as the brush is a vector one; the same call succeeds after
    // rasterizing below.
    EXPECT_EQ(Call("DisplayBrushPart", {1, 0, 0, 0, 0, 4, 4}), ERR_BRUSHTYPE);
    const std::vector<int> once = AlphaOf(Made(1)->alpha, Made(1)->width, Made(1)->height);
    // Width and alpha are saved now, because the loop needs the unscaled values after ScaleBrush
    // has changed the record.
    const int width = Made(1)->width;
    ASSERT_EQ(Call("RasterizeBrush", {1}), 0);
    EXPECT_EQ(Made(1)->vector, 0);
    EXPECT_EQ(Call("DisplayBrushPart", {1, 0, 0, 0, 0, 4, 4}), 0);
    ASSERT_EQ(Call("ScaleBrush", {1, width * 2, Made(1)->height * 2}), 0);
    const std::vector<int> scaled = AlphaOf(Made(1)->alpha, width * 2, Made(1)->height);
    for (int y = 0; y < Made(1)->height; y++)
        for (int x = 0; x < width * 2; x++)
            ASSERT_EQ(scaled[size_t(y) * width * 2 + x], once[size_t(y / 2) * width + x / 2])
                << x << "," << y;
}

TEST_F(PathBrushTest, ScriptsMakePathBrushesFromPathObjectsThatMayGoAfterwards)
{
    // The same fill and anti-alias values that TestPath sets, so the scripted path and the
    // reference brush 9 are drawn alike.
    GetStyleRecord()->fillStyle = 1;
    GetStyleRecord()->formStyle = 16;
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("MoveTo", {1, 0, 0}), 0);
    ASSERT_EQ(Call("LineTo", {1, 12, 0}), 0);
    ASSERT_EQ(Call("LineTo", {1, 0, 12}), 0);
    ASSERT_EQ(Call("ClosePath", {1}), 0);
    TestPath same;
    Triangle(&same.commands, 12);
    ASSERT_EQ(MakePathBrush(9, {{same.Object(), POS_CENTER, 0, 0xFF0000}}), 0);
    const Image want = BrushColours(9);
    const std::vector<int> wantAlpha = AlphaOf(Made(9)->alpha, want.width, want.height);

    ASSERT_EQ(Call("ConvertToBrush",
                   {OBJ_VECTORPATH, 0, 5,
                    libtest::List({libtest::Fields({{"id", 1}, {"x", POS_CENTER}, {"color", 0xFF0000}})})}),
              0);
    // With nil for the id, the brush is identified by a light userdata on the stack, and the
    // lookup below passes that pointer with id 0. This entry also omits x, yet must give the same
    // result as the centred one.
    ASSERT_EQ(Call("PathToBrush",
                   {libtest::nil, libtest::List({libtest::Fields({{"id", 1}, {"color", 0xFF0000}})})}),
              0);
    ASSERT_EQ(lua_type(state, 1), VM_TLIGHTUSERDATA);
    BrushRecord *linked = nullptr;
    ASSERT_EQ(GetBrush(state, ObjectId{0, VmToUserdata(state, 1)}, &linked, 0), 0);
    // The path goes before the brushes are examined, so both must hold what they need themselves.
    ASSERT_EQ(Call("FreePath", {1}), 0);
    for (BrushRecord *brush : {Made(5), linked}) {
        ASSERT_EQ(brush->vector, 1);
        ASSERT_EQ(brush->width, want.width);
        ASSERT_EQ(brush->height, want.height);
        EXPECT_EQ(AlphaOf(brush->alpha, want.width, want.height), wantAlpha);
    }
    EXPECT_EQ(BrushColours(5).argb, want.argb);
    // The path is gone; the brush renders its own copy.
    ASSERT_EQ(Call("ScaleBrush", {5, want.width * 3, want.height * 3}), 0);
    // Row 3 of an image want.width * 3 pixels wide, column 3: inside the enlarged triangle of side
    // 36.
    EXPECT_EQ(AlphaOf(Made(5)->alpha, want.width * 3, want.height * 3)[size_t(3) * want.width * 3 + 3], 255);
}

TEST_F(PathBrushTest, AFailedRenderingLeavesNoBrushAndFreesTheEntries)
{
    // A lone MoveTo draws nothing, so there is no area to render. The error may come from
    // appending the entry or from making the brush; either way id 1 must stay unknown.
    TestPath empty;
    empty.commands.MoveTo(3, 3);
    EXPECT_EQ(MakePathBrush(1, {{empty.Object(), 0, 0, 0}}), ERR_EMPTYPATH);
    BrushRecord *none = nullptr;
    EXPECT_EQ(GetBrush(state, ObjectId{1, nullptr}, &none, 0), ERR_FINDBRUSH);
}

} // namespace
} // namespace pathbrushtest
