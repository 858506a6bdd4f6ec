// Presenting frames into a window on an X server (an Xvfb wide enough for two 1920 x 1080
// windows side by side is started here when none is named), beside a plain SDL2 window of the
// same size placed next to ours, so that both are fully visible and the server draws both:
// a full frame presented, a double-buffered fill and Flip beside SDL_FillRect and
// SDL_UpdateWindowSurface, a flip of a tenth of the frame beside the same part filled and
// updated, and the pump's cost on a script line when nothing is due beside one monotonic
// clock read. Ours and the peer alternate in rounds; each case prints the medians and the
// median and range of the per-round ratios ours / peer. Option: --rounds=N (default 15).
#include "display/display_object.h"
#include "display/double_buffer/double_buffer.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "kernel/events/event_queue.h"
#include "objects/bgpic/bgpic.h"
#include "platform/app.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/os_types.h"
#include "platform/startup_hooks.h"
#include "platform/window.h"
#include "platform/window_drawing.h"

#include "whole_runs.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <time.h>
#include <unistd.h>

namespace
{

constexpr int W = 1920, H = 1080;
// The peer's window starts right of ours, with a gap.
constexpr int PeerX = W + 20;

DisplayObject Display{};
SDL_Window *PeerWindow = nullptr;

// The colour of frame n: a new one every frame, so nothing can be skipped.
uint32_t FrameColour(int64_t n)
{
    return 0xFF000000u | static_cast<uint32_t>((n * 0x0A0B0C) & 0xFFFFFF);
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
    BitMap *picture = NewBitMap(W, H, 0, nullptr);
    static int handle;
    if (!picture || NewBGPicRecord(ObjectId{0, &handle}, IMAGETYPE_RASTER, W, H, W, nullptr, picture, nullptr,
                                   -1, nullptr, nullptr, nullptr, &Display.bgpic) != 0)
        return false;
    PeerWindow = SDL_CreateWindow("peer", PeerX, 0, W, H, 0);
    if (!PeerWindow || !SDL_GetWindowSurface(PeerWindow)) return false;
    // Both windows are mapped and have their frame buffers before anything is timed.
    for (int i = 0; i < 3; i++) {
        SDL_FillRect(SDL_GetWindowSurface(PeerWindow), nullptr, FrameColour(i));
        SDL_UpdateWindowSurface(PeerWindow);
        OsWindowFillRect(&Display, 0, 0, W, H, FrameColour(i), 0);
        OsFlushDisplay(&Display);
        SDL_PumpEvents();
    }
    return BeginDoubleBufferImpl(nullptr, &Display, 0) == 0;
}

double Seconds(const std::function<void(int64_t)> &frame, int frames, int64_t *counter)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++)
        frame((*counter)++);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

struct Case {
    const char *name;
    const char *unit; // "ms" per frame or "ns" per call
    int frames;       // per round
    std::function<void(int64_t)> ours, peer;
};

// Alternates the two in rounds (the order flipping every round) after one warm-up round.
void Compare(const Case &c, int rounds)
{
    int64_t counter = 0;
    Seconds(c.ours, c.frames, &counter);
    Seconds(c.peer, c.frames, &counter);
    std::vector<double> ours, peer, ratio;
    for (int r = 0; r < rounds; r++) {
        double a, b;
        if (r % 2) {
            b = Seconds(c.peer, c.frames, &counter);
            a = Seconds(c.ours, c.frames, &counter);
        } else {
            a = Seconds(c.ours, c.frames, &counter);
            b = Seconds(c.peer, c.frames, &counter);
        }
        ours.push_back(a);
        peer.push_back(b);
        ratio.push_back(a / b);
    }
    Spread o = SpreadOf(ours), p = SpreadOf(peer), q = SpreadOf(ratio);
    double scale = std::strcmp(c.unit, "ms") == 0 ? 1e3 : 1e9;
    std::printf("%-44s %9.2f %s %9.2f %s %7.2f [%5.2f-%5.2f]\n", c.name, o.median * scale, c.unit,
                p.median * scale, c.unit, q.median, q.min, q.max);
    std::fflush(stdout);
}

void FlipWhole(int64_t n)
{
    FillBitMapRect(Display.backBuffer, 0, 0, W, H, FrameColour(n));
    Display.dirtyRects.count = Display.dirtyRects.capacity; // the fill covers everything
    FlipImpl(nullptr, &Display, 0);
}

void PeerFillWhole(int64_t n)
{
    SDL_Surface *screen = SDL_GetWindowSurface(PeerWindow);
    SDL_FillRect(screen, nullptr, FrameColour(n));
    SDL_UpdateWindowSurface(PeerWindow);
}

void FlipTenth(int64_t n)
{
    FillBitMapRect(Display.backBuffer, 0, 0, W, H / 10, FrameColour(n));
    Display.dirtyRects.entries[0] = DirtyRect{0, 0, W - 1, H / 10 - 1, 0};
    Display.dirtyRects.count = 1;
    FlipImpl(nullptr, &Display, 0);
}

void PeerFillTenth(int64_t n)
{
    SDL_Surface *screen = SDL_GetWindowSurface(PeerWindow);
    SDL_Rect part{0, 0, W, H / 10};
    SDL_FillRect(screen, &part, FrameColour(n));
    SDL_UpdateWindowSurfaceRects(PeerWindow, &part, 1);
}

void PresentWhole(int64_t)
{
    OsRepaintWindow(&Display);
}

void PeerPresentWhole(int64_t)
{
    SDL_UpdateWindowSurface(PeerWindow);
}

int PumpError = 0;

void PumpNotDue(int64_t)
{
    OsPumpEvents(nullptr, &PumpError);
}

void ClockRead(int64_t)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    asm volatile("" : : "r"(&now) : "memory");
}

} // namespace

int main(int argc, char **argv)
{
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (!std::getenv("DISPLAY") && !std::getenv("VX_BENCH_XVFB") && (!driver || !*driver)) {
        // No server named: run again inside a new Xvfb with room for both windows.
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 1;
        self[n] = 0;
        std::string command =
            "VX_BENCH_XVFB=1 xvfb-run -a -s '-noreset -screen 0 3880x1100x24' '" + std::string(self) + "'";
        for (int i = 1; i < argc; i++)
            command += std::string(" '") + argv[i] + "'";
        return std::system(command.c_str()) == 0 ? 0 : 1;
    }
    int rounds = 15;
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(3, std::atoi(argv[i] + 9));
    if (!Open()) {
        std::printf("bench display: no window could be opened (%s)\n", SDL_GetError());
        return 1;
    }
    std::printf("%d rounds, ours and the peer alternating; both %dx%d windows side by side\n", rounds, W, H);
    std::printf("%-44s %12s %12s %7s %13s\n", "case", "ours", "peer", "ratio", "[range]");
    OsPumpEvents(nullptr, &PumpError);
    Compare({"present a full frame vs SDL_UpdateWindowSurface", "ms", 10, PresentWhole, PeerPresentWhole},
            rounds);
    Compare({"fill+Flip vs SDL_FillRect+UpdateWindowSurface", "ms", 10, FlipWhole, PeerFillWhole}, rounds);
    Compare({"fill+Flip of 10% vs SDL fill+update of 10%", "ms", 10, FlipTenth, PeerFillTenth}, rounds);
    Compare({"pump, nothing due vs clock_gettime(MONOTONIC)", "ns", 200000, PumpNotDue, ClockRead}, rounds);
    EndDoubleBufferImpl(nullptr, &Display);
    OsShutdown();
    return 0;
}
