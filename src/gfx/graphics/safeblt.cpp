// SafeBlt: clipping, sprites, clip-region shapes, the choice of target, the blit itself,
// the upkeep of the output mask and alpha channel, and showing the result in the window.
#include "gfx/graphics/safeblt.h"

#include "common/memory.h"
#include "display/adapter/display_backend.h"
#include "display/adapter/display_routing.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/bitmap/bitmap_owner.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/planes/planes.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "platform/time_console.h"

#include <algorithm>
#include <cstdint>

// Draws a rectangle of pixels into a bitmap, the display's background bitmap or the window, and
// keeps the display's output mask and alpha in step with it. The SafeBlt entry points reduce a
// clip region to a plain area and meet in BlitArea, which settles the display, clips, deals with
// sprites, folds a clip shape into the mask or alpha, picks the target, blits, updates the planes
// and shows the result. With neither source nor producer it erases instead. SafeBltColumns and
// FindDirectBltTarget are shortcuts for plain copies and must refuse whatever needs more than
// that. CurrentDisplay, CurrentBlitDrawState and one reusable work plane are shared by these
// paths.
BlitDrawState CurrentBlitDrawState = {MASKVISIBLE, -1, 0};
// Stands in for CurrentDisplay when a SAFEBLT_PLAIN blit into a given bitmap arrives while no
// display is current. When it is null too, such a blit only leaves a debug message.
DisplayObject *FallbackDisplay = nullptr;

