// Fuzzes the ProTracker module loader and replayer: the input is loaded at an output rate it
// picks, then rendered in blocks as 16-bit and float PCM with position and row jumps between
// them, as the music commands make them; a reload over the same data follows.
#include "media/sound/module/protracker.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The last byte steers: the rate and the jumps. The module is the whole input.
    const uint8_t steer = size ? data[size - 1] : 0;
    static const int rates[] = {48000, 44100, 8000, 1, 384000, 22050, 96000, 11025};
    const int rate = rates[steer & 7];
    const size_t bytes = LoadProTrackerModule(nullptr, data, size, rate);
    if (bytes == 0) return 0;
    if (bytes < sizeof(ModulePlayer)) std::abort();
    // The loader keeps pointers into the data and the invert loop writes it: a copy of its own.
    std::vector<uint8_t> copy(data, data + size);
    auto *player = static_cast<ModulePlayer *>(std::calloc(1, bytes));
    if (!player) return 0;
    if (LoadProTrackerModule(player, copy.data(), copy.size(), rate) != 1) std::abort();

    std::vector<int16_t> pcm(2 * 4096);
    std::vector<float> pcmFloat(2 * 4096);
    for (int block = 0; block < 6; block++) {
        const int frames = 256 << (block % 4);
        if (block & 1)
            RenderModuleFramesFloat(player, pcmFloat.data(), frames);
        else
            RenderModuleFrames(player, pcm.data(), frames);
        // Jumps anywhere, past the song and to rows past the pattern included.
        const uint8_t jump = size > size_t(block + 2) ? data[size - 2 - block] : 0;
        SetModulePosition(player, jump % 160, (jump >> 1) % 70);
        const int position = GetModuleSongPosition(player), row = GetModuleRow(player);
        if (position < 0 || row < 0) std::abort();
    }
    if (LoadProTrackerModule(player, copy.data(), copy.size(), rate) != 1) std::abort();
    RenderModuleFrames(player, pcm.data(), 4096);
    std::free(player);
    return 0;
}
