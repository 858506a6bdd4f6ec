// RenderText from text to pixels and layers: snapshots of laid-out text as PBM files compared
// with cmp against the lines placed by hand, the direct path of plain text (its cursor, and
// what it leaves to the general path) against the layered one, the checks and tag errors, the
// effects a layer takes over, and a text layer rebuilt at another scale following its first
// line breaks.
#include "objects/layer/layer_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_content.h"
#include "text/font/font_engine.h"
#include "text/font/truetype.h"
#include "text/text/text_layout.h"
#include "text/text/text_render.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

// The tests that open this path need the font file on the machine they run on; their ASSERT on
// OpenFontCached stops them otherwise.
constexpr const char *kVera = "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf";

// A plain PBM of the pixels where set(x, y) holds.
template <typename F> std::string WritePbm(const std::string &name, int width, int height, F set)
{
    // The name ends up unquoted in a shell command, so whatever is not a letter or digit becomes
    // an underscore: "wide word_got" turns into "wide_word_got". The process id in the path keeps
    // test programs running at the same time from overwriting each other's files.
    std::string safe = name;
    for (char &c : safe)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    const std::string path = "/tmp/vxtext_" + std::to_string(getpid()) + "_" + safe + ".pbm";
    // The stream is closed when the function returns, so the file is complete before the caller
    // hands the path to cmp.
    std::ofstream out(path);
    out << "P1\n" << width << " " << height << "\n";
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++)
            out << (set(x, y) ? '1' : '0');
        out << "\n";
    }
    return path;
}

// cmp exits with 0 only when both files exist and hold the same bytes. Matching files are deleted;
// differing ones stay in /tmp, where the paths printed by a failing test can be opened.
bool SameFiles(const std::string &a, const std::string &b)
{
    const std::string command = "cmp -s " + a + " " + b;
    const bool same = std::system(command.c_str()) == 0;
    if (same) {
        unlink(a.c_str());
        unlink(b.c_str());
    }
    return same;
}

bool MaskBit(BitMap *mask, int x, int y)
{
    return ReadBitMapPixel(mask, x, y, 1) != 0;
}

// Gives each test a display whose margins span the full width, a known text state and the font
// engine. Records made through Record belong to the fixture, so a test can stop at a failed ASSERT
// without leaking them.
class TextRenderTest : public layertest::LayerTest
{
  protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        ASSERT_EQ(StartFontEngine(), 0);
        display->leftMargin = 0;
        // The right margin is the last column inside the picture, hence one less than the width.
        display->rightMargin = kWidth - 1;
        *GetTextState() = {TEXTSTYLE_NORMAL, 0xFFFF00, 0, 0x0093DD, 4, 3, 2, BuiltinFont()};
    }
    void TearDown() override
    {
        // The tables are released apart from the record, because deleting the record does not free
        // what its pointers lead to.
        for (TextRecord *r : records_) {
            MemFree(r->lineBreaks);
            MemFree(r->tabTable);
            delete r;
        }
        FreeFontEngine();
        LayerTest::TearDown();
    }

    // The style is copied from the text state as it is at this call, so later changes to that
    // state do not reach the record. The text is not copied: the record points at the caller's
    // string, which has to outlive it. The tests pass literals.
    TextRecord *Record(const char *text, int alignment = TEXTALIGN_LEFT, int wrap = 0)
    {
        auto *r = new TextRecord{};
        r->style = *GetTextState();
        r->text = const_cast<char *>(text);
        r->alignment = alignment;
        r->wrap = wrap;
        records_.push_back(r);
        return r;
    }

    // The picture's colour with the lines drawn by the font at the given places.
    std::vector<uint32_t> Expected(const std::vector<std::pair<int, int>> &at,
                                   const std::vector<const char *> &lines)
    {
        BitMap *target = NewBitMap(kWidth, kHeight, 0, nullptr);
        // Whole planes are compared, so this has to be the colour the display's background has
        // before the text is drawn.
        FillBitMapRect(target, 0, 0, kWidth, kHeight, 0xFF336699u);
        const FontClip clip{0, 0, kWidth, kHeight};
        for (size_t i = 0; i < lines.size(); i++)
            DrawFontText(BuiltinFont(), target, nullptr, at[i].first, at[i].second, lines[i],
                         int(std::strlen(lines[i])), 0, 0, &clip, 0xFFFF00);
        std::vector<uint32_t> out = layertest::Pixels(target, kWidth, kHeight);
        DisposeBitMap(target);
        return out;
    }
    std::vector<uint32_t> Background()
    {
        return layertest::Pixels(display->backgroundBitMap, kWidth, kHeight);
    }

    // Owned here and deleted in TearDown; tests must not delete what Record returned.
    std::vector<TextRecord *> records_;
};

