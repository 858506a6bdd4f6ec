// The attribute engine: options applied to a live display. The options are read aside into a
// record of their own, so a failing option leaves the display as it was; then only the option
// and geometry fields move into the display, never the whole record, because video threads
// keep appending frames to its pending list under its frame lock meanwhile.
#include "common/error_codes.h"
#include "common/memory.h"
#include "display/adapter/display_backend.h"
#include "display/adapter/display_routing.h"
#include "display/attributes/display_attributes.h"
#include "display/background/display_scaling.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/displays/display_options.h"
#include "display/displays/displays.h"
#include "display/double_buffer/double_buffer.h"
#include "display/geometry/display_geometry.h"
#include "display/windows/display_windows.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "objects/bgpic/bgpic.h"
#include "objects/output/output_selection.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "plugins/display_adapter.h"

#include <algorithm>
#include <cstring>

namespace
{

// Flags whose change needs a new window.
constexpr uint32_t RECREATE_FLAGS =
    DISPFLAG_BORDERLESS | DISPFLAG_SIZEABLE | DISPFLAG_FIXED | DISPFLAG_NOHIDE | DISPFLAG_USEQUARTZ |
    DISPFLAG_NOCLOSE | DISPFLAG_KEEPPROPORTIONS | DISPFLAG_FITSCALE | DISPFLAG_KEEPSCREENON |
    DISPFLAG_HIDEFROMTASKBAR | DISPFLAG_HIDEOPTIONSMENU | DISPFLAG_NOHARDWARESCALE | DISPFLAG_MAXIMIZED;

// The display as it was before the options, to compare with and to close its old window by.
// The frame lock is held while the record is read so that a video thread is not caught
// half-way through its list; the copy keeps neither the lock nor the list.
DisplayObject *Snapshot(const DisplayObject *display)
{
    // The copy is shallow: its pointers (pictures, regions, placement data) lead to the same
    // memory as the display's, so the caller releases just the record itself with MemFree.
    auto *copy = static_cast<DisplayObject *>(MemAlloc(sizeof(DisplayObject), 0));
    if (!copy) return nullptr;
    if (display->frameLock) OsLockMutex(display->frameLock);
    std::memcpy(static_cast<void *>(copy), static_cast<const void *>(display), sizeof(DisplayObject));
    if (display->frameLock) OsUnlockMutex(display->frameLock);
    copy->frameLock = nullptr;
    copy->pendingFrames = nullptr;
    return copy;
}

// Counts are compared first, so memcmp only runs over arrays of equal length, and two empty lists
// are equal without either pointer being read. The comparison is by position: the same two regions
// in swapped order count as different.
bool RegionsDiffer(const DisplayRegion *a, int countA, const DisplayRegion *b, int countB)
{
    if (countA != countB) return true;
    return countA > 0 && std::memcmp(a, b, sizeof(DisplayRegion) * static_cast<size_t>(countA)) != 0;
}

// The texture is judged by its brush number. The texture bitmap is left out of the comparison
// because RefillPicture drops it whenever that number changes.
bool FillDiffers(const BGPicFillSettings &a, const BGPicFillSettings &b)
{
    return a.fillStyle != b.fillStyle || a.fillColor != b.fillColor || a.textureX != b.textureX ||
           a.textureY != b.textureY || a.textureBrush != b.textureBrush ||
           std::memcmp(&a.gradient, &b.gradient, sizeof a.gradient) != 0;
}

// The picture takes the display's fill settings when they changed, and is filled again.
ErrorCode RefillPicture(DisplayObject *display, BGPicRecord *bgpic)
{
    if (!bgpic->fill.fillDefined) return 0;
    // Starting from the picture's own settings means that a field GetDisplayFillSettings does not
    // write keeps its value and cannot show up as a difference.
    BGPicFillSettings wanted = bgpic->fill;
    GetDisplayFillSettings(display, &wanted);
    if (!FillDiffers(wanted, bgpic->fill)) return 0;
    bool textureChanged = wanted.textureBrush != bgpic->fill.textureBrush;
    // The old texture has to go before the settings are overwritten, since bgpic->fill holds the
    // pointer to it. The copy in wanted must be cleared too, or it would carry the disposed bitmap
    // back into the picture. With an unchanged brush the pointer simply moves along with the copy.
    if (textureChanged) {
        DisposeBitMap(bgpic->fill.textureBitMap);
        wanted.textureBitMap = nullptr;
    }
    bgpic->fill = wanted;
    BitMap *done[3] = {nullptr, nullptr, nullptr};
    struct Target {
        BitMap *bitmap;
        int width, height;
    } targets[3] = {{bgpic->displayBitMap, bgpic->displayWidth, bgpic->displayHeight},
                    {bgpic->unscaledBitMap, bgpic->unscaledWidth, bgpic->unscaledHeight},
                    {bgpic->initialBitMap, bgpic->initialWidth, bgpic->initialHeight}};
    // The three entries may name one and the same bitmap, which must be filled once. If the
    // initial bitmap is also the display bitmap, pass 0 fills it and pass 2 skips it. The display
    // bitmap goes first, so a shared one is filled with its size and with 0 as the last argument.
    for (int i = 0; i < 3; i++) {
        BitMap *bitmap = targets[i].bitmap;
        if (!bitmap || bitmap == done[0] || bitmap == done[1]) continue;
        ErrorCode code =
            FillWithSettings(&bgpic->fill, bitmap, nullptr, targets[i].width, targets[i].height, i != 0);
        if (code) return code;
        done[i] = bitmap;
    }
    bgpic->imageType = wanted.fillStyle == 2 || wanted.fillStyle == 3 ? IMAGETYPE_VECTOR : IMAGETYPE_RASTER;
    // The window shows the display's copy of the picture: it takes the new fill too (the
    // picture at the display's size, which the initial bitmap is only while unscaled).
    BitMap *background = display->backgroundBitMap;
    if (display->bgpic == bgpic && background && bgpic->displayBitMap) {
        // The copy is limited to what both bitmaps cover: a 640x480 picture over an 800x600
        // background copies 640x480. The composition below is limited once more by its own size.
        const int width = std::min(bgpic->displayWidth, background->width);
        const int height = std::min(bgpic->displayHeight, background->height);
        CopyBitMapRect(bgpic->displayBitMap, 0, 0, background, 0, 0, width, height);
        BitMap *composition = display->compositionBitMap;
        if (composition && display->autoScale && DisplayHasScaledSize(display))
            CopyBitMapRect(background, 0, 0, composition, 0, 0, std::min(width, composition->width),
                           std::min(height, composition->height));
    }
    return 0;
}

// A new picture for the display: what showed the old one ends, the new one is fitted.
ErrorCode TakeNewPicture(VmState *state, DisplayObject *display, BGPicRecord *old, BGPicRecord *bgpic)
{
    ErrorCode code = 0;
    // Drawing that is still directed elsewhere is ended before the old picture is touched, so a
    // failure here returns with its on-screen list and the window shape still in place. The output
    // type is tested afterwards and so reflects whatever ending the double buffer left.
    if (display->doubleBuffered) {
        code = EndDoubleBufferImpl(state, display);
        if (code) return code;
    }
    if (display->outputType != OUTPUT_DISPLAY) {
        // A selection ends on the display that holds it.
        DisplayObject *current = CurrentDisplay;
        // EndSelectOutput takes no display argument, hence the switch of CurrentDisplay. It is put
        // back before the result is checked, so that an error does not leave another display
        // current.
        CurrentDisplay = display;
        code = EndSelectOutput(state, 0);
        CurrentDisplay = current;
        if (code) return code;
    }
    if (old) PictureUpcalls.clearOnScreenList(state, old);
    FreeAsyncDrawsForNewPicture(state);
    bgpic->activeClipRegion = nullptr;
    ResetTextMargins(display, bgpic);
    DisposeWindowShape(display);
    // The buffers are allocated only once the picture's scaling has succeeded. The old picture's
    // scaling is reset last, and only when layers are scaled and there was an old picture.
    code = SyncBGPicScaling(state, display, bgpic);
    if (!code) code = AllocDisplayBuffers(display, bgpic);
    if (code) return code;
    if (display->layerScale && DisplayHasScaledSize(display) && old)
        code = PictureUpcalls.resetScaling(state, display, old, 0);
    return code;
}

} // namespace

