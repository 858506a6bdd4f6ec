// The string library's algorithms on byte ranges, in ISO-8859-1 bytes or UTF-8 characters;
// string_library.cpp only reads arguments, calls these and pushes results.
#include "libs/string/strings_engine.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "common/text_encoding.h"
#include "common/unicode.h"
#include "libs/string/strformat.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <stdexcept>

namespace
{

// Plain char may be signed, so a byte of 0x80 or more could turn negative. Table lookups and range
// tests go through this view to get 0 to 255 instead.
const unsigned char *Bytes(const char *s)
{
    return reinterpret_cast<const unsigned char *>(s);
}

// Latin1ToLower as a table, for the inner loops of the case-free search.
struct LowerTable {
    // Indexed by the raw byte, so each of the 256 values has an entry and lookups need no range
    // check.
    unsigned char map[256];
    LowerTable()
    {
        for (int c = 0; c < 256; c++)
            map[c] = static_cast<unsigned char>(Latin1ToLower(c));
    }
};

// The table is filled on the first call and only read afterwards. The language makes that first
// initialization run once even if several threads arrive together.
const LowerTable &Latin1Lower()
{
    static const LowerTable table;
    return table;
}

// The character at s[pos] (pos < length) and its byte length; bytes in ISO-8859-1.
uint32_t CharAt(const char *s, size_t length, size_t pos, int utf8, size_t *n)
{
    // ASCII bytes are complete characters in UTF-8 too, so they skip the decoder. Callers advance
    // by *n, which is why every path has to set it.
    if (!utf8 || Bytes(s)[pos] < 0x80) {
        *n = 1;
        return Bytes(s)[pos];
    }
    uint32_t c;
    *n = static_cast<size_t>(Utf8DecodeLenient(s + pos, s + length, &c));
    return c;
}

// A fixed set, tab to carriage return plus space, independent of the C locale. A no-break space
// (0xA0) doesn't count, and since all members are ASCII the test also works on raw UTF-8 bytes.
bool IsBlankByte(unsigned char c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

// Returns 0 to 15, or -1 for anything else, so callers test for >= 0; '0' itself is a valid digit
// with value 0.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A case-sensitive search of sub (two bytes or more) in s from start: the places where sub's
// first and last bytes both stand, 32 at a time, each checked whole. On text that passes most
// of s at a vector compare a step, where memmem's general search works byte by byte. Should
// the checks outgrow the bytes scanned (a subject and needle of few distinct bytes), the rest
// goes to memmem, which stays linear.
__attribute__((target("avx2"))) ptrdiff_t FindBytesAvx2(const char *s, size_t length, const char *sub,
                                                        size_t subLength, size_t start)
{
    const __m256i first = _mm256_set1_epi8(sub[0]);
    const __m256i last = _mm256_set1_epi8(sub[subLength - 1]);
    // The caller has made sure that subLength <= length - start, so this can't wrap. With length
    // 100 and subLength 5, end is 96, because the last possible start is 95.
    const size_t end = length - subLength + 1; // the last place sub may start, plus one
    size_t i = start;
    size_t checked = 0;
    // The bound keeps both loads inside s: the highest byte read by the second one is i + 31 +
    // subLength - 1, at most length - 1. With end 96, blocks start at 0, 32 and 64, and the
    // remainder is left to memmem.
    for (; i + 32 <= end; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + subLength - 1));
        auto mask = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        while (mask != 0) {
            // The lowest set bit is the earliest candidate, so taking bits from the bottom returns
            // the leftmost hit.
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            // The first and last bytes are already known to match, so only the middle is compared.
            // For a two-byte sub that is zero bytes, which memcmp reports as equal.
            if (std::memcmp(s + at + 1, sub + 1, subLength - 2) == 0) return static_cast<ptrdiff_t>(at);
            checked += subLength;
            // Clears the lowest set bit, moving on to the next candidate in this block.
            mask &= mask - 1;
        }
        // The 256 gives a few early false candidates some slack. If a 64-byte sub has all 32
        // places of the first block as failing candidates, checked reaches 2048 against a limit of
        // 256 and the loop gives up.
        if (checked > 256 + (i - start)) break;
    }
    // Serves both the tail shorter than one block and the early exit. After an early exit the
    // current block is searched again, which changes nothing because it held no hit.
    const void *hit = memmem(s + i, length - i, sub, subLength);
    return hit != nullptr ? static_cast<const char *>(hit) - s : -1;
}

