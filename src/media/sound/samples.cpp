// The sample list, its look-ups and the values of a sample's PCM.
#include "media/sound/samples.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "platform/os.h"

#include <cstring>

ObjectHeader *SampleList = nullptr;

namespace
{

constexpr int32_t kSampleType = 2;

} // namespace

ErrorCode FindSample(ObjectId id, SampleObject **out)
{
    for (ObjectHeader *object = SampleList; object; object = object->next)
        if (ObjectMatches(object, id)) {
            *out = reinterpret_cast<SampleObject *>(object);
            return 0;
        }
    *out = nullptr;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDSAMPLE;
}

SampleObject *AddSample(int id, int automatic, SampleBuffer *buffer, const PluginInfo *loader)
{
    auto *sample = static_cast<SampleObject *>(MemAlloc(sizeof(SampleObject), 1));
    if (!sample) return nullptr;
    sample->header.type = kSampleType;
    sample->header.id = automatic ? 0 : id;
    sample->header.handle = automatic ? sample : nullptr;
    sample->buffer = buffer;
    sample->volume = 64;
    sample->pitch = buffer->rate;
    sample->code = buffer->code;
    sample->byteLength = SampleBufferBytes(buffer);
    sample->panning = 128;
    sample->loader = loader;
    ObjectHeader **link = &SampleList;
    while (*link)
        link = &(*link)->next;
    *link = &sample->header;
    return sample;
}

void UnlinkSample(SampleObject *sample)
{
    for (ObjectHeader **link = &SampleList; *link; link = &(*link)->next)
        if (*link == &sample->header) {
            *link = sample->header.next;
            sample->header.next = nullptr;
            return;
        }
}

int32_t SampleValue(const SampleBuffer *buffer, int64_t index)
{
    switch (buffer->code) {
    case SAMPLE_MONO8U:
    case SAMPLE_STEREO8U:
        return int32_t{buffer->data[index]} - 128;
    case SAMPLE_MONO8:
    case SAMPLE_STEREO8:
        return static_cast<int8_t>(buffer->data[index]);
    default: {
        int16_t value;
        std::memcpy(&value, buffer->data + 2 * index, 2);
        return PcmNeedsSwap(buffer->format) ? SwapPcm16(value) : value;
    }
    }
}
