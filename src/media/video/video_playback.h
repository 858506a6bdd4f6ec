// Playback of an open video: the threads that read packets, decode frames, feed the sound
// and present frames on time, their clocks, start, stop, pause, resume, seek and resize, and
// what the display code asks of playing videos. Every operation here runs on the main
// thread; each wait on the threads is bounded, so none can hang it.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct BitMap;
struct DisplayObject;
struct VideoEngineState;
struct VideoHandle;
struct VmState;

// What the video objects hear from playback (OnVideoStreamState).
enum : int {
    VIDEOSTREAM_RESUMED = -1,  // main thread: the display is back, the saved state returns
    VIDEOSTREAM_SUSPENDED = 3, // main thread: the display went away; save the state, show 3
    VIDEOSTREAM_FINISHED = 4,  // refresh thread, once per start: the last frame was shown
};
// Provided by the video objects. With 4 it runs on the refresh thread and may only store the
// state word (atomically); OnVideoEnd is posted by playback itself.
void OnVideoStreamState(VideoEngineState *state, int videoState);

// Starts playback at x, y, width x height of the display (or, with a layer, into that
// layer; the frames then have the layer's size). object is the VideoObject named in the
// display's pending frames; id goes with OnVideoEnd. volume 0..64, channel -1 for any.
// With sound the audio output must open: 1267 when it cannot, also under NOSOUND. Errors
// 1000, 1233 (a stored start position the decoder refuses), 1267, 1280, 1287, 1289, 1576.
ErrorCode VideoEngineStart(VmState *vm, VideoHandle *handle, ObjectId id, void *object,
                           DisplayObject *display, int x, int y, int width, int height, int volume,
                           int smooth, int channel, void *layer);
// Ends the threads; the decoder stays open and rewound, the position is kept for the next
// start. forgetLayer also forgets the layer the video was shown by.
void VideoEngineStop(VideoHandle *handle, DisplayObject *display, int forgetLayer);
void VideoEngineStopThreads(VideoEngineState *state, int forgetLayer);
// The frame on screen stays; a paused video holds its frame at source size for resizes.
void VideoEnginePause(VideoHandle *handle);
void VideoEngineResume(VideoHandle *handle);
// Milliseconds. A stopped video only stores the position for the next start; a paused or
// finished one shows the frame there at once. 1066 when a stopped video shown by a layer has
// no display holding that layer; 1233 when the decoder refuses the position at once.
ErrorCode VideoEngineSeek(VideoHandle *handle, int64_t milliseconds);
// Whether frames of this display size may be made: their slots hold no more pixels than any
// picture of the player may.
bool VideoFrameSizeAllowed(int64_t width, int64_t height);
// Moves or resizes the picture; a paused or finished video rescales its held frame. 1000 for
// a size frames may not have or when memory runs out: the video then plays on as it was.
ErrorCode VideoEngineSetRect(VideoHandle *handle, DisplayObject *display, int x, int y, int width, int height,
                             int smooth);
// The layer that shows the video from now on, or none for the display itself.
void VideoEngineSetLayer(VideoHandle *handle, void *layer);
// The video's volume 0..64 on its sound channel (channel -1: its own).
void VideoEngineSetSoundVolume(VideoHandle *handle, int volume, int channel);

// States the video objects ask for.
int VideoEngineIsStarted(VideoHandle *handle); // threads run (playing, paused or finished)
int VideoEngineIsPaused(VideoHandle *handle);
int VideoEngineIsFinished(VideoHandle *handle); // the last frame was shown
// Milliseconds into the stream while started (the clock of the shown frame, or of the sound);
// -1 when not started.
int64_t VideoPlaybackPosition(VideoEngineState *state);

// Removes the video's frames waiting in the display's list (lock: take its frame lock).
void DropPendingFrames(VideoEngineState *state, DisplayObject *display, int lock);
// SuspendDisplayVideos and ResumeDisplayVideos (media/media.h) and MakeVideoAreaMask
// (video_display.h) are playback's too.

// Ends the playback of a video that closes and frees its record (video_engine.cpp).
void FreeVideoPlayback(VideoEngineState *state);

// Counters of the current start: frames presented, frames dropped (late or skipped), and
// sound frames the channel played as silence for want of decoded sound.
struct VideoPlaybackStats {
    int64_t presented;
    int64_t dropped;
    int64_t soundUnderrun;
};
VideoPlaybackStats GetVideoPlaybackStats(VideoHandle *handle);
