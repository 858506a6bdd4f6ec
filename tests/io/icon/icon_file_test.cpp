// Icon files as netpbm and ImageMagick see them: what SaveIconFile writes read back by
// pngtopam, icons that ImageMagick assembles from raw RGBA loaded, hostile header rows
// refused, and the images chosen near a size.
#include "io/icon/icon.h"

#include "support/player_test_support.h"
#include "support/xvfb_children.h"

#include "common/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "plugins/services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using playertest::ReadBytes;
using playertest::TempDir;
using playertest::WriteBytes;

// A pattern image whose pixels differ by position and seed, with colour under alpha 0 in
// every fourth pixel.
std::vector<uint32_t> Pattern(int width, int height, uint32_t seed)
{
    // The casts to size_t come before the multiplication, so the count is not formed in int. The
    // pixels are rewritten one by one below, and a size of 0 gives an empty vector.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Along a diagonal the alpha runs 0, 0x7F, 0xBF, 0xFF and starts again, so
            // transparent, partly transparent and opaque pixels all occur. The remainder 1 gives
            // 0x40 + 0x3F = 0x7F.
            const uint32_t alpha = (x + y) % 4 == 0 ? 0 : 0x40u * uint32_t((x + y) % 4) + 0x3F;
            // Each channel wraps at 256 through its mask before the shift, so a large seed cannot
            // spill into the next channel. For seed 3 the pixel x = 1, y = 0 has alpha 0x7F, red
            // 111 + 11 = 0x7A, green 3 and blue 1, which makes 0x7F7A0301.
            pixels[size_t(y * width + x)] = alpha << 24 | ((seed * 37 + uint32_t(x) * 11) & 0xFF) << 16 |
                                            ((uint32_t(y) * 13 + seed) & 0xFF) << 8 |
                                            (uint32_t(x ^ y) & 0xFF);
        }
    return pixels;
}

// Builds a square entry for the tests to put into a list with InsertIconEntry. Tests that compare
// pixels afterwards call Pattern again with the same seed, so the seed passed here and the one
// used in the comparison must stay in step.
IconImageEntry *Entry(int side, bool withSelected, bool standard, bool transparent, uint32_t seed)
{
    IconImageEntry *entry = NewIconEntry(side, side, withSelected);
    EXPECT_NE(entry, nullptr);
    const std::vector<uint32_t> image = Pattern(side, side, seed);
    std::memcpy(entry->pixels, image.data(), image.size() * 4);
    if (withSelected) {
        // The selected image uses the next seed, so it differs from the main image and a mix-up of
        // the two shows in a comparison. An entry made with seed 3 therefore has Pattern 3 as its
        // main image and Pattern 4 as its selected one.
        const std::vector<uint32_t> selected = Pattern(side, side, seed + 1);
        std::memcpy(entry->selected, selected.data(), selected.size() * 4);
    }
    entry->standard = standard;
    entry->transparent = transparent;
    return entry;
}

// Copies the words into a vector so that two images compare with one EXPECT_EQ, and so that a copy
// can outlive its source. The pointer must not be null and must lead to at least width * height
// words.
std::vector<uint32_t> Pixels(const uint32_t *pixels, int width, int height)
{
    return std::vector<uint32_t>(pixels, pixels + size_t(width) * size_t(height));
}

// A PAM of RGB_ALPHA as ARGB words.
struct Pam {
    int width = 0, height = 0;
    std::string tupleType;
    std::vector<uint32_t> argb;
};

