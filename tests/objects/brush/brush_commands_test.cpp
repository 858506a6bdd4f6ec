// The brush commands on a live display with layers: files loaded and cut as ImageMagick
// cuts them, the planes CreateBrush makes, brushes that layers show surviving a free, a
// replacement or a scale, and every refusal with its code.
#include "objects/layer/layer_fixture.h"

#include "support/player_test_support.h"
#include "support/xvfb_children.h"

#include "display/displays/displays.h"
#include "gfx/blit/blit.h"
#include "gfx/codecs/image_files.h"
#include "gfx/graphics/attributes.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/matrix.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/attributes.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_commands.h"
#include "plugins/plugins.h"

#include <fstream>
#include <iterator>

namespace layertest
{
namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::nil;

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty vector and no
// error, so callers have to check the size.
std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The part of the file as ImageMagick cuts it: ARGB words.
std::vector<uint32_t> Cropped(const std::string &file, int x, int y, int width, int height)
{
    // The raw pixels are written next to the source file, and a later crop of the same file
    // overwrites them.
    const std::string raw = file + ".crop.raw";
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" +
                                 std::to_string(x) + "+" + std::to_string(y);
    // After the crop, +repage drops the offset that ImageMagick would otherwise keep. Depth 8 with
    // rgba gives four bytes per pixel and no header. If the command fails the result is empty,
    // which the callers notice by its size.
    if (vxtest::Shell("convert-im6.q16 '" + file + "' -crop " + geometry + " +repage -depth 8 rgba:'" + raw +
                      "'") != 0)
        return {};
    const std::vector<uint8_t> bytes = ReadBytes(raw);
    std::vector<uint32_t> argb(bytes.size() / 4);
    // Reorders the file's R, G, B, A bytes into one word with alpha on top: 10 20 30 FF becomes
    // 0xFF102030. The bytes are widened to unsigned before the shift, because shifting a promoted
    // int by 24 could run into the sign bit.
    for (size_t i = 0; i < argb.size(); i++)
        argb[i] = uint32_t{bytes[4 * i + 3]} << 24 | uint32_t{bytes[4 * i]} << 16 |
                  uint32_t{bytes[4 * i + 1]} << 8 | bytes[4 * i + 2];
    return argb;
}

// The alpha plane has one byte per pixel. Rows are stepped by the plane's own bytes per row, which
// may be more than the width. Coordinates are not checked, so the caller must stay inside the
// plane.
uint8_t AlphaAt(BitMap *alpha, int x, int y)
{
    const auto *data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
    const auto bytesPerRow = static_cast<int>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
    return data[y * bytesPerRow + x];
}

// The mask has one bit per pixel with the leftmost pixel in the highest bit. For x = 10 that is
// byte 1 of the row, shifted right by 7 - 2 = 5. A set bit means that the pixel is shown.
bool MaskAt(BitMap *mask, int x, int y)
{
    const auto *data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
    const auto bytesPerRow = static_cast<int>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
    return (data[y * bytesPerRow + x / 8] >> (7 - x % 8)) & 1;
}

// Runs the brush commands beside layers that can show brushes. Its helpers fetch brushes, put them
// into layers and make picture files with known contents in a temporary directory.
class BrushCommandsTest : public LayerTest
{
  protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        ASSERT_EQ(InitBrushLibrary(state), 0);
    }
    void TearDown() override
    {
        // Layers are removed first because they refer to brushes, and the brushes are then freed
        // in one go. Tests can therefore leave both behind.
        for (DisplayObject *d : displays_)
            if (d->bgpic) FreeAllLayers(state, d->bgpic, 1, 0);
        FreeAllBrushes(state);
        LayerTest::TearDown();
    }

    // The default flags also accept hardware and detached brushes, so a test can still reach a
    // brush whose state it has changed. A failed lookup is recorded and returns null, and the test
    // runs on.
    BrushRecord *Brush(const ObjectId &id, int flags = OBJLOOKUP_HARDWARE_OK | OBJLOOKUP_DETACHED)
    {
        BrushRecord *brush = nullptr;
        EXPECT_EQ(GetBrush(state, id, &brush, flags), 0);
        return brush;
    }
    BrushRecord *Brush(int number) { return Brush(ObjectId{number, nullptr}); }

