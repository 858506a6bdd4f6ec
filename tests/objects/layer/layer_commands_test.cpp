// The commands of the layers library on a live display: switching layers on and off, showing,
// hiding, moving, removing and inserting layers, the queries and the dump, each checked
// against what the window shows.
#include "objects/output/output_fixture.h"

#include "gfx/graphics/attributes.h"
#include "gfx/graphics/graphics_commands.h"
#include "gfx/graphics/positions.h"
#include "objects/image_objects.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_operations.h"
#include "objects/layer/layers_library.h"
#include "objects/sprite/on_screen.h"

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace outputtest
{
namespace
{

// Runs the layer commands through the script interface on a live display and checks their return
// codes, the layer list and the pixels in the window. The fixture makes two brushes, opens the
// layers library after the base fixture has set up the state, and closes it before that state
// goes. Tests build their stack with Insert, change it through Call, and take an empty
// FirstDifference as proof that the repaint matches the layers. Layer indices start at 1 at the
// bottom, and index 0 in an answer means no layer.
class LayerCommandsTest : public OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        ASSERT_EQ(InitLayersLibrary(state), 0);
        MakeBrush(1, PatternImage(20, 12, 1), OPAQUE);
        MakeBrush(2, WithOpaque(PatternImage(10, 10, 2)), ALPHA);
    }
    void TearDown() override
    {
        // The library is freed first because it still needs the state that the base fixture tears
        // down.
        FreeLayersLibrary(state);
        OutputTest::TearDown();
    }

    vxLayer *Layer(int n) { return GetLayerByIndex(bgpic, n); }
    // Joins the names from the bottom layer to the top one, so with names of one letter a single
    // string shows the whole order.
    std::string Names()
    {
        std::string names;
        for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next)
            names += layer->name ? layer->name : "-";
        return names;
    }
    // A failed ASSERT in here leaves this helper but not the calling test, which goes on with its
    // next line.
    void Insert(int position, int id, int x, int y, const char *name)
    {
        ASSERT_EQ(Call("InsertLayer", {position, OBJ_BRUSH, id, x, y}), 0);
        const int count = CountLayers(bgpic);
        // Finds the index the new layer has received. The count is taken after the insertion:
        // position 1 names layer 1, while 0, or 99 with five layers, names the top one.
        ASSERT_EQ(AssignLayerName(bgpic, Layer(position && position <= count ? position : count), name), 0);
    }
};

TEST_F(LayerCommandsTest, InsertLayerPlacesTheBrushAtThePositionAndRefusesBadOnes)
{
    // The order grows as a, ab, cab, cdab, cdabe: a position puts the new layer at that index and
    // moves the others up, while 0 and a position beyond the top both append.
    Insert(0, 1, 0, 0, "a");
    Insert(0, 2, 30, 10, "b");
    Insert(1, 2, 5, 5, "c");
    Insert(2, 1, POS_CENTER, POS_BOTTOM, "d");
    Insert(99, 1, 60, 40, "e");
    EXPECT_EQ(Names(), "cdabe");
    // Layer 2 is d, placed with the special positions: they count the brush's size of 20 by 12, so
    // it is centred and its lower edge meets the window's.
    EXPECT_EQ(Layer(2)->base->x, (kWidth - 20) / 2);
    EXPECT_EQ(Layer(2)->base->y, kHeight - 12);
    EXPECT_EQ(FirstDifference(), "");

    // In order: a negative position, a brush that was not made, an object kind that cannot be
    // inserted here, and a missing y.
    const struct {
        std::vector<libtest::Arg> args;
        ErrorCode code;
    } refusals[] = {
        {{-1, OBJ_BRUSH, 1, 0, 0}, ERR_INVINSERT},
        {{0, OBJ_BRUSH, 9, 0, 0}, ERR_FINDBRUSH},
        {{0, OBJ_BOX, 1, 0, 0}, ERR_WRONGUSAGE},
        {{0, OBJ_BRUSH, 1, 0}, ERR_MISSINGPARAMTR},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(Call("InsertLayer", r.args), r.code);
    }
    EXPECT_EQ(CountLayers(bgpic), 5);
    // The same call works with layers on, so the refusal comes from this switch alone.
    display->layersOn = 0;
    EXPECT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 1, 0, 0}), ERR_NOLAYERS);
}

