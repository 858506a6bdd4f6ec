// Moves of anims and text objects, the moveobject library's effect constants, and a move
// list's NEXTFRAME entry that makes a new anim layer: each checked against the frames the
// anim holds and what the window shows.
#include "media/anim/anim_fixture.h"

#include "common/error_codes.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/frame_rate.h"
#include "kernel/registry/object_types.h"
#include "libs/system/system_commands.h"
#include "objects/image_objects.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_operations.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layers_library.h"
#include "objects/move/move_object.h"
#include "objects/move/moveobject_commands.h"
#include "text/font/font_engine.h"
#include "text/text.h"
#include "text/text/text_commands.h"
#include "text/text/text_layout.h"

#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using outputtest::Image;
using outputtest::PatternImage;

int64_t NoClock()
{
    return 0;
}
void NoDelay(int) {}
const FrameClock kInstantClock{NoClock, NoDelay};

class AnimTextMovesTest : public animtest::AnimTest
{
  protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        SetFrameClock(&kInstantClock);
        ASSERT_EQ(InitLayersLibrary(state), 0);
        ASSERT_EQ(InitMoveObjectLibrary(state), 0);
        ASSERT_EQ(InitSystemLibrary(state), 0);
        ASSERT_EQ(InitFontEngine(), 0);
        ASSERT_EQ(InitTextLibrary(state), 0);
        // Anim 4: three 8 x 8 frames cut side by side from brush 7.
        MakeBrush(7, strip_, OPAQUE);
        ASSERT_EQ(Call("CreateAnim", {4, 7, 8, 8, 3, 3}), 0);
    }
    void TearDown() override
    {
        FreeClipPointerAsyncObjects(state);
        FreeAllLayers(state, bgpic, 1, 0);
        FreeLayersLibrary(state);
        FreeTextLibrary(state);
        ResetTextState();
        SetFrameClock(nullptr);
        AnimTest::TearDown();
    }
    // Frame i of anim 4 as the strip holds it.
    Image AnimFrame(int i) { return Crop(strip_, 8 * i, 0, 8, 8); }
    Image ShownArea(int x, int y, int width, int height)
    {
        Image out{width, height, std::vector<uint32_t>(size_t(width) * height)};
        for (int row = 0; row < height; row++)
            for (int col = 0; col < width; col++)
                out.argb[size_t(row) * width + col] = 0xFF000000u | StorePixel(display, x + col, y + row);
        return out;
    }
    static int ShownFrame(const vxLayer *layer)
    {
        return reinterpret_cast<const ImageLayerContent *>(layer->base)->frame;
    }

    const Image strip_ = PatternImage(24, 8, 7);
};

TEST_F(AnimTextMovesTest, TheEffectConstantsNameTheMoveCurves)
{
    const struct {
        const char *name;
        int value;
    } constants[] = {
        {"#BOUNCE", MOVEFX_BOUNCE},         {"#SMOOTHOUT", MOVEFX_SMOOTHOUT},
        {"#DAMPED", MOVEFX_DAMPED},         {"#SINE", MOVEFX_SINE},
        {"#BIGSINE", MOVEFX_BIGSINE},       {"#LOWERCURVE", MOVEFX_LOWERCURVE},
        {"#UPPERCURVE", MOVEFX_UPPERCURVE},
    };
    for (const auto &c : constants) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Call("GetConstant", {c.name}), 0);
        EXPECT_EQ(Number(1), c.value);
    }
    EXPECT_EQ(MOVEFX_BOUNCE, 1);
    EXPECT_EQ(MOVEFX_UPPERCURVE, 7);
}

// A NEXTFRAME entry for an anim that no layer shows makes a layer that counts the anim's
// own frames from frame 0: 0 is the next frame, n the n-th, -1 the last.
TEST_F(AnimTextMovesTest, DoMoveMakesAnAnimLayerAtTheFrameTheEntryAsksFor)
{
    const struct {
        int extra;
        int frame; // 0-based; -1: refused with 1094
    } cases[] = {
        {0, 1}, {1, 0}, {2, 1}, {3, 2}, {-1, 2}, {4, -1}, {-2, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extra);
        FreeAllLayers(state, bgpic, 1, 0);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        ASSERT_EQ(Call("AddMove", {c.extra + 10, OBJ_NEXTFRAME, 4, 30, 20, c.extra}), 0);
        if (c.frame < 0) {
            EXPECT_EQ(Call("DoMove", {c.extra + 10}), ERR_ANIMFRAME);
            EXPECT_EQ(CountLayers(bgpic), 0);
            continue;
        }
        ASSERT_EQ(Call("DoMove", {c.extra + 10}), 0);
        ASSERT_EQ(CountLayers(bgpic), 1);
        vxLayer *layer = FirstLayer(bgpic);
        EXPECT_EQ(layer->kind, OBJ_ANIM);
        EXPECT_FALSE(layer->hidden);
        EXPECT_EQ(ShownFrame(layer), c.frame);
        EXPECT_TRUE(Same(ShownArea(30, 20, 8, 8), AnimFrame(c.frame)));
        EXPECT_EQ(FirstDifference(), "");
    }
    // The same entry again finds the layer it made and steps it on.
    FreeAllLayers(state, bgpic, 1, 0);
    ASSERT_EQ(Call("AddMove", {20, OBJ_NEXTFRAME, 4, 30, 20, 0}), 0);
    ASSERT_EQ(Call("DoMove", {20}), 0);
    ASSERT_EQ(Call("DoMove", {20}), 0);
    ASSERT_EQ(CountLayers(bgpic), 1);
    EXPECT_EQ(ShownFrame(FirstLayer(bgpic)), 2);
    EXPECT_TRUE(Same(ShownArea(30, 20, 8, 8), AnimFrame(2)));
    // An anim that is not there.
    ASSERT_EQ(Call("AddMove", {21, OBJ_NEXTFRAME, 9, 30, 20, 1}), 0);
    EXPECT_EQ(Call("DoMove", {21}), ERR_FINDANIM);
}

