// The move engine: a MoveRequest checked, its object found and locked, its first image
// drawn, then stepped synchronously, as an async draw object or by its caller, and finished.
#include "objects/move/move_object.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/event/event_pump.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/frame_rate.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "kernel/registry/object_types.h"
#include "media/anim/anim_object.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "objects/output/output_selection.h"
#include "objects/sprite/sprites.h"
#include "platform/time_console.h"
#include "text/text/text_objects.h"

#include <algorithm>

namespace
{

// Truncates to whole milliseconds; AdvanceFrame and MoveObject compare and set frame due times
// with it, so both sides use one clock.
int64_t NowMs()
{
    return static_cast<int64_t>(OsGetSeconds() * 1000.0);
}

// Position values within 4999 of 100000 count from the layer's current place.
int RelativeToLayer(int value, int current)
{
    // With the layer at 50, 100010 gives 60 and 99990 gives 40; 95000 and 105000 fall outside the
    // range and are passed on unchanged.
    return value >= 95001 && value <= 104999 ? current + (value - 100000) : value;
}

// The first check that fails decides the error. Without a display there is nothing to refuse, and
// the move goes on.
ErrorCode GuardOutput(const DisplayObject *display)
{
    if (!display) return 0;
    if (display->outputType == OUTPUT_BGPIC) return ERR_SELECTBG;
    if (ErrorCode code = OutputSelectionRefusal(display)) return code;
    if (display->refreshBatch) return ERR_BEGINREFRESH;
    return 0;
}

bool LayersOn()
{
    return CurrentDisplay && CurrentDisplay->layersOn;
}

// Keeps the counter's address so that ReleaseLocks can undo the count without knowing the object's
// kind. A request has room for one counter, so this is called once per request.
void Lock(MoveRequest *r, int32_t *counter)
{
    r->lockCount = counter;
    ++*counter;
}

// Sprites are locked through the record instead of a single counter, because the members of a
// linked sprite are counted as well. The member list ends with a null pointer and has to stay the
// same until ReleaseLocks walks it again.
void LockSprite(MoveRequest *r, SpriteRecord *sprite)
{
    r->sprite = sprite;
    sprite->lockCount++;
    for (SpriteRecord **member = sprite->members; member && *member; member++)
        (*member)->lockCount++;
}

// Both pointers are cleared after use, so a second call releases nothing twice.
void ReleaseLocks(MoveRequest *r)
{
    if (r->lockCount) --*r->lockCount;
    r->lockCount = nullptr;
    if (SpriteRecord *sprite = r->sprite) {
        sprite->lockCount--;
        for (SpriteRecord **member = sprite->members; member && *member; member++)
            (*member)->lockCount--;
        r->sprite = nullptr;
    }
}

// The object's size, frame planes and lock; a layer move finds its layer.
ErrorCode FindMovedObject(MoveRequest *r, int *anchorLayer)
{
    VmState *state = r->state;
    switch (r->kind) {
    case OBJ_BRUSH: {
        BrushRecord *brush = nullptr;
        if (ErrorCode code = GetBrush(state, r->object, &brush, 0)) return code;
        r->bitmap = GetBrushBitMap(brush, &r->width, &r->height);
        GetBrushPlanes(brush, &r->mask, &r->alpha, &r->width, &r->height);
        Lock(r, &brush->lockCount);
        return 0;
    }
    case OBJ_TEXTOBJECT: {
        TextObject *object = nullptr;
        if (ErrorCode code = FindTextObject(state, r->object, 0, &object)) return code;
        r->bitmap = object->bitmap;
        r->mask = object->mask;
        r->alpha = object->alpha;
        r->width = object->width;
        r->height = object->height;
        Lock(r, &object->lockCount);
        return 0;
    }
    case OBJ_ANIM: {
        AnimRecord *anim = nullptr;
        if (ErrorCode code = FindAnim(state, r->object, &anim, 0)) return code;
        int width = 0, height = 0;
        // Planes and size come from frame 0, matching the frame index set below; AdvanceFrame
        // fetches the later frames by the same call.
        if (ErrorCode code = LayerContentUpcalls.animFramePlanes(r->object, 0, 0, &r->bitmap, &r->mask,
                                                                 &r->alpha, &width, &height))
            return code;
        r->width = width;
        r->height = height;
        r->frame = 0;
        r->frameCount = anim->frameCount;
        r->anim = anim;
        Lock(r, &anim->lockCount);
        return 0;
    }
    case OBJ_SPRITE: {
        SpriteRecord *sprite = nullptr;
        if (ErrorCode code = GetSprite(state, r->object, &sprite, 0)) return code;
        // No planes are stored for a sprite: DrawCurrent has DisplaySpriteCore draw it from the
        // record and the frame number.
        r->width = sprite->width;
        r->height = sprite->height;
        r->frame = 0;
        r->frameCount = sprite->frameCount;
        LockSprite(r, sprite);
        return 0;
    }
    case OBJ_LAYER: {
        if (!LayersOn()) return ERR_NOLAYERS;
        vxLayer *layer = GetLayerByIndex(CurrentPicture(), r->object.id);
        if (!layer) return ERR_LAYERRANGE;
        // A layer takes no lock. MoveQuery swaps this pointer when the layer is replaced during an
        // asynchronous move.
        r->layer = layer;
        r->layerIndex = r->object.id;
        r->width = layer->base->baseWidth;
        r->height = layer->base->baseHeight;
        // Done here because the layer's place is known only now, and before MoveObject hands the
        // values to ResolvePositionX and ResolvePositionY.
        r->x = RelativeToLayer(r->x, layer->base->x);
        r->targetX = RelativeToLayer(r->targetX, layer->base->x);
        r->y = RelativeToLayer(r->y, layer->base->y);
        r->targetY = RelativeToLayer(r->targetY, layer->base->y);
        *anchorLayer = 1;
        return 0;
    }
    default:
        return ERR_WRONGUSAGE;
    }
}

// With layers on, a brush, anim or text object moves as the first layer that shows it, a
// new one at the start point when none does.
ErrorCode AdoptLayer(MoveRequest *r)
{
    // Searches from the first layer upwards, comparing kind and both halves of the id, and counts
    // along so that the index fits the layer found.
    BGPicRecord *bgpic = CurrentPicture();
    int index = 1;
    for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next, index++)
        if (layer->kind == r->kind && layer->source.id == r->object.id &&
            layer->source.handle == r->object.handle) {
            r->layer = layer;
            r->layerIndex = index;
            break;
        }
    if (!r->layer) {
        ErrorCode code = 0;
        if (r->kind == OBJ_TEXTOBJECT)
            code = AddTextObjectLayer(r->state, r->object, r->x, r->y, r->width, r->height, nullptr, nullptr,
                                      -1, 0);
        else if (r->kind == OBJ_ANIM)
            code = DisplayImageObject(r->state, {.kind = OBJ_ANIM,
                                                 .id = r->object,
                                                 .x = r->x,
                                                 .y = r->y,
                                                 .width = r->width,
                                                 .height = r->height,
                                                 .withLayers = 1});
        else
            code = AddImageLayer(r->state, OBJ_BRUSH, &r->object, 0, 0, r->x, r->y, r->width, r->height,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, -1, 0, nullptr);
        if (code) return code;
        // The new layer is expected at the end of the list, so the layer count is also its 1-based
        // index.
        r->layer = LastLayer(bgpic);
        r->layerIndex = CountLayers(bgpic);
    }
    // From here on the request is handled as a layer move. The lock on the brush, anim or text
    // object stays in lockCount and is still released by FinishMove.
    r->kind = OBJ_LAYER;
    r->object = ObjectId{r->layerIndex, nullptr};
    UpdateLayerArea(r->state, r->layer, nullptr, r->x, r->y, 0, 0, nullptr);
    return 0;
}

