// The layer lists of background pictures: making, finding, naming, removing and freeing
// layers and their content records, the planes a content draws, and the record of which
// objects the layers show (copy-on-write, retargeting and the orphan clean-ups).
#include "kernel/registry/object_data.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_sources.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/event/events.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/clip_regions.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_repaint.h"

#include "common/number_conversions.h"

#include <cstring>
#include <initializer_list>

namespace
{

// The clean-up bit of FreeOrphanObjects that a layer of the kind asks for when it goes.
int OrphanMaskOf(int kind)
{
    // Each bit is tested by FreeOrphanObjects, and FreeAllLayers asks for all five at once with 31
    // (1 + 2 + 4 + 8 + 16). A kind that returns 0 makes RemoveLayerRecord skip the clean-up
    // altogether.
    switch (kind) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART:
        return 1;
    case OBJ_ANIM:
        return 2;
    case OBJ_TEXTOBJECT:
        return 4;
    case OBJ_BGPICPART:
        return 8;
    case OBJ_VIDEO:
        return 16;
    default:
        return 0;
    }
}

// The display scales the layers of the picture drawing goes into.
bool ScalesCurrentPicture()
{
    DisplayObject *display = CurrentDisplay;
    BGPicRecord *bgpic = CurrentPicture();
    if (!display || !bgpic || !display->layerScale || !DisplayHasScaledSize(display)) return false;
    if (display->scaleX == 1.0 && display->scaleY == 1.0) return false;
    // The picture counts as scaled when the display shows it, or when an asynchronous draw is
    // drawing into it at the moment.
    return display->bgpic == bgpic || GetAsyncDrawDisplay() == bgpic;
}

// The pointers are taken by reference and cleared, so a content record whose planes went through
// here no longer names freed bitmaps.
void DisposePlanes(BitMap *&bitmap, BitMap *&mask, BitMap *&alpha)
{
    DisposeBitMap(bitmap);
    DisposeMask(mask);
    DisposeAlphaChannel(alpha);
    bitmap = mask = alpha = nullptr;
}

// Ends every asynchronous draw that draws the layer, while the layer is still whole: the
// commands refuse to free such a layer (1372), but a picture freed with its layers does not
// ask (an orphan freed when the display shows another picture, the clean-up at the end).
void EndLayerAsyncDraws(VmState *state, vxLayer *layer)
{
    for (ObjectHeader *object = AsyncDrawList; object;) {
        auto *record = reinterpret_cast<AsyncDraw *>(object);
        object = object->next;
        void *drawn = nullptr;
        // A draw without a query function, or one that does not answer, leaves drawn null and so
        // never matches the layer.
        if (record->query) record->query(ADQ_LAYER, &drawn, record->userData);
        if (drawn != layer) continue;
        RemoveAsyncDraw(state, ObjectId{record->header.id, record->header.handle}, 0);
        // The cancel may have ended others too: look again from the start.
        object = AsyncDrawList;
    }
}

// Undoes a half-made layer: out of its list, its content and name freed.
void DiscardLayer(VmState *state, vxLayer *layer)
{
    // A failure can come before or after AddLayer links the layer, and the owner tells which.
    // FreeLayerData also releases the planes, because AddLayer has handed them to the content by
    // the time this can run.
    if (layer->owner) UnlinkLayer(layer);
    FreeLayerData(state, layer);
    CountLayerSource(layer->sourceType, layer->source, -1);
    MemFree(layer);
}

} // namespace

// ---- Shared helpers ---------------------------------------------------------------------------------

BGPicRecord *CurrentPicture()
{
    return CurrentBGPic();
}

// With after null the layer becomes the first. For a list A, B and after = A, the new layer gets
// prev A and next B, then A and B are pointed at it. The neighbours must be read into the layer
// before they are changed, since after->next is overwritten next.
void LinkLayer(BGPicRecord *bgpic, vxLayer *layer, vxLayer *after)
{
    layer->owner = bgpic;
    layer->prev = after;
    layer->next = after ? after->next : FirstLayer(bgpic);
    if (layer->prev)
        layer->prev->next = layer;
    else
        bgpic->layerHead = layer;
    if (layer->next)
        layer->next->prev = layer;
    else
        bgpic->layerTail = layer;
    bgpic->layerCount++;
}

// Does nothing for a layer in no list. The owner is cleared at the end, so a caller that still
// needs the picture must read it beforehand.
void UnlinkLayer(vxLayer *layer)
{
    BGPicRecord *bgpic = layer->owner;
    if (!bgpic) return;
    if (layer->prev)
        layer->prev->next = layer->next;
    else
        bgpic->layerHead = layer->next;
    if (layer->next)
        layer->next->prev = layer->prev;
    else
        bgpic->layerTail = layer->prev;
    bgpic->layerCount--;
    layer->next = layer->prev = nullptr;
    layer->owner = nullptr;
}

