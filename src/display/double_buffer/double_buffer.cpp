// Double buffering: the back buffer receives every drawing and Flip shows what changed. The
// window itself is the front buffer, and where it can, it lends its pixels to the back
// buffer, so that a flip copies nothing; a display that scales here (or a display adapter)
// keeps a scratch bitmap as its front buffer, painted from the back buffer at each flip; a
// display adapter with its own buffers flips them.
#include "display/double_buffer/double_buffer.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/adapter/display_backend.h"
#include "display/adapter/display_routing.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "display/geometry/display_geometry.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/transform/transform.h"
#include "kernel/registry/object_types.h"
#include "media/media.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "objects/output/output_selection.h"
#include "platform/bitmaps.h"

#include <algorithm>

namespace
{

// OsHardwareBitmapFlags features: video bitmaps, hardware double buffering.
constexpr uint32_t HWFEATURE_VIDEO_BITMAPS = 0x8;
constexpr uint32_t HWFEATURE_DOUBLE_BUFFER = 0x100;
// Flag of BlitFrameToDisplay: the frame is scaled to the display's scaled size.
constexpr int BLIT_SCALE = 0x1;
// The flags that BlitFrameToDisplay hands on to BlitToDisplayBackEnd; the rest are this file's.
constexpr int ROUTER_FLAGS = DISPBLIT_NO_VIDEO_MASK | DISPBLIT_NO_SATELLITES;

// The display router or the window system scales for us.
bool ScaledElsewhere(const DisplayObject *display)
{
    return DisplayBack().scalesOnOutput || display->systemScaling;
}

BGPicRecord *DoubleBufferPicture(const DisplayObject *display)
{
    return static_cast<BGPicRecord *>(display->doubleBufferBGPic);
}

// The display blit with the scaling flag turned into the display's scaled size, and the
// window brought up to date at once (the platform keeps a back store of its own).
void BlitFrameToDisplay(BitMap *source, int sx, int sy, DisplayObject *display, int dx, int dy, int width,
                        int height, int flags)
{
    int scaledWidth = 0, scaledHeight = 0;
    if ((flags & BLIT_SCALE) && DisplayHasScaledSize(display)) {
        scaledWidth = display->scaledWidth;
        scaledHeight = display->scaledHeight;
    }
    BlitToDisplayBackEnd(source, sx, sy, display, dx, dy, width, height, scaledWidth, scaledHeight,
                         flags & ROUTER_FLAGS, nullptr, nullptr, nullptr);
}

// Copies a rectangle between two bitmaps at the same place, cut to both: the front buffer,
// the back buffer and the display's own bitmaps differ in size once the picture changed.
void CopyInside(BitMap *source, BitMap *destination, int x, int y, int width, int height)
{
    if (!source || !destination) return;
    ClipRectToArea(0, 0, std::min(source->width, destination->width),
                   std::min(source->height, destination->height), &x, &y, &width, &height);
    if (width > 0 && height > 0) CopyBitMapRect(source, x, y, destination, x, y, width, height);
}

void Present(DisplayObject *display)
{
    DisplayBack().flush(display);
}

// The front buffer: a scratch bitmap of the display's own while the display scales here or
// an adapter draws, else the window itself, whose store keeps the frame it shows.
bool WindowIsFront(const DisplayObject *display)
{
    return !display->scratchBitMap;
}

// Beside a smaller back buffer the display's own background shows.
void BlitBackgroundStrips(DisplayObject *display, const BGPicRecord *picture, int pictureWidth,
                          int pictureHeight, int flags)
{
    if (!display->backgroundBitMap) return;
    if (pictureWidth > picture->displayWidth)
        BlitFrameToDisplay(display->backgroundBitMap, picture->displayWidth, 0, display,
                           picture->displayWidth, 0, pictureWidth - picture->displayWidth, pictureHeight,
                           flags & ~BLIT_SCALE);
    if (pictureHeight > picture->displayHeight)
        BlitFrameToDisplay(display->backgroundBitMap, 0, picture->displayHeight, display, 0,
                           picture->displayHeight, pictureWidth, pictureHeight - picture->displayHeight,
                           flags & ~BLIT_SCALE);
}

// Sends the front frame to the window: all of it when asked (or when everything changed or
// the display scales), else the dirty rectangles.
void SendFrame(DisplayObject *display, BitMap *front, int full, int flags)
{
    BGPicRecord *picture = DoubleBufferPicture(display);
    int pictureWidth = 0, pictureHeight = 0;
    GetBGPicSize(display->bgpic, &pictureWidth, &pictureHeight);
    bool scales = DisplayHasScaledSize(display);
    int areaWidth = scales ? display->scaledWidth : std::min(picture->displayWidth, pictureWidth);
    int areaHeight = scales ? display->scaledHeight : std::min(picture->displayHeight, pictureHeight);
    // Never beyond the front buffer, which a resize may have made smaller.
    areaWidth = std::min(areaWidth, front->width);
    areaHeight = std::min(areaHeight, front->height);
    const DirtyRectArray &dirty = display->dirtyRects;
    // The adapter's second output word asks for whole frames.
    bool wanted = full || display->adapterOutputs[1];

    if (wanted || DirtyRectsFull(&dirty) || scales) {
        if (scales && ScaledElsewhere(display))
            BlitFrameToDisplay(display->backBuffer, 0, 0, display, 0, 0, picture->displayWidth,
                               picture->displayHeight, flags | BLIT_SCALE);
        else
            BlitFrameToDisplay(front, 0, 0, display, 0, 0, areaWidth, areaHeight, flags & ~BLIT_SCALE);
        if (wanted && !scales) BlitBackgroundStrips(display, picture, pictureWidth, pictureHeight, flags);
    } else {
        for (int i = 0; i < dirty.count; i++) {
            int x, y, w, h;
            if (!DirtyRectBox(dirty.entries[i], &x, &y, &w, &h)) continue;
            ClipRectToArea(0, 0, areaWidth, areaHeight, &x, &y, &w, &h);
            if (w > 0 && h > 0) BlitFrameToDisplay(front, x, y, display, x, y, w, h, flags & ~BLIT_SCALE);
        }
    }
    Present(display);
}

// Replaces a back buffer that draws in the window's pixels by a bitmap of its own with the
// same pixels; the double-buffer picture and the output follow it.
ErrorCode OwnBackBuffer(DisplayObject *display)
{
    BitMap *back = display->backBuffer;
    BitMap *own = NewBitMap(back->width, back->height, 0, nullptr);
    if (!own) return ERR_MEM;
    CopyBitMapRect(back, 0, 0, own, 0, 0, back->width, back->height);
    DisposeBitMap(back);
    display->backBuffer = own;
    if (BGPicRecord *picture = DoubleBufferPicture(display))
        picture->displayBitMap = picture->unscaledBitMap = picture->initialBitMap = own;
    if (display->outputBitMap == back) display->outputBitMap = own;
    return 0;
}

void FreeBuffers(DisplayObject *display)
{
    DisposeBitMap(display->scratchBitMap);
    DisposeBitMap(display->backBuffer);
    display->scratchBitMap = nullptr;
    display->backBuffer = nullptr;
}

} // namespace

