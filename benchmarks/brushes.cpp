// Brushes against peers in the same run (one thread): ScaleBrush of a 1920 x 1080 brush to
// 1280 x 720, smooth, beside OpenCV's cv::resize (INTER_LINEAR) of the same pixels; and a
// modifying GetBrush (the copy-on-write check) of a brush while 10,000 layers show other
// brushes, beside the same lookup without layers; and DisplayBrush of a 128 x 128 brush with
// an alpha channel on a display without layers, at changing places of a 640 x 480 picture,
// beside SDL_BlitSurface blending the same pixels onto a surface of the same size; RotateBrush
// by 30 degrees, smooth, FlipBrush and CropBrush of the 1920 x 1080 brush beside
// cv::warpAffine (INTER_LINEAR), cv::flip and a cv::Mat region copy that replaces the picture. Ours and the
// peer run alternately in rounds; the table gives medians, the ratio ours / peer and its range over the
// rounds. Last, BrushToRGBArray and RGBArrayToBrush of a 1000 x 1000 brush from a script beside lua5.1
// filling and reading a table of 10^6 numbers (CPU time, one run per round).
#include "lua_peer.h"
#include "peer_rounds.h"

#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/transform/draw_tags.h"
#include "gfx/transform/matrix.h"
#include "gfx/transform/transform.h"
#include "kernel/errors/errors.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_commands.h"
#include "objects/brush/brush_ops.h"
#include "objects/layer/layer_records.h"
#include "objects/output/output_selection.h"
#include "vm/api.h"
#include "vxasm/vxasm.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{

constexpr int W = 1920, H = 1080, NewW = 1280, NewH = 720;

std::vector<uint32_t> &Photo()
{
    static std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> p(size_t(W) * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint32_t r = (x * 255 / W + (x * y % 7)) & 0xFF, g = (y * 255 / H + (x % 5)) & 0xFF,
                         b = ((x + y) * 255 / (W + H)) & 0xFF;
                p[size_t(y) * W + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
            }
        return p;
    }();
    return pixels;
}

// The photo as brush 1.
BrushRecord *NewPhotoBrush()
{
    BitMap *bitmap = nullptr;
    NewBitMapFromARGB(Photo().data(), -1, W, H, W, nullptr, 0, nullptr, &bitmap, nullptr, nullptr);
    ObjectId id{1, nullptr};
    BrushRecord *brush = nullptr;
    NewBrushRecord(&id, 0, W, H, W, 0, nullptr, bitmap, -1, nullptr, nullptr, nullptr, &brush);
    return brush;
}

// The same inside the loop, outside the timing.
BrushRecord *PhotoBrush(benchmark::State &state)
{
    state.PauseTiming();
    BrushRecord *brush = NewPhotoBrush();
    state.ResumeTiming();
    return brush;
}

void FreePhotoBrush(benchmark::State &state)
{
    state.PauseTiming();
    FreeBrushById(nullptr, ObjectId{1, nullptr});
    state.ResumeTiming();
}

// A fresh 1920 x 1080 brush each time (scaling replaces its planes), made outside the timing.
void ScaleOurs(benchmark::State &state)
{
    for (auto _ : state) {
        BrushRecord *brush = PhotoBrush(state);
        benchmark::DoNotOptimize(ScaleBrushRecord(nullptr, brush, NewW, NewH, 1));
        FreePhotoBrush(state);
    }
}

void ScaleOpenCV(benchmark::State &state)
{
    cv::Mat source(H, W, CV_8UC4, Photo().data()), out;
    for (auto _ : state) {
        cv::resize(source, out, cv::Size(NewW, NewH), 0, 0, cv::INTER_LINEAR);
        benchmark::ClobberMemory();
    }
}

