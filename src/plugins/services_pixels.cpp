// The graphics sub-table of the plug-in services: bitmap locks, display handles and the
// drawing slots over a plug-in's own pixel buffers (copies, blends, fills, lines, polygons,
// scaling and format conversions), beside the image, brush, satellite and icon slots that
// live with their subsystems.
#include "common/memory.h"
#include "display/adapter/installed_adapter.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/codecs/image_files.h"
#include "gfx/kernels/pixel_kernels.h"
#include "gfx/transform/transform.h"
#include "io/icon/icon.h"
#include "objects/brush/brush_services.h"
#include "plugins/display_adapter.h"
#include "plugins/service_guard.h"
#include "plugins/services.h"
#include "plugins/services_images.h"
#include "text/draw/coverage_filler.h"
#include "text/draw/line_render.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{

// The destination of a pixel slot: format, row length and the area drawing may touch.
struct PixelTarget {
    // A format tag is optional and ARGB32 stands in for it; a row length is not, so the 0 below
    // never passes ReadPixelTags.
    int format = PIXFMT_ARGB32;
    int rowLength = 0;
    // Until ReadPixelTags fills it in, the area has no width, so ClipRect against it finds nothing
    // to draw.
    vxPixelRect clip{0, 0, 0, INT_MAX};
};

// Reads the pixel slots' tags; false without a row length or with a format other than one
// of 2 or 4 bytes per pixel. The area is the clip rectangle within the rows (x from 0 to
// the row length, y from 0 on).
bool ReadPixelTags(const vxTagItem *tags, PixelTarget *target)
{
    int format = static_cast<int>(PluginTagValue(tags, PIXTAG_FORMAT, PIXFMT_ARGB32));
    // Counted in pixels, not bytes, since it also serves as the right edge of the area below.
    int rowLength = static_cast<int>(PluginTagValue(tags, PIXTAG_ROWLENGTH, 0));
    const int bytes = PixelFormatBytes(format);
    // Checked before the target is touched, so a refused call leaves the caller's defaults in
    // place.
    if (rowLength <= 0 || (bytes != 2 && bytes != 4)) return false;
    // The edges are kept in 64 bits so that a clip's corner plus its size cannot overflow. The
    // tags read here give no buffer height, so bottom starts at INT_MAX and the caller must keep
    // its rows inside the buffer or pass a clip.
    int64_t left = 0, top = 0, right = rowLength, bottom = INT_MAX;
    // The tag's value is a pointer to the rectangle; 0 means no clip. With a row length of 100, a
    // clip of x -10, y 5, width 50, height 20 gives the edges 0, 5, 40 and 25, stored as x 0, y 5,
    // width 40, height 20.
    if (const auto *clip = reinterpret_cast<const vxPixelRect *>(PluginTagValue(tags, PIXTAG_CLIP, 0))) {
        left = std::max<int64_t>(left, clip->x);
        top = std::max<int64_t>(top, clip->y);
        right = std::min<int64_t>(right, int64_t{clip->x} + clip->width);
        bottom = std::min<int64_t>(bottom, int64_t{clip->y} + clip->height);
    }
    target->format = format;
    target->rowLength = rowLength;
    // A clip wholly outside the rows would give a negative size; it becomes 0, which the drawing
    // slots take as nothing to draw.
    target->clip = vxPixelRect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                               static_cast<int32_t>(std::max<int64_t>(0, right - left)),
                               static_cast<int32_t>(std::max<int64_t>(0, bottom - top))};
    return true;
}

// Intersects x, y, width, height with the rectangle; false when nothing is left. Moves
// *shiftX and *shiftY (the source corner of a copy) with the left and top edges.
bool ClipRect(const vxPixelRect &clip, int64_t *x, int64_t *y, int64_t *width, int64_t *height,
              int64_t *shiftX = nullptr, int64_t *shiftY = nullptr)
{
    // For example, x -5 and width 20 against a clip from 0 to 100 give left 0 and right 15: the
    // width becomes 15 and *shiftX grows by 5, so a copy skips the five source columns that were
    // cut off.
    const int64_t left = std::max<int64_t>(*x, clip.x), top = std::max<int64_t>(*y, clip.y);
    const int64_t right = std::min<int64_t>(*x + *width, int64_t{clip.x} + clip.width);
    const int64_t bottom = std::min<int64_t>(*y + *height, int64_t{clip.y} + clip.height);
    // Nothing has been written yet, so on false the caller's values are unchanged.
    if (right <= left || bottom <= top) return false;
    // The shifts need the old corner, so they must come before x and y are overwritten.
    if (shiftX) *shiftX += left - *x;
    if (shiftY) *shiftY += top - *y;
    *x = left, *y = top, *width = right - left, *height = bottom - top;
    return true;
}

