// The layer style setter and query from script calls: filter lists (also through the draw
// tags), the setter's keys, kind changes and refusals, moves without re-rendering, rebuilds
// that keep name and place, repaints counted at the window, GetLayerStyle round trips for
// every kind that can be drawn, and SetLayerShadow and SetLayerBorder.
#include "display/adapter/installed_adapter.h"
#include "text/text/text_library_fixture.h"

#include "common/error_codes.h"
#include "gfx/graphics/safeblt.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/object_types.h"
#include "objects/image_objects.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_operations.h"
#include "objects/layer/layers_library.h"
#include "plugins/display_adapter.h"
#include "text/draw/draw_commands.h"
#include "text/draw/draw_style.h"
#include "text/draw/shape_renderer.h"
#include "text/path/path_commands.h"
#include "text/text.h"
#include "text/text/text_layout.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace layerstyletest
{
namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::List;
using libtest::nil;

// The window blits of a display adapter that only counts them.
struct BlitLog {
    // Static because the adapter's blit entry is a plain function pointer with no object behind
    // it. All tests share the list, so LayerStyleTest::Blits empties it before each run.
    static inline std::vector<vxAdapterBlitRecord> blits;
    // Has to keep the signature the library calls through BltBitMap: the reinterpret_cast in Blits
    // switches off the compiler's check. The record is copied, so the log does not depend on the
    // caller's record after the call, and nothing is painted.
    static int Blit(void *, void *, vxAdapterBlitRecord *record, uint32_t, int)
    {
        blits.push_back(*record);
        return 0;
    }
};

// Base of all the fixtures here. SetUp opens the draw library and the style commands and makes two
// brushes. The helpers then look a layer up, record window blits around a piece of work, and turn
// a layer's queried style into a map that can be compared or into a table that can be set again.
class LayerStyleTest : public texttest::TextLibraryTest
{
  protected:
    void SetUp() override
    {
        TextLibraryTest::SetUp();
        ASSERT_EQ(InitDrawLibrary(state), 0);
        // The layers library's set-up registers these; the test opens only them.
        RegisterLayerStyleCommands(state);
        // Brush 1 is 12 by 8 pixels and brush 2 is 6 by 10. Later checks count on these sizes:
        // half the width of brush 1 is 6, and scaling it to 12 by 8 is the identity again.
        MakeBrush(1, outputtest::PatternImage(12, 8, 1), OPAQUE);
        MakeBrush(2, outputtest::PatternImage(6, 10, 2), ALPHA);
    }
    void TearDown() override
    {
        // Blits installs the address of a local adapter, so no such pointer may remain when the
        // rest of the fixture is torn down.
        SetInstalledDisplayAdapter(nullptr);
        ResetStyleRecord(GetStyleRecord());
        TextLibraryTest::TearDown();
    }

    // Indexes start at 1. The lookup is made on each call because a rebuild or a change of "z" can
    // put another record at the same index; a pointer kept by a test is only good while neither
    // happens.
    vxLayer *Layer(int index) { return GetLayerByIndex(bgpic, index); }

    // Window blits made while f runs; they are then made again into the window, so that
    // the window shows what those blits alone painted.
    template <class F> std::vector<vxAdapterBlitRecord> Blits(F f)
    {
        // Value-initialised, so the entries that are not set here are null or zero.
        PluginInfo adapter{};
        adapter.displayFlags = DISPADAPTER_DRAWHIDDEN;
        adapter.display.BltBitMap = reinterpret_cast<vxFunction>(BlitLog::Blit);
        BlitLog::blits.clear();
        SetInstalledDisplayAdapter(&adapter);
        f();
        // Taken out before the loop below, which walks the very vector that BlitLog::Blit appends
        // to. An ASSERT that fails inside f only leaves the lambda, so this line is reached then
        // too.
        SetInstalledDisplayAdapter(nullptr);
        // The pixels come from the composition bitmap as it stands once f has finished. A region
        // that f changed without a blit therefore stays stale in the window, where FirstDifference
        // can find it.
        for (const vxAdapterBlitRecord &r : BlitLog::blits)
            ShowDrawnRect(display->compositionBitMap, r.sourceX, r.sourceY, display, r.destX, r.destY,
                          r.width, r.height, 0);
        // Returned as a copy, so a result stays valid after the next call of Blits empties the
        // log.
        return BlitLog::blits;
    }

    // The table GetLayerStyle gives, flattened to "key=value" lines (lists as key.index).
    std::map<std::string, std::string> Style(int layer)
    {
        // A fatal ASSERT needs a void function, so a failing query is only noted here and the map
        // is built from what is on the stack.
        EXPECT_EQ(Call("GetLayerStyle", {layer}), 0);
        std::map<std::string, std::string> out;
        Flatten(1, "", out);
        return out;
    }
    // Walks one table and calls itself for nested ones. The table index has to be absolute,
    // because the keys and values pushed on the way would shift one counted from the top. An empty
    // table adds no entry at all, which lets tests use count() to see that a list is gone.
    void Flatten(int table, const std::string &prefix, std::map<std::string, std::string> &out)
    {
        // A nil key starts the traversal. Each VmNext replaces the key on top with the next key
        // and its value, and at the end it removes the last key.
        VmPushNil(state);
        while (VmNext(state, table)) {
            const int value = lua_gettop(state);
            // A number key is read as a number. A string conversion would change the key in place
            // on the Lua stack, and the next step of the traversal would then be confused.
            std::string key = lua_type(state, value - 1) == VM_TNUMBER
                                  ? std::to_string(int(lua_tonumber(state, value - 1)))
                                  : std::string(VmToString(state, value - 1));
            key = prefix + key;
            // Nested keys are joined by dots, so the name in the first filter entry becomes
            // "filters.0.name". Numbers pass through std::to_string as doubles, which is why the
            // tests expect "1.000000" and not "1". A value with no string form is stored as "?".
            if (lua_type(state, value) == VM_TTABLE)
                Flatten(value, key + ".", out);
            else if (lua_type(state, value) == VM_TNUMBER)
                out[key] = std::to_string(lua_tonumber(state, value));
            else
                out[key] = VmToString(state, value) ? VmToString(state, value) : "?";
            // Drops the value and anything left above it but keeps the key, which VmNext needs to
            // go on.
            lua_settop(state, value - 1);
        }
    }
    // Calls SetLayerStyle with the table GetLayerStyle gave for the layer.
    ErrorCode SetFromStyle(int layer)
    {
        EXPECT_EQ(Call("GetLayerStyle", {layer}), 0);
        // VmRef takes the value on top of the stack, so the stack is cut down to the style table
        // alone before it is stored.
        lua_settop(state, 1);
        const int ref = VmRef(state, VM_REGISTRYINDEX);
        // The argument is a function that pushes the stored table when the arguments are laid out,
        // so the setter receives the very table the query made and not a copy rebuilt from the
        // flattened map.
        const Arg table(
            std::function<void(VmState *)>([ref](VmState *s) { VmRawGetIndex(s, VM_REGISTRYINDEX, ref); }));
        const ErrorCode code = Call("SetLayerStyle", {layer, table});
        // The reference is given back whatever the setter returned; the code is kept first so that
        // the caller can judge it.
        VmUnref(state, VM_REGISTRYINDEX, ref);
        return code;
    }
};

// ---- Filter lists -----------------------------------------------------------------------------

TEST_F(LayerStyleTest, FilterListsFillTheirSlotsWithDefaultsAndPercentages)
{
    ASSERT_EQ(Call("DisplayBrush", {1, 4, 4}), 0);
    // The expected numbers follow from the input: "50%" of 255 is 127.5 and is cut to 127,
    // priority 300 keeps 300 - 256 = 44, and a level of 400 stops at 255. Arguments left out take
    // the filter's defaults, such as 1.0 for the third value of gamma.
    struct Case {
        const char *what;
        Arg list;
        int slot;
        int priority;
        // Only as many leading values are compared as are listed here. An empty list checks
        // nothing, as with the floats of the contrast case.
        std::vector<int> ints;
        std::vector<float> floats;
    } cases[] = {
        {"name in capitals, defaults", List({Fields({{"name", "BLUR"}})}), FILTER_BLUR, 0, {}, {5}},
        {"tint colour and a percentage level",
         List({Fields({{"name", "tint"}, {"args", List({0xFF0000, "50%"})}})}),
         FILTER_TINT,
         0,
         {0xFF0000, 127},
         {}},
        {"waterripple with its first argument only",
         List({Fields({{"name", "waterripple"}, {"args", List({10})}})}),
         FILTER_WATERRIPPLE,
         0,
         {10, 1, 0},
         {0.5f, 0.5f}},
        {"priority keeps its low byte",
         List({Fields({{"name", "contrast"}, {"priority", 300}})}),
         FILTER_CONTRAST,
         44,
         {1, 1},
         {}},
        {"a level above the range",
         List({Fields({{"name", "sepiatone"}, {"args", List({400})}})}),
         FILTER_SEPIATONE,
         0,
         {255},
         {}},
        {"floats in order",
         List({Fields({{"name", "gamma"}, {"args", List({0.5, 2})}})}),
         FILTER_GAMMA,
         0,
         {},
         {0.5f, 2.0f, 1.0f}},
    };
    for (const Case &c : cases) {
        // The 0 switches every filter off, so the check of all slots below speaks for this case
        // alone.
        ASSERT_EQ(Call("SetLayerFilter", {1, 0}), 0) << c.what;
        ASSERT_EQ(Call("SetLayerFilter", {1, c.list}), 0) << c.what;
        const FilterList &filters = Layer(1)->filters;
        // Checks the other slots as well as the wanted one: a name that reached a second slot
        // would fail here.
        for (int slot = 0; slot < FILTER_SLOTS; slot++)
            EXPECT_EQ(filters.slots[slot].enabled, slot == c.slot ? 1 : 0) << c.what << " slot " << slot;
        const FilterSlot &s = filters.slots[c.slot];
        EXPECT_EQ(s.priority, c.priority) << c.what;
        for (size_t i = 0; i < c.ints.size(); i++)
            EXPECT_EQ(s.ints[i], c.ints[i]) << c.what << " int " << i;
        for (size_t i = 0; i < c.floats.size(); i++)
            EXPECT_FLOAT_EQ(s.floats[i], c.floats[i]) << c.what << " float " << i;
    }
}

TEST_F(LayerStyleTest, FilterListErrorsAndDisabledEntriesKeepTheirArguments)
{
    ASSERT_EQ(Call("DisplayBrush", {1, 4, 4}), 0);
    ASSERT_EQ(
        Call("SetLayerFilter", {1, List({Fields({{"name", "blur"}, {"args", List({9})}, {"priority", 7}})})}),
        0);
    // This entry carries neither arguments nor a priority. Switching the filter off must leave the
    // 9 and the 7 from the call before in the slot.
    ASSERT_EQ(Call("SetLayerFilter", {1, List({Fields({{"name", "blur"}, {"disable", 1}})})}), 0);
    const FilterSlot &blur = Layer(1)->filters.slots[FILTER_BLUR];
    EXPECT_EQ(blur.enabled, 0);
    EXPECT_FLOAT_EQ(blur.floats[0], 9);
    EXPECT_EQ(blur.priority, 7);

    // Entries are counted from 0 in the message: in the second case the third entry has no name,
    // and the error text is "2".
    const struct {
        const char *what;
        Arg list;
        ErrorCode code;
        const char *text; // the message's "%s", "" when none is checked
    } cases[] = {
        {"unknown name", List({Fields({{"name", "sparkle"}})}), ERR_UNKNOWNFILTER, "sparkle"},
        {"entry without a name",
         List({Fields({{"name", "blur"}}), Fields({{"name", "invert"}}), Fields({{"priority", 1}})}),
         ERR_NOFILTERNAME, "2"},
        {"entry that is no table", List({5}), ERR_TABEXPECTED2, "filters"},
        {"name that is no string", List({Fields({{"name", 5}})}), ERR_STRTABLEARG, "name"},
        {"disable that is no number", List({Fields({{"name", "blur"}, {"disable", "yes"}})}), ERR_NUMTABLEARG,
         "disable"},
        {"argument that is no number", List({Fields({{"name", "edge"}, {"args", List({"x"})}})}),
         ERR_NUMTABLEARG, "args"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Call("SetLayerStyle", {1, Fields({{"filters", c.list}})}), c.code) << c.what;
        // The error text belongs to the latest failing call, so it has to be read before another
        // command runs.
        EXPECT_EQ(std::string(GetErrorString()), c.text) << c.what;
    }
    // Here the value of "filters" itself is no table, whereas the case above has a proper list
    // with an entry that is none.
    EXPECT_EQ(Call("SetLayerStyle", {1, Fields({{"filters", 3}})}), ERR_TABEXPECTED2);
    // The earlier entries of a failing list do not reach the layer: it is changed as a whole.
    EXPECT_EQ(Layer(1)->filters.slots[FILTER_INVERT].enabled, 0);
}

// The same list format is read from the tags of a draw command, where the filter has to be on in
// the new layer. An unknown name gives the same error as in the setter.
TEST_F(LayerStyleTest, DrawTagsReadFilterLists)
{
    ASSERT_EQ(Call("DisplayBrush", {1, 4, 4, Fields({{"filters", List({Fields({{"name", "invert"}})})}})}),
              0);
    EXPECT_EQ(Layer(1)->filters.slots[FILTER_INVERT].enabled, 1);
    EXPECT_EQ(Call("DisplayBrush", {1, 4, 4, Fields({{"filters", List({Fields({{"name", "nope"}})})}})}),
              ERR_UNKNOWNFILTER);
}

// ---- The setter ---------------------------------------------------------------------------------

// Anchors outside 0 to 1 are refused, and so is a value that is no number at all: every
// comparison with it is false, so a test for "outside" alone lets it through.
TEST_F(LayerStyleTest, AnchorsThatAreNoNumberAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    ASSERT_EQ(Call("DisplayBrush", {1, 10, 10}), 0);
    // Both values can be held exactly in binary, so the end of the test can compare them with
    // EXPECT_EQ. They also differ from each other and from 0, so a swapped or reset anchor would
    // show.
    ASSERT_EQ(Call("SetLayerAnchor", {1, 0.25, 0.75}), 0);
    struct Case {
        const char *command;
        std::vector<Arg> args;
    };
    const Case cases[] = {
        {"SetLayerAnchor", {1, nan, 0.5}},
        {"SetLayerAnchor", {1, 0.5, nan}},
        {"SetLayerAnchor", {1, inf, 0.5}},
        {"SetLayerAnchor", {1, 0.5, -inf}},
        {"SetLayerStyle", {1, Fields({{"anchorx", nan}})}},
        {"SetLayerStyle", {1, Fields({{"anchory", nan}})}},
        {"DisplayBrush", {2, 30, 20, Fields({{"anchorx", nan}})}},
        {"DisplayBrush", {2, 30, 20, Fields({{"anchory", nan}})}},
        {"DisplayBrush", {2, 30, 20, Fields({{"anchorx", -inf}})}},
        {"Box", {30, 20, 8, 6, 0xFF0000, Fields({{"anchorx", nan}})}},
        {"Box", {30, 20, 8, 6, 0xFF0000, Fields({{"anchory", nan}})}},
    };
    // The draw commands must refuse bad anchors with layers off too, when no layer would be made
    // to hold them.
    for (int layers : {1, 0}) {
        display->layersOn = layers;
        for (const Case &c : cases) {
            // Picks out SetLayerAnchor and SetLayerStyle by name. Without layers the setter
            // answers ERR_NOLAYERS, so only DisplayBrush and Box are run in the second round.
            if (!layers && std::string(c.command).find("Layer") != std::string::npos) continue;
            EXPECT_EQ(Call(c.command, c.args), ERR_WRONGUSAGE)
                << "case " << &c - cases << ", " << c.command
                << (layers ? " with layers" : " without layers");
        }
    }
    display->layersOn = 1;
    // A refused draw must not leave a layer behind: only the brush drawn at the start remains,
    // with the anchor it was given.
    EXPECT_EQ(CountLayers(bgpic), 1);
    EXPECT_EQ(Layer(1)->anchorX, 0.25);
    EXPECT_EQ(Layer(1)->anchorY, 0.75);
}

TEST_F(LayerStyleTest, TransformKeysAndTheirRefusals)
{
    ASSERT_EQ(Call("DisplayBrush", {1, 10, 10}), 0);
    // A matrix is singular when its determinant is 0: 1*1 - 1*1 for the first and 1*4 - 2*2 for
    // the second. The second has no zero on its diagonal and no equal entries there, so looking at
    // the scales alone would not catch it.
    const struct {
        const char *what;
        Arg table;
        ErrorCode code;
    } refusals[] = {
        {"singular matrix", Fields({{"transform", List({1, 1, 1, 1})}}), ERR_WRONGUSAGE},
        {"singular matrix without zero scales", Fields({{"transform", List({1, 2, 2, 4})}}), ERR_WRONGUSAGE},
        {"zero scale", Fields({{"scalex", 0}}), ERR_BADDIMENSIONS},
        {"negative width", Fields({{"width", -4}}), ERR_BADDIMENSIONS},
        {"anchor outside 0..1", Fields({{"anchorx", 1.5}}), ERR_WRONGUSAGE},
        {"transform with three entries", Fields({{"transform", List({1, 0, 1})}}), ERR_MISSINGPARAMTR},
    };
    for (const auto &c : refusals) {
        EXPECT_EQ(Call("SetLayerStyle", {1, c.table}), c.code) << c.what;
        // Each refusal must come before the layer is touched, so the matrix is still the identity
        // after every case.
        EXPECT_TRUE(IsIdentityMatrix(Layer(1)->transform.matrix)) << c.what;
    }
    // TransformLayer takes the four entries as separate arguments and keeps the same two rules: a
    // singular matrix is refused, and so are three entries.
    EXPECT_EQ(Call("TransformLayer", {1, 1, 1, 1, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("TransformLayer", {1, 2, 0, 0}), ERR_MISSINGPARAMTR);

    // A mirror has a zero diagonal but can be drawn.
    ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"transform", List({0, 1, 1, 0})}})}), 0);
    // The determinant of this matrix is 0*0 - 1*1 = -1, so it can be inverted although both
    // diagonal entries are 0.
    EXPECT_EQ(Layer(1)->transform.transform, 1);
    EXPECT_EQ(FirstDifference(), "");

    ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"rotate", 370}})}), 0);
    // 370 degrees wrap round to 10. Setting a rotation also takes the place of the free matrix set
    // above, so the transform flag is 0 again.
    EXPECT_EQ(Layer(1)->transform.rotate, 10);
    EXPECT_EQ(Layer(1)->transform.transform, 0);
    // The turn is taken back first so that the sizes below are those of the scaled brush alone:
    // 50% of 12 pixels is 6.
    ASSERT_EQ(Call("RotateLayer", {1, 0}), 0);
    ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"width", "50%"}})}), 0);
    EXPECT_DOUBLE_EQ(Layer(1)->transform.scaleX, 0.5);
    EXPECT_EQ(Layer(1)->display->width, 6);
    // ScaleLayer is given pixels here, not factors: the 12 by 8 brush is drawn 24 wide and 4 high.
    ASSERT_EQ(Call("ScaleLayer", {1, 24, 4}), 0);
    EXPECT_EQ(Layer(1)->display->width, 24);
    EXPECT_EQ(Layer(1)->display->height, 4);
    EXPECT_EQ(FirstDifference(), "");
    // Back to the identity: the layer draws its base content again.
    ASSERT_EQ(Call("ScaleLayer", {1, 12, 8}), 0);
    // Compares the pointers, not the pixels: an identity transform must not leave a separate
    // rendered copy in use.
    EXPECT_EQ(Layer(1)->display, Layer(1)->base);
    EXPECT_EQ(FirstDifference(), "");
}