// Without layers: the rectangle under the previous and the new image comes back from the
// background copy, the image goes over it, and the rectangle goes to the display.
void DrawImageStep(MoveRequest *r)
{
    BGPicRecord *bgpic = CurrentDisplay ? CurrentDisplay->bgpic : nullptr;
    // Requests without a picture, a work bitmap or an image draw nothing and raise no error.
    if (!bgpic || !r->workBitMap || !r->bitmap) return;
    const int pw = r->workBitMap->width, ph = r->workBitMap->height;
    // One rectangle covers both places: an image 50 wide that goes from x 10 to x 14 gives x 10
    // and width 54. Restoring and showing it in one go avoids a moment without the image.
    int x = r->previousX, y = r->previousY, w = r->width, h = r->height;
    UnionRect(&x, &y, &w, &h, r->x, r->y, r->width, r->height);
    ClipRectToArea(0, 0, pw, ph, &x, &y, &w, &h);
    // Both places lie wholly outside the picture, so there is nothing to restore or show.
    if (w <= 0 || h <= 0) return;
    // Wipes the image from its previous place. This must come before the image is drawn, or it
    // would erase the new one too.
    CopyBitMapRect(r->backgroundBitMap, x, y, r->workBitMap, x, y, w, h);
    SafeBlt(r->state, r->bitmap, 0, 0, r->workBitMap, r->x, r->y, r->width, r->height, r->width, r->height,
            pw, ph, SAFEBLT_PLAIN | SAFEBLT_NOCLIP, r->mask, r->alpha, nullptr);
    // Into the display's copy of the picture too, so that the object stays drawn there as
    // DisplayBrush leaves it.
    SafeBlt(r->state, r->workBitMap, x, y, nullptr, x, y, w, h, pw, ph, pw, ph,
            r->blitFlags | SAFEBLT_BACKGROUND, nullptr, nullptr,
            static_cast<ClipRegion *>(bgpic->activeClipRegion));
}