// The work runs in stages: take a snapshot, settle size and position in a private copy of the
// options, store them, fit or refill the picture, then bring the window into line. The later
// stages find out what to do by comparing the live display with the snapshot, so the snapshot must
// be taken before anything is stored.
ErrorCode ApplyDisplayAttributes(VmState *state, DisplayObject *display, const DisplayOptions &options,
                                 int noRedraw, int unscaled)
{
    // The destructor releases the snapshot on every return path, of which there are many below. It
    // frees the record alone, not what the record points to.
    struct Before {
        DisplayObject *old;
        ~Before() { MemFree(old); }
    } before{Snapshot(display)};
    if (!before.old) return ERR_MEM;
    DisplayObject *old = before.old;
    DisplayOptions work = options;
    // Only DISPSTATE_OPEN counts as open. A minimised display takes the same final branch as a
    // closed one.
    const bool open = display->state == DISPSTATE_OPEN;
    // The return to the unscaled size happened before the snapshot was taken, so comparing sizes
    // could miss it. This flag makes it count as a size change.
    const bool scaleReturned = unscaled != 0;
    ErrorCode code = 0;

    BGPicRecord *oldPicture = display->bgpic;
    // Naming the picture the display already has is not a new picture: newPicture stays null and
    // the picture is kept and, if need be, resized.
    BGPicRecord *newPicture = work.bgpic && work.bgpic != oldPicture ? work.bgpic : nullptr;
    if (!work.bgpic) work.bgpic = oldPicture;
    // The size asked for is saved here because a scaled display replaces work.width and
    // work.height below, while the picture is still resized to the requested values.
    const int requestedWidth = work.width;
    const int requestedHeight = work.height;

    if (!OptionsScaleMode(work)) {
        work.letterboxLeft = work.letterboxTop = work.letterboxRight = work.letterboxBottom = 0;
        work.scaledWidth = work.scaledHeight = 0;
    }
    // A factor is relative to the new picture's unscaled size, and fractions are cut off: 333x240
    // at 1.5 gives 499x360.
    if (work.scaleFactorOn && newPicture) {
        work.scaledWidth = static_cast<int>(newPicture->unscaledWidth * work.scaleFactor);
        work.scaledHeight = static_cast<int>(newPicture->unscaledHeight * work.scaleFactor);
    }
    const bool scaledChanged = OptionsHaveScaledSize(work) && (work.scaledWidth != old->scaledWidth ||
                                                               work.scaledHeight != old->scaledHeight);
    // A scaled display's window follows the scaled size. If that goes from 640x480 to 800x600, the
    // window becomes 800x600; if it stays the same, the window keeps its old size whatever width
    // and height the options hold.
    if (OptionsScaleMode(work) && OptionsHaveScaledSize(work)) {
        work.width = scaledChanged ? work.scaledWidth : old->width;
        work.height = scaledChanged ? work.scaledHeight : old->height;
    }
    // Coordinates the table did not give keep their value while that side keeps its size.
    const bool xGiven = work.x != DISPLAY_OPTION_NOT_GIVEN;
    const bool yGiven = work.y != DISPLAY_OPTION_NOT_GIVEN;
    // Each axis is decided alone. Going from 640x480 to 800x480 with no coordinates given centres
    // x and leaves y where it was.
    if (!xGiven) work.x = work.width == old->width ? old->x : DISPLAY_CENTRED;
    if (!yGiven) work.y = work.height == old->height ? old->y : DISPLAY_CENTRED;

    // From here on the old values exist only in the snapshot. An error further down returns with
    // the options already stored in the display; nothing below puts the old ones back.
    SetDisplayOptions(display, work);
    if ((old->flags ^ display->flags) & DISPFLAG_BORDERLESS) {
        code = DetermineDisplayBorders(display);
        if (code) return code;
    }
    if (display->layerScale) {
        code = PictureUpcalls.enableLayers(state, display);
        if (code) return code;
    }
    if (newPicture) {
        code = TakeNewPicture(state, display, oldPicture, newPicture);
        if (code) return code;
    }
    code = RefillPicture(display, display->bgpic);
    if (code) return code;

    // This resizes a picture that stays. A new picture has already been fitted by TakeNewPicture
    // and is left out.
    if (!newPicture && display->bgpic &&
        (requestedWidth != display->bgpic->unscaledWidth ||
         requestedHeight != display->bgpic->unscaledHeight)) {
        int x = display->x != old->x ? display->x : DISPLAY_CENTRED;
        int y = display->y != old->y ? display->y : DISPLAY_CENTRED;
        // The redraw below draws the picture once the window has its new size.
        code = ApplyDisplayBGPic(state, display, x, y, requestedWidth, requestedHeight,
                                 display->smoothScaling, 0, 0, noRedraw ? 0 : APPLYBG_NO_DRAW);
        if (code) return code;
        // The size change placed nothing: the coordinates stay those the table decided.
        display->x = xGiven ? work.x : (requestedWidth == old->width ? old->x : DISPLAY_CENTRED);
        display->y = yGiven ? work.y : (requestedHeight == old->height ? old->y : DISPLAY_CENTRED);
    }
    // The scaled size is applied after the unscaled one, because the call above works with the
    // requested size and this one must have the last word on what is shown.
    if (scaledChanged) {
        code = ApplyDisplayBGPic(state, display, 0, 0, display->scaledWidth, display->scaledHeight,
                                 display->smoothScaling, 0, 0, 0);
        if (code) return code;
    }

    {
        // The live display is compared, not the options, because the picture calls above may have
        // altered its geometry. These three results are fixed before the border correction below,
        // so that correction does not count as a move.
        const bool sizeChanged =
            display->width != old->width || display->height != old->height || scaleReturned;
        const bool xChanged = display->x != old->x;
        const bool yChanged = display->y != old->y;
        if (open) {
            const uint32_t changed = old->flags ^ display->flags;
            if (changed == DISPFLAG_BORDERLESS && !xChanged && !yChanged) {
                // The picture stays where it is on the screen.
                if (!(display->flags & DISPFLAG_BORDERLESS)) {
                    // The snapshot's borders belong to the borderless window, so the new frame's
                    // are determined first. With borders of 8 and 30, a picture at 108,130 gets
                    // its window at 100,100; the other branch goes from 100,100 back to 108,130
                    // using the old borders.
                    code = DetermineDisplayBorders(display);
                    if (code) return code;
                    display->x -= display->leftBorder;
                    display->y -= display->topBorder;
                } else {
                    display->x += old->leftBorder;
                    display->y += old->topBorder;
                }
            }
            const bool oldShaped = oldPicture && (oldPicture->displayMask || oldPicture->displayAlpha);
            const bool newShaped =
                display->bgpic && (display->bgpic->displayMask || display->bgpic->displayAlpha);
            // A shaped picture forces a new window only when a new picture comes with a new size;
            // it is enough that either the old or the new one has a mask or alpha.
            const bool recreate =
                (changed & RECREATE_FLAGS) || (sizeChanged && (oldShaped || newShaped) && newPicture);
            if (!recreate) {
                int mx = 0, my = 0, mw = 0, mh = 0;
                code = GetDisplayMonitor(display, &mx, &my, &mw, &mh);
                if (code) return code;
                // The resolved position is relative to the monitor, and adding the monitor's
                // origin makes it absolute: 560 on a monitor starting at 1920 becomes 2480. An
                // unchanged coordinate is skipped, as adding the origin again would shift the
                // window.
                if (xChanged) display->x = ResolveDisplayX(display, mw) + mx;
                if (yChanged) display->y = ResolveDisplayY(display, mh) + my;
                const bool regionsChanged = RegionsDiffer(old->dragRegions, old->dragRegionCount,
                                                          display->dragRegions, display->dragRegionCount) ||
                                            RegionsDiffer(old->sizeRegions, old->sizeRegionCount,
                                                          display->sizeRegions, display->sizeRegionCount) ||
                                            (old->dragRegionsGiven && !display->dragRegionsGiven) ||
                                            (old->sizeRegionsGiven && !display->sizeRegionsGiven);
                // Regions that were given before and are not now fall back to the defaults. This
                // comes before the clamping below, which then works on the defaults.
                if ((old->dragRegionsGiven && !display->dragRegionsGiven) ||
                    (old->sizeRegionsGiven && !display->sizeRegionsGiven))
                    ApplyDefaultRegions(display);
                // A resize also places the window and reports the new geometry, so a separate move
                // is needed only when the size is unchanged.
                if (sizeChanged) {
                    code = ResizeDisplayWindow(display, 0);
                } else if (xChanged || yChanged) {
                    code = MoveDisplayWindow(display);
                } else if (regionsChanged) {
                    ClampRegions(display, display->dragRegions, display->dragRegionCount);
                    ClampRegions(display, display->sizeRegions, display->sizeRegionCount);
                    DisplayBack().geometryChanged(display);
                }
                if (code) return code;
                // The title is stored inside the record, so the snapshot has its own text to
                // compare with.
                if (std::strcmp(old->title, display->title) != 0) {
                    code = SetWindowTitle(display);
                    if (code) return code;
                }
                if (!noRedraw) RedrawDisplay(state, display, 0);
                if (display->menu != old->menu && !display->fullScreen && DisplayBack().hasMenus)
                    OsSetMenuBar(display);
                // The coordinates have just been made absolute, so they must not be taken as
                // relative to the monitor again.
                display->xRelativeToMonitor = display->yRelativeToMonitor = 0;
            } else {
                // A new window gets its place when it is opened, so changed coordinates are only
                // marked as relative to the chosen monitor here. A pure border change has neither
                // mark set, since its corrected coordinates already refer to the screen.
                if (display->monitor != 0) {
                    if (xChanged) display->xRelativeToMonitor = 1;
                    if (yChanged) display->yRelativeToMonitor = 1;
                }
                // The full-screen state is carried across closing and reopening, and is restored
                // before the error check so that it also survives a failure.
                const int fullScreen = display->fullScreen;
                code = CloseDisplayImpl(state, display, old, CLOSEDISP_TEMPORARY | CLOSEDISP_KEEPMODE);
                if (!code) {
                    // The old placement data is freed after the close, which is handed the old
                    // record, and only if the display does not still use the same block.
                    if (old->placementData && old->placementData != display->placementData)
                        MemFree(old->placementData);
                    code = OpenDisplayWindow(state, display, display->activateOnOpen, 1);
                }
                display->fullScreen = fullScreen;
                if (code) return code;
            }
        } else {
            if (display->monitor != 0) {
                if (xChanged) display->xRelativeToMonitor = 1;
                if (yChanged) display->yRelativeToMonitor = 1;
            }
            // No window is resized in this branch, so the satellites are told the new size
            // directly, width first.
            if (sizeChanged && display->satellites) {
                int32_t size[2] = {display->width, display->height};
                NotifySatellites(display, SATMSG_SIZE, size);
            }
            if (!noRedraw) RedrawDisplay(state, display, 0);
        }
    }

    // This waits until all the steps have succeeded, because the old picture is still read above
    // for its shape and the old record that names it is used to close the window.
    if (newPicture) {
        FreeOrphanBGPics(state);
        display->ownBGPic = 0;
    }

    return code;
}