TEST_F(LayerStyleTest, EffectKeysTintAnchorAndFilterCommand)
{
    ASSERT_EQ(Call("DisplayBrush", {1, 20, 10}), 0);
    // This reference is held across several calls, so the test also relies on effect keys changing
    // the layer's record in place and not rebuilding it.
    const FilterSlot &tint = Layer(1)->filters.slots[FILTER_TINT];
    ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"tint", 128}, {"tintcolor", 0xFF0000}})}), 0);
    EXPECT_EQ(tint.enabled, 1);
    EXPECT_EQ(tint.ints[0], 0xFF0000);
    EXPECT_EQ(tint.ints[1], 128);
    // A level of 0 switches the tint slot off; there is no separate key for that.
    ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"tint", 0}})}), 0);
    EXPECT_EQ(tint.enabled, 0);
    ASSERT_EQ(Call("SetLayerTint", {1, 0x00FF00, "100%"}), 0);
    EXPECT_EQ(tint.ints[0], 0x00FF00);
    EXPECT_EQ(tint.ints[1], 255);
    EXPECT_EQ(FirstDifference(), "");

    ASSERT_EQ(Call("SetLayerTransparency", {1, "50%"}), 0);
    // The same arithmetic as for filter levels: 50% of 255 is cut to 127, and the 300 given next
    // stops at 255.
    EXPECT_EQ(Layer(1)->transparency, 127);
    ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"transparency", 300}})}), 0);
    EXPECT_EQ(Layer(1)->transparency, 255);

    ASSERT_EQ(Call("SetLayerAnchor", {1, 0.5, 0}), 0);
    // The anchor moves the drawn picture and not the stored position: half of the 12 pixel width
    // is 6, so the left edge is at 20 - 6 = 14 while the base keeps x at 20.
    EXPECT_EQ(Layer(1)->base->x, 20);
    EXPECT_EQ(Layer(1)->display->left, 14);
    ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"transparency", 0}})}), 0);
    EXPECT_EQ(FirstDifference(), "");

    // The command takes a list or the number 0. Any other number is refused, and so is a bare
    // filter name.
    EXPECT_EQ(Call("SetLayerFilter", {1, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("SetLayerFilter", {1, "blur"}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("SetLayerFilter", {1, List({Fields({{"name", "invert"}}), Fields({{"name", "xflip"}})})}),
              0);
    // Two filters are on but geometryFilters is 1: invert changes colours in place, while xflip
    // moves pixels. Clearing the filters has to bring it back to 0.
    EXPECT_EQ(Layer(1)->geometryFilters, 1);
    EXPECT_EQ(FirstDifference(), "");
    ASSERT_EQ(Call("SetLayerFilter", {1, 0}), 0);
    EXPECT_EQ(AnyFilterOn(Layer(1)->filters), 0);
    EXPECT_EQ(Layer(1)->geometryFilters, 0);
    EXPECT_EQ(FirstDifference(), "");
}

// A new position only moves the existing record, whereas a new text needs a new rendering. The
// text sits between two brushes, so a rebuild that put the layer on top or added a second one
// would show in the index and in the count.
TEST_F(LayerStyleTest, AMoveKeepsTheRecordAndNewTextRebuildsInPlace)
{
    ASSERT_EQ(Call("DisplayBrush", {1, 4, 4}), 0);
    ASSERT_EQ(Call("TextOut", {30, 20, "Hello", Fields({{"name", "greeting"}})}), 0);
    ASSERT_EQ(Call("DisplayBrush", {2, 50, 30}), 0);
    vxLayer *text = Layer(2);
    LayerContent *base = text->base;
    ASSERT_EQ(Call("SetLayerStyle", {"greeting", Fields({{"x", 10}})}), 0);
    // Equal pointers prove that the move made no new layer and rendered nothing again.
    EXPECT_EQ(Layer(2), text);
    EXPECT_EQ(text->base, base);
    EXPECT_EQ(base->x, 10);
    EXPECT_EQ(FirstDifference(), "");

    // The width is copied out now because the next call may replace the record that base points
    // to; from there on the test uses only what it looks up again.
    const int width = base->width;
    ASSERT_EQ(Call("SetLayerStyle", {2, Fields({{"text", "abc"}})}), 0);
    vxLayer *rebuilt = Layer(2);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(CountLayers(bgpic), 3);
    EXPECT_EQ(std::string(rebuilt->name ? rebuilt->name : ""), "greeting");
    EXPECT_EQ(rebuilt->kind, OBJ_TEXTOUT);
    EXPECT_STREQ(reinterpret_cast<TextRecord *>(rebuilt->base)->text, "abc");
    // The rebuilt text must stand at 10, where the move put it, and not at the 30 it was first
    // drawn at.
    EXPECT_EQ(rebuilt->base->x, 10);
    EXPECT_LT(rebuilt->base->width, width);
    EXPECT_EQ(FirstDifference(), "");

    // Relative values move from where the layer is.
    ASSERT_EQ(Call("SetLayerStyle", {2, Fields({{"translatex", 5}, {"y", 100000 - 3}})}), 0);
    // translatex adds to the current place, 10 + 5 = 15. A "y" of 100000 - 3 is a move by -3, and
    // 20 - 3 gives 17.
    EXPECT_EQ(Layer(2)->base->x, 15);
    EXPECT_EQ(Layer(2)->base->y, 17);
    EXPECT_EQ(FirstDifference(), "");
}

TEST_F(LayerStyleTest, TwoPairsRepaintOnceAndAFailingPairKeepsTheOnesBefore)
{
    ASSERT_EQ(Call("DisplayBrush", {1, 10, 10}), 0);
    ASSERT_EQ(Call("DisplayBrush", {2, 14, 12}), 0);
    const auto one = Blits([&] {
        ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"x", 12}}), 2, Fields({{"y", 14}})}), 0);
    });
    // Both moves belong to one call and have to reach the window in a single blit. FirstDifference
    // then shows that this one blit covered the old and new places of both brushes.
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(FirstDifference(), "");
    EXPECT_EQ(Layer(1)->base->x, 12);
    EXPECT_EQ(Layer(2)->base->y, 14);

    // Effects that change nothing repaint nothing.
    const auto none = Blits([&] { ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"transparency", 0}})}), 0); });
    EXPECT_EQ(none.size(), 0u);

    const auto failing = Blits([&] {
        EXPECT_EQ(Call("SetLayerStyle", {1, Fields({{"x", 20}}), 2, Fields({{"anchorx", 3}})}),
                  ERR_WRONGUSAGE);
    });
    // The first pair was applied and painted before the second was refused. The one blit counted
    // below is what keeps the window in step with the layer's new x.
    EXPECT_EQ(Layer(1)->base->x, 20);
    EXPECT_EQ(Layer(2)->anchorX, 0);
    EXPECT_EQ(failing.size(), 1u);
    EXPECT_EQ(FirstDifference(), "");

    // A key whose reader raises its error still leaves the pair before it painted.
    ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"x", 30}}), 2, Fields({{"x", "left"}})}), ERR_NUMTABLEARG);
    EXPECT_EQ(Layer(1)->base->x, 30);
    EXPECT_EQ(FirstDifference(), "");

    // A real layer list: "z" moves the layer at once.
    ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"z", 2}})}), 0);
    // The brush last moved to x = 30 was layer 1. Finding that x at index 2 shows that the two
    // layers have changed places.
    EXPECT_EQ(Layer(2)->base->x, 30);
    EXPECT_EQ(FirstDifference(), "");

    // The arguments come in pairs of a layer and a table, so a layer with no table after it is an
    // error.
    EXPECT_EQ(Call("SetLayerStyle", {1, Fields({{"x", 1}}), 2}), ERR_TABEXPECTED);
    EXPECT_EQ(Call("SetLayerStyle", {7, Fields({{"x", 1}})}), ERR_LAYERRANGE);
    EXPECT_EQ(Call("SetLayerStyle", {"none", Fields({{"x", 1}})}), ERR_FINDLAYER);
    display->layersOn = 0;
    EXPECT_EQ(Call("SetLayerStyle", {1, Fields({{"x", 1}})}), ERR_NOLAYERS);
    display->layersOn = 1;
}

