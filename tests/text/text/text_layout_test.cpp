// The text layout with the built-in font (every advance 8, lines 8 high): where runs start,
// where lines break, how tags change the style, which tag texts fail, and what the kept
// line-break and tab tables do to a second layout.
#include "support/args_vm_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "text/font/font_engine.h"
#include "text/text/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One run as the tests compare it: where its pen starts, counted from the layout's own origin, and
// the characters it covers. The equality below lets whole vectors of runs be checked in one
// EXPECT_EQ, so a missing or extra run fails as surely as a misplaced one.
struct RunAt {
    int x, y;
    std::string text;
    bool operator==(const RunAt &o) const { return x == o.x && y == o.y && text == o.text; }
};

// GoogleTest picks this up when a run comparison fails, so the message shows {8,0,"b"} instead of
// the bytes of the struct.
std::ostream &operator<<(std::ostream &out, const RunAt &r)
{
    return out << "{" << r.x << "," << r.y << ",\"" << r.text << "\"}";
}

// What a layout gave, copied out of the engine's run list. Run frees that list before it returns,
// so tests read the vectors here and must not follow layout.runs. The three vectors run in
// parallel: index i is the same run in each.
struct Layout {
    int code = 0;
    std::vector<RunAt> runs;
    std::vector<TextState> styles;
    std::vector<int> wordStarts;
    TextLayout layout{};
};

class TextLayoutTest : public KernelVmTest
{
  protected:
    void SetUp() override
    {
        KernelVmTest::SetUp();
        ASSERT_EQ(StartFontEngine(), 0);
    }
    // The kept tables belong to the record and are released by hand, before the font engine and
    // the VM go down. Either pointer may still be null here, as after a layout that keeps no
    // tables.
    void TearDown() override
    {
        MemFree(record.lineBreaks);
        MemFree(record.tabTable);
        FreeFontEngine();
        KernelVmTest::TearDown();
    }

    // A record of the default style in the built-in font.
    void Prepare(const char *text, int alignment = TEXTALIGN_LEFT, int wrap = 0)
    {
        // The old tables must go before the record is cleared: clearing first would lose the
        // pointers, and leaving them in place would let the last text's breaks and tab stops
        // decide the next layout.
        MemFree(record.lineBreaks);
        MemFree(record.tabTable);
        record = {};
        record.style = {TEXTSTYLE_NORMAL, 0xFFFFFF, 0, 0x0093DD, 4, 3, 2, BuiltinFont()};
        record.text = const_cast<char *>(text);
        record.alignment = alignment;
        record.wrap = wrap;
    }

    // Lays out the current record and copies the result. Tables are kept by default, so a second
    // Run without a Prepare in between works from the breaks and tab stops of the first.
    Layout Run(int kind = TEXTKIND_TEXTOUT, int tagsOff = 0, int keepTables = 1)
    {
        Layout out;
        out.code = LayOutText(state, &record, kind, tagsOff, keepTables, &out.layout);
        for (const TextRun *r = out.layout.runs; r; r = r->next) {
            // A run is a start pointer and a length into a longer text, so the length has to be
            // passed; taken as a C string it would read on into the following characters.
            out.runs.push_back({r->x, r->y, std::string(r->start, size_t(r->length))});
            out.styles.push_back(r->style);
            out.wordStarts.push_back(r->wordStart);
        }
        // Reached whatever code came back, so the tag error tests also pass a layout through here
        // that LayOutText gave up on. It starts out zeroed for that reason.
        FreeTextLayout(&out.layout);
        return out;
    }

    TextRecord record{};
};

struct LayoutCase {
    const char *name;
    const char *text;
    int alignment;
    int wrap;
    std::vector<RunAt> runs;
};

