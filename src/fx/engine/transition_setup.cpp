// The set-up of a transition effect: the display's output checked, the effect id decided,
// the old and new pictures taken for the target, layer mode chosen, transparency flattened
// and the renderer started. Main thread only.
#include "fx/engine/transition_setup.h"

#include "common/contracts.h"
#include "common/error_codes.h"
#include "display/background/display_buffers.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/double_buffer/double_buffer.h"
#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_pieces.h"
#include "fx/engine/transition_engine.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "kernel/process/console.h"
#include "kernel/process/settings.h"
#include "kernel/registry/object_types.h"
#include "media/media_layers.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "objects/output/output_selection.h"
#include "text/text/text_objects.h"

#include <algorithm>

namespace
{

// The fill of every picture built here before a scene is painted into it. It is what remains where
// the painting does not reach; TakeOldPicture leaves the whole bitmap in this colour when the
// effect area misses the BGPic.
constexpr uint32_t kBlack = 0xFF000000u;

bool IsHidingKind(int kind)
{
    return kind == EFFECT_KIND_HIDELAYER || kind == EFFECT_KIND_REMOVELAYER;
}

bool IsLayerKind(int kind)
{
    return kind == EFFECT_KIND_LAYER || IsHidingKind(kind);
}

// The flag alone is not enough: until both scaled sizes are non-zero the display counts as
// unscaled. The answer decides layer mode as well as the blit flags that StartRenderer sets.
bool DisplayAutoScaled(const DisplayObject *display)
{
    return display->autoScale && display->scaledWidth && display->scaledHeight;
}

bool ClipRegionOn(const LayerContent *content)
{
    return content && content->clipRegion;
}

// The display's output may be something other than the display itself only where the
// effect is of the very object drawing goes into (then that drawing ends), or for an
// asynchronous effect onto the shown picture's layers.
ErrorCode CheckOutput(const EffectRequest *r, DisplayObject *display, bool *endSelect)
{
    *endSelect = false;
    // Tested ahead of the output type, so an open refresh batch refuses the effect even when
    // drawing goes straight to the display.
    if (display->refreshBatch) return ERR_BEGINREFRESH;
    if (display->outputType == OUTPUT_DISPLAY) return 0;
    BGPicRecord *selection = DisplaySelectionPicture(display, nullptr);
    const ObjectId selected = SelectedOutputObject(display);
    const bool same = selected.id == r->target.id && selected.handle == r->target.handle;
    int selectedKind = 0;
    // For the plane outputs the kind comes from the selection, so a brush's mask and the brush
    // itself both end up in the brush case. Whatever matches neither test keeps 0 and is refused
    // by the default case.
    if (display->outputType == OUTPUT_BGPIC)
        selectedKind = OBJ_BGPIC;
    else if (selection && IsPlaneOutput(display->outputType))
        selectedKind = selection->selectedKind;
    switch (selectedKind) {
    case OBJ_BGPIC: {
        // Ending the selection is only requested here. SetUpTransitionEffect does it after the
        // effect id has passed its range check, so an invalid id leaves the script's selection in
        // place.
        if (r->kind == EFFECT_KIND_BGPIC && same) {
            *endSelect = true;
            return 0;
        }
        const BGPicRecord *shown = display->bgpic;
        const bool onShown =
            shown && selected.id == shown->header.id && selected.handle == shown->header.handle;
        // Only the picture's colour output passes. With one of its other planes selected the same
        // asynchronous effect gets the error below.
        if (r->async && display->layersOn && onShown && display->outputType == OUTPUT_BGPIC) return 0;
        return ERR_SELECTBG;
    }
    case OBJ_BRUSH:
        if (r->kind == EFFECT_KIND_BRUSH && same) {
            *endSelect = true;
            return 0;
        }
        if (display->outputType == OUTPUT_MASK) return ERR_SELECTMASK;
        if (display->outputType == OUTPUT_ALPHA) return ERR_SELECTALPHACHANNEL;
        return ERR_SELECTBRUSH;
    case OBJ_ANIM:
        return ERR_SELECTANIM;
    default:
        // A layer or anything else that drawing goes into: an effect would draw nowhere.
        return ERR_WRONGUSAGE;
    }
}

// A transparentColor of -1 stands for none. TakeBGPic demands this of both the picture shown and
// the one replacing it.
bool Opaque(const BGPicRecord *bgpic)
{
    return bgpic->transparentColor == -1 && !bgpic->initialAlpha && !bgpic->displayAlpha;
}

// The target is now the layer just added on top of the current picture.
void ContinueAsLayer(EffectRequest *r, BGPicRecord *bgpic)
{
    // The new layer is on top, so its 1-based index equals the layer count: with three layers
    // before the add, the target becomes {4, none}. Changing the kind is what makes
    // SetUpTransitionEffect go on into TakeLayer, and addedLayer lets StopForSizeChange take the
    // layer away before a rerun.
    r->kind = EFFECT_KIND_LAYER;
    r->target = ObjectId{CountLayers(bgpic), nullptr};
    r->addedLayer = 1;
}

// Overwrites sourceLock without releasing it, so it may only be called while no lock is held. The
// count is given back by UnlockEffectSource, which DisposeEffect also reaches on errors. When the
// target goes on as a layer, LockEffectLayerSource moves the lock to the object that layer shows.
void Lock(EffectRequest *r, int32_t *counter)
{
    ++*counter;
    r->sourceLock = counter;
}

// Copies the previous picture into a display bitmap, as far as both reach.
void CopyInto(BitMap *source, BitMap *destination)
{
    // Either bitmap may be none. Copying 640x480 into 800x600 writes 640x480 pixels and leaves the
    // rest of the destination as it was.
    if (!source || !destination) return;
    CopyBitMapRect(source, 0, 0, destination, 0, 0, std::min(source->width, destination->width),
                   std::min(source->height, destination->height));
}

ErrorCode TakeBGPic(EffectRequest *r, DisplayObject *display)
{
    BGPicRecord *bgpic = nullptr;
    if (ErrorCode code = GetBGPic(r->vm, r->target, &bgpic, 0)) return code;
    // Checked before ShowBGPic, so that a refusal leaves the display unchanged.
    if (!Opaque(bgpic) || !display->bgpic || !Opaque(display->bgpic)) return ERR_WRONGUSAGE;
    // Must be saved now, because ShowBGPic replaces display->bgpic; the size read further down is
    // therefore the new picture's.
    r->oldBGPic = display->bgpic;
    BitMap *made = nullptr, *previous = nullptr;
    // The display keeps showing the old picture until the effect has drawn; a copy of it is
    // only made for an effect that draws from it.
    BitMap **wanted = NeedsOldPicture(r->effect, r->layerMode) ? &previous : nullptr;
    if (ErrorCode code = ShowBGPic(r->vm, r->target, r->bgpicX, r->bgpicY, 1, &made, wanted)) return code;
    // Set as soon as the switch has succeeded: if a later step of the set-up fails, Fail uses this
    // flag to have CompleteBGPicSwitch bring the whole new picture to the display.
    r->pictureSwitched = 1;
    r->newBitMap = made;
    r->ownsNewBitMap = made != nullptr;
    r->prevBitMap = previous;
    GetBGPicSize(display->bgpic, &r->width, &r->height);
    if (!made) return ERR_BITMAP;
    return 0;
}

ErrorCode TakeBrush(EffectRequest *r, DisplayObject *display)
{
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(r->vm, r->target, &brush, 0)) return code;
    Lock(r, &brush->lockCount);
    int width = 0, height = 0;
    BitMap *bitmap = GetBrushBitMap(brush, &width, &height);
    r->x = ResolvePositionX(r->x, width, 0, 0);
    r->y = ResolvePositionY(r->y, height, 0, 0);
    // With layers on, the brush becomes a hidden layer, so nothing of it appears until a step
    // clears the flag through RevealEffectLayer. The pictures are then taken by TakeLayer, not
    // here.
    if (display->layersOn) {
        if (ErrorCode code =
                AddImageLayer(r->vm, OBJ_BRUSH, &r->target, 0, 0, r->x, r->y, width, height, nullptr, nullptr,
                              nullptr, nullptr, nullptr, -1, ADDLAYER_HIDDEN, nullptr))
            return code;
        ContinueAsLayer(r, display->bgpic);
        return 0;
    }
    // Without layers the brush's own planes are borrowed: the owns flags stay 0, so disposal
    // leaves them alone, and the lock taken above is held for as long as they are in use.
    r->newBitMap = bitmap;
    GetBrushPlanes(brush, &r->newMask, &r->newAlpha, &width, &height);
    r->width = width;
    r->height = height;
    return 0;
}