// The refusal of the selected output takes precedence over layers being off, so the caller reports
// the more specific error.
ErrorCode LayerOutputGuard(const DisplayObject *display)
{
    if (!display) return ERR_NOLAYERS;
    if (ErrorCode code = OutputSelectionRefusal(display)) return code;
    return display->layersOn ? 0 : ERR_NOLAYERS;
}

// Compared exactly and without the anchor: a layer with only an anchor set counts as
// untransformed, and AddLayer builds no transformed content for it.
bool IsIdentityMatrix(const TransformMatrix &m)
{
    return m.xx == 1 && m.xy == 0 && m.yx == 0 && m.yy == 1;
}

// Everything not set here stays zero, including the anchor, so the layer hangs from its top left
// corner.
TransformTags IdentityTransformTags()
{
    TransformTags tags{};
    tags.matrix = {1, 0, 0, 1};
    tags.scaleX = tags.scaleY = 1;
    tags.decomposedScaleX = tags.decomposedScaleY = 1;
    return tags;
}

int TruncProduct(int value, double factor)
{
    return DoubleToIntSaturated(value * factor);
}

bool IsShapeLayerKind(int kind)
{
    switch (kind) {
    case OBJ_BOX:
    case OBJ_CIRCLE:
    case OBJ_ELLIPSE:
    case OBJ_LINE:
    case OBJ_POLYGON:
    case OBJ_ARC:
        return true;
    default:
        return false;
    }
}

bool IsImageLayerKind(int kind)
{
    switch (kind) {
    case OBJ_BRUSH:
    case OBJ_ANIM:
    case OBJ_BRUSHPART:
    case OBJ_BGPICPART:
    case OBJ_VIDEO:
        return true;
    default:
        return false;
    }
}

// Layers are counted under the object they draw from, so a brush and a part of it share one count.
// 0 means the kind refers to no counted object. Clip regions are counted too, although they hang
// on content records and not on the layer's source.
int LayerSourceType(int kind)
{
    switch (kind) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART:
        return OBJ_BRUSH;
    case OBJ_BGPIC:
    case OBJ_BGPICPART:
        return OBJ_BGPIC;
    case OBJ_ANIM:
    case OBJ_TEXTOBJECT:
    case OBJ_VIDEO:
    case OBJ_CLIPREGION:
        return kind;
    default:
        return 0;
    }
}

// ---- Lookups and names ------------------------------------------------------------------------------

vxLayer *FirstLayer(const BGPicRecord *bgpic)
{
    // A null picture gives a null layer, which lets the loops over a picture's layers run without
    // a test of their own.
    return bgpic ? static_cast<vxLayer *>(bgpic->layerHead) : nullptr;
}

vxLayer *LastLayer(const BGPicRecord *bgpic)
{
    return bgpic ? static_cast<vxLayer *>(bgpic->layerTail) : nullptr;
}

vxLayer *GetLayerByIndex(const BGPicRecord *bgpic, int n)
{
    // Numbers start at 1 at the head of the list, and one out of range gives null.
    if (!bgpic || n < 1 || n > bgpic->layerCount) return nullptr;
    // Walk from the nearer end.
    if (n > bgpic->layerCount / 2) {
        // With 10 layers and n = 8, the walk starts at the tail and takes two steps back (i = 10,
        // 9). For n = 3 the loop below takes two steps forward from the head.
        vxLayer *layer = LastLayer(bgpic);
        for (int i = bgpic->layerCount; i > n; i--)
            layer = layer->prev;
        return layer;
    }
    vxLayer *layer = FirstLayer(bgpic);
    for (int i = 1; i < n; i++)
        layer = layer->next;
    return layer;
}

int CountLayers(const BGPicRecord *bgpic)
{
    return bgpic ? bgpic->layerCount : 0;
}

int CountCurrentLayers()
{
    return CountLayers(CurrentPicture());
}

// An absent layer gives -1 here, whereas FindLayerIndexByName gives 0 for an absent name. Callers
// must not mix the two tests.
int GetLayerIndex(BGPicRecord *bgpic, const vxLayer *layer)
{
    int index = 1;
    for (vxLayer *l = FirstLayer(bgpic); l; l = l->next, index++)
        if (l == layer) return index;
    return -1;
}

int FindLayerIndexByName(BGPicRecord *bgpic, const char *name)
{
    int index = 1;
    for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next, index++)
        if (layer->name && CompareNoCase(layer->name, name) == 0) return index;
    return 0;
}

