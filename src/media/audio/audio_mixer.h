// The channel table that the main thread and the render side share, and the mixer core that
// the output device's callback runs: each playing channel resampled by a fixed-point phase,
// scaled by its volume and pan, and added into interleaved float stereo.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"
#include "media/sound/pcm.h"

#include <atomic>
#include <cstdint>

struct ModulePlayer;
struct SampleBuffer;
struct SoundStream;
struct StreamDecoder;

// Frames a module channel renders at a time into its own block.
constexpr int kModuleBlockFrames = 256;

// Channel kinds.
enum : int32_t {
    CHANNEL_FREE = 0,
    CHANNEL_ARMED = 1,
    CHANNEL_SAMPLE = 2,
    CHANNEL_MODULE = 3,
    CHANNEL_STREAM = 4,
    CHANNEL_VIDEO = 5,
    CHANNEL_MUSICSETUP = 6,
    CHANNEL_VIDEORESERVED = 7,
    CHANNEL_FINISHED = 8,
};

// One channel. The main thread changes a record only while the render side cannot run (the
// output's lock); the fields marked shared are also read or written by the other side
// without that lock and go through Load and Store. A cleared record is all zero bytes with
// pendingEvent -1.
struct AudioChannel {
    const SampleBuffer *sample;
    int32_t kind;         // shared
    int32_t previousKind; // written by the render side with kind 8
    ObjectId owner;
    int64_t playLimit;
    int64_t pass; // shared: counted from 1
    int64_t lastPassFrames;
    int64_t passMilliseconds;
    int64_t lastPassMilliseconds;
    int64_t framePosition;  // render side: next source frame of the pass
    uint32_t phase;         // render side: fraction of a source frame, 32 bits
    int32_t volume;         // shared: 0 to 64
    int32_t panning;        // shared: 0 left to 255 right
    int32_t rate;           // playback rate in Hz
    int32_t firstRender;    // shared
    int64_t startMicros;    // shared: wall-clock microseconds when output began
    int32_t finished;       // render side
    int32_t looped;         // render side: passes begun whose loop event is not yet recorded
    int32_t pendingEvent;   // shared: -1, 5 OnSampleEnd or 6 OnSampleLoop
    int64_t eventValues[3]; // pass milliseconds, pass, last-pass milliseconds: before pendingEvent
    SoundStream *stream;    // stream channels
    StreamDecoder *decoder; // its double buffer and decoder thread
    ModulePlayer *module;   // module channels: the replayer and its rendered block
    int16_t moduleFrames[2 * kModuleBlockFrames];
    void *adapterChannel; // the audio adapter's channel
    void *adapterStream;  // a stream's halves and server thread on the adapter
    int64_t endMicros;    // shared, with an adapter: when the adapter has played out the end
    void *videoQueue;     // shared: a video channel's ring (video_channels.cpp), none while silent
};

// Whether a sample channel's pass is its last: a play limit of 0 has none, so the sample
// repeats until it is stopped. A sample without frames has nothing to repeat.
inline bool IsFinalSamplePass(int64_t pass, int64_t playLimit, int64_t frames)
{
    return (playLimit != 0 && pass >= playLimit) || frames <= 0;
}

// A stream channel's double buffer: two halves of one second, filled by the decoder thread
// (or at the start alone, when the whole stream fits) and played by the render side. A half
// belongs to the decoder while its ready flag is clear and to the render side while set.
struct StreamDecoder {
    uint8_t *halves; // 2 x halfFrames frames of the stream's PCM
    int64_t halfFrames;
    int64_t frames[2]; // frames in each half
    int32_t ready[2];  // shared
    int32_t final[2];  // the half ends the stream
    int32_t renderHalf;
    int32_t decoderHalf;
    int32_t fitsAtOnce;  // no thread runs
    int32_t wakePending; // render side: a refill the decoder has not been told of
    int64_t pass;        // shared: the pass the decoder has reached
    void *sync;          // the mutex, condition and flags of the thread (stream_channels.cpp)
};

template <typename T> inline T Load(const T &field)
{
    return std::atomic_ref<T>(const_cast<T &>(field)).load(std::memory_order_acquire);
}
template <typename T> inline void Store(T &field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// The table, its size and the output's rate, as the mixer sees them.
struct AudioMixerState {
    AudioChannel *channels;
    int count;
    int deviceRate;
};
extern AudioMixerState Mixer;

// Mixes every playing channel into out (frames x 2 floats, left then right), overwriting
// it; records loop and end events and marks ended channels finished. Render side only.
void Render(float *out, int frames);

// The converter of a PCM format: adds the source frames [position, end) into out, stepping by
// step (32.32 source frames per output frame), at most frames output frames; returns those
// written. position and phase advance. Null for an unknown code.
using MixRunFn = int (*)(float *out, int frames, const uint8_t *data, int64_t &position, uint32_t &phase,
                         int64_t end, uint64_t step, float gainLeft, float gainRight);
MixRunFn MixRunFor(int code, const PcmFormat &format);
// Wall-clock microseconds, as channels stamp their start.
int64_t MixerNowMicros();

// At each render of a channel: stamps its start at the first, gives the side gains of its
// volume and pan, and returns the step of a source of the rate at the device's rate.
uint64_t BeginChannelRender(AudioChannel *c, int rate, float *left, float *right);

// Adds a stream channel's frames (stream_channels.cpp): silence while the decoder is behind.
void MixStreamChannel(AudioChannel *c, float *out, int frames);

// Gain of a volume 0 to 64 (the cube root of volume / 64) and the side gains of a pan 0 to
// 255: centre leaves both sides at full gain and each side falls linearly to 0 as the pan
// moves to the other end (255 silences the left, 0 the right).
float VolumeGain(int volume);
void PanGains(int panning, float *left, float *right);

// What the engine needs of an output device. The platform's is the default; tests and the
// benchmark put their own in to drive Render themselves.
using AudioRenderFn = void (*)(float *out, int frames);
struct AudioOutputOps {
    // Opens the device once and starts it: 0 or an error; *rate gets its rate.
    int (*open)(AudioRenderFn render, int *rate);
    // While held, Render does not run.
    void (*lock)();
    void (*unlock)();
    // Pauses and restarts the device.
    void (*pause)();
    void (*resume)();
    void (*close)();
};
// Null puts the platform's back.
void SetAudioOutput(const AudioOutputOps *ops);

// ---- Between the engine's files (main thread) ----------------------------------------------

// While held, Render does not run.
void LockAudioOutput();
void UnlockAudioOutput();
// Restarts an output that a stop of everything paused.
void ResumeAudioOutput();
// Clears the record (stopping its sound) and emptying it for a new owner first when busy:
// the record, 0, 1289 or 1576.
struct VmState;
ErrorCode AllocAudioChannelSlot(VmState *state, int kind, ObjectId owner, int *channel,
                                AudioChannel **record);
// Clears the channel's record with the render side kept out, and hands back its stream
// decoder (or null) for the caller to end: nothing waits on the render thread, whether the
// device runs, is paused or is gone.
StreamDecoder *DetachChannel(int channel);
// Ends the decoder thread and frees the halves; null does nothing.
void ReleaseStreamDecoder(StreamDecoder *decoder);
