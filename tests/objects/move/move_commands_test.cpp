// Moves and move lists on a live display: synchronous and async moves ending at their
// target with layers on and off, the locks an async move holds, and DoMove's areas, errors
// and refusals.
#include "objects/layer/layer_fixture.h"

#include "common/error_codes.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/frame_rate.h"
#include "kernel/registry/object_types.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_commands.h"
#include "objects/layer/layer_operations.h"
#include "objects/move/move_lists.h"
#include "objects/move/move_object.h"
#include "objects/move/moveobject_commands.h"

#include <memory>
#include <vector>

namespace layertest
{
namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::nil;

// Stands still at 0; paired with a delay that returns at once, it lets a synchronous move run
// through its steps without real waiting.
int64_t NoClock()
{
    return 0;
}
void NoDelay(int) {}
// SetFrameClock is given the address of this object, so it lives at namespace scope and outlasts
// each test that installs it.
const FrameClock kInstantClock{NoClock, NoDelay};

// Shared ground for the move tests: a layer display with the brush and move commands registered
// and the instant clock installed. DoMoveTest builds on it.
class MoveCommandsTest : public LayerTest
{
  protected:
    // The base set-up comes first because the libraries register their commands in the state it
    // prepares.
    void SetUp() override
    {
        LayerTest::SetUp();
        SetFrameClock(&kInstantClock);
        ASSERT_EQ(InitBrushLibrary(state), 0);
        ASSERT_EQ(InitMoveObjectLibrary(state), 0);
        RegisterLayerMoveCommands(state);
    }
    // Takes things down from user to used: an async move holds a lock on its brush and works on a
    // layer, so async draws go before move lists, layers and brushes. The clock is reset and the
    // base torn down last, since the calls above still need the state.
    void TearDown() override
    {
        FreeClipPointerAsyncObjects(state);
        FreeAllMoveLists(state);
        // A display may have no picture, and then there is no layer list to free.
        for (DisplayObject *d : displays_)
            if (d->bgpic) FreeAllLayers(state, d->bgpic, 1, 0);
        FreeAllBrushes(state);
        SetFrameClock(nullptr);
        LayerTest::TearDown();
    }
    // A patterned opaque brush of that number.
    BrushRecord *MakeBrush(int number, int width, int height, uint32_t colour)
    {
        // Objects are found either by number with a null handle, as here, or by number 0 with a
        // handle, as the async and nil-id tests do.
        ObjectId id{number, nullptr};
        BrushRecord *brush = nullptr;
        // EXPECT rather than ASSERT, because an ASSERT can only return from a void function. If
        // NewBrush fails, the null brush goes back to the caller.
        EXPECT_EQ(NewBrush(&id, width, height, colour, 0, 0, 0, 0, 0, 0, display, &brush), 0);
        return brush;
    }
    // The layer's anchor position.
    static std::pair<int, int> At(const vxLayer *layer) { return {layer->base->x, layer->base->y}; }
};

TEST_F(MoveCommandsTest, SynchronousMoveBrushEndsAtItsTargetWithLayersOnAndOff)
{
    MakeBrush(1, 8, 6, 0xFFCC2211);
    // Layers on: the brush moves as a new layer made at the start point.
    ASSERT_EQ(Call("MoveBrush", {1, 0, 0, 37, 23, 10}), 0);
    ASSERT_EQ(CountLayers(bgpic), 1);
    // Checks the layer's record; the FirstDifference call after it checks that the window agrees
    // with the layers.
    EXPECT_EQ(At(FirstLayer(bgpic)), std::make_pair(37, 23));
    EXPECT_EQ(FirstDifference(), "");
    // A second move takes the layer that shows the brush.
    ASSERT_EQ(Call("MoveBrush", {1, 37, 23, 5, 50, Fields({{"speed", 7}, {"fx", MOVEFX_BOUNCE}})}), 0);
    EXPECT_EQ(CountLayers(bgpic), 1);
    EXPECT_EQ(At(FirstLayer(bgpic)), std::make_pair(5, 50));
    EXPECT_EQ(FirstDifference(), "");

    // Layers off: the window shows the brush at the target over the picture.
    FreeAllLayers(state, bgpic, 1, 0);
    display->layersOn = 0;
    // Repaints the bare picture so that the pixel check below meets no remains of the freed layer.
    RedrawArea(state, 0, 0, kWidth, kHeight, 0);
    ASSERT_EQ(Call("MoveBrush", {1, 60, 40, 20, 10, SPEED_FAST, MOVEFX_SINE}), 0);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            // The 8 x 6 brush at 20, 10 covers x 20 to 27 and y 10 to 15. Every other pixel of the
            // window must be the picture's colour, so a trail left anywhere between 60, 40 and the
            // target fails the test.
            const bool inside = x >= 20 && x < 28 && y >= 10 && y < 16;
            ASSERT_EQ(StorePixel(display, x, y), inside ? 0xCC2211u : 0x336699u) << x << "," << y;
        }
}