// Decided once at startup. FindBytesAvx2 is compiled for AVX2 whatever the rest of the program
// targets, so it must not be called on a processor without it.
const bool HasAvx2 = __builtin_cpu_supports("avx2");

// Finds sub at or after start; *matchLength gets the bytes the hit spans in s.
ptrdiff_t FindAt(const char *s, size_t length, const char *sub, size_t subLength, size_t start,
                 int caseSensitive, int utf8, size_t *matchLength)
{
    *matchLength = subLength;
    // The order matters: start >= length is tested before length - start is formed, which would
    // otherwise wrap. An empty sub counts as not found, and StrCount and StrReplace depend on
    // that, since a zero-length hit would keep them at the same place forever.
    if (subLength == 0 || start >= length || subLength > length - start) return -1;
    if (caseSensitive) {
        // One-byte needles must stay out: the vector search compares subLength - 2 middle bytes,
        // which would wrap for a length of 1.
        if (HasAvx2 && subLength >= 2) return FindBytesAvx2(s, length, sub, subLength, start);
        const void *hit = memmem(s + start, length - start, sub, subLength);
        return hit != nullptr ? static_cast<const char *>(hit) - s : -1;
    }
    // In ISO-8859-1 both cases of a letter take one byte, so *matchLength stays at subLength and
    // the comparison can go byte by byte through the table.
    if (!utf8) {
        const unsigned char *map = Latin1Lower().map;
        const unsigned char *t = Bytes(s);
        const unsigned char *u = Bytes(sub);
        unsigned char first = map[u[0]];
        for (size_t i = start; i + subLength <= length; i++) {
            // Rejects most places on one lookup; the inner loop then starts at 1 because byte 0
            // has already matched.
            if (map[t[i]] != first) continue;
            size_t k = 1;
            while (k < subLength && map[t[i + k]] == map[u[k]])
                k++;
            if (k == subLength) return static_cast<ptrdiff_t>(i);
        }
        return -1;
    }
    // UTF-8: the first character by its lower-case form, the rest by case folding.
    uint32_t first;
    // Splits sub into its first character and the remaining bytes, so the scan can filter on a
    // single code point before calling the costlier folding comparison.
    size_t firstLength = static_cast<size_t>(Utf8DecodeLenient(sub, sub + subLength, &first));
    first = UnicodeToLower(first);
    size_t rest = subLength - firstLength;
    size_t pos = start;
    while (pos < length) {
        size_t n;
        uint32_t c = CharAt(s, length, pos, 1, &n);
        size_t after = pos + n;
        // The remaining bytes must fit before they are compared. Only the first character may
        // differ in byte length between s and sub, so the span reported is its length in s plus
        // rest, and callers must skip by that and not by subLength.
        if (UnicodeToLower(c) == first && rest <= length - after &&
            Utf8CompareNoCaseLen(s + after, sub + firstLength, rest) == 0) {
            *matchLength = n + rest;
            return static_cast<ptrdiff_t>(pos);
        }
        pos = after;
    }
    return -1;
}

// Turns allocation failures from std::string into an error code, so they don't escape as
// exceptions from the functions that wrap their body in it. The body's own return value passes
// through unchanged.
template <typename F> ErrorCode Guarded(F body)
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    } catch (const std::length_error &) {
        return ERR_MEM;
    }
}

} // namespace

// ---- Positions ---------------------------------------------------------------------------

size_t StrCharToByte(const char *s, size_t length, size_t chars, int utf8)
{
    // A count beyond the end is clamped to length in both encodings, so the result is always a
    // usable offset, with length itself meaning the end of the text.
    if (!utf8) return chars < length ? chars : length;
    size_t pos = 0;
    while (chars > 0 && pos < length) {
        pos = static_cast<size_t>(Utf8NextChar(s + pos, s + length) - s);
        chars--;
    }
    return pos;
}

// The inverse of StrCharToByte. It is constant time for ISO-8859-1 but walks the whole range for
// UTF-8, so avoid calling it inside a loop.
size_t StrCharCount(const char *s, size_t length, int utf8)
{
    return utf8 ? Utf8CountCharsRange(s, s + length) : length;
}

