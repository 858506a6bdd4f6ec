// Presentation of video frames: a ring slot becomes a bitmap in the display's list of pending
// frames (or, on the main thread, is blitted at once), the display's videos are suspended
// while it is away, and the mask that keeps other blits off the playing videos.
#include "common/memory.h"
#include "display/adapter/display_routing.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/planes/planes.h"
#include "media/media.h"
#include "media/video/video_display.h"
#include "media/video/video_engine.h"
#include "media/video/video_playback.h"
#include "media/video/video_playback_state.h"
#include "objects/bgpic/bgpic.h"
#include "platform/app.h"
#include "platform/threads.h"

#include <algorithm>
#include <thread>

namespace
{

// Cuts each frame down to the part that lies on the display, turns it into a bitmap and either
// draws or queues that. The list headed here, chained through nextStarted, is what suspending,
// resuming, redrawing and masking walk to find a display's videos, so a playback has to be linked
// before they can see it. Queued frames sit in the display's pendingFrames, which is changed under
// frameLock where the display has one.
VideoPlayback *Started = nullptr;

struct VisibleRect {
    int sx, sy, dx, dy, width, height;
};

// The part of the video's rectangle inside an area of the given size.
VisibleRect ClipVideoRect(int x, int y, int width, int height, int areaWidth, int areaHeight)
{
    // Cutting off the left or top moves the source start by the same amount: x -10 with width 100
    // gives sx 10, dx 0 and width 90, and an area 80 wide then leaves 80. A rectangle wholly
    // outside ends with a width or height of zero or less, which callers must test.
    VisibleRect r{0, 0, x, y, width, height};
    if (r.dx < 0) r.sx = -r.dx, r.width += r.dx, r.dx = 0;
    if (r.dy < 0) r.sy = -r.dy, r.height += r.dy, r.dy = 0;
    r.width = std::min(r.width, areaWidth - r.dx);
    r.height = std::min(r.height, areaHeight - r.dy);
    return r;
}

// Whether a running video draws straight onto the display (not through a layer).
bool DrawsOnDisplay(const VideoPlayback *p, const DisplayObject *display)
{
    return p->started && !p->layer && p->display &&
           (p->display == display || (p->display->header.id == display->header.id &&
                                      p->display->header.handle == display->header.handle));
}

} // namespace

void LinkPlayback(VideoPlayback *p)
{
    // Unlinking first allows a second call for the same playback; otherwise it could come to point
    // to itself and the walks would not end.
    UnlinkPlayback(p);
    p->nextStarted = Started;
    Started = p;
}

void UnlinkPlayback(VideoPlayback *p)
{
    // Walking by the address of each link removes the head and inner entries the same way; a
    // playback that is not listed just gets its link cleared.
    for (VideoPlayback **at = &Started; *at; at = &(*at)->nextStarted) {
        if (*at == p) {
            *at = p->nextStarted;
            break;
        }
    }
    p->nextStarted = nullptr;
}

DisplayObject *FindDisplayShowingLayer(void *layer)
{
    BGPicRecord *bgpic = layer ? FindBGPicOfLayer(layer) : nullptr;
    if (!bgpic) return nullptr;
    for (DisplayObject *display = FirstDisplay; display; display = NextDisplay(display))
        if (display->bgpic == bgpic) return display;
    return nullptr;
}

void DrawVideoFrame(VideoPlayback *p, const FrameSlot &slot, bool fromThread)
{
    VideoEngineState *s = p->state;
    DisplayObject *display = p->display;
    if (p->suspended || !display || !slot.pixels) return;
    VisibleRect r{0, 0, 0, 0, s->displayWidth, s->displayHeight};
    if (!p->layer)
        r = ClipVideoRect(s->displayX, s->displayY, s->displayWidth, s->displayHeight, display->width,
                          display->height);
    if (r.width <= 0 || r.height <= 0) return;
    BitMap *bitmap = nullptr;
    // Rows are counted in pixels: cutting 10 columns and 2 rows off a frame with a rowLength of
    // 640 starts at pixel 1290.
    const uint32_t *from = slot.pixels + int64_t{r.sy} * slot.rowLength + r.sx;
    if (NewBitMapFromARGB(from, -1, r.width, r.height, slot.rowLength, nullptr, 0, nullptr, &bitmap, nullptr,
                          nullptr) != 0 ||
        !bitmap)
        return;
    if (!fromThread && !p->layer) {
        BlitToDisplayBackEnd(bitmap, 0, 0, display, r.dx, r.dy, r.width, r.height, 0, 0,
                             DISPBLIT_VIDEO_FRAME | DISPBLIT_NO_VIDEO_MASK, nullptr, nullptr, nullptr);
        DisposeBitMap(bitmap);
        return;
    }
    auto *node = static_cast<PendingVideoFrame *>(MemAlloc(sizeof(PendingVideoFrame), 1));
    if (!node) {
        DisposeBitMap(bitmap);
        return;
    }
    node->video = p->object;
    // The address of the field goes in, not its value, so a later read sees the layer the playback
    // has then; the playback must outlive the node.
    node->layer = p->layer ? &p->layer : nullptr;
    node->bitmap = bitmap;
    node->x = r.dx;
    node->y = r.dy;
    node->width = r.width;
    node->height = r.height;
    if (display->frameLock) OsLockMutex(display->frameLock);
    // Lock is 0 because frameLock is already held here. Dropping this video's older waiting frame
    // keeps frames from piling up when they are drawn more slowly than they arrive.
    DropPendingFrames(s, display, 0);
    PendingVideoFrame **tail = &display->pendingFrames;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    if (display->frameLock) OsUnlockMutex(display->frameLock);
    OsPostWakeEvent();
    if (fromThread) std::this_thread::yield();
}

