// The run of a transition effect: the request copied and set up, then stepped once per
// vertical blank until it ends, or handed to an asynchronous draw object that the script
// advances; and the finish and disposal that every way out of an effect goes through.
// Main thread only.
#include "fx/engine/transition_engine.h"

#include "common/contracts.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/double_buffer/double_buffer.h"
#include "display/event/event_services.h"
#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_pieces.h"
#include "fx/engine/transition_setup.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/frame_rate.h"
#include "kernel/registry/object_types.h"
#include "media/anim/anim_object.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "text/text/text_objects.h"

TransitionUpcallRecord TransitionUpcalls;

namespace
{

// Polls window events before a step: 0 to go on, 1 on a quit request, or the poll's error.
ErrorCode PollBeforeStep(EffectRequest *r, bool *quit)
{
    int error = 0;
    *quit = false;
    if (!PollAdapterEvents(r->vm, 2, &error)) return 0;
    if (!error) *quit = true;
    return error;
}

ErrorCode Fail(EffectRequest *r, ErrorCode code)
{
    TransitionRunning = 0;
    // The new picture is the display's background already: show it whole.
    CompleteBGPicSwitch(r);
    DisposeEffect(r, 0);
    return code;
}

// The display's picture changed size under a synchronous effect (no auto scaling): the
// effect stops and, but for a BGPIC transition, runs again at the new size.
void StopForSizeChange(EffectRequest *r)
{
    r->sizeChanged = 1;
    if (r->kind == EFFECT_KIND_BGPIC) return;
    if (r->caller) r->caller->restart = 1;
    vxLayer *layer = r->layer;
    if (!layer) return;
    if (r->addedLayer) {
        // The run again adds its own layer.
        if (r->layerMode) {
            r->removeLayerAtEnd = 1;
        } else {
            RemoveLayerRecord(r->vm, layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
            r->layer = nullptr;
            return;
        }
    }
    if (r->isScroll) UpdateLayerArea(r->vm, layer, nullptr, r->layerX, r->layerY, 0, 0, nullptr);
    if (r->layerMode) {
        r->refreshLayerAtEnd = 1;
    } else {
        layer->hidden = r->kind == EFFECT_KIND_LAYER ? 1 : 0;
        UpdateLayerArea(r->vm, layer, nullptr, KEEPPOSITION, KEEPPOSITION, 0, 0, nullptr);
    }
}

void PictureSize(int *width, int *height)
{
    *width = *height = 0;
    DisplayObject *display = CurrentDisplay;
    if (display && display->bgpic) GetBGPicSize(display->bgpic, width, height);
}

int RunSynchronously(EffectRequest *r)
{
    int width = 0, height = 0;
    PictureSize(&width, &height);
    r->started = 1;
    if (r->kind == EFFECT_KIND_BGPIC) TransitionRunning = 1;
    bool quit = false;
    // An area without pixels has nothing to step through.
    if (r->emptyArea) RevealEffectLayer(r);
    while (!r->emptyArea) {
        if (ErrorCode code = PollBeforeStep(r, &quit)) return Fail(r, code);
        if (quit) break;
        int nowWidth = 0, nowHeight = 0;
        PictureSize(&nowWidth, &nowHeight);
        if (nowWidth != width || nowHeight != height) {
            width = nowWidth;
            height = nowHeight;
            DisplayObject *display = CurrentDisplay;
            if (!display || !(display->autoScale && display->scaledWidth && display->scaledHeight)) {
                StopForSizeChange(r);
                break;
            }
        }
        int32_t done = 0;
        if (ErrorCode code = r->renderer(r, &done)) return Fail(r, code);
        if (ErrorCode code = WaitVerticalBlank(r->vm, 0)) return Fail(r, code);
        if (done) break;
    }
    if (!quit && !r->sizeChanged) FinishEffect(r, 1);
    TransitionRunning = 0;
    if (!r->sizeChanged) CompleteBGPicSwitch(r);
    DisposeEffect(r, 1);
    return 0;
}

void FinishCallback(void *request, int done)
{
    FinishEffect(static_cast<EffectRequest *>(request), done);
}

void CancelCallback(void *request, int how, int)
{
    DisposeEffect(static_cast<EffectRequest *>(request), how);
}

// A synchronous effect on a playing video's layer runs as a draw object that the engine
// advances itself, so that the video keeps playing between the steps.
int DriveForcedAsync(EffectRequest *r, AsyncDraw *record)
{
    VmState *state = r->vm;
    const ObjectId id{record->header.id, record->header.handle};
    for (;;) {
        bool quit = false;
        ErrorCode code = PollBeforeStep(r, &quit);
        if (!code && quit) {
            RemoveAsyncDraw(state, id, 1);
            return 0;
        }
        if (!code && record->done) return AsyncDrawNextFrame(state, record, 1);
        if (!code) code = AsyncDrawNextFrame(state, record, 0);
        if (!code) code = WaitVerticalBlank(state, 0);
        if (code) {
            RemoveAsyncDraw(state, id, 0);
            return code;
        }
    }
}

int RunAsynchronously(EffectRequest *r)
{
    AsyncDraw *record = nullptr;
    if (ErrorCode code = NewAsyncDraw(ADF_FX, EffectAsyncFrame, 0, FinishCallback, CancelCallback,
                                      EffectAsyncQuery, r, &record))
        return Fail(r, code);
    r->asyncDraw = record;
    r->started = 1;
    if (r->forcedAsync) return DriveForcedAsync(r, record);
    TransitionUpcalls.pushEffectHandle(r->vm, record);
    return 1;
}

} // namespace

int RunTransitionEffect(EffectRequest *request)
{
    VX_ASSERT(OnMainThread());
    auto *r = static_cast<EffectRequest *>(MemAlloc(sizeof(EffectRequest), 1));
    if (!r) return ERR_MEM;
    *r = *request;
    // What the engine owns starts empty whatever the caller left there.
    r->layer = nullptr;
    r->newBitMap = r->oldBitMap = r->prevBitMap = r->newMask = r->newAlpha = nullptr;
    r->ownsNewBitMap = r->ownsNewMask = r->ownsNewAlpha = 0;
    r->maskCopy = r->alphaCopy = nullptr;
    r->rendererState = nullptr;
    r->sourceLock = nullptr;
    r->layerSwapped = r->layerMode = r->finished = r->silent = r->replaying = 0;
    r->refreshLayerAtEnd = r->removeLayerAtEnd = r->sizeChanged = r->restart = 0;
    r->addedLayer = r->pictureSwitched = r->inside = r->emptyArea = r->started = 0;
    r->asyncDraw = nullptr;
    r->picture = nullptr;
    r->caller = request;
    r->givenSpeed = r->speed;
    if (r->effect == EFFECT_NO_CONSTANT) r->effect = EFFECT_RANDOM;
    if (r->kind == EFFECT_KIND_BGPIC && r->async) return Fail(r, ERR_WRONGUSAGE);
    if (ErrorCode code = SetUpTransitionEffect(r)) return Fail(r, code);
    if (r->async) return RunAsynchronously(r);
    return RunSynchronously(r);
}

bool EffectPictureChanged(const EffectRequest *r)
{
    const DisplayObject *display = CurrentDisplay;
    const BGPicRecord *bgpic = display ? display->bgpic : nullptr;
    return !bgpic || bgpic != r->picture || bgpic->displayWidth != r->areaWidth ||
           bgpic->displayHeight != r->areaHeight;
}

ErrorCode EffectAsyncFrame(void *request, int32_t *done)
{
    auto *r = static_cast<EffectRequest *>(request);
    // Its area and pictures were taken from a picture the display no longer shows as it was:
    // the effect ends here, as a synchronous one stops, and draws nothing on the new one.
    if (EffectPictureChanged(r)) {
        *done = 1;
        return 0;
    }
    vxLayer *layer = r->layer;
    if (r->bgpicEmu && r->emuBGPic && IsObjectEffect(r->effect) && !r->isScroll) {
        if (r->emuBGPic->layersChanged) {
            RefreshEffectPictures(r, 2);
            if (ErrorCode code = ReplayEffectSteps(r, r->step, 0)) return code;
            if (layer) RefreshLayer(r->vm, layer, 0);
        }
    } else if (r->layerMode && layer && layer->display) {
        // The layer may have moved since the last frame.
        r->x = layer->display->left;
        r->y = layer->display->top;
    }
    return r->renderer(r, done);
}

void UnlockEffectSource(EffectRequest *r)
{
    if (r->sourceLock) --*r->sourceLock;
    r->sourceLock = nullptr;
}

namespace
{

// The lock counter of the object whose planes the layer draws, detached or not.
int32_t *LayerSourceLock(VmState *state, const vxLayer *layer)
{
    switch (layer->sourceType) {
    case OBJ_BRUSH: {
        BrushRecord *brush = nullptr;
        if (GetBrush(state, layer->source, &brush, OBJLOOKUP_DETACHED | OBJLOOKUP_HARDWARE_OK))
            return nullptr;
        return &brush->lockCount;
    }
    case OBJ_ANIM: {
        AnimRecord *anim = nullptr;
        if (FindAnim(state, layer->source, &anim, OBJLOOKUP_DETACHED)) return nullptr;
        return &anim->lockCount;
    }
    case OBJ_TEXTOBJECT: {
        TextObject *object = nullptr;
        if (FindTextObject(state, layer->source, OBJLOOKUP_DETACHED, &object)) return nullptr;
        return &object->lockCount;
    }
    case OBJ_BGPIC: {
        BGPicRecord *picture = nullptr;
        if (GetBGPic(state, layer->source, &picture, OBJLOOKUP_DETACHED)) return nullptr;
        return &picture->lockCount;
    }
    default:
        // A video's frames are the layer's own planes, replaced with the layer.
        return nullptr;
    }
}

} // namespace

void LockEffectLayerSource(EffectRequest *r, const vxLayer *layer)
{
    int32_t *counter = layer ? LayerSourceLock(r->vm, layer) : nullptr;
    // Taken before the old one goes: the same object stays locked throughout.
    if (counter) ++*counter;
    UnlockEffectSource(r);
    r->sourceLock = counter;
}

void FinishEffect(EffectRequest *r, int completed)
{
    // Unlocked first: giving the layer back may free the detached object it showed.
    UnlockEffectSource(r);
    if (r->layerSwapped) {
        RestoreEffectLayer(r);
        r->layerSwapped = 0;
    }
    vxLayer *layer = r->layer;
    if (layer && r->kind == EFFECT_KIND_HIDELAYER) {
        layer->hidden = 1;
        if (completed && layer->border.on) {
            layer->borderFade = 0;
            RefreshLayer(r->vm, layer, 0);
        }
    } else if (layer && r->kind == EFFECT_KIND_REMOVELAYER) {
        if (completed && layer->border.on) {
            layer->borderFade = 0;
            layer->hidden = 1;
            RefreshLayer(r->vm, layer, 0);
        }
        RemoveLayerRecord(r->vm, layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        r->layer = nullptr;
    }
    r->finished = 1;
}

void DisposeEffect(EffectRequest *r, int completed)
{
    if (!r) return;
    UnlockEffectSource(r);
    if (r->layerSwapped) {
        RestoreEffectLayer(r);
        r->layerSwapped = 0;
    }
    if (r->rendererState) {
        if (r->cleanup) r->cleanup(r, completed);
        MemFree(r->rendererState);
        r->rendererState = nullptr;
    }
    if (r->ownsNewBitMap) DisposeBitMap(r->newBitMap);
    if (r->ownsNewMask) DisposeMask(r->newMask);
    if (r->ownsNewAlpha) DisposeAlphaChannel(r->newAlpha);
    // Outside picture transitions the old picture came from the kept work bitmaps: it goes back
    // there, so that the next brush or layer effect finds it instead of filling a fresh one.
    if (r->kind == EFFECT_KIND_BGPIC)
        DisposeBitMap(r->oldBitMap);
    else
        ReturnEffectBitMap(r->oldBitMap);
    DisposeBitMap(r->prevBitMap);
    DisposeMask(r->maskCopy);
    DisposeAlphaChannel(r->alphaCopy);
    if (vxLayer *layer = r->layer) {
        if (r->kind == EFFECT_KIND_HIDELAYER || r->kind == EFFECT_KIND_REMOVELAYER) {
            if (layer->shadow.on)
                FreeLayerShadowCache(layer);
            else if (AnyFilterOn(layer->filters))
                FreeLayerFilterCache(layer);
        }
        layer->shadowFade = layer->borderFade = 0;
        layer->fxEmulation = layer->fxScrollEmulation = 0;
        if (!completed) {
            // A refused effect leaves its layer as it found it, visible or not.
            if (r->kind == EFFECT_KIND_LAYER && !r->finished && r->started) layer->hidden = 1;
            RefreshLayer(r->vm, layer, 0);
        }
    }
    MemFree(r);
}