// ---- Search and replace ------------------------------------------------------------------

ptrdiff_t StrFind(const char *s, size_t length, const char *sub, size_t subLength, size_t start,
                  int caseSensitive, int utf8)
{
    // The matched span is dropped here. A caller that needs to continue after a case-free UTF-8
    // hit can't assume it is subLength bytes long.
    size_t n;
    return FindAt(s, length, sub, subLength, start, caseSensitive, utf8, &n);
}

// Takes text and pattern first and both lengths after them, unlike the other searches. Returns a
// pointer into text, or null when the pattern is absent or empty.
const char *FindStrNoCase(const char *text, const char *pattern, size_t textLength, size_t patternLength,
                          int utf8)
{
    size_t n;
    ptrdiff_t at = FindAt(text, textLength, pattern, patternLength, 0, 0, utf8, &n);
    return at < 0 ? nullptr : text + at;
}

// Counts hits that don't overlap, because each search resumes after the previous hit: "aa" in
// "aaaa" gives 2, not 3. An empty sub gives 0.
size_t StrCount(const char *s, size_t length, const char *sub, size_t subLength, size_t start,
                int caseSensitive, int utf8)
{
    size_t count = 0;
    for (;;) {
        size_t n;
        ptrdiff_t at = FindAt(s, length, sub, subLength, start, caseSensitive, utf8, &n);
        if (at < 0) return count;
        count++;
        start = static_cast<size_t>(at) + n;
    }
}

ErrorCode StrReplace(const char *s, size_t length, const char *search, size_t searchLength,
                     const char *replace, size_t replaceLength, size_t start, int caseSensitive, int utf8,
                     std::string *out)
{
    return Guarded([&]() -> ErrorCode {
        out->clear();
        // Marks how much of s is already in out. It starts at 0 and not at start, so the text
        // before start is kept in the result although it isn't searched.
        size_t copied = 0;
        for (;;) {
            size_t n;
            ptrdiff_t at = FindAt(s, length, search, searchLength, start, caseSensitive, utf8, &n);
            if (at < 0) break;
            size_t hit = static_cast<size_t>(at);
            // Checked before each append, so the result never grows past the limit. On this error
            // out holds a partial text and must not be used.
            if (out->size() + (hit - copied) + replaceLength > STR_MAXLENGTH) return ERR_MEM;
            out->append(s + copied, hit - copied);
            out->append(replace, replaceLength);
            copied = hit + n;
            // Searching resumes in s behind the hit, never in the inserted text, so a replacement
            // that contains the search text can't loop. "abcabc" with "b" to "XY" hits at 1 and 4
            // and yields "aXYcaXYc".
            start = copied;
        }
        if (out->size() + (length - copied) > STR_MAXLENGTH) return ERR_MEM;
        out->append(s + copied, length - copied);
        return 0;
    });
}

// Pieces are offsets and lengths into s, not copies, so they are usable only while s lives. There
// is always at least one piece: an empty s or an empty separator gives just the last one.
void StrSplit(const char *s, size_t length, const char *separator, size_t separatorLength, int merge,
              std::vector<StrPiece> *pieces)
{
    pieces->clear();
    size_t pieceStart = 0;
    size_t i = 0;
    while (separatorLength > 0 && i < length) {
        const void *hit = memmem(s + i, length - i, separator, separatorLength);
        if (hit == nullptr) break;
        size_t at = static_cast<size_t>(static_cast<const char *>(hit) - s);
        pieces->push_back({pieceStart, at - pieceStart});
        i = at + separatorLength;
        if (merge) {
            // Skips a run of separators as one. "a,,b" gives {0,1} and {3,1} when merging, and
            // {0,1}, {2,0}, {3,1} otherwise. A separator at the very start still produces an empty
            // first piece, merged or not.
            while (length - i >= separatorLength && std::memcmp(s + i, separator, separatorLength) == 0)
                i += separatorLength;
        }
        pieceStart = i;
    }
    // The last piece ends at its first NUL byte.
    size_t rest = length - pieceStart;
    const void *nul = std::memchr(s + pieceStart, 0, rest);
    if (nul != nullptr) rest = static_cast<size_t>(static_cast<const char *>(nul) - (s + pieceStart));
    pieces->push_back({pieceStart, rest});
}

