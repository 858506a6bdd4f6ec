// The FreeType engine against the same FreeType calls made by python3-freetype: sizes,
// baselines, glyph planes, extents and kerning of the built-in faces.
#include "text/font/font_test_support.h"
#include "text/font/truetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "common/error_codes.h"
#include "kernel/errors/error_slots.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sstream>
#include <string>

namespace
{

using namespace fonttest;

// Checks the engine's FreeType text path by running the same inputs through Python scripts and
// comparing the numbers and pixels they print. A test writes its cases as text lines, captures the
// tool's answer, then walks the cases in the same order, so the reading loops must match the
// writing loops exactly. Most tests open fonts through OpenFontCached on the engine that the
// fixture starts; others fill a FontRecord by hand, call the truetype functions directly and close
// the face themselves. Later tests check what is shared between sizes of one face: the glyph
// cache, the scale and the measuring of the face.
struct FaceCase {
    const char *alias;
    const char *file;
};
// The alias is what the engine is asked for, and the file is what the reference tool reads from
// kVeraDir. RunsDrawAsTheReferenceAtEverySizeAndStyle keeps pointers into this table, so its
// entries must stay in place.
const FaceCase Faces[] = {
    {":::default_sans", "Vera.ttf"},
    {":::default_serif", "VeraSe.ttf"},
    {":::default_mono", "VeraMono.ttf"},
};

// Encodes text for a tool's input line, where fields are split at spaces: "g f" becomes 672066.
// Going through uint8_t keeps bytes above 127, such as E9, from turning negative when Hex indexes
// its digits.
std::string HexText(const std::string &text)
{
    return Hex(std::vector<uint8_t>(text.begin(), text.end()));
}

using TrueTypeTest = FontEngineTest;

TEST_F(TrueTypeTest, RunsDrawAsTheReferenceAtEverySizeAndStyle)
{
    // Three faces, nine sizes and five styles make 135 cases. Five styles is an odd number, so
    // with the cache chosen by i % 2 the same style alternates between cached and uncached from
    // one size to the next.
    const int sizes[] = {6, 7, 9, 12, 16, 23, 32, 48, 64};
    const int styles[] = {0, FONTSTYLE_ANTIALIAS, FONTSTYLE_ANTIALIAS | FONTSTYLE_BOLD,
                          FONTSTYLE_ANTIALIAS | FONTSTYLE_ITALIC, FONTSTYLE_BOLD | FONTSTYLE_ITALIC};
    // The text mixes kerned capitals, an accented Latin-1 byte, a descender and a space. The
    // escape ends after E9 because g is not a hex digit.
    const std::string text = "AVWa\xE9g f";
    struct Case {
        const FaceCase *face;
        int size, style;
    };
    std::vector<Case> cases;
    std::string input;
    for (const FaceCase &face : Faces)
        for (int size : sizes)
            for (int style : styles) {
                cases.push_back({&face, size, style});
                // One line per case: path, size, style and the text in hex. The tool's answers
                // carry no key, so they are matched to cases by position alone.
                input += std::string(kVeraDir) + "/" + face.file + " " + std::to_string(size) + " " +
                         std::to_string(style) + " " + HexText(text) + "\n";
            }
    std::istringstream reference(Capture(Tool("freetype_reference.py"), input));
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(std::string(c.face->file) + " size " + std::to_string(c.size) + " style " +
                     std::to_string(c.style));
        int p = 0, baseline = 0, width = 0, minX = 0, minY = 0, maxX = 0, maxY = 0;
        std::string pixels;
        // ASSERT stops at the first missing or malformed answer, since each later case would
        // otherwise be compared with zeros. The first number, p, is read only to step past it.
        ASSERT_TRUE(reference >> p >> baseline >> width >> minX >> minY >> maxX >> maxY >> pixels);
        // Every other case through the glyph cache, which must not change a pixel.
        FontRecord *font = nullptr;
        // The text is drawn uncached for even i and cached for odd i, and both kinds are held to
        // the same reference pixels.
        ASSERT_EQ(OpenFontCached(c.face->alias, c.size, FONTENGINE_INBUILT, int(i % 2), 0, 0, &font), 0);
        EXPECT_EQ(font->height, c.size);
        EXPECT_EQ(font->baseline, baseline);
        // Both sides must use this same plane size, because the pixels are compared as one hex
        // string without dimensions. At size 6 with eight characters it is 160 by 26, which leaves
        // room around the origin at 4, 4 for slanted or bold ink.
        const int planeWidth = 16 + 3 * c.size * int(text.size()), planeHeight = 3 * c.size + 8;
        const bool smooth = (c.style & FONTSTYLE_ANTIALIAS) != 0;
        BitMapPtr plane;
        // Twice: a cached font draws the second time from its cache.
        for (int pass = 0; pass < 2; pass++) {
            // A fresh plane for each pass keeps the second drawing from landing on the ink of the
            // first. Only the second plane is compared.
            plane = NewPlane(smooth, planeWidth, planeHeight);
            ASSERT_EQ(DrawFontText(font, plane.get(), nullptr, 4, 4, text.data(), int(text.size()), c.style,
                                   FONTENC_LATIN1, nullptr, FONT_MASK_MODE),
                      0);
        }
        // A smooth plane gives its coverage bytes and a mask gives 00 or 01, so the reference has
        // to print the form that suits the style.
        const std::string ours = Hex(PlanePixels(plane.get()));
        EXPECT_EQ(ours, pixels);
        TextExtentInfo extent{};
        ASSERT_EQ(FontTextExtent(font, text.data(), int(text.size()), c.style, FONTENC_LATIN1, &extent), 0);
        EXPECT_EQ(extent.width, width);
        // The height of the extent is the size asked for, whatever ink the text has; the ink box
        // is checked by the four values below.
        EXPECT_EQ(extent.height, c.size);
        EXPECT_EQ(extent.minX, minX);
        EXPECT_EQ(extent.minY, minY);
        EXPECT_EQ(extent.maxX, maxX);
        EXPECT_EQ(extent.maxY, maxY);
    }
}

