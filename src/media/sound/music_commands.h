// The music commands of the sound library (music_commands.cpp) and the music services that
// the rest of the library calls.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

struct VmState;

int OpenMusicCommand(VmState *state);
int CloseMusicCommand(VmState *state);
int PlayMusicCommand(VmState *state);
int StopMusicCommand(VmState *state);
int PauseMusicCommand(VmState *state);
int ResumeMusicCommand(VmState *state);
int SeekMusicCommand(VmState *state);
int SetMusicVolumeCommand(VmState *state);
int IsMusicCommand(VmState *state);
int IsMusicPlayingCommand(VmState *state);
int PlaySubsongCommand(VmState *state);
int GetPatternPositionCommand(VmState *state);
int GetSongPositionCommand(VmState *state);
int WaitPatternPositionCommand(VmState *state);
int WaitSongPositionCommand(VmState *state);
int CreateMusicCommand(VmState *state);
int FillMusicBufferCommand(VmState *state);
int FlushMusicBufferCommand(VmState *state);

// Stops and frees every music object.
void FreeAllMusic(VmState *state);