TEST_F(MoveCommandsTest, MoveRefusals)
{
    MakeBrush(1, 8, 8, 0xFF00FF00);
    struct Case {
        const char *command;
        std::vector<Arg> args;
        ErrorCode expected;
    };
    // These run with layers on and an empty layer list: speed 0 is a usage error, brush 2 was not
    // made, and index 3 is out of range because there are no layers. MoveSprite is refused in this
    // mode.
    const std::vector<Case> cases = {
        {"MoveBrush", {1, 0, 0, 50, 0, 0}, ERR_WRONGUSAGE},
        {"MoveBrush", {2, 0, 0, 50, 0}, ERR_FINDBRUSH},
        {"MoveLayer", {3, 0, 0, 50, 0}, ERR_LAYERRANGE},
        {"MoveSprite", {1, 0, 0, 50, 0}, ERR_LAYERSOFF},
        // Equal points end at once and make no layer.
        {"MoveBrush", {1, 10, 10, 10, 10}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Call(c.command, c.args), c.expected) << c.command;
    EXPECT_EQ(CountLayers(bgpic), 0);
    // Has to follow the table: with layers off MoveLayer answers ERR_NOLAYERS instead of the range
    // error expected above.
    display->layersOn = 0;
    EXPECT_EQ(Call("MoveLayer", {1, 0, 0, 50, 0}), ERR_NOLAYERS);
}

TEST_F(MoveCommandsTest, MoveLayerTakesRelativeValuesFromItsPlace)
{
    AddImage(10, 20, 8, 8, 1);
    // Values around 100000 are offsets from the layer's place at 10, 20. A plain 100000 starts the
    // move where the layer is; the target is 10 + 30 = 40 across and 20 - 5 = 15 down.
    ASSERT_EQ(Call("MoveLayer", {1, 100000, 100000, 100000 + 30, 100000 - 5}), 0);
    EXPECT_EQ(At(FirstLayer(bgpic)), std::make_pair(40, 15));
    EXPECT_EQ(FirstDifference(), "");
}

TEST_F(MoveCommandsTest, AsyncMoveGivesAHandleAndKeepsTheBrushLockedUntilItEnds)
{
    BrushRecord *brush = MakeBrush(1, 8, 8, 0xFF0000FF);
    // With async set the call returns before the move has run, leaving a handle as its one result.
    // The test then plays the part of the frame loop.
    ASSERT_EQ(Call("MoveBrush", {1, 0, 0, 40, 0, Fields({{"async", 1}, {"speed", 10}})}), 0);
    ASSERT_EQ(Top(), 1);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    AsyncDraw *record = nullptr;
    ASSERT_EQ(FindAsyncDraw(ObjectId{0, VmToUserdata(state, 1)}, &record), 0);
    // The running move counts as one lock on the brush, which is why ScaleBrush is refused until
    // the move is over.
    EXPECT_EQ(brush->lockCount, 1);
    EXPECT_EQ(Call("ScaleBrush", {1, 16, 16}), ERR_LOCKEDOBJ);
    std::vector<int> xs;
    // The position is noted after each step, so the start at 0 is not in the list: 40 pixels at
    // speed 10 give 10, 20, 30, 40, and done is set by the step that reaches the target.
    while (!record->done) {
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
        xs.push_back(FirstLayer(bgpic)->base->x);
    }
    EXPECT_EQ(xs, (std::vector<int>{10, 20, 30, 40}));
    // One more call after the last step, with 1 as its last argument. After it the lock count is
    // back at 0 and the same ScaleBrush that was refused above goes through.
    ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
    EXPECT_EQ(brush->lockCount, 0);
    EXPECT_EQ(Call("ScaleBrush", {1, 16, 16}), 0);
}

// A transition effect's way: its own request, stepped and finished by hand.
TEST_F(MoveCommandsTest, CallerOwnedRequestIsSteppedByItsCaller)
{
    vxLayer *layer = AddImage(0, 0, 8, 8, 2);
    // Value-initialised, so the fields not filled in below are zero or null.
    MoveRequest request{};
    request.state = state;
    request.kind = OBJ_LAYER;
    request.object = ObjectId{1, nullptr};
    request.layer = layer;
    request.layerIndex = 1;
    request.width = request.height = 8;
    // With this set, MoveObject prepares the move and hands back stepFunction and finishFunction
    // in the request; running them is left to the test.
    request.callerOwned = 1;
    request.x = request.targetX = 30;
    request.y = request.targetY = 20;
    request.baseSpeed = 5;
    ASSERT_EQ(MoveObject(&request, nullptr), 0);
    ASSERT_NE(request.stepFunction, nullptr);
    // Equal points: moved up and left first, so that it moves.
    EXPECT_EQ(At(layer), std::make_pair(20, 10));
    // MoveObject has put the layer at 20, 10, which is 10 pixels short of 30, 20 on both axes. At
    // speed 5 that takes two steps. The limit of 100 keeps a move that fails to set done from
    // hanging the test.
    int32_t done = 0;
    int steps = 0;
    while (!done && steps < 100) {
        ASSERT_EQ(request.stepFunction(&request, &done), 0);
        steps++;
    }
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(At(layer), std::make_pair(30, 20));
    // The caller also ends the move itself, once, after the step function has reported done.
    request.finishFunction(&request);
    EXPECT_EQ(FirstDifference(), "");
}

// SetLayerPositionFrame is called from C++ with values already on the VM stack. The test checks
// that only the chosen layer moves, that its name is left as it was and that the stack comes back
// at the same height.
TEST_F(MoveCommandsTest, SetLayerPositionFrameMovesALayerByNameOrIndexThroughTheStyleSetter)
{
    AddImage(4, 4, 10, 8, 1);
    ASSERT_EQ(AssignLayerName(bgpic, AddImage(30, 20, 12, 9, 2), "two"), 0);
    AddImage(60, 10, 8, 8, 3);
    // Taken with the three layers in place, to prove below that a move without repaint leaves the
    // window untouched.
    const std::vector<uint32_t> before = Shown();
    // Values the caller keeps on the stack survive the pushes made under them.
    lua_pushstring(state, "kept");
    lua_pushnumber(state, 77);
    const int top = lua_gettop(state);

    // Without a repaint the window keeps the old look until the caller repaints.
    ASSERT_EQ(SetLayerPositionFrame(state, GetLayerByIndex(bgpic, 1), 50, 30, 0, 1), 0);
    EXPECT_EQ(At(GetLayerByIndex(bgpic, 1)), std::make_pair(50, 30));
    EXPECT_EQ(Shown(), before) << "norefresh repainted";
    RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
    EXPECT_EQ(FirstDifference(), "");

    // The cases build on one another, so their order matters. The third keeps the x of 5 set by
    // the first, and the fourth counts from the y of 50 set by the second: 50 - 20 = 30.
    const struct {
        const char *what;
        int index, x, y;
        std::pair<int, int> want;
    } cases[] = {
        {"a named layer", 2, 5, 40, {5, 40}},
        {"an unnamed layer above it", 3, 70, 50, {70, 50}},
        {"x kept", 2, KEEPPOSITION, 12, {5, 12}},
        {"y relative", 3, 61, KEEPPOSITION - 20, {61, 30}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Positions before the call, so that the two layers not addressed can be checked to have
        // stayed where they were.
        const std::pair<int, int> others[] = {At(GetLayerByIndex(bgpic, 1)), At(GetLayerByIndex(bgpic, 2)),
                                              At(GetLayerByIndex(bgpic, 3))};
        ASSERT_EQ(SetLayerPositionFrame(state, GetLayerByIndex(bgpic, c.index), c.x, c.y, 0, 0), 0);
        for (int i = 1; i <= 3; i++)
            EXPECT_EQ(At(GetLayerByIndex(bgpic, i)), i == c.index ? c.want : others[i - 1]) << i;
        EXPECT_EQ(FirstDifference(), "");
        // Anything pushed during the call must be popped again, or the caller's indices counted
        // from the top would be wrong.
        ASSERT_EQ(lua_gettop(state), top);
    }
    // Moving a layer neither drops a name it has nor leaves one behind on a layer that had none.
    EXPECT_STREQ(GetLayerByIndex(bgpic, 2)->name, "two");
    EXPECT_EQ(GetLayerByIndex(bgpic, 3)->name, nullptr);
    EXPECT_STREQ(VmToString(state, top - 1), "kept");
    EXPECT_EQ(lua_tonumber(state, top), 77);
    // Only anim layers step frames.
    EXPECT_EQ(Call("NextFrame", {2}), ERR_NOANMLAYER);
    EXPECT_EQ(Call("NextFrame", {"two", 0, 0, 1}), ERR_NOANMLAYER);
}

// Adds three 10 x 10 layers in a row at y 4, with x 4, 24 and 44. With inclusive corners they
// cover x 4 to 13, 24 to 33 and 44 to 53, leaving gaps of 10 pixels; the expected areas below are
// worked out from these numbers.
class DoMoveTest : public MoveCommandsTest
{
  protected:
    void SetUp() override
    {
        MoveCommandsTest::SetUp();
        for (int i = 0; i < 3; i++)
            AddImage(4 + 20 * i, 4, 10, 10, uint32_t(i + 1));
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
    }
    // Looks a list up by number; a failed lookup marks the test as failed and returns null.
    MoveList *List(int number)
    {
        MoveList *list = nullptr;
        EXPECT_EQ(FindMoveList(ObjectId{number, nullptr}, &list), 0);
        return list;
    }
    // The corners are inclusive, as in the move entries. The defaulted comparison lets whole
    // vectors of areas be compared.
    struct Area {
        int x1, y1, x2, y2;
        bool operator==(const Area &) const = default;
    };
    // Collects the areas still flagged after DoMove, in entry order. An entry whose area was
    // joined into another stays in the list with hasArea cleared, so it is skipped here.
    std::vector<Area> Areas(MoveList *list)
    {
        std::vector<Area> out;
        for (int i = 0; i < list->count; i++)
            if (list->entries[i].hasArea)
                out.push_back(
                    {list->entries[i].x1, list->entries[i].y1, list->entries[i].x2, list->entries[i].y2});
        return out;
    }
};

TEST_F(DoMoveTest, EachMergedAreaIsRepaintedOnce)
{
    struct Case {
        std::vector<std::vector<Arg>> entries; // after the list id
        std::vector<Area> areas;
    };
    // An entry's area spans the layer's old and new place: layer 1 moved from 4, 4 to 4, 6 gives
    // 4, 4 to 13, 15. In the second case x ends at 23 and the next area starts at 24, so no pixel
    // is shared; in the third, 4 to 27 overlaps 24 to 35 and they become 4 to 35.
    const std::vector<Case> cases = {
        // Two layers side by side, each moved 2 down: two areas.
        {{{OBJ_LAYER, 1, 4, 6}, {OBJ_LAYER, 3, 44, 6}}, {{4, 4, 13, 15}, {44, 4, 53, 15}}},
        // Areas that only touch stay apart; areas that overlap join into one.
        {{{OBJ_LAYER, 1, 14, 4}, {OBJ_LAYER, 2, 26, 4}}, {{4, 4, 23, 13}, {24, 4, 35, 13}}},
        {{{OBJ_LAYER, 1, 18, 4}, {OBJ_LAYER, 2, 26, 4}}, {{4, 4, 35, 13}}},
        // A chain: the first and second areas meet only through the third.
        {{{OBJ_LAYER, 1, 4, 30}, {OBJ_LAYER, 3, 30, 4}, {OBJ_LAYER, 2, 10, 4}}, {{4, 4, 53, 39}}},
        {{{OBJ_HIDELAYER, 2}, {OBJ_REMOVELAYER, 3}}, {{24, 4, 33, 13}, {44, 4, 53, 13}}},
        // A layer moved off the picture leaves only the area it came from.
        {{{OBJ_LAYER, 1, 10000, 4}}, {{4, 4, 13, 13}}},
    };
    int number = 10;
    for (const Case &c : cases) {
        // A new list for each case, since a list keeps its entries after DoMove and an old one
        // would replay them.
        number++;
        // Makes up for a layer that an earlier case removed.
        while (CountLayers(bgpic) < 3)
            AddImage(0, 0, 10, 10, 3);
        for (int i = 0; i < 3; i++) {
            vxLayer *layer = GetLayerByIndex(bgpic, i + 1);
            // Undoes an earlier case's hiding, then puts the layer back at its place in the row,
            // so that the expected areas hold whatever ran before.
            layer->hidden = 0;
            UpdateLayerArea(state, layer, nullptr, 4 + 20 * i, 4, 0, 0, nullptr);
        }
        for (const std::vector<Arg> &entry : c.entries) {
            // The table leaves the list number out; it goes in front as AddMove's first argument.
            std::vector<Arg> args{number};
            args.insert(args.end(), entry.begin(), entry.end());
            ASSERT_EQ(Call("AddMove", args), 0);
        }
        ASSERT_EQ(Call("DoMove", {number}), 0);
        EXPECT_EQ(Areas(List(number)), c.areas) << "case " << number;
        EXPECT_EQ(FirstDifference(), "") << "case " << number;
    }
}

// Areas are marked by a flag: one that starts at x = 10000 (pictures may be that wide) is
// an area like any other.
TEST(MoveAreas, AnAreaAtTenThousandIsKeptAndMerged)
{
    // Works on a bare list without a display. It is value-initialised, so count starts at 0.
    auto list = std::make_unique<MoveList>();
    const int areas[][4] = {{10000, 0, 10009, 9}, {0, 0, 9, 9}, {10005, 5, 10020, 20}, {40, 40, 49, 49}};
    for (const auto &a : areas) {
        MoveEntry &entry = list->entries[list->count++];
        entry.hasArea = 1;
        entry.x1 = a[0], entry.y1 = a[1], entry.x2 = a[2], entry.y2 = a[3];
    }
    // The result is the number of areas left. The first and third share x 10005 to 10009 and y 5
    // to 9, so the first grows to 10000, 0 to 10020, 20 and the third loses its flag. Entries are
    // not moved up to close the gap.
    EXPECT_EQ(MergeMoveAreas(list.get()), 3);
    const MoveEntry &first = list->entries[0];
    EXPECT_TRUE(first.hasArea);
    EXPECT_EQ(first.x1, 10000);
    EXPECT_EQ(first.x2, 10020);
    EXPECT_EQ(first.y2, 20);
    EXPECT_TRUE(list->entries[1].hasArea);
    EXPECT_FALSE(list->entries[2].hasArea);
}

TEST(MoveFrames, FrameRequestsMeanTheirFrames)
{
    // Requests count frames from 1, while current and the result count from 0. Request 0 is the
    // next frame and wraps, so frame 4 of 5 leads to 0; -1 is the last, so 4; request 5 gives 4.
    // Requests 6 and -2 name no frame and give -1.
    const struct {
        int requested, current, count, expected;
    } cases[] = {{0, 4, 5, 0}, {0, 1, 5, 2}, {-1, 0, 5, 4}, {6, 0, 5, -1},
                 {5, 0, 5, 4}, {1, 3, 5, 0}, {-2, 0, 5, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(NextFrameIndex(c.requested, c.current, c.count), c.expected)
            << c.requested << " " << c.current << " " << c.count;
}

TEST_F(DoMoveTest, AnErrorStopsWithEarlierEntriesApplied)
{
    ASSERT_EQ(Call("AddMove", {1, OBJ_LAYER, 1, 30, 40}), 0);
    ASSERT_EQ(Call("AddMove", {1, OBJ_LAYER, 2, 50, 40}), 0);
    // The second layer goes before DoMove: its entry names a layer that is gone.
    ASSERT_EQ(Call("AddMove", {1, OBJ_LAYER, 3, 70, 40}), 0);
    // Takes away the last layer, index 3, which was still there when its entry was added. DoMove
    // applies the first two entries and then finds only two layers for the third; the moves
    // already made are not taken back.
    RemoveLayerRecord(state, LastLayer(bgpic), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(Call("DoMove", {1}), ERR_LAYERRANGE);
    EXPECT_EQ(At(GetLayerByIndex(bgpic, 1)), std::make_pair(30, 40));
    EXPECT_EQ(At(GetLayerByIndex(bgpic, 2)), std::make_pair(50, 40));

    // A brush that no layer shows cannot be hidden.
    MakeBrush(7, 4, 4, 0xFFFFFFFF);
    // AddMove accepts the entry; the refusal comes from DoMove.
    ASSERT_EQ(Call("AddMove", {2, OBJ_HIDEBRUSH, 7}), 0);
    EXPECT_EQ(Call("DoMove", {2}), ERR_WRONGUSAGE);
}

TEST_F(DoMoveTest, BrushEntriesMoveTheirLayerOrMakeOne)
{
    MakeBrush(7, 6, 6, 0xFF123456);
    ASSERT_EQ(Call("AddMove", {1, OBJ_BRUSH, 7, 50, 30}), 0);
    ASSERT_EQ(Call("DoMove", {1}), 0);
    // The brush had no layer, so one was added above the three of the fixture.
    ASSERT_EQ(CountLayers(bgpic), 4);
    EXPECT_EQ(At(LastLayer(bgpic)), std::make_pair(50, 30));
    EXPECT_EQ(FirstDifference(), "");
    // Again: the layer that shows the brush moves, none is added.
    ASSERT_EQ(Call("ClearMove", {1}), 0);
    ASSERT_EQ(Call("AddMove", {1, OBJ_BRUSH, 7, 60, 40}), 0);
    ASSERT_EQ(Call("AddMove", {1, OBJ_HIDELAYER, 1}), 0);
    ASSERT_EQ(Call("DoMove", {1}), 0);
    // Still four: a hidden layer stays in the list.
    EXPECT_EQ(CountLayers(bgpic), 4);
    EXPECT_EQ(At(LastLayer(bgpic)), std::make_pair(60, 40));
    EXPECT_TRUE(FirstLayer(bgpic)->hidden);
    EXPECT_EQ(FirstDifference(), "");
}

TEST_F(DoMoveTest, ListsAndLayerCommandRefusals)
{
    // A new list by nil id answers its handle.
    ASSERT_EQ(Call("AddMove", {nil, OBJ_LAYER, 1, 5, 5}), 0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    void *handle = VmToUserdata(state, 1);
    // Starts at 1 because the call above already made the first entry, so the loop ends with the
    // list exactly full.
    for (int i = 1; i < kMoveListEntries; i++)
        ASSERT_EQ(Call("AddMove", {Arg::LightArg(handle), OBJ_LAYER, 1, i, 5}), 0);
    // A full list refuses the entry and its count stays at the limit.
    EXPECT_EQ(Call("AddMove", {Arg::LightArg(handle), OBJ_LAYER, 1, 9, 9}), ERR_INTERNAL);
    MoveList *list = nullptr;
    ASSERT_EQ(FindMoveList(ObjectId{0, handle}, &list), 0);
    EXPECT_EQ(list->count, kMoveListEntries);
    EXPECT_EQ(Call("ClearMove", {Arg::LightArg(handle)}), 0);
    // The handle went stale with the first ClearMove. A stale handle answers ERR_FINDARRAY,
    // whereas an unknown number answers ERR_FINDMOVE, as the table below shows.
    EXPECT_EQ(Call("ClearMove", {Arg::LightArg(handle)}), ERR_FINDARRAY);

    // A layer name stores the layer's index at the time of the call.
    ASSERT_EQ(AssignLayerName(bgpic, GetLayerByIndex(bgpic, 2), "two"), 0);
    ASSERT_EQ(Call("AddMove", {3, OBJ_LAYER, "two", 1, 1}), 0);
    EXPECT_EQ(List(3)->entries[0].object.id, 2);

    // The fixture's three layers are plain images, so the anim and playback commands refuse them
    // by type, and index 9 is out of range.
    const struct {
        const char *command;
        std::vector<Arg> args;
        ErrorCode expected;
    } cases[] = {
        {"ClearMove", {99}, ERR_FINDMOVE},
        {"DoMove", {98}, ERR_FINDMOVE},
        {"NextFrame", {1}, ERR_NOANMLAYER},
        {"ModifyLayerFrames", {1, 2}, ERR_NOANMLAYER},
        {"NextFrame", {9}, ERR_LAYERRANGE},
        {"PlayLayer", {1}, ERR_BADLAYERTYPE},
        {"SetLayerVolume", {2, "50%"}, ERR_BADLAYERTYPE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Call(c.command, c.args), c.expected) << c.command;
    display->layersOn = 0;
    // List 3 exists from the call above, so the error can only come from the layers being off.
    EXPECT_EQ(Call("DoMove", {3}), ERR_NOLAYERS);
}

// The refusals of the move commands and of the anim-layer commands that moves use, as an
// applet meets them: each call in the form that hands back its error code.
TEST_F(DoMoveTest, AppletSeesTheEdgeCasesAsErrorCodes)
{
    MakeBrush(7, 4, 4, 0xFFFFFFFF);
    // The jump to check makes forloop step r0 before the first pass, so the body runs for 1 to 512
    // and fills list 5; the next addmove is the one refused. The callerr calls leave their code in
    // the register that held the function, and each starts one register higher, so r10 to r15 end
    // up holding six codes. The counts are one more than the values: "callerr r10 4 2" passes
    // three and takes one, and "return r10 7" returns six.
    const std::string text = R"(
    loadconst r0 0
    loadconst r1 512
    loadconst r2 1
    jump check
loop:
    getglobal r3 "addmove"
    loadconst r4 5
    loadconst r5 22
    loadconst r6 1
    move r7 r0
    call r3 5 1
check:
    forloop r0 loop
    getglobal r10 "addmove"
    loadconst r11 5
    loadconst r12 22
    loadconst r13 1
    callerr r10 4 2
    getglobal r11 "clearmove"
    loadconst r12 77
    callerr r11 2 2
    getglobal r12 "addmove"
    loadconst r13 6
    loadconst r14 23
    loadconst r15 7
    call r12 4 1
    getglobal r12 "domove"
    loadconst r13 6
    callerr r12 2 2
    getglobal r13 "movebrush"
    loadconst r14 7
    loadconst r15 0
    loadconst r16 0
    loadconst r17 50
    loadconst r18 0
    loadconst r19 0
    callerr r13 7 2
    getglobal r14 "nextframe"
    loadconst r15 1
    callerr r14 2 2
    getglobal r15 "playlayer"
    loadconst r16 1
    callerr r15 2 2
    return r10 7
)";
    const std::vector<uint8_t> chunk = vxasm::Assemble(text);
    // Empties the stack so that Top below counts the chunk's results alone.
    lua_settop(state, 0);
    ASSERT_EQ(VmLoadBuffer(state, chunk.data(), chunk.size(), "=edges"), 0);
    ASSERT_EQ(lua_pcall(state, 0, VM_MULTRET, 0), 0);
    ASSERT_EQ(Top(), 6);
    // In call order: the full list, the unknown list 77, list 6 refused by domove, movebrush with
    // speed 0, then nextframe and playlayer on an image layer.
    const std::vector<int> expected{ERR_INTERNAL,   ERR_FINDMOVE,   ERR_WRONGUSAGE,
                                    ERR_WRONGUSAGE, ERR_NOANMLAYER, ERR_BADLAYERTYPE};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(Number(i + 1), expected[size_t(i)]) << "result " << i + 1;
    // The refused addmove added nothing to the full list.
    EXPECT_EQ(List(5)->count, kMoveListEntries);
}

} // namespace
} // namespace layertest
