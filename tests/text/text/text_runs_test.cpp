// Text run rendering: lines aligned by their ink, runs drawn as the FreeType reference and
// pbmtext draw their glyphs, synthetic bold, italic and underline of bitmap fonts, shadow and
// edge composed around the text, and the edge's coverage against a numpy box sum.
#include "text/font/font_test_support.h"
#include "text/text/text_layout.h"
#include "text/text/text_planes.h"

#include "common/error_codes.h"
#include "gfx/blit/blit.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_records.h"
#include "text/text_layers.h"

#include <deque>
#include <map>
#include <set>
#include <sstream>

namespace
{

using namespace fonttest;

// The extent the layout gives a run: the engine's, with what the style adds around it.
StyledTextExtent Measure(const std::string &text, const TextState &s)
{
    StyledTextExtent e{};
    // EXPECT instead of ASSERT, as ASSERT returns without a value and cannot be used in a function
    // that has to return one.
    EXPECT_EQ(MeasureStyledText(text.data(), int(text.size()), FONTENC_LATIN1, &e, &s), 0);
    return e;
}

// The braces fill TextState by position, so the values have to stay in the order of its fields.
// Tests change single fields afterwards.
TextState Style(FontRecord *font, int style, uint32_t colour = 0xFFFFFF)
{
    return {style, colour, 0x000000, 0x0093DD, 4, 3, 2, font};
}

// Runs made by hand as the layout would make them.
struct Runs {
    // Both containers are deques because adding at the end leaves the elements already there in
    // place. The runs link to each other by address and point into the stored strings; a vector
    // would move them as it grows and leave those pointers dangling.
    std::deque<TextRun> runs;
    std::deque<std::string> texts;
    TextRun *head = nullptr;
    // Appends a run at its place before alignment and returns its address, which stays valid as
    // more runs are added. A wordStart of 1 marks a run that begins a word, in front of which
    // justified text may be stretched.
    TextRun *Add(const std::string &text, int x, int y, const TextState &s, int wordStart = 0)
    {
        texts.push_back(text);
        TextRun run{};
        // Points into the stored copy, not into the argument, which may be a temporary.
        run.start = texts.back().data();
        run.length = int(text.size());
        run.x = x;
        run.y = y;
        run.wordStart = wordStart;
        run.extent = Measure(text, s);
        run.style = s;
        runs.push_back(run);
        // Links the run before to this one; the last run keeps the null pointer it was given by
        // the empty braces.
        if (runs.size() > 1) runs[runs.size() - 2].next = &runs.back();
        head = &runs.front();
        return &runs.back();
    }
};

// The text pointer stays null, because the runs carry the text in these tests.
TextRecord Record(const TextState &s)
{
    TextRecord record{};
    record.style = s;
    return record;
}

// Frees the planes at the end of the scope, also when an ASSERT leaves the test early. It must not
// be copied, since both copies would free the same planes.
struct Image {
    TextImage image{};
    ~Image() { FreeTextImage(&image); }
};

// The image's covered pixels (mask bit or non-zero alpha) in text coordinates.
std::set<std::pair<int, int>> Covered(const TextImage &image)
{
    // Adding left and top makes images with different origins comparable: column 0 of an image
    // whose left is -2 is reported as x = -2. An image with a mask is read through its mask, any
    // other through its alpha.
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            if (image.mask ? Bit(image.mask, x, y) : AlphaAt(image.alpha, x, y) != 0)
                out.insert({x + image.left, y + image.top});
    return out;
}

using RenderTextRunsTest = FontEngineTest;

// Every advance of the built-in font is 8 and every line here ends in the same letter, so the
// free pixels of a line depend only on where its runs are placed.
TEST_F(RenderTextRunsTest, LinesAlignByTheirInk)
{
    // RenderTextRuns moves the runs to their aligned places and then draws them. Both are checked:
    // first the x written back into the runs, then the mask against the same runs drawn by the
    // font engine.
    struct RunSpec {
        const char *text;
        int x, y, wordStart;
    };
    // Traced on 64 pixel wide text: a line of 16 moves by 48 to the right and by 24 to the centre.
    // Stretched, runs at 0, 16 and 32 end at 40; the 24 free pixels give each gap 12, hence 28 and
    // 56. With the last run at 31 there are 25, split into 13 and 12, hence 29 and 56. On a last
    // line a gap may take up to 16 pixels: 16 free ones are used, while 32 leave the line as it
    // is.
    const struct {
        const char *name;
        // firstLineOffset is where the first line starts. With a single line it is taken off the
        // runs and reported in the image: 40 becomes x = 0 with an offset of 40. With a line
        // below, the run stays at 40, the width counts it as 40 + 16 = 56, and the reported offset
        // is 0. A widthLimit of 0 sets no limit; 50 cuts the 64 pixel line.
        int alignment, firstLineOffset, widthLimit;
        std::vector<RunSpec> runs;
        std::vector<int> x; // after alignment
        // The height is 8 for each line and one row more: 9, 17 or 25.
        int width, height, offset;
    } rows[] = {
        {"left", TEXTALIGN_LEFT, 0, 0, {{"xxxxxxxx", 0, 0, 0}, {"xx", 0, 8, 0}}, {0, 0}, 64, 17, 0},
        {"right", TEXTALIGN_RIGHT, 0, 0, {{"xxxxxxxx", 0, 0, 0}, {"xx", 0, 8, 0}}, {0, 48}, 64, 17, 0},
        {"centre", TEXTALIGN_CENTER, 0, 0, {{"xxxxxxxx", 0, 0, 0}, {"xx", 0, 8, 0}}, {0, 24}, 64, 17, 0},
        {"one line right stays", TEXTALIGN_RIGHT, 0, 0, {{"xxx", 0, 0, 0}}, {0}, 24, 9, 0},
        {"last line stretched",
         TEXTALIGN_JUSTIFIED,
         0,
         0,
         {{"xxxxxxxx", 0, 0, 0}, {"x", 0, 8, 0}, {"x", 16, 8, 1}, {"x", 32, 8, 1}},
         {0, 0, 28, 56},
         64,
         17,
         0},
        {"odd pixel goes left",
         TEXTALIGN_JUSTIFIED,
         0,
         0,
         {{"xxxxxxxx", 0, 0, 0}, {"x", 0, 8, 0}, {"x", 16, 8, 1}, {"x", 31, 8, 1}},
         {0, 0, 29, 56},
         64,
         17,
         0},
        {"last line at two blanks a gap",
         TEXTALIGN_JUSTIFIED,
         0,
         0,
         {{"xxxxxxxx", 0, 0, 0}, {"x", 0, 8, 0}, {"x", 40, 8, 1}},
         {0, 0, 56},
         64,
         17,
         0},
        {"last line past two blanks a gap",
         TEXTALIGN_JUSTIFIED,
         0,
         0,
         {{"xxxxxxxx", 0, 0, 0}, {"x", 0, 8, 0}, {"x", 24, 8, 1}},
         {0, 0, 24},
         64,
         17,
         0},
        {"line with one below always stretched",
         TEXTALIGN_JUSTIFIED,
         0,
         0,
         {{"xxxxxxxx", 0, 0, 0}, {"x", 0, 8, 0}, {"x", 16, 8, 1}, {"x", 0, 16, 0}},
         {0, 0, 56, 0},
         64,
         25,
         0},
        {"no word start, no stretch",
         TEXTALIGN_JUSTIFIED,
         0,
         0,
         {{"xxxxxxxx", 0, 0, 0}, {"x", 0, 8, 0}, {"x", 16, 8, 0}, {"x", 0, 16, 0}},
         {0, 0, 16, 0},
         64,
         25,
         0},
        {"first line offset taken off one line", TEXTALIGN_LEFT, 40, 0, {{"xx", 40, 0, 0}}, {0}, 16, 9, 40},
        {"first line offset ignored below",
         TEXTALIGN_LEFT,
         40,
         0,
         {{"xx", 40, 0, 0}, {"xx", 0, 8, 0}},
         {40, 0},
         56,
         17,
         0},
        {"width limit", TEXTALIGN_LEFT, 0, 50, {{"xxxxxxxx", 0, 0, 0}}, {0}, 50, 9, 0},
    };
    FontRecord *topaz = BuiltinFont();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Runs runs;
        for (const RunSpec &r : row.runs)
            runs.Add(r.text, r.x, r.y, Style(topaz, TEXTSTYLE_NORMAL), r.wordStart);
        const TextRecord record = Record(Style(topaz, TEXTSTYLE_NORMAL));
        Image out;
        ASSERT_EQ(RenderTextRuns(&record, row.firstLineOffset, row.widthLimit, 0, row.alignment, 0, runs.head,
                                 &out.image, 8, 0),
                  0);
        // Read only after the call, because the alignment is written into the runs themselves.
        std::vector<int> x;
        for (const TextRun &run : runs.runs)
            x.push_back(run.x);
        EXPECT_EQ(x, row.x);
        EXPECT_EQ(out.image.width, row.width);
        EXPECT_EQ(out.image.height, row.height);
        EXPECT_EQ(out.image.firstLineOffset, row.offset);
        // Plain runs add nothing on the left or above, so the image starts at the origin of the
        // text.
        EXPECT_EQ(out.image.left, 0);
        EXPECT_EQ(out.image.top, 0);
        ASSERT_TRUE(out.image.mask);
        EXPECT_FALSE(out.image.alpha);
        // The drawn glyphs are the runs' at their aligned places.
        BitMapPtr expected = NewPlane(false, row.width, row.height);
        // Uses the places after alignment, already checked above, so a difference here lies in the
        // drawing or in the size of the planes.
        for (const TextRun &run : runs.runs)
            DrawFontText(topaz, expected.get(), nullptr, run.x, run.y, run.start, run.length, 0,
                         FONTENC_LATIN1, nullptr, FONT_MASK_MODE);
        EXPECT_EQ(PlanePixels(out.image.mask), PlanePixels(expected.get()))
            << "ours:\n"
            << Picture(PlanePixels(out.image.mask), row.width) << "expected:\n"
            << Picture(PlanePixels(expected.get()), row.width);
    }
}

