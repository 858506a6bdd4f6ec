// The order of a picture's layers: exchanging two, moving one to a position, and the
// rectangles that a layer command collects and repaints once at its end.
#include "objects/layer/layer_operations.h"

#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_engine.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/positions.h"
#include "kernel/registry/object_types.h"
#include "media/video/video_objects.h"
#include "objects/brush/brush.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_repaint.h"
#include "objects/output/output_selection.h"
#include "text/text/text_objects.h"

namespace
{

// Room of the library's array; a command that touches more layers marks it full, which
// repaints the whole picture.
constexpr int kLayerRefreshCapacity = 1024;

DirtyRectArray LayerRefreshRects = {nullptr, 0, 0};

// Whether the rectangle lies wholly outside the picture.
bool OutsidePicture(const BGPicRecord *bgpic, int x, int y, int width, int height)
{
    return width <= 0 || height <= 0 || x >= bgpic->displayWidth || y >= bgpic->displayHeight ||
           int64_t{x} + width <= 0 || int64_t{y} + height <= 0;
}

} // namespace

// The array is made by the first command that collects, so that opening the library costs
// nothing.
ErrorCode InitLayerRefreshRects()
{
    LayerRefreshRects.count = 0;
    return 0;
}

void FreeLayerRefreshRects()
{
    MemFree(LayerRefreshRects.entries);
    LayerRefreshRects = {nullptr, 0, 0};
}

DirtyRectArray *LayerRefreshArray(VmState *)
{
    DisplayObject *display = CurrentDisplay;
    if (display && display->outputType == OUTPUT_BGPIC) return &display->dirtyRects;
    // Without room the caller repaints each area at once.
    if (!LayerRefreshRects.entries && ResetDirtyRectArray(&LayerRefreshRects, kLayerRefreshCapacity))
        return nullptr;
    LayerRefreshRects.count = 0;
    return &LayerRefreshRects;
}

void RefreshLayerRefreshArray(VmState *state, DirtyRectArray *array)
{
    // The display's own array is painted when its selection ends.
    if (array != &LayerRefreshRects) return;
    MergeDirtyRects(array);
    RefreshRects(state, array);
    array->count = 0;
}

ErrorCode SwapLayerRecords(VmState *state, int index1, int index2)
{
    BGPicRecord *bgpic = CurrentPicture();
    if (index1 == index2) return ERR_WRONGUSAGE;
    vxLayer *a = GetLayerByIndex(bgpic, index1), *b = GetLayerByIndex(bgpic, index2);
    if (!a || !b) return ERR_LAYERRANGE;
    if (b->prev == a) {
        UnlinkLayer(a);
        LinkLayer(bgpic, a, b);
    } else if (a->prev == b) {
        UnlinkLayer(b);
        LinkLayer(bgpic, b, a);
    } else {
        vxLayer *belowA = a->prev, *belowB = b->prev;
        UnlinkLayer(a);
        LinkLayer(bgpic, a, belowB);
        UnlinkLayer(b);
        LinkLayer(bgpic, b, belowA);
    }
    bgpic->layersChanged = 1;

    int x1 = 0, y1 = 0, w1 = 0, h1 = 0, x2 = 0, y2 = 0, w2 = 0, h2 = 0;
    GetLayerBounds(state, a, a->display, &x1, &y1, &w1, &h1);
    GetLayerBounds(state, b, b->display, &x2, &y2, &w2, &h2);
    const bool outside1 = OutsidePicture(bgpic, x1, y1, w1, h1),
               outside2 = OutsidePicture(bgpic, x2, y2, w2, h2);
    if (!outside1 && !outside2) {
        UnionRect(&x1, &y1, &w1, &h1, x2, y2, w2, h2);
        RefreshRect(state, x1, y1, w1, h1);
    } else if (!outside1 || !outside2) {
        // The layer in the picture changed its place among the others: its own area shows
        // that, while a union with one far beside the picture would repaint much more.
        if (outside1) x1 = x2, y1 = y2, w1 = w2, h1 = h2;
        RefreshRect(state, x1, y1, w1, h1);
    }
    return 0;
}