int DisplayOutputRefusal(const DisplayObject *display)
{
    if (display->outputType == OUTPUT_BGPIC) return ERR_SELECTBG;
    // A picture selected off screen is drawn into as a brush is, but refused as a picture.
    if (display->outputType == OUTPUT_BRUSH && !display->doubleBuffered) {
        BGPicRecord *selection = CurrentBGPic();
        if (selection && selection != display->bgpic && selection->selectedKind == OBJ_BGPIC)
            return ERR_SELECTBG;
    }
    return OutputSelectionRefusal(display);
}

namespace
{

ErrorCode CheckPicture(const DisplayObject *display)
{
    const BGPicRecord *bgpic = display->bgpic;
    if (display->layersOn || (bgpic && bgpic->layerHead)) return ERR_LAYERSOFF;
    if (display->refreshBatch) return ERR_BEGINREFRESH;
    if (bgpic && bgpic->onScreen) return ERR_NOSPRITES;
    if (bgpic && (bgpic->transparentColor != -1 || bgpic->displayAlpha)) return ERR_DBTRANSWIN;
    return 0;
}

} // namespace

ErrorCode BeginHardwareDoubleBuffer(DisplayObject *display)
{
    return DisplayBack().beginHardwareDoubleBuffer(display);
}

ErrorCode EndHardwareDoubleBuffer(DisplayObject *display)
{
    return DisplayBack().endHardwareDoubleBuffer(display);
}

