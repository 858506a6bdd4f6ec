// Video objects: the record and the video list, opening and closing, playing on a display or
// as a layer, stopping, pausing, seeking, resizing and moving, grabbing frames, and what the
// display, layer and effect code ask of videos. Main thread only, except OnVideoStreamState.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"

#include <cstdint>

struct BitMap;
struct DisplayObject;
struct OnScreenNode;
struct PluginInfo;
struct VideoHandle;
struct VmState;
struct vxLayer;

// The state word of a video object.
enum VideoObjectState : int32_t {
    VIDEO_STOPPED = 0,
    VIDEO_PLAYING = 1,
    VIDEO_PAUSED = 2,
    VIDEO_SUSPENDED = 3, // its display is away; savedState holds where to return
    VIDEO_FINISHED = 4,  // the stream ended; the last frame stays shown
};

struct VideoObject {
    ObjectHeader header; // type VIDEO (50)
    VideoHandle *handle;
    BitMap *heldFrame; // the frame an on-screen node draws, kept for redraws
    int32_t requestedX, requestedY;
    int32_t displayX, displayY;
    int32_t sourceWidth, sourceHeight;
    int32_t requestedWidth, requestedHeight;
    int32_t displayWidth, displayHeight;
    int32_t smooth;
    int32_t duration; // milliseconds
    int32_t state;    // VideoObjectState; the refresh thread writes it at the end of a stream
    int32_t savedState;
    DisplayObject *display; // none while stopped
    int32_t volume;         // 0..64
    int32_t canSeek;
    int32_t layer;    // shown by a layer
    int32_t detached; // no script id any more; lives for the layers that show it
    int32_t lockCount;
    int32_t drawing; // a repaint of its area is drawing it
    char fileName[1024];
    char adapter[256];
    const PluginInfo *loader;
    OnScreenNode *node;
    int32_t scaledX, scaledY, scaledWidth, scaledHeight;
    char tempName[1024];
};

extern ObjectHeader *VideoList;
// The video kind of the object lookup: detached while a layer shows a closed video, copied
// for the layers that show one about to change.
extern const ObjectKind<VideoObject> Videos;

// The list mutex (1298 when it cannot be made) and its release at shutdown.
ErrorCode InitVideoList();
// The loader string OpenVideo starts from ("" lets every loader try).
extern char DefaultVideoLoader[256];

VideoObject *FirstVideo();
VideoObject *NextVideo(const VideoObject *video);
// Reads the state word (written by the refresh thread at the end of a stream).
int VideoState(const VideoObject *video);

// Lookup flags OBJLOOKUP_*: 1041 for a handle, 1449 with the number; detached videos only
// with OBJLOOKUP_DETACHED. With OBJLOOKUP_MODIFY 1314 for a locked video and, unless
// OBJLOOKUP_NO_COPY, layers showing it get a private copy first.
ErrorCode FindVideo(VmState *state, ObjectId id, VideoObject **out, int flags);
// An id with a handle gets the record's address as handle (written back); a numbered one
// first closes the video of that number.
ErrorCode OpenVideoObject(VmState *state, ObjectId *id, const char *file, const char *loaders,
                          const char *adapter, int detached, VideoObject **out);
ErrorCode CloseVideoObject(VmState *state, ObjectId id);
void FreeVideoRecord(VmState *state, VideoObject *video);

// Playback of a video (or of the one the layer shows when layer is given): x, y set the
// requested position when hasPosition; tagArgument is the script argument of the draw tags
// (0 none). uselayer plays it as a new layer; channel is 1-based, 0 any.
ErrorCode PlayVideoRecord(VmState *state, VideoObject *video, vxLayer *layer, int tagArgument,
                          int hasPosition, int x, int y, int uselayer, int channel);
// 1516 when it is not running.
ErrorCode StopVideoRecord(VmState *state, VideoObject *video, int refresh, int forgetLayer);
ErrorCode PauseVideoRecord(VideoObject *video);
ErrorCode ResumeVideoRecord(VideoObject *video);
ErrorCode SeekVideoRecord(VideoObject *video, int64_t milliseconds);
void SetVideoRecordVolume(VideoObject *video, int volume, int channel);
// Width and height already resolved (positive); 1517 for a layer video; 1000 when frames of
// that size cannot be made (the video plays on as it was).
ErrorCode SetVideoRecordSize(VmState *state, VideoObject *video, int width, int height, int smooth);
ErrorCode SetVideoRecordPosition(VmState *state, VideoObject *video, int x, int y);
// A brush of the 1-based frame (mode 0) or the frame at milliseconds (mode 1).
ErrorCode GrabVideoFrame(VmState *state, ObjectId *brush, int64_t frame, VideoObject *video, int mode,
                         int accuracy);
// One frame at milliseconds as a new VIDEO layer at x, y (insert position -1 on top).
ErrorCode DisplayVideoFrameCore(VmState *state, ObjectId id, int x, int y, int64_t milliseconds, int position,
                                int tagArgument, int flags);
// Opens and closes the file through the engine: 1 when a loader takes it.
int IsVideoFile(const char *file, const char *loaders, const char *adapter);

// The display's running non-layer videos stop without refresh; without a display every
// running video stops, layer videos too (their layers forgotten).
void StopDisplayVideos(VmState *state, DisplayObject *display);
// After a resize or rescale of the display (flags as RedrawDisplay's).
void UpdateDisplayVideoRects(VmState *state, DisplayObject *display, int flags, int rescaleOnly);
// Where the video is shown on the display it plays on: the requested rectangle, scaled when
// the display scales it.
void PlaceVideo(DisplayObject *display, VideoObject *video, int size, int position, int scaledOnly);
