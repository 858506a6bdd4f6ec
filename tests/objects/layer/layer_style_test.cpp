// The layer style setter and query from script calls: filter lists (also through the draw
// tags), the setter's keys, kind changes and refusals, moves without re-rendering, rebuilds
// that keep name and place, repaints counted at the window, GetLayerStyle round trips for
// every kind that can be drawn, and SetLayerShadow and SetLayerBorder.
#include "text/text/text_library_fixture.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/object_types.h"
#include "objects/layer_commands.h"
#include "objects/layer_filters.h"
#include "plugins/display_adapter.h"
#include "text/draw/draw_commands.h"
#include "text/draw/draw_style.h"
#include "text/draw/shape_renderer.h"
#include "text/text/text_layout.h"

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
    static inline std::vector<vxAdapterBlitRecord> blits;
    static int Blit(void *, void *, vxAdapterBlitRecord *record, uint32_t, int)
    {
        blits.push_back(*record);
        return 0;
    }
};

class LayerStyleTest : public texttest::TextLibraryTest
{
  protected:
    void SetUp() override
    {
        TextLibraryTest::SetUp();
        ASSERT_EQ(InitDrawLibrary(state), 0);
        // The layers library's set-up registers these; the test opens only them.
        RegisterLayerStyleCommands(state);
        MakeBrush(1, outputtest::PatternImage(12, 8, 1), OPAQUE);
        MakeBrush(2, outputtest::PatternImage(6, 10, 2), ALPHA);
    }
    void TearDown() override
    {
        InstalledDisplayAdapter = nullptr;
        ResetStyleRecord(GetStyleRecord());
        TextLibraryTest::TearDown();
    }

    vxLayer *Layer(int index) { return GetLayerByIndex(bgpic, index); }

    // Window blits made while f runs.
    template <class F> std::vector<vxAdapterBlitRecord> Blits(F f)
    {
        PluginInfo adapter{};
        adapter.displayFlags = DISPADAPTER_DRAWHIDDEN;
        adapter.display.BltBitMap = reinterpret_cast<vxFunction>(BlitLog::Blit);
        BlitLog::blits.clear();
        InstalledDisplayAdapter = &adapter;
        f();
        InstalledDisplayAdapter = nullptr;
        return BlitLog::blits;
    }

    // The table GetLayerStyle gives, flattened to "key=value" lines (lists as key.index).
    std::map<std::string, std::string> Style(int layer)
    {
        EXPECT_EQ(Call("GetLayerStyle", {layer}), 0);
        std::map<std::string, std::string> out;
        Flatten(1, "", out);
        return out;
    }
    void Flatten(int table, const std::string &prefix, std::map<std::string, std::string> &out)
    {
        VmPushNil(state);
        while (VmNext(state, table)) {
            const int value = lua_gettop(state);
            std::string key = lua_type(state, value - 1) == VM_TNUMBER
                                  ? std::to_string(int(lua_tonumber(state, value - 1)))
                                  : std::string(VmToString(state, value - 1));
            key = prefix + key;
            if (lua_type(state, value) == VM_TTABLE)
                Flatten(value, key + ".", out);
            else if (lua_type(state, value) == VM_TNUMBER)
                out[key] = std::to_string(lua_tonumber(state, value));
            else
                out[key] = VmToString(state, value) ? VmToString(state, value) : "?";
            lua_settop(state, value - 1);
        }
    }
    // Calls SetLayerStyle with the table GetLayerStyle gave for the layer.
    ErrorCode SetFromStyle(int layer)
    {
        EXPECT_EQ(Call("GetLayerStyle", {layer}), 0);
        lua_settop(state, 1);
        const int ref = VmRef(state, VM_REGISTRYINDEX);
        const Arg table(
            std::function<void(VmState *)>([ref](VmState *s) { VmRawGetIndex(s, VM_REGISTRYINDEX, ref); }));
        const ErrorCode code = Call("SetLayerStyle", {layer, table});
        VmUnref(state, VM_REGISTRYINDEX, ref);
        return code;
    }
};

// ---- Filter lists -----------------------------------------------------------------------------

TEST_F(LayerStyleTest, FilterListsFillTheirSlotsWithDefaultsAndPercentages)
{
    ASSERT_EQ(Call("DisplayBrush", {1, 4, 4}), 0);
    struct Case {
        const char *what;
        Arg list;
        int slot;
        int priority;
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
        ASSERT_EQ(Call("SetLayerFilter", {1, 0}), 0) << c.what;
        ASSERT_EQ(Call("SetLayerFilter", {1, c.list}), 0) << c.what;
        const FilterList &filters = Layer(1)->filters;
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
    ASSERT_EQ(Call("SetLayerFilter", {1, List({Fields({{"name", "blur"}, {"disable", 1}})})}), 0);
    const FilterSlot &blur = Layer(1)->filters.slots[FILTER_BLUR];
    EXPECT_EQ(blur.enabled, 0);
    EXPECT_FLOAT_EQ(blur.floats[0], 9);
    EXPECT_EQ(blur.priority, 7);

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
        EXPECT_EQ(std::string(GetErrorString()), c.text) << c.what;
    }
    EXPECT_EQ(Call("SetLayerStyle", {1, Fields({{"filters", 3}})}), ERR_TABEXPECTED2);
    // The earlier entries of a failing list do not reach the layer: it is changed as a whole.
    EXPECT_EQ(Layer(1)->filters.slots[FILTER_INVERT].enabled, 0);
}

TEST_F(LayerStyleTest, DrawTagsReadFilterLists)
{
    ASSERT_EQ(Call("DisplayBrush", {1, 4, 4, Fields({{"filters", List({Fields({{"name", "invert"}})})}})}),
              0);
    EXPECT_EQ(Layer(1)->filters.slots[FILTER_INVERT].enabled, 1);
    EXPECT_EQ(Call("DisplayBrush", {1, 4, 4, Fields({{"filters", List({Fields({{"name", "nope"}})})}})}),
              ERR_UNKNOWNFILTER);
}

} // namespace
} // namespace layerstyletest
