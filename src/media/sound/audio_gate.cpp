// The sound library's switches and the audio gate.
#include "media/sound/audio_gate.h"

#include "media/audio/audio_engine.h"

SoundLibraryState SoundState;
ObjectHeader *MusicList = nullptr;

ErrorCode OpenSoundOutput(VmState *state, AudioOpener open)
{
    if (SoundState.opened) return 0;
    if (!SoundState.noSound) {
        const ErrorCode error = open(state);
        if (!error) {
            SoundState.opened = 1;
            return 0;
        }
        if (SoundState.force) return error;
    }
    // Everything the script makes exists and plays as on a device; nothing is heard.
    if (ErrorCode error = InitSilentAudio(state)) return error;
    SoundState.opened = 1;
    return 0;
}

int PassAudioGate(VmState *state, int opens, AudioOpener open, ErrorCode *result)
{
    *result = opens ? OpenSoundOutput(state, open) : 0;
    return *result == 0;
}