// ---- Building texts ----------------------------------------------------------------------

ErrorCode StrInsert(const char *s, size_t length, const char *ins, size_t insLength, size_t pos,
                    int overwrite, int utf8, std::string *out)
{
    return Guarded([&]() -> ErrorCode {
        out->clear();
        // pos counts characters and is clamped, so a position beyond the end appends.
        size_t at = StrCharToByte(s, length, pos, utf8);
        size_t resume = at;
        if (overwrite) {
            size_t insChars = StrCharCount(ins, insLength, utf8);
            // Overwriting replaces as many characters as ins has, not as many bytes. "hello" with
            // "XY" at 1 resumes at 3 and gives "hXYlo"; inserting gives "hXYello". If ins reaches
            // past the end, resume becomes length and the text grows.
            resume = at + StrCharToByte(s + at, length - at, insChars, utf8);
        }
        // The first test guarantees that the subtraction in the second can't wrap, so their order
        // must stay.
        if (at + insLength > STR_MAXLENGTH || length - resume > STR_MAXLENGTH - at - insLength)
            return ERR_MEM;
        out->reserve(at + insLength + (length - resume));
        out->append(s, at);
        out->append(ins, insLength);
        out->append(s + resume, length - resume);
        return 0;
    });
}

// Trims one side per call and reports a range of s without copying. c is compared as a decoded
// character, so in UTF-8 it is a code point. If every character equals c, the new length is 0.
void StrTrim(const char *s, size_t length, uint32_t c, int fromRight, int utf8, size_t *offset,
             size_t *newLength)
{
    if (!fromRight) {
        size_t pos = 0;
        while (pos < length) {
            size_t n;
            if (CharAt(s, length, pos, utf8, &n) != c) break;
            pos += n;
        }
        *offset = pos;
        *newLength = length - pos;
        return;
    }
    size_t end = length;
    while (end > 0) {
        // Walking backwards, the start of the last character has to be found before it can be
        // decoded. Passing end and not length below keeps the decoder within the part not yet
        // trimmed.
        size_t start = utf8 ? static_cast<size_t>(Utf8PrevChar(s, s + end) - s) : end - 1;
        size_t n;
        if (CharAt(s, end, start, utf8, &n) != c) break;
        end = start;
    }
    *offset = 0;
    *newLength = end;
}

ErrorCode StrChangeCase(const char *s, size_t length, int upper, int utf8, std::string *out)
{
    return Guarded([&]() -> ErrorCode {
        out->clear();
        if (!utf8) {
            // Case mapping in ISO-8859-1 is byte for byte, so the output has exactly the input's
            // length and can be filled by index.
            out->resize(length);
            for (size_t i = 0; i < length; i++) {
                int b = Bytes(s)[i];
                (*out)[i] = static_cast<char>(upper ? Latin1ToUpper(b) : Latin1ToLower(b));
            }
            return 0;
        }
        // Only a starting size: a mapped character may need more bytes than its source, which is
        // also why the limit is checked after each non-ASCII character below.
        out->reserve(length);
        size_t pos = 0;
        while (pos < length) {
            unsigned char b = Bytes(s)[pos];
            if (b < 0x80) {
                // ASCII maps to ASCII.
                out->push_back(static_cast<char>(upper ? (b >= 'a' && b <= 'z' ? b - 32 : b)
                                                       : (b >= 'A' && b <= 'Z' ? b + 32 : b)));
                pos++;
                continue;
            }
            size_t n;
            uint32_t c = CharAt(s, length, pos, 1, &n);
            c = upper ? UnicodeToUpper(c) : UnicodeToLower(c);
            char buffer[8];
            int written = Utf8Encode(buffer, c);
            // A character that encodes to nothing stays as one NUL byte.
            out->append(buffer, written > 0 ? static_cast<size_t>(written) : 1);
            pos += n;
            if (out->size() > STR_MAXLENGTH) return ERR_MEM;
        }
        return 0;
    });
}

