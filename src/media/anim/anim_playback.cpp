// Anim playback: the anim locked for the run, shown by a layer or blitted over the saved
// background frame by frame, timed by its delays, blocking or as an async draw.
#include "media/anim/anim_playback.h"

#include "common/contracts.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/frame_rate.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "kernel/registry/object_types.h"
#include "media/anim/anim_object.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_records.h"
#include "objects/move/move_object.h"
#include "objects/output/output_selection.h"

#include <algorithm>
#include <cstring>

namespace
{

// Handed over as both x and y by the layer steps, which change only the frame number and have no
// position of their own to give.
constexpr int kKeepPosition = 100000;

// Stamps are kept in this clock's microseconds while delays are in milliseconds, hence the factors
// of 1000 in AnimPlaybackStep.
int64_t NowMicroseconds()
{
    return FrameClockNow();
}

// Looked up again on every call instead of being stored in the playback, so a step works on
// whichever display is current at that moment.
BGPicRecord *Picture()
{
    return CurrentDisplay ? CurrentDisplay->bgpic : nullptr;
}

// Run once, before anything is allocated or locked, so a refusal needs no clean-up. The null test
// has to stay first because the later tests read the display.
ErrorCode CheckOutput(const DisplayObject *display)
{
    if (!display || !display->bgpic) return ERR_WRONGUSAGE;
    if (ErrorCode code = DisplayOutputRefusal(display)) return code;
    if (display->refreshBatch) return ERR_BEGINREFRESH;
    return 0;
}

// The frame's planes drawn without layers: over the saved background when they have
// transparency, so it never shows the frame before.
void DrawFrame(AnimPlayback *p, BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height)
{
    BGPicRecord *bgpic = Picture();
    if (!bgpic || !p->workBitMap) return;
    const int pw = bgpic->displayWidth, ph = bgpic->displayHeight;
    auto *clip = static_cast<ClipRegion *>(bgpic->activeClipRegion);
    // Into the display's picture, as every drawing without layers goes, so that the frame
    // stays there after the play (ReadPixel, redraws) and not only in the window.
    const int shown = SAFEBLT_BACKGROUND | SAFEBLT_HARDWARE;
    // A frame with neither mask nor alpha covers its whole rectangle, so the saved background is
    // not needed and the frame goes straight to the picture.
    if (!mask && !alpha) {
        SafeBlt(p->state, bitmap, 0, 0, nullptr, p->frameX, p->frameY, width, height, width, height, pw, ph,
                shown, nullptr, nullptr, clip);
        return;
    }
    const int gw = p->grabWidth, gh = p->grabHeight;
    // The work bitmap starts again from the untouched background for each frame; otherwise the
    // transparent parts would show what the last frame left there.
    CopyBitMapRect(p->backgroundBitMap, 0, 0, p->workBitMap, 0, 0, gw, gh);
    // The offset skips the part cut off at the left and top. A frame 50 wide at x -10 has clipX
    // 10, grabX 0 and grabWidth 40: drawn at -10 in the work bitmap, its column 10 lands in column
    // 0, which then goes to x 0 of the picture.
    SafeBlt(p->state, bitmap, 0, 0, p->workBitMap, -p->clipX, -p->clipY, width, height, width, height, gw, gh,
            SAFEBLT_PLAIN | SAFEBLT_NOCLIP, mask, alpha, nullptr);
    SafeBlt(p->state, p->workBitMap, 0, 0, nullptr, p->grabX, p->grabY, gw, gh, gw, gh, pw, ph, shown,
            nullptr, nullptr, clip);
}

ErrorCode ShowFrameWithoutLayers(AnimPlayback *p)
{
    AnimRecord *anim = p->anim;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (ErrorCode code = GetAnimFrameBitmaps(anim, p->frame - 1, 0, 0, &bitmap, &mask, &alpha)) return code;
    // With copy 0 an in-memory anim lends its own planes, which must not be disposed here, while a
    // disk anim hands over new ones that would leak if they were kept.
    const bool ownFrame = anim->fromDisk != 0;
    int width = anim->width, height = anim->height;
    if (p->transformed) {
        const DisplayTransformRequest request{.vm = p->state,
                                              .bitmap = bitmap,
                                              .mask = mask,
                                              .alpha = alpha,
                                              .width = width,
                                              .height = height,
                                              .anchorX = p->tags.anchorX,
                                              .anchorY = p->tags.anchorY,
                                              .tags = &p->tags,
                                              .smooth = p->tags.smoothScale,
                                              .display = CurrentDisplay,
                                              .keepMask = true,
                                              .keepAlpha = true};
        DisplayTransformResult out;
        ErrorCode code = TransformForDisplay(request, &out);
        // The source planes are released before the result code is looked at, so a failed
        // transformation does not leak a disk frame.
        if (ownFrame) {
            DisposeBitMap(bitmap);
            DisposeMask(mask);
            DisposeAlphaChannel(alpha);
        }
        if (code) return code;
        DrawFrame(p, out.bitmap, out.mask, out.alpha, out.width, out.height);
        DisposeBitMap(out.bitmap);
        DisposeMask(out.mask);
        DisposeAlphaChannel(out.alpha);
        return 0;
    }
    DrawFrame(p, bitmap, mask, alpha, width, height);
    if (ownFrame) {
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
    }
    return 0;
}

ErrorCode AsyncStep(void *playback, int32_t *done)
{
    return AnimPlaybackStep(static_cast<AnimPlayback *>(playback), done);
}

// Ending the async draw releases the playback and with it the lock on the anim.
void AsyncFinish(void *playback, int, int)
{
    FreeAnimPlayback(static_cast<AnimPlayback *>(playback));
}

// Async steps use the layer pointer, not an index, so when a layer record is replaced (pair[0] by
// pair[1]) the pointer must follow or the next step would use the old record.
intptr_t AnimPlaybackQuery(int message, void *data, void *playback)
{
    auto *p = static_cast<AnimPlayback *>(playback);
    if (message == ADQ_LAYERREPLACED) {
        auto **pair = static_cast<vxLayer **>(data);
        if (p->layer == pair[0]) p->layer = pair[1];
    } else if (message == ADQ_LAYER) {
        *static_cast<void **>(data) = p->layer;
    }
    return 0;
}

} // namespace