TEST_F(LayerCommandsTest, ShowHideTranslateAndRemoveRepaintWhatChanged)
{
    Insert(0, 1, 10, 10, "a");
    Insert(0, 2, 20, 14, "b");
    // Names match whatever their case, so B hides b. Coordinates near 100000 are offsets: 100003
    // moves a down by 3, and 99990 moves b left by 10, from 20 to 10. Once a is removed, b is
    // layer 1 at 10,40, and the steps that showed it have undone the hiding.
    struct Step {
        const char *command;
        std::vector<libtest::Arg> args;
    } steps[] = {
        {"HideLayer", {"B", 7}},
        {"ShowLayer", {2}},
        {"ShowLayer", {1, POS_RIGHT, 100003}},
        {"TranslateLayer", {"a", -7, 5}},
        {"ShowLayer", {"b", 99990, 40}},
        {"RemoveLayer", {1}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.command);
        ASSERT_EQ(Call(s.command, s.args), 0);
        // Comparing after each step catches stale pixels at the command that left them, before a
        // later repaint can cover them.
        EXPECT_EQ(FirstDifference(), "");
    }
    ASSERT_EQ(CountLayers(bgpic), 1);
    EXPECT_EQ(Layer(1)->base->x, 10);
    EXPECT_EQ(Layer(1)->base->y, 40);
    EXPECT_FALSE(Layer(1)->hidden);
}

TEST_F(LayerCommandsTest, QueriesFindNamesAndTheTopLayerAtAPointHiddenOrNot)
{
    Insert(0, 1, 0, 0, "Sky");
    // Sky covers 0 to 19 by 0 to 11 and cloud 15 to 24 by 5 to 14. The point 16,6 lies in both and
    // answers cloud, the upper one, although it is hidden; 25,15 is one past cloud's last pixel
    // and answers nothing.
    Insert(0, 2, 15, 5, "cloud");
    ASSERT_EQ(Call("HideLayer", {2}), 0);
    const struct {
        int x, y;
        int index;
        const char *name;
    } points[] = {
        {16, 6, 2, "cloud"}, {14, 6, 1, "Sky"}, {24, 14, 2, "cloud"}, {25, 15, 0, ""}, {19, 11, 2, "cloud"}};
    for (const auto &p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        ASSERT_EQ(Call("GetLayerAtPos", {p.x, p.y}), 0);
        EXPECT_EQ(Number(1), p.index);
        EXPECT_EQ(String(2), p.name);
    }
    const struct {
        const char *name;
        int exists;
    } names[] = {{"sky", 1}, {"CLOUD", 1}, {"sun", 0}, {"", 0}};
    for (const auto &n : names) {
        ASSERT_EQ(Call("LayerExists", {n.name}), 0);
        EXPECT_EQ(Number(1), n.exists) << n.name;
    }
}

TEST_F(LayerCommandsTest, FreeLayersKeepsTheLookAndRemoveLayersShowsThePlainPicture)
{
    Insert(0, 1, 4, 4, "a");
    Insert(0, 2, 10, 8, "b");
    // Taken before the layers go: FreeLayers must empty the list without touching a pixel of this
    // picture.
    const std::vector<uint32_t> withLayers = Shown();
    ASSERT_EQ(Call("FreeLayers"), 0);
    EXPECT_EQ(CountLayers(bgpic), 0);
    EXPECT_EQ(Shown(), withLayers) << "the window changed";

    Insert(0, 2, 30, 20, "c");
    ASSERT_EQ(Call("RemoveLayers"), 0);
    EXPECT_EQ(CountLayers(bgpic), 0);
    EXPECT_EQ(FirstDifference(), "");
    // The whole window is compared, so the pixels FreeLayers left behind at 4,4 must go as well,
    // not just the area of c.
    EXPECT_EQ(Shown(), std::vector<uint32_t>(size_t(kWidth) * kHeight, 0x336699u));
}