bool MoveLayerToPosition(vxLayer *layer, int position)
{
    BGPicRecord *bgpic = layer->owner;
    if (!bgpic) return false;
    if (position == 1) {
        if (!layer->prev) return false;
        UnlinkLayer(layer);
        LinkLayer(bgpic, layer, nullptr);
        return true;
    }
    if (position <= 0 || position > bgpic->layerCount) {
        if (!layer->next) return false;
        UnlinkLayer(layer);
        LinkLayer(bgpic, layer, LastLayer(bgpic));
        return true;
    }
    vxLayer *target = GetLayerByIndex(bgpic, position);
    if (target == layer) return false;
    if (!target->next) {
        UnlinkLayer(layer);
        LinkLayer(bgpic, layer, LastLayer(bgpic));
        return true;
    }
    // Moving up it goes above the target; moving down it takes the target's place.
    const bool movingUp = GetLayerIndex(bgpic, layer) < position;
    vxLayer *after = movingUp ? target : target->prev;
    UnlinkLayer(layer);
    LinkLayer(bgpic, layer, after);
    return true;
}

ErrorCode InsertObjectLayer(VmState *state, int position, int kind, ObjectId id, int x, int y, int norepaint,
                            int hidden, vxLayer **out)
{
    *out = nullptr;
    if (ErrorCode code = LayerOutputGuard(CurrentDisplay)) return code;
    if (position < 0) return ERR_INVINSERT;
    BGPicRecord *bgpic = CurrentPicture();
    const int count = CountLayers(bgpic);
    if (position == 0 || position > count + 1) position = count + 1;
    const int flags = ADDLAYER_KEEP_AREA | (hidden ? ADDLAYER_HIDDEN : 0);
    switch (kind) {
    case OBJ_BRUSH: {
        BrushRecord *brush = nullptr;
        if (ErrorCode code = GetBrush(state, id, &brush, 0)) return code;
        x = ResolvePositionX(x, brush->width, 0, 0);
        y = ResolvePositionY(y, brush->height, 0, 0);
        vxLayer *made = nullptr;
        if (ErrorCode code =
                AddImageLayer(state, OBJ_BRUSH, &id, 0, 0, x, y, brush->width, brush->height, nullptr,
                              nullptr, nullptr, nullptr, nullptr, position, flags, &made))
            return code;
        break;
    }
    case OBJ_TEXTOBJECT: {
        TextObject *object = nullptr;
        if (ErrorCode code = FindTextObject(state, id, 0, &object)) return code;
        x = ResolvePositionX(x, object->width, 0, 0);
        y = ResolvePositionY(y, object->height, 0, 0);
        LayerTags tags = DefaultLayerTags;
        tags.name[0] = 0;
        tags.hidden = hidden;
        tags.insertPosition = position;
        TransformTags transform = IdentityTransformTags();
        if (ErrorCode code = DrawTextObject(state, object, x, y, &transform, &tags, position, 0)) return code;
        break;
    }
    case OBJ_ANIM: {
        // The anim's lookup (live anims only) with the size the position is resolved against;
        // a disk anim lends its first frame for it from its one-frame cache.
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        int width = 0, height = 0;
        if (ErrorCode code =
                LayerContentUpcalls.animFramePlanes(id, 0, 0, &bitmap, &mask, &alpha, &width, &height))
            return code;
        LayerTags tags = DefaultLayerTags;
        tags.name[0] = 0;
        tags.hidden = hidden;
        tags.insertPosition = position;
        TransformTags transform = IdentityTransformTags();
        x = ResolvePositionX(x, width, 0, 0);
        y = ResolvePositionY(y, height, 0, 0);
        if (ErrorCode code = DisplayImageObject(state, {.kind = OBJ_ANIM,
                                                        .id = id,
                                                        .x = x,
                                                        .y = y,
                                                        .width = width,
                                                        .height = height,
                                                        .withLayers = 1,
                                                        .tags = &transform,
                                                        .layerTags = &tags,
                                                        .flags = flags,
                                                        .position = position}))
            return code;
        break;
    }
    case OBJ_VIDEO: {
        // The first frame goes on top unpainted, then to its place; the command checks that the
        // applet knows video layers.
        if (ErrorCode code = DisplayVideoFrameCore(state, id, x, y, 0, -1, 0, flags)) return code;
        vxLayer *made = LastLayer(bgpic);
        if (made && position <= count && MoveLayerToPosition(made, position)) bgpic->layersChanged = 1;
        break;
    }
    default:
        return ERR_WRONGUSAGE;
    }
    vxLayer *layer = GetLayerByIndex(bgpic, position);
    if (!layer) return ERR_LAYERRANGE;
    if (!norepaint && !hidden) RefreshLayer(state, layer, 0);
    *out = layer;
    return 0;
}