ErrorCode TakeTextObject(EffectRequest *r, DisplayObject *display)
{
    TextObject *object = nullptr;
    if (ErrorCode code = FindTextObject(r->vm, r->target, 0, &object)) return code;
    Lock(r, &object->lockCount);
    r->x = ResolvePositionX(r->x, object->width, 0, 0) + object->xOffset;
    r->y = ResolvePositionY(r->y, object->height, 0, 0) + object->yOffset;
    if (display->layersOn) {
        // A text object without text has nothing to show: no layer for it.
        if (object->width <= 0 || object->height <= 0) {
            // A zero size makes the area empty, so the effect runs with RenderNothing and succeeds
            // without having added a layer.
            r->width = r->height = 0;
            return 0;
        }
        if (ErrorCode code = AddTextObjectLayer(r->vm, r->target, r->x, r->y, object->width, object->height,
                                                nullptr, nullptr, -1, ADDLAYER_HIDDEN))
            return code;
        ContinueAsLayer(r, display->bgpic);
        return 0;
    }
    r->newBitMap = object->bitmap;
    r->newMask = object->mask;
    r->newAlpha = object->alpha;
    r->width = object->width;
    r->height = object->height;
    return 0;
}

ErrorCode TakeBGPicPart(EffectRequest *r, DisplayObject *display)
{
    BGPicRecord *bgpic = nullptr;
    if (ErrorCode code = GetBGPic(r->vm, r->target, &bgpic, 0)) return code;
    if (r->width < 0 || r->height < 0) return ERR_WRONGUSAGE;
    // An empty part is a success, not an error. It returns before locking the picture, and with no
    // new bitmap the set-up treats the area as empty.
    if (r->width == 0 || r->height == 0) return 0;
    if (r->useLayers && !display->layersOn) return ERR_WRONGUSAGE;
    Lock(r, &bgpic->lockCount);
    BitMap *part = nullptr;
    int copied = 0;
    // With layers on, this adds the part as a hidden layer; otherwise it hands back a bitmap, and
    // copied tells whether that bitmap is the effect's to dispose of.
    if (ErrorCode code = DisplayImageObject(r->vm, {.kind = OBJ_BGPICPART,
                                                    .id = r->target,
                                                    .sx = r->partX,
                                                    .sy = r->partY,
                                                    .x = r->x,
                                                    .y = r->y,
                                                    .width = r->width,
                                                    .height = r->height,
                                                    .withLayers = r->useLayers,
                                                    .flags = DISPLAYIMAGE_HIDDEN,
                                                    .bitmapOut = &part,
                                                    .copiedOut = &copied}))
        return code;
    if (display->layersOn) {
        ContinueAsLayer(r, display->bgpic);
        return 0;
    }
    if (!part) return ERR_WRONGUSAGE;
    r->newBitMap = part;
    r->ownsNewBitMap = copied;
    // The size is cut to what the bitmap holds before the position is resolved, since resolving
    // depends on the size. A request 300 wide with a bitmap 200 wide is placed as 200 wide.
    r->width = std::min(r->width, part->width);
    r->height = std::min(r->height, part->height);
    r->x = ResolvePositionX(r->x, r->width, 0, 0);
    r->y = ResolvePositionY(r->y, r->height, 0, 0);
    return 0;
}

