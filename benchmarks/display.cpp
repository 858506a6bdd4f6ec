// Presenting frames into a window on an X server (Xvfb started here when none is named):
// a full 1920 x 1080 frame beside SDL_UpdateWindowSurface of the same frame, a 10% dirty
// region beside the full frame, a double-buffered loop that fills the back buffer and flips
// beside a plain SDL2 loop that fills the window surface and updates it, and the pump's cost
// on a script line when nothing is due beside one monotonic clock read. The table at the end
// gives the ratios.
#include "display/display_object.h"
#include "display/double_buffer/double_buffer.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "objects/bgpic.h"
#include "kernel/events/event_queue.h"
#include "platform/os.h"
#include "platform/linux/window_shell.h"
#include "platform/os_types.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <time.h>
#include <unistd.h>

namespace
{

constexpr int W = 1920, H = 1080;

DisplayObject Display{};
SDL_Window *PeerWindow = nullptr;
SDL_Surface *PeerFrame = nullptr;
std::map<std::string, double> Times; // nanoseconds per iteration

OsDisplayData *Data()
{
    return static_cast<OsDisplayData *>(Display.windowHandle);
}

bool Open()
{
    if (InitEventQueue() != 0 || OsCheckSystem() != 0 || OsInitApplication() != 0) return false;
    Display.x = 0;
    Display.y = 0;
    Display.width = W;
    Display.height = H;
    Display.modeOptions.displayMode = DISPMODE_WINDOWED;
    Display.outputType = 21;
    std::strcpy(Display.title, "bench");
    if (OsCreateDisplayData(nullptr, &Display) != 0 || OsOpenWindow(&Display, 1, nullptr, nullptr) != 0)
        return false;
    SDL_Surface *store = Data()->backStore;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(store->pixels) + y * store->pitch)[x] =
                0xFF000000u | static_cast<uint32_t>(x * 7 + y * 13);
    BitMap *picture = NewBitMap(W, H, 0, nullptr);
    static int handle;
    if (!picture || NewBGPicRecord(ObjectId{0, &handle}, IMAGETYPE_RASTER, W, H, W, nullptr, picture, nullptr,
                                   -1, nullptr, nullptr, nullptr, &Display.bgpic) != 0)
        return false;
    PeerWindow = SDL_CreateWindow("peer", 0, 0, W, H, 0);
    PeerFrame = SDL_ConvertSurfaceFormat(store, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!PeerWindow || !PeerFrame) return false;
    // Both windows get their frame buffers before anything is timed.
    for (int i = 0; i < 3; i++) {
        SDL_Surface *screen = SDL_GetWindowSurface(PeerWindow);
        SDL_BlitSurface(PeerFrame, nullptr, screen, nullptr);
        SDL_UpdateWindowSurface(PeerWindow);
        OsMarkDirty(Data(), 0, 0, W, H);
        OsFlushDisplay(&Display);
    }
    return true;
}

void Record(benchmark::State &state, const char *name)
{
    state.SetItemsProcessed(state.iterations());
    Times[name] = 0; // filled from the reporter
}

void BM_PresentFullFrame(benchmark::State &state)
{
    for (auto _ : state) {
        OsWindowFillRect(&Display, 0, 0, 1, 1, 0x123456, 0);
        OsMarkDirty(Data(), 0, 0, W, H);
        OsFlushDisplay(&Display);
    }
    Record(state, "present full frame");
}

void BM_PeerUpdateWindowSurface(benchmark::State &state)
{
    for (auto _ : state) {
        SDL_Surface *screen = SDL_GetWindowSurface(PeerWindow);
        SDL_BlitSurface(PeerFrame, nullptr, screen, nullptr);
        SDL_UpdateWindowSurface(PeerWindow);
    }
    Record(state, "SDL_UpdateWindowSurface");
}

// The colour of frame n: a new one every frame, so nothing can be skipped.
uint32_t FrameColour(int64_t n)
{
    return 0xFF000000u | static_cast<uint32_t>((n * 0x0A0B0C) & 0xFFFFFF);
}

void BM_DoubleBufferFillFlip(benchmark::State &state)
{
    if (BeginDoubleBufferImpl(nullptr, &Display, 0) != 0) {
        state.SkipWithError("BeginDoubleBuffer failed");
        return;
    }
    int64_t frame = 0;
    for (auto _ : state) {
        FillBitMapRect(Display.backBuffer, 0, 0, W, H, FrameColour(frame++));
        Display.dirtyRects.count = Display.dirtyRects.capacity; // the fill covers everything
        FlipImpl(nullptr, &Display, 0);
    }
    EndDoubleBufferImpl(nullptr, &Display);
    Record(state, "double-buffered fill and flip");
}