// Failures show in the result rather than in a test message. Without the end of the header the
// size stays 0 x 0, and with too few pixel bytes the size is set but argb stays empty, so callers
// must check both before they index.
Pam ReadPam(const std::vector<uint8_t> &bytes)
{
    Pam pam;
    std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find("ENDHDR\n");
    if (end == std::string::npos) return pam;
    std::istringstream header(text.substr(0, end));
    std::string word;
    // The loop goes word by word, so the magic number and the names it does not look for, such as
    // DEPTH and MAXVAL, are passed over together with their values.
    while (header >> word) {
        if (word == "WIDTH") header >> pam.width;
        if (word == "HEIGHT") header >> pam.height;
        if (word == "TUPLTYPE") header >> pam.tupleType;
    }
    // The pixel bytes begin right behind the seven characters of the end marker, newline included.
    const size_t start = end + 7;
    const size_t count = size_t(pam.width) * size_t(pam.height);
    // The check takes four channels of one byte each for granted, which holds for RGB_ALPHA with a
    // maximum of 255. Bytes beyond the last pixel are ignored.
    if (bytes.size() < start + 4 * count) return pam;
    for (size_t i = 0; i < count; i++) {
        const uint8_t *p = bytes.data() + start + 4 * i;
        // A PAM stores red, green, blue, alpha in that order, so byte 3 goes to the top of the
        // word and byte 0 below it.
        pam.argb.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
    return pam;
}

TEST(IconFile, SavedFileReadByPngtopamHoldsSignatureHeadersAndImages)
{
    TempDir dir;
    // 16 x 16 with a selected image and 32 x 32 standard and opaque: W = max(2 x 16, 32),
    // H = 1 + 17 + 33.
    IconImageEntry *entries = nullptr;
    // The wider entry goes in first on purpose. The file must still hold the 16 entry ahead of the
    // 32 one, because insertion sorts by width.
    InsertIconEntry(&entries, Entry(32, false, true, false, 7));
    InsertIconEntry(&entries, Entry(16, true, false, true, 3));
    const std::string file = dir.File("saved.png");
    ASSERT_EQ(SaveIconFile(entries, file.c_str()), 0);
    const std::string pamFile = dir.File("saved.pam");
    // The option makes pngtopam write the alpha channel along with the colours, without which
    // neither the four-byte pixels that ReadPam expects nor the flags in the header rows could be
    // checked.
    ASSERT_EQ(vxtest::Shell("pngtopam -alphapam '" + file + "' > '" + pamFile + "'"), 0);
    const Pam pam = ReadPam(ReadBytes(pamFile));
    ASSERT_EQ(pam.width, 32);
    ASSERT_EQ(pam.height, 51);
    EXPECT_EQ(pam.tupleType, "RGB_ALPHA");
    // Stops the test when ReadPam found too little data, since the loops below index the words
    // without further checks.
    ASSERT_EQ(pam.argb.size(), 32u * 51u);

    std::string signature;
    // Each signature pixel has alpha 0 and carries three letters in its colour bytes, so three
    // pixels give nine letters. The first one is V, E, L in red, green and blue.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(pam.argb[size_t(i)] >> 24, 0u) << "signature pixel " << i;
        signature += char(pam.argb[size_t(i)] >> 16 & 0xFF);
        signature += char(pam.argb[size_t(i)] >> 8 & 0xFF);
        signature += char(pam.argb[size_t(i)] & 0xFF);
    }
    EXPECT_EQ(signature, "VELTRIXON");
    for (int x = 3; x < 32; x++)
        EXPECT_EQ(pam.argb[size_t(x)], 0u);

    struct Header {
        int row;
        uint32_t width, height, flags;
    };
    // A header row sits directly above its images: the first at row 1 behind the signature, the
    // second at 1 + 1 + 16 = 18. In the file 0x1 stands for a selected image, 0x2 for transparent
    // and 0x4 for standard, which differs from the flags of an IconImage.
    for (const Header &h : {Header{1, 16, 16, 0x1 | 0x2}, Header{18, 32, 32, 0x4}}) {
        const uint32_t *row = pam.argb.data() + h.row * 32;
        EXPECT_EQ(row[0], h.width) << "row " << h.row;
        EXPECT_EQ(row[1], h.height) << "row " << h.row;
        EXPECT_EQ(row[2], h.flags) << "row " << h.row;
        for (int x = 3; x < 32; x++)
            EXPECT_EQ(row[x], 0u) << "row " << h.row << " column " << x;
    }
    // The images, colour under alpha 0 included, stored as they are.
    const std::vector<uint32_t> small = Pattern(16, 16, 3), selected = Pattern(16, 16, 4),
                                large = Pattern(32, 32, 7);
    // Mismatches are counted and reported once at the end, so a shifted image gives one failure
    // instead of one for each pixel.
    int wrong = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // The images of the first entry start at row 2, below its header. The selected image
            // lies to the right of the main one, from column 16 on, so the pair fills the row of
            // 32.
            wrong += pam.argb[size_t((2 + y) * 32 + x)] != small[size_t(y * 16 + x)];
            wrong += pam.argb[size_t((2 + y) * 32 + 16 + x)] != selected[size_t(y * 16 + x)];
        }
    // The second entry starts at row 19, below the header at row 18, and ends at row 50, the last
    // of the 51.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            wrong += pam.argb[size_t((19 + y) * 32 + x)] != large[size_t(y * 32 + x)];
    EXPECT_EQ(wrong, 0);

    // Loaded back: the same entries, pixels and flags.
    IconImageEntry *loaded = nullptr;
    ASSERT_EQ(LoadIconFile(file.c_str(), nullptr, nullptr, &loaded), 0);
    // The count must hold before loaded->next is followed below.
    ASSERT_EQ(CountIconEntries(loaded), 2);
    EXPECT_EQ(loaded->width, 16);
    EXPECT_TRUE(loaded->transparent);
    EXPECT_FALSE(loaded->standard);
    ASSERT_NE(loaded->selected, nullptr);
    EXPECT_EQ(Pixels(loaded->pixels, 16, 16), small);
    EXPECT_EQ(Pixels(loaded->selected, 16, 16), selected);
    EXPECT_EQ(loaded->next->width, 32);
    EXPECT_TRUE(loaded->next->standard);
    EXPECT_FALSE(loaded->next->transparent);
    EXPECT_EQ(loaded->next->selected, nullptr);
    EXPECT_EQ(Pixels(loaded->next->pixels, 32, 32), large);
    // The loaded list is separate from the saved one, so both are freed.
    FreeIconEntries(loaded);
    FreeIconEntries(entries);
}

