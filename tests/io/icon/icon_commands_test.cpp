// The icon commands from a script's side: icons built from image files and brushes, entries
// added, removed and marked standard, saved and loaded again, GetAttribute on icons, and
// every refusal with its code, the icon left as it was.
#include "io/icon/icon_commands.h"
#include "io/io.h"

#include "support/math_fixture.h"
#include "support/player_test_support.h"
#include "support/xvfb_children.h"

#include "common/error_codes.h"
#include "gfx/graphics/attributes.h"
#include "kernel/registry/object_types.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_commands.h"
#include "plugins/loaded_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::List;
using playertest::TempDir;

// Runs the icon commands through the script call interface and then looks at the resulting icon
// objects directly, so both the returned code and the stored entries are checked. Pictures are
// drawn on disk by an external converter, wrapped into entry tables and passed to the commands.
// Icons and brushes live in the libraries set up for each test, and the tests find them again by
// number. Most checks read the entry chain, while the save and size tests ask for image copies
// that they free themselves.
constexpr int kFile = 44;

class IconCommandsTest : public libtest::CommandTest
{
  protected:
    // The base fixture comes first because both libraries are initialised on the state it
    // provides.
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_EQ(InitIconLibrary(state), 0);
        ASSERT_EQ(InitBrushLibrary(state), 0);
    }
    // Runs in the reverse order of the set-up: icons and brushes are released while the state
    // still exists, and the base fixture goes last.
    void TearDown() override
    {
        FreeIconLibrary(state);
        FreeAllBrushes(state);
        CommandTest::TearDown();
    }

    // A square PNG of the side: a gradient, with alpha unless opaque.
    std::string Picture(int side, bool opaque = false, const std::string &tag = "")
    {
        // The name carries the side, the kind of alpha and the tag, so two pictures of one size
        // stay separate files only if they differ in alpha or tag. Picture(16, false, "b") gives
        // p16ab.png.
        const std::string file = dir_.File("p" + std::to_string(side) + (opaque ? "o" : "a") + tag + ".png");
        const std::string s = std::to_string(side);
        // The alpha grows from left to right as column divided by width: for side 16 it is 0 in
        // the first column and 15/16 in the last. The PNG24 and PNG32 prefixes fix whether the
        // file has an alpha channel at all.
        const std::string alpha =
            opaque ? " -alpha off PNG24:" : " -alpha set -channel A -fx 'i/w' +channel PNG32:";
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(vxtest::Shell("convert-im6.q16 -size " + s + "x" + s + " gradient:red-blue" + alpha + "'" +
                                file + "'"),
                  0);
        return file;
    }
    static Arg FileEntry(const std::string &image, int standard = 0, const std::string &selected = "")
    {
        // Without a selected picture the field is left out entirely instead of being passed as an
        // empty name.
        if (!selected.empty())
            return Fields(
                {{"type", kFile}, {"image", image}, {"selimage", selected}, {"standard", standard}});
        return Fields({{"type", kFile}, {"image", image}, {"standard", standard}});
    }
    // Gives null after a recorded failure when the id is not found, so callers check the pointer
    // before using it.
    IconObject *Icon(int id)
    {
        IconObject *icon = nullptr;
        EXPECT_EQ(FindIcon(ObjectId{id, nullptr}, &icon), 0);
        return icon;
    }
    // Lists the widths in chain order, with the standard entry negated: {16, -32} means two
    // entries of which the 32 one is standard. An icon that is not found gives an empty list.
    std::vector<int> Widths(int id)
    {
        std::vector<int> widths;
        if (IconObject *icon = Icon(id))
            for (IconImageEntry *e = icon->entries; e; e = e->next)
                widths.push_back(e->width * (e->standard ? -1 : 1));
        return widths;
    }

    TempDir dir_;
};

