// The text library from script calls: the cursor, margins and tab stops of the display, the
// style and its clamps, measuring with the built-in font (every advance 8), font objects over
// the font cache, font paths, default encodings, kerning and the font answers of
// GetAttribute; the refusals come back through an assembled script's error form.
#include "text/text/text_library_fixture.h"

#include "libs/string/strings_engine.h"
#include "text/font/font_engine.h"
#include "text/text.h"
#include "text/text/font_objects.h"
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
using libtest::Fields;
using libtest::nil;

// Starts each test from known margins, cursor and tab stops and from the current font, because the
// cases compare absolute positions and sizes.
class TextCommandsTest : public TextLibraryTest
{
  protected:
    void SetUp() override
    {
        TextLibraryTest::SetUp();
        GetTextState()->font = GetCurrentFont();
        display->leftMargin = 0;
        display->rightMargin = kWidth - 1;
        display->textX = display->textY = 0;
        display->tabCount = 0;
    }
    double Field(int table, const char *key) { return FieldNumber(table, key); }
    std::vector<int> Tabs() const
    {
        // Copies the first tabCount entries; what lies behind them in tabStops is not part of the
        // list.
        return std::vector<int>(display->tabStops, display->tabStops + display->tabCount);
    }
    static int CountFontPaths()
    {
        int count = 0;
        // The callback gets the counter through its context pointer, as a lambda with a capture
        // could not be passed as a plain function.
        ForEachFontPath([](const char *, void *c) { ++*static_cast<int *>(c); }, &count);
        return count;
    }

    // Style bits as a script passes them. NORMAL stays set in what GetFontStyle returns, so BOLD
    // on a plain style reads back as 1 + 2 = 3.
    static constexpr int NORMAL = 1, BOLD = 2, ITALIC = 4, UNDERLINED = 8, ANTIALIAS = 16, SHADOW = 32,
                         EDGE = 64;
    // Position constants, far below the coordinates used in these tests. Locate refuses them in x
    // and in y.
    static constexpr int CENTER = -100000, LEFT = -90000, RIGHT = -80000, TOP = -70000, BOTTOM = -60000;
};

// An x outside the margins is not clamped to the nearer one but goes to the left margin: with
// margins 10 and 60, both 3 and 61 give 10, while 60 itself is still accepted. y is kept in these
// cases.
TEST_F(TextCommandsTest, LocateKeepsTheCursorInsideTheMarginsAndRefusesConstants)
{
    struct Case {
        const char *what;
        int left, right; // margins set first
        int x, y;
        ErrorCode code;
        int cursorX, cursorY;
    };
    const Case cases[] = {
        {"inside", 10, 60, 50, 7, 0, 50, 7},
        {"left of the left margin", 10, 60, 3, 7, 0, 10, 7},
        {"right of the right margin", 10, 60, 61, 9, 0, 10, 9},
        {"on the right margin", 10, 60, 60, 9, 0, 60, 9},
        {"x CENTER", 10, 60, CENTER, 5, ERR_NOCOORDCST, 10, 0},
        {"x LEFT", 10, 60, LEFT, 5, ERR_NOCOORDCST, 10, 0},
        {"x RIGHT", 10, 60, RIGHT, 5, ERR_NOCOORDCST, 10, 0},
        {"y TOP", 10, 60, 20, TOP, ERR_NOCOORDCST, 10, 0},
        {"y BOTTOM", 10, 60, 20, BOTTOM, ERR_NOCOORDCST, 10, 0},
        {"y CENTER", 10, 60, 20, CENTER, ERR_NOCOORDCST, 10, 0},
    };
    for (const Case &c : cases) {
        // SetMargins also puts the cursor at the left margin and row 0, so the 10, 0 expected
        // after a refusal means that Locate moved nothing.
        ASSERT_EQ(Call("SetMargins", {c.left, c.right}), 0) << c.what;
        EXPECT_EQ(Checked("Locate", {c.x, c.y}), c.code) << c.what;
        EXPECT_EQ(display->textX, c.cursorX) << c.what;
        EXPECT_EQ(display->textY, c.cursorY) << c.what;
    }
}

