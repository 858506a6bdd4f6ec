// Music objects: the script's streamed files, modules and dynamic music (type MUSIC), their
// list with the current and paused music, and the refill question the event dispatcher asks.
// Main thread only.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"
#include "plugins/vxplugin.h"

#include <cstdint>

struct SoundStream;
struct VmState;

enum : int32_t { MUSICSTATE_STOPPED = 0, MUSICSTATE_PLAYING = 1, MUSICSTATE_PAUSED = 2 };

struct MusicObject {
    ObjectHeader header; // type 33
    char *fileName;      // MemAlloc'd copy; null for a dynamic music
    void *decoder;       // SoundStream or ModulePlayer
    int32_t decoderKind; // MUSIC_STREAM or MUSIC_MODULE
    int32_t state;
    int32_t volume; // 0 to 64
    int32_t times;
    int64_t pass; // the pass reached; 1 after a stop
    int32_t dynamic;
    int32_t seekable;
    int32_t subsongCount;
    int32_t currentSubsong; // from 1
    int32_t channel;        // asked for by the next start, from 1; 0 = any
    const PluginInfo *loader;
    char adapter[257];
};

// The music kind of the object lookup: the music list and its not-found code (1231).
extern const ObjectKind<MusicObject> MusicObjects;

// The last started and the last paused music, or null.
extern MusicObject *CurrentMusic;
extern MusicObject *PausedMusic;

// 0 with the music; 1041 for a handle that names none, 1231 (number as "%d") for a number.
ErrorCode FindMusic(ObjectId id, MusicObject **out);
// A zeroed record at the end of the list with type, id (or the automatic handle), volume 64,
// pass 1 and subsong 1 and 1 of 1: null without memory.
MusicObject *AddMusic(int id, int automatic);
void UnlinkMusic(MusicObject *music);
// 1 when a dynamic music other than the given one plays.
int AnyDynamicMusicPlaying(const MusicObject *except);
// The stream's end reached the main thread: its music is stopped and no longer current.
void MarkMusicStopped(const void *decoder);
// A FillMusicBuffer handler is running.
bool InMusicCallback();
// The stream a music object decodes into.
SoundStream *StreamOf(const MusicObject *music);
// Stops (or pauses) the music: its channel, its state and the current and paused music;
// 1478 inside a FillMusicBuffer handler.
ErrorCode StopMusicObject(VmState *state, MusicObject *music, int pause);
// Stops the music that owns a channel (its state becomes stopped): 0 or a look-up error.
ErrorCode StopMusicByOwner(VmState *state, ObjectId owner);