// Gives milliseconds per frame, in units of 20: normal is 60, slow 160, and a plain speed of 10
// gives 200. The named speeds are matched before the sign test in the default branch.
int AnimSpeedDelay(int speed)
{
    switch (speed) {
    case SPEED_NORMAL:
        return 3 * 20;
    case SPEED_FAST:
        return 0;
    case SPEED_SLOW:
        return 8 * 20;
    case SPEED_DEFAULT:
        return kAnimOwnDelays;
    default:
        // The product is formed in 64 bits and capped: 200000000 * 20 does not fit an int and
        // becomes INT32_MAX.
        return speed < 0 ? 0 : static_cast<int>(std::min<int64_t>(int64_t{speed} * 20, INT32_MAX));
    }
}

// Can be called again during a run, as it drops the earlier bitmaps first. On failure, whatever
// was allocated stays in the playback for FreeAnimPlayback to release.
ErrorCode GrabPlaybackBackground(AnimPlayback *p, int x, int y, int width, int height)
{
    DisposeBitMap(p->workBitMap);
    DisposeBitMap(p->backgroundBitMap);
    // Cleared at once because the early returns below would otherwise leave disposed pointers that
    // FreeAnimPlayback disposes again.
    p->workBitMap = p->backgroundBitMap = nullptr;
    p->clipX = p->clipY = 0;
    // The part left of the picture is cut off and remembered: x -30 with width 100 becomes x 0,
    // width 70, clipX 30.
    if (x < 0) {
        width += x;
        p->clipX = -x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        p->clipY = -y;
        y = 0;
    }
    if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
    DisplayObject *display = CurrentDisplay;
    BGPicRecord *bgpic = Picture();
    if (!bgpic) return ERR_WRONGUSAGE;
    // RunAnimPlayback compares these with the current size to notice that the background must be
    // grabbed again.
    p->pictureWidth = bgpic->displayWidth;
    p->pictureHeight = bgpic->displayHeight;
    width = static_cast<int>(std::min<int64_t>(width, int64_t{bgpic->displayWidth} - x));
    height = static_cast<int>(std::min<int64_t>(height, int64_t{bgpic->displayHeight} - y));
    // A frame wholly beyond the right or bottom edge ends here: x 700 in a picture 640 wide leaves
    // a width of -60.
    if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
    p->grabX = x, p->grabY = y, p->grabWidth = width, p->grabHeight = height;
    p->workBitMap = NewBitMap(width, height, 0, nullptr);
    p->backgroundBitMap = NewBitMap(width, height, 0, nullptr);
    if (!p->workBitMap || !p->backgroundBitMap) return ERR_BITMAP;
    BitMap *shown = display->backgroundBitMap ? display->backgroundBitMap : bgpic->displayBitMap;
    if (shown) CopyBitMapRect(shown, x, y, p->backgroundBitMap, 0, 0, width, height);
    return 0;
}

