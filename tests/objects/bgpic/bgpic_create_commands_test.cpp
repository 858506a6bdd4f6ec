// The picture-making commands: gradients as the renderer draws them and every gradient
// argument error, textures tiled from any brush, a loaded picture over its fill as
// ImageMagick composes it, conversions between brushes and pictures, and the gradient keys
// written and read back.
#include "objects/layer/layer_fixture.h"

#include "support/player_test_support.h"
#include "support/xvfb_children.h"

#include "gfx/blit/blit.h"
#include "gfx/draw/gradient.h"
#include "gfx/graphics/attributes.h"
#include "objects/bgpic/bgpic_commands.h"
#include "objects/bgpic/bgpic_create_commands.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_commands.h"
#include "objects/image_objects.h"
#include "plugins/plugins.h"

#include <algorithm>
#include <cstdlib>

namespace layertest
{
namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::List;
using libtest::nil;

// A list of n colour stops, evenly spread.
Arg Stops(int n)
{
    // The closure takes n by value because it runs later, when the argument is pushed for the
    // call. Colours go to the even indices from 0 and positions to the odd ones, so n = 3 gives 0,
    // 0, 0x010203, 0.5, 0x020406, 1. A single stop gets position 0, which avoids dividing by zero.
    return Arg(std::function<void(VmState *)>([n](VmState *s) {
        lua_newtable(s);
        for (int i = 0; i < n; ++i) {
            lua_pushnumber(s, 0x010203 * i);
            VmRawSetIndex(s, -2, 2 * i);
            lua_pushnumber(s, n > 1 ? double(i) / (n - 1) : 0);
            VmRawSetIndex(s, -2, 2 * i + 1);
        }
    }));
}

// Adds the picture and brush commands to the layer fixture and keeps the numbers of the pictures
// made, so that TearDown can free them. A test that makes a numbered picture should fetch it with
// Picture or add its number to made_ itself.
class BGPicCreateTest : public LayerTest
{
  protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        ASSERT_EQ(InitBGPicLibrary(state), 0);
        ASSERT_EQ(InitBrushLibrary(state), 0);
    }
    void TearDown() override
    {
        // Layers go first because they may show the pictures and brushes freed after them.
        for (DisplayObject *d : displays_)
            if (d->bgpic) FreeAllLayers(state, d->bgpic, 1, 0);
        // A number can be listed more than once, since Picture adds it on each call. The result is
        // ignored, so a second attempt on a freed number does not fail the test.
        for (int number : made_)
            FreeBGPicIfUnused(state, ObjectId{number, nullptr}, 0);
        FreeAllBrushes(state);
        LayerTest::TearDown();
    }
    // Looks the picture up and also books it for TearDown. The number is recorded before the
    // lookup, so a failed lookup gives a test failure and null but still leaves the number listed.
    BGPicRecord *Picture(int number)
    {
        made_.push_back(number);
        BGPicRecord *record = nullptr;
        EXPECT_EQ(GetBGPic(state, ObjectId{number, nullptr}, &record, 0), 0);
        return record;
    }

    std::vector<int> made_;
    playertest::TempDir dir_;
};

TEST_F(BGPicCreateTest, GradientPicturesAreWhatTheRendererDrawsForTheirStyle)
{
    struct Case {
        const char *name;
        std::vector<Arg> args;
        GradientSpec spec; // type, colours, stops, angle and centre as the renderer gets them
    };
    // Each expected spec starts from the renderer's defaults, and the later two are copies of this
    // one, so fields that a case does not set keep the same values throughout.
    GradientSpec vertical{};
    InitGradientDefaults(&vertical, 0);
    // The matching call passes no angle, so the 90 here is what the command has to supply by
    // itself for type 1.
    vertical.type = LINEAR, vertical.startColour = 0xFF0000, vertical.endColour = 0x0000FF,
    vertical.angle = 90;
    GradientSpec conical = vertical;
    conical.type = CONICAL, conical.angle = 30, conical.centreX = 0.25, conical.centreY = 0.75;
    conical.stopCount = 3;
    conical.stops[0] = {0x000000, 0}, conical.stops[1] = {0x00FF00, 0.5}, conical.stops[2] = {0xFFFFFF, 1};
    GradientSpec radial = vertical;
    // The call passes 77 as the angle, while the expected spec has 0. The pictures can match only
    // if the radial style takes no notice of the angle.
    radial.type = RADIAL, radial.angle = 0, radial.balance = 0.2;
    const std::vector<Case> cases = {
        {"type 1 is linear at 90 degrees", {1, 1, 0xFF0000, 0x0000FF, 40, 24}, vertical},
        {"conical with stops and a centre",
         {2, CONICAL, 0xFF0000, 0x0000FF, 40, 24, 30,
          Fields(
              {{"centerx", 0.25}, {"centery", 0.75}, {"colors", List({0, 0, 0x00FF00, 0.5, 0xFFFFFF, 1})}})},
         conical},
        {"radial reads no angle",
         {3, RADIAL, 0xFF0000, 0x0000FF, 40, 24, 77, Fields({{"balance", 0.2}})},
         radial},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Call("CreateGradientBGPic", c.args), 0);
        // The first argument of each case is the picture's number, which leads back to the record
        // the command made.
        const int number = static_cast<int>(c.args[0].number);
        BGPicRecord *picture = Picture(number);
        ASSERT_EQ(picture->unscaledWidth, 40);
        EXPECT_EQ(picture->fill.fillStyle, FILLGRADIENT);
        // The reference is drawn straight from the spec, so equal pixels mean that the command
        // handed the renderer the same settings.
        BitMap *reference = NewBitMap(40, 24, 0, nullptr);
        DrawGradient(reference, 0, 0, 40, 24, &c.spec);
        EXPECT_EQ(Pixels(picture->initialBitMap, 40, 24), Pixels(reference, 40, 24));
        DisposeBitMap(reference);
    }
    // Without a size the current picture's is taken.
    ASSERT_EQ(Call("CreateRainbowBGPic", {4, 0, 0x112233, 0x445566}), 0);
    // Neither width nor height was passed, so the new picture must have the size of the one on the
    // display.
    EXPECT_EQ(Picture(4)->unscaledWidth, kWidth);
    EXPECT_EQ(Picture(4)->unscaledHeight, kHeight);
}