void DropPendingFrames(VideoEngineState *state, DisplayObject *display, int lock)
{
    VideoPlayback *p = state ? state->playback : nullptr;
    if (!p || !display) return;
    if (lock && display->frameLock) OsLockMutex(display->frameLock);
    // The link pointer moves on only past an entry that stays; after a removal it already leads to
    // the next one.
    for (PendingVideoFrame **at = &display->pendingFrames; *at;) {
        PendingVideoFrame *frame = *at;
        if (frame->video == p->object) {
            *at = frame->next;
            DisposeBitMap(frame->bitmap);
            MemFree(frame);
        } else {
            at = &frame->next;
        }
    }
    if (lock && display->frameLock) OsUnlockMutex(display->frameLock);
}

void SuspendDisplayVideos(DisplayObject *display)
{
    if (!display) return;
    for (VideoPlayback *p = Started; p; p = p->nextStarted) {
        if (!DrawsOnDisplay(p, display) || p->suspended) continue;
        {
            // The flag is set before the queue is emptied, because DrawVideoFrame turns frames
            // away once it is set; in the reverse order a new frame could slip in between.
            std::lock_guard<std::mutex> suspend(p->suspendMutex);
            p->suspended = true;
        }
        DropPendingFrames(p->state, display, 1);
        OnVideoStreamState(p->state, VIDEOSTREAM_SUSPENDED);
    }
}

void ResumeDisplayVideos(DisplayObject *display)
{
    if (!display) return;
    for (VideoPlayback *p = Started; p; p = p->nextStarted) {
        if (!DrawsOnDisplay(p, display) || !p->suspended) continue;
        {
            std::lock_guard<std::mutex> suspend(p->suspendMutex);
            p->suspended = false;
        }
        OnVideoStreamState(p->state, VIDEOSTREAM_RESUMED);
    }
}

void RedrawDisplayVideos(DisplayObject *display)
{
    if (!display) return;
    // Native movies too: here they are drawn by the same threads, so a repaint would lose theirs.
    for (VideoPlayback *p = Started; p; p = p->nextStarted) {
        if (!DrawsOnDisplay(p, display)) continue;
        // A playing video's next frame comes soon enough.
        if (!p->paused.load() && !p->finished.load()) continue;
        // Passing false makes this an immediate blit, as DrawsOnDisplay has ruled out a layer. A
        // suspended video is still turned away inside.
        DrawVideoFrame(p, p->slots[p->lastShown.load()], false);
    }
}

BitMap *MakeVideoAreaMask(BitMap *bitmap, DisplayObject *display)
{
    if (!bitmap || !display) return nullptr;
    BitMap *mask = nullptr;
    for (VideoPlayback *p = Started; p; p = p->nextStarted) {
        if (!DrawsOnDisplay(p, display) || p->finished.load()) continue;
        // The mask is made when the first video is found, all visible, and each video then cuts
        // its hole: on a 640 by 480 bitmap a 100 by 100 video at 600, 400 hides 40 by 80 pixels.
        // Null therefore means no unfinished video here as well as a failure.
        if (!mask) {
            mask = NewMask(bitmap, bitmap->width, bitmap->height, 0, nullptr, 0);
            if (!mask) return nullptr;
            FillMaskRect(mask, 0, 0, bitmap->width, bitmap->height, MASKVISIBLE);
        }
        const VideoEngineState *s = p->state;
        const VisibleRect r = ClipVideoRect(s->displayX, s->displayY, s->displayWidth, s->displayHeight,
                                            bitmap->width, bitmap->height);
        if (r.width > 0 && r.height > 0) FillMaskRect(mask, r.dx, r.dy, r.width, r.height, MASKINVISIBLE);
    }
    return mask;
}
