// Fuzzes native movies (FFmpeg) through the video engine: the input is opened with the
// "native" loader, then frames are taken by index and by time, out of order, back to the
// start and past the end; every picture handed back must cover the size it reports.
#include "kernel/vfs/vfs.h"
#include "media/video/video_engine.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, data, size);
    const char *name = reinterpret_cast<const char *>(&descriptor);
    VideoHandle *handle = nullptr;
    int width = 0, height = 0, duration = 0, canSeek = 0;
    const PluginInfo *loader = nullptr;
    char temp[16];
    if (VideoEngineOpen(name, "native", "", temp, sizeof temp, &handle, &width, &height, &duration, &canSeek,
                        &loader) == 0) {
        const int64_t count = VideoEngineGetFrameCount(handle);
        const uint8_t steer = size ? data[size - 1] : 0;
        // {mode, frame or milliseconds, accuracy}: index and time, forwards, backwards, past the end.
        const int64_t asks[][3] = {
            {0, 1, 0},
            {0, 0, 0},
            {1, steer * 13, 3},
            {0, count - 1, 0},
            {0, count + 5, 0},
            {1, duration, 2},
            {1, duration + 1000, 1},
            {0, steer % 7, 0},
            {1, 0, 0},
            {0, -1, 0},
            {1, -40, 5},
        };
        for (const auto &ask : asks) {
            const uint32_t *pixels = nullptr;
            int w = 0, h = 0, row = 0;
            if (VideoEngineGetFrame(handle, ask[1], int(ask[0]), int(ask[2]), 0, &pixels, &w, &h, &row) != 0)
                continue;
            if (!pixels || w < 1 || h < 1 || row < w) std::abort();
            // The last pixel of the picture must be there.
            volatile uint32_t last = pixels[int64_t{row} * (h - 1) + w - 1];
            (void)last;
        }
        VideoEngineGetPosition(handle);
        VideoEngineClose(handle);
    }
    ReleaseMemoryFileName(&descriptor);
    return 0;
}