TEST_F(TextLayoutTest, RunsAndLineBreaksOfTextOut)
{
    const int J = TEXTALIGN_JUSTIFIED, L = TEXTALIGN_LEFT;
    // With 8 pixels a character, "aaa bbb" is 56 wide and just fits 56. In "aaa bbb ccc" the blank
    // after bbb would end at 64 but still stays on the first line, and ccc moves. "aaaa
    // b[b]cc[/b]dd" is 80 wide at a wrap of 64: b and cc would fit, dd would not, so the whole
    // word moves, with b at 0, cc at 8 and dd at 24. An empty line has no run but still takes its
    // 8 pixels, which puts the b of "a\n\nb" at 16. Justified text leaves blanks out of the runs:
    // two blanks after ab put cd at 16 + 16 = 32.
    const LayoutCase cases[] = {
        {"one line", "hello world", L, 0, {{0, 0, "hello world"}}},
        {"empty text is a blank", "", L, 0, {{0, 0, " "}}},
        {"line feed", "ab\ncd", L, 0, {{0, 0, "ab"}, {0, 8, "cd"}}},
        {"carriage return skipped", "ab\r\ncd", L, 0, {{0, 0, "ab"}, {0, 8, "cd"}}},
        {"empty lines", "a\n\nb", L, 0, {{0, 0, "a"}, {0, 16, "b"}}},
        {"tab is a blank", "a\tb", L, 0, {{0, 0, "a b"}}},
        {"fits exactly", "aaa bbb", L, 56, {{0, 0, "aaa bbb"}}},
        {"blank stays at the line's end", "aaa bbb ccc", L, 56, {{0, 0, "aaa bbb "}, {0, 8, "ccc"}}},
        {"wide word alone on its line",
         "a bbbbbbbbbb c",
         L,
         40,
         {{0, 0, "a "}, {0, 8, "bbbbbbbbbb "}, {0, 16, "c"}}},
        {"wide first word stays", "bbbbbbbbbb", L, 40, {{0, 0, "bbbbbbbbbb"}}},
        {"style change inside a moved word",
         "aaaa b[b]cc[/b]dd",
         L,
         64,
         {{0, 0, "aaaa "}, {0, 8, "b"}, {8, 8, "cc"}, {24, 8, "dd"}}},
        {"justified blanks are gaps", "ab  cd", J, 0, {{0, 0, "ab"}, {32, 0, "cd"}}},
        {"justified wrap", "aa bb cc", J, 40, {{0, 0, "aa"}, {24, 0, "bb"}, {0, 8, "cc"}}},
        {"justified all blanks", "   ", J, 0, {}},
        {"doubled brackets", "[[b]]", L, 0, {{0, 0, "[b]"}}},
        {"tags split runs", "a[b]b[/b]c", L, 0, {{0, 0, "a"}, {8, 0, "b"}, {16, 0, "c"}}},
        {"tag without effect keeps the run", "a[/b]b", L, 0, {{0, 0, "ab"}}},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(c.text, c.alignment, c.wrap);
        const Layout out = Run();
        ASSERT_EQ(out.code, 0);
        EXPECT_EQ(out.runs, c.runs);
    }
}

// The tags here do not nest: [/color] comes while [b] is open, and [/shadow] before [/edge]. Each
// closing tag therefore has to undo its own effect and leave the others standing.
TEST_F(TextLayoutTest, TagsSetTheRunStyles)
{
    Prepare(
        "[color=$FF0000]r[b]x[/color]w[/b][i][u]y[shadow=$123456,5,7][edge=$654321,3]z[/shadow][/edge][/i]");
    const Layout out = Run();
    ASSERT_EQ(out.code, 0);
    // The closing tags after z have no text behind them and add no run, so r, x, w, y and z make
    // five. The count is asserted because the checks below index up to styles[4].
    ASSERT_EQ(out.runs.size(), 5u);
    const struct {
        uint32_t colour;
        int style;
    } expected[] = {
        {0xFF0000, TEXTSTYLE_NORMAL},
        {0xFF0000, TEXTSTYLE_NORMAL | TEXTSTYLE_BOLD},
        {0xFFFFFF, TEXTSTYLE_NORMAL | TEXTSTYLE_BOLD},
        {0xFFFFFF, TEXTSTYLE_NORMAL | TEXTSTYLE_ITALIC | TEXTSTYLE_UNDERLINED},
        {0xFFFFFF,
         TEXTSTYLE_NORMAL | TEXTSTYLE_ITALIC | TEXTSTYLE_UNDERLINED | TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE},
    };
    for (size_t i = 0; i < out.runs.size(); i++) {
        SCOPED_TRACE(out.runs[i].text);
        EXPECT_EQ(out.styles[i].colour, expected[i].colour);
        EXPECT_EQ(out.styles[i].style, expected[i].style);
    }
    EXPECT_EQ(out.styles[4].shadowColour, 0x123456u);
    EXPECT_EQ(out.styles[4].shadowSize, 5);
    EXPECT_EQ(out.styles[4].shadowDirection, 7);
    EXPECT_EQ(out.styles[4].borderColour, 0x654321u);
    EXPECT_EQ(out.styles[4].borderSize, 3);
    // The record's own style stays as it was.
    EXPECT_EQ(record.style.colour, 0xFFFFFFu);
}