// Out-of-range values are clamped (-20 to 0, 100000 to kWidth - 1), but a left margin equal to or
// beyond the right one is refused, and then neither the margins nor the cursor may change.
TEST_F(TextCommandsTest, SetMarginsChecksAndClampsAndMovesTheCursor)
{
    struct Case {
        const char *what;
        int left, right;
        ErrorCode code;
        int leftMargin, rightMargin;
    };
    const Case cases[] = {
        {"plain", 5, 50, 0, 5, 50},
        {"negative left becomes 0", -20, 50, 0, 0, 50},
        {"right beyond the picture", 5, 100000, 0, 5, kWidth - 1},
        {"left equal to right", 30, 30, ERR_WRONGUSAGE, 0, kWidth - 1},
        {"left right of right", 40, 30, ERR_WRONGUSAGE, 0, kWidth - 1},
    };
    for (const Case &c : cases) {
        display->leftMargin = 0, display->rightMargin = kWidth - 1;
        // No successful case ends at 33, 44, so these values tell a cursor that was moved from one
        // that was left alone.
        display->textX = 33, display->textY = 44;
        EXPECT_EQ(Checked("SetMargins", {c.left, c.right}), c.code) << c.what;
        EXPECT_EQ(display->leftMargin, c.leftMargin) << c.what;
        EXPECT_EQ(display->rightMargin, c.rightMargin) << c.what;
        EXPECT_EQ(display->textX, c.code ? 33 : c.leftMargin) << c.what;
        EXPECT_EQ(display->textY, c.code ? 44 : 0) << c.what;
    }
}

TEST_F(TextCommandsTest, TabStopsStayAscendingUpToThirtyTwo)
{
    ASSERT_EQ(Call("AddTab", {100, 50}), 0);
    EXPECT_EQ(Tabs(), (std::vector<int>{50, 100}));
    // Stops are sorted in as they arrive and duplicates are kept: 75, 50 and 0 added to 50 and 100
    // give 0, 50, 50, 75, 100.
    ASSERT_EQ(Call("AddTab", {75, 50, 0}), 0);
    EXPECT_EQ(Tabs(), (std::vector<int>{0, 50, 50, 75, 100}));
    EXPECT_EQ(Checked("AddTab", {-1}), ERR_NEGCOORDS);
    // The refused negative stop must not have been added.
    EXPECT_EQ(Tabs().size(), 5u);

    ASSERT_EQ(Call("ResetTabs"), 0);
    EXPECT_TRUE(Tabs().empty());
    // Two calls of 16 (a call's stack holds about 20 values), the second one interleaved.
    for (int half = 0; half < 2; half++) {
        std::vector<Arg> stops;
        // The first round adds 96, 90, down to 6, the second 93, 87, down to 3. Together they are
        // the multiples of 3 from 3 to 96, so entry i must be (i + 1) * 3 after sorting.
        for (int i = 16; i > 0; i--)
            stops.emplace_back((2 * i - half) * 3);
        ASSERT_EQ(Call("AddTab", stops), 0);
    }
    ASSERT_EQ(display->tabCount, 32);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(display->tabStops[i], (i + 1) * 3);
    // The list is full at 32 stops; one more is refused and the count stays.
    EXPECT_EQ(Checked("AddTab", {1000}), ERR_INTERNAL);
    EXPECT_EQ(display->tabCount, 32);
}

// The steps build on one another, so their order matters: ITALIC, then BOLD, give 1 + 4 + 2 = 7. A
// NORMAL bit clears the style and the other bits passed with it are ignored. A colour is refused
// with BOLD, and also with SHADOW and EDGE together; the next test passes it with one of the two.
TEST_F(TextCommandsTest, FontStyleBitsAddUpAndNormalClears)
{
    struct Step {
        std::vector<Arg> args;
        ErrorCode code;
        int style;
    };
    const Step steps[] = {
        {{ITALIC}, 0, NORMAL | ITALIC},
        {{BOLD}, 0, NORMAL | ITALIC | BOLD},
        {{BOLD, 0xFF0000}, ERR_TOOMANYARGS, NORMAL | ITALIC | BOLD},
        {{UNDERLINED | ANTIALIAS}, 0, NORMAL | ITALIC | BOLD | UNDERLINED | ANTIALIAS},
        {{NORMAL | BOLD}, 0, NORMAL},
        {{SHADOW | EDGE, 0x123456}, ERR_TOOMANYARGS, NORMAL},
        {{SHADOW | EDGE}, 0, NORMAL | SHADOW | EDGE},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(Checked("SetFontStyle", s.args), s.code);
        // The style is read back after refused steps too, as a refusal must leave it unchanged.
        ASSERT_EQ(Call("GetFontStyle"), 0);
        EXPECT_EQ(Number(1), s.style);
    }
}

