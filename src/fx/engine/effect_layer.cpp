// Layer mode: an effect draws into working images that the target layer shows in place of
// its own picture (the rendered planes of its display content), and gives the layer back
// at the end; and the pictures of the scene behind an effect area.
#include "fx/engine/transition_engine.h"

#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_pieces.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/transform/transform.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"

namespace
{

// Kinds whose display content shows a part of its source at an offset.
bool ShowsPart(int kind)
{
    // PartContent casts the display content on the strength of this list, so a kind may be added
    // only if its content really is an ImageLayerContent.
    return kind == OBJ_BRUSHPART || kind == OBJ_BGPICPART || kind == OBJ_VIDEO;
}

ImageLayerContent *PartContent(vxLayer *layer)
{
    // Null means there is no offset to save, clear or put back. A part kind whose display is null
    // gives null too, but the layer itself must not be null.
    return ShowsPart(layer->kind) ? reinterpret_cast<ImageLayerContent *>(layer->display) : nullptr;
}

// Clears the parts of a width x height bitmap around the rectangle (which may be empty).
void ClearAround(BitMap *bitmap, int width, int height, int x, int y, int w, int h)
{
    // With nothing to keep, one fill does it, and the strips below can count on a rectangle that
    // has an area.
    if (w <= 0 || h <= 0) {
        FillBitMapRect(bitmap, 0, 0, width, height, 0);
        return;
    }
    // Four strips that do not overlap. For a 100 x 80 bitmap and a 50 x 30 rectangle at 10,20 they
    // are 100 x 20 on top, 100 x 30 from y 50, 10 x 30 on the left and 40 x 30 from x 60.
    if (y > 0) FillBitMapRect(bitmap, 0, 0, width, y, 0);
    if (y + h < height) FillBitMapRect(bitmap, 0, y + h, width, height - y - h, 0);
    if (x > 0) FillBitMapRect(bitmap, 0, y, x, h, 0);
    if (x + w < width) FillBitMapRect(bitmap, x + w, y, width - x - w, h, 0);
}

} // namespace

void FreeContentImages(LayerContent *content)
{
    if (!content) return;
    DisposeBitMap(content->drawnBitMap);
    DisposeMask(content->drawnMask);
    DisposeAlphaChannel(content->drawnAlpha);
    // Cleared so that the record keeps no pointer to a freed image and a second call cannot free
    // it again.
    content->drawnBitMap = content->drawnMask = content->drawnAlpha = nullptr;
}

void FreeLayerImages(vxLayer *layer)
{
    if (!layer) return;
    // The three records may be one and the same.
    FreeContentImages(layer->base);
    // A null record may pass these comparisons; FreeContentImages then returns at once.
    if (layer->transformed != layer->base) FreeContentImages(layer->transformed);
    if (layer->display != layer->base && layer->display != layer->transformed)
        FreeContentImages(layer->display);
}

// Hands out either the layer's own planes, with the owns flags left at 0, or a fresh copy of the
// shown part, with a flag set for each plane the caller must dispose of. The outputs are reset
// first, so every error return leaves them null and zero.
ErrorCode GetEffectLayerImage(EffectRequest *request, vxLayer *layer, BitMap **bitmap, BitMap **mask,
                              BitMap **alpha, int32_t *width, int32_t *height, int32_t *ownsBitMap,
                              int32_t *ownsMask, int32_t *ownsAlpha)
{
    *bitmap = *mask = *alpha = nullptr;
    *width = *height = 0;
    *ownsBitMap = *ownsMask = *ownsAlpha = 0;
    if (!layer || !layer->display) return ERR_WRONGUSAGE;
    LayerContent *content = layer->display;
    LayerPlanes planes{};
    // A filtered copy stands for the picture only when no filter list could change it.
    if (ErrorCode code =
            GetLayerBitMap(request->vm, layer, content, !AnyFilterOn(layer->filters), 0, -1, &planes))
        return code;
    if (!planes.bitmap) return ERR_WRONGUSAGE;
    const ImageLayerContent *part = PartContent(layer);
    // Unfiltered planes hold the whole source, so a copy is cut out when the offset or the size
    // differs. A 320 x 240 source shown as 100 x 80 at offset 0,0 is copied because of its size
    // alone; filtered planes are taken as they come.
    if (part && !planes.filtered &&
        (part->partX || part->partY || content->width != planes.width || content->height != planes.height)) {
        // Local pointers keep a failed copy from reaching the caller's outputs.
        BitMap *b = nullptr, *m = nullptr, *a = nullptr;
        if (ErrorCode code =
                CopyBitMapPart(planes.bitmap, planes.mask, planes.alpha, part->partX, part->partY,
                               content->width, content->height, 0, 0, nullptr, nullptr, &b, &m, &a))
            return code;
        *bitmap = b, *mask = m, *alpha = a;
        *width = content->width, *height = content->height;
        *ownsBitMap = 1, *ownsMask = m != nullptr, *ownsAlpha = a != nullptr;
        return 0;
    }
    *bitmap = planes.bitmap, *mask = planes.mask, *alpha = planes.alpha;
    *width = planes.width, *height = planes.height;
    return 0;
}

