// Pictures for the SafeBlt tests: patterns that differ at every pixel, masks and alpha
// channels drawn by a rule, and a bitmap's pixels without alpha for comparing blits.
#pragma once

#include "common/memory.h"
#include "gfx/gfx_test_support.h"

#include <cstdint>
#include <vector>

namespace blttest
{

inline std::vector<uint32_t> Pixels(BitMap *bitmap)
{
    uint32_t *argb = ReadBitMapRectARGB(bitmap, 0, 0, bitmap->width, bitmap->height, 0);
    std::vector<uint32_t> out(argb, argb + size_t(bitmap->width) * bitmap->height);
    MemFree(argb);
    for (uint32_t &p : out)
        p &= 0xFFFFFF;
    return out;
}

// A pattern that differs at every pixel.
inline BitMapPtr Pattern(int width, int height, uint32_t seed)
{
    std::vector<uint32_t> argb(size_t(width) * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            argb[size_t(y) * width + x] =
                0xFF000000u | ((uint32_t(x) * 0x010307u + uint32_t(y) * 0x070301u + seed) & 0xFFFFFF);
    return MakeBitMap(width, height, argb);
}

inline BitMapPtr Mask(int width, int height, bool (*set)(int, int))
{
    BitMapPtr mask(NewMask(nullptr, width, height, 1, nullptr, 0));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (set(x, y)) SetMaskBit(PlaneBytes(mask.get()) + int64_t{y} * PlaneBpr(mask.get()), x);
    return mask;
}

inline BitMapPtr Alpha(int width, int height, uint8_t (*value)(int, int))
{
    BitMapPtr alpha(NewAlphaChannel(width, height, 1, nullptr, 0));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            AlphaAt(alpha.get(), x, y) = value(x, y);
    return alpha;
}

} // namespace blttest