TEST_F(LayerCommandsTest, EnableAndDisableLayersRefuseWhatWouldBreakThem)
{
    // This node lives on the stack of the test, so the picture must let go of it before the test
    // ends.
    OnScreenNode node{};
    struct Case {
        const char *name;
        const char *command;
        void (*set)(DisplayObject *, OnScreenNode *);
        ErrorCode code;
    } cases[] = {
        {"double buffered", "EnableLayers", [](DisplayObject *d, OnScreenNode *) { d->doubleBuffered = 1; },
         ERR_ENDDOUBLEBUFFER},
        {"double buffering suspended", "EnableLayers",
         [](DisplayObject *d, OnScreenNode *) { d->doubleBufferSuspended = 1; }, ERR_ENDDOUBLEBUFFER},
        {"a brush selected", "EnableLayers",
         [](DisplayObject *d, OnScreenNode *) { d->outputType = OUTPUT_BRUSH; }, ERR_LAYERSON},
        {"a sprite on screen", "EnableLayers",
         [](DisplayObject *d, OnScreenNode *n) { d->bgpic->onScreen = n; }, ERR_NOSPRITES},
        {"a picture selected", "DisableLayers",
         [](DisplayObject *d, OnScreenNode *) { d->outputType = OUTPUT_BGPIC; }, ERR_LAYERSON},
        {"layer scaling", "DisableLayers", [](DisplayObject *d, OnScreenNode *) { d->layerScale = 1; },
         ERR_NODISLAYERS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool enabling = std::string(c.command) == "EnableLayers";
        // Each command is called in the state where it has work to do, because EnableLayers on a
        // display that already has layers returns before the checks.
        display->layersOn = enabling ? 0 : 1;
        // The copy is made after layersOn is set and before the case changes a field, so writing
        // it back undoes just that change.
        const DisplayObject saved = *display;
        c.set(display, &node);
        EXPECT_EQ(Call(c.command), c.code);
        // A refused command must leave the switch as it was.
        EXPECT_EQ(display->layersOn, enabling ? 0 : 1);
        *display = saved;
        // The sprite list hangs on the picture, which the saved display record only points to, so
        // it has to be cleared separately.
        bgpic->onScreen = nullptr;
    }
    // Already on: nothing to refuse.
    display->layersOn = 1;
    // With layers off, the same node gives ERR_NOSPRITES in the cases above.
    bgpic->onScreen = &node;
    EXPECT_EQ(Call("EnableLayers"), 0);
    bgpic->onScreen = nullptr;

    Insert(0, 1, 0, 0, "a");
    ASSERT_EQ(Call("DisableLayers"), 0);
    EXPECT_EQ(display->layersOn, 0);
    EXPECT_EQ(CountLayers(bgpic), 1) << "the layers stay";
    // With layers off the list still holds its layer, but commands that work on layers refuse
    // until they are switched on again.
    EXPECT_EQ(Call("ShowLayer", {1}), ERR_NOLAYERS);
    EXPECT_EQ(Call("EnableLayers", {1}), ERR_TOOMANYARGS);
    ASSERT_EQ(Call("EnableLayers"), 0);
    EXPECT_EQ(display->layersOn, 1);
}

TEST_F(LayerCommandsTest, DumpLayersPrintsEveryLayerFromTheBottom)
{
    Insert(0, 1, 10, 5, "sky");
    // Called directly rather than through Insert, which would assign a name; the dump has to show
    // a layer without one.
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 2, 30, 8}), 0);
    ASSERT_EQ(Call("HideLayer", {2}), 0);
    vxLayer *a = Layer(1), *b = Layer(2);
    char expected[1024];
    // The pointers are printed with the same %p here as in the expected dump, whose form differs
    // between platforms. The hidden layer is listed too, with Visible 0.
    std::snprintf(expected, sizeof expected,
                  "LAYER SYSTEM INFO - BGPIC: %d (%p)\nsizeof(vxLayer): %d\nLayers: 2\n"
                  "(1) BRUSH #1 (%p / \"sky\") - X: 10 (10) - Y: 5 (5) - Width: 20 (20) - Height: 12 (12) - "
                  "Visible: 1\n"
                  "(2) BRUSH #2 (%p / \"\") - X: 30 (30) - Y: 8 (8) - Width: 10 (10) - Height: 10 (10) - "
                  "Visible: 0\n",
                  bgpic->header.id, bgpic->header.handle, int(sizeof(vxLayer)), a->source.handle,
                  b->source.handle);
    for (int mode : {0, 2}) {
        testing::internal::CaptureStdout();
        ASSERT_EQ(Call("DumpLayers", {mode}), 0);
        // Text still waiting in the stdio buffer has to reach the captured stream before that is
        // read.
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << "mode " << mode;
    }
}

} // namespace
} // namespace outputtest

