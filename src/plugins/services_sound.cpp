// The sound sub-table of the plug-in services: samples locked for reading in place or for
// writing through a private copy, and the audio adapter's installation.
#include "common/memory.h"
#include "media/audio/audio_adapter.h"
#include "media/audio/audio_engine.h"
#include "media/sound/samples.h"
#include "plugins/service_guard.h"
#include "plugins/services.h"

#include <cstring>

namespace
{

// A lock handed out: the sample it belongs to, as found again at the unlock, and the copy
// a writable lock works on.
struct SampleLockHandle {
    ObjectId id;
    SampleObject *sample;
    SampleBuffer *buffer;
    uint8_t *copy; // none for a read-only lock
    int64_t frames;
    int32_t code;
};

void *PluginLockSample(vxObjectId id, int readOnly, void *, vxSampleLock *record)
{
    SampleObject *sample = nullptr;
    if (!record || FindSample(ObjectId{id.id, id.handle}, &sample) || !sample->buffer) return nullptr;
    SampleBuffer *buffer = sample->buffer;
    if (AudioIsBufferPlaying(buffer)) return nullptr;
    auto *lock = static_cast<SampleLockHandle *>(MemAlloc(sizeof(SampleLockHandle), 1));
    if (!lock) return nullptr;
    const int64_t bytes = SampleBufferBytes(buffer);
    *lock =
        SampleLockHandle{ObjectId{id.id, id.handle}, sample, buffer, nullptr, buffer->frames, buffer->code};
    if (!readOnly) {
        lock->copy = static_cast<uint8_t *>(MemAlloc(size_t(bytes > 0 ? bytes : 1), 0));
        if (!lock->copy) {
            MemFree(lock);
            return nullptr;
        }
        if (bytes > 0) std::memcpy(lock->copy, buffer->data, size_t(bytes));
    }
    const int code = buffer->code;
    *record = vxSampleLock{};
    record->data = readOnly ? buffer->data : lock->copy;
    record->byteLength = bytes;
    record->frames = buffer->frames;
    record->channels = SampleFormatChannels(code);
    record->bits = SampleFormatBits(code);
    record->rate = buffer->rate;
    record->flags = (PcmNeedsSwap(buffer->format) ? uint32_t{SAMPLELOCK_BIGENDIAN} : 0u) |
                    (code >= SAMPLE_MONO8 && code <= SAMPLE_STEREO16 ? uint32_t{SAMPLELOCK_SIGNED} : 0u);
    return lock;
}

// A writable lock writes its copy back. The sample may have started playing since the lock:
// its channels stop first, so the render side never reads the data being replaced. A sample
// freed or changed in between keeps what it has.
void PluginUnLockSample(void *handle)
{
    auto *lock = static_cast<SampleLockHandle *>(handle);
    if (!lock) return;
    if (lock->copy) {
        SampleObject *sample = nullptr;
        if (!FindSample(lock->id, &sample) && sample == lock->sample && sample->buffer == lock->buffer &&
            lock->buffer->code == lock->code && lock->buffer->frames == lock->frames) {
            StopSampleChannels(lock->buffer, -1);
            ReplaceSampleBufferData(lock->buffer, lock->copy, lock->frames, lock->buffer->rate);
            lock->copy = nullptr;
        }
        MemFree(lock->copy);
    }
    MemFree(lock);
}

template <auto F, typename Policy = service_guard::Zero> vxFunction Slot()
{
    return GuardedSlot<F, Policy>();
}

} // namespace

const vxSoundServices PluginSoundServices = {
    Slot<PluginLockSample>(),
    Slot<PluginUnLockSample>(),
    Slot<SetAudioAdapter, service_guard::Code>(),
};
