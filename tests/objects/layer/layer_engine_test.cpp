// The layer engine on a live display: what covers a layer, relative moves, shadow geometry,
// filter order, video frames keeping the layer's name, content records under layer scaling,
// and the incremental repaint against a full composition over random edits.
#include "layer_fixture.h"

#include "display/background/display_scaling.h"
#include "media/video/video_display.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_filters.h"

#include <atomic>
#include <random>
#include <string>

namespace layertest
{
namespace
{

// Calls the layer engine directly, below the script commands, and checks layer geometry, content
// records and pixels. The display tests add layers with AddImage, change them through engine calls
// or by writing their fields and refreshing, and expect FirstDifference to be empty, which means
// the incremental repaint matches a full composition. The filter test needs no display and
// compares bitmaps. At the end, two fixtures share one long run of random edits, one at normal
// size and one at twice the size.
LayerTags ShadowTags_(int direction, int size, double radius)
{
    LayerTags tags{};
    tags.shadow = ShadowTags{1, 0x00000000u, size, direction, radius, radius / 3};
    return tags;
}

LayerTags BorderTags_(int size)
{
    LayerTags tags{};
    tags.border = BorderTags{1, 0x00FFFF00u, size};
    return tags;
}

// RectsOverlap takes corners that belong to the rectangle, so a box at 10 with width 16 ends at
// 25. Boxes that merely touch do not overlap.
bool Overlaps(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh)
{
    return RectsOverlap(ax, ay, ax + aw - 1, ay + ah - 1, bx, by, bx + bw - 1, by + bh - 1);
}

// A layer beside another is covered by that one's shadow or border where they reach over
// it; painting the lower layer straight to the display then wiped the shadow out.
TEST_F(LayerTest, ShadowsAndBordersAboveCoverALayerAndItsDirectRefreshKeepsThem)
{
    struct Case {
        const char *what;
        LayerTags tags;
        int hidden;
        bool uncovered;
    };
    // The lower layer ends at column 25 and the upper begins at 30. Moved left by 8, the shadow
    // starts at 22, and a border of 6 starts at 24, so both reach over the lower layer; a shadow
    // moved to the right does not.
    const Case cases[] = {
        {"plain neighbour", LayerTags{}, 0, true},
        {"shadow reaching left", ShadowTags_(6, 8, 0), 0, false},
        {"shadow pointing away", ShadowTags_(2, 8, 0), 0, true},
        {"border reaching left", BorderTags_(6), 0, false},
        {"hidden neighbour with a shadow", ShadowTags_(6, 8, 0), 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vxLayer *below = AddImage(10, 10, 16, 16, 1);
        LayerTags tags = c.tags;
        tags.hidden = c.hidden;
        vxLayer *above = AddImage(30, 10, 16, 16, 2, false, &tags);
        ASSERT_TRUE(below && above);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);

        int x, y, w, h;
        GetLayerBounds(state, above, above->display, &x, &y, &w, &h);
        const LayerContent *b = below->display;
        // Checks the table itself against the bounds the engine reports, which take in shadow and
        // border. A hidden layer covers nothing, wherever its bounds lie.
        EXPECT_EQ(!c.hidden && Overlaps(x, y, w, h, b->left, b->top, b->width, b->height), !c.uncovered);
        EXPECT_EQ(IsLayerUncovered(bgpic, below), c.uncovered);

        // Just the lower layer is refreshed; the overlapping shadow or border of the upper one
        // must still be in the window afterwards.
        RefreshLayer(state, below, 1);
        EXPECT_EQ(FirstDifference(), "");
        FreeAllLayers(state, bgpic, 1, 0);
    }
}

TEST_F(LayerTest, MovesWithinTheKeepPositionBandAreRelative)
{
    struct Case {
        int x;
        int expected; // from 20
    };
    // Values less than 5000 away from KEEPPOSITION are offsets from the current place: +4999 moves
    // 20 to 5019, -4999 moves it to -4979. From 5000 on, the value is an absolute position, so
    // +5000 lands on 105000.
    const Case cases[] = {
        {KEEPPOSITION, 20},
        {KEEPPOSITION + 10, 30},
        {KEEPPOSITION + 4999, 5019},
        {KEEPPOSITION + 5000, 105000},
        {KEEPPOSITION - 4999, -4979},
        {KEEPPOSITION - 5000, 95000},
        {7, 7},
    };
    for (const Case &c : cases) {
        vxLayer *layer = AddImage(20, 5, 8, 8, 3);
        ASSERT_NE(layer, nullptr);
        // The plain KEEPPOSITION for y is an offset of 0 and leaves the layer at 5.
        UpdateLayerArea(state, layer, nullptr, c.x, KEEPPOSITION, 0, 0, nullptr);
        EXPECT_EQ(layer->base->x, c.expected) << c.x;
        EXPECT_EQ(layer->display->left, c.expected) << c.x;
        EXPECT_EQ(layer->base->y, 5) << c.x;
        EXPECT_EQ(FirstDifference(), "") << c.x;
        FreeAllLayers(state, bgpic, 1, 0);
    }
    // The offset is taken from the current position when the flag asks for it.
    vxLayer *layer = AddImage(20, 5, 8, 8, 3);
    // With these flags small numbers are offsets as well: 20 - 4 = 16 and 5 + 6 = 11.
    UpdateLayerArea(state, layer, nullptr, -4, 6, 0, UPDATEAREA_RELATIVE_X | UPDATEAREA_RELATIVE_Y, nullptr);
    EXPECT_EQ(layer->base->x, 16);
    EXPECT_EQ(layer->base->y, 11);
}

TEST_F(LayerTest, ShadowRectangleIsGrownByTheRadiusAndMovedByDirection)
{
    struct Case {
        int direction;
        int dx, dy;
    };
    // Directions run clockwise from straight up in eighths of a turn. A diagonal moves by the full
    // size on both axes, so direction 1 with size 4 gives 4,-4.
    const Case cases[] = {{0, 0, -4}, {1, 4, -4}, {2, 4, 0},  {3, 4, 4},
                          {4, 0, 4},  {5, -4, 4}, {6, -4, 0}, {7, -4, -4}};
    for (const Case &c : cases) {
        LayerTags tags = ShadowTags_(c.direction, 4, 2.6);
        vxLayer *layer = AddImage(20, 20, 10, 12, 4, false, &tags);
        int x, y, w, h;
        ASSERT_EQ(GetLayerShadowRect(state, layer, layer->display, &x, &y, &w, &h), 0);
        // The radius 2.6 counts as 2 whole pixels on each side: 20 - 2 = 18, and the size grows
        // from 10 by 12 to 14 by 16.
        EXPECT_EQ(x, 18 + c.dx) << c.direction;
        EXPECT_EQ(y, 18 + c.dy) << c.direction;
        EXPECT_EQ(w, 14) << c.direction;
        EXPECT_EQ(h, 16) << c.direction;
        FreeAllLayers(state, bgpic, 1, 0);
    }
    // With a border the shadow is grown from the border's rectangle.
    LayerTags tags = ShadowTags_(2, 4, 2);
    tags.border = BorderTags{1, 0x00FF0000u, 3};
    vxLayer *layer = AddImage(20, 20, 10, 12, 4, false, &tags);
    int bx, by, bw, bh, x, y, w, h;
    ASSERT_EQ(RenderLayerBorder(state, layer, layer->display, &bx, &by, &bw, &bh), 0);
    EXPECT_EQ(bx, 17);
    EXPECT_EQ(bw, 16);
    ASSERT_EQ(GetLayerShadowRect(state, layer, layer->display, &x, &y, &w, &h), 0);
    // The border of 3 turns x 20 and width 10 into 17 and 16. The shadow grows from there by its
    // radius of 2 and moves right by 4, giving x 19 and width 20.
    EXPECT_EQ(x, bx - 2 + 4);
    EXPECT_EQ(y, by - 2);
    EXPECT_EQ(w, bw + 4);
    EXPECT_EQ(h, bh + 4);
}

// The pixels of the bitmap after the filters of the list.
std::vector<uint32_t> Filtered(const FilterList &list, int geometryOnly)
{
    BitMap *bitmap = NewBitMap(12, 8, 0, nullptr);
    // The same pattern number is used in FilteredInTurn, so two results can differ through the
    // filters alone.
    dbtest::Pattern(bitmap, 12, 8, 77);
    ApplyLayerFilters(&list, bitmap, nullptr, nullptr, 12, 8, geometryOnly);
    std::vector<uint32_t> out = Pixels(bitmap, 12, 8);
    DisposeBitMap(bitmap);
    return out;
}

// Applies each list in a call of its own, so the order is set by the caller and no priority takes
// part. The results serve as the reference for lists that hold several filters at once.
std::vector<uint32_t> FilteredInTurn(std::initializer_list<FilterList> lists)
{
    BitMap *bitmap = NewBitMap(12, 8, 0, nullptr);
    dbtest::Pattern(bitmap, 12, 8, 77);
    for (const FilterList &list : lists)
        ApplyLayerFilters(&list, bitmap, nullptr, nullptr, 12, 8, 0);
    std::vector<uint32_t> out = Pixels(bitmap, 12, 8);
    DisposeBitMap(bitmap);
    return out;
}

TEST(LayerFilters, HigherPriorityFirstAndEqualPrioritiesInSlotOrder)
{
    FilterList invert{}, tint{}, flip{};
    invert.slots[FILTER_INVERT].enabled = 1;
    tint.slots[FILTER_TINT].enabled = 1;
    tint.slots[FILTER_TINT].ints[0] = 0xFF2000;
    tint.slots[FILTER_TINT].ints[1] = 160;
    flip.slots[FILTER_XFLIP].enabled = 1;
    const std::vector<uint32_t> invertThenTint = FilteredInTurn({invert, tint});
    const std::vector<uint32_t> tintThenInvert = FilteredInTurn({tint, invert});
    ASSERT_NE(invertThenTint, tintThenInvert); // the order shows

    struct Case {
        int invertPriority, tintPriority;
        bool tintFirst;
    };
    // Priorities 100 and 200 put the tint first because the higher one goes first. Equal
    // priorities fall back to slot order, where invert comes before tint, whether both are 50 or
    // both 0.
    const Case cases[] = {
        {100, 200, true}, {200, 100, false}, {50, 50, false}, {0, 255, true}, {0, 0, false}};
    for (const Case &c : cases) {
        FilterList both{};
        both.slots[FILTER_INVERT] = invert.slots[FILTER_INVERT];
        // The priority field is one byte wide, so 255 is the highest value a case can use.
        both.slots[FILTER_INVERT].priority = uint8_t(c.invertPriority);
        both.slots[FILTER_TINT] = tint.slots[FILTER_TINT];
        both.slots[FILTER_TINT].priority = uint8_t(c.tintPriority);
        EXPECT_EQ(Filtered(both, 0), c.tintFirst ? tintThenInvert : invertThenTint)
            << c.invertPriority << " " << c.tintPriority;
    }
    // Geometry only: the flip applies, the colour filters not.
    FilterList mixed = flip;
    mixed.slots[FILTER_INVERT] = invert.slots[FILTER_INVERT];
    EXPECT_EQ(Filtered(mixed, 1), Filtered(flip, 0));
    // Makes sure the flip changes this pattern at all; otherwise the comparison above could pass
    // with no filter applied.
    EXPECT_NE(Filtered(flip, 0), Filtered(FilterList{}, 0));
}

// A name of up to 255 characters survives the frame's new layer in full.
TEST_F(LayerTest, AVideoFrameKeepsTheLayersWholeNameAndStyle)
{
    // With one layer below the video and one added above it later, the frame's new layer has to
    // return to place 2; putting it on top or at the bottom would show.
    vxLayer *under = AddImage(0, 0, 8, 8, 5);
    LayerTags tags{};
    tags.transparency = 40;
    // The layer names the video by its record, as layers of a private copy do.
    int record = 0;
    // The id is 0 and the handle points at a local variable, whose address is all that identifies
    // the video here. The frame below carries the same address.
    const ObjectId source{0, &record};
    vxLayer *video = nullptr;
    BitMap *first = NewBitMap(20, 10, 0, nullptr);
    dbtest::Pattern(first, 20, 10, 6);
    ASSERT_EQ(AddImageLayer(state, OBJ_VIDEO, &source, 0, 0, 10, 12, 20, 10, nullptr, &tags, first, nullptr,
                            nullptr, -1, 0, &video),
              0);
    AddImage(60, 0, 8, 8, 7);
    ASSERT_TRUE(under && video);
    RedrawArea(state, 0, 0, kWidth, kHeight, 0);
    // 204 characters, long enough to show a name cut off on its way to the new layer.
    const std::string name = std::string(200, 'v') + "ideo";
    ASSERT_EQ(AssignLayerName(bgpic, video, name.c_str()), 0);

    // Holds the pointer to the video's current layer. The frame refers to this field, and applying
    // the frame stores the new layer in it, so the test reads it again afterwards and no longer
    // uses the pointer in video.
    std::atomic<void *> field{video};
    PendingVideoFrame frame{};
    frame.video = &record;
    frame.layer = &field;
    BitMap *bitmap = NewBitMap(20, 10, 0, nullptr);
    dbtest::Pattern(bitmap, 20, 10, 8);
    ASSERT_EQ(ApplyVideoFrameToLayer(state, display, &frame, bitmap), 0);
    EXPECT_EQ(FindLayerIndexByName(bgpic, name.c_str()), 2);
    auto *made = static_cast<vxLayer *>(field.load());
    ASSERT_EQ(made, GetLayerByIndex(bgpic, 2));
    EXPECT_EQ(made->transparency, 40);
    EXPECT_EQ(made->base->left, 10);
    EXPECT_EQ(made->base->top, 12);
    // Still three: the frame replaces the video's layer and does not add one.
    EXPECT_EQ(CountLayers(bgpic), 3);
    EXPECT_EQ(FirstDifference(), "");
}

TEST_F(LayerTest, RotatedLayerAtLayerScalingTwoHasThreeContentsAndLosesOneWhenScalingGoes)
{
    display->layerScale = 1;
    display->scaledWidth = kWidth * 2;
    display->scaledHeight = kHeight * 2;
    display->scaleX = display->scaleY = 2.0;
    // The display's scale fields are filled in before this call, which brings the picture and its
    // layers to the new size.
    ASSERT_EQ(ScaleBGPicToDisplay(state, display, bgpic, 1), 0);
    ASSERT_EQ(bgpic->displayWidth, kWidth * 2);

    TransformTags rotate{};
    ResetTransformTags(&rotate);
    rotate.rotate = 90;
    ComputeTransformMatrix(&rotate, 16, 8);
    vxLayer *layer = AddImage(10, 10, 16, 8, 9, true, nullptr, &rotate);
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(layer->base, layer->transformed);
    EXPECT_NE(layer->transformed, layer->display);
    EXPECT_NE(layer->base, layer->display);
    // The base stays 16 by 8. Turned by 90 degrees it becomes 8 by 16, and doubled for the display
    // 16 by 32, which is why three separate contents are needed.
    EXPECT_EQ(layer->transformed->width, 8);
    EXPECT_EQ(layer->transformed->height, 16);
    EXPECT_EQ(layer->display->width, 16);
    EXPECT_EQ(layer->display->height, 32);

    // A shadow at scale 2 lies twice as far off.
    layer->shadow = ShadowTags{1, 0, 4, 2, 0, 0};
    int sx, sy, sw, sh;
    ASSERT_EQ(GetLayerShadowRect(state, layer, layer->display, &sx, &sy, &sw, &sh), 0);
    // Size 4 in direction 2 at scale 2 moves the shadow by 8 to the right; a radius of 0 adds
    // nothing.
    EXPECT_EQ(sx, layer->display->left + 8);
    layer->shadow.on = 0;

    display->layerScale = 0;
    display->scaleX = display->scaleY = 1.0;
    display->scaledWidth = display->scaledHeight = 0;
    ASSERT_EQ(ResetBGPicScaling(state, display, bgpic, 1), 0);
    // Without scaling the transformed content is already what the window shows, so both pointers
    // name one record. The base remains separate because of the rotation. Code that frees contents
    // has to expect such shared pointers.
    EXPECT_EQ(layer->display, layer->transformed);
    EXPECT_NE(layer->base, layer->transformed);
    EXPECT_EQ(bgpic->displayWidth, kWidth);
    RedrawArea(state, 0, 0, kWidth, kHeight, 0);
    EXPECT_EQ(FirstDifference(), "");
}

TEST_F(LayerTest, RedrawRefusesBadRectanglesAndDrawsNothing)
{
    BitMap *target = NewBitMap(8, 8, 0, nullptr);
    // A known colour, so that painting by one of the refused calls would show.
    FillBitMapRect(target, 0, 0, 8, 8, 0xFF123456u);
    // A negative start, a width of 0 and a missing target are each answered with 0, the same as
    // success; the untouched pixel is what tells that nothing was drawn.
    EXPECT_EQ(Redraw(state, display, bgpic, target, -1, 0, 8, 8, 0, 0), 0);
    EXPECT_EQ(Redraw(state, display, bgpic, target, 0, 0, 0, 8, 0, 0), 0);
    EXPECT_EQ(Redraw(state, display, bgpic, nullptr, 0, 0, 8, 8, 0, 0), 0);
    EXPECT_EQ(dbtest::PixelOf(target, 3, 3), 0x123456u);
    DisposeBitMap(target);
}

// A redraw of the window (after exposure, EndRefresh, a stopped video) shows the layers with
// the background; only while a transition runs does it stop after the background.
TEST_F(LayerTest, RedrawingTheWindowKeepsTheLayersExceptDuringATransition)
{
    vxLayer *layer = AddImage(10, 10, 16, 16, 1);
    ASSERT_NE(layer, nullptr);
    RedrawArea(state, 0, 0, kWidth, kHeight, 0);
    const uint32_t background = 0x336699, shown = StorePixel(display, 12, 12);
    // If layer and background had the same colour at this point, the checks below could not tell
    // them apart.
    ASSERT_NE(shown, background);

    RedrawDisplay(state, display, 0);
    EXPECT_EQ(FirstDifference(), "");

    TransitionRunning = 1;
    RedrawDisplay(state, display, 0);
    // This flag is global, so it is put back before the next check and cannot leak into other
    // tests.
    TransitionRunning = 0;
    EXPECT_EQ(StorePixel(display, 12, 12), background);
    RedrawDisplay(state, display, 0);
    EXPECT_EQ(StorePixel(display, 12, 12), shown);
}

// After every random edit, what the display shows equals the picture composed afresh.
class RandomEditTest : public LayerTest
{
  protected:
    // Makes random edits and compares the window with a full composition after each step. A failed
    // comparison ends the run at that step.
    void Run(uint32_t seed);
};

// The same with the window showing the picture at twice its size.
class ScaledRandomEditTest : public RandomEditTest
{
  protected:
    // The constructor runs before SetUp, so the display is already built at twice the size and
    // does not have to be rescaled later.
    ScaledRandomEditTest() { layerScale = 2; }
};

TEST_F(RandomEditTest, IncrementalRepaintEqualsAFullRedrawOverRandomEdits)
{
    // The seed is fixed so that a failing step comes back when the same build runs again.
    Run(20261215);
}

TEST_F(ScaledRandomEditTest, IncrementalRepaintEqualsAFullRedrawOverRandomEditsAtLayerScalingTwo)
{
    // Both checks make sure that the doubled size is really in effect, out to the last pixel of
    // the window, before the long run starts.
    ASSERT_EQ(bgpic->displayWidth, ShownWidth());
    ASSERT_EQ(StorePixel(display, ShownWidth() - 1, ShownHeight() - 1), 0x336699u);
    Run(20261216);
}

void RandomEditTest::Run(uint32_t seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // Needs at least one layer: with an empty list the range would be 1 to 0, which the
    // distribution does not allow. The caller tests the count first.
    auto anyLayer = [&]() { return GetLayerByIndex(bgpic, pick(1, CountLayers(bgpic))); };
    RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
    for (int step = 0; step < 10000; step++) {
        const int count = CountLayers(bgpic);
        // An empty list leaves adding as the only edit possible. Otherwise there are twelve
        // equally likely values, and two of them, 1 and 2, both move a layer.
        const int action = count == 0 ? 0 : pick(0, 11);
        vxLayer *layer = count ? anyLayer() : nullptr;
        SCOPED_TRACE(::testing::Message() << "step " << step << " action " << action);
        switch (action) {
        case 0: { // add, sometimes with alpha, shadow, border, transparency
            // Caps the stack at twelve layers; the step then changes nothing but is still
            // compared.
            if (count >= 12) break;
            LayerTags tags{};
            // The colour's top byte is either 0 or 0x40, so shadows occur with two different
            // values there. A size of 0 is allowed and leaves the shadow straight under the layer.
            if (pick(0, 3) == 0)
                tags.shadow = ShadowTags{1, uint32_t(pick(0, 1)) << 30, pick(0, 6), pick(0, 7), 0, 0};
            if (pick(0, 3) == 0) tags.border = BorderTags{1, 0x00FFEE00u, pick(1, 3)};
            if (pick(0, 3) == 0) tags.transparency = pick(0, 255);
            TransformTags rotate{};
            ResetTransformTags(&rotate);
            const int w = pick(2, 24), h = pick(2, 24);
            const bool rotated = pick(0, 5) == 0;
            if (rotated) {
                // Quarter turns only: 90, 180 or 270 degrees. The matrix is computed from the size
                // before the turn.
                rotate.rotate = 90 * pick(1, 3);
                ComputeTransformMatrix(&rotate, w, h);
            }
            // Positions from -10 up to the window's size let layers hang over all edges or lie
            // wholly outside. The place in the list is either -1 or one from 1 to one past the
            // top.
            vxLayer *made =
                AddImage(pick(-10, kWidth), pick(-10, kHeight), w, h, uint32_t(step), pick(0, 1) == 1, &tags,
                         rotated ? &rotate : nullptr, OBJ_BRUSH, pick(0, 1) ? -1 : pick(1, count + 1));
            // The drawing command paints a layer that went on top unpainted by the engine.
            if (made) RefreshLayer(state, made, 1);
            break;
        }
        case 1:
        case 2:
            // Offsets of up to 6 pixels around KEEPPOSITION, so the layer moves from where it
            // stands and both the old and the new area need repainting.
            UpdateLayerArea(state, layer, nullptr, KEEPPOSITION + pick(-6, 6), KEEPPOSITION + pick(-6, 6), 0,
                            0, nullptr);
            break;
        case 3:
            layer->hidden = !layer->hidden;
            RefreshLayer(state, layer, 0);
            break;
        case 4: { // to another place in the list
            int x, y, w, h;
            // Moving within the list leaves the layer's place on the screen alone, so this one
            // rectangle, shadow and border included, is all that has to be repainted afterwards.
            GetLayerBounds(state, layer, layer->display, &x, &y, &w, &h);
            UnlinkLayer(layer);
            // Counted after unlinking, so the index fits the shorter list. If the layer was the
            // only one, the range is 0 to 0 and a null neighbour is passed.
            const int at = pick(0, CountLayers(bgpic));
            LinkLayer(bgpic, layer, at ? GetLayerByIndex(bgpic, at) : nullptr);
            RefreshRect(state, x, y, w, h);
            break;
        }
        case 5:
            // The record is gone after this call, so layer must not be used again in this step.
            RemoveLayerRecord(state, layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
            break;
        case 6:
            layer->transparency = pick(0, 255);
            RefreshLayer(state, layer, 0);
            break;
        case 7: { // the old area goes too
            int x, y, w, h;
            // Taken before the fields change: once the shadow is off or smaller, the layer's
            // bounds no longer reach the pixels the old shadow left.
            GetLayerBounds(state, layer, layer->display, &x, &y, &w, &h);
            // The cached shadow belongs to the old size and direction and would be painted again
            // if it stayed.
            FreeLayerShadowCache(layer);
            layer->shadow.on = !layer->shadow.on;
            layer->shadow.size = pick(0, 6);
            layer->shadow.direction = pick(0, 7);
            // First the old area, which may now be bare, then the layer with its new shadow, which
            // may reach further.
            RefreshRect(state, x, y, w, h);
            RefreshLayer(state, layer, 0);
            break;
        }
        case 8: {
            int x, y, w, h;
            GetLayerBounds(state, layer, layer->display, &x, &y, &w, &h);
            FreeLayerBorderCache(layer);
            // The shadow is grown from the border's rectangle, so a change to the border makes the
            // cached shadow out of date as well.
            FreeLayerShadowCache(layer);
            layer->border.on = !layer->border.on;
            layer->border.size = pick(1, 3);
            RefreshRect(state, x, y, w, h);
            RefreshLayer(state, layer, 0);
            break;
        }
        case 9:
            RefreshLayer(state, layer, 1);
            break;
        default: { // a whole-area check now and then
            // Actions 10 and 11 end up here, and just steps divisible by 5 redraw, so about one
            // step in thirty starts afresh. Errors of the incremental repaint can therefore build
            // up in between instead of being painted over.
            if (step % 5) break;
            RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
            break;
        }
        }
        {
            // Stops at the first difference, since later steps would only carry it along; the
            // trace above names the step and the action.
            ASSERT_EQ(FirstDifference(), "");
        }
    }
}

} // namespace
} // namespace layertest