// Raw RGBA bytes of ARGB words.
std::vector<uint8_t> Rgba(const std::vector<uint32_t> &argb)
{
    // The order is red, green, blue, alpha, as ImageMagick reads its raw rgba format. The word
    // 0x7F7A0301 becomes the bytes 7A 03 01 7F.
    std::vector<uint8_t> bytes;
    for (uint32_t p : argb) {
        bytes.push_back(uint8_t(p >> 16));
        bytes.push_back(uint8_t(p >> 8));
        bytes.push_back(uint8_t(p));
        bytes.push_back(uint8_t(p >> 24));
    }
    return bytes;
}

// An icon file's pixels assembled by hand: W x H, rows of entries {w, h, flags, rows}.
struct Layout {
    int width, height;
    std::vector<uint32_t> pixels;
    // Pixels outside the signature start as zero, so a row that gets no header reads as width 0,
    // height 0 and no flags. The size must give at least three pixels, because the signature is
    // written without a check.
    explicit Layout(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h))
    {
        for (int i = 0; i < 3; i++)
            pixels[size_t(i)] = kIconSignature[i];
    }
    // The row counts from the top of the image and is not the number of the entry. Nothing is
    // checked here, neither the row nor the values, which lets the tests write headers that
    // contradict the image; the width must be at least 3 and the row inside the image.
    void Header(int row, uint32_t w, uint32_t h, uint32_t flags)
    {
        pixels[size_t(row * width)] = w;
        pixels[size_t(row * width + 1)] = h;
        pixels[size_t(row * width + 2)] = flags;
    }
};