ErrorCode BeginDoubleBufferImpl(VmState *, DisplayObject *display, int hardware)
{
    if (ErrorCode code = DisplayOutputRefusal(display)) return code;
    if (ErrorCode code = CheckPicture(display)) return code;

    const DisplayBackEnd &back = DisplayBack();
    bool useHardware =
        hardware && (back.doubleBuffersInHardware() || OsHardwareBitmapFlags(HWFEATURE_DOUBLE_BUFFER));
    int pictureWidth = 0, pictureHeight = 0;
    GetBGPicSize(display->bgpic, &pictureWidth, &pictureHeight);

    if (useHardware) {
        if (display->satellites) return ERR_SATELLITE;
        if (!display->windowHandle) return ERR_CLOSEDDISPLAY;
        if (ErrorCode code = BeginHardwareDoubleBuffer(display)) return code;
    } else {
        FreeBuffers(display);
        bool scaleHere = DisplayHasScaledSize(display) && !ScaledElsewhere(display);
        // The window keeps the front frame itself unless the display scales here or the back
        // end keeps no store: a flip then copies the changed part once, straight into the window.
        bool ownFront = scaleHere || !back.keepsWindowStore;
        int frontWidth = scaleHere ? display->scaledWidth : pictureWidth;
        int frontHeight = scaleHere ? display->scaledHeight : pictureHeight;
        if (ownFront) display->scratchBitMap = NewBitMap(frontWidth, frontHeight, 0, nullptr);
        // Where the window can lend its own pixels the back buffer is drawn right there, and
        // a flip only shows the changed part: no copy at all.
        if (!ownFront) display->backBuffer = NewWindowBitMap(display, pictureWidth, pictureHeight);
        if (!display->backBuffer) display->backBuffer = NewBitMap(pictureWidth, pictureHeight, 0, nullptr);
        if ((ownFront && !display->scratchBitMap) || !display->backBuffer) {
            FreeBuffers(display);
            return ERR_BITMAP;
        }
        if (ownFront) FillBitMapRect(display->scratchBitMap, 0, 0, frontWidth, frontHeight, 0);
        FillBitMapRect(display->backBuffer, 0, 0, pictureWidth, pictureHeight, 0);
    }
    int video = hardware && OsHardwareBitmapFlags(HWFEATURE_VIDEO_BITMAPS) && !RecordingDisplay;

    // The pseudo picture is kept for the display's life; the rectangles start afresh.
    if (!display->doubleBufferBGPic) display->doubleBufferBGPic = MemAlloc(sizeof(BGPicRecord), 1);
    auto *rects = static_cast<DirtyRect *>(MemAlloc(sizeof(DirtyRect) * DOUBLE_BUFFER_DIRTY_RECTS, 1));
    if (!display->doubleBufferBGPic || !rects) {
        MemFree(rects);
        if (!useHardware)
            FreeBuffers(display);
        else
            EndHardwareDoubleBuffer(display);
        return ERR_MEM;
    }
    MemFree(display->dirtyRects.entries);
    display->dirtyRects = DirtyRectArray{rects, 0, DOUBLE_BUFFER_DIRTY_RECTS};

    BGPicRecord *picture = DoubleBufferPicture(display);
    InitBGPicRecord(picture, 0, nullptr, 0, ObjectId{0, nullptr}, display->backBuffer, nullptr, nullptr,
                    pictureWidth, pictureHeight, 1);
    SetCurrentBGPic(picture);

    display->outputType = OUTPUT_BRUSH;
    display->doubleBuffered = 1;
    display->videoBackBuffer = video;
    display->hardwareDoubleBuffer = useHardware ? 1 : 0;
    display->outputBitMap = display->backBuffer;
    display->outputMask = nullptr;
    display->outputAlpha = nullptr;
    return 0;
}

