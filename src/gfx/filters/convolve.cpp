// Convolution: the separable Gaussian blur and the square kernels of emboss, edge and sharpen,
// over colour pixels and alpha channels, and the charcoal filter built from them. Every pass
// reads a copy of the plane with its edges repeated, so the inner loops need no bounds tests
// and each pass sees unfiltered values.
#include "gfx/filters/filters.h"

#include "common/cpu_features.h"
#include "common/error_codes.h"
#include "gfx/filters/blur_rows.h"
#include "gfx/filters/filter_pixels.h"
#include "gfx/filters/filter_work.h"
#include "gfx/kernels/kernel_dispatch.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace filters;

namespace
{

constexpr double kSqrt2Pi = 2.5066282746310002;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInv255 = 0.00392156862745098;
constexpr double kTiny = 1e-10;
// Beyond this the search for the kernel width gives up; no real sigma gets near it.
constexpr int kWidestKernel = 1 << 16;

int WidthFromRadius(double radius)
{
    double k = 2 * std::ceil(radius) + 1;
    return k >= double(INT_MAX) ? INT_MAX : static_cast<int>(k);
}

} // namespace

int KernelWidth1D(double radius, double sigma)
{
    if (radius > 0) return WidthFromRadius(radius);
    if (!(std::fabs(sigma) > kTiny)) return 1;
    double twoS2 = -2 * sigma * sigma, norm = sigma * kSqrt2Pi;
    int k = 5;
    for (; k < kWidestKernel; k += 2) {
        int e = k / 2;
        double sum = 0;
        for (int i = -e; i <= e; i++)
            sum += std::exp(double(i) * i / twoS2) / norm;
        double edge = std::exp(double(e) * e / twoS2) / norm / sum * 255;
        if (static_cast<int>(edge) < 1) break;
    }
    return k - 2;
}

int KernelWidth2D(double radius, double sigma)
{
    if (radius > 0) return WidthFromRadius(radius);
    // The narrowest kernel, which every sigma close to 0 reaches.
    if (!(std::fabs(sigma) > kTiny)) return 3;
    double twoS2 = -2 * sigma * sigma, norm2 = kTwoPi * sigma * sigma, norm = sigma * kSqrt2Pi;
    int k = 5;
    for (; k < kWidestKernel; k += 2) {
        int e = k / 2;
        double sum = 0;
        for (int i = -e; i <= e; i++)
            for (int j = -e; j <= e; j++)
                sum += std::exp((double(i) * i + double(j) * j) / twoS2) / norm2;
        if (std::exp(double(e) * e / twoS2) / norm / sum < kInv255) break;
    }
    return k - 2;
}