    // A layer that shows the brush with that number.
    vxLayer *ShowBrush(int number, int x, int y)
    {
        // The layer takes the brush's own size, so it is drawn unscaled and a test can tell which
        // pixels it covers from x, y and the brush size.
        BrushRecord *brush = Brush(number);
        const ObjectId id{number, nullptr};
        vxLayer *layer = nullptr;
        EXPECT_EQ(AddImageLayer(state, OBJ_BRUSH, &id, 0, 0, x, y, brush->width, brush->height, nullptr,
                                nullptr, nullptr, nullptr, nullptr, -1, 0, &layer),
                  0);
        return layer;
    }

    // A 24x16 picture whose red runs over the columns, green over the rows, with an alpha
    // channel from 20% at the left to opaque at the right.
    std::string AlphaPicture()
    {
        // Red depends on the column and green on the row, so neighbouring pixels differ and a
        // rectangle cut one pixel off is noticed. Alpha starts at 0.2, which is 51 of 255.
        const std::string file = dir_.File("ramp.png");
        EXPECT_EQ(vxtest::Shell("convert-im6.q16 -size 24x16 xc:black -alpha set -channel R -fx 'i/w' "
                                "-channel G -fx 'j/h' -channel B -fx '(i+j)/40' -channel A -fx '0.2+0.8*i/w' "
                                "+channel PNG32:'" +
                                file + "'"),
                  0);
        return file;
    }

    // An 8x8 magenta picture with a dark square at 2,2 to 5,5, no alpha channel.
    std::string KeyPicture()
    {
        // The square differs from the border in all channels, so the key colour alone decides what
        // the mask hides. It covers 4x4 pixels.
        const std::string file = dir_.File("key.png");
        EXPECT_EQ(
            vxtest::Shell("convert-im6.q16 -size 8x8 xc:'#ff00ff' -fill '#112233' -draw 'rectangle 2,2 5,5' "
                          "PNG24:'" +
                          file + "'"),
            0);
        return file;
    }

    playertest::TempDir dir_;
};