// Shows the current frame, waits or sets the next due time, then advances. Frame and run both
// count from 1, and done is set only after the last frame of the last run has been shown and its
// delay handled.
ErrorCode AnimPlaybackStep(AnimPlayback *p, int32_t *done)
{
    *done = 0;
    const int64_t now = NowMicroseconds();
    if (p->async) {
        // For async playback the stamp is the time the next frame is due, so a call that comes too
        // early returns without drawing.
        if (p->stamp >= now) return 0;
        // Counting on from now, not from the missed due time, keeps a late step from being
        // followed by a burst of frames catching up.
        p->stamp = now;
    }
    if (p->layers) {
        vxLayer *layer = p->async ? p->layer : GetLayerByIndex(Picture(), p->layerIndex);
        if (!layer) return ERR_WRONGUSAGE;
        if (ErrorCode code =
                SetLayerPositionFrame(p->state, layer, kKeepPosition, kKeepPosition, p->frame, 0))
            return code;
    } else {
        if (ErrorCode code = ShowFrameWithoutLayers(p)) return code;
    }
    // Must be read before the frame number advances, since the delay belongs to the frame just
    // shown; frames count from 1 here and from 0 in the lookup.
    const int delay = p->delay == kAnimOwnDelays ? GetAnimFrameDelay(p->anim, p->frame - 1) : p->delay;
    if (p->async) {
        p->stamp += int64_t{delay} * 1000;
    } else if (delay > 0) {
        // The time the frame took to draw is part of its delay.
        const int64_t left = int64_t{delay} - (NowMicroseconds() - p->stamp) / 1000;
        if (left > 0 && p->delayWithEvents)
            if (ErrorCode code = p->delayWithEvents(p->state, static_cast<int>(left))) return code;
        p->stamp = NowMicroseconds();
    }
    if (++p->frame > p->anim->frameCount) {
        // With 3 frames and times 2, the sixth step finds run 2 and finishes. Times 0 never
        // finishes by itself.
        if (p->times != 0 && p->run >= p->times) {
            *done = 1;
            // Put back in range, as the increment has just moved it past the last frame.
            p->frame = p->anim->frameCount;
        } else {
            p->run++;
            p->frame = 1;
        }
    }
    return 0;
}

// Accepts a playback at any stage of its set-up. The lock is given back only if StartAnimPlayback
// got as far as taking it, which a set lockCount pointer shows.
void FreeAnimPlayback(AnimPlayback *p)
{
    if (!p) return;
    if (p->lockCount && *p->lockCount > 0) --*p->lockCount;
    DisposeBitMap(p->workBitMap);
    DisposeBitMap(p->backgroundBitMap);
    MemFree(p);
}

