// The transitionfx commands as scripts call them: the orders they hand the engine from
// positional arguments and option tables, their refusals, the restart loop, the temporary
// picture of ClearScreen and the effect constants.
#include "objects/layer/layer_fixture.h"

#include "common/error_codes.h"
#include "fx/commands/transitionfx_commands.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_records.h"

#include <set>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::Fields;

// What the engine was handed, and what the stand-in engine answers.
struct Engine {
    // Each entry is a copy taken on entry to the recorder, so it shows the order as the command
    // built it, before the hook or the restart flag changes the live request.
    std::vector<EffectRequest> requests;
    int restarts = 0; // ask for this many runs again
    int result = 0;
    // Optional hook that runs inside the command's call, after the order is recorded. Tests use it
    // to push script values or to look at objects that exist only while the effect runs.
    std::function<void(EffectRequest *)> during;
} engine;

// Stands in for the real effect runner. With restarts at 3, the first three runs set the flag and
// count down to 0, and the fourth leaves it alone, so four orders are recorded. The flag is never
// cleared here; that is the command's part.
int RecordingEngine(EffectRequest *request)
{
    engine.requests.push_back(*request);
    if (engine.during) engine.during(request);
    if (engine.restarts > 0) {
        engine.restarts--;
        request->restart = 1;
    }
    return engine.result;
}

class TransitionFXCommandsTest : public layertest::LayerTest
{
  protected:
    void SetUp() override
    {
        // The base fixture comes first because the library is initialised on its script state.
        LayerTest::SetUp();
        ASSERT_EQ(InitTransitionFXLibrary(state), 0);
        // The engine is a global shared by the tests, so orders, hooks and results of an earlier
        // test must not leak into this one.
        engine = Engine{};
        SetEffectRunner(RecordingEngine);
    }
    void TearDown() override
    {
        // The recorder is taken out before the base fixture is torn down, and the reset then drops
        // any hook along with the recorded orders.
        SetEffectRunner(nullptr);
        engine = Engine{};
        LayerTest::TearDown();
    }

    // A layer that shows the object as brush `id`, on top.
    vxLayer *AddShown(int kind, int id)
    {
        BitMap *bitmap = NewBitMap(8, 8, 0, nullptr);
        vxLayer *layer = nullptr;
        const ObjectId source{id, nullptr};
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a layer.
        EXPECT_EQ(AddImageLayer(state, kind, &source, 0, 0, 4, 4, 8, 8, nullptr, nullptr, bitmap, nullptr,
                                nullptr, -1, 0, &layer),
                  0);
        return layer;
    }
};

// The fields of an order that the commands set; unset columns keep NewRequest's defaults.
struct Order {
    // The only field without a default, so Order{kind} is enough to start an expected order.
    int kind;
    int effect = EFFECT_RANDOM, speed = -1, parameter = -1;
    int target = 0;
    int x = 0, y = 0;
    int partX = 0, partY = 0, width = 0, height = 0;
    int useLayers = 0, async = 0, reverse = 0, noBorderFade = 0, forceRealtime = 0;
    // These stay 0 except for a picture change, where the value for a position not given is
    // expected unless the script passes x and y.
    int bgpicX = 0, bgpicY = 0;
    int undoLevel = 1;
};

// One row: the command called with these arguments must produce exactly one order that matches
// want. The text in what labels failures through SCOPED_TRACE.
struct OrderCase {
    const char *what;
    const char *command;
    std::vector<Arg> args;
    Order want;
};

