// The string library's algorithms apart from the VM: substrings, search and replace,
// splitting, trimming, case, number texts, character classes, byte layouts. Texts are byte
// ranges; utf8 selects characters (UTF-8) over bytes (ISO-8859-1).
#pragma once

#include "common/error_code.h"
#include "common/text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The longest string a string command builds; longer results fail with ERR_MEM before
// anything is allocated. Commands address characters with 32-bit integers, and a result is
// held twice while it is handed to the VM, so 1 GiB is the practical ceiling.
constexpr size_t STR_MAXLENGTH = 0x40000000u;

// Whether count pieces of unit bytes each stay within STR_MAXLENGTH (no overflow).
inline bool StrResultFits(uint64_t count, uint64_t unit)
{
    return unit == 0 || count <= STR_MAXLENGTH / unit;
}

// ---- Positions -------------------------------------------------------------------------

// Byte offset of character `chars` (bytes: chars itself), clamped to the text.
size_t StrCharToByte(const char *s, size_t length, size_t chars, int utf8);
// Number of characters (or bytes) in the text.
size_t StrCharCount(const char *s, size_t length, int utf8);

// ---- Search and replace ------------------------------------------------------------------

// Byte offset of the first occurrence of sub at or after byte offset start, or -1.
// Case-insensitive search lower-cases bytes (ISO-8859-1) or characters (UTF-8).
ptrdiff_t StrFind(const char *s, size_t length, const char *sub, size_t subLength, size_t start,
                  int caseSensitive, int utf8);
// The first case-insensitive occurrence, or nullptr.
const char *FindStrNoCase(const char *text, const char *pattern, size_t textLength, size_t patternLength,
                          int utf8);
// Non-overlapping occurrences at or after byte offset start.
size_t StrCount(const char *s, size_t length, const char *sub, size_t subLength, size_t start,
                int caseSensitive, int utf8);
// Every non-overlapping occurrence at or after start replaced. 0 or ERR_MEM.
ErrorCode StrReplace(const char *s, size_t length, const char *search, size_t searchLength,
                     const char *replace, size_t replaceLength, size_t start, int caseSensitive, int utf8,
                     std::string *out);

// The byte range of one piece of SplitStr.
struct StrPiece {
    size_t offset;
    size_t length;
};
// The pieces between separators (bytes, separator not empty).
void StrSplit(const char *s, size_t length, const char *separator, size_t separatorLength, int merge,
              std::vector<StrPiece> *pieces);

// ---- Building texts ----------------------------------------------------------------------

// InsertStr: ins before character pos (at the end when beyond), replacing as many
// characters as ins has when overwrite is set. 0 or ERR_MEM.
ErrorCode StrInsert(const char *s, size_t length, const char *ins, size_t insLength, size_t pos,
                    int overwrite, int utf8, std::string *out);
// The byte range left after removing the run of character c at the start (fromRight 0)
// or at the end.
void StrTrim(const char *s, size_t length, uint32_t c, int fromRight, int utf8, size_t *offset,
             size_t *newLength);
// LowerStr / UpperStr. 0 or ERR_MEM.
ErrorCode StrChangeCase(const char *s, size_t length, int upper, int utf8, std::string *out);
// The characters (or bytes) in reverse order.
ErrorCode StrReverse(const char *s, size_t length, int utf8, std::string *out);

// ConvertStr between ISO-8859-1 (0) and UTF-8 (1) over all bytes (NUL bytes included):
// characters above 0xFF become "?". Equal encodings copy; any other pair is
// ERR_TEXTCONVERT.
ErrorCode StrConvertEncoding(const char *s, size_t length, int from, int to, std::string *out);

// ---- Comparison ------------------------------------------------------------------------

// StartsWith / EndsWith: 1 or 0.
int StrStartsWith(const char *s, size_t length, const char *prefix, size_t prefixLength, int caseSensitive,
                  int utf8);
int StrEndsWith(const char *s, size_t length, const char *suffix, size_t suffixLength, int caseSensitive,
                int utf8);
// 1 when the text is empty or holds only the bytes 0x09-0x0D and 0x20.
int StrIsBlank(const char *s, size_t length);
// The byte range without those bytes at both ends.
void StrStrip(const char *s, size_t length, size_t *offset, size_t *newLength);

// ---- Character classes -----------------------------------------------------------------

enum StrClass {
    STRCLASS_ALNUM,
    STRCLASS_ALPHA,
    STRCLASS_CNTRL,
    STRCLASS_DIGIT,
    STRCLASS_GRAPH,
    STRCLASS_LOWER,
    STRCLASS_PRINT,
    STRCLASS_PUNCT,
    STRCLASS_SPACE,
    STRCLASS_UPPER,
    STRCLASS_XDIGIT,
};
// The Is... tests: c is a code point (utf8) or a byte value.
int StrIsClass(StrClass cls, uint32_t c, int utf8);

// ---- Number texts ------------------------------------------------------------------------

// HexStr: "$" and upper-case hex digits of x as an unsigned 32-bit value.
std::string StrHex(double x);
// BinStr: 32, 16 or 8 binary digits of the low bits.
std::string StrBinary(uint32_t x, int bits);
// StrStr: "%.14g" cut after `decimals` characters behind the point (0: before the point,
// negative: right after it).
std::string StrNumber(double x, int decimals);
// PadNum: n with leading zeros up to `digits` characters.
std::string StrPadNumber(int32_t n, int digits);
// The VM's number text ("%.14g" in the C locale).
std::string StrNumberText(double x);
// ToNumber with a base from 2 to 36: strtoul's syntax, only blanks after the digits,
// saturating at 4294967295; 0 for anything else.
double StrToNumberBase(const char *s, size_t length, int base);

// ---- Byte layouts of ByteVal and ByteStrStr -----------------------------------------------

// The value types: INTEGER 1, SHORT 6, BYTE 7, FLOAT 11, DOUBLE 12; 0 for others.
size_t StrByteTypeSize(int type);
// Reads the first bytes (at least StrByteTypeSize of them) as an unsigned integer, single
// or double.
double StrByteValue(const char *s, int type, int littleEndian);
// Writes value in the type's layout; returns the number of bytes (0 for unknown types).
// Integer types take intValue's low bits, FLOAT and DOUBLE take value.
size_t StrByteEncode(int32_t intValue, double value, int type, int littleEndian, char out[8]);
