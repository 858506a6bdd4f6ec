// Brushes made from other objects: each kind's picture copied as it is, the refusals of
// every kind, icon entries with vector images, the path table's errors, and RasterizeBrush.
#include "text/text/text_library_fixture.h"

#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/transform/matrix.h"
#include "io/icon/icon_commands.h"
#include "io/io.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/object_types.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_convert.h"
#include "objects/layer/layer_records.h"
#include "objects/sprite/sprite_fixture.h"
#include "plugins/loaded_image.h"
#include "text/text/text_objects.h"

#include <cstring>
#include <string>
#include <vector>

namespace convtest
{
namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::List;
using libtest::nil;
using outputtest::Image;

// Value of an icon entry's "type" field whose "image" and "selimage" fields are brush ids, as the
// CreateIcon calls below pass them.
constexpr int kIconBrushEntry = 3;

// The planes as ARGB words whose alpha byte is the coverage (255 without mask and alpha).
Image PlanesImage(BitMap *bitmap, BitMap *mask, BitMap *alpha, int x0, int y0, int width, int height)
{
    Image out{width, height, std::vector<uint32_t>(size_t(width) * height)};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Pixels count as opaque until a plane says otherwise. When both planes are passed,
            // the alpha channel decides and the mask is not read.
            uint32_t a = 255;
            if (alpha) {
                const auto *data =
                    reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
                // One byte per pixel. Rows are stepped by the plane's own bytes-per-row value,
                // which need not equal its width.
                a = data[(y0 + y) * QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR) + x0 + x];
            } else if (mask) {
                const auto *data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
                const int px = x0 + x;
                // One bit per pixel, the highest bit of a byte being the leftmost pixel: px 10 is
                // in byte 1 and is shifted down by 7 - 2 = 5. The factor 255 turns the bit into
                // the same 0 or 255 that an alpha byte would give.
                a = (data[(y0 + y) * QueryBitMapAttr(mask, BMATTR_MASK_BPR) + px / 8] >> (7 - px % 8) & 1) *
                    255;
            }
            // The colour is kept for fully transparent pixels too, so comparisons of these images
            // also notice a change of colour under a hole.
            out.argb[size_t(y) * width + x] = a << 24 | dbtest::PixelOf(bitmap, x0 + x, y0 + y);
        }
    return out;
}

// A vector image that draws a vertical split at any size: opaque red left, half-transparent
// green right. Counts its renderings.
struct SplitDrawing {
    // Raised by each RenderSplit call, so a test can tell a fresh rendering from a copy of planes
    // that already exist.
    int renders = 0;
};