TEST_F(IconCommandsTest, EntriesAreAddedRemovedAndMarkedStandard)
{
    const std::string f16 = Picture(16), f24 = Picture(24), f32 = Picture(32);
    // The 32 entry is passed first, yet the chain holds 16 first: entries are kept by rising size,
    // not in the order given.
    ASSERT_EQ(Call("CreateIcon", {1, List({FileEntry(f32, 1), FileEntry(f16)})}), 0);
    EXPECT_EQ(Widths(1), (std::vector<int>{16, -32}));
    ASSERT_EQ(Call("AddIconImage", {1, FileEntry(f24)}), 0);
    // The command returns the position of the new entry, counted from 1: 24 lands between 16 and
    // 32, hence 2.
    EXPECT_EQ(Number(1), 2);
    EXPECT_EQ(Widths(1), (std::vector<int>{16, 24, -32}));
    ASSERT_EQ(Call("SetStandardIconImage", {1, 2}), 0);
    EXPECT_EQ(Widths(1), (std::vector<int>{16, -24, 32}));
    // This takes out the standard entry itself, and no other entry inherits the mark.
    ASSERT_EQ(Call("RemoveIconImage", {1, 2}), 0);
    EXPECT_EQ(Widths(1), (std::vector<int>{16, 32}));
    // Without a standard entry the first one is the reference size.
    ASSERT_EQ(Call("SetStandardIconImage", {1, 0}), 0);
    // The reference is the 16 entry, so scale 2 asks for 32. Had the 32 entry been the reference,
    // the result would be 64 wide.
    const double scale = 2;
    IconImage *image = IconImageAtSize(ObjectId{1, nullptr}, &scale, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 32);
    FreeIconImage(image);
    // An automatic id gives the handle.
    ASSERT_EQ(Call("CreateIcon", {libtest::nil, List({FileEntry(f16)})}), 0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    void *handle = VmToUserdata(state, 1);
    ASSERT_EQ(Call("FreeIcon", {Arg::LightArg(handle)}), 0);
    ASSERT_EQ(Call("FreeIcon", {1}), 0);
    EXPECT_EQ(Call("FreeIcon", {1}), ERR_FINDICON);
}

TEST_F(IconCommandsTest, RefusalsLeaveTheIconAsItWas)
{
    // f16b shows the same drawing as f16 in another file, so a refusal of the pair depends on the
    // size and not on the file name.
    const std::string f16 = Picture(16), f16b = Picture(16, false, "b"), f16o = Picture(16, true),
                      f32 = Picture(32);
    ASSERT_EQ(Call("CreateIcon", {1, List({FileEntry(f16), FileEntry(f32, 1)})}), 0);
    // Icon 2 has a single entry because removing the last one is a refusal of its own.
    ASSERT_EQ(Call("CreateIcon", {2, List({FileEntry(f16)})}), 0);
    struct Case {
        const char *what;
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    };
    // The failing CreateIcon and LoadIcon cases name the existing icon 1, so a command that
    // dropped the old icon before checking its arguments would show up in the width check.
    const std::vector<Case> cases = {
        {"an empty list", "CreateIcon", {1, List({})}, ERR_WRONGUSAGE},
        {"an unknown type", "CreateIcon", {1, List({Fields({{"type", 7}, {"image", f16}})})}, ERR_WRONGUSAGE},
        {"an element that is no table", "CreateIcon", {1, List({FileEntry(f32), 5})}, ERR_TABLEORNIL},
        {"no image", "CreateIcon", {1, List({Fields({{"type", kFile}})})}, ERR_MISSINGFIELD},
        {"a size twice", "CreateIcon", {1, List({FileEntry(f16), FileEntry(f16b)})}, ERR_ICONSIZE},
        {"two standard entries",
         "CreateIcon",
         {1, List({FileEntry(f16, 1), FileEntry(f32, 1)})},
         ERR_ICONSTANDARD},
        {"a selected image of another size",
         "CreateIcon",
         {1, List({FileEntry(f16, 0, f32)})},
         ERR_ICONPARMS},
        {"a selected image without alpha", "CreateIcon", {1, List({FileEntry(f16, 0, f16o)})}, ERR_ICONPARMS},
        {"a size the icon has", "AddIconImage", {1, FileEntry(f16b)}, ERR_ICONSIZE},
        {"a second standard entry", "AddIconImage", {1, FileEntry(Picture(24), 1)}, ERR_ICONSTANDARD},
        {"position 3 of two entries", "RemoveIconImage", {1, 3}, ERR_ICONENTRY},
        {"position 0", "RemoveIconImage", {1, 0}, ERR_ICONENTRY},
        {"the only entry", "RemoveIconImage", {2, 1}, ERR_WRONGUSAGE},
        {"standard position 3 of two entries", "SetStandardIconImage", {1, 3}, ERR_ICONENTRY},
        {"an unknown icon", "SaveIcon", {9, dir_.File("x.png")}, ERR_FINDICON},
        {"a file that is no icon file", "LoadIcon", {1, f16}, ERR_LOADICON},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Call(c.command, c.args), c.code) << c.what;
        // Checked after each case, so that damage is reported with the case that caused it and not
        // with a later one.
        EXPECT_EQ(Widths(1), (std::vector<int>{16, -32})) << c.what;
    }
    EXPECT_EQ(Widths(2), (std::vector<int>{16}));
}

