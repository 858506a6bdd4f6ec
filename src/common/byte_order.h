// Byte-order readers and writers for file formats, containers and protocols: every value
// that a format stores in a fixed order goes through these, never through a struct cast.
#pragma once

#include <cstdint>

// Assembles and splits integers byte by byte with shifts, so neither the host's byte order nor the
// alignment of p matters, and the 64-bit loads join two 32-bit ones. No length is passed: p must
// have as many bytes behind it as the value is wide.
inline uint16_t LoadBE16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

inline uint32_t LoadBE32(const uint8_t *p)
{
    // The casts come first: a byte is promoted to signed int, which a top byte of 0x80 or more
    // shifted by 24 would overflow.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline uint64_t LoadBE64(const uint8_t *p)
{
    return static_cast<uint64_t>(LoadBE32(p)) << 32 | LoadBE32(p + 4);
}

inline uint16_t LoadLE16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t LoadLE32(const uint8_t *p)
{
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t LoadLE64(const uint8_t *p)
{
    // The high half is widened before its shift, since shifting a 32-bit value by 32 is undefined.
    return LoadLE32(p) | static_cast<uint64_t>(LoadLE32(p + 4)) << 32;
}

inline void StoreBE16(uint8_t *p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

inline void StoreBE32(uint8_t *p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

inline void StoreLE16(uint8_t *p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLE32(uint8_t *p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}