TEST_F(BrushCommandsTest, LoadBrushKeepsTheRectangleWithAlphaAsAskedAndCutsItToThePicture)
{
    const std::string file = AlphaPicture();
    // Each case gives the options for the load, the rectangle that must come out of it, and where
    // the expected alpha values come from.
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, Arg>> options;
        int x, y, width, height; // the part expected
        int alpha; // 0 none, 1 the file's, 2 the file's scaled by globalalpha, 3 all globalalpha
        int globalAlpha;
    };
    // Rectangles are cut to the 24x16 picture: x 10 with width 100 leaves 24 - 10 = 14 columns. A
    // size that is not given runs to the edge, so y 4 without a height leaves 16 - 4 = 12 rows.
    const std::vector<Case> cases = {
        {"whole picture", {}, 0, 0, 24, 16, 0, 0},
        {"rectangle", {{"x", 3}, {"y", 2}, {"width", 10}, {"height", 8}}, 3, 2, 10, 8, 0, 0},
        {"width cut to the picture", {{"x", 10}, {"width", 100}}, 10, 0, 14, 16, 0, 0},
        {"loadalpha in a rectangle", {{"loadalpha", 1}, {"x", 5}, {"y", 4}, {"width", 9}}, 5, 4, 9, 12, 1, 0},
        {"loadalpha scaled by globalalpha", {{"loadalpha", 1}, {"globalalpha", 128}}, 0, 0, 24, 16, 2, 128},
        {"globalalpha alone", {{"globalalpha", 100}, {"y", 6}}, 0, 6, 24, 10, 3, 100},
        {"globalalpha clamped", {{"globalalpha", 999}}, 0, 0, 24, 16, 3, 255},
    };
    int number = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> want = Cropped(file, c.x, c.y, c.width, c.height);
        // Also catches a failed ImageMagick run, which returns an empty vector. Without this check
        // the loop below would read past its end.
        ASSERT_EQ(want.size(), size_t(c.width) * c.height);
        std::vector<std::pair<const char *, Arg>> options = c.options;
        // Builds the options table from the case's list when the call pushes its arguments. The
        // list is captured by copy, so it is still there at that time. With no options an empty
        // table is passed.
        Arg table(std::function<void(VmState *)>([options](VmState *s) {
            lua_newtable(s);
            for (const auto &option : options) {
                lua_pushstring(s, option.first);
                option.second.Push(s);
                lua_settable(s, -3);
            }
        }));
        ASSERT_EQ(Call("LoadBrush", {number, file, table}), 0);
        BrushRecord *brush = Brush(number++);
        ASSERT_NE(brush, nullptr);
        ASSERT_EQ(brush->width, c.width);
        ASSERT_EQ(brush->height, c.height);
        EXPECT_EQ(brush->mask, nullptr);
        // An alpha plane must exist exactly when the case asks for one, either through loadalpha
        // or through globalalpha alone.
        EXPECT_EQ(brush->alpha != nullptr, c.alpha != 0);
        const std::vector<uint32_t> got = Pixels(brush->bitmap, c.width, c.height);
        int wrong = 0;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) {
                const uint32_t reference = want[size_t(y) * c.width + x];
                const int fileAlpha = static_cast<int>(reference >> 24);
                // For kind 2 the file's alpha is scaled with integer division: at the left edge
                // 128 * 51 / 255 gives 25. Kind 3 expects globalAlpha everywhere. For kind 0 the
                // value is not used, because the brush has no alpha plane.
                const int expected = c.alpha == 1   ? fileAlpha
                                     : c.alpha == 2 ? c.globalAlpha * fileAlpha / 255
                                                    : c.globalAlpha;
                const bool colourOk = got[size_t(y) * c.width + x] == (reference & 0xFFFFFF);
                const bool alphaOk = !brush->alpha || AlphaAt(brush->alpha, x, y) == expected;
                // Counts all wrong pixels but describes just the first three, which keeps a broken
                // load from flooding the output.
                if ((!colourOk || !alphaOk) && wrong++ < 3)
                    ADD_FAILURE() << "at " << x << "," << y << std::hex << ": colour "
                                  << got[size_t(y) * c.width + x] << " for " << reference << ", alpha "
                                  << (brush->alpha ? AlphaAt(brush->alpha, x, y) : 0) << " for " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(BrushCommandsTest, LoadBrushMasksTheTransparentColourInsideTheRectangle)
{
    const std::string file = KeyPicture();
    // As a plain colour argument and as the table's "transparency", cut at 1,1.
    ASSERT_EQ(Call("LoadBrush", {1, file, 0xFF00FF}), 0);
    ASSERT_EQ(Call("LoadBrush", {2, file, Fields({{"transparency", 0xFF00FF}, {"x", 1}, {"y", 1}})}), 0);
    for (int number : {1, 2}) {
        SCOPED_TRACE(number);
        BrushRecord *brush = Brush(number);
        ASSERT_NE(brush->mask, nullptr);
        EXPECT_EQ(brush->alpha, nullptr);
        EXPECT_EQ(brush->keyColour, 0xFF00FF);
        // Brush 2 was cut at 1,1, so it is 7 pixels wide and the reference is cut from the same
        // corner. The dark square that starts at 2,2 in the file starts at 1,1 in that brush.
        const int offset = number == 2 ? 1 : 0;
        EXPECT_EQ(brush->width, 8 - offset);
        const std::vector<uint32_t> want = Cropped(file, offset, offset, brush->width, brush->height);
        // Compares the mask with the file pixel by pixel: a bit must be set exactly where the
        // colour is not the key colour.
        for (int y = 0; y < brush->height; y++)
            for (int x = 0; x < brush->width; x++)
                EXPECT_EQ(MaskAt(brush->mask, x, y),
                          (want[size_t(y) * brush->width + x] & 0xFFFFFF) != 0xFF00FF)
                    << x << "," << y;
    }
}

TEST_F(BrushCommandsTest, ABrushDeclaredBeforeAnyDisplayGetsItsBitmapsWhenOneOpens)
{
    const std::string file = AlphaPicture();
    // While this attribute is set, LoadBrush reads the file but makes no bitmaps. The brush keeps
    // the decoded image instead, as the checks on bitmap and image below show.
    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 1, 0);
    ASSERT_EQ(Call("LoadBrush", {1, file, Fields({{"loadalpha", 1}, {"x", 4}, {"y", 3}, {"width", 11}})}), 0);
    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 0, 0);
    BrushRecord *brush = Brush(1);
    EXPECT_EQ(brush->bitmap, nullptr);
    EXPECT_NE(brush->image, nullptr);
    // Turns the kept images into bitmaps. The rectangle and the alpha choice from the load must
    // have survived until now: y 3 without a height gives 16 - 3 = 13 rows.
    ASSERT_EQ(CreatePendingBrushBitmaps(state), 0);
    ASSERT_NE(brush->bitmap, nullptr);
    EXPECT_EQ(brush->image, nullptr) << "a raster image is dropped once its bitmaps exist";
    ASSERT_EQ(brush->width, 11);
    ASSERT_EQ(brush->height, 13);
    ASSERT_NE(brush->alpha, nullptr);
    // The deferred brush has to match the same ImageMagick cut as a brush that is loaded at once,
    // both in colour and in alpha.
    const std::vector<uint32_t> want = Cropped(file, 4, 3, 11, 13);
    const std::vector<uint32_t> got = Pixels(brush->bitmap, 11, 13);
    for (int y = 0; y < 13; y++)
        for (int x = 0; x < 11; x++) {
            ASSERT_EQ(got[size_t(y) * 11 + x], want[size_t(y) * 11 + x] & 0xFFFFFF) << x << "," << y;
            ASSERT_EQ(AlphaAt(brush->alpha, x, y), want[size_t(y) * 11 + x] >> 24) << x << "," << y;
        }
}

