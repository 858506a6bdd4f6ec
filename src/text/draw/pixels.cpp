// Single pixels and clearing of the current output: a plotted pixel goes through the one
// blit of drawing commands, so clip regions, sprites, selections and dirty rectangles treat
// it as any other drawing.
#include "text/draw/pixels.h"

#include "common/error_codes.h"
#include "display/adapter/display_routing.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/double_buffer/double_buffer.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_records.h"
#include "objects/output/output_selection.h"

#include <algorithm>

namespace
{

// Readies a selected plane before it is read or drawn on. PrepareOutputTarget runs only if the
// selection has a picture and reports prepared as 0; the flag starts at 1, so a call that leaves
// it alone triggers nothing.
ErrorCode PrepareIfPlane(VmState *state, DisplayObject *display)
{
    if (!IsPlaneOutput(display->outputType)) return 0;
    int prepared = 1;
    if (DisplaySelectionPicture(display, &prepared) && !prepared) return PrepareOutputTarget(state);
    return 0;
}

// The area that drawing may touch, in output coordinates. The region pointer is borrowed from the
// picture and is null when no clip region is active.
struct ClipBox {
    int x, y, width, height;
    const ClipRegion *region;
};

// The active clip region of the current picture, else the whole picture (or output bitmap).
ClipBox CurrentClip(DisplayObject *display)
{
    BGPicRecord *bgpic = CurrentBGPic();
    if (bgpic && bgpic->activeClipRegion) {
        const auto *region = static_cast<const ClipRegion *>(bgpic->activeClipRegion);
        return ClipBox{region->x, region->y, region->width, region->height, region};
    }
    if (bgpic) return ClipBox{0, 0, bgpic->displayWidth, bgpic->displayHeight, nullptr};
    BitMap *target = display->outputBitMap;
    // With neither picture nor bitmap the box is 0 by 0, so InsideClip refuses every point.
    return ClipBox{0, 0, target ? target->width : 0, target ? target->height : 0, nullptr};
}

bool InsideClip(const ClipBox &clip, int x, int y)
{
    // The right and bottom edges are exclusive: a box at x 10 of width 5 takes 10 to 14.
    if (x < clip.x || y < clip.y || x >= clip.x + clip.width || y >= clip.y + clip.height) return false;
    // The mask has its own origin at the region's corner, so x 12 in a region at 10 reads column
    // 2. The box test above must come first, as it keeps these offsets within the region's size.
    if (clip.region && clip.region->mask)
        return ReadBitMapPixel(clip.region->mask, x - clip.x, y - clip.y, 1) != 0;
    return true;
}

} // namespace

// Builds a 1 by 1 bitmap, with an alpha channel if the colour is not opaque, and blits it at the
// resolved position. Both planes belong to this function and are disposed of after the blit.
ErrorCode PlotPixel(VmState *state, int x, int y, uint32_t colour)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    if (display->layersOn) return ERR_LAYERSUPPORT2;
    if (ErrorCode code = PrepareIfPlane(state, display)) return code;
    // Coordinates may be position constants, so they must be resolved before the clip test
    // compares them with real pixels.
    x = ResolvePositionX(x, 1, 0, 0);
    y = ResolvePositionY(y, 1, 0, 0);
    const ClipBox clip = CurrentClip(display);
    // A pixel outside the clip counts as success and costs no allocation.
    if (!InsideClip(clip, x, y)) return 0;
    const int transparency = int(colour >> 24);
    BitMap *pixel = NewBitMap(1, 1, 0, nullptr);
    if (!pixel) return ERR_BITMAP;
    FillBitMapRect(pixel, 0, 0, 1, 1, colour & 0xFFFFFF);
    BitMap *alpha = nullptr;
    // The top byte of the colour is a transparency while the channel stores opacity: 0x40 is 64
    // and gives 191. Opaque colours go without a channel.
    if (transparency) {
        alpha = NewAlphaChannel(1, 1, 0, nullptr, 0);
        if (!alpha) {
            DisposeBitMap(pixel);
            return ERR_ALLOCALPHA;
        }
        FillAlphaRect(alpha, 0, 0, 1, 1, 255 - transparency);
    }
    BGPicRecord *bgpic = CurrentBGPic();
    const int areaWidth = bgpic ? bgpic->displayWidth : clip.width;
    const int areaHeight = bgpic ? bgpic->displayHeight : clip.height;
    if (display->outputType == OUTPUT_DISPLAY && display->doubleBuffered && !display->hardwareDoubleBuffer)
        AddDirtyRect(&display->dirtyRects, x, y, 1, 1);
    SafeBlt(state, pixel, 0, 0, display->outputBitMap, x, y, 1, 1, 1, 1, areaWidth, areaHeight,
            SAFEBLT_REDRAW | SAFEBLT_BACKGROUND | SAFEBLT_HARDWARE, nullptr, alpha,
            const_cast<ClipRegion *>(clip.region));
    DisposeAlphaChannel(alpha);
    DisposeBitMap(pixel);
    return 0;
}

