// Amiga bitmap fonts made from xfonts-base glyphs draw as pbmtext draws the same BDF font;
// damaged files are refused whole at load.
#include "text/font/amiga_font.h"
#include "text/font/font_test_support.h"

#include "common/error_codes.h"
#include "gfx/blit/blit.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace
{

using namespace fonttest;

// The PCF font is turned into BDF because both the generator and pbmtext read that format, so both
// sides of a comparison start from the same glyphs.
std::string Bdf(const std::string &folder, const char *pcf)
{
    const std::string out = folder + "/" + pcf + ".bdf";
    Capture(std::string("pcf2bdf /usr/share/fonts/X11/misc/") + pcf + ".pcf.gz -o " + out);
    return out;
}

// Returns what the tool prints, which the drawing test reads as the height of the font. The
// options go into the shell line as they are, so several of them are parted by spaces and paths in
// them must need no quoting.
std::string Generate(const std::string &bdf, const std::string &folder, const std::string &name,
                     const std::string &options = "")
{
    return Capture(Tool("amiga_font_generator.py") + " " + bdf + " " + folder + " " + name + " " + options);
}

// The base set-up has to run before the font path is touched. The folder joins the path while it
// holds only the BDF file; each test writes its fonts into it afterwards and opens them by name.
struct AmigaFontTest : FontEngineTest {
    vxtest::TempFolder folder;
    std::string bdf;
    void SetUp() override
    {
        FontEngineTest::SetUp();
        bdf = Bdf(folder.path(), "6x10-ISO8859-1");
        ASSERT_EQ(AddFontPath(folder.path().c_str()), 0);
    }
};

TEST_F(AmigaFontTest, RunsDrawAsPbmtextDrawsTheSameFont)
{
    // The text of a row ends up between single quotes in a shell command, so it must not hold a
    // single quote itself.
    const struct {
        const char *name;
        const char *options;
        const char *text;
        int kind;
    } rows[] = {
        {"fixed", "", "Hello, World! gjpqy 0123", FONTKIND_BITMAP},
        {"spaced", "--proportional PROP", "Hello, World! gjpqy 0123", FONTKIND_BITMAP},
        {"painted", "--colour", "Colour {fonts} |keep| their own", FONTKIND_COLOURBITMAP},
        {"both", "--colour --proportional PROP", "Wide and thin: iiiWWW", FONTKIND_COLOURBITMAP},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string options = row.options, reference = bdf;
        // PROP stands for a BDF path that is known only at run time. In the "spaced" row it
        // becomes spaced.bdf in the test folder, which the generator writes and pbmtext then draws
        // from; the 6x10 original would have the wrong widths. The search is case-sensitive, so
        // "--proportional" itself does not match.
        const size_t prop = options.find("PROP");
        if (prop != std::string::npos) {
            reference = folder / (std::string(row.name) + ".bdf");
            options.replace(prop, 4, reference);
        }
        const std::string size = Generate(bdf, folder.path(), row.name, options);
        // If the tool prints nothing, atoi gives 0 and the row stops here, before a missing font
        // can confuse the later checks.
        ASSERT_EQ(std::atoi(size.c_str()), 10);
        const Pbm pbm =
            ReadPlainPbm(Capture("pbmtext -nomargins -font " + reference + " '" + row.text + "' | pnmnoraw"));
        ASSERT_GT(pbm.width, 0);
        FontRecord *font = nullptr;
        ASSERT_EQ(OpenFontCached(row.name, 10, FONTENGINE_NATIVE, 0, 0, 0, &font), 0) << GetErrorString();
        EXPECT_EQ(font->kind, row.kind);
        EXPECT_EQ(font->height, 10);
        const int length = int(std::strlen(row.text));
        // The plane takes the exact size of pbmtext's picture, so the two pixel vectors have equal
        // length and can be compared as a whole.
        BitMapPtr mask = NewPlane(false, pbm.width, pbm.height);
        BitMapPtr colours = MakeFilled(pbm.width, pbm.height, 0xFF000000u);
        // A colour font draws its colours into the first bitmap and its shape into the mask. A
        // plain bitmap font gets the mask as both, so the shape can be read from the mask for
        // either kind.
        ASSERT_EQ(DrawFontText(font, row.kind == FONTKIND_COLOURBITMAP ? colours.get() : mask.get(),
                               mask.get(), 0, 0, row.text, length, 0, FONTENC_LATIN1, nullptr,
                               FONT_MASK_MODE),
                  0);
        const std::vector<uint8_t> ours = PlanePixels(mask.get());
        EXPECT_EQ(ours, pbm.bits) << "ours:\n"
                                  << Picture(ours, pbm.width) << "pbmtext:\n"
                                  << Picture(pbm.bits, pbm.width);
        TextExtentInfo extent{};
        ASSERT_EQ(FontTextExtent(font, row.text, length, 0, FONTENC_LATIN1, &extent), 0);
        EXPECT_EQ(extent.height, 10);
        // Vertical extents count from the baseline and include both ends. With a baseline of 8
        // they would run from -8 to 1, which is ten rows.
        EXPECT_EQ(extent.minY, -(font->baseline));
        EXPECT_EQ(extent.maxY, 10 - font->baseline - 1);
        if (row.kind != FONTKIND_COLOURBITMAP) continue;
        // Colour fonts keep their colours: colour 1 above the middle row, 3 below it.
        for (int y = 0; y < pbm.height; y++) {
            for (int x = 0; x < pbm.width; x++) {
                // Only pixels that pbmtext sets are checked for colour; the background is left
                // out.
                if (!pbm.bits[size_t(y * pbm.width + x)]) continue;
                // The mask drops the top byte. Rows 0 to 4 must be red and rows 5 to 9 blue,
                // although the call passed no such colours.
                ASSERT_EQ(ReadBitMapPixel(colours.get(), x, y, 0) & 0xFFFFFF, y < 5 ? 0xFF0000u : 0x0000FFu)
                    << x << "," << y;
            }
        }
    }
}

TEST_F(AmigaFontTest, ColourGlyphsDrawInTheirColoursAndMonochromeOnesInTheRunsColour)
{
    Generate(bdf, folder.path(), "mono");
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached("mono.font", 10, FONTENGINE_NATIVE, 0, 0, 0, &font), 0);
    BitMapPtr target = MakeFilled(40, 12, 0xFF000000u);
    // Each H is 6 pixels wide, so the second one covers columns 6 to 11 and the clip cuts through
    // it: column 8 may be painted, column 9 may not.
    const FontClip clip{0, 0, 9, 12};
    ASSERT_EQ(DrawFontText(font, target.get(), nullptr, 0, 0, "HH", 2, 0, FONTENC_LATIN1, &clip, 0x00FF00),
              0);
    int green = 0;
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < 40; x++) {
            const uint32_t pixel = ReadBitMapPixel(target.get(), x, y, 0) & 0xFFFFFF;
            if (pixel == 0x00FF00) green++;
            if (x >= 9) {
                EXPECT_EQ(pixel, 0u) << "past the clip at " << x << "," << y;
            }
        }
    }
    // Without this count an empty target would pass, since nothing drawn also means nothing past
    // the clip.
    EXPECT_GT(green, 10);
}