// Each row goes through the script call, and the order caught by the recorder is compared field by
// field. Columns a row does not mention are checked too, so an argument landing in the wrong field
// fails the row.
TEST_F(TransitionFXCommandsTest, ArgumentsAndOptionTablesFillTheOrder)
{
    constexpr int NG = EFFECT_POSITION_NOT_GIVEN;
    const auto order = [](int kind) { return Order{kind}; };
    auto change = [&](int target, int effect, int speed, int parameter, int bx, int by) {
        Order o = order(EFFECT_KIND_BGPIC);
        o.target = target, o.effect = effect, o.speed = speed, o.parameter = parameter;
        o.bgpicX = bx, o.bgpicY = by;
        return o;
    };
    // For objects placed at a position. The rows that use it all name object 1, so the target is
    // fixed.
    auto object = [&](int kind, int effect, int speed, int parameter, int x, int y) {
        Order o = order(kind);
        o.target = 1, o.effect = effect, o.speed = speed, o.parameter = parameter, o.x = x, o.y = y;
        return o;
    };
    // The rectangle cut from the picture is the same in all part rows: 10, 10, 100, 50. The x and
    // y here are where it is shown, which a script may move without touching partX and partY.
    auto part = [&](int effect, int speed, int x, int y, int layers) {
        Order o = order(EFFECT_KIND_BGPICPART);
        o.target = 1, o.effect = effect, o.speed = speed, o.x = x, o.y = y, o.useLayers = layers;
        o.partX = 10, o.partY = 10, o.width = 100, o.height = 50;
        return o;
    };
    auto layer = [&](int kind, int target, int effect) {
        Order o = order(kind);
        o.target = target, o.effect = effect;
        // Hiding and removing play the effect backwards; showing does not.
        o.reverse = kind != EFFECT_KIND_LAYER;
        return o;
    };
    // Built by hand because the layer helper has no columns for the flags or the speed.
    Order removeAsync = layer(EFFECT_KIND_REMOVELAYER, 2, 30);
    removeAsync.async = removeAsync.noBorderFade = removeAsync.forceRealtime = 1;
    removeAsync.speed = 4;
    // The long part row reads in order: id 1, rectangle 10, 10, 100, 50, type 5, speed -2,
    // parameter -1, shown at 30, 40, layers 1. Fractions are cut toward zero, so 3.7 gives 3, -4.7
    // gives -4 and type 12.9 gives 12. A dy of 7 alone leaves x at the part's own 10.
    const std::vector<OrderCase> cases = {
        {"only the id: a random effect at the normal speed",
         "DisplayTransitionFX",
         {5},
         change(5, 140, -1, -1, NG, NG)},
        {"positional type, speed, parameter",
         "DisplayTransitionFX",
         {5, 3, 7, 2},
         change(5, 3, 7, 2, NG, NG)},
        {"the new picture's position",
         "DisplayTransitionFX",
         {5, Fields({{"type", 4}, {"x", 10}, {"y", 12}})},
         change(5, 4, -1, -1, 10, 12)},
        {"the highest speed kept",
         "DisplayBrushFX",
         {1, 10, 20, 4, 2147483647, 9},
         object(EFFECT_KIND_BRUSH, 4, 2147483647, 9, 10, 20)},
        {"dx replaces x only",
         "DisplayBrushFX",
         {1, 10, 20, Fields({{"dx", 50}})},
         object(EFFECT_KIND_BRUSH, 140, -1, -1, 50, 20)},
        {"fractions truncate",
         "DisplayTextObjectFX",
         {1, 3.7, -4.7, 12.9},
         object(EFFECT_KIND_TEXTOBJECT, 12, -1, -1, 3, -4)},
        {"a part shows where it lies", "DisplayBGPicPartFX", {1, 10, 10, 100, 50}, part(140, -1, 10, 10, 0)},
        {"a part shown elsewhere",
         "DisplayBGPicPartFX",
         {1, 10, 10, 100, 50, 5, -2, -1, 30, 40, 1},
         part(5, -2, 30, 40, 1)},
        {"a part's table",
         "DisplayBGPicPartFX",
         {1, 10, 10, 100, 50, Fields({{"dy", 7}, {"layers", 1}})},
         part(140, -1, 10, 7, 1)},
        {"a layer by number", "ShowLayerFX", {2}, layer(EFFECT_KIND_LAYER, 2, 140)},
        {"a layer by name", "ShowLayerFX", {"Top", 9}, layer(EFFECT_KIND_LAYER, 2, 9)},
        {"hiding runs backwards", "HideLayerFX", {1, 5}, layer(EFFECT_KIND_HIDELAYER, 1, 5)},
        {"removing with every flag",
         "RemoveLayerFX",
         {"top",
          Fields(
              {{"type", 30}, {"speed", 4}, {"async", 1}, {"noborderfade", 1}, {"forcerealtimelayers", 1}})},
         removeAsync},
    };
    AddShown(OBJ_BRUSH, 1);
    // The second brush becomes layer 2 with the name Top. One row asks for "top" and still expects
    // layer 2, so the name is matched without regard to case.
    ASSERT_EQ(AssignLayerName(bgpic, AddShown(OBJ_BRUSH, 2), "Top"), 0);
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each row, so the size check below counts the orders of this call alone.
        engine.requests.clear();
        ASSERT_EQ(Call(c.command, c.args), 0);
        // ASSERT, since the next line indexes the first element.
        ASSERT_EQ(engine.requests.size(), 1u);
        const EffectRequest &r = engine.requests[0];
        const Order &w = c.want;
        EXPECT_EQ(r.vm, state);
        EXPECT_EQ(r.kind, w.kind);
        EXPECT_EQ(r.effect, w.effect);
        EXPECT_EQ(r.speed, w.speed);
        EXPECT_EQ(r.parameter, w.parameter);
        EXPECT_EQ(r.target.id, w.target);
        // The scripts name their objects by number here, so the handle half of the id must stay
        // null.
        EXPECT_EQ(r.target.handle, nullptr);
        EXPECT_EQ(r.x, w.x);
        EXPECT_EQ(r.y, w.y);
        EXPECT_EQ(r.partX, w.partX);
        EXPECT_EQ(r.partY, w.partY);
        EXPECT_EQ(r.width, w.width);
        EXPECT_EQ(r.height, w.height);
        EXPECT_EQ(r.useLayers, w.useLayers);
        EXPECT_EQ(r.async, w.async);
        EXPECT_EQ(r.reverse, w.reverse);
        EXPECT_EQ(r.noBorderFade, w.noBorderFade);
        EXPECT_EQ(r.forceRealtimeLayers, w.forceRealtime);
        EXPECT_EQ(r.bgpicX, w.bgpicX);
        EXPECT_EQ(r.bgpicY, w.bgpicY);
        EXPECT_EQ(r.undoLevel, w.undoLevel);
        EXPECT_EQ(r.restart, 0);
    }
}

