// Layers as drawing targets: the private, writable source a layer selection draws into
// (text, shapes and paths become brush layers first) and where that source keeps its mask
// and alpha channel.
#include "objects/layer/layer_operations.h"

#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_sources.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/transform/transform.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_repaint.h"
#include "plugins/loaded_image.h"

#include <cstring>

namespace
{

// Fits the CopyForLayersFunction shape that MakeLayerSourcePrivate calls, so the record comes in
// and the copy goes out as untyped pointers. *copy is written on success only.
ErrorCode CopyBrushForLayer(VmState *state, void *record, void **copy)
{
    auto *brush = static_cast<BrushRecord *>(record);
    ObjectId id{0, state}; // a handle asks for an automatic id
    BrushRecord *made = nullptr;
    if (ErrorCode code = CopyBrushRecord(state, brush, &id, brush->hardware, 0, brush->display, &made))
        return code;
    *copy = made;
    return 0;
}

// Same contract as CopyBrushForLayer, for the sources of background picture part layers.
ErrorCode CopyBGPicForLayer(VmState *state, void *record, void **copy)
{
    BGPicRecord *made = nullptr;
    if (ErrorCode code =
            CopyBGPicRecord(state, static_cast<BGPicRecord *>(record), ObjectId{0, state}, &made))
        return code;
    *copy = made;
    return 0;
}

// Text, shapes and paths: their rendered planes as a new detached brush that the layer
// shows from now on, in an image content that keeps the old content's place.
ErrorCode TurnIntoBrushLayer(VmState *state, vxLayer *layer)
{
    LayerContent *base = layer->base;
    // Text objects and contents with their own bitmap can hand out planes already; the other kinds
    // must be rendered first.
    if (layer->kind != OBJ_TEXTOBJECT && !base->ownBitMap) {
        // Render the base content once at identity, the display content standing for it.
        LayerContent *display = layer->display;
        TransformTags identity = IdentityTransformTags();
        // The renderer writes into the layer's given content, so base has to stand in as the
        // display content during the call.
        layer->display = base;
        ErrorCode code =
            ReRenderLayerContent(state, layer, 0, nullptr, base, nullptr, &identity, RERENDER_INTO_LAYER);
        // Put back before the error check: a return with display still pointing at base would lose
        // the real display record.
        layer->display = display;
        if (code) return code;
    }
    LayerPlanes planes{};
    if (ErrorCode code = GetLayerBitMap(state, layer, base, 0, 0, -1, &planes)) return code;
    if (!planes.bitmap) return ERR_WRONGUSAGE;
    const int width = base->width, height = base->height;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // A real copy is needed because the old content and its planes are freed further down, while
    // the brush lives on.
    if (ErrorCode code = CopyBitMapPart(planes.bitmap, planes.mask, planes.alpha, 0, 0, width, height, 0, 0,
                                        nullptr, nullptr, &bitmap, &mask, &alpha))
        return code;
    auto *content = static_cast<ImageLayerContent *>(MemAlloc(sizeof(ImageLayerContent), 1));
    // The steps that can fail come before the layer's kind, source and content pointers change, so
    // an error return leaves those three as they were.
    if (!content || !ReserveLayerSource()) {
        MemFree(content);
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
        return ERR_MEM;
    }
    ObjectId id{0, state};
    BrushRecord *brush = nullptr;
    if (ErrorCode code = NewBrushRecord(&id, 0, width, height, width, 0, nullptr, bitmap, -1, mask, alpha,
                                        nullptr, &brush)) {
        MemFree(content);
        return code;
    }
    brush->detached = 1;

    // The new record keeps the old one's place and clip region; the old one frees its planes.
    content->head = *base;
    // The region is saved across ClearContentHead and set again after it, while the plain place
    // fields come along with the struct copy.
    ClipRegion *clip = base->clipRegion;
    ClearContentHead(&content->head);
    content->head.clipRegion = clip;
    // The region now belongs to the new record; base must not hold it any more when it is freed
    // below.
    base->clipRegion = nullptr;
    content->head.baseWidth = width, content->head.baseHeight = height;
    // The three pointers may name the same record, and each record may be freed just once. With
    // base A and transformed and display both B, this test fails, the next line frees B and the
    // last one frees A. All of this runs before layer->kind changes, because the contents have to
    // be freed as the old kind.
    if (layer->display != base && layer->display != layer->transformed)
        FreeLayerContent(state, layer->kind, layer->display);
    if (layer->transformed != base) FreeLayerContent(state, layer->kind, layer->transformed);
    FreeLayerContent(state, layer->kind, base);
    // One record now serves as base, transformed and display content, so no separately transformed
    // or scaled version exists after this.
    layer->base = layer->transformed = layer->display = &content->head;

    // The old source is counted down while sourceType and source still name it; the new one is
    // counted up once they have been replaced.
    CountLayerSource(layer->sourceType, layer->source, -1);
    layer->kind = OBJ_BRUSH;
    layer->sourceType = OBJ_BRUSH;
    layer->source = id;
    CountLayerSource(OBJ_BRUSH, id, 1);
    return 0;
}

} // namespace

