// Least stand-ins for video playback until its threads are built: nothing plays.
#include "kernel/errors/error_codes.h"
#include "media/video/video_playback.h"

// Answers the playback engine's calls without doing any work or keeping any state, so their order
// does not matter. Starting fails with ERR_THREAD, which tells the caller that no playback exists.
// Seeking and setting the rectangle report 0, the state questions answer 0, there is no display,
// and the position is -1, which cannot be mistaken for the start of a video.
ErrorCode VideoEngineStart(VmState *, VideoHandle *, ObjectId, void *, DisplayObject *, int, int, int, int,
                           int, int, int, void *)
{
    return ERR_THREAD;
}
void VideoEngineStop(VideoHandle *, DisplayObject *, int) {}
void VideoEngineStopThreads(VideoEngineState *, int) {}
void VideoEnginePause(VideoHandle *) {}
void VideoEngineResume(VideoHandle *) {}
ErrorCode VideoEngineSeek(VideoHandle *, int64_t)
{
    return 0;
}
ErrorCode VideoEngineSetRect(VideoHandle *, DisplayObject *, int, int, int, int, int)
{
    return 0;
}
void VideoEngineSetLayer(VideoHandle *, void *) {}
void VideoEngineSetSoundVolume(VideoHandle *, int, int) {}
int VideoEngineIsStarted(VideoHandle *)
{
    return 0;
}
int VideoEngineIsPaused(VideoHandle *)
{
    return 0;
}
int VideoEngineIsFinished(VideoHandle *)
{
    return 0;
}
int VideoEngineIsSuspended(VideoHandle *)
{
    return 0;
}
DisplayObject *VideoEngineDisplay(VideoHandle *)
{
    return nullptr;
}
int64_t VideoPlaybackPosition(VideoEngineState *)
{
    return -1;
}
void DropPendingFrames(VideoEngineState *, DisplayObject *, int) {}