// A display with layers whose picture holds count layers, each showing brush 2.
struct LayeredDisplay {
    DisplayObject display{};
    explicit LayeredDisplay(int count)
    {
        display.width = W, display.height = H;
        display.outputType = OUTPUT_DISPLAY;
        display.layersOn = 1;
        static int handle;
        NewBGPicRecord(ObjectId{0, &handle}, IMAGETYPE_RASTER, 64, 64, 64, nullptr,
                       NewBitMap(64, 64, 0, nullptr), nullptr, -1, nullptr, nullptr, nullptr, &display.bgpic);
        CurrentDisplay = &display;
        const ObjectId shown{2, nullptr};
        for (int i = 0; i < count; i++)
            AddImageLayer(nullptr, OBJ_BRUSH, &shown, 0, 0, i % 60, i % 60, 1, 1, nullptr, nullptr, nullptr,
                          nullptr, nullptr, -1, 0, nullptr);
    }
    ~LayeredDisplay()
    {
        FreeAllLayers(nullptr, display.bgpic, 0, 0);
        FreeBGPicRecord(nullptr, ObjectId{0, display.bgpic->header.handle}, display.bgpic);
        CurrentDisplay = nullptr;
    }
};

void Lookup(benchmark::State &state, int layers)
{
    ObjectId one{1, nullptr}, two{2, nullptr};
    NewBrush(&one, 8, 8, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    NewBrush(&two, 1, 1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    {
        LayeredDisplay display(layers);
        for (auto _ : state) {
            BrushRecord *found = nullptr;
            benchmark::DoNotOptimize(GetBrush(nullptr, one, &found, OBJLOOKUP_MODIFY));
            benchmark::DoNotOptimize(found);
        }
    }
    FreeAllBrushes(nullptr);
}

// The DisplayBrush case: picture size, brush side, draws before the places repeat.
constexpr int PW = 640, PH = 480, S = 128, Draws = 10000;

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
    return (i * 37) % (PW - S);
}
int DrawY(int i)
{
    return (i * 23) % (PH - S);
}

std::vector<uint32_t> BrushPixels()
{
    std::vector<uint32_t> argb(size_t(S) * S);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++)
            argb[size_t(y) * S + x] = BrushPixel(x, y);
    return argb;
}

void DisplayOurs(benchmark::State &state)
{
    InitDrawTagDefaults();
    auto *display = new DisplayObject{};
    display->width = PW, display->height = PH;
    display->scaleX = display->scaleY = 1.0;
    display->outputType = OUTPUT_DISPLAY;
    // The window is not shown: the draws stop at the display's background bitmap.
    display->refreshBatch = 1;
    std::vector<uint32_t> pixels(size_t(PW) * PH);
    for (int y = 0; y < PH; y++)
        for (int x = 0; x < PW; x++)
            pixels[size_t(y) * PW + x] = BackgroundAt(x, y);
    BitMap *picture = NewBitMap(PW, PH, 0, nullptr);
    WriteARGBToBitMap(pixels.data(), 0, 0, PW * 4, picture, 0, 0, PW, PH);
    static int handle;
    NewBGPicRecord(ObjectId{0, &handle}, IMAGETYPE_RASTER, PW, PH, PW, nullptr, picture, nullptr, -1, nullptr,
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
    DisplayImageObject(nullptr, {.kind = OBJ_BRUSH, .id = id});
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
        benchmark::DoNotOptimize(
            DisplayImageObject(nullptr, {.kind = OBJ_BRUSH, .id = id, .x = DrawX(i), .y = DrawY(i)}));
        i = (i + 1) % Draws;
    }
    FreeBrushIfUnused(nullptr, id, 0);
    FreeBGPicRecord(nullptr, ObjectId{0, display->bgpic->header.handle}, display->bgpic);
    DisposeBitMap(display->backgroundBitMap);
    DisposeBitMap(display->compositionBitMap);
    CurrentDisplay = nullptr;
    delete display;
}

