// The layers library: its set-up and free, and the commands that switch layers on and off,
// show, hide, remove, stack, query, collide, dump, insert, create and select layers.
#include "objects/layer/layers_library.h"

#include "objects/layer/layer_engine.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "kernel/args/args.h"
#include "kernel/process/console.h"
#include "kernel/process/process.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_types.h"
#include "media/media_layers.h"
#include "objects/brush/brush.h"
#include "objects/image_objects.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_operations.h"
#include "objects/layer/layer_repaint.h"
#include "objects/output/output_commands.h"
#include "objects/output/output_selection.h"
#include "objects/sprite/on_screen.h"
#include "objects/sprite/sprites.h"
#include "text/text/text_commands.h"
#include "text/text/text_layout.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace
{

// Commands here return either the number of results they pushed, as this does, or an error code,
// so a plain 0 means success without results. That is why this can stand directly in a return
// statement.
int PushNumber(VmState *state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

// An explicit nil counts as not given, so a script can skip a middle argument: ShowLayer(1, nil,
// 50) keeps x and sets only y.
bool Given(VmState *state, int index)
{
    return lua_gettop(state) >= index && lua_type(state, index) != VM_TNIL;
}

// The guard, then the layer argument n names.
ErrorCode GuardedLayerArg(VmState *state, int n, vxLayer **layer)
{
    *layer = nullptr;
    // The guard runs before the argument is looked at, so a display that fails it gives its own
    // error code rather than the error raised for an unknown name.
    if (ErrorCode code = LayerOutputGuard(CurrentDisplay)) return code;
    return GetLayerArgOfBGPic(state, n, CurrentPicture(), layer);
}

// A coordinate of ShowLayer: KEEPPOSITION and the relative band pass through, anything else
// is a position resolved against the layer's size and anchor.
int ShowCoordinate(int value, int size, double anchor, bool vertical)
{
    // These values must not be resolved here, because UpdateLayerArea receives them unchanged and
    // works out the position itself.
    if (value >= 95001 && value <= 104999) return value;
    return vertical ? ResolvePositionY(value, size, 0, anchor) : ResolvePositionX(value, size, 0, anchor);
}

// Moves the layer (flags as UpdateLayerArea's) and paints its old and new places once.
void MoveAndPaint(VmState *state, vxLayer *layer, int x, int y, int flags)
{
    // UpdateLayerArea gathers the touched rectangles in the array and the refresh afterwards
    // paints them together. The array may be null, in which case there is nothing to flush.
    // Callers must have set the layer's other state, such as its hidden flag, before this.
    DirtyRectArray *array = LayerRefreshArray(state);
    UpdateLayerArea(state, layer, nullptr, x, y, 0, flags, array);
    if (array) RefreshLayerRefreshArray(state, array);
    layer->owner->layersChanged = 1;
}

int EnableLayersCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    return EnableDisplayLayers(state, CurrentDisplay);
}

int DisableLayersCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    return DisableDisplayLayers(state, CurrentDisplay);
}

// Puts the layer at the given position and makes it visible. The arguments are read first but
// resolved only after the layer is found, since the position depends on that layer's size and
// anchor.
int ShowLayerCommand(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    int x = Given(state, 2) ? VmCheckInt(state, 2) : KEEPPOSITION;
    int y = Given(state, 3) ? VmCheckInt(state, 3) : KEEPPOSITION;
    vxLayer *layer = nullptr;
    if (ErrorCode code = GuardedLayerArg(state, 1, &layer)) return code;
    // The untransformed base size is used here, not the size the layer has after scaling or other
    // transformation.
    x = ShowCoordinate(x, layer->base->baseWidth, layer->anchorX, false);
    y = ShowCoordinate(y, layer->base->baseHeight, layer->anchorY, true);
    // The flag is cleared before the move so that the repaint already counts the layer as visible.
    layer->hidden = 0;
    MoveAndPaint(state, layer, x, y, 0);
    return 0;
}

int HideLayerCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    vxLayer *layer = nullptr;
    if (ErrorCode code = GuardedLayerArg(state, 1, &layer)) return code;
    // The flag is set before the repaint, so the area is drawn without the layer. KEEPPOSITION for
    // both axes leaves its place as it was for a later ShowLayer.
    layer->hidden = 1;
    MoveAndPaint(state, layer, KEEPPOSITION, KEEPPOSITION, 0);
    return 0;
}

int TranslateLayerCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    const int dx = VmCheckInt(state, 2), dy = VmCheckInt(state, 3);
    vxLayer *layer = nullptr;
    if (ErrorCode code = GuardedLayerArg(state, 1, &layer)) return code;
    // The relative flags make UpdateLayerArea take dx and dy as distances, so unlike in ShowLayer
    // they skip ShowCoordinate, which would read some values as special positions. The hidden flag
    // is left alone.
    MoveAndPaint(state, layer, dx, dy, UPDATEAREA_RELATIVE_X | UPDATEAREA_RELATIVE_Y);
    return 0;
}

int RemoveLayerCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    vxLayer *layer = nullptr;
    if (ErrorCode code = GuardedLayerArg(state, 1, &layer)) return code;
    // The refusal comes before anything changes, so a layer an asynchronous draw still uses stays
    // whole in the list.
    if (IsLayerAsyncDrawn(layer)) return ERR_REMADLAYER;
    // The owner is fetched now because the layer must not be touched once its record is removed,
    // and the picture still has to be marked as changed.
    BGPicRecord *bgpic = layer->owner;
    DirtyRectArray *array = LayerRefreshArray(state);
    RemoveLayerRecord(state, layer, 0, nullptr, nullptr, nullptr, nullptr, array, 1);
    if (array) RefreshLayerRefreshArray(state, array);
    bgpic->layersChanged = 1;
    return 0;
}

// FreeLayers and RemoveLayers: keep shows the layers' look in the display's background
// copy before they go.
ErrorCode FreeAllLayersOfDisplay(VmState *state, int keep)
{
    DisplayObject *display = CurrentDisplay;
    if (ErrorCode code = LayerOutputGuard(display)) return code;
    BGPicRecord *bgpic = CurrentPicture();
    // All layers are checked before the first is freed: a single one in asynchronous use refuses
    // the whole command and leaves the picture as it was.
    for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next)
        if (IsLayerAsyncDrawn(layer)) return ERR_REMADLAYER;
    const bool selected = display->outputType == OUTPUT_BGPIC;
    const bool shown = bgpic == display->bgpic;
    // With a background picture selected as output, the look can be kept only if that picture is
    // the one on display, as the display's bitmaps belong to the shown picture.
    if (selected && keep && !shown) return ERR_WRONGUSAGE;
    bgpic->layersChanged = 1;
    const int width = bgpic->displayWidth, height = bgpic->displayHeight;
    BitMap *composition = display->compositionBitMap, *background = display->backgroundBitMap;
    if (keep) {
        // The order matters: the picture is drawn with its layers into the composition bitmap and
        // copied to the background copy while the layers still exist. Freeing them first would
        // lose the look that is to be kept.
        if (shown && composition) {
            Redraw(state, display, bgpic, composition, 0, 0, width, height, 0, 0);
            if (background) CopyBitMapRect(composition, 0, 0, background, 0, 0, width, height);
        }
        FreeAllLayers(state, bgpic, 1, 1);
        return 0;
    }
    FreeAllLayers(state, bgpic, 1, 1);
    // While a picture is the selected output nothing is drawn now. If it is the shown one, its
    // whole area is marked dirty for a later repaint; otherwise the display is not affected.
    if (selected) {
        if (shown) AddDirtyRect(&display->dirtyRects, 0, 0, width, height);
        return 0;
    }
    if (!composition) return 0;
    // Here the layers are already gone, so the composition is rebuilt without them. The background
    // copy is then brought up to date by hand, and last the full area is redrawn on the display.
    Redraw(state, display, bgpic, composition, 0, 0, width, height, 0, REDRAW_NO_BACKGROUND_COPY);
    if (background) CopyBitMapRect(composition, 0, 0, background, 0, 0, width, height);
    RedrawArea(state, 0, 0, width, height, REDRAW_NO_BACKGROUND_COPY);
    return 0;
}

int FreeLayersCommand(VmState *state)
{
    CheckArgs(state, 0, 1, 0, 0);
    // FreeLayers keeps the look by default and drops it when given 0, which makes it the same as
    // RemoveLayers.
    const int keep = Given(state, 1) ? VmCheckInt(state, 1) : 1;
    return FreeAllLayersOfDisplay(state, keep);
}

int RemoveLayersCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    return FreeAllLayersOfDisplay(state, 0);
}

int SwapLayersCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    vxLayer *a = nullptr, *b = nullptr;
    if (ErrorCode code = GuardedLayerArg(state, 1, &a)) return code;
    // The guard has already passed for the first layer, so the second is looked up directly.
    if (ErrorCode code = GetLayerArgOfBGPic(state, 2, CurrentPicture(), &b)) return code;
    BGPicRecord *bgpic = CurrentPicture();
    // SwapLayerRecords takes 1-based positions rather than records, hence the way back from layer
    // to index, which also works for layers given by name.
    return SwapLayerRecords(state, GetLayerIndex(bgpic, a), GetLayerIndex(bgpic, b));
}

int SetLayerZPosCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    vxLayer *layer = nullptr;
    if (ErrorCode code = GuardedLayerArg(state, 1, &layer)) return code;
    BGPicRecord *bgpic = CurrentPicture();
    // A number is the position itself (beyond the top means the top); a name the position
    // of that layer.
    int position = 0;
    // The type is tested with lua_type, so a string of digits such as "3" is taken as a layer name
    // and not as position 3.
    if (lua_type(state, 2) == VM_TNUMBER) {
        position = VmCheckInt(state, 2);
    } else {
        vxLayer *target = nullptr;
        if (ErrorCode code = GetLayerArgOfBGPic(state, 2, bgpic, &target)) return code;
        position = GetLayerIndex(bgpic, target);
    }
    // Asking for the place the layer already has is an error, not a silent success: with the layer
    // at 2, position 2 is refused. Zero is let through, and LayerToEnd uses the same value to mean
    // the top.
    if (position < 0 || position == GetLayerIndex(bgpic, layer)) return ERR_WRONGUSAGE;
    // The picture is marked and the layer repainted only when the move reports a change.
    if (MoveLayerToPosition(layer, position)) {
        bgpic->layersChanged = 1;
        RefreshLayer(state, layer, 0);
    }
    return 0;
}

// LayerToFront (top) and LayerToBack (bottom).
int LayerToEnd(VmState *state, bool front)
{
    // The second argument chooses between two ways. With layers A B C D from the bottom up,
    // bringing B to the front by swapping gives A D C B, while moving gives A C D B and keeps the
    // order of the others. Swapping is the default.
    CheckArgs(state, 1, 2, 0, 0);
    const int swap = Given(state, 2) ? VmCheckInt(state, 2) : 1;
    vxLayer *layer = nullptr;
    if (ErrorCode code = GuardedLayerArg(state, 1, &layer)) return code;
    BGPicRecord *bgpic = CurrentPicture();
    const int index = GetLayerIndex(bgpic, layer), end = front ? bgpic->layerCount : 1;
    // A layer already at the end has nothing to swap with, so the command succeeds without a
    // repaint.
    if (swap) return index == end ? 0 : SwapLayerRecords(state, index, end);
    // Position 0 stands for the top and 1 for the bottom.
    if (MoveLayerToPosition(layer, front ? 0 : 1)) {
        bgpic->layersChanged = 1;
        RefreshLayer(state, layer, 0);
    }
    return 0;
}

int LayerToFrontCommand(VmState *state)
{
    return LayerToEnd(state, true);
}

int LayerToBackCommand(VmState *state)
{
    return LayerToEnd(state, false);
}

int LayerExistsCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *name = GetStringArg(state, 1, nullptr, 0, nullptr);
    if (ErrorCode code = LayerOutputGuard(CurrentDisplay)) return code;
    // The lookup gives a 1-based index or 0 when the name is unknown, so the comparison pushes 1
    // or 0. Unlike the commands that go through GetLayerArgOfBGPic, an unknown name raises no
    // error here.
    return PushNumber(state, FindLayerIndexByName(CurrentPicture(), name) != 0);
}

int SetLayerNameCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const int number = VmCheckInt(state, 1);
    const char *name = luaL_checklstring(state, 2, nullptr);
    if (ErrorCode code = LayerOutputGuard(CurrentDisplay)) return code;
    BGPicRecord *bgpic = CurrentPicture();
    // 0 or less names the top layer.
    vxLayer *layer = number <= 0 ? LastLayer(bgpic) : GetLayerByIndex(bgpic, number);
    // Reached for a number beyond the last layer, and also for 0 or less when the picture has no
    // layers.
    if (!layer) return ERR_LAYERRANGE;
    return AssignLayerName(bgpic, layer, name);
}

// Finds the topmost layer whose displayed rectangle contains the point and returns its index and
// name. Only rectangles are compared; masks, alpha channels and clip regions play no part.
int GetLayerAtPosCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    int x = VmCheckInt(state, 1), y = VmCheckInt(state, 2);
    DisplayObject *display = CurrentDisplay;
    if (ErrorCode code = LayerOutputGuard(display)) return code;
    // Script coordinates are brought to the scaled pixels of the layers' display content: x 200
    // with scaleX 0.5 becomes 100.
    if (display->layerScale && DisplayHasScaledSize(display)) {
        x = TruncProduct(x, display->scaleX);
        y = TruncProduct(y, display->scaleY);
    }
    BGPicRecord *bgpic = CurrentPicture();
    // The walk goes from the top layer down, so the index starts at the count and falls with each
    // step: three layers are tried as 3, 2, 1. The first hit is therefore the uppermost.
    int index = CountLayers(bgpic);
    for (vxLayer *layer = LastLayer(bgpic); layer; layer = layer->prev, index--) {
        const LayerContent *c = layer->display;
        // The right and bottom edges are exclusive: left 10 with width 5 covers 10 to 14. The sums
        // are made in 64 bits so that a large position plus a size can't wrap round.
        if (int64_t{x} >= c->left && int64_t{x} < int64_t{c->left} + c->width && int64_t{y} >= c->top &&
            int64_t{y} < int64_t{c->top} + c->height) {
            lua_pushnumber(state, index);
            lua_pushstring(state, GetLayerName(layer));
            return 2;
        }
    }
    // No hit still gives two results, 0 and an empty name, so scripts can always take both values.
    lua_pushnumber(state, 0);
    lua_pushstring(state, "");
    return 2;
}