// With the measuring argument set to 1 the runs are still moved and the size is still filled in,
// but no plane is made. The short line goes to 32 - 8 = 24.
TEST_F(RenderTextRunsTest, MeasureOnlyAlignsWithoutPlanes)
{
    Runs runs;
    const TextState s = Style(BuiltinFont(), TEXTSTYLE_NORMAL);
    runs.Add("xxxx", 0, 0, s);
    runs.Add("x", 0, 8, s);
    const TextRecord record = Record(s);
    Image out;
    ASSERT_EQ(RenderTextRuns(&record, 0, 0, 0, TEXTALIGN_RIGHT, 1, runs.head, &out.image, 8, 0), 0);
    EXPECT_EQ(runs.runs[1].x, 24);
    EXPECT_EQ(out.image.width, 32);
    EXPECT_EQ(out.image.height, 17);
    EXPECT_FALSE(out.image.bitmap || out.image.mask || out.image.alpha);
}

// A null list of runs is allowed and still gives a usable image: one blank column, with the height
// taken from the font in the record's style, 8 + 1.
TEST_F(RenderTextRunsTest, NoRunsGiveOnePixelOfTheFontsHeight)
{
    const TextRecord record = Record(Style(BuiltinFont(), TEXTSTYLE_NORMAL));
    Image out;
    ASSERT_EQ(RenderTextRuns(&record, 0, 0, 0, TEXTALIGN_LEFT, 0, nullptr, &out.image, 8, 0), 0);
    EXPECT_EQ(out.image.width, 1);
    EXPECT_EQ(out.image.height, 9);
    ASSERT_TRUE(out.image.mask);
    EXPECT_TRUE(Covered(out.image).empty());
}