struct ErrorCase {
    const char *what;
    const char *command;
    std::vector<Arg> args;
    int code;
};

// Every row must return its own error code, and none may reach the recorder.
TEST_F(TransitionFXCommandsTest, RefusalsComeBeforeTheEngineRuns)
{
    // A wrong type in a positional argument and one inside an option table have different codes. A
    // table counts as options only in last place; in {1, table, 7} it sits where the type belongs
    // and fails as a number.
    const std::vector<ErrorCase> cases = {
        {"no arguments", "DisplayTransitionFX", {}, ERR_MISSINGPARAMTR},
        {"five arguments", "DisplayTransitionFX", {1, 2, 3, 4, 5}, ERR_TOOMANYARGS},
        {"a brush without y", "DisplayBrushFX", {1, 2}, ERR_MISSINGPARAMTR},
        {"seven for a brush", "DisplayBrushFX", {1, 2, 3, 4, 5, 6, 7}, ERR_TOOMANYARGS},
        {"a word for x", "DisplayBrushFX", {1, "left", 3}, ERR_NUMEXPECTED},
        {"a word for the type", "DisplayTextObjectFX", {1, 2, 3, "fast"}, ERR_NUMEXPECTED},
        {"a table not last is no table",
         "DisplayTransitionFX",
         {1, Fields({{"type", 3}}), 7},
         ERR_NUMEXPECTED},
        {"a word in the table", "DisplayBrushFX", {1, 2, 3, Fields({{"speed", "fast"}})}, ERR_NUMTABLEARG},
        {"a part without height", "DisplayBGPicPartFX", {1, 2, 3, 4}, ERR_MISSINGPARAMTR},
        {"twelve for a part", "DisplayBGPicPartFX", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, ERR_TOOMANYARGS},
        {"a picture change cannot run async",
         "DisplayTransitionFX",
         {1, Fields({{"async", 1}})},
         ERR_WRONGUSAGE},
        {"a layer named by a table", "ShowLayerFX", {Fields({})}, ERR_STRORNUM},
        {"a layer name nobody has", "HideLayerFX", {"nosuch"}, ERR_FINDLAYER},
        {"emulation without its picture", "ShowLayerFX", {1, Fields({{"bgpicemu", 1}})}, ERR_MISSINGPARAMTR},
        {"emulation of a missing picture",
         "ShowLayerFX",
         {1, Fields({{"bgpicemu", 1}, {"bgpic", 99}})},
         ERR_FINDBGPIC},
        {"undo of an object never shown", "UndoFX", {OBJ_BRUSH, 9}, ERR_FINDARRAY},
        {"undo deeper than the layers", "UndoFX", {OBJ_BRUSH, 1, 5, -1, -1, 3}, ERR_FINDARRAY},
        {"undo at level 0", "UndoFX", {OBJ_BRUSH, 1, Fields({{"undolevel", 0}})}, ERR_FINDARRAY},
        {"undo of another kind", "UndoFX", {OBJ_TEXTOBJECT, 1}, ERR_FINDARRAY},
        {"undo needs two arguments", "UndoFX", {OBJ_BRUSH}, ERR_MISSINGPARAMTR},
        {"the random query takes one", "GetRandomFX", {}, ERR_MISSINGPARAMTR},
        {"and only one", "GetRandomFX", {1, 1}, ERR_TOOMANYARGS},
        {"clearing without a type", "ClearScreen", {}, ERR_MISSINGPARAMTR},
    };
    // Two layers show brush 1, so undo levels 1 and 2 exist. The row asking for level 3 and the
    // row asking for level 0 fall just outside that range on either side.
    AddShown(OBJ_BRUSH, 1);
    AddShown(OBJ_BRUSH, 1);
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Call(c.command, c.args), c.code);
    }
    // Checked once at the end: the list is not cleared between rows, so a single order from any of
    // them would show here.
    EXPECT_TRUE(engine.requests.empty());
}

