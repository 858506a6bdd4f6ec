// Text encoding primitives shared by the whole runtime: ISO-8859-1 byte tables, UTF-8
// coding and validation, conversions, and the dispatchers that follow Utf8Mode.
#pragma once

#include "common/unicode.h"

#include <cstddef>
#include <cstdint>

// Program-wide encoding flag: 1 UTF-8 (the default), 0 ISO-8859-1.
extern int Utf8Mode;

// Encoding numbers of conversions and string commands.
enum : int { ENCODING_ISO8859_1 = 0, ENCODING_UTF8 = 1 };
// Encoding of string commands whose encoding argument is absent (0 or 1); the text
// library's SetDefaultEncoding and the font engine's start set it.
extern int DefaultStringEncoding;

// ---- ISO-8859-1 bytes (the argument is reduced to its low 8 bits) ----------------------

int Latin1IsGraph(int c);
int Latin1IsAlpha(int c);
int Latin1IsLower(int c);
int Latin1IsUpper(int c);
int Latin1IsAlnum(int c);
int Latin1ToLower(int c);
int Latin1ToUpper(int c);
char *Latin1LowerString(char *s);
char *Latin1UpperString(char *s);
// Negative, 0 or positive: the first differing upper-cased bytes subtracted.
int Latin1CompareNoCase(const char *a, const char *b);
int Latin1CompareNoCaseN(const char *a, const char *b, size_t n);
// 1 when text ends in suffix, compared as Latin1CompareNoCase compares.
int Latin1EndsWithNoCase(const char *text, const char *suffix);

// ---- UTF-8 ---------------------------------------------------------------------------

// Writes c as 1 to 4 bytes and a NUL (buffer of at least 5 bytes); nothing but the NUL
// above 0x10FFFF. Returns the number of bytes before the NUL.
int Utf8Encode(char *buffer, uint32_t c);
// Strict decoding of well-formed text: the character at text[*position]; advances *position.
uint32_t Utf8DecodeChar(const char *text, size_t *position);
// Decoding that never fails: byte length of the character at p (0 at or beyond end).
int Utf8DecodeLenient(const char *p, const char *end, uint32_t *codePoint);
// 1 when the n bytes are well-formed UTF-8; *count gets the characters accepted.
int Utf8Validate(const char *text, size_t n, size_t *count);
// Character count of valid text; 0 with *error 1 for malformed text.
size_t Utf8CountChars(const char *text, size_t n, int *error);
size_t Utf8StrCharCount(const char *text, int *error);
// Counting without validation. The caller guarantees that the text holds count characters.
size_t Utf8CharsToBytes(const char *text, ptrdiff_t count);
size_t Utf8BytesToChars(const char *text, ptrdiff_t n);
const char *Utf8NextChar(const char *p, const char *end);
const char *Utf8PrevChar(const char *begin, const char *p);
size_t Utf8CountCharsRange(const char *p, const char *end);

// Case change in place; a character whose mapping has another byte length stays as it is.
char *Utf8LowerInPlace(char *s);
char *Utf8UpperInPlace(char *s);
// Simple case folding; exactly -1, 0 or 1.
int Utf8CompareNoCaseRange(const char *a, const char *b, const char *endA, const char *endB);
int Utf8CompareNoCase(const char *a, const char *b);
int Utf8CompareNoCaseN(const char *a, const char *b, size_t n);
int Utf8CompareNoCaseLen(const char *a, const char *b, size_t n);

// ---- Conversions (results are NUL-terminated) ----------------------------------------

// The buffer of Latin1ToUtf8 holds at least twice the text's length plus one.
void Latin1ToUtf8(const char *text, char *buffer);
// Characters above 0xFF become "?"; the destination holds n + 1 bytes.
void Utf8ToLatin1N(const char *text, char *buffer, size_t n);
void Utf8ToLatin1(const char *text, char *buffer);
// New MemAlloc'd copies of the exact size, or none when memory runs out.
char *Latin1ToUtf8Alloc(const char *text);
char *Utf8ToLatin1Alloc(const char *text);
// From 0 to 1 or 1 to 0; none for any other pair.
char *ConvertEncodingAlloc(const char *text, int from, int to);

// ---- Dispatchers following Utf8Mode ---------------------------------------------------

uint32_t ToLowerChar(uint32_t c);
uint32_t ToUpperChar(uint32_t c);
int IsAlphaChar(uint32_t c);
int IsAlnumChar(uint32_t c);
int IsGraphChar(uint32_t c);
// The character as text: its UTF-8 form, or one byte; buffer of at least 5 bytes.
char *CharToString(char *buffer, uint32_t c);
char *LowerString(char *s);
char *UpperString(char *s);
// A MemAlloc'd copy of UTF-8 text in the runtime's encoding, or none when memory runs out.
char *Utf8ToRuntimeAlloc(const char *utf8);
// The byte length of at most count characters of a text of length bytes: never inside a
// UTF-8 sequence.
size_t CharsPrefixBytes(const char *text, size_t length, size_t count);
int CompareNoCase(const char *a, const char *b);
int CompareNoCaseN(const char *a, const char *b, size_t n);
// The user's collation in UTF-8 mode (-1, 0, 1); byte order or case-free bytes otherwise.
int CompareLocale(const char *a, const char *b, int caseSensitive);
