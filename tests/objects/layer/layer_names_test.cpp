// Layer names given by SetLayerName: its refusals and edge cases, and every command that
// takes a layer finding the layer by that name in any case mixture.
#include "media/anim/anim_fixture.h"

#include "common/error_codes.h"
#include "fx/commands/transitionfx_commands.h"
#include "gfx/graphics/frame_rate.h"
#include "kernel/registry/object_types.h"
#include "objects/image_objects.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_operations.h"
#include "objects/layer/layers_library.h"
#include "objects/move/moveobject_commands.h"
#include "objects/output/output_selection.h"

#include <functional>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::Fields;

// Runs layer commands against a stack of three brush layers and checks how a name is stored,
// refused, cleared and looked up. The first test drives SetLayerName through a chain of steps and
// compares the whole list of names after each. The second rebuilds the stack for each table row,
// names the middle layer "Mid", calls one command with that name in some mixture of cases, and
// inspects the layer through a pointer taken beforehand. Time and effects are replaced: this clock
// stands at 0, its delay returns at once, and effect orders are recorded instead of run.
int64_t NoClock()
{
    return 0;
}
void NoDelay(int) {}
// SetFrameClock is given this object's address, so it has to outlive each test; TearDown hands
// over nullptr to let go of it.
const FrameClock kInstantClock{NoClock, NoDelay};

// The layer index of each order the effect commands hand over.
std::vector<int> EffectTargets;

// Returning 0 reports success to the command, while the layer itself stays untouched because no
// effect is run.
int RecordTarget(EffectRequest *request)
{
    EffectTargets.push_back(request->target.id);
    return 0;
}

class LayerNamesTest : public animtest::AnimTest
{
  protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        SetFrameClock(&kInstantClock);
        ASSERT_EQ(InitLayersLibrary(state), 0);
        ASSERT_EQ(InitMoveObjectLibrary(state), 0);
        ASSERT_EQ(InitTransitionFXLibrary(state), 0);
        // The runner and the frame clock are set without a state argument, so TearDown has to put
        // both back itself.
        SetEffectRunner(RecordTarget);
        EffectTargets.clear();
        MakeBrush(1, outputtest::PatternImage(20, 12, 1), OPAQUE);
        MakeBrush(2, outputtest::PatternImage(10, 10, 2), OPAQUE);
    }
    void TearDown() override
    {
        SetEffectRunner(nullptr);
        FreeLayersLibrary(state);
        SetFrameClock(nullptr);
        AnimTest::TearDown();
    }

    // Lists the names from the bottom layer up, each closed by a bar, with "-" for a null name.
    // Three layers with only the top one named "Top" give "-|-|Top|". A name kept as an empty
    // string would show as nothing before its bar, so the "-" expected after clearing also proves
    // that the pointer is null.
    std::string Names()
    {
        std::string names;
        for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next)
            names += std::string(layer->name ? layer->name : "-") + "|";
        return names;
    }
    // Three brush layers; the middle one, at 40, 20, is 10 x 10.
    void ThreeLayers()
    {
        // A selection left over from the previous case is ended before the layers it may refer to
        // are freed. The first call of a test has nothing selected, so the result is not checked.
        EndSelectOutput(state, 1);
        FreeAllLayers(state, bgpic, 1, 0);
        // Each insertion lands on top of the last, which gives the layers the indexes 1, 2 and 3
        // in this order. A failed ASSERT leaves only this helper, and the calling test would carry
        // on with fewer layers.
        ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 1, 0, 0}), 0);
        ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 2, 40, 20}), 0);
        ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 1, 70, 40}), 0);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
    }
    double Field(int table, const char *key)
    {
        // The table index has to be absolute, since the pushed key moves relative ones; a missing
        // key reads as 0.
        lua_pushstring(state, key);
        lua_gettable(state, table);
        const double value = lua_tonumber(state, -1);
        lua_settop(state, -2);
        return value;
    }
};