// One run of Vera drawn as the fonts' python3-freetype reference draws it, whatever the style
// (smooth bold and italic come from the glyph renderer, not the smear and the row shear).
TEST_F(RenderTextRunsTest, VeraRunsMatchTheFreeTypeReference)
{
    const std::string text = "Hello, AVWay";
    const int size = 16;
    const int styles[] = {TEXTSTYLE_NORMAL, TEXTSTYLE_ANTIALIAS, TEXTSTYLE_ANTIALIAS | TEXTSTYLE_BOLD,
                          TEXTSTYLE_ANTIALIAS | TEXTSTYLE_ITALIC};
    std::string input;
    // The script gets one line for each style and answers in the same order, so this loop and the
    // one reading the answers have to walk the styles alike. The masking relies on the font
    // engine's style bits having the same values as the text style bits.
    for (int style : styles)
        input += std::string(kVeraDir) + "/Vera.ttf " + std::to_string(size) + " " +
                 std::to_string(style & (FONTSTYLE_BOLD | FONTSTYLE_ITALIC | FONTSTYLE_ANTIALIAS)) + " " +
                 Hex(std::vector<uint8_t>(text.begin(), text.end())) + "\n";
    std::istringstream reference(Capture(Tool("freetype_reference.py"), input));
    FontRecord *font = nullptr;
    // This name has to lead to the same Vera that the script reads from its file, or the pixels
    // cannot agree.
    ASSERT_EQ(OpenFontCached(":::default_sans", size, FONTENGINE_INBUILT, 0, 0, 0, &font), 0);
    for (int style : styles) {
        SCOPED_TRACE(style);
        int p = 0, baseline = 0, width = 0, minX = 0, minY = 0, maxX = 0, maxY = 0;
        std::string pixels;
        ASSERT_TRUE(reference >> p >> baseline >> width >> minX >> minY >> maxX >> maxY >> pixels);
        // The row length of the reference plane, which has to match the script's: 16 + 3 x 16 x 12
        // = 592 for these twelve characters. A wrong value would shear all the coordinates worked
        // out from it.
        const int refWidth = 16 + 3 * size * int(text.size());
        const bool smooth = style & TEXTSTYLE_ANTIALIAS;
        Runs runs;
        const TextState s = Style(font, style);
        runs.Add(text, 0, 0, s);
        const TextRecord record = Record(s);
        Image out;
        ASSERT_EQ(RenderTextRuns(&record, 0, 0, smooth, TEXTALIGN_LEFT, 0, runs.head, &out.image, 0, 0), 0);
        ASSERT_EQ(smooth, out.image.alpha != nullptr);
        // Reference pixel (4 + x, 4 + y) is text pixel (x, y).
        int refInk = 0, matched = 0;
        // Two hex digits for each pixel, row by row.
        for (size_t i = 0; i < pixels.size() / 2; i++) {
            const int v = std::stoi(pixels.substr(2 * i, 2), nullptr, 16);
            // Blank reference pixels are skipped here. Ink of ours in such a place is caught by
            // the count after the loop, as it makes the covered set larger than the number of
            // matches.
            if (!v) continue;
            refInk++;
            // With left and top at 0, pixel number 4 x 592 + 4 = 2372 becomes the text pixel 0, 0.
            const int x = int(i) % refWidth - 4 - out.image.left, y = int(i) / refWidth - 4 - out.image.top;
            ASSERT_TRUE(x >= 0 && y >= 0 && x < out.image.width && y < out.image.height) << x << "," << y;
            // In one-bit text the reference value is 1 where there is ink, so the mask bit is
            // turned into 1 or 0 to compare.
            const int ours = smooth ? AlphaAt(out.image.alpha, x, y) : (Bit(out.image.mask, x, y) ? 1 : 0);
            EXPECT_EQ(ours, v) << x << "," << y;
            matched++;
        }
        // Guards against an empty reference, which would agree with an empty image.
        EXPECT_GT(refInk, 100);
        EXPECT_EQ(Covered(out.image).size(), size_t(matched));
        // The colour is the text's wherever there is ink.
        for (const auto &[x, y] : Covered(out.image))
            EXPECT_EQ(ReadBitMapPixel(out.image.bitmap, x - out.image.left, y - out.image.top, 0) & 0xFFFFFF,
                      0xFFFFFFu);
    }
}

// The text stands between single quotes in a shell command, so bars, blanks and braces pass
// through unchanged, but a single quote in the text would end the argument. pnmnoraw turns the
// output into the plain form that ReadPlainPbm takes.
Pbm PbmText(const std::string &bdf, const std::string &text)
{
    return ReadPlainPbm(Capture("pbmtext -nomargins -font " + bdf + " '" + text + "' | pnmnoraw"));
}