// The opacity of a drawing colour: its alpha byte with flag 0x1, else opaque.
int ColourLevel(uint32_t colour, uint32_t flags)
{
    // With the flag, 0x80FF0000 gives 128; without it the top byte is ignored and the level is
    // 255. Callers pass the colour on without that byte, so the opacity travels only in this
    // value.
    return (flags & 0x1) ? static_cast<int>(colour >> 24) : 255;
}

// The lock record lives on the heap and its address is the plug-in's token for the lock. Each
// successful call needs one PluginUnLockBitMap, which both ends the lock and frees the record.
void *PluginLockBitMap(void *handle, void *, vxBitMapLock *record, const vxTagItem *tags)
{
    if (!handle || !record) return nullptr;
    auto *lock = static_cast<BitMapLock *>(MemAlloc(sizeof(BitMapLock), 1));
    if (!lock) return nullptr;
    // Tag 1 with a non-zero value asks for BMLOCK_READ; without it only the raw-handle flag is
    // passed.
    const int access = PluginTagValue(tags, 1, 0) ? BMLOCK_READ : 0;
    // When the lock fails the plug-in's record stays as it was, so the plug-in must test the
    // result before reading it.
    if (!LockBitMapPixels(handle, BMLOCK_RAW_HANDLE | access, lock)) {
        MemFree(lock);
        return nullptr;
    }
    *record = vxBitMapLock{lock->pixels,        lock->rowLength, lock->pixelFormat,
                           lock->bytesPerPixel, lock->width,     lock->height};
    return lock;
}

void PluginUnLockBitMap(void *lock)
{
    if (!lock) return;
    // The unlock reads the record, so it has to come before the record is freed.
    UnlockBitMapPixels(static_cast<BitMapLock *>(lock));
    MemFree(lock);
}

// Works in two directions. With a handle, it finds that display, writes its identity into *id and
// returns the handle; without one, it reads *id and returns the window handle of the display it
// names.
void *PluginGetDisplayHandle(vxObjectId *id, void *handle)
{
    if (!id) return nullptr;
    if (handle) {
        DisplayObject *display = FindDisplayByHandle(handle);
        // An unknown handle leaves *id untouched.
        if (!display) return nullptr;
        id->id = display->header.id;
        id->handle = display->header.handle;
        return handle;
    }
    DisplayObject *display = nullptr;
    // FindDisplay reports failure with a non-zero result; the pointer is tested as well before it
    // is followed.
    if (FindDisplay(ObjectId{id->id, id->handle}, &display) || !display) return nullptr;
    return display->windowHandle;
}

