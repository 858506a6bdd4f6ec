// An asynchronous effect answering its draw object: the frame count and position, jumps to
// a step, and a target layer that the layer engine changed or replaced under it, after
// which the working images are built again and the steps done so far replayed.
#include "fx/engine/transition_engine.h"

#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_pieces.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/planes/planes.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "objects/move/move_object.h"

#include <algorithm>
#include <cstdint>

namespace
{

ImageLayerContent *PartContent(vxLayer *layer)
{
    const int kind = layer->kind;
    if (kind != OBJ_BRUSHPART && kind != OBJ_BGPICPART && kind != OBJ_VIDEO) return nullptr;
    return reinterpret_cast<ImageLayerContent *>(layer->display);
}

void FreeOwnedPictures(EffectRequest *request)
{
    if (request->ownsNewBitMap) DisposeBitMap(request->newBitMap);
    if (request->ownsNewMask) DisposeMask(request->newMask);
    if (request->ownsNewAlpha) DisposeAlphaChannel(request->newAlpha);
    request->newBitMap = request->newMask = request->newAlpha = nullptr;
    request->ownsNewBitMap = request->ownsNewMask = request->ownsNewAlpha = 0;
}

// step / count x newCount to the nearest integer, halves to even.
int RescaleStep(int step, int count, int newCount)
{
    if (count <= 0) return newCount;
    const int64_t product = int64_t{step} * newCount;
    int64_t quotient = product / count;
    const int64_t twice = 2 * (product % count);
    if (twice > count || (twice == count && (quotient & 1))) quotient++;
    return static_cast<int>(quotient);
}

// The layer (or its replacement) changed: its pictures are taken again, and when their size
// changed the working images and the renderer are set up anew at the proportional step.
ErrorCode TakeChangedLayer(EffectRequest *request, vxLayer *replaced)
{
    vxLayer *layer = request->layer;
    LayerContent *content = layer->display;
    FreeLayerFilterBitmaps(content);
    FreeOwnedPictures(request);
    // The part shown is read at its own offset, which the working images had set to 0.
    ImageLayerContent *part = PartContent(layer);
    if (part) part->partX = request->savedPartX, part->partY = request->savedPartY;
    request->x = content->left;
    request->y = content->top;
    int32_t width = 0, height = 0;
    ErrorCode code = GetEffectLayerImage(request, layer, &request->newBitMap, &request->newMask,
                                         &request->newAlpha, &width, &height, &request->ownsNewBitMap,
                                         &request->ownsNewMask, &request->ownsNewAlpha);
    if (part) part->partX = part->partY = 0;
    if (code) return code;

    const bool sameSize = width == request->width && height == request->height;
    if (sameSize && replaced && replaced->display != content && !content->drawnBitMap) {
        LayerContent *from = replaced->display;
        content->drawnBitMap = from->drawnBitMap;
        content->drawnMask = from->drawnMask;
        content->drawnAlpha = from->drawnAlpha;
        from->drawnBitMap = from->drawnMask = from->drawnAlpha = nullptr;
    }
    // Working images that the layer engine let go of are built again as after a resize.
    if (sameSize && content->drawnBitMap) {
        if (request->bgpicEmu && request->emuBGPic) {
            // The emulated picture stands for the layer's own again.
            request->emuBGPic->layersChanged = 1;
            RefreshEffectPictures(request, 2);
        }
        return request->step > 0 ? ReplayEffectSteps(request, request->step, 0) : 0;
    }

    const int oldStep = request->step, oldCount = request->count;
    if (!replaced) FreeLayerImages(layer);
    DisposeMask(request->maskCopy);
    DisposeAlphaChannel(request->alphaCopy);
    request->maskCopy = request->alphaCopy = nullptr;
    request->width = width;
    request->height = height;
    if (part) part->partX = request->savedPartX, part->partY = request->savedPartY;
    if ((code = PrepareEffectLayer(request))) return code;
    if (request->rendererState) {
        if (request->cleanup) request->cleanup(request, 0);
        MemFree(request->rendererState);
        request->rendererState = nullptr;
    }
    if (request->bgpicEmu) {
        if (request->oldBitMap) {
            BitMap *fresh = NewBitMap(width, height, 0, nullptr);
            if (!fresh) return ERR_BITMAP;
            FillBitMapRect(fresh, 0, 0, width, height, 0);
            DisposeBitMap(request->oldBitMap);
            request->oldBitMap = fresh;
        }
        if (request->emuBGPic) request->emuBGPic->layersChanged = 1;
        RefreshEffectPictures(request, 2);
    }
    request->count = request->step = request->phase = 0;
    request->speed = request->givenSpeed;
    if ((code = request->renderer(request, nullptr))) return code;
    request->phase = 1;
    int step = 0;
    if (oldStep > 0)
        step = std::clamp(RescaleStep(oldStep, oldCount, request->count), 1, std::max(request->count, 1));
    request->replaying = 1;
    if (step > 0) code = ReplayEffectSteps(request, step, 1);
    request->replaying = 0;
    return code;
}

// A scroll effect follows its layer to the replacing record.
ErrorCode FollowScrollLayer(EffectRequest *request, vxLayer *layer)
{
    request->layer = layer;
    if (request->rendererState) static_cast<MoveRequest *>(request->rendererState)->layer = layer;
    if (!request->bgpicEmu) return 0;
    FreeOwnedPictures(request);
    if (ErrorCode code = GetEffectLayerImage(
            request, layer, &request->newBitMap, &request->newMask, &request->newAlpha, &request->width,
            &request->height, &request->ownsNewBitMap, &request->ownsNewMask, &request->ownsNewAlpha))
        return code;
    if (request->emuBGPic) request->emuBGPic->layersChanged = 1;
    RefreshEffectPictures(request, 2);
    return 0;
}

ErrorCode LayerQuery(EffectRequest *request, int message, void *data)
{
    vxLayer *layer = nullptr, *replaced = nullptr;
    if (message == ADQ_LAYERREPLACED) {
        auto **pair = static_cast<vxLayer **>(data);
        replaced = pair[0];
        layer = pair[1];
    } else {
        layer = static_cast<vxLayer *>(data);
    }
    if (!layer || !request->layer) return 0;
    // The replaced layer goes with its object's last use: the lock moves to what the new one shows.
    if (replaced && request->layer == replaced && !request->finished) LockEffectLayerSource(request, layer);
    if (EffectPictureChanged(request)) {
        // The effect ends at its next frame without drawing: it only follows its layer.
        if (replaced && request->layer == replaced) {
            request->layer = layer;
            if (request->isScroll && request->rendererState)
                static_cast<MoveRequest *>(request->rendererState)->layer = layer;
        }
        return 0;
    }
    if (request->layerMode) {
        // A layer given back already (its restore may rebuild it) is no longer the effect's.
        if (!request->layerSwapped || request->finished) return 0;
        if (replaced) {
            if (request->layer != replaced) return 0;
            request->layer = layer;
        } else if (request->layer != layer) {
            return 0;
        }
        return TakeChangedLayer(request, replaced);
    }
    if (request->isScroll && replaced && request->layer == replaced) return FollowScrollLayer(request, layer);
    return 0;
}

} // namespace