TEST_F(IconCommandsTest, SavedIconLoadsWithTheSameImages)
{
    const std::string f16 = Picture(16), f16o = Picture(16, true), f32 = Picture(32),
                      f32s = Picture(32, false, "s");
    // One opaque entry and one standard entry with a selected picture cover the three properties
    // the flags are compared for below.
    ASSERT_EQ(Call("CreateIcon", {1, List({FileEntry(f16o), FileEntry(f32, 1, f32s)})}), 0);
    const std::string saved = dir_.File("saved.png");
    ASSERT_EQ(Call("SaveIcon", {1, saved}), 0);
    ASSERT_EQ(Call("LoadIcon", {2, saved}), 0);
    IconImage *first = IconToImageList(ObjectId{1, nullptr});
    IconImage *second = IconToImageList(ObjectId{2, nullptr});
    int count = 0;
    // The loop runs while either list has an image, so a list that is too short fails the
    // assertion inside instead of ending the comparison early. That assertion also keeps the step
    // from following a null pointer.
    for (IconImage *a = first, *b = second; a || b; a = a->next, b = b->next, count++) {
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->width, b->width);
        EXPECT_EQ(a->flags, b->flags);
        EXPECT_EQ(std::vector<uint32_t>(a->pixels, a->pixels + a->width * a->height),
                  std::vector<uint32_t>(b->pixels, b->pixels + b->width * b->height));
    }
    // Two entries give three images, because a selected picture is listed as an image of its own
    // after its normal one.
    EXPECT_EQ(count, 3);
    // The opaque entry stays opaque; the 32 entry is standard with a selected image.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->flags, 0x4u);
    EXPECT_EQ(first->next->flags, 0x1u);
    // The selected picture carries the standard bit of its entry as well as its own bit.
    EXPECT_EQ(first->next->next->flags, 0x1u | 0x2u);
    FreeIconImageList(first);
    FreeIconImageList(second);
}

TEST_F(IconCommandsTest, BrushEntriesTakeTheBrushPixelsAndPlanes)
{
    ObjectId plain{5, nullptr}, masked{6, nullptr};
    BrushRecord *brush = nullptr;
    ASSERT_EQ(NewBrush(&plain, 16, 16, 0x123456, 0, 0, 0, 0, 0, 0, nullptr, &brush), 0);
    ASSERT_EQ(NewBrush(&masked, 24, 24, 0x654321, 0, 1, 1, 0, 0, 0, nullptr, &brush), 0);
    // The entries have no type field here, and the image is a brush number instead of a file name.
    ASSERT_EQ(
        Call("CreateIcon", {1, List({Fields({{"image", 5}}), Fields({{"image", 6}, {"standard", 1}})})}), 0);
    IconObject *icon = Icon(1);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(CountIconEntries(icon->entries), 2);
    EXPECT_FALSE(icon->entries->transparent);
    // A brush without transparency gets full alpha added to its colour: 0x123456 becomes
    // 0xFF123456.
    EXPECT_EQ(icon->entries->pixels[0], 0xFF123456u);
    EXPECT_TRUE(icon->entries->next->transparent);
    EXPECT_TRUE(icon->entries->next->standard);
    // A clear brush with an alpha channel: invisible, its colour kept.
    EXPECT_EQ(icon->entries->next->pixels[0], 0x00654321u);
    EXPECT_EQ(Call("CreateIcon", {2, List({Fields({{"image", 7}})})}), ERR_FINDBRUSH);
    // Brush 6 is 24 wide and brush 5 only 16, so they cannot form one entry.
    EXPECT_EQ(Call("CreateIcon", {2, List({Fields({{"image", 5}, {"selimage", 6}})})}), ERR_ICONPARMS);
}