// Before: p = 100 / 118 = 0 at size 1, so FreeType was asked for a width of 2^32 - 1 and
// "W" for a bitmap of tens of thousands of pixels each way.
TEST_F(TrueTypeTest, TinySizesKeepAPixelSizeOfTwo)
{
    // The size is multiplied by 100 and divided by ascent plus descent: 12 gives 1200 / 118 = 10,
    // and 118 gives 100. Sizes 1 to 3 give at most 2 and are held at 2. A face that measures 0
    // gives 0 rather than a division by zero, and a million over 1 is capped at 0xFFFF.
    const struct {
        int size, ascent, descent, pixels;
    } rows[] = {
        {1, 95, 23, 2},     {2, 95, 23, 2}, {3, 95, 23, 2}, {12, 95, 23, 10},
        {118, 95, 23, 100}, {12, 0, 0, 0},  {5, 200, 0, 2}, {1000000, 1, 0, 0xFFFF},
    };
    for (const auto &row : rows)
        EXPECT_EQ(TrueTypePixelSize(row.size, row.ascent, row.descent), row.pixels) << row.size;
    // The same floor seen through a real face: the ink box of a wide letter has to stay within 8
    // pixels each way at the smallest sizes.
    for (int size = 1; size <= 4; size++) {
        FontRecord *font = nullptr;
        ASSERT_EQ(OpenFontCached(":::default_sans", size, FONTENGINE_INBUILT, 0, 0, 0, &font), 0);
        TextExtentInfo extent{};
        ASSERT_EQ(FontTextExtent(font, "W", 1, FONTSTYLE_ANTIALIAS, FONTENC_LATIN1, &extent), 0);
        EXPECT_LE(extent.maxX - extent.minX, 8) << size;
        EXPECT_LE(extent.maxY - extent.minY, 8) << size;
    }
}