TEST_F(TransitionFXCommandsTest, RefusalsWithLayersOff)
{
    display->layersOn = 0;
    // Undo refuses before it even counts its arguments.
    EXPECT_EQ(Call("UndoFX", {}), ERR_NOLAYERS);
    EXPECT_EQ(Call("UndoFX", {OBJ_BRUSH, 1}), ERR_NOLAYERS);
    EXPECT_EQ(Call("DisplayBGPicPartFX", {1, 0, 0, 10, 10, Fields({{"layers", 1}})}), ERR_WRONGUSAGE);
    // The same refusal through the positional form, where the eleventh argument is the layers
    // switch.
    EXPECT_EQ(Call("DisplayBGPicPartFX", {1, 0, 0, 10, 10, 1, 1, 1, 0, 0, 1}), ERR_WRONGUSAGE);
    // Has to come before the next call, which does reach the engine.
    EXPECT_TRUE(engine.requests.empty());
    // Without layers the engine refuses the layer kinds itself.
    EXPECT_EQ(Call("ShowLayerFX", {1}), 0);
    EXPECT_EQ(engine.requests.size(), 1u);
}

// An undo becomes the removal of one layer, played backwards. The command looks for layers showing
// the given kind and id, counting matches from the top and passing over other layers.
TEST_F(TransitionFXCommandsTest, UndoTargetsTheMatchCountedFromTheTop)
{
    // Bottom to top: brush 1, text 1, brush 2, brush 1, brush 1.
    AddShown(OBJ_BRUSH, 1);
    AddShown(OBJ_TEXTOBJECT, 1);
    AddShown(OBJ_BRUSH, 2);
    AddShown(OBJ_BRUSH, 1);
    AddShown(OBJ_BRUSH, 1);
    struct {
        std::vector<Arg> args;
        // The index is the layer's position from the bottom, starting at 1. Brush 1 sits at 1, 4
        // and 5, so level 1 gives 5, level 2 gives 4 and level 3 gives 1; the layers at 2 and 3 do
        // not count as levels.
        int index, effect, speed, parameter;
    } const cases[] = {
        {{OBJ_BRUSH, 1}, 5, 140, -1, -1},
        {{OBJ_BRUSH, 1, 3, 2, 1, 2}, 4, 3, 2, 1},
        {{OBJ_BRUSH, 1, 3, 2, 1, 3}, 1, 3, 2, 1},
        {{OBJ_BRUSH, 2}, 3, 140, -1, -1},
        {{OBJ_TEXTOBJECT, 1, Fields({{"type", 7}, {"undolevel", 1}})}, 2, 7, -1, -1},
        {{OBJ_BRUSH, 1, Fields({{"undolevel", 2}, {"speed", 9}})}, 4, 140, 9, -1},
    };
    for (const auto &c : cases) {
        engine.requests.clear();
        ASSERT_EQ(Call("UndoFX", c.args), 0);
        ASSERT_EQ(engine.requests.size(), 1u);
        const EffectRequest &r = engine.requests[0];
        EXPECT_EQ(r.kind, EFFECT_KIND_REMOVELAYER);
        // The target of the order is the layer's position, not the id of the brush or text it
        // shows.
        EXPECT_EQ(r.target.id, c.index);
        EXPECT_EQ(r.target.handle, nullptr);
        EXPECT_EQ(r.reverse, 1);
        EXPECT_EQ(r.effect, c.effect);
        EXPECT_EQ(r.speed, c.speed);
        EXPECT_EQ(r.parameter, c.parameter);
    }
}