// Each case is rendered into an image, and its mask is compared with one in which the font engine
// draws the expected pieces one at a time. This checks where lines break and where their words are
// placed, as the glyphs come from the same font on both sides.
TEST_F(TextRenderTest, WrappedTextSnapshotsMatchTheLinesPlacedByHand)
{
    struct SnapshotCase {
        const char *name;
        const char *text;
        int alignment;
        int wrap;
        std::vector<std::pair<int, int>> at;
        std::vector<const char *> lines;
    };
    // Each place in at belongs to the piece of the same index in lines. Letters are 8 pixels wide:
    // a wrap of 56 holds the seven characters "aaa bbb", and the blank after them may hang over.
    // At 40 the ten-letter word is too wide but stays whole on a line of its own. Aligned right,
    // "ab" starts at 32 - 16 = 16. In the justified case "x y" takes 24 of 104 pixels; the 80 left
    // for its one gap exceed two blanks, 16, so y stays at 16.
    const SnapshotCase cases[] = {
        {"wrap", "aaa bbb ccc", TEXTALIGN_LEFT, 56, {{0, 0}, {0, 8}}, {"aaa bbb ", "ccc"}},
        {"wide word",
         "a bbbbbbbbbb c",
         TEXTALIGN_LEFT,
         40,
         {{0, 0}, {0, 8}, {0, 16}},
         {"a ", "bbbbbbbbbb ", "c"}},
        {"right", "ab\ncdef", TEXTALIGN_RIGHT, 0, {{16, 0}, {0, 8}}, {"ab", "cdef"}},
        {"literal brackets", "[[b]] x", TEXTALIGN_LEFT, 0, {{0, 0}}, {"[b] x"}},
        // The first line spreads its free pixels over its gaps; the last line is not stretched
        // when its free space per gap is wider than two blanks.
        {"justified",
         "ab c dddddddd\nx y",
         TEXTALIGN_JUSTIFIED,
         0,
         {{0, 0}, {24, 0}, {40, 0}, {0, 8}, {16, 8}},
         {"ab", "c", "dddddddd", "x", "y"}},
    };
    for (const SnapshotCase &c : cases) {
        SCOPED_TRACE(c.name);
        TextRecord *r = Record(c.text, c.alignment, c.wrap);
        TextImage image{};
        // With an image passed in, the result comes back as planes to be freed by the caller.
        ASSERT_EQ(RenderText(state, nullptr, r, TEXTKIND_TEXTOBJECT, 0, nullptr, nullptr, 0, &image), 0);
        ASSERT_NE(image.mask, nullptr);
        // The expected mask takes its size from the image, so both PBM headers agree and cmp
        // compares pixels only.
        BitMap *expected = NewMask(image.bitmap, image.width, image.height, 1, nullptr, 0);
        const FontClip clip{0, 0, image.width, image.height};
        for (size_t i = 0; i < c.lines.size(); i++)
            DrawFontText(BuiltinFont(), expected, nullptr, c.at[i].first, c.at[i].second, c.lines[i],
                         int(std::strlen(c.lines[i])), 0, 0, &clip, FONT_MASK_MODE);
        // The endings _got and _want keep the two files of a case apart.
        const std::string got = WritePbm(std::string(c.name) + "_got", image.width, image.height,
                                         [&](int x, int y) { return MaskBit(image.mask, x, y); });
        const std::string want = WritePbm(std::string(c.name) + "_want", image.width, image.height,
                                          [&](int x, int y) { return MaskBit(expected, x, y); });
        EXPECT_TRUE(SameFiles(got, want)) << got << " " << want;
        DisposeMask(expected);
        FreeTextImage(&image);
    }
}

