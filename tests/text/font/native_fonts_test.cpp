// Native fonts: every full name fc-list gives opens, other names do not; the fitting, the
// text limit, the targets and the clip; the sizes of one face share it.
#include "text/font/font_test_support.h"

#include "common/error_codes.h"
#include "gfx/blit/blit.h"
#include "kernel/vfs/vfs.h"
#include "platform/fonts.h"

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/resource.h>

namespace
{

using namespace fonttest;

using NativeFontTest = FontEngineTest;

FontRecord *OpenNative(const char *name, int size, int usePoints = 0)
{
    FontRecord *font = nullptr;
    return OpenFontCached(name, size, FONTENGINE_NATIVE, 0, usePoints, 0, &font) == 0 ? font : nullptr;
}

// The file fontconfig gives for the full name, or "" when it has none.
std::string InstalledFile(const std::string &fullName)
{
    std::istringstream lines(Capture("fc-list --format '%{file}\\n' ':fullname=" + fullName + "'"));
    std::string file;
    std::getline(lines, file);
    return file;
}

// A linked-file name for the whole file at path.
std::string ChunkOf(const std::string &path, const char *name)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const int64_t size = in ? int64_t(in.tellg()) : 0;
    char chunk[1024];
    if (size <= 0 || !MakeChunkName(name, chunk, sizeof chunk, 0, size, 0, path.c_str())) return "";
    return chunk;
}

TEST_F(NativeFontTest, FullNamesFromFcListOpenAndOthersGive1064)
{
    std::istringstream lines(Capture("fc-list --format '%{fullname[0]}\\n'"));
    std::set<std::string> names;
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) names.insert(line);
    ASSERT_GE(names.size(), 10u);
    for (const std::string &name : names) {
        FontRecord *font = OpenNative(name.c_str(), 16);
        ASSERT_NE(font, nullptr) << name;
        EXPECT_EQ(font->kind, FONTKIND_NATIVE) << name;
        EXPECT_LE(font->height, 16) << name;
        EXPECT_EQ(font->scalable, 1);
    }
    for (const char *name : {"Bitstream Vera Sans Hairline", "DejaVu", "Nonesuch Grotesque", ""}) {
        FontRecord *font = nullptr;
        EXPECT_EQ(OpenFontCached(name, 16, FONTENGINE_NATIVE, 0, 0, 0, &font), ERR_OPENFONT) << name;
    }
}

TEST_F(NativeFontTest, TheLineIsFittedIntoTheSizeUnlessSizesArePoints)
{
    // Vera's line is 1.164 of its size: 12 points make 11 + 3 = 14 pixels, more than 12.
    const struct {
        int size, usePoints, height, baseline;
    } rows[] = {
        {12, 0, 12, 10}, {12, 1, 14, 11}, {20, 0, 20, 16}, {40, 0, 40, 32}, {1, 0, 1, 1},
    };
    for (const auto &row : rows) {
        FontRecord *font = OpenNative("Bitstream Vera Sans", row.size, row.usePoints);
        ASSERT_NE(font, nullptr) << row.size;
        EXPECT_EQ(font->height, row.height) << row.size;
        EXPECT_EQ(font->baseline, row.baseline) << row.size;
        EXPECT_LE(font->height, row.usePoints ? 1000 : row.size);
    }
}

// Before: the fitting lowered the size by half points for ever; a face whose line never
// fits now stops at the smallest size and is not opened.
TEST_F(NativeFontTest, AFaceThatNeverFitsIsNotOpened)
{
    vxtest::TempFolder folder;
    const std::string tall = folder / "tall.ttf";
    Capture(std::string(kPython) +
            " -c 'import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
            "f[\"hhea\"].ascent = 20000; f[\"OS/2\"].sTypoAscender = 20000; f[\"OS/2\"].usWinAscent = 20000; "
            "f.save(sys.argv[2])' " +
            kVeraDir + "/Vera.ttf " + tall);
    std::ifstream in(tall, std::ios::binary);
    in.seekg(0, std::ios::end);
    const int64_t size = in.tellg();
    ASSERT_GT(size, 0);
    char chunk[1024];
    ASSERT_EQ(MakeChunkName("tall.ttf", chunk, sizeof chunk, 0, size, 0, tall.c_str()), 1);
    FontRecord record{};
    record.scaleX = record.scaleY = 1.0;
    EXPECT_EQ(OsOpenNativeFont(chunk, 5, 0, &record), 0);
    EXPECT_EQ(OsOpenNativeFont(chunk, 400, 0, &record), 1);
    EXPECT_STREQ(record.name, "Bitstream Vera Sans");
    OsCloseNativeFont(&record);
}

