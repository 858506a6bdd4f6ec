// MD5 (RFC 1321) and Base64 (RFC 4648) for the string commands.
#include "libs/string/string_codecs.h"

#include <cstdint>
#include <cstring>

namespace
{

// Turns byte ranges into MD5 hex text and converts bytes to and from Base64 text, with no state
// kept between calls. StrMd5Hex drives a local Md5 object in a fixed order: Update feeds the
// message, Final pads it and writes the digest, and full 64-byte blocks go through Transform. The
// encoder packs three bytes into a 24-bit number and cuts it into four 6-bit alphabet indices. The
// decoder gathers four characters, maps them back with Base64Value, and stops at a padded group,
// at the end of the input or at a fault.
constexpr ErrorCode kInvalidBase64 = 1323; // "Invalid Base64 encoding!"

struct Md5 {
    uint32_t state[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    uint64_t bytes = 0;
    // Holds the bytes % 64 message bytes that do not fill a block yet; whatever lies beyond them
    // is stale.
    unsigned char block[64];

    // n must stay between 1 and 31, because shifting a 32-bit value by 32 is undefined. The shifts
    // in Transform run from 4 to 23.
    static uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    void Transform(const unsigned char *p)
    {
        static const uint32_t k[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
        };
        static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t m[16];
        // Words are assembled low byte first, so the result depends neither on the machine's byte
        // order nor on the alignment of p.
        for (int i = 0; i < 16; i++)
            m[i] = static_cast<uint32_t>(p[i * 4]) | static_cast<uint32_t>(p[i * 4 + 1]) << 8 |
                   static_cast<uint32_t>(p[i * 4 + 2]) << 16 | static_cast<uint32_t>(p[i * 4 + 3]) << 24;
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (int i = 0; i < 64; i++) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The four working words move on one place per step; d is saved first because it is
            // overwritten before a takes its old value.
            uint32_t t = d;
            d = c;
            c = b;
            b = b + Rotate(a + f + k[i] + m[g], r[i]);
            a = t;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }

    void Update(const unsigned char *p, size_t n)
    {
        size_t used = static_cast<size_t>(bytes % 64);
        bytes += n;
        // Tops up a partly filled block first. With 60 bytes waiting and 10 new ones, 4 complete
        // the block, it is transformed, and the other 6 end up at the start of block.
        if (used > 0) {
            size_t take = 64 - used < n ? 64 - used : n;
            std::memcpy(block + used, p, take);
            p += take;
            n -= take;
            if (used + take < 64) return;
            Transform(block);
        }
        for (; n >= 64; p += 64, n -= 64)
            Transform(p);
        std::memcpy(block, p, n);
    }

    void Final(unsigned char digest[16])
    {
        // The bit count must be taken before the padding goes in, since Update adds the padding to
        // bytes as well.
        uint64_t bits = bytes * 8;
        unsigned char pad[72] = {0x80};
        size_t used = static_cast<size_t>(bytes % 64);
        // Pads to 56 modulo 64, leaving room for the 8 length bytes. With 3 bytes waiting, 53 are
        // added and one block results; with 60 waiting, 60 are added and the padding runs into a
        // second block.
        size_t padLength = used < 56 ? 56 - used : 120 - used;
        unsigned char length[8];
        for (int i = 0; i < 8; i++)
            length[i] = static_cast<unsigned char>(bits >> (8 * i));
        Update(pad, padLength);
        Update(length, 8);
        for (int i = 0; i < 16; i++)
            digest[i] = static_cast<unsigned char>(state[i / 4] >> (8 * (i % 4)));
    }
};

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string StrMd5Hex(const char *data, size_t length)
{
    Md5 md5;
    md5.Update(reinterpret_cast<const unsigned char *>(data), length);
    unsigned char digest[16];
    md5.Final(digest);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 15]);
    }
    return text;
}

void StrBase64Encode(const char *data, size_t length, std::string *out)
{
    out->clear();
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out->reserve((length + 2) / 3 * 4);
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 16 | static_cast<uint32_t>(p[i + 1]) << 8 | p[i + 2];
        out->push_back(kAlphabet[v >> 18]);
        out->push_back(kAlphabet[(v >> 12) & 63]);
        out->push_back(kAlphabet[(v >> 6) & 63]);
        out->push_back(kAlphabet[v & 63]);
    }
    // The missing bytes count as zero bits. The single byte "A" (0x41) gives v = 0x410000, indices
    // 16 and 16, and so "QQ==".
    if (length - i == 1) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 16;
        out->push_back(kAlphabet[v >> 18]);
        out->push_back(kAlphabet[(v >> 12) & 63]);
        out->append("==");
    } else if (length - i == 2) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 16 | static_cast<uint32_t>(p[i + 1]) << 8;
        out->push_back(kAlphabet[v >> 18]);
        out->push_back(kAlphabet[(v >> 12) & 63]);
        out->push_back(kAlphabet[(v >> 6) & 63]);
        out->push_back('=');
    }
}

ErrorCode StrBase64Decode(const char *text, size_t length, std::string *out)
{
    out->clear();
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    for (;;) {
        unsigned char group[4];
        int n = 0;
        while (n < 4 && i < length) {
            unsigned char c = p[i++];
            // Drops control characters, spaces and NUL. Bytes from 128 up are not dropped, as c is
            // unsigned, and fail in Base64Value.
            if (c < '!') continue;
            group[n++] = c;
        }
        if (n == 0) return 0;
        if (n < 4) return kInvalidBase64;
        int v[4];
        for (int k = 0; k < 4; k++) {
            v[k] = Base64Value(group[k]);
            // "=" stands only in the last two places.
            if (v[k] < 0 && !(group[k] == '=' && k >= 2)) return kInvalidBase64;
        }
        // The padding tests must precede the full-group arithmetic, because "=" has left -1 in v.
        // "QQ==" gives 16 << 2 | 16 >> 4 = 65, the letter "A".
        if (group[2] == '=') {
            out->push_back(static_cast<char>(v[0] << 2 | v[1] >> 4));
            return 0;
        }
        if (group[3] == '=') {
            out->push_back(static_cast<char>(v[0] << 2 | v[1] >> 4));
            out->push_back(static_cast<char>((v[1] & 15) << 4 | v[2] >> 2));
            return 0;
        }
        out->push_back(static_cast<char>(v[0] << 2 | v[1] >> 4));
        out->push_back(static_cast<char>((v[1] & 15) << 4 | v[2] >> 2));
        out->push_back(static_cast<char>((v[2] & 3) << 6 | v[3]));
    }
}
