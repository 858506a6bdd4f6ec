// Least stand-ins for the media services (media.h) until the media subsystem is built.
#include "media/media.h"
#include "gfx/bitmap/bitmap.h"
#include "media/video/video_display.h"
#include "media/media_layers.h"
#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace
{

struct AsyncEventNode {
    int kind;
    ObjectId id;
    int time;
    int count;
};
std::mutex gAsyncMutex;
std::deque<AsyncEventNode> gAsyncEvents;

} // namespace

// Stands for the media code's PushAsyncEvent: queues the event without waking anyone.
void PushAsyncEvent(int kind, ObjectId id, int period, int count, int extra, int wake)
{
    std::lock_guard<std::mutex> lock(gAsyncMutex);
    int64_t time = (static_cast<int64_t>(count) - 1) * period + (kind == 5 ? extra : 0);
    gAsyncEvents.push_back({kind, id, static_cast<int>(time), count});
}

// Stands for the media code's PopAsyncEvent: the oldest event, 1 when one was taken.
int PopAsyncEvent(int *kind, ObjectId *id, int *time, int *count)
{
    std::lock_guard<std::mutex> lock(gAsyncMutex);
    if (gAsyncEvents.empty()) return 0;
    AsyncEventNode node = gAsyncEvents.front();
    gAsyncEvents.pop_front();
    *kind = node.kind;
    *id = node.id;
    *time = node.time;
    *count = node.count;
    return 1;
}

// Stands for the music streams: none plays, so none needs filling.
int FindMusicToRefill(ObjectId *, int *, int *)
{
    return 0;
}

// Stand for the media libraries' shutdown work: nothing plays yet.
void StopAudioAtShutdown(VmState *) {}
void VideoCleanup(VmState *) {}
void AnimCleanup(VmState *) {}
void SoundCleanup(VmState *) {}
// Stands for the release of the media code's asynchronous event list: empties it.
void FreeAsyncEventList()
{
    int kind, time, count;
    ObjectId id;
    while (PopAsyncEvent(&kind, &id, &time, &count)) {
    }
}

// Stands for the video library's question: no video exists yet, so none draws anywhere.
int IsVideoOnBitmap(DisplayObject *, int, int)
{
    return 0;
}

// Stands for the video library's area mask: no video covers any display yet.
BitMap *MakeVideoAreaMask(BitMap *, DisplayObject *)
{
    return nullptr;
}

// Stands for the video objects: none exist yet, so a frame handed to one is dropped.
void SetVideoCurrentFrame(void *, BitMap *bitmap, int, int, int, int)
{
    DisposeBitMap(bitmap);
}

// Stands for the video objects' drawing mark: no video exists yet.
void SetVideoDrawing(void *, int) {}
// Stand for the video engine's pause and resume around a window's absence: no videos yet.
void SuspendDisplayVideos(DisplayObject *) {}
void ResumeDisplayVideos(DisplayObject *) {}
// Stands for the anim library: no anims are ever pending conversion yet.
ErrorCode ConvertPreloadedAnims()
{
    return 0;
}

// Stand for the anim and video libraries as the layer engine asks them: no anim or video
// exists yet, so every lookup fails as a missing one does and nothing is orphaned.
ErrorCode GetAnimFramePlanes(ObjectId id, int, int, BitMap **bitmap, BitMap **mask, BitMap **alpha, int *,
                             int *)
{
    *bitmap = *mask = *alpha = nullptr;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDANIM;
}
ErrorCode GetVideoFrameSize(ObjectId id, int, int *, int *)
{
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDVIDEO;
}
void StopVideoObject(VmState *, ObjectId) {}
void GetVideoCurrentFrame(void *, BitMap **bitmap, BitMap **mask, BitMap **alpha)
{
    *bitmap = *mask = *alpha = nullptr;
}
void FreeOrphanAnims(VmState *) {}
void FreeOrphanVideos(VmState *) {}