TEST_F(BrushCommandsTest, DeclaredBrushesShareImagesThroughTheGfxCache)
{
    const std::string file = AlphaPicture();
    // No file has this name. A load that succeeds with it must have taken its pixels from the
    // cache.
    const std::string missing = file + ".gone";
    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 1, 0);
    // The alpha channel is loaded for the cache only: the brush keeps none.
    ASSERT_EQ(Call("LoadBrush", {1, file, Fields({{"cache", "pic"}, {"cachealpha", 1}})}), 0);
    EXPECT_EQ(Brush(1)->alpha, nullptr);
    // Taken from the cache, not from the file, which is not there.
    ASSERT_EQ(Call("LoadBrush", {2, missing, Fields({{"cachedload", "pic"}, {"loadalpha", 1}})}), 0);
    ASSERT_EQ(Call("LoadBrush", {3, missing, Fields({{"cachedload", "pic"}, {"x", 2}, {"width", 5}})}), 0);
    // The code for a missing file is taken from a real failing load, so the table below need not
    // fix which one it is.
    const ErrorCode missingFile = Call("LoadBrush", {9, missing});
    ASSERT_NE(missingFile, 0);
    // The order counts: load 5 fails and must leave nothing under "plain", which load 6 then
    // confirms. Load 7 finds its image, but x 40 lies outside the 24 columns, so the rectangle is
    // checked against cached images too.
    const struct {
        int id;
        Arg options;
        ErrorCode code;
    } refusals[] = {
        {4, Fields({{"cachedload", "other"}}), ERR_CACHEERROR},
        {5, Fields({{"cache", "plain"}}), missingFile}, // nothing goes into the cache
        {6, Fields({{"cachedload", "plain"}}), ERR_CACHEERROR},
        {7, Fields({{"cachedload", "pic"}, {"loadalpha", 1}, {"x", 40}}), ERR_COORDSRANGE},
    };
    for (const auto &r : refusals)
        EXPECT_EQ(Call("LoadBrush", {r.id, missing, r.options}), r.code) << r.id;
    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 0, 0);
    // Outside start-up a cache name fills nothing.
    ASSERT_EQ(Call("LoadBrush", {10, file, Fields({{"cache", "late"}})}), 0);
    // Start-up mode is switched on again just to ask for "late". The name must be unknown, because
    // the load that used it ran outside start-up.
    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 1, 0);
    EXPECT_EQ(Call("LoadBrush", {11, missing, Fields({{"cachedload", "late"}})}), ERR_CACHEERROR);
    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 0, 0);

    // The brushes declared above still have no bitmaps, so this has to run before their pixels can
    // be compared.
    ASSERT_EQ(CreatePendingBrushBitmaps(state), 0);
    const int width = Brush(1)->width, height = Brush(1)->height;
    const std::vector<uint32_t> whole = Cropped(file, 0, 0, width, height);
    // Brush 1 came from the file and brush 2 from the cache, and both must hold the whole picture.
    for (int id : {1, 2}) {
        ASSERT_EQ(Brush(id)->width, width) << id;
        const std::vector<uint32_t> got = Pixels(Brush(id)->bitmap, width, height);
        for (int i = 0; i < width * height; i++)
            ASSERT_EQ(got[size_t(i)], whole[size_t(i)] & 0xFFFFFF) << id << " at " << i;
    }
    // Brush 2 asked for loadalpha and gets the channel that brush 1 had loaded for the cache with
    // cachealpha, though brush 1 kept none itself.
    ASSERT_NE(Brush(2)->alpha, nullptr);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            ASSERT_EQ(AlphaAt(Brush(2)->alpha, x, y), whole[size_t(y) * width + x] >> 24) << x << "," << y;
    const std::vector<uint32_t> part = Cropped(file, 2, 0, 5, height);
    ASSERT_EQ(Brush(3)->width, 5);
    // One pixel is sampled. In rows of 5, index 7 is column 2 of row 1, which is column 4 of the
    // file because the cut starts at x 2.
    EXPECT_EQ(Pixels(Brush(3)->bitmap, 5, height)[7], part[7] & 0xFFFFFF);
    // The cache is not tied to a brush, so it is emptied here to keep "pic" from being found by a
    // later test.
    FreeGfxCache();
}

