// Shared by the filter engines: the working pixel orders (0xAARRGGBB and PIXFMT_RGB16 with 8-bit
// channel values), the grey value, channel limiting and the front-ends' lock handling.
#pragma once

#include "common/number_conversions.h"
#include "gfx/bitmap/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace filters
{

inline uint32_t ToWork32(int format, uint32_t pixel)
{
    return format == PIXFMT_ARGB32 ? pixel : Pixel32ToARGB(format, pixel);
}

// The alpha byte of the result is 0.
inline uint32_t FromWork32(int format, int r, int g, int b)
{
    uint32_t argb = (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    return format == PIXFMT_ARGB32 ? argb : ARGBToPixel32(format, argb);
}

inline uint16_t ToWork16(int format, uint16_t pixel)
{
    return format == PIXFMT_RGB16 ? pixel : Pixel16ToRGB16(format, pixel);
}

inline uint16_t FromWork16(int format, uint16_t value)
{
    return format == PIXFMT_RGB16 ? value : RGB16ToPixel16(format, value);
}

// 8-bit values of a PIXFMT_RGB16 word (low bits 0) and back (top 5/6/5 bits kept).
inline void Split16(uint16_t v, int *r, int *g, int *b)
{
    *r = (v >> 11) << 3;
    *g = ((v >> 5) & 63) << 2;
    *b = (v & 31) << 3;
}

inline uint16_t Pack16(int r, int g, int b)
{
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xFF) >> 3));
}

// B*0.114 + (R*0.299 + G*0.587), the sums fused.
inline double Luma(int r, int g, int b)
{
    return std::fma(double(b), 0.114, std::fma(double(r), 0.299, double(g) * 0.587));
}

// Limited to 0..255, then truncated; NaN gives 0.
inline int Channel(double v)
{
    if (!(v > 0.0)) return 0;
    if (v > 255.0) return 255;
    return static_cast<int>(v);
}

// Runs f(r, g, b) on every pixel of the area, in the working order of each pixel size.
template <class F> void MapPixels32(uint32_t *pixels, int width, int height, int rowLength, int format, F f)
{
    for (int i = 0; i < height; i++) {
        uint32_t *row = pixels + int64_t{i} * rowLength;
        for (int j = 0; j < width; j++) {
            uint32_t c = ToWork32(format, row[j]);
            int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            f(r, g, b);
            row[j] = FromWork32(format, r, g, b);
        }
    }
}

template <class F> void MapPixels16(uint16_t *pixels, int width, int height, int rowLength, int format, F f)
{
    for (int i = 0; i < height; i++) {
        uint16_t *row = pixels + int64_t{i} * rowLength;
        for (int j = 0; j < width; j++) {
            int r, g, b;
            Split16(ToWork16(format, row[j]), &r, &g, &b);
            f(r, g, b);
            row[j] = FromWork16(format, Pack16(r, g, b));
        }
    }
}

// A lock that a front-end takes itself, or the caller's lock left alone.
class FilterLock
{
  public:
    FilterLock(BitMap *bitmap, BitMapLock *callerLock, int flags)
    {
        if (callerLock) {
            lock_ = callerLock;
            ok_ = true;
        } else {
            own_ = {};
            ok_ = bitmap && LockBitMapPixels(bitmap, flags, &own_);
            owned_ = ok_;
            lock_ = &own_;
        }
    }
    ~FilterLock()
    {
        if (owned_) UnlockBitMapPixels(&own_);
    }
    FilterLock(const FilterLock &) = delete;
    FilterLock &operator=(const FilterLock &) = delete;
    bool ok() const { return ok_; }
    BitMapLock *get() { return lock_; }
    // The area limited to what the lock holds.
    void Limit(int *width, int *height) const
    {
        *width = std::clamp(*width, 0, std::max(0, lock_->width));
        *height = std::clamp(*height, 0, std::max(0, lock_->height));
    }

  private:
    BitMapLock own_{};
    BitMapLock *lock_ = nullptr;
    bool ok_ = false;
    bool owned_ = false;
};

} // namespace filters