TEST(IconFile, IconMadeByImageMagickFromRawRgbaLoads)
{
    TempDir dir;
    // A 24 x 24 entry with a selected image beside it, then a 40 x 8 standard one.
    Layout layout(48, 1 + 25 + 9);
    // The flags say selected image and transparent. Two images of 24 columns fill the width of 48
    // exactly.
    layout.Header(1, 24, 24, 0x3);
    const std::vector<uint32_t> image = Pattern(24, 24, 9), selected = Pattern(24, 24, 10),
                                wide = Pattern(40, 8, 11);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) {
            layout.pixels[size_t((2 + y) * 48 + x)] = image[size_t(y * 24 + x)];
            layout.pixels[size_t((2 + y) * 48 + 24 + x)] = selected[size_t(y * 24 + x)];
        }
    // The first entry takes 1 + 24 rows from row 1, so the next header is at row 26. Its image of
    // 40 columns leaves the last 8 of each row at zero.
    layout.Header(26, 40, 8, 0x4);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 40; x++)
            layout.pixels[size_t((27 + y) * 48 + x)] = wide[size_t(y * 40 + x)];
    const std::string raw = dir.File("icon.rgba"), file = dir.File("icon.png");
    WriteBytes(raw, Rgba(layout.pixels));
    // The size given must match the layout, since raw data carries none. PNG32 forces eight-bit
    // RGBA, so ImageMagick does not choose a palette or leave out the alpha channel.
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 -size 48x35 -depth 8 rgba:'" + raw + "' PNG32:'" + file + "'"),
              0);

    IconImageEntry *entries = nullptr;
    ASSERT_EQ(LoadIconFile(file.c_str(), nullptr, nullptr, &entries), 0);
    ASSERT_EQ(CountIconEntries(entries), 2);
    EXPECT_EQ(entries->width, 24);
    EXPECT_EQ(entries->height, 24);
    EXPECT_TRUE(entries->transparent);
    // This also shows that colour under alpha 0 comes through ImageMagick and the loader
    // unchanged.
    EXPECT_EQ(Pixels(entries->pixels, 24, 24), image);
    ASSERT_NE(entries->selected, nullptr);
    EXPECT_EQ(Pixels(entries->selected, 24, 24), selected);
    const IconImageEntry *second = entries->next;
    EXPECT_EQ(second->width, 40);
    EXPECT_EQ(second->height, 8);
    EXPECT_TRUE(second->standard);
    EXPECT_EQ(Pixels(second->pixels, 40, 8), wide);
    FreeIconEntries(entries);
}

TEST(IconFile, HostileHeaderRowsAreRefused)
{
    // Each case: a 24 x H image with one header row at row 1 (and what follows).
    struct Case {
        const char *what;
        int height;
        uint32_t w, h, flags;
        // Most cases leave these at 0, and a zero secondW means that no second header is written.
        uint32_t secondW = 0, secondH = 0; // a second header behind the first entry
    };
    // The heights are chosen around an entry of 4 rows. Six rows are signature, header and 4 image
    // rows, so a height of 5 is one too many, and a seventh row is left over as zeros. With 13
    // columns a selected image needs 26 of the 24. In the last two cases 11 rows are 1 + 5 + 5, so
    // the sizes fit and just the order of widths is wrong.
    const Case cases[] = {
        {"zero width", 6, 0, 4, 0},
        {"zero height", 6, 4, 0, 0},
        {"negative width", 6, 0xFFFFFFF0u, 4, 0},
        {"negative height", 6, 4, 0xFFFFFFFCu, 0},
        {"height 2^31 - 1 (h + 1 overflows)", 6, 4, 0x7FFFFFFFu, 0},
        {"height 2^32 - 1", 6, 4, 0xFFFFFFFFu, 0},
        {"width beyond the image", 6, 25, 4, 0},
        {"selected image beyond the image", 6, 13, 4, 0x1},
        {"more rows than are left", 6, 4, 5, 0},
        {"rows left over behind the last entry", 7, 4, 4, 0},
        {"second entry not wider", 11, 4, 4, 0, 4, 4},
        {"second entry narrower", 11, 5, 4, 0, 4, 4},
    };
    for (const Case &c : cases) {
        Layout layout(24, c.height);
        layout.Header(1, c.w, c.h, c.flags);
        if (c.secondW) layout.Header(6, c.secondW, c.secondH, 0);
        // The pointer starts at a value that is not null, so the check below proves that a refusal
        // stores null and does not merely leave the variable alone. It is never followed.
        IconImageEntry *entries = reinterpret_cast<IconImageEntry *>(1);
        EXPECT_EQ(ParseIconFilePixels(layout.pixels.data(), 24, c.height, 24, &entries), ERR_LOADICON)
            << c.what;
        EXPECT_EQ(entries, nullptr) << c.what;
    }
    // The well-formed neighbours of those cases load.
    Layout fits(24, 11);
    // Two images of 12 columns use the width of 24 to the last column, where 13 was refused. The
    // second entry spans the full width, and both together use all 11 rows.
    fits.Header(1, 12, 4, 0x1);
    fits.Header(6, 24, 4, 0);
    IconImageEntry *entries = nullptr;
    ASSERT_EQ(ParseIconFilePixels(fits.pixels.data(), 24, 11, 24, &entries), 0);
    EXPECT_EQ(CountIconEntries(entries), 2);
    FreeIconEntries(entries);
    // A signature pixel off by one bit, and an image narrower than the signature.
    Layout signature(24, 1);
    // Without the changed bit this single row would be an icon file with no entries, so the
    // refusal comes from the signature alone.
    signature.pixels[2] ^= 1;
    EXPECT_EQ(ParseIconFilePixels(signature.pixels.data(), 24, 1, 24, &entries), ERR_LOADICON);
    // The width passed is 2 while the rows of the buffer stay 24 words apart. Two pixels cannot
    // hold the three of the signature.
    EXPECT_EQ(ParseIconFilePixels(fits.pixels.data(), 2, 11, 24, &entries), ERR_LOADICON);
}

