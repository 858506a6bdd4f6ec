// ISO-8859-1 tables, UTF-8 coding, validation, case change and comparison, conversions
// between the two encodings, and the dispatchers that follow the program-wide Utf8Mode.
#include "common/text_encoding.h"

#include "common/memory.h"
#include "platform/system.h"

#include <array>
#include <cstring>

// Classifies, recodes, counts and compares text, one byte per character through 256-entry tables
// for ISO-8859-1, and by decoding to code points for UTF-8. The dispatchers at the end read
// Utf8Mode on each call, so a string made under one mode is misread after a switch to the other.
// Of the two decoders, Utf8DecodeChar relies on validated, terminated text, while
// Utf8DecodeLenient takes any bytes up to an end pointer. The converting functions that allocate
// hand the caller a block from MemAlloc, or null when there is none.
int Utf8Mode = 1;
int DefaultStringEncoding = ENCODING_UTF8;

namespace
{

using ByteTable = std::array<uint8_t, 256>;

constexpr ByteTable MakeClass(std::initializer_list<std::pair<int, int>> ranges)
{
    ByteTable table{};
    // The counter is an int because a byte would wrap at 0xFF, and a range ending there would
    // never finish.
    for (auto [first, last] : ranges)
        for (int c = first; c <= last; ++c)
            table[c] = 1;
    return table;
}

// Adds (or subtracts) 0x20 over the given ranges, every other byte maps to itself.
constexpr ByteTable MakeCase(std::initializer_list<std::pair<int, int>> ranges, int delta)
{
    ByteTable table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<uint8_t>(c);
    for (auto [first, last] : ranges)
        for (int c = first; c <= last; ++c)
            table[c] = static_cast<uint8_t>(c + delta);
    return table;
}

// Left out are the controls, the space, DEL and everything from 0x80 to the no-break space 0xA0.
constexpr ByteTable kLatin1Graph = MakeClass({{0x21, 0x7E}, {0xA1, 0xFF}});
// 0xD7 (multiplication sign) and 0xF7 (division sign) are no letters.
constexpr ByteTable kLatin1Alpha =
    MakeClass({{0x41, 0x5A}, {0x61, 0x7A}, {0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0xFF}});
constexpr ByteTable kLatin1Lower = MakeClass(
    {{0x61, 0x7A}, {0xA8, 0xA8}, {0xB5, 0xB5}, {0xB8, 0xB8}, {0xBD, 0xBD}, {0xDF, 0xF6}, {0xF8, 0xFF}});
constexpr ByteTable kLatin1Upper = MakeClass(
    {{0x41, 0x5A}, {0xA6, 0xA6}, {0xB4, 0xB4}, {0xBC, 0xBC}, {0xBE, 0xBE}, {0xC0, 0xD6}, {0xD8, 0xDE}});
constexpr ByteTable kLatin1ToLower = MakeCase({{0x41, 0x5A}, {0xC0, 0xD6}, {0xD8, 0xDD}}, 0x20);
constexpr ByteTable kLatin1ToUpper = MakeCase({{0x61, 0x7A}, {0xE0, 0xF6}, {0xF8, 0xFD}}, -0x20);

// Continuation bytes announced by a lead byte.
constexpr int LeadExtra(unsigned lead)
{
    // A stray continuation byte gives 0 just like ASCII, so a caller must tell them apart itself.
    // Results of 4 and 5 belong to long forms that Utf8Validate rejects.
    return lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
}

// Removes the marker bits when the bytes of a 1- to 6-byte form are summed as base-64 digits.
constexpr uint32_t kDecodeOffsets[6] = {0, 0x3080, 0xE2080, 0x3C82080, 0xFA082080u, 0x82082080u};

inline bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Plain char may be signed; through this view bytes from 0x80 up stay positive in comparisons and
// shifts.
inline const unsigned char *Bytes(const char *text)
{
    return reinterpret_cast<const unsigned char *>(text);
}

} // namespace

// ---- ISO-8859-1 ------------------------------------------------------------------------

int Latin1IsGraph(int c)
{
    // The mask keeps the index inside the table for any int, even a sign-extended char: -23
    // becomes 0xE9.
    return kLatin1Graph[c & 0xFF];
}
int Latin1IsAlpha(int c)
{
    return kLatin1Alpha[c & 0xFF];
}
int Latin1IsLower(int c)
{
    return kLatin1Lower[c & 0xFF];
}
int Latin1IsUpper(int c)
{
    return kLatin1Upper[c & 0xFF];
}
int Latin1IsAlnum(int c)
{
    return ((c & 0xFF) >= 0x30 && (c & 0xFF) <= 0x39) || Latin1IsAlpha(c);
}
int Latin1ToLower(int c)
{
    return kLatin1ToLower[c & 0xFF];
}
int Latin1ToUpper(int c)
{
    return kLatin1ToUpper[c & 0xFF];
}

