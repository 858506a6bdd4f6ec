// The audio channel engine as the sound commands call it: opening the output once, the
// channels that play a sample's buffer, the owner queries and stops, and the delivery of the
// render side's loop and end events. Channels are numbered from 0 here; -1 asks for every
// channel (stops) or the first live one (queries).
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct SampleBuffer;
struct SoundStream;
struct VmState;

// Creates the engine's locks when the sound library opens: 0 or 1298.
ErrorCode InitAudioLocks();
// The NUMCHANNELS option: the channel count from the next opening on (0 keeps it).
void SetAudioChannelRequest(int count);
// Opens the output on first use (later calls return 0 at once): 0, 1000 or 1267.
ErrorCode InitAudio(VmState *state);
// Opens the engine on an output that plays to nowhere in real time, for a player without
// sound: everything plays and ends as on a device, unheard. 0, 1000 or 1287.
ErrorCode InitSilentAudio(VmState *state);
// 1 while the engine is open on that output.
int AudioOutputIsSilent();
// Closes the output and frees the channel table.
void CloseAudioEngine();
// The channel count: 8 until the engine opens with another.
int GetAudioChannelCount();

// Arms a channel (any free one for -1) with one sample of a PlaySample call; it stays silent
// until StartArmedChannels. time in milliseconds or -1; times 0 (with time -1) repeats the
// sample until it is stopped; rate is the playback rate (pitch).
// 0, 1289 (no free channel) or 1576 (channel out of range).
ErrorCode StartSampleChannel(VmState *state, const SampleBuffer *buffer, ObjectId owner, int64_t byteLength,
                             int rate, int volume, int panning, int time, int times, int channel);
// Every armed channel starts sounding on the same frame.
int StartArmedChannels();
// Stops and clears the channels that play the buffer (channel -1), or the one channel.
void StopSampleChannels(const SampleBuffer *buffer, int channel);
// Stops whatever every channel plays, then the output until the next start.
void StopAllChannels(VmState *state);
// -1 leaves a value unchanged. Natively a pitch other than -1 changes nothing on a playing
// channel (the new pitch is for the sample's later plays); an adapter is handed all three.
void SetSampleChannelAttributes(const SampleBuffer *buffer, int pitch, int volume, int panning, int channel);
// The same for a channel by number (outside the table: nothing).
void ApplyChannelAttributes(int channel, int pitch, int volume, int panning);
// 1 when a live channel plays the buffer.
int AudioIsBufferPlaying(const SampleBuffer *buffer);
// Milliseconds since the first live channel of the buffer began and its pass - 1; the
// outputs stay untouched when no channel plays it.
void GetSampleChannelPosition(const SampleBuffer *buffer, int *milliseconds, int *loops);

// Plays the stream from its frame position on a channel (any for -1; the one taken is stored
// back), passes pass .. playLimit: 0, 1000, 1280 (a format the mixer cannot take), 1287 (no
// decoder thread), 1289 or 1576.
ErrorCode StartStreamChannel(VmState *state, SoundStream *stream, ObjectId owner, int playLimit, int pass,
                             int volume, int *channel);
// Stops the stream's channel (the first live one, or the given channel): with keep it
// pauses, the position stays and is reported in frames; without, the position goes back to
// 0. The pass reached goes to passOut. Outputs are optional and untouched when nothing plays.
void StopMusicStream(SoundStream *stream, int keep, int64_t *passOut, int64_t *positionOut);
void StopStreamChannelAt(int channel, int keep, int64_t *passOut, int64_t *positionOut);
// 1 when a decoder thread feeds the channel's stream.
int StreamChannelHasDecoder(int channel);

// Owner types of GetChannelOwner.
enum : int {
    CHANNELOWNER_SAMPLE = 2,
    CHANNELOWNER_NONE = 7,
    CHANNELOWNER_MUSIC = 33,
    CHANNELOWNER_VIDEO = 50
};
// The owner of the channel: type 7 for a free or finished one. 1576 outside the table. With
// keepLock the channel mutex stays held on success; UnlockAudioChannels releases it.
ErrorCode GetChannelOwner(int channel, int *type, ObjectId *owner, int keepLock);
void UnlockAudioChannels();
// Stops whatever owns the channel (the sound library's, as the script's objects know it):
// errors of the stops are ignored.
ErrorCode StopChannelOwner(VmState *state, int channel);

// Main thread: hands the render side's loop and end events to the asynchronous event list,
// then stops and clears the channels whose sound has ended.
void ServiceAudioChannels();

// The played-time bookkeeping of a paused stream: total and rate of the stream, the played
// milliseconds before and after the elapsed ones (counted from the position the channel
// started at), the pass reached counted on from the pass it started in, and the position in
// milliseconds inside the pass. A stream of unknown length (total below 1) stays in its pass
// and its position grows without wrapping.
struct StreamPause {
    int64_t playedMilliseconds;
    int64_t pass;
    int64_t positionMilliseconds;
};
StreamPause PauseStreamPosition(int64_t totalFrames, int rate, int64_t startPass, int64_t playedMilliseconds,
                                int64_t elapsedMilliseconds, int64_t positionMilliseconds);

// The pass plan of a sample of frames played at rate, for a time in milliseconds (-1 for
// times passes): how many passes, the frames of the last one and the milliseconds of a pass
// and of the last one.
struct SamplePlan {
    int64_t playLimit;
    int64_t lastPassFrames;
    int64_t passMilliseconds;
    int64_t lastPassMilliseconds;
};
SamplePlan PlanSamplePasses(int64_t frames, int rate, int time, int times);
