// The sound library's switches and the audio gate: what the sound commands do while sound is
// switched off or the output could not be opened, and the opening of the output on first use.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct ObjectHeader;
struct VmState;

struct SoundLibraryState {
    int32_t noSound; // the NOSOUND option
    int32_t force;   // FORCESOUND or ForceSound: opening errors reach the script
    int32_t opened;  // the output was opened through the library
    int32_t failed;  // opening failed; cleared by a later success
};
extern SoundLibraryState SoundState;

// The music objects' list, registered beside the sample list.
extern ObjectHeader *MusicList;

using AudioOpener = ErrorCode (*)(VmState *state);

// At the start of a gated command: 1 when it goes on; 0 when it returns *result at once,
// which is 0 (a silent no-op) unless opening failed with the force flag set. With opens, the
// output is opened through open when it is not yet.
int PassAudioGate(VmState *state, int opens, AudioOpener open, ErrorCode *result);
