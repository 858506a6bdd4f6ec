// The move-list registry, the entry operations that record the areas entries touch, and
// DoMove's passes over a list: layer entries, entries for layers that show an object, new
// layers, then one repaint per merged area.
#include "objects/move/move_lists.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/positions.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_operations.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "objects/move/move_object.h"
#include "objects/output/output_selection.h"
#include "text/text/text_objects.h"

#include <algorithm>

// Runs a batch of display operations so that nothing is repainted until the end. DoMoveList clears
// each entry's marks, then FirstPass, SecondPass and ThirdPass in turn take up what is still open.
// The done flag decides whether a later pass looks at an entry, and SetMoveEntryRect sets it while
// recording the touched area. The passes work on the current picture's layers, so that picture
// must exist, which DoMoveList checks first. MergeMoveAreas then joins the recorded areas before
// they are refreshed.
ObjectHeader *MoveListHead = nullptr;

namespace
{

// The free hook of MoveLists. The entries are an array inside the record, so one MemFree releases
// the whole list, but it must leave the chain first or the chain would run through freed memory.
ErrorCode UnlinkAndFree(VmState *, ObjectHeader *list)
{
    UnlinkObject(&MoveListHead, list);
    MemFree(list);
    return 0;
}

bool MeetsPicture(int x, int y, int width, int height)
{
    BGPicRecord *bgpic = CurrentPicture();
    // Empty sizes must stop here, because the inclusive corners below would put the right edge
    // left of x. At x = -10 a width of 10 ends at -1, just outside the picture.
    if (!bgpic || width <= 0 || height <= 0) return false;
    return RectsOverlap(x, y, x + width - 1, y + height - 1, 0, 0, bgpic->displayWidth - 1,
                        bgpic->displayHeight - 1);
}

bool Shows(const vxLayer *layer, int kind, const ObjectId &id)
{
    return layer->kind == kind && layer->source.id == id.id && layer->source.handle == id.handle;
}

// The layer kind whose layers an entry of the second pass works on, 0 for other entries.
int KindOfEntry(int type)
{
    switch (type) {
    case OBJ_BRUSH:
    case OBJ_HIDEBRUSH:
        return OBJ_BRUSH;
    case OBJ_TEXTOBJECT:
        return OBJ_TEXTOBJECT;
    case OBJ_NEXTFRAME:
        return OBJ_ANIM;
    default:
        return 0;
    }
}

// The index is looked up when the entry runs, not when it was added. If an earlier entry removes
// layer 2, the former layer 3 answers to index 2 for the entries after it.
ErrorCode LayerOfEntry(const MoveEntry &entry, vxLayer **layer)
{
    *layer = GetLayerByIndex(CurrentPicture(), entry.object.id);
    return *layer ? 0 : ERR_LAYERRANGE;
}

ErrorCode FirstPass(VmState *state, MoveList *list, int index)
{
    MoveEntry &entry = list->entries[index];
    vxLayer *layer = nullptr;
    switch (entry.type) {
    case OBJ_UNDO: {
        int x = 0, y = 0, w = 0, h = 0;
        // For an undo entry x carries the object type and y the level; a level of 0 is passed on
        // as 1.
        if (ErrorCode code =
                UndoLayer(state, entry.x, entry.object, entry.y ? entry.y : 1, 1, &x, &y, &w, &h))
            return code;
        SetMoveEntryRect(x, y, w, h, list, index);
        return 0;
    }
    case OBJ_REMOVELAYER: {
        if (ErrorCode code = LayerOfEntry(entry, &layer)) return code;
        if (IsLayerAsyncDrawn(layer)) return ERR_REMADLAYER;
        int x = 0, y = 0, w = 0, h = 0;
        RemoveLayerRecord(state, layer, 1, &x, &y, &w, &h, nullptr, 1);
        SetMoveEntryRect(x, y, w, h, list, index);
        return 0;
    }
    case OBJ_LAYER:
        if (ErrorCode code = LayerOfEntry(entry, &layer)) return code;
        MoveLayerForEntry(state, layer, list, index, 1);
        return 0;
    case OBJ_INSERTBRUSH: {
        BrushRecord *brush = nullptr;
        if (ErrorCode code = GetBrush(state, entry.object, &brush, 0)) return code;
        const int x = ResolvePositionX(entry.x, brush->width, 0, 0);
        const int y = ResolvePositionY(entry.y, brush->height, 0, 0);
        if (ErrorCode code = AddImageLayer(state, OBJ_BRUSH, &entry.object, 0, 0, x, y, brush->width,
                                           brush->height, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           entry.extra > 0 ? entry.extra : -1, ADDLAYER_HIDDEN, &layer))
            return code;
        // The layer was added hidden to keep it off the display; clearing the flag here lets the
        // final refresh of its area show it.
        layer->hidden = 0;
        SetMoveEntryLayerRect(state, layer, list, index);
        return 0;
    }
    case OBJ_HIDELAYER:
        if (ErrorCode code = LayerOfEntry(entry, &layer)) return code;
        SetMoveEntryLayerRect(state, layer, list, index);
        layer->hidden = 1;
        return 0;
    case OBJ_NEXTFRAME2: {
        if (ErrorCode code = LayerOfEntry(entry, &layer)) return code;
        if (layer->kind != OBJ_ANIM) return ERR_WRONGUSAGE;
        if (ErrorCode code = SetLayerPositionFrame(state, layer, KEEPPOSITION, KEEPPOSITION, entry.extra, 1))
            return code;
        // SetLayerPositionFrame replaces the layer record, so the old pointer is stale and the
        // layer is fetched again by its index.
        if (ErrorCode code = LayerOfEntry(entry, &layer)) return code;
        // Visibility is not applied, because extra holds a frame number here: frame 1 would
        // otherwise be taken as hidden = 1.
        MoveLayerForEntry(state, layer, list, index, 0);
        return 0;
    }
    default:
        // Not an operation of this pass: the entry stays open for SecondPass and ThirdPass.
        entry.done = 0;
        return 0;
    }
}

// An entry is done at the first layer that shows its object, so further layers with the same
// object stay as they are. Two entries for the same object both act on that first layer, in list
// order.
ErrorCode SecondPass(VmState *state, MoveList *list)
{
    int position = 1;
    for (vxLayer *layer = FirstLayer(CurrentPicture()); layer; layer = layer->next, position++)
        for (int i = 0; i < list->count; i++) {
            MoveEntry &entry = list->entries[i];
            if (entry.done || !KindOfEntry(entry.type) ||
                !Shows(layer, KindOfEntry(entry.type), entry.object))
                continue;
            if (entry.type == OBJ_HIDEBRUSH) {
                SetMoveEntryLayerRect(state, layer, list, i);
                layer->hidden = 1;
            } else if (entry.type == OBJ_NEXTFRAME) {
                if (ErrorCode code =
                        SetLayerPositionFrame(state, layer, KEEPPOSITION, KEEPPOSITION, entry.extra, 1))
                    return code;
                // The record was replaced, and both the inner loop and the step to layer->next
                // need the live one. position counts from 1 along with the walk, so it finds the
                // replacement.
                layer = GetLayerByIndex(CurrentPicture(), position);
                if (!layer) return ERR_LAYERRANGE;
                MoveLayerForEntry(state, layer, list, i, 0);
            } else {
                MoveLayerForEntry(state, layer, list, i, 0);
            }
        }
    return 0;
}

// Entries still open here found no layer showing their object. Each gets a layer of its own, so
// two entries for one unshown brush add two layers, unlike in SecondPass.
ErrorCode ThirdPass(VmState *state, MoveList *list)
{
    for (int i = 0; i < list->count; i++) {
        MoveEntry &entry = list->entries[i];
        if (entry.done) continue;
        ErrorCode code = 0;
        if (entry.type == OBJ_TEXTOBJECT) {
            TextObject *object = nullptr;
            if ((code = FindTextObject(state, entry.object, 0, &object))) return code;
            const int x = ResolvePositionX(entry.x, object->width, 0, 0) + object->xOffset;
            const int y = ResolvePositionY(entry.y, object->height, 0, 0) + object->yOffset;
            code = AddTextObjectLayer(state, entry.object, x, y, object->width, object->height, nullptr,
                                      nullptr, -1, ADDLAYER_HIDDEN);
        } else if (entry.type == OBJ_NEXTFRAME) {
            // The new layer counts as showing frame 0 of the anim's own frames; a missing
            // anim is reported by the draw below.
            int count = 0, delay = 0;
            LayerContentUpcalls.animFrameInfo(entry.object, 0, &count, &delay);
            const int frame = count > 0 ? NextFrameIndex(entry.extra, 0, count) : 0;
            if (frame < 0) return ERR_ANIMFRAME;
            code = DisplayImageObject(state, {.kind = OBJ_ANIM,
                                              .id = entry.object,
                                              .frame = frame,
                                              .x = entry.x,
                                              .y = entry.y,
                                              .withLayers = 1,
                                              .flags = DISPLAYIMAGE_HIDDEN});
        } else if (entry.type == OBJ_BRUSH) {
            BrushRecord *brush = nullptr;
            if ((code = GetBrush(state, entry.object, &brush, 0))) return code;
            const int x = ResolvePositionX(entry.x, brush->width, 0, 0);
            const int y = ResolvePositionY(entry.y, brush->height, 0, 0);
            code = AddImageLayer(state, OBJ_BRUSH, &entry.object, 0, 0, x, y, brush->width, brush->height,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, -1, ADDLAYER_HIDDEN, nullptr);
        } else {
            // Reached by a HIDEBRUSH entry whose brush no layer shows, and by types that no pass
            // handles.
            return ERR_WRONGUSAGE;
        }
        // Must come before LastLayer: after a failed add, the last layer would be an older one,
        // which would be unhidden and recorded for this entry.
        if (code) return code;
        // Made hidden so that only the merged areas repaint.
        vxLayer *made = LastLayer(CurrentPicture());
        made->hidden = 0;
        SetMoveEntryLayerRect(state, made, list, i);
    }
    return 0;
}

} // namespace

