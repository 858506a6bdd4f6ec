// Anim layers as drawing targets: the layer draws into a frame of its own copy of the anim,
// so the script's anim and the other layers that show it keep their frames, and the script
// may change or free its anim while the layer is selected. Also anim layers inserted at a
// position.
#include "anim_fixture.h"

#include "common/error_codes.h"
#include "display/display_state.h"
#include "gfx/graphics/positions.h"
#include "kernel/registry/object_types.h"
#include "objects/image_objects.h"
#include "objects/layer/layers_library.h"

#include <string>
#include <vector>

namespace animtest
{
namespace
{

using libtest::Arg;
using libtest::Fields;

class AnimLayerDrawingTest : public AnimTest
{
  protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        ASSERT_EQ(InitLayersLibrary(state), 0);
        MakeBrush(1, source, OPAQUE);
        MakeBrush(2, ink, OPAQUE);
    }
    void TearDown() override
    {
        EndSelectOutput(state, 1);
        FreeLayersLibrary(state);
        AnimTest::TearDown();
    }

    // Anim 1 of three 8 x 8 frames cut from the source, frame 2 shown as a layer at each place.
    void ShowAnim(const std::vector<std::pair<int, int>> &places)
    {
        ASSERT_EQ(Call("CreateAnim", {1, 1, 8, 8, 3, 3}), 0);
        for (const auto &p : places)
            ASSERT_EQ(Call("DisplayAnimFrame", {1, p.first, p.second, 2}), 0);
    }
    // What the display shows in the 8 x 8 square at x, y.
    Image ShownAt(int x0, int y0)
    {
        Image out{8, 8, std::vector<uint32_t>(64)};
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                out.argb[size_t(y) * 8 + x] = 0xFF000000u | StorePixel(display, x0 + x, y0 + y);
        return out;
    }
    // Frame n (1-based) of the source with the ink drawn at x, y.
    Image Inked(int n, int x, int y) const
    {
        Image out = Crop(source, (n - 1) * 8, 0, 8, 8);
        for (int row = 0; row < ink.height; row++)
            for (int col = 0; col < ink.width; col++)
                out.argb[size_t(y + row) * 8 + x + col] = ink.At(col, row);
        return out;
    }
    Image Original(int n) const { return Crop(source, (n - 1) * 8, 0, 8, 8); }
    vxLayer *Layer(int n) { return GetLayerByIndex(bgpic, n); }
    // The anim record that a layer shows.
    static AnimRecord *Shown(const vxLayer *layer)
    {
        for (AnimRecord *a = FirstAnim(); a; a = NextAnim(a))
            if (a->header.id == layer->source.id && a->header.handle == layer->source.handle) return a;
        return nullptr;
    }
    // Draws the ink at x, y into the frame of the layer.
    void Draw(int index, int frame, int x, int y)
    {
        ASSERT_EQ(Call("SelectLayer", {index, 0, frame}), 0);
        ASSERT_EQ(Call("DisplayBrush", {2, x, y}), 0);
        ASSERT_EQ(Call("EndSelect"), 0);
    }

    const Image source = PatternImage(24, 8, 7);
    const Image ink = PatternImage(4, 4, 3);
};

TEST_F(AnimLayerDrawingTest, DrawingGoesIntoTheLayersOwnCopyOfTheFrame)
{
    ShowAnim({{10, 10}, {40, 20}});
    AnimRecord *script = Anim(1);
    Draw(1, 2, 1, 2);

    // The layer shows a detached copy that only it holds; the script's anim and the other
    // layer keep the frame as it was.
    AnimRecord *copy = Shown(Layer(1));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, script);
    EXPECT_EQ(copy->header.id, 0);
    EXPECT_EQ(copy->detached, 1);
    EXPECT_EQ(Shown(Layer(2)), script);
    EXPECT_EQ(CountAnims(), 2);
    for (int n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(Same(Frame(script, n - 1), Original(n)));
        EXPECT_TRUE(Same(Frame(copy, n - 1), n == 2 ? Inked(2, 1, 2) : Original(n)));
    }
    EXPECT_TRUE(Same(ShownAt(10, 10), Inked(2, 1, 2)));
    EXPECT_TRUE(Same(ShownAt(40, 20), Original(2)));
    EXPECT_EQ(FirstDifference(), "");