bool LayerDecorated(const vxLayer *layer)
{
    return layer->shadow.on || layer->border.on || AnyFilterOn(layer->filters);
}

// Layer mode: the effect draws into the layer's own images and the layer engine composes.
bool NeedsLayerMode(const EffectRequest *r, DisplayObject *display, vxLayer *layer)
{
    // These three force layer mode whatever the layer looks like. TakeLayer may have set async
    // itself for a playing video, so it has to do that before asking here.
    if (r->forceRealtimeLayers || r->async || r->bgpicEmu) return true;
    if (layer->transparency || LayerDecorated(layer) || layer->fixedClip || ClipRegionOn(layer->display))
        return true;
    if (DisplayAutoScaled(display)) return true;
    if (r->reverse && HidingUsesLayerMode(r->effect)) return true;
    // Outside layer mode the pieces go straight to the display and would paint over anything lying
    // above the layer, so the direct path is left to layers that nothing covers.
    return !IsLayerUncovered(display->bgpic, layer);
}

// Paints the picture without the target layer (its kind set aside for the moment).
ErrorCode RenderWithoutLayer(EffectRequest *r, BitMap *bitmap)
{
    // Disguising the layer as no object makes the scene painting pass over it. The real kind must
    // come back on every path, so the error is kept and returned only after the restore.
    vxLayer *layer = r->layer;
    const int kind = layer ? layer->kind : 0;
    if (layer) layer->kind = OBJ_NOOBJECT;
    ErrorCode code = RenderBGPicArea(r, bitmap, r->x, r->y, r->width, r->height);
    if (layer) layer->kind = kind;
    return code;
}