// Gives the layer a source that nobody else uses. On success *object is either the unchanged
// record or the new copy, so callers must go on with *object and not with the pointer they passed
// in. On failure the layer keeps its old source.
ErrorCode MakeLayerSourcePrivate(VmState *state, vxLayer *layer, void **object, int detached,
                                 CopyForLayersFunction copyFunction)
{
    // A detached source that no other layer shows is private already. A source that is not
    // detached is copied even if this is the only layer showing it.
    if (detached && !FindLayerShowingObject(layer->sourceType, layer->source, layer)) return 0;
    // Reserved before the copy is made, so that running out of memory here leaves no copy to
    // dispose of.
    if (!ReserveLayerSource()) return ERR_MEM;
    void *copy = nullptr;
    if (ErrorCode code = copyFunction(state, *object, &copy)) return code;
    // Id and handle are read through the common header, so each record that a copy function
    // returns must begin with an ObjectHeader.
    const ObjectHeader *header = static_cast<const ObjectHeader *>(copy);
    CountLayerSource(layer->sourceType, layer->source, -1);
    layer->source = ObjectId{header->id, header->handle};
    CountLayerSource(layer->sourceType, layer->source, 1);
    *object = copy;
    return 0;
}

// Finds the planes that drawing may change and makes the source private first where needed. The
// frame counts from 0 and matters to anims only. The planes stay owned by the source or the
// content, and the outputs are cleared up front so that early errors leave them null.
ErrorCode PrepareLayerForDrawing(VmState *state, vxLayer *layer, int frame, BitMap **bitmap, BitMap **mask,
                                 BitMap **alpha, int *width, int *height)
{
    *bitmap = *mask = *alpha = nullptr;
    *width = *height = 0;
    if (IsLayerAsyncDrawn(layer)) return ERR_RENDERADLAYER;
    switch (layer->kind) {
    case OBJ_TEXTOBJECT:
    case OBJ_TEXTOUT:
    case OBJ_PRINT:
    case OBJ_BOX:
    case OBJ_CIRCLE:
    case OBJ_ELLIPSE:
    case OBJ_LINE:
    case OBJ_POLYGON:
    case OBJ_ARC:
    case OBJ_VECTORPATH:
        // Afterwards the kind is OBJ_BRUSH and the source is a fresh detached brush, which the
        // brush case below looks up like any other.
        if (ErrorCode code = TurnIntoBrushLayer(state, layer)) return code;
        [[fallthrough]];
    case OBJ_BRUSH:
    case OBJ_BRUSHPART: {
        BrushRecord *brush = nullptr;
        if (ErrorCode code =
                GetBrush(state, layer->source, &brush, OBJLOOKUP_DETACHED | OBJLOOKUP_HARDWARE_OK))
            return code;
        void *object = brush;
        if (ErrorCode code =
                MakeLayerSourcePrivate(state, layer, &object, brush->detached, CopyBrushForLayer))
            return code;
        brush = static_cast<BrushRecord *>(object);
        // The mark makes later calls cheap. A script's brush is copied at the first drawing; at
        // the second one the layer's source is detached and, if no other layer shows it,
        // MakeLayerSourcePrivate returns at once and the earlier drawing is kept.
        brush->detached = 1;
        // The private record gives up its loaded image. The pointer is cleared because this code
        // runs again at the next drawing and must not free the image twice.
        if (brush->image) {
            FreeLoadedImage(brush->image);
            brush->image = nullptr;
        }
        *bitmap = brush->bitmap, *mask = brush->mask, *alpha = brush->alpha;
        *width = brush->width, *height = brush->height;
        return 0;
    }
    case OBJ_ANIM: {
        // The frame is drawn into the layer's own copy, so that the script's anim and the
        // other layers that show it keep theirs. The copy is detached from the start.
        void *object = nullptr;
        int frameCount = 0, detached = 0;
        if (ErrorCode code =
                LayerContentUpcalls.findAnimForLayer(layer->source, &object, &frameCount, &detached))
            return code;
        // Checked before the copy, so a wrong frame costs no duplicate of the anim. With 5 frames,
        // 0 to 4 pass.
        if (frame < 0 || frame >= frameCount) return ERR_ANIMFRAME;
        if (ErrorCode code =
                MakeLayerSourcePrivate(state, layer, &object, detached, LayerContentUpcalls.copyAnimForLayer))
            return code;
        int w = 0, h = 0;
        // Looks the frame up by layer->source, which names the private copy by now. Asking earlier
        // would give the planes of the shared anim.
        if (ErrorCode code =
                LayerContentUpcalls.animFramePlanes(layer->source, frame, 1, bitmap, mask, alpha, &w, &h))
            return code;
        *width = w, *height = h;
        return 0;
    }
    case OBJ_BGPICPART: {
        LayerContent *base = layer->base;
        // Planes held by the content itself belong to this layer, so they are drawn into directly,
        // without a private source.
        if (base->ownBitMap) {
            *bitmap = base->ownBitMap, *mask = base->ownMask, *alpha = base->ownAlpha;
            *width = base->width, *height = base->height;
            return 0;
        }
        BGPicRecord *record = nullptr;
        if (ErrorCode code = GetBGPic(state, layer->source, &record, OBJLOOKUP_DETACHED)) return code;
        void *object = record;
        if (ErrorCode code =
                MakeLayerSourcePrivate(state, layer, &object, record->detached, CopyBGPicForLayer))
            return code;
        record = static_cast<BGPicRecord *>(object);
        // As with brushes, the mark lets the next drawing reuse this copy.
        record->detached = 1;
        if (record->loadedImage) {
            FreeLoadedImage(record->loadedImage);
            record->loadedImage = nullptr;
        }
        // The triple that the layer draws is the one drawing goes into.
        *bitmap = record->unscaledBitMap, *mask = record->unscaledMask, *alpha = record->unscaledAlpha;
        *width = record->unscaledWidth, *height = record->unscaledHeight;
        return 0;
    }
    case OBJ_VIDEO:
        return ERR_VIDEOLAYER;
    default:
        return ERR_WRONGUSAGE;
    }
}