// Bold, italic and underline of a bitmap font against pbmtext's glyphs of the same font made
// bold (one-pixel smear), slanted (each row moved by half its distance above the baseline) and
// underlined (row baseline + (height - baseline) / 3).
TEST_F(RenderTextRunsTest, BitmapFontStylesAreMadeFromTheGlyphs)
{
    vxtest::TempFolder folder;
    const std::string bdf = folder / "6x10.bdf";
    // The font under test is generated from the same BDF file that pbmtext reads, so both sides
    // have the same glyphs.
    Capture("pcf2bdf /usr/share/fonts/X11/misc/6x10-ISO8859-1.pcf.gz -o " + bdf);
    Capture(Tool("amiga_font_generator.py") + " " + bdf + " " + folder.path() + " fixed");
    // The folder has to be on the font path before the font is opened by name.
    ASSERT_EQ(AddFontPath(folder.path().c_str()), 0);
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached("fixed", 10, FONTENGINE_NATIVE, 0, 0, 0, &font), 0);
    ASSERT_EQ(font->height, 10);
    // The sums below count on a font 10 rows high that reaches at least two rows below its
    // baseline.
    ASSERT_LE(font->baseline, 8);
    const std::string text = "Bold|gyp_W";
    const Pbm pbm = PbmText(bdf, text);
    ASSERT_EQ(pbm.height, 10);
    const int b = font->baseline;
    // Rounds down for negative values too, where the division of C++ would round towards zero: -1
    // gives -1, -2 gives -1 and -3 gives -2. Without it the rows below the baseline would slant by
    // other amounts than expected.
    auto floorHalf = [](int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
    const struct {
        const char *name;
        int style;
    } rows[] = {
        {"plain", TEXTSTYLE_NORMAL},
        {"bold", TEXTSTYLE_BOLD},
        {"italic", TEXTSTYLE_ITALIC},
        {"underlined", TEXTSTYLE_UNDERLINED},
        {"all three", TEXTSTYLE_BOLD | TEXTSTYLE_ITALIC | TEXTSTYLE_UNDERLINED},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::set<std::pair<int, int>> expected;
        // Goes one row past the glyphs and 8 columns past both sides, as slant and smear can move
        // ink out of the plain text's box.
        for (int y = 0; y <= pbm.height; y++) {
            for (int x = -8; x < pbm.width + 8; x++) {
                int sx = x;
                // Looks back from the slanted place to the source column. With a baseline of 8,
                // row 0 is moved right by 3 and row 9 left by 1, so the source lies at x - 3 and x
                // + 1.
                if (row.style & TEXTSTYLE_ITALIC) sx -= floorHalf(b - 1 - y);
                // Bold sets a pixel when the source pixel or its left neighbour is set. The column
                // can lie outside the picture, where At has to answer that nothing is set. The
                // underline below is tested on x itself, so it stays straight in italic text.
                bool on = pbm.At(sx, y) || ((row.style & TEXTSTYLE_BOLD) && pbm.At(sx - 1, y));
                // At least one row, one row below the baseline when the font reaches at least two below.
                if ((row.style & TEXTSTYLE_UNDERLINED) && y == b + std::max(1, (10 - b) / 3) && x >= 0 &&
                    x < pbm.width)
                    on = true;
                if (on) expected.insert({x, y});
            }
        }
        Runs runs;
        const TextState s = Style(font, row.style);
        runs.Add(text, 0, 0, s);
        const TextRecord record = Record(s);
        Image out;
        ASSERT_EQ(RenderTextRuns(&record, 0, 0, 0, TEXTALIGN_LEFT, 0, runs.head, &out.image, 0, 0), 0);
        EXPECT_EQ(Covered(out.image), expected);
    }
}

// Colour fonts keep their glyphs' colours, are slanted row by row while copied (their underline,
// drawn in the text colour first, with them), and get neither shadow nor edge.
TEST_F(RenderTextRunsTest, ColourFontsAreCopiedWithoutShadowOrEdge)
{
    vxtest::TempFolder folder;
    const std::string bdf = folder / "6x10.bdf";
    Capture("pcf2bdf /usr/share/fonts/X11/misc/6x10-ISO8859-1.pcf.gz -o " + bdf);
    Capture(Tool("amiga_font_generator.py") + " " + bdf + " " + folder.path() + " painted --colour");
    ASSERT_EQ(AddFontPath(folder.path().c_str()), 0);
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached("painted", 10, FONTENGINE_NATIVE, 0, 0, 0, &font), 0);
    // Makes sure that the generator's --colour option led to a colour font; another kind would
    // take a different way through the renderer.
    ASSERT_EQ(font->kind, FONTKIND_COLOURBITMAP);
    const std::string text = "Hi {x}";
    const Pbm pbm = PbmText(bdf, text);
    const int b = font->baseline, underline = b + std::max(1, (10 - b) / 3);
    // Shadow and edge are asked for on purpose: the expected picture has neither, so any pixel of
    // them would be a difference.
    TextState s =
        Style(font, TEXTSTYLE_ITALIC | TEXTSTYLE_UNDERLINED | TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE, 0x00FF00);
    Runs runs;
    runs.Add(text, 0, 0, s);
    const TextRecord record = Record(s);
    Image out;
    ASSERT_EQ(RenderTextRuns(&record, 0, 0, 0, TEXTALIGN_LEFT, 0, runs.head, &out.image, 0, 0), 0);
    ASSERT_TRUE(out.image.mask);
    // Maps from place to colour, so one comparison covers the shape and the colours and also finds
    // pixels that only one side has.
    std::map<std::pair<int, int>, uint32_t> expected, ours;
    for (int y = 0; y <= 10; y++) {
        // The same rounding down as for the slant of one-bit fonts. The underline row is shifted
        // by it as well, as it is slanted together with the glyphs.
        const int d = b - 1 - y, shift = d >= 0 ? d / 2 : -((1 - d) / 2);
        for (int x = 0; x < pbm.width; x++) {
            // The underline takes the text colour, green. Glyph pixels keep the colours painted
            // into the font: red in the upper five rows, blue below.
            if (y == underline)
                expected[{x + shift, y}] = 0x00FF00;
            else if (pbm.At(x, y))
                expected[{x + shift, y}] = y < 5 ? 0xFF0000 : 0x0000FF;
        }
    }
    for (const auto &[x, y] : Covered(out.image))
        ours[{x, y}] = ReadBitMapPixel(out.image.bitmap, x - out.image.left, y - out.image.top, 0) & 0xFFFFFF;
    EXPECT_EQ(ours, expected);
}

// An underline reaches the next run of its line when justified and that run is underlined too.
TEST_F(RenderTextRunsTest, JustifiedUnderlinesJoinTheirRuns)
{
    // The underline bridges the gap only if the text is justified and the next run is underlined;
    // the other two rows each drop one of these conditions.
    const struct {
        const char *name;
        int alignment, secondStyle;
        int gapCovered;
    } rows[] = {
        {"justified", TEXTALIGN_JUSTIFIED, TEXTSTYLE_UNDERLINED, 1},
        {"left", TEXTALIGN_LEFT, TEXTSTYLE_UNDERLINED, 0},
        {"next not underlined", TEXTALIGN_JUSTIFIED, TEXTSTYLE_NORMAL, 0},
    };
    FontRecord *topaz = BuiltinFont();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Runs runs;
        runs.Add("ab", 0, 0, Style(topaz, TEXTSTYLE_UNDERLINED));
        // "ab" ends at 16 and this run starts at 30, which leaves the 14 columns from 16 to 29 as
        // the gap.
        runs.Add("cd", 30, 0, Style(topaz, row.secondStyle));
        const TextRecord record = Record(Style(topaz, TEXTSTYLE_UNDERLINED));
        Image out;
        ASSERT_EQ(RenderTextRuns(&record, 0, 0, 0, row.alignment, 0, runs.head, &out.image, 8, 0), 0);
        // Topaz: height 8, baseline 6, so the underline is row 7.
        const auto covered = Covered(out.image);
        int gap = 0;
        for (int x = 16; x < 30; x++)
            gap += int(covered.count({x, 7}));
        EXPECT_EQ(gap, row.gapCovered ? 14 : 0);
        // The underline below the first run itself has to be whole in each case, blank columns
        // between the letters included.
        for (int x = 0; x < 16; x++)
            EXPECT_TRUE(covered.count({x, 7})) << x;
    }
}