ErrorCode StrReverse(const char *s, size_t length, int utf8, std::string *out)
{
    return Guarded([&]() -> ErrorCode {
        out->clear();
        out->reserve(length);
        if (!utf8) {
            out->assign(s, length);
            std::reverse(out->begin(), out->end());
            return 0;
        }
        // Takes whole characters from the end and copies each one's bytes in their original order.
        // Reversing plain bytes would put continuation bytes before their lead byte.
        const char *end = s + length;
        while (end > s) {
            const char *start = Utf8PrevChar(s, end);
            out->append(start, static_cast<size_t>(end - start));
            end = start;
        }
        return 0;
    });
}

ErrorCode StrConvertEncoding(const char *s, size_t length, int from, int to, std::string *out)
{
    return Guarded([&]() -> ErrorCode {
        out->clear();
        // Equal encodings copy the bytes as they are, without checking that they are well formed.
        if (from == to) {
            out->assign(s, length);
            return 0;
        }
        const unsigned char *p = Bytes(s);
        if (from == ENCODING_ISO8859_1 && to == ENCODING_UTF8) {
            // Each byte becomes at most two, so this bound covers the worst case and no check is
            // needed in the loop. It can also refuse a long ASCII text that would have fitted.
            if (length > STR_MAXLENGTH / 2) return ERR_MEM;
            out->reserve(length * 2);
            for (size_t i = 0; i < length; i++) {
                unsigned char c = p[i];
                if (c < 0x80) {
                    out->push_back(static_cast<char>(c));
                } else {
                    // 0x80 to 0xBF keep their value behind 0xC2, and 0xC0 to 0xFF drop by 0x40
                    // behind 0xC3. For example 0xE9 becomes C3 A9.
                    out->push_back(static_cast<char>(c < 0xC0 ? 0xC2 : 0xC3));
                    out->push_back(static_cast<char>(c < 0xC0 ? c : c - 0x40));
                }
            }
            return 0;
        }
        if (from == ENCODING_UTF8 && to == ENCODING_ISO8859_1) {
            out->reserve(length);
            size_t i = 0;
            while (i < length) {
                unsigned char c = p[i];
                // Tests the index first, so a lead byte at the very end isn't followed past the
                // range; it then falls through to the '?' case.
                bool continued = i + 1 < length && (p[i + 1] & 0xC0) == 0x80;
                if (c < 0x80) {
                    out->push_back(static_cast<char>(c));
                    i++;
                } else if ((c == 0xC2 || c == 0xC3) && continued) {
                    // Only 0xC2 and 0xC3 lead to characters up to 0xFF. This undoes the encoding
                    // above: C3 A9 gives 0xA9 + 0x40 = 0xE9.
                    out->push_back(static_cast<char>(c == 0xC2 ? p[i + 1] : p[i + 1] + 0x40));
                    i += 2;
                } else {
                    // The byte and its continuation bytes are one character out of range.
                    i++;
                    while (i < length && (p[i] & 0xC0) == 0x80)
                        i++;
                    out->push_back('?');
                }
            }
            return 0;
        }
        return ERR_TEXTCONVERT;
    });
}

// ---- Comparison ------------------------------------------------------------------------

namespace
{

// The two encodings need separate mappings, as c is a code point in UTF-8 and a single byte value
// in ISO-8859-1.
uint32_t LowerChar(uint32_t c, int utf8)
{
    return utf8 ? UnicodeToLower(c) : static_cast<uint32_t>(Latin1ToLower(static_cast<int>(c)));
}

// Compares count characters of a (from byte a0) and b by their lower-case forms.
bool EqualNoCase(const char *a, size_t aLength, size_t a0, const char *b, size_t bLength, int utf8)
{
    // Separate indexes, because equal characters may differ in byte length between the two texts.
    // The loop ends with b, so anything left in a is ignored; a running out first means unequal.
    size_t i = a0, k = 0;
    while (k < bLength) {
        if (i >= aLength) return false;
        size_t na, nb;
        uint32_t ca = CharAt(a, aLength, i, utf8, &na);
        uint32_t cb = CharAt(b, bLength, k, utf8, &nb);
        if (LowerChar(ca, utf8) != LowerChar(cb, utf8)) return false;
        i += na;
        k += nb;
    }
    return true;
}

} // namespace