TEST_F(BrushCommandsTest, ATextureFillTilesAnyBrushTheScriptMade)
{
    ASSERT_EQ(Call("CreateBrush", {5, 2, 2, 0x0000FF}), 0);
    // One pixel of another colour in the corner of the 2x2 brush shows where each tile begins.
    WriteBitMapPixel(Brush(5)->bitmap, 0, 0, 0xFFFF00, 0);
    BGPicFillSettings fill{};
    fill.fillStyle = FILLTEXTURE;
    fill.textureBrush = ObjectId{5, nullptr};
    // 5x3 is no multiple of the 2x2 brush, so the last column and the last row hold cut tiles.
    BitMap *target = NewBitMap(5, 3, 0, nullptr);
    ASSERT_EQ(FillWithSettings(&fill, target, nullptr, 5, 3, 0), 0);
    const std::vector<uint32_t> got = Pixels(target, 5, 3);
    DisposeBitMap(target);
    // Tiling starts at the top left corner, so the corner pixel returns wherever both coordinates
    // are even.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(got[size_t(y) * 5 + x], (x % 2 == 0 && y % 2 == 0) ? 0xFFFF00u : 0x0000FFu)
                << x << "," << y;
    fill.textureBrush = ObjectId{6, nullptr};
    // The missing brush is reported even though there is no target bitmap, so no drawing is needed
    // to get this code.
    EXPECT_EQ(FillWithSettings(&fill, nullptr, nullptr, 5, 3, 0), ERR_FINDBRUSH);
}

TEST_F(BrushCommandsTest, CreateBrushMakesThePlanesAskedAndANilIdGetsAHandle)
{
    // With nil for the number, the command's one result is a handle, and the lookup then uses
    // number 0 with that handle.
    ASSERT_EQ(Call("CreateBrush", {nil, 6, 4, 0x123456, Fields({{"alphachannel", 1}, {"clear", 1}})}), 0);
    ASSERT_EQ(lua_gettop(state), 1);
    ASSERT_EQ(lua_type(state, 1), VM_TLIGHTUSERDATA);
    BrushRecord *clear = Brush(ObjectId{0, VmToUserdata(state, 1)});
    ASSERT_NE(clear, nullptr);
    // The handle of a brush without a number is the address of its own record.
    EXPECT_EQ(clear->header.handle, clear);
    ASSERT_NE(clear->alpha, nullptr);
    EXPECT_EQ(clear->mask, nullptr);
    // "clear" sets the alpha plane to 0 throughout, so the brush is invisible. The colour pixels
    // below it are still filled with the colour asked for.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(AlphaAt(clear->alpha, x, y), 0);
    EXPECT_EQ(Pixels(clear->bitmap, 6, 4), std::vector<uint32_t>(24, 0x123456));

    ASSERT_EQ(Call("CreateBrush", {2, 5, 3, 0xABCDEF, Fields({{"mask", 1}})}), 0);
    BrushRecord *masked = Brush(2);
    ASSERT_NE(masked->mask, nullptr);
    // No key colour was given, so a created mask carries a fixed constant as its key. All mask
    // bits start set, which means that the whole brush shows.
    EXPECT_EQ(masked->keyColour, kCreatedMaskKey);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_TRUE(MaskAt(masked->mask, x, y));
    // Without a colour argument the brush is filled with black.
    ASSERT_EQ(Call("CreateBrush", {3, 2, 2}), 0);
    EXPECT_EQ(Pixels(Brush(3)->bitmap, 2, 2), std::vector<uint32_t>(4, 0));
}

