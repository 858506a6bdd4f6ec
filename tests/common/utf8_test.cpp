// UTF-8 coding, validation, counting and the conversions between the two encodings.
#include "common/text_encoding.h"

#include "common/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Pins down the UTF-8 and Latin-1 functions with tables of byte strings written as spaced hex. Hex
// turns such text into raw bytes for a call, and ToHex turns a result back, so that a mismatch
// prints readable bytes instead of broken characters. The tests go from validation and encoding
// through strict and lenient decoding to counting and whole-string conversion. Strings from the
// allocating converters are released with MemFree. The tests share no state, so their order does
// not matter.
std::string Hex(const char *text)
{
    std::string bytes;
    for (const char *p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // Digits must come in pairs: the step of two would pass the terminating NUL after a single
        // one.
        bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return bytes;
}

std::string ToHex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The unsigned type matters: a negative char would give a negative index into digits. 0xC3
    // splits into 12 and 3, hence "C3".
    for (unsigned char c : bytes) {
        // The space goes before each byte but the first, so an empty string stays empty and
        // matches the "" rows.
        if (!text.empty()) text += ' ';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

} // namespace

// Expected answers are those of Python's strict UTF-8 decoder: valid or not, and the
// number of characters decoded before the first error.
TEST(Utf8Validate, AgreesWithStrictDecoder)
{
    // The count is that of the characters before the first error: "41 42 ED A0 80 43" gives 2, as
    // the surrogate stops the scan and the 43 after it is not reached.
    struct Case {
        const char *bytes;
        int valid;
        size_t count;
    } cases[] = {
        {"", 1, 0},
        {"41", 1, 1},
        {"00", 1, 1},
        {"41 00 42", 1, 3},
        {"C3 A9", 1, 1},
        {"C2 80", 1, 1},
        {"DF BF", 1, 1},
        {"E0 A0 80", 1, 1},
        {"EF BF BF", 1, 1},
        {"ED 9F BF", 1, 1},
        {"EE 80 80", 1, 1},
        {"EF BF BE", 1, 1},
        {"F0 90 80 80", 1, 1},
        {"F4 8F BF BF", 1, 1},
        {"F0 9F 98 80", 1, 1},
        {"80", 0, 0},
        {"BF", 0, 0},
        {"C0 80", 0, 0},
        {"C1 BF", 0, 0},
        {"C2", 0, 0},
        {"41 C3", 0, 1},
        {"C3 41", 0, 0},
        {"E0 80 80", 0, 0},
        {"E0 9F BF", 0, 0},
        {"ED A0 80", 0, 0},
        {"ED BF BF", 0, 0},
        {"E1 80", 0, 0},
        {"E1 80 41", 0, 0},
        {"F0 80 80 80", 0, 0},
        {"F0 8F BF BF", 0, 0},
        {"F4 90 80 80", 0, 0},
        {"F5 80 80 80", 0, 0},
        {"F8 88 80 80 80", 0, 0},
        {"FC 84 80 80 80 80", 0, 0},
        {"FE", 0, 0},
        {"FF", 0, 0},
        {"41 42 ED A0 80 43", 0, 2},
        {"ED A0 80 ED B0 80", 0, 0},
        {"C3 A9 80", 0, 1},
        {"F4", 0, 0},
        {"F0 9F 98", 0, 0},
        {"41 F0 9F 98 80 E2 82", 0, 2},
        {"E2 82 AC 00 C3 A9", 1, 3},
        {"E2 28 A1", 0, 0},
        {"C3 A9 C3", 0, 1},
        {"F7 BF BF BF", 0, 0},
        {"E0 A0 C0", 0, 0},
    };
    for (const Case &c : cases) {
        std::string bytes = Hex(c.bytes);
        // No row expects 99, so a count left unwritten fails, also in the rows that expect 0.
        size_t count = 99;
        EXPECT_EQ(Utf8Validate(bytes.data(), bytes.size(), &count), c.valid) << c.bytes;
        EXPECT_EQ(count, c.count) << c.bytes;
        int error = -1;
        // Unlike Utf8Validate, this one gives no partial count: for "41 C3" the validator reports
        // 1 character, while this returns 0 and sets error to 1.
        EXPECT_EQ(Utf8CountChars(bytes.data(), bytes.size(), &error), c.valid ? c.count : 0) << c.bytes;
        EXPECT_EQ(error, c.valid ? 0 : 1) << c.bytes;
    }
}

TEST(Utf8Validate, SequenceCutByTheByteCountIsInvalid)
{
    const char text[] = "\xC3\xA9";
    // C3 announces two bytes but the count admits one, so the A9 behind it must not be looked at.
    // The count pointer may be null.
    EXPECT_EQ(Utf8Validate(text, 1, nullptr), 0);
    EXPECT_EQ(Utf8Validate(text, 2, nullptr), 1);
    int error = 0;
    // Four bytes, three characters. The z also ends the hex escape; a letter from a to f there
    // would be read as part of it.
    EXPECT_EQ(Utf8StrCharCount("a\xC3\xA9z", &error), 3u);
    EXPECT_EQ(error, 0);
}

TEST(Utf8Encode, FormsAndLimits)
{
    // The rows sit on both sides of each change of length: 7F and 80, 7FF and 800, FFFF and 10000.
    // Zero and values above 10FFFF yield an empty string and length 0.
    struct Case {
        uint32_t c;
        const char *bytes;
    } cases[] = {
        {0x41, "41"},
        {0x7F, "7F"},
        {0x80, "C2 80"},
        {0x7FF, "DF BF"},
        {0x800, "E0 A0 80"},
        {0xFFFF, "EF BF BF"},
        {0xD800, "ED A0 80"},
        {0x10000, "F0 90 80 80"},
        {0x10FFFF, "F4 8F BF BF"},
        {0x110000, ""},
        {0, ""},
        {0xFFFFFFFF, ""},
    };
    for (const Case &c : cases) {
        // ToHex reads up to the NUL, so the encoder has to write one even for a refused value; a
        // leftover 'x' would show up as 78.
        char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
        int length = Utf8Encode(buffer, c.c);
        EXPECT_EQ(ToHex(buffer), c.bytes) << std::hex << c.c;
        EXPECT_EQ(length, static_cast<int>(Hex(c.bytes).size())) << std::hex << c.c;
    }
    // The surrogate is encoded, and validation refuses it.
    char buffer[5];
    Utf8Encode(buffer, 0xD800);
    EXPECT_EQ(Utf8Validate(buffer, 3, nullptr), 0);
}

TEST(Utf8Decode, StrictDecodingRoundTripsEveryScalarValue)
{
    // Walks one by one up to 0x1000, then in steps of 97 to keep the test short. The steps also
    // land in the surrogate range, 2048 values wide, so surrogates must round-trip here too. Zero
    // is left out because the encoder refuses it.
    for (uint32_t c = 1; c <= 0x10FFFF; c += (c < 0x1000 ? 1 : 97)) {
        char buffer[5];
        int length = Utf8Encode(buffer, c);
        size_t position = 0;
        ASSERT_EQ(Utf8DecodeChar(buffer, &position), c);
        ASSERT_EQ(position, static_cast<size_t>(length));
        uint32_t lenient = 0;
        // The strict decoder moves a position, while the lenient one takes an end pointer and
        // returns the length; both must agree with the encoder.
        ASSERT_EQ(Utf8DecodeLenient(buffer, buffer + length, &lenient), length);
        ASSERT_EQ(lenient, c);
    }
}

TEST(Utf8Decode, StrictDecodingTakesLoneLeadsAndStrayBytesAsTheirValue)
{
    std::string text = Hex("C3 41");
    size_t position = 0;
    // The lead is not followed by a continuation byte, so it counts as one character of its own
    // value and the next call resumes at the 41.
    EXPECT_EQ(Utf8DecodeChar(text.c_str(), &position), 0xC3u);
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(Utf8DecodeChar(text.c_str(), &position), 0x41u);
    EXPECT_EQ(position, 2u);
    // Continuation bytes after any byte belong to its character.
    for (const char *bytes : {"80 80 41", "41 80 42"}) {
        std::string run = Hex(bytes);
        position = 0;
        Utf8DecodeChar(run.c_str(), &position);
        EXPECT_EQ(position, 2u) << bytes;
    }
    // An over-long run is consumed without fault.
    std::string run = Hex("F0 80 80 80 80 80 80 80 80");
    position = 0;
    Utf8DecodeChar(run.c_str(), &position);
    // All nine bytes go as one character, though F0 announces four.
    EXPECT_EQ(position, run.size());
}

TEST(Utf8Decode, LenientDecoding)
{
    // A sequence cut short by the end pointer yields its lead byte with length 1. A full one joins
    // the payload bits: E2 82 AC is 0x2000 + 0x80 + 0x2C = 0x20AC.
    struct Case {
        const char *bytes;
        size_t available; // bytes before the end pointer
        uint32_t code;
        int length;
    } cases[] = {
        {"C3", 1, 0xC3, 1},
        {"C3 A9", 1, 0xC3, 1},
        {"C3 A9", 2, 0xE9, 2},
        {"C3 41", 2, 0xC3, 1},
        {"80", 1, 0x80, 1},
        {"E2 82 AC", 3, 0x20AC, 3},
        {"E2 82 AC", 2, 0xE2, 1},
        {"F0 9F 98 80", 4, 0x1F600, 4},
        {"F0 9F 98 80", 3, 0xF0, 1},
        {"F4 8F BF BF", 4, 0x10FFFF, 4},
        {"C0 80", 2, 0, 2},         // overlong forms are not checked
        {"ED A0 80", 3, 0xD800, 3}, // nor surrogates
        {"F8 88 80 80 80", 5, 0x200000, 5},
        {"FC 84 80 80 80 80", 6, 0x4000000, 6},
        {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        std::string bytes = Hex(c.bytes);
        // No row expects 12345, so the empty input has to store 0 in code as well as return 0.
        uint32_t code = 12345;
        EXPECT_EQ(Utf8DecodeLenient(bytes.data(), bytes.data() + c.available, &code), c.length) << c.bytes;
        EXPECT_EQ(code, c.code) << c.bytes << " / " << c.available;
    }
    // Lead bytes FE and FF announce more than five bytes: five are taken at most.
    std::string ff = Hex("FF BF BF BF BF BF BF");
    uint32_t code = 0;
    // The lead and five continuation bytes make 6; the seventh byte of the input stays unread.
    EXPECT_EQ(Utf8DecodeLenient(ff.data(), ff.data() + ff.size(), &code), 6);
}

TEST(Utf8Counting, CharactersAndBytes)
{
    // Characters start at offsets 0, 1, 3, 6 and 10, and the text is 11 bytes long; the numbers
    // below follow from that.
    std::string text = "a" + Hex("C3 A9") + Hex("E2 82 AC") + Hex("F0 9F 98 80") + "z";
    EXPECT_EQ(Utf8CharsToBytes(text.c_str(), 0), 0u);
    EXPECT_EQ(Utf8CharsToBytes(text.c_str(), -3), 0u);
    // One byte for the a and two for the next character make 3.
    EXPECT_EQ(Utf8CharsToBytes(text.c_str(), 2), 3u);
    EXPECT_EQ(Utf8CharsToBytes(text.c_str(), 5), text.size());
    EXPECT_EQ(Utf8BytesToChars(text.c_str(), -1), 0u);
    EXPECT_EQ(Utf8BytesToChars(text.c_str(), 2), 2u); // the second character starts inside
    EXPECT_EQ(Utf8BytesToChars(text.c_str(), static_cast<ptrdiff_t>(text.size())), 5u);
    const char *begin = text.c_str();
    const char *end = begin + text.size();
    EXPECT_EQ(Utf8CountCharsRange(begin, end), 5u);
    EXPECT_EQ(Utf8NextChar(begin + 1, end), begin + 3);
    // Offset 6 starts the four-byte character; the one before it is three bytes long and starts at
    // 3.
    EXPECT_EQ(Utf8PrevChar(begin, begin + 6), begin + 3);
    EXPECT_EQ(Utf8PrevChar(begin, begin), begin);
    // A string of stray continuation bytes never steps before its start.
    std::string stray = Hex("80 80 80");
    EXPECT_EQ(Utf8PrevChar(stray.c_str(), stray.c_str() + 3), stray.c_str());
    // Range counting takes each stray byte here as a character of its own, whereas the byte count
    // below folds a stray one into the character before it.
    EXPECT_EQ(Utf8CountCharsRange(stray.c_str(), stray.c_str() + 3), 3u);
    // Counting without validation: a stray byte after a character extends it.
    std::string extended = Hex("41 80 42");
    EXPECT_EQ(Utf8BytesToChars(extended.c_str(), 3), 2u);
}

TEST(Conversion, Latin1AndUtf8)
{
    // Code points above FF become a single 3F, however many bytes they took: C5 93 is 0x153. A
    // broken lead or a run of stray bytes also gives one 3F. C3 A9 fits, as 0xC0 + 0x29 = 0xE9.
    struct Case {
        const char *utf8;
        const char *latin1;
    } toLatin1[] = {
        {"C3 A9", "E9"},
        {"C2 A9", "A9"},
        {"E2 82 AC", "3F"},
        {"41 F0 9F 98 80 42", "41 3F 42"},
        {"C3", "3F"},
        {"C3 41", "3F 41"},
        {"80 80 41", "3F 41"},
        {"C5 93", "3F"},
        {"C3 BF C2 80", "FF 80"},
    };
    for (const Case &c : toLatin1) {
        std::string in = Hex(c.utf8);
        // No expected result is longer than its input, so the input size plus one for the NUL is
        // enough.
        std::string out(in.size() + 1, 'x');
        Utf8ToLatin1(in.c_str(), out.data());
        EXPECT_EQ(ToHex(out.c_str()), c.latin1) << c.utf8;
        char *copy = Utf8ToLatin1Alloc(in.c_str());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(ToHex(copy), c.latin1) << c.utf8;
        MemFree(copy);
    }

    // Every byte survives the round trip through UTF-8.
    std::string all;
    // Starts at 1, because a zero byte would end the string for functions that get no length.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    char *utf8 = Latin1ToUtf8Alloc(all.c_str());
    ASSERT_NE(utf8, nullptr);
    // Bytes 01 to 7F stay single and 80 to FF take two each: 127 + 256 = 383.
    EXPECT_EQ(std::string(utf8).size(), 127u + 2 * 128u);
    EXPECT_EQ(Utf8Validate(utf8, std::strlen(utf8), nullptr), 1);
    char *back = Utf8ToLatin1Alloc(utf8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back), all);
    MemFree(back);
    MemFree(utf8);

    char buffer[8];
    Latin1ToUtf8("\xFF\xA9", buffer);
    EXPECT_EQ(ToHex(buffer), "C3 BF C2 A9");
}

TEST(Conversion, PartialConversionStopsAtTheByteCount)
{
    std::string in = Hex("41 C3 A9 42");
    char out[8];
    Utf8ToLatin1N(in.c_str(), out, 2); // cuts the character in two
    EXPECT_EQ(ToHex(out), "41 3F");
    // A NUL inside the bytes is copied.
    const char withNul[] = "a\0b";
    // Filled with ones, so the zero checked below must have been written by the conversion.
    char out2[4] = {1, 1, 1, 1};
    Utf8ToLatin1N(withNul, out2, 3);
    EXPECT_EQ(out2[1], 0);
    EXPECT_EQ(out2[2], 'b');
}

TEST(Conversion, ConvertEncodingAlloc)
{
    char *utf8 = ConvertEncodingAlloc("\xE9", ENCODING_ISO8859_1, ENCODING_UTF8);
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "\xC3\xA9");
    char *latin1 = ConvertEncodingAlloc(utf8, ENCODING_UTF8, ENCODING_ISO8859_1);
    ASSERT_NE(latin1, nullptr);
    EXPECT_STREQ(latin1, "\xE9");
    MemFree(latin1);
    MemFree(utf8);
    // Equal encodings give null instead of a copy, so a caller must be ready to go on using its
    // own string.
    EXPECT_EQ(ConvertEncodingAlloc("x", ENCODING_UTF8, ENCODING_UTF8), nullptr);
    EXPECT_EQ(ConvertEncodingAlloc("x", ENCODING_ISO8859_1, ENCODING_ISO8859_1), nullptr);
    EXPECT_EQ(ConvertEncodingAlloc("x", 2, 0), nullptr);
}