    // Drawing again, into a frame not shown, uses the same copy and shows nothing new until
    // the layer shows that frame.
    Draw(1, 3, 3, 0);
    EXPECT_EQ(Shown(Layer(1)), copy);
    EXPECT_EQ(CountAnims(), 2);
    EXPECT_TRUE(Same(ShownAt(10, 10), Inked(2, 1, 2)));
    ASSERT_EQ(Call("NextFrame", {1}), 0);
    EXPECT_TRUE(Same(ShownAt(10, 10), Inked(3, 3, 0)));
    EXPECT_TRUE(Same(Frame(script, 2), Original(3)));
    EXPECT_EQ(FirstDifference(), "");

    // The script's anim goes for good once only the other layer let it go; the copy lives as
    // long as its layer.
    ASSERT_EQ(Call("RemoveLayer", {2}), 0);
    ASSERT_EQ(Call("FreeAnim", {1}), 0);
    EXPECT_EQ(CountAnims(), 1);
    EXPECT_EQ(FirstAnim(), copy);
    ASSERT_EQ(Call("RemoveLayer", {1}), 0);
    EXPECT_EQ(CountAnims(), 0);
}

TEST_F(AnimLayerDrawingTest, DrawingWithItsMaskChangesOnlyTheMaskOfTheCopy)
{
    // Every other pixel of the source is see-through; the ink fills its square.
    Image holed = source;
    for (int y = 0; y < holed.height; y++)
        for (int x = 0; x < holed.width; x++)
            if ((x + y) % 2) holed.argb[size_t(y) * holed.width + x] &= 0xFFFFFFu;
    MakeBrush(3, holed, MASK);
    ASSERT_EQ(Call("CreateAnim", {1, 3, 8, 8, 3, 3}), 0);
    ASSERT_EQ(Call("DisplayAnimFrame", {1, 10, 10, 2}), 0);
    ASSERT_EQ(Call("DisplayAnimFrame", {1, 40, 20, 2}), 0);
    ASSERT_EQ(Call("SelectLayer", {1, SELMODE_COMBO, 2}), 0);
    ASSERT_EQ(Call("DisplayBrush", {2, 1, 2}), 0);
    ASSERT_EQ(Call("EndSelect"), 0);

    // What a frame of the holed source shows over the background, with the ink or without.
    auto shown = [&](bool inked) {
        Image out = Original(2);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                uint32_t &p = out.argb[size_t(y) * 8 + x];
                if (inked && x >= 1 && x < 5 && y >= 2 && y < 6)
                    p = ink.At(x - 1, y - 2);
                else if ((x + 8 + y) % 2)
                    p = 0xFF336699u;
            }
        return out;
    };
    EXPECT_TRUE(Same(ShownAt(10, 10), shown(true)));
    EXPECT_TRUE(Same(ShownAt(40, 20), shown(false)));
    EXPECT_EQ(FirstDifference(), "");
}