TEST_F(TrueTypeTest, KerningFollowsTheUnscaledPairsOfTheFace)
{
    // The fontTools kern pairs of Vera Sans, by the engine's formula at pixel size p.
    const std::string out = Capture(Tool("kern_reference.py") + " " + kVeraDir + "/Vera.ttf 24");
    std::istringstream lines(out);
    int p = 0, count = 0;
    // The tool prints its pixel size first and then triples of two character codes and a kerning.
    // The pixel size has to be taken off the stream before the triples line up.
    ASSERT_TRUE(lines >> p);
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached(":::default_sans", 24, FONTENGINE_INBUILT, 0, 0, 0, &font), 0);
    int first = 0, second = 0, expected = 0;
    while (lines >> first >> second >> expected) {
        // A code above 127 may become a negative char here, but its byte value is unchanged, which
        // is what Latin-1 text needs.
        const char pair[3] = {char(first), char(second), 0};
        EXPECT_EQ(GetFontKerning(font, pair, FONTENC_LATIN1), expected) << first << " " << second;
        count++;
    }
    // The loop also ends quietly on empty or broken output, so the count proves that pairs were
    // really compared.
    EXPECT_GT(count, 100);
    // Kerning is given for exactly two characters; one or three give 0 even when they contain a
    // kerned pair such as AV.
    EXPECT_EQ(GetFontKerning(font, "A", FONTENC_LATIN1), 0);
    EXPECT_EQ(GetFontKerning(font, "AVA", FONTENC_LATIN1), 0);
    EXPECT_NE(GetFontKerning(font, "AV", FONTENC_LATIN1), 0);
}

TEST_F(TrueTypeTest, RunsKernEveryPairInBothOrdersAsOftenAsTheyMeetIt)
{
    // A run's pen steps by the glyph's advance and the pair's kerning together, so a pair
    // widens or narrows its run by the pair's kerning to within the one pixel of rounding.
    const std::string out = Capture(Tool("kern_reference.py") + " " + kVeraDir + "/Vera.ttf 24");
    std::istringstream lines(out);
    int p = 0;
    ASSERT_TRUE(lines >> p);
    std::vector<std::pair<char, char>> pairs;
    for (int first = 0, second = 0, pixels = 0; lines >> first >> second >> pixels;) {
        // Each pair is also tried reversed, AV and then VA, so kerning looked up with the glyphs
        // swapped would show. That doubles the list, hence the 200 below for 100 pairs.
        pairs.emplace_back(char(first), char(second));
        pairs.emplace_back(char(second), char(first));
    }
    ASSERT_GT(pairs.size(), 200u);
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached(":::default_sans", 24, FONTENGINE_INBUILT, 1, 0, 0, &font), 0);
    // Measures the first length bytes only, which lets one pair buffer serve for the pair and for
    // each of its letters.
    const auto width = [&](const char *text, int length) {
        TextExtentInfo extent{};
        EXPECT_EQ(FontTextExtent(font, text, length, FONTSTYLE_ANTIALIAS, FONTENC_LATIN1, &extent), 0);
        return extent.width;
    };
    int kerned = 0;
    // The font is opened with the glyph cache on, so the second pass measures pairs whose glyphs
    // the first pass has already met.
    for (int pass = 0; pass < 2; pass++)
        for (const auto &[first, second] : pairs) {
            const char pair[3] = {first, second, 0};
            const int kerning = GetFontKerning(font, pair, FONTENC_LATIN1);
            // Subtracting both single widths leaves what joining the letters changed. If letters
            // of 16 and 15 pixels make a run of 29, the change is -2, which must be within one
            // pixel of the pair's kerning.
            const int change = width(pair, 2) - width(pair, 1) - width(pair + 1, 1);
            EXPECT_LE(std::abs(change - kerning), 1) << pass << " " << pair;
            // A kerning of -1, 0 or 1 would pass the check above even if runs ignored kerning.
            // From -2 down the run has to narrow by at least one pixel, so these pairs are the
            // ones that prove something.
            kerned += kerning <= -2;
        }
    EXPECT_GT(kerned, 20);
}