// ---- Collision -----------------------------------------------------------------------------------

ErrorCode BrushImage(VmState *state, int idIndex, int x, int y, CollisionImage *out)
{
    // A brush has no place of its own on the display, so the caller passes the position the script
    // gave. The planes are the brush's own and are only borrowed for the test; either can be null.
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, GetObjectIdArg(state, idIndex), &brush, OBJLOOKUP_HARDWARE_OK))
        return code;
    *out = CollisionImage{x, y, brush->width, brush->height, brush->mask, brush->alpha, 0, 0, nullptr};
    return 0;
}

// Describes a layer by its displayed content, so its box is in the same pixels as the positions
// GetLayerAtPos compares.
ErrorCode LayerImage(VmState *state, int n, CollisionImage *out)
{
    DisplayObject *display = CurrentDisplay;
    if (!display || !display->layersOn) return ERR_NOLAYERS;
    vxLayer *layer = nullptr;
    if (ErrorCode code = GetLayerArgOfBGPic(state, n, CurrentPicture(), &layer)) return code;
    LayerContent *c = layer->display;
    LayerPlanes planes{};
    if (ErrorCode code = GetLayerBitMap(state, layer, c, 1, 1, -1, &planes)) return code;
    *out = CollisionImage{c->left, c->top, c->width, c->height, planes.mask, planes.alpha, 0, 0, nullptr};
    if (ClipRegion *clip = c->clipRegion) {
        int x = 0, y = 0, w = 0, h = 0;
        // A clip region shrinks the box to the part that shows, and the two offsets tell how far
        // into the content that part begins. Content at left 100, width 50, with a clip from 120,
        // width 100, gives x 120, width 30 and offset 20. Widths and heights are held at 0 or more
        // for a clip that misses the content.
        IntersectRects(c->left, c->top, c->width, c->height, clip->x, clip->y, clip->width, clip->height, &x,
                       &y, &w, &h);
        *out = CollisionImage{
            x, y, std::max(w, 0), std::max(h, 0), planes.mask, planes.alpha, x - c->left, y - c->top, clip};
    }
    return 0;
}

ErrorCode SpriteImage(VmState *state, int idIndex, CollisionImage *out)
{
    OnScreenNode *node = nullptr;
    int index = 0;
    // The sprite must be on screen, as its box comes from the node that records where it is shown.
    // The mask and alpha are those of the frame now displayed.
    if (ErrorCode code = FindOnScreenSprite(state, GetObjectIdArg(state, idIndex), &node, &index))
        return code;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int w = 0, h = 0;
    GetSpriteFrame(node->sprite, node->frame, &bitmap, &mask, &alpha, &w, &h);
    *out = CollisionImage{node->x, node->y, node->width, node->height, mask, alpha, 0, 0, nullptr};
    return 0;
}

CollisionImage BoxImage(VmState *state, int n)
{
    // Reads four arguments from n on: x, y, width, height. The braces make the checks run in that
    // order, so the first bad argument is the one reported. A box has no planes or clip.
    return CollisionImage{VmCheckInt(state, n),
                          VmCheckInt(state, n + 1),
                          VmCheckInt(state, n + 2),
                          VmCheckInt(state, n + 3),
                          nullptr,
                          nullptr,
                          0,
                          0,
                          nullptr};
}