TEST_F(TransitionFXCommandsTest, TheCommandRunsAgainWhileTheEngineAsks)
{
    struct {
        // The number of runs is restarts plus one while the result is 0, hence 3 gives 4. In the
        // error row the recorder has set the flag, yet the command must stop after one run and
        // return the code.
        int restarts, result, calls, code;
    } const cases[] = {
        {0, 0, 1, 0},
        {3, 0, 4, 0},
        // An error ends the loop even with a restart asked.
        {2, ERR_WRONGUSAGE, 1, ERR_WRONGUSAGE},
    };
    for (const auto &c : cases) {
        engine.requests.clear();
        // Set anew for each row, because the recorder counts it down and a row that ends in an
        // error leaves some over.
        engine.restarts = c.restarts;
        engine.result = c.result;
        EXPECT_EQ(Call("DisplayBrushFX", {1, 2, 3, 4}), c.code);
        EXPECT_EQ(int(engine.requests.size()), c.calls);
        for (const EffectRequest &r : engine.requests)
            EXPECT_EQ(r.restart, 0) << "each run starts with the flag cleared";
    }
}

TEST_F(TransitionFXCommandsTest, AnAsyncEffectReturnsItsHandle)
{
    // Static, so the hook can take its address without a capture. Only the address matters, as a
    // recognisable handle.
    static int handle;
    // The handle goes on the caller's script stack while the effect is being started, as the
    // engine's return value to the script.
    engine.during = [](EffectRequest *request) { lua_pushlightuserdata(request->vm, &handle); };
    // A result of 1 here is the number of values left for the script, not an error: the call
    // succeeds and one value is on the stack.
    engine.result = 1;
    ASSERT_EQ(Call("DisplayBrushFX", {1, 0, 0, Fields({{"async", 1}})}), 0);
    ASSERT_EQ(Top(), 1);
    EXPECT_EQ(Type(1), VM_TLIGHTUSERDATA);
    EXPECT_EQ(engine.requests.at(0).async, 1);
}

TEST_F(TransitionFXCommandsTest, ClearScreenRunsOnATemporaryPictureOfTheColour)
{
    // What the hook reads from the picture during the run. It must be copied out, because the
    // picture no longer exists once the command has returned.
    struct Seen {
        int width = 0, height = 0;
        uint32_t pixel = 0;
        ObjectId id{};
    };
    static Seen seen;
    // The arguments are type, colour and an option table. In the third row type 9 stands against
    // the table's 3, while the table's speed of 5 is still used. A missing colour gives 0.
    struct {
        std::vector<Arg> args;
        int result, effect, speed;
        uint32_t colour;
    } const cases[] = {
        {{7, 0xFF8000}, 0, 7, -1, 0xFF8000},
        {{7}, 0, 7, -1, 0},
        // The type argument wins over the table's.
        {{9, 0x102030, Fields({{"type", 3}, {"speed", 5}})}, 0, 9, 5, 0x102030},
        // A failing effect still frees the picture.
        {{2, 0x00FF00}, ERR_WRONGUSAGE, 2, -1, 0x00FF00},
    };
    for (const auto &c : cases) {
        engine.requests.clear();
        // Cleared so that a row cannot pass on what the previous row saw.
        seen = Seen{};
        engine.result = c.result;
        engine.during = [](EffectRequest *request) {
            BGPicRecord *picture = nullptr;
            // Stored before the lookup, since the check after the call needs this id to ask for
            // the picture again.
            seen.id = request->target;
            // If the lookup fails, width and height stay 0 and the size checks below fail, even in
            // the row whose colour is 0 as well.
            if (GetBGPic(request->vm, request->target, &picture, 0) == 0) {
                seen.width = picture->unscaledWidth;
                seen.height = picture->unscaledHeight;
                seen.pixel = dbtest::PixelOf(picture->displayBitMap, 5, 5);
            }
        };
        // The engine's error must come through unchanged; freeing the picture may not replace it.
        EXPECT_EQ(Call("ClearScreen", c.args), c.result);
        ASSERT_EQ(engine.requests.size(), 1u);
        const EffectRequest &r = engine.requests[0];
        EXPECT_EQ(r.kind, EFFECT_KIND_BGPIC);
        EXPECT_EQ(r.effect, c.effect);
        EXPECT_EQ(r.speed, c.speed);
        EXPECT_EQ(r.bgpicX, EFFECT_POSITION_NOT_GIVEN);
        EXPECT_EQ(seen.width, kWidth);
        EXPECT_EQ(seen.height, kHeight);
        EXPECT_EQ(seen.pixel, c.colour);
        // Gone once the command returns, as the display never showed it.
        BGPicRecord *left = nullptr;
        // Any nonzero code will do: the id handed to the engine must no longer find a picture,
        // after success and failure alike.
        EXPECT_NE(GetBGPic(state, seen.id, &left, 0), 0);
    }
}