TEST_F(BrushCommandsTest, ABrushThatALayerShowsOutlivesItsFreeReplacementAndScale)
{
    ASSERT_EQ(Call("CreateBrush", {1, 8, 8, 0xFF0000}), 0);
    vxLayer *layer = ShowBrush(1, 10, 10);
    ASSERT_NE(layer, nullptr);
    RedrawArea(state, 0, 0, kWidth, kHeight, 0);
    const std::vector<uint32_t> red = FullRedraw();
    // The 8x8 layer at 10,10 covers columns and rows 10 to 17, so the pixel at 12,12 lies inside
    // it.
    EXPECT_EQ(red[size_t(12) * kWidth + 12], 0xFF0000u);

    // A modifying lookup gives the layer a private copy first: the layer keeps red.
    BrushRecord *original = Brush(1);
    ASSERT_EQ(Call("ScaleBrush", {1, 4, KEEPASPRAT}), 0);
    EXPECT_EQ(original->width, 4);
    EXPECT_EQ(original->height, 4);
    EXPECT_EQ(FullRedraw(), red);
    EXPECT_EQ(layer->source.id, 0) << "the layer shows the detached copy";

    // Replacing and freeing brushes no layer shows leaves the picture alone.
    ASSERT_EQ(Call("CreateBrush", {1, 8, 8, 0x00FF00}), 0);
    EXPECT_EQ(FullRedraw(), red);
    ASSERT_EQ(Call("FreeBrush", {1}), 0);
    EXPECT_EQ(Call("FreeBrush", {1}), ERR_FINDBRUSH);
    EXPECT_EQ(FullRedraw(), red);

    // A brush freed while a layer shows it stays, detached, until the layer goes.
    ASSERT_EQ(Call("CreateBrush", {2, 4, 4, 0x0000FF}), 0);
    vxLayer *blue = ShowBrush(2, 40, 20);
    BrushRecord *shown = Brush(2);
    ASSERT_EQ(Call("FreeBrush", {2}), 0);
    EXPECT_TRUE(shown->detached);
    // With its number gone, the detached record uses its own address as its handle. A lookup by
    // number therefore fails, while the layer still reaches the brush.
    EXPECT_EQ(shown->header.handle, shown);
    BrushRecord *found = nullptr;
    EXPECT_EQ(GetBrush(state, ObjectId{2, nullptr}, &found, 0), ERR_FINDBRUSH);
    // The layer covers columns 40 to 43 and rows 20 to 23, so the pixel at 41,21 shows whether the
    // freed brush is still drawn.
    EXPECT_EQ(FullRedraw()[size_t(21) * kWidth + 41], 0x0000FFu);
    // Removing the layer ends the last use of the detached brush, and FreeOrphanBrushes then frees
    // it. The other order would leave the brush in place, because a layer would still be showing
    // it.
    RemoveLayerRecord(state, blue, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    FreeOrphanBrushes(state);
    int left = 0;
    // Walks the brush list and compares addresses. The record behind shown may be gone by now, so
    // the pointer must not be followed.
    for (BrushRecord *b = FirstBrush(); b; b = reinterpret_cast<BrushRecord *>(b->header.next))
        left += b == shown;
    EXPECT_EQ(left, 0);
}

TEST_F(BrushCommandsTest, GetAttributeAnswersForBrushes)
{
    ASSERT_EQ(Call("CreateBrush", {4, 9, 7, 0, Fields({{"mask", 1}})}), 0);
    const AttributeKind *kind = FindAttributeKind(OBJ_BRUSH);
    ASSERT_NE(kind, nullptr);
    void *object = nullptr;
    ASSERT_EQ(kind->find(ObjectId{4, nullptr}, &object), 0);
    EXPECT_EQ(kind->find(ObjectId{5, nullptr}, &object), ERR_FINDBRUSH);
    // Looked up again, so that the answers below do not depend on what the failed lookup left in
    // object.
    ASSERT_EQ(kind->find(ObjectId{4, nullptr}, &object), 0);
    // The answers follow from the call above: a 9x7 brush with a mask has no alpha, and its
    // transparent colour is the fixed key of created masks.
    const struct {
        int attribute;
        double value;
    } answers[] = {{ATTRWIDTH, 9},    {ATTRHEIGHT, 7},  {ATTRTRANSPARENTCOLOR, kCreatedMaskKey},
                   {ATTRTYPE, 0},     {ATTRHASMASK, 1}, {ATTRHASALPHA, 0},
                   {ATTRHARDWARE, 0}, {ATTRDISPLAY, -1}};
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.attribute);
        lua_settop(state, 0);
        ASSERT_EQ(kind->answer(state, object, answer.attribute, 0), 1);
        EXPECT_EQ(lua_tonumber(state, 1), answer.value);
    }
    // An attribute that brushes do not have gives an error code, where a known one gives 1 for the
    // single result pushed.
    EXPECT_EQ(kind->answer(state, object, ATTRLAYERSON, 0), ERR_UNKNOWNATTR);

    // The loader names what read the file, for the brush and for its copies.
    ASSERT_EQ(Call("LoadBrush", {5, AlphaPicture()}), 0);
    ASSERT_EQ(Call("LoadBrush", {7, AlphaPicture()}), 0);
    Brush(7)->loader = NativeLoader(); // as if the platform's decoder had read it
    ASSERT_EQ(Call("CopyBrush", {7, 6}), 0);
    // Brush 4 was created and brush 5 loaded from a file, and both answer "inbuilt". Brush 6 is a
    // copy of 7, so "native" shows that CopyBrush carries the loader over.
    for (auto [id, name] : {std::pair{4, "inbuilt"}, std::pair{5, "inbuilt"}, std::pair{6, "native"}}) {
        ASSERT_EQ(kind->find(ObjectId{id, nullptr}, &object), 0);
        lua_settop(state, 0);
        ASSERT_EQ(kind->answer(state, object, ATTRLOADER, 0), 1) << id;
        ASSERT_NE(VmToString(state, 1), nullptr) << id;
        EXPECT_STREQ(VmToString(state, 1), name) << id;
    }
}