// Works in place and returns s; each byte maps to one byte, so the length stays the same.
char *Latin1LowerString(char *s)
{
    for (char *p = s; *p; ++p)
        *p = static_cast<char>(Latin1ToLower(static_cast<unsigned char>(*p)));
    return s;
}

char *Latin1UpperString(char *s)
{
    for (char *p = s; *p; ++p)
        *p = static_cast<char>(Latin1ToUpper(static_cast<unsigned char>(*p)));
    return s;
}

// The byte tables are used directly: going through the mode dispatcher would compare
// code points' low bytes when called in UTF-8 mode (0xFF would match "x").
int Latin1EndsWithNoCase(const char *text, const char *suffix)
{
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    // Testing n >= m first keeps the start of the tail inside text. An empty suffix matches any
    // text.
    return n >= m && Latin1CompareNoCase(text + n - m, suffix) == 0 ? 1 : 0;
}

// Only the sign of the result has a meaning, as it is a difference of bytes. Folding goes to upper
// case, which decides where the signs between "Z" and "a" sort: "_" (0x5F) comes behind "a",
// folded to 0x41.
int Latin1CompareNoCaseN(const char *a, const char *b, size_t n)
{
    if (a == b) return 0;
    const unsigned char *p = Bytes(a);
    const unsigned char *q = Bytes(b);
    for (size_t i = 0; i < n; ++i) {
        int x = Latin1ToUpper(p[i]);
        int y = Latin1ToUpper(q[i]);
        if (x != y) return x - y;
        // Both strings ended together; going on would read behind their terminators.
        if (x == 0) return 0;
    }
    return 0;
}

int Latin1CompareNoCase(const char *a, const char *b)
{
    // No limit is needed: a shorter string's NUL differs from the other's byte and ends the loop.
    return Latin1CompareNoCaseN(a, b, SIZE_MAX);
}

// ---- UTF-8 coding ----------------------------------------------------------------------