// The first argument picks the kinds of the two shapes and with them the layout of the rest. Two
// brushes, for example, take id, x, y at 2 to 4 and again at 5 to 7. Apart from plain boxes, each
// pair is turned into two CollisionImage records and handed to MaskCollision.
int CollisionCommand(VmState *state)
{
    CheckArgs(state, 3, 0, 0, 0);
    const int type = VmCheckInt(state, 1);
    CollisionImage a{}, b{};
    ErrorCode code = 0;
    switch (type) {
    case OBJ_BOX:
        a = BoxImage(state, 2), b = BoxImage(state, 6);
        // Two plain rectangles need no pixel test, so the answer is given here without
        // MaskCollision.
        return PushNumber(state, BoxesOverlap(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height));
    case OBJ_BRUSH: {
        const int x1 = VmCheckInt(state, 3), y1 = VmCheckInt(state, 4);
        const int x2 = VmCheckInt(state, 6), y2 = VmCheckInt(state, 7);
        // The second shape is looked up only if the first succeeded, so the first failure is the
        // code returned. The other pairs of looked-up shapes use the same form.
        if (!(code = BrushImage(state, 2, x1, y1, &a))) code = BrushImage(state, 5, x2, y2, &b);
        break;
    }
    case 46: // BRUSH_VS_BOX
        b = BoxImage(state, 5);
        code = BrushImage(state, 2, VmCheckInt(state, 3), VmCheckInt(state, 4), &a);
        break;
    case OBJ_LAYER:
        if (!(code = LayerImage(state, 2, &a))) code = LayerImage(state, 3, &b);
        break;
    case 47: { // LAYER_VS_BOX
        b = BoxImage(state, 3);
        const DisplayObject *display = CurrentDisplay;
        // The box arrives in script coordinates while the layer's content is scaled, so position
        // and size are multiplied: x 100 at scaleX 0.5 becomes 50. Without a display the factors
        // are 1.0, and LayerImage then returns the error.
        const double sx = display ? display->scaleX : 1.0, sy = display ? display->scaleY : 1.0;
        b.x = TruncProduct(b.x, sx), b.width = TruncProduct(b.width, sx);
        b.y = TruncProduct(b.y, sy), b.height = TruncProduct(b.height, sy);
        code = LayerImage(state, 2, &a);
        break;
    }
    case OBJ_SPRITE:
        if (!(code = SpriteImage(state, 2, &a))) code = SpriteImage(state, 3, &b);
        break;
    case 48: // SPRITE_VS_BOX
        b = BoxImage(state, 3);
        code = SpriteImage(state, 2, &a);
        break;
    case 58: { // SPRITE_VS_BRUSH
        const int x = VmCheckInt(state, 4), y = VmCheckInt(state, 5);
        if (!(code = SpriteImage(state, 2, &a))) code = BrushImage(state, 3, x, y, &b);
        break;
    }
    default:
        return ERR_WRONGUSAGE;
    }
    // Any failed lookup ends here, so MaskCollision only sees two filled records.
    if (code) return code;
    return PushNumber(state, MaskCollision(a, b));
}

// ---- DumpLayers -----------------------------------------------------------------------------------

const char *LayerKindName(int kind)
{
    // A kind missing from this list is still dumped, as UNKNOWN; a new layer kind needs its own
    // case to be named.
    switch (kind) {
    case OBJ_BRUSH:
        return "BRUSH";
    case OBJ_ANIM:
        return "ANIM";
    case OBJ_NOOBJECT:
        return "NOOBJECT";
    case OBJ_TEXTOBJECT:
        return "TEXTOBJECT";
    case OBJ_TEXTOUT:
        return "TEXTOUT";
    case OBJ_PRINT:
        return "PRINT";
    case OBJ_BRUSHPART:
        return "BRUSHPART";
    case OBJ_BGPICPART:
        return "BGPICPART";
    case OBJ_BOX:
        return "BOX";
    case OBJ_CIRCLE:
        return "CIRCLE";
    case OBJ_ELLIPSE:
        return "ELLIPSE";
    case OBJ_LINE:
        return "LINE";
    case OBJ_POLYGON:
        return "POLYGON";
    case OBJ_ARC:
        return "ARC";
    case OBJ_VECTORPATH:
        return "VECTORPATH";
    case OBJ_VIDEO:
        return "VIDEO";
    default:
        return "UNKNOWN";
    }
}

int DumpLayersCommand(VmState *state)
{
    CheckArgs(state, 0, 1, 0, 0);
    // Selects which stage of a layer's content is printed: 1 the transformed one, 2 the displayed
    // one, any other value the base.
    const int mode = Given(state, 1) ? VmCheckInt(state, 1) : 0;
    if (ErrorCode code = LayerOutputGuard(CurrentDisplay)) return code;
    BGPicRecord *bgpic = CurrentPicture();
    ConsolePrintf("LAYER SYSTEM INFO - BGPIC: %d (%p)\nsizeof(vxLayer): %d\nLayers: %d\n", bgpic->header.id,
                  bgpic->header.handle, static_cast<int>(sizeof(vxLayer)), CountLayers(bgpic));
    int index = 1;
    for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next, index++) {
        const LayerContent *c = mode == 1 ? layer->transformed : mode == 2 ? layer->display : layer->base;
        // The number in brackets after X and Y is the content's left and top edge; after Width and
        // Height it is the content's actual size, printed beside the base size.
        ConsolePrintf(
            "(%d) %s #%d (%p / \"%s\") - X: %d (%d) - Y: %d (%d) - Width: %d (%d) - Height: %d (%d) - "
            "Visible: %d\n",
            index, LayerKindName(layer->kind), layer->source.id, layer->source.handle, GetLayerName(layer),
            c->x, c->left, c->y, c->top, c->baseWidth, c->width, c->baseHeight, c->height,
            layer->hidden ? 0 : 1);
    }
    return 0;
}

