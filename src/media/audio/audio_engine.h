// The audio channel engine as the sound commands call it: opening the output once, the
// channels that play a sample's buffer, and stopping everything. Channels are numbered
// from 0 here; -1 asks for every channel (stops) or the first live one (queries).
#pragma once

#include "common/error_code.h"

struct SampleBuffer;
struct VmState;

// Creates the engine's locks when the sound library opens: 0 or 1298.
ErrorCode InitAudioLocks();
// Opens the output on first use (later calls return 0 at once): 0, 1000 or 1267.
ErrorCode InitAudio(VmState *state);
// Closes the output and frees the channel table.
void CloseAudioEngine();
// Stops and clears the channels that play the buffer (channel -1), or the one channel.
void StopSampleChannels(const SampleBuffer *buffer, int channel);
// Stops whatever every channel plays.
void StopAllChannels(VmState *state);
// 1 when a live channel plays the buffer.
int AudioIsBufferPlaying(const SampleBuffer *buffer);
// Milliseconds since the first live channel of the buffer began and its pass - 1; the
// outputs stay untouched when no channel plays it.
void GetSampleChannelPosition(const SampleBuffer *buffer, int *milliseconds, int *loops);
