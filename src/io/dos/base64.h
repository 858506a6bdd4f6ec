// The one Base64 of the runtime (RFC 4648 alphabet, "=" padding), shared by the string
// commands, serialized data and the plug-in services. Text written to a file is broken into
// lines of 72 characters; decoding skips every byte below "!".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct VfsFile;

// Where encoded characters go: exactly one of the three.
struct Base64Output {
    VfsFile *file = nullptr;     // through the raw writer; lines of 72 unless noLineBreaks
    std::string *text = nullptr; // appended, never broken
    uint8_t *memory = nullptr;   // written from here on, never broken
    size_t memorySize = 0;       // room at memory
};

// Encodes length bytes. *count (optional) gets every character written, breaks included
// (a break is LF, or CR LF while the carriage-return flag is on). 0, 1005 when a file
// write fails, 1000 when the memory output has no room.
int Base64Encode(const Base64Output &output, const void *data, size_t length, uint64_t *count,
                 int noLineBreaks);
// The characters Base64Encode makes of length bytes without breaks.
size_t Base64EncodedSize(size_t length);

// Decodes text into out (room for outSize bytes) or, with out null, appends to *bytes.
// *count (optional) gets the bytes decoded so far, also on failure. 0, 1323 for a
// character outside the alphabet or text that ends inside a group, 1000 when out is full.
int Base64Decode(const char *text, size_t length, uint8_t *out, size_t outSize, std::string *bytes,
                 size_t *count);
