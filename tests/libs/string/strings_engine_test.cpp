// The string algorithms apart from the VM: search and replace, splitting, trimming,
// insertion, case, number texts, classes, prefixes and byte layouts.
#include "common/error_codes.h"
#include "libs/string/strings_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Each of these letters takes two bytes in UTF-8, so the byte offsets and lengths expected below
// run ahead of a count of characters.
const std::string kE = "\xC3\xA9";      // é
const std::string kUpperE = "\xC3\x89"; // É

// An expected value of -1 stands for no hit. The texts are std::string, so their sizes are passed
// explicitly and a row could hold NUL bytes.
struct FindCase {
    std::string s;
    std::string sub;
    int caseSensitive;
    size_t start; // bytes
    int utf8;
    ptrdiff_t expected; // bytes
};

TEST(StrSearch, FindInBothEncodings)
{
    // An empty search text counts as not found here, unlike std::string::find, which would give 0.
    // The start itself is part of the searched range: "l" from 3 in "Hello" is found at 3, and
    // from 4 it gives -1.
    const FindCase cases[] = {
        {"Hello", "LL", 0, 0, 0, 2},
        {"Hello", "LL", 1, 0, 0, -1},
        {"Hello", "ll", 1, 0, 1, 2},
        {"Hello", "l", 1, 3, 0, 3},
        {"Hello", "l", 1, 4, 0, -1},
        {"Hello", "", 1, 0, 0, -1},
        {"", "a", 1, 0, 0, -1},
        {"Hello", "Hello!", 0, 0, 0, -1},
        {"\xC9t\xC9", "\xE9T", 0, 0, 0, 0}, // ISO-8859-1 case pairs
        {"ab\xDE", "\xFE", 0, 0, 0, -1},    // 0xDE and 0xFE are no pair
        {kE + "cole " + kUpperE + "COLE", kUpperE + "cole", 0, 0, 1, 0},
        {"x" + kUpperE + "COLE", kE + "cole", 0, 0, 1, 1},
        {"x" + kUpperE + "COLE", kE + "cole", 1, 0, 1, -1},
        {"STRASSE",
         "stra\xC3\x9F"
         "e",
         0, 0, 1, -1}, // simple folding only
    };
    for (const FindCase &c : cases) {
        SCOPED_TRACE(c.s + " / " + c.sub);
        EXPECT_EQ(
            StrFind(c.s.data(), c.s.size(), c.sub.data(), c.sub.size(), c.start, c.caseSensitive, c.utf8),
            c.expected);
    }
    std::string hay = "find the needle in the haystack";
    // This function takes the search length after the subject length and returns a pointer into
    // the subject, or nullptr when nothing matches. The words "find the " fill offsets 0 to 8, so
    // the hit is at 9.
    EXPECT_EQ(FindStrNoCase(hay.data(), "NEEDLE", hay.size(), 6, 1), hay.data() + 9);
    EXPECT_EQ(FindStrNoCase(hay.data(), "pins", hay.size(), 4, 0), nullptr);
}