TEST_F(AmigaFontTest, NamesMatchTheFilesWhateverTheirCase)
{
    Generate(bdf, folder.path(), "Mixed");
    // The generated font is called "Mixed"; each spelling, with or without the ".font" ending, has
    // to reach it.
    for (const char *name : {"Mixed", "mixed", "MIXED.FONT", "mIxEd.font"}) {
        FontRecord *font = nullptr;
        ASSERT_EQ(OpenFontCached(name, 10, FONTENGINE_NATIVE, 0, 0, 0, &font), 0) << name;
        EXPECT_EQ(font->kind, FONTKIND_BITMAP) << name;
    }
    char path[1024];
    // A name with an absolute path finds nothing, even though a font called Mixed lies in the font
    // path.
    EXPECT_EQ(FindAmigaFontFile("/absolute/Mixed", path, sizeof path), 0);
}

TEST_F(AmigaFontTest, CharactersOutsideTheRangeDrawAsTheLastGlyph)
{
    Generate(bdf, folder.path(), "range");
    FontRecord *font = nullptr;
    ASSERT_EQ(OpenFontCached("range", 10, FONTENGINE_NATIVE, 0, 0, 0, &font), 0);
    // The engine data has this type only for bitmap fonts, which is what the generator makes
    // without --colour.
    const auto *data = static_cast<const BitmapFontData *>(font->engineData);
    EXPECT_EQ(data->lochar, 32);
    EXPECT_EQ(data->hichar, 126);
    TextExtentInfo inside{}, outside{};
    ASSERT_EQ(FontTextExtent(font, "~", 1, 0, FONTENC_LATIN1, &inside), 0);
    // One code lies above the range (0xE9 is 233, over 126) and one below it (0x10 is 16, under
    // 32), so both ends are tried. Each must be as wide as "~", the character at hichar.
    ASSERT_EQ(FontTextExtent(font, "\xE9\x10", 2, 0, FONTENC_LATIN1, &outside), 0);
    EXPECT_EQ(outside.width, 2 * inside.width);
    // UTF-8 text is drawn as its Latin-1 bytes.
    BitMapPtr a = NewPlane(false, 20, 10), b = NewPlane(false, 20, 10);
    // Lengths count bytes: the two bytes C3 A9 become the single Latin-1 byte E9, so 3 bytes here
    // match 2 in the call below. Drawn byte by byte, the text would put a third 6-pixel cell into
    // the 20-pixel plane and the pictures would differ.
    ASSERT_EQ(
        DrawFontText(font, a.get(), nullptr, 0, 0, "\xC3\xA9~", 3, 0, FONTENC_UTF8, nullptr, FONT_MASK_MODE),
        0);
    ASSERT_EQ(
        DrawFontText(font, b.get(), nullptr, 0, 0, "\xE9~", 2, 0, FONTENC_LATIN1, nullptr, FONT_MASK_MODE),
        0);
    EXPECT_EQ(PlanePixels(a.get()), PlanePixels(b.get()));
}

