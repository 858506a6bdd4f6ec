// Text objects from script calls: what an object holds, its drawing with layers on and off
// against ImageMagick's composite of its own planes, freeing while a layer shows it, scaling
// and rotating with their offsets, copies, and the refusals.
#include "text/text/text_library_fixture.h"

#include "kernel/registry/object_types.h"
#include "text/font/font_engine.h"
#include "text/text.h"
#include "text/text/text_commands.h"
#include "text/text/text_layout.h"
#include "text/text/text_objects.h"

#include <string>
#include <vector>

namespace texttest
{
namespace
{

using libtest::Arg;
using libtest::nil;
using outputtest::Image;

// Scripts calls make the objects and the tests then look straight into the structures behind them.
// The helpers here find an object by id, count what is alive, and turn an object's planes into an
// image that can be composited independently of the library's own drawing.
class TextObjectsTest : public TextLibraryTest
{
  protected:
    // Layers go first, while the text library is still open: a layer may be the last holder of a
    // text object that was already freed by its id.
    void TearDown() override
    {
        FreeAllLayers(state, bgpic, 1, 0);
        TextLibraryTest::TearDown();
    }
    // EXPECT only records a failed lookup and the test runs on, so callers that depend on the
    // object check the pointer themselves. Creating an object under an id in use replaces it, so a
    // pointer taken earlier has to be fetched again after that.
    TextObject *Object(int id, int flags = 0)
    {
        TextObject *object = nullptr;
        EXPECT_EQ(FindTextObject(state, ObjectId{id, nullptr}, flags, &object), 0) << id;
        return object;
    }
    // Counts the library's whole list. That includes objects whose id has been freed but which a
    // layer still shows, which is how the tests see when they really go away.
    static int CountObjects()
    {
        int count = 0;
        for (ObjectHeader *o = TextObjectList; o; o = o->next)
            count++;
        return count;
    }
    // The object's colours with its mask or alpha channel as the alpha byte.
    static Image Planes(const TextObject *object)
    {
        Image out{object->width, object->height,
                  std::vector<uint32_t>(size_t(object->width) * object->height)};
        const uint8_t *data = nullptr;
        int64_t bpr = 0;
        // An alpha channel wins over a mask, and with neither the object counts as opaque. Rows
        // are stepped by the plane's own bytes per row, which may be more than the width needs.
        if (object->alpha) {
            data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(object->alpha, BMATTR_ALPHA_DATA));
            bpr = static_cast<int64_t>(QueryBitMapAttr(object->alpha, BMATTR_ALPHA_BPR));
        } else if (object->mask) {
            data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(object->mask, BMATTR_MASK_DATA));
            bpr = static_cast<int64_t>(QueryBitMapAttr(object->mask, BMATTR_MASK_BPR));
        }
        for (int y = 0; y < out.height; y++)
            for (int x = 0; x < out.width; x++) {
                // Alpha has a byte for each pixel, the mask a bit with the leftmost pixel highest.
                // For x = 10 that is byte 1, shifted down by 7 - 2 = 5, and the bit becomes 0 or
                // 255.
                uint32_t a = 255;
                if (object->alpha)
                    a = data[y * bpr + x];
                else if (object->mask)
                    a = (data[y * bpr + (x >> 3)] >> (7 - (x & 7)) & 1) * 255;
                // The colour is merged in with an OR, so PixelOf must leave the top byte clear or
                // it would spoil the alpha.
                out.argb[size_t(y) * out.width + x] = a << 24 | dbtest::PixelOf(object->bitmap, x, y);
            }
        return out;
    }
    std::vector<uint32_t> Background() { return std::vector<uint32_t>(size_t(kWidth) * kHeight, 0x336699); }
};