TEST_F(TrueTypeTest, SpacesWidenTheRunButNotTheInk)
{
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached(":::default_sans", 20, FONTENGINE_INBUILT, 1, 0, 0, &font), 0);
    // The trailing spaces must add to the width, which follows the pen, and leave maxX, which
    // follows the ink, alone. Text of spaces only has a width but an ink box of zeros.
    TextExtentInfo word{}, spaced{}, spaces{};
    ASSERT_EQ(FontTextExtent(font, "I", 1, 0, FONTENC_LATIN1, &word), 0);
    ASSERT_EQ(FontTextExtent(font, "I   ", 4, 0, FONTENC_LATIN1, &spaced), 0);
    ASSERT_EQ(FontTextExtent(font, "   ", 3, 0, FONTENC_LATIN1, &spaces), 0);
    EXPECT_GT(spaced.width, word.width);
    EXPECT_EQ(spaced.maxX, word.maxX);
    EXPECT_EQ(spaces.minX, 0);
    EXPECT_EQ(spaces.maxX, 0);
    EXPECT_GT(spaces.width, 0);
}

TEST_F(TrueTypeTest, GlyphsFarLargerThanTheirEmAreNotRendered)
{
    // A font file decides how large its glyphs are: one 30 ems wide and tall, for codes the
    // sizing rule does not measure, would render a bitmap of 30 ems squared. It is left out
    // like a glyph that does not load, while the face's ordinary glyphs draw at any size,
    // point size and scale.
    const std::string path = std::string(::testing::TempDir()) + "/giant_glyph.ttf";
    ASSERT_EQ(std::system((Tool("make_giant_glyph.py") + " '" + path + "'").c_str()), 0);
    struct Case {
        int size, points;
        double scale;
        // The oversized glyph stands between two ordinary ones, as code 1 in Latin-1 and as U+20AC
        // in UTF-8. The literals are split before the second B because B is a hex digit and would
        // be taken into the escape.
        const char *text;
        int encoding;
    } cases[] = {{40, 0, 1,
                  "B\x01"
                  "B",
                  FONTENC_LATIN1},
                 {12, 0, 1,
                  "B\xE2\x82\xAC"
                  "B",
                  FONTENC_UTF8},
                 {20, 0, 3,
                  "B\x01"
                  "B",
                  FONTENC_LATIN1},
                 {30, 1, 1,
                  "B\x01"
                  "B",
                  FONTENC_LATIN1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.points ? " points" : " pixels") + " at " +
                     std::to_string(c.scale));
        // This record does not come from OpenFontCached, so the test sets the scale to 1 and the
        // points flag itself before opening, and closes the face at the end.
        FontRecord font{};
        font.scaleX = font.scaleY = 1;
        font.usePoints = c.points;
        // Success is 1 here, while OpenFontCached, the visitor and the extent call return 0.
        ASSERT_EQ(OpenTrueTypeFont(path.c_str(), c.size, 0, &font), 1);
        SetTrueTypeScale(&font, c.scale, c.scale);
        // The visitor captures nothing and gets these counts through its context pointer. They add
        // up over the three styles of a case.
        struct Seen {
            int glyphs = 0, largest = 0;
        } seen;
        const int length = int(std::strlen(c.text));
        for (int style : {0, int(FONTSTYLE_ANTIALIAS), FONTSTYLE_BOLD | FONTSTYLE_ITALIC})
            ASSERT_EQ(
                VisitTrueTypeGlyphs(
                    &font, c.text, length, style, c.encoding,
                    [](const PlacedGlyph &glyph, void *context) {
                        auto *s = static_cast<Seen *>(context);
                        s->glyphs++;
                        // The larger side of each bitmap is kept, so a glyph that is huge in only
                        // one direction is caught too.
                        s->largest = std::max({s->largest, int(glyph.image.width), int(glyph.image.rows)});
                    },
                    &seen),
                0);
        // Two glyphs in three styles make 6. A higher count would mean the oversized glyph was
        // passed on, and a lower one that skipping it also ended the run or lost a B.
        EXPECT_EQ(seen.glyphs, 6); // the two Bs in each style
        EXPECT_GT(seen.largest, 0);
        // The bound grows with size and scale: 120 pixels for size 40 at scale 1, and 180 for size
        // 20 at scale 3. A glyph of 30 ems would be far beyond it.
        EXPECT_LT(seen.largest, 3 * c.size * c.scale);
        // Measuring has to leave out the same glyph as drawing, or the text would claim a box that
        // is never filled.
        TextExtentInfo extent{};
        ASSERT_EQ(TrueTypeTextExtent(&font, c.text, length, 0, c.encoding, &extent), 0);
        EXPECT_LT(extent.maxY - extent.minY, 3 * c.size * c.scale);
        CloseTrueTypeFace(&font);
    }
}