TEST(IconFile, FilesThatAreNoIconFilesGiveTheLoadError)
{
    TempDir dir;
    // Four columns hold the signature and one zero pixel, the smallest picture here that still
    // loads once it is written with alpha.
    Layout good(4, 1);
    struct Case {
        const char *what;
        std::string command; // makes the file from the raw RGBA of a signature row
    };
    const std::string raw = dir.File("row.rgba");
    WriteBytes(raw, Rgba(good.pixels));
    // Each command ends with the format prefix, and the loop appends the quoted file name to it.
    // In the last case 86, 69, 76 are the letters V, E, L, so the first pixel matches the
    // signature and the refusal must come from the pixels behind it.
    const Case cases[] = {
        {"no alpha channel", "convert-im6.q16 -size 4x1 -depth 8 rgba:'" + raw + "' -alpha off PNG24:"},
        {"width 2", "convert-im6.q16 -size 4x1 -depth 8 rgba:'" + raw + "' -crop 2x1+0+0 +repage PNG32:"},
        {"other signature", "convert-im6.q16 -size 4x1 xc:'rgba(86,69,76,0)' PNG32:"},
    };
    int index = 0;
    for (const Case &c : cases) {
        const std::string file = dir.File("case" + std::to_string(index++) + ".png");
        ASSERT_EQ(vxtest::Shell(c.command + "'" + file + "'"), 0) << c.what;
        IconImageEntry *entries = nullptr;
        SetErrorString("");
        EXPECT_EQ(LoadIconFile(file.c_str(), nullptr, nullptr, &entries), ERR_LOADICON) << c.what;
        EXPECT_EQ(entries, nullptr);
        // On a load error the error string names the file, exactly as it was passed in.
        EXPECT_STREQ(GetErrorString(), file.c_str()) << c.what;
    }
    // The signature row alone is an icon file without entries.
    const std::string empty = dir.File("empty.png");
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 -size 4x1 -depth 8 rgba:'" + raw + "' PNG32:'" + empty + "'"),
              0);
    // Again not null at the start, since a successful load without entries must store null. A
    // caller therefore tells this result from a failure by the return value and not by the
    // pointer.
    IconImageEntry *entries = reinterpret_cast<IconImageEntry *>(1);
    EXPECT_EQ(LoadIconFile(empty.c_str(), nullptr, nullptr, &entries), 0);
    EXPECT_EQ(entries, nullptr);
}

