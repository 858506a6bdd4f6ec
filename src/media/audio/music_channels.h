// The channel engine's side of music: starting, stopping, pausing, seeking and the volume of
// a music's stream or module channel, the module channel's render, and the module position
// queries. Main thread, except MixModuleChannel.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct AudioChannel;
struct VmState;

// Plays the music's source (kind 1 SoundStream, 2 ModulePlayer) on a channel (-1 any):
// passes pass .. playLimit for a stream. 0, 1000, 1280, 1287, 1289 or 1576.
ErrorCode StartMusicChannel(VmState *state, int musicKind, void *source, ObjectId owner, int playLimit,
                            int64_t pass, int volume, int channel);
// Stops the first live channel of the source: with keep it pauses (the position stays), else
// the position goes back to the start (a module is rewound, a script's queue re-armed). The
// pass reached goes to passOut when something played.
void StopMusicChannel(int musicKind, void *source, int keep, int64_t *passOut);
// The volume of the first live channel of the source (-1) or of the channel.
void SetMusicChannelVolume(int musicKind, void *source, int volume, int channel);
// Moves a stream that does not play to the position.
void SeekMusicPosition(int musicKind, void *source, int64_t milliseconds);
// 1 when a live channel plays the source.
int MusicChannelPlaying(int musicKind, void *source);
// Query 1 the row, 2 the song position of the first live channel playing the module (-1
// without one); query 0 asks the module to jump to song position value, row 0.
int QueryModuleChannel(void *module, int query, int value);

// Render side: adds a module channel's frames, rendered by the replayer at 48000 Hz.
void MixModuleChannel(AudioChannel *c, float *out, int frames);
