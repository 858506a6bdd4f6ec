// The sample list, its look-ups, the values of a sample's PCM and the stop of its channels.
#include "media/sound/samples.h"

#include "common/contracts.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "media/audio/audio_engine.h"

#include <cstring>

ObjectHeader *SampleList = nullptr;
const ObjectKind<SampleObject> Samples{&SampleList, {.notFound = ERR_FINDSAMPLE}};

namespace
{

constexpr int32_t kSampleType = 2;

} // namespace

// Accepts both kinds of id, numbers and handles, and passes on the look-up's error.
ErrorCode FindSample(ObjectId id, SampleObject **out)
{
    return Samples.Find(nullptr, id, 0, out);
}

SampleObject *AddSample(int id, int automatic, SampleBuffer *buffer, const PluginInfo *loader)
{
    VX_ASSERT(OnMainThread());
    auto *sample = static_cast<SampleObject *>(MemAlloc(sizeof(SampleObject), 1));
    if (!sample) return nullptr;
    sample->header.type = kSampleType;
    sample->header.id = automatic ? 0 : id;
    // An automatic sample is known by its own address, with 0 as its number; a numbered one has a
    // null handle.
    sample->header.handle = automatic ? sample : nullptr;
    sample->buffer = buffer;
    sample->volume = 64;
    sample->pitch = buffer->rate;
    sample->code = buffer->code;
    // Stored once here; SampleFrames derives the frame count from it and the code.
    sample->byteLength = SampleBufferBytes(buffer);
    sample->panning = 128;
    sample->loader = loader;
    AppendObject(&SampleList, &sample->header);
    return sample;
}

void UnlinkSample(SampleObject *sample)
{
    VX_ASSERT(OnMainThread());
    UnlinkObject(&SampleList, &sample->header);
}

int32_t SampleValue(const SampleBuffer *buffer, int64_t index)
{
    switch (buffer->code) {
    case SAMPLE_MONO8U:
    case SAMPLE_STEREO8U:
        // Moves the unsigned midpoint to zero: 128 gives 0, 0 gives -128 and 255 gives 127.
        return int32_t{buffer->data[index]} - 128;
    case SAMPLE_MONO8:
    case SAMPLE_STEREO8:
        return static_cast<int8_t>(buffer->data[index]);
    default: {
        int16_t value;
        // The index counts values, not bytes, so value 3 starts at byte 6. The copy avoids reading
        // an int16_t through a byte pointer.
        std::memcpy(&value, buffer->data + 2 * index, 2);
        return PcmNeedsSwap(buffer->format) ? SwapPcm16(value) : value;
    }
    }
}

ErrorCode StopSampleById(VmState *, ObjectId id, int channel)
{
    SampleObject *sample = nullptr;
    if (ErrorCode error = FindSample(id, &sample)) return error;
    // Channels are matched by the buffer they play, not by the sample's id.
    StopSampleChannels(sample->buffer, channel);
    return 0;
}
