// MD5 (RFC 1321), unrolled round by round: the whole-file digest must keep pace with
// md5sum.
#include "io/dos/md5.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/vfs/vfs.h"

#include <bit>
#include <cstring>

namespace
{

// Computes 128-bit digests of memory blocks and of files, handed back as 32 lowercase hex digits.
// A context goes through MD5Init, then MD5Update for each piece of input, then MD5Final. MD5Update
// cuts the input into 64-byte blocks for Transform and keeps an incomplete block in the context,
// so the piece sizes do not affect the digest. MD5Hex and MD5File run that sequence on a context
// of their own and share DigestHex for the text.
inline uint32_t Rotate(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Bitwise choice without a branch: where x has a 1 bit the result takes y, elsewhere z. VX_MD5_G
// is the same choice with z as the selector between x and y.
#define VX_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define VX_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define VX_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define VX_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it cannot be the body of an if or a loop without braces. The shift
// must stay within 1 to 31, because Rotate also shifts by 32 - n and a shift by 32 is undefined.
#define VX_MD5_STEP(f, a, b, c, d, x, t, s)                                                                  \
    a += f(b, c, d) + (x) + (t);                                                                             \
    a = Rotate(a, s) + (b)

// Mixes one block into state. Exactly 64 bytes are read from p, which needs no alignment because
// the words are copied or assembled bytewise.
void Transform(uint32_t state[4], const uint8_t *p)
{
    uint32_t x[16];
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(x, p, 64); // the words are little-endian, as here
    else
        for (int i = 0; i < 16; i++)
            x[i] = static_cast<uint32_t>(p[i * 4]) | static_cast<uint32_t>(p[i * 4 + 1]) << 8 |
                   static_cast<uint32_t>(p[i * 4 + 2]) << 16 | static_cast<uint32_t>(p[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Instead of moving values between variables, each step names them in rotated order: a, d, c,
    // b receive the result in turn. After four steps the roles are back in place, so the order of
    // the lines matters.
    VX_MD5_STEP(VX_MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    VX_MD5_STEP(VX_MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    VX_MD5_STEP(VX_MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    VX_MD5_STEP(VX_MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    VX_MD5_STEP(VX_MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    VX_MD5_STEP(VX_MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    VX_MD5_STEP(VX_MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    VX_MD5_STEP(VX_MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    VX_MD5_STEP(VX_MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    VX_MD5_STEP(VX_MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    VX_MD5_STEP(VX_MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    VX_MD5_STEP(VX_MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    VX_MD5_STEP(VX_MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    VX_MD5_STEP(VX_MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    VX_MD5_STEP(VX_MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    VX_MD5_STEP(VX_MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    // The second round takes the words in steps of 5 modulo 16 starting at 1: 1, 6, 11, 0, 5 and
    // so on.
    VX_MD5_STEP(VX_MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    VX_MD5_STEP(VX_MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    VX_MD5_STEP(VX_MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    VX_MD5_STEP(VX_MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    VX_MD5_STEP(VX_MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    VX_MD5_STEP(VX_MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    VX_MD5_STEP(VX_MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    VX_MD5_STEP(VX_MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    VX_MD5_STEP(VX_MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    VX_MD5_STEP(VX_MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    VX_MD5_STEP(VX_MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    VX_MD5_STEP(VX_MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    VX_MD5_STEP(VX_MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    VX_MD5_STEP(VX_MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    VX_MD5_STEP(VX_MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    VX_MD5_STEP(VX_MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // Here the words advance by 3 modulo 16 from 5: 5, 8, 11, 14, 1.
    VX_MD5_STEP(VX_MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    VX_MD5_STEP(VX_MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    VX_MD5_STEP(VX_MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    VX_MD5_STEP(VX_MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    VX_MD5_STEP(VX_MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    VX_MD5_STEP(VX_MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    VX_MD5_STEP(VX_MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    VX_MD5_STEP(VX_MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    VX_MD5_STEP(VX_MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    VX_MD5_STEP(VX_MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    VX_MD5_STEP(VX_MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    VX_MD5_STEP(VX_MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    VX_MD5_STEP(VX_MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    VX_MD5_STEP(VX_MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    VX_MD5_STEP(VX_MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    VX_MD5_STEP(VX_MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    // The last round advances by 7 modulo 16 from 0: 0, 7, 14, 5, 12.
    VX_MD5_STEP(VX_MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    VX_MD5_STEP(VX_MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    VX_MD5_STEP(VX_MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    VX_MD5_STEP(VX_MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    VX_MD5_STEP(VX_MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    VX_MD5_STEP(VX_MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    VX_MD5_STEP(VX_MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    VX_MD5_STEP(VX_MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    VX_MD5_STEP(VX_MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    VX_MD5_STEP(VX_MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    VX_MD5_STEP(VX_MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    VX_MD5_STEP(VX_MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    VX_MD5_STEP(VX_MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    VX_MD5_STEP(VX_MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    VX_MD5_STEP(VX_MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    VX_MD5_STEP(VX_MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    // The block's result is added to the previous state, modulo 2^32, which chains each block to
    // those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef VX_MD5_F
#undef VX_MD5_G
#undef VX_MD5_H
#undef VX_MD5_I
#undef VX_MD5_STEP

// A multiple of 64, so after full reads no partial block is left over and MD5Update transforms
// straight from the read buffer.
constexpr size_t kFilePiece = 65536;

} // namespace

void MD5Init(MD5Context *context)
{
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xefcdab89u;
    context->state[2] = 0x98badcfeu;
    context->state[3] = 0x10325476u;
}

// Can be called repeatedly with pieces of any size. With 60 bytes pending and 10 new ones, 4
// complete the block, which is transformed, and the other 6 are stored for later.
void MD5Update(MD5Context *context, const void *bytes, size_t count)
{
    const auto *p = static_cast<const uint8_t *>(bytes);
    // The two count words form one 64-bit total in bits, low word first. The fill level of the
    // buffer is not stored but derived from it, so it must be read before the new count is added.
    uint64_t bits = (static_cast<uint64_t>(context->count[1]) << 32) | context->count[0];
    size_t used = static_cast<size_t>((bits >> 3) & 63);
    bits += static_cast<uint64_t>(count) << 3;
    context->count[0] = static_cast<uint32_t>(bits);
    context->count[1] = static_cast<uint32_t>(bits >> 32);
    if (used > 0) {
        size_t take = 64 - used < count ? 64 - used : count;
        std::memcpy(context->buffer + used, p, take);
        p += take;
        count -= take;
        // The block is still incomplete, and the bytes are already stored and counted.
        if (used + take < 64) return;
        Transform(context->state, context->buffer);
    }
    for (; count >= 64; p += 64, count -= 64)
        Transform(context->state, p);
    if (count) std::memcpy(context->buffer, p, count);
}

void MD5Final(MD5Context *context, uint8_t digest[16])
{
    uint8_t length[8];
    // The length must be saved before padding, since MD5Update counts the padding bytes too. It is
    // laid out low byte first.
    for (int i = 0; i < 8; i++)
        length[i] = static_cast<uint8_t>(context->count[i / 4] >> (8 * (i % 4)));
    size_t used = (context->count[0] >> 3) & 63;
    static const uint8_t kPad[64] = {0x80};
    // Pads with 0x80 and zeros until 56 bytes of a block are used, leaving room for the 8 length
    // bytes. With 3 bytes used it adds 53; with 56 used it adds 64, spilling into another block.
    // At least one byte is added, and never more than kPad holds.
    MD5Update(context, kPad, used < 56 ? 56 - used : 120 - used);
    // This fills the block exactly, so the last Transform has run before the state is read below.
    MD5Update(context, length, 8);
    for (int i = 0; i < 16; i++)
        digest[i] = static_cast<uint8_t>(context->state[i / 4] >> (8 * (i % 4)));
    // Clears the state and any buffered input; the context needs MD5Init before it is used again.
    std::memset(context, 0, sizeof *context);
}

namespace
{

void DigestHex(const uint8_t digest[16], char out[33])
{
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; i++) {
        // High half of the byte first: 0xd4 becomes "d4".
        out[i * 2] = kHex[digest[i] >> 4];
        out[i * 2 + 1] = kHex[digest[i] & 15];
    }
    out[32] = 0;
}

} // namespace

void MD5Hex(const void *bytes, size_t count, char out[33])
{
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, bytes, count);
    uint8_t digest[16];
    MD5Final(&context, digest);
    DigestHex(digest, out);
}

// Digests what reading the handle yields, without rewinding or closing it. Returns 0, ERR_MEM or
// ERR_READ; out is written only on success.
int MD5File(VfsFile *file, char out[33])
{
    auto *buffer = static_cast<uint8_t *>(MemAlloc(kFilePiece, 0));
    if (!buffer) return ERR_MEM;
    MD5Context context;
    MD5Init(&context);
    size_t got;
    while ((got = VfsReadUnbuffered(file, buffer, kFilePiece)) > 0)
        MD5Update(&context, buffer, got);
    // Freed before the end-of-file check so that both ways out release it.
    MemFree(buffer);
    // A read that returned nothing before the end is a failure, not a short file.
    if (!VfsEof(file)) return ERR_READ;
    uint8_t digest[16];
    MD5Final(&context, digest);
    DigestHex(digest, out);
    return 0;
}