ErrorCode TakeLayer(EffectRequest *r, DisplayObject *display)
{
    if (!display->layersOn) return ERR_NOLAYERS;
    BGPicRecord *bgpic = display->bgpic;
    // Layer indices start at 1, so zero and negative ids are refused without a lookup. r->layer is
    // set only after all these checks; until then DisposeEffect finds no layer and does not touch
    // one.
    vxLayer *layer = bgpic && r->target.id > 0 ? GetLayerByIndex(bgpic, r->target.id) : nullptr;
    if (!layer) return ERR_LAYERRANGE;
    if (IsLayerAsyncDrawn(layer)) return ERR_ALREADYASYNC;
    r->layer = layer;
    // The effect reads the planes of the object the layer shows until it ends.
    LockEffectLayerSource(r, layer);
    // RunTransitionEffect reads async after the set-up, so setting it here sends a synchronous
    // effect to RunAsynchronously. forcedAsync then makes the engine drive the draw object itself
    // instead of pushing a handle to the script.
    if (layer->kind == OBJ_VIDEO && !r->async && IsVideoObjectPlaying(layer->source)) {
        r->async = 1;
        r->forcedAsync = 1;
    }
    if (r->bgpicEmu && r->emuBGPic) {
        r->emuBGPic->layersChanged = 0;
        if (!IsObjectEffect(r->effect)) layer->fxEmulation = 1;
        if (display->layerScale && display->scaledWidth && display->scaledHeight &&
            (display->scaledWidth != r->emuBGPic->displayWidth ||
             display->scaledHeight != r->emuBGPic->displayHeight))
            if (ErrorCode code = ScaleBGPicToDisplay(r->vm, display, r->emuBGPic, 0)) return code;
    }
    LayerContent *content = layer->display;
    r->isScroll = IsScrollEffect(r->effect);
    if (r->isScroll) {
        // The start position comes from the transformed content when there is one, while the size
        // comes from the layer's bounds, whose own position is dropped. layerX and layerY keep the
        // start, to which StopForSizeChange moves the layer back.
        LayerContent *moved = layer->transformed ? layer->transformed : content;
        r->x = r->layerX = moved->x;
        r->y = r->layerY = moved->y;
        int bx = 0, by = 0;
        GetLayerBounds(r->vm, layer, content, &bx, &by, &r->width, &r->height);
        if (r->bgpicEmu && r->emuBGPic) {
            layer->fxScrollEmulation = 1;
            int32_t ownsMask = 0, ownsAlpha = 0;
            BitMap *mask = nullptr, *alpha = nullptr;
            if (ErrorCode code = GetEffectLayerImage(r, layer, &r->newBitMap, &mask, &alpha, &r->emuWidth,
                                                     &r->emuHeight, &r->ownsNewBitMap, &ownsMask, &ownsAlpha))
                return code;
            // A scroll keeps only the colour image, so a mask or alpha made for this call is freed
            // at once.
            if (ownsMask) DisposeMask(mask);
            if (ownsAlpha) DisposeAlphaChannel(alpha);
            // The refresh works on the request, so the emulated picture's size stands in for the
            // area's size during that call. The bounds are put back afterwards because the scroll
            // itself runs on them.
            const int width = r->width, height = r->height;
            r->width = r->emuWidth;
            r->height = r->emuHeight;
            r->emuBGPic->layersChanged = 1;
            RefreshEffectPictures(r, 2);
            r->width = width;
            r->height = height;
        }
        return 0;
    }
    r->layerMode = NeedsLayerMode(r, display, layer);
    r->x = content->left;
    r->y = content->top;
    // Showing needs the layer's picture in either mode, and hiding in layer mode needs it as well.
    // Only hiding outside layer mode goes on below, where the scene without the layer is what gets
    // revealed.
    if (!r->reverse || r->layerMode) {
        if (ErrorCode code =
                GetEffectLayerImage(r, layer, &r->newBitMap, &r->newMask, &r->newAlpha, &r->width, &r->height,
                                    &r->ownsNewBitMap, &r->ownsNewMask, &r->ownsNewAlpha))
            return code;
        if (!r->layerMode) return 0;
        r->layerHasEffects = LayerDecorated(layer);
        // Set before the preparation, so that if PrepareEffectLayer fails, DisposeEffect still
        // calls RestoreEffectLayer.
        r->layerSwapped = 1;
        if (ErrorCode code = PrepareEffectLayer(r)) return code;
        if (display->outputType == OUTPUT_DISPLAY && !layer->hidden && !layer->deferred)
            RefreshLayer(r->vm, layer, 0);
        if (r->bgpicEmu && r->emuBGPic) {
            r->emuBGPic->layersChanged = 1;
            RefreshEffectPictures(r, 2);
        }
        return 0;
    }
    // Hiding outside layer mode: the new picture is the scene without the layer.
    r->width = content->width;
    r->height = content->height;
    if (r->width <= 0 || r->height <= 0) return 0;
    BitMap *scene = NewFilledEffectBitMap(r->width, r->height, kBlack);
    if (!scene) return ERR_BITMAP;
    // Handed to the request before painting, so a failed render needs no clean-up here:
    // DisposeEffect frees the bitmap.
    r->newBitMap = scene;
    r->ownsNewBitMap = 1;
    return RenderWithoutLayer(r, scene);
}