ErrorCode FlipImpl(VmState *state, DisplayObject *display, int sync)
{
    if (!display->doubleBuffered) return ERR_NODOUBLEBUFFER;
    if (display->hardwareDoubleBuffer) return DisplayBack().flip(display, sync);

    BGPicRecord *picture = DoubleBufferPicture(display);
    int width = picture ? picture->displayWidth : 0;
    int height = picture ? picture->displayHeight : 0;
    DirtyRectArray &dirty = display->dirtyRects;
    if (!DirtyRectsFull(&dirty)) MergeDirtyRects(&dirty);
    if (DisplayHasScaledSize(display) && !ScaledElsewhere(display)) {
        if (ErrorCode code = ScaleBitMap(display->backBuffer, nullptr, nullptr, 0, 0, display->scratchBitMap,
                                         width, height, display->scaledWidth, display->scaledHeight,
                                         display->smoothScaling, display, nullptr, nullptr, nullptr))
            return code;
    } else if (!WindowIsFront(display) && !DirtyRectsFull(&dirty)) {
        for (int i = 0; i < dirty.count; i++) {
            int x, y, w, h;
            if (!DirtyRectBox(dirty.entries[i], &x, &y, &w, &h)) continue;
            ClipRectToArea(0, 0, width, height, &x, &y, &w, &h);
            CopyInside(display->backBuffer, display->scratchBitMap, x, y, w, h);
        }
    } else if (!WindowIsFront(display)) {
        CopyInside(display->backBuffer, display->scratchBitMap, 0, 0, width, height);
    }
    if (sync) {
        if (ErrorCode code = DisplayVWait(state, display, 0)) return code;
    }
    // Without a front buffer of its own the back buffer goes to the window at once: the
    // window's store is what the window shows, and keeps it until the next flip.
    if (picture)
        SendFrame(display, WindowIsFront(display) ? display->backBuffer : display->scratchBitMap, 0, 0);
    dirty.count = 0;
    return 0;
}

void CopyBackBuffer(DisplayObject *display, int full, int flags)
{
    BGPicRecord *picture = DoubleBufferPicture(display);
    if (display->hardwareDoubleBuffer || !picture) return;
    if (!WindowIsFront(display)) {
        SendFrame(display, display->scratchBitMap, full, flags);
        return;
    }
    if (!display->backBuffer) return;
    // The window holds the front frame: it is shown again as it is.
    if ((full || display->adapterOutputs[1]) && !DisplayHasScaledSize(display)) {
        int pictureWidth = 0, pictureHeight = 0;
        GetBGPicSize(display->bgpic, &pictureWidth, &pictureHeight);
        BlitBackgroundStrips(display, picture, pictureWidth, pictureHeight, flags);
    }
    DisplayBack().repaint(display);
}

