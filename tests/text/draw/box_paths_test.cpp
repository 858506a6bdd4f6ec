// Plain boxes drawn straight into the output give what their bitmap blitted gives: the same
// colours, window, mask and alpha channel, into the display without layers, a selected brush
// (alone or with its planes), a mask and an alpha channel, clipped or not.
#include "objects/output/output_fixture.h"

#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/safeblt.h"
#include "text/draw/draw_commands.h"
#include "text/draw/draw_style.h"
#include "text/draw/shape_renderer.h"

#include <gtest/gtest.h>

namespace boxtest
{
namespace
{

using outputtest::Image;
using outputtest::PatternImage;

// Draws every box of one table into every output of another twice, first straight and then through
// a bitmap, and compares what the two runs leave behind. Both runs start from the same picture:
// the display's background is repainted, and a brush is made afresh under a new number. The order
// within a run matters: select the output, set the clip region and styles, draw, clear the region,
// end the selection, read the result. The fixture keeps layers off throughout.
class BoxPathsTest : public outputtest::OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        ASSERT_EQ(InitDrawLibrary(state), 0);
        display->layersOn = 0;
        CurrentBlitDrawState = BlitDrawState{MASKVISIBLE, -1, 0};
    }
    // The test's last run leaves the bitmap switch on, and a failed ASSERT can leave the loop at
    // any point, so the switch, blit state and style record are put back here rather than in the
    // test.
    void TearDown() override
    {
        DrawBoxesThroughBitmaps(false);
        CurrentBlitDrawState = BlitDrawState{MASKVISIBLE, -1, 0};
        ResetStyleRecord(GetStyleRecord());
        OutputTest::TearDown();
    }
    static constexpr int FILLCOLOR_ = 1, NORMAL = 1, EDGE = 64;
};

// The kind decides which planes the brush is made with, which select command opens it, and whether
// that command gets SELMODE_COMBO.
enum OutputKind {
    INTO_DISPLAY,
    INTO_BRUSH,
    INTO_BRUSH_WITH_MASK,
    INTO_BRUSH_WITH_ALPHA,
    INTO_MASK,
    INTO_ALPHA
};

struct Output {
    const char *name;
    OutputKind kind;
    int maskMode, alphaIntensity;
};

struct Box {
    int x, y, width, height;
    uint32_t colour;
    int border; // 0: none
    bool clip;  // a clip region of a plain rectangle
    // Two bits, so 3 means both and 0 means the box must leave the colours as they were.
    int shows;  // 1: on the display, 2: on the brushes
};

// Everything a box can change in the output.
struct Snapshot {
    // A run fills only what its output has: shown for the display, mask and alpha for brushes.
    // Vectors left empty are empty in both runs and so compare equal.
    std::vector<uint32_t> colours, shown;
    std::vector<int> mask, alpha;
    bool operator==(const Snapshot &) const = default;
};

} // namespace