TEST_F(BrushCommandsTest, ScaleBrushScalesEveryPlaneAndTheSameSizeChangesNothing)
{
    ASSERT_EQ(Call("CreateBrush", {1, 20, 10, 0x808080, Fields({{"alphachannel", 1}})}), 0);
    BrushRecord *brush = Brush(1);
    // Kept so that the bitmap can be compared by address: scaling to the size the brush already
    // has must not replace it.
    BitMap *before = brush->bitmap;
    ASSERT_EQ(Call("ScaleBrush", {1, 20, 10}), 0);
    EXPECT_EQ(brush->bitmap, before);
    // 50% of 20 is 10, and the height follows in proportion: 10 * 10 / 20 = 5. The alpha plane has
    // to shrink with the colours, or the two would no longer fit together.
    ASSERT_EQ(Call("ScaleBrush", {1, "50%", KEEPASPRAT, 1}), 0);
    EXPECT_EQ(brush->width, 10);
    EXPECT_EQ(brush->height, 5);
    ASSERT_NE(brush->alpha, nullptr);
    EXPECT_EQ(brush->alpha->width, 10);
    // A brush of one colour stays that colour however its pixels are mixed in scaling, so an exact
    // comparison works here.
    EXPECT_EQ(Pixels(brush->bitmap, 10, 5), std::vector<uint32_t>(50, 0x808080));
}

