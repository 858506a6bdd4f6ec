// Helpers for the bitmap engine tests: owned bitmaps and planes, pixel access by lock, and
// a guard that restores the program-wide pixel format.
#pragma once

#include "gfx/bitmap/bitmap.h"
#include "gfx/kernels/kernel_dispatch.h"
#include "gfx/planes/planes.h"
#include "platform/bitmaps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

struct BitMapDeleter {
    void operator()(BitMap *b) const
    {
        if (!b) return;
        if (b->kind == BITMAP_COLOR)
            DisposeBitMap(b);
        else if (b->kind == BITMAP_MASK)
            DisposeMask(b);
        else
            DisposeAlphaChannel(b);
    }
};
using BitMapPtr = std::unique_ptr<BitMap, BitMapDeleter>;

// Sets the pixel format of new platform stores for one scope.
struct PixelFormatScope {
    explicit PixelFormatScope(int format) { OsSetDisplayPixelFormat(format); }
    ~PixelFormatScope() { OsSetDisplayPixelFormat(-1); }
};

// Forces the portable kernel rows (or the AVX2 rows without their AVX-512 ones) for one scope
// when asked, so that every path is tested.
struct KernelPathScope {
    explicit KernelPathScope(bool portable, bool avx2Only = false)
    {
        ForcePortableKernels(portable);
        LimitKernelsToAvx2(avx2Only);
    }
    ~KernelPathScope()
    {
        ForcePortableKernels(false);
        LimitKernelsToAvx2(false);
    }
    KernelPathScope(const KernelPathScope &) = delete;
    KernelPathScope &operator=(const KernelPathScope &) = delete;
};

// A colour bitmap filled from ARGB words, row by row.
inline BitMapPtr MakeBitMap(int width, int height, const std::vector<uint32_t> &argb = {})
{
    BitMapPtr b(NewBitMap(width, height, 0, nullptr));
    if (b && !argb.empty()) WriteARGBToBitMap(argb.data(), 0, 0, width * 4, b.get(), 0, 0, width, height);
    return b;
}

inline BitMapPtr MakeFilled(int width, int height, uint32_t argb)
{
    return MakeBitMap(width, height, std::vector<uint32_t>(size_t(width) * height, argb));
}

// The raw pixel word at (x, y) of a 2- or 4-byte bitmap.
inline uint32_t RawPixel(BitMap *b, int x, int y)
{
    BitMapLock lock{};
    EXPECT_TRUE(LockBitMapPixels(b, BMLOCK_READ, &lock));
    auto *p = static_cast<uint8_t *>(lock.pixels) + (int64_t{y} * lock.rowLength + x) * lock.bytesPerPixel;
    uint32_t v =
        lock.bytesPerPixel == 4 ? *reinterpret_cast<uint32_t *>(p) : *reinterpret_cast<uint16_t *>(p);
    UnlockBitMapPixels(&lock);
    return v;
}

inline uint8_t *PlaneBytes(BitMap *plane)
{
    return reinterpret_cast<uint8_t *>(
        QueryBitMapAttr(plane, plane->kind == BITMAP_MASK ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
}

inline int PlaneBpr(BitMap *plane)
{
    return static_cast<int>(
        QueryBitMapAttr(plane, plane->kind == BITMAP_MASK ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
}

inline bool Bit(BitMap *mask, int x, int y)
{
    return MaskBit(PlaneBytes(mask) + int64_t{y} * PlaneBpr(mask), x);
}

inline uint8_t &AlphaAt(BitMap *alpha, int x, int y)
{
    return PlaneBytes(alpha)[int64_t{y} * PlaneBpr(alpha) + x];
}