ErrorCode ReplayEffectSteps(EffectRequest *request, int target, int force)
{
    if (!request->renderer) return 0;
    target = std::clamp(target, 0, std::max(request->count, 0));
    int32_t done = 0;
    if (CanDrawStepDirectly(request->effect)) {
        request->step = target;
        request->phase = 2;
        const ErrorCode code = request->renderer(request, &done);
        request->phase = 1;
        return code;
    }
    // Only working images can be drawn again from the start; outside layer mode what the
    // display shows stays.
    const EffectWorkingImage image =
        request->layerMode ? GetEffectWorkingImage(request) : EffectWorkingImage{};
    if (!image.bitmap) return 0;
    const int width = request->width, height = request->height;
    if (target != request->step || force) {
        // Back to the first step's state: nothing shown, or all of a layer being hidden.
        DrawEffectStart(request);
        const int silent = request->silent;
        request->step = 0;
        request->silent = 1;
        request->phase = 1;
        ErrorCode code = 0;
        for (int i = 0; i < target && !code; i++)
            code = request->renderer(request, &done);
        request->step = target;
        request->silent = silent;
        return code;
    }
    // The same step over pictures that changed: the coverage so far applied to them.
    if (image.mask && request->maskCopy) {
        CombineMasks(request->maskCopy, 0, 0, image.mask, 0, 0, width, height, MASKVANILLACOPY, nullptr, 0);
        if (request->newMask)
            CombineMasks(request->newMask, 0, 0, image.mask, 0, 0, width, height, MASKAND, nullptr, 0);
    } else if (image.alpha && request->alphaCopy) {
        BltAlphaRect(request->alphaCopy, 0, 0, image.alpha, 0, 0, width, height, 0, 0);
        // Mode 7: the picture's alpha where both are set, else 0.
        if (request->newAlpha) BltAlphaRect(request->newAlpha, 0, 0, image.alpha, 0, 0, width, height, 7, 0);
    }
    if (request->newBitMap)
        CopyBitMapRectClipped(request->newBitMap, 0, 0, image.bitmap, 0, 0, width, height, width, height,
                              width, height);
    return 0;
}

intptr_t EffectAsyncQuery(int message, void *data, void *user)
{
    auto *request = static_cast<EffectRequest *>(user);
    switch (message) {
    case ADQ_LAYERREPLACED:
    case 1:
        return LayerQuery(request, message, data);
    case ADQ_FRAMECOUNT:
        return request->count;
    case ADQ_CURRENTFRAME:
        return request->step;
    case ADQ_JUMP:
        // Nothing is drawn on a picture that changed; the next frame ends the effect.
        if (EffectPictureChanged(request)) return 0;
        return ReplayEffectSteps(request, static_cast<int>(reinterpret_cast<intptr_t>(data)), 0);
    case ADQ_SHOWFRAME:
        if (request->layer && !EffectPictureChanged(request)) RefreshLayer(request->vm, request->layer, 0);
        return 0;
    case ADQ_LAYER:
        *static_cast<void **>(data) = request->layer;
        return 0;
    case ADQ_TARGET:
        if (request->bgpicEmu) *static_cast<void **>(data) = request->emuBGPic;
        return 0;
    case ADQ_DRAWING:
        request->silent = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
        return 0;
    default:
        return 0;
    }
}