void DisplaySdl(benchmark::State &state)
{
    std::vector<uint32_t> target(size_t(PW) * PH);
    for (int y = 0; y < PH; y++)
        for (int x = 0; x < PW; x++)
            target[size_t(y) * PW + x] = BackgroundAt(x, y);
    std::vector<uint32_t> argb = BrushPixels();
    SDL_Surface *dst =
        SDL_CreateRGBSurfaceWithFormatFrom(target.data(), PW, PH, 32, PW * 4, SDL_PIXELFORMAT_ARGB8888);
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

constexpr double Angle = 30;

void RotateOurs(benchmark::State &state)
{
    for (auto _ : state) {
        BrushRecord *brush = PhotoBrush(state);
        TransformMatrix m{};
        MakeTransformMatrix(&m, 0, 0, W, H, 1, 1, Angle);
        benchmark::DoNotOptimize(TransformBrushRecord(nullptr, brush, &m, 1));
        FreePhotoBrush(state);
    }
}

void RotateOpenCV(benchmark::State &state)
{
    cv::Mat source(H, W, CV_8UC4, Photo().data()), out;
    const double radians = Angle * M_PI / 180, c = std::fabs(std::cos(radians)),
                 s = std::fabs(std::sin(radians));
    const int outW = int(std::ceil(W * c + H * s)), outH = int(std::ceil(W * s + H * c));
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(W / 2.0f, H / 2.0f), Angle, 1.0);
    m.at<double>(0, 2) += (outW - W) / 2.0;
    m.at<double>(1, 2) += (outH - H) / 2.0;
    for (auto _ : state) {
        cv::warpAffine(source, out, m, cv::Size(outW, outH), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::ClobberMemory();
    }
}

void FlipOurs(benchmark::State &state)
{
    BrushRecord *brush = NewPhotoBrush();
    int mode = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FlipBitMap(brush->bitmap, brush->mask, brush->alpha, W, H, mode));
        mode ^= 1;
    }
    FreeBrushById(nullptr, ObjectId{1, nullptr});
}

void FlipOpenCV(benchmark::State &state)
{
    cv::Mat source(H, W, CV_8UC4, Photo().data()), out;
    int mode = 0;
    for (auto _ : state) {
        // In place, as FlipBrush works: 0 top to bottom, 1 left to right.
        cv::flip(source, source, mode);
        mode ^= 1;
        benchmark::ClobberMemory();
    }
}

constexpr int CropX = 480, CropY = 270, CropW = 960, CropH = 540;

void CropOurs(benchmark::State &state)
{
    for (auto _ : state) {
        BrushRecord *brush = PhotoBrush(state);
        benchmark::DoNotOptimize(CropBrushRecord(brush, CropX, CropY, CropW, CropH));
        FreePhotoBrush(state);
    }
}

// The peer replaces a fresh picture by its part too, so both free the old pixels.
void CropOpenCV(benchmark::State &state)
{
    cv::Mat source(H, W, CV_8UC4, Photo().data());
    for (auto _ : state) {
        state.PauseTiming();
        cv::Mat picture = source.clone();
        state.ResumeTiming();
        picture = picture(cv::Rect(CropX, CropY, CropW, CropH)).clone();
        benchmark::DoNotOptimize(picture.data);
        state.PauseTiming();
        picture.release();
        state.ResumeTiming();
    }
}

double CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds of one script run of BrushToRGBArray(1) and RGBArrayToBrush(2, t, 1000, 1000),
// or -1.
double ArraysOurs()
{
    InstallKernelVmServices();
    VmState *state = VmOpen();
    if (!state || InitBrushLibrary(state)) return -1;
    ObjectId id{1, nullptr};
    NewBrush(&id, 1000, 1000, 0x123456, 0, 1, 0, 0, 0, 0, nullptr, nullptr);
    const std::vector<uint8_t> chunk = vxasm::Assemble(R"(
    getglobal r0 "brushtorgbarray"
    loadconst r1 1
    call r0 2 2
    getglobal r1 "rgbarraytobrush"
    loadconst r2 2
    move r3 r0
    loadconst r4 1000
    loadconst r5 1000
    loadconst r6 30
    call r1 6 1
    return r0 1
)");
    const double start = CpuNow();
    int error = VmLoadBuffer(state, chunk.data(), chunk.size(), "=bench");
    if (!error) error = lua_pcall(state, 0, 0, 0);
    const double seconds = CpuNow() - start;
    FreeAllBrushes(state);
    VmClose(state);
    return error ? -1 : seconds;
}