// Smooth text laid over its edge: the alpha of both together covers what the edge leaves, and
// the colour moves from the border's to the text's by the text's share of it.
TEST_F(RenderTextRunsTest, SmoothTextIsLaidOverItsEdge)
{
    // Renders the text three times: with its edge, with the edge alone and without an edge. The
    // first has to be what laying the third over the second gives.
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached(":::default_sans", 24, FONTENGINE_INBUILT, 0, 0, 0, &font), 0);
    TextState s = Style(font, TEXTSTYLE_ANTIALIAS | TEXTSTYLE_EDGE, 0xFFFFFF);
    s.borderColour = 0x000000;
    s.borderSize = 2;
    // A top byte of FF makes the text fully transparent, so that only the edge is left in the
    // alpha channel.
    TextState edgeOnly = s;
    edgeOnly.colour = 0xFF000000;
    Runs runs, edgeRuns, plainRuns;
    runs.Add("Oslo", 0, 0, s);
    edgeRuns.Add("Oslo", 0, 0, edgeOnly);
    plainRuns.Add("Oslo", 0, 0, Style(font, TEXTSTYLE_ANTIALIAS));
    const TextRecord record = Record(s);
    Image out, edge, plain;
    ASSERT_EQ(RenderTextRuns(&record, 0, 0, 1, TEXTALIGN_LEFT, 0, runs.head, &out.image, 0, 0), 0);
    ASSERT_EQ(RenderTextRuns(&record, 0, 0, 1, TEXTALIGN_LEFT, 0, edgeRuns.head, &edge.image, 0, 0), 0);
    ASSERT_EQ(RenderTextRuns(&record, 0, 0, 1, TEXTALIGN_LEFT, 0, plainRuns.head, &plain.image, 0, 0), 0);
    ASSERT_TRUE(out.image.alpha && edge.image.alpha);
    // The edge image is read at the same x, y as the full one, which holds only if both have the
    // same origin.
    ASSERT_EQ(edge.image.left, out.image.left);
    int full = 0, partial = 0;
    for (int y = 0; y < out.image.height; y++) {
        for (int x = 0; x < out.image.width; x++) {
            // The plain image has no edge around it and so another origin. The pixel is moved into
            // its coordinates, and outside it the text covers nothing.
            const int px = x + out.image.left - plain.image.left, py = y + out.image.top - plain.image.top;
            const bool inside = px >= 0 && py >= 0 && px < plain.image.width && py < plain.image.height;
            const int cover = inside ? AlphaAt(plain.image.alpha, px, py) : 0;
            const int below = AlphaAt(edge.image.alpha, x, y);
            // The text fills its share of what the edge leaves open, rounded to the nearest value.
            // An edge of 100 under text of 128 gives 100 + (128 x 155 + 127) / 255 = 100 + 78 =
            // 178.
            const int total = below + (cover * (255 - below) + 127) / 255;
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(AlphaAt(out.image.alpha, x, y), total);
            // Where nothing is covered the colour has no meaning, and the division below would be
            // by zero.
            if (!total) continue;
            const uint32_t colour = ReadBitMapPixel(out.image.bitmap, x, y, 0) & 0xFFFFFF;
            const int grey = int(colour & 0xFF);
            EXPECT_EQ(colour, uint32_t(grey) * 0x010101u);
            // The text is white on a black border, so the grey value is the text's share of the
            // total. In the example above that is 128 x 255 / 178, about 183.
            EXPECT_NEAR(grey, cover * 255.0 / total, 1.0);
            if (cover == 255) full++;
            if (cover && cover < 255 && below) partial++;
        }
    }
    // Makes sure that both kinds of pixel came up: those fully covered by text, and soft rims
    // lying over the edge.
    EXPECT_GT(full, 20);
    EXPECT_GT(partial, 20);
}

TEST_F(RenderTextRunsTest, UnderlineRowsFollowTheFontsBaseline)
{
    // A third of the space below the baseline, at least 1, is both the thickness and the distance
    // from the baseline: 40 and 31 leave 9, which gives 3 rows from row 34. A font without any
    // space below its baseline is the exception, with its line on row 8 and not on row 9.
    const struct {
        int height, baseline, top, thickness;
    } rows[] = {
        {8, 8, 8, 1},   // on the baseline row, the scratch's extra row
        {9, 8, 9, 1},   // one below
        {10, 8, 9, 1},  // (10 - 8) / 3 = 0 becomes 1
        {14, 8, 10, 2}, // t = 2, from baseline + t
        {40, 31, 34, 3},
    };
    for (const auto &row : rows) {
        int top = 0, thickness = 0;
        UnderlineRows(row.height, row.baseline, &top, &thickness);
        EXPECT_EQ(top, row.top) << row.height << "/" << row.baseline;
        EXPECT_EQ(thickness, row.thickness) << row.height << "/" << row.baseline;
    }
}