// Draws the object at the request's present position by the way its kind needs. MoveObject draws
// the first image itself, so this serves the later steps.
ErrorCode DrawCurrent(MoveRequest *r)
{
    ErrorCode code = 0;
    if (r->kind == OBJ_SPRITE) {
        // The request counts frames from 0 and the sprite call from 1.
        code = DisplaySpriteCore(r->state, r->sprite, r->x, r->y, r->frame + 1);
    } else if (r->kind == OBJ_LAYER) {
        if (r->layer) UpdateLayerArea(r->state, r->layer, nullptr, r->x, r->y, 0, 0, nullptr);
    } else {
        DrawImageStep(r);
    }
    // Stored only after the drawing, since DrawImageStep needs the old place to restore what was
    // under it.
    r->previousX = r->x;
    r->previousY = r->y;
    return code;
}

// How long the current frame stays: the anim speed, or the frame's own delay.
int64_t FrameWait(const MoveRequest *r)
{
    if (r->animSpeed == SPEED_DEFAULT && r->anim)
        return GetAnimFrameDelay(static_cast<AnimRecord *>(r->anim), r->frame);
    // A wait of 0 makes the next frame due at once, so the frame changes with every step.
    return r->animSpeed > 0 ? r->animSpeed : 0;
}

// The next frame once it is due: anim layers re-framed through the style setter.
ErrorCode AdvanceFrame(MoveRequest *r)
{
    r->frameAdvanced = 0;
    // A single image has nothing to advance to, so no time is read and no planes are fetched.
    if (r->frameCount < 2) return 0;
    const int64_t now = NowMs();
    if (now < r->nextFrameTime) return 0;
    // Wraps to the start: with 5 frames, index 4 is followed by 0.
    r->frame = r->frame + 1 < r->frameCount ? r->frame + 1 : 0;
    // Counted from now and not from the old due time, so a late step skips no frames and does not
    // hurry to catch up. The index has changed already, so the wait is that of the new frame.
    r->nextFrameTime = now + FrameWait(r);
    r->frameAdvanced = 1;
    // Drawn without layers, the anim's planes of the new frame are drawn from now on.
    if (r->kind == OBJ_ANIM) {
        int width = 0, height = 0;
        if (ErrorCode code = LayerContentUpcalls.animFramePlanes(r->object, r->frame, 0, &r->bitmap, &r->mask,
                                                                 &r->alpha, &width, &height))
            return code;
    }
    if (r->kind == OBJ_LAYER && r->layer && r->layer->kind == OBJ_ANIM) {
        if (ErrorCode code = SetLayerPositionFrame(r->state, r->layer, r->x, r->y, r->frame + 1, 1))
            return code;
        // The setter may put another record in the layer's place, so the pointer is fetched again
        // by index, which stays valid.
        r->layer = GetLayerByIndex(CurrentPicture(), r->layerIndex);
    }
    return 0;
}