TEST_F(TextCommandsTest, ShadowAndEdgeTakeTheirValuesAndAreClamped)
{
    ASSERT_EQ(Call("GetFontStyle"), 0);
    EXPECT_EQ(Top(), 1); // no table without shadow or edge
    // The size 100 is cut to 64, and direction 9 reads back as 3. In the next call the edge size 0
    // is raised to 1.
    ASSERT_EQ(Call("SetFontStyle", {SHADOW, 0x112233, 100, 9}), 0);
    ASSERT_EQ(Call("SetFontStyle", {EDGE, 0x445566, 0}), 0);
    ASSERT_EQ(Call("GetFontStyle"), 0);
    ASSERT_EQ(Top(), 2);
    // The edge was added to the shadow, not put in its place.
    EXPECT_EQ(Number(1), NORMAL | SHADOW | EDGE);
    EXPECT_EQ(Field(2, "shadowcolor"), 0x112233);
    EXPECT_EQ(Field(2, "shadowsize"), 64);
    EXPECT_EQ(Field(2, "shadowdir"), 3);
    EXPECT_EQ(Field(2, "bordercolor"), 0x445566);
    EXPECT_EQ(Field(2, "bordersize"), 1);

    // Fewer arguments keep what was set.
    ASSERT_EQ(Call("SetFontStyle", {SHADOW, 0x010203}), 0);
    ASSERT_EQ(Call("GetFontStyle"), 0);
    EXPECT_EQ(Field(2, "shadowcolor"), 0x010203);
    EXPECT_EQ(Field(2, "shadowsize"), 64);

    // 4294967295 is the largest unsigned 32-bit number; it is written as a double because it does
    // not fit an int, and it must not come back as -1.
    ASSERT_EQ(Call("SetFontColor", {4294967295.0}), 0);
    ASSERT_EQ(Call("GetFontColor"), 0);
    EXPECT_EQ(Number(1), 4294967295.0);
}

TEST_F(TextCommandsTest, MeasuringWithTheBuiltInFont)
{
    struct Extent {
        double width, minX, maxX, minY, maxY, height;
    };
    // Measures with both commands and checks that they agree on the width. The fields are read
    // from the table before TextWidth is called, because its number then takes index 1. EXPECT is
    // used because an ASSERT cannot return from a lambda that yields a value.
    auto measure = [&](const char *text) {
        EXPECT_EQ(Call("TextExtent", {text}), 0);
        Extent e{Field(1, "width"), Field(1, "minx"), Field(1, "maxx"),
                 Field(1, "miny"),  Field(1, "maxy"), Field(1, "height")};
        EXPECT_EQ(Call("TextWidth", {text}), 0);
        EXPECT_EQ(Number(1), e.width) << text;
        return e;
    };
    const Extent plain = measure("Hello");
    EXPECT_EQ(plain.width, 40); // every advance is 8
    EXPECT_EQ(plain.height, 8);
    const Extent empty = measure("");
    for (double v : {empty.width, empty.minX, empty.maxX, empty.minY, empty.maxY, empty.height})
        EXPECT_EQ(v, 0);

    struct Case {
        const char *what;
        std::vector<Arg> style; // set after NORMAL
        // Changes of the ink box against the plain text. For italic they follow from the font's 6
        // rows above the baseline and 2 below: half of 6 moves the right side by 3, half of 2
        // moves the left side by -1. A shadow of 4 in direction 3 adds 4 on the right and at the
        // bottom, one of 3 in direction 7 adds 3 on the left and at the top.
        double dMinX, dMaxX, dMinY, dMaxY;
    };
    const Case cases[] = {
        {"bold: one more ink column", {BOLD}, 0, 1, 0, 0},
        {"bold antialiased: none", {BOLD | ANTIALIAS}, 0, 0, 0, 0},
        {"italic: half the baseline right, half the descent left", {ITALIC}, -1, 3, 0, 0},
        {"edge 2 on every side", {EDGE, 0, 2}, -2, 2, -2, 2},
        {"shadow 4 south-east", {SHADOW, 0, 4, 3}, 0, 4, 0, 4},
        {"shadow 3 north-west", {SHADOW, 0, 3, 7}, -3, 0, -3, 0},
    };
    for (const Case &c : cases) {
        // Styles add up, so NORMAL has to clear the one from the case before.
        ASSERT_EQ(Call("SetFontStyle", {NORMAL}), 0);
        ASSERT_EQ(Call("SetFontStyle", c.style), 0) << c.what;
        const Extent e = measure("Hello");
        // A style changes the ink, not the advance: the width stays 40 for five characters.
        EXPECT_EQ(e.width, plain.width) << c.what;
        EXPECT_EQ(e.minX - plain.minX, c.dMinX) << c.what;
        EXPECT_EQ(e.maxX - plain.maxX, c.dMaxX) << c.what;
        EXPECT_EQ(e.minY - plain.minY, c.dMinY) << c.what;
        EXPECT_EQ(e.maxY - plain.maxY, c.dMaxY) << c.what;
    }
    // The shadow of the last case is still set here and does not count towards the height.
    ASSERT_EQ(Call("TextHeight", {"whatever"}), 0);
    EXPECT_EQ(Number(1), 8);
    EXPECT_EQ(Checked("TextWidth", {"x", 2}), ERR_WRONGUSAGE);
    EXPECT_EQ(Checked("TextExtent", {"x", -1}), ERR_WRONGUSAGE);
}