int StrStartsWith(const char *s, size_t length, const char *prefix, size_t prefixLength, int caseSensitive,
                  int utf8)
{
    // An empty prefix is reported as no match, and StrEndsWith treats an empty suffix the same
    // way.
    if (prefixLength == 0) return 0;
    size_t n = StrCharCount(prefix, prefixLength, utf8);
    // The byte length matters only for the case-sensitive memcmp, which would otherwise read past
    // s. Without case, a prefix with more bytes than s may still match, so only character counts
    // are compared.
    if (StrCharCount(s, length, utf8) < n || length < (caseSensitive ? prefixLength : 0)) return 0;
    if (caseSensitive) return std::memcmp(s, prefix, prefixLength) == 0 ? 1 : 0;
    return EqualNoCase(s, length, 0, prefix, prefixLength, utf8) ? 1 : 0;
}

int StrEndsWith(const char *s, size_t length, const char *suffix, size_t suffixLength, int caseSensitive,
                int utf8)
{
    if (suffixLength == 0) return 0;
    size_t n = StrCharCount(suffix, suffixLength, utf8);
    size_t chars = StrCharCount(s, length, utf8);
    if (chars < n) return 0;
    if (caseSensitive) {
        if (length < suffixLength) return 0;
        return std::memcmp(s + length - suffixLength, suffix, suffixLength) == 0 ? 1 : 0;
    }
    // Case-free comparison can't step back by suffixLength bytes, since the matching end of s may
    // have another byte length. It starts chars - n characters in: 5 characters against a suffix
    // of 2 starts at character 3.
    size_t start = StrCharToByte(s, length, chars - n, utf8);
    return EqualNoCase(s, length, start, suffix, suffixLength, utf8) ? 1 : 0;
}

// An empty text counts as blank, since no byte contradicts it.
int StrIsBlank(const char *s, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        if (!IsBlankByte(Bytes(s)[i])) return 0;
    }
    return 1;
}

void StrStrip(const char *s, size_t length, size_t *offset, size_t *newLength)
{
    // The second loop stops at a, so an all-blank text ends with both at length and yields offset
    // length and new length 0, without b passing below a.
    size_t a = 0, b = length;
    while (a < b && IsBlankByte(Bytes(s)[a]))
        a++;
    while (b > a && IsBlankByte(Bytes(s)[b - 1]))
        b--;
    *offset = a;
    *newLength = b - a;
}

// ---- Character classes -----------------------------------------------------------------

int StrIsClass(StrClass cls, uint32_t c, int utf8)
{
    // In UTF-8 mode c is a full code point and goes to the Unicode tables; in the other mode only
    // its low byte is used. A class outside the enumeration gives 0 in both.
    if (utf8) {
        switch (cls) {
        case STRCLASS_ALNUM:
            return UnicodeIsAlnum(c);
        case STRCLASS_ALPHA:
            return UnicodeIsAlpha(c);
        case STRCLASS_CNTRL:
            return UnicodeIsCntrl(c);
        case STRCLASS_DIGIT:
            return UnicodeIsDigit(c);
        case STRCLASS_GRAPH:
            return UnicodeIsGraph(c);
        case STRCLASS_LOWER:
            return UnicodeIsLower(c);
        case STRCLASS_PRINT:
            return UnicodeIsPrint(c);
        case STRCLASS_PUNCT:
            return UnicodeIsPunct(c);
        case STRCLASS_SPACE:
            return UnicodeIsSpace(c);
        case STRCLASS_UPPER:
            return UnicodeIsUpper(c);
        case STRCLASS_XDIGIT:
            return UnicodeIsXDigit(c);
        }
        return 0;
    }
    int b = static_cast<int>(c & 0xFF);
    switch (cls) {
    case STRCLASS_ALNUM:
        return Latin1IsAlnum(b) ? 1 : 0;
    case STRCLASS_ALPHA:
        return Latin1IsAlpha(b) ? 1 : 0;
    case STRCLASS_CNTRL:
        return (b < 0x20 || b == 0x7F) ? 1 : 0;
    case STRCLASS_DIGIT:
        return (b >= '0' && b <= '9') ? 1 : 0;
    case STRCLASS_GRAPH:
        return Latin1IsGraph(b) ? 1 : 0;
    case STRCLASS_LOWER:
        return Latin1IsLower(b) ? 1 : 0;
    case STRCLASS_PRINT:
        return (b == 0x20 || Latin1IsGraph(b)) ? 1 : 0;
    case STRCLASS_PUNCT:
        // The four ASCII ranges between the digits and letters; no byte above 0x7E counts as
        // punctuation here, unlike the letter classes, which ask the Latin-1 functions.
        return ((b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x60) ||
                (b >= 0x7B && b <= 0x7E))
                   ? 1
                   : 0;
    case STRCLASS_SPACE:
        return IsBlankByte(static_cast<unsigned char>(b)) ? 1 : 0;
    case STRCLASS_UPPER:
        return Latin1IsUpper(b) ? 1 : 0;
    case STRCLASS_XDIGIT:
        return HexDigitValue(static_cast<char>(b)) >= 0 ? 1 : 0;
    }
    return 0;
}

