// Least stand-ins for the media services not built yet: music and video (media.h).
#include "media/media.h"
#include "gfx/bitmap/bitmap.h"
#include "media/video/video_display.h"
#include "media/video/video_playback.h"
#include "media/media_layers.h"
#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"

// Stands for the video library's shutdown work: it does not exist yet.
void VideoCleanup(VmState *) {}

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
// Stand for the video library as the layer engine asks it: no video exists yet, so every
// lookup fails as a missing one does and nothing is orphaned.
ErrorCode GetVideoFrameSize(ObjectId id, int, int *, int *)
{
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDVIDEO;
}
void StopVideoObject(VmState *, ObjectId) {}
// Stand for the video core's playback control: no video exists yet, so each fails as a
// missing one does.
static ErrorCode MissingVideo(ObjectId id)
{
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDVIDEO;
}
ErrorCode PlayVideoObject(VmState *, ObjectId id)
{
    return MissingVideo(id);
}
ErrorCode PauseVideoObject(VmState *, ObjectId id)
{
    return MissingVideo(id);
}
ErrorCode ResumeVideoObject(VmState *, ObjectId id)
{
    return MissingVideo(id);
}
ErrorCode SeekVideoObject(VmState *, ObjectId id, int)
{
    return MissingVideo(id);
}
ErrorCode SetVideoObjectVolume(VmState *, ObjectId id, int)
{
    return MissingVideo(id);
}
// Stands for the video core's state: no video exists yet, so none plays.
int IsVideoObjectPlaying(ObjectId)
{
    return 0;
}
void GetVideoCurrentFrame(void *, BitMap **bitmap, BitMap **mask, BitMap **alpha)
{
    *bitmap = *mask = *alpha = nullptr;
}
void FreeOrphanVideos(VmState *) {}
// Stands for the video objects' state word: no video object exists yet to hear of it.
void OnVideoStreamState(VideoEngineState *, int) {}
