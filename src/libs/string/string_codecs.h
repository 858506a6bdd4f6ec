// The digests and codings behind MD5Str and Base64Str: the MD5 of RFC 1321 and Base64 of
// RFC 4648 over byte ranges. They stand in until the dos library's shared MD5 and Base64
// routines exist, which these commands should then call.
#pragma once

#include "vm/vm.h"

#include <cstddef>
#include <string>

// The MD5 digest as 32 lower-case hexadecimal digits.
std::string StrMd5Hex(const char *data, size_t length);

// Base64 without line breaks; a final group of one byte ends with "==", of two with "=".
void StrBase64Encode(const char *data, size_t length, std::string *out);

// Decodes groups of four characters, skipping bytes below "!". Returns 0, or 1323 for a
// character outside the alphabet or input that ends inside a group; *out then holds the
// bytes decoded before the fault. A padded group ends the text.
ErrorCode StrBase64Decode(const char *text, size_t length, std::string *out);
