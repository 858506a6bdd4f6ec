// The sound library's switches and the audio gate.
#include "media/sound/audio_gate.h"

SoundLibraryState SoundState;
ObjectHeader *MusicList = nullptr;

int PassAudioGate(VmState *state, int opens, AudioOpener open, ErrorCode *result)
{
    *result = 0;
    if (SoundState.noSound || SoundState.failed) return 0;
    if (!opens || SoundState.opened) return 1;
    if (ErrorCode error = open(state)) {
        // Without the force flag a player without sound runs every sound command silently.
        SoundState.failed = 1;
        *result = SoundState.force ? error : 0;
        return 0;
    }
    SoundState.opened = 1;
    SoundState.failed = 0;
    return 1;
}