// The rectangle is cut step by step: to non-negative destination coordinates, to the clip tag, to
// the source's corner, then to both row lengths. Each step moves source and destination together,
// so the remaining pixels still land where the whole copy would have put them.
int PluginBltPixels(void *destination, const void *source, const vxPixelBlit *blit, void *,
                    const vxTagItem *tags)
{
    if (!destination || !source || !blit) return 0;
    const int bytes = blit->bytesPerPixel;
    // The record states the pixel size and the format separately, and the copy routines use the
    // size for addressing, so the two must agree.
    if ((bytes != 2 && bytes != 4) || PixelFormatBytes(blit->pixelFormat) != bytes) return 0;
    int64_t x = blit->destX, y = blit->destY, width = blit->width, height = blit->height;
    int64_t sx = blit->sourceX, sy = blit->sourceY;
    // Nothing is read before the source's corner or written before the destination's.
    if (!ClipRect(vxPixelRect{0, 0, INT_MAX, INT_MAX}, &x, &y, &width, &height, &sx, &sy)) return 0;
    if (const auto *clip = reinterpret_cast<const vxPixelRect *>(PluginTagValue(tags, BLTTAG_CLIP, 0)))
        if (!ClipRect(*clip, &x, &y, &width, &height, &sx, &sy)) return 0;
    // The source corner may still be negative after the destination was clipped. With sx -3, x 10
    // and width 20, the copy becomes sx 0, x 13 and width 17. The right edge stays at 30, so the
    // result remains inside the clip.
    if (sx < 0 || sy < 0) {
        const int64_t dx = std::max<int64_t>(0, -sx), dy = std::max<int64_t>(0, -sy);
        x += dx, y += dy, sx += dx, sy += dy, width -= dx, height -= dy;
        if (width <= 0 || height <= 0) return 0;
    }
    // Nor past the end of a row of either.
    width = std::min({width, int64_t{blit->destRowLength} - x, int64_t{blit->sourceRowLength} - sx});
    // A corner beyond either row's end leaves a width of 0 or less. The destination's last row was
    // already bounded by the first ClipRect; the source's is bounded here, so isy + h still fits
    // an int.
    if (width <= 0 || sy + height > INT_MAX) return 0;
    const int ix = int(x), iy = int(y), isx = int(sx), isy = int(sy), w = int(width), h = int(height);
    // Alpha takes precedence: when the record carries both alpha and a mask, the mask is not used.
    if (blit->alpha)
        BlendAlphaPixels(source, isx, isy, destination, ix, iy, w, h, blit->sourceRowLength,
                         blit->destRowLength, blit->alpha, blit->alphaBytesPerRow, nullptr, 0,
                         blit->pixelFormat, bytes, 0);
    else if (blit->mask)
        CopyPixelRectMasked(source, isx, isy, destination, ix, iy, w, h, blit->sourceRowLength,
                            blit->destRowLength, blit->mask, blit->maskBytesPerRow, bytes);
    else
        CopyPixelRect(source, isx, isy, destination, ix, iy, w, h, blit->sourceRowLength, blit->destRowLength,
                      bytes);
    return 1;
}

int PluginFillPixels(void *buffer, int x, int y, int width, int height, uint32_t colour, uint32_t flags,
                     const vxTagItem *tags)
{
    PixelTarget target;
    if (!buffer || !ReadPixelTags(tags, &target)) return 0;
    int64_t left = x, top = y, w = width, h = height;
    // A rectangle wholly outside the area also answers 0, so a plug-in cannot tell that from a bad
    // argument.
    if (!ClipRect(target.clip, &left, &top, &w, &h)) return 0;
    FillPixelRect(buffer, int(left), int(top), int(w), int(h), colour & 0xFFFFFF, ColourLevel(colour, flags),
                  target.rowLength, target.format);
    return 1;
}

int PluginWritePixelTags(void *buffer, int x, int y, uint32_t colour, uint32_t flags, const vxTagItem *tags)
{
    // A pixel is a 1 by 1 fill, so it follows the same tags, clip and opacity rules, and one
    // outside the area returns 0.
    return PluginFillPixels(buffer, x, y, 1, 1, colour, flags, tags);
}

int PluginLinePixels(void *buffer, int x1, int y1, int x2, int y2, uint32_t colour, uint32_t flags,
                     const vxTagItem *tags)
{
    PixelTarget target;
    // An empty area must be refused here: the inclusive edges below would otherwise put right
    // before left.
    if (!buffer || !ReadPixelTags(tags, &target) || target.clip.width <= 0 || target.clip.height <= 0)
        return 0;
    const vxPixelRect &clip = target.clip;
    // These are the last column and row inside the area: a clip at 0, 0 of 100 by 50 gives 99 and
    // 49.
    const int right = int(int64_t{clip.x} + clip.width - 1), bottom = int(int64_t{clip.y} + clip.height - 1);
    // The second call passes x and y swapped, so the same routine clips the segment first between
    // the left and right edges, then between top and bottom.
    if (!ClipLineSegment(&x1, &y1, &x2, &y2, clip.x, right) ||
        !ClipLineSegment(&y1, &x1, &y2, &x2, clip.y, bottom))
        return 0;
    // The line routine takes exclusive limits, hence the + 1 on both edges.
    DrawPixelLine(buffer, x1, y1, x2, y2, colour & 0xFFFFFF, ColourLevel(colour, flags), target.format,
                  target.rowLength, right + 1, bottom + 1);
    return 1;
}