// Shadow, edge and text composed in that order: each pixel in the colour of the last layer
// that covers it, against a brute-force growth of the glyphs.
TEST_F(RenderTextRunsTest, ShadowAndEdgeSurroundTheText)
{
    // The expected picture is built from the plain glyphs alone, so the growth and the placing of
    // the layers are checked without the renderer's own edge.
    FontRecord *topaz = BuiltinFont();
    const std::string text = "Hi!";
    TextState s = Style(topaz, TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE, 0xFFFFFF);
    s.shadowColour = 0x102030;
    s.borderColour = 0x0093DD;
    s.shadowSize = 4;
    s.shadowDirection = 3;
    s.borderSize = 2;
    Runs plainRuns, runs;
    plainRuns.Add(text, 0, 0, Style(topaz, TEXTSTYLE_NORMAL));
    runs.Add(text, 0, 0, s);
    const TextRecord record = Record(s);
    Image plain, out;
    ASSERT_EQ(RenderTextRuns(&record, 0, 0, 0, TEXTALIGN_LEFT, 0, plainRuns.head, &plain.image, 0, 0), 0);
    ASSERT_EQ(RenderTextRuns(&record, 0, 0, 0, TEXTALIGN_LEFT, 0, runs.head, &out.image, 0, 0), 0);
    // Two more on the top and left, six more on the bottom and right.
    EXPECT_EQ(out.image.left, plain.image.left - 2);
    EXPECT_EQ(out.image.top, plain.image.top - 2);
    EXPECT_EQ(out.image.width, plain.image.width + 8);
    // The edge adds 2 on each side, and the shadow reaches 4 further to the bottom and right: 2 +
    // 2 + 4 = 8.
    EXPECT_EQ(out.image.height, plain.image.height + 8);
    ASSERT_TRUE(out.image.mask);

    const std::set<std::pair<int, int>> glyphs = Covered(plain.image);
    // Each glyph pixel becomes a square of 5 x 5, which is the edge of size 2 together with the
    // text inside it.
    std::set<std::pair<int, int>> grown;
    for (const auto &[x, y] : glyphs)
        for (int j = -2; j <= 2; j++)
            for (int i = -2; i <= 2; i++)
                grown.insert({x + i, y + j});
    // Filled from the bottom layer to the top one. A later assignment replaces an earlier one, so
    // the order of these loops decides which colour wins.
    std::map<std::pair<int, int>, uint32_t> expected;
    // The shadow is cast by the text with its edge, hence the grown shape, moved by the shadow
    // size of 4 both across and down.
    for (const auto &[x, y] : grown)
        expected[{x + 4, y + 4}] = 0x102030;
    for (const auto &p : grown)
        expected[p] = 0x0093DD;
    for (const auto &p : glyphs)
        expected[p] = 0xFFFFFF;
    std::map<std::pair<int, int>, uint32_t> ours;
    for (const auto &[x, y] : Covered(out.image))
        ours[{x, y}] = ReadBitMapPixel(out.image.bitmap, x - out.image.left, y - out.image.top, 0) & 0xFFFFFF;
    EXPECT_EQ(ours, expected);
}

// An alpha channel instead of a mask wherever a colour in use is transparent; one-bit text then
// sets 255 less the transparency.
TEST_F(RenderTextRunsTest, TransparentColoursInUseMakeAnAlphaChannel)
{
    // A transparent colour counts only if its style is on: "shadow unused" has two half
    // transparent colours and still gets a mask. A transparent shadow or edge brings the alpha
    // channel, while the opaque text in it stays at 255. A text transparency of 0x40 leaves 255 -
    // 64 = 191.
    const struct {
        const char *name;
        int style;
        uint32_t colour, shadow, border;
        int textAlpha; // -1: a mask
    } rows[] = {
        {"opaque", TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE, 0xFFFFFF, 0x000000, 0x0093DD, -1},
        {"text", TEXTSTYLE_NORMAL, 0x40FFFFFF, 0, 0, 255 - 0x40},
        {"shadow", TEXTSTYLE_SHADOW, 0xFFFFFF, 0x80000000, 0, 255},
        {"shadow unused", TEXTSTYLE_NORMAL, 0xFFFFFF, 0x80000000, 0x80000000, -1},
        {"edge", TEXTSTYLE_EDGE, 0xFFFFFF, 0, 0x10FF0000, 255},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TextState s = Style(BuiltinFont(), row.style, row.colour);
        s.shadowColour = row.shadow;
        s.borderColour = row.border;
        Runs runs;
        runs.Add("T", 0, 0, s);
        const TextRecord record = Record(s);
        Image out;
        ASSERT_EQ(RenderTextRuns(&record, 0, 0, 0, TEXTALIGN_LEFT, 0, runs.head, &out.image, 0, 0), 0);
        EXPECT_EQ(out.image.mask != nullptr, row.textAlpha < 0);
        EXPECT_EQ(out.image.alpha != nullptr, row.textAlpha >= 0);
        if (row.textAlpha < 0) continue;
        bool found = false;
        for (int y = 0; y < out.image.height; y++) {
            for (int x = 0; x < out.image.width; x++) {
                // Picks the pixels of the text by its white colour, which neither shadow nor edge
                // has in these rows, and passes over those without any cover.
                if ((ReadBitMapPixel(out.image.bitmap, x, y, 0) & 0xFFFFFF) != 0xFFFFFF ||
                    !AlphaAt(out.image.alpha, x, y))
                    continue;
                EXPECT_EQ(AlphaAt(out.image.alpha, x, y), row.textAlpha) << x << "," << y;
                found = true;
            }
        }
        // Without a single text pixel found, the check in the loop would not have run at all.
        EXPECT_TRUE(found);
    }
}