// The step for requests that their caller drives. Unlike AsyncStep it does not look whether the
// picture has changed.
ErrorCode StepFunction(MoveRequest *r, int32_t *done)
{
    return DrawMoveStep(r, done);
}

// The display shows another picture, or its picture at another size, than the move began
// on: its background copy, layer or sprite belongs to what was shown before.
bool PictureChanged(const MoveRequest *r)
{
    const BGPicRecord *bgpic = CurrentDisplay ? CurrentDisplay->bgpic : nullptr;
    return !bgpic || bgpic != r->picture || bgpic->displayWidth != r->pictureWidth ||
           bgpic->displayHeight != r->pictureHeight;
}

ErrorCode AsyncStep(void *request, int32_t *done)
{
    auto *r = static_cast<MoveRequest *>(request);
    // Ends here as a finished move, drawing nothing on the picture shown now.
    if (PictureChanged(r)) {
        *done = 1;
        return 0;
    }
    return DrawMoveStep(r, done);
}

// An asynchronous request is not caller-owned, so FinishMove frees it here and nothing may use it
// afterwards.
void AsyncEnd(void *request, int, int)
{
    FinishMove(static_cast<MoveRequest *>(request));
}

} // namespace

// Makes the two picture-sized bitmaps of a move without layers: a background that stays free of
// the object and a work copy in which each step is put together. On failure the request keeps the
// copies it had.
ErrorCode AllocMoveBackground(MoveRequest *r)
{
    DisplayObject *display = CurrentDisplay;
    BGPicRecord *bgpic = display ? display->bgpic : nullptr;
    if (!bgpic) return ERR_BITMAP;
    const int w = bgpic->displayWidth, h = bgpic->displayHeight;
    // The old copies go only once both new ones exist.
    BitMap *work = NewBitMap(w, h, 0, nullptr);
    BitMap *background = NewBitMap(w, h, 0, nullptr);
    if (!work || !background) {
        DisposeBitMap(work);
        DisposeBitMap(background);
        return ERR_BITMAP;
    }
    DisposeBitMap(r->workBitMap);
    DisposeBitMap(r->backgroundBitMap);
    r->workBitMap = work;
    r->backgroundBitMap = background;
    BitMap *copy = display->backgroundBitMap ? display->backgroundBitMap : bgpic->displayBitMap;
    if (copy) CopyBitMapRect(copy, 0, 0, r->backgroundBitMap, 0, 0, w, h);
    // The work copy starts out equal to the background, so each step has to mend only the
    // rectangle it touches.
    CopyBitMapRect(r->backgroundBitMap, 0, 0, r->workBitMap, 0, 0, w, h);
    return 0;
}

