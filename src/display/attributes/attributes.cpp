// The attribute engine: an option table applied to a live display. The table is parsed into
// a working copy first, so a failing option leaves the display as it was; then only the
// option and geometry fields move into the display, never the whole record, because video
// threads keep appending frames to its pending list under its frame lock meanwhile.
#include "display/attributes/display_attributes.h"
#include "display/displays/displays.h"
#include "display/windows/display_windows.h"
#include "display/adapter/display_routing.h"
#include "display/double_buffer/double_buffer.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/geometry/display_geometry.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "common/error_codes.h"
#include "objects/bgpic/bgpic.h"
#include "objects/bgpic/display_scaling.h"
#include "objects/output/output_selection.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "plugins/display_adapter.h"

#include <algorithm>
#include <cstring>

namespace
{

// Marks a coordinate the table did not give.
constexpr int NOT_GIVEN = 200000;

// Flags whose change needs a new window.
constexpr uint32_t RECREATE_FLAGS =
    DISPFLAG_BORDERLESS | DISPFLAG_SIZEABLE | DISPFLAG_FIXED | DISPFLAG_NOHIDE | DISPFLAG_USEQUARTZ |
    DISPFLAG_NOCLOSE | DISPFLAG_KEEPPROPORTIONS | DISPFLAG_FITSCALE | DISPFLAG_KEEPSCREENON |
    DISPFLAG_HIDEFROMTASKBAR | DISPFLAG_HIDEOPTIONSMENU | DISPFLAG_NOHARDWARESCALE | DISPFLAG_MAXIMIZED;

// A copy of the display to work on. The frame lock is held while the record is read so that
// a video thread is not caught half-way through its list; the copy keeps neither the lock
// nor the list.
DisplayObject *Snapshot(const DisplayObject *display)
{
    auto *copy = static_cast<DisplayObject *>(MemAlloc(sizeof(DisplayObject), 0));
    if (!copy) return nullptr;
    if (display->frameLock) OsLockMutex(display->frameLock);
    std::memcpy(static_cast<void *>(copy), static_cast<const void *>(display), sizeof(DisplayObject));
    if (display->frameLock) OsUnlockMutex(display->frameLock);
    copy->frameLock = nullptr;
    copy->pendingFrames = nullptr;
    return copy;
}

bool RegionsDiffer(const DisplayRegion *a, int countA, const DisplayRegion *b, int countB)
{
    if (countA != countB) return true;
    return countA > 0 && std::memcmp(a, b, sizeof(DisplayRegion) * static_cast<size_t>(countA)) != 0;
}

bool FillDiffers(const BGPicFillSettings &a, const BGPicFillSettings &b)
{
    return a.fillStyle != b.fillStyle || a.fillColor != b.fillColor || a.textureX != b.textureX ||
           a.textureY != b.textureY || a.textureBrush != b.textureBrush ||
           std::memcmp(&a.gradient, &b.gradient, sizeof a.gradient) != 0;
}

// The working copy of a parse: the display at its picture's unscaled size, with both
// coordinates not given. It keeps the picture it shows, whose fill decides whether the
// table's fill options are read.
ErrorCode ParseIntoCopy(VmState *state, int table, const DisplayObject *display, DisplayObject *work)
{
    DisplayObject *copy = Snapshot(display);
    if (!copy) return ERR_MEM;
    std::memcpy(static_cast<void *>(work), copy, sizeof(DisplayObject));
    MemFree(copy);
    if (display->bgpic) {
        work->width = display->bgpic->unscaledWidth;
        work->height = display->bgpic->unscaledHeight;
    }
    work->x = NOT_GIVEN;
    work->y = NOT_GIVEN;
    return ParseDisplayOptions(state, table, work, 0, nullptr, nullptr);
}

// The picture takes the display's fill settings when they changed, and is filled again.
ErrorCode RefillPicture(DisplayObject *display, BGPicRecord *bgpic)
{
    if (!bgpic->fill.fillDefined) return 0;
    BGPicFillSettings wanted = bgpic->fill;
    GetDisplayFillSettings(display, &wanted);
    if (!FillDiffers(wanted, bgpic->fill)) return 0;
    bool textureChanged = wanted.textureBrush != bgpic->fill.textureBrush;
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
    if (display->doubleBuffered) {
        code = EndDoubleBufferImpl(state, display);
        if (code) return code;
    }
    if (display->outputType != OUTPUT_DISPLAY) {
        // A selection ends on the display that holds it.
        DisplayObject *current = CurrentDisplay;
        CurrentDisplay = display;
        code = EndSelectOutput(state, 0);
        CurrentDisplay = current;
        if (code) return code;
    }
    if (old) ClearOnScreenList(state, old);
    FreeAsyncDrawsForNewPicture(state);
    bgpic->activeClipRegion = nullptr;
    ResetTextMargins(display, bgpic);
    DisposeWindowShape(display);
    code = SyncBGPicScaling(state, display, bgpic);
    if (!code) code = AllocDisplayBuffers(display, bgpic);
    if (code) return code;
    if (display->layerScale && DisplayHasScaledSize(display) && old)
        code = ResetBGPicScaling(state, display, old, 0);
    return code;
}

} // namespace