// Each case draws one layer and asks for another kind or another source. A change that lacks a key
// the new kind needs must leave the old layer standing, with its kind and its pixels; where the
// old layer already holds the value, as a text turned into print does, the key may be left out.
TEST_F(LayerStyleTest, KindChangesDemandTheirDefiningKeys)
{
    const struct {
        const char *what;
        std::function<void()> draw;
        Arg table;
        ErrorCode code;
        // A refused change expects the old kind here. So does type 12345, which is ignored with
        // code 0. The part keys turn a brush into a brush part without any "type".
        int kind; // after the call
    } cases[] = {
        {"box to circle without a radius",
         [&] {
             Call("Box", {10, 10, 8, 6, 0xFF0000});
         },
         Fields({{"type", OBJ_CIRCLE}}), ERR_MISSINGPARAMTR, OBJ_BOX},
        {"ellipse to circle keeps the first radius",
         [&] {
             Call("Ellipse", {20, 20, 6, 3, 0x00FF00});
         },
         Fields({{"type", OBJ_CIRCLE}}), 0, OBJ_CIRCLE},
        {"box to text without text",
         [&] {
             Call("Box", {10, 10, 8, 6, 0xFF0000});
         },
         Fields({{"type", OBJ_TEXTOUT}}), ERR_MISSINGPARAMTR, OBJ_BOX},
        {"box to text",
         [&] {
             Call("Box", {10, 10, 8, 6, 0xFF0000});
         },
         Fields({{"type", OBJ_TEXTOUT}, {"text", "Hi"}}), 0, OBJ_TEXTOUT},
        {"text to print keeps its text",
         [&] {
             Call("TextOut", {10, 10, "Hey"});
         },
         Fields({{"type", OBJ_PRINT}}), 0, OBJ_PRINT},
        {"brush to video",
         [&] {
             Call("DisplayBrush", {1, 4, 4});
         },
         Fields({{"type", OBJ_VIDEO}}), ERR_WRONGUSAGE, OBJ_BRUSH},
        {"a number of no kind",
         [&] {
             Call("DisplayBrush", {1, 4, 4});
         },
         Fields({{"type", 12345}}), 0, OBJ_BRUSH},
        {"brush to another brush",
         [&] {
             Call("DisplayBrush", {1, 4, 4});
         },
         Fields({{"id", 2}}), 0, OBJ_BRUSH},
        {"brush to a part of it",
         [&] {
             Call("DisplayBrush", {1, 4, 4});
         },
         Fields({{"partx", 2}, {"partwidth", 4}, {"partheight", 4}}), 0, OBJ_BRUSHPART},
        {"brush to a box without size",
         [&] {
             Call("DisplayBrush", {1, 4, 4});
         },
         Fields({{"type", OBJ_BOX}, {"sizex", 5}, {"sizey", 3}, {"color", 0x0000FF}}), 0, OBJ_BOX},
        {"circle to arc without angles",
         [&] {
             Call("Circle", {20, 20, 5, 0xFFFFFF});
         },
         Fields({{"type", OBJ_ARC}}), ERR_MISSINGPARAMTR, OBJ_CIRCLE},
        {"box to polygon",
         [&] {
             Call("Box", {10, 10, 8, 6, 0xFF0000});
         },
         Fields({{"type", OBJ_POLYGON}, {"vertices", List({0, 0, 10, 0, 5, 8})}}), 0, OBJ_POLYGON},
    };
    for (const auto &c : cases) {
        // Frees the layer of the case before and redraws the whole window, so neither an old layer
        // nor old pixels can affect this case.
        FreeAllLayers(state, bgpic, 1, 0);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        c.draw();
        // The draw functions throw away the code of their call, so this count is what proves that
        // the layer was made.
        ASSERT_EQ(CountLayers(bgpic), 1) << c.what;
        EXPECT_EQ(Call("SetLayerStyle", {1, c.table}), c.code) << c.what;
        // A change of kind replaces the layer in its place: it may neither add one nor lose the
        // old one, even when it fails.
        ASSERT_EQ(CountLayers(bgpic), 1) << c.what;
        EXPECT_EQ(Layer(1)->kind, c.kind) << c.what;
        EXPECT_EQ(FirstDifference(), "") << c.what;
    }
    // The circle that was an ellipse of radii 6 and 3.
    FreeAllLayers(state, bgpic, 1, 0);
    ASSERT_EQ(Call("Ellipse", {20, 20, 6, 3, 0x00FF00}), 0);
    ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"type", OBJ_CIRCLE}})}), 0);
    const ShapeSpec &spec = reinterpret_cast<ShapeLayerContent *>(Layer(1)->base)->spec;
    EXPECT_EQ(spec.radiusX, 6);
    // The second radius was 3. A circle has one radius, so the first is used for both.
    EXPECT_EQ(spec.radiusY, 6);
}