// Takes over a request that is not caller-owned: it is freed on every error, after a synchronous
// or empty move, and by AsyncEnd otherwise. A caller-owned request skips the guard and the object
// lookup, so it must arrive with its size and planes filled in.
ErrorCode MoveObject(MoveRequest *r, void **asyncHandle)
{
    // Cleared first, so the caller finds null after an error, a synchronous move or a move that
    // ended at once.
    if (asyncHandle) *asyncHandle = nullptr;
    ErrorCode code = 0;
    int anchorLayer = 0;
    if (!r->callerOwned) {
        code = GuardOutput(CurrentDisplay);
        // Sprites are refused even with layers switched off when the picture still holds some.
        if (!code && r->kind == OBJ_SPRITE && CurrentDisplay &&
            (CurrentDisplay->layersOn || (CurrentDisplay->bgpic && CountLayers(CurrentDisplay->bgpic))))
            code = ERR_LAYERSOFF;
    }
    const int speed = r->baseSpeed;
    if (!code) {
        // Turns the anim speed into milliseconds per frame; a plain number counts in units of 20,
        // so 5 gives 100. The default is left as it is for anims, because FrameWait then asks for
        // each frame's own delay.
        switch (r->animSpeed) {
        case SPEED_NORMAL:
            r->animSpeed = 60;
            break;
        case SPEED_FAST:
            r->animSpeed = 0;
            break;
        case SPEED_SLOW:
            r->animSpeed = 160;
            break;
        case SPEED_DEFAULT:
            if (r->kind == OBJ_SPRITE) r->animSpeed = 60;
            break;
        default:
            r->animSpeed = r->animSpeed < 0 ? 0 : r->animSpeed * 20;
        }
        if (speed < 1 && speed != SPEED_NORMAL && speed != SPEED_FAST && speed != SPEED_SLOW)
            code = ERR_WRONGUSAGE;
    }
    if (!code && !r->callerOwned) code = FindMovedObject(r, &anchorLayer);
    if (code) {
        FinishMove(r);
        return code;
    }
    // The anchor counts only for a move that names a layer; r->layer may be read here because
    // FindMovedObject has set it in that case.
    const double anchorX = anchorLayer ? r->layer->anchorX : 0, anchorY = anchorLayer ? r->layer->anchorY : 0;
    // The size has to be known by now, since positions are resolved with it.
    r->x = ResolvePositionX(r->x, r->width, 0, anchorX);
    r->targetX = ResolvePositionX(r->targetX, r->width, 0, anchorX);
    r->y = ResolvePositionY(r->y, r->height, 0, anchorY);
    r->targetY = ResolvePositionY(r->targetY, r->height, 0, anchorY);
    if (r->kind == OBJ_TEXTOBJECT && !r->callerOwned) {
        TextObject *object = nullptr;
        if (FindTextObject(r->state, r->object, 0, &object) == 0) {
            // Start and target shift by the same offset, so the path keeps its length and
            // direction.
            r->x += object->xOffset, r->targetX += object->xOffset;
            r->y += object->yOffset, r->targetY += object->yOffset;
        }
    }
    // Nothing has been drawn yet at this point, so a script's move without distance ends with no
    // visible effect.
    if (r->x == r->targetX && r->y == r->targetY) {
        if (!r->callerOwned) {
            FinishMove(r);
            return 0;
        }
        // An effect's request must move: it starts a little up and left.
        r->x -= 10;
        r->y -= 10;
    }
    const int pictureHeight =
        CurrentDisplay && CurrentDisplay->bgpic ? CurrentDisplay->bgpic->displayHeight : 0;
    code = PrepareMovePath(r, speed, pictureHeight);
    // With both places equal, the first DrawImageStep covers just the start rectangle.
    r->previousX = r->x;
    r->previousY = r->y;
    if (!code) {
        if (r->kind == OBJ_SPRITE) {
            code = DisplaySpriteCore(r->state, r->sprite, r->x, r->y, r->frame + 1);
        } else if (r->kind == OBJ_LAYER) {
            UpdateLayerArea(r->state, r->layer, nullptr, r->x, r->y, 0, 0, nullptr);
        } else if (LayersOn() && r->kind != OBJ_NOOBJECT) {
            // A request without a script object (a scroll effect's pictures) has no layer
            // to adopt: it draws over the background copy.
            code = AdoptLayer(r);
        } else {
            // The background is copied before the first image is drawn; otherwise the object would
            // be part of it and leave a trace at the start.
            code = AllocMoveBackground(r);
            if (!code) DrawImageStep(r);
        }
    }
    if (code) {
        FinishMove(r);
        return code;
    }
    // The first frame's time starts after it has been drawn, not when the request came in.
    r->nextFrameTime = NowMs() + FrameWait(r);
    // The caller now runs stepFunction until it reports done and then calls finishFunction, which
    // leaves the record itself to the caller.
    if (r->callerOwned) {
        r->stepFunction = StepFunction;
        r->finishFunction = FinishMove;
        return 0;
    }
    if (r->async) {
        // Remembered for PictureChanged, which compares them before each asynchronous step.
        r->picture = CurrentDisplay ? CurrentDisplay->bgpic : nullptr;
        if (r->picture) {
            r->pictureWidth = r->picture->displayWidth;
            r->pictureHeight = r->picture->displayHeight;
        }
        AsyncDraw *record = nullptr;
        code = NewAsyncDraw(ADF_MOVEOBJECT, AsyncStep, 0, nullptr, AsyncEnd, MoveQuery, r, &record);
        if (code) {
            // No async draw record exists to call AsyncEnd, so the request is finished here.
            FinishMove(r);
            return code;
        }
        if (asyncHandle) *asyncHandle = record;
        return 0;
    }
    code = RunMoveSynchronously(r);
    FinishMove(r);
    return code;
}