// InsertIconEntry returns the 1-based position of the new entry: 24 goes between 16 and 32 and
// gives 2, and 8 goes to the front and gives 1. IconEntryAt counts the same way, so 0 and 5 lie
// outside a list of four and give null.
TEST(IconEntries, InsertionKeepsAscendingWidth)
{
    IconImageEntry *entries = nullptr;
    EXPECT_EQ(InsertIconEntry(&entries, Entry(16, false, false, false, 1)), 1);
    EXPECT_EQ(InsertIconEntry(&entries, Entry(32, false, false, false, 2)), 2);
    EXPECT_EQ(InsertIconEntry(&entries, Entry(24, false, false, false, 3)), 2);
    EXPECT_EQ(InsertIconEntry(&entries, Entry(8, false, false, false, 4)), 1);
    std::vector<int> widths;
    for (IconImageEntry *e = entries; e; e = e->next)
        widths.push_back(e->width);
    EXPECT_EQ(widths, (std::vector<int>{8, 16, 24, 32}));
    EXPECT_EQ(IconEntryAt(entries, 4)->width, 32);
    EXPECT_EQ(IconEntryAt(entries, 5), nullptr);
    EXPECT_EQ(IconEntryAt(entries, 0), nullptr);
    FreeIconEntries(entries);
}

TEST(IconEntries, ImageNearASize)
{
    // 16 (with a selected image), 32 (opaque) and 48; the standard one as each case says.
    struct Case {
        const char *what;
        int standard; // 1-based, 0 none
        double scale;
        int flags;
        int width;       // 0: no image
        uint32_t result; // flags of the result
    };
    // The wanted width is the scale times the width of the standard entry. For 16 at 2.5 it is 40,
    // which is 8 away from both 32 and 48; the result is opaque (0x4), as just the 32 entry is, so
    // that one was scaled. In the results 0x1 is standard, 0x2 selected and 0x4 opaque. In the
    // last case 14.4 becomes 14 and the scaled image keeps its standard flag.
    const Case cases[] = {
        {"no standard: the first entry is the reference", 0, 1, 0, 16, 0x0},
        {"standard 32 at scale 1", 2, 1, 0, 32, 0x1 | 0x4},
        {"scale 1.5 of 32 picks 48 exactly", 2, 1.5, 0, 48, 0x0},
        {"scale 2 of 16 picks 32", 1, 2, 0, 32, 0x4},
        {"scale 2.5 of 16: 32 and 48 are as near, the first is scaled to 40", 1, 2.5, 0, 40, 0x4},
        {"exact size only refuses a scaled image", 1, 2.5, 0x4, 0, 0},
        {"keep size gives the nearest entry as it is", 1, 2.5, 0x2, 32, 0x4},
        {"selected image of the 16 entry", 1, 1, 0x1, 16, 0x1 | 0x2},
        {"no selected image on the 32 entry", 2, 1, 0x1, 0, 0},
        {"scale 0.9 of 16 scales the 16 entry down", 1, 0.9, 0x8, 14, 0x1},
    };
    for (const Case &c : cases) {
        IconImageEntry *entries = nullptr;
        // The list is built anew for each case because the standard flag moves between the
        // entries.
        InsertIconEntry(&entries, Entry(16, true, c.standard == 1, true, 1));
        InsertIconEntry(&entries, Entry(32, false, c.standard == 2, false, 2));
        InsertIconEntry(&entries, Entry(48, false, c.standard == 3, true, 3));
        IconImage *image = IconEntriesImageAtSize(entries, &c.scale, c.flags);
        if (c.width == 0) {
            EXPECT_EQ(image, nullptr) << c.what;
        } else if (image) {
            EXPECT_EQ(image->width, c.width) << c.what;
            EXPECT_EQ(image->height, c.width) << c.what;
            EXPECT_EQ(image->flags, c.result) << c.what;
            EXPECT_EQ(image->next, nullptr);
        } else {
            ADD_FAILURE() << c.what << ": no image";
        }
        // Pixels are compared just where the result has the width of an entry and is thus an
        // unscaled copy. The scaled widths 40 and 14 have no source to compare with.
        if (image && c.width == image->width && (c.width == 16 || c.width == 32 || c.width == 48)) {
            const IconImageEntry *source = entries;
            // The search needs no check for the end of the list, since the condition above admits
            // just the three widths that are in it.
            while (source->width != c.width)
                source = source->next;
            const uint32_t *pixels = (c.flags & 1) ? source->selected : source->pixels;
            EXPECT_EQ(Pixels(image->pixels, c.width, c.width), Pixels(pixels, c.width, c.width)) << c.what;
        }
        // In the cases that expect no image this passes null, which FreeIconImage has to accept.
        FreeIconImage(image);
        FreeIconEntries(entries);
    }
}