// ---- Undo and InsertLayer ---------------------------------------------------------------------------

int UndoCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    const int kind = VmCheckInt(state, 1);
    const ObjectId id = Given(state, 2) ? GetObjectIdArg(state, 2) : ObjectId{0, nullptr};
    int level = Given(state, 3) ? VmCheckInt(state, 3) : 1;
    const int flags = Given(state, 4) ? VmCheckInt(state, 4) : 0;
    // Zero and negative levels are treated as one step back.
    if (level < 1) level = 1;
    // Only the lowest bit of the flags is passed on; other bits are ignored.
    return UndoLayer(state, kind, id, level, flags & 1, nullptr, nullptr, nullptr, nullptr);
}

int InsertLayerCommand(VmState *state)
{
    CheckArgs(state, 5, 6, 0, 0);
    const int position = VmCheckInt(state, 1), kind = VmCheckInt(state, 2);
    const ObjectId id = GetObjectIdArg(state, 3);
    const int x = VmCheckInt(state, 4), y = VmCheckInt(state, 5);
    // Video layers came with version 6 applets.
    if (kind == OBJ_VIDEO && !CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    // InsertObjectLayer hands the new layer back through this pointer; the command has no use for
    // it, as scripts reach layers by index or name.
    vxLayer *layer = nullptr;
    return InsertObjectLayer(state, position, kind, id, x, y, 0, 0, &layer);
}

// ---- GetAttribute of layers -------------------------------------------------------------------------

bool IsTextLayerKind(int kind)
{
    return kind == OBJ_TEXTOUT || kind == OBJ_PRINT;
}

// What GetAttribute asks of a layer: the display content is what the window shows, the
// transformed content ("raw") the layer in picture pixels.
int AnswerLayer(VmState *state, void *object, int attribute, int parameter)
{
    auto *layer = static_cast<vxLayer *>(object);
    const LayerContent *shown = layer->display, *raw = layer->transformed;
    // This view of the base content is valid only for image kinds. It is made for every layer but
    // read only after the kind has been checked below.
    const auto *image = reinterpret_cast<const ImageLayerContent *>(layer->base);
    switch (attribute) {
    case ATTRWIDTH:
        return PushNumber(state, shown->width);
    case ATTRHEIGHT:
        return PushNumber(state, shown->height);
    case ATTRXPOS:
        return PushNumber(state, shown->left);
    case ATTRYPOS:
        return PushNumber(state, shown->top);
    case ATTRRAWWIDTH:
        return PushNumber(state, raw->width);
    case ATTRRAWHEIGHT:
        return PushNumber(state, raw->height);
    case ATTRRAWXPOS:
        return PushNumber(state, raw->left);
    case ATTRRAWYPOS:
        return PushNumber(state, raw->top);
    case ATTRLAYERS:
        // The count, like the z position below, comes from the layer's own picture and not from
        // the current one.
        return PushNumber(state, CountLayers(layer->owner));
    case ATTRTYPE:
        return PushNumber(state, layer->kind);
    case ATTRVISIBLE:
        return PushNumber(state, layer->hidden ? 0 : 1);
    case ATTRZPOS:
        return PushNumber(state, GetLayerIndex(layer->owner, layer));
    case ATTRLAYERID:
        lua_pushstring(state, GetLayerName(layer));
        return 1;
    case ATTRGROUP:
        lua_pushstring(state, layer->group);
        return 1;
    case ATTRID:
        return PushObjectId(state, layer->source);
    case ATTRNUMFRAMES:
    case ATTRCURFRAME:
    case ATTRFRAMEDELAY:
        // These three read fields that only anim layers fill, so the kind must be tested before
        // image is used.
        if (layer->kind != OBJ_ANIM) return ERR_NOANMLAYER;
        // Frames are stored from 0 but scripts count from 1, so stored frame 0 is answered as 1.
        return PushNumber(state, attribute == ATTRNUMFRAMES  ? image->frameCount
                                 : attribute == ATTRCURFRAME ? image->frame + 1
                                                             : image->delay);
    case ATTRDURATION:
    case ATTRPOSITION:
    case ATTRFORMAT:
    case ATTRCANSEEK:
    case ATTRPLAYING:
    case ATTRPAUSED:
        // Video values are not held in the layer; they are asked from the media side through the
        // id of the layer's source.
        if (layer->kind != OBJ_VIDEO) return ERR_BADLAYERTYPE;
        return AnswerVideoLayerAttribute(state, layer->source, attribute);
    case ATTRTEXT:
        // The base content may be read as a TextRecord only for the text kinds, so this test has
        // to come before the cast pointer is used.
        if (!IsTextLayerKind(layer->kind)) return ERR_NOTXTLAYER;
        lua_pushstring(state, reinterpret_cast<const TextRecord *>(layer->base)->text);
        return 1;
    default:
        // Font attributes are recognised by range, so their constants must stay contiguous between
        // these two ends, and an attribute added inside the range is sent to PushFontAttribute.
        if (attribute >= ATTRFONTASCENDER && attribute <= ATTRFONTAA) {
            if (!IsTextLayerKind(layer->kind)) return ERR_NOTXTLAYER;
            return PushFontAttribute(state, reinterpret_cast<const TextRecord *>(layer->base)->style.font,
                                     attribute);
        }
        return ERR_UNKNOWNATTR;
    }
}

// Layers are found by the command itself (a name or an index); this only marks the kind.
ErrorCode FindLayerAttr(ObjectId, void **object)
{
    *object = nullptr;
    return ERR_WRONGUSAGE;
}

// ---- CreateLayer and SelectLayer -------------------------------------------------------------------

void FreeFramePlanes(BitMap **bitmaps, BitMap **masks, BitMap **alphas, int frames)
{
    // The arrays themselves may be null, for a plane kind not asked for or a failed allocation.
    // The planes are disposed of before the arrays, which hold the only pointers to them.
    for (int i = 0; i < frames; i++) {
        if (bitmaps) DisposeBitMap(bitmaps[i]);
        if (masks) DisposeMask(masks[i]);
        if (alphas) DisposeAlphaChannel(alphas[i]);
    }
    MemFree(bitmaps);
    MemFree(masks);
    MemFree(alphas);
}

// An anim of frames of one colour, each with a mask or alpha plane when asked, shown as a
// layer that alone keeps it; everything made is freed on failure.
ErrorCode CreateAnimLayer(VmState *state, int x, int y, int width, int height, int frames, uint32_t colour,
                          int mask, int alpha, int clear)
{
    // Checked before any allocation, so this return has nothing to free.
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    const size_t bytes = sizeof(BitMap *) * static_cast<size_t>(frames);
    auto *bitmaps = static_cast<BitMap **>(MemAlloc(bytes, 1));
    // A null array here can mean either not wanted or out of memory; the check below tells them
    // apart by looking at mask and alpha again.
    auto *masks = mask ? static_cast<BitMap **>(MemAlloc(bytes, 1)) : nullptr;
    auto *alphas = alpha ? static_cast<BitMap **>(MemAlloc(bytes, 1)) : nullptr;
    ErrorCode code = !bitmaps || (mask && !masks) || (alpha && !alphas) ? ERR_MEM : 0;
    // The loop also stops on an error set in its body, so a failed mask or alpha plane ends it
    // before the next frame is begun.
    for (int i = 0; i < frames && !code; i++) {
        if (!(bitmaps[i] = NewBitMap(width, height, 0, nullptr))) {
            code = ERR_BITMAP;
            break;
        }
        FillBitMapRect(bitmaps[i], 0, 0, width, height, colour);
        if (mask) {
            // Without clear the plane is filled as fully visible, so the frames show in their
            // colour; with clear that fill is left out. The alpha plane below works the same way.
            if (!(masks[i] = NewMask(bitmaps[i], width, height, 1, nullptr, 0)))
                code = ERR_ALLOCMASK;
            else if (!clear)
                FillMaskRect(masks[i], 0, 0, width, height, MASKVISIBLE);
        }
        if (alpha) {
            if (!(alphas[i] = NewAlphaChannel(width, height, 1, nullptr, 0)))
                code = ERR_ALLOCALPHA;
            else if (!clear)
                FillAlphaRect(alphas[i], 0, 0, width, height, 0xFF);
        }
    }
    AnimRecord *anim = nullptr;
    ObjectId id{0, state}; // a handle asks for an automatic id
    if (!code) code = NewAnimRecord(&id, width, height, bitmaps, masks, alphas, frames, &anim);
    // Until the record exists this function owns the arrays and planes and must free them. After
    // NewAnimRecord succeeds they belong to the anim and must not be freed here.
    if (code) {
        FreeFramePlanes(bitmaps, masks, alphas, frames);
        return code;
    }
    // The stack height is saved and restored so that values left by the display call are not taken
    // for results of the command.
    const int top = lua_gettop(state);
    code = ShowDetachedAnimLayer(state, anim, x, y, 1, lua_type(state, 5) == VM_TTABLE ? 5 : 0);
    lua_settop(state, top);
    return code;
}

int CreateLayerCommand(VmState *state)
{
    CheckArgs(state, 4, 5, 0, 0);
    const int x = VmCheckInt(state, 1), y = VmCheckInt(state, 2);
    const int width = VmCheckInt(state, 3), height = VmCheckInt(state, 4);
    int alpha = 0, mask = 0, clear = 0, frames = 0;
    uint32_t colour = 0;
    // The defaults above stand when there is no table: one brush of colour 0 without mask or alpha
    // channel.
    if (lua_type(state, 5) == VM_TTABLE) {
        GetTableIntField(state, 5, "alphachannel", &alpha, nullptr);
        GetTableIntField(state, 5, "mask", &mask, nullptr);
        GetTableIntField(state, 5, "clear", &clear, nullptr);
        GetTableIntField(state, 5, "frames", &frames, nullptr);
        GetTableUIntField(state, 5, "color", &colour, nullptr);
    }
    if (ErrorCode code = LayerOutputGuard(CurrentDisplay)) return code;
    // A layer can have a mask or an alpha channel but not both. CreateAnimLayer relies on this
    // check, as it doesn't repeat it.
    if (frames < 0 || (mask && alpha)) return ERR_WRONGUSAGE;
    // A positive frame count makes an anim layer, even for a single frame; 0 goes on to make a
    // brush layer.
    if (frames > 0) return CreateAnimLayer(state, x, y, width, height, frames, colour, mask, alpha, clear);
    ObjectId id{0, state}; // a handle asks for an automatic id
    BrushRecord *brush = nullptr;
    if (ErrorCode code =
            NewBrush(&id, width, height, colour, mask, alpha, clear, 0, 0, 0, CurrentDisplay, &brush))
        return code;
    const int top = lua_gettop(state);
    ErrorCode code = DisplayBrushCore(state, id, x, y, lua_type(state, 5) == VM_TTABLE ? 5 : 0);
    lua_settop(state, top);
    // If the brush can't be shown it is freed again by the id NewBrush filled in, so a failed
    // command leaves no brush behind.
    if (code) {
        FreeBrushById(state, id);
        return code;
    }
    // Marked only after the layer has been made, as the failure path above still frees the brush
    // as an ordinary one.
    brush->detached = 1;
    return 0;
}

int SelectLayerCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    const int mode = Given(state, 2) ? VmCheckInt(state, 2) : 0;
    const int frame = Given(state, 3) ? GetRangedIntArg(state, 3) : 0;
    const int combine = Given(state, 4) ? VmCheckInt(state, 4) : 0;
    vxLayer *layer = nullptr;
    if (ErrorCode code = GuardedLayerArg(state, 1, &layer)) return code;
    // SelectOutput knows a layer by its position, so a layer given by name is turned into its
    // 1-based index and passed in the number part of the ObjectId, with no handle.
    const int index = GetLayerIndex(CurrentPicture(), layer);
    return SelectOutput(state, OBJ_LAYER, ObjectId{index, nullptr}, OUTPUT_BRUSH, frame, mode, combine);
}