// The pixel size (FreeType's ppem is one less) and baseline that a face opened at size has.
struct Sized {
    int pixels, baseline;
};
// Opens the file outside the font cache, reads both values and closes it again. A failed open
// gives -1 for both, so the caller's comparison fails instead of reading a missing face.
Sized OpenSized(const std::string &path, int size)
{
    FontRecord font{};
    font.scaleX = font.scaleY = 1;
    if (OpenTrueTypeFont(path.c_str(), size, 0, &font) != 1) return {-1, -1};
    // The values are copied out before the close, because the metrics belong to the face.
    const Sized sized{int(GetFontFace(&font)->size->metrics.x_ppem) + 1, font.baseline};
    CloseTrueTypeFace(&font);
    return sized;
}

// The pixel size and baseline of sizes 1 to 100 and a few larger ones, for the bundled faces,
// the system's faces beside them and a CFF face, against the same FreeType calls rendering
// every measured glyph.
TEST_F(TrueTypeTest, PixelSizesAndBaselinesAreThoseOfTheRenderedGlyphs)
{
    std::vector<std::string> paths;
    for (const char *folder : {kVeraDir, "/usr/share/fonts/truetype/dejavu"}) {
        DIR *dir = opendir(folder);
        // A folder that is not installed is skipped; the count of at least three files below keeps
        // the test from passing with nothing to compare.
        if (!dir) continue;
        while (dirent *entry = readdir(dir))
            if (std::strstr(entry->d_name, ".ttf"))
                paths.push_back(std::string(folder) + "/" + entry->d_name);
        closedir(dir);
    }
    // readdir gives names in no fixed order, so sorting makes the order of cases and failures the
    // same on each run.
    std::sort(paths.begin(), paths.end());
    ASSERT_GE(paths.size(), 3u);
    const std::string cff = std::string(::testing::TempDir()) + "/outline_1em.otf";
    ASSERT_EQ(std::system((Tool("make_outline_font.py") + " '" + cff + "' 1 33 255").c_str()), 0);
    paths.push_back(cff);
    std::vector<int> sizes;
    for (int size = 1; size <= 100; size++)
        sizes.push_back(size);
    for (int size : {117, 128, 150, 200, 255, 333, 500})
        sizes.push_back(size);
    std::string input;
    for (const std::string &path : paths) {
        // One line per file: the path and then all 107 sizes. The answers come back as two numbers
        // per size in the same order.
        input += path;
        for (int size : sizes)
            input += " " + std::to_string(size);
        input += "\n";
    }
    std::istringstream reference(Capture(Tool("pixel_size_reference.py"), input));
    for (const std::string &path : paths) {
        // All sizes of a file open at once share its face and its one measure.
        std::vector<FontRecord> fonts(sizes.size());
        for (size_t i = 0; i < sizes.size(); i++) {
            Sized expected{};
            ASSERT_TRUE(reference >> expected.pixels >> expected.baseline) << path;
            // The record stays in the vector, which already has its full length, so it does not
            // move while its face is open.
            FontRecord &font = fonts[i];
            font.scaleX = font.scaleY = 1;
            ASSERT_EQ(OpenTrueTypeFont(path.c_str(), sizes[i], 0, &font), 1) << path;
            EXPECT_EQ(int(GetFontFace(&font)->size->metrics.x_ppem) + 1, expected.pixels)
                << path << " size " << sizes[i];
            EXPECT_EQ(font.baseline, expected.baseline) << path << " size " << sizes[i];
        }
        // Closing waits until all sizes have been checked, so the later sizes are opened while the
        // earlier ones still hold the face.
        for (FontRecord &font : fonts)
            CloseTrueTypeFace(&font);
    }
    // The bundled faces are the Vera files.
    for (const FaceCase &face : Faces)
        for (int size : {7, 23, 64}) {
            FontRecord *font = nullptr;
            ASSERT_EQ(OpenFontCached(face.alias, size, FONTENGINE_INBUILT, 0, 0, 0, &font), 0);
            // The file is opened by path while the alias is still open, and both must arrive at
            // the same pixel size and baseline.
            const Sized sized = OpenSized(std::string(kVeraDir) + "/" + face.file, size);
            EXPECT_EQ(int(GetFontFace(font)->size->metrics.x_ppem) + 1, sized.pixels) << face.alias << size;
            EXPECT_EQ(font->baseline, sized.baseline) << face.alias << size;
        }
}