// Prints the same text from the same cursor twice, first with layers off and then with layers on,
// and expects the same text pixels and the same final cursor from both.
TEST_F(TextRenderTest, DirectPathDrawsWhatTheLayerShows)
{
    // The second text ends with a line feed, so the cursor has to agree after a move to a new line
    // as well.
    const char *texts[] = {"Hello, world!", "ab\ncd ef\n"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        // Without layers: the direct path.
        display->layersOn = 0;
        FillBitMapRect(display->backgroundBitMap, 0, 0, kWidth, kHeight, 0xFF336699u);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        // Printing moves the cursor, so it is put back to 8, 6 before each of the two prints.
        display->textX = 8, display->textY = 6;
        ASSERT_EQ(PrintText(state, text, 0, 0), 0);
        // Saved before the second print overwrites the cursor.
        const int directX = display->textX, directY = display->textY;
        const std::vector<uint32_t> direct = Shown();
        // With layers: a PRINT layer.
        display->layersOn = 1;
        display->textX = 8, display->textY = 6;
        const int before = CountLayers(bgpic);
        ASSERT_EQ(PrintText(state, text, 0, 0), 0);
        EXPECT_EQ(CountLayers(bgpic), before + 1);
        EXPECT_EQ(LastLayer(bgpic)->kind, OBJ_PRINT);
        EXPECT_EQ(display->textX, directX);
        EXPECT_EQ(display->textY, directY);
        const std::vector<uint32_t> layered = Shown();
        // Reduces a picture to the pixels in the text colour. The inner function keeps a reference
        // to the vector, so the vector has to outlive it; direct and layered both do.
        const auto yellow = [](const std::vector<uint32_t> &p) {
            return [&p](int x, int y) { return p[size_t(y) * kWidth + x] == 0xFFFF00; };
        };
        EXPECT_TRUE(SameFiles(WritePbm("direct", kWidth, kHeight, yellow(direct)),
                              WritePbm("layered", kWidth, kHeight, yellow(layered))));
        EXPECT_EQ(FirstDifference(), "");
        // The layer is removed so that the next text starts without it.
        FreeAllLayers(state, bgpic, 1, 0);
    }
}

// Rebuilding a PRINT layer has to lay the text out from where it was first printed, not from where
// the cursor stands now.
TEST_F(TextRenderTest, RebuiltPrintLayerKeepsItsPlaceAndLines)
{
    display->layersOn = 1;
    display->textX = 16, display->textY = 8;
    display->tabStops[0] = 40, display->tabCount = 1;
    // Traced: "ab" starts at 16, 8; the line feed goes to the left margin, 0, 16; "cd" ends at 16;
    // the tab moves to its stop at 40; "ef" ends at 56. That gives the cursor 56, 16 expected at
    // the end.
    ASSERT_EQ(PrintText(state, "ab\ncd\tef", 0, 0), 0);
    vxLayer *layer = LastLayer(bgpic);
    ASSERT_NE(layer, nullptr);
    // Copied by value, because the rebuild may replace or overwrite the content behind the
    // pointer.
    const LayerContent before = *layer->display;
    // The second pass rebuilds from the result of the first, so a shift that adds up with each
    // rebuild would show.
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(BuildLayerContent(state, layer, 0), 0);
        const LayerContent *after = layer->display;
        EXPECT_EQ(after->left, before.left);
        EXPECT_EQ(after->top, before.top);
        EXPECT_EQ(after->width, before.width);
        EXPECT_EQ(after->height, before.height);
        EXPECT_EQ(FirstDifference(), "");
    }
    // The display's cursor stays where the print left it.
    EXPECT_EQ(display->textX, 56);
    EXPECT_EQ(display->textY, 16);
}