TEST_F(TextObjectsTest, AnObjectHoldsItsImageTextAndFont)
{
    ASSERT_EQ(Call("SetFontColor", {0xFF0000}), 0);
    ASSERT_EQ(Call("CreateTextObject", {1, "Hi"}), 0);
    ASSERT_EQ(Call("CreateTextObject", {nil, "Hello"}), 0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    // An object created with nil has no number and is reached through this handle. It is taken now
    // because the next call puts its own results at index 1.
    void *handle = VmToUserdata(state, 1);
    struct Case {
        Arg id;
        int attribute;
        double number;
        const char *text;
    };
    // A case with a text compares a string and one without compares the number. The widths are the
    // characters times 8: 16 for "Hi" and 40 for "Hello".
    const Case cases[] = {
        {1, ATTRWIDTH, 16, nullptr},
        {1, ATTRHEIGHT, 9, nullptr}, // the font's height and a row below
        {1, ATTRTEXT, 0, "Hi"},
        {1, ATTRFONTNAME, 0, "topaz"},
        {1, ATTRFONTSIZE, 8, nullptr},
        {Arg::LightArg(handle), ATTRWIDTH, 40, nullptr},
        {Arg::LightArg(handle), ATTRTEXT, 0, "Hello"},
        {1, ATTRCOUNT, 2, nullptr},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Call("GetAttribute", {OBJ_TEXTOBJECT, c.id, c.attribute}), 0) << c.attribute;
        if (c.text)
            EXPECT_EQ(String(1), c.text);
        else
            EXPECT_EQ(Number(1), c.number) << c.attribute;
    }
    const TextObject *object = Object(1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->baseWidth, 16);
    EXPECT_EQ(object->text->style.colour, 0xFF0000u);
    // An explicit id replaces the object of that id.
    ASSERT_EQ(Call("CreateTextObject", {1, "Hey!"}), 0);
    // Still two, the new object 1 and the one behind the handle: the old object 1 is gone and not
    // merely hidden behind its successor.
    EXPECT_EQ(CountObjects(), 2);
    EXPECT_EQ(Object(1)->width, 32);
}

TEST_F(TextObjectsTest, DrawnWithLayersOffAndOnLikeItsPlanesComposited)
{
    ASSERT_EQ(Call("SetFontColor", {0xFFFF00}), 0);
    ASSERT_EQ(Call("SetFontStyle", {64, 0x00FF00, 2}), 0); // an edge moves the image's corner
    ASSERT_EQ(Call("CreateTextObject", {1, "Ab"}), 0);
    const TextObject *object = Object(1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->xOffset, -2);
    EXPECT_EQ(object->yOffset, -2);
    // The edge of 2 puts the image's corner up and left of the place asked for, so drawing at
    // 20,30 composites at 18,28.
    const std::vector<uint32_t> expected = Composite(Background(), Planes(object), 20 - 2, 30 - 2);

    ASSERT_EQ(Call("DisplayTextObject", {1, 20, 30}), 0);
    vxLayer *layer = LastLayer(bgpic);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->kind, OBJ_TEXTOBJECT);
    EXPECT_EQ(layer->base->x, 18); // the image's top-left
    EXPECT_EQ(layer->base->y, 28);
    RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
    EXPECT_EQ(Shown(), expected);

    FreeAllLayers(state, bgpic, 1, 0);
    RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
    // The window has to be bare again before the second draw, or the picture left by the layer
    // could pass for that of the direct one.
    ASSERT_EQ(Shown(), Background());
    display->layersOn = 0;
    ASSERT_EQ(Call("DisplayTextObject", {1, 20, 30}), 0);
    EXPECT_EQ(Shown(), expected);
}

TEST_F(TextObjectsTest, AScaledLayerRendersTheObjectAgainLikeTheScaledDraw)
{
    ASSERT_EQ(Call("SetFontColor", {0xFF8000}), 0);
    ASSERT_EQ(Call("CreateTextObject", {1, "Sc"}), 0);
    // The two factors differ so that swapped axes would show.
    const auto tags = libtest::Fields({{"scalex", 2}, {"scaley", 3}});
    // The layer engine lays the object's record out again for the layer's transform.
    ASSERT_EQ(Call("DisplayTextObject", {1, 12, 6, tags}), 0);
    RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
    const std::vector<uint32_t> layered = Shown();
    // Without this check, two draws that both put nothing on the window would count as equal.
    EXPECT_NE(layered, Background());

    FreeAllLayers(state, bgpic, 1, 0);
    RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
    display->layersOn = 0;
    ASSERT_EQ(Call("DisplayTextObject", {1, 12, 6, tags}), 0);
    EXPECT_EQ(Shown(), layered);
}

TEST_F(TextObjectsTest, FreeingAShownObjectKeepsTheLayersImage)
{
    ASSERT_EQ(Call("SetFontColor", {0xFFFFFF}), 0);
    ASSERT_EQ(Call("CreateTextObject", {1, "Keep"}), 0);
    ASSERT_EQ(Call("DisplayTextObject", {1, 8, 8}), 0);
    RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
    const std::vector<uint32_t> before = Shown();

    ASSERT_EQ(Call("FreeTextObject", {1}), 0);
    EXPECT_EQ(CountObjects(), 1); // detached while the layer shows it
    EXPECT_EQ(Checked("DisplayTextObject", {1, 0, 0}), ERR_FINDTEXTOBJECT);
    // The number is free again at once.
    ASSERT_EQ(Call("CreateTextObject", {1, "New"}), 0);
    EXPECT_EQ(CountObjects(), 2);
    RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
    // The id now names "New", so an unchanged picture proves that the layer holds on to the object
    // itself and does not look it up by number at each redraw.
    EXPECT_EQ(Shown(), before);

    FreeAllLayers(state, bgpic, 1, 0);
    // Removing the layer releases the detached "Keep", which takes the count from two to one. The
    // object left is "New", still found under its id.
    EXPECT_EQ(CountObjects(), 1);
    EXPECT_NE(Object(1), nullptr);
}