TEST_F(LayerNamesTest, SetLayerNameNamesTheLayerOrRefusesAndLeavesTheNamesAlone)
{
    // Without layers even the top layer is out of range.
    EXPECT_EQ(Call("SetLayerName", {0, "a"}), ERR_LAYERRANGE);
    EXPECT_EQ(Call("SetLayerName", {1, "a"}), ERR_LAYERRANGE);
    ThreeLayers();

    // 255 characters is the longest name accepted, and one more is refused.
    const std::string longest(255, 'n'), tooLong(256, 'n');
    // The steps build on each other: names is the full list expected after that step, and a
    // refused step repeats the list before it. Their order matters, as "peak" is free for layer 1
    // only once layer 3 has been cleared. Layer numbers of 0 and below mean the top layer, so 0
    // and -7 both name layer 3.
    const struct {
        std::vector<Arg> args;
        ErrorCode code;
        std::string names;
    } steps[] = {
        {{0, "Top"}, 0, "-|-|Top|"},
        {{-7, "Peak"}, 0, "-|-|Peak|"},
        {{1, "base"}, 0, "base|-|Peak|"},
        {{2, "PEAK"}, ERR_NAMEUSED, "base|-|Peak|"},
        {{2, "bAsE"}, ERR_NAMEUSED, "base|-|Peak|"},
        // A layer may take its own name in other letters.
        {{1, "BASE"}, 0, "BASE|-|Peak|"},
        {{4, "x"}, ERR_LAYERRANGE, "BASE|-|Peak|"},
        {{2, tooLong}, ERR_NAMETOOLONG, "BASE|-|Peak|"},
        {{2, longest}, 0, "BASE|" + longest + "|Peak|"},
        // An empty name clears the name, which another layer may then take.
        {{3, ""}, 0, "BASE|" + longest + "|-|"},
        {{1, "peak"}, 0, "peak|" + longest + "|-|"},
        {{1}, ERR_MISSINGPARAMTR, "peak|" + longest + "|-|"},
        {{1, "a", 2}, ERR_TOOMANYARGS, "peak|" + longest + "|-|"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(&s - steps);
        EXPECT_EQ(Call("SetLayerName", s.args), s.code);
        EXPECT_EQ(Names(), s.names);
    }

    // The output guard, in its order, before anything changes.
    ASSERT_EQ(Call("CreateAnim", {5, 1, 8, 8, 2, 2}), 0);
    // Each select brings about one state in which the command must be refused. Layer 2 exists and
    // "x" is unused, so the guard is the only reason left for an error.
    const struct {
        const char *what;
        std::function<void()> select;
        ErrorCode code;
    } guards[] = {
        {"SelectBrush", [&] { ASSERT_EQ(Call("SelectBrush", {2}), 0); }, ERR_SELECTBRUSH},
        {"SelectAnim",
         [&] {
             ASSERT_EQ(Call("SelectAnim", {5, 1}), 0);
         },
         ERR_SELECTANIM},
        {"SelectMask", [&] { ASSERT_EQ(Call("SelectMask", {2}), 0); }, ERR_SELECTMASK},
        {"SelectAlphaChannel", [&] { ASSERT_EQ(Call("SelectAlphaChannel", {2}), 0); },
         ERR_SELECTALPHACHANNEL},
        {"layers off", [&] { display->layersOn = 0; }, ERR_NOLAYERS},
    };
    for (const auto &g : guards) {
        SCOPED_TRACE(g.what);
        g.select();
        EXPECT_EQ(Call("SetLayerName", {2, "x"}), g.code);
        // Both ways of blocking the command are undone after each row, whichever was used, so that
        // the next row meets its own guard and not this one.
        EndSelectOutput(state, 1);
        display->layersOn = 1;
        EXPECT_EQ(Names(), "peak|" + longest + "|-|");
    }
}

// Each command that takes a layer finds the one SetLayerName named, whatever the case of
// the letters, and works on that layer.
TEST_F(LayerNamesTest, EveryCommandThatTakesALayerFindsItByTheGivenName)
{
    // check gets the layer that was named before the command ran; it is null where the command is
    // expected to fail.
    struct Case {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
        std::function<void(vxLayer *named)> check;
    };
    // Finds the position from the pointer, because the stacking commands change a layer's index
    // but keep the layer itself.
    const auto index = [this](const vxLayer *layer) { return GetLayerIndex(bgpic, layer); };
    // The middle layer covers 40 to 49 across and 20 to 29 down, clear of the other two. Point 45,
    // 25 therefore hits it alone, while the Collision box at 0, 0 touches only the bottom layer
    // and must give 0. Positions are checked as x * 100 + y: moving by 3, -4 leads to 43, 16 and
    // so 4316. The MoveLayer row ends 10 to the right of the start, at 50.
    const Case cases[] = {
        {"GetLayerStyle", {"mID"}, 0, [&](vxLayer *) { EXPECT_EQ(Field(1, "transparency"), 33); }},
        {"GetLayerAtPos",
         {45, 25},
         0,
         [&](vxLayer *) {
             EXPECT_EQ(Number(1), 2);
             EXPECT_EQ(String(2), "Mid");
         }},
        {"LayerExists", {"MID"}, 0, [&](vxLayer *) { EXPECT_EQ(Number(1), 1); }},
        {"HideLayer", {"mid"}, 0, [&](vxLayer *l) { EXPECT_TRUE(l->hidden); }},
        {"ShowLayer", {"Mid", 5, 6}, 0, [&](vxLayer *l) { EXPECT_EQ(l->base->x * 100 + l->base->y, 506); }},
        {"TranslateLayer",
         {"mid", 3, -4},
         0,
         [&](vxLayer *l) { EXPECT_EQ(l->base->x * 100 + l->base->y, 4316); }},
        {"SwapLayers", {"mid", 3}, 0, [&](vxLayer *l) { EXPECT_EQ(index(l), 3); }},
        {"SetLayerZPos", {"mid", 1}, 0, [&](vxLayer *l) { EXPECT_EQ(index(l), 1); }},
        {"LayerToFront", {"mid"}, 0, [&](vxLayer *l) { EXPECT_EQ(index(l), 3); }},
        {"LayerToBack", {"MID", 0}, 0, [&](vxLayer *l) { EXPECT_EQ(index(l), 1); }},
        {"SetLayerTransparency", {"mid", 100}, 0, [&](vxLayer *l) { EXPECT_EQ(l->transparency, 100); }},
        {"SetLayerStyle", {"mid", Fields({{"x", 7}})}, 0, [&](vxLayer *l) { EXPECT_EQ(l->base->x, 7); }},
        {"SetLayerShadow", {"mid", 1}, 0, [&](vxLayer *l) { EXPECT_TRUE(l->shadow.on); }},
        {"SetLayerBorder", {"mid", 1}, 0, [&](vxLayer *l) { EXPECT_TRUE(l->border.on); }},
        {"SetLayerLight",
         {"mid", 0xFF0000, 50},
         0,
         [&](vxLayer *l) { EXPECT_TRUE(l->filters.slots[FILTER_TINT].enabled); }},
        {"Collision", {47, "mid", 45, 25, 2, 2}, 0, [&](vxLayer *) { EXPECT_EQ(Number(1), 1); }},
        {"Collision", {47, "mid", 0, 0, 2, 2}, 0, [&](vxLayer *) { EXPECT_EQ(Number(1), 0); }},
        {"MoveLayer",
         {"mid", KEEPPOSITION, KEEPPOSITION, KEEPPOSITION + 10, KEEPPOSITION},
         0,
         [&](vxLayer *l) { EXPECT_EQ(l->base->x, 50); }},
        {"AddMove",
         {9, OBJ_LAYER, "mid", 60, 30},
         0,
         [&](vxLayer *l) {
             // The move is carried out here, before the position is checked, and then cleared so
             // that number 9 is not left behind.
             ASSERT_EQ(Call("DoMove", {9}), 0);
             ASSERT_EQ(Call("ClearMove", {9}), 0);
             EXPECT_EQ(l->base->x * 100 + l->base->y, 6030);
         }},
        {"ShowLayerFX", {"mid"}, 0, [&](vxLayer *) { EXPECT_EQ(EffectTargets, std::vector<int>{2}); }},
        {"HideLayerFX", {"MId", 5}, 0, [&](vxLayer *) { EXPECT_EQ(EffectTargets, std::vector<int>{2}); }},
        {"RemoveLayerFX", {"mid"}, 0, [&](vxLayer *) { EXPECT_EQ(EffectTargets, std::vector<int>{2}); }},
        // Found, and then refused for its kind rather than for its name.
        {"NextFrame", {"mid"}, ERR_NOANMLAYER, nullptr},
        {"PlayLayer", {"mid"}, ERR_BADLAYERTYPE, nullptr},
        {"SelectLayer",
         {"mid"},
         0,
         [&](vxLayer *) {
             EXPECT_EQ(display->outputType, OUTPUT_BRUSH);
             // The selection is ended here so that its result can be checked too.
             EXPECT_EQ(EndSelectOutput(state, 1), 0);
         }},
        {"RemoveLayer",
         {"mid"},
         0,
         [&](vxLayer *) {
             // The pointer is ignored here, since its layer has been removed. Indexes start at 1,
             // so 0 means that no layer has the name.
             EXPECT_EQ(CountLayers(bgpic), 2);
             EXPECT_EQ(FindLayerIndexByName(bgpic, "mid"), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(&c - cases));
        ThreeLayers();
        ASSERT_EQ(Call("SetLayerName", {2, "Mid"}), 0);
        // Taken before the command runs, because afterwards index 2 may belong to another layer.
        vxLayer *named = GetLayerByIndex(bgpic, 2);
        // A value for the GetLayerStyle row to read back, which shows that the style came from
        // this layer.
        named->transparency = 33;
        // Emptied for each row, so that the effect rows can expect exactly one order, for layer 2.
        EffectTargets.clear();
        ASSERT_EQ(Call(c.command, c.args), c.code);
        if (c.check) c.check(named);
    }

    // A cleared name is no longer found.
    ThreeLayers();
    ASSERT_EQ(Call("SetLayerName", {2, "Mid"}), 0);
    ASSERT_EQ(Call("SetLayerName", {2, ""}), 0);
    // An unknown name gives its own error, unlike a number out of range, which gives
    // ERR_LAYERRANGE.
    EXPECT_EQ(Call("HideLayer", {"mid"}), ERR_FINDLAYER);
    EXPECT_EQ(Call("ShowLayerFX", {"mid"}), ERR_FINDLAYER);
}

} // namespace