// An error in the checks or in the tags has to come back as its code and leave the number of
// layers as it was; a text without error adds exactly one.
TEST_F(TextRenderTest, ChecksAndTagErrorsLeaveNothingBehind)
{
    display->layersOn = 1;
    // In "a\xC3(b" the byte C3 announces a two-byte UTF-8 sequence, but the bracket after it is no
    // continuation byte, so the text fails with encoding 1. With encoding 0 each byte is a
    // character of its own and the same text is drawn.
    const struct {
        const char *name;
        const char *text;
        int style;
        int encoding;
        ErrorCode code;
    } cases[] = {
        {"smooth bitmap font", "ab", TEXTSTYLE_ANTIALIAS, 0, ERR_ANTIALIAS},
        {"bad UTF-8", "a\xC3(b", TEXTSTYLE_NORMAL, 1, ERR_INVALIDUTF8},
        {"Latin-1 bytes are fine", "a\xC3(b", TEXTSTYLE_NORMAL, 0, 0},
        {"missing bracket", "a [b b", TEXTSTYLE_NORMAL, 0, ERR_SQBRACKETCLOSE},
        {"unknown tag", "[q]", TEXTSTYLE_NORMAL, 0, ERR_UNKTEXTFMT},
        {"lone bracket", "x]", TEXTSTYLE_NORMAL, 0, ERR_TEXTSYNTAX},
        {"colour without value", "[color]x", TEXTSTYLE_NORMAL, 0, ERR_TEXTARG},
        {"shadow size", "[shadow=1,0]x", TEXTSTYLE_NORMAL, 0, ERR_WRONGUSAGE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each case, since the case without an error leaves its layer behind.
        const int before = CountLayers(bgpic);
        TextRecord *r = Record(c.text);
        r->style.style = c.style;
        r->encoding = c.encoding;
        r->head.x = 2, r->head.y = 2;
        EXPECT_EQ(RenderText(state, nullptr, r, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0, nullptr), c.code);
        EXPECT_EQ(CountLayers(bgpic), before + (c.code ? 0 : 1));
    }
}

// Edge, shadow and transparency asked for in the text style have to become settings of the layer
// and vanish from the record it keeps; otherwise they would be applied twice, once in the text and
// once by the layer.
TEST_F(TextRenderTest, LayersTakeOverEdgeShadowAndTransparency)
{
    display->layersOn = 1;
    TextRecord *r = Record("edge");
    r->style.style = TEXTSTYLE_NORMAL | TEXTSTYLE_EDGE | TEXTSTYLE_SHADOW;
    // The top byte is the transparency and the lower three are the colour. The layer has to end up
    // with 0x40 and the kept record with plain 0xFFFF00.
    r->style.colour = 0x40FFFF00;
    r->style.borderColour = 0x112233, r->style.borderSize = 3;
    r->style.shadowColour = 0x445566, r->style.shadowSize = 5, r->style.shadowDirection = 6;
    r->head.x = 10, r->head.y = 10;
    ASSERT_EQ(RenderText(state, nullptr, r, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0, nullptr), 0);
    vxLayer *layer = LastLayer(bgpic);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->kind, OBJ_TEXTOUT);
    EXPECT_EQ(layer->border.on, 1);
    EXPECT_EQ(layer->border.colour, 0x112233u);
    EXPECT_EQ(layer->border.size, 3);
    EXPECT_EQ(layer->shadow.on, 1);
    EXPECT_EQ(layer->shadow.colour, 0x445566u);
    EXPECT_EQ(layer->shadow.size, 5);
    EXPECT_EQ(layer->shadow.direction, 6);
    EXPECT_EQ(layer->transparency, 0x40);
    // The kept record draws the plain text; the layer adds the rest.
    const auto *kept = reinterpret_cast<const TextRecord *>(layer->base);
    EXPECT_EQ(kept->style.style, TEXTSTYLE_NORMAL);
    EXPECT_EQ(kept->style.colour, 0xFFFF00u);
    EXPECT_STREQ(kept->text, "edge");
    // Equal contents at another address: the layer has its own copy of the text and does not
    // depend on the caller's string.
    EXPECT_NE(kept->text, r->text);
    // Image size: the plain text of the built-in font.
    EXPECT_EQ(layer->base->baseWidth, 32);
    // Four letters of 8 pixels give the width of 32, and the height is the font's 8 rows and one
    // more. Edge and shadow add nothing here.
    EXPECT_EQ(layer->base->baseHeight, 8 + 1);
}

