// The read side of the layer style: GetLayerStyle answers every style key of a layer in one
// table (the keys SetLayerStyle takes); SetLayerShadow and SetLayerBorder change those two
// effects directly.
#include "objects/layer/filter_list.h"
#include "objects/layer/layer_style_keys.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/clip_regions.h"
#include "kernel/args/args.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_repaint.h"
#include "text/draw/shape_renderer.h"
#include "text/font/font_engine.h"
#include "text/path/path_render.h"
#include "text/path/paths.h"
#include "text/text/text_layout.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

// Scripts get the number 1 or 0, not a Lua boolean. Any nonzero switch becomes 1: a shadow turned
// on with 5 reads back as 1. In Lua the number 0 counts as true in a condition, so a script has to
// compare the value.
void SetBool(VmState *state, const char *key, bool value)
{
    SetTableInt(state, key, value ? 1 : 0);
}

// A list at indexes 0 .. count - 1 under the key of the table on the stack top.
template <class Value> void SetList(VmState *state, const char *key, int count, Value value)
{
    // The key goes on the stack before the new table, so at the end lua_settable finds the value
    // on top, the key below it and the outer table at -3. It pops key and value, which leaves the
    // outer table on top for the caller's next key. With a count of 0 the key still gets an empty
    // table.
    lua_pushstring(state, key);
    lua_newtable(state);
    for (int i = 0; i < count; i++) {
        lua_pushnumber(state, value(i));
        VmRawSetIndex(state, -2, i);
    }
    lua_settable(state, -3);
}

// Lists the enabled filter slots in slot order, not by priority; the priority is only reported as
// a key of each entry.
void PushFilters(VmState *state, const FilterList &filters)
{
    lua_pushstring(state, "filters");
    lua_newtable(state);
    // Counts the entries written, apart from the slot number, so the list has no gaps: with only
    // slots 2 and 5 enabled, they become entries 0 and 1.
    int index = 0;
    for (int slot = 0; slot < FILTER_SLOTS; slot++) {
        const FilterSlot &s = filters.slots[slot];
        if (!s.enabled) continue;
        lua_newtable(state);
        SetTableString(state, "name", FilterSpecOf(slot).name);
        SetTableInt(state, "priority", s.priority);
        // Five is the most arguments a filter may report here. FilterSlotArguments fills the array
        // and returns how many entries count, so a filter with more arguments needs a larger
        // array.
        double args[5];
        const int count = FilterSlotArguments(s, slot, args);
        // SetList leaves this filter's own table on the stack top, where the next line takes it to
        // store it in the list below.
        SetList(state, "args", count, [&](int i) { return args[i]; });
        VmRawSetIndex(state, -2, index++);
    }
    lua_settable(state, -3);
}

void PushTransform(VmState *state, const vxLayer *layer)
{
    const TransformTags &t = layer->transform;
    SetTableInt(state, "width", t.width);
    SetTableInt(state, "height", t.height);
    SetTableNumber(state, "rotate", t.rotate);
    SetTableNumber(state, "scalex", t.scaleX);
    SetTableNumber(state, "scaley", t.scaleY);
    SetTableNumber(state, "anchorx", layer->anchorX);
    SetTableNumber(state, "anchory", layer->anchorY);
    SetTableInt(state, "smoothscale", t.smoothScale);
    // Without a transform of its own the layer reports the identity matrix, so "transform" always
    // holds four numbers in the order xx, xy, yx, yy: 1, 0, 0, 1 in that case.
    const TransformMatrix m = t.transform ? t.tagMatrix : TransformMatrix{1, 0, 0, 1};
    const double quad[4] = {m.xx, m.xy, m.yx, m.yy};
    SetList(state, "transform", 4, [&](int i) { return quad[i]; });
}