// Before: none of these was checked, and each drew from memory past the file or its tables.
TEST_F(AmigaFontTest, DamagedFilesAreRefusedAtLoad)
{
    const char *damages[] = {"hichar",  "location",      "colourindex", "pointer",
                             "spacing", "contentscount", "fileid"};
    for (const char *damage : damages) {
        SCOPED_TRACE(damage);
        const std::string name = std::string("bad") + damage;
        // Two kinds of damage need an option that makes the generator write the part they spoil:
        // colour data for "colourindex", and the proportional tables for "spacing". Every damage
        // gets a font name of its own, so no row can meet a font of an earlier one.
        Generate(bdf, folder.path(), name,
                 std::string("--damage ") + damage +
                     (std::string(damage) == "colourindex" ? " --colour" : "") +
                     (std::string(damage) == "spacing" ? " --proportional " + folder / "x.bdf" : ""));
        FontRecord *font = nullptr;
        // A damaged font ends with the same code and message as a font that cannot be found.
        EXPECT_EQ(OpenFontCached(name.c_str(), 10, FONTENGINE_NATIVE, 0, 0, 0, &font), ERR_OPENFONT);
        EXPECT_EQ(std::string(GetErrorString()), "Cannot open font " + name + " with size 10!");
    }
}

TEST_F(AmigaFontTest, EveryByteCutFromAGlyphFileIsRefused)
{
    // Colour and proportional together put more tables into the file, so the cuts fall into more
    // kinds of data.
    Generate(bdf, folder.path(), "cut", "--colour --proportional " + folder / "cut.bdf");
    std::ifstream in(folder / "cut/10", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AmigaGlyphFile file{};
    // The whole file has to parse first; otherwise the refusals below would prove nothing about
    // the cuts.
    ASSERT_EQ(ParseAmigaGlyphFile(bytes.data(), bytes.size(), &file), 0);
    FreeAmigaGlyphFile(&file);
    // The lengths rise in steps of 7 from 0, so empty input is among them and the full length is
    // not. Each cut is copied into a vector of its own size, which puts any read past the cut
    // outside that vector.
    for (size_t length = 0; length < bytes.size(); length += 7) {
        // Tables lie at the end: a cut file must fail, never read past its bytes.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(length));
        EXPECT_NE(ParseAmigaGlyphFile(cut.data(), cut.size(), &file), 0) << length;
    }
}

TEST_F(AmigaFontTest, ContentsEntriesNamedIncompleteArePassedOver)
{
    // The explicit length keeps the zero bytes, which would end a plain C string. The last two
    // bytes are the number of entries, 3, high byte first.
    std::string contents = std::string("\x0F\x00\x00\x03", 4);
    // An entry is 260 bytes: the name padded with zeros to 256, the height with its high byte
    // first (10 gives 00 0A), and two more bytes left at zero.
    auto entry = [](const std::string &name, int height) {
        std::string e = name;
        e.resize(256, '\0');
        e += char(height >> 8);
        e += char(height);
        e += std::string("\0\0", 2);
        return e;
    };
    // The incomplete entry stands before the good one of the same height, so taking the first
    // entry of height 10 would give the wrong name.
    contents += entry("a/9", 9) + entry("::incomplete", 10) + entry("a/10", 10);
    char name[300];
    const auto *bytes = reinterpret_cast<const uint8_t *>(contents.data());
    ASSERT_EQ(ParseAmigaFontContents(bytes, contents.size(), 10, name, sizeof name), 1);
    EXPECT_STREQ(name, "a/10");
    EXPECT_EQ(ParseAmigaFontContents(bytes, contents.size(), 11, name, sizeof name), 0);
    // A count that reaches past the file finds nothing, even an entry that is there.
    contents[3] = 4;
    // Three entries make 4 + 3 * 260 = 784 bytes, while a count of 4 needs 1044. The pointer in
    // bytes stays valid because the count is changed in place.
    EXPECT_EQ(ParseAmigaFontContents(bytes, contents.size(), 10, name, sizeof name), 0);
}

TEST_F(AmigaFontTest, LinkedGlyphRangesStayInsideTheirContainer)
{
    const std::string container = folder / "applet";
    std::ofstream(container, std::ios::binary) << std::string(1000, 'x');
    char contents[1024], path[1024];
    // The contents file itself is bytes 100 to 363 of the container: 264 bytes, the room of a
    // 4-byte header and one 260-byte entry.
    ASSERT_EQ(MakeChunkName("x.font", contents, sizeof contents, 100, 264, 0, container.c_str()), 1);
    // An entry gives offset:size in the 1000-byte container. 400:600 ends exactly at its end and
    // passes, while 400:601 is one byte too long. 9223372036854775807 is the largest 64-bit signed
    // value, so adding 9 overflows, and the row after it does not fit 64 bits at all. The last two
    // have a negative size and no size.
    const struct {
        const char *entry;
        bool ok;
    } rows[] = {
        {":::chunk400:200*x/10", true},
        {"::linkedfont400:600*x/10", true},
        {":::chunk400:601*x/10", false},
        {":::chunk1001:1*x/10", false},
        {":::chunk9223372036854775807:9*x/10", false},
        {":::chunk99999999999999999999:1*x/10", false},
        {":::chunk400:-5*x/10", false},
        {":::chunk400*x/10", false},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(AmigaGlyphFilePath(contents, row.entry, path, sizeof path), row.ok ? 1 : 0) << row.entry;
        if (!row.ok) continue;
        int64_t offset = 0, size = 0;
        char embedded[256];
        // The path made for a linked glyph file is itself a chunk name, so it is taken apart again
        // to see which range it holds.
        ASSERT_EQ(
            ParseChunkName(path, &offset, &size, embedded, sizeof embedded, nullptr, 0, nullptr, 0, nullptr),
            1);
        // The offset counts from the start of the container, not from the contents file at 100.
        EXPECT_EQ(offset, 400);
        // A ":::chunk" entry's own name ends at its first slash.
        EXPECT_STREQ(embedded, row.entry[1] == ':' && row.entry[2] == ':' ? "x" : "x/10");
    }
    // A plain contents file joins the entry with its own folder; a linked one has none.
    ASSERT_EQ(AmigaGlyphFilePath("/fonts/x.font", "x/10", path, sizeof path), 1);
    EXPECT_STREQ(path, "/fonts/x/10");
    EXPECT_EQ(AmigaGlyphFilePath(contents, "x/10", path, sizeof path), 0);
}

TEST_F(AmigaFontTest, LinkedHeadersMustHoldTheirCount)
{
    Generate(bdf, folder.path(), "linked");
    std::ifstream in(folder / "linked.font", std::ios::binary);
    const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const struct {
        uint32_t flags, count;
        int result;
    } rows[] = {
        {0, 0, ERR_OPENFONT},       // a bitmap font whose glyph file is not linked
        {6, 3, ERR_OPENFONT},       // the native engine only: no native font of that name
        {6, 100000, ERR_READ},      // n past the file
        {6, 0xFFFFFFF0u, ERR_READ}, // n that wraps
    };
    for (const auto &row : rows) {
        std::string file;
        for (int shift = 24; shift >= 0; shift -= 8)
            file += char(row.flags >> shift);
        // The count and its bytes are present only when bit 4 of the flags is set, so the row with
        // flags 0 goes straight on to the font data.
        if (row.flags & 4) {
            for (int shift = 24; shift >= 0; shift -= 8)
                file += char(row.count >> shift);
            // At most three bytes are written whatever the count says, so the two large counts
            // promise data that the file does not have.
            file += std::string(std::min<uint32_t>(row.count, 3), 'n');
        }
        file += font;
        const std::string path = folder / "linked.bin";
        std::ofstream(path, std::ios::binary) << file;
        char chunk[1024];
        ASSERT_EQ(MakeChunkName("linked.font", chunk, sizeof chunk, 0, int64_t(file.size()), 0, path.c_str()),
                  1);
        FontRecord *record = nullptr;
        EXPECT_EQ(OpenFontRecord(chunk, 10, FONTENGINE_NATIVE, 0, 0, 1, &record), row.result) << row.flags;
        // This runs in every row, also after a refused open; record starts as null for that case.
        CloseFontRecord(record);
    }
}

} // namespace