// The entry of two nulls ends the table and must stay last.
const CommandTableEntry kLayerCommands[] = {
    {"Collision", CollisionCommand},
    {"CreateLayer", CreateLayerCommand},
    {"DisableLayers", DisableLayersCommand},
    {"DumpLayers", DumpLayersCommand},
    {"EnableLayers", EnableLayersCommand},
    {"FreeLayers", FreeLayersCommand},
    {"GetLayerAtPos", GetLayerAtPosCommand},
    {"HideLayer", HideLayerCommand},
    {"InsertLayer", InsertLayerCommand},
    {"LayerExists", LayerExistsCommand},
    {"LayerToBack", LayerToBackCommand},
    {"LayerToFront", LayerToFrontCommand},
    {"RemoveLayer", RemoveLayerCommand},
    {"RemoveLayers", RemoveLayersCommand},
    {"SetLayerName", SetLayerNameCommand},
    {"SetLayerZPos", SetLayerZPosCommand},
    {"SelectLayer", SelectLayerCommand},
    {"ShowLayer", ShowLayerCommand},
    {"SwapLayers", SwapLayersCommand},
    {"TranslateLayer", TranslateLayerCommand},
    {"Undo", UndoCommand},
    {nullptr, nullptr},
};

} // namespace

ErrorCode InitLayersLibrary(VmState *state)
{
    RegisterGlobalCommands(state, kLayerCommands, "layers");
    RegisterAttributeKind(ATTRKIND_LAYER, AttributeKind{FindLayerAttr, AnswerLayer, 0});
    RegisterLayerStyleCommands(state);
    RegisterLayerMoveCommands(state);
    // The refresh rectangles are the only step here whose failure is reported; its code becomes
    // the result of the whole set-up.
    return InitLayerRefreshRects();
}

// The counterpart of InitLayersLibrary: it releases the move lists, the style scratch data and the
// refresh rectangles. It doesn't free the layers themselves.
void FreeLayersLibrary(VmState *state)
{
    FreeAllMoveLists(state);
    FreeLayerStyleScratch();
    FreeLayerRefreshRects();
}