// A small file of glyphs 40 ems tall: rendered at the 100 pixels the pixel size is measured
// at, each would be a bitmap of 4000 x 4000 pixels (a few hundred ems make each a gigabyte).
// The measure and the baseline take the boxes the bitmaps would have without making them.
TEST_F(TrueTypeTest, MeasuringAFaceRendersNoGlyph)
{
    // Without the hooks LargestAllocation returns 0, and the memory check would pass without
    // having measured anything.
    if (!AllocationsSeen()) GTEST_SKIP() << "counts through the sanitizer's hooks";
    // The ems and the first and last codes build the file the engine opens, and measuredAs builds
    // the one the reference renders. The last field says how many entries of sizes are tried.
    const struct {
        const char *ems, *first, *last, *measuredAs;
        size_t sizes;
    } faces[] = {{"40", "65", "70", "40 65 70", 6}};
    const int sizes[] = {1, 12, 40, 100, 400, 2000};
    for (const auto &face : faces) {
        const std::string path = std::string(::testing::TempDir()) + "/outline_" + face.ems + "em.otf";
        ASSERT_EQ(std::system((Tool("make_outline_font.py") + " '" + path + "' " + face.ems + " " +
                               face.first + " " + face.last)
                                  .c_str()),
                  0);
        const std::string measured = std::string(::testing::TempDir()) + "/outline_measured.otf";
        ASSERT_EQ(
            std::system((Tool("make_outline_font.py") + " '" + measured + "' " + face.measuredAs).c_str()),
            0);
        std::string input = measured;
        for (size_t i = 0; i < face.sizes; i++)
            input += " " + std::to_string(sizes[i]);
        // The reference does render these huge glyphs, but in a process of its own, so its memory
        // is not counted here.
        std::istringstream reference(Capture(Tool("pixel_size_reference.py"), input + "\n"));
        for (size_t i = 0; i < face.sizes; i++) {
            const int size = sizes[i];
            SCOPED_TRACE(std::string(face.ems) + " ems, size " + std::to_string(size));
            Sized expected{}, sized{};
            ASSERT_TRUE(reference >> expected.pixels >> expected.baseline);
            // The recording covers opening, reading and closing the face, and includes blocks that
            // FreeType allocates itself.
            const size_t largest = LargestAllocation([&] { sized = OpenSized(path, size); });
            // One bitmap of 4000 x 4000 pixels takes 2,000,000 bytes even at one bit per pixel, so
            // a single rendered glyph would break this limit of 1,048,576.
            EXPECT_LT(largest, size_t{1} << 20);
            EXPECT_EQ(sized.pixels, expected.pixels);
            EXPECT_EQ(sized.baseline, expected.baseline);
        }
    }
}

