// One run of the video engine over a native movie: the input is opened with the "native"
// loader, then frames are taken by index and by time, out of order, back to the start and past
// the end; every picture handed back must cover the size it reports.
#pragma once

#include "kernel/vfs/vfs.h"
#include "media/video/video_engine.h"

#include <array>
#include <cstdint>
#include <cstdlib>

struct MovieAsk {
    int64_t mode; // 0: by frame index, 1: by milliseconds
    int64_t at;
    int64_t accuracy;
};

// The grabs of one run, for a movie of count frames and duration milliseconds: index and
// time, forwards, backwards, past the end.
inline std::array<MovieAsk, 11> MovieAsks(int64_t count, int duration, uint8_t steer)
{
    // A movie may report the largest count or duration: the asks past them stop at the
    // largest value, and milliseconds are summed in 64 bits.
    const auto past = [](int64_t value, int64_t step) {
        return value > INT64_MAX - step ? INT64_MAX : value + step;
    };
    return {{
        {0, 1, 0},
        {0, 0, 0},
        {1, steer * 13, 3},
        {0, count > INT64_MIN ? count - 1 : count, 0},
        {0, past(count, 5), 0},
        {1, duration, 2},
        {1, past(duration, 1000), 1},
        {0, steer % 7, 0},
        {1, 0, 0},
        {0, -1, 0},
        {1, -40, 5},
    }};
}

inline void FuzzMovie(const uint8_t *data, size_t size)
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
        const uint8_t steer = size ? data[size - 1] : 0;
        for (const MovieAsk &ask : MovieAsks(VideoEngineGetFrameCount(handle), duration, steer)) {
            const uint32_t *pixels = nullptr;
            int w = 0, h = 0, row = 0;
            if (VideoEngineGetFrame(handle, ask.at, int(ask.mode), int(ask.accuracy), 0, &pixels, &w, &h,
                                    &row) != 0)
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
}
