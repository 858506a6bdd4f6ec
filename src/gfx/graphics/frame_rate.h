// Frame pacing of the graphics library: the FPS limit, the frame-rate limiter that the
// display code calls after each shown frame, and the vertical-blank wait.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct DisplayObject;
struct VmState;

constexpr int kDefaultFpsLimit = 60;

// The limit becomes fps, or the default when fps is not above 0.
void SetFpsLimit(int fps);
int GetFpsLimit();

// Sleeps the rest of the frame time so that at most the limit is shown per second; nothing
// for a display that is not open unless forced. Measured on a monotonic clock, so a step
// of the wall clock neither stretches nor skips a frame.
void LimitFrameRate(VmState *state, DisplayObject *display, int force);

// The vertical-blank wait of the current display (n is handed to the adapter).
ErrorCode WaitVerticalBlank(VmState *state, int n);

// The clock LimitFrameRate reads and the sleep it takes; tests put their own in place.
struct FrameClock {
    int64_t (*nowMicroseconds)();
    void (*delayMilliseconds)(int milliseconds);
};
// Null restores the monotonic clock and OsDelay.
void SetFrameClock(const FrameClock *clock);
// The frame clock's time in microseconds (monotonic unless a test put its own in place).
int64_t FrameClockNow();
// Forgets the last frame time of a display (it goes away).
void ForgetFrameTime(const DisplayObject *display);
// Forgets every display's frame time and the limit a script set (the player shuts down).
void ResetFrameRate();