TEST_F(TrueTypeTest, InvalidUtf8DrawsItsBytesAsLatin1)
{
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached(":::default_sans", 16, FONTENGINE_INBUILT, 0, 0, 0, &font), 0);
    // The left text is measured as UTF-8 and the right one as Latin-1, and both must come out
    // alike. In the first row five bytes decode to three characters; in the others the bytes are
    // the same on both sides.
    const struct {
        const char *utf8;
        const char *latin1;
    } rows[] = {
        {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"}, // valid: two-byte characters
        {"\xE9t\xE9", "\xE9t\xE9"},         // a lead byte without its continuation
        {"a\xC3", "a\xC3"},                 // text ends inside a character
        {"\xFF\xFE", "\xFF\xFE"},           // no lead byte at all
    };
    for (const auto &row : rows) {
        TextExtentInfo a{}, b{};
        ASSERT_EQ(FontTextExtent(font, row.utf8, int(std::strlen(row.utf8)), 0, FONTENC_UTF8, &a), 0);
        ASSERT_EQ(FontTextExtent(font, row.latin1, int(std::strlen(row.latin1)), 0, FONTENC_LATIN1, &b), 0);
        EXPECT_EQ(a.width, b.width) << row.latin1;
        EXPECT_EQ(a.maxX, b.maxX) << row.latin1;
    }
    // Room for four codes, or 16 bytes. The size passed to the decoder is in bytes, not in codes.
    uint32_t local[4];
    uint32_t *codes = nullptr;
    int count = 0, allocated = 0;
    ASSERT_EQ(DecodeUtf8Codes("\xF0\x9F\x98\x80z", 5, FONTENC_UTF8, local, sizeof local, &codes, &count,
                              &allocated),
              0);
    // The four-byte character and the z make two codes. The buffer is chosen from the byte length
    // before that is known, so it is allocated even though two codes would fit in local.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(codes[0], 0x1F600u);
    EXPECT_EQ(allocated, 1); // 5 bytes need 20 bytes of codes
    // The flag tells the release whether codes is a heap block or the caller's own array.
    FreeCodeBuffer(codes, allocated);
    // Asked for Latin-1, the decoder returns this error instead of codes, even for plain ASCII
    // text.
    EXPECT_EQ(DecodeUtf8Codes("abc", 3, FONTENC_LATIN1, local, sizeof local, &codes, &count, &allocated),
              ERR_USERABORT);
}

TEST_F(TrueTypeTest, AScaleRedrawsAtTheScaledHeightAndTheCacheResetsIt)
{
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached(":::default_serif", 20, FONTENGINE_INBUILT, 1, 0, 0, &font), 0);
    TextExtentInfo plain{}, scaled{};
    ASSERT_EQ(FontTextExtent(font, "Hello", 5, FONTSTYLE_ANTIALIAS, FONTENC_LATIN1, &plain), 0);
    SetFontScale(font, 2.0, 2.0);
    EXPECT_EQ(font->height, 40);
    ASSERT_EQ(FontTextExtent(font, "Hello", 5, FONTSTYLE_ANTIALIAS, FONTENC_LATIN1, &scaled), 0);
    // Glyphs are placed in whole pixels at both sizes, so the scaled text is only about twice as
    // wide; the tolerance covers the rounding over five letters.
    EXPECT_NEAR(scaled.width, 2 * plain.width, 4);
    EXPECT_NEAR(scaled.maxY - scaled.minY, 2 * (plain.maxY - plain.minY), 3);
    FontRecord *again = nullptr;
    // Opening with the same arguments returns the same record and sets its scale back to 1.
    // Whoever still holds the earlier pointer sees that change too.
    ASSERT_EQ(OpenFontCached(":::default_serif", 20, FONTENGINE_INBUILT, 1, 0, 0, &again), 0);
    EXPECT_EQ(again, font);
    EXPECT_EQ(font->scaleX, 1.0);
    EXPECT_EQ(font->height, 20);
    TextExtentInfo back{};
    // The original width shows that glyphs cached at scale 2 are not reused once the scale is
    // back.
    ASSERT_EQ(FontTextExtent(font, "Hello", 5, FONTSTYLE_ANTIALIAS, FONTENC_LATIN1, &back), 0);
    EXPECT_EQ(back.width, plain.width);
}

