// The output that plays to nowhere. Its thread renders a period of 512 frames whenever the
// wall clock has caught up with what it rendered, as a device's callback would, and drops
// the frames.
#include "media/audio/silent_output.h"

#include "common/error_codes.h"
#include "platform/threads.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kPeriodFrames = 512;
// Further behind than this (a stalled machine), the clock starts afresh instead of rendering
// the backlog in one burst.
constexpr auto kMaxLag = std::chrono::milliseconds(200);

struct SilentDevice {
    // The engine's lock, held around every render. Taken before control where both are held.
    std::recursive_mutex render;
    std::mutex control; // guards the fields below
    std::condition_variable wake;
    bool quit = false;
    bool paused = false;
    AudioRenderFn renderFn = nullptr;
    OsSystemThread *thread = nullptr;
};
SilentDevice Device;

void *RunSilentDevice(void *)
{
    float frames[2 * kPeriodFrames];
    std::unique_lock<std::mutex> guard(Device.control);
    Clock::time_point start = Clock::now();
    int64_t rendered = 0; // frames since start, kept below a second and a period
    while (!Device.quit) {
        if (Device.paused) {
            Device.wake.wait(guard, [] { return Device.quit || !Device.paused; });
            start = Clock::now();
            rendered = 0;
            continue;
        }
        const Clock::time_point due = start + std::chrono::nanoseconds(rendered * 1000000000 / kRate);
        if (Device.wake.wait_until(guard, due, [] { return Device.quit || Device.paused; })) continue;
        const AudioRenderFn render = Device.renderFn;
        guard.unlock();
        {
            std::lock_guard<std::recursive_mutex> lock(Device.render);
            render(frames, kPeriodFrames);
        }
        guard.lock();
        rendered += kPeriodFrames;
        if (rendered >= kRate) {
            start += std::chrono::seconds(1);
            rendered -= kRate;
        }
        if (Clock::now() - due > kMaxLag) {
            start = Clock::now();
            rendered = 0;
        }
    }
    return nullptr;
}

void SilentResume()
{
    {
        std::lock_guard<std::mutex> guard(Device.control);
        Device.paused = false;
    }
    Device.wake.notify_all();
}

int SilentOpen(AudioRenderFn render, int *rate)
{
    *rate = kRate;
    if (Device.thread) {
        SilentResume();
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(Device.control);
        Device.renderFn = render;
        Device.quit = false;
        Device.paused = false;
    }
    Device.thread = OsStartThread(RunSilentDevice, nullptr, 0);
    return Device.thread ? 0 : ERR_THREAD;
}

void SilentLock()
{
    Device.render.lock();
}

void SilentUnlock()
{
    Device.render.unlock();
}

void SilentPause()
{
    // No render is under way once the pause is set, as with a device.
    std::lock_guard<std::recursive_mutex> lock(Device.render);
    std::lock_guard<std::mutex> guard(Device.control);
    Device.paused = true;
}

void SilentClose()
{
    if (!Device.thread) return;
    {
        std::lock_guard<std::mutex> guard(Device.control);
        Device.quit = true;
    }
    Device.wake.notify_all();
    OsJoinThread(Device.thread);
    Device.thread = nullptr;
}

} // namespace

const AudioOutputOps SilentAudioOutput = {SilentOpen,  SilentLock,   SilentUnlock,
                                          SilentPause, SilentResume, SilentClose};