const char *const ArraysPeer = R"(
local t0 = os.clock()
local t = {}
for i = 0, 999999 do t[i] = 4279383126 + i end
local s = 0
for i = 0, 999999 do s = s + t[i] end
io.write(os.clock() - t0)
)";

} // namespace

int main(int argc, char **argv)
{
    cv::setNumThreads(1);
    // The smooth step tables are process-wide and grow once: grown before the rounds, as
    // in a running player, so that the first round does not carry them.
    ScaleBrushRecord(nullptr, NewPhotoBrush(), NewW, NewH, 1);
    FreeBrushById(nullptr, ObjectId{1, nullptr});
    PeerRounds rounds;
    rounds.Add("scale/ours", ScaleOurs);
    rounds.Add("scale/opencv", ScaleOpenCV);
    rounds.Add("lookup/10000", [](benchmark::State &s) { Lookup(s, 10000); });
    rounds.Add("lookup/0", [](benchmark::State &s) { Lookup(s, 0); });
    rounds.Add("displaybrush/ours", DisplayOurs);
    rounds.Add("displaybrush/sdl", DisplaySdl);
    rounds.Add("rotate/ours", RotateOurs);
    rounds.Add("rotate/opencv", RotateOpenCV);
    rounds.Add("flip/ours", FlipOurs);
    rounds.Add("flip/opencv", FlipOpenCV);
    rounds.Add("crop/ours", CropOurs);
    rounds.Add("crop/opencv", CropOpenCV);
    if (!rounds.Run(&argc, argv)) return 0;

    std::printf("\nratio = ours / peer: median (range) over the rounds\n"
                "%-14s %12s %-14s %12s %7s %13s %6s\n",
                "case", "ours", "peer", "peer", "ratio", "range", "goal");
    PeerRounds::Figures f;
    if (rounds.Compare("scale/ours", "scale/opencv", &f))
        std::printf("%-14s %9.3f ms %-14s %9.3f ms %7.2f %6.2f-%-6.2f %6.2f\n", "scale/ours", f.ours,
                    "scale/opencv", f.peer, f.ratio, f.lowest, f.highest, 1.2);
    if (rounds.Compare("lookup/10000", "lookup/0", &f))
        std::printf("%-14s %9.1f ns %-14s %9.1f ns %7.2f %6.2f-%-6.2f  < 1 us\n", "lookup/10000",
                    f.ours * 1e6, "lookup/0", f.peer * 1e6, f.ratio, f.lowest, f.highest);
    if (rounds.Compare("displaybrush/ours", "displaybrush/sdl", &f))
        std::printf("%-14s %9.3f us %-14s %9.3f us %7.2f %6.2f-%-6.2f %6.2f\n", "display/ours", f.ours * 1e3,
                    "display/sdl", f.peer * 1e3, f.ratio, f.lowest, f.highest, 1.3);
    const char *const pairs[][2] = {
        {"rotate/ours", "rotate/opencv"}, {"flip/ours", "flip/opencv"}, {"crop/ours", "crop/opencv"}};
    for (const auto &pair : pairs)
        if (rounds.Compare(pair[0], pair[1], &f))
            std::printf("%-14s %9.3f ms %-14s %9.3f ms %7.2f %6.2f-%-6.2f %6.2f\n", pair[0], f.ours, pair[1],
                        f.peer, f.ratio, f.lowest, f.highest, 1.2);

    std::vector<double> ours, peer, ratios;
    for (int round = 0; round < 5; round++) {
        const double a = ArraysOurs(), b = RunLuaSeconds(ArraysPeer);
        if (a <= 0 || b <= 0) break;
        ours.push_back(a), peer.push_back(b), ratios.push_back(a / b);
    }
    if (!ratios.empty())
        std::printf("%-14s %9.3f ms %-14s %9.3f ms %7.2f %6.2f-%-6.2f %6.2f\n", "rgbarrays",
                    PeerRounds::Median(ours) * 1e3, "lua5.1 table", PeerRounds::Median(peer) * 1e3,
                    PeerRounds::Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), 1.5);
    else
        std::printf("rgbarrays: our script or lua5.1 failed\n");
    return 0;
}