TEST_F(NativeFontTest, TextsOf16384BytesAreRefused)
{
    FontRecord *font = OpenNative("DejaVu Sans", 10);
    ASSERT_NE(font, nullptr);
    std::string text(16384, 'x');
    BitMapPtr plane = NewPlane(true, 64, 16);
    EXPECT_EQ(DrawFontText(font, plane.get(), nullptr, 0, 0, text.data(), int(text.size()),
                           FONTSTYLE_ANTIALIAS, FONTENC_LATIN1, nullptr, FONT_MASK_MODE),
              ERR_INTERNAL);
    EXPECT_EQ(DrawFontText(font, plane.get(), nullptr, 0, 0, text.data(), int(text.size()) - 1,
                           FONTSTYLE_ANTIALIAS, FONTENC_LATIN1, nullptr, FONT_MASK_MODE),
              0);
    TextExtentInfo extent{};
    EXPECT_EQ(FontTextExtent(font, text.data(), int(text.size()), 0, FONTENC_LATIN1, &extent), ERR_INTERNAL);
    EXPECT_EQ(FontTextExtent(font, "\xC3(", 2, 0, FONTENC_UTF8, &extent), ERR_TEXTCONVERT);
    EXPECT_EQ(GetFontKerning(font, "AV", FONTENC_LATIN1), 0);
}

TEST_F(NativeFontTest, MasksGetWholeBitsAndTheClipCutsTheRun)
{
    FontRecord *font = OpenNative("DejaVu Sans Mono", 20);
    ASSERT_NE(font, nullptr);
    TextExtentInfo extent{};
    ASSERT_EQ(FontTextExtent(font, "MMMM", 4, 0, FONTENC_LATIN1, &extent), 0);
    EXPECT_GT(extent.width, 30);
    EXPECT_EQ(extent.height, font->height);
    BitMapPtr mask = NewPlane(false, 80, 24), alpha = NewPlane(true, 80, 24),
              clipped = NewPlane(false, 80, 24);
    ASSERT_EQ(
        DrawFontText(font, mask.get(), nullptr, 2, 1, "MMMM", 4, 0, FONTENC_LATIN1, nullptr, FONT_MASK_MODE),
        0);
    ASSERT_EQ(DrawFontText(font, alpha.get(), nullptr, 2, 1, "MMMM", 4, FONTSTYLE_ANTIALIAS, FONTENC_LATIN1,
                           nullptr, FONT_MASK_MODE),
              0);
    const FontClip clip{10, 0, 12, 24};
    ASSERT_EQ(
        DrawFontText(font, clipped.get(), nullptr, 2, 1, "MMMM", 4, 0, FONTENC_LATIN1, &clip, FONT_MASK_MODE),
        0);
    const std::vector<uint8_t> bits = PlanePixels(mask.get()), cut = PlanePixels(clipped.get()),
                               coverage = PlanePixels(alpha.get());
    int ink = 0, partial = 0;
    for (size_t i = 0; i < bits.size(); i++) {
        const int x = int(i % 80);
        ink += bits[i];
        if (coverage[i] && coverage[i] < 255) partial++;
        EXPECT_EQ(cut[i], x >= 10 && x < 22 ? bits[i] : 0) << x;
    }
    EXPECT_GT(ink, 50);
    EXPECT_GT(partial, 10);
    // Colour runs draw the same shape in the colour.
    BitMapPtr target = MakeFilled(80, 24, 0xFF000000u);
    ASSERT_EQ(
        DrawFontText(font, target.get(), nullptr, 2, 1, "MMMM", 4, 0, FONTENC_LATIN1, nullptr, 0x3366CC), 0);
    for (size_t i = 0; i < bits.size(); i++)
        EXPECT_EQ(ReadBitMapPixel(target.get(), int(i % 80), int(i / 80), 0) & 0xFFFFFF,
                  bits[i] ? 0x3366CCu : 0u);
}