ErrorCode RunMoveSynchronously(MoveRequest *r)
{
    int32_t done = 0;
    while (!done) {
        ErrorCode error = 0;
        // Events are handled before each step, and the display and its picture are read again
        // afterwards because either may have changed meanwhile.
        if (PollEvents(r->state, POLLEVENTS_BLOCKING, nullptr, &error)) return error;
        DisplayObject *display = CurrentDisplay;
        BGPicRecord *bgpic = display ? display->bgpic : nullptr;
        // The picture has a new size, so the copies are made anew from what is shown now; the old
        // ones would clip and restore by the former size.
        if (bgpic && r->workBitMap && !display->layersOn && !display->autoScale &&
            (r->workBitMap->width != bgpic->displayWidth || r->workBitMap->height != bgpic->displayHeight))
            if (ErrorCode code = AllocMoveBackground(r)) return code;
        if (ErrorCode code = DrawMoveStep(r, &done)) return code;
        // Holds the loop to one step per vertical blank, the last step included.
        if (ErrorCode code = WaitVerticalBlank(r->state, 0)) return code;
    }
    return 0;
}

// One step shared by the synchronous loop, AsyncStep and StepFunction: move on, draw, then choose
// the frame for the next step. *done is set before the drawing, so it holds a value even when an
// error is returned.
ErrorCode DrawMoveStep(MoveRequest *r, int32_t *done)
{
    *done = AdvanceMovePosition(r) ? 1 : 0;
    if (ErrorCode code = DrawCurrent(r)) return code;
    // Arrived, the object keeps the frame it was last drawn with: a later frame would be
    // shown by no step.
    if (*done) return 0;
    return AdvanceFrame(r);
}

// Ends a move at any stage, also one that failed before its object was found, and accepts null.
// Pointers are cleared as they are released, so finishing a caller-owned request twice does no
// harm.
void FinishMove(MoveRequest *r)
{
    if (!r) return;
    ReleaseLocks(r);
    DisposeBitMap(r->workBitMap);
    DisposeBitMap(r->backgroundBitMap);
    r->workBitMap = r->backgroundBitMap = nullptr;
    // Planes usually belong to the brush, anim or text object and are only borrowed; they are
    // freed just for a request marked as their owner.
    if (r->ownFrames) {
        DisposeBitMap(r->bitmap);
        DisposeMask(r->mask);
        DisposeAlphaChannel(r->alpha);
        r->ownFrames = 0;
    }
    r->bitmap = r->mask = r->alpha = nullptr;
    if (!r->callerOwned) MemFree(r);
}

// Answers the async draw engine's questions about a running move; other messages are ignored and 0
// is returned for all.
intptr_t MoveQuery(int message, void *data, void *request)
{
    auto *r = static_cast<MoveRequest *>(request);
    if (message == ADQ_LAYERREPLACED) {
        // The pair holds the old layer and then the new one. Without the exchange the next step
        // would draw through a replaced record.
        auto **pair = static_cast<vxLayer **>(data);
        if (r->layer == pair[0]) r->layer = pair[1];
    } else if (message == ADQ_LAYER) {
        *static_cast<void **>(data) = r->kind == OBJ_LAYER ? r->layer : nullptr;
    }
    return 0;
}

MoveUpcallRecord MoveUpcalls;

ErrorCode SetLayerPositionFrame(VmState *state, vxLayer *layer, int x, int y, int frame, int norefresh)
{
    // Goes through the record without a check, so the function must be filled in before an anim
    // layer is stepped.
    return MoveUpcalls.setLayerPositionFrame(state, layer, x, y, frame, norefresh);
}