// ---- The query ----------------------------------------------------------------------------------

TEST_F(LayerStyleTest, SettingWhatTheQueryGaveChangesNothing)
{
    // Text object 5 has to exist before the loop, because the "text object" case displays it by
    // that number.
    ASSERT_EQ(Call("CreateTextObject", {5, "Obj"}), 0);
    // Many of the cases carry a tag with a value other than the default, such as a scale, a
    // rotation, a corner or a shadow. A key that the query leaves out or the setter misreads would
    // then change the second query or the pixels.
    const struct {
        const char *what;
        std::function<void()> draw;
    } kinds[] = {
        {"brush",
         [&] {
             Call("DisplayBrush", {1, 4, 4, Fields({{"scalex", 2}, {"name", "b"}})});
         }},
        {"brush part",
         [&] {
             Call("DisplayBrushPart", {2, 1, 2, 30, 20, 4, 5});
         }},
        {"text",
         [&] {
             Call("TextOut", {10, 10, "Text", Fields({{"rotate", 30}})});
         }},
        {"text object",
         [&] {
             Call("DisplayTextObject", {5, 12, 14});
         }},
        {"box",
         [&] {
             Call("Box", {10, 10, 20, 12, 0xFF0000, Fields({{"cornera", 3}})});
         }},
        {"circle",
         [&] {
             Call("Circle", {30, 30, 9, 0x00FF00, Fields({{"shadow", 1}})});
         }},
        {"ellipse",
         [&] {
             Call("Ellipse", {30, 30, 9, 5, 0x0000FF, Fields({{"transparency", 64}})});
         }},
        {"arc",
         [&] {
             Call("Arc", {30, 30, 9, 5, 10, 200, 0xFFFF00});
         }},
        {"line",
         [&] {
             Call("Line", {40, 5, 10, 30, 0xFF00FF, Fields({{"thickness", 3}})});
         }},
        {"polygon",
         [&] {
             Call("Polygon", {20, 20, List({0, 0, 20, 4, 6, 18}), 3, 0x00FFFF});
         }},
    };
    for (const auto &k : kinds) {
        FreeAllLayers(state, bgpic, 1, 0);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        k.draw();
        ASSERT_EQ(CountLayers(bgpic), 1) << k.what;
        const auto before = Style(1);
        const std::vector<uint32_t> shown = Shown();
        // The style is compared twice, as keys and as pixels: a value could survive in the table
        // and still be drawn differently, or the other way round.
        EXPECT_EQ(SetFromStyle(1), 0) << k.what;
        EXPECT_EQ(Style(1), before) << k.what;
        EXPECT_EQ(Shown(), shown) << k.what;
        EXPECT_EQ(FirstDifference(), "") << k.what;
    }
}