bool AreaInside(const EffectRequest *r, const BGPicRecord *bgpic)
{
    if (!bgpic) return false;
    // The sums are 64-bit because a position near the 32-bit limit plus a width would overflow.
    // Edges are exclusive: with width 100, x = -50 gives right = 50 and overlaps, while x = -100
    // gives 0 and does not.
    const int64_t right = int64_t{r->x} + r->width, bottom = int64_t{r->y} + r->height;
    return right > 0 && bottom > 0 && r->x < bgpic->displayWidth && r->y < bgpic->displayHeight;
}

void FreeOwnedNewPicture(EffectRequest *r)
{
    // Borrowed planes are merely forgotten. Clearing pointers and flags together keeps
    // DisposeEffect from freeing the same planes again.
    if (r->ownsNewBitMap) DisposeBitMap(r->newBitMap);
    if (r->ownsNewMask) DisposeMask(r->newMask);
    if (r->ownsNewAlpha) DisposeAlphaChannel(r->newAlpha);
    r->newBitMap = r->newMask = r->newAlpha = nullptr;
    r->ownsNewBitMap = r->ownsNewMask = r->ownsNewAlpha = 0;
}

// A masked or alpha picture drawn outside layer mode is first composed over what lies
// under it, so that each piece can be copied plainly.
ErrorCode FlattenNewPicture(EffectRequest *r)
{
    BitMap *flat = NewFilledEffectBitMap(r->width, r->height, kBlack);
    if (!flat) return ERR_BITMAP;
    if (ErrorCode code = RenderWithoutLayer(r, flat)) {
        DisposeBitMap(flat);
        return code;
    }
    // The scene has to be in the bitmap before the picture is blended over it, and the old planes
    // may go only after this blit has read them. Afterwards the request has no mask or alpha, so
    // renderers treat the picture as opaque.
    SafeBlt(r->vm, r->newBitMap, 0, 0, flat, 0, 0, r->width, r->height, r->width, r->height, r->width,
            r->height, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, r->newMask, r->newAlpha, nullptr);
    FreeOwnedNewPicture(r);
    r->newBitMap = flat;
    r->ownsNewBitMap = 1;
    return 0;
}