// The case-sensitive search against std::string::find on subjects of few distinct bytes (many
// near misses, the slow case of a first-and-last-byte scan), with the hit at every distance
// from either end. Each subject is an exact heap block, so a read past it fails under the
// sanitizer.
TEST(StrSearch, CaseSensitiveSearchAgreesWithStdFind)
{
    // The fixed seed makes each run produce the same texts, so a failure can be repeated. The
    // product wraps modulo 2^32, and the upper 16 bits are returned because the low bits of such a
    // generator repeat after short periods.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    // Several lengths sit just below, on and above 32 and 64, where a search working in blocks
    // would pass from whole blocks to a remainder.
    for (size_t length : {size_t{1}, size_t{2}, size_t{31}, size_t{32}, size_t{33}, size_t{64}, size_t{65},
                          size_t{100}, size_t{257}, size_t{5000}}) {
        for (int alphabet : {2, 3, 26}) {
            std::string text(length, 'a');
            for (char &c : text)
                c = static_cast<char>('a' + next() % static_cast<unsigned>(alphabet));
            // A std::string keeps a terminator after its last character, which would hide a read
            // one byte too far. This array has no such extra byte.
            std::unique_ptr<char[]> block(new char[length]);
            std::memcpy(block.get(), text.data(), length);
            for (size_t subLength : {size_t{2}, size_t{3}, size_t{5}, size_t{17}, size_t{40}}) {
                // Without this check, length - subLength + 1 below could wrap around or reach
                // zero, which would break the modulo and the substr call. Length 1 skips all the
                // needle sizes.
                if (subLength > length) continue;
                // Even trials cut the needle from the text and odd ones invent it. The first four
                // search from offset 0, so both kinds are tried from the very beginning before
                // random starts are used.
                for (int trial = 0; trial < 12; trial++) {
                    // A needle cut from the text (a hit somewhere), or made up (often none).
                    std::string sub;
                    if (trial % 2 == 0) {
                        // The modulus is the number of places where a needle of this size fits.
                        // With length 33 and subLength 31 it is 3, giving offsets 0 to 2.
                        sub = text.substr(next() % (length - subLength + 1), subLength);
                    } else {
                        for (size_t k = 0; k < subLength; k++)
                            sub += static_cast<char>('a' + next() % static_cast<unsigned>(alphabet));
                    }
                    // The start is below length but may lie behind the place the needle was cut
                    // from, so even a cut needle can correctly give no hit.
                    const size_t start = trial < 4 ? 0 : next() % length;
                    const size_t want = text.find(sub, start);
                    SCOPED_TRACE(text.size() < 80 ? text : std::to_string(length));
                    SCOPED_TRACE(sub + " from " + std::to_string(start));
                    // The texts are plain ASCII, so the UTF-8 flag must not change the answer, and
                    // npos has to be mapped to the engine's -1.
                    EXPECT_EQ(StrFind(block.get(), length, sub.data(), sub.size(), start, 1, 1),
                              want == std::string::npos ? -1 : static_cast<ptrdiff_t>(want));
                }
            }
            // The last possible place, and one byte short of it.
            const std::string tail = text.substr(length - std::min<size_t>(length, 9));
            if (tail.size() >= 2) {
                // The tail can also occur earlier in a text of few letters, so the expected place
                // comes from find and not from length - tail.size().
                EXPECT_EQ(StrFind(block.get(), length, tail.data(), tail.size(), 0, 1, 0),
                          static_cast<ptrdiff_t>(text.find(tail)));
                const std::string beyond = tail + "z";
                // Here the tail matches at the end of the block but the added byte would lie
                // outside it. A search that compared beyond the length would read past the array.
                EXPECT_EQ(StrFind(block.get(), length, beyond.data(), beyond.size(), 0, 1, 0), -1);
            }
        }
    }
}

TEST(StrSearch, CountAndReplace)
{
    // Hits do not overlap: after the one at 0 the count resumes at 2, which gives 2 and not 3.
    EXPECT_EQ(StrCount("aaaa", 4, "aa", 2, 0, 1, 0), 2u);
    EXPECT_EQ(StrCount("aAaA", 4, "aa", 2, 0, 0, 0), 2u);
    // Starting at 1, the hit covers offsets 1 and 2, and the single byte left is too short for
    // another.
    EXPECT_EQ(StrCount("aaaa", 4, "aa", 2, 1, 1, 0), 1u);
    std::string out;
    EXPECT_EQ(StrReplace("a-b-c", 5, "-", 1, "+=", 2, 0, 1, 0, &out), 0);
    EXPECT_EQ(out, "a+=b+=c");
    // Text before the start is copied unchanged. With start 2 the dash at offset 1 stays, and only
    // the one at 3 is removed. The output string is reused and must hold just the new result.
    EXPECT_EQ(StrReplace("a-b-c", 5, "-", 1, "", 0, 2, 1, 0, &out), 0);
    EXPECT_EQ(out, "a-bc");
    EXPECT_EQ(StrReplace("Hello hELLO", 11, "hello", 5, "bye", 3, 0, 0, 0, &out), 0);
    EXPECT_EQ(out, "bye bye");
    // A hit whose first character is longer in the text than in the search text.
    std::string s = "a\xE2\x84\xAA"
                    "b"; // a, Kelvin sign, b
    // The match covers four bytes of the text, three for the Kelvin sign and one for b, although
    // the search text has two. Skipping only the search length would leave two stray bytes after
    // the "!".
    EXPECT_EQ(StrReplace(s.data(), s.size(), "kb", 2, "!", 1, 0, 0, 1, &out), 0);
    EXPECT_EQ(out, "a!");
}

