// The order of layers through the layers library's commands: moving to a position, to the
// front or back, swapping, and what each repaints, on a live display.
#include "layer_fixture.h"

#include "objects/image_objects.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_operations.h"
#include "objects/layer/layers_library.h"

#include <string>
#include <vector>

namespace layertest
{
namespace
{

class StackingTest : public LayerTest
{
  protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        ASSERT_EQ(InitLayersLibrary(state), 0);
    }
    void TearDown() override
    {
        FreeLayersLibrary(state);
        LayerTest::TearDown();
    }

    // Layers named "a", "b", ... overlapping diagonally, a the bottom.
    void AddNamed(int count)
    {
        for (int i = 0; i < count; i++) {
            vxLayer *layer = AddImage(4 + 8 * i, 4 + 6 * i, 24, 20, 0x1000u * uint32_t(i + 1));
            ASSERT_NE(layer, nullptr);
            const char name[2] = {char('a' + i), 0};
            ASSERT_EQ(AssignLayerName(bgpic, layer, name), 0);
        }
    }

    // The names from the bottom up; also checks the list's links both ways and its count.
    std::string Order()
    {
        std::string names, backwards;
        for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next)
            names += layer->name;
        for (vxLayer *layer = LastLayer(bgpic); layer; layer = layer->prev)
            backwards.insert(0, layer->name);
        EXPECT_EQ(names, backwards);
        EXPECT_EQ(int(names.size()), CountLayers(bgpic));
        return names;
    }

    // Writes a colour into the window's store, where only a repaint can change it back.
    void Smudge(int x, int y) { vxtest::WriteStorePixel(display, x, y, 0xFF010203u); }
    bool Smudged(int x, int y) { return StorePixel(display, x, y) == 0x010203u; }
};

struct MoveCase {
    const char *name;
    std::vector<libtest::Arg> args;
    ErrorCode code;
    const char *order;
};

TEST_F(StackingTest, SetLayerZPosMovesToThePositionAndRepaints)
{
    const std::vector<MoveCase> cases = {
        {"2 past the top goes on top", {2, 99}, 0, "acdeb"},
        {"2 to 0 goes on top", {2, 0}, 0, "acdeb"},
        {"4 to 2 shifts the former 2 and 3 up", {4, 2}, 0, "adbce"},
        {"1 to 3 shifts 2 and 3 down", {1, 3}, 0, "bcade"},
        {"5 to 1 goes to the bottom", {5, 1}, 0, "eabcd"},
        {"a name as the target is that layer's position", {"b", "d"}, 0, "acdbe"},
        {"to the top from the top changes nothing", {5, 0}, 0, "abcde"},
        {"the same position", {3, 3}, ERR_WRONGUSAGE, "abcde"},
        {"a negative position", {3, -1}, ERR_WRONGUSAGE, "abcde"},
        {"no such layer", {6, 1}, ERR_LAYERRANGE, "abcde"},
    };
    for (const MoveCase &c : cases) {
        SCOPED_TRACE(c.name);
        FreeAllLayers(state, bgpic, 1, 0);
        AddNamed(5);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        EXPECT_EQ(Call("SetLayerZPos", c.args), c.code);
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(FirstDifference(), "");
    }
}

