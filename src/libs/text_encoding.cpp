// Conversions between ISO-8859-1 and UTF-8 and the program-wide encoding flag.
#include "libs/text_encoding.h"

#include "platform/os.h"

#include <cstring>

// Converts text byte by byte up to its terminating zero, either into a buffer the caller supplies
// or, in the Alloc functions, into a new block sized for the longest possible result. The
// conversions do not look at the flag below.
int Utf8Mode = 1;

void Latin1ToUtf8(const char *text, char *buffer)
{
    auto *out = reinterpret_cast<unsigned char *>(buffer);
    for (auto *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        // ASCII stays one byte, the rest becomes two: 0xE9 gives 0xC3 0xA9.
        if (*p < 0x80) {
            *out++ = *p;
        } else {
            *out++ = static_cast<unsigned char>(0xC0 | (*p >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (*p & 0x3F));
        }
    }
    *out = 0;
}

void Utf8ToLatin1(const char *text, char *buffer)
{
    auto *p = reinterpret_cast<const unsigned char *>(text);
    auto *out = reinterpret_cast<unsigned char *>(buffer);
    while (*p) {
        unsigned c = *p;
        // The lead byte tells how many trail bytes may follow. For 0xE2 0x82 0xAC, extra is 2, the
        // mask 0x0F keeps 2, and the trail bytes make 0x20AC, which is written as "?".
        int extra = c < 0xC0 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        unsigned code = extra == 0 ? c : c & (0x3F >> extra);
        ++p;
        // Stops early at a byte that is no trail byte, so a sequence cut short never runs past the
        // terminating zero.
        for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p)
            code = (code << 6) | (*p & 0x3F);
        *out++ = static_cast<unsigned char>(code > 0xFF ? '?' : code);
    }
    *out = 0;
}

char *Latin1ToUtf8Alloc(const char *text)
{
    auto *copy = static_cast<char *>(MemAlloc(std::strlen(text) * 2 + 1, 0));
    if (copy)
        Latin1ToUtf8(text, copy);
    return copy;
}

char *Utf8ToLatin1Alloc(const char *text)
{
    auto *copy = static_cast<char *>(MemAlloc(std::strlen(text) + 1, 0));
    if (copy)
        Utf8ToLatin1(text, copy);
    return copy;
}
