// The pixel filters against OpenCV in the same run, on a 1920 x 1080 ARGB image (one thread):
// the Gaussian blur of radius 10 beside cv::GaussianBlur with the same 21-tap kernel width and
// sigma, and the colour and square-kernel filters for their cost per pixel. Ours and the peer
// run alternately in rounds; the table at the end gives the median ratio of our time to the
// peer's with its range over the rounds, and the nanoseconds per pixel.
#include "peer_rounds.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/filters/filters.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr int W = 1920, H = 1080;
constexpr double kRadius = 10, kSigma = 3;

// A photo-like image (smooth gradients with some texture), kept to refill the working copy.
struct Images {
    BitMap *bitmap;
    uint32_t *pixels;
    int row;
    std::vector<uint32_t> original;
    Images()
    {
        bitmap = NewBitMap(W, H, 0, nullptr);
        BitMapLock lock{};
        LockBitMapPixels(bitmap, 0, &lock);
        pixels = static_cast<uint32_t *>(lock.pixels);
        row = lock.rowLength;
        original.resize(size_t(row) * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint32_t r = (x * 255 / W + (x * y % 7)) & 0xFF, g = (y * 255 / H + (x % 5)) & 0xFF,
                         b = ((x + y) * 255 / (W + H)) & 0xFF;
                original[size_t(y) * row + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
            }
        Restore();
    }
    void Restore() { std::memcpy(pixels, original.data(), original.size() * 4); }
};

Images &Shared()
{
    static Images images;
    return images;
}

void BlurOurs(benchmark::State &state)
{
    Images &m = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        m.Restore();
        state.ResumeTiming();
        ConvolveBitMap(CONVOLVE_BLUR, m.bitmap, nullptr, W, H, kRadius, kSigma, nullptr);
    }
}

void BlurOpenCV(benchmark::State &state)
{
    Images &m = Shared();
    cv::Mat source(H, W, CV_8UC4, m.original.data(), size_t(m.row) * 4), out;
    int k = KernelWidth1D(kRadius, kSigma);
    for (auto _ : state) {
        cv::GaussianBlur(source, out, cv::Size(k, k), kSigma, kSigma, cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
}

template <class F> void Filter(benchmark::State &state, F f)
{
    Images &m = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        m.Restore();
        state.ResumeTiming();
        f(m.bitmap);
    }
}

} // namespace

int main(int argc, char **argv)
{
    cv::setNumThreads(1);
    PeerRounds rounds;
    rounds.Add("blur_r10/ours", BlurOurs);
    rounds.Add("blur_r10/opencv", BlurOpenCV);
    rounds.Add("grey/ours",
               [](benchmark::State &s) { Filter(s, [](BitMap *b) { GrayBitMap(b, W, H, 0, nullptr); }); });
    rounds.Add("modulate/ours", [](benchmark::State &s) {
        Filter(s, [](BitMap *b) { ModulateBitMap(b, W, H, 1.1, 0.9, 1.2); });
    });
    rounds.Add("sharpen_r1/ours", [](benchmark::State &s) {
        Filter(s, [](BitMap *b) { ConvolveBitMap(CONVOLVE_SHARPEN, b, nullptr, W, H, 1, 1, nullptr); });
    });
    rounds.Add("oil_paint_r1/ours",
               [](benchmark::State &s) { Filter(s, [](BitMap *b) { OilPaintBitMap(b, W, H, 1); }); });
    if (!rounds.Run(&argc, argv)) return 0;

    std::printf("\nTime per run (ms, medians over the rounds), ratio = ours / peer: median (range)\n"
                "%-18s %10s %-18s %10s %7s %13s %6s\n",
                "case", "ours", "peer", "peer", "ratio", "range", "goal");
    PeerRounds::Figures f;
    if (rounds.Compare("blur_r10/ours", "blur_r10/opencv", &f))
        std::printf("%-18s %10.3f %-18s %10.3f %7.2f %6.2f-%-6.2f %6.2f\n", "blur_r10/ours", f.ours,
                    "blur_r10/opencv", f.peer, f.ratio, f.lowest, f.highest, 1.5);
    std::printf("\nns per pixel (1920 x 1080, medians over the rounds)\n");
    for (const char *name : {"blur_r10/ours", "blur_r10/opencv", "grey/ours", "modulate/ours",
                             "sharpen_r1/ours", "oil_paint_r1/ours"})
        std::printf("%-18s %8.2f\n", name, PeerRounds::Median(rounds.Times(name)) * 1e6 / (double(W) * H));
    return 0;
}