// Path layers: the path library opened too, paths 1 (an open zigzag, whose corners show the
// line join) and 2 (a larger square), drawn as outlines five pixels wide.
class PathLayerStyleTest : public LayerStyleTest
{
  protected:
    // The vector library is opened after the base SetUp, which gives it the state, and TearDown
    // frees it before the base goes.
    void SetUp() override
    {
        LayerStyleTest::SetUp();
        ASSERT_EQ(InitVectorLibrary(state), 0);
        const double zigzag[][2] = {{0, 0}, {20, 24}, {40, 0}, {60, 24}};
        const double square[][2] = {{0, 0}, {36, 0}, {36, 36}, {0, 36}};
        for (int id : {1, 2}) {
            // Both arrays have four points and so the same type, which lets one reference stand
            // for either. The loop draws three lines from the first point, and ClosePath below
            // adds the square's fourth side.
            const auto &points = id == 1 ? zigzag : square;
            ASSERT_EQ(Call("StartPath", {id}), 0);
            ASSERT_EQ(Call("MoveTo", {id, points[0][0], points[0][1]}), 0);
            for (int i = 1; i < 4; i++)
                ASSERT_EQ(Call("LineTo", {id, points[i][0], points[i][1]}), 0);
        }
        ASSERT_EQ(Call("ClosePath", {2}), 0);
        // These two fields are set directly in the shared style record. The TearDown of
        // LayerStyleTest resets it, so the outline style does not reach other tests.
        GetStyleRecord()->fillStyle = FILLNONE;
        GetStyleRecord()->lineWidth = 5;
    }
    void TearDown() override
    {
        FreeVectorLibrary(state);
        LayerStyleTest::TearDown();
    }
};

