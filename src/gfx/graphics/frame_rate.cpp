// The FPS limit and the limiter that paces each display's frames on the monotonic clock (or a
// test's clock), and the vertical-blank wait.
#include "gfx/graphics/frame_rate.h"
#include "display/adapter/display_backend.h"

#include "display/adapter/display_routing.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "platform/time_console.h"
#include "platform/window_drawing.h"

#include <chrono>
#include <unordered_map>

namespace
{

// Paces frames by remembering when each display last showed one and sleeping for what is left of
// the frame time. LimitFrameRate reads and sleeps through the replaceable Clock, so a test can
// drive it without real time passing. The limit is shared by all displays, while the times are
// kept per display.
int64_t MonotonicMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const FrameClock kSystemClock = {MonotonicMicroseconds, OsDelay};
FrameClock Clock = kSystemClock;

int FpsLimit = kDefaultFpsLimit;

// Per display, when its last frame was shown.
std::unordered_map<const DisplayObject *, int64_t> &LastFrames()
{
    static std::unordered_map<const DisplayObject *, int64_t> times;
    return times;
}

} // namespace

void SetFpsLimit(int fps)
{
    // Keeps FpsLimit above 0, which LimitFrameRate relies on when it divides by it.
    FpsLimit = fps > 0 ? fps : kDefaultFpsLimit;
}

int GetFpsLimit()
{
    return FpsLimit;
}

int64_t FrameClockNow()
{
    return Clock.nowMicroseconds();
}

void SetFrameClock(const FrameClock *clock)
{
    Clock = clock ? *clock : kSystemClock;
}

void ForgetFrameTime(const DisplayObject *display)
{
    // The map is keyed by address, so a stale entry could be taken for a new display allocated at
    // the same place.
    LastFrames().erase(display);
}

void ResetFrameRate()
{
    LastFrames().clear();
    FpsLimit = kDefaultFpsLimit;
}

void LimitFrameRate(VmState *, DisplayObject *display, int force)
{
    if (!display || (!force && display->state != DISPSTATE_OPEN)) return;
    DisplayBack().flush(display);
    int64_t now = Clock.nowMicroseconds();
    auto &times = LastFrames();
    auto last = times.find(display);
    if (last != times.end()) {
        int64_t elapsed = now - last->second;
        int64_t frame = 1000000 / FpsLimit;
        // At 60 fps a frame is 16666 microseconds; with 10000 elapsed, the remaining 6666 become a
        // 6 ms sleep. A negative elapsed time, possible after the clock was swapped, skips the
        // wait.
        if (elapsed >= 0 && elapsed < 1000000 && elapsed < frame) {
            Clock.delayMilliseconds(static_cast<int>((frame - elapsed) / 1000));
            // Read again so that the stored time includes the sleep; otherwise the next frame
            // would count it as elapsed.
            now = Clock.nowMicroseconds();
        }
    }
    times[display] = now;
}

ErrorCode WaitVerticalBlank(VmState *state, int n)
{
    // Without a current display there is nothing to wait for, and that counts as success.
    if (!CurrentDisplay) return 0;
    return DisplayVWait(state, CurrentDisplay, n);
}