ErrorCode TakeOldPicture(EffectRequest *r)
{
    if (r->kind == EFFECT_KIND_BGPIC) {
        // The copy changes owner instead of being duplicated. DisposeEffect disposes of both
        // fields, so prevBitMap must be cleared.
        r->oldBitMap = r->prevBitMap;
        r->prevBitMap = nullptr;
        return 0;
    }
    BitMap *old = NewFilledEffectBitMap(r->width, r->height, kBlack);
    if (!old) return ERR_BITMAP;
    r->oldBitMap = old;
    if (!r->inside) return 0;
    vxLayer *layer = r->layer;
    const int hidden = layer ? layer->hidden : 0;
    // The layer is painted into the old picture only when it is being hidden and the effect wants
    // to see it there. Its own flag is restored even if the rendering fails.
    if (layer) layer->hidden = r->reverse && OldPictureShowsLayer(r->effect, r->layerMode) ? 0 : 1;
    ErrorCode code = RenderBGPicArea(r, old, r->x, r->y, r->width, r->height);
    if (layer) layer->hidden = hidden;
    return code;
}

// Ends at once, drawing nothing: an area with no pixels.
ErrorCode RenderNothing(EffectRequest *r, int32_t *done)
{
    // RunSynchronously skips its loop for an empty area and reveals the layer itself, so the
    // drawing phase below serves asynchronous effects: one step reveals the layer and reports the
    // end.
    if (r->phase == 0) {
        r->count = 1;
        return 0;
    }
    if (r->phase == 2) return 0;
    RevealEffectLayer(r);
    r->step++;
    *done = 1;
    return 0;
}

ErrorCode StartRenderer(EffectRequest *r, DisplayObject *display)
{
    BGPicRecord *bgpic = display->bgpic;
    r->destBitMap = nullptr;
    // EffectPictureChanged compares the display with this picture and size before each
    // asynchronous frame, and ends the effect when either differs. For a BGPIC transition this is
    // already the new picture.
    r->picture = bgpic;
    r->areaWidth = bgpic ? bgpic->displayWidth : 0;
    r->areaHeight = bgpic ? bgpic->displayHeight : 0;
    r->toBackBuffer = DisplayAutoScaled(display);
    // On a scaled display the blits do not show their result themselves. Recording adds the same
    // flag below and has whole steps shown from the background bitmap instead.
    r->blitFlags = r->toBackBuffer ? SAFEBLT_BACKGROUND | SAFEBLT_NOSHOW : SAFEBLT_BACKGROUND;
    if (RecordingDisplay && IsRecordingEffect(r->effect)) {
        r->recording = 1;
        r->bufferedSteps = 1;
        r->blitFlags |= SAFEBLT_NOSHOW;
    }
    if (r->kind == EFFECT_KIND_BGPIC && display->layersOn) r->blitFlags |= SAFEBLT_FORCEBACKGROUND;
    EffectEntry entry{};
    if (r->emptyArea)
        entry.renderer = RenderNothing;
    else if (!LookUpEffect(r->effect, &entry) || !entry.renderer)
        return ERR_WRONGUSAGE;
    r->renderer = entry.renderer;
    r->cleanup = entry.cleanup;
    r->phase = 0;
    r->step = r->count = 0;
    // Phase 0 lets the renderer allocate its state and work out its steps. The cleanup is stored
    // before this call because DisposeEffect runs it if the renderer fails after allocating its
    // state block; the phase moves to 1 only on success.
    if (ErrorCode code = r->renderer(r, nullptr)) return code;
    r->phase = 1;
    return 0;
}

} // namespace