// Scaled glyphs do not have exactly scaled widths, so a fresh layout at another size could break
// lines elsewhere. The layer therefore keeps the breaks of its first layout, and a rebuild has to
// follow them.
TEST_F(TextRenderTest, ScaledTextLayerKeepsItsFirstLineBreaks)
{
    FontRecord *vera = nullptr;
    ASSERT_EQ(OpenFontCached(kVera, 12, FONTENGINE_INBUILT, 1, 0, 0, &vera), 0);
    display->layersOn = 1;
    TextRecord *r = Record("one two three four", TEXTALIGN_LEFT, 60);
    r->style.font = vera;
    r->head.x = 0, r->head.y = 0;
    ASSERT_EQ(RenderText(state, nullptr, r, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0, nullptr), 0);
    vxLayer *layer = LastLayer(bgpic);
    ASSERT_NE(layer, nullptr);
    // The cast relies on a text layer's base content lying at the start of its TextRecord.
    auto *kept = reinterpret_cast<TextRecord *>(layer->base);
    ASSERT_NE(kept->lineBreaks, nullptr);
    // A copy, because the table in the record may be replaced by the rebuild it is compared with.
    const std::vector<int> breaks(kept->lineBreaks, kept->lineBreaks + kept->lineBreakCount);
    ASSERT_FALSE(breaks.empty());
    // Breaks lie between lines, so two breaks mean three lines.
    const int lines = int(breaks.size()) + 1;
    const int height = vera->height;

    // Twice the size: the same breaks, each line twice as high.
    layer->transform.matrix = {2, 0, 0, 2};
    // The scale factors have to agree with the matrix set above them.
    layer->transform.scaleX = layer->transform.scaleY = 2;
    ASSERT_EQ(BuildLayerContent(state, layer, 0), 0);
    // Fetched again, because the pointer from before the rebuild may no longer be the layer's
    // base.
    kept = reinterpret_cast<TextRecord *>(layer->base);
    EXPECT_EQ(std::vector<int>(kept->lineBreaks, kept->lineBreaks + kept->lineBreakCount), breaks);
    const int scaledHeight = layer->transformed->height;
    // Twice the size doubles each line: three lines would give 6 times the font's height. The few
    // pixels of slack allow for rounding and extra rows.
    EXPECT_GE(scaledHeight, lines * 2 * height - 2);
    EXPECT_LE(scaledHeight, lines * 2 * height + 4);

    // The rebuild follows the kept table even where a new layout would break elsewhere: one
    // break after the first word gives three lines.
    kept->lineBreaks[0] = 1;
    // Only the count is lowered; the table keeps its memory. It has at least one entry to
    // overwrite, as the check for empty breaks above made sure.
    kept->lineBreakCount = 1;
    ASSERT_EQ(BuildLayerContent(state, layer, 0), 0);
    // The table is read from the transformed content, the one drawn at the new scale, to see which
    // breaks that drawing used.
    const auto *rebuilt = reinterpret_cast<const TextRecord *>(layer->transformed);
    EXPECT_EQ(std::vector<int>(rebuilt->lineBreaks, rebuilt->lineBreaks + rebuilt->lineBreakCount),
              std::vector<int>{1});
    EXPECT_GE(layer->transformed->height, 2 * 2 * height - 2);
    // The font record comes from a cache and can be shared with other text, so a rebuild that
    // scales it has to set its scale back to 1.
    EXPECT_EQ(vera->scaleX, 1.0);
}

// Here the transform goes in with the first rendering, instead of being set on a finished layer.
TEST_F(TextRenderTest, TransformedTextLayerIsRenderedByTheLayerEngine)
{
    FontRecord *vera = nullptr;
    ASSERT_EQ(OpenFontCached(kVera, 12, FONTENGINE_INBUILT, 1, 0, 0, &vera), 0);
    display->layersOn = 1;
    TextRecord *r = Record("Scale");
    r->style.font = vera;
    r->head.x = 4, r->head.y = 4;
    TransformTags transform{};
    // The tags are reset to their defaults first; the matrix and the factors are then set to the
    // same scale of 2.
    ResetTransformTags(&transform);
    transform.matrix = {2, 0, 0, 2};
    transform.scaleX = transform.scaleY = 2;
    ASSERT_EQ(RenderText(state, nullptr, r, TEXTKIND_TEXTOUT, 0, &transform, nullptr, 0, nullptr), 0);
    vxLayer *layer = LastLayer(bgpic);
    ASSERT_NE(layer, nullptr);
    // The base keeps the size at scale 1; the transformed content is drawn at twice the font size.
    const int baseWidth = layer->base->baseWidth, baseHeight = layer->base->baseHeight;
    EXPECT_EQ(baseHeight, vera->height + 1);
    // The width is only near twice the base width, as glyphs drawn at double size need not come
    // out at exactly double whole pixels.
    EXPECT_NEAR(layer->transformed->width, 2 * baseWidth, 4);
    EXPECT_NEAR(layer->transformed->height, 2 * baseHeight, 4);
    // Only the transformed content has a bitmap. The base of this layer holds the size at scale 1
    // without pixels.
    EXPECT_NE(layer->transformed->ownBitMap, nullptr);
    EXPECT_EQ(layer->base->ownBitMap, nullptr);
    EXPECT_EQ(vera->scaleX, 1.0);
    EXPECT_EQ(FirstDifference(), "");
}