TEST_F(TransitionFXCommandsTest, RandomQueryNeverNamesARunnerThatObjectsCannotUse)
{
    // Ids that may come up for a picture change but must not be drawn when the script asks for
    // effects usable on objects. The three steps add up to 31 ids.
    std::set<int> notForObjects = {113, 133, 140};
    for (int id : {74, 75, 76, 77, 78, 79, 80, 81, 101, 102, 103, 104, 111, 112})
        notForObjects.insert(id);
    for (int id = 118; id <= 131; id++)
        notForObjects.insert(id);
    // Both modes share the range checks; the exclusion list applies only when the argument is 1.
    // One draw would prove little, so each mode is tried 500 times.
    for (int objectsOnly : {0, 1})
        for (int draw = 0; draw < 500; draw++) {
            ASSERT_EQ(Call("GetRandomFX", {objectsOnly}), 0);
            ASSERT_EQ(Top(), 1);
            const int id = int(Number(1));
            EXPECT_GE(id, 0);
            EXPECT_LE(id, EFFECT_LAST_ID);
            EXPECT_NE(id, EFFECT_NO_CONSTANT);
            if (objectsOnly) {
                EXPECT_EQ(notForObjects.count(id), 0u) << id;
            }
        }
}

// Walks the whole constant table, then checks that each name also resolves through the script
// state to the same number.
TEST_F(TransitionFXCommandsTest, ConstantsNameEveryIdOnce)
{
    const ConstantEntry *table = TransitionFXConstants();
    std::set<std::string> names;
    std::set<int> ids;
    int count = 0;
    // The table has no length; an entry with a null name ends it.
    for (const ConstantEntry *c = table; c->name; c++, count++) {
        // The second part of insert's result is false for a name already in the set, so this
        // catches duplicates. Ids may repeat and are collected without such a check.
        EXPECT_TRUE(names.insert(c->name).second) << c->name;
        EXPECT_EQ(c->string, nullptr);
        ids.insert(int(c->value));
        const char *text = nullptr;
        double value = 0;
        ASSERT_EQ(LookupConstant(state, c->name, &text, &value), 1) << c->name;
        EXPECT_EQ(value, c->value) << c->name;
    }
    EXPECT_EQ(count, 145);
    EXPECT_EQ(std::string(table[0].name), "HSTRIPES2");
    // Count was taken before the end marker, so count - 1 is the last real entry.
    EXPECT_EQ(std::string(table[count - 1].name), "SUN");
    // 0..139 but the nameless 113, the random effect and the random parameter.
    EXPECT_EQ(ids.size(), 141u);
    EXPECT_EQ(ids.count(113), 0u);
    // A set is sorted, so its ends are the lowest and highest ids. From -1 to 140 there are 142
    // numbers; with 113 absent and 141 found, there can be no other gap.
    EXPECT_EQ(*ids.begin(), -1);
    EXPECT_EQ(*ids.rbegin(), 140);
    // The second names of the scrolls, and a few pairs that differ from their table order.
    const std::pair<const char *, int> spot[] = {
        {"SCROLLWEST", 47},      {"SCROLLEAST", 48},   {"SCROLLNORTH", 49}, {"SCROLLSOUTH", 50},
        {"SCROLLNORTHEAST", 51}, {"HOPENCURTAIN", 26}, {"VLINES2", 34},     {"ROLLLEFT", 85},
        {"WALLPAPERTOP", 86},    {"SUN", 114},         {"CROSSFADE", 115},  {"RECTBACKNORTHWEST", 96},
    };
    for (const auto &[name, id] : spot) {
        const char *text = nullptr;
        // Starts at a number that is no id in the table, so an untouched value cannot pass for a
        // match.
        double value = -100;
        LookupConstant(state, name, &text, &value);
        EXPECT_EQ(value, id) << name;
    }
}

} // namespace