TEST_F(TextLayoutTest, ColourTagNamesAScriptConstant)
{
    // The middle entry carries a text instead of a number, for the refusal at the end. No count is
    // passed along, so the empty entry marks the end of the table.
    const ConstantEntry constants[] = {
        {"MYRED", nullptr, 0xFF0000}, {"MYNAME", "red", 0}, {nullptr, nullptr, 0}};
    RegisterConstants(state, constants, 0);
    Prepare("a [color=#MYRED]b[/color] c");
    const Layout out = Run();
    ASSERT_EQ(out.code, 0);
    EXPECT_EQ(out.runs, (std::vector<RunAt>{{0, 0, "a "}, {16, 0, "b"}, {24, 0, " c"}}));
    EXPECT_EQ(out.styles[1].colour, 0xFF0000u);
    EXPECT_EQ(out.styles[2].colour, 0xFFFFFFu);
    // A string constant is no colour.
    Prepare("[color=#MYNAME]b");
    EXPECT_EQ(Run().code, ERR_VALUEEXPECTED);
}

TEST_F(TextLayoutTest, ShadowTagWithoutValuesKeepsTheStateValues)
{
    Prepare("[shadow]s");
    record.style.shadowColour = 0x112233, record.style.shadowSize = 9, record.style.shadowDirection = 5;
    // The values 9 and 5 differ from the 4 and 3 that Prepare sets, so a bare tag falling back to
    // those would be noticed. It may turn on the style bit and nothing else.
    const Layout out = Run();
    ASSERT_EQ(out.code, 0);
    ASSERT_EQ(out.styles.size(), 1u);
    EXPECT_EQ(out.styles[0].style, TEXTSTYLE_NORMAL | TEXTSTYLE_SHADOW);
    EXPECT_EQ(out.styles[0].shadowColour, 0x112233u);
    EXPECT_EQ(out.styles[0].shadowSize, 9);
    EXPECT_EQ(out.styles[0].shadowDirection, 5);
}

TEST_F(TextLayoutTest, ColourTagsNamedWithTabsHaveTheirStackSlots)
{
    // The tag grammar skips tabs after "[": each of these pushes a colour.
    Prepare("[\tcolor=$FF0000]a[\t color=$00FF00]b[\tcolor=$0000FF]c[/color][/color][/color]d");
    // Three pushes are followed by three pops, so d must come back to the record's white. The text
    // nowhere contains the plain spelling "[color", so a colour stack sized by searching for it
    // would have no room for these.
    const Layout out = Run();
    ASSERT_EQ(out.code, 0);
    ASSERT_EQ(out.styles.size(), 4u);
    EXPECT_EQ(out.styles[0].colour, 0xFF0000u);
    EXPECT_EQ(out.styles[1].colour, 0x00FF00u);
    EXPECT_EQ(out.styles[2].colour, 0x0000FFu);
    EXPECT_EQ(out.styles[3].colour, 0xFFFFFFu);
}