TEST(IconEntries, ImageListHoldsEveryImageInOrder)
{
    IconImageEntry *entries = nullptr;
    InsertIconEntry(&entries, Entry(32, false, true, false, 2));
    InsertIconEntry(&entries, Entry(16, true, false, true, 1));
    IconImage *list = IconEntriesToImageList(entries);
    struct Want {
        int width;
        uint32_t flags;
        const uint32_t *pixels;
    };
    // An entry gives its main image first and its selected image right behind it. The pointers
    // lead into the entries, which therefore must not be freed before the comparison is over.
    const Want want[] = {
        {16, 0x0, entries->pixels}, {16, 0x2, entries->selected}, {32, 0x1 | 0x4, entries->next->pixels}};
    const IconImage *image = list;
    for (const Want &w : want) {
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, w.width);
        EXPECT_EQ(image->flags, w.flags);
        EXPECT_EQ(Pixels(image->pixels, w.width, w.width), Pixels(w.pixels, w.width, w.width));
        image = image->next;
    }
    // The list must end here, or an image too many would go unnoticed.
    EXPECT_EQ(image, nullptr);
    FreeIconImageList(list);
    EXPECT_EQ(IconEntriesToImageList(nullptr), nullptr);
    FreeIconEntries(entries);
}

// Plug-ins name an icon file where the icon library offers an icon object: slot 32 gives
// every image, slot 33 one near a scale, slot 34 frees one.
TEST(IconServices, PluginSlotsServeIconFiles)
{
    TempDir dir;
    IconImageEntry *entries = nullptr;
    InsertIconEntry(&entries, Entry(16, true, false, true, 5));
    InsertIconEntry(&entries, Entry(32, false, true, false, 6));
    const std::string file = dir.File("plugin.png");
    ASSERT_EQ(SaveIconFile(entries, file.c_str()), 0);

    const vxGraphicsServices &services = PluginGraphicsServices;
    // The casts restore the function types that the plug-in table does not carry. The compiler
    // cannot compare them with the real functions, so a changed signature must be changed here as
    // well.
    auto loadAll = reinterpret_cast<IconImage *(*)(const char *)>(services.LoadIconImages);
    auto loadOne =
        reinterpret_cast<IconImage *(*)(const char *, const double *, int)>(services.LoadIconImage);
    auto freeOne = reinterpret_cast<void (*)(IconImage *)>(services.FreeIconImage);
    auto freeList = reinterpret_cast<void (*)(IconImage *)>(services.FreeIconImageList);
    IconImage *list = loadAll(file.c_str());
    std::vector<std::pair<int, uint32_t>> got;
    for (IconImage *i = list; i; i = i->next)
        got.emplace_back(i->width, i->flags);
    EXPECT_EQ(got, (std::vector<std::pair<int, uint32_t>>{{16, 0x0}, {16, 0x2}, {32, 0x1 | 0x4}}));
    ASSERT_NE(list, nullptr);
    // The second image of the list is the selected one of the 16 entry.
    EXPECT_EQ(Pixels(list->next->pixels, 16, 16), Pixels(entries->selected, 16, 16));
    freeList(list);

    // The standard entry is 32 wide, so a scale of 0.5 asks for 16. The flag 0x1 asks for the
    // selected image, and the result carries 0x2 alone because the 16 entry is not the standard
    // one.
    const double half = 0.5;
    IconImage *one = loadOne(file.c_str(), &half, 0x1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->width, 16);
    EXPECT_EQ(one->flags, 0x2u);
    EXPECT_EQ(Pixels(one->pixels, 16, 16), Pixels(entries->selected, 16, 16));
    freeOne(one);
    // No icon file, no images.
    const std::string plain = dir.File("plain.png");
    // A valid PNG with alpha but without the signature: both loaders must answer with null.
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 -size 8x8 xc:red PNG32:'" + plain + "'"), 0);
    EXPECT_EQ(loadAll(plain.c_str()), nullptr);
    EXPECT_EQ(loadOne(plain.c_str(), &half, 0), nullptr);
    FreeIconEntries(entries);
}

