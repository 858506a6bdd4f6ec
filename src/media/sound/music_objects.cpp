// The music list, its look-ups, which dynamic music the dispatcher must refill, and the stop
// of a music.
#include "media/sound/music.h"

#include "common/contracts.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "display/event/events.h"
#include "media/audio/audio_engine.h"
#include "media/audio/music_channels.h"
#include "media/media.h"
#include "media/sound/audio_gate.h"
#include "media/sound/sound_stream.h"
#include "platform/threads.h"
#include "platform/timers.h"

// Keeps the list of music objects and the state changes that do not start playback. Look-ups,
// refilling and stopping work on MusicList, while CurrentMusic and PausedMusic are bare pointers
// into it that must be cleared whenever their object leaves the list or the matching state. A
// music stops in one of two ways: MarkMusicStopped records that a decoder has ended, and
// StopMusicObject stops the channel itself. Both return a dynamic music's queue to a state from
// which it can be started again.
const ObjectKind<MusicObject> MusicObjects{&MusicList, {.notFound = ERR_FINDMUSIC}};
MusicObject *CurrentMusic = nullptr;
MusicObject *PausedMusic = nullptr;

namespace
{

constexpr int32_t kMusicType = 33;

MusicObject *MusicOf(ObjectHeader *object)
{
    return reinterpret_cast<MusicObject *>(object);
}

// Frames queued and not yet read by the channel; the end marker counts as none.
int64_t QueuedFrames(PcmQueue *queue)
{
    // The lock keeps the node list stable during the walk. The reader advances consumed without
    // holding it, so the count is loaded atomically, pairing with the reader's release store.
    int64_t queued = 0;
    OsLockMutex(queue->mutex);
    for (ListNode *node = ListFirst(&queue->nodes); node && node->successor; node = node->successor) {
        const auto *entry = reinterpret_cast<const PcmQueueNode *>(node);
        queued += entry->frames - __atomic_load_n(&entry->consumed, __ATOMIC_ACQUIRE);
    }
    OsUnlockMutex(queue->mutex);
    return queued;
}

} // namespace

ErrorCode FindMusic(ObjectId id, MusicObject **out)
{
    return MusicObjects.Find(nullptr, id, 0, out);
}

// An automatic music has id 0 and is identified by its own address as the handle; otherwise the
// script's id is used and the handle stays null. Returns null, with nothing linked, when memory
// runs out.
MusicObject *AddMusic(int id, int automatic)
{
    VX_ASSERT(OnMainThread());
    auto *music = static_cast<MusicObject *>(MemAlloc(sizeof(MusicObject), 1));
    if (!music) return nullptr;
    music->header.type = kMusicType;
    music->header.id = automatic ? 0 : id;
    music->header.handle = automatic ? music : nullptr;
    music->volume = 64;
    music->pass = 1;
    music->subsongCount = 1;
    music->currentSubsong = 1;
    AppendObject(&MusicList, &music->header);
    return music;
}

// Only unlinks the object and drops the global pointers to it; stopping its channel and freeing
// its memory are left to the caller.
void UnlinkMusic(MusicObject *music)
{
    VX_ASSERT(OnMainThread());
    UnlinkObject(&MusicList, &music->header);
    if (CurrentMusic == music) CurrentMusic = nullptr;
    if (PausedMusic == music) PausedMusic = nullptr;
}

int AnyDynamicMusicPlaying(const MusicObject *except)
{
    for (ObjectHeader *object = MusicList; object; object = object->next) {
        const MusicObject *music = MusicOf(object);
        if (music != except && music->dynamic && music->state == MUSICSTATE_PLAYING) return 1;
    }
    return 0;
}

// The render side knows a music only by its decoder, so that pointer is the key. Musics that are
// not playing are skipped, and the walk ends at the first match.
void MarkMusicStopped(const void *decoder)
{
    for (ObjectHeader *object = MusicList; object; object = object->next) {
        MusicObject *music = MusicOf(object);
        if (music->decoder != decoder || music->state != MUSICSTATE_PLAYING) continue;
        music->state = MUSICSTATE_STOPPED;
        music->pass = 1;
        music->channel = 0;
        if (CurrentMusic == music) CurrentMusic = nullptr;
        // A dynamic music that played out asks for fresh data at its next start.
        if (music->dynamic) {
            auto *stream = static_cast<SoundStream *>(music->decoder);
            stream->queue.rearm = 1;
            stream->queue.framesFed = 0;
        }
        return;
    }
}

int FindMusicToRefill(ObjectId *id, int *samples, int *count)
{
    // A music whose end the render side reported is not asked for more.
    ServiceAudioChannels();
    for (ObjectHeader *object = MusicList; object; object = object->next) {
        const MusicObject *music = MusicOf(object);
        if (!music->dynamic || music->state != MUSICSTATE_PLAYING) continue;
        PcmQueue *queue = &static_cast<SoundStream *>(music->decoder)->queue;
        const int64_t queued = QueuedFrames(queue);
        // One second of sound is the target level. At a rate of 44100 with 30000 frames queued,
        // the music is reported with 14100 samples wanted; with 44100 or more queued it is passed
        // over.
        if (queued >= queue->rate) continue;
        *id = ObjectId{music->header.id, music->header.handle};
        *samples = static_cast<int>(queue->rate - queued);
        *count = static_cast<int>(queue->framesFed);
        return 1;
    }
    return 0;
}

bool InMusicCallback()
{
    return Events.fillingMusicBuffer != 0;
}

SoundStream *StreamOf(const MusicObject *music)
{
    return static_cast<SoundStream *>(music->decoder);
}

// Stops or pauses one music. Inside the fill callback it refuses before anything is changed. A
// pause keeps the channel number and the pass reached, while a full stop resets both.
ErrorCode StopMusicObject(VmState *state, MusicObject *music, int pause)
{
    if (InMusicCallback()) return ERR_NOCALLBACK;
    int64_t pass = music->pass;
    StopMusicChannel(music->decoderKind, music->decoder, pause, &pass);
    // Must be read before the state is overwritten below, as the timer release depends on it.
    const bool wasPlaying = music->state == MUSICSTATE_PLAYING;
    if (pause) {
        music->pass = pass;
        PausedMusic = music;
    } else {
        music->channel = 0;
        music->pass = 1;
        if (PausedMusic == music) PausedMusic = nullptr;
        // A paused queue that is stopped must be re-armed as well.
        if (music->dynamic) StreamOf(music)->queue.rearm = 1;
    }
    if (CurrentMusic == music) CurrentMusic = nullptr;
    music->state = pause ? MUSICSTATE_PAUSED : MUSICSTATE_STOPPED;
    // The poll timer serves all dynamic musics, so it is released only when the last playing one
    // stops. Stopping a music that is already paused does not release it a second time, because
    // wasPlaying is then false.
    if (music->dynamic && wasPlaying && !AnyDynamicMusicPlaying(music))
        OsReleasePollTimer(state, OSPOLL_MUSIC);
    return 0;
}

ErrorCode StopMusicByOwner(VmState *state, ObjectId owner)
{
    MusicObject *music = nullptr;
    if (ErrorCode error = FindMusic(owner, &music)) return error;
    return StopMusicObject(state, music, 0);
}