TEST(StrSplit, PiecesBetweenSeparators)
{
    // The pieces are offsets and lengths within the subject, so the lambda cuts them out of s to
    // make them comparable.
    auto split = [](const std::string &s, const std::string &sep, int merge) {
        std::vector<StrPiece> pieces;
        StrSplit(s.data(), s.size(), sep.data(), sep.size(), merge, &pieces);
        std::vector<std::string> out;
        for (const StrPiece &p : pieces)
            out.push_back(s.substr(p.offset, p.length));
        return out;
    };
    using V = std::vector<std::string>;
    // Without merging, n separators give n + 1 pieces: four commas yield five, including the empty
    // ones at both ends.
    EXPECT_EQ(split(",a,,b,", ",", 0), (V{"", "a", "", "b", ""}));
    // Merging treats a run of separators as one, but a run at either edge still leaves one empty
    // piece there.
    EXPECT_EQ(split(",a,,b,", ",", 1), (V{"", "a", "b", ""}));
    EXPECT_EQ(split(",,,a", ",", 1), (V{"", "a"}));
    EXPECT_EQ(split("abc", ",", 0), (V{"abc"}));
    // An empty subject gives one empty piece, not an empty list.
    EXPECT_EQ(split("", ",", 0), (V{""}));
    EXPECT_EQ(split("a::b::::c", "::", 1), (V{"a", "b", "c"}));
    // A NUL inside an earlier piece is kept, while the last piece ends at its first NUL, so "b\0y"
    // becomes "b". The explicit size 7 is needed because the literal would otherwise stop at the
    // first NUL.
    EXPECT_EQ(split(std::string("a\0x,b\0y", 7), ",", 0), (V{std::string("a\0x", 3), "b"}));
}