void BM_PeerFillUpdateWindowSurface(benchmark::State &state)
{
    int64_t frame = 0;
    for (auto _ : state) {
        SDL_Surface *screen = SDL_GetWindowSurface(PeerWindow);
        SDL_FillRect(screen, nullptr, FrameColour(frame++));
        SDL_UpdateWindowSurface(PeerWindow);
    }
    Record(state, "SDL fill and UpdateWindowSurface");
}

void BM_PresentTenthDirty(benchmark::State &state)
{
    for (auto _ : state) {
        OsMarkDirty(Data(), 0, 0, W, H / 10);
        OsFlushDisplay(&Display);
    }
    Record(state, "present 10% dirty");
}

void BM_PumpNotDue(benchmark::State &state)
{
    int error = 0;
    OsPumpEvents(nullptr, &error);
    for (auto _ : state)
        benchmark::DoNotOptimize(OsPumpEvents(nullptr, &error));
    Record(state, "pump, nothing due");
}

void BM_PeerClockRead(benchmark::State &state)
{
    for (auto _ : state) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        benchmark::DoNotOptimize(now);
    }
    Record(state, "clock_gettime(MONOTONIC)");
}

class Reporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            std::string name = run.benchmark_name();
            double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (name.find("PresentFullFrame") != std::string::npos) Times["present full frame"] = ns;
            if (name.find("PeerUpdateWindowSurface") != std::string::npos)
                Times["SDL_UpdateWindowSurface"] = ns;
            if (name.find("DoubleBufferFillFlip") != std::string::npos)
                Times["double-buffered fill and flip"] = ns;
            if (name.find("PeerFillUpdateWindowSurface") != std::string::npos)
                Times["SDL fill and UpdateWindowSurface"] = ns;
            if (name.find("PresentTenthDirty") != std::string::npos) Times["present 10% dirty"] = ns;
            if (name.find("PumpNotDue") != std::string::npos) Times["pump, nothing due"] = ns;
            if (name.find("PeerClockRead") != std::string::npos) Times["clock_gettime(MONOTONIC)"] = ns;
        }
    }
};

} // namespace

BENCHMARK(BM_PresentFullFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PeerUpdateWindowSurface)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DoubleBufferFillFlip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PeerFillUpdateWindowSurface)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PresentTenthDirty)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PumpNotDue)->UseRealTime();
BENCHMARK(BM_PeerClockRead)->UseRealTime();

int main(int argc, char **argv)
{
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (!std::getenv("DISPLAY") && !std::getenv("VX_BENCH_XVFB") && (!driver || !*driver)) {
        // No server named: run again inside a new Xvfb of the frame's size.
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 1;
        self[n] = 0;
        std::string command =
            "VX_BENCH_XVFB=1 xvfb-run -a -s '-noreset -screen 0 1920x1080x24' '" + std::string(self) + "'";
        for (int i = 1; i < argc; i++)
            command += std::string(" '") + argv[i] + "'";
        return std::system(command.c_str()) == 0 ? 0 : 1;
    }
    if (!Open()) {
        std::printf("bench display: no window could be opened (%s)\n", SDL_GetError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto at = [](const char *name) { return Times.count(name) ? Times[name] : 0.0; };
    double full = at("present full frame"), peer = at("SDL_UpdateWindowSurface"),
           tenth = at("present 10% dirty");
    double pump = at("pump, nothing due"), clock = at("clock_gettime(MONOTONIC)");
    std::printf("\n%-40s %12s %12s %8s\n", "case", "ours", "peer", "ratio");
    if (full > 0 && peer > 0)
        std::printf("%-40s %9.0f fps %9.0f fps %8.2f\n", "full frame vs SDL_UpdateWindowSurface", 1e9 / full,
                    1e9 / peer, full / peer);
    double flip = at("double-buffered fill and flip"), peerFlip = at("SDL fill and UpdateWindowSurface");
    if (flip > 0 && peerFlip > 0)
        std::printf("%-40s %9.0f fps %9.0f fps %8.2f\n", "fill+Flip vs SDL fill+UpdateWindowSurface",
                    1e9 / flip, 1e9 / peerFlip, flip / peerFlip);
    if (full > 0 && tenth > 0)
        std::printf("%-40s %9.0f us %9.0f us %8.2f\n", "10% dirty vs full frame", tenth / 1e3, full / 1e3,
                    tenth / full);
    if (pump > 0 && clock > 0)
        std::printf("%-40s %9.1f ns %9.1f ns %8.2f\n", "pump (nothing due) vs clock read", pump, clock,
                    pump / clock);
    OsShutdown();
    return 0;
}