uint32_t *PluginBitMapHandleToARGB(void *handle, void *maskHandle, void *alphaHandle, const vxTagItem *tags)
{
    if (!handle) return nullptr;
    // Attribute 0 is used as the width and 1 as the height; they bound the part that tags 1 to 4
    // may select.
    const int fullWidth = QueryBitMapHandleAttr(handle, 0), fullHeight = QueryBitMapHandleAttr(handle, 1);
    const int x = static_cast<int>(PluginTagValue(tags, 1, 0)),
              y = static_cast<int>(PluginTagValue(tags, 2, 0));
    const int width = static_cast<int>(PluginTagValue(tags, 3, fullWidth));
    const int height = static_cast<int>(PluginTagValue(tags, 4, fullHeight));
    // A part that sticks out is refused, not clipped: with a full width of 100, x 60 and width 50
    // reach 110 and return null.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t{x} + width > fullWidth ||
        int64_t{y} + height > fullHeight)
        return nullptr;
    // Headers over the raw handles, as the conversion takes bitmaps.
    BitMap bitmap{BITMAP_COLOR, handle, fullWidth, fullHeight, 0, 0};
    // The mask and alpha headers are given the colour bitmap's size, so a plug-in must pass
    // handles of bitmaps of those dimensions.
    BitMap mask{BITMAP_MASK, maskHandle, fullWidth, fullHeight, 0, 0};
    BitMap alpha{BITMAP_ALPHA, alphaHandle, fullWidth, fullHeight, 0, 0};
    return BitMapToARGB(&bitmap, x, y, width, height, maskHandle ? &mask : nullptr,
                        alphaHandle ? &alpha : nullptr, -1, 1, BMLOCK_READ);
}

uint32_t PluginARGBToPixel(uint32_t colour, int format)
{
    return ARGBToPixelFormat(colour, format, 1);
}

uint32_t PluginPixelToARGB(uint32_t value, int format)
{
    return PixelFormatToARGB(value, format, 1);
}

// The points are turned into a coverage plane the size of their bounding box, and the covered runs
// of that plane are then filled row by row.
int PluginFillPolygonPixels(void *buffer, const int32_t *points, int count, uint32_t colour, uint32_t flags,
                            const vxTagItem *tags)
{
    PixelTarget target;
    if (!buffer || !points || count < 1 || !ReadPixelTags(tags, &target)) return 0;
    int64_t minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (int i = 0; i < count; i++) {
        // The points are x, y pairs in a flat array, so it must hold 2 * count integers.
        minX = std::min<int64_t>(minX, points[2 * i]), maxX = std::max<int64_t>(maxX, points[2 * i]);
        minY = std::min<int64_t>(minY, points[2 * i + 1]), maxY = std::max<int64_t>(maxY, points[2 * i + 1]);
    }
    // Both extremes belong to the box, hence the + 1: x from 3 to 7 makes 5 columns.
    const int64_t width = maxX - minX + 1, height = maxY - minY + 1;
    if (width * height > BITMAP_PIXEL_LIMIT) return 0;
    auto *moved = static_cast<IntPoint *>(MemAlloc(sizeof(IntPoint) * size_t(count), 0));
    auto *coverage = static_cast<uint8_t *>(MemAlloc(size_t(width * height), 1));
    // A failure does not return at once; the code skips the later steps, and both buffers are
    // released in one place at the end.
    ErrorCode code = moved && coverage ? 0 : ERR_MEM;
    if (!code) {
        for (int i = 0; i < count; i++)
            moved[i] = IntPoint{int32_t(points[2 * i] - minX), int32_t(points[2 * i + 1] - minY)};
        code = CoverageFillPoly(CoveragePlane{coverage, int32_t(width), int32_t(height), int32_t(width)},
                                moved, count, COVERAGE_LINE_8);
    }
    // The covered runs of each row, within the rows of the buffer.
    const int64_t drawWidth = std::min<int64_t>(width, target.rowLength);
    const int level = ColourLevel(colour, flags);
    // Testing the code first keeps a missing or unfinished coverage plane from being read.
    for (int64_t row = 0; !code && row < height; row++) {
        const uint8_t *line = coverage + row * width;
        // Neighbouring covered pixels are filled in one call. A row of 0, 255, 255, 0, 128 gives
        // the runs 1 to 3 and 4 to 5, ends excluded. Any non-zero coverage counts as fully
        // covered.
        for (int64_t start = 0; start < drawWidth;) {
            if (!line[start]) {
                start++;
                continue;
            }
            int64_t end = start;
            while (end < drawWidth && line[end])
                end++;
            FillPixelRect(buffer, int(start), int(row), int(end - start), 1, colour & 0xFFFFFF, level,
                          target.rowLength, target.format);
            start = end;
        }
    }
    MemFree(moved);
    MemFree(coverage);
    return code ? 0 : 1;
}