TEST_F(BGPicCreateTest, EveryGradientArgumentErrorHasItsCode)
{
    struct Case {
        const char *name;
        std::vector<Arg> args;
        ErrorCode code;
    };
    // Wraps a stop list in the options table under "colors", the key the command reads.
    auto colours = [](Arg list) { return Fields({{"colors", list}}); };
    // The first two cases pin the limit from both sides: 64 stops pass and 65 do not. The lists
    // hold colour and position in turn, so two entries are one stop, and three entries end after
    // the second stop's colour with its position missing.
    const std::vector<Case> cases = {
        {"64 stops are accepted", {1, LINEAR, 0, 0, 8, 8, 0, colours(Stops(64))}, 0},
        {"65 stops are too many", {1, LINEAR, 0, 0, 8, 8, 0, colours(Stops(65))}, ERR_INTERNAL},
        {"one stop", {1, LINEAR, 0, 0, 8, 8, 0, colours(List({0xFF, 0.5}))}, ERR_WRONGUSAGE},
        {"a stop without its position",
         {1, LINEAR, 0, 0, 8, 8, 0, colours(List({0xFF, 0, 0x00}))},
         ERR_MISSINGPARAMTR},
        {"a colour that is no number",
         {1, LINEAR, 0, 0, 8, 8, 0, colours(List({"red", 0, 0, 1}))},
         ERR_NUMTABLEARG},
        {"a position that is no number",
         {1, LINEAR, 0, 0, 8, 8, 0, colours(List({0, "x", 0, 1}))},
         ERR_NUMTABLEARG},
        {"a position beyond 1", {1, LINEAR, 0, 0, 8, 8, 0, colours(List({0, 0, 0, 1.5}))}, ERR_WRONGUSAGE},
        {"a centre beyond 1", {1, RADIAL, 0, 0, 8, 8, 0, Fields({{"centerx", 2}})}, ERR_WRONGUSAGE},
        {"a negative border", {1, CONICAL, 0, 0, 8, 8, 0, Fields({{"border", -0.1}})}, ERR_WRONGUSAGE},
        {"an unknown style", {1, 9, 0, 0, 8, 8}, ERR_WRONGUSAGE},
        {"no table after the angle", {1, LINEAR, 0, 0, 8, 8, 0, 5}, ERR_TABEXPECTED},
        {"zero width", {1, LINEAR, 0, 0, 0, 8}, ERR_BADDIMENSIONS},
        {"negative height", {1, LINEAR, 0, 0, 8, -2}, ERR_BADDIMENSIONS},
        {"too few arguments", {1, LINEAR, 0}, ERR_MISSINGPARAMTR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call("CreateGradientBGPic", c.args), c.code);
    }
    // Among the cases above the one with 64 stops succeeds and makes picture 1. It was never
    // fetched through Picture, so its number is booked here by hand.
    made_.push_back(1);
    // A zero width gives ERR_WRONGUSAGE here, unlike the gradient and texture commands, which
    // answer ERR_BADDIMENSIONS.
    EXPECT_EQ(Call("CreateBGPic", {2, 0, 5}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreateTexturedBGPic", {2, 55, 8, 8}), ERR_FINDBRUSH);
    // Brush 55 does not exist in this call either, yet the size is what gets reported: the
    // dimensions are checked before the brush is looked up.
    EXPECT_EQ(Call("CreateTexturedBGPic", {2, 55, 0, 8}), ERR_BADDIMENSIONS);
}

TEST_F(BGPicCreateTest, PlainAndTexturedPicturesAndTheirConversions)
{
    // With nil for the number the command returns a handle as light userdata, and the picture is
    // then found by that handle with number 0.
    ASSERT_EQ(Call("CreateBGPic", {nil, 5, 3}), 0);
    ASSERT_EQ(lua_type(state, 1), VM_TLIGHTUSERDATA);
    BGPicRecord *black = nullptr;
    ASSERT_EQ(GetBGPic(state, ObjectId{0, VmToUserdata(state, 1)}, &black, 0), 0);
    EXPECT_EQ(Pixels(black->initialBitMap, 5, 3), std::vector<uint32_t>(15, 0));

    // A texture from a brush that the script made, tiled from an offset.
    ASSERT_EQ(Call("CreateBrush", {7, 3, 2, 0x102030}), 0);
    BrushRecord *brush = nullptr;
    ASSERT_EQ(GetBrush(state, ObjectId{7, nullptr}, &brush, 0), 0);
    // A single odd pixel in the 3x2 brush makes the tile's position visible. With one flat colour
    // a wrong offset would go unnoticed.
    WriteBitMapPixel(brush->bitmap, 1, 1, 0xFFFFFF, 0);
    ASSERT_EQ(Call("CreateTexturedBGPic", {2, 7, 9, 5, 1, 1}), 0);
    BGPicRecord *textured = Picture(2);
    BitMap *reference = NewBitMap(9, 5, 0, nullptr);
    // The reference is tiled directly from the brush's bitmap with the same offset of 1,1 that the
    // command was given.
    TileBitMap(reference, 0, 0, 9, 5, brush->bitmap, 1, 1, 3, 2, 0, 0);
    const std::vector<uint32_t> tiled = Pixels(reference, 9, 5);
    DisposeBitMap(reference);
    EXPECT_EQ(Pixels(textured->initialBitMap, 9, 5), tiled);
    // The offset brings the white pixel into 3 of the 9 columns and 3 of the 5 rows, which makes
    // 9. Without an offset it would fall on rows 1 and 3 only and give 6.
    EXPECT_EQ(std::count(tiled.begin(), tiled.end(), 0xFFFFFFu), 9)
        << "one white pixel in each whole or cut tile";
    EXPECT_EQ(textured->fill.fillStyle, FILLTEXTURE);
    EXPECT_NE(textured->fill.textureBitMap, nullptr);

    // Picture to brush and back keeps the pixels.
    ASSERT_EQ(Call("BGPicToBrush", {2, 8}), 0);
    ASSERT_EQ(Call("BrushToBGPic", {8, 3}), 0);
    EXPECT_EQ(Pixels(Picture(3)->initialBitMap, 9, 5), tiled);
    // The flags are set by hand on a raster brush just to reach the refusal. They are cleared
    // again afterwards, so that TearDown frees the brush as the raster brush it is.
    brush->vector = brush->transformed = 1;
    EXPECT_EQ(Call("BrushToBGPic", {7, 4}), ERR_TFVBRUSHBGPIC);
    brush->vector = brush->transformed = 0;
}

TEST_F(BGPicCreateTest, ALoadedPictureShowsItsFillBehindItsTransparentParts)
{
    const std::string file = dir_.File("holes.png"), composed = dir_.File("composed.png");
    // The picture holds all three kinds of pixel: fully transparent ground, a rectangle at 60% and
    // an opaque one, so the fill has to show fully, partly and not at all.
    ASSERT_EQ(
        vxtest::Shell("convert-im6.q16 -size 16x12 xc:none -fill 'rgba(200,40,10,0.6)' -draw 'rectangle 2,2 "
                      "9,7' -fill '#3050a0' -draw 'rectangle 10,3 14,10' PNG32:'" +
                      file + "'"),
        0);
    // ImageMagick lays the same file over solid green, the colour that the load below uses as its
    // fill.
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 -size 16x12 xc:'#00ff00' '" + file + "' -composite PNG24:'" +
                            composed + "'"),
              0);
    ASSERT_EQ(Call("LoadBGPic",
                   {1, file, Fields({{"loadalpha", 1}, {"fillstyle", FILLCOLOR}, {"fillcolor", 0x00FF00}})}),
              0);
    BGPicRecord *picture = Picture(1);
    // The fill is already blended into the bitmap, so the picture must keep neither a mask nor an
    // alpha channel.
    EXPECT_EQ(picture->initialMask, nullptr);
    EXPECT_EQ(picture->initialAlpha, nullptr);
    // The reference is loaded by the same command, so both sides are read by the same code and
    // differ just in who did the blending.
    ASSERT_EQ(Call("LoadBGPic", {2, composed}), 0);
    const std::vector<uint32_t> got = Pixels(picture->initialBitMap, 16, 12);
    const std::vector<uint32_t> want = Pixels(Picture(2)->initialBitMap, 16, 12);
    // Counts colour channels, not pixels, that differ by more than 1. A difference of 1 is allowed
    // because the two blends may round differently. The first three are reported in detail and the
    // rest are just counted.
    int off = 0;
    for (size_t i = 0; i < got.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(int((got[i] >> shift) & 0xFF) - int((want[i] >> shift) & 0xFF)) > 1 && off++ < 3)
                ADD_FAILURE() << "pixel " << i << std::hex << ": " << got[i] << " for " << want[i];
    EXPECT_EQ(off, 0);

    // A transparency of 0 still counts as given, so together with loadalpha it is refused. Picture
    // 3 is not made by these calls, which is why it is not booked for TearDown.
    EXPECT_EQ(Call("LoadBGPic", {3, file, Fields({{"loadalpha", 1}, {"transparency", 0}})}), ERR_MASKNALPHA);
    EXPECT_EQ(Call("LoadBGPic", {3, file, Fields({{"loadalpha", 1}, {"loadtransparency", 1}})}),
              ERR_WRONGUSAGE);
    EXPECT_EQ(Call("LoadBGPic", {3, file, Fields({{"fillstyle", 9}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("LoadBGPic", {3, file, nil, 5}), ERR_TABEXPECTED);
}

TEST_F(BGPicCreateTest, GradientKeysWrittenAreReadBackTheSame)
{
    GradientSpec written{};
    InitGradientDefaults(&written, 0);
    written.type = CONICAL, written.startColour = 0x123456, written.endColour = 0xABCDEF, written.angle = 45;
    // These fractions are exact in binary, so the values read back can be compared for equality
    // without a tolerance.
    written.centreX = 0.125, written.centreY = 0.875, written.balance = 0.25, written.border = 0.5;
    written.stopCount = 2;
    written.stops[0] = {0x111111, 0.25}, written.stops[1] = {0x222222, 0.75};
    // Emptying the stack puts the new table at index 1, where ParseGradientTags is told to look
    // for it.
    lua_settop(state, 0);
    lua_newtable(state);
    StoreGradientFields(state, "gradient", &written);
    // Starts zeroed and without the defaults, so the values compared below cannot be left over
    // from the written spec.
    GradientSpec read{};
    ASSERT_EQ(ParseGradientTags(state, 1, &read, 0, 1), 0);
    EXPECT_EQ(read.type, written.type);
    EXPECT_EQ(read.startColour, written.startColour);
    EXPECT_EQ(read.endColour, written.endColour);
    EXPECT_EQ(read.angle, written.angle);
    EXPECT_EQ(read.centreX, written.centreX);
    EXPECT_EQ(read.centreY, written.centreY);
    EXPECT_EQ(read.balance, written.balance);
    EXPECT_EQ(read.border, written.border);
    ASSERT_EQ(read.stopCount, 2);
    EXPECT_EQ(read.stops[1].colour, 0x222222u);
    EXPECT_EQ(read.stops[1].position, 0.75);
}

TEST_F(BGPicCreateTest, GetAttributeNamesThePicturesLoaderAndItsSprites)
{
    ASSERT_EQ(Call("CreateBGPic", {3, 6, 4}), 0);
    // Attributes are answered through a table of functions per object type: find turns an id into
    // an object, and answer pushes the value and returns how many results it pushed.
    const AttributeKind *kind = FindAttributeKind(OBJ_BGPIC);
    ASSERT_NE(kind, nullptr);
    void *object = nullptr;
    ASSERT_EQ(kind->find(ObjectId{3, nullptr}, &object), 0);
    // A picture without a loader answers "inbuilt", and a set loader answers with its own name.
    const struct {
        const PluginInfo *loader;
        const char *name;
    } cases[] = {{nullptr, "inbuilt"}, {NativeLoader(), "native"}};
    for (const auto &c : cases) {
        Picture(3)->loader = const_cast<PluginInfo *>(c.loader);
        // The stack is emptied before each question so that the answer lies at index 1.
        lua_settop(state, 0);
        ASSERT_EQ(kind->answer(state, object, ATTRLOADER, 0), 1);
        EXPECT_STREQ(VmToString(state, 1), c.name);
    }
    // Takes back the loader that the loop set by hand, so that the picture is freed in the state
    // in which it was created.
    Picture(3)->loader = nullptr;
    lua_settop(state, 0);
    ASSERT_EQ(kind->answer(state, object, ATTRSPRITES, 0), 1);
    EXPECT_EQ(lua_tonumber(state, 1), 0);
}

} // namespace
} // namespace layertest
