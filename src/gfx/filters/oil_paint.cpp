// The oil-paint filter: every pixel takes the most frequent grey level of its neighbourhood,
// as the pixel word that first reached that count.
#include "gfx/filters/filters.h"

#include "common/error_codes.h"
#include "gfx/filters/filter_pixels.h"
#include "gfx/filters/filter_work.h"

#include <algorithm>

using namespace filters;

namespace
{

// Pixel words and their grey levels in a padded copy (edges repeated), then the window scan.
template <class Pixel> ErrorCode OilPaint(const OilPaintJob *job)
{
    int w = job->width, h = job->height;
    // An empty area counts as success and allocates nothing.
    if (w <= 0 || h <= 0 || !job->pixels) return 0;
    double radius = job->radius > 0 ? job->radius : 0;
    int k = KernelWidth2D(radius, 0.5), e = k / 2;
    // A k x k window starting at any pixel of the image stays inside this size, so the scan below
    // needs no edge tests.
    int64_t stride = int64_t{w} + k, rows = int64_t{h} + k;
    WorkBuffer<Pixel> words;
    WorkBuffer<uint8_t> greys;
    // Both copies are had before a pixel is written, so ERR_MEM leaves the image as it was.
    if (rows > kWorkLimit / stride || !words.Allocate(stride * rows) || !greys.Allocate(stride * rows))
        return ERR_MEM;
    auto *pixels = static_cast<Pixel *>(job->pixels);
    for (int64_t i = 0; i < rows; i++) {
        // Clamping repeats the edges: with w 10, k 5 and e 2, padded columns 0 and 1 read source
        // column 0, and columns 12 to 14 read column 9.
        const Pixel *in = pixels + std::clamp<int64_t>(i - e, 0, h - 1) * job->rowLength;
        Pixel *out = words.data() + i * stride;
        uint8_t *grey = greys.data() + i * stride;
        for (int64_t j = 0; j < stride; j++) {
            Pixel p = in[std::clamp<int64_t>(j - e, 0, w - 1)];
            int r, g, b;
            if constexpr (sizeof(Pixel) == 4) {
                uint32_t c = ToWork32(job->pixelFormat, p);
                r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            } else {
                Split16(ToWork16(job->pixelFormat, p), &r, &g, &b);
            }
            // The word stays in the bitmap's own format, so the winner is written back without
            // conversion; only the grey level needs the working order.
            out[j] = p;
            grey[j] = static_cast<uint8_t>(Luma(r, g, b));
        }
    }
    // All bins must be 0 when a window starts; the clearing loop at the end of each pixel restores
    // that.
    uint32_t counts[256] = {};
    for (int i = 0; i < h; i++) {
        Pixel *row = pixels + int64_t{i} * job->rowLength;
        for (int j = 0; j < w; j++) {
            uint32_t best = 0;
            Pixel candidate = 0;
            for (int r = 0; r < k; r++) {
                const uint8_t *grey = greys.data() + (i + r) * stride + j;
                const Pixel *word = words.data() + (i + r) * stride + j;
                // The strict comparison lets the first level to reach a count keep it. Greys 10,
                // 20, 20, 10 choose the third word: 20 reaches 2 first, and the later 10 only
                // ties.
                for (int c = 0; c < k; c++)
                    if (++counts[grey[c]] > best) best = counts[grey[c]], candidate = word[c];
            }
            // Windows read the copies, so results already written do not feed into later pixels.
            row[j] = candidate;
            // Only the bins this window touched are cleared again.
            for (int r = 0; r < k; r++) {
                const uint8_t *grey = greys.data() + (i + r) * stride + j;
                for (int c = 0; c < k; c++)
                    counts[grey[c]] = 0;
            }
        }
    }
    return 0;
}

} // namespace

// The job's pixels must be 4-byte words; the pixel type sets both the row stepping and the
// conversion.
ErrorCode OilPaintPixels32(const OilPaintJob *job)
{
    return OilPaint<uint32_t>(job);
}

ErrorCode OilPaintPixels16(const OilPaintJob *job)
{
    return OilPaint<uint16_t>(job);
}

// With no caller's lock to pass, the bitmap is locked here and unlocked by the destructor on every
// return after a successful lock.
ErrorCode OilPaintBitMap(BitMap *bitmap, int width, int height, double radius)
{
    FilterLock lock(bitmap, nullptr, 0);
    if (!lock.ok()) return ERR_LOCKBMAP;
    // The kernel does no clipping against the bitmap, so the area has to be limited before the job
    // is built.
    lock.Limit(&width, &height);
    BitMapLock *l = lock.get();
    OilPaintJob job{l->pixels, width, height, l->rowLength, l->pixelFormat, radius > 0 ? radius : 0};
    if (l->bytesPerPixel == 4) return OilPaintPixels32(&job);
    if (l->bytesPerPixel == 2) return OilPaintPixels16(&job);
    // Other pixel sizes are left unchanged and reported as success.
    return 0;
}
