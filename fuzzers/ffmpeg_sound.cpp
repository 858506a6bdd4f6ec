// Fuzzes the platform's sound file reader (FFmpeg) as the loader chain reaches it: a whole
// sample load under a small cap, then a stream opened, read in blocks with a seek and a loop
// point the input picks. Every delivery keeps to the frames asked and the format's frame size.
#include "kernel/vfs/vfs.h"
#include "media/sound/sound_stream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

// What one load may decode here: enough for any seed, small enough to stay fast.
constexpr int64_t kLoadCap = int64_t{16} << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, data, size);
    const char *name = reinterpret_cast<const char *>(&descriptor);
    SampleBuffer *buffer = nullptr;
    if (LoadSampleSource(name, "native", "", &buffer, nullptr, kLoadCap) == 0) {
        if (!buffer || buffer->frames < 1 || SampleBufferBytes(buffer) > kLoadCap) std::abort();
        FreeSampleBuffer(buffer);
    }
    SoundStream *stream = nullptr;
    if (OpenSoundStream(name, "native", "", 0, &stream, nullptr) == 0) {
        const int64_t frames = 2048;
        if (stream->format.bytesPerFrame < 1 || stream->format.bytesPerFrame > 4) std::abort();
        std::vector<uint8_t> out(static_cast<size_t>(frames * stream->format.bytesPerFrame));
        const uint8_t steer = size ? data[size - 1] : 0;
        for (int block = 0; block < 4; block++) {
            if (block == 1) SeekSoundStream(stream, steer * 97);
            if (block == 2) SeekSoundStream(stream, 0);
            int end = 0;
            const int64_t got = ReadSoundFrames(stream, out.data(), frames, &end);
            if (got < 0 || got > frames || (got < frames && !end)) std::abort();
            if (end) break;
        }
        CloseSoundStream(stream);
    }
    ReleaseMemoryFileName(&descriptor);
    return 0;
}