// Rendering callback for NewCallbackImage, with the SplitDrawing as its handle. It takes the size
// from *width and *height and leaves both unchanged, ignores the matrix, and hands two newly made
// planes to the caller.
ErrorCode RenderSplit(void *handle, const TransformMatrix *, BitMap **bitmap, BitMap **alpha, int *width,
                      int *height)
{
    static_cast<SplitDrawing *>(handle)->renders++;
    const int w = *width, h = *height;
    std::vector<uint32_t> argb(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            argb[size_t(y) * w + x] = x < w / 2 ? 0xFFFF0000u : 0x8000FF00u;
    *bitmap = NewBitMap(w, h, 0, nullptr);
    // Both planes are made from the same words, so colour and coverage agree at each pixel. The
    // row length here is in bytes, hence w * 4.
    WriteARGBToBitMap(argb.data(), 0, 0, w * 4, *bitmap, 0, 0, w, h);
    *alpha = NewAlphaChannelFromARGB(argb.data(), w, h, w);
    return 0;
}

// Adds the icon library to the text library fixture, along with helpers that read a brush back as
// an image and that make brushes with a vector source.
class BrushConvertTest : public texttest::TextLibraryTest
{
  protected:
    void SetUp() override
    {
        TextLibraryTest::SetUp();
        ASSERT_EQ(InitIconLibrary(state), 0);
    }
    void TearDown() override
    {
        // Icons, sprites and brushes go before the base TearDown, because freeing them still needs
        // state.
        FreeIconLibrary(state);
        FreeAllSprites(state);
        FreeAllBrushes(state);
        TextLibraryTest::TearDown();
    }

    // Looks a brush up by number. A failed lookup is recorded with EXPECT, since ASSERT cannot be
    // used in a function that returns a value, so callers that depend on the pointer test it for
    // null themselves.
    BrushRecord *Made(int id)
    {
        BrushRecord *brush = nullptr;
        EXPECT_EQ(GetBrush(state, ObjectId{id, nullptr}, &brush, OBJLOOKUP_HARDWARE_OK), 0) << id;
        return brush;
    }
    // Reads the stored planes and does not go through brush->image, so looking at a vector brush
    // this way adds nothing to its drawing's render count.
    Image Of(BrushRecord *brush)
    {
        return PlanesImage(brush->bitmap, brush->mask, brush->alpha, 0, 0, brush->width, brush->height);
    }
    // Returns the number of differing pixels, or -1 if the sizes differ, so a caller that expects
    // 0 fails either way. The size test must come first because the loop indexes both images with
    // the same i.
    static int Differences(const Image &got, const Image &want)
    {
        if (got.width != want.width || got.height != want.height) {
            ADD_FAILURE() << "size " << got.width << "x" << got.height << ", not " << want.width << "x"
                          << want.height;
            return -1;
        }
        int wrong = 0;
        // The counter goes up for each mismatch but only the first three are printed, which keeps
        // a wholly wrong picture from flooding the log. With a width of 12, index 25 is reported
        // as 1,2.
        for (size_t i = 0; i < got.argb.size(); i++)
            if (got.argb[i] != want.argb[i] && wrong++ < 3)
                ADD_FAILURE() << "at " << i % got.width << "," << i / got.width << std::hex << ": "
                              << got.argb[i] << " for " << want.argb[i];
        return wrong;
    }

    // A vector brush over a SplitDrawing (its planes a first rendering at the size).
    void MakeVectorBrush(int id, int width, int height, SplitDrawing *drawing)
    {
        // RenderSplit writes to the drawing through this handle, so the brush may be rendered only
        // while the caller's SplitDrawing is alive.
        LoadedImage *image =
            NewCallbackImage(drawing, nullptr, nullptr, nullptr, RenderSplit, width, height, 0);
        // A failing ASSERT leaves only this helper; the test that called it carries on.
        ASSERT_NE(image, nullptr);
        BitMap *bitmap = nullptr, *alpha = nullptr;
        int w = width, h = height;
        // This direct call counts as a rendering as well, so tests compare against a count taken
        // after the brush was made and not against zero.
        ASSERT_EQ(RenderSplit(drawing, nullptr, &bitmap, &alpha, &w, &h), 0);
        ObjectId object{id, nullptr};
        ASSERT_EQ(NewBrushRecord(&object, 1, width, height, width, 0, image, bitmap, -1, nullptr, alpha,
                                 nullptr, nullptr),
                  0);
    }
};

// Builds one source of each kind, notes the picture each should give, then converts them one after
// another into new brushes and compares the planes pixel by pixel.
TEST_F(BrushConvertTest, EachKindGivesABrushOfItsCurrentPicture)
{
    // One source has an alpha channel and the other a mask, so both ways of storing transparency
    // go through the conversion.
    MakeBrush(1, outputtest::PatternImage(12, 9, 3), OutputTest::ALPHA);
    MakeBrush(2, outputtest::PatternImage(20, 14, 7), OutputTest::MASK);
    ASSERT_EQ(Call("CreateTextObject", {4, "Convert"}), 0);
    TextObject *text = nullptr;
    ASSERT_EQ(FindTextObject(state, ObjectId{4, nullptr}, 0, &text), 0);
    // Layer 1 shows the part 5,3 (8 x 6) of brush 2; layer 2 the whole of brush 1.
    const ObjectId brush2{2, nullptr}, brush1{1, nullptr};
    ASSERT_EQ(AddImageLayer(state, OBJ_BRUSHPART, &brush2, 5, 3, 30, 20, 8, 6, nullptr, nullptr, nullptr,
                            nullptr, nullptr, -1, 0, nullptr),
              0);
    vxLayer *named = nullptr;
    ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, &brush1, 0, 0, 2, 2, 12, 9, nullptr, nullptr, nullptr, nullptr,
                            nullptr, -1, 0, &named),
              0);
    // Five bytes hold the four letters and a terminator. memcpy writes only the letters, so the
    // fifth byte has to come out of MemAlloc as zero.
    named->name = static_cast<char *>(MemAlloc(5, 1));
    std::memcpy(named->name, "logo", 4);
    ASSERT_EQ(Call("CreateIcon", {6, List({Fields({{"type", kIconBrushEntry}, {"image", 1}})})}), 0);
    // Sprite 3's frames have alpha channels, sprite 4's masks; each frame looks different.
    const Image ramp1 = spritetest::AlphaRamp(outputtest::PatternImage(11, 7, 21));
    const Image ramp3 = spritetest::Holed(spritetest::AlphaRamp(outputtest::PatternImage(11, 7, 23)));
    const Image holed2 = spritetest::Holed(outputtest::PatternImage(16, 10, 25));
    ASSERT_NE(spritetest::NewFramesSprite(
                  3, {ramp1, spritetest::AlphaRamp(outputtest::PatternImage(11, 7, 22)), ramp3}, true, false),
              nullptr);
    ASSERT_NE(spritetest::NewFramesSprite(4, {outputtest::PatternImage(16, 10, 24), holed2}, false, true),
              nullptr);
    // A mask knows only shown and hidden, so the expected picture has partial coverage raised to
    // full: 0x80123456 becomes 0xFF123456, while 0x00123456 stays as it is, colour included.
    Image shownHoled2 = holed2;
    for (uint32_t &p : shownHoled2.argb)
        p = p >> 24 ? p | 0xFF000000u : p & 0xFFFFFF;

    BrushRecord *b1 = Made(1), *b2 = Made(2);
    // The source may be a number, a name or a light handle, which is why it is an Arg. Leaving
    // frame at 0 sends no frame argument, so those cases also test that the first frame or entry
    // is the default.
    const struct Case {
        const char *what;
        int kind;
        Arg source;
        Image want;
        int frame = 0; // 0: not given
    } cases[] = {
        {"brush with alpha", OBJ_BRUSH, 1, Of(b1)},
        {"brush with a mask", OBJ_BRUSH, 2, Of(b2)},
        {"the display's picture", OBJ_BGPIC, Arg::LightArg(bgpic->header.handle),
         PlanesImage(bgpic->displayBitMap, nullptr, nullptr, 0, 0, kWidth, kHeight)},
        {"text object", OBJ_TEXTOBJECT, 4,
         PlanesImage(text->bitmap, text->mask, text->alpha, 0, 0, text->width, text->height)},
        {"a brush part layer", OBJ_LAYER, 1, PlanesImage(b2->bitmap, b2->mask, nullptr, 5, 3, 8, 6)},
        {"a brush layer", OBJ_LAYER, 2, Of(b1)},
        {"a layer by name", OBJ_LAYER, "logo", Of(b1)},
        {"icon entry", OBJ_ICON, 6, Of(b1)},
        {"a sprite's first frame", OBJ_SPRITE, 3, ramp1},
        {"a sprite's last frame", OBJ_SPRITE, 3, ramp3, 3},
        {"a frame of a sprite with masks", OBJ_SPRITE, 4, shownHoled2, 2},
    };
    // Numbering starts at 10 to stay clear of brushes 1 and 2, whose records b1 and b2 are still
    // read after the loop.
    int id = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Arg> args = {c.kind, c.source, id};
        if (c.frame) args.push_back(c.frame);
        ASSERT_EQ(Call("ConvertToBrush", args), 0);
        BrushRecord *made = Made(id++);
        ASSERT_NE(made, nullptr);
        // The result has to be a plain raster brush whatever its source was.
        EXPECT_EQ(made->vector, 0);
        EXPECT_EQ(Differences(Of(made), c.want), 0);
    }
    // The link form with a nil id hands the new brush's handle back.
    ASSERT_EQ(Call("GetBrushLink", {nil, OBJ_BRUSH, 1}), 0);
    // The type is tested before the value is used as a handle, so a nil or a number fails here and
    // not in the lookup below.
    ASSERT_EQ(lua_type(state, 1), VM_TLIGHTUSERDATA);
    BrushRecord *linked = nullptr;
    ASSERT_EQ(GetBrush(state, ObjectId{0, VmToUserdata(state, 1)}, &linked, 0), 0);
    EXPECT_EQ(Differences(Of(linked), Of(b1)), 0);
    // A numeric id that names a brush replaces it.
    ASSERT_EQ(Call("ConvertToBrush", {OBJ_BRUSH, 2, 10}), 0);
    EXPECT_EQ(Differences(Of(Made(10)), Of(b2)), 0);
}