namespace
{

// The 1-D blur kernel, three sub-samples per tap, normalised.
void BlurTaps(double *taps, int k, double sigma)
{
    std::fill_n(taps, k, 0.0);
    int half = 3 * k / 2;
    double s18 = 18 * sigma * sigma, norm = sigma * kSqrt2Pi;
    for (int o = -half; o <= half; o++)
        taps[(o + half) / 3] += std::exp(-double(o) * o / s18) / norm;
    double sum = 0;
    for (int t = 0; t < k; t++)
        sum += taps[t];
    for (int t = 0; t < k; t++)
        taps[t] /= sum;
}

// The k x k kernel of emboss, edge or sharpen, row by row.
void SquareTaps(double *taps, int k, int mode, double sigma)
{
    int e = k / 2;
    double s2 = std::fabs(sigma) <= kTiny ? 1.0 : sigma * sigma;
    double sum = 0;
    for (int v = -e; v <= e; v++)
        for (int u = -e; u <= e; u++) {
            double g = std::exp(-(double(u) * u + double(v) * v) / (2 * s2)) / (kTwoPi * s2), tap;
            if (mode == CONVOLVE_EDGE)
                tap = -1;
            else if (mode == CONVOLVE_SHARPEN)
                tap = -g;
            else
                tap = u == -v ? (u < 0 || v < 0 ? -8 : 8) * g : 0;
            taps[(v + e) * k + u + e] = tap;
            sum += tap;
        }
    double &centre = taps[e * k + e];
    if (mode == CONVOLVE_EDGE) {
        centre = double(k) * k - 1;
    } else if (mode == CONVOLVE_SHARPEN) {
        centre = -2 * sum;
    }
    sum = 0;
    for (int i = 0; i < k * k; i++)
        sum += taps[i];
    if (std::fabs(sum) > kTiny)
        for (int i = 0; i < k * k; i++)
            taps[i] /= sum;
}

// The sums of one output row, each accumulated from 0.0 in tap order; the loops run across the
// row so that the pixels' sums go side by side. Built a second time for processors with fused
// multiply-add, which gives the same bits as the library call; the processor check is the C
// library's record, read once (a loader-chosen clone would query the processor at every start).
[[gnu::always_inline]] inline void BlurRowBody(double *acc, const uint8_t *row, const double *taps, int k,
                                               int w)
{
    for (int j = 0; j < w; j++)
        acc[j] = 0.0;
    for (int t = 0; t < k; t++) {
        double tap = taps[t];
        const uint8_t *in = row + t;
        for (int j = 0; j < w; j++)
            acc[j] = std::fma(tap, double(in[j]), acc[j]);
    }
}

[[gnu::always_inline]] inline void BlurColumnBody(double *acc, const uint8_t *base, int64_t stride, int e,
                                                  const double *taps, int k, int w)
{
    for (int j = 0; j < w; j++)
        acc[j] = 0.0;
    for (int t = 0; t < k; t++) {
        double tap = taps[t];
        const uint8_t *in = base + t * stride + e;
        for (int j = 0; j < w; j++)
            acc[j] = std::fma(tap, double(in[j]), acc[j]);
    }
}

[[gnu::always_inline]] inline void SquareRowBody(double *acc, const uint8_t *base, int64_t stride,
                                                 const double *taps, int k, int w)
{
    for (int j = 0; j < w; j++)
        acc[j] = 0.0;
    for (int r = 0; r < k; r++)
        for (int c = 0; c < k; c++) {
            double tap = taps[r * k + c];
            const uint8_t *in = base + r * stride + c;
            for (int j = 0; j < w; j++)
                acc[j] = acc[j] + tap * double(in[j]);
        }
}

__attribute__((target("fma"))) void BlurRowFma(double *acc, const uint8_t *row, const double *taps, int k,
                                               int w)
{
    BlurRowBody(acc, row, taps, k, w);
}

__attribute__((target("fma"))) void BlurColumnFma(double *acc, const uint8_t *base, int64_t stride, int e,
                                                  const double *taps, int k, int w)
{
    BlurColumnBody(acc, base, stride, e, taps, k, w);
}

__attribute__((target("fma"))) void SquareRowFma(double *acc, const uint8_t *base, int64_t stride,
                                                 const double *taps, int k, int w)
{
    SquareRowBody(acc, base, stride, taps, k, w);
}

bool RowsUseFma()
{
    static const bool fma = CpuHasFma();
    return fma;
}

void BlurRow(double *acc, const uint8_t *row, const double *taps, int k, int w)
{
    if (RowsUseFma())
        BlurRowFma(acc, row, taps, k, w);
    else
        BlurRowBody(acc, row, taps, k, w);
}

void BlurColumn(double *acc, const uint8_t *base, int64_t stride, int e, const double *taps, int k, int w)
{
    if (RowsUseFma())
        BlurColumnFma(acc, base, stride, e, taps, k, w);
    else
        BlurColumnBody(acc, base, stride, e, taps, k, w);
}

void SquareRow(double *acc, const uint8_t *base, int64_t stride, const double *taps, int k, int w)
{
    if (RowsUseFma())
        SquareRowFma(acc, base, stride, taps, k, w);
    else
        SquareRowBody(acc, base, stride, taps, k, w);
}

// One pass over the bound plane: every output row from the padded copy, packed back at once.
template <class SumRow> void Pass(ChannelWork &work, int k, int w, int h, SumRow sumRow)
{
    work.Fill(k);
    double *acc = work.Accumulator();
    for (int i = 0; i < h; i++) {
        for (int c = 0; c < work.Channels(); c++) {
            sumRow(c, i, acc);
            uint8_t *out = work.Out(c);
            for (int j = 0; j < w; j++)
                out[j] = static_cast<uint8_t>(Channel(acc[j]));
        }
        work.StoreRow(i);
    }
}

void RunConvolution(ChannelWork &work, int mode, int k, const double *taps, int w, int h)
{
    int e = k / 2;
    int64_t stride = work.Stride();
    if (mode == CONVOLVE_BLUR && work.HasVectorRows()) {
        BlurHorizontalAvx2(work, taps, k);
        BlurVerticalAvx2(work, taps, k);
    } else if (mode == CONVOLVE_BLUR) {
        Pass(work, k, w, h, [&](int c, int i, double *a) { BlurRow(a, work.Row(c, i + e), taps, k, w); });
        Pass(work, k, w, h,
             [&](int c, int i, double *a) { BlurColumn(a, work.Row(c, i), stride, e, taps, k, w); });
    } else {
        Pass(work, k, w, h,
             [&](int c, int i, double *a) { SquareRow(a, work.Row(c, i), stride, taps, k, w); });
    }
}

int WidthFor(const ConvolveJob *job)
{
    switch (job->mode) {
    case CONVOLVE_BLUR:
        return KernelWidth1D(job->radius, job->sigma);
    case CONVOLVE_EDGE:
        return KernelWidth1D(job->radius, 0.5);
    case CONVOLVE_EMBOSS:
    case CONVOLVE_SHARPEN:
        return KernelWidth2D(job->radius, job->sigma);
    default:
        return 0;
    }
}

// Whether the job changes anything, and with which kernel width.
bool Applies(const ConvolveJob *job, int *k)
{
    if (job->width <= 0 || job->height <= 0 || (!job->pixels && !job->alpha)) return false;
    if (job->mode == CONVOLVE_BLUR && !(std::fabs(job->sigma) > kTiny)) return false;
    *k = WidthFor(job);
    if (*k <= 0) return false;
    if (job->mode != CONVOLVE_BLUR && (*k % 2 == 0 || *k > job->width || *k > job->height)) return false;
    return true;
}

bool ConvolvesPixels(const ConvolveJob *job)
{
    return job->pixels && (job->bytesPerPixel == 2 || job->bytesPerPixel == 4);
}

int64_t TapCount(int mode, int k)
{
    return mode == CONVOLVE_BLUR ? k : int64_t{k} * k;
}

// The blur takes the vector passes when its rows of doubles are reserved, which happens only
// where the processor has them.
bool VectorRows(bool blur)
{
    return blur && KernelsUseAvx2();
}

// The work area must hold the job's planes, kernel width and taps.
void ConvolveWithWork(const ConvolveJob *job, int k, ChannelWork &work)
{
    double *taps = work.Taps();
    if (job->mode == CONVOLVE_BLUR)
        BlurTaps(taps, k, job->sigma);
    else
        SquareTaps(taps, k, job->mode, job->sigma);
    if (ConvolvesPixels(job)) {
        work.BindPixels(job->pixels, job->width, job->height, job->rowLength, job->pixelFormat,
                        job->bytesPerPixel);
        RunConvolution(work, job->mode, k, taps, job->width, job->height);
    }
    if (job->alpha) {
        work.BindBytes(job->alpha, job->width, job->height, job->alphaBytesPerRow);
        RunConvolution(work, job->mode, k, taps, job->width, job->height);
    }
}

ConvolveJob JobFor(int mode, const BitMapLock *lock, BitMap *alpha, int width, int height, double radius,
                   double sigma)
{
    ConvolveJob job{};
    if (lock) {
        job.pixels = lock->pixels;
        job.rowLength = lock->rowLength;
        job.pixelFormat = lock->pixelFormat;
        job.bytesPerPixel = lock->bytesPerPixel;
    }
    if (alpha) {
        job.alpha = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
        job.alphaBytesPerRow = static_cast<int32_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
        width = std::min(width, alpha->width);
        height = std::min(height, alpha->height);
    }
    if (lock) {
        width = std::min(width, lock->width);
        height = std::min(height, lock->height);
    }
    job.width = std::max(width, 0);
    job.height = std::max(height, 0);
    job.radius = radius > 0 ? radius : 0;
    job.sigma = job.radius == 0 ? 1.0 : sigma;
    job.mode = mode;
    return job;
}

} // namespace