// A caption zoomed through thousands of sizes of an installed font and of a linked font: one
// face serves all sizes of each, what each size keeps is small, and the applet's other file
// opens still work.
TEST_F(NativeFontTest, EverySizeOfANativeFontSharesOneFaceAndLittleMemory)
{
    const std::string installed = InstalledFile("DejaVu Sans");
    if (installed.empty() || !OpenNative("DejaVu Sans", 12))
        GTEST_SKIP() << "fontconfig finds no DejaVu Sans (fonts-dejavu-core)";
    const std::string linked = ChunkOf(std::string(kVeraDir) + "/Vera.ttf", "Vera.ttf");
    ASSERT_FALSE(linked.empty());
    const struct {
        std::string name, file; // the file of the face, when it is mapped
    } sources[] = {{"DejaVu Sans", installed}, {linked, ""}};
    const std::string text = "Zoom";
    const int styles[] = {FONTSTYLE_ANTIALIAS, 0, FONTSTYLE_ANTIALIAS | FONTSTYLE_BOLD | FONTSTYLE_ITALIC};
    for (const auto &source : sources) {
        SCOPED_TRACE(source.name);
        FreeFontEngine();
        ASSERT_EQ(StartFontEngine(), 0);
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
        const rlimit usual = limit;
        const int before = OpenFiles();
        // A tight limit, so that a file opened per size runs out within the first sizes.
        limit.rlim_cur = rlim_t(before + 48);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
        size_t warm = 0;
        // Pixel sizes fitted and drawn, then point sizes opened alone.
        const int pixelSizes = 500, pointSizes = 2500, warmUp = 100;
        int failedSize = 0, code = 0, opened = 0;
        for (int i = 0; i < pixelSizes + pointSizes && !code; i++) {
            const bool points = i >= pixelSizes;
            const int size = points ? i - pixelSizes + 1 : i + 6;
            FontRecord *font = nullptr;
            code = OpenFontCached(source.name.c_str(), size, FONTENGINE_NATIVE, 0, points ? 1 : 0, 0, &font);
            if (!code && !points) {
                const int style = styles[i % 3];
                BitMapPtr plane = NewPlane(style & FONTSTYLE_ANTIALIAS, 4 * size + 16, size + 8);
                code = DrawFontText(font, plane.get(), nullptr, 4, 4, text.data(), int(text.size()), style,
                                    FONTENC_LATIN1, nullptr, FONT_MASK_MODE);
            }
            failedSize = code ? size : 0;
            opened += code ? 0 : 1;
            if (i == warmUp) warm = HeapBytes();
        }
        const size_t grown = HeapBytes() - warm;
        // Another file of the applet still opens.
        FILE *file = std::fopen((std::string(kVeraDir) + "/Vera.ttf").c_str(), "rb");
        const bool fileOpened = file != nullptr;
        if (file) std::fclose(file);
        // The checks report only with the usual limit back: the reporting opens files too.
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);
        EXPECT_EQ(code, 0) << "size " << failedSize << " after " << opened << " sizes";
        EXPECT_LE(OpenFiles(), before + 1);
        EXPECT_TRUE(fileOpened);
        if (!source.file.empty()) {
            EXPECT_LE(MappingsOf(source.file), 1);
        }
        // A few sizes' FreeType state, and a few KB for each size's own records.
        const size_t sizes = size_t(pixelSizes + pointSizes - warmUp);
        if (!code) {
            EXPECT_LT(grown, (size_t{4} << 20) + sizes * 8192) << grown / sizes << " bytes per size";
        }
    }
}