// Each case must return its exact error code and leave id 2, the target of nearly all the calls,
// without a brush.
TEST_F(BrushConvertTest, Refusals)
{
    // The sources are as small as possible: one layer, one icon entry without a selected image,
    // and two sprite frames. Layer 2, entry 2 and frame 3 are therefore the first numbers past the
    // end.
    MakeBrush(1, outputtest::PatternImage(6, 4, 1), OutputTest::OPAQUE);
    const ObjectId brush1{1, nullptr};
    ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, &brush1, 0, 0, 0, 0, 6, 4, nullptr, nullptr, nullptr, nullptr,
                            nullptr, -1, 0, nullptr),
              0);
    ASSERT_EQ(Call("CreateIcon", {6, List({Fields({{"type", kIconBrushEntry}, {"image", 1}})})}), 0);
    const Image frame = outputtest::PatternImage(5, 5, 2);
    ASSERT_NE(spritetest::NewFramesSprite(3, {frame, frame}, false, false), nullptr);
    const struct Case {
        const char *what;
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    } cases[] = {
        {"a brush onto its own id", "ConvertToBrush", {OBJ_BRUSH, 1, 1}, ERR_WRONGUSAGE},
        {"a kind without pictures", "ConvertToBrush", {OBJ_BOX, 1, 2}, ERR_WRONGUSAGE},
        {"a missing brush", "ConvertToBrush", {OBJ_BRUSH, 9, 2}, ERR_FINDBRUSH},
        {"a layer beyond the last", "ConvertToBrush", {OBJ_LAYER, 2, 2}, ERR_LAYERRANGE},
        {"layer 0", "GetBrushLink", {2, OBJ_LAYER, 0}, ERR_LAYERRANGE},
        {"an unknown layer name", "ConvertToBrush", {OBJ_LAYER, "none", 2}, ERR_FINDLAYER},
        {"an icon entry beyond the last", "ConvertToBrush", {OBJ_ICON, 6, 2, 2}, ERR_ICONENTRY},
        {"icon entry 0", "ConvertToBrush", {OBJ_ICON, 6, 2, 0}, ERR_ICONENTRY},
        {"a selected image the entry lacks", "ConvertToBrush", {OBJ_ICON, 6, 2, 1, 1}, ERR_WRONGUSAGE},
        {"a missing icon", "ConvertToBrush", {OBJ_ICON, 7, 2}, ERR_FINDICON},
        {"a missing anim", "ConvertToBrush", {OBJ_ANIM, 3, 2}, ERR_FINDANIM},
        {"a missing sprite", "GetBrushLink", {2, OBJ_SPRITE, 5, 1}, ERR_FINDSPRITE},
        {"sprite frame 0", "ConvertToBrush", {OBJ_SPRITE, 3, 2, 0}, ERR_ANIMFRAME},
        {"a sprite frame beyond the last", "ConvertToBrush", {OBJ_SPRITE, 3, 2, 3}, ERR_ANIMFRAME},
        {"a sprite frame beyond the last by link", "GetBrushLink", {2, OBJ_SPRITE, 3, 3}, ERR_ANIMFRAME},
        {"a missing text object", "ConvertToBrush", {OBJ_TEXTOBJECT, 3, 2}, ERR_FINDTEXTOBJECT},
        {"a path table that is no table", "ConvertToBrush", {OBJ_VECTORPATH, 0, 2, 5}, ERR_TABEXPECTED3},
        {"no path table", "ConvertToBrush", {OBJ_VECTORPATH, 0, 2}, ERR_TABEXPECTED3},
        {"an empty path table", "ConvertToBrush", {OBJ_VECTORPATH, 0, 2, List({})}, ERR_EMPTYTABLE},
        {"a path item that is no table",
         "ConvertToBrush",
         {OBJ_VECTORPATH, 0, 2, List({7})},
         ERR_TABEXPECTED3},
        {"a path item without id",
         "ConvertToBrush",
         {OBJ_VECTORPATH, 0, 2, List({Fields({{"x", 1}, {"y", 2}})})},
         ERR_MISSINGFIELD},
        {"a missing path",
         "ConvertToBrush",
         {OBJ_VECTORPATH, 0, 2, List({Fields({{"id", 77}})})},
         ERR_FINDPATH},
        {"rasterizing a raster brush", "RasterizeBrush", {1}, ERR_WRONGUSAGE},
        {"rasterizing a missing brush", "RasterizeBrush", {9}, ERR_FINDBRUSH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Call(c.command, c.args), c.code);
        // Looked up after every case, since a conversion that registers its brush before it fails
        // would return the right code and still leave a record.
        BrushRecord *none = nullptr;
        EXPECT_NE(GetBrush(state, ObjectId{2, nullptr}, &none, 0), 0) << "no brush is left behind";
    }
    // Cleared so that the "id" expected below can only come from the next call, not from an
    // earlier missing field.
    SetErrorString("");
    ASSERT_EQ(Call("ConvertToBrush", {OBJ_VECTORPATH, 0, 2, List({Fields({{"color", 5}})})}),
              ERR_MISSINGFIELD);
    EXPECT_STREQ(GetErrorString(), "id");

    // Layers are asked for only on a display that has them on.
    display->layersOn = 0;
    // Layer 1 still exists, so this code shows that the display's layer switch is tested and that
    // the number is not at fault.
    EXPECT_EQ(Call("GetBrushLink", {2, OBJ_LAYER, 1}), ERR_NOLAYERS);
    EXPECT_EQ(Call("ConvertToBrush", {OBJ_LAYER, 1, 2}), ERR_NOLAYERS);
    display->layersOn = 1;
}