TEST_F(StackingTest, LayerToFrontAndBackSwapOrMove)
{
    struct Case {
        const char *command;
        std::vector<libtest::Arg> args;
        const char *order;
    } cases[] = {
        {"LayerToFront", {1}, "cba"},    {"LayerToFront", {1, 0}, "bca"}, {"LayerToFront", {3}, "abc"},
        {"LayerToFront", {3, 0}, "abc"}, {"LayerToBack", {3}, "cba"},     {"LayerToBack", {3, 0}, "cab"},
        {"LayerToBack", {"b"}, "bac"},   {"LayerToBack", {1, 0}, "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " -> " + c.order);
        FreeAllLayers(state, bgpic, 1, 0);
        AddNamed(3);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        EXPECT_EQ(Call(c.command, c.args), 0);
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(FirstDifference(), "");
    }
}

TEST_F(StackingTest, SwapLayersExchangesAnyTwoAndRefusesTheSameOne)
{
    struct Case {
        std::vector<libtest::Arg> args;
        ErrorCode code;
        const char *order;
    } cases[] = {
        {{1, 2}, 0, "bacd"},
        {{2, 1}, 0, "bacd"},
        {{1, 4}, 0, "dbca"},
        {{2, 4}, 0, "adcb"},
        {{"c", "b"}, 0, "acbd"},
        {{3, 3}, ERR_WRONGUSAGE, "abcd"},
        {{"a", 1}, ERR_WRONGUSAGE, "abcd"},
        {{1, 5}, ERR_LAYERRANGE, "abcd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        FreeAllLayers(state, bgpic, 1, 0);
        AddNamed(4);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        EXPECT_EQ(Call("SwapLayers", c.args), c.code);
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(FirstDifference(), "");
    }
}

TEST_F(StackingTest, SwapRepaintsExactlyTheUnionOrOnlyTheLayerInsideThePicture)
{
    AddNamed(2); // a at 4,4 and b at 12,10, both 24 x 20
    vxLayer *outside = AddImage(kWidth + 10, 0, 8, 8, 7);
    ASSERT_EQ(AssignLayerName(bgpic, outside, "z"), 0);
    RedrawArea(state, 0, 0, kWidth, kHeight, 0);

    Smudge(5, 5);   // inside the union of a and b
    Smudge(35, 29); // inside too (b's bottom-right corner)
    Smudge(36, 30); // just outside it
    ASSERT_EQ(Call("SwapLayers", {1, 2}), 0);
    EXPECT_FALSE(Smudged(5, 5));
    EXPECT_FALSE(Smudged(35, 29));
    EXPECT_TRUE(Smudged(36, 30)) << "the repaint reached beyond the two layers";
    Smudge(36, 30);

    // b goes from the bottom to the top: over a now, which the window must show.
    Smudge(30, 27); // b's area, outside a's
    Smudge(2, 2);   // beside both
    ASSERT_EQ(Call("SwapLayers", {"b", "z"}), 0);
    EXPECT_EQ(Order(), "zab");
    EXPECT_FALSE(Smudged(30, 27));
    EXPECT_TRUE(Smudged(2, 2)) << "the union with a layer beside the picture was repainted";
    // Nothing else differs from a fresh composition but the two smudges left alone.
    EXPECT_EQ(FirstDifference(), "at 2,2 shown 010203, composed 336699");
}

TEST_F(StackingTest, MoveLayerToPositionReportsWhetherTheListChanged)
{
    struct Case {
        int layer, position;
        bool changed;
        const char *order;
    } cases[] = {
        {1, 1, false, "abc"}, {3, 0, false, "abc"}, {3, 7, false, "abc"},
        {2, 2, false, "abc"}, {3, 1, true, "cab"},  {1, 0, true, "bca"},
        {1, 2, true, "bac"},  {3, 2, true, "acb"},  {1, 3, true, "bca"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.layer) + " to " + std::to_string(c.position));
        FreeAllLayers(state, bgpic, 1, 0);
        AddNamed(3);
        EXPECT_EQ(MoveLayerToPosition(GetLayerByIndex(bgpic, c.layer), c.position), c.changed);
        EXPECT_EQ(Order(), c.order);
    }
}

TEST_F(StackingTest, TheLibrarysArrayCollectsUnlessAPictureIsSelected)
{
    DirtyRectArray *array = LayerRefreshArray(state);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->count, 0);
    EXPECT_GE(array->capacity, 1024);
    display->outputType = OUTPUT_BGPIC;
    EXPECT_EQ(LayerRefreshArray(state), &display->dirtyRects);
    display->outputType = OUTPUT_DISPLAY;
}

} // namespace
} // namespace layertest