int PluginScalePixels(const void *source, void *destination, const vxPixelScale *scale, uint32_t flags)
{
    if (!source || !destination || !scale) return 0;
    const vxPixelScale &s = *scale;
    const int bytes = PixelFormatBytes(s.pixelFormat);
    // Unlike the fill slots, this one clips nothing: a rectangle that leaves its row is refused.
    // Buffer heights are not in the checks, so the caller must make sure that the rows exist on
    // both sides.
    if ((bytes != 2 && bytes != 4) || s.sourceWidth <= 0 || s.sourceHeight <= 0 || s.destWidth <= 0 ||
        s.destHeight <= 0 || s.sourceX < 0 || s.sourceY < 0 || s.destX < 0 || s.destY < 0 ||
        int64_t{s.sourceX} + s.sourceWidth > s.sourceRowLength ||
        int64_t{s.destX} + s.destWidth > s.destRowLength ||
        int64_t{s.destWidth} * s.destHeight > BITMAP_PIXEL_LIMIT)
        return 0;
    // The cast does not mean four bytes per pixel; the format passed along tells the scaler the
    // real layout. Flag 0x1 turns on smoothing, as tag 3 does in PluginLoadImageFileTags.
    return ScaleARGB(static_cast<const uint32_t *>(source), s.sourceX, s.sourceY, s.sourceWidth,
                     s.sourceHeight, static_cast<uint32_t *>(destination), s.destX, s.destY, s.destWidth,
                     s.destHeight, s.sourceRowLength, s.destRowLength, s.pixelFormat, (flags & 0x1) != 0)
               ? 1
               : 0;
}

// An entry of the table below names its function and, where Zero does not suit, another policy.
template <auto F, typename Policy = service_guard::Zero> vxFunction Slot()
{
    return GuardedSlot<F, Policy>();
}

} // namespace

// Entries are matched to the members of vxGraphicsServices by position. Slot gives each of them
// the same type, so the compiler does not notice two swapped entries, and one inserted in the
// middle shifts those after it.
const vxGraphicsServices PluginGraphicsServices = {
    Slot<PluginGetImageFileSize>(),
    Slot<PluginLoadImageFileTags>(),
    Slot<GetImageFilePixels>(),
    Slot<FreeImageFile>(),
    Slot<PluginLockBrush>(),
    Slot<PluginUnLockBrush>(),
    Slot<PluginGetBrushPixels>(),
    Slot<PluginFreeBrushPixels>(),
    Slot<PluginAttachDisplaySatellite>(),
    Slot<PluginDetachDisplaySatellite>(),
    Slot<PluginRefreshSatelliteDisplay>(),
    Slot<PluginSatelliteChangeSize, service_guard::Code>(),
    Slot<PluginCreateBrushFromPixels, service_guard::Code>(),
    Slot<InstallDisplayAdapter, service_guard::Code>(),
    Slot<GetAppIconImages>(),
    Slot<FreeIconImageList>(),
    Slot<PluginLockBitMap>(),
    Slot<PluginUnLockBitMap>(),
    Slot<PluginFindSatelliteDisplay, service_guard::MinusOne>(),
    Slot<PluginRefreshAdapterDisplay, service_guard::Code>(),
    Slot<PluginGetDisplayHandle>(),
    Slot<PluginBltPixels>(),
    Slot<PluginFillPixels>(),
    Slot<PluginWritePixelTags>(),
    Slot<PluginLinePixels>(),
    Slot<PluginBitMapHandleToARGB>(),
    Slot<QueryBitMapHandleAttr>(),
    Slot<PluginARGBToPixel>(),
    Slot<PluginPixelToARGB>(),
    Slot<PluginFreeBrushById, service_guard::Code>(),
    Slot<PluginFindHardwareBrush>(),
    Slot<PluginFillPolygonPixels>(),
    Slot<LoadIconFileImages>(),
    Slot<LoadIconFileImage>(),
    Slot<FreeIconImage>(),
    Slot<PluginScalePixels>(),
};