TEST_F(PathLayerStyleTest, APathLayerKeepsItsQueriedStyleAndItsPathKeysRenderItAgain)
{
    ASSERT_EQ(Call("DrawPath", {1, 10, 10, 0xFF0000}), 0);
    ASSERT_EQ(CountLayers(bgpic), 1);
    ASSERT_EQ(Layer(1)->kind, OBJ_VECTORPATH);
    const auto before = Style(1);
    EXPECT_EQ(before.at("vectorengine"), "default");
    EXPECT_EQ(before.at("id"), "1.000000");
    const std::vector<uint32_t> shown = Shown();
    ASSERT_EQ(SetFromStyle(1), 0);
    EXPECT_EQ(Style(1), before);
    EXPECT_EQ(Shown(), shown);
    EXPECT_EQ(FirstDifference(), "");

    // Each key draws the layer anew; the window shows the new drawing, the query the new value
    // (the built-in engine strokes without dashes, so they change no pixel).
    const struct {
        // The cases build on each other: each starts from the layer the one before left, so "no
        // dashes again" removes the dashes set two cases earlier.
        const char *what;
        Arg table;
        const char *key, *value; // in the query afterwards
        bool changesPixels;
    } cases[] = {
        {"round joins", Fields({{"linejoin", 1}}), "linejoin", "1.000000", true},
        {"dashes", Fields({{"dashes", List({6, 4})}}), "dashes.0", "6.000000", false},
        {"the built-in engine by name", Fields({{"vectorengine", "Default"}}), "vectorengine", "default",
         false},
        {"no dashes again", Fields({{"dashes", List({})}}), "dashoffset", "0.000000", false},
        {"another path", Fields({{"id", 2}}), "id", "2.000000", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> was = Shown();
        ASSERT_EQ(Call("SetLayerStyle", {1, c.table}), 0);
        ASSERT_EQ(CountLayers(bgpic), 1);
        EXPECT_EQ(Layer(1)->kind, OBJ_VECTORPATH);
        // at() throws when the key is missing, so a key dropped from the query fails the test and
        // is not taken for an empty value.
        EXPECT_EQ(Style(1).at(c.key), c.value);
        // Checked both ways: a key that should alter the drawing must change some pixel, and one
        // that should not must leave every pixel alone.
        EXPECT_EQ(Shown() != was, c.changesPixels);
        EXPECT_EQ(FirstDifference(), "");
    }
    // The square's outline, wider than the zigzag is high, gives the layer its size.
    EXPECT_EQ(Style(1).count("dashes.0"), 0u);
    EXPECT_GE(Layer(1)->base->width, 36);
    EXPECT_GE(Layer(1)->base->height, 36);

    // A shape made a path needs the path; an unknown engine is named.
    ASSERT_EQ(Call("Box", {50, 40, 10, 8, 0x00FF00}), 0);
    EXPECT_EQ(Call("SetLayerStyle", {2, Fields({{"type", OBJ_VECTORPATH}})}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(Layer(2)->kind, OBJ_BOX);
    // Cleared first, so that "nosuch" can only come from the call below and not from an earlier
    // error.
    SetErrorString("");
    EXPECT_EQ(Call("SetLayerStyle", {1, Fields({{"vectorengine", "nosuch"}})}), ERR_FINDPLUGIN);
    EXPECT_STREQ(GetErrorString(), "nosuch");
    ASSERT_EQ(Call("SetLayerStyle", {2, Fields({{"type", OBJ_VECTORPATH}, {"id", 1}})}), 0);
    EXPECT_EQ(Layer(2)->kind, OBJ_VECTORPATH);
    EXPECT_EQ(Style(2).at("id"), "1.000000");
    EXPECT_EQ(FirstDifference(), "");
}

// Drawing into a layer that is not a brush: it becomes one of the pixels it showed.
class SelectDrawnLayerTest : public PathLayerStyleTest
{
  protected:
    // The layers library is opened last and freed first, on top of the path fixture, because these
    // tests also need SelectLayer and EndSelect.
    void SetUp() override
    {
        PathLayerStyleTest::SetUp();
        ASSERT_EQ(InitLayersLibrary(state), 0);
    }
    void TearDown() override
    {
        FreeLayersLibrary(state);
        PathLayerStyleTest::TearDown();
    }
};

TEST_F(SelectDrawnLayerTest, ASelectedLayerBecomesABrushOfItsLookAndOnlyItChanges)
{
    const struct {
        const char *what;
        // The entries are in layer order, 1 to 3, and the check after EndSelect relies on it: it
        // finds the kind of layer i in cases[i - 1].
        int index, kind;
    } cases[] = {{"text", 1, OBJ_TEXTOUT}, {"box", 2, OBJ_BOX}, {"path", 3, OBJ_VECTORPATH}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Selecting turns a layer into a brush for good, so all three layers are drawn afresh for
        // every case.
        FreeAllLayers(state, bgpic, 1, 0);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        ASSERT_EQ(Call("TextOut", {4, 4, "Sel"}), 0);
        ASSERT_EQ(Call("Box", {50, 4, 20, 12, 0xFF0000}), 0);
        ASSERT_EQ(Call("DrawPath", {1, 8, 30, 0x00FF00}), 0);
        ASSERT_EQ(CountLayers(bgpic), 3);
        ASSERT_EQ(Layer(c.index)->kind, c.kind);
        const std::vector<uint32_t> before = Shown();

        ASSERT_EQ(Call("SelectLayer", {c.index}), 0);
        // The layer changes kind on selection, before anything is drawn into it, and the window
        // must look the same as before.
        EXPECT_EQ(Layer(c.index)->kind, OBJ_BRUSH);
        EXPECT_EQ(Shown(), before) << "the brush looks as the layer did";
        EXPECT_EQ(FirstDifference(), "");
        // The box is far larger than any of the three layers, so drawing that is not cut off at
        // the selected layer's edges would show in the pixel count below.
        ASSERT_EQ(Call("Box", {0, 0, 400, 400, 0x0000FF}), 0);
        ASSERT_EQ(Call("EndSelect"), 0);

        for (int i = 1; i <= 3; i++)
            EXPECT_EQ(Layer(i)->kind, i == c.index ? OBJ_BRUSH : cases[i - 1].kind) << i;
        // The area on screen is taken from display and not from base, since display is what the
        // layer shows.
        const LayerContent *d = Layer(c.index)->display;
        const std::vector<uint32_t> after = Shown();
        int inside = 0, outside = 0;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                const size_t i = size_t(y) * kWidth + x;
                // Only pixels that differ from the window before the selection count; each is then
                // sorted by whether it lies in the layer's rectangle.
                if (after[i] == before[i]) continue;
                const bool in =
                    x >= d->left && x < d->left + d->width && y >= d->top && y < d->top + d->height;
                (in ? inside : outside)++;
            }
        EXPECT_GT(inside, 0) << "the drawing shows in the layer";
        EXPECT_EQ(outside, 0) << "the drawing reached beyond the layer";
        EXPECT_EQ(FirstDifference(), "");
    }
}

// Corners are reported in one of two forms: four equal ones as "roundlevel", unequal ones by their
// own keys, and never both. Filters, edge and position are then read back from a layer changed
// after it was drawn.
TEST_F(LayerStyleTest, TheQueryReportsCornersFiltersAndEffects)
{
    ASSERT_EQ(Call("Box", {10, 10, 20, 12, 0xFF0000, Fields({{"roundlevel", 4}})}), 0);
    ASSERT_EQ(Call("Box", {10, 10, 20, 12, 0xFF0000, Fields({{"cornera", 4}, {"cornerc", 2}})}), 0);
    // Not const, because operator[] is used below. It gives an empty string for a missing key, so
    // the comparison fails instead of throwing.
    auto equal = Style(1), different = Style(2);
    EXPECT_EQ(equal["roundlevel"], std::to_string(4.0));
    EXPECT_EQ(equal.count("cornera"), 0u);
    EXPECT_EQ(different.count("roundlevel"), 0u);
    EXPECT_EQ(different["cornera"], std::to_string(4.0));
    EXPECT_EQ(different["cornerc"], std::to_string(2.0));

    ASSERT_EQ(
        Call("SetLayerStyle", {1, Fields({{"filters", List({Fields({{"name", "solarize"}, {"priority", 3}}),
                                                            Fields({{"name", "blur"}})})},
                                          {"border", 1},
                                          {"bordersize", 3}})}),
        0);
    auto style = Style(1);
    // Blur was given second and without a priority, yet it is listed first, ahead of solarize with
    // its 3. Arguments that were never given are reported with their defaults, 5 and 128.
    EXPECT_EQ(style["filters.0.name"], "blur");
    EXPECT_EQ(style["filters.0.args.0"], std::to_string(5.0));
    EXPECT_EQ(style["filters.1.name"], "solarize");
    EXPECT_EQ(style["filters.1.priority"], std::to_string(3.0));
    EXPECT_EQ(style["filters.1.args.0"], std::to_string(128.0));
    EXPECT_EQ(style.count("filters.2.name"), 0u);
    // The size set as "bordersize" comes back under two keys, "edgesize" and "outlinethickness".
    EXPECT_EQ(style["edgesize"], std::to_string(3.0));
    EXPECT_EQ(style["outlinethickness"], std::to_string(3.0));
    EXPECT_EQ(style["transform.3"], std::to_string(1.0));
    EXPECT_EQ(style["z"], std::to_string(1.0));
    // A layer without a clip region reports -1, so the key is there either way.
    EXPECT_EQ(style["clipregion"], std::to_string(-1.0));
    EXPECT_EQ(Call("GetLayerStyle", {3}), ERR_LAYERRANGE);
}

TEST_F(LayerStyleTest, ShadowAndBorderCommandsCheckFirstAndRepaintOnlyChanges)
{
    ASSERT_EQ(Call("DisplayBrush", {1, 20, 20}), 0);
    // Most of the cases are correct up to one bad value, such as a size of -1. The check of the
    // shadow after the loop shows that values read before the bad one did not reach the layer.
    const struct {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    } refusals[] = {
        {"SetLayerShadow", {1, 1, double(0x80000000u), 0.5}, ERR_WRONGUSAGE},
        {"SetLayerShadow", {1, 1, 0, 5, -1}, ERR_WRONGUSAGE},
        {"SetLayerShadow", {1, 1, 0, 5, 4, 3, 0}, ERR_WRONGUSAGE},
        {"SetLayerBorder", {1, 1, 0, 0}, ERR_WRONGUSAGE},
        {"SetLayerBorder", {1}, ERR_MISSINGPARAMTR},
        {"SetLayerShadow", {4, 1}, ERR_LAYERRANGE},
    };
    for (const auto &c : refusals)
        EXPECT_EQ(Call(c.command, c.args), c.code) << c.command;
    EXPECT_EQ(Layer(1)->shadow.on, 0);

    // Switching off what is already off must not repaint anything, so no blit may be counted.
    EXPECT_EQ(Blits([&] { ASSERT_EQ(Call("SetLayerShadow", {1, 0}), 0); }).size(), 0u);
    EXPECT_EQ(Blits([&] { ASSERT_EQ(Call("SetLayerBorder", {1, 0}), 0); }).size(), 0u);

    ASSERT_EQ(Call("SetLayerShadow", {1, 1, 0x40000000, 3, 5, 3}), 0);
    // The reference stays in use after the call that made the shadow, so it needs the layer record
    // to remain in place.
    const ShadowTags &shadow = Layer(1)->shadow;
    EXPECT_EQ(shadow.on, 1);
    EXPECT_EQ(shadow.size, 5);
    EXPECT_DOUBLE_EQ(shadow.sigma, 1.0);
    EXPECT_EQ(FirstDifference(), "");
    ASSERT_EQ(Call("SetLayerBorder", {1, 1, 0xFF0000, 2}), 0);
    EXPECT_EQ(Layer(1)->border.size, 2);
    EXPECT_EQ(FirstDifference(), "");
    ASSERT_EQ(Call("SetLayerShadow", {1, 0}), 0);
    ASSERT_EQ(Call("SetLayerBorder", {1, 0}), 0);
    EXPECT_EQ(Layer(1)->shadow.on, 0);
    EXPECT_EQ(Layer(1)->border.on, 0);
    EXPECT_EQ(FirstDifference(), "");
}

// A shape layer moved and then turned is turned where it is now: the same pixels as the
// layer turned first and moved after (a line's ends move with it); the box turned about its
// top-left corner covers the turned rectangle at the new place.
TEST_F(LayerStyleTest, TurningAMovedShapeLayerKeepsItsNewPlace)
{
    constexpr uint32_t kColour = 0xFF00FF;
    const struct {
        const char *what;
        const char *command;
        std::vector<Arg> args;
        int x, y; // the move
        double angle;
        // The box turns about its top-left corner. Moved to 50, 40 and turned by 90 degrees, the
        // 20 by 10 box covers x from 50 and y from 40 - 20 = 20, 10 wide and 20 high. After a half
        // turn at 40, 30 it starts at 40 - 20 = 20 and 30 - 10 = 20.
        int left, top, width, height; // the turned box, where given
    } cases[] = {
        {"box", "Box", {10, 5, 20, 10, double(kColour)}, 50, 40, 90, 50, 20, 10, 20},
        {"box by a half turn", "Box", {10, 5, 20, 10, double(kColour)}, 40, 30, 180, 20, 20, 20, 10},
        {"ellipse", "Ellipse", {20, 20, 9, 5, double(kColour)}, 60, 30, 90, 0, 0, 0, 0},
        {"line", "Line", {10, 10, 30, 16, double(kColour)}, 50, 30, 90, 0, 0, 0, 0},
    };
    ASSERT_EQ(Call("SetFillStyle", {1}), 0); // FILLCOLOR
    // Reduces the window to a mask of the pixels that have exactly the drawing colour, so the two
    // orders are compared by the shape they cover.
    auto pixels = [&] {
        std::vector<bool> out;
        for (uint32_t p : Shown())
            out.push_back(p == kColour);
        return out;
    };
    for (const auto &c : cases) {
        const Arg move = Fields({{"x", c.x}, {"y", c.y}});
        FreeAllLayers(state, bgpic, 1, 0);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        ASSERT_EQ(Call(c.command, c.args), 0) << c.what;
        // Turning first and moving afterwards gives the reference picture; the second half of the
        // loop does the same two steps in the other order.
        ASSERT_EQ(Call("RotateLayer", {1, c.angle}), 0) << c.what;
        ASSERT_EQ(Call("SetLayerStyle", {1, move}), 0) << c.what;
        const std::vector<bool> want = pixels();
        // Two empty windows would be equal as well, so the reference has to show more than 20
        // drawn pixels before it is compared.
        ASSERT_GT(std::count(want.begin(), want.end(), true), 20) << c.what;

        FreeAllLayers(state, bgpic, 1, 0);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        ASSERT_EQ(Call(c.command, c.args), 0) << c.what;
        ASSERT_EQ(Call("SetLayerStyle", {1, move}), 0) << c.what;
        ASSERT_EQ(Call("RotateLayer", {1, c.angle}), 0) << c.what;
        const std::vector<bool> got = pixels();
        EXPECT_TRUE(got == want) << c.what;
        EXPECT_EQ(FirstDifference(), "") << c.what;
        // A width of 0 marks the ellipse and the line, which have no rectangle to check.
        if (!c.width) continue;
        // Every pixel of the window is tested, so both a gap in the rectangle and a pixel outside
        // it fail, and the message names the first wrong place.
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                const bool inside = x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
                ASSERT_EQ(got[size_t(y) * kWidth + x], inside) << c.what << " at " << x << "," << y;
            }
    }
}

} // namespace
} // namespace layerstyletest
