// The video frames that video threads leave in each display's list, drawn on the main thread.
#include "display/adapter/display_routing.h"
#include "display/adapter/installed_adapter.h"

#include "common/memory.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "media/video/video_display.h"
#include "objects/layer/layer_repaint.h"
#include "platform/threads.h"

#include <algorithm>

namespace
{

void FreeFrames(PendingVideoFrame *frame)
{
    while (frame) {
        PendingVideoFrame *next = frame->next;
        DisposeBitMap(frame->bitmap);
        MemFree(frame);
        frame = next;
    }
}

// One frame aimed at the display itself; *kept when the bitmap went to the video.
ErrorCode ShowFrame(VmState *state, DisplayObject *display, PendingVideoFrame *frame, bool *kept)
{
    // An adapter shows the video's current frame itself.
    if (HaveDisplayAdapter()) {
        SetVideoCurrentFrame(frame->video, frame->bitmap, frame->x, frame->y, frame->width, frame->height);
        *kept = true;
        if (!display->autoScale || display->scaledWidth <= 0 || display->scaledHeight <= 0) return 0;
        // The adapter shows the scaled picture: the video's area is repainted through it.
        OutputSaveArea saved{};
        SaveOutputState(display, &saved);
        DisplayObject *current = CurrentDisplay;
        CurrentDisplay = display;
        SetVideoDrawing(frame->video, 1);
        ErrorCode e = RedrawArea(state, frame->x, frame->y, frame->width, frame->height, 32);
        SetVideoDrawing(frame->video, 0);
        CurrentDisplay = current;
        RestoreOutputState(display, &saved);
        return e;
    }
    // Clipped to the frame and the picture inside the letterbox bars.
    const int areaWidth = display->width - display->letterboxLeft - display->letterboxRight;
    const int areaHeight = display->height - display->letterboxTop - display->letterboxBottom;
    int sx = 0, sy = 0, dx = frame->x, dy = frame->y;
    int width = std::min(frame->width, frame->bitmap ? frame->bitmap->width : 0);
    int height = std::min(frame->height, frame->bitmap ? frame->bitmap->height : 0);
    if (dx < 0) sx = -dx, width += dx, dx = 0;
    if (dy < 0) sy = -dy, height += dy, dy = 0;
    width = std::min(width, areaWidth - dx);
    height = std::min(height, areaHeight - dy);
    if (width <= 0 || height <= 0) return 0;
    return BlitToDisplayBackEnd(frame->bitmap, sx, sy, display, dx, dy, width, height, 0, 0,
                                DISPBLIT_VIDEO_FRAME | DISPBLIT_NO_VIDEO_MASK, nullptr, nullptr, nullptr);
}

} // namespace

void DrawPendingVideoFrames(VmState *state)
{
    for (DisplayObject *display = FirstDisplay; display; display = NextDisplay(display)) {
        if (!display->frameLock && !display->pendingFrames) continue;
        if (display->frameLock) OsLockMutex(display->frameLock);
        PendingVideoFrame *frames = display->pendingFrames;
        display->pendingFrames = nullptr;
        if (display->frameLock) OsUnlockMutex(display->frameLock);
        while (frames) {
            PendingVideoFrame *frame = frames;
            frames = frame->next;
            // A video layer takes its frame over.
            bool kept = frame->layer != nullptr;
            ErrorCode e = frame->layer ? ApplyVideoFrameToLayer(state, display, frame, frame->bitmap)
                                       : ShowFrame(state, display, frame, &kept);
            if (!kept) DisposeBitMap(frame->bitmap);
            MemFree(frame);
            if (e) {
                // The rest of this display's frames are dropped undrawn.
                FreeFrames(frames);
                break;
            }
        }
    }
}
