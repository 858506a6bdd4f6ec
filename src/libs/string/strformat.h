// FormatStr's format language: printf-like conversions checked item by item. The format
// text never reaches the C library; each conversion gets its own small format built from
// validated flags, width and precision.
#pragma once

#include "vm/vm.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Where the conversions take their arguments from, in order.
class FormatArguments
{
  public:
    virtual ~FormatArguments() = default;
    // "d", "i", "c": the number truncated to a 32-bit integer.
    virtual ErrorCode TruncatedInt(int32_t *value) = 0;
    // "o", "u", "x", "X": the number wrapped to 32 bits.
    virtual ErrorCode WrappedInt(int32_t *value) = 0;
    // "e", "E", "f", "g", "G".
    virtual ErrorCode Number(double *value) = 0;
    // "s", "q": bytes that stay valid until the formatting ends.
    virtual ErrorCode String(const char **text, size_t *length) = 0;
};

// Longest conversion from "%" to its letter.
constexpr size_t FORMAT_MAXSPEC = 20;

// Formats the bytes of format (NUL bytes included) into *out. Returns 0, ERR_WRONGUSAGE for
// a malformed conversion, an argument source's code, or ERR_MEM.
ErrorCode StrFormat(const char *format, size_t length, FormatArguments *args, std::string *out);

// printf of one double with a fixed, trusted format in the C locale, whatever the process
// locale is. Returns the length written (cut to size - 1).
size_t FormatDoubleC(char *buffer, size_t size, const char *trustedFormat, double value);