TEST_F(AnimLayerDrawingTest, TheScriptMayChangeOrFreeItsAnimWhileTheLayerIsSelected)
{
    const struct {
        const char *command;
        std::vector<Arg> args;
        int anims; // left once the layer goes
    } cases[] = {
        {"FreeAnim", {1}, 0},
        {"ScaleAnim", {1, 16, 16}, 1},
        // Removes the selected frame with its bitmap.
        {"ModifyAnimFrames", {1, -2, 1}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        FreeAllLayers(state, bgpic, 1, 0);
        ShowAnim({{10, 10}});
        ASSERT_EQ(Call("SelectLayer", {1, 0, 2}), 0);
        ASSERT_EQ(Call(c.command, c.args), 0);
        ASSERT_EQ(Call("DisplayBrush", {2, 1, 2}), 0);
        ASSERT_EQ(Call("EndSelect"), 0);
        EXPECT_TRUE(Same(ShownAt(10, 10), Inked(2, 1, 2)));
        EXPECT_EQ(FirstDifference(), "");
        if (AnimRecord *script = Anim(1)) {
            for (int n = 1; n <= script->frameCount; n++)
                EXPECT_FALSE(Same(Frame(script, n - 1), Inked(2, 1, 2))) << "frame " << n;
        }
        ASSERT_EQ(Call("RemoveLayer", {1}), 0);
        EXPECT_EQ(CountAnims(), c.anims);
    }
}

TEST_F(AnimLayerDrawingTest, AnAnimLayerRefusesWhatCannotBeDrawnInto)
{
    const std::string gif = Path("a.gif");
    auto made =
        playertest::RunProgram({"/bin/sh", "-c", "convert -size 8x8 xc:red xc:blue -loop 0 '" + gif + "'"});
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_EQ(Call("LoadAnim", {2, gif, Fields({{"fromdisk", 1}})}), 0);
    ShowAnim({{10, 10}});
    ASSERT_EQ(Call("DisplayAnimFrame", {2, 40, 20, 1}), 0);
    const struct {
        std::vector<Arg> args;
        ErrorCode code;
    } cases[] = {
        {{2, 0, 1}, ERR_ANIMDISK},       {{2, 0, 3}, ERR_ANIMDISK}, {{1, 0, 4}, ERR_ANIMFRAME},
        {{1, 0, 0}, ERR_MISSINGPARAMTR}, {{1}, ERR_MISSINGPARAMTR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Call("SelectLayer", c.args), c.code);
        EXPECT_EQ(Shown(Layer(1)), Anim(1)) << "a refused selection copies nothing";
    }
    EXPECT_EQ(CountAnims(), 2);
}

TEST_F(AnimLayerDrawingTest, InsertLayerShowsTheFirstFrameAtThePositionForMemoryAndDiskAnims)
{
    const std::string gif = Path("b.gif");
    auto made =
        playertest::RunProgram({"/bin/sh", "-c", "convert -size 8x8 xc:red xc:blue -loop 0 '" + gif + "'"});
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_EQ(Call("LoadAnim", {2, gif, Fields({{"fromdisk", 1}})}), 0);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 8, 8, 3, 3}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 2, 0, 0}), 0);
    ASSERT_EQ(Call("InsertLayer", {1, OBJ_ANIM, 1, POS_RIGHT, 2}), 0);
    ASSERT_EQ(Call("InsertLayer", {2, OBJ_ANIM, 2, 2, 1}), 0);
    ASSERT_EQ(CountLayers(bgpic), 3);
    EXPECT_EQ(Layer(1)->source.id, 1);
    EXPECT_EQ(Layer(2)->source.id, 2);
    EXPECT_EQ(Layer(3)->source.id, 2);
    EXPECT_EQ(Layer(1)->base->x, kWidth - 8);
    EXPECT_TRUE(Same(ShownAt(kWidth - 8, 2), Original(1)));
    // The disk anim shows its first frame, the brush on top covering its corner.
    EXPECT_EQ(StorePixel(display, 9, 8), 0xFF0000u);
    EXPECT_EQ(StorePixel(display, 3, 3), ink.At(3, 3) & 0xFFFFFF);
    EXPECT_EQ(FirstDifference(), "");

    const struct {
        std::vector<Arg> args;
        ErrorCode code;
    } refusals[] = {
        {{0, OBJ_ANIM, 9, 0, 0}, ERR_FINDANIM},
        {{-1, OBJ_ANIM, 1, 0, 0}, ERR_INVINSERT},
    };
    for (const auto &r : refusals)
        EXPECT_EQ(Call("InsertLayer", r.args), r.code);
    ASSERT_EQ(Call("FreeAnim", {1}), 0);
    EXPECT_EQ(Call("InsertLayer", {0, OBJ_ANIM, 1, 0, 0}), ERR_FINDANIM) << "a freed anim stays out of reach";
    EXPECT_EQ(CountLayers(bgpic), 3);
}

} // namespace
} // namespace animtest