// The entry keeps a vector image and no pixels, so converting it has to draw. Separate drawings
// for the normal and the selected image show by their counts which one was used.
TEST_F(BrushConvertTest, AVectorIconEntryIsRenderedAtTheEntrysSize)
{
    SplitDrawing drawing, selectedDrawing;
    MakeVectorBrush(1, 10, 6, &drawing);
    MakeVectorBrush(2, 10, 6, &selectedDrawing);
    ASSERT_EQ(
        Call("CreateIcon", {6, List({Fields({{"type", kIconBrushEntry}, {"image", 1}, {"selimage", 2}})})}),
        0);
    IconObject *icon = nullptr;
    ASSERT_EQ(FindIcon(ObjectId{6, nullptr}, &icon), 0);
    // Confirms the starting point: were there stored pixels, the conversion could copy them and
    // the render count would prove nothing.
    ASSERT_NE(icon->entries->vector, nullptr);
    ASSERT_EQ(icon->entries->pixels, nullptr);
    for (int selected : {0, 1}) {
        SCOPED_TRACE(selected);
        // Taken anew in each round, because making the brushes and the icon may already have
        // rendered. The conversion itself must add exactly one.
        const int before = (selected ? selectedDrawing : drawing).renders;
        // The arguments after the icon number are the new brush's id (20 or 21), the entry,
        // counted from 1, and whether the selected image is wanted.
        ASSERT_EQ(Call("ConvertToBrush", {OBJ_ICON, 6, 20 + selected, 1, selected}), 0);
        EXPECT_EQ((selected ? selectedDrawing : drawing).renders, before + 1);
        BrushRecord *made = Made(20 + selected);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->width, 10);
        ASSERT_EQ(made->height, 6);
        ASSERT_NE(made->alpha, nullptr);
        const Image got = Of(made);
        // At a width of 10 the split falls at x = 5, so columns 0 to 4 are red and 5 to 9 green.
        // The green half also shows that a coverage of 0x80 survives unrounded.
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 10; x++)
                ASSERT_EQ(got.At(x, y), x < 5 ? 0xFFFF0000u : 0x8000FF00u) << x << "," << y;
    }
}

