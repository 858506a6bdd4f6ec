// Text encoding primitives shared by the whole runtime: ISO-8859-1 and UTF-8 modes.
#pragma once

#include <cstddef>

// Program-wide encoding flag: 1 UTF-8 (the default), 0 ISO-8859-1.
extern int Utf8Mode;

// Conversions between the two encodings. Characters above 0xFF become "?".
// The buffer of Latin1ToUtf8 holds at least twice the text's length plus one.
void Latin1ToUtf8(const char *text, char *buffer);
void Utf8ToLatin1(const char *text, char *buffer);
// New MemAlloc'd copies, or none when memory runs out.
char *Latin1ToUtf8Alloc(const char *text);
char *Utf8ToLatin1Alloc(const char *text);
