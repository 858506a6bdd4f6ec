// Anim playback on the current display: one layer whose frame is switched, or without
// layers each frame blitted over a saved copy of the background; blocking, or as an
// asynchronous draw that the script advances. Main thread only.
#pragma once

#include "common/error_code.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct AnimRecord;
struct BitMap;
struct VmState;
struct vxLayer;

// The delay of the anims' own frame delays.
constexpr int kAnimOwnDelays = -4;

struct AnimPlayback {
    VmState *state;
    BitMap *workBitMap, *backgroundBitMap; // no-layer mode: scratch and the area as it was
    AnimRecord *anim;
    vxLayer *layer; // asynchronous layer mode, kept current by the query
    ObjectId id;
    int32_t layerIndex; // blocking layer mode
    int32_t grabX, grabY;
    int32_t delay; // milliseconds, or kAnimOwnDelays
    int32_t times; // runs; 0 endless
    int32_t grabWidth, grabHeight;
    int32_t frameX, frameY;
    int32_t frameWidth, frameHeight;
    int32_t clipX, clipY; // how far the frame reaches left of and above the picture
    int32_t frame, run;   // 1-based
    int64_t stamp;        // microseconds: blocking, the last frame's end; async, the next frame's time
    int32_t async;
    int32_t *lockCount;
    TransformTags tags;
    int32_t transformed;
    int32_t layers; // the anim is shown by a layer
    int32_t pictureWidth, pictureHeight;
    ErrorCode (*delayWithEvents)(VmState *state, int milliseconds); // blocking mode
};

// What the command read: the anim, the position, speed and runs, and the parsed draw tags.
struct AnimPlayRequest {
    ObjectId id;
    int x, y;
    int speed;
    int times;
    int async;
    TransformTags tags;
    LayerTags layerTags;
};

// The delay of a speed argument: NORMALSPEED 3, FASTSPEED 0, SLOWSPEED 8 steps of 20 ms,
// DEFAULTSPEED the frames' own delays, other negative values 0.
int AnimSpeedDelay(int speed);
// Locks the anim and shows it by a layer or saves the background under it. In asynchronous
// mode *asyncHandle gets the async draw, which owns the playback from then on; else *out is
// the playback for RunAnimPlayback. The display's output must be the display itself.
ErrorCode StartAnimPlayback(VmState *state, AnimPlayRequest *request, AnimPlayback **out, void **asyncHandle);
// The window-event services a blocking run needs: poll is non-zero when the run must stop
// (its error, or 0 for a quit request); delay waits while events are polled.
struct AnimPlaybackEvents {
    int (*poll)(VmState *state, ErrorCode *error);
    ErrorCode (*delay)(VmState *state, int milliseconds);
};
// Shows frame after frame until the last run ends (0) or the poll, the delay or a step
// stops it; the picture's area is saved again after a resize. The caller frees the playback.
ErrorCode RunAnimPlayback(AnimPlayback *playback, const AnimPlaybackEvents &events);
// Shows the frame that is due and moves on; *done after the last run.
ErrorCode AnimPlaybackStep(AnimPlayback *playback, int32_t *done);
void FreeAnimPlayback(AnimPlayback *playback);
// Saves the picture's area under the rectangle, cut at the picture: 1055 when nothing of it
// is inside, 1522 without bitmaps.
ErrorCode GrabPlaybackBackground(AnimPlayback *playback, int x, int y, int width, int height);