TEST_F(BrushConvertTest, RasterizeBrushKeepsThePlanesAndDropsTheVectorSource)
{
    SplitDrawing drawing;
    MakeVectorBrush(1, 8, 4, &drawing);
    // Copied out before the call, as the brush's record is changed by it.
    const Image before = Of(Made(1));
    ASSERT_EQ(Call("RasterizeBrush", {1}), 0);
    BrushRecord *brush = Made(1);
    EXPECT_EQ(brush->vector, 0);
    EXPECT_EQ(brush->image, nullptr);
    EXPECT_EQ(Differences(Of(brush), before), 0);
    // Now a raster brush: scaling enlarges pixels instead of drawing again, and a second
    // rasterize is refused.
    const int renders = drawing.renders;
    ASSERT_EQ(Call("ScaleBrush", {1, 16, 8}), 0);
    // The count stands still although the size doubled, so the new pixels came from the planes and
    // not from the former vector source.
    EXPECT_EQ(drawing.renders, renders);
    EXPECT_EQ(Call("RasterizeBrush", {1}), ERR_WRONGUSAGE);
    // A part of it can be shown, which a vector brush refuses.
    EXPECT_EQ(Call("DisplayBrushPart", {1, 2, 1, 0, 0, 4, 3}), 0);
}

} // namespace
} // namespace convtest