TEST_F(TextLayoutTest, TagErrors)
{
    // The codes tell apart how far the reading got. "[b=1]" is not known as a tag at all, while
    // the blank in "[b =1]" ends the name, so b is accepted and the closing bracket is what is
    // missing. An edge takes a colour and a size, so a third value also fails at the bracket. The
    // second [/color] after a single [color=1] has nothing left to close. Shadow sizes 0 and 65
    // and edge sizes 0 and 9 parse well and are refused for their value.
    const struct {
        const char *text;
        int code;
    } cases[] = {
        {"a]b", ERR_TEXTSYNTAX},
        {"[/color]", ERR_TEXTSYNTAX},
        {"[color=1]a[/color][/color]", ERR_TEXTSYNTAX},
        {"[bold]", ERR_UNKTEXTFMT},
        {"[x]", ERR_UNKTEXTFMT},
        {"[]", ERR_UNKTEXTFMT},
        {"[color]", ERR_TEXTARG},
        {"[color $FF]", ERR_TEXTARG},
        {"[b", ERR_SQBRACKETCLOSE},
        {"[b=1]", ERR_UNKTEXTFMT},
        {"[b =1]", ERR_SQBRACKETCLOSE},
        {"[/color=1]", ERR_SQBRACKETCLOSE},
        {"[edge=1,2,3]", ERR_SQBRACKETCLOSE},
        {"[color=1", ERR_SQBRACKETCLOSE},
        {"[shadow=$FF,0]", ERR_WRONGUSAGE},
        {"[shadow=$FF,65]", ERR_WRONGUSAGE},
        {"[edge=$FF,9]", ERR_WRONGUSAGE},
        {"[edge=$FF,0]", ERR_WRONGUSAGE},
        {"[color=\"red\"]", ERR_VALUEEXPECTED},
        {"[color=#NOSUCHCONSTANT]", ERR_FINDCST},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Prepare(c.text);
        EXPECT_EQ(Run().code, c.code);
    }
}

TEST_F(TextLayoutTest, TagsOffLeaveBracketsAsText)
{
    Prepare("a]b [x] [[");
    // With tags on, the lone bracket in "a]b" would be a syntax error and [x] an unknown tag. With
    // tags off even "[[" stays two characters.
    const Layout out = Run(TEXTKIND_TEXTOUT, 1);
    ASSERT_EQ(out.code, 0);
    EXPECT_EQ(out.runs, (std::vector<RunAt>{{0, 0, "a]b [x] [["}}));
}

TEST_F(TextLayoutTest, PrintHonoursTabStopsAndTheCursor)
{
    // The expected tabTable has one entry for each tab in the text: the index of the stop it went
    // to, or -1 where it broke the line instead.
    struct TabCase {
        const char *name;
        const char *text;
        int cursorX, leftMargin, rightMargin;
        std::vector<int> stops;
        std::vector<RunAt> runs;
        std::vector<int> tabTable;
    };
    // Run positions count from the left margin while stops count from the display's edge: with the
    // margin at 20, the stop at 40 puts b at 20. A stop has to lie beyond the pen, so after
    // "aaaaa", which ends at 40, the tab goes to 80, index 1. With the right margin at 60 the stop
    // at 80 is out of reach, and c starts the next line.
    const TabCase cases[] = {
        {"next stops", "a\tb\tc", 0, 0, 639, {40, 80}, {{0, 0, "a"}, {40, 0, "b"}, {80, 0, "c"}}, {0, 1}},
        {"no stop left",
         "a\tb\tc\td",
         0,
         0,
         639,
         {40, 80},
         {{0, 0, "a"}, {40, 0, "b"}, {80, 0, "c"}, {0, 8, "d"}},
         {0, 1, -1}},
        {"stop beyond the right margin",
         "a\tb\tc",
         0,
         0,
         60,
         {40, 80},
         {{0, 0, "a"}, {40, 0, "b"}, {0, 8, "c"}},
         {0, -1}},
        {"stop at the pen is skipped", "aaaaa\tb", 0, 0, 639, {40, 80}, {{0, 0, "aaaaa"}, {80, 0, "b"}}, {1}},
        {"left margin", "a\tb", 20, 20, 639, {40, 80}, {{0, 0, "a"}, {20, 0, "b"}}, {0}},
        {"cursor starts the first line", "ab\ncd", 16, 0, 639, {}, {{16, 0, "ab"}, {0, 8, "cd"}}, {}},
    };
    for (const TabCase &c : cases) {
        SCOPED_TRACE(c.name);
        // For a print the record's wrap holds the right margin, the last usable column, and not a
        // width as it does for TextOut.
        Prepare(c.text, TEXTALIGN_LEFT, c.rightMargin);
        record.cursorX = c.cursorX;
        record.leftMargin = c.leftMargin;
        for (size_t i = 0; i < c.stops.size(); i++)
            record.tabStops[i] = c.stops[i];
        record.tabCount = int(c.stops.size());
        const Layout out = Run(TEXTKIND_PRINT);
        ASSERT_EQ(out.code, 0);
        EXPECT_EQ(out.runs, c.runs);
        // The last case has no tabs and still expects a table, one with a count of 0.
        ASSERT_NE(record.tabTable, nullptr);
        EXPECT_EQ(std::vector<int>(record.tabTable, record.tabTable + record.tabTableCount), c.tabTable);
    }
}