// ---- Number texts ------------------------------------------------------------------------

std::string StrHex(double x)
{
    // Makes a NaN argument print as "$0".
    if (std::isnan(x)) x = 0;
    if (x > 4294967295.0) x = std::fmod(x, 4294967295.0) - 1;
    uint32_t v;
    // Values from 2^31 up don't fit a signed 32-bit integer, so they are moved down by 2^31,
    // converted, and moved back up in unsigned arithmetic: 4294967295 becomes 2147483647 +
    // 0x80000000, "$FFFFFFFF". Negative values show their two's complement, so -1 gives the same
    // text.
    if (x < 0)
        v = static_cast<uint32_t>(DoubleToIntSaturated(x));
    else if (x >= 2147483648.0)
        v = static_cast<uint32_t>(DoubleToIntSaturated(x - 2147483648.0)) + 0x80000000u;
    else
        v = static_cast<uint32_t>(DoubleToIntSaturated(x));
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "$%X", static_cast<unsigned>(v));
    return buffer;
}

// Writes exactly the low bits of x, highest first, with leading zeros: 5 in 4 bits is "0101". bits
// must not exceed 32, the width of x, or the shift is undefined; zero or less gives an empty text.
std::string StrBinary(uint32_t x, int bits)
{
    std::string text;
    for (int i = bits - 1; i >= 0; i--)
        text.push_back((x >> i) & 1 ? '1' : '0');
    return text;
}

// Fourteen significant digits hide the usual binary rounding noise, so 0.1 + 0.2 reads "0.3".
// Whole numbers come out without a point.
std::string StrNumberText(double x)
{
    char buffer[64];
    size_t n = FormatDoubleC(buffer, sizeof buffer, "%.14g", x);
    return std::string(buffer, n);
}

// Cuts the text and doesn't round or pad: 3.75 gives "3.7" for 1 decimal, "3" for 0, "3." for a
// negative count, and stays "3.75" for 4. A number whose text has no point is returned unchanged.
std::string StrNumber(double x, int decimals)
{
    std::string text = StrNumberText(x);
    size_t point = text.find('.');
    if (point == std::string::npos) return text;
    if (decimals == 0)
        text.resize(point);
    else if (decimals < 0)
        text.resize(point + 1);
    else if (text.size() - point - 1 > static_cast<size_t>(decimals))
        text.resize(point + 1 + static_cast<size_t>(decimals));
    return text;
}

std::string StrPadNumber(int32_t n, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(n));
    std::string text(buffer);
    // The comparison also keeps the subtraction from wrapping. 7 with 3 digits gives "007", while
    // a text already long enough is never shortened.
    if (digits > 0 && text.size() < static_cast<size_t>(digits))
        text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
    return text;
}