void PushEffects(VmState *state, const vxLayer *layer)
{
    SetTableInt(state, "transparency", layer->transparency);
    // Tint has no field of its own on the layer: it is one of the filter slots, with the colour in
    // ints[0] and the level in ints[1]. A disabled slot reports level 0, but its colour is still
    // written. An enabled tint also appears in the "filters" list.
    const FilterSlot &tint = layer->filters.slots[FILTER_TINT];
    SetTableInt(state, "tint", tint.enabled ? tint.ints[1] : 0);
    SetTableUInt(state, "tintcolor", static_cast<uint32_t>(tint.ints[0]));
    SetTableInt(state, "hidden", layer->hidden);
    // The object id is rebuilt from the region's header; a layer without a clip region answers the
    // plain number -1 under the same key.
    const ClipRegion *clip = layer->base->clipRegion;
    if (clip)
        SetTableObjectId(state, "clipregion", ObjectId{clip->header.id, clip->header.handle});
    else
        SetTableInt(state, "clipregion", -1);
    const ShadowTags &shadow = layer->shadow;
    SetBool(state, "shadow", shadow.on);
    // The shadow's details are given only while it is on, so a script must test "shadow" before it
    // reads them. The border keys below are written in either state.
    if (shadow.on) {
        SetTableUInt(state, "shadowcolor", shadow.colour);
        SetTableInt(state, "shadowdir", shadow.direction);
        SetTableInt(state, "shadowsize", shadow.size);
        SetTableNumber(state, "shadowradius", shadow.radius);
        SetTableNumber(state, "shadowsigma", shadow.sigma);
    }
    const BorderTags &border = layer->border;
    SetBool(state, "border", border.on);
    SetTableUInt(state, "bordercolor", border.colour);
    SetTableInt(state, "bordersize", border.size);
    // The one border size goes out under three keys and the colour under two, since outline and
    // edge have no separate values here. A change to one of these keys must be made to its twins.
    SetTableInt(state, "outlinethickness", border.size);
    SetTableInt(state, "edgesize", border.size);
    SetTableUInt(state, "edgecolor", border.colour);
    PushFilters(state, layer->filters);
}

void PushShapeKeys(VmState *state, int kind, const ShapeSpec &spec)
{
    SetTableUInt(state, "color", spec.colour);
    PushFillStyleKeys(state, &spec.style);
    switch (kind) {
    case OBJ_BOX: {
        SetTableInt(state, "sizex", spec.width);
        SetTableInt(state, "sizey", spec.height);
        const int32_t *c = spec.corners;
        // Four equal corners are reported as one "roundlevel", otherwise each corner has its own
        // key, never both forms: 10, 10, 10, 10 gives roundlevel 10, while 10, 10, 0, 10 gives
        // cornera to cornerd.
        if (c[0] == c[1] && c[1] == c[2] && c[2] == c[3]) {
            SetTableInt(state, "roundlevel", c[0]);
        } else {
            const char *keys[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
            for (int i = 0; i < 4; i++)
                SetTableInt(state, keys[i], c[i]);
        }
        break;
    }
    case OBJ_CIRCLE:
        SetTableInt(state, "radius", spec.radiusX);
        break;
    // An arc is an ellipse with angles and a direction: it writes those and then falls into the
    // ellipse case for its two radii, so the order of these two cases matters.
    case OBJ_ARC:
        SetTableInt(state, "startangle", spec.startAngle);
        SetTableInt(state, "endangle", spec.endAngle);
        SetTableInt(state, "clockwise", spec.clockwise);
        [[fallthrough]];
    case OBJ_ELLIPSE:
        SetTableInt(state, "radiusa", spec.radiusX);
        SetTableInt(state, "radiusb", spec.radiusY);
        break;
    case OBJ_LINE:
        SetTableInt(state, "thickness", spec.thickness);
        SetTableInt(state, "x1", spec.lineX1);
        SetTableInt(state, "y1", spec.lineY1);
        SetTableInt(state, "x2", spec.lineX2);
        SetTableInt(state, "y2", spec.lineY2);
        break;
    case OBJ_POLYGON:
        // The points are flattened to x, y pairs: three points give six entries, and entry 5 is
        // points[2].y. "numvertices" counts points, not entries.
        SetList(state, "vertices", spec.pointCount * 2,
                [&](int i) { return i % 2 ? spec.points[i / 2].y : spec.points[i / 2].x; });
        SetTableInt(state, "numvertices", spec.pointCount);
        break;
    default:
        break;
    }
}

// The layer's kind alone decides which record the content pointer is cast to, so kind and content
// must always agree. A new kind with its own record needs a case here before its fields can be
// read.
void PushKindKeys(VmState *state, const vxLayer *layer)
{
    const int kind = layer->kind;
    const LayerContent *base = layer->base;
    switch (kind) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART:
    case OBJ_BGPICPART:
    case OBJ_VIDEO: {
        const auto *image = reinterpret_cast<const ImageLayerContent *>(base);
        SetTableObjectId(state, "id", layer->source);
        SetTableInt(state, "partx", image->partX);
        SetTableInt(state, "party", image->partY);
        // The part's size comes from the common content record, while its position comes from the
        // image record.
        SetTableInt(state, "partwidth", base->baseWidth);
        SetTableInt(state, "partheight", base->baseHeight);
        return;
    }
    case OBJ_ANIM:
        // Frames are stored from 0 and reported from 1: stored frame 0 reads as 1.
        SetTableInt(state, "frame", reinterpret_cast<const ImageLayerContent *>(base)->frame + 1);
        SetTableObjectId(state, "id", layer->source);
        return;
    case OBJ_TEXTOBJECT:
        SetTableObjectId(state, "id", layer->source);
        return;
    case OBJ_TEXTOUT:
    case OBJ_PRINT: {
        const auto *text = reinterpret_cast<const TextRecord *>(base);
        SetTableUInt(state, "color", text->style.colour);
        SetTableInt(state, "fontstyle", text->style.style);
        SetTableInt(state, "align", text->alignment);
        SetTableInt(state, "leftmargin", text->leftMargin);
        SetTableInt(state, "rightmargin", text->wrap);
        // A text record may have no font; size 0 and an empty name then stand in for it.
        SetTableInt(state, "fontsize", text->style.font ? text->style.font->size : 0);
        SetTableInt(state, "encoding", text->encoding);
        SetTableString(state, "text", text->text ? text->text : "");
        SetTableString(state, "font", text->style.font ? text->style.font->name : "");
        return;
    }
    case OBJ_VECTORPATH: {
        const auto *path = reinterpret_cast<const PathLayerContent *>(base);
        // A shape drawn as a path has no path a script could name again.
        if (path->path.id || path->path.handle) SetTableObjectId(state, "id", path->path);
        SetTableUInt(state, "color", path->colour);
        PushFillStyleKeys(state, &path->style.draw);
        SetTableInt(state, "linejoin", path->style.lineJoin);
        SetTableInt(state, "linecap", path->style.lineCap);
        SetTableInt(state, "fillrule", path->style.fillRule);
        SetTableNumber(state, "dashoffset", path->style.dashOffset);
        SetTableNumber(state, "miterlimit", path->style.miterLimit);
        // A path without an engine and one with the built-in engine both answer "default"; only
        // another engine is reported by its name.
        SetTableString(state, "vectorengine",
                       path->engine && !IsBuiltinVectorEngine(path->engine) ? VectorEngineName(path->engine)
                                                                            : "default");
        SetList(state, "dashes", path->style.dashCount, [&](int i) { return path->style.dashes[i]; });
        return;
    }
    default:
        // This test protects the cast: a kind that is neither listed above nor a shape adds no
        // keys and keeps just the common ones.
        if (IsShapeLayerKind(kind))
            PushShapeKeys(state, kind, reinterpret_cast<const ShapeLayerContent *>(base)->spec);
        return;
    }
}

int GetLayerStyleCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const DisplayObject *display = CurrentDisplay;
    // Every error return comes before the result table is created, so a refused call leaves no
    // half-filled table on the stack.
    if (!display || !display->layersOn) return ERR_NOLAYERS;
    // Drawing into a brush, mask or alpha channel: the layers of the shown picture.
    const int output = display->outputType;
    BGPicRecord *bgpic = output == OUTPUT_BRUSH || output == OUTPUT_MASK || output == OUTPUT_ALPHA
                             ? display->bgpic
                             : CurrentPicture();
    vxLayer *layer = nullptr;
    if (ErrorCode code = GetLayerArgOfBGPic(state, 1, bgpic, &layer)) return code;
    lua_newtable(state);
    SetTableInt(state, "type", layer->kind);
    SetTableInt(state, "x", layer->base->x);
    SetTableInt(state, "y", layer->base->y);
    // Each of these helpers writes into the table on the stack top and must leave it there for the
    // next one.
    PushTransform(state, layer);
    PushEffects(state, layer);
    SetTableString(state, "group", "");
    SetTableString(state, "name", layer->name ? layer->name : "");
    // The index is looked up in the same picture the layer was found in, which may not be the
    // current one.
    SetTableInt(state, "z", GetLayerIndex(bgpic, layer));
    PushKindKeys(state, layer);
    return 1;
}

// Optional arguments: absent beyond the top of the stack. Colours wrap from 2^31 up.
uint32_t OptColour(VmState *state, int index, uint32_t fallback)
{
    // The fallback passes through a signed integer and back with its bits unchanged: 0x80000000
    // becomes -2147483648 and returns as 0x80000000.
    return static_cast<uint32_t>(VmOptInt(state, index, static_cast<int32_t>(fallback)));
}

// Repaints where the layer was and, when effect is switched on, where it is now; change
// runs between the two measures.
template <class Change> void ChangeLayerEffect(VmState *state, vxLayer *layer, bool on, Change change)
{
    if (BGPicRecord *owner = layer->owner) owner->layersChanged = 1;
    int x = 0, y = 0, w = 0, h = 0;
    // The old area must be measured before the change; afterwards the place the old effect covered
    // could no longer be found, and its remains would stay on screen.
    GetLayerBounds(state, layer, layer->display, &x, &y, &w, &h);
    change();
    if (on) {
        int nx = 0, ny = 0, nw = 0, nh = 0;
        GetLayerBounds(state, layer, layer->display, &nx, &ny, &nw, &nh);
        // The union is written back into x, y, w and h: an old area at 10, 10 of 100 by 50 and a
        // new one at 8, 8 of 104 by 54 give 8, 8, 104, 54.
        UnionRect(&x, &y, &w, &h, nx, ny, nw, nh);
    }
    RefreshRect(state, x, y, w, h);
}