ErrorCode ConvolvePixels(const ConvolveJob *job)
{
    int k;
    if (!Applies(job, &k)) return 0;
    ChannelWork work;
    const int channels = ConvolvesPixels(job) ? 3 : 1;
    const int64_t taps = TapCount(job->mode, k);
    if (!(VectorRows(job->mode == CONVOLVE_BLUR)
              ? work.ReserveVectorRows(job->width, job->height, k, channels, taps)
              : work.Reserve(job->width, job->height, k, channels, taps)))
        return ERR_MEM;
    ConvolveWithWork(job, k, work);
    return 0;
}

ErrorCode ConvolveBitMap(int mode, BitMap *bitmap, BitMap *alpha, int width, int height, double radius,
                         double sigma, BitMapLock *lock)
{
    if (!bitmap) {
        ConvolveJob job = JobFor(mode, nullptr, alpha, width, height, radius, sigma);
        return ConvolvePixels(&job);
    }
    FilterLock l(bitmap, lock, 0);
    if (!l.ok()) return ERR_LOCKBMAP;
    ConvolveJob job = JobFor(mode, l.get(), alpha, width, height, radius, sigma);
    return ConvolvePixels(&job);
}

ErrorCode CharcoalBitMap(BitMap *bitmap, BitMap *alpha, int width, int height, double radius, double sigma)
{
    FilterLock l(bitmap, nullptr, 0);
    if (!l.ok()) return ERR_LOCKBMAP;
    ConvolveJob edge = JobFor(CONVOLVE_EDGE, l.get(), alpha, width, height, radius, sigma);
    ConvolveJob blur = JobFor(CONVOLVE_BLUR, l.get(), alpha, width, height, radius, sigma);
    // The working memory for both convolutions is had before anything changes, so that a
    // shortage leaves the image as it was.
    int kEdge = 0, kBlur = 0;
    bool doEdge = Applies(&edge, &kEdge), doBlur = Applies(&blur, &kBlur);
    ChannelWork work;
    if (doEdge || doBlur) {
        int k = std::max(doEdge ? kEdge : 1, doBlur ? kBlur : 1);
        int64_t taps = std::max(doEdge ? TapCount(CONVOLVE_EDGE, kEdge) : 1,
                                doBlur ? TapCount(CONVOLVE_BLUR, kBlur) : 1);
        const int channels = ConvolvesPixels(&blur) ? 3 : 1;
        // The vector blur reserves its rows after the padded copy that the edge pass needs.
        const bool vector = VectorRows(doBlur);
        if (doEdge || !vector) {
            if (!work.Reserve(blur.width, blur.height, k, channels, taps)) return ERR_MEM;
        }
        if (vector && !work.ReserveVectorRows(blur.width, blur.height, k, channels, taps)) return ERR_MEM;
    }
    GrayBitMap(bitmap, width, height, 0, l.get());
    if (doEdge) ConvolveWithWork(&edge, kEdge, work);
    if (doBlur) ConvolveWithWork(&blur, kBlur, work);
    NormalizeBitMap(bitmap, width, height, l.get());
    InvertBitMap(bitmap, width, height, l.get());
    return GrayBitMap(bitmap, width, height, 0, l.get());
}
