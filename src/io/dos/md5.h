// The one MD5 of the runtime (RFC 1321): the context that plug-ins see, the block update and
// the digest, shared by the dos library's MD5, the string library's MD5Str and the plug-in
// services.
#pragma once

#include <cstddef>
#include <cstdint>

struct VfsFile;

// Bits hashed (low word first), the four chaining values, the pending block.
struct MD5Context {
    uint32_t count[2];
    uint32_t state[4];
    uint8_t buffer[64];
};
static_assert(offsetof(MD5Context, count) == 0);
static_assert(offsetof(MD5Context, state) == 8);
static_assert(offsetof(MD5Context, buffer) == 24);
static_assert(sizeof(MD5Context) == 88);

void MD5Init(MD5Context *context);
void MD5Update(MD5Context *context, const void *bytes, size_t count);
// Pads, writes the 16-byte digest and clears the context.
void MD5Final(MD5Context *context, uint8_t digest[16]);

// The digest of a byte range as 32 lower-case hexadecimal digits and a NUL (33 bytes).
void MD5Hex(const void *bytes, size_t count, char out[33]);
// The digest of a file read to its end, unbuffered in 64 KB pieces, as MD5Hex writes it.
// 0, 1000 without memory, 1009 when a read fails before the end.
int MD5File(VfsFile *file, char out[33]);