int SetLayerShadowCommand(VmState *state)
{
    CheckArgs(state, 2, 7, 0, 0);
    ShadowTags shadow{};
    shadow.on = VmCheckInt(state, 2);
    shadow.colour = OptColour(state, 3, 0x80000000u);
    shadow.radius = VmOptFiniteNumber(state, 4, 5);
    shadow.size = lua_gettop(state) >= 5 ? GetOptIntArg(state, 5, nullptr) : 4;
    shadow.direction = lua_gettop(state) >= 6 ? GetOptIntArg(state, 6, nullptr) : 3;
    // The default sigma follows the radius, so the radius has to be read first: the default radius
    // 5 gives about 1.67.
    shadow.sigma = VmOptFiniteNumber(state, 7, shadow.radius / 3);
    // The ranges are checked even when the shadow is being switched off, and before the layer is
    // looked up.
    if (shadow.size < 0 || shadow.radius < 1 || shadow.sigma <= 0) return ERR_WRONGUSAGE;
    if (ErrorCode code = LayerOutputGuard(CurrentDisplay)) return code;
    vxLayer *layer = nullptr;
    if (ErrorCode code = GetLayerArgOfBGPic(state, 1, CurrentPicture(), &layer)) return code;
    // Off to off has nothing to repaint. On to on goes ahead, because colour, size or the other
    // settings may differ.
    if (!layer->shadow.on && !shadow.on) return 0;
    ChangeLayerEffect(state, layer, shadow.on, [&] {
        // The cached shadow belongs to the old settings, so it is released before they are
        // replaced.
        FreeLayerShadowCache(layer);
        // Switching off clears only the switch and keeps the other settings. Switching on replaces
        // them all, with defaults for the arguments left out, so the kept values do not return
        // through this command.
        if (shadow.on)
            layer->shadow = shadow;
        else
            layer->shadow.on = 0;
    });
    return 0;
}

int SetLayerBorderCommand(VmState *state)
{
    CheckArgs(state, 2, 4, 0, 0);
    BorderTags border{};
    border.on = VmCheckInt(state, 2);
    border.colour = OptColour(state, 3, 0);
    border.size = lua_gettop(state) >= 4 ? GetOptIntArg(state, 4, nullptr) : 2;
    // A size below 1 is refused even when the border is being switched off; leaving the argument
    // out gives 2.
    if (border.size < 1) return ERR_WRONGUSAGE;
    if (ErrorCode code = LayerOutputGuard(CurrentDisplay)) return code;
    vxLayer *layer = nullptr;
    if (ErrorCode code = GetLayerArgOfBGPic(state, 1, CurrentPicture(), &layer)) return code;
    if (!layer->border.on && !border.on) return 0;
    ChangeLayerEffect(state, layer, border.on, [&] {
        FreeLayerBorderCache(layer);
        // The shadow cache goes as well, so that no shadow made for the layer with its former
        // border is kept.
        FreeLayerShadowCache(layer);
        // Switching off keeps size and colour, and GetLayerStyle goes on reporting them.
        if (border.on)
            layer->border = border;
        else
            layer->border.on = 0;
    });
    return 0;
}

// The pair of nulls closes the table, so new commands go above it.
const CommandTableEntry kLayerStyleQueryCommands[] = {
    {"GetLayerStyle", GetLayerStyleCommand},
    {"SetLayerShadow", SetLayerShadowCommand},
    {"SetLayerBorder", SetLayerBorderCommand},
    {nullptr, nullptr},
};

} // namespace

// Shapes and paths both come through here, so a key added here appears for both. Gradient and
// texture keys are written whatever the fill style is, so their presence does not mean they are in
// use.
void PushFillStyleKeys(VmState *state, const DrawStyle *style)
{
    SetTableInt(state, "formstyle", style->formStyle);
    SetTableInt(state, "fillstyle", style->fillStyle);
    SetTableInt(state, "gradientstyle", style->gradient.type);
    SetTableInt(state, "gradientangle", style->gradient.angle);
    SetTableUInt(state, "gradientstartcolor", style->gradient.startColour);
    SetTableUInt(state, "gradientendcolor", style->gradient.endColour);
    SetTableObjectId(state, "texturebrush", style->textureBrush);
    SetTableInt(state, "texturex", style->textureX);
    SetTableInt(state, "texturey", style->textureY);
}

// The command functions are local to this source, so scripts can reach them only after this call
// has registered them.
void RegisterLayerStyleQueryCommands(VmState *state)
{
    RegisterGlobalCommands(state, kLayerStyleQueryCommands, "layers");
}
