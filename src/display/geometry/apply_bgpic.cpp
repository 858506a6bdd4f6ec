// The central size change of a display: its picture fitted to a new size, the window resized
// and placed again, buffers and background renewed; and the plug-ins' size change.
#include "common/error_codes.h"
#include "display/adapter/display_backend.h"
#include "display/adapter/display_routing.h"
#include "display/attributes/display_attributes.h"
#include "display/background/display_scaling.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/displays.h"
#include "display/double_buffer/double_buffer.h"
#include "display/geometry/display_geometry.h"
#include "display/windows/display_windows.h"
#include "gfx/transform/transform.h"
#include "kernel/errors/error_slots.h"
#include "kernel/events/event_queue.h"
#include "media/video/video_objects.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "platform/window.h"
#include "plugins/display_adapter.h"
#include "plugins/vxplugin.h"

#include <cstdio>

namespace
{

// Text margins follow the picture; under an output selection the saved ones do.
void FollowPictureMargins(DisplayObject *display, BGPicRecord *bgpic)
{
    // The last margin is an inclusive column, so a picture 640 pixels wide gives 0 to 639. The
    // unscaled width is read here, so this has to run after the picture has been scaled.
    if (display->outputType != OUTPUT_DISPLAY) {
        display->savedLeftMargin = 0;
        display->savedRightMargin = bgpic->unscaledWidth - 1;
    } else {
        ResetTextMargins(display, bgpic);
    }
}

void TellSatellitesSize(DisplayObject *display, int oldWidth, int oldHeight, int flags)
{
    // Compares against the size the caller noted before its changes, so a call that leaves width
    // and height as they were sends nothing.
    if ((flags & APPLYBG_NO_SATELLITES) || !display->satellites) return;
    if (display->width == oldWidth && display->height == oldHeight) return;
    // The pair lives on this function's stack and is gone once the call returns.
    int32_t size[2] = {display->width, display->height};
    NotifySatellites(display, SATMSG_SIZE, size);
}

// The geometry a size change sets before its picture work, put back when that work fails so
// that the record never claims a size its picture does not have.
struct SavedGeometry {
    int32_t x, y, width, height, scaledWidth, scaledHeight;
    int32_t letterbox[4];
    double scaleX, scaleY;
    int32_t xRelative, yRelative;

    explicit SavedGeometry(const DisplayObject *d)
        : x(d->x), y(d->y), width(d->width), height(d->height), scaledWidth(d->scaledWidth),
          scaledHeight(d->scaledHeight), letterbox{d->letterboxLeft, d->letterboxTop, d->letterboxRight,
                                                   d->letterboxBottom},
          scaleX(d->scaleX), scaleY(d->scaleY), xRelative(d->xRelativeToMonitor),
          yRelative(d->yRelativeToMonitor)
    {
    }
    // Hands the given code straight back, so a failing step can undo and return in one statement.
    // Only the display's geometry is put back; the picture record is not touched.
    ErrorCode Restore(DisplayObject *d, ErrorCode code) const
    {
        d->x = x, d->y = y, d->width = width, d->height = height;
        d->scaledWidth = scaledWidth, d->scaledHeight = scaledHeight;
        d->letterboxLeft = letterbox[0], d->letterboxTop = letterbox[1];
        d->letterboxRight = letterbox[2], d->letterboxBottom = letterbox[3];
        d->scaleX = scaleX, d->scaleY = scaleY;
        d->xRelativeToMonitor = xRelative, d->yRelativeToMonitor = yRelative;
        return code;
    }
};

} // namespace

// A display that is not open is skipped here, which lets the size change call this without a test
// of its own.
void RescaleDisplayVideos(VmState *state, DisplayObject *display)
{
    // Placing only the scaled rectangle again belongs to a scale mode this build lacks.
    if (display->state == DISPSTATE_OPEN) UpdateDisplayVideoRects(state, display, DISPBLIT_NO_SATELLITES, 0);
}