TEST_F(TextLayoutTest, PrintEndsWithThePenAfterTheText)
{
    Prepare("ab\ncde", TEXTALIGN_LEFT, 639);
    record.cursorX = 24;
    TextLayout layout{};
    // Called directly, since Run would free the layout before its pen fields could be tied to this
    // record, and with table keeping off for the checks at the end.
    ASSERT_EQ(LayOutText(state, &record, TEXTKIND_PRINT, 0, 0, &layout), 0);
    EXPECT_EQ(layout.firstLineOffset, 24);
    // This 24 is the width of "cde", 3 * 8, on the second line. That it equals the starting cursor
    // is chance.
    EXPECT_EQ(layout.penX, 24);
    EXPECT_EQ(layout.penY, 8);
    // The right margin is inclusive, so columns 0 to 639 make 640.
    EXPECT_EQ(layout.wrapWidth, 640);
    FreeTextLayout(&layout);
    // Without keeping, no table reaches the record.
    EXPECT_EQ(record.lineBreaks, nullptr);
    EXPECT_EQ(record.tabTable, nullptr);
}

TEST_F(TextLayoutTest, KeptTablesDecideASecondLayout)
{
    // The first layout wraps after two words and tabs to the second stop.
    Prepare("aaa bbb ccc", TEXTALIGN_LEFT, 56);
    ASSERT_EQ(Run().code, 0);
    ASSERT_NE(record.lineBreaks, nullptr);
    // The table lists the words that start a new line, counted from 0: aaa is 0, bbb is 1 and ccc,
    // which starts the second line, is 2.
    EXPECT_EQ(std::vector<int>(record.lineBreaks, record.lineBreaks + record.lineBreakCount),
              std::vector<int>{2});
    // At another wrap width (another scale) the same word starts the second line.
    record.wrap = 400;
    // The text is 88 wide, so a fresh layout would put it on one line at 400, and at 16 would
    // break before bbb as well. The kept table overrules both widths.
    EXPECT_EQ(Run().runs, (std::vector<RunAt>{{0, 0, "aaa bbb "}, {0, 8, "ccc"}}));
    record.wrap = 16;
    EXPECT_EQ(Run().runs, (std::vector<RunAt>{{0, 0, "aaa bbb "}, {0, 8, "ccc"}}));

    Prepare("aaaaa\tb\tc", TEXTALIGN_LEFT, 639);
    record.tabStops[0] = 32, record.tabStops[1] = 64, record.tabCount = 2;
    ASSERT_EQ(Run(TEXTKIND_PRINT).runs, (std::vector<RunAt>{{0, 0, "aaaaa"}, {64, 0, "b"}, {0, 8, "c"}}));
    // Stops twice as far: the tabs keep their stop indexes and their line break.
    record.tabStops[0] = 64, record.tabStops[1] = 128;
    // A fresh layout would send the first tab from 40 to the stop at 64 and the second to 128. The
    // kept table instead says stop 1 and then a line break, giving 128 and a new line.
    EXPECT_EQ(Run(TEXTKIND_PRINT).runs, (std::vector<RunAt>{{0, 0, "aaaaa"}, {128, 0, "b"}, {0, 8, "c"}}));
}