const ObjectKind<MoveList> MoveLists{&MoveListHead, {.notFound = ERR_FINDMOVE, .free = UnlinkAndFree}};

void FreeAllMoveLists(VmState *state)
{
    MoveLists.FreeAll(state);
}

// Stores inclusive corners, not clipped to the picture: x = 10 with width 5 gives x1 = 10 and x2 =
// 14. Outside the picture no area is set, yet done still is, or a later pass would handle the
// entry again.
void SetMoveEntryRect(int x, int y, int width, int height, MoveList *list, int index)
{
    MoveEntry &entry = list->entries[index];
    if (MeetsPicture(x, y, width, height)) {
        entry.hasArea = 1;
        entry.x1 = x;
        entry.y1 = y;
        entry.x2 = x + width - 1;
        entry.y2 = y + height - 1;
    }
    entry.done = 1;
}

void SetMoveEntryLayerRect(VmState *state, vxLayer *layer, MoveList *list, int index)
{
    int x = 0, y = 0, w = 0, h = 0;
    GetLayerBounds(state, layer, layer->display, &x, &y, &w, &h);
    SetMoveEntryRect(x, y, w, h, list, index);
}

void MoveLayerForEntry(VmState *state, vxLayer *layer, MoveList *list, int index, int applyVisibility)
{
    MoveEntry &entry = list->entries[index];
    int ox = 0, oy = 0, ow = 0, oh = 0;
    // The old bounds have to be read before UpdateLayerArea moves the layer.
    GetLayerBounds(state, layer, layer->display, &ox, &oy, &ow, &oh);
    const int x = ResolvePositionX(entry.x, layer->base->baseWidth, 0, layer->anchorX);
    const int y = ResolvePositionY(entry.y, layer->base->baseHeight, 0, layer->anchorY);
    UpdateLayerArea(state, layer, nullptr, x, y, 1, 0, nullptr);
    int nx = 0, ny = 0, nw = 0, nh = 0;
    GetLayerBounds(state, layer, layer->display, &nx, &ny, &nw, &nh);
    // With applyVisibility, an extra other than 0 or 1 leaves the hidden flag as it was.
    if (!applyVisibility)
        layer->hidden = 0;
    else if (entry.extra == 0 || entry.extra == 1)
        layer->hidden = entry.extra;
    // A visible layer needs both places redrawn: moved from x 0..9 to 20..29, it records 0..29. If
    // it is now hidden or off the picture, only the place it left matters.
    if (MeetsPicture(nx, ny, nw, nh) && !layer->hidden) {
        UnionRect(&nx, &ny, &nw, &nh, ox, oy, ow, oh);
        SetMoveEntryRect(nx, ny, nw, nh, list, index);
    } else {
        SetMoveEntryRect(ox, oy, ow, oh, list, index);
    }
}