// Works in a fixed order: geometry first, then the picture or the scale factors, then window,
// buffers, background and drawing, and last margins, videos and satellites. The flags choose which
// size is meant: with APPLYBG_SCRIPT_SIZE width and height are the picture's size and x and y are
// used; without it they are the window's size, unless APPLYBG_SCALE_FACTOR derives that from the
// targets or the factor.
ErrorCode ApplyDisplayBGPic(VmState *state, DisplayObject *display, int x, int y, int width, int height,
                            int smooth, int targetWidth, int targetHeight, int flags)
{
    BGPicRecord *bgpic = display->bgpic;
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    if (!bgpic) {
        // A record that shows no picture yet has nothing to fit: it only takes the size.
        display->width = width;
        display->height = height;
        return 0;
    }
    const bool open = display->state == DISPSTATE_OPEN && !(flags & APPLYBG_NOT_OPEN);
    const int oldWidth = display->width;
    const int oldHeight = display->height;
    // Has to be taken before the first write to the geometry below, as every Restore goes back to
    // this state.
    const SavedGeometry saved(display);
    ErrorCode code = 0;

    // Nothing in the display has changed yet, so a failure here needs no Restore.
    if (ErrorCode copied = CopyBGPicForLayers(state, bgpic)) return copied;

    // A layer-scaled display re-renders its picture at the new size.
    if (display->layerScale && (flags & APPLYBG_SCRIPT_SIZE) && DisplayHasScaledSize(display)) {
        // An unchanged size skips the costly rendering but still renews margins and videos below.
        if (width != bgpic->unscaledWidth || height != bgpic->unscaledHeight) {
            code = PictureUpcalls.scaleSource(state, bgpic, width, height, smooth);
            if (code) return saved.Restore(display, code);
            // The shown size stays and the factors absorb the change: a scaled width of 1280 over
            // a new picture width of 640 gives 2.0. They are set before the layers are rebuilt.
            // The cast keeps the division from dropping the fraction.
            display->scaleX = static_cast<double>(display->scaledWidth) / width;
            display->scaleY = static_cast<double>(display->scaledHeight) / height;
            code = PictureUpcalls.rebuildScaledLayers(state, display, bgpic);
            if (code) return saved.Restore(display, code);
            if (open) RedrawDisplay(state, display, 0);
        }
        FollowPictureMargins(display, bgpic);
        RescaleDisplayVideos(state, display);
        TellSatellitesSize(display, oldWidth, oldHeight, flags);
        return 0;
    }

    // A shaped window takes another path further down: it is not resized but closed and opened
    // again.
    const bool shaped = bgpic->displayMask || bgpic->displayAlpha;
    int windowWidth = width;
    int windowHeight = height;
    // Picture and window part ways here: the picture gets width by height, the window the scaled
    // size.
    if (flags & APPLYBG_SCALE_FACTOR) {
        code = PictureUpcalls.scaleRecord(state, bgpic, width, height, smooth);
        if (code) return saved.Restore(display, code);
        // The targets count only as a pair; if either is missing, both sides come from the factor.
        if (targetWidth > 0 && targetHeight > 0) {
            windowWidth = targetWidth;
            windowHeight = targetHeight;
        } else {
            // The cast truncates: 333 at a factor of 1.5 is 499.5 and becomes 499.
            windowWidth = static_cast<int>(width * display->scaleFactor);
            windowHeight = static_cast<int>(height * display->scaleFactor);
        }
    }

    bool placed = false;
    if (flags & APPLYBG_SCRIPT_SIZE) {
        // With auto-scaling to a set size the window keeps its dimensions, and only the picture
        // and the factors change.
        if (!(display->autoScale && DisplayHasScaledSize(display))) {
            display->width = width;
            display->height = height;
        }
        int mx = 0, my = 0, mw = 0, mh = 0;
        code = GetDisplayMonitor(display, &mx, &my, &mw, &mh);
        if (code) return saved.Restore(display, code);
        // The new size is already in the record when the position is resolved.
        PlaceDisplayOnMonitor(display, x, y, mx, my, mw, mh);
        placed = true;
    } else {
        display->width = windowWidth;
        display->height = windowHeight;
        if (DisplayScaleMode(display)) ComputeScaledSize(display, bgpic, windowWidth, windowHeight);
        placed = (flags & APPLYBG_SCALE_FACTOR) != 0;
    }

    // Only an open, unshaped window is checked. It comes after the geometry was set, so the error
    // text names the refused size, such as 1920x1080, before Restore brings the old one back.
    if (open && !shaped &&
        (((flags & APPLYBG_SCRIPT_SIZE) && DisplayBack().limitsWindowSize && !display->autoScale) ||
         (flags & APPLYBG_SCALE_FACTOR)) &&
        !OsCanShowSize()) {
        char text[32];
        std::snprintf(text, sizeof text, "%dx%d", display->width, display->height);
        SetErrorString(text);
        return saved.Restore(display, ERR_DISPLAYSIZE);
    }

    // The picture follows the size, or the scale factors follow the picture.
    bool leftToLayers = false;
    // Three cases: without a scale mode, or for a script's size, the picture is scaled; under
    // auto-scaling the picture stays and the factors change; what remains is layer scaling of a
    // window size, where the layers are scaled.
    if (!(display->layerScale || display->autoScale) || (flags & APPLYBG_SCRIPT_SIZE)) {
        // With the scale factor flag the picture was already scaled above.
        if (!(flags & APPLYBG_SCALE_FACTOR)) {
            code = PictureUpcalls.scaleRecord(state, bgpic, width, height, smooth);
            if (code) return saved.Restore(display, code);
        }
        if (display->autoScale && DisplayHasScaledSize(display)) {
            display->scaleX = static_cast<double>(display->scaledWidth) / width;
            display->scaleY = static_cast<double>(display->scaledHeight) / height;
        }
    } else if (display->autoScale) {
        // The old shape goes first, because a new one may be written to the same fields below.
        DisposeWindowShape(display);
        // The picture's sides are divisors below, so zero must be ruled out.
        if (DisplayHasScaledSize(display) && bgpic->unscaledWidth > 0 && bgpic->unscaledHeight > 0) {
            display->scaleX = static_cast<double>(display->scaledWidth) / bgpic->unscaledWidth;
            display->scaleY = static_cast<double>(display->scaledHeight) / bgpic->unscaledHeight;
            // A shaped window takes the picture's shape at the size it is shown at.
            if ((display->scaleX != 1.0 || display->scaleY != 1.0) && shaped) {
                // No colour bitmap is passed: only the mask or the alpha channel is scaled, and
                // the result goes to the window's own fields while the picture keeps its
                // originals.
                code = ScaleBitMap(nullptr, bgpic->displayMask, bgpic->displayAlpha, 0, 0, nullptr,
                                   bgpic->displayWidth, bgpic->displayHeight, display->scaledWidth,
                                   display->scaledHeight, smooth, display, nullptr,
                                   bgpic->displayMask ? &display->windowMask : nullptr,
                                   bgpic->displayAlpha ? &display->windowAlpha : nullptr);
                if (code) return saved.Restore(display, code);
            }
        }
    } else {
        leftToLayers = true;
        // When the shown size equals the picture's own, scaling is reset instead of applied at a
        // factor of one.
        if (display->scaledWidth == bgpic->displayWidth && display->scaledHeight == bgpic->displayHeight)
            code = PictureUpcalls.resetScaling(state, display, bgpic, 1);
        else
            code = ScaleBGPicToDisplay(state, display, bgpic, 1);
        if (code) return saved.Restore(display, code);
    }

    // From here on an error returns without Restore: the picture work is done and the new geometry
    // stays.
    if (open && !shaped) {
        code = ResizeDisplayWindow(display, placed ? 0 : 1);
        if (code) return code;
    }

    // Skipped where the picture kept its size, under plain auto-scaling, and where the layers were
    // scaled instead.
    if (!(display->autoScale && !(flags & (APPLYBG_SCRIPT_SIZE | APPLYBG_SCALE_FACTOR))) && !leftToLayers) {
        code = AllocDisplayBuffers(display, bgpic);
        if (code) return code;
    }

    // A suspended double buffer counts as one here, so its display takes the other branch.
    if (!display->doubleBuffered && !display->doubleBufferSuspended) {
        code = PictureUpcalls.displayBackground(state, display, nullptr);
        if (!code && display->autoScale && DisplayHasScaledSize(display))
            code = Redraw(state, display, bgpic, display->backgroundBitMap, 0, 0, bgpic->displayWidth,
                          bgpic->displayHeight, 0, 0);
        if (code) return code;
    } else if (display->autoScale && DisplayHasScaledSize(display)) {
        // The back buffer follows the shown size, not the picture's.
        code = ResizeBackBuffer(display, display->scaledWidth, display->scaledHeight);
        if (code) return code;
    }

    if (open) {
        if (shaped) {
            // The window is opened again only if the close succeeded. This path does not look at
            // APPLYBG_NO_DRAW.
            code = CloseDisplayImpl(state, display, nullptr, CLOSEDISP_TEMPORARY);
            if (!code) code = OpenDisplayWindow(state, display, display->activateOnOpen, 1);
            if (code) return code;
        } else if (!(flags & APPLYBG_NO_DRAW)) {
            // The videos are placed again below, after the picture that would cover them.
            ClearDisplayBorders(display);
            if (display->doubleBuffered) {
                CopyBackBuffer(display, 1, DISPBLIT_NO_SATELLITES);
            } else {
                // Zero is passed for both sides unless auto-scaling has a size set.
                int scaledWidth =
                    display->autoScale && DisplayHasScaledSize(display) ? display->scaledWidth : 0;
                int scaledHeight =
                    display->autoScale && DisplayHasScaledSize(display) ? display->scaledHeight : 0;
                code = BlitToDisplayBackEnd(bgpic->displayBitMap, 0, 0, display, 0, 0, bgpic->displayWidth,
                                            bgpic->displayHeight, scaledWidth, scaledHeight, 0, nullptr,
                                            nullptr, nullptr);
                if (code) return code;
            }
        }
    }

    FollowPictureMargins(display, bgpic);
    RescaleDisplayVideos(state, display);
    TellSatellitesSize(display, oldWidth, oldHeight, flags);
    return 0;
}

