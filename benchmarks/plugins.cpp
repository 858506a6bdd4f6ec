// The plug-in services against peers in the same run (one thread): BltPixels with an alpha
// plane over a 1920 x 1080 ARGB buffer, called through the service table, beside pixman
// compositing the same source through the same plane as an a8 mask (OVER) into the same
// buffer (Mpx/s and the ratio ours / peer in time); then a no-op slot called the way a
// plug-in calls it beside the same function called directly (each round's ratio and range).
#include "peer_rounds.h"

#include "gfx/bitmap/bitmap.h"
#include "platform/files.h"
#include "plugins/plugins.h"
#include "plugins/services.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

constexpr int W = 1920, H = 1080;
constexpr double PIXELS = double(W) * H;

struct BlitBuffers {
    std::vector<uint32_t> source, destination;
    std::vector<uint8_t> alpha;
};

BlitBuffers &Blit()
{
    static BlitBuffers b = [] {
        BlitBuffers m;
        m.source.resize(size_t(W) * H), m.destination.resize(size_t(W) * H), m.alpha.resize(size_t(W) * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const size_t i = size_t(y) * W + size_t(x);
                m.source[i] =
                    0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t((x ^ y) & 255);
                m.destination[i] = 0xFF102030u + uint32_t(x * 7 + y);
                // Every level, so that runs of clear or opaque alpha are rare.
                m.alpha[i] = uint8_t((x * 3 + y * 5) & 255);
            }
        return m;
    }();
    return b;
}

void BltAlphaOurs(benchmark::State &state)
{
    BlitBuffers &b = Blit();
    using Fn = int (*)(void *, const void *, const vxPixelBlit *, void *, const vxTagItem *);
    const auto slot = reinterpret_cast<Fn>(PluginGraphicsServices.BltPixels);
    const vxPixelBlit blit{0, 0, 0, 0, W, H, W, W, PIXFMT_ARGB32, 4, b.alpha.data(), W, nullptr, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(slot(b.destination.data(), b.source.data(), &blit, nullptr, nullptr));
}

void BltAlphaPixman(benchmark::State &state)
{
    BlitBuffers &b = Blit();
    pixman_image_t *source = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, b.source.data(), W * 4);
    pixman_image_t *mask =
        pixman_image_create_bits(PIXMAN_a8, W, H, reinterpret_cast<uint32_t *>(b.alpha.data()), W);
    pixman_image_t *destination =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, b.destination.data(), W * 4);
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, destination, 0, 0, 0, 0, 0, 0, W, H);
    pixman_image_unref(destination);
    pixman_image_unref(mask);
    pixman_image_unref(source);
}

void AddBltRows(PeerRounds &rounds)
{
    rounds.Add("blt_alpha/ours", BltAlphaOurs);
    rounds.Add("blt_alpha/pixman", BltAlphaPixman);
}

void ReportBltRows(const PeerRounds &rounds)
{
    PeerRounds::Figures f;
    if (!rounds.Compare("blt_alpha/ours", "blt_alpha/pixman", &f)) return;
    const std::vector<double> t = rounds.Times("blt_alpha/ours");
    std::printf(
        "\nBltPixels with alpha, 1920x1080, through the table (medians over the rounds):\n"
        "ours %.1f Mpx/s (%.1f-%.1f), pixman OVER %.1f Mpx/s; time ratio ours / pixman %.2f (%.2f-%.2f)\n",
        PIXELS / (f.ours * 1e3), PIXELS / (*std::max_element(t.begin(), t.end()) * 1e3),
        PIXELS / (*std::min_element(t.begin(), t.end()) * 1e3), PIXELS / (f.peer * 1e3), f.ratio, f.lowest,
        f.highest);
}

constexpr int kRounds = 7;
constexpr long kCalls = 100'000'000;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void PrintRange(const char *what, std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    std::printf("  %s: median %.2f, range %.2f to %.2f over %zu rounds\n", what, ratios[ratios.size() / 2],
                ratios.front(), ratios.back(), ratios.size());
}

// The table as a plug-in holds it: a pointer the compiler cannot see through.
const PluginServiceTable *volatile Table = &PluginServices;

// Nanoseconds per call of DirectoryFromLock (it returns its argument) through the table.
double TableCall()
{
    using Fn = void *(*)(void *);
    void *value = &value;
    double start = Now();
    for (long i = 0; i < kCalls; ++i) {
        const PluginServiceTable *table = Table;
        value = reinterpret_cast<Fn>(table->files->DirectoryFromLock)(value);
        benchmark::DoNotOptimize(value);
    }
    return (Now() - start) * 1e9 / kCalls;
}

// The same function called directly.
double DirectCall()
{
    void *value = &value;
    double start = Now();
    for (long i = 0; i < kCalls; ++i) {
        value = OsReturnArgument(value);
        benchmark::DoNotOptimize(value);
    }
    return (Now() - start) * 1e9 / kCalls;
}

void SlotCallRow()
{
    std::printf("no-op slot through the table beside a direct C++ call (%ld calls a round)\n", kCalls);
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double table = TableCall();
        double direct = DirectCall();
        std::printf("  round %d: table %.3f ns, direct %.3f ns, ratio %.2f\n", round + 1, table, direct,
                    table / direct);
        ratios.push_back(table / direct);
    }
    PrintRange("table/direct", ratios);
}

} // namespace

int main(int argc, char **argv)
{
    Blit();
    PeerRounds rounds;
    AddBltRows(rounds);
    if (!rounds.Run(&argc, argv)) return 0;
    ReportBltRows(rounds);
    SlotCallRow();
    return 0;
}