namespace outputtest
{
namespace
{

// An index that is no number names no layer: the command answers the range error in the call
// form that hands codes back, as for an index past the last, instead of ending the script.
TEST_F(LayerCommandsTest, AnIndexThatIsNoNumberIsOutOfRangeAndAnswered)
{
    Insert(0, 1, 10, 10, "a");
    // All three are valid script numbers, so they pass as arguments and reach the conversion to an
    // index.
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *command;
        std::vector<Arg> args;
    } cases[] = {
        {"SelectLayer", {nan}}, {"SelectLayer", {inf}},   {"SelectLayer", {-inf}},
        {"HideLayer", {nan}},   {"GetLayerStyle", {nan}}, {"SetLayerLight", {inf, 0xFF0000, 10}},
    };
    for (const auto &c : cases) {
        // The same command occurs several times in the table; the distance from its start gives
        // the number of the case.
        SCOPED_TRACE(c.command + std::string(" #") + std::to_string(&c - cases));
        // In this form the command itself succeeds and hands its error code back as the first
        // result.
        ASSERT_EQ(CallErrorForm(c.command, c.args), 0) << "raised past the call form";
        EXPECT_EQ(Number(1), ERR_LAYERRANGE);
    }
    EXPECT_EQ(Layer(1)->name, std::string("a"));
}

TEST_F(LayerCommandsTest, SelectLayerDrawsIntoThatLayersOwnCopyOfItsBrush)
{
    Insert(0, 1, 10, 10, "a");
    Insert(0, 1, 50, 10, "b");
    // Kept from before the drawing, as both layers start out showing brush 1 and the script's
    // brush must not change with them.
    const Image before = BrushColours(1);
    // Until EndSelect, output goes into layer a, so the position 4,1 below counts from the layer's
    // corner and not from the window's.
    ASSERT_EQ(Call("SelectLayer", {"a"}), 0);
    ASSERT_EQ(Call("DisplayBrush", {2, 4, 1}), 0);
    ASSERT_EQ(Call("EndSelect"), 0);

    EXPECT_EQ(BrushColours(1).argb, before.argb) << "the script's brush changed";
    // Layer a now refers to a record of its own, while layer b still names brush 1 by its id.
    EXPECT_NE(Layer(1)->source.handle, nullptr) << "the layer still shows the script's brush";
    EXPECT_EQ(Layer(2)->source.id, 1);
    const Image drawn = PatternImage(10, 10, 2);
    // Layer at 10, brush drawn at 4, pixel 3 within it: window x 17 must show the drawn brush. The
    // pixel at 19,11 lies outside the drawn 10 by 10 and keeps the old pattern. The pixel at 7,3
    // lies inside it, but is read from layer b, which must not have changed.
    EXPECT_EQ(StorePixel(display, 10 + 4 + 3, 10 + 1 + 2), drawn.At(3, 2) & 0xFFFFFF);
    EXPECT_EQ(StorePixel(display, 10 + 19, 10 + 11), before.At(19, 11) & 0xFFFFFF);
    EXPECT_EQ(StorePixel(display, 50 + 7, 10 + 3), before.At(7, 3) & 0xFFFFFF);
    EXPECT_EQ(FirstDifference(), "");

    EXPECT_EQ(Call("SelectLayer", {3}), ERR_LAYERRANGE);
    EXPECT_EQ(Call("SelectLayer", {1, 0, 2}), ERR_NOANMLAYER);
}

} // namespace
} // namespace outputtest