void PlaceDisplayOnMonitor(DisplayObject *display, int x, int y, int monitorX, int monitorY, int monitorWidth,
                           int monitorHeight)
{
    // KEEPPOSITION keeps a coordinate where the window is.
    if (x != KEEPPOSITION) {
        // ResolveDisplayX gets no coordinate of its own, so the requested value goes through the
        // record first. The monitor's origin is added afterwards: 100 on a monitor starting at
        // 1920 ends as 2020.
        display->x = x;
        display->x = ResolveDisplayX(display, monitorWidth) + monitorX;
    }
    if (y != KEEPPOSITION) {
        display->y = y;
        display->y = ResolveDisplayY(display, monitorHeight) + monitorY;
    }
    // Cleared even when both coordinates are kept.
    display->xRelativeToMonitor = display->yRelativeToMonitor = 0;
}

ErrorCode SatelliteChangeSize(VmState *state, DisplayObject *display, int width, int height,
                              const vxTagItem *tags)
{
    if (!display) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    int targetWidth = 0;
    int targetHeight = 0;
    // A null list is allowed, tag 0 ends it, and a repeated tag overrides the earlier one.
    for (const vxTagItem *tag = tags; tag && tag->tag != 0; tag++) {
        if (tag->tag == 1) targetWidth = static_cast<int>(tag->value);
        if (tag->tag == 2) targetHeight = static_cast<int>(tag->value);
    }
    // Keeps the satellites from being told of this change. As APPLYBG_SCRIPT_SIZE is never set
    // here, the window is not placed anew.
    int flags = APPLYBG_NO_SATELLITES;
    if (display->scaleFactorOn) flags |= APPLYBG_SCALE_FACTOR;
    if (display->state != DISPSTATE_OPEN) flags |= APPLYBG_NOT_OPEN;
    ErrorCode code = ApplyDisplayBGPic(state, display, KEEPPOSITION, KEEPPOSITION, width, height,
                                       display->smoothScaling, targetWidth, targetHeight, flags);
    // The event is posted only after success, even if the size came out the same.
    if (!code) PostEvent(display, EVENT_KIND_SIZE, 0, 0, 0, nullptr);
    return code;
}