// Replaces the display content's pictures with empty working images, or with the layer's picture
// when it is being hidden. An error can return with the offsets already zeroed and some images
// allocated; RestoreEffectLayer undoes both.
ErrorCode PrepareEffectLayer(EffectRequest *request)
{
    vxLayer *layer = request->layer;
    if (!layer || !layer->display) return ERR_WRONGUSAGE;
    LayerContent *content = layer->display;
    if (ImageLayerContent *part = PartContent(layer)) {
        // The working images hold just the part, from their top-left.
        request->savedPartX = part->partX, request->savedPartY = part->partY;
        // A second call before RestoreEffectLayer would save these zeros over the real offsets.
        part->partX = part->partY = 0;
    }
    // Must come before the allocations, which overwrite these pointers.
    FreeContentImages(content);
    const int width = request->width, height = request->height;
    content->drawnBitMap = NewFilledEffectBitMap(width, height, 0);
    if (!content->drawnBitMap) return ERR_BITMAP;
    const bool blend = IsBlendEffect(request->effect);
    // An alpha channel wins over a mask. Without either reason for alpha, an object effect gets a
    // mask, and an effect that moves the old picture, such as EFFECT_PUSHLEFT, gets neither.
    if (request->newAlpha || blend) {
        content->drawnAlpha = NewAlphaChannel(width, height, 1, nullptr, 0);
        if (!content->drawnAlpha) return ERR_ALLOCALPHA;
        if (request->async) {
            // The request may still hold a copy from before, which the assignment would leak.
            DisposeAlphaChannel(request->alphaCopy);
            request->alphaCopy = NewAlphaChannel(width, height, 1, nullptr, 0);
            if (!request->alphaCopy) return ERR_ALLOCALPHA;
        }
        // Blend effects get their starting picture here, pixels and alpha separately, and are
        // therefore left out of the blit at the end.
        if (blend && request->reverse) {
            CopyBitMapRectClipped(request->newBitMap, 0, 0, content->drawnBitMap, 0, 0, width, height, width,
                                  height, width, height);
            FillEffectAlpha(content->drawnAlpha, request->newMask, request->newAlpha, width, height);
        }
    } else if (IsObjectEffect(request->effect)) {
        content->drawnMask = NewMask(content->drawnBitMap, width, height, 1, nullptr, 0);
        if (!content->drawnMask) return ERR_ALLOCMASK;
        // The copy is needed only when the object brings a mask of its own; the layer's mask above
        // is made in either case.
        if (request->newMask && request->async) {
            DisposeMask(request->maskCopy);
            request->maskCopy = NewMask(content->drawnBitMap, width, height, 1, nullptr, 0);
            if (!request->maskCopy) return ERR_ALLOCMASK;
        }
    }
    // A layer being hidden starts out as it was.
    if (!blend && request->reverse)
        BlitEffectPiece(request->newBitMap, 0, 0, content->drawnBitMap, content->drawnMask,
                        content->drawnAlpha, 0, 0, width, height, width, height, width, height,
                        request->newMask, request->newAlpha, request, PIECE_NOSHOW);
    return 0;
}