// A grown area can reach one it missed before, hence the repeated rounds. With equal rows and
// columns 0..9, 20..29 and 5..25, the first round joins the third into the first, giving 0..25,
// and the second round takes in 20..29. Each join clears one hasArea, so the loop ends.
int MergeMoveAreas(MoveList *list)
{
    bool merged = true;
    while (merged) {
        merged = false;
        for (int i = 0; i < list->count; i++) {
            MoveEntry &a = list->entries[i];
            if (!a.hasArea) continue;
            for (int j = i + 1; j < list->count; j++) {
                MoveEntry &b = list->entries[j];
                if (!b.hasArea || !RectsOverlap(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2)) continue;
                a.x1 = std::min(a.x1, b.x1);
                a.y1 = std::min(a.y1, b.y1);
                a.x2 = std::max(a.x2, b.x2);
                a.y2 = std::max(a.y2, b.y2);
                b.hasArea = 0;
                merged = true;
            }
        }
    }
    int left = 0;
    for (int i = 0; i < list->count; i++)
        left += list->entries[i].hasArea != 0;
    return left;
}

ErrorCode DoMoveList(VmState *state, MoveList *list)
{
    BGPicRecord *bgpic = CurrentPicture();
    if (!bgpic) return ERR_NOLAYERS;
    bgpic->layersChanged = 1;
    // Marks from an earlier run must go: an old done would make the later passes skip the entry,
    // and SetMoveEntryRect never clears hasArea.
    for (int i = 0; i < list->count; i++) {
        list->entries[i].done = 0;
        list->entries[i].hasArea = 0;
    }
    // Removals and insertions by index are finished for the whole list before SecondPass starts
    // walking the layers.
    for (int i = 0; i < list->count; i++)
        if (ErrorCode code = FirstPass(state, list, i)) return code;
    if (ErrorCode code = SecondPass(state, list)) return code;
    if (ErrorCode code = ThirdPass(state, list)) return code;
    MergeMoveAreas(list);
    for (int i = 0; i < list->count; i++) {
        const MoveEntry &entry = list->entries[i];
        // The corners are inclusive, so 1 is added to get sizes back: 0..29 is 30 wide. Entries
        // merged into another have lost hasArea and are skipped.
        if (entry.hasArea)
            RefreshRect(state, entry.x1, entry.y1, entry.x2 - entry.x1 + 1, entry.y2 - entry.y1 + 1);
    }
    return 0;
}