// Sizes of one face drawn by turns, a scaled one among them, and more sizes than stay alive
// at once: each draws as it does alone, freshly opened.
TEST_F(NativeFontTest, SizesOfOneFaceDrawAsEachAloneWhateverIsDrawnBetween)
{
    if (!OpenNative("DejaVu Sans", 12)) GTEST_SKIP() << "fontconfig finds no DejaVu Sans (fonts-dejavu-core)";
    const std::string text = "AVWa\xE9g f";
    struct Draw {
        int size, style, usePoints;
        double scaleX, scaleY;
    };
    const Draw draws[] = {
        {12, FONTSTYLE_ANTIALIAS, 0, 1.0, 1.0},
        {31, FONTSTYLE_ITALIC, 0, 1.0, 1.0},
        {12, FONTSTYLE_ANTIALIAS | FONTSTYLE_BOLD | FONTSTYLE_UNDERLINED, 1, 1.0, 1.0},
        {20, 0, 0, 1.25, 0.8},
        {17, FONTSTYLE_ANTIALIAS | FONTSTYLE_BOLD, 1, 0.5, 2.0},
    };
    auto draw = [&](const Draw &d) {
        FontRecord *font = OpenNative("DejaVu Sans", d.size, d.usePoints);
        EXPECT_NE(font, nullptr);
        if (!font) return std::string();
        SetFontScale(font, d.scaleX, d.scaleY);
        const bool smooth = (d.style & FONTSTYLE_ANTIALIAS) != 0;
        BitMapPtr plane = NewPlane(smooth, 3 * d.size * int(text.size()) + 16, 3 * d.size + 8);
        EXPECT_EQ(DrawFontText(font, plane.get(), nullptr, 4, 4, text.data(), int(text.size()), d.style,
                               FONTENC_LATIN1, nullptr, FONT_MASK_MODE),
                  0);
        TextExtentInfo extent{};
        EXPECT_EQ(FontTextExtent(font, text.data(), int(text.size()), d.style, FONTENC_LATIN1, &extent), 0);
        return std::to_string(font->height) + " " + std::to_string(font->baseline) + " " +
               std::to_string(extent.width) + " " + std::to_string(extent.minX) + " " +
               std::to_string(extent.maxY) + " " + Hex(PlanePixels(plane.get()));
    };
    std::vector<std::string> alone;
    for (const Draw &d : draws) {
        FreeFontEngine();
        ASSERT_EQ(StartFontEngine(), 0);
        alone.push_back(draw(d));
    }
    FreeFontEngine();
    ASSERT_EQ(StartFontEngine(), 0);
    FontRecord *scaled = OpenNative("DejaVu Sans", 40);
    ASSERT_NE(scaled, nullptr);
    for (int round = 0; round < 2; round++) {
        size_t i = 0;
        for (const Draw &d : draws) {
            SCOPED_TRACE("round " + std::to_string(round) + " size " + std::to_string(d.size));
            // A scaled size of the same face is measured in between.
            SetFontScale(scaled, 1.5, 0.75);
            TextExtentInfo between{};
            ASSERT_EQ(FontTextExtent(scaled, "Wide", 4, FONTSTYLE_ITALIC, FONTENC_LATIN1, &between), 0);
            EXPECT_EQ(draw(d), alone[i++]);
        }
        // More sizes than stay alive at once, each drawn.
        BitMapPtr plane = NewPlane(true, 64, 64);
        for (int size = 40; size < 80; size++) {
            FontRecord *font = OpenNative("DejaVu Sans", size + round);
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(DrawFontText(font, plane.get(), nullptr, 0, 0, "Zoom", 4, FONTSTYLE_ANTIALIAS,
                                   FONTENC_LATIN1, nullptr, FONT_MASK_MODE),
                      0);
        }
    }
}

TEST_F(NativeFontTest, Utf8TurnsIntoUtf16WithinItsBuffer)
{
    uint16_t units[4];
    size_t bytes = 0;
    ASSERT_EQ(OsTextToUnicode("a\xC3\xA9\xF0\x9F\x98\x80", 7, units, sizeof units, &bytes), 0);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(units[1], 0xE9);
    EXPECT_EQ(units[2], 0xD83D);
    EXPECT_EQ(units[3], 0xDE00);
    EXPECT_EQ(OsTextToUnicode("abcde", 5, units, sizeof units, &bytes), 1);
    EXPECT_EQ(OsTextToUnicode("\xE9", 1, units, sizeof units, &bytes), 1);
}

} // namespace