int Utf8Encode(char *buffer, uint32_t c)
{
    // The buffer needs five bytes, four for the longest form and one for the NUL.
    auto *out = reinterpret_cast<unsigned char *>(buffer);
    // Above 0x10FFFF no branch below applies, so n stays 0 and the buffer becomes the empty
    // string.
    int n = 0;
    if (c <= 0x7F) {
        out[n++] = static_cast<unsigned char>(c);
    } else if (c <= 0x7FF) {
        // 0xE9 becomes C3 A9: its upper bits give 0xC0 | 3, its low six bits 0x80 | 0x29.
        out[n++] = static_cast<unsigned char>(0xC0 | c >> 6);
        out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
        out[n++] = static_cast<unsigned char>(0xE0 | c >> 12);
        out[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out[n++] = static_cast<unsigned char>(0xF0 | c >> 18);
        out[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        out[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    out[n] = 0;
    // Code point 0 writes a lone NUL: the empty string.
    return c == 0 ? 0 : n;
}

// Returns the code point at *position and moves *position behind it. There is no end pointer: the
// run stops at the first byte that is no continuation byte, at the latest the terminating NUL.
uint32_t Utf8DecodeChar(const char *text, size_t *position)
{
    const unsigned char *p = Bytes(text) + *position;
    uint32_t value = *p++;
    size_t length = 1;
    while (IsContinuation(*p)) {
        // The marker bits are summed along and taken off at the end: C3 A9 gives 195 * 64 + 169 =
        // 12649, less 0x3080 (12416) is 233, or 0xE9.
        value = value * 64 + *p++;
        ++length;
    }
    *position += length;
    // Runs longer than six bytes have no meaning; they only reach here unvalidated.
    return value - kDecodeOffsets[length > 6 ? 5 : length - 1];
}

// Returns the bytes taken: 0 at the end, otherwise at least 1, so that a walk always advances. A
// broken or cut sequence yields its lead byte alone as the code point: C3 41 gives 0xC3 and 1, and
// the 41 is read next. Overlong forms and surrogates are decoded, not refused; that check belongs
// to Utf8Validate.
int Utf8DecodeLenient(const char *p, const char *end, uint32_t *codePoint)
{
    if (p >= end) {
        *codePoint = 0;
        return 0;
    }
    const unsigned char *s = Bytes(p);
    const ptrdiff_t left = end - p;
    const unsigned lead = s[0];
    *codePoint = lead;
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) {
        // The length is tested before the byte, so nothing at or behind end is read.
        if (left < 2 || !IsContinuation(s[1])) return 1;
        *codePoint = ((lead & 0x1F) << 6) | (s[1] & 0x3F);
        return 2;
    }
    if (lead < 0xF0) {
        if (left < 3 || !IsContinuation(s[1]) || !IsContinuation(s[2])) return 1;
        *codePoint = ((lead & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        return 3;
    }
    // Bits from bit 6 downwards announce continuation bytes, five at most.
    uint32_t shifted = lead;
    uint32_t bits = 0;
    int k = 0;
    // F0 9F 98 80 takes three rounds, which leave 0x1F600 in bits. The lead's own payload has by
    // then moved up k = 3 places, so another 5 * 3 = 15 bring it to bit 18, above the 18 bits
    // gathered.
    while ((shifted & 0x40) && k < 5) {
        if (k + 1 >= left || !IsContinuation(s[k + 1])) return 1;
        bits = (bits << 6) | (s[k + 1] & 0x3F);
        shifted <<= 1;
        ++k;
    }
    *codePoint = bits | ((shifted & 0x7F) << (5 * k));
    return k + 1;
}

// Returns 1 for well-formed text, which includes empty text and NUL bytes within n. On failure
// *count still receives the number of characters before the fault.
int Utf8Validate(const char *text, size_t n, size_t *count)
{
    const unsigned char *s = Bytes(text);
    size_t chars = 0;
    size_t i = 0;
    int valid = 1;
    while (i < n) {
        const unsigned lead = s[i];
        const size_t extra = static_cast<size_t>(LeadExtra(lead));
        // The first test catches a sequence cut off by the end of the text. C0 and C1 could only
        // begin overlong forms of ASCII, and leads above F4 only values beyond 0x10FFFF.
        if (extra >= n - i || extra >= 4 || (lead >= 0x80 && lead <= 0xC1) || lead > 0xF4) {
            valid = 0;
            break;
        }
        // Drops the length marker: with one extra byte the mask is 0x3F, and C3 leaves 3.
        uint32_t value = lead & (0x7F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            if (!IsContinuation(s[i + k])) {
                valid = 0;
                break;
            }
            value = (value << 6) | (s[i + k] & 0x3F);
        }
        // The break above left only the inner loop.
        if (!valid) break;
        if (extra > 0) {
            const unsigned second = s[i + 1];
            // Some leads narrow the range of the second byte: lower ones after E0 and F0 would be
            // overlong, higher ones after ED surrogates, and after F4 beyond 0x10FFFF.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
                (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
                valid = 0;
                break;
            }
        }
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            valid = 0;
            break;
        }
        ++chars;
        i += extra + 1;
    }
    if (count) *count = chars;
    return valid;
}

size_t Utf8CountChars(const char *text, size_t n, int *error)
{
    size_t count = 0;
    if (!Utf8Validate(text, n, &count)) {
        if (error) *error = 1;
        // Empty text gives 0 as well; only error tells the two apart.
        return 0;
    }
    if (error) *error = 0;
    return count;
}

size_t Utf8StrCharCount(const char *text, int *error)
{
    return Utf8CountChars(text, std::strlen(text), error);
}

// The byte offset of the character with index count; 0 for a count of 0 or less. The walk does not
// stop at the terminator, so text must hold at least count characters.
size_t Utf8CharsToBytes(const char *text, ptrdiff_t count)
{
    const unsigned char *s = Bytes(text);
    size_t i = 0;
    for (ptrdiff_t c = 0; c < count; ++c) {
        ++i;
        for (int k = 0; k < 3 && IsContinuation(s[i]); ++k)
            ++i;
    }
    return i;
}

size_t Utf8BytesToChars(const char *text, ptrdiff_t n)
{
    const unsigned char *s = Bytes(text);
    size_t chars = 0;
    ptrdiff_t i = 0;
    while (i < n) {
        ++chars;
        ++i;
        // A character cut off by n still counts as one.
        for (int k = 0; k < 3 && i < n && IsContinuation(s[i]); ++k)
            ++i;
    }
    return chars;
}

const char *Utf8NextChar(const char *p, const char *end)
{
    uint32_t ignored;
    return p + Utf8DecodeLenient(p, end, &ignored);
}

// In broken text this can step over a whole run of stray continuation bytes that Utf8NextChar
// takes one at a time.
const char *Utf8PrevChar(const char *begin, const char *p)
{
    if (p <= begin) return begin;
    const char *q = p - 1;
    while (q > begin && IsContinuation(static_cast<unsigned char>(*q)))
        --q;
    return q;
}

size_t Utf8CountCharsRange(const char *p, const char *end)
{
    size_t chars = 0;
    while (p < end) {
        ++chars;
        // Below 0xC0 the decoder would also advance by one; this saves the call.
        p = static_cast<unsigned char>(*p) < 0xC0 ? p + 1 : Utf8NextChar(p, end);
    }
    return chars;
}

// ---- UTF-8 case ------------------------------------------------------------------------

namespace
{

// Needs writable, valid UTF-8. A character whose mapped form has another length in bytes stays as
// it is, so the text behind it never moves.
char *MapInPlace(char *s, uint32_t (*map)(uint32_t))
{
    size_t i = 0;
    while (s[i]) {
        size_t start = i;
        uint32_t c = Utf8DecodeChar(s, &i);
        char encoded[5];
        int length = Utf8Encode(encoded, map(c));
        // The string keeps its length: only a mapping of the same size replaces.
        if (static_cast<size_t>(length) == i - start)
            std::memcpy(s + start, encoded, static_cast<size_t>(length));
    }
    return s;
}

} // namespace

char *Utf8LowerInPlace(char *s)
{
    return MapInPlace(s, UnicodeToLower);
}
char *Utf8UpperInPlace(char *s)
{
    return MapInPlace(s, UnicodeToUpper);
}

// Gives -1, 0 or 1, and a text that is a prefix of the other sorts first. The end pointers alone
// bound the walk; a NUL is compared like any character.
int Utf8CompareNoCaseRange(const char *a, const char *b, const char *endA, const char *endB)
{
    if (a == b) return 0;
    while (a < endA || b < endB) {
        if (a >= endA) return -1;
        if (b >= endB) return 1;
        uint32_t x, y;
        a += Utf8DecodeLenient(a, endA, &x);
        b += Utf8DecodeLenient(b, endB, &y);
        x = UnicodeFoldCase(x);
        y = UnicodeFoldCase(y);
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

int Utf8CompareNoCase(const char *a, const char *b)
{
    return Utf8CompareNoCaseRange(a, b, a + std::strlen(a), b + std::strlen(b));
}

// n counts bytes, not characters; a character that it cuts is compared byte by byte.
int Utf8CompareNoCaseN(const char *a, const char *b, size_t n)
{
    return Utf8CompareNoCaseRange(a, b, a + strnlen(a, n), b + strnlen(b, n));
}

// Unlike the N form this does not look for a NUL, so both texts must have n bytes.
int Utf8CompareNoCaseLen(const char *a, const char *b, size_t n)
{
    return Utf8CompareNoCaseRange(a, b, a + n, b + n);
}

// ---- Conversions -----------------------------------------------------------------------

void Latin1ToUtf8(const char *text, char *buffer)
{
    // The buffer needs up to two bytes per character and the NUL; Latin1ToUtf8Alloc counts the
    // exact size.
    auto *out = reinterpret_cast<unsigned char *>(buffer);
    for (const unsigned char *p = Bytes(text); *p; ++p) {
        if (*p < 0x80) {
            *out++ = *p;
        } else {
            *out++ = static_cast<unsigned char>(0xC0 | (*p >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (*p & 0x3F));
        }
    }
    *out = 0;
}

// Each byte written uses up at least one byte read, so n + 1 bytes of buffer are enough.
void Utf8ToLatin1N(const char *text, char *buffer, size_t n)
{
    const unsigned char *s = Bytes(text);
    auto *out = reinterpret_cast<unsigned char *>(buffer);
    size_t i = 0;
    while (i < n) {
        // Only leads C2 and C3 reach 0x80 to 0xFF: C2 A9 gives A9 as it stands, C3 A9 gives A9 +
        // 40 = E9.
        const unsigned byte = s[i];
        if (byte < 0x80) {
            *out++ = static_cast<unsigned char>(byte);
            ++i;
        } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < n && IsContinuation(s[i + 1])) {
            *out++ = static_cast<unsigned char>(byte == 0xC2 ? s[i + 1] : s[i + 1] + 0x40);
            i += 2;
        } else {
            // Anything else is one character as far as its continuation bytes reach.
            ++i;
            // So the euro sign, E2 82 AC, becomes one "?" and not three.
            while (i < n && IsContinuation(s[i]))
                ++i;
            *out++ = '?';
        }
    }
    *out = 0;
}

void Utf8ToLatin1(const char *text, char *buffer)
{
    Utf8ToLatin1N(text, buffer, std::strlen(text));
}

char *Latin1ToUtf8Alloc(const char *text)
{
    size_t size = 1;
    for (const unsigned char *p = Bytes(text); *p; ++p)
        size += *p < 0x80 ? 1 : 2;
    auto *copy = static_cast<char *>(MemAlloc(size, 0));
    if (copy) Latin1ToUtf8(text, copy);
    return copy;
}

char *Utf8ToLatin1Alloc(const char *text)
{
    size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(MemAlloc(length + 1, 0));
    if (copy) Utf8ToLatin1N(text, copy, length);
    return copy;
}

char *ConvertEncodingAlloc(const char *text, int from, int to)
{
    if (from == ENCODING_ISO8859_1 && to == ENCODING_UTF8) return Latin1ToUtf8Alloc(text);
    if (from == ENCODING_UTF8 && to == ENCODING_ISO8859_1) return Utf8ToLatin1Alloc(text);
    // Null also stands for a pair with nothing to convert, such as equal encodings, not only for a
    // failed allocation.
    return nullptr;
}

// ---- Dispatchers -----------------------------------------------------------------------

uint32_t ToLowerChar(uint32_t c)
{
    // Outside UTF-8 mode only the low byte counts: 0x141 is taken as 0x41 and gives 0x61.
    return Utf8Mode ? UnicodeToLower(c) : static_cast<uint32_t>(Latin1ToLower(static_cast<int>(c & 0xFF)));
}

uint32_t ToUpperChar(uint32_t c)
{
    return Utf8Mode ? UnicodeToUpper(c) : static_cast<uint32_t>(Latin1ToUpper(static_cast<int>(c & 0xFF)));
}

int IsAlphaChar(uint32_t c)
{
    return Utf8Mode ? UnicodeIsAlpha(c) : Latin1IsAlpha(static_cast<int>(c & 0xFF));
}
int IsAlnumChar(uint32_t c)
{
    return Utf8Mode ? UnicodeIsAlnum(c) : Latin1IsAlnum(static_cast<int>(c & 0xFF));
}
int IsGraphChar(uint32_t c)
{
    return Utf8Mode ? UnicodeIsGraph(c) : Latin1IsGraph(static_cast<int>(c & 0xFF));
}

// The buffer must hold five bytes, for the UTF-8 case. In the other mode a code above 0xFF is cut
// to its low byte.
char *CharToString(char *buffer, uint32_t c)
{
    if (Utf8Mode) {
        Utf8Encode(buffer, c);
    } else {
        buffer[0] = static_cast<char>(c);
        buffer[1] = 0;
    }
    return buffer;
}

char *LowerString(char *s)
{
    return Utf8Mode ? Utf8LowerInPlace(s) : Latin1LowerString(s);
}
char *UpperString(char *s)
{
    return Utf8Mode ? Utf8UpperInPlace(s) : Latin1UpperString(s);
}

// Both modes return a new block, even when nothing needs converting, so the caller can free the
// result either way.
char *Utf8ToRuntimeAlloc(const char *utf8)
{
    if (!Utf8Mode) return Utf8ToLatin1Alloc(utf8);
    const size_t size = std::strlen(utf8) + 1;
    auto *copy = static_cast<char *>(MemAlloc(size, 0));
    if (copy) std::memcpy(copy, utf8, size);
    return copy;
}

// How many bytes the first count characters take, never more than length. For C3 A9 21 and a count
// of 1 that is 2 in UTF-8 mode and 1 otherwise.
size_t CharsPrefixBytes(const char *text, size_t length, size_t count)
{
    if (!Utf8Mode) return length < count ? length : count;
    const char *end = text + length, *p = text;
    for (size_t i = 0; i < count && p < end; ++i)
        p = Utf8NextChar(p, end);
    return static_cast<size_t>(p - text);
}

int CompareNoCase(const char *a, const char *b)
{
    return Utf8Mode ? Utf8CompareNoCase(a, b) : Latin1CompareNoCase(a, b);
}

int CompareNoCaseN(const char *a, const char *b, size_t n)
{
    return Utf8Mode ? Utf8CompareNoCaseN(a, b, n) : Latin1CompareNoCaseN(a, b, n);
}

int CompareLocale(const char *a, const char *b, int caseSensitive)
{
    // Only UTF-8 mode follows the locale; the other orders by byte value.
    if (Utf8Mode) return OsCompareLocale(a, b, caseSensitive);
    if (caseSensitive) return std::strcmp(a, b);
    return Latin1CompareNoCase(a, b);
}
