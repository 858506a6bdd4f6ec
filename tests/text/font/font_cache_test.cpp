// The font cache and the built-in "topaz": default names, the one built-in record, errors
// of bad requests, fallbacks and shared records.
#include "text/font/font_test_support.h"
#include "text/font/topaz.h"

#include "common/error_codes.h"
#include "kernel/errors/error_slots.h"

#include <cstring>
#include <string>
#include <sys/resource.h>

namespace
{

using namespace fonttest;

using FontCacheTest = FontEngineTest;

TEST_F(FontCacheTest, NamesAndEnginesResolveAsTheCacheMapsThem)
{
    const struct {
        const char *name;
        int size, engine, usePoints;
        int result;
        const char *fontName;
        int kind;
    } rows[] = {
        {":::default_bitmap", 8, 0, 0, 0, "topaz", FONTKIND_BITMAP},
        {"TOPAZ", 8, 0, 0, 0, "topaz", FONTKIND_BITMAP},
        {"topaz.font", 8, 0, 0, 0, "topaz", FONTKIND_BITMAP},
        {"topaz", 8, FONTENGINE_INBUILT, 0, 0, "topaz", FONTKIND_BITMAP}, // FreeType fails, engine 0 opens
        {":::default_bitmap", 8, 0, 1, ERR_WRONGUSAGE, nullptr, 0},
        {"fonts/topaz.font", 8, 0, 0, ERR_FONTPATH, nullptr, 0},
        {"topaz", 9, 0, 0, ERR_OPENFONT, nullptr, 0},
        {":::default_truetype", 12, 0, 0, 0, "Bitstream Vera Sans", FONTKIND_TRUETYPE},
        {":::default_sans", 12, 0, 0, 0, "Bitstream Vera Sans", FONTKIND_TRUETYPE},
        {":::default_serif", 12, 0, 1, 0, "Bitstream Vera Serif", FONTKIND_TRUETYPE},
        {":::default_mono", 12, 0, 0, 0, "Bitstream Vera Sans Mono", FONTKIND_TRUETYPE},
        {"no such font at all", 12, FONTENGINE_INBUILT, 0, ERR_OPENFONT, nullptr, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        FontRecord *font = nullptr;
        EXPECT_EQ(OpenFontCached(row.name, row.size, row.engine, 0, row.usePoints, 0, &font), row.result);
        if (row.result) {
            EXPECT_EQ(font, nullptr);
            continue;
        }
        ASSERT_NE(font, nullptr);
        EXPECT_STREQ(font->name, row.fontName);
        EXPECT_EQ(font->kind, row.kind);
    }
    SetErrorString("");
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached("topaz", 9, 0, 0, 0, 0, &font), ERR_OPENFONT);
    EXPECT_STREQ(GetErrorString(), "Cannot open font topaz with size 9!");
}

// A font file name given to the default engine fails with a message that names the engine
// that opens files; other names, and files the inbuilt engine cannot open, keep the plain one.
TEST_F(FontCacheTest, AFontFileOnTheDefaultEngineSaysWhichEngineOpensFiles)
{
    const std::string hint =
        "\nA font file opens only with the inbuilt engine: pass {engine = #FONTENGINE_INBUILT}.";
    const struct {
        const char *name;
        int engine;
        std::string message;
    } rows[] = {
        {"caption.ttf", FONTENGINE_NATIVE, "Cannot open font caption.ttf with size 36!" + hint},
        {"Caption.OTF", FONTENGINE_NATIVE, "Cannot open font Caption.OTF with size 36!" + hint},
        {"caption.ttf", FONTENGINE_INBUILT, "Cannot open font caption.ttf with size 36!"},
        {"caption", FONTENGINE_NATIVE, "Cannot open font caption with size 36!"},
        {"caption.font", FONTENGINE_NATIVE, "Cannot open font caption with size 36!"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " engine " + std::to_string(row.engine));
        SetErrorString("");
        FontRecord *font = nullptr;
        ASSERT_EQ(OpenFontCached(row.name, 36, row.engine, 0, 0, 0, &font), ERR_OPENFONT);
        EXPECT_EQ(GetErrorString(), row.message);
    }
}

TEST_F(FontCacheTest, TopazIsOneBuiltinRecordThatClosingKeeps)
{
    FontRecord *a = nullptr, *b = nullptr;
    ASSERT_EQ(OpenFontCached("topaz", 8, 0, 0, 0, 0, &a), 0);
    ASSERT_EQ(OpenFontCached("Topaz", 8, 0, 1, 0, 0, &b), 0);
    EXPECT_EQ(a, BuiltinFont());
    EXPECT_EQ(b, BuiltinFont());
    CloseFontRecord(a);
    EXPECT_EQ(a->height, 8);
    EXPECT_EQ(a->baseline, 6);
    EXPECT_EQ(a->scaleX, 0.0);
    SetFontScale(a, 2.0, 2.0);
    EXPECT_EQ(a->height, 8);
    EXPECT_EQ(GetCurrentFont(), BuiltinFont());
    const auto *data = static_cast<const BitmapFontData *>(a->engineData);
    EXPECT_EQ(data->glyphCount, 225);
    EXPECT_EQ(data->modulo, 188);
    for (int i = 0; i < kTopazGlyphs; i++) {
        EXPECT_EQ(TopazLocations[i] & 0xFFFF, 8u) << i;
        EXPECT_LE((TopazLocations[i] >> 16) + 8, 188u * 8) << i;
    }
}

TEST_F(FontCacheTest, TopazDrawsItsGlyphsOnItsBaseline)
{
    FontRecord *font = BuiltinFont();
    TextExtentInfo extent{};
    ASSERT_EQ(FontTextExtent(font, "Hello", 5, 0, FONTENC_LATIN1, &extent), 0);
    EXPECT_EQ(extent.width, 40);
    EXPECT_EQ(extent.height, 8);
    EXPECT_EQ(extent.minX, 0);
    EXPECT_EQ(extent.maxX, 39);
    EXPECT_EQ(extent.minY, -6);
    EXPECT_EQ(extent.maxY, 1);
    BitMapPtr mask = NewPlane(false, 24, 8);
    ASSERT_EQ(DrawFontText(nullptr, mask.get(), nullptr, 0, 0, "Ag\x01", 3, 0, FONTENC_LATIN1, nullptr,
                           FONT_MASK_MODE),
              0);
    // "A", "g" with its descender below the baseline row 6, and the box of codes outside 32..255.
    const std::string expected = ".................######.\n"
                                 "..##.............#....#.\n"
                                 ".#..#............#....#.\n"
                                 ".#..#.....##.....#....#.\n"
                                 ".####....#..#....#....#.\n"
                                 ".#..#.....###....#....#.\n"
                                 ".#..#.......#....######.\n"
                                 "..........##............\n";
    EXPECT_EQ(Picture(PlanePixels(mask.get()), 24), expected);
}

TEST_F(FontCacheTest, EqualRequestsShareARecordAndItsScaleIsReset)
{
    FontRecord *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(OpenFontCached(":::default_sans", 18, FONTENGINE_INBUILT, 1, 0, 0, &a), 0);
    SetFontScale(a, 1.5, 3.0);
    EXPECT_EQ(a->height, 54);
    ASSERT_EQ(OpenFontCached("bitstream vera sans", 18, FONTENGINE_INBUILT, 1, 0, 0, &b), 0);
    EXPECT_EQ(b, a);
    EXPECT_EQ(a->scaleX, 1.0);
    EXPECT_EQ(a->height, 18);
    // Another glyph-cache option is another record.
    ASSERT_EQ(OpenFontCached(":::default_sans", 18, FONTENGINE_INBUILT, 0, 0, 0, &c), 0);
    EXPECT_NE(c, a);
    EXPECT_STREQ(a->cacheName, "Bitstream Vera Sans");
}

TEST_F(FontCacheTest, PointSizesFollowTheFacesLineMetrics)
{
    FontRecord *pixels = nullptr, *points = nullptr;
    ASSERT_EQ(OpenFontCached(":::default_sans", 20, FONTENGINE_INBUILT, 0, 0, 0, &pixels), 0);
    ASSERT_EQ(OpenFontCached(":::default_sans", 20, FONTENGINE_INBUILT, 0, 1, 0, &points), 0);
    EXPECT_NE(pixels, points);
    EXPECT_EQ(pixels->height, 20);
    // Vera's line is 2384 units of 2048 at 20 points and 72 dpi.
    EXPECT_EQ(points->height, 23);
    EXPECT_EQ(points->baseline, 19);
}

// A caption zoomed through thousands of sizes of one font file: one open file and one face
// serve them all, and what each size keeps is small, so that the usual limit of open files
// is never reached and the other file opens of the applet still work.
TEST_F(FontCacheTest, EverySizeOfAFontFileSharesOneOpenFileAndLittleMemory)
{
    const std::string path = std::string(kVeraDir) + "/Vera.ttf";
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit usual = limit;
    const int before = OpenFiles();
    // A tight limit, so that a file opened per size runs out within the first sizes.
    limit.rlim_cur = rlim_t(before + 48);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    const std::string text = "Zoom";
    size_t warm = 0;
    // Pixel sizes drawn anti-aliased through the glyph cache, then point sizes opened alone.
    const int pixelSizes = 500, pointSizes = 2500, warmUp = 100;
    int failedSize = 0, code = 0, opened = 0;
    for (int i = 0; i < pixelSizes + pointSizes && !code; i++) {
        const bool points = i >= pixelSizes;
        const int size = points ? i - pixelSizes + 1 : i + 6;
        FontRecord *font = nullptr;
        code = OpenFontCached(path.c_str(), size, FONTENGINE_INBUILT, 1, points ? 1 : 0, 0, &font);
        if (!code && !points) {
            BitMapPtr plane = NewPlane(true, 4 * size + 16, 2 * size + 8);
            code = DrawFontText(font, plane.get(), nullptr, 4, 4, text.data(), int(text.size()),
                                FONTSTYLE_ANTIALIAS, FONTENC_LATIN1, nullptr, FONT_MASK_MODE);
        }
        failedSize = code ? size : 0;
        opened += code ? 0 : 1;
        if (i == warmUp) warm = HeapBytes();
    }
    const size_t grown = HeapBytes() - warm;
    // Another file of the applet still opens.
    FILE *file = std::fopen(path.c_str(), "rb");
    const bool fileOpened = file != nullptr;
    if (file) std::fclose(file);
    // The checks report only with the usual limit back: the reporting opens files too.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);
    const int files = OpenFiles();
    EXPECT_EQ(code, 0) << "size " << failedSize << " after " << opened << " sizes";
    EXPECT_LE(files, before + 1);
    EXPECT_TRUE(fileOpened);
    // What the glyph caches may hold together, and a few KB for each size's own record.
    const size_t sizes = size_t(pixelSizes + pointSizes - warmUp);
    if (!code) {
        EXPECT_LT(grown, (size_t{16} << 20) + sizes * 8192) << grown / sizes << " bytes per size";
    }
}

} // namespace