// Brushes declared at start-up are still their loaded images: the icon takes the brush's
// part of the image, transparent where the key colour is.
TEST_F(IconCommandsTest, StartupBrushesGiveTheirPartOfTheLoadedImage)
{
    LoadedImage *image = NewLoadedImage(8, 4);
    ASSERT_NE(image, nullptr);
    uint32_t *pixels = LoadedImagePixels(image);
    // Every third pixel has the key colour. The others have no green bits, so none can match it by
    // accident. From i = 16 on the product spills into the top byte, which must not end up as
    // alpha: i = 17 gives 0x01100000.
    for (int i = 0; i < 32; i++)
        pixels[i] = (i % 3 == 0) ? 0x0000FF00u : 0x00100000u * uint32_t(i);
    ObjectId id{5, nullptr}, display{1, nullptr};
    BrushRecord *brush = nullptr;
    ASSERT_EQ(
        NewBrushRecord(&id, 0, 4, 4, 8, 0, image, nullptr, 0x00FF00, nullptr, nullptr, &display, &brush), 0);
    // The brush starts at column 2 of the wider image, so taking pixels from column 0 or stepping
    // by the brush width would give wrong colours.
    brush->sourceX = 2;
    brush->imageWidth = 8;
    brush->imageHeight = 4;
    ASSERT_EQ(Call("CreateIcon", {1, List({Fields({{"image", 5}})})}), 0);
    IconObject *icon = Icon(1);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->entries->transparent);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            // Index in the 8 wide image. For x = 1, y = 0 it is 3, a key pixel, which stays
            // 0x0000FF00 with alpha 0. For x = 1, y = 1 it is 11, which gives 0xFFB00000.
            const int i = y * 8 + 2 + x;
            const uint32_t want =
                (i % 3 == 0) ? 0x0000FF00u : 0xFF000000u | (0x00100000u * uint32_t(i) & 0xFFFFFF);
            EXPECT_EQ(icon->entries->pixels[y * 4 + x], want) << x << "," << y;
        }
}

TEST_F(IconCommandsTest, GetAttributeAnswersEntriesSizesAndTheStandard)
{
    const std::string f16 = Picture(16), f32 = Picture(32);
    ASSERT_EQ(Call("CreateIcon", {1, List({FileEntry(f16), FileEntry(f32, 1)})}), 0);
    const AttributeKind *kind = FindAttributeKind(OBJ_ICON);
    ASSERT_NE(kind, nullptr);
    void *icon = nullptr;
    ASSERT_EQ(kind->find(ObjectId{1, nullptr}, &icon), 0);
    EXPECT_EQ(kind->find(ObjectId{2, nullptr}, &icon), ERR_FINDICON);
    // Looked up again because the failed search was given the same pointer to fill.
    ASSERT_EQ(kind->find(ObjectId{1, nullptr}, &icon), 0);
    struct Case {
        int attribute;
        int parameter; // 0: none
        double answer;
        ErrorCode code;
    };
    // Without a position, sizes come from the standard entry and ATTRSTANDARD gives its position.
    // With a position, sizes come from that entry and ATTRSTANDARD says 1 or 0.
    const Case cases[] = {
        {ATTRNUMENTRIES, 0, 2, 0},
        {ATTRNUMFRAMES, 0, 2, 0},
        {ATTRWIDTH, 0, 32, 0},
        {ATTRWIDTH, 1, 16, 0},
        {ATTRHEIGHT, 2, 32, 0},
        {ATTRSTANDARD, 0, 2, 0},
        {ATTRSTANDARD, 1, 0, 0},
        {ATTRSTANDARD, 2, 1, 0},
        {ATTRSTANDARD, 3, 0, ERR_ICONENTRY},
        {ATTRWIDTH, 3, 0, ERR_ICONENTRY},
        {ATTRLAYERS, 0, 0, ERR_UNKNOWNATTR},
    };
    for (const Case &c : cases) {
        lua_settop(state, 0);
        // The number is pushed even when it stands for none; the last argument of the call tells
        // the two apart.
        lua_pushnumber(state, c.parameter);
        const int got = kind->answer(state, icon, c.attribute, c.parameter ? 1 : 0);
        // The return value is either an error code or the number of results, so a refused case
        // ends here without reading an answer from the stack.
        if (c.code) {
            EXPECT_EQ(got, c.code) << c.attribute << " " << c.parameter;
            continue;
        }
        ASSERT_EQ(got, 1) << c.attribute << " " << c.parameter;
        EXPECT_EQ(Number(-1), c.answer) << c.attribute << " " << c.parameter;
    }
}

} // namespace
