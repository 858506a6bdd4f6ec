// Sample objects: the script's samples (type SAMPLE), each owning one SampleBuffer, in one
// list in creation order, and the values GetSampleData hands out. Main thread only.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"
#include "media/sound/pcm.h"
#include "plugins/vxplugin.h"

#include <cstdint>

struct VmState;

struct SampleObject {
    ObjectHeader header; // type 2
    SampleBuffer *buffer;
    int32_t volume; // 0 to 64
    int32_t pitch;  // playback rate in Hz
    int32_t code;   // SampleFormat
    int64_t byteLength;
    int32_t panning;          // 0 left to 255 right
    const PluginInfo *loader; // null for the built-in readers and the script's own samples
};

// The sample list; new samples are appended.
extern ObjectHeader *SampleList;
// The sample kind of the object lookup: its list and its not-found code (1178).
extern const ObjectKind<SampleObject> Samples;

// 0 with the sample; 1041 for a handle that names none, 1178 (number as "%d") for a number.
ErrorCode FindSample(ObjectId id, SampleObject **out);
// A new sample at the end of the list, taking the buffer: the number id, or an automatic id
// (the record's address as handle); pitch is the buffer's rate, volume 64, panning 128.
// Null without memory (the buffer is then still the caller's).
SampleObject *AddSample(int id, int automatic, SampleBuffer *buffer, const PluginInfo *loader);
// Takes the sample out of the list.
void UnlinkSample(SampleObject *sample);
// Stops the sample's channels (-1) or the one channel: 0, 1041 or 1178.
ErrorCode StopSampleById(VmState *state, ObjectId id, int channel);
inline int64_t SampleFrames(const SampleObject *sample)
{
    const int bytes = SampleFormatBytes(sample->code);
    return bytes ? sample->byteLength / bytes : 0;
}
// The stored value at index (frames x channels values in storage order): byte - 128 for
// unsigned bytes, the signed byte, or the signed 16-bit value.
int32_t SampleValue(const SampleBuffer *buffer, int64_t index);