TEST_F(TextCommandsTest, TextOptionsAreCheckedBeforeAnythingIsDrawn)
{
    // The function builds the argument on the VM's stack: a table whose wordwraptable holds the
    // indices 0 to 32767, which makes 32768 entries. Each value is its own index, so the line
    // starts ascend.
    auto longTable = Arg(std::function<void(VmState *)>([](VmState *s) {
        lua_newtable(s);
        lua_pushstring(s, "wordwraptable");
        lua_newtable(s);
        for (int i = 0; i <= 32767; i++) {
            lua_pushnumber(s, i);
            VmRawSetIndex(s, -2, i);
        }
        lua_settable(s, -3);
    }));
    struct Case {
        const char *what;
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    };
    const Case cases[] = {
        {"TextOut negative wrap", "TextOut", {0, 0, "a", LEFT, -1}, ERR_WRONGUSAGE},
        {"TextOut table encoding 2", "TextOut", {0, 0, "a", Fields({{"encoding", 2}})}, ERR_WRONGUSAGE},
        {"TextOut 32768 line starts", "TextOut", {0, 0, "a", longTable}, ERR_INTERNAL},
        {"CreateTextObject encoding 3", "CreateTextObject", {1, "a", LEFT, 0, 3}, ERR_WRONGUSAGE},
        {"CreateTextObject wrap -5",
         "CreateTextObject",
         {1, "a", Fields({{"wordwrap", -5}})},
         ERR_WRONGUSAGE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Checked(c.command, c.args), c.code) << c.what;
    // Neither of the refused CreateTextObject calls may leave an object in the list.
    EXPECT_EQ(TextObjectList, nullptr);
    // After the wrap width TextOut takes no further plain argument; the encoding goes into the
    // table form, as in the cases above. CreateTextObject does accept it as its fifth argument.
    EXPECT_EQ(Call("TextOut", {0, 0, "a", LEFT, 0, 1}), ERR_TOOMANYARGS);
}

TEST_F(TextCommandsTest, OpenFontTwiceSharesOneCachedFont)
{
    ASSERT_EQ(Call("OpenFont", {1, ":::default_bitmap", 8}), 0);
    ASSERT_EQ(Call("OpenFont", {2, ":::default_bitmap", 8}), 0);
    // With nil for an id the command returns a handle, and the object is then looked up by that
    // pointer with the id 0.
    ASSERT_EQ(Call("OpenFont", {nil, ":::default_bitmap", 8}), 0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    void *handle = VmToUserdata(state, 1);
    FontObject *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(FindFontObject(ObjectId{1, nullptr}, &a), 0);
    ASSERT_EQ(FindFontObject(ObjectId{2, nullptr}, &b), 0);
    ASSERT_EQ(FindFontObject(ObjectId{0, handle}, &c), 0);
    EXPECT_NE(a, b);
    // Each call made its own object, but all three point to the same font record.
    EXPECT_EQ(a->font, b->font);
    EXPECT_EQ(a->font, c->font);

    // 43 is the type number under which GetAttribute finds font objects; the count covers the two
    // numbered ones and the one with a handle.
    ASSERT_EQ(Call("GetAttribute", {43, 1, ATTRCOUNT}), 0);
    EXPECT_EQ(Number(1), 3);
    // The same id again replaces the object.
    ASSERT_EQ(Call("OpenFont", {1, ":::default_bitmap", 8}), 0);
    ASSERT_EQ(Call("GetAttribute", {43, 1, ATTRCOUNT}), 0);
    EXPECT_EQ(Number(1), 3);

    EXPECT_EQ(Checked("CloseFont", {7}), ERR_FINDFONT2);
    EXPECT_EQ(Checked("UseFont", {7}), ERR_FINDFONT2);
    // A pointer that belongs to no font object gets a different error than an unknown number does.
    EXPECT_EQ(Checked("CloseFont", {Arg::LightArg(&handle)}), ERR_FINDARRAY);
    // A failed open leaves no object, and the one it closed first stays closed.
    EXPECT_EQ(Checked("OpenFont", {2, "no such font at all", 8}), ERR_OPENFONT);
    EXPECT_EQ(FindFontObject(ObjectId{2, nullptr}, &b), ERR_FINDFONT2);
}

TEST_F(TextCommandsTest, CurrentFontOutlivesItsObjectAndResetsTheStyle)
{
    ASSERT_EQ(Call("OpenFont", {1, ":::default_mono", 12}), 0);
    ASSERT_EQ(Call("SetFontStyle", {BOLD}), 0);
    ASSERT_EQ(Call("UseFont", {1}), 0);
    ASSERT_EQ(Call("GetFontStyle"), 0);
    // UseFont has dropped the BOLD set just before it.
    EXPECT_EQ(Number(1), NORMAL);
    FontObject *object = nullptr;
    ASSERT_EQ(FindFontObject(ObjectId{1, nullptr}, &object), 0);
    // The record is fetched before CloseFont, after which object must not be used any more. The
    // record itself has to live on as the current font, so the width, the height and mono->height
    // are still read from it after the close.
    FontRecord *mono = object->font;
    EXPECT_EQ(GetCurrentFont(), mono);

    ASSERT_EQ(Call("CloseFont", {1}), 0);
    EXPECT_EQ(GetCurrentFont(), mono);
    ASSERT_EQ(Call("TextWidth", {"MMMM"}), 0);
    const double width = Number(1);
    EXPECT_GT(width, 0);
    ASSERT_EQ(Call("TextHeight", {"x"}), 0);
    EXPECT_EQ(Number(1), mono->height);

    ASSERT_EQ(Call("SetFontStyle", {BOLD}), 0);
    // SetFont resets the style as UseFont does, and the bitmap name leads to the built-in record
    // itself.
    ASSERT_EQ(Call("SetFont", {":::default_bitmap", 8}), 0);
    ASSERT_EQ(Call("GetFontStyle"), 0);
    EXPECT_EQ(Number(1), NORMAL);
    EXPECT_EQ(GetCurrentFont(), BuiltinFont());
}

TEST_F(TextCommandsTest, FontAttributesOfFontsAndTheDisplay)
{
    ASSERT_EQ(Call("OpenFont", {3, ":::default_sans", 20}), 0);
    FontObject *object = nullptr;
    ASSERT_EQ(FindFontObject(ObjectId{3, nullptr}, &object), 0);
    const FontRecord *sans = object->font;
    struct Case {
        int type, id, attribute;
        double number;
        // When text is null the number is compared, otherwise the string is.
        const char *text;
    };
    // The ascender is the baseline and the descender the rest of the height. For the built-in font
    // that is 6 + 2 = 8, its size.
    const Case cases[] = {
        {43, 3, ATTRFONTASCENDER, double(sans->baseline), nullptr},
        {43, 3, ATTRFONTDESCENDER, double(sans->height - sans->baseline), nullptr},
        {43, 3, ATTRFONTSIZE, 20, nullptr},
        {43, 3, ATTRFONTSCALABLE, 1, nullptr},
        {43, 3, ATTRFONTAA, 1, nullptr},
        {43, 3, ATTRFONTNAME, 0, sans->name},
        // The display answers for the current font: the built-in one.
        {21, 1, ATTRFONTASCENDER, 6, nullptr},
        {21, 1, ATTRFONTDESCENDER, 2, nullptr},
        {21, 1, ATTRFONTSIZE, 8, nullptr},
        {21, 1, ATTRFONTSCALABLE, 0, nullptr},
        {21, 1, ATTRFONTAA, 0, nullptr},
        {21, 1, ATTRFONTNAME, 0, "topaz"},
    };
    // Gives the display the id that the cases of type 21 ask for.
    display->header.id = 1;
    for (const Case &c : cases) {
        ASSERT_EQ(Call("GetAttribute", {c.type, c.id, c.attribute}), 0) << c.type << " " << c.attribute;
        if (c.text)
            EXPECT_EQ(String(1), c.text) << c.type << " " << c.attribute;
        else
            EXPECT_EQ(Number(1), c.number) << c.type << " " << c.attribute;
    }
    // ATTRWIDTH is refused although font 3 exists. With a missing object the error depends on the
    // type: 43 reports a font, 8 a text object.
    EXPECT_EQ(Checked("GetAttribute", {43, 3, ATTRWIDTH}), ERR_UNKNOWNATTR);
    EXPECT_EQ(Checked("GetAttribute", {43, 9, ATTRFONTSIZE}), ERR_FINDFONT2);
    EXPECT_EQ(Checked("GetAttribute", {8, 9, ATTRWIDTH}), ERR_FINDTEXTOBJECT);
}

TEST_F(TextCommandsTest, FontPathsAreAddedOnceAndMustOpen)
{
    // Paths may be registered already, so the test compares with this count and not with a fixed
    // number.
    const int before = CountFontPaths();
    ASSERT_EQ(Call("AddFontPath", {Path("")}), 0);
    ASSERT_EQ(Call("AddFontPath", {Path("")}), 0);
    EXPECT_EQ(CountFontPaths(), before + 1);
    EXPECT_EQ(Checked("AddFontPath", {Path("missing")}), ERR_LOCK2);
    // The path that could not be opened was not added.
    EXPECT_EQ(CountFontPaths(), before + 1);
}

TEST_F(TextCommandsTest, DefaultEncodingsAndKerning)
{
    ASSERT_EQ(Call("SetDefaultEncoding", {0, 1}), 0);
    ASSERT_EQ(Call("GetDefaultEncoding"), 0);
    EXPECT_EQ(Number(1), 0);
    EXPECT_EQ(Number(2), 1);
    // -1 leaves the second encoding as it is: 1 was set before and is read back.
    ASSERT_EQ(Call("SetDefaultEncoding", {1, -1}), 0);
    ASSERT_EQ(Call("GetDefaultEncoding"), 0);
    EXPECT_EQ(Number(1), 1);
    EXPECT_EQ(Number(2), 1);
    EXPECT_EQ(Checked("SetDefaultEncoding", {2}), ERR_WRONGUSAGE);
    EXPECT_EQ(Checked("SetDefaultEncoding", {0, 2}), ERR_WRONGUSAGE);
    // The 0 in the last refused call was valid by itself, yet the first encoding is still 1:
    // nothing is stored unless both arguments pass.
    ASSERT_EQ(Call("GetDefaultEncoding"), 0);
    EXPECT_EQ(Number(1), 1);

    // An empty string has no character to pair, which gives 0 and not an error.
    ASSERT_EQ(Call("GetKerningPair", {"", "A"}), 0);
    EXPECT_EQ(Number(1), 0);
    ASSERT_EQ(Call("GetKerningPair", {"A", "V"}), 0);
    EXPECT_EQ(Number(1), 0); // bitmap fonts do not kern
    EXPECT_EQ(Checked("GetKerningPair", {"A", "V", 5}), ERR_WRONGUSAGE);
}

} // namespace
} // namespace texttest