void CopyDisplayOptions(DisplayObject *to, const DisplayObject *from)
{
    to->layersOn = from->layersOn;
    to->bgpic = from->bgpic;
    to->x = from->x;
    to->y = from->y;
    to->width = from->width;
    to->height = from->height;
    to->fillStyle = from->fillStyle;
    to->fillColor = from->fillColor;
    to->gradient = from->gradient;
    to->textureBrush = from->textureBrush;
    to->textureX = from->textureX;
    to->textureY = from->textureY;
    to->flags = from->flags;
    to->flags2 = from->flags2;
    std::memcpy(to->title, from->title, sizeof to->title);
    std::memcpy(to->dragRegions, from->dragRegions, sizeof to->dragRegions);
    std::memcpy(to->unscaledDragRegions, from->unscaledDragRegions, sizeof to->unscaledDragRegions);
    std::memcpy(to->sizeRegions, from->sizeRegions, sizeof to->sizeRegions);
    std::memcpy(to->unscaledSizeRegions, from->unscaledSizeRegions, sizeof to->unscaledSizeRegions);
    to->dragRegionCount = from->dragRegionCount;
    to->sizeRegionCount = from->sizeRegionCount;
    to->dragRegionsGiven = from->dragRegionsGiven;
    to->sizeRegionsGiven = from->sizeRegionsGiven;
    to->autoScale = from->autoScale;
    to->layerScale = from->layerScale;
    to->letterboxLeft = from->letterboxLeft;
    to->letterboxTop = from->letterboxTop;
    to->letterboxRight = from->letterboxRight;
    to->letterboxBottom = from->letterboxBottom;
    to->scaledWidth = from->scaledWidth;
    to->scaledHeight = from->scaledHeight;
    to->smoothScaling = from->smoothScaling;
    to->orientation = from->orientation;
    to->fullScreenScale = from->fullScreenScale;
    to->monitor = from->monitor;
    to->menu = from->menu;
    to->xRelativeToMonitor = from->xRelativeToMonitor;
    to->yRelativeToMonitor = from->yRelativeToMonitor;
    to->scaleFactorOn = from->scaleFactorOn;
    to->scaleFactor = from->scaleFactor;
    to->givenScaleFactor = from->givenScaleFactor;
}

