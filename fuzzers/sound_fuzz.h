// One run of the built-in sound readers over the input: a whole-sample load and a stream
// read from a frame the input picks, with the sizes every delivery must keep to. A module is
// opened but not read: it has no PCM of its own.
#pragma once

#include "kernel/vfs/vfs.h"
#include "media/sound/sound_stream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

inline void FuzzSoundReaders(const uint8_t *data, size_t size)
{
    MemoryFileDescriptor descriptor;
    MakeMemoryFileName(&descriptor, data, size);
    const char *name = reinterpret_cast<const char *>(&descriptor);
    SampleBuffer *buffer = nullptr;
    if (LoadSampleSource(name, "inbuilt", "", &buffer, nullptr) == 0) {
        // The readers bound every total by the file: no sample holds more bytes than it.
        if (!buffer || buffer->frames < 1 || SampleBufferBytes(buffer) > static_cast<int64_t>(size))
            std::abort();
        FreeSampleBuffer(buffer);
    }
    SoundStream *stream = nullptr;
    if (OpenSoundStream(name, "inbuilt", "", 0, &stream, nullptr) == 0) {
        // A module opens as a stream without PCM: its frames come from the module player.
        if (SoundStreamKind(stream) == SOURCE_MODULE) {
            if (StreamHasPcm(stream)) std::abort();
        } else {
            const int64_t frames = 4096;
            if (stream->format.bytesPerFrame < 1 || stream->format.bytesPerFrame > 4) std::abort();
            std::vector<uint8_t> out(static_cast<size_t>(frames * stream->format.bytesPerFrame));
            SeekSoundStream(stream, size > 0 ? data[size - 1] * 7 : 0);
            int end = 0;
            const int64_t got = ReadSoundFrames(stream, out.data(), frames, &end);
            if (got < 0 || got > frames || (got < frames && !end)) std::abort();
        }
        CloseSoundStream(stream);
    }
    ReleaseMemoryFileName(&descriptor);
}