void RestoreEffectLayer(EffectRequest *request)
{
    vxLayer *layer = request->layer;
    // Reset before the null check, so that the flag is cleared even when the request has no layer.
    request->layerSwapped = 0;
    if (!layer) return;
    // Frees the images of all three records, not just the working images in the display content.
    FreeLayerImages(layer);
    if (ImageLayerContent *part = PartContent(layer))
        part->partX = request->savedPartX, part->partY = request->savedPartY;
    // Removal takes precedence: with both flags set, no refresh follows.
    if (request->removeLayerAtEnd) {
        RemoveLayerRecord(request->vm, layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        // The record is gone, so the request must not keep pointing to it.
        request->layer = nullptr;
        return;
    }
    if (request->refreshLayerAtEnd) {
        // The first update runs with the layer marked hidden and before its content is rebuilt,
        // the second with the new content and the final state.
        layer->hidden = 1;
        UpdateLayerArea(request->vm, layer, nullptr, KEEPPOSITION, KEEPPOSITION, 0, 0, nullptr);
        RebuildScaledLayerContent(request->vm, layer);
        // The layer ends hidden for EFFECT_KIND_LAYER and visible for any other kind.
        layer->hidden = request->kind == EFFECT_KIND_LAYER;
        UpdateLayerArea(request->vm, layer, nullptr, KEEPPOSITION, KEEPPOSITION, 0, 0, nullptr);
    }
}

ErrorCode RenderBGPicArea(EffectRequest *request, BitMap *bitmap, int x, int y, int width, int height)
{
    if (!bitmap || width <= 0 || height <= 0) return 0;
    DisplayObject *display = CurrentDisplay;
    BGPicRecord *bgpic = display ? display->bgpic : nullptr;
    int cx = x, cy = y, cw = width, ch = height;
    // Clipping moves the corner as well as the size. For x = -10 and width 50 on a 320 wide
    // picture, cx is 0 and cw 40, so the picture lands at column cx - x = 10 and columns 0 to 9
    // are cleared.
    if (bgpic)
        ClipRectToArea(0, 0, bgpic->displayWidth, bgpic->displayHeight, &cx, &cy, &cw, &ch);
    else
        cw = ch = 0;
    // What lies off the picture stays black rather than whatever the bitmap held.
    ClearAround(bitmap, width, height, cx - x, cy - y, cw, ch);
    // Without a display or background picture cw and ch are 0, so past this line both pointers are
    // set.
    if (cw <= 0 || ch <= 0) return 0;
    // Redraw paints at picture coordinates, which match the target's only when the area starts at
    // 0,0. Any other area takes a detour through a larger bitmap and is then shifted into place.
    if (x == 0 && y == 0) {
        // The rectangle starts at the picture's corner: drawn in place.
        Redraw(request->vm, display, bgpic, bitmap, 0, 0, cw, ch, 0, 0);
        return 0;
    }
    // It must cover the whole picture, because the area is painted at its own position cx,cy.
    BitMap *composition = display->compositionBitMap;
    if (composition && composition->width >= bgpic->displayWidth &&
        composition->height >= bgpic->displayHeight) {
        // Composed in the display's own composition bitmap, whose rectangle is put back.
        BitMap *saved = NewBitMap(cw, ch, 0, nullptr);
        if (!saved) return ERR_BITMAP;
        CopyBitMapRect(composition, cx, cy, saved, 0, 0, cw, ch);
        Redraw(request->vm, display, bgpic, composition, cx, cy, cw, ch, 0, 0);
        // The result has to be taken out before the next line puts the old pixels back.
        CopyBitMapRect(composition, cx, cy, bitmap, cx - x, cy - y, cw, ch);
        CopyBitMapRect(saved, 0, 0, composition, cx, cy, cw, ch);
        DisposeBitMap(saved);
        return 0;
    }
    // Large enough to reach the far corner from 0,0: an area of 50 x 40 at 200,100 needs 250 x
    // 140, of which only the last 50 x 40 are painted and copied.
    BitMap *scratch = NewBitMap(cx + cw, cy + ch, 0, nullptr);
    if (!scratch) return ERR_BITMAP;
    Redraw(request->vm, display, bgpic, scratch, cx, cy, cw, ch, 0, 0);
    CopyBitMapRect(scratch, cx, cy, bitmap, cx - x, cy - y, cw, ch);
    DisposeBitMap(scratch);
    return 0;
}

// Repaints the new picture when the emulated background picture's layers have changed. Returns the
// caller's value if it did and 0 if there was nothing to do or no memory for the copy.
int RefreshEffectPictures(EffectRequest *request, int which)
{
    BGPicRecord *emulated = request->emuBGPic;
    if (!request->bgpicEmu || !emulated || !emulated->layersChanged) return 0;
    const int width = request->width, height = request->height;
    if (width <= 0 || height <= 0) return 0;
    BitMap *target = request->newBitMap;
    // A picture the request does not own belongs to a source object: painted into a copy.
    if (!request->ownsNewBitMap && !(target = NewFilledEffectBitMap(width, height, 0))) return 0;
    Redraw(request->vm, CurrentDisplay, emulated, target, 0, 0, width, height, 0, 0);
    request->newBitMap = target;
    // From now on the request must dispose of the bitmap, and later refreshes paint into it
    // without another allocation.
    request->ownsNewBitMap = 1;
    // Cleared only after painting; a failed allocation above leaves it set, so the next call tries
    // again.
    emulated->layersChanged = 0;
    return which;
}
