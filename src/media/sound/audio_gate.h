// The sound library's switches and the audio gate: the opening of the output on first use,
// on the device or, while sound is switched off or no device opens, on an output that plays
// to nowhere, so that an applet runs the same with or without speakers.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct ObjectHeader;
struct VmState;

struct SoundLibraryState {
    int32_t noSound; // the NOSOUND option
    int32_t force;   // FORCESOUND or ForceSound: a device that does not open is an error
    int32_t opened;  // the output was opened through the library
};
extern SoundLibraryState SoundState;

// The music objects' list, registered beside the sample list.
extern ObjectHeader *MusicList;

using AudioOpener = ErrorCode (*)(VmState *state);

// Opens the output when it is not yet: on the device through open, or on the silent output
// when the no-sound flag is set or, without the force flag, the device does not open. 0, or
// the device's error with the force flag (the output then stays closed), or an error of the
// silent output.
ErrorCode OpenSoundOutput(VmState *state, AudioOpener open);
// At the start of the commands that create sounds: 1 when the command goes on with the
// output open; 0 when it returns *result, the error of OpenSoundOutput.
int PassAudioGate(VmState *state, int opens, AudioOpener open, ErrorCode *result);