TEST_F(TextObjectsTest, RotationKeepsOrDropsTheOffsetsAndCopiesScaleAlike)
{
    ASSERT_EQ(Call("SetFontStyle", {64, 0x00FF00, 3}), 0);
    ASSERT_EQ(Call("CreateTextObject", {1, "Tx"}), 0);
    const int width = Object(1)->width;
    struct Step {
        const char *command;
        std::vector<Arg> args;
        int xOffset, yOffset;
    };
    // Each turn starts from the unrotated object and not from the last result. After 90 degrees
    // has dropped the offsets to 0, 720 brings back the edge's -3, and the width checked below is
    // the original one.
    const Step steps[] = {
        {"RotateTextObject", {1, 360}, -3, -3},
        {"RotateTextObject", {1, 90}, 0, 0},
        {"RotateTextObject", {1, 720}, -3, -3},
    };
    for (const Step &s : steps) {
        ASSERT_EQ(Call(s.command, s.args), 0) << s.command;
        EXPECT_EQ(Object(1)->xOffset, s.xOffset);
        EXPECT_EQ(Object(1)->yOffset, s.yOffset);
    }
    EXPECT_EQ(Object(1)->width, width);

    ASSERT_EQ(Call("CopyTextObject", {1, 2}), 0);
    ASSERT_EQ(Call("ScaleTextObject", {1, "200%", 100000}), 0); // KEEPASPRAT
    ASSERT_EQ(Call("ScaleTextObject", {2, "200%", 100000}), 0);
    const TextObject *a = Object(1), *b = Object(2);
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    EXPECT_GT(a->width, width);
    // The copy was made before either was scaled, so equal pixels show that it took over what the
    // scaling renders from. The base width of the original stays at its unscaled value.
    EXPECT_EQ(Planes(a).argb, Planes(b).argb);
    EXPECT_EQ(a->baseWidth, width);
}

TEST_F(TextObjectsTest, Refusals)
{
    ASSERT_EQ(Call("CreateTextObject", {1, "a"}), 0);
    // Its address serves as a handle that no object has. That is refused with another code than an
    // unknown number.
    int dummy = 0;
    struct Case {
        const char *what;
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    };
    const Case cases[] = {
        {"free a missing one", "FreeTextObject", {9}, ERR_FINDTEXTOBJECT},
        {"draw a missing one", "DisplayTextObject", {9, 0, 0}, ERR_FINDTEXTOBJECT},
        {"a handle that names none", "ScaleTextObject", {Arg::LightArg(&dummy), 5, 5}, ERR_FINDARRAY},
        {"copy onto itself", "CopyTextObject", {1, 1}, ERR_WRONGUSAGE},
        {"copy a missing one", "CopyTextObject", {9, 2}, ERR_FINDTEXTOBJECT},
        {"scale to nothing", "ScaleTextObject", {1, 0, 10}, ERR_BADDIMENSIONS},
        {"keep the aspect twice", "ScaleTextObject", {1, 100000, 100000}, ERR_WRONGUSAGE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Checked(c.command, c.args), c.code) << c.what;

    // The lock is set directly in the structure. CreateTextObject is refused too, because reusing
    // id 1 would mean freeing the locked object.
    Object(1)->lockCount = 1;
    EXPECT_EQ(Checked("ScaleTextObject", {1, 10, 10}), ERR_LOCKEDOBJ);
    EXPECT_EQ(Checked("RotateTextObject", {1, 10}), ERR_LOCKEDOBJ);
    EXPECT_EQ(Checked("FreeTextObject", {1}), ERR_LOCKEDOBJ);
    EXPECT_EQ(Checked("CreateTextObject", {1, "b"}), ERR_LOCKEDOBJ);
    Object(1)->lockCount = 0;
    // One object left means that the refused copies and the refused creation left nothing behind,
    // and that the refused frees took nothing away.
    EXPECT_EQ(CountObjects(), 1);
}

} // namespace
} // namespace texttest