// Only the first line starts at the cursor; a line feed goes to the left margin. "ab" is drawn at
// 16, 4 and "cd" at 0, 12, which leaves the cursor after "cd" at 16, 12. The "e" printed next
// continues from there, and its line feed moves on to 0, 20.
TEST_F(TextRenderTest, PrintDrawsAtTheCursorAndMovesIt)
{
    display->layersOn = 0;
    display->textX = 16, display->textY = 4;
    ASSERT_EQ(PrintText(state, "ab\ncd", 0, 0), 0);
    EXPECT_EQ(Background(), Expected({{16, 4}, {0, 12}}, {"ab", "cd"}));
    // The shown picture has to follow the background without a call to redraw it.
    EXPECT_EQ(Shown(), Background());
    EXPECT_EQ(display->textX, 16);
    EXPECT_EQ(display->textY, 12);
    // A line feed at the end leaves the cursor at the left margin of the next line.
    ASSERT_EQ(PrintText(state, "e\n", 0, 0), 0);
    EXPECT_EQ(display->textX, 0);
    EXPECT_EQ(display->textY, 20);
}

// Unlike a print, the second line starts below the first at the record's own x, 30, and not at the
// left margin.
TEST_F(TextRenderTest, TextOutDrawsAtItsPosition)
{
    display->layersOn = 0;
    TextRecord record{};
    record.style = *GetTextState();
    record.text = const_cast<char *>("xy\nz");
    record.alignment = TEXTALIGN_LEFT;
    record.head.x = 30, record.head.y = 20;
    ASSERT_EQ(RenderText(state, nullptr, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(Background(), Expected({{30, 20}, {30, 28}}, {"xy", "z"}));
    EXPECT_EQ(Shown(), Background());
}

// Calls DrawTextDirect itself and compares it with lines drawn by DrawFontText over an equal
// picture. Both sides run their two passes in the same order, since the second pass blends with
// what the first left behind.
TEST_F(TextRenderTest, DirectFreeTypeLinesMatchTheGlyphByGlyphDrawing)
{
    // One font at two sizes, the larger one for glyphs that reach past their line.
    FontRecord *vera = nullptr, *large = nullptr;
    ASSERT_EQ(OpenFontCached(kVera, 16, FONTENGINE_INBUILT, 1, 0, 0, &vera), 0);
    ASSERT_EQ(OpenFontCached(kVera, 44, FONTENGINE_INBUILT, 1, 0, 0, &large), 0);
    display->layersOn = 0;
    // A picture whose every pixel differs from its neighbours, so that every blend shows.
    const auto paint = [](BitMap *bitmap) {
        // Each channel steps by its own factors and wraps at 256. The pixel 1, 0 gets red 37,
        // green 5 and blue 0, that is 0x250500.
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                WriteBitMapPixel(bitmap, x, y,
                                 uint32_t((x * 37 + y * 11) & 0xFF) << 16 |
                                     uint32_t((x * 5 + y * 29) & 0xFF) << 8 | uint32_t((x * y) & 0xFF),
                                 0);
    };
    const int smooth = TEXTSTYLE_NORMAL | TEXTSTYLE_ANTIALIAS;
    // The places at -5, -7 and 40, 54 push glyphs over the borders of the picture, so the clipping
    // of both ways has to agree.
    const struct {
        const char *name;
        FontRecord *font;
        int style;
        int encoding;
        const char *text;
        int x, y;
    } cases[] = {
        // Neighbours whose edges cover the same pixels.
        {"touching glyphs", vera, smooth, 0, "ffj AVAW Tj yj //", 2, 4},
        {"one-bit", vera, TEXTSTYLE_NORMAL, 0, "ffj AVAW Tj", 2, 4},
        {"two lines", vera, smooth, 0, "Wj,\nfy/", 3, 10},
        {"left and top edges", vera, smooth, 0, "jTf\nyW", -5, -7},
        {"right and bottom edges", vera, smooth, 0, "AVAW ffj yj", 40, 54},
        {"codes past Latin-1", vera, smooth, 1, "\xE2\x82\xAC\xC5\x93j\xC5\x93", 4, 20},
        // A bar that reaches below its line.
        {"glyphs past the line", large, smooth, 0, "f|jW", -3, 10},
        {"one-bit glyphs past the line", large, TEXTSTYLE_NORMAL, 0, "j|f", 5, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        paint(display->backgroundBitMap);
        BitMap *expected = NewBitMap(kWidth, kHeight, 0, nullptr);
        paint(expected);
        const FontClip clip{0, 0, kWidth, kHeight};
        // Twice, the second time one pixel to the right, over the first.
        for (int pass = 0; pass < 2; pass++) {
            const char *line = c.text;
            // Places the lines by hand, each one font height below the one before, until the end
            // of the string.
            for (int y = c.y + pass; *line; y += c.font->height) {
                // The last line has no line feed, so strchr gives null and the rest of the string
                // is taken.
                const char *end = std::strchr(line, '\n');
                const int length = end ? int(end - line) : int(std::strlen(line));
                DrawFontText(c.font, expected, nullptr, c.x + pass, y, line, length, c.style, c.encoding,
                             &clip, 0x00C0FF);
                // Steps over the line feed only when there is one. In "Wj,\nfy/" the first step is
                // 3 + 1 and the second 3, which lands on the terminator and ends the loop; one
                // more would run past it.
                line += length + (end ? 1 : 0);
            }
            TextRecord record{};
            record.style = *GetTextState();
            record.style.font = c.font;
            record.style.style = c.style;
            record.style.colour = 0x00C0FF;
            record.text = const_cast<char *>(c.text);
            record.encoding = c.encoding;
            record.alignment = TEXTALIGN_LEFT;
            record.head.x = c.x + pass, record.head.y = c.y + pass;
            // A result of 0 means that the text was drawn here; -1 would mean that it was left to
            // the general path.
            ASSERT_EQ(DrawTextDirect(display, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0), 0);
        }
        // Compared after both passes, so a difference in either shows.
        EXPECT_EQ(Background(), layertest::Pixels(expected, kWidth, kHeight));
        DisposeBitMap(expected);
    }
}

// DrawTextDirect answers -1 for text it does not handle. That is no error code but the sign for
// the caller to take the general path.
TEST_F(TextRenderTest, TextTheDirectPathCannotDrawIsLeftToTheGeneralPath)
{
    display->layersOn = 0;
    // Each row differs from plain left-aligned text in one property, so a row that fails names the
    // property that was let through.
    const struct {
        const char *name;
        const char *text;
        int style;
        uint32_t colour;
        int alignment;
        int wrap;
    } cases[] = {
        {"tag", "a[b]b", TEXTSTYLE_NORMAL, 0xFFFF00, TEXTALIGN_LEFT, 0},
        {"tab", "a\tb", TEXTSTYLE_NORMAL, 0xFFFF00, TEXTALIGN_LEFT, 0},
        {"bold", "ab", TEXTSTYLE_BOLD, 0xFFFF00, TEXTALIGN_LEFT, 0},
        {"transparent colour", "ab", TEXTSTYLE_NORMAL, 0x80FFFF00, TEXTALIGN_LEFT, 0},
        {"centred", "ab", TEXTSTYLE_NORMAL, 0xFFFF00, TEXTALIGN_CENTER, 0},
        {"wrapped", "aaa bbb", TEXTSTYLE_NORMAL, 0xFFFF00, TEXTALIGN_LEFT, 40},
        {"empty", "", TEXTSTYLE_NORMAL, 0xFFFF00, TEXTALIGN_LEFT, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TextRecord record{};
        record.style = *GetTextState();
        record.style.style = c.style;
        record.style.colour = c.colour;
        record.text = const_cast<char *>(c.text);
        record.alignment = c.alignment;
        record.wrap = c.wrap;
        record.head.x = 4, record.head.y = 4;
        EXPECT_EQ(DrawTextDirect(display, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0), -1);
    }
    // A line that fits its wrap width is drawn.
    TextRecord record{};
    record.style = *GetTextState();
    record.text = const_cast<char *>("aaa bbb");
    record.alignment = TEXTALIGN_LEFT;
    // Seven characters of 8 pixels fill 56 exactly, so no break is needed. The same text at 40 is
    // refused in the table above.
    record.wrap = 56;
    EXPECT_EQ(DrawTextDirect(display, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0), 0);
    // Position constants and displays with layers take the general path.
    record.head.x = -100000;
    EXPECT_EQ(DrawTextDirect(display, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0), -1);
    // Put back to an ordinary position, so that the next refusal can only come from the layers
    // being on.
    record.head.x = 0;
    display->layersOn = 1;
    EXPECT_EQ(DrawTextDirect(display, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0), -1);
    display->layersOn = 0;
}

} // namespace