TEST(StrBuild, InsertTrimCaseReverse)
{
    std::string out;
    EXPECT_EQ(StrInsert("abcdef", 6, "XY", 2, 2, 0, 0, &out), 0);
    EXPECT_EQ(out, "abXYcdef");
    // With the overwrite flag the inserted text replaces as much as it is long: "cd" gives way to
    // "XY".
    StrInsert("abcdef", 6, "XY", 2, 2, 1, 0, &out);
    EXPECT_EQ(out, "abXYef");
    // A position past the end is treated as the end, so the text is appended.
    StrInsert("abcdef", 6, "XY", 2, 10, 0, 0, &out);
    EXPECT_EQ(out, "abcdefXY");
    // Overwriting may run past the end and lengthen the text: one byte is replaced and two are
    // added, from 6 to 8.
    StrInsert("abcdef", 6, "XYZ", 3, 5, 1, 0, &out);
    EXPECT_EQ(out, "abcdeXYZ");
    std::string u = kE + kE + kE;
    // In UTF-8 mode both the position and the overwritten amount count characters. Position 1 is
    // byte 2, and the two characters of "xy" replace two letters, which are four bytes.
    StrInsert(u.data(), u.size(), "xy", 2, 1, 1, 1, &out);
    EXPECT_EQ(out, kE + "xy");
    StrInsert(u.data(), u.size(), "x", 1, 1, 0, 1, &out);
    EXPECT_EQ(out, kE + "x" + kE + kE);

    size_t offset, length;
    // The argument after the trim character selects the side, 0 for the front and 1 for the back;
    // the other side is left alone.
    StrTrim("xxabcxx", 7, 'x', 0, 0, &offset, &length);
    EXPECT_EQ(std::string("xxabcxx").substr(offset, length), "abcxx");
    StrTrim("xxabcxx", 7, 'x', 1, 0, &offset, &length);
    EXPECT_EQ(std::string("xxabcxx").substr(offset, length), "xxabc");
    StrTrim("xxx", 3, 'x', 1, 0, &offset, &length);
    EXPECT_EQ(length, 0u);
    std::string t = kE + kE + "a" + kE;
    // The trim character is a code point, so 0xE9 matches the two-byte letter and four bytes go
    // from the front.
    StrTrim(t.data(), t.size(), 0xE9, 0, 1, &offset, &length);
    EXPECT_EQ(t.substr(offset, length), "a" + kE);
    StrTrim(t.data(), t.size(), 0xE9, 1, 1, &offset, &length);
    EXPECT_EQ(t.substr(offset, length), kE + kE + "a");

    // The sharp s stays because its upper case would be two letters and the mapping is one to one.
    // The literals are split before "e", which would otherwise be read as another hex digit of the
    // escape.
    EXPECT_EQ(StrChangeCase("Stra\xC3\x9F"
                            "e \xC3\xA9",
                            10, 1, 1, &out),
              0);
    EXPECT_EQ(out, "STRA\xC3\x9F"
                   "E \xC3\x89");
    StrChangeCase("\xC4\xB1", 2, 1, 1, &out); // dotless i becomes a one-byte I
    EXPECT_EQ(out, "I");
    // Case changes can shorten a character, as above, or lengthen it, as here from two bytes to
    // three, so the output cannot be assumed to have the input's length.
    StrChangeCase("\xC8\xBA", 2, 0, 1, &out); // U+023A lower-cases to three bytes
    EXPECT_EQ(out, "\xE2\xB1\xA5");
    StrChangeCase("AbC\xC9\xDE", 5, 0, 0, &out);
    EXPECT_EQ(out, "abc\xE9\xDE");
    StrChangeCase(std::string("a\0b", 3).data(), 3, 1, 1, &out);
    EXPECT_EQ(out, std::string("A\0B", 3));

    StrReverse("abc", 3, 0, &out);
    EXPECT_EQ(out, "cba");
    // The characters take one, two and three bytes. Reversal swaps whole characters and keeps the
    // byte order inside each, since plain byte reversal would give invalid UTF-8.
    std::string r = "a" + kE + "\xE2\x82\xAC";
    StrReverse(r.data(), r.size(), 1, &out);
    EXPECT_EQ(out, "\xE2\x82\xAC" + kE + "a");
}

TEST(StrCompare, PrefixesSuffixesBlanks)
{
    EXPECT_EQ(StrEndsWith("FileName.TXT", 12, ".txt", 4, 0, 0), 1);
    EXPECT_EQ(StrEndsWith("FileName.TXT", 12, ".txt", 4, 1, 0), 0);
    EXPECT_EQ(StrEndsWith("FileName.TXT", 12, ".TXT", 4, 1, 1), 1);
    // An empty prefix does not count as a match, in contrast to the usual mathematical convention.
    EXPECT_EQ(StrStartsWith("abc", 3, "", 0, 1, 0), 0);
    EXPECT_EQ(StrStartsWith("ab", 2, "abc", 3, 0, 0), 0);
    EXPECT_EQ(StrStartsWith("ABc", 3, "ab", 2, 0, 0), 1);
    std::string s = kUpperE + "t" + kUpperE;
    // The temporary string lives until the end of the full expression, so its data pointer stays
    // valid during the call.
    EXPECT_EQ(StrStartsWith(s.data(), s.size(), (kE + "T").data(), 3, 0, 1), 1);
    EXPECT_EQ(StrEndsWith(s.data(), s.size(), ("T" + kE).data(), 3, 0, 1), 1);
    EXPECT_EQ(StrEndsWith(s.data(), s.size(), ("T" + kE).data(), 3, 1, 1), 0);
    EXPECT_EQ(StrIsBlank("   \t", 4), 1);
    EXPECT_EQ(StrIsBlank("", 0), 1);
    EXPECT_EQ(StrIsBlank(" x ", 3), 0);
    size_t offset, length;
    // When everything is stripped only the length is checked; the offset is left open.
    StrStrip("   \t", 4, &offset, &length);
    EXPECT_EQ(length, 0u);
    StrStrip("\n a b \r", 7, &offset, &length);
    EXPECT_EQ(std::string("\n a b \r").substr(offset, length), "a b");
}