// Gives the addresses of the fields holding the mask and alpha channel, so the caller can replace
// the planes and not just change them. Frames count from 1 here, unlike in PrepareLayerForDrawing.
// The slots point into the record or content and last only as long as it does.
void GetLayerSourceMaskSlots(vxLayer *layer, int frame, BitMap ***maskSlot, BitMap ***alphaSlot)
{
    *maskSlot = *alphaSlot = nullptr;
    switch (layer->kind) {
    case OBJ_ANIM:
        LayerContentUpcalls.animFrameSlots(layer->source, frame - 1, maskSlot, alphaSlot);
        return;
    case OBJ_BRUSH:
    case OBJ_BRUSHPART: {
        BrushRecord *brush = nullptr;
        // Nothing is returned, so two null slots are the only sign of a failed lookup.
        if (GetBrush(nullptr, layer->source, &brush, OBJLOOKUP_DETACHED | OBJLOOKUP_HARDWARE_OK)) return;
        *maskSlot = &brush->mask, *alphaSlot = &brush->alpha;
        return;
    }
    case OBJ_BGPICPART: {
        LayerContent *base = layer->base;
        // The choice has to match PrepareLayerForDrawing: own planes first, otherwise the unscaled
        // triple. Otherwise a new mask would land beside the bitmap being drawn.
        if (base->ownBitMap) {
            *maskSlot = &base->ownMask, *alphaSlot = &base->ownAlpha;
            return;
        }
        BGPicRecord *record = nullptr;
        if (GetBGPic(nullptr, layer->source, &record, OBJLOOKUP_DETACHED)) return;
        *maskSlot = &record->unscaledMask, *alphaSlot = &record->unscaledAlpha;
        return;
    }
    default:
        return;
    }
}

// Turns a layer index and a frame counted from 1 into planes to draw into. Frame 0 means that none
// was given, which is required for other kinds and refused for anims.
ErrorCode FindLayerForDrawing(VmState *state, BGPicRecord *bgpic, int index, int frame, vxLayer **layer,
                              BitMap **bitmap, BitMap **mask, BitMap **alpha, int *width, int *height)
{
    *layer = GetLayerByIndex(bgpic, index);
    if (!*layer) return ERR_LAYERRANGE;
    const int frameCount =
        (*layer)->kind == OBJ_ANIM ? reinterpret_cast<ImageLayerContent *>((*layer)->base)->frameCount : 0;
    if (frame) {
        if ((*layer)->kind != OBJ_ANIM) return ERR_NOANMLAYER;
        // A disk anim has no frames to draw into, whatever the frame.
        void *anim = nullptr;
        int count = 0, detached = 0;
        if (ErrorCode code = LayerContentUpcalls.findAnimForLayer((*layer)->source, &anim, &count, &detached))
            return code;
        // With 4 frames, 1 to 4 pass and go on as 0 to 3.
        if (frame < 1 || frame > frameCount) return ERR_ANIMFRAME;
    } else if ((*layer)->kind == OBJ_ANIM) {
        return ERR_MISSINGPARAMTR;
    }
    if (ErrorCode code =
            PrepareLayerForDrawing(state, *layer, frame ? frame - 1 : 0, bitmap, mask, alpha, width, height))
        return code;
    (*layer)->drawn = 1;
    return 0;
}

// Brings what is shown up to date after the source's planes have changed.
void EndLayerDrawing(VmState *state, vxLayer *layer, int outputType, int noRefresh)
{
    const DisplayObject *display = CurrentDisplay;
    const bool scaled = display && display->layerScale && (display->scaleX != 1.0 || display->scaleY != 1.0);
    // A transformed or scaled layer shows planes computed from the base content, so they must be
    // made again. At identity and scale 1 it is enough to drop the cached effects and repaint.
    if (!IsIdentityMatrix(layer->transform.matrix) || scaled) {
        BuildLayerContent(state, layer, 0);
        return;
    }
    // The caches were made from the planes as they were.
    if (outputType != OUTPUT_BRUSH) FreeLayerShadowCache(layer);
    FreeLayerBorderCache(layer);
    FreeLayerFilterCache(layer);
    if (!noRefresh) RefreshLayer(state, layer, 0);
}