void CompleteBGPicSwitch(EffectRequest *r)
{
    DisplayObject *display = CurrentDisplay;
    // Does nothing for other kinds or when called again, since the flag is cleared on first use.
    // It has to run before DisposeEffect, which frees the new bitmap read here.
    if (!display || !r->pictureSwitched || !r->newBitMap) return;
    r->pictureSwitched = 0;
    BGPicRecord *bgpic = display->bgpic;
    ShowDrawnRect(r->newBitMap, 0, 0, display, 0, 0, r->newBitMap->width, r->newBitMap->height, 0);
    if (bgpic) CopyInto(bgpic->displayBitMap, display->backgroundBitMap);
    CopyInto(r->newBitMap, display->compositionBitMap);
}

ErrorCode SetUpTransitionEffect(EffectRequest *r)
{
    VX_ASSERT(OnMainThread());
    DisplayObject *display = CurrentDisplay;
    if (!display || !display->bgpic) return ERR_WRONGUSAGE;
    if (display->doubleBuffered)
        if (ErrorCode code = EndDoubleBufferImpl(r->vm, display)) return code;
    bool endSelect = false;
    if (ErrorCode code = CheckOutput(r, display, &endSelect)) return code;

    // The argument is true for targets other than a BGPic that run without bgpicEmu. The random id
    // is replaced before the range check, which would otherwise refuse 140.
    if (r->effect == EFFECT_RANDOM)
        r->effect = RandomEffectId(!(r->kind == EFFECT_KIND_BGPIC || r->bgpicEmu));
    if (r->effect < 0 || r->effect > EFFECT_LAST_ID) return ERR_WRONGUSAGE;
    if (r->kind != EFFECT_KIND_BGPIC && !IsObjectEffect(r->effect) &&
        !(r->kind == EFFECT_KIND_LAYER && r->bgpicEmu)) {
        // The script asked for one effect and sees another: the call trace says why.
        if (CallTraceEnabled())
            ConsolePrintf(
                "Now using effect 0 instead of effect %d, which works only on background pictures%s\n",
                r->effect, r->kind == EFFECT_KIND_LAYER ? " (or with bgpicemu)" : "");
        r->effect = 0;
    }
    if (endSelect)
        if (ErrorCode code = EndSelectOutput(r->vm, 0)) return code;
    // Comes after the fallback to effect 0, so the swap is applied to the effect that will really
    // run.
    if (r->reverse) r->effect = HidingSwap(r->effect);

    ErrorCode code = 0;
    switch (r->kind) {
    case EFFECT_KIND_BGPIC:
        code = TakeBGPic(r, display);
        break;
    case EFFECT_KIND_BRUSH:
        code = TakeBrush(r, display);
        break;
    case EFFECT_KIND_TEXTOBJECT:
        code = TakeTextObject(r, display);
        break;
    case EFFECT_KIND_BGPICPART:
        code = TakeBGPicPart(r, display);
        break;
    case EFFECT_KIND_LAYER:
    case EFFECT_KIND_HIDELAYER:
    case EFFECT_KIND_REMOVELAYER:
        break;
    default:
        return ERR_WRONGUSAGE;
    }
    if (code) return code;
    // The kind is read again because the switch may have changed it: a brush, text object or part
    // that was added as a layer passes through TakeLayer too.
    if (IsLayerKind(r->kind))
        if (ErrorCode layerCode = TakeLayer(r, display)) return layerCode;
    if (r->width < 0 || r->height < 0) return ERR_WRONGUSAGE;
    // A missing new picture counts as empty as well, except for scroll effects, which move the
    // layer and may have none.
    r->emptyArea = r->width == 0 || r->height == 0 || (!r->newBitMap && !r->isScroll);

    if (!r->emptyArea) {
        r->inside = AreaInside(r, display->bgpic);
        // Flattening is for the direct path only, and is skipped for effects that handle
        // transparency themselves or when the area misses the BGPic.
        if (!r->layerMode && !r->isScroll && r->kind != EFFECT_KIND_BGPIC && (r->newMask || r->newAlpha) &&
            !KeepsTransparency(r->effect) && r->inside)
            if (ErrorCode flatCode = FlattenNewPicture(r)) return flatCode;
        // Asked only now because the answer depends on layerMode, which TakeLayer has just
        // settled.
        if (NeedsOldPicture(r->effect, r->layerMode))
            if (ErrorCode oldCode = TakeOldPicture(r)) return oldCode;
    }
    return StartRenderer(r, display);
}