// Before: the counters of the smooth edge were 16 bits wide, so at size 8 every sum past
// 65535 wrapped (17 x 17 x 255 = 73695) and thick strokes got a thin or broken edge.
TEST_F(RenderTextRunsTest, SmoothEdgeAlphaIsTheBoxSumOfTheCoverage)
{
    // Compares the edge of thick, smooth, bold strokes with box sums that a separate script works
    // out from the same coverage.
    FontRecord *font = nullptr;
    // Strokes wider than the square, so that sums reach 17 x 17 x 255.
    ASSERT_EQ(OpenFontCached(":::default_sans", 160, FONTENGINE_INBUILT, 0, 0, 0, &font), 0);
    const std::string text = "Ml";
    const int e = 8;
    // The text itself fully transparent, so that the alpha channel holds the edge only.
    TextState s = Style(font, TEXTSTYLE_ANTIALIAS | TEXTSTYLE_BOLD | TEXTSTYLE_EDGE, 0xFF000000);
    s.borderSize = e;
    s.borderColour = 0x00FF00;
    Runs runs;
    // The run is kept because its extent tells below where the ink starts and how wide it is.
    TextRun *run = runs.Add(text, 0, 0, s);
    const TextRecord record = Record(s);
    Image out;
    ASSERT_EQ(RenderTextRuns(&record, 0, 0, 1, TEXTALIGN_LEFT, 0, runs.head, &out.image, 0, 0), 0);
    ASSERT_TRUE(out.image.alpha);

    // The coverage the glyph renderer gives, with the run's ink starting at column 0.
    const int pen = -std::min(run->extent.engine.minX, 0);
    // Two columns to spare on the right and one row below, so that the strokes are not cut off in
    // the coverage plane.
    const int width = pen + run->extent.inkWidth + 2, height = font->height + 1;
    BitMapPtr coverage = NewPlane(true, width, height);
    ASSERT_EQ(DrawFontText(font, coverage.get(), nullptr, pen, 0, text.data(), int(text.size()),
                           FONTSTYLE_ANTIALIAS | FONTSTYLE_BOLD, FONTENC_LATIN1, nullptr, FONT_MASK_MODE),
              0);
    const std::string reference =
        Capture(std::string(kPython) + " " + VX_SOURCE_DIR + "/tests/text/text/edge_reference.py",
                std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(e) + "\n" +
                    Hex(PlanePixels(coverage.get())) + "\n");
    // A square reaching e to each side lets the edge grow by e on all four sides: 16 more in both
    // directions here.
    const int grownWidth = width + 2 * e, grownHeight = height + 2 * e;
    // Two hex digits for each pixel and one line feed at the end. Any other length means that the
    // script failed or used another size.
    ASSERT_EQ(reference.size(), size_t(grownWidth * grownHeight * 2 + 1));
    // The grown plane starts at the image's corner.
    ASSERT_EQ(out.image.left, std::min(run->extent.engine.minX, 0) - e);
    // With the left side checked above and the top here, the pixel x, y of the reference is the
    // pixel x, y of the image.
    ASSERT_EQ(out.image.top, -e);
    int mismatches = 0, saturated = 0;
    for (int y = 0; y < grownHeight; y++) {
        for (int x = 0; x < grownWidth; x++) {
            const int want = std::stoi(reference.substr(size_t(2 * (y * grownWidth + x)), 2), nullptr, 16);
            // The reference can be larger than the image; what lies outside the image counts as
            // blank and has to be blank in the reference too.
            const int ours = x < out.image.width && y < out.image.height ? AlphaAt(out.image.alpha, x, y) : 0;
            if (want == 255) saturated++;
            // The counter goes up only for pixels that differ, and it counts all of them; just the
            // first five are printed.
            if (ours != want && mismatches++ < 5)
                ADD_FAILURE() << x << "," << y << ": " << ours << " " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Shows that the strokes were thick enough for the sums to reach the upper limit, the case
    // this test is about.
    EXPECT_GT(saturated, 1000);
}

// A font that can scale has already been drawn at its size, so its image must not be scaled a
// second time. Mirroring and turning cannot come from the font's size and still have to be done on
// the image.
TEST_F(RenderTextRunsTest, TransformsScaleTheImageUnlessTheFontWasScaled)
{
    const TextState s = Style(BuiltinFont(), TEXTSTYLE_NORMAL);
    const TextRecord record = Record(s);
    const struct {
        const char *name;
        double xx, xy, yx, yy;
        int scalable;
        // 2 and 3 ask for twice the width and three times the height. The quarter turn has -1
        // twice, as a w by h image becomes h by w.
        int width, height; // factors of the image's sides, -1 the other side; 0: the image kept
    } rows[] = {
        {"scaled bitmap font", 2, 0, 0, 3, 0, 2, 3},
        {"scaled scalable font", 2, 0, 0, 3, 1, 0, 0},
        {"mirrored scalable font", -1, 0, 0, 1, 1, 1, 1},
        {"quarter turn", 0, 1, -1, 0, 1, -1, -1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Runs runs;
        runs.Add("Ab", 0, 0, s);
        Image out;
        // Rendered anew for each row, because the transform replaces the planes in the image.
        ASSERT_EQ(RenderTextRuns(&record, 0, 0, 0, TEXTALIGN_LEFT, 0, runs.head, &out.image, 0, 0), 0);
        const int width = out.image.width, height = out.image.height;
        const size_t ink = Covered(out.image).size();
        // Kept for its address only. After the transform the old bitmap may be gone, so it must
        // not be read through this pointer.
        BitMap *before = out.image.bitmap;
        TransformTags tags{};
        ResetTransformTags(&tags);
        tags.matrix = {row.xx, row.xy, row.yx, row.yy};
        ASSERT_EQ(TransformTextImage(&tags, row.scalable, nullptr, &out.image), 0);
        // A width factor of 0 stands for an image left alone: still the very same bitmap, not an
        // equal copy.
        if (!row.width) {
            EXPECT_EQ(out.image.bitmap, before);
            EXPECT_EQ(out.image.width, width);
            continue;
        }
        EXPECT_NE(out.image.bitmap, before);
        ASSERT_TRUE(out.image.mask);
        EXPECT_EQ(out.image.width, row.width > 0 ? width * row.width : height);
        EXPECT_EQ(out.image.height, row.height > 0 ? height * row.height : width);
        // Scaling samples the source, so its ink is about the factor's multiple.
        const double factor = row.width > 0 ? row.width * row.height : 1;
        // Twice by three times gives about six times the ink; mirror and turn keep the amount. A
        // tenth of slack is allowed.
        EXPECT_NEAR(double(Covered(out.image).size()), double(ink) * factor, double(ink) * factor * 0.1);
    }
}

// A text layer's border is its shape grown by a square of side 2 x size + 1 (one-bit: wherever
// an offset covers; smooth: the box sum over 2 x size + 1, at most 255), in the border colour.
TEST_F(RenderTextRunsTest, TextLayerBordersGrowTheTextsShape)
{
    // Calls the border function on a layer put together by hand, without a display, and checks
    // each pixel against a sum over its surroundings.
    FontRecord *vera = nullptr;
    ASSERT_EQ(OpenFontCached(":::default_sans", 20, FONTENGINE_INBUILT, 0, 0, 0, &vera), 0);
    const struct {
        const char *name;
        FontRecord *font;
        int style, size;
    } rows[] = {
        {"one-bit", BuiltinFont(), TEXTSTYLE_NORMAL, 2},
        {"smooth", vera, TEXTSTYLE_ANTIALIAS, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const bool smooth = row.style & TEXTSTYLE_ANTIALIAS;
        const TextState s = Style(row.font, row.style);
        Runs runs;
        runs.Add("Ex!", 0, 0, s);
        const TextRecord record = Record(s);
        Image text;
        ASSERT_EQ(RenderTextRuns(&record, 0, 0, smooth, TEXTALIGN_LEFT, 0, runs.head, &text.image, 0, 0), 0);
        // The content only borrows the planes of the text image, which frees them at the end of
        // the scope. Only the border's own planes have to be disposed of here.
        LayerContent content{};
        content.ownBitMap = text.image.bitmap;
        content.ownMask = text.image.mask;
        content.ownAlpha = text.image.alpha;
        content.width = text.image.width;
        content.height = text.image.height;
        vxLayer layer{};
        layer.kind = OBJ_TEXTOUT;
        layer.base = &content;
        layer.border = {1, 0x00FF00, row.size};
        ASSERT_EQ(RenderTextLayerBorder(nullptr, &layer, &content), 0);
        const int e = row.size, w = content.borderWidth, h = content.borderHeight;
        // The border plane is one column and one row larger than the text grown by e on both
        // sides.
        EXPECT_EQ(w, text.image.width + 2 * e + 1);
        EXPECT_EQ(h, text.image.height + 2 * e + 1);
        EXPECT_EQ(content.borderLeft, e);
        EXPECT_EQ(content.borderTop, e);
        ASSERT_TRUE(content.borderBitMap);
        ASSERT_EQ(content.borderAlpha != nullptr, smooth);
        ASSERT_EQ(content.borderMask != nullptr, !smooth);
        int covered = 0;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int sum = 0;
                for (int j = -e; j <= e; j++)
                    for (int i = -e; i <= e; i++) {
                        // The text starts at e, e in the border plane, so the pixel x, y lies over
                        // the text pixel x - e, y - e. The square around it reaches e to each
                        // side; what falls outside the text adds nothing.
                        const int sx = x - e + i, sy = y - e + j;
                        if (sx < 0 || sy < 0 || sx >= text.image.width || sy >= text.image.height) continue;
                        sum += smooth                         ? AlphaAt(text.image.alpha, sx, sy)
                               : Bit(text.image.mask, sx, sy) ? 1
                                                              : 0;
                    }
                // The smooth sum is divided by the side of the square, not by its area. With size
                // 3 the divisor is 7: one row of seven full pixels already gives 255, and a single
                // full pixel gives 36. Larger sums are held at 255.
                const int want = smooth ? std::min(255, sum / (2 * e + 1)) : (sum ? 1 : 0);
                const int ours = smooth ? AlphaAt(content.borderAlpha, x, y) : Bit(content.borderMask, x, y);
                ASSERT_EQ(ours, want) << x << "," << y;
                // The colour is checked only where the border covers something; elsewhere it is
                // left open.
                if (!want) continue;
                covered++;
                EXPECT_EQ(ReadBitMapPixel(content.borderBitMap, x, y, 0) & 0xFFFFFF, 0x00FF00u);
            }
        }
        EXPECT_GT(covered, 50);
        DisposeBitMap(content.borderBitMap);
        DisposeMask(content.borderMask);
        DisposeAlphaChannel(content.borderAlpha);
    }
}

} // namespace

// A native font underlines itself: the underlined run covers a whole row below the baseline
// that the plain run leaves empty.
TEST_F(RenderTextRunsTest, NativeFontsDrawTheirOwnUnderline)
{
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached("DejaVu Sans", 20, FONTENGINE_NATIVE, 0, 0, 0, &font), 0);
    // Had another engine opened the name, the test would be looking at an underline made by the
    // renderer and not by the font.
    ASSERT_TRUE(IsNativeFont(font));
    std::set<std::pair<int, int>> covered[2];
    int width = 0;
    // First plain, then underlined, so that index 0 is the text to compare with and index 1 the
    // one with the line.
    for (int underlined = 0; underlined < 2; underlined++) {
        const TextState s = Style(font, TEXTSTYLE_NORMAL | (underlined ? TEXTSTYLE_UNDERLINED : 0));
        Runs runs;
        runs.Add("Hello", 0, 0, s);
        const TextRecord record = Record(s);
        Image out;
        ASSERT_EQ(RenderTextRuns(&record, 0, 0, 0, TEXTALIGN_LEFT, 0, runs.head, &out.image, 0, 0), 0);
        covered[underlined] = Covered(out.image);
        width = out.image.width;
    }
    int longest = 0;
    // Only the rows from the baseline down to the font's height are searched, since the line has
    // to lie there.
    for (int y = font->baseline; y < font->height; y++) {
        int added = 0;
        // Counts the pixels that only the underlined text has, so ink common to both texts does
        // not pass for a line.
        for (int x = 0; x < width; x++)
            added += covered[1].count({x, y}) && !covered[0].count({x, y});
        longest = std::max(longest, added);
    }
    // Half the width in a single row is more than a few changed glyph pixels could make up, and
    // still leaves room for a line that does not span the whole image.
    EXPECT_GE(longest, width / 2);
}