TEST(IconServices, ApplicationIconListFromSlotFilesAndIconFilePixels)
{
    TempDir dir;
    const std::string f24 = dir.File("f24.png"), opaque = dir.File("f32.png");
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 -size 24x24 xc:'rgba(10,20,30,0.5)' PNG32:'" + f24 + "'"), 0);
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 -size 32x32 xc:'rgb(1,2,3)' PNG24:'" + opaque + "'"), 0);
    // An icon file gives slot 0 (16, standard) and slot 10 (its selected image).
    IconImageEntry *entries = nullptr;
    InsertIconEntry(&entries, Entry(16, true, true, true, 8));
    // The pixels are copied before the entries go to FillAppIconSlots. After that call the test
    // neither reads nor frees the entries.
    const std::vector<uint32_t> standard = Pixels(entries->pixels, 16, 16),
                                selected = Pixels(entries->selected, 16, 16);
    FillAppIconSlots(entries);
    // Names are indexed by slot, and a null name means that no file is given for it. Slot 1 takes
    // a 24 x 24 image and slot 2 one of 32 x 32.
    const char *names[kIconSlotCount] = {};
    int flagged[kIconSlotCount] = {};
    names[1] = f24.c_str();
    names[2] = opaque.c_str();
    flagged[2] = 1;
    ASSERT_EQ(BuildAppIconImages(names, flagged, 0), 0);
    auto getList = reinterpret_cast<IconImage *(*)()>(PluginGraphicsServices.GetAppIconList);
    IconImage *list = getList();
    std::vector<std::pair<int, uint32_t>> got;
    for (IconImage *i = list; i; i = i->next)
        got.emplace_back(i->width, i->flags);
    // The list follows the slots and not the widths, so the 16 image from slot 10 comes last. The
    // flag set for slot 2 appears as 0x1 on its image, while slot 1 without it gives 0.
    EXPECT_EQ(got, (std::vector<std::pair<int, uint32_t>>{{16, 0x1}, {24, 0x0}, {32, 0x1}, {16, 0x1 | 0x2}}));
    // Four images must be there before the chains of next below are followed.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(Pixels(list->pixels, 16, 16), standard);
    // 10, 20, 30 are 0x0A, 0x14, 0x1E, so the colour is not multiplied by the alpha. Half of 255
    // is 127.5, and the tolerance of 1 lets it be rounded either way.
    EXPECT_EQ(list->next->pixels[0] & 0xFFFFFF, 0x0A141Eu);
    EXPECT_NEAR(double(list->next->pixels[0] >> 24), 127.5, 1); // alpha kept
    // An image without alpha is opaque.
    EXPECT_EQ(list->next->next->pixels[0], 0xFF010203u);
    EXPECT_EQ(Pixels(list->next->next->next->pixels, 16, 16), selected);
    // The list obtained through the plug-in slot is freed by its caller, apart from the one that
    // FreeAppIconList releases at the end.
    FreeIconImageList(list);
    // The slots are consumed: a second build from no names makes an empty list.
    ASSERT_EQ(BuildAppIconImages(nullptr, nullptr, 0), 0);
    EXPECT_EQ(AppIconList(), nullptr);
    // A file of another size than its slot's.
    names[2] = f24.c_str();
    SetErrorString("");
    // names[1] still fits its slot, so the error comes from slot 2, which gets the 24 x 24 file.
    // The error string holds the size that the slot requires and not the size found.
    EXPECT_EQ(BuildAppIconImages(names, flagged, 0), ERR_ICONDIMS);
    EXPECT_STREQ(GetErrorString(), "32x32");
    FreeAppIconList();
}

} // namespace