double StrToNumberBase(const char *s, size_t length, int base)
{
    if (base < 2 || base > 36) return 0;
    // The text ends at its first NUL byte, as it would for a C string; what follows is neither
    // parsed nor treated as trailing garbage.
    const void *nul = std::memchr(s, 0, length);
    if (nul != nullptr) length = static_cast<size_t>(static_cast<const char *>(nul) - s);
    size_t i = 0;
    while (i < length && IsBlankByte(Bytes(s)[i]))
        i++;
    bool negative = false;
    if (i < length && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        i++;
    }
    // strtoul takes a "0x" prefix only when a hex digit follows it.
    if (base == 16 && i + 2 < length && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
        HexDigitValue(s[i + 2]) >= 0)
        i += 2;
    uint64_t v = 0;
    bool overflow = false;
    size_t digits = 0;
    while (i < length) {
        unsigned char c = Bytes(s)[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            d = c - 'A' + 10;
        else
            break;
        // Letters are accepted up to the base only, so "12" in base 2 stops at the '2' and is then
        // rejected by the trailing check.
        if (d >= base) break;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Clamping at each step keeps v small enough that the next multiplication by at most 36
        // can't overflow 64 bits, however many digits follow. "ff" in base 16 runs 15, then 15 *
        // 16 + 15 = 255.
        if (v > 0xFFFFFFFFull) {
            overflow = true;
            v = 0xFFFFFFFFull;
        }
        digits++;
        i++;
    }
    // Together with the check after the trailing blanks, this makes the whole text count: no
    // digits, or anything but blanks behind them, gives 0. The result alone can't tell such a
    // failure from a real zero.
    if (digits == 0) return 0;
    while (i < length && IsBlankByte(Bytes(s)[i]))
        i++;
    if (i < length) return 0;
    // As a 32-bit strtoul: an overflow saturates, a minus sign negates modulo 2^32.
    uint32_t result = static_cast<uint32_t>(v);
    // "-1" therefore returns 4294967295. An overflowing number returns that same value with either
    // sign.
    if (!overflow && negative) result = 0u - result;
    return result;
}

// ---- Byte layouts ------------------------------------------------------------------------

size_t StrByteTypeSize(int type)
{
    switch (type) {
    case 1:
        return 4; // INTEGER
    case 6:
        return 2; // SHORT
    case 7:
        return 1; // BYTE
    case 11:
        return 4; // FLOAT
    case 12:
        return 8; // DOUBLE
    default:
        return 0;
    }
}

double StrByteValue(const char *s, int type, int littleEndian)
{
    size_t n = StrByteTypeSize(type);
    uint64_t bits = 0;
    for (size_t i = 0; i < n; i++) {
        // Bytes are taken from most to least significant, so little-endian input is read from its
        // end. The bytes 01 02 as type 6 give 258 big-endian and 513 little-endian. s must hold
        // all n bytes.
        size_t k = littleEndian ? n - 1 - i : i;
        bits = bits << 8 | Bytes(s)[k];
    }
    if (type == 11) {
        uint32_t b32 = static_cast<uint32_t>(bits);
        float f;
        // Copying the bits reinterprets them as a float without breaking the aliasing rules or
        // needing s to be aligned.
        std::memcpy(&f, &b32, sizeof f);
        return f;
    }
    if (type == 12) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Integer types are read as unsigned: a byte FF gives 255, and four of them give 4294967295,
    // which a double holds exactly.
    return static_cast<double>(bits);
}

// value is used for types 11 and 12, intValue for the others. out needs room for 8 bytes, but only
// the returned number of them is written.
size_t StrByteEncode(int32_t intValue, double value, int type, int littleEndian, char out[8])
{
    size_t n = StrByteTypeSize(type);
    uint64_t bits;
    if (type == 11) {
        // Out of the single range: the infinity of that sign, not an undefined conversion.
        float f = std::isfinite(value) && std::fabs(value) > FLT_MAX ? (value > 0 ? HUGE_VALF : -HUGE_VALF)
                                                                     : static_cast<float>(value);
        uint32_t b32;
        std::memcpy(&b32, &f, sizeof b32);
        bits = b32;
    } else if (type == 12) {
        std::memcpy(&bits, &value, sizeof bits);
    } else {
        // Goes through uint32_t so that a negative number isn't sign-extended into the upper half.
        // Narrower types keep the low bytes only: -1 as type 7 is FF.
        bits = static_cast<uint32_t>(intValue);
    }
    for (size_t i = 0; i < n; i++) {
        // Picks bytes from the most significant of the n down, and the index below mirrors them
        // for little-endian: 258 as type 6 is written 01 02, or 02 01. This is the exact inverse
        // of the loop in StrByteValue.
        unsigned char byte = static_cast<unsigned char>(bits >> (8 * (n - 1 - i)));
        out[littleEndian ? n - 1 - i : i] = static_cast<char>(byte);
    }
    return n;
}