// An empty name removes the present one. On every error the layer keeps the name it had.
ErrorCode AssignLayerName(BGPicRecord *bgpic, vxLayer *layer, const char *name)
{
    size_t length = std::strlen(name);
    // The limit is in bytes, not characters: 255 fit, without the closing zero.
    if (length >= 256) return ERR_NAMETOOLONG;
    if (length == 0) {
        MemFree(layer->name);
        layer->name = nullptr;
        return 0;
    }
    // Names are compared without regard to case. The layer itself is left out, so it can be given
    // its own name again in another case.
    for (vxLayer *other = FirstLayer(bgpic); other; other = other->next)
        if (other != layer && other->name && CompareNoCase(other->name, name) == 0) return ERR_NAMEUSED;
    // The copy is made before the old name is freed, which keeps the old one when memory runs out
    // and also allows name to point at the layer's own name.
    auto *copy = static_cast<char *>(MemAlloc(length + 1, 0));
    if (!copy) return ERR_MEM;
    std::memcpy(copy, name, length + 1);
    MemFree(layer->name);
    layer->name = copy;
    return 0;
}

// ---- Making layers -------------------------------------------------------------------------------

ErrorCode AddLayer(VmState *state, int kind, const ObjectId *source, int left, int top, int width, int height,
                   const TransformTags *transform, LayerTags *tags, BitMap *bitmap, BitMap *mask,
                   BitMap *alpha, LayerContent *content, int position, int flags, vxLayer **out)
{
    // The content record and the three planes belong to this function from here on: they go into
    // the layer, or are freed on every failure, so the caller must not touch them after an error.
    if (out) *out = nullptr;
    BGPicRecord *bgpic = CurrentPicture();
    const int sourceType = source ? LayerSourceType(kind) : 0;
    auto *layer = bgpic ? static_cast<vxLayer *>(MemAlloc(sizeof(vxLayer), 1)) : nullptr;
    // Room for the source count is reserved first, so that the counting further down needs no
    // error path. At this point the planes are not yet in the content and have to be disposed of
    // separately.
    if (!layer || (sourceType && !ReserveLayerSource())) {
        MemFree(layer);
        if (content) FreeLayerContent(state, kind, content);
        DisposePlanes(bitmap, mask, alpha);
        return bgpic ? ERR_MEM : ERR_NOLAYERS;
    }
    content->width = width;
    content->height = height;
    content->ownBitMap = bitmap;
    content->ownMask = mask;
    content->ownAlpha = alpha;
    content->left = left;
    content->top = top;
    content->originX = content->x;
    content->originY = content->y;
    layer->kind = kind;
    // All three stages start as the same record. They part only when a transform, or the display's
    // scale, needs a content of its own, so code that frees or moves them must compare the
    // pointers first.
    layer->base = layer->transformed = layer->display = content;

    auto fail = [&](ErrorCode code) {
        DiscardLayer(state, layer);
        return code;
    };

    // Style.
    if (tags) {
        layer->transparency = tags->transparency;
        layer->shadow = tags->shadow;
        layer->border = tags->border;
        layer->filters = tags->filters;
        layer->geometryFilters = HasGeometryFilters(&layer->filters);
        if (tags->hidden) flags |= ADDLAYER_HIDDEN;
        if (tags->name[0])
            if (ErrorCode code = AssignLayerName(bgpic, layer, tags->name)) return fail(code);
        // A position in the tags overrides the argument and is cut to one past the last layer:
        // with 4 layers, 9 becomes 5, and the caller's tags are changed to match. In an empty list
        // the number stays as it is and the layer is still appended.
        if (tags->insertPosition > 0) {
            position = tags->insertPosition;
            if (bgpic->layerCount && position > bgpic->layerCount + 1)
                position = tags->insertPosition = bgpic->layerCount + 1;
        }
    } else {
        layer->shadow = DefaultLayerTags.shadow;
        layer->border = DefaultLayerTags.border;
    }

    DisplayObject *display = CurrentDisplay;
    layer->hidden = (flags & ADDLAYER_HIDDEN) ? 1 : 0;
    // Set only for a visible layer added while output goes into the very picture the display
    // shows.
    layer->deferred =
        !layer->hidden && display && display->outputType == OUTPUT_BGPIC && display->bgpic == bgpic ? 1 : 0;
    // A replacing layer does not take the active region; it inherits the one of the layer it
    // replaces, further down.
    if (!(flags & ADDLAYER_REPLACE) && bgpic->activeClipRegion)
        if (ErrorCode code =
                SetContentClipRegion(state, content, static_cast<ClipRegion *>(bgpic->activeClipRegion)))
            return fail(code);
    bgpic->layersChanged = 1;

    // Transform.
    if (transform) {
        layer->transform = *transform;
        layer->anchorX = transform->anchorX;
        layer->anchorY = transform->anchorY;
        // The anchor is a fraction of the untransformed size. For baseWidth 200, anchorX 0.5 and
        // both x and left at 300, dx is 100, so originX and left become 200 while x stays 300.
        // Lines keep their coordinates unshifted.
        if (kind != OBJ_LINE) {
            int dx = TruncProduct(content->baseWidth, layer->anchorX);
            int dy = TruncProduct(content->baseHeight, layer->anchorY);
            content->originX = content->x - dx;
            content->originY = content->y - dy;
            content->left -= dx;
            content->top -= dy;
        }
    } else {
        layer->transform = IdentityTransformTags();
    }
    if (sourceType) {
        // Both start equal, but RetargetLayers changes only source. firstSource keeps the id the
        // layer was added with, so FindUndoLayer still finds it after the object was copied away
        // from it.
        layer->source = layer->firstSource = *source;
        layer->sourceType = sourceType;
        CountLayerSource(sourceType, *source, 1);
    }

    // Insert.
    vxLayer *after = LastLayer(bgpic);
    // Position 1 puts the layer first, and 2 up to the layer count puts it before the layer now at
    // that number. With 3 layers, position 2 links it after layer 1. Every other value, such as 0
    // or 4, appends it at the end.
    if (position == 1)
        after = nullptr;
    else if (position > 1 && position <= bgpic->layerCount)
        after = GetLayerByIndex(bgpic, position - 1);
    LinkLayer(bgpic, layer, after);
    // A layer with others above it cannot be shown by the command's plain drawing, which would
    // cover them. CommandShowsNewLayer reads this flag.
    layer->inserted = layer->next != nullptr;

    vxLayer *replaced = nullptr;
    // The new layer was linked directly before the one at that position, so the layer to replace
    // is now its next. A position past the end leaves no next, and the layer is simply added.
    if ((flags & ADDLAYER_REPLACE) && position > 0 && layer->next) {
        replaced = layer->next;
        // Buttons are moved over before the old layer goes, because RemoveLayerRecord removes
        // those still attached to it.
        for (vxBGPicButton *button = bgpic->buttons; button; button = button->next)
            if (button->kind == LAYERBUTTON && button->layer == replaced) button->layer = layer;
        if (ErrorCode code = SetContentClipRegion(state, content, replaced->base->clipRegion))
            return fail(code);
        // The data changes owner and the old pointer is cleared, otherwise FreeLayerData would
        // free it along with the replaced layer.
        layer->objectData = replaced->objectData;
        replaced->objectData = nullptr;
        layer->fixedClip = replaced->fixedClip;
        layer->inserted = 0;
        flags |= ADDLAYER_KEEP_AREA;
    }

    if (!IsIdentityMatrix(layer->transform.matrix)) {
        if (ErrorCode code = BuildLayerContent(state, layer, BUILDCONTENT_COLLECT)) return fail(code);
        // Marks even a topmost transformed layer as inserted, so that it is refreshed from its
        // built content. CommandShowsNewLayer then returns false for it.
        if (!(flags & ADDLAYER_KEEP_AREA)) layer->inserted = 1;
    } else if (ScalesCurrentPicture()) {
        // Whoever adds it, a layer shows at the scale of the display that shows it.
        int build = BUILDCONTENT_DISPLAY | BUILDCONTENT_COLLECT;
        if (flags & ADDLAYER_KEEP_AREA) build |= BUILDCONTENT_KEEP_AREA;
        if (ErrorCode code = BuildLayerContent(state, layer, build)) return fail(code);
    }

    if (replaced) {
        // The stages can share a record, so each distinct one gets its position once. The sizes
        // are not taken over and remain those of the new content.
        if (flags & ADDLAYER_KEEP_POSITIONS) {
            CopyContentPosition(replaced->base, layer->base);
            if (layer->transformed != layer->base)
                CopyContentPosition(replaced->transformed, layer->transformed);
            if (layer->display != layer->base && layer->display != layer->transformed)
                CopyContentPosition(replaced->display, layer->display);
        }
        if (flags & ADDLAYER_KEEP_FILTERS) {
            layer->filters = replaced->filters;
            layer->geometryFilters = replaced->geometryFilters;
            EnsureLayerFilterCache(state, layer, layer->base, 1);
        }
        // The draws are told of the change while both layers still exist, with the old one first
        // in the pair. After the removal below, a draw still holding the old pointer would reach
        // freed memory.
        vxLayer *pair[2] = {replaced, layer};
        NotifyAsyncDraws(ADQ_LAYERREPLACED, pair);
        // Removed without a repaint and without stopping its source, which the new layer may be
        // showing as well.
        RemoveLayerRecord(state, replaced, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }

    // A replacement is not refreshed here, and neither is a layer that the command's own drawing
    // already shows correctly.
    if (!(flags & ADDLAYER_REPLACE) && !layer->hidden && !CommandShowsNewLayer(layer))
        RefreshLayer(state, layer, 0);
    if (out) *out = layer;
    return 0;
}

bool CommandShowsNewLayer(const vxLayer *layer)
{
    // A display that scales layers shows them rebuilt at its scale, never as a command drew them.
    const DisplayObject *display = CurrentDisplay;
    if (display && display->layerScale && (display->scaleX != 1.0 || display->scaleY != 1.0)) return false;
    // The plain drawing matches the layer only when nothing lies above it, all three stages are
    // the same record, and no filter, transparency, shadow or border alters it.
    return !layer->hidden && !layer->inserted && layer->display == layer->base &&
           layer->transformed == layer->base && !AnyFilterOn(layer->filters) && !layer->transparency &&
           !layer->shadow.on && !layer->border.on;
}

namespace
{

// The head has to stay the first member: the record travels as a LayerContent pointer and is cast
// back where the image fields are needed.
ImageLayerContent *NewImageLayerContent(int sx, int sy, int x, int y, int width, int height)
{
    auto *content = static_cast<ImageLayerContent *>(MemAlloc(sizeof(ImageLayerContent), 1));
    if (!content) return nullptr;
    content->head.x = x;
    content->head.y = y;
    content->head.baseWidth = width;
    content->head.baseHeight = height;
    content->partX = sx;
    content->partY = sy;
    return content;
}

} // namespace

// When the record cannot be made, the planes are freed here, since AddLayer never receives them.
// The caller thus gives them up in every case.
ErrorCode AddImageLayer(VmState *state, int kind, const ObjectId *id, int sx, int sy, int x, int y, int width,
                        int height, const TransformTags *transform, LayerTags *tags, BitMap *bitmap,
                        BitMap *mask, BitMap *alpha, int position, int flags, vxLayer **out)
{
    ImageLayerContent *content = NewImageLayerContent(sx, sy, x, y, width, height);
    if (!content) {
        DisposePlanes(bitmap, mask, alpha);
        return ERR_MEM;
    }
    return AddLayer(state, kind, id, x, y, width, height, transform, tags, bitmap, mask, alpha,
                    &content->head, position, flags, out);
}

ErrorCode AddAnimLayer(VmState *state, const ObjectId *id, int x, int y, int width, int height,
                       const TransformTags *transform, LayerTags *tags, BitMap *bitmap, BitMap *mask,
                       BitMap *alpha, int frame, int frameCount, int delay, int position, int flags,
                       vxLayer **out)
{
    // An anim frame is used whole, so its part starts at 0, 0 and GetSourceFrameSize leaves the
    // content's own size in place.
    ImageLayerContent *content = NewImageLayerContent(0, 0, x, y, width, height);
    if (!content) {
        DisposePlanes(bitmap, mask, alpha);
        return ERR_MEM;
    }
    // Stored before AddLayer: a transform, the display's scaling or an effect is made from
    // the frame the content names.
    content->frame = frame;
    content->frameCount = frameCount;
    content->delay = delay;
    return AddLayer(state, OBJ_ANIM, id, x, y, width, height, transform, tags, bitmap, mask, alpha,
                    &content->head, position, flags, out);
}

// ---- Removing layers ----------------------------------------------------------------------------

void RemoveLayerRecord(VmState *state, vxLayer *layer, int norepaint, int *x, int *y, int *width, int *height,
                       DirtyRectArray *array, int stopVideo)
{
    BGPicRecord *bgpic = layer->owner;
    int bx = 0, by = 0, bw = 0, bh = 0;
    // The bounds are measured while the contents still exist, and only if the caller or the
    // repaint needs them.
    if (x || y || width || height || !norepaint)
        GetLayerBounds(state, layer, layer->display, &bx, &by, &bw, &bh);
    if (x) *x = bx;
    if (y) *y = by;
    if (width) *width = bw;
    if (height) *height = bh;
    if (!norepaint) {
        // Repainted without the layer, which the repaint skips while it reads NOOBJECT.
        int kind = layer->kind;
        layer->kind = OBJ_NOOBJECT;
        // With an array the area is only collected, and the caller repaints it later together with
        // others.
        if (array)
            PushDirtyRect(array, bx, by, bw, bh, 1);
        else if (bw > 0 && bh > 0)
            RefreshRect(state, bx, by, bw, bh);
        // The kind must be back before the steps below: the stop and free functions and the orphan
        // bit are looked up by it, and NOOBJECT has none of them, so the content's extra data
        // would be left behind.
        layer->kind = kind;
    }
    if (stopVideo) StopLayerSource(state, layer);
    if (bgpic) RemoveLayerButtons(state, bgpic, layer);
    // Read now, because the layer is freed before the clean-up runs. That clean-up has to come
    // last, when the count no longer includes this layer and its source can be recognised as
    // unshown.
    const int orphans = OrphanMaskOf(layer->kind);
    FreeLayerData(state, layer);
    UnlinkLayer(layer);
    CountLayerSource(layer->sourceType, layer->source, -1);
    MemFree(layer);
    if (orphans) FreeOrphanObjects(state, orphans);
}

void FreeAllLayers(VmState *state, BGPicRecord *bgpic, int freeOrphans, int removeButtons)
{
    // Takes the first layer until none is left, so no pointer to a next layer is held across calls
    // that may change the list.
    while (vxLayer *layer = FirstLayer(bgpic)) {
        EndLayerAsyncDraws(state, layer);
        if (layer->kind != OBJ_NOOBJECT) FreeLayerData(state, layer);
        StopLayerSource(state, layer);
        if (removeButtons) RemoveLayerButtons(state, bgpic, layer);
        UnlinkLayer(layer);
        CountLayerSource(layer->sourceType, layer->source, -1);
        MemFree(layer);
    }
    // One clean-up of all five kinds after the loop, when every layer of the picture has given up
    // its source.
    if (freeOrphans) FreeOrphanObjects(state, 31);
}

// Counts from the top of the list down, so n = 1 is the match nearest the end. With matches at
// positions 2, 5 and 7, n = 2 gives the layer at 5 and sets index to 5. An n below 1 finds
// nothing.
vxLayer *FindUndoLayer(const BGPicRecord *bgpic, int kind, ObjectId id, int n, int *index)
{
    int position = bgpic ? bgpic->layerCount : 0, seen = 0;
    for (vxLayer *layer = LastLayer(bgpic); layer; layer = layer->prev, position--)
        if (layer->kind == kind && layer->firstSource == id && ++seen == n) {
            if (index) *index = position;
            return layer;
        }
    return nullptr;
}

ErrorCode UndoLayer(VmState *state, int kind, ObjectId id, int n, int norepaint, int *x, int *y, int *width,
                    int *height)
{
    if (ErrorCode code = LayerOutputGuard(CurrentDisplay)) return code;
    BGPicRecord *bgpic = CurrentPicture();
    vxLayer *found = FindUndoLayer(bgpic, kind, id, n, nullptr);
    // Nothing to undo is no error, and the position and size variables are left untouched.
    if (!found) return 0;
    if (IsLayerAsyncDrawn(found)) return ERR_REMADLAYER;
    RemoveLayerRecord(state, found, norepaint, x, y, width, height, nullptr, 1);
    bgpic->layersChanged = 1;
    return 0;
}

// The anim, text object and video functions are called without a test, so the player must have
// filled the record before a layer of those kinds goes. Freed clip regions are purged on every
// call, whatever the bits.
void FreeOrphanObjects(VmState *state, int kinds)
{
    if (kinds & 1) FreeOrphanBrushes(state);
    if (kinds & 2) LayerContentUpcalls.freeOrphanAnims(state);
    if (kinds & 4) LayerContentUpcalls.freeOrphanTextObjects(state);
    if (kinds & 8) FreeOrphanBGPics(state);
    if (kinds & 16) LayerContentUpcalls.freeOrphanVideos(state);
    PurgeFreedClipRegions(state);
}

// ---- Content records ----------------------------------------------------------------------------

void ClearContentHead(LayerContent *content)
{
    content->ownBitMap = content->ownMask = content->ownAlpha = nullptr;
    content->drawnBitMap = content->drawnMask = content->drawnAlpha = nullptr;
    content->filteredBitMap = content->filteredMask = content->filteredAlpha = nullptr;
    content->borderBitMap = content->borderMask = content->borderAlpha = nullptr;
    content->shadowAlpha = nullptr;
    content->clipRegion = nullptr;
}

// Each content record counts as one user of its region. Failure is possible only when a new region
// is set, and then the content keeps the old one. Passing null just releases, which is why
// FreeContentBitmaps can ignore the result.
ErrorCode SetContentClipRegion(VmState *state, LayerContent *content, ClipRegion *region)
{
    ClipRegion *old = content->clipRegion;
    if (old == region) return 0;
    if (region) {
        if (!ReserveLayerSource()) return ERR_MEM;
        CountLayerSource(OBJ_CLIPREGION, ObjectId{0, region}, 1);
    }
    // The content lets go of the old region before its count drops and it is perhaps freed, so it
    // never points at a freed region.
    content->clipRegion = region;
    if (!old) return 0;
    CountLayerSource(OBJ_CLIPREGION, ObjectId{0, old}, -1);
    // A private copy goes with its content; a region the script freed goes with its last user.
    if (old->copy || (old->pendingRemoval && !LayerSourceCount(OBJ_CLIPREGION, ObjectId{0, old})))
        FreeClipRegionData(state, old);
    return 0;
}

void FreeContentBitmaps(VmState *state, LayerContent *content)
{
    DisposePlanes(content->ownBitMap, content->ownMask, content->ownAlpha);
    DisposePlanes(content->drawnBitMap, content->drawnMask, content->drawnAlpha);
    FreeLayerFilterBitmaps(content);
    FreeLayerBorderBitmaps(content);
    FreeContentShadowAlpha(content);
    SetContentClipRegion(state, content, nullptr);
}

// The kind must be the one the content was made for, since its row frees what lies behind the
// head. That happens before the record itself is freed.
void FreeLayerContent(VmState *state, int kind, LayerContent *content)
{
    if (!content) return;
    FreeContentBitmaps(state, content);
    if (auto freeData = LayerContentKindOf(kind).free) freeData(content);
    MemFree(content);
}

void FreeLayerData(VmState *state, vxLayer *layer)
{
    LayerContent *base = layer->base, *transformed = layer->transformed, *display = layer->display;
    // The layer lets go of its contents first, and the comparisons below then free each distinct
    // record once. The layer itself and the count of its source are left to the caller.
    layer->base = layer->transformed = layer->display = nullptr;
    FreeLayerContent(state, layer->kind, base);
    if (transformed != base) FreeLayerContent(state, layer->kind, transformed);
    if (display != base && display != transformed) FreeLayerContent(state, layer->kind, display);
    MemFree(layer->name);
    layer->name = nullptr;
    if (layer->objectData) FreeObjectData(state, layer->objectData);
    layer->objectData = nullptr;
}

void CopyContentPosition(const LayerContent *from, LayerContent *to)
{
    to->x = from->x;
    to->y = from->y;
    to->left = from->left;
    to->top = from->top;
    to->originX = from->originX;
    to->originY = from->originY;
}

namespace
{

// Bytes behind the head are copied as they stand, so this suits only records that own no memory
// there; otherwise both copies would free the same block.
LayerContent *CopyContentRecord(const LayerContent *content, size_t size)
{
    auto *copy = static_cast<LayerContent *>(MemAlloc(size, 0));
    if (!copy) return nullptr;
    std::memcpy(copy, content, size);
    ClearContentHead(copy);
    return copy;
}

} // namespace

LayerContent *CopyImageLayerContent(const LayerContent *content)
{
    return CopyContentRecord(content, sizeof(ImageLayerContent));
}

LayerContent *CopyPlainLayerContent(const LayerContent *content)
{
    return CopyContentRecord(content, sizeof(LayerContent));
}

// The copy function is called without a test, so every row has to fill that slot, as the row for
// kinds without content does.
LayerContent *CopyLayerContent(int kind, const LayerContent *content)
{
    return LayerContentKindOf(kind).copy(content);
}

void StopLayerSource(VmState *state, const vxLayer *layer)
{
    if (auto stop = LayerContentKindOf(layer->kind).stop) stop(state, layer->source);
}

// Leaves width and height untouched unless a base content shows a part that starts away from the
// source's corner, so the caller must set them first. The image fields are read only after
// frameSize is found, which means a row filling that slot must use ImageLayerContent records.
ErrorCode GetSourceFrameSize(vxLayer *layer, const LayerContent *content, int *width, int *height)
{
    const auto frameSize = LayerContentKindOf(layer->kind).frameSize;
    const auto *image = reinterpret_cast<const ImageLayerContent *>(content);
    if (!frameSize || content != layer->base || !(image->partX || image->partY)) return 0;
    return frameSize(layer, width, height);
}

// ---- The planes drawn ----------------------------------------------------------------------------

ErrorCode GetLayerBitMap(VmState *state, vxLayer *layer, LayerContent *content, int useFilters, int useDrawn,
                         int frame, LayerPlanes *out)
{
    *out = LayerPlanes{};
    if (layer->kind == OBJ_NOOBJECT) return ERR_WRONGUSAGE;
    // The cache has to be brought up to date before the filtered planes are tested below, or
    // missing ones would be passed over.
    if (useFilters) EnsureLayerFilterCache(state, layer, content, useDrawn);
    out->width = content->width;
    out->height = content->height;
    const bool drawn = content->drawnBitMap && useDrawn;
    // Filtered planes come first, except when drawn planes are wanted and exist and no filter
    // changes the geometry. After them come the drawn planes, then the content's own, and last
    // those of the source object.
    if (content->filteredBitMap && useFilters && !(drawn && !layer->geometryFilters)) {
        *out = LayerPlanes{content->filteredBitMap,
                           content->filteredMask,
                           content->filteredAlpha,
                           content->width,
                           content->height,
                           nullptr,
                           1};
        return 0;
    }
    if (drawn) {
        out->bitmap = content->drawnBitMap;
        out->mask = content->drawnMask;
        out->alpha = content->drawnAlpha;
        return 0;
    }
    if (content->ownBitMap) {
        out->bitmap = content->ownBitMap;
        out->mask = content->ownMask;
        out->alpha = content->ownAlpha;
        // These planes may be a whole source frame of which the content shows only a part, so the
        // size is corrected to the frame's where that applies.
        return GetSourceFrameSize(layer, content, &out->width, &out->height);
    }
    const auto planes = LayerContentKindOf(layer->kind).planes;
    return planes ? planes(state, layer, frame, out) : ERR_WRONGUSAGE;
}

// ---- Who shows an object -------------------------------------------------------------------------

namespace
{

// The key a source is counted under: clip regions by their record.
ObjectId CountedId(int sourceType, const ObjectId &id, void *record)
{
    // Regions are counted by their record with number 0, as SetContentClipRegion does, so an id
    // {5, r} is looked up as {0, r}. A record passed in takes the place of the handle.
    if (sourceType != OBJ_CLIPREGION) return id;
    return ObjectId{0, record ? record : id.handle};
}

bool Shows(const vxLayer *layer, int sourceType, const ObjectId &id)
{
    if (sourceType == OBJ_CLIPREGION) {
        const ClipRegion *region = static_cast<const ClipRegion *>(id.handle);
        // A region may hang on just one of the three stages, and stages already released are null.
        for (const LayerContent *c : {layer->base, layer->transformed, layer->display})
            if (c && c->clipRegion == region) return true;
        return false;
    }
    return layer->sourceType == sourceType && layer->source == id;
}

} // namespace

int FindLayerShowingObject(int kind, const ObjectId &id, const vxLayer *skip, BGPicRecord **bgpic,
                           vxLayer **layer)
{
    const int sourceType = LayerSourceType(kind);
    const ObjectId key = CountedId(sourceType, id, nullptr);
    int count = sourceType ? LayerSourceCount(sourceType, key) : 0;
    // Discounts the layer to be ignored: if it is the only one showing the object, 1 becomes 0 and
    // the answer is no.
    if (skip && Shows(skip, sourceType, key)) count--;
    if (count <= 0) return 0;
    // A plain yes or no comes from the counts alone. The layers are walked only when the caller
    // wants to know which one it is.
    if (!bgpic && !layer) return 1;
    ForEachRegisteredLayer([&](BGPicRecord *picture, vxLayer *l) {
        if (l == skip || !Shows(l, sourceType, key)) return false;
        if (bgpic) *bgpic = picture;
        if (layer) *layer = l;
        return true;
    });
    return 1;
}

int RetargetLayers(int kind, const ObjectId &id, void *record)
{
    const int sourceType = LayerSourceType(kind);
    if (!sourceType) return 0;
    // Nothing is changed for clip regions, since contents hold the record itself and not an id.
    // The result only tells whether any content uses it.
    if (sourceType == OBJ_CLIPREGION)
        return LayerSourceCount(sourceType, CountedId(sourceType, id, record)) > 0;
    if (!LayerSourceCount(sourceType, id)) return 0;
    // The object is from now on known by its record alone, with number 0. Layers and count must
    // change together, or later look-ups under the new id would miss these layers.
    const ObjectId to{0, record};
    ForEachRegisteredLayer([&](BGPicRecord *, vxLayer *layer) {
        if (layer->sourceType == sourceType && layer->source == id) layer->source = to;
        return false;
    });
    MoveLayerSourceCount(sourceType, id, to);
    return 1;
}

// Gives the layers a copy of their own before the caller changes the object. With no layer showing
// it, the result is 0 and copy stays null, which tells the caller that nothing was copied. If
// copying fails, the layers still refer to the old object.
ErrorCode CopyOnWriteForLayers(VmState *state, int kind, const ObjectId &id,
                               CopyForLayersFunction copyFunction, void *record, void **copy)
{
    if (copy) *copy = nullptr;
    if (!FindLayerShowingObject(kind, id)) return 0;
    void *made = nullptr;
    if (ErrorCode code = copyFunction(state, record, &made)) return code;
    RetargetLayers(kind, id, made);
    if (copy) *copy = made;
    return 0;
}