TEST(StrClasses, ByteAndUnicodeTests)
{
    // U+0663 is a digit of the Arabic script. Its UTF-8 bytes are 0xD9 and 0xA3, and the next two
    // checks require that neither counts as a digit on its own in byte mode.
    EXPECT_EQ(StrIsClass(STRCLASS_DIGIT, 0x663, 1), 1);
    EXPECT_EQ(StrIsClass(STRCLASS_DIGIT, 0xD9, 0), 0);
    EXPECT_EQ(StrIsClass(STRCLASS_DIGIT, 0xA3, 0), 0);
    EXPECT_EQ(StrIsClass(STRCLASS_ALPHA, 0xE9, 0), 1);
    EXPECT_EQ(StrIsClass(STRCLASS_SPACE, 0xA0, 0), 0);
    EXPECT_EQ(StrIsClass(STRCLASS_SPACE, 0xA0, 1), 1);
    EXPECT_EQ(StrIsClass(STRCLASS_PRINT, ' ', 0), 1);
    EXPECT_EQ(StrIsClass(STRCLASS_PRINT, ' ', 1), 1);
    // The no-break space is a space in Unicode mode but not printable, whereas the ordinary blank
    // is printable in both modes.
    EXPECT_EQ(StrIsClass(STRCLASS_PRINT, 0xA0, 1), 0);
    EXPECT_EQ(StrIsClass(STRCLASS_PUNCT, '~', 0), 1);
    EXPECT_EQ(StrIsClass(STRCLASS_PUNCT, 0xBF, 0), 0);
    EXPECT_EQ(StrIsClass(STRCLASS_CNTRL, 0x7F, 0), 1);
    EXPECT_EQ(StrIsClass(STRCLASS_CNTRL, 0x85, 0), 0);
    EXPECT_EQ(StrIsClass(STRCLASS_XDIGIT, 'f', 0), 1);
    EXPECT_EQ(StrIsClass(STRCLASS_XDIGIT, 'g', 1), 0);
    // 0xDE is classed as upper case although the case change tested above leaves it as it is.
    EXPECT_EQ(StrIsClass(STRCLASS_UPPER, 0xDE, 0), 1);
    EXPECT_EQ(StrIsClass(STRCLASS_LOWER, 0xDF, 0), 1);
    // Superscript two counts as alphanumeric by its Unicode properties but not in byte mode.
    EXPECT_EQ(StrIsClass(STRCLASS_ALNUM, 0xB2, 1), 1);
    EXPECT_EQ(StrIsClass(STRCLASS_ALNUM, 0xB2, 0), 0);
    EXPECT_EQ(StrIsClass(STRCLASS_GRAPH, 0x301, 1), 1);
}