TEST_F(TextLayoutTest, JustifiedRunsMarkTheirWordStarts)
{
    Prepare("ab cd\nef", TEXTALIGN_JUSTIFIED);
    const Layout out = Run();
    ASSERT_EQ(out.code, 0);
    // The first run of the text is not marked. The mark is on cd, which follows a blank, and on
    // ef, which follows a line feed.
    EXPECT_EQ(out.wordStarts, (std::vector<int>{0, 1, 1}));
}

TEST_F(TextLayoutTest, StyledExtentAddsTheStyleEffects)
{
    // The unstyled extent is the base for the expected values, so the cases state what each style
    // adds and do not depend on the ink of the font's letters.
    TextExtentInfo plain{};
    FontRecord *font = BuiltinFont();
    ASSERT_EQ(FontTextExtent(font, "abc", 3, 0, 0, &plain), 0);
    const int h = font->height, b = font->baseline;
    struct ExtentCase {
        const char *name;
        int style;
        int shadowDirection;
        int maxX, minX, top, bottom, left, right;
    };
    // The extras are signed distances from the unstyled box: up and left negative, down and right
    // positive. An edge of 2 grows each side by 2, a shadow of 4 only the sides it falls towards.
    // Together to the south-east they reach 2 + 4 = 6 at the bottom and right, while the top and
    // left keep the edge's -2. Italic leans about the baseline, which moves the ink right above it
    // and left below it.
    const ExtentCase cases[] = {
        {"plain", TEXTSTYLE_NORMAL, 3, plain.maxX, plain.minX, 0, 0, 0, 0},
        {"bold", TEXTSTYLE_BOLD, 3, plain.maxX + 1, plain.minX, 0, 0, 0, 0},
        {"italic", TEXTSTYLE_ITALIC, 3, plain.maxX + b / 2, plain.minX - (h - b) / 2, 0, 0, 0, 0},
        {"edge", TEXTSTYLE_EDGE, 3, plain.maxX, plain.minX, -2, 2, -2, 2},
        {"shadow south-east", TEXTSTYLE_SHADOW, 3, plain.maxX, plain.minX, 0, 4, 0, 4},
        {"shadow north-west", TEXTSTYLE_SHADOW, 7, plain.maxX, plain.minX, -4, 0, -4, 0},
        {"shadow north", TEXTSTYLE_SHADOW, 0, plain.maxX, plain.minX, -4, 0, 0, 0},
        {"shadow south-west", TEXTSTYLE_SHADOW, 5, plain.maxX, plain.minX, 0, 4, -4, 0},
        {"edge and shadow south-east", TEXTSTYLE_EDGE | TEXTSTYLE_SHADOW, 3, plain.maxX, plain.minX, -2, 6,
         -2, 6},
    };
    for (const ExtentCase &c : cases) {
        SCOPED_TRACE(c.name);
        TextState style = {c.style, 0xFFFFFF, 0, 0, 4, c.shadowDirection, 2, font};
        StyledTextExtent extent{};
        ASSERT_EQ(MeasureStyledText("abc", 3, 0, &extent, &style), 0);
        EXPECT_EQ(extent.engine.width, plain.width);
        EXPECT_EQ(extent.engine.height, h);
        EXPECT_EQ(extent.engine.maxX, c.maxX);
        EXPECT_EQ(extent.engine.minX, c.minX);
        // maxX is the last inked column, so ink reaching past the advance needs maxX + 1 columns.
        // With a width of 24, a maxX of 23 gives 24 and a maxX of 24 gives 25.
        EXPECT_EQ(extent.inkWidth, c.maxX < plain.width ? plain.width : c.maxX + 1);
        EXPECT_EQ(extent.topExtra, c.top);
        EXPECT_EQ(extent.bottomExtra, c.bottom);
        EXPECT_EQ(extent.leftExtra, c.left);
        EXPECT_EQ(extent.rightExtra, c.right);
    }
}

} // namespace
