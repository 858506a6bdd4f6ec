// The sound library's set-up, its command table (sound_commands*.cpp), the attribute
// handlers through which GetAttribute and the start-up options reach it, and the sample
// services that need the VM: freeing with object data and the frame converter's options.
#pragma once

#include "kernel/registry/object_id.h"
#include "media/sound/mixing.h"
#include "vm/vm.h"

struct SampleObject;

// Registers the commands, the constants and the sample and music lists, and creates the
// audio engine's locks: 0, 1000 or 1298.
ErrorCode InitSoundLibrary(VmState *state);

// Runtime attribute tags: set 2 NOSOUND, 33 FORCESOUND, 3 (accepted), 12, 13, 18 and 23 the
// wanted sound events; get 7, 8, 9, 16, 24, 30 and 31 of a sample, with a SoundAttrAnswer.
int SoundSetAttrHandler(VmState *state, int tag, int value);
int SoundGetAttrHandler(VmState *state, int tag, void *answer);

// What GetAttribute hands the get handler for a SAMPLE or MUSIC object.
struct SoundAttrAnswer {
    ObjectId id;      // in: the object asked about
    double number;    // out: a number answer
    double second;    // out: a second number
    const char *text; // out: a text answer
};

// Unlinks the sample, stops the channels that play it and frees it: 0, 1041 or 1178.
ErrorCode FreeSampleById(VmState *state, ObjectId id);
// The playback and channel commands (sound_commands_channels.cpp).
int OpenAudioCommand(VmState *state);
int CloseAudioCommand(VmState *state);
int IsSoundCommand(VmState *state);
int ForceSoundCommand(VmState *state);
int GetChannelsCommand(VmState *state);
int HaveFreeChannelCommand(VmState *state);
int IsChannelPlayingCommand(VmState *state);
int StopChannelCommand(VmState *state);
int SetChannelVolumeCommand(VmState *state);
int PlaySampleCommand(VmState *state);
int StopSampleCommand(VmState *state);
int WaitSampleEndCommand(VmState *state);
int IsSamplePlayingCommand(VmState *state);
int SetVolumeCommand(VmState *state);
int SetPitchCommand(VmState *state);
int SetPanningCommand(VmState *state);
int SetMasterVolumeCommand(VmState *state);

// The panning of a script value: LEFT 0, RIGHT 255, CENTER 128, others clamped to 0 .. 255.
int PanningValue(int value);
// Exactly one of volume, pitch and panning is not -1: stored in the sample and applied to its
// first playing channel. Nothing while the output is closed. 0, 1479 or a look-up error.
ErrorCode SetSampleAttributes(ObjectId id, int volume, int pitch, int panning);
// Frees the buffer and the object data (not the record).
void ReleaseSample(VmState *state, SampleObject *sample);
// Frees every sample without stopping channels (they were stopped before).
void FreeAllSamples(VmState *state);

// A new sample of the script's own PCM (codes 2 to 5; the data is taken, or freed on failure):
// the command's result count (the handle for an automatic id), or 1000.
int AddScriptSample(VmState *state, int id, int automatic, uint8_t *data, int64_t frames, int rate, int code);

// Modes of RenderSampleFrames: a sample by id; the same with the "free" option; a source the
// caller describes.
enum : int { RENDER_BYID = 0, RENDER_BYID_FREE = 1, RENDER_RECORD = 2 };
// The integer fields loop, offset, start and end (and free with RENDER_BYID_FREE) of the
// table at the index; raises for fields of the wrong type.
void ReadRenderOptions(VmState *state, int tableIndex, int mode, RenderOptions *options, int *freeAfter);
// n frames of the sample (by id, or the record with RENDER_RECORD) into dest in the given
// layout, as RenderFrames; with freeAfter the sample is freed afterwards. Raises nothing.
ErrorCode RenderSampleFrames(VmState *state, int mode, ObjectId id, const RenderSource *record,
                             const RenderOptions &options, int freeAfter, uint8_t *dest, int bits,
                             int isSigned, int channels, int64_t n);