// Sizes of one face drawn by turns, a scaled one among them, and more sizes than stay alive
// at once: each draws as it does alone, freshly opened.
TEST_F(TrueTypeTest, SizesOfOneFaceDrawAsEachAloneWhateverIsDrawnBetween)
{
    const std::string text = "AVWa\xE9g f";
    struct Draw {
        int size, style, cache;
    };
    const Draw draws[] = {{12, FONTSTYLE_ANTIALIAS, 1},
                          {31, FONTSTYLE_ITALIC, 1},
                          {12, FONTSTYLE_ANTIALIAS | FONTSTYLE_BOLD, 0}};
    // Draws and measures one case and packs height, baseline, width and pixels into one string, so
    // a single comparison covers them all. A failed open is reported and gives an empty string.
    auto draw = [&](const Draw &d, int usePoints) {
        FontRecord *font = nullptr;
        EXPECT_EQ(OpenFontCached(":::default_sans", d.size, FONTENGINE_INBUILT, d.cache, usePoints, 0, &font),
                  0);
        if (!font) return std::string();
        const bool smooth = (d.style & FONTSTYLE_ANTIALIAS) != 0;
        BitMapPtr plane = NewPlane(smooth, 3 * d.size * int(text.size()) + 16, 3 * d.size + 8);
        EXPECT_EQ(DrawFontText(font, plane.get(), nullptr, 4, 4, text.data(), int(text.size()), d.style,
                               FONTENC_LATIN1, nullptr, FONT_MASK_MODE),
                  0);
        TextExtentInfo extent{};
        EXPECT_EQ(FontTextExtent(font, text.data(), int(text.size()), d.style, FONTENC_LATIN1, &extent), 0);
        return std::to_string(font->height) + " " + std::to_string(font->baseline) + " " +
               std::to_string(extent.width) + " " + Hex(PlanePixels(plane.get()));
    };
    // Six results, with pixels before points for each entry. The loops below run in the same
    // order, which is what lets i++ find the matching result.
    std::vector<std::string> alone;
    for (const Draw &d : draws)
        for (int usePoints : {0, 1}) {
            // The restart drops faces, sizes and cached glyphs, so each of these results comes
            // from an engine that has drawn nothing else.
            FreeFontEngine();
            ASSERT_EQ(StartFontEngine(), 0);
            alone.push_back(draw(d, usePoints));
        }
    FreeFontEngine();
    ASSERT_EQ(StartFontEngine(), 0);
    // Opened only after the last restart, since freeing the engine would leave an earlier pointer
    // dangling.
    FontRecord *scaled = nullptr;
    ASSERT_EQ(OpenFontCached(":::default_sans", 40, FONTENGINE_INBUILT, 1, 0, 0, &scaled), 0);
    // Round 0 ends by opening sizes 40 to 73, and size 40 is the scaled record, whose scale that
    // open resets; this is why the scale is set again before each draw. Round 1 then repeats the
    // comparison after those 34 sizes have been drawn.
    for (int round = 0; round < 2; round++) {
        size_t i = 0;
        for (const Draw &d : draws)
            for (int usePoints : {0, 1}) {
                SCOPED_TRACE("round " + std::to_string(round) + " size " + std::to_string(d.size) +
                             (usePoints ? " points" : " pixels"));
                // A scaled size of the same face is drawn in between.
                SetFontScale(scaled, 1.5, 0.75);
                TextExtentInfo between{};
                ASSERT_EQ(FontTextExtent(scaled, "Wide", 4, FONTSTYLE_ANTIALIAS, FONTENC_LATIN1, &between),
                          0);
                EXPECT_EQ(draw(d, usePoints), alone[i++]);
            }
        // More sizes than stay alive at once, each drawn.
        for (int size = 40; size < 74; size++)
            draw(Draw{size + round, FONTSTYLE_ANTIALIAS, 1}, 0);
    }
}

TEST_F(TrueTypeTest, NamesAreFamilyAndNonRegularStyle)
{
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached(":::default_mono", 10, FONTENGINE_INBUILT, 0, 0, 0, &font), 0);
    EXPECT_STREQ(font->name, "Bitstream Vera Sans Mono");
    const std::string bold = std::string(kVeraDir) + "/VeraBd.ttf";
    // A path is accepted in place of an alias. The record's name comes from the face, with the
    // style added for the bold file, while cacheName keeps the path that was asked for.
    ASSERT_EQ(OpenFontCached(bold.c_str(), 10, FONTENGINE_INBUILT, 0, 0, 0, &font), 0);
    EXPECT_STREQ(font->name, "Bitstream Vera Sans Bold");
    EXPECT_EQ(font->kind, FONTKIND_TRUETYPE);
    EXPECT_STREQ(font->cacheName, bold.c_str());
}

} // namespace