ErrorCode EndDoubleBufferImpl(VmState *state, DisplayObject *display)
{
    bool selecting =
        display->doubleBuffered ? display->doubleBufferSuspended != 0 : display->outputType != OUTPUT_DISPLAY;
    if (selecting) {
        if (ErrorCode code = EndSelectOutput(state, 0)) return code;
    }
    if (!display->doubleBuffered) return ERR_NODOUBLEBUFFER;
    if (display->hardwareDoubleBuffer) {
        if (ErrorCode code = EndHardwareDoubleBuffer(display)) return code;
    } else {
        BGPicRecord *picture = DoubleBufferPicture(display);
        int width = picture ? picture->displayWidth : 0;
        int height = picture ? picture->displayHeight : 0;
        CopyInside(display->backBuffer, display->backgroundBitMap, 0, 0, width, height);
        if (DisplayHasScaledSize(display))
            CopyInside(display->backBuffer, display->compositionBitMap, 0, 0, width, height);
        // What was drawn last is what the window shows from now on, flipped or not.
        if (display->backBuffer) {
            BlitFrameToDisplay(display->backBuffer, 0, 0, display, 0, 0, width, height, BLIT_SCALE);
            Present(display);
        }
        FreeBuffers(display);
    }
    SetCurrentBGPic(display->bgpic);
    display->outputType = OUTPUT_DISPLAY;
    display->outputBitMap = display->outputMask = display->outputAlpha = nullptr;
    display->doubleBuffered = 0;
    display->hardwareDoubleBuffer = 0;
    display->videoBackBuffer = 0;
    return 0;
}

ErrorCode ResizeBackBuffer(DisplayObject *display, int width, int height)
{
    if (display->hardwareDoubleBuffer || RecordingDisplay) return 0;
    BitMap *front = NewBitMap(width, height, 0, nullptr);
    if (!front) return ERR_MEM;
    // A front buffer of its own is shown in the window from now on: a back buffer drawn in
    // the window's pixels moves into its own.
    if (IsWindowBitMap(display->backBuffer)) {
        if (ErrorCode code = OwnBackBuffer(display)) {
            DisposeBitMap(front);
            return code;
        }
    }
    FillBitMapRect(front, 0, 0, width, height, 0);
    DisposeBitMap(display->scratchBitMap);
    display->scratchBitMap = front;
    return 0;
}

ErrorCode ResolveGrabArea(DisplayObject *display, const int given[4], const int present[4], int *x, int *y,
                          int *width, int *height)
{
    int monitorX, monitorY, monitorWidth, monitorHeight;
    if (ErrorCode code = GetDisplayMonitor(display, &monitorX, &monitorY, &monitorWidth, &monitorHeight))
        return code;
    int64_t area[4] = {monitorX, monitorY, monitorWidth, monitorHeight};
    for (int i = 0; i < 4; i++)
        if (present[i]) area[i] = given[i];
    if (area[0] < 0 || area[1] < 0) return ERR_WRONGUSAGE;
    // Only what lies on the monitor can be grabbed.
    area[2] = std::min(area[2], int64_t{monitorX} + monitorWidth - area[0]);
    area[3] = std::min(area[3], int64_t{monitorY} + monitorHeight - area[1]);
    if (area[2] <= 0 || area[3] <= 0) return ERR_WRONGUSAGE;
    *x = static_cast<int>(area[0]);
    *y = static_cast<int>(area[1]);
    *width = static_cast<int>(area[2]);
    *height = static_cast<int>(area[3]);
    return 0;
}

int TransitionRunning = 0;

void RedrawDisplay(VmState *state, DisplayObject *display, int flags)
{
    if (!display) return;
    ClearDisplayBorders(display);
    if (display->doubleBuffered || display->backBuffer) {
        CopyBackBuffer(display, 1, flags);
        RedrawDisplayVideos(display);
        return;
    }
    BGPicRecord *bgpic = display->bgpic;
    if (!bgpic) return;
    int width = 0, height = 0;
    GetBGPicSize(bgpic, &width, &height);
    BitMap *source = bgpic->displayBitMap;
    if (BitMap *work = display->compositionBitMap) {
        // The layers are part of what the window shows; only while a transition draws the
        // picture into the window itself does a redraw stop after the background.
        Redraw(state, display, bgpic, work, 0, 0, width, height, 0,
               display->layersOn && TransitionRunning ? REDRAW_STOP_AFTER_BACKGROUND : 0);
        source = work;
    }
    if (!source) return;
    BlitFrameToDisplay(source, 0, 0, display, 0, 0, width, height, flags | BLIT_SCALE);
    // The picture covered the frames of videos that hold still; their threads draw no more.
    RedrawDisplayVideos(display);
    Present(display);
}