namespace
{

// One scratch buffer for planes shaped by a clip region, reused from blit to blit. Its contents
// count only until the next user of the buffer.
uint8_t *WorkPlane = nullptr;
size_t WorkPlaneCapacity = 0;

// A position worked out in 64 bits, or false when it leaves the int range.
bool FitsInt(int64_t value, int *out)
{
    // On failure *out keeps its old value, so a caller must test the result before using it.
    if (value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<int>(value);
    return true;
}

// Both conditions are needed: scaling has to be switched on and a scaled size has to be set.
bool ScaledDisplay(const DisplayObject *display)
{
    return DisplayScaleMode(display) && DisplayHasScaledSize(display);
}

// Puts the current display back when SafeBlt borrowed the fallback one.
struct BorrowedDisplay {
    // Set only after CurrentDisplay was found null, so writing null back in the destructor
    // restores exactly what was there.
    bool borrowed = false;
    ~BorrowedDisplay()
    {
        if (borrowed) CurrentDisplay = nullptr;
    }
};

// Cuts a rectangle of an output plane to the plane (its source offset moves along): callers
// size the destination, not the output planes, so a smaller plane must not be overrun.
bool FitPlane(const BitMap *plane, int *sx, int *sy, int *dx, int *dy, int *width, int *height)
{
    // A left or top overhang moves the source offset along, a right or bottom one only shortens.
    // With dx = -3, sx = 0 and width = 10 this gives dx = 0, sx = 3 and width = 7.
    if (*dx < 0) {
        *sx -= *dx;
        *width += *dx;
        *dx = 0;
    }
    if (*dy < 0) {
        *sy -= *dy;
        *height += *dy;
        *dy = 0;
    }
    *width = std::min(*width, plane->width - *dx);
    *height = std::min(*height, plane->height - *dy);
    // On false the sizes may be zero or negative and the offsets already moved, so callers pass
    // copies and set them again before the next plane.
    return *width > 0 && *height > 0;
}

// Any kind other than BITMAP_MASK is read through the alpha attributes. The row length is stored
// even if the data pointer turns out null, which ShapePlane checks for.
const uint8_t *PlaneData(BitMap *plane, int *bytesPerRow)
{
    const bool isMask = plane->kind == BITMAP_MASK;
    *bytesPerRow = static_cast<int>(QueryBitMapAttr(plane, isMask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
    return reinterpret_cast<const uint8_t *>(
        QueryBitMapAttr(plane, isMask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
}

// Fills the plane at source coordinates with the source's mask (or alpha) kept only where
// the clip area's shape is set. False when a plane cannot be read.
bool ShapePlane(BitMap *plane, const BlitClipArea *clip, BitMap *sourceMask, BitMap *sourceAlpha, int sx,
                int sy, int dx, int dy, int width, int height)
{
    int planeBpr = 0, shapeBpr = 0, sourceBpr = 0;
    auto *out = const_cast<uint8_t *>(PlaneData(plane, &planeBpr));
    const uint8_t *shape = PlaneData(clip->shape, &shapeBpr);
    // Alpha wins over a mask. With neither, the source counts as solid and the clip shape alone
    // decides.
    BitMap *own = sourceAlpha ? sourceAlpha : sourceMask;
    const uint8_t *source = own ? PlaneData(own, &sourceBpr) : nullptr;
    // A missing source plane is fine, but one that exists and cannot be read is a failure; nothing
    // has been written at this point.
    if (!out || !shape || (own && !source)) return false;
    // A rectangle handed in as clipped (0x100) may reach past the shape: outside it counts as clear.
    width = std::min(width, plane->width - sx);
    for (int i = 0; i < height; i++) {
        // Turns a destination row into a row of the shape, which starts at the clip area's corner:
        // with dy = 20 and clip->y = 15 the first row drawn uses shape row 5.
        const int64_t shapeY = int64_t{dy} - clip->y + i;
        const bool rowIn = shapeY >= 0 && shapeY < clip->shape->height;
        // Outside the shape, row 0 merely keeps the pointer within the data; rowIn stops it from
        // being read.
        const uint8_t *shapeRow = shape + int64_t{rowIn ? shapeY : 0} * shapeBpr;
        // The result is laid out in source coordinates, as the source's own mask is, so the blits
        // can index both with the same sx and sy.
        uint8_t *outRow = out + int64_t{sy + i} * planeBpr;
        const uint8_t *sourceRow = source ? source + int64_t{sy + i} * sourceBpr : nullptr;
        for (int j = 0; j < width; j++) {
            const int64_t shapeX = int64_t{dx} - clip->x + j;
            // The range tests must stay ahead of MaskBit, which would otherwise read beyond the
            // shape's row.
            const bool c = rowIn && shapeX >= 0 && shapeX < clip->shape->width && MaskBit(shapeRow, shapeX);
            const int x = sx + j;
            if (sourceAlpha) {
                // Alpha keeps its full byte value inside the shape, so soft edges survive; only
                // pixels outside it drop to 0.
                outRow[x] = c ? sourceRow[x] : 0;
            } else if (c && (!sourceRow || MaskBit(sourceRow, x))) {
                SetMaskBit(outRow, x);
            } else {
                // Clear pixels are written out as well, because the work plane still holds bits
                // from an earlier blit. Pixels outside the rectangle are left as they were.
                ClearMaskBit(outRow, x);
            }
        }
    }
    return true;
}

// The rectangle of the current picture comes back at the same place; the output planes
// become transparent there.
void EraseRect(VmState *state, DisplayObject *display, BitMap *destination, int dx, int dy, int width,
               int height, int destinationWidth, int destinationHeight, int flags, const BlitClipArea *clip)
{
    if (width <= 0 || height <= 0) return;
    // Source and destination are the same place here, so cutting the overhang needs no source
    // shift: dx = -4 with width 10 becomes dx = 0 with width 6. BlitArea would drop the whole
    // restore if it were handed a negative source offset.
    if (dx < 0) {
        width += dx;
        dx = 0;
    }
    if (dy < 0) {
        height += dy;
        dy = 0;
    }
    if (width <= 0 || height <= 0) return;
    BGPicRecord *picture = display->bgpic;
    BitMap *pictureBitMap = picture ? picture->displayBitMap : nullptr;
    // Nothing is copied when the picture is itself the destination. The nested call has a source,
    // so it cannot end up in EraseRect again.
    if (pictureBitMap && pictureBitMap != destination) {
        SafeBltArea(state, pictureBitMap, dx, dy, destination, dx, dy, width, height, pictureBitMap->width,
                    pictureBitMap->height, destinationWidth, destinationHeight, flags, nullptr, nullptr,
                    clip);
    }
    // The planes are cleared only after the picture has been restored, because that blit marks the
    // same rectangle as covered in them. The other order would leave it opaque.
    if (flags & SAFEBLT_PLAIN) return;
    int sx = dx, sy = dy;
    // The rectangle is its own source: its right and bottom ends, kept in range.
    const int right = static_cast<int>(std::min<int64_t>(int64_t{dx} + width, INT32_MAX));
    const int bottom = static_cast<int>(std::min<int64_t>(int64_t{dy} + height, INT32_MAX));
    // Passing the rectangle's own ends as the source size means the source side never shortens it;
    // only the clip area and the destination do.
    ClipBlitRectToArea(clip, &sx, &sy, &dx, &dy, &width, &height, right, bottom, destinationWidth,
                       destinationHeight, !(flags & SAFEBLT_NOCLIP));
    if (width <= 0 || height <= 0) return;
    // FitPlane alters what it is given, so the mask works on copies. The alpha channel comes last
    // and may use up the originals.
    int mx = sx, my = sy, mdx = dx, mdy = dy, mw = width, mh = height;
    if (BitMap *mask = display->outputMask; mask && FitPlane(mask, &mx, &my, &mdx, &mdy, &mw, &mh))
        FillMaskRect(mask, mdx, mdy, mw, mh, MASKINVISIBLE);
    if (BitMap *alpha = display->outputAlpha; alpha && FitPlane(alpha, &sx, &sy, &dx, &dy, &width, &height))
        FillAlphaRect(alpha, dx, dy, width, height, 0);
}

// The window's blit knows no mask or alpha, and without a background bitmap nothing holds
// what the window shows: the image is blended over the display's picture and that goes.
void BlendOntoWindow(DisplayObject *display, BitMap *source, int sx, int sy, int dx, int dy, int width,
                     int height, BitMap *mask, BitMap *alpha)
{
    BitMap *picture = display->bgpic ? display->bgpic->displayBitMap : nullptr;
    // Just as large as the rectangle: its corner (0, 0) stands for (dx, dy) in the window.
    BitMap *under = NewBitMap(width, height, 0, nullptr);
    if (!under) return;
    int px = dx, py = dy, ux = 0, uy = 0, pw = width, ph = height;
    if (picture) {
        // The copy plays the source and the picture the destination, so a part hanging over the
        // picture's edge moves the offset in the copy. With dx = -5 and width 20, px becomes 0, ux
        // 5 and pw 15.
        ClipBlitRectToArea(nullptr, &ux, &uy, &px, &py, &pw, &ph, width, height, picture->width,
                           picture->height, 0);
        // Shifted the other way round: (px, py) is in the picture, (ux, uy) in the copy.
        if (pw > 0 && ph > 0) CopyBitMapRect(picture, px, py, under, ux, uy, pw, ph);
    }
    // Callers pass either a mask or an alpha channel, never both. Each is indexed with the
    // source's sx and sy.
    if (mask)
        BltBitMapMasked(source, sx, sy, under, 0, 0, width, height, mask);
    else
        BltBitMapAlpha(source, sx, sy, under, 0, 0, width, height, alpha);
    // Flags of 0 keep ShowDrawnRect off its scaling path. The scratch bitmap has to live until
    // this call is done.
    ShowDrawnRect(under, 0, 0, display, dx, dy, width, height, 0);
    DisposeBitMap(under);
}

void DisposePlane(BitMap *plane)
{
    // A null plane takes the DisposeMask branch. That is the ordinary case, as BlitArea calls this
    // after blits that allocated no plane.
    if (plane && plane->kind == BITMAP_ALPHA)
        DisposeAlphaChannel(plane);
    else
        DisposeMask(plane);
}

} // namespace

// Returns a buffer of at least the given size, or null if memory runs out. Growing does not carry
// the old contents over and makes pointers from earlier calls invalid.
uint8_t *GrowBlitWorkPlane(size_t bytes)
{
    // The buffer never shrinks here, so a run of blits of similar size allocates once.
    if (WorkPlane && bytes <= WorkPlaneCapacity) return WorkPlane;
    // The old plane stays until the new one exists, so a failed growth loses nothing.
    auto *grown = static_cast<uint8_t *>(MemAlloc(bytes, 0));
    if (!grown) return nullptr;
    MemFree(WorkPlane);
    WorkPlane = grown;
    WorkPlaneCapacity = bytes;
    return WorkPlane;
}

void FreeBlitWorkPlane()
{
    // Pointer and capacity are reset together; a capacity left behind would describe a buffer that
    // is gone.
    MemFree(WorkPlane);
    WorkPlane = nullptr;
    WorkPlaneCapacity = 0;
}

size_t BlitWorkPlaneSize()
{
    return WorkPlane ? WorkPlaneCapacity : 0;
}

// Returns 1 when the attribute was taken. An unknown tag and a value out of range both give 0 and
// leave the state as it was.
int GraphicsSetAttrHandler(VmState *, int tag, int value)
{
    switch (tag) {
    // The range test relies on the mask modes being consecutive, with MASKVISIBLE lowest and
    // MASKOR highest.
    case SYSATTR_MASKMODE:
        // The blits know these six modes; any other would leave masks untouched unnoticed.
        if (value < MASKVISIBLE || value > MASKOR) return 0;
        // The mode matters only to draws without a bitmap target; BlitArea uses MASKVANILLACOPY
        // for the others.
        CurrentBlitDrawState.maskMode = value;
        return 1;
    // -1 means that no intensity is set, in which case BlitArea fills with 255. 0 to 255 are used
    // as they are.
    case SYSATTR_ALPHAINTENSITY:
        // Blits use the intensity as a coverage byte; a value beyond it would wrap.
        if (value < -1 || value > 255) return 0;
        CurrentBlitDrawState.alphaIntensity = value;
        return 1;
    default:
        return 0;
    }
}

// For a known tag, answer must point to an int. For any other tag it is not touched.
int GraphicsGetAttrHandler(VmState *, int tag, void *answer)
{
    switch (tag) {
    case SYSATTR_MASKMODE:
        *static_cast<int *>(answer) = CurrentBlitDrawState.maskMode;
        return 1;
    case SYSATTR_ALPHAINTENSITY:
        *static_cast<int *>(answer) = CurrentBlitDrawState.alphaIntensity;
        return 1;
    default:
        return 0;
    }
}

// Cuts the rectangle to source, destination and, if wanted, clip area, changing all six values in
// place. With sx = 0, dx = -10, width = 50, a source 40 wide and a destination 30 wide, the left
// cut gives sx = 10, dx = 0 and width = 40, and the right cut then leaves 30.
int ClipBlitRectToArea(const BlitClipArea *clip, int *sx, int *sy, int *dx, int *dy, int *width, int *height,
                       int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight,
                       int useClip)
{
    // In 64 bits, as the clip area does: script coordinates reach here unchecked, and neither
    // they nor a region near the end of the integer range may wrap round into the picture.
    int64_t left = 0, top = 0, right = destinationWidth, bottom = destinationHeight;
    // With no clip area, or with useClip 0, the destination's edges are the only limits on that
    // side.
    if (clip && useClip) {
        // The region never reaches past the destination: a larger one would overrun it.
        left = std::max(clip->x, 0);
        top = std::max(clip->y, 0);
        right = std::min<int64_t>(int64_t{clip->x} + clip->width, destinationWidth);
        bottom = std::min<int64_t>(int64_t{clip->y} + clip->height, destinationHeight);
    }
    int64_t x = *sx, y = *sy, toX = *dx, toY = *dy, w = *width, h = *height;
    // What is cut off on the left is skipped in the source too, so the remaining pixels stay where
    // they would have been. The width may go negative here, which callers treat as empty.
    if (toX < left) {
        x += left - toX;
        w -= left - toX;
        toX = left;
    }
    if (toY < top) {
        y += top - toY;
        h -= top - toY;
        toY = top;
    }
    // Has to follow the left and top cuts, since the room left is measured from the moved x and
    // toX. A negative source offset is not corrected; callers reject it themselves.
    w = std::min({w, sourceWidth - x, right - toX});
    h = std::min({h, sourceHeight - y, bottom - toY});
    // Whatever is left to draw lies in range; a rectangle cut away entirely may not, and
    // only its emptiness counts.
    const auto fit = [](int64_t value) {
        return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    };
    *sx = fit(x);
    *sy = fit(y);
    *dx = fit(toX);
    *dy = fit(toY);
    *width = fit(w);
    *height = fit(h);
    // The returned left edge says nothing about emptiness; that shows only in width and height.
    return *dx;
}

int ClipBlitRect(const ClipRegion *region, int *sx, int *sy, int *dx, int *dy, int *width, int *height,
                 int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight, int useClip)
{
    // The region is reduced to numbers and a shape on the stack. Without a region a null area is
    // passed on, which means no clipping beyond source and destination.
    BlitClipArea area{};
    if (region) GetClipRegionArea(region, &area.x, &area.y, &area.width, &area.height, &area.shape);
    return ClipBlitRectToArea(region ? &area : nullptr, sx, sy, dx, dy, width, height, sourceWidth,
                              sourceHeight, destinationWidth, destinationHeight, useClip);
}

void SafeBlt(VmState *state, BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
             int height, int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight,
             int flags, BitMap *mask, BitMap *alpha, ClipRegion *region)
{
    // The area lives in this frame, which is enough because the blit is finished when SafeBltArea
    // returns.
    BlitClipArea area{};
    if (region) GetClipRegionArea(region, &area.x, &area.y, &area.width, &area.height, &area.shape);
    SafeBltArea(state, source, sx, sy, destination, dx, dy, width, height, sourceWidth, sourceHeight,
                destinationWidth, destinationHeight, flags, mask, alpha, region ? &area : nullptr);
}

namespace
{

// SafeBltArea, or with a producer (no source, mask or alpha) SafeBltProduced: false only when
// the producer cannot be used, before anything is drawn.
bool BlitArea(VmState *state, BitMap *source, const BlitProducer *producer, int sx, int sy,
              BitMap *destination, int dx, int dy, int width, int height, int sourceWidth, int sourceHeight,
              int destinationWidth, int destinationHeight, int flags, BitMap *mask, BitMap *alpha,
              const BlitClipArea *clip)
{
    // Declared ahead of everything else so that its destructor runs on every return below.
    BorrowedDisplay borrow;
    DisplayObject *display = CurrentDisplay;
    if (!display) {
        // Only a plain blit into a given bitmap can do without a current display, as it touches
        // neither window nor output planes.
        if (!destination || !(flags & SAFEBLT_PLAIN) || !FallbackDisplay) {
            OsDebugPrintf("ERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\n");
            // True although nothing was drawn: false is reserved for a producer that cannot be
            // used.
            return true;
        }
        // The global is set as well as the local, because nested calls read CurrentDisplay
        // themselves.
        display = CurrentDisplay = FallbackDisplay;
        borrow.borrowed = true;
        flags |= SAFEBLT_NOSPRITES;
    }
    if (!source && !producer) {
        EraseRect(state, display, destination, dx, dy, width, height, destinationWidth, destinationHeight,
                  flags, clip);
        return true;
    }
    // A negative source offset drops the blit rather than being shifted. The test comes before
    // clipping, which only ever increases the offsets.
    if (sx < 0 || sy < 0) return true;

    // The sizes handed in never exceed the bitmaps, which the blits do not check.
    if (source) {
        // A producer has no bitmap to compare with, so its sizes are taken as the caller gives
        // them.
        sourceWidth = std::min(sourceWidth, source->width);
        sourceHeight = std::min(sourceHeight, source->height);
    }
    if (destination) {
        destinationWidth = std::min(destinationWidth, destination->width);
        destinationHeight = std::min(destinationHeight, destination->height);
    } else if (display->outputType == OUTPUT_DISPLAY) {
        // The display's own bitmaps are written: a caller's size may be that of a picture the
        // display showed before.
        for (const BitMap *own : {display->backgroundBitMap, display->compositionBitMap}) {
            if (!own) continue;
            // The smaller of the two bitmaps decides, since the same coordinates may be drawn into
            // both.
            destinationWidth = std::min(destinationWidth, own->width);
            destinationHeight = std::min(destinationHeight, own->height);
        }
    }
    // With 0x80 and 0x100 the mask argument is the hardware blit's record: it is no mask
    // anywhere but in the hardware display blit.
    BitMap *hardwareRecord = nullptr;
    if ((flags & SAFEBLT_HARDWARE) && (flags & SAFEBLT_CLIPPED)) {
        // Clearing mask here keeps the shape and masked-blit steps further down from reading the
        // record as mask bits.
        hardwareRecord = mask;
        mask = nullptr;
    }
    // With SAFEBLT_CLIPPED the caller vouches for the rectangle; it is not compared with any size
    // after this.
    if (!(flags & SAFEBLT_CLIPPED))
        ClipBlitRectToArea(clip, &sx, &sy, &dx, &dy, &width, &height, sourceWidth, sourceHeight,
                           destinationWidth, destinationHeight, !(flags & SAFEBLT_NOCLIP));
    if (width <= 0 || height <= 0) return true;

    // The hardware route hands the rectangle straight to the back end and leaves out sprites, clip
    // shapes and output planes. A producer has no bitmap to hand over, so it is refused before
    // anything is drawn.
    if (display->hardwareDoubleBuffer && (flags & SAFEBLT_HARDWARE)) {
        if (producer) return false;
        BlitToDisplayBackEnd(source, sx, sy, display, dx, dy, width, height, 0, 0, 0, mask, alpha,
                             reinterpret_cast<const DisplayBlitTransform *>(hardwareRecord));
        return true;
    }

    // The sprites are those of the picture drawn into: a selected brush, anim frame or
    // picture has none, though the display's own picture may have some at the same place.
    BGPicRecord *picture = CurrentBGPic();
    BitMap *composition = display->compositionBitMap;
    if (!(flags & SAFEBLT_NOSPRITES) && picture && composition &&
        IsRectUnderSprite(picture, dx, dy, width, height)) {
        // The image has to go through a nested blit that needs a bitmap as source, so a producer
        // is turned away.
        if (producer) return false;
        const int pw = picture->displayWidth, ph = picture->displayHeight;
        if (flags & SAFEBLT_BACKGROUND) {
            // SAFEBLT_NOSPRITES ends the recursion: without it the nested blit would find the same
            // sprite and come back here. The background must hold the new image before Redraw
            // builds the composition from it.
            SafeBltArea(state, source, sx, sy, display->backgroundBitMap, dx, dy, width, height, sourceWidth,
                        sourceHeight, pw, ph, SAFEBLT_NOSPRITES, mask, alpha, clip);
            Redraw(state, display, picture, composition, dx, dy, width, height, 0, 0);
        } else {
            // For an image that does not belong to the background, the order of the three steps
            // matters: one Redraw pass prepares the composition, the image goes on top, and a
            // second pass follows over the image.
            Redraw(state, display, picture, composition, dx, dy, width, height, 0, 1);
            SafeBltArea(state, source, sx, sy, composition, dx, dy, width, height, sourceWidth, sourceHeight,
                        pw, ph, SAFEBLT_NOSPRITES, mask, alpha, clip);
            Redraw(state, display, picture, composition, dx, dy, width, height, 0, 2);
        }
        // The clip area was applied when the image was drawn into the composition, so the finished
        // rectangle is shown unclipped. With a null destination and display output, these flags
        // lead to the window branch below.
        if (!(flags & SAFEBLT_NOSHOW))
            SafeBltArea(state, composition, dx, dy, destination, dx, dy, width, height, pw, ph, pw, ph,
                        SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, nullptr, nullptr, nullptr);
        return true;
    }

    // Clip-region shape: the blit's mask (or alpha) is kept only where the shape is set.
    BitMap *madePlane = nullptr;
    // The record and the bitmap wrapped round it are declared out here because mask or alpha may
    // point at them until the end of the function.
    BitMapPlane workRecord{};
    BitMap workBitMap{};
    if (!(flags & SAFEBLT_NOCLIP) && clip && clip->shape) {
        if (producer) return false;
        // The plane is indexed in source coordinates and must therefore reach down to the last
        // source row: sy = 100 with height 20 needs 120 rows, of which only 100 to 119 are filled.
        const int rows = sy + height;
        BitMap *plane = nullptr;
        // With adapter memory the plane is a real bitmap plane that has to be disposed of;
        // madePlane remembers it. Otherwise the shared work plane is wrapped in a local bitmap,
        // and madePlane stays null so that it is not freed.
        if (BitMapOwner().adapterMemory) {
            plane = madePlane = alpha ? NewAlphaChannel(sourceWidth, rows, 0, nullptr, 0)
                                      : NewMask(source, sourceWidth, rows, 0, nullptr, 0);
            if (!plane) return true;
        } else {
            // A mask row is sized for the source's row length if that exceeds its width.
            const int rowLength =
                std::max<int>(sourceWidth, static_cast<int>(QueryBitMapAttr(source, BMATTR_ROWLENGTH)));
            // Alpha takes one byte per pixel, while a mask is packed into bits.
            const int bpr = alpha ? sourceWidth : MaskBytesPerRow(rowLength);
            uint8_t *data = GrowBlitWorkPlane(static_cast<size_t>(bpr) * static_cast<size_t>(rows));
            if (!data) return true;
            const int kind = alpha ? BITMAP_ALPHA : BITMAP_MASK;
            workRecord = BitMapPlane{kind, sourceWidth, rows, data, bpr, 1};
            workBitMap = BitMap{kind, &workRecord, sourceWidth, rows, 0, 0};
            plane = &workBitMap;
        }
        // On success the new plane replaces the caller's mask or alpha below, so even an opaque
        // image is drawn as a masked one. On failure the blit is dropped.
        if (!ShapePlane(plane, clip, mask, alpha, sx, sy, dx, dy, width, height)) {
            DisposePlane(madePlane);
            return true;
        }
        (alpha ? alpha : mask) = plane;
    }

    // The target: a given destination, the background bitmap, or the window itself.
    const bool plain = (flags & SAFEBLT_PLAIN) != 0;
    const bool scaled = ScaledDisplay(display);
    BitMap *target = destination;
    BitMap *show = nullptr;
    bool toWindow = false;
    bool drawSource = true;
    // A given destination needs no choice. With neither a destination nor display output there is
    // no target and no window, and only the output mask and alpha are changed.
    if (!destination && display->outputType == OUTPUT_DISPLAY) {
        if (((flags & SAFEBLT_BACKGROUND) && !display->layersOn) || (flags & SAFEBLT_FORCEBACKGROUND)) {
            target = display->backgroundBitMap;
            // Without a background bitmap the image goes straight to the window.
            if (!target)
                toWindow = true;
            else if (!(flags & SAFEBLT_NOSHOW))
                show = target;
        } else if ((flags & SAFEBLT_REDRAW) && display->layersOn) {
            // With layers on, a redraw shows the picture as composed and does not draw the source
            // at all.
            if (composition) {
                Redraw(state, display, picture, composition, dx, dy, width, height, 0, 0);
                show = composition;
            }
            drawSource = false;
        } else {
            toWindow = true;
        }
    }
    // The window's blit takes pictures only.
    if (producer && toWindow) return false;
    // On a scaled display the window is refreshed from the composition, so whatever goes into the
    // background bitmap is repeated there.
    BitMap *mirror =
        !plain && scaled && target && target == display->backgroundBitMap ? composition : nullptr;
    // A plain blit leaves the output planes alone; null pointers here switch off every update
    // below.
    BitMap *outMask = plain ? nullptr : display->outputMask;
    BitMap *outAlpha = plain ? nullptr : display->outputAlpha;
    const BlitDrawState &draw = CurrentBlitDrawState;
    const int maskMode = target ? MASKVANILLACOPY : draw.maskMode;
    // With a bitmap target the covered area becomes fully opaque. Without one, an intensity of 128
    // is written as 128.
    const int fillAlpha = target || draw.alphaIntensity == -1 ? 255 : draw.alphaIntensity;
    // Working copies for FitPlane, which shifts and shortens them. They are set again before the
    // second plane, as mask and alpha may differ in size.
    int px = sx, py = sy, pdx = dx, pdy = dy, pw = width, ph = height;

    // Deliberately empty: a redraw that draws no source must not touch the output planes either.
    if (!drawSource) {
    } else if (mask) {
        if (target)
            BltBitMapMasked(source, sx, sy, target, dx, dy, width, height, mask);
        else if (toWindow)
            BlendOntoWindow(display, source, sx, sy, dx, dy, width, height, mask, nullptr);
        if (mirror) BltBitMapMasked(source, sx, sy, mirror, dx, dy, width, height, mask);
        if (outMask && FitPlane(outMask, &px, &py, &pdx, &pdy, &pw, &ph))
            CombineMasks(mask, px, py, outMask, pdx, pdy, pw, ph, maskMode, nullptr, 0);
        px = sx, py = sy, pdx = dx, pdy = dy, pw = width, ph = height;
        if (outAlpha && FitPlane(outAlpha, &px, &py, &pdx, &pdy, &pw, &ph))
            SetAlphaWhereMask(mask, px, py, outAlpha, pdx, pdy, pw, ph, fillAlpha);
    } else if (alpha) {
        // Decides how alpha meets a target that has an output alpha: 0 copies the pixels
        // unblended, 2 also takes the output alpha into account, and other values blend without
        // it.
        const int combo = draw.comboAlphaMode;
        // The pixels come before the output alpha is updated further down, because mode 2 reads
        // the alpha as it was before this blit.
        if (target && outAlpha) {
            if (combo == 0)
                CopyBitMapRect(source, sx, sy, target, dx, dy, width, height);
            else
                BltAlphaPixels(source, sx, sy, target, dx, dy, width, height, alpha,
                               combo == 2 ? outAlpha : nullptr, combo);
        } else if (target) {
            BltBitMapAlpha(source, sx, sy, target, dx, dy, width, height, alpha);
            if (mirror) BltBitMapAlpha(source, sx, sy, mirror, dx, dy, width, height, alpha);
        } else if (toWindow) {
            BlendOntoWindow(display, source, sx, sy, dx, dy, width, height, nullptr, alpha);
        }
        if (outMask && FitPlane(outMask, &px, &py, &pdx, &pdy, &pw, &ph))
            AlphaToMask(alpha, px, py, outMask, pdx, pdy, pw, ph, maskMode);
        if (outAlpha) {
            // A set intensity without a target outranks the combo mode. Combo mode 2 gives 9 with
            // a target, but 6 without one when the intensity is 100.
            const int mode = !target && draw.alphaIntensity != -1 ? 6 : combo == 0 ? 0 : combo == 2 ? 9 : 1;
            // Receives the sizes of both planes and does its own cutting, so no FitPlane is needed
            // here.
            BltAlphaRectClipped(alpha, sx, sy, outAlpha, dx, dy, width, height, sourceWidth, sourceHeight,
                                outAlpha->width, outAlpha->height, mode, draw.alphaIntensity);
        }
    } else {
        if (target && producer) {
            // If the producer gives up, nothing else has been changed yet: the planes and the
            // window come later, and no shaped plane exists for a producer.
            if (!producer->draw(producer->context, target, sx, sy, dx, dy, width, height)) return false;
        } else if (target) {
            CopyBitMapRect(source, sx, sy, target, dx, dy, width, height);
        } else if (toWindow) {
            // Only the display's own bitmaps are in picture coordinates that may be scaled to the
            // window; any other source is shown at its own size.
            const bool own = source == display->backgroundBitMap || source == display->compositionBitMap;
            ShowDrawnRect(source, sx, sy, display, dx, dy, width, height, own && scaled && !plain ? 1 : 0);
        }
        // What the producer drew is in the target at (dx, dy).
        if (mirror && producer)
            CopyBitMapRect(target, dx, dy, mirror, dx, dy, width, height);
        else if (mirror)
            CopyBitMapRect(source, sx, sy, mirror, dx, dy, width, height);
        if (outMask && FitPlane(outMask, &px, &py, &pdx, &pdy, &pw, &ph))
            FillMaskRect(outMask, pdx, pdy, pw, ph, maskMode);
        px = sx, py = sy, pdx = dx, pdy = dy, pw = width, ph = height;
        if (outAlpha && FitPlane(outAlpha, &px, &py, &pdx, &pdy, &pw, &ph))
            FillAlphaRect(outAlpha, pdx, pdy, pw, ph, fillAlpha);
    }

    if (show) {
        // The composition received the same blit as mirror and is what a scaled window is
        // refreshed from.
        if (scaled && show == display->backgroundBitMap && composition) show = composition;
        ShowDrawnRect(show, dx, dy, display, dx, dy, width, height, 1);
    }
    DisposePlane(madePlane);
    return true;
}

} // namespace

// The result can be ignored, since each false return in BlitArea depends on a producer.
void SafeBltArea(VmState *state, BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy,
                 int width, int height, int sourceWidth, int sourceHeight, int destinationWidth,
                 int destinationHeight, int flags, BitMap *mask, BitMap *alpha, const BlitClipArea *clip)
{
    BlitArea(state, source, nullptr, sx, sy, destination, dx, dy, width, height, sourceWidth, sourceHeight,
             destinationWidth, destinationHeight, flags, mask, alpha, clip);
}

bool SafeBltProduced(VmState *state, const BlitProducer &producer, int sx, int sy, BitMap *destination,
                     int dx, int dy, int width, int height, int sourceWidth, int sourceHeight,
                     int destinationWidth, int destinationHeight, int flags, ClipRegion *region)
{
    // False means nothing was drawn and the caller has to use another way. True does not promise
    // pixels: a rectangle clipped away entirely also returns true.
    if (!producer.draw) return false;
    BlitClipArea area{};
    if (region) GetClipRegionArea(region, &area.x, &area.y, &area.width, &area.height, &area.shape);
    return BlitArea(state, nullptr, &producer, sx, sy, destination, dx, dy, width, height, sourceWidth,
                    sourceHeight, destinationWidth, destinationHeight, flags, nullptr, nullptr,
                    region ? &area : nullptr);
}

// Copies many columns that share the same rows. Spans are in source coordinates, and the offsets
// give the way to the destination. The result must match drawing each span through SafeBltArea,
// which remains the fallback for anything special.
void SafeBltColumns(VmState *state, BitMap *source, const BitMapSpan *spans, int count, int sy, int height,
                    BitMap *destination, int offsetX, int offsetY, int sourceWidth, int sourceHeight,
                    int destinationWidth, int destinationHeight, int flags, ClipRegion *region)
{
    BlitClipArea area{};
    if (region) GetClipRegionArea(region, &area.x, &area.y, &area.width, &area.height, &area.shape);
    const BlitClipArea *clip = region ? &area : nullptr;
    int dy = 0;
    // All spans share this row, so if it leaves the int range none of them can be drawn.
    if (!FitsInt(int64_t{sy} + offsetY, &dy)) return;
    // The slow way: each span goes through the full blit, and one whose destination leaves the int
    // range is skipped.
    const auto alone = [&](const BitMapSpan *from, int n) {
        for (int i = 0; i < n; i++) {
            int dx = 0;
            if (FitsInt(int64_t{from[i].x} + offsetX, &dx))
                SafeBltArea(state, source, from[i].x, sy, destination, dx, dy, from[i].width, height,
                            sourceWidth, sourceHeight, destinationWidth, destinationHeight, flags, nullptr,
                            nullptr, clip);
        }
    };
    // Only the plain copy to a bitmap, and from there to the window, takes the columns at once.
    DisplayObject *display = CurrentDisplay;
    if (!display || !source || sy < 0 || (flags & (SAFEBLT_HARDWARE | SAFEBLT_CLIPPED)) ||
        (clip && clip->shape && !(flags & SAFEBLT_NOCLIP)) || ScaledDisplay(display))
        return alone(spans, count);
    BitMap *target = destination, *show = nullptr;
    // Repeats BlitArea's choice of the background bitmap and has to stay in line with it. The
    // window, a layered redraw and mask or alpha output give no target and go the slow way.
    if (!destination && display->outputType == OUTPUT_DISPLAY) {
        if (((flags & SAFEBLT_BACKGROUND) && !display->layersOn) || (flags & SAFEBLT_FORCEBACKGROUND))
            target = display->backgroundBitMap;
        else
            target = nullptr;
        if (target && !(flags & SAFEBLT_NOSHOW)) show = target;
    }
    if (!target || target == source) return alone(spans, count);
    sourceWidth = std::min(sourceWidth, source->width);
    sourceHeight = std::min(sourceHeight, source->height);
    destinationWidth = std::min(destinationWidth, target->width);
    destinationHeight = std::min(destinationHeight, target->height);
    BGPicRecord *picture = CurrentBGPic();
    BitMap *composition = display->compositionBitMap;
    const bool sprites = !(flags & SAFEBLT_NOSPRITES) && picture && composition;
    BitMap *outMask = (flags & SAFEBLT_PLAIN) ? nullptr : display->outputMask;
    BitMap *outAlpha = (flags & SAFEBLT_PLAIN) ? nullptr : display->outputAlpha;

    constexpr int kChunk = 256;
    // Fixed arrays keep this free of allocation; longer lists go in parts, 600 spans as 256, 256
    // and 88.
    BitMapSpan cut[kChunk], shown[kChunk];
    for (int first = 0; first < count; first += kChunk) {
        const int n = std::min(kChunk, count - first);
        int kept = 0, fromRow = 0, toRow = 0, rows = 0;
        bool underSprite = false;
        for (int i = first; i < first + n && !underSprite; i++) {
            int x = spans[i].x, y = sy, dx = 0, toY = dy, w = spans[i].width, h = height;
            // A negative source column is skipped, just as BlitArea drops a blit with a negative
            // sx.
            if (x < 0 || !FitsInt(int64_t{x} + offsetX, &dx)) continue;
            ClipBlitRectToArea(clip, &x, &y, &dx, &toY, &w, &h, sourceWidth, sourceHeight, destinationWidth,
                               destinationHeight, !(flags & SAFEBLT_NOCLIP));
            if (w <= 0 || h <= 0) continue;
            underSprite = sprites && IsRectUnderSprite(picture, dx, toY, w, h);
            // The clip moves source and destination alike, and rows alike for every span.
            cut[kept] = {x, w};
            shown[kept++] = {dx, w};
            // Vertical clipping does not depend on the column, so the values of the last span kept
            // hold for all of them.
            fromRow = y, toRow = toY, rows = h;
        }
        // One span under a sprite sends its whole chunk the slow way, starting from the unclipped
        // spans. Nothing of the chunk has been copied yet, so no column is drawn twice.
        if (underSprite) {
            alone(spans + first, n);
            continue;
        }
        if (kept == 0) continue;
        // Bands of rows: each band is shown while its copy is still in the cache.
        constexpr int kBand = 32;
        // One shift serves every span, because clipping moves both sides equally. A span at 10, 20
        // wide, with offsetX = -15 is cut to source 15 and destination 0, so the shift is still
        // -15.
        const int moveX = shown[0].x - cut[0].x, moveY = toRow - fromRow;
        for (int band = 0; band < rows; band += kBand) {
            // The last band takes what remains: 70 rows go as 32, 32 and 6.
            const int bandRows = std::min(kBand, rows - band);
            CopyBitMapColumns(source, target, cut, kept, fromRow + band, bandRows, moveX, moveY);
            if (show) BltBitMapColumnsToDisplay(show, display, shown, kept, toRow + band, bandRows, 1);
        }
        // The planes get the values BlitArea writes for an opaque blit into a bitmap:
        // MASKVANILLACOPY and 255.
        for (int i = 0; i < kept; i++) {
            int px = cut[i].x, py = fromRow, pdx = shown[i].x, pdy = toRow, pw = cut[i].width, ph = rows;
            if (outMask && FitPlane(outMask, &px, &py, &pdx, &pdy, &pw, &ph))
                FillMaskRect(outMask, pdx, pdy, pw, ph, MASKVANILLACOPY);
            px = cut[i].x, py = fromRow, pdx = shown[i].x, pdy = toRow, pw = cut[i].width, ph = rows;
            if (outAlpha && FitPlane(outAlpha, &px, &py, &pdx, &pdy, &pw, &ph))
                FillAlphaRect(outAlpha, pdx, pdy, pw, ph, 255);
        }
    }
}

void BltBitMapColumnsToDisplay(BitMap *bitmap, DisplayObject *display, const BitMapSpan *spans, int count,
                               int y, int height, int flags)
{
    if (!bitmap || !display || count <= 0) return;
    // While a refresh bracket is open the window is left alone unless flag 0x80 is set;
    // EndRefreshCommand redraws the display afterwards.
    if (display->refreshBatch && !(flags & 0x80)) return;
    // Scaled output goes through ShowDrawnRect column by column, which also does the recording for
    // each.
    if ((flags & 1) && ScaledDisplay(display) &&
        (display->scaledWidth != bitmap->width || display->scaledHeight != bitmap->height)) {
        for (int i = 0; i < count; i++)
            ShowDrawnRect(bitmap, spans[i].x, y, display, spans[i].x, y, spans[i].width, height, flags);
        return;
    }
    if (!(flags & 6) && CollectRecordedDisplayChange()) {
        // Every column is a change of its own, as when each is shown alone.
        for (int i = 1; i < count; i++)
            CollectRecordedDisplayChange();
        return;
    }
    BlitColumnsToDisplay(bitmap, display, spans, count, y, height, flags);
}

// Each test below stands for a part of SafeBltArea that would do more than the copy.
bool FindDirectBltTarget(BitMap *destination, int dx, int dy, int width, int height, int destinationWidth,
                         int destinationHeight, int flags, const ClipRegion *region, DirectBltTarget *out)
{
    DisplayObject *display = CurrentDisplay;
    if (!display || width <= 0 || height <= 0) return false;
    if (flags & (SAFEBLT_HARDWARE | SAFEBLT_CLIPPED | SAFEBLT_REDRAW)) return false;
    // Even a purely rectangular region is refused, as the direct copy does no clipping whatever.
    if (region && !(flags & SAFEBLT_NOCLIP)) return false;
    // A back end that draws itself may accelerate the copy or own the bitmaps.
    if (DisplayBack().ownsDrawing) return false;
    const bool plain = (flags & SAFEBLT_PLAIN) != 0;
    // The direct copy would not update the output mask and alpha, so they must be absent or the
    // blit plain.
    if (!plain && (display->outputMask || display->outputAlpha)) return false;
    if (destination) {
        destinationWidth = std::min(destinationWidth, destination->width);
        destinationHeight = std::min(destinationHeight, destination->height);
    }
    // The rectangle must lie wholly inside, as nothing cuts it later. The sums are in 64 bits, so
    // a dx near the end of the int range cannot wrap and pass.
    if (dx < 0 || dy < 0 || int64_t{dx} + width > destinationWidth ||
        int64_t{dy} + height > destinationHeight)
        return false;
    if (!(flags & SAFEBLT_NOSPRITES) && display->compositionBitMap &&
        IsRectUnderSprite(CurrentBGPic(), dx, dy, width, height))
        return false;
    BitMap *target = destination, *show = nullptr;
    if (!destination) {
        if (display->outputType != OUTPUT_DISPLAY) return false;
        // Only drawing that ends in the background bitmap qualifies; drawing straight to the
        // window has no bitmap to write to.
        if (!(((flags & SAFEBLT_BACKGROUND) && !display->layersOn) || (flags & SAFEBLT_FORCEBACKGROUND)))
            return false;
        target = display->backgroundBitMap;
        if (!target) return false;
        if (!(flags & SAFEBLT_NOSHOW)) show = target;
    }
    // A scaled display needs the copy repeated in the composition or the window refreshed from
    // there, neither of which happens on this route.
    if (ScaledDisplay(display) && (show || (!plain && target == display->backgroundBitMap))) return false;
    // Tested again because the caller's sizes were not cut to the background bitmap: with 800
    // given and a bitmap 640 wide, dx = 600 and width = 100 pass above and fail here.
    if (int64_t{dx} + width > target->width || int64_t{dy} + height > target->height) return false;
    // The result is filled in only on success; after false its fields must not be read.
    out->bitmap = target;
    out->show = show;
    return true;
}

void ShowDirectBlt(const DirectBltTarget *target, int dx, int dy, int width, int height)
{
    // show is null for a given destination or with SAFEBLT_NOSHOW, and then the copy stays
    // invisible. Call this after the pixels have been written.
    if (target->show && CurrentDisplay)
        ShowDrawnRect(target->show, dx, dy, CurrentDisplay, dx, dy, width, height, 1);
}

void ShowDrawnRect(BitMap *bitmap, int sx, int sy, DisplayObject *display, int dx, int dy, int width,
                   int height, int flags)
{
    if (!bitmap || !display) return;
    // Comes before the recorder is asked, so an update held back by a refresh bracket is not
    // recorded either.
    if (display->refreshBatch && !(flags & 0x80)) return;
    if (!(flags & 6) && CollectRecordedDisplayChange()) return;
    if ((flags & 1) && ScaledDisplay(display) &&
        (display->scaledWidth != bitmap->width || display->scaledHeight != bitmap->height)) {
        if (RecordingDisplay) return;
        // In this refresh mode the rectangle is widened to the whole bitmap, so the complete
        // picture is scaled anew.
        if (ScaleRefreshMode() == 0) {
            sx = sy = dx = dy = 0;
            width = bitmap->width;
            height = bitmap->height;
        }
        BlitToDisplayBackEnd(bitmap, sx, sy, display, dx, dy, width, height, display->scaledWidth,
                             display->scaledHeight, flags, nullptr, nullptr, nullptr);
        return;
    }
    // A scaled size of 0 by 0 asks for no scaling; this also serves a bitmap that already has the
    // scaled size.
    BlitToDisplayBackEnd(bitmap, sx, sy, display, dx, dy, width, height, 0, 0, flags, nullptr, nullptr,
                         nullptr);
}

void BltBackBufferToDisplay(VmState *state, int sx, int sy, DisplayObject *display, int dx, int dy, int width,
                            int height)
{
    if (!display || !display->bgpic) return;
    BGPicRecord *picture = display->bgpic;
    const int pw = picture->displayWidth, ph = picture->displayHeight;
    // Source and destination are both measured by the picture, so the rectangle cannot reach
    // beyond it on either side.
    ClipBlitRectToArea(nullptr, &sx, &sy, &dx, &dy, &width, &height, pw, ph, pw, ph, 0);
    // The clipping leaves a negative source offset uncorrected, so it is rejected here.
    if (width <= 0 || height <= 0 || sx < 0 || sy < 0) return;
    BitMap *bitmap = display->backgroundBitMap ? display->backgroundBitMap : picture->displayBitMap;
    // Sprites are not in the background bitmap. The composition has to be rebuilt for this
    // rectangle before it is shown in its place.
    if (display->compositionBitMap && IsRectUnderSprite(picture, dx, dy, width, height)) {
        Redraw(state, display, picture, display->compositionBitMap, dx, dy, width, height, 0, 0);
        bitmap = display->compositionBitMap;
    }
    ShowDrawnRect(bitmap, sx, sy, display, dx, dy, width, height, 1);
}