// At the fast anim speed each step draws the next frame: five steps from frame 0 end on
// frame 1 (the fifth frame of three), at the target, with layers and without; the anim is
// locked while it moves.
TEST_F(AnimTextMovesTest, MoveAnimEndsAtItsTargetWithItsFramesStepped)
{
    ASSERT_EQ(Call("MoveAnim", {4, 0, 0, 50, 10, 10, SPEED_FAST}), 0);
    ASSERT_EQ(CountLayers(bgpic), 1);
    vxLayer *layer = FirstLayer(bgpic);
    EXPECT_EQ(layer->kind, OBJ_ANIM);
    EXPECT_EQ(layer->base->x, 50);
    EXPECT_EQ(layer->base->y, 10);
    const int frame = ShownFrame(layer);
    EXPECT_EQ(frame, 1);
    EXPECT_TRUE(Same(ShownArea(50, 10, 8, 8), AnimFrame(frame)));
    EXPECT_EQ(FirstDifference(), "");

    // Without layers the window shows the same frame at the target, the picture around.
    FreeAllLayers(state, bgpic, 1, 0);
    display->layersOn = 0;
    RedrawArea(state, 0, 0, kWidth, kHeight, 0);
    ASSERT_EQ(Call("MoveAnim", {4, 0, 0, 50, 10, 10, SPEED_FAST}), 0);
    EXPECT_TRUE(Same(ShownArea(50, 10, 8, 8), AnimFrame(frame)));
    EXPECT_EQ(StorePixel(display, 49, 10), 0x336699u);
    EXPECT_EQ(StorePixel(display, 0, 0), 0x336699u);

    // An async move holds the anim: it cannot be changed until the move ends.
    ASSERT_EQ(Call("MoveAnim", {4, 0, 0, 50, 10, libtest::Fields({{"async", 1}})}), 0);
    EXPECT_EQ(Call("ModifyAnimFrames", {4, 1}), ERR_LOCKEDOBJ);
    EXPECT_EQ(Anim(4)->lockCount, 1);
}

// A moved text object ends where InsertLayer would put it, with the same pixels.
TEST_F(AnimTextMovesTest, MoveTextObjectEndsWhereItsLayerWouldBeDrawn)
{
    ASSERT_EQ(Call("CreateTextObject", {3, "Hi!"}), 0);
    ASSERT_EQ(Call("MoveTextObject", {3, 0, 0, 40, 20, 7}), 0);
    ASSERT_EQ(CountLayers(bgpic), 1);
    vxLayer *moved = FirstLayer(bgpic);
    EXPECT_EQ(moved->kind, OBJ_TEXTOBJECT);
    const int left = moved->display->left, top = moved->display->top;
    const int width = moved->display->width, height = moved->display->height;
    ASSERT_GT(width, 0);
    const Image shown = ShownArea(left, top, width, height);
    EXPECT_EQ(FirstDifference(), "");

    FreeAllLayers(state, bgpic, 1, 0);
    RedrawArea(state, 0, 0, kWidth, kHeight, 0);
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_TEXTOBJECT, 3, 40, 20}), 0);
    vxLayer *inserted = FirstLayer(bgpic);
    EXPECT_EQ(inserted->display->left, left);
    EXPECT_EQ(inserted->display->top, top);
    EXPECT_TRUE(Same(ShownArea(left, top, width, height), shown));
    // The text drew something other than the picture.
    bool inked = false;
    for (uint32_t p : shown.argb)
        inked |= (p & 0xFFFFFF) != 0x336699u;
    EXPECT_TRUE(inked);
    EXPECT_EQ(Call("MoveTextObject", {8, 0, 0, 40, 20}), ERR_FINDTEXTOBJECT);
}

} // namespace