// The result is zeroed first, so failures and absent picture bitmaps leave 0 in it.
ErrorCode ReadOutputPixel(VmState *state, int x, int y, uint32_t *pixel)
{
    *pixel = 0;
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    if (ErrorCode code = PrepareIfPlane(state, display)) return code;
    x = ResolvePositionX(x, 1, 0, 0);
    y = ResolvePositionY(y, 1, 0, 0);
    const ClipBox clip = CurrentClip(display);
    // Unlike PlotPixel, reading outside the clip, or where the region's mask is 0, is an error.
    if (!InsideClip(clip, x, y)) return ERR_PIXELRANGE;
    BGPicRecord *bgpic = CurrentBGPic();
    switch (display->outputType) {
    case OUTPUT_BGPIC:
        if (bgpic && bgpic->displayBitMap) *pixel = ReadBitMapPixel(bgpic->displayBitMap, x, y, 0);
        return 0;
    case OUTPUT_DISPLAY:
        if (display->backgroundBitMap) *pixel = ReadBitMapPixel(display->backgroundBitMap, x, y, 0);
        return 0;
    case OUTPUT_BRUSH:
    case OUTPUT_MASK:
    case OUTPUT_ALPHA:
        break;
    default:
        return 0;
    }
    // The colour bitmap is required even when the mask or alpha channel is being read, because its
    // size sets the range.
    BitMap *colour = display->outputBitMap;
    if (!colour || display->outputIsVideoBitMap) return ERR_WRONGUSAGE;
    // The clip box may come from the current picture and be larger than this bitmap, so the range
    // is tested again.
    if (x >= colour->width || y >= colour->height) return ERR_PIXELRANGE;
    // A brush pixel loses its top byte. A missing mask reads as 1 and a missing alpha channel as
    // 255, the fully visible values; a mask pixel is reduced to 0 or 1.
    if (display->outputType == OUTPUT_BRUSH) {
        *pixel = ReadBitMapPixel(colour, x, y, 0) & 0xFFFFFF;
    } else if (display->outputType == OUTPUT_MASK) {
        *pixel = display->outputMask ? (ReadBitMapPixel(display->outputMask, x, y, 1) ? 1 : 0) : 1;
    } else {
        *pixel = display->outputAlpha ? ReadBitMapPixel(display->outputAlpha, x, y, 2) : 255;
    }
    return 0;
}

// The colour matters only for a hardware double buffer and for a brush. A display or picture goes
// back to its picture instead, and a mask or alpha channel takes its value from the current draw
// state.
ErrorCode ClearOutput(VmState *state, uint32_t colour)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    if (ErrorCode code = PrepareIfPlane(state, display)) return code;
    const int type = display->outputType;
    if (display->hardwareDoubleBuffer && type == OUTPUT_DISPLAY)
        return DisplayCls(display, colour & 0xFFFFFF);
    BGPicRecord *bgpic = CurrentBGPic();
    if (type == OUTPUT_DISPLAY || type == OUTPUT_BGPIC) {
        if (!bgpic) return 0;
        if (display->layersOn) {
            // The whole list is checked before anything is freed, so an asynchronously drawn layer
            // makes the call fail with all layers still in place.
            for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next)
                if (IsLayerAsyncDrawn(layer)) return ERR_REMADLAYER;
            // The areas must be recorded while the layers still exist. The display needs none of
            // this, as it is redrawn as a whole below.
            if (type == OUTPUT_BGPIC)
                for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next)
                    if (!layer->hidden) AddLayerDirtyRect(&display->dirtyRects, layer);
            FreeAllLayers(state, bgpic, 1, 1);
        } else if (bgpic->displayBitMap && display->backgroundBitMap) {
            // The smaller size on each axis keeps the copy inside both bitmaps: 640 by 480 and 800
            // by 400 give 640 by 400.
            const int w = std::min(bgpic->displayBitMap->width, display->backgroundBitMap->width);
            const int h = std::min(bgpic->displayBitMap->height, display->backgroundBitMap->height);
            CopyBitMapRect(bgpic->displayBitMap, 0, 0, display->backgroundBitMap, 0, 0, w, h);
        }
        if (type == OUTPUT_DISPLAY) RedrawDisplay(state, display, 0);
        return 0;
    }
    const bool withColour = type == OUTPUT_BRUSH;
    BitMap *bitmap = display->outputBitMap;
    // A mask or alpha channel without a colour bitmap can still be cleared, its own size then
    // setting the area.
    BitMap *sized = bitmap ? bitmap : display->outputMask ? display->outputMask : display->outputAlpha;
    if (!sized) return 0;
    const int w = sized->width, h = sized->height;
    if (withColour && bitmap) FillBitMapRect(bitmap, 0, 0, w, h, colour & 0xFFFFFF);
    // Clearing a brush also makes its alpha channel fully opaque, whatever the draw state says.
    // With the alpha channel itself selected the current intensity is used, a negative one meaning
    // 255.
    if (display->outputAlpha && (withColour || type == OUTPUT_ALPHA)) {
        const int intensity = CurrentBlitDrawState.alphaIntensity;
        FillAlphaRect(display->outputAlpha, 0, 0, w, h, withColour || intensity < 0 ? 255 : intensity);
    }
    // The mask follows the same pattern: a brush resets it with MASKVANILLACOPY, a selected mask
    // takes the current mask mode, and a selected alpha channel leaves it untouched.
    if (display->outputMask && (withColour || type == OUTPUT_MASK))
        FillMaskRect(display->outputMask, 0, 0, w, h,
                     withColour ? MASKVANILLACOPY : CurrentBlitDrawState.maskMode);
    if (display->doubleBuffered && !display->hardwareDoubleBuffer)
        AddDirtyRect(&display->dirtyRects, 0, 0, w, h);
    return 0;
}