ErrorCode ApplyDisplayAttributes(VmState *state, int table, DisplayObject *display, int noRedraw)
{
    // The option readers raise their errors through the VM, which unwinds: the copies are
    // freed on every way out.
    struct Copies {
        DisplayObject *old = nullptr;
        DisplayObject *work = nullptr;
        ~Copies()
        {
            MemFree(old);
            MemFree(work);
        }
    } copies;
    copies.old = Snapshot(display);
    copies.work = static_cast<DisplayObject *>(MemAlloc(sizeof(DisplayObject), 0));
    if (!copies.old || !copies.work) return ERR_MEM;
    DisplayObject *&old = copies.old;
    DisplayObject *work = copies.work;
    ErrorCode code = ParseIntoCopy(state, table, display, work);
    const bool open = display->state == DISPSTATE_OPEN;
    bool scaleReturned = false;
    int smooth = display->smoothScaling;

    // Scaling switched off: the display first goes back to its unscaled size, then the table
    // is read again from there.
    if (!code && DisplayScaleMode(display) && DisplayHasScaledSize(display) && !DisplayScaleMode(work) &&
        display->bgpic) {
        display->scaleFactorOn = 0;
        display->scaleFactor = display->givenScaleFactor = 1.0;
        code = ApplyDisplayBGPic(state, display, 0, 0, display->bgpic->unscaledWidth,
                                 display->bgpic->unscaledHeight, smooth, 0, 0, open ? 0 : APPLYBG_NOT_OPEN);
        display->autoScale = display->layerScale = 0;
        display->flags &= ~(DISPFLAG_AUTOSCALE | DISPFLAG_LAYERSCALE);
        display->scaleX = display->scaleY = 1.0;
        display->letterboxLeft = display->letterboxTop = display->letterboxRight = display->letterboxBottom =
            0;
        display->scaledWidth = display->scaledHeight = 0;
        if (!code) {
            MemFree(old);
            old = Snapshot(display);
            code = old ? ParseIntoCopy(state, table, display, work) : ERR_MEM;
        }
        scaleReturned = true;
    }
    if (code) return code;

    BGPicRecord *oldPicture = display->bgpic;
    BGPicRecord *newPicture = work->bgpic && work->bgpic != oldPicture ? work->bgpic : nullptr;
    if (!work->bgpic) work->bgpic = oldPicture;
    const int requestedWidth = work->width;
    const int requestedHeight = work->height;

    if (!DisplayScaleMode(work)) {
        work->letterboxLeft = work->letterboxTop = work->letterboxRight = work->letterboxBottom = 0;
        work->scaledWidth = work->scaledHeight = 0;
    }
    if (work->scaleFactorOn && newPicture) {
        work->scaledWidth = static_cast<int>(newPicture->unscaledWidth * work->scaleFactor);
        work->scaledHeight = static_cast<int>(newPicture->unscaledHeight * work->scaleFactor);
    }
    const bool scaledChanged = DisplayHasScaledSize(work) && (work->scaledWidth != old->scaledWidth ||
                                                              work->scaledHeight != old->scaledHeight);
    if (DisplayScaleMode(work) && DisplayHasScaledSize(work)) {
        work->width = scaledChanged ? work->scaledWidth : old->width;
        work->height = scaledChanged ? work->scaledHeight : old->height;
    }
    // Coordinates the table did not give keep their value while that side keeps its size.
    const bool xGiven = work->x != NOT_GIVEN;
    const bool yGiven = work->y != NOT_GIVEN;
    if (!xGiven) work->x = work->width == old->width ? old->x : DISPLAY_CENTRED;
    if (!yGiven) work->y = work->height == old->height ? old->y : DISPLAY_CENTRED;

    CopyDisplayOptions(display, work);
    if ((old->flags ^ display->flags) & DISPFLAG_BORDERLESS) {
        code = DetermineDisplayBorders(display);
        if (code) return code;
    }
    if (display->layerScale) {
        code = EnableDisplayLayers(state, display);
        if (code) return code;
    }
    if (newPicture) {
        code = TakeNewPicture(state, display, oldPicture, newPicture);
        if (code) return code;
    }
    code = RefillPicture(display, display->bgpic);
    if (code) return code;

    if (!newPicture && display->bgpic &&
        (requestedWidth != display->bgpic->unscaledWidth ||
         requestedHeight != display->bgpic->unscaledHeight)) {
        int x = display->x != old->x ? display->x : DISPLAY_CENTRED;
        int y = display->y != old->y ? display->y : DISPLAY_CENTRED;
        code = ApplyDisplayBGPic(state, display, x, y, requestedWidth, requestedHeight,
                                 display->smoothScaling, 0, 0, 0);
        if (code) return code;
        // The size change placed nothing: the coordinates stay those the table decided.
        display->x = xGiven ? work->x : (requestedWidth == old->width ? old->x : DISPLAY_CENTRED);
        display->y = yGiven ? work->y : (requestedHeight == old->height ? old->y : DISPLAY_CENTRED);
    }
    if (scaledChanged) {
        code = ApplyDisplayBGPic(state, display, 0, 0, display->scaledWidth, display->scaledHeight,
                                 display->smoothScaling, 0, 0, 0);
        if (code) return code;
    }

    {
        const bool sizeChanged =
            display->width != old->width || display->height != old->height || scaleReturned;
        const bool xChanged = display->x != old->x;
        const bool yChanged = display->y != old->y;
        if (open) {
            const uint32_t changed = old->flags ^ display->flags;
            if (changed == DISPFLAG_BORDERLESS && !xChanged && !yChanged) {
                // The picture stays where it is on the screen.
                if (!(display->flags & DISPFLAG_BORDERLESS)) {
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
            const bool recreate =
                (changed & RECREATE_FLAGS) || (sizeChanged && (oldShaped || newShaped) && newPicture);
            if (!recreate) {
                int mx = 0, my = 0, mw = 0, mh = 0;
                code = GetDisplayMonitor(display, &mx, &my, &mw, &mh);
                if (code) return code;
                if (xChanged) display->x = ResolveDisplayX(display, mw) + mx;
                if (yChanged) display->y = ResolveDisplayY(display, mh) + my;
                const bool regionsChanged = RegionsDiffer(old->dragRegions, old->dragRegionCount,
                                                          display->dragRegions, display->dragRegionCount) ||
                                            RegionsDiffer(old->sizeRegions, old->sizeRegionCount,
                                                          display->sizeRegions, display->sizeRegionCount) ||
                                            (old->dragRegionsGiven && !display->dragRegionsGiven) ||
                                            (old->sizeRegionsGiven && !display->sizeRegionsGiven);
                if ((old->dragRegionsGiven && !display->dragRegionsGiven) ||
                    (old->sizeRegionsGiven && !display->sizeRegionsGiven))
                    ApplyDefaultRegions(display);
                if (sizeChanged) {
                    code = ResizeDisplayWindow(display, 0);
                } else if (xChanged || yChanged) {
                    code = MoveDisplayWindow(display);
                } else if (regionsChanged) {
                    ClampRegions(display, display->dragRegions, display->dragRegionCount);
                    ClampRegions(display, display->sizeRegions, display->sizeRegionCount);
                    if (!HaveDisplayAdapter()) OsDisplayGeometryChanged(display);
                }
                if (code) return code;
                if (std::strcmp(old->title, display->title) != 0) {
                    code = SetWindowTitle(display);
                    if (code) return code;
                }
                if (!noRedraw) RedrawDisplay(state, display, 0);
                if (display->menu != old->menu && !display->fullScreen && !HaveDisplayAdapter())
                    OsSetMenuBar(display);
                display->xRelativeToMonitor = display->yRelativeToMonitor = 0;
            } else {
                if (display->monitor != 0) {
                    if (xChanged) display->xRelativeToMonitor = 1;
                    if (yChanged) display->yRelativeToMonitor = 1;
                }
                const int fullScreen = display->fullScreen;
                code = CloseDisplayImpl(state, display, old, 0x1 | 0x2);
                if (!code) {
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
            if (sizeChanged && display->satellites) {
                int32_t size[2] = {display->width, display->height};
                NotifySatellites(display, 4, size);
            }
            if (!noRedraw) RedrawDisplay(state, display, 0);
        }
    }

    if (newPicture) {
        FreeOrphanBGPics(state);
        display->ownBGPic = 0;
    }

    return code;
}