TEST(StrNumbers, Texts)
{
    EXPECT_EQ(StrHex(255), "$FF");
    EXPECT_EQ(StrHex(-1), "$FFFFFFFF");
    // Only the low 32 bits are kept, so 2^32 becomes 0 while 2^32 - 1 keeps all its digits.
    EXPECT_EQ(StrHex(4294967296.0), "$0");
    EXPECT_EQ(StrHex(4294967295.0), "$FFFFFFFF");
    EXPECT_EQ(StrHex(2147483648.0), "$80000000");
    EXPECT_EQ(StrHex(3000000000.5), "$B2D05E00");
    EXPECT_EQ(StrHex(std::nan("")), "$0");
    EXPECT_EQ(StrBinary(5, 8), "00000101");
    // The second argument is the number of digits: shorter values get leading zeros, and higher
    // bits are dropped.
    EXPECT_EQ(StrBinary(0xFFFF0001u, 16), "0000000000000001");
    EXPECT_EQ(StrNumber(3.14159, 2), "3.14");
    EXPECT_EQ(StrNumber(3.14159, 0), "3");
    // The decimals cut the number's text instead of rounding it. A count of 0 drops the point as
    // well, while -1 keeps the point with nothing behind it.
    EXPECT_EQ(StrNumber(3.14159, -1), "3.");
    EXPECT_EQ(StrNumber(3.14159, 10), "3.14159");
    EXPECT_EQ(StrNumber(2, 2), "2");
    EXPECT_EQ(StrNumber(1.5e20, 1), "1.5");
    // The exponent is part of the text being cut: four characters after the point of "1.25e-20"
    // are "25e-".
    EXPECT_EQ(StrNumber(1.25e-20, 4), "1.25e-");
    EXPECT_EQ(StrNumberText(0.1), "0.1");
    EXPECT_EQ(StrNumberText(1e15), "1e+15");
    EXPECT_EQ(StrPadNumber(7, 3), "007");
    EXPECT_EQ(StrPadNumber(1234, 2), "1234");
}

TEST(StrNumbers, Bases)
{
    // A trailing blank is accepted, but any other invalid character makes the whole result 0.
    // Negative numbers wrap, so -1 gives 2^32 - 1, while values too large stop at that same
    // maximum.
    const struct {
        const char *text;
        int base;
        double value;
    } bases[] = {
        {"ff", 16, 255},
        {"ff ", 16, 255},
        {"ffz", 16, 0},
        {"0x1F", 16, 31},
        {"0xg", 16, 0},
        {"  12\n", 10, 12},
        {"-1", 10, 4294967295.0},
        {"-2", 10, 4294967294.0},
        {"99999999999", 10, 4294967295.0},
        {"", 10, 0},
        {"z", 36, 35},
        {"102", 2, 0},
        {"+101", 2, 5},
        {"12", 1, 0},
    };
    for (const auto &b : bases)
        EXPECT_EQ(StrToNumberBase(b.text, std::strlen(b.text), b.base), b.value) << b.text;
}

TEST(StrBytes, Layouts)
{
    const char bytes[] = {0, 0, 1, 0};
    // The last argument chooses little-endian order. The bytes 0, 0, 1, 0 read as 0x00000100, or
    // 256, in one order and as 0x00010000, or 65536, in the other.
    EXPECT_EQ(StrByteValue(bytes, 1, 0), 256);
    EXPECT_EQ(StrByteValue(bytes, 1, 1), 65536);
    EXPECT_EQ(StrByteValue("\xFF\xFE", 6, 0), 65534);
    EXPECT_EQ(StrByteValue("\xFF", 7, 0), 255);
    // A type number without a layout has size 0.
    EXPECT_EQ(StrByteTypeSize(3), 0u);
    char out[8];
    // The integer argument serves the integer layouts and the double the floating ones. ASSERT
    // stops the test on a wrong size, before the bytes are compared.
    ASSERT_EQ(StrByteEncode(-2, 0, 1, 0, out), 4u);
    EXPECT_EQ(std::string(out, 4), "\xFF\xFF\xFF\xFE");
    ASSERT_EQ(StrByteEncode(0x1234, 0, 6, 1, out), 2u);
    EXPECT_EQ(std::string(out, 2), "\x34\x12");
    ASSERT_EQ(StrByteEncode(0, 1.5, 11, 0, out), 4u);
    // The float 1.5 has zero bytes in it, so the expected string needs its explicit length.
    EXPECT_EQ(std::string(out, 4), std::string("\x3F\xC0\x00\x00", 4));
    EXPECT_EQ(StrByteValue(out, 11, 0), 1.5);
    ASSERT_EQ(StrByteEncode(0, -0.1, 12, 1, out), 8u);
    EXPECT_EQ(StrByteValue(out, 12, 1), -0.1);
    // 1e300 exceeds the range of a four-byte float and is stored as infinity.
    StrByteEncode(0, 1e300, 11, 0, out);
    EXPECT_TRUE(std::isinf(StrByteValue(out, 11, 0)));
}

} // namespace