TEST_F(BrushCommandsTest, EveryRefusalHasItsCode)
{
    const std::string file = KeyPicture();
    ASSERT_EQ(Call("CreateBrush", {1, 4, 4}), 0);
    ASSERT_EQ(Call("CreateBrush", {2, 4, 4}), 0);
    // Set directly in the record, this makes the scale and free commands refuse brush 2 in the
    // cases below.
    Brush(2)->lockCount = 1;
    struct Case {
        const char *name;
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    };
    // The picture is 8x8, so y 8 is the first row outside it. Cases that would make a brush use
    // number 3, which lets one lookup at the end show that none was left. The handle case passes
    // the address of an object that is no brush.
    const std::vector<Case> cases = {
        {"zero width", "CreateBrush", {3, 0, 4}, ERR_BADDIMENSIONS},
        {"negative height", "CreateBrush", {3, 4, -1}, ERR_BADDIMENSIONS},
        {"mask and alpha channel",
         "CreateBrush",
         {3, 4, 4, 0, Fields({{"mask", 1}, {"alphachannel", 1}})},
         ERR_WRONGUSAGE},
        {"negative load width", "LoadBrush", {3, file, Fields({{"width", -3}})}, ERR_BADDIMENSIONS},
        {"negative load height",
         "LoadBrush",
         {3, file, Fields({{"x", 2}, {"height", -1}})},
         ERR_BADDIMENSIONS},
        {"negative x", "LoadBrush", {3, file, Fields({{"x", -1}})}, ERR_NEGCOORDS},
        {"y beyond the picture", "LoadBrush", {3, file, Fields({{"y", 8}})}, ERR_COORDSRANGE},
        {"loadalpha and transparency",
         "LoadBrush",
         {3, file, Fields({{"loadalpha", 1}, {"transparency", 0}})},
         ERR_MASKNALPHA},
        {"globalalpha and transparency",
         "LoadBrush",
         {3, file, Fields({{"globalalpha", 9}, {"transparency", 1}})},
         ERR_MASKNALPHA},
        {"loadalpha and loadtransparency",
         "LoadBrush",
         {3, file, Fields({{"loadalpha", 1}, {"loadtransparency", 1}})},
         ERR_WRONGUSAGE},
        {"copy onto itself", "CopyBrush", {1, 1}, ERR_WRONGUSAGE},
        {"scale a locked brush", "ScaleBrush", {2, 8, 8}, ERR_LOCKEDOBJ},
        {"free a locked brush", "FreeBrush", {2}, ERR_LOCKEDOBJ},
        {"unknown handle", "FreeBrush", {Arg::LightArg(&dir_)}, ERR_FINDARRAY},
        {"unknown number", "ScaleBrush", {77, 8, 8}, ERR_FINDBRUSH},
        {"unknown source", "CopyBrush", {78, 5}, ERR_FINDBRUSH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call(c.command, c.args), c.code);
    }
    // Called once more because GetErrorNumber reports on the latest error, and the last case in
    // the table failed on a different number.
    EXPECT_EQ(Call("ScaleBrush", {77, 8, 8}), ERR_FINDBRUSH);
    EXPECT_EQ(GetErrorNumber(), 77) << "the number goes into the message";
    // The refused scale to 8x8 must have left the locked brush at its size of 4.
    BrushRecord *unchanged = Brush(2);
    EXPECT_EQ(unchanged->width, 4);
    // Unlocked again, so that the remaining lookups and TearDown meet an ordinary brush.
    Brush(2)->lockCount = 0;
    BrushRecord *found = nullptr;
    EXPECT_EQ(GetBrush(state, ObjectId{3, nullptr}, &found, 0), ERR_FINDBRUSH) << "no refusal left a brush";

    // Brush kinds that a lookup refuses.
    Brush(1)->vector = 1;
    EXPECT_EQ(GetBrush(state, ObjectId{1, nullptr}, &found, OBJLOOKUP_NO_VECTOR), ERR_BRUSHTYPE);
    Brush(1)->vector = 0;
    // Hardware brushes work the other way round: a lookup refuses them unless
    // OBJLOOKUP_HARDWARE_OK is given. The helper's default flags include it, which is how the last
    // line can reset the field.
    Brush(2)->hardware = 1;
    EXPECT_EQ(GetBrush(state, ObjectId{2, nullptr}, &found, 0), ERR_HWBRUSH);
    EXPECT_EQ(GetBrush(state, ObjectId{2, nullptr}, &found, OBJLOOKUP_HARDWARE_OK), 0);
    Brush(2)->hardware = 0;
}

} // namespace
} // namespace layertest