namespace outputtest
{
namespace
{

TEST_F(LayerCommandsTest, CreateLayerShowsANewDetachedBrushOfOneColour)
{
    const struct {
        const char *name;
        libtest::Arg options;
        ErrorCode code;
        uint32_t shown; // at the layer's middle; 0x336699 the background
    } cases[] = {
        {"colour", Fields({{"color", 0xFF2010}}), 0, 0xFF2010},
        {"no options", libtest::nil, 0, 0x000000},
        {"alpha channel", Fields({{"color", 0x00FF00}, {"alphachannel", 1}}), 0, 0x00FF00},
        {"clear mask", Fields({{"color", 0x00FF00}, {"mask", 1}, {"clear", 1}}), 0, 0x336699},
        {"clear alpha channel", Fields({{"alphachannel", 1}, {"clear", 1}}), 0, 0x336699},
        {"mask and alpha channel", Fields({{"mask", 1}, {"alphachannel", 1}}), ERR_WRONGUSAGE, 0x336699},
        {"negative frames", Fields({{"frames", -1}}), ERR_WRONGUSAGE, 0x336699},
        // A layer of a new detached anim, showing its first frame.
        {"frames", Fields({{"frames", 3}, {"mask", 1}}), 0, 0x000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FreeAllLayers(state, bgpic, 1, 0);
        // Each case starts from the bare background; otherwise the pixel read below could still
        // hold the colour of the case before.
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        EXPECT_EQ(Call("CreateLayer", {20, 10, 16, 8, c.options}), c.code);
        // The layer covers 20 to 35 by 10 to 17, so 28,14 is its middle. Cleared and refused
        // layers both let the background through there.
        EXPECT_EQ(StorePixel(display, 28, 14), c.shown);
        EXPECT_EQ(FirstDifference(), "");
        EXPECT_EQ(CountLayers(bgpic), c.code ? 0 : 1);
        // With frames the layer shows an anim, not a brush.
        if (c.code || Layer(1)->kind == OBJ_ANIM) continue;
        BrushRecord *brush = nullptr;
        ASSERT_EQ(GetBrush(state, Layer(1)->source, &brush, OBJLOOKUP_DETACHED), 0);
        EXPECT_EQ(brush->detached, 1) << "the brush outlives its layer";
        EXPECT_EQ(brush->width, 16);
    }
    EXPECT_EQ(Call("CreateLayer", {0, 0, 0, 8}), ERR_BADDIMENSIONS);
}

} // namespace
} // namespace outputtest

namespace outputtest
{
namespace
{

TEST_F(LayerCommandsTest, GetAttributeAnswersForLayersByIndexOrName)
{
    // Puts GetAttribute among the script's globals under its lower-case name, so that Call can
    // reach it; lua_settable takes both the key and the function off the stack.
    lua_pushstring(state, "getattribute");
    VmPushCClosure(state, GetAttributeCommand, 0);
    lua_settable(state, VM_GLOBALSINDEX);
    Insert(0, 1, 10, 5, "sky");
    Insert(0, 2, 30, 8, "cloud");
    ASSERT_EQ(Call("HideLayer", {"cloud"}), 0);
    // The layer is given by index or by name in either case. A failure depends on which was used:
    // index 3 of two layers is out of range, while an unknown name is not found.
    const struct {
        libtest::Arg layer;
        int attribute;
        ErrorCode code;
        double number;
        const char *text; // for text answers
    } cases[] = {
        {"sky", ATTRWIDTH, 0, 20, nullptr},
        {"SKY", ATTRHEIGHT, 0, 12, nullptr},
        {1, ATTRXPOS, 0, 10, nullptr},
        {1, ATTRYPOS, 0, 5, nullptr},
        {2, ATTRRAWXPOS, 0, 30, nullptr},
        {2, ATTRRAWWIDTH, 0, 10, nullptr},
        {2, ATTRLAYERS, 0, 2, nullptr},
        {2, ATTRTYPE, 0, OBJ_BRUSH, nullptr},
        {1, ATTRVISIBLE, 0, 1, nullptr},
        {"cloud", ATTRVISIBLE, 0, 0, nullptr},
        {"cloud", ATTRZPOS, 0, 2, nullptr},
        {2, ATTRLAYERID, 0, 0, "cloud"},
        {1, ATTRGROUP, 0, 0, ""},
        {1, ATTRID, 0, 1, nullptr},
        {1, ATTRNUMFRAMES, ERR_NOANMLAYER, 0, nullptr},
        {1, ATTRPLAYING, ERR_BADLAYERTYPE, 0, nullptr},
        {1, ATTRTEXT, ERR_NOTXTLAYER, 0, nullptr},
        {1, ATTRFONTSIZE, ERR_NOTXTLAYER, 0, nullptr},
        {1, ATTRCOUNT, ERR_UNKNOWNATTR, 0, nullptr},
        {1, ATTRHASMASK, ERR_UNKNOWNATTR, 0, nullptr},
        {3, ATTRWIDTH, ERR_LAYERRANGE, 0, nullptr},
        {"sun", ATTRWIDTH, ERR_FINDLAYER, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attribute);
        ASSERT_EQ(Call("GetAttribute", {ATTRKIND_LAYER, c.layer, c.attribute}), c.code);
        // A refused question leaves no result to read.
        if (c.code) continue;
        if (c.text)
            EXPECT_EQ(String(1), c.text);
        else
            EXPECT_EQ(Number(1), c.number);
    }
    // The layer count can be asked of the display as well and must agree with the answer for a
    // layer.
    ASSERT_EQ(Call("GetAttribute", {OBJ_DISPLAY, display->header.id, ATTRLAYERS}), 0);
    EXPECT_EQ(Number(1), 2);
}

} // namespace
} // namespace outputtest

namespace outputtest
{
namespace
{

TEST_F(LayerCommandsTest, UndoRemovesTheNthMostRecentLayerOfAnObject)
{
    Insert(0, 1, 0, 0, "a");
    Insert(0, 2, 4, 4, "b");
    Insert(0, 1, 8, 8, "c");
    Insert(0, 1, 12, 12, "d");
    // Counting goes down from the top among layers of the same object. Brush 1 has a, c and d, so
    // 2 removes c; without a number the newest, d, goes. An object without layers is no error and
    // changes nothing.
    const struct {
        std::vector<libtest::Arg> args;
        const char *names;
    } steps[] = {
        {{OBJ_BRUSH, 1, 2}, "abd"},                              // the second most recent of brush 1
        {{OBJ_BRUSH, 9}, "abd"},                                 // nothing of brush 9
        {{OBJ_BRUSH, 1}, "ab"},      {{OBJ_BRUSHPART, 2}, "ab"}, // another kind
        {{OBJ_BRUSH, 2, 0, 1}, "a"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.names);
        ASSERT_EQ(Call("Undo", s.args), 0);
        EXPECT_EQ(Names(), s.names);
    }
    // The removed layer b stood at 4,4, so that is the first stale pixel. The first seven
    // characters keep the position and leave out what follows it.
    EXPECT_EQ(FirstDifference().substr(0, 7), "at 4,4 ") << "flag 1 leaves the area unpainted";
}

} // namespace
} // namespace outputtest