ErrorCode StartAnimPlayback(VmState *state, AnimPlayRequest *r, AnimPlayback **out, void **asyncHandle)
{
    VX_ASSERT(OnMainThread());
    *out = nullptr;
    if (asyncHandle) *asyncHandle = nullptr;
    DisplayObject *display = CurrentDisplay;
    if (ErrorCode code = CheckOutput(display)) return code;
    // The first failure path below already passes this record to FreeAnimPlayback, which reads
    // lockCount and both bitmap pointers, so they must be null from the allocation on.
    auto *p = static_cast<AnimPlayback *>(MemAlloc(sizeof(AnimPlayback), 1));
    if (!p) return ERR_MEM;
    p->state = state;
    p->id = r->id;
    AnimRecord *anim = nullptr;
    if (ErrorCode code = FindAnim(state, r->id, &anim, 0)) {
        FreeAnimPlayback(p);
        return code;
    }
    p->anim = anim;
    p->lockCount = &anim->lockCount;
    // Held until FreeAnimPlayback, so each error exit after this point has to go through it or the
    // anim stays locked.
    ++anim->lockCount;
    p->delay = AnimSpeedDelay(r->speed);
    p->times = r->times < 0 ? 0 : r->times;
    p->async = r->async ? 1 : 0;
    p->frame = p->run = 1;
    p->tags = r->tags;
    p->frameWidth = anim->width;
    p->frameHeight = anim->height;
    BGPicRecord *bgpic = display->bgpic;
    const int x = ResolvePositionX(r->x, anim->width, 0, r->tags.anchorX);
    const int y = ResolvePositionY(r->y, anim->height, 0, r->tags.anchorY);
    ErrorCode code = 0;
    if (display->layersOn) {
        p->layers = 1;
        code = DisplayImageObject(state, {.kind = OBJ_ANIM,
                                          .id = r->id,
                                          .x = x,
                                          .y = y,
                                          .withLayers = 1,
                                          .tags = &r->tags,
                                          .layerTags = &r->layerTags});
        if (!code) {
            // Read right after the display call, while the new layer is the last one; its index
            // therefore equals the layer count.
            p->layerIndex = CountLayers(bgpic);
            p->layer = LastLayer(bgpic);
        }
    } else {
        const TransformMatrix &m = r->tags.matrix;
        p->transformed = !(m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0);
        int fx = x, fy = y;
        if (p->transformed) {
            int bw = 0, bh = 0;
            TransformedBoxExtent(x, y, anim->width, anim->height, r->tags.anchorX, r->tags.anchorY, &m, &fx,
                                 &fy, &bw, &bh);
            // The transformed size replaces the anim's own so that the grabbed background covers
            // the whole area drawn.
            ComputeTransformedSize(&r->tags, anim->width, anim->height, &p->frameWidth, &p->frameHeight);
        }
        // Moves from the anchor point to the left edge: x 320 with width 200 and anchor 0.5 gives
        // 220 when nothing is transformed.
        p->frameX = fx - static_cast<int>(anim->width * r->tags.anchorX);
        p->frameY = fy - static_cast<int>(anim->height * r->tags.anchorY);
        code = GrabPlaybackBackground(p, p->frameX, p->frameY, p->frameWidth, p->frameHeight);
    }
    if (code) {
        FreeAnimPlayback(p);
        return code;
    }
    // Taken after the layer or background is set up, so that this work does not shorten the first
    // frame's delay.
    p->stamp = NowMicroseconds();
    if (p->async) {
        AsyncDraw *record = nullptr;
        // On success the async draw owns the playback and frees it through AsyncFinish, so out
        // stays null; on failure it is still owned here.
        if ((code =
                 NewAsyncDraw(ADF_ANIM, AsyncStep, 0, nullptr, AsyncFinish, AnimPlaybackQuery, p, &record))) {
            FreeAnimPlayback(p);
            return code;
        }
        if (asyncHandle) *asyncHandle = record;
        return 0;
    }
    *out = p;
    return 0;
}

// Does not free the playback on any path; the caller must pass it to FreeAnimPlayback afterwards,
// also after an error.
ErrorCode RunAnimPlayback(AnimPlayback *p, const AnimPlaybackEvents &events)
{
    // Set before the first step, because a step without this hook skips its waits.
    p->delayWithEvents = events.delay;
    int32_t done = 0;
    while (!done) {
        ErrorCode error = 0;
        // A quit request ends playback quietly; the script's hook ends the run.
        if (events.poll(p->state, &error)) return error;
        DisplayObject *display = CurrentDisplay;
        BGPicRecord *bgpic = Picture();
        // The saved background fits only the picture size it was taken at, so it is grabbed again
        // when that size changes. Testing bgpic first also guards display, since a picture is
        // found only when a display is current.
        if (bgpic && !p->layers && !display->layersOn && !display->autoScale &&
            (bgpic->displayWidth != p->pictureWidth || bgpic->displayHeight != p->pictureHeight))
            if (ErrorCode code =
                    GrabPlaybackBackground(p, p->frameX, p->frameY, p->frameWidth, p->frameHeight))
                return code;
        if (ErrorCode code = AnimPlaybackStep(p, &done)) return code;
        // Reached after every frame, delay 0 included, so even the fastest speed is held back by
        // this wait.
        if (ErrorCode code = WaitVerticalBlank(p->state, 0)) return code;
    }
    return 0;
}
