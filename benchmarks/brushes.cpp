// Brushes against peers in the same run (one thread). DisplayBrush of a 128 x 128 brush with
// an alpha channel on a display without layers, 10,000 draws at changing places of a
// 640 x 480 picture, beside SDL_BlitSurface blending the same pixels onto a surface of the
// same size. The table at the end gives µs per draw and the ratio ours / SDL (goal: 1.3).
#include "peer_reporter.h"

#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic.h"
#include "objects/brush.h"
#include "objects/output_selection.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace
{

constexpr int W = 640, H = 480, S = 128, Draws = 10000;

uint32_t BrushPixel(int x, int y)
{
    const uint32_t alpha = uint32_t(x * 2 + y) & 0xFF;
    return alpha << 24 | (uint32_t(x * 0x020301 + y * 0x010502) & 0xFFFFFF);
}
uint32_t BackgroundAt(int x, int y)
{
    return 0xFF000000u | uint32_t(x * 2654435761u ^ y * 40503u);
}
// Where draw i goes: spread over the picture, wholly inside it.
int DrawX(int i)
{
    return (i * 37) % (W - S);
}
int DrawY(int i)
{
    return (i * 23) % (H - S);
}

std::vector<uint32_t> BrushPixels()
{
    std::vector<uint32_t> argb(size_t(S) * S);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++)
            argb[size_t(y) * S + x] = BrushPixel(x, y);
    return argb;
}

void Ours(benchmark::State &state)
{
    InitDrawTagDefaults();
    auto *display = new DisplayObject{};
    display->width = W, display->height = H;
    display->scaleX = display->scaleY = 1.0;
    display->outputType = OUTPUT_DISPLAY;
    // The window is not shown: the draws stop at the display's background bitmap.
    display->refreshBatch = 1;
    std::vector<uint32_t> pixels(size_t(W) * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            pixels[size_t(y) * W + x] = BackgroundAt(x, y);
    BitMap *picture = NewBitMap(W, H, 0, nullptr);
    WriteARGBToBitMap(pixels.data(), 0, 0, W * 4, picture, 0, 0, W, H);
    static int handle;
    NewBGPicRecord(ObjectId{0, &handle}, IMAGETYPE_RASTER, W, H, W, nullptr, picture, nullptr, -1, nullptr,
                   nullptr, nullptr, &display->bgpic);
    CurrentDisplay = display;
    AllocDisplayBuffers(display, display->bgpic);

    const std::vector<uint32_t> argb = BrushPixels();
    BitMap *bitmap = NewBitMap(S, S, 0, nullptr);
    WriteARGBToBitMap(argb.data(), 0, 0, S * 4, bitmap, 0, 0, S, S);
    ObjectId id{1, nullptr};
    NewBrushRecord(&id, 0, S, S, S, 0, nullptr, bitmap, -1, nullptr,
                   NewAlphaChannelFromARGB(argb.data(), S, S, S), nullptr, nullptr);
    // One draw first: the brush must reach the background, else nothing is measured.
    DisplayImageObject(nullptr, nullptr, 0, nullptr, OBJ_BRUSH, id, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    BitMapLock lock{};
    bool drawn = false;
    if (LockBitMapPixels(display->backgroundBitMap, BMLOCK_READ, &lock)) {
        drawn =
            (ReadLockedPixelRGB(&lock, S - 1, S - 1) & 0xFFFFFF) != (BackgroundAt(S - 1, S - 1) & 0xFFFFFF);
        UnlockBitMapPixels(&lock);
    }
    if (!drawn) state.SkipWithError("DisplayBrush drew nothing");
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DisplayImageObject(nullptr, nullptr, 0, nullptr, OBJ_BRUSH, id, nullptr, 0,
                                                    0, 0, DrawX(i), DrawY(i), 0, 0, 0, 0, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, 0));
        i = (i + 1) % Draws;
    }
    FreeBrushIfUnused(nullptr, id, 0);
    FreeBGPicRecord(nullptr, ObjectId{0, display->bgpic->header.handle}, display->bgpic);
    DisposeBitMap(display->backgroundBitMap);
    DisposeBitMap(display->compositionBitMap);
    CurrentDisplay = nullptr;
    delete display;
}

void Sdl(benchmark::State &state)
{
    std::vector<uint32_t> target(size_t(W) * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            target[size_t(y) * W + x] = BackgroundAt(x, y);
    std::vector<uint32_t> argb = BrushPixels();
    SDL_Surface *dst =
        SDL_CreateRGBSurfaceWithFormatFrom(target.data(), W, H, 32, W * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface *brush =
        SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), S, S, 32, S * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(brush, SDL_BLENDMODE_BLEND);
    int i = 0;
    for (auto _ : state) {
        SDL_Rect at{DrawX(i), DrawY(i), S, S};
        benchmark::DoNotOptimize(SDL_BlitSurface(brush, nullptr, dst, &at));
        i = (i + 1) % Draws;
    }
    SDL_FreeSurface(brush);
    SDL_FreeSurface(dst);
}

} // namespace

int main(int argc, char **argv)
{
    for (int round = 0; round < 3; round++) {
        const std::string suffix = "/" + std::to_string(round);
        benchmark::RegisterBenchmark(("displaybrush/ours" + suffix).c_str(), Ours)
            ->Iterations(Draws)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("displaybrush/sdl" + suffix).c_str(), Sdl)
            ->Iterations(Draws)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nDisplayBrush of a %dx%d brush with alpha, layers off: us per draw, ratio = ours / SDL "
                "(goal: at most 1.3)\n%-8s %9s %9s %7s\n",
                S, S, "round", "ours", "sdl", "ratio");
    double low = 1e9, high = 0;
    for (int round = 0; round < 3; round++) {
        const std::string suffix = "/" + std::to_string(round);
        auto ours = reporter.times.find("displaybrush/ours" + suffix),
             sdl = reporter.times.find("displaybrush/sdl" + suffix);
        if (ours == reporter.times.end() || sdl == reporter.times.end()) continue;
        const double ratio = ours->second / sdl->second;
        low = std::min(low, ratio), high = std::max(high, ratio);
        std::printf("%-8d %9.3f %9.3f %7.2f\n", round, ours->second, sdl->second, ratio);
    }
    if (high > 0) std::printf("ratio range over the rounds: %.2f .. %.2f\n", low, high);
    return 0;
}