TEST_F(BoxPathsTest, StraightIntoTheOutputEqualsThroughABitmap)
{
    const Output outputs[] = {
        {"display", INTO_DISPLAY, MASKVISIBLE, -1},
        {"brush", INTO_BRUSH, MASKVISIBLE, -1},
        {"brush and mask", INTO_BRUSH_WITH_MASK, MASKINVISIBLE, -1},
        {"brush and alpha", INTO_BRUSH_WITH_ALPHA, MASKVISIBLE, 90},
        {"mask visible", INTO_MASK, MASKVISIBLE, -1},
        {"mask invisible", INTO_MASK, MASKINVISIBLE, -1},
        {"mask xor", INTO_MASK, MASKXOR, -1},
        {"mask and", INTO_MASK, MASKAND, -1},
        {"alpha", INTO_ALPHA, MASKVISIBLE, -1},
        {"alpha at 90", INTO_ALPHA, MASKVISIBLE, 90},
    };
    // Positions are chosen against the 24 x 16 brush and the clip region. The third box starts at
    // column 30 and its border of 2 at 28, so it misses the brush; the last box starts at row 14,
    // one below the region's last row, 13.
    const Box boxes[] = {
        {3, 4, 9, 5, 0xFF0000, 0, false, 3},     // inside
        {-4, -3, 10, 8, 0x00FF00, 0, false, 3},  // over the top left corner
        {30, 20, 40, 40, 0x0000FF, 2, false, 1}, // over the bottom right, with a border
        {5, 6, 1, 1, 0x123456, 3, false, 3},     // one pixel in a border
        {2, 2, 30, 20, 0xABCDEF, 1, true, 3},    // cut by the clip region
        {-50, 10, 20, 5, 0xFFFFFF, 0, false, 0}, // entirely outside
        {20, 14, 6, 6, 0x7F7F7F, 0, true, 0},    // outside the clip region
    };
    int id = 1;
    for (const Output &output : outputs)
        for (const Box &box : boxes) {
            // The second run overwrites before, yet results[0] is later checked against it; that
            // holds only while both runs start from identical colours.
            Snapshot results[2], before;
            for (int throughBitmap : {0, 1}) {
                DrawBoxesThroughBitmaps(throughBitmap != 0);
                CurrentBlitDrawState = BlitDrawState{output.maskMode, output.alphaIntensity, 0};
                // A new number for each run keeps the second from drawing over the first one's
                // result.
                const int brush = id++;
                // Covers columns 6 to 23 and rows 5 to 13. The picture gets a pointer to this
                // local, so the pointer has to be cleared before the loop body ends.
                ClipRegion region{};
                region.x = 6, region.y = 5, region.width = 18, region.height = 9;
                if (output.kind == INTO_DISPLAY) {
                    // The same start for both: a patterned background, shown.
                    BitMap *background = display->backgroundBitMap;
                    const Image pattern = PatternImage(background->width, background->height, 4);
                    WriteARGBToBitMap(pattern.argb.data(), 0, 0, background->width * 4, background, 0, 0,
                                      background->width, background->height);
                    ShowDrawnRect(background, 0, 0, display, 0, 0, background->width, background->height, 1);
                } else {
                    const Planes planes = output.kind == INTO_BRUSH_WITH_MASK || output.kind == INTO_MASK
                                              ? MASK
                                          : output.kind == INTO_BRUSH ? OPAQUE
                                                                      : ALPHA;
                    // 37 is odd, so i * 37 % 256 takes all 256 alpha values before it repeats, and
                    // the 384 pixels hold each at least once; pixel 7 gets 259 % 256 = 3.
                    Image image = PatternImage(24, 16, 3);
                    for (size_t i = 0; i < image.argb.size(); i++)
                        image.argb[i] = (image.argb[i] & 0xFFFFFF) | uint32_t(i * 37 % 256) << 24;
                    MakeBrush(brush, image, planes);
                    const char *select = output.kind == INTO_MASK    ? "SelectMask"
                                         : output.kind == INTO_ALPHA ? "SelectAlphaChannel"
                                                                     : "SelectBrush";
                    const bool combo =
                        output.kind == INTO_BRUSH_WITH_MASK || output.kind == INTO_BRUSH_WITH_ALPHA;
                    ASSERT_EQ(combo ? Call(select, {brush, SELMODE_COMBO}) : Call(select, {brush}), 0);
                }
                if (box.clip) CurrentBGPic()->activeClipRegion = &region;
                ASSERT_EQ(Call("SetFillStyle", {FILLCOLOR_}), 0);
                ASSERT_EQ(box.border ? Call("SetFormStyle", {EDGE, 0x00FF00, box.border})
                                     : Call("SetFormStyle", {NORMAL}),
                          0);
                Snapshot &after = results[throughBitmap];
                if (output.kind == INTO_DISPLAY) {
                    before.colours = layertest::Pixels(display->backgroundBitMap, kWidth, kHeight);
                    ASSERT_EQ(Call("Box", {box.x, box.y, box.width, box.height, double(box.colour)}), 0);
                    if (box.clip) CurrentBGPic()->activeClipRegion = nullptr;
                    after.colours = layertest::Pixels(display->backgroundBitMap, kWidth, kHeight);
                    after.shown = Shown();
                } else {
                    before.colours = BrushColours(brush).argb;
                    ASSERT_EQ(Call("Box", {box.x, box.y, box.width, box.height, double(box.colour)}), 0);
                    if (box.clip) CurrentBGPic()->activeClipRegion = nullptr;
                    ASSERT_EQ(Call("EndSelect"), 0);
                    after.colours = BrushColours(brush).argb;
                    after.mask = BrushCoverage(brush, true);
                    after.alpha = BrushCoverage(brush, false);
                }
            }
            const std::string name = std::string(output.name) + ", box at " + std::to_string(box.x) + "," +
                                     std::to_string(box.y) + (box.clip ? " clipped" : "");
            EXPECT_TRUE(results[0] == results[1]) << name;
            // Boxes that reach into the output show there; the rest change nothing.
            const bool shows = output.kind == INTO_DISPLAY ? (box.shows & 1) : (box.shows & 2);
            // Drawing into a mask or an alpha channel changes coverage, and before holds colours
            // alone, so those outputs are checked only by comparing the two runs.
            if (output.kind != INTO_MASK && output.kind != INTO_ALPHA) {
                EXPECT_EQ(results[0].colours != before.colours, shows) << name;
            }
        }
}

} // namespace boxtest
