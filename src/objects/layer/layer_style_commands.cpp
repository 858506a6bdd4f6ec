// The layer style setter: SetLayerStyleCore reads layer/table pairs into a working copy of
// each layer, sorts the keys into content, position, transform, effects and clip changes and
// does the cheapest update that covers them; SetLayerStyle and the one-purpose commands
// (anchor, transform, rotate, scale, tint, transparency, filters) hand it their tables.
#include "objects/layer/layer_style.h"
#include "objects/layer/layer_style_keys.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "common/text_encoding.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/draw_tags_commands.h"
#include "gfx/graphics/positions.h"
#include "gfx/transform/matrix.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_types.h"
#include "media/media_layers.h"
#include "objects/bgpic/bgpic.h"
#include "objects/bgpic/bgpic_create_commands.h"
#include "objects/brush/brush.h"
#include "objects/image_objects.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_operations.h"
#include "objects/layer/layer_repaint.h"
#include "text/draw/draw_commands.h"
#include "text/draw/shape_renderer.h"
#include "text/font/font_engine.h"
#include "text/path/path_render.h"
#include "text/path/paths.h"
#include "text/text/text_layout.h"
#include "text/text_layers.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// One bit for each sort of work a table can ask for. The key readers only set bits;
// ApplyLayerStyle picks the path from them at the end. CHANGE_CONTENT outranks the rest, because a
// rebuilt layer takes its new position, transform and effects along.
enum : unsigned {
    CHANGE_CONTENT = 0x1,
    CHANGE_POSITION = 0x2,
    CHANGE_TRANSFORM = 0x4,
    CHANGE_EFFECTS = 0x8,
    CHANGE_CLIP = 0x10,
};

// The working content of the layer being read: a copy of its base record (or a new record of
// the kind it changes to). It lives until the next layer or the end of the call, so that a
// key that raises leaves nothing behind for long.
LayerContent *WorkContent = nullptr;
// The kind WorkContent was made for. FreeLayerContent needs it to know the record's type, and the
// layer's own kind will not do, since a "type" key makes the two differ.
int WorkContentKind = 0;

// Clearing the pointer after the free makes a second call harmless. That matters because this runs
// before each layer, again when the call ends, and through FreeLayerStyleScratch.
void FreeStyleScratch()
{
    if (WorkContent) FreeLayerContent(nullptr, WorkContentKind, WorkContent);
    WorkContent = nullptr;
    WorkContentKind = 0;
}

bool IsTextKind(int kind)
{
    return kind == OBJ_TEXTOUT || kind == OBJ_PRINT;
}

// The record type behind each kind, for NewKindContent. The readers cast the same LayerContent
// pointer to these types, so a kind must get the size of the record its reader writes to.
size_t ContentSize(int kind)
{
    if (IsTextKind(kind)) return sizeof(TextRecord);
    if (IsShapeLayerKind(kind)) return sizeof(ShapeLayerContent);
    if (kind == OBJ_VECTORPATH) return sizeof(PathLayerContent);
    if (IsImageLayerKind(kind)) return sizeof(ImageLayerContent);
    return sizeof(LayerContent);
}

// Everything a table changes on one layer before it is applied.
struct StyleWork {
    vxLayer layer; // the working copy; its content pointers are the working content
    // The kind before a "type" key. Comparing it with layer.kind tells the readers whether the
    // content is a copy of the old record or a new one that still needs its required keys.
    int oldKind;
    unsigned changes;
    // A filter key was present, which does not mean that the list differs. ApplyLayerStyle
    // compares the lists before it drops any cache.
    bool filtersGiven;
    // Position keys.
    bool xGiven, yGiven, translateX, translateY;
    // Distances when the matching translate flag is set, otherwise coordinates. Both start as
    // KEEPPOSITION, so an axis without a key stays where it is.
    int x, y;
    // Set when a given anchor differs from the current one. Giving the same anchor again counts as
    // a position change but does not set this.
    bool anchorChanged;
    // A print layer got "cursorx" or "cursory". The cursor then decides the place, so position
    // keys in the same table are refused.
    bool cursorGiven;
    // New end points came with the table, so RebuildLayer must not shift them along with the
    // position a second time.
    bool lineEndsGiven;
    bool positionFromContent; // the kind keys put the position (lines, polygons)
};

// ---- Kind keys ----------------------------------------------------------------------------------

int Field(VmState *state, int t, const char *key, int *out)
{
    // Returns nonzero when the key is there. Callers pass record fields directly as out and count
    // on a missing key leaving the old value in place.
    return GetTableIntField(state, t, key, out, nullptr);
}

// A "required" key is missing: only when the kind was changed by "type".
ErrorCode Missing(const StyleWork &work, bool present)
{
    // For example, a box turned into a circle without "radius" fails here, while a circle that
    // gets just a new colour passes, because its old radius is still in the working copy.
    return !present && work.oldKind != work.layer.kind ? ERR_MISSINGPARAMTR : 0;
}

// The id names what the layer shows already (an unchanged kind): nothing to do.
bool SameSource(const StyleWork &work, const ObjectId &id)
{
    // The kind test comes first because a "type" key clears the source. Without it a cleared id
    // could be taken for a match.
    return work.oldKind == work.layer.kind && id.id == work.layer.source.id &&
           id.handle == work.layer.source.handle;
}

// Handles "id", then "frame" for animations or the part rectangle for the other image kinds. The
// source goes first, since frame numbers and the whole-image test below refer to the new source
// when one is given.
ErrorCode ReadImageKeys(VmState *state, int t, StyleWork &work)
{
    auto *image = reinterpret_cast<ImageLayerContent *>(WorkContent);
    const int kind = work.layer.kind;
    ObjectId id{};
    // A video layer does not take another source through "id", so the key is not even looked up
    // for it.
    const bool idGiven = kind != OBJ_VIDEO && GetTableObjectIdField(state, t, "id", &id, nullptr);
    if (ErrorCode code = Missing(work, idGiven)) return code;
    if (idGiven && !SameSource(work, id)) {
        int width = 0, height = 0;
        if (kind == OBJ_ANIM) {
            // The planes are fetched for the size and to prove that the animation exists; the
            // pointers themselves are not kept.
            BitMap *b = nullptr, *m = nullptr, *a = nullptr;
            if (ErrorCode code = GetAnimFramePlanes(id, 0, 0, &b, &m, &a, &width, &height)) return code;
            // The old frame number belongs to the old animation, so a new one starts at its first
            // frame unless "frame" says otherwise below.
            image->frame = 0;
        } else if (kind == OBJ_BGPICPART) {
            BGPicRecord *bgpic = nullptr;
            if (ErrorCode code = GetBGPic(state, id, &bgpic, 0)) return code;
            width = bgpic->displayWidth, height = bgpic->displayHeight;
        } else {
            BrushRecord *brush = nullptr;
            if (ErrorCode code = GetBrush(state, id, &brush, 0)) return code;
            width = brush->width, height = brush->height;
        }
        work.layer.source = id;
        // Part kinds keep their rectangle when the source is swapped. Whole-image kinds have no
        // rectangle of their own and take the size of the new source.
        if (kind != OBJ_BRUSHPART && kind != OBJ_BGPICPART) {
            image->partX = image->partY = 0;
            WorkContent->baseWidth = WorkContent->width = width;
            WorkContent->baseHeight = WorkContent->height = height;
        }
        work.changes |= CHANGE_CONTENT;
    }
    if (kind == OBJ_ANIM) {
        double given = 0;
        if (GetTableValueField(state, t, "frame", &given, nullptr)) {
            // A frame that is no number is out of range like one beyond the last.
            if (!std::isfinite(given)) return ERR_ANIMFRAME;
            const int frame = DoubleToIntSaturated(given);
            // The count is raised to at least 1 so that a record without a frame count still gives
            // a usable range. A negative result means that the frame is out of range.
            const int index = NextFrameIndex(frame, image->frame, std::max(image->frameCount, 1));
            BitMap *b = nullptr, *m = nullptr, *a = nullptr;
            int w = 0, h = 0;
            if (index < 0) return ERR_ANIMFRAME;
            // This uses the working source, so "id" and "frame" in one table select a frame of the
            // new animation. The record takes the index after the planes are known to be
            // available.
            if (ErrorCode code = GetAnimFramePlanes(work.layer.source, index, 1, &b, &m, &a, &w, &h))
                return code;
            image->frame = index;
            work.changes |= CHANGE_CONTENT;
        }
        return 0;
    }
    // Starting from the current rectangle lets a table give some of the four keys. With a 100 by
    // 80 brush, "partwidth" 50 alone yields the part 0, 0, 50, 80.
    int part[4] = {image->partX, image->partY, WorkContent->baseWidth, WorkContent->baseHeight};
    bool partGiven = false;
    const char *keys[4] = {"partx", "party", "partwidth", "partheight"};
    for (int i = 0; i < 4; i++)
        partGiven |= Field(state, t, keys[i], &part[i]) != 0;
    // The whole source as the part leaves a brush layer as it is.
    const bool whole = kind == OBJ_BRUSH && part[0] == 0 && part[1] == 0 &&
                       part[2] == WorkContent->baseWidth && part[3] == WorkContent->baseHeight;
    if (partGiven && !whole) {
        image->partX = part[0], image->partY = part[1];
        WorkContent->baseWidth = WorkContent->width = part[2];
        WorkContent->baseHeight = WorkContent->height = part[3];
        // A brush layer that shows just a piece of its brush becomes a part layer. From then on a
        // new "id" keeps the rectangle instead of resetting it.
        if (work.layer.kind == OBJ_BRUSH) work.layer.kind = OBJ_BRUSHPART;
        work.changes |= CHANGE_CONTENT;
    }
    return 0;
}

// A text object has its id as its one kind key. The size comes from its planes, and naming the
// object already shown leaves the layer without a content change.
ErrorCode ReadTextObjectKeys(VmState *state, int t, StyleWork &work)
{
    ObjectId id{};
    const bool idGiven = GetTableObjectIdField(state, t, "id", &id, nullptr);
    if (ErrorCode code = Missing(work, idGiven)) return code;
    if (!idGiven || SameSource(work, id)) return 0;
    BitMap *b = nullptr, *m = nullptr, *a = nullptr;
    int width = 0, height = 0;
    if (ErrorCode code = GetTextObjectPlanes(id, 0, &b, &m, &a, &width, &height)) return code;
    work.layer.source = id;
    WorkContent->baseWidth = WorkContent->width = width;
    WorkContent->baseHeight = WorkContent->height = height;
    work.changes |= CHANGE_CONTENT;
    return 0;
}

// Reads a list of numbers from index 0 of the table field; 1189 with the key for others, 1055
// for NaN and infinities (tab stops and dash lengths are measures).
template <class Store> ErrorCode ReadNumberList(VmState *state, int t, const char *key, Store store)
{
    // The table index must be counted from the bottom of the stack, because the pushes here would
    // shift a negative one. A missing field returns 0 without calling store, so callers who must
    // tell it from an empty list look for the key themselves.
    lua_pushstring(state, key);
    lua_gettable(state, t);
    const int list = lua_gettop(state);
    ErrorCode code = 0;
    if (lua_type(state, list) == VM_TTABLE) {
        // The walk ends at the first nil, so entries after a gap are not read. An error from store
        // ends it as well.
        for (int i = 0; !code; i++) {
            VmRawGetIndex(state, list, i);
            const int type = lua_type(state, -1);
            if (type == VM_TNIL) break;
            const double value = lua_tonumber(state, -1);
            if (type != VM_TNUMBER) {
                SetErrorString(key);
                code = ERR_NUMTABLEARG;
            } else if (!std::isfinite(value)) {
                code = ERR_WRONGUSAGE;
            } else {
                code = store(i, value);
            }
            lua_settop(state, list);
        }
    } else if (lua_type(state, list) != VM_TNIL) {
        SetErrorString(key);
        code = ERR_NUMTABLEARG;
    }
    // Drops the list and whatever the loop left above it, such as the nil that ended the walk, so
    // that the stack is as high as on entry on success and failure alike.
    lua_settop(state, list - 1);
    return code;
}

// Changes the working text record in place. Most keys mark the content as changed, but the shadow
// and edge bits of "fontstyle" go to the working layer as effects, which spares a rebuild when
// nothing else is given.
ErrorCode ReadTextKeys(VmState *state, int t, StyleWork &work)
{
    auto *text = reinterpret_cast<TextRecord *>(WorkContent);
    const int kind = work.layer.kind;
    char *string = nullptr;
    const bool textGiven = GetTableStringFieldAlloc(state, t, "text", 0, &string, nullptr, nullptr, nullptr);
    // Text equal to the current one is no change. The string was allocated for this call, so it is
    // freed here; in the other branch the record takes it over.
    if (textGiven && text->text && std::strcmp(text->text, string) == 0) {
        MemFree(string);
    } else if (textGiven) {
        MemFree(text->text);
        text->text = string;
        // Line breaks and the tab table were worked out for the old text. They go with it, and the
        // pointers are cleared so that freeing the record later does not free them twice.
        MemFree(text->lineBreaks);
        MemFree(text->tabTable);
        text->lineBreaks = text->tabTable = nullptr;
        text->lineBreakCount = text->tabTableCount = 0;
        work.changes |= CHANGE_CONTENT;
    }
    // Between the two text kinds NewKindContent has already carried the old text over, so "text"
    // is required just when the layer was no text layer before.
    if (!IsTextKind(work.oldKind))
        if (ErrorCode code = Missing(work, textGiven)) return code;
    unsigned changed = 0;
    changed |= GetTableUIntField(state, t, "color", &text->style.colour, nullptr);
    int bits = 0;
    if (Field(state, t, "fontstyle", &bits)) {
        // The result says where the bits went: content bits changed the text style, effect bits
        // the shadow or border switch of the working layer.
        const StyleBitsResult r = ApplyStyleBits(bits, 0, &text->style.style, &work.layer);
        changed |= r.content, work.changes |= r.effects ? unsigned{CHANGE_EFFECTS} : 0u;
    }
    if (Field(state, t, "fontstyleclear", &bits)) {
        const StyleBitsResult r = ApplyStyleBits(bits, 1, &text->style.style, &work.layer);
        changed |= r.content, work.changes |= r.effects ? unsigned{CHANGE_EFFECTS} : 0u;
    }
    int value = 0;
    if (Field(state, t, "encoding", &value)) {
        if (value != 0 && value != 1) return ERR_WRONGUSAGE;
        text->encoding = value;
        changed = 1;
    }
    changed |= Field(state, t, "rightmargin", &text->wrap);
    if (kind == OBJ_TEXTOUT) changed |= Field(state, t, "align", &text->alignment);
    if (kind == OBJ_PRINT) {
        changed |= Field(state, t, "leftmargin", &text->leftMargin);
        // This checks the resulting margins, not just given ones, so that the cursor test below
        // works on margins that are not negative.
        if (text->leftMargin < 0 || text->wrap < 0) return ERR_WRONGUSAGE;
        // The two keys are read in separate statements because a read inside the || would skip
        // "cursory" whenever "cursorx" was found.
        const int cx = Field(state, t, "cursorx", &text->cursorX);
        const int cy = Field(state, t, "cursory", &text->cursorY);
        if (cx || cy) {
            work.cursorGiven = true;
            changed = 1;
            // A cursor outside the margins starts at the left one. With margins 20 and 300, a
            // "cursorx" of 400 becomes 20.
            if (text->cursorX < text->leftMargin || text->cursorX > text->wrap)
                text->cursorX = text->leftMargin;
        }
    }
    int32_t tabs[TEXT_MAX_TABS];
    int tabCount = 0;
    lua_pushstring(state, "tabs");
    lua_gettable(state, t);
    // An empty list and a missing key look alike to ReadNumberList, yet the first clears the tab
    // stops and the second keeps them, hence this separate test.
    const bool tabsGiven = lua_type(state, -1) != VM_TNIL;
    lua_settop(state, -2);
    if (tabsGiven) {
        if (ErrorCode code = ReadNumberList(state, t, "tabs", [&](int i, double v) -> ErrorCode {
                // Indexes from 0 to TEXT_MAX_TABS - 2 are taken, so the list holds at most
                // TEXT_MAX_TABS - 1 stops and the local array cannot overflow.
                if (i >= TEXT_MAX_TABS - 1) return ERR_INTERNAL;
                tabs[tabCount++] = DoubleToIntSaturated(v);
                return 0;
            }))
            return code;
        // The script may list the stops in any order; the record stores them ascending. They were
        // gathered in a local array, so a list that fails leaves the record's stops alone.
        std::sort(tabs, tabs + tabCount);
        std::copy(tabs, tabs + tabCount, text->tabStops);
        text->tabCount = tabCount;
        changed = 1;
    }
    int size = 0, engine = 0, cache = 0;
    const int sizeGiven = Field(state, t, "fontsize", &size);
    const int engineGiven = Field(state, t, "fontengine", &engine);
    // "fontcache" is just passed on when a font is opened. On its own it neither opens a font nor
    // counts as a change.
    Field(state, t, "fontcache", &cache);
    char *name = nullptr;
    const int nameGiven =
        GetTableStringFieldAlloc(state, t, "font", FIELD_LINKEDFONT, &name, nullptr, nullptr, nullptr);
    if (sizeGiven || engineGiven || nameGiven) {
        // Keys that are missing are filled from the layer's font, or from the current font when
        // the layer has none. A "fontsize" of 20 alone thus opens the same face at size 20.
        const FontRecord *current = text->style.font ? text->style.font : GetCurrentFont();
        const char *wanted = nameGiven ? name : (current ? current->name : "");
        const int wantedSize = sizeGiven ? size : (current ? current->size : 8);
        // The font the layer has already (as the style query reports it) is kept.
        const bool same =
            current && !engineGiven && wantedSize == current->size && std::strcmp(wanted, current->name) == 0;
        FontRecord *font = nullptr;
        const ErrorCode code = same ? 0
                                    : OpenFontCached(wanted, wantedSize,
                                                     engineGiven ? engine
                                                     : current   ? current->kind
                                                                 : 0,
                                                     cache, 0, 0, &font);
        // This waits until the font is open because wanted may point into name. It stands before
        // the error return so that a failed open does not leak the string.
        MemFree(name);
        if (code) return code;
        if (!same) text->style.font = font, changed = 1;
    }
    if (changed) work.changes |= CHANGE_CONTENT;
    // Runs after the keys have been read, so that it sees the final combination of style values
    // and not a state in between.
    ValidateTextStyle(&text->style);
    return 0;
}

// The fill and style keys are shared with paths; the switch then reads the measures of the one
// shape. Which keys are required depends on the old kind, because NewKindContent carries radii and
// angles over from round shapes.
ErrorCode ReadShapeKeys(VmState *state, int t, StyleWork &work)
{
    ShapeSpec &spec = reinterpret_cast<ShapeLayerContent *>(WorkContent)->spec;
    const int kind = work.layer.kind, old = work.oldKind;
    unsigned changed = GetTableUIntField(state, t, "color", &spec.colour, nullptr);
    StyleBitsResult bits{};
    // The key parser returns nonzero for any key it finds. The second test keeps a table that just
    // switches the shadow or edge from forcing a rebuild.
    changed |= ParseFillStyleKeys(state, t, &spec.style, &work.layer, &bits) && bits.content;
    if (bits.error) return bits.error;
    if (bits.effects) work.changes |= CHANGE_EFFECTS;
    switch (kind) {
    case OBJ_BOX: {
        changed |= Field(state, t, "sizex", &spec.width);
        changed |= Field(state, t, "sizey", &spec.height);
        int round = 0;
        // The common radius goes in first so that single corners can override it: "roundlevel" 10
        // with "cornerb" 0 gives 10, 0, 10, 10.
        if (Field(state, t, "roundlevel", &round)) {
            std::fill(spec.corners, spec.corners + 4, round);
            changed = 1;
        }
        const char *corners[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
        for (int i = 0; i < 4; i++)
            changed |= Field(state, t, corners[i], &spec.corners[i]);
        break;
    }
    case OBJ_CIRCLE: {
        int radius = 0;
        const bool given = Field(state, t, "radius", &radius);
        // Arcs and ellipses have radii that were carried over, so "radius" may be left out then.
        // The horizontal one wins: an ellipse of 40 by 20 becomes a circle of radius 40.
        if (old != OBJ_ARC && old != OBJ_ELLIPSE)
            if (ErrorCode code = Missing(work, given)) return code;
        if (given) spec.radiusX = radius, changed = 1;
        spec.radiusY = spec.radiusX;
        break;
    }
    case OBJ_ELLIPSE:
    case OBJ_ARC: {
        const int a = Field(state, t, "radiusa", &spec.radiusX),
                  b = Field(state, t, "radiusb", &spec.radiusY);
        // Coming from an arc or a circle the radii are already in the record. From another kind
        // both are required, and one alone is not enough.
        if (old != OBJ_ARC && old != OBJ_CIRCLE)
            if (ErrorCode code = Missing(work, a && b)) return code;
        changed |= a | b;
        if (kind == OBJ_ARC) {
            const int s = Field(state, t, "startangle", &spec.startAngle);
            const int e = Field(state, t, "endangle", &spec.endAngle);
            // The angles are required on a change to an arc even from a round shape; "clockwise"
            // stays optional.
            if (ErrorCode code = Missing(work, s && e)) return code;
            changed |= s | e | Field(state, t, "clockwise", &spec.clockwise);
        }
        break;
    }
    case OBJ_LINE: {
        int ends = 0;
        ends |= Field(state, t, "x1", &spec.lineX1);
        ends |= Field(state, t, "y1", &spec.lineY1);
        ends |= Field(state, t, "x2", &spec.lineX2);
        ends |= Field(state, t, "y2", &spec.lineY2);
        // The position of a line is the top left corner of the box around it. Ends at 50, 10 and
        // 20, 40 put it at 20, 10.
        if (ends) {
            work.lineEndsGiven = work.positionFromContent = true;
            WorkContent->x = spec.x = std::min(spec.lineX1, spec.lineX2);
            WorkContent->y = spec.y = std::min(spec.lineY1, spec.lineY2);
        }
        changed |= ends | Field(state, t, "thickness", &spec.thickness);
        break;
    }
    case OBJ_POLYGON: {
        lua_pushstring(state, "vertices");
        lua_gettable(state, t);
        const int list = lua_gettop(state);
        const bool given = lua_type(state, list) != VM_TNIL;
        // The stack is restored on this path too, because the vertex list is still on it when the
        // key is required but missing.
        if (ErrorCode code = Missing(work, given)) {
            lua_settop(state, list - 1);
            return code;
        }
        if (given) {
            PolygonVertices vertices{};
            ErrorCode code = ReadPolygonVertices(state, list, 0, &vertices);
            lua_settop(state, list - 1);
            if (code) return code;
            // The old points are freed after the new list has been read without error. The record
            // then owns the new array, while size and position follow from its extent.
            MemFree(spec.points);
            spec.points = vertices.points;
            spec.pointCount = vertices.count;
            spec.width = vertices.width, spec.height = vertices.height;
            WorkContent->x = spec.x = vertices.minX;
            WorkContent->y = spec.y = vertices.minY;
            work.positionFromContent = true;
            changed = 1;
        } else {
            lua_settop(state, list - 1);
        }
        break;
    }
    default:
        break;
    }
    if (changed) work.changes |= CHANGE_CONTENT;
    ValidateStyleRecord(&spec.style);
    return 0;
}

// The layer keeps its own copy of the path data, so the reader copies it here together with the id
// it came from. Style keys change the working record, and "dashes" replaces its array as a whole.
ErrorCode ReadPathKeys(VmState *state, int t, StyleWork &work)
{
    auto *path = reinterpret_cast<PathLayerContent *>(WorkContent);
    unsigned changed = 0;
    ObjectId id{};
    const bool idGiven = GetTableObjectIdField(state, t, "id", &id, nullptr);
    if (ErrorCode code = Missing(work, idGiven)) return code;
    if (idGiven) {
        PathObject *object = nullptr;
        if (ErrorCode code = FindPathObject(id, &object)) return code;
        // A path without a buffer gives length 0. No memory is asked for then and the record's
        // buffer becomes null.
        const size_t length = object->buffer ? object->used + sizeof(int32_t) : 0;
        unsigned char *copy = nullptr;
        if (length) {
            copy = static_cast<unsigned char *>(MemAlloc(length, 0));
            if (!copy) return ERR_MEM;
            std::memcpy(copy, object->buffer, length);
        }
        // The old data goes once the copy exists, so running out of memory leaves the working
        // record complete and fit to be freed.
        MemFree(path->buffer);
        path->buffer = copy;
        path->length = length;
        path->path = id;
        changed = 1;
    }
    VectorStyle &style = path->style;
    changed |= GetTableUIntField(state, t, "color", &path->colour, nullptr);
    StyleBitsResult bits{};
    changed |= ParseFillStyleKeys(state, t, &style.draw, &work.layer, &bits) && bits.content;
    if (bits.error) return bits.error;
    if (bits.effects) work.changes |= CHANGE_EFFECTS;
    changed |= Field(state, t, "linejoin", &style.lineJoin);
    changed |= Field(state, t, "linecap", &style.lineCap);
    changed |= Field(state, t, "fillrule", &style.fillRule);
    changed |= GetTableNumberField(state, t, "dashoffset", &style.dashOffset, nullptr);
    changed |= GetTableNumberField(state, t, "miterlimit", &style.miterLimit, nullptr);
    char name[256];
    if (GetTableStringField(state, t, "vectorengine", name, sizeof name, nullptr)) {
        PluginInfo *engine = FindVectorEngine(name);
        if (!engine) {
            SetErrorString(name);
            return ERR_FINDPLUGIN;
        }
        // The built-in engine is stored as null, so a null engine in the record stands for it and
        // not for an unknown name.
        path->engine = IsBuiltinVectorEngine(engine) ? nullptr : engine;
        changed = 1;
    }
    lua_pushstring(state, "dashes");
    lua_gettable(state, t);
    const bool dashesGiven = lua_type(state, -1) != VM_TNIL;
    lua_settop(state, -2);
    if (dashesGiven) {
        int count = 0;
        // The first pass checks the entries and counts them, so that the array can be made in the
        // exact size; the second fills it.
        if (ErrorCode code = ReadNumberList(state, t, "dashes", [&](int, double) -> ErrorCode {
                count++;
                return 0;
            }))
            return code;
        // An empty list is allowed and means no dashes: null array, count 0 and, below, offset 0.
        double *dashes = count ? static_cast<double *>(MemAlloc(sizeof(double) * size_t(count), 0)) : nullptr;
        if (count && !dashes) return ERR_MEM;
        ReadNumberList(state, t, "dashes", [&](int i, double v) -> ErrorCode {
            dashes[i] = v;
            return 0;
        });
        MemFree(style.dashes);
        style.dashes = dashes;
        style.dashCount = count;
        if (!count) style.dashOffset = 0;
        changed = 1;
    }
    if (changed) work.changes |= CHANGE_CONTENT;
    ValidateStyleRecord(&style.draw);
    return 0;
}

// Sends the table to the reader for the new kind, which must match the type of WorkContent. Kinds
// without a reader have no keys of their own and return 0.
ErrorCode ReadKindKeys(VmState *state, int t, StyleWork &work)
{
    const int kind = work.layer.kind;
    if (IsImageLayerKind(kind) || kind == OBJ_VIDEO) return ReadImageKeys(state, t, work);
    if (kind == OBJ_TEXTOBJECT) return ReadTextObjectKeys(state, t, work);
    if (IsTextKind(kind)) return ReadTextKeys(state, t, work);
    if (IsShapeLayerKind(kind)) return ReadShapeKeys(state, t, work);
    if (kind == OBJ_VECTORPATH) return ReadPathKeys(state, t, work);
    return 0;
}

// ---- The working content ------------------------------------------------------------------------

// A fresh record for a kind the layer changes to: the old position, and the current text or
// draw style (a path takes the old shape's style and colour, or the old text's colour).
ErrorCode NewKindContent(const vxLayer *layer, int kind)
{
    auto *content = static_cast<LayerContent *>(MemAlloc(ContentSize(kind), 1));
    if (!content) return ERR_MEM;
    // The record is handed to the scratch variables before anything else can fail. The error
    // returns below need no cleanup, since FreeStyleScratch frees it.
    WorkContent = content;
    WorkContentKind = kind;
    const LayerContent *old = layer->base;
    content->x = old->x;
    content->y = old->y;
    const bool oldShape = IsShapeLayerKind(layer->kind), oldText = IsTextKind(layer->kind);
    const ShapeSpec *oldSpec = oldShape ? &reinterpret_cast<const ShapeLayerContent *>(old)->spec : nullptr;
    const TextRecord *oldRecord = oldText ? reinterpret_cast<const TextRecord *>(old) : nullptr;
    if (IsTextKind(kind)) {
        auto *text = reinterpret_cast<TextRecord *>(content);
        if (oldRecord) {
            text->style = oldRecord->style;
            // The style is copied by value but the string needs its own allocation, because the
            // old record and the new one each free their text.
            const size_t bytes = oldRecord->text ? std::strlen(oldRecord->text) + 1 : 0;
            if (bytes) {
                text->text = static_cast<char *>(MemAlloc(bytes, 0));
                if (!text->text) return ERR_MEM;
                std::memcpy(text->text, oldRecord->text, bytes);
            }
        } else {
            text->style = *GetTextState();
        }
        // A print layer also needs a cursor, margins and tab stops, which a layer of another kind
        // cannot supply. They come from the current display; without one the record keeps what it
        // was allocated with.
        if (const DisplayObject *display = CurrentDisplay; display && kind == OBJ_PRINT) {
            text->cursorX = display->textX, text->cursorY = display->textY;
            text->leftMargin = display->leftMargin, text->wrap = display->rightMargin;
            // The count is limited to what the record's array holds before the stops are copied
            // into it.
            text->tabCount = std::min(display->tabCount, TEXT_MAX_TABS);
            std::copy(display->tabStops, display->tabStops + text->tabCount, text->tabStops);
        }
        text->encoding = Utf8Mode ? 1 : 0;
        ValidateTextStyle(&text->style);
    } else if (IsShapeLayerKind(kind)) {
        ShapeSpec &spec = reinterpret_cast<ShapeLayerContent *>(content)->spec;
        spec.x = old->x, spec.y = old->y;
        spec.style = oldSpec ? oldSpec->style : *GetStyleRecord();
        // The colour is that of the old shape, else that of the old text, else white for a layer
        // that had neither.
        spec.colour = oldSpec ? oldSpec->colour : oldRecord ? oldRecord->style.colour : 0xFFFFFF;
        spec.thickness = 1;
        // Carrying radii and angles over is what lets ReadShapeKeys accept a change between
        // circle, ellipse and arc without the radius keys.
        if (oldSpec && (oldSpec->radiusX || oldSpec->radiusY)) {
            spec.radiusX = oldSpec->radiusX, spec.radiusY = oldSpec->radiusY;
            spec.startAngle = oldSpec->startAngle, spec.endAngle = oldSpec->endAngle;
            spec.clockwise = oldSpec->clockwise;
        }
        ValidateStyleRecord(&spec.style);
    } else if (kind == OBJ_VECTORPATH) {
        auto *path = reinterpret_cast<PathLayerContent *>(content);
        // The vector settings come from the current style, and the next line replaces their draw
        // part when the old layer was a shape. The order matters because the copy would overwrite
        // it.
        if (ErrorCode code = CopyVectorStyle(&path->style, CurrentVectorStyle())) return code;
        path->style.draw = oldSpec ? oldSpec->style : *GetStyleRecord();
        path->colour = oldSpec ? oldSpec->colour : oldRecord ? oldRecord->style.colour : 0xFFFFFF;
    }
    return 0;
}

// ---- Common keys --------------------------------------------------------------------------------

ErrorCode ReadTransformKeys(VmState *state, int t, StyleWork &work)
{
    // There are two ways to describe a transform: an explicit matrix, or scale, size and rotation.
    // The tags hold one at a time, and setting either resets the other.
    TransformTags &tags = work.layer.transform;
    double quad[4];
    // The matrix the style query reports (the explicit one, else the identity) changes
    // nothing, so that the scale, size and rotation keys beside it still count.
    const TransformMatrix reported = tags.transform ? tags.tagMatrix : TransformMatrix{1, 0, 0, 1};
    if (GetTableQuadField(state, t, "transform", quad, nullptr) &&
        (quad[0] != reported.xx || quad[1] != reported.xy || quad[2] != reported.yx ||
         quad[3] != reported.yy)) {
        const TransformMatrix m{quad[0], quad[1], quad[2], quad[3]};
        // A singular matrix cannot be drawn (and the "sx or sy 0" test alone misses one).
        if (!IsInvertibleMatrix(m)) return ERR_WRONGUSAGE;
        // A new matrix puts scale, size and rotation back to neutral and ends the reading, so such
        // keys beside it in the table have no effect.
        tags.tagMatrix = m;
        tags.transform = 1;
        tags.scaleX = tags.scaleY = 1;
        tags.width = tags.height = 0;
        tags.rotate = 0;
        work.changes |= CHANGE_TRANSFORM;
        return 0;
    }
    bool changed = false;
    double value = 0;
    // Width 0 means that no pixel width is set and the scale counts. Both are kept apart this way:
    // a scale clears the width, and a pixel width below sets the scale to 1.
    if (GetTableNumberField(state, t, "scalex", &value, nullptr) && value != tags.scaleX)
        tags.scaleX = value, tags.width = 0, changed = true;
    if (GetTableNumberField(state, t, "scaley", &value, nullptr) && value != tags.scaleY)
        tags.scaleY = value, tags.height = 0, changed = true;
    int percent = 0;
    // A percentage is stored as a scale, a plain number as pixels. "width" 200 leaves width 200
    // and scale 1. It is read after "scalex" and so wins when a table has both.
    if (GetTableNumberOrPercentField(state, t, "width", 0, 1, &value, &percent, nullptr)) {
        if (percent)
            tags.scaleX = value, tags.width = 0, changed = true;
        else if (DoubleToIntSaturated(value) != tags.width)
            tags.width = DoubleToIntSaturated(value), tags.scaleX = 1, changed = true;
    }
    // The flag still holds the answer for "width". Without the reset a pixel height could be taken
    // for a percentage.
    percent = 0;
    if (GetTableNumberOrPercentField(state, t, "height", 0, 1, &value, &percent, nullptr)) {
        if (percent)
            tags.scaleY = value, tags.height = 0, changed = true;
        else if (DoubleToIntSaturated(value) != tags.height)
            tags.height = DoubleToIntSaturated(value), tags.scaleY = 1, changed = true;
    }
    if (GetTableNumberField(state, t, "rotate", &value, nullptr)) {
        // The remainder keeps the sign of the angle: 450 becomes 90, 360 becomes 0 and -90 stays
        // -90. A full turn more is therefore no change.
        const double rotate = std::fmod(value, 360.0);
        if (rotate != tags.rotate) tags.rotate = rotate, changed = true;
    }
    if (tags.width < 0 || tags.height < 0 || tags.scaleX == 0 || tags.scaleY == 0) return ERR_BADDIMENSIONS;
    if (changed) {
        // A change to scale, size or rotation turns an earlier explicit matrix off, since it would
        // otherwise still take precedence.
        tags.transform = 0;
        work.changes |= CHANGE_TRANSFORM;
    }
    return 0;
}

// Runs after the kind keys because it must know whether they set a print cursor. Coordinates are
// just stored here; the constants among them are resolved when the change is applied.
ErrorCode ReadPositionKeys(VmState *state, int t, StyleWork &work)
{
    double anchor = 0;
    for (int axis = 0; axis < 2; axis++) {
        double &current = axis ? work.layer.anchorY : work.layer.anchorX;
        if (!GetTableNumberField(state, t, axis ? "anchory" : "anchorx", &anchor, nullptr)) continue;
        // Written as a negated range so that NaN, which fails both comparisons, is refused as
        // well.
        if (!(anchor >= 0 && anchor <= 1)) return ERR_WRONGUSAGE;
        if (anchor != current) work.anchorChanged = true;
        current = anchor;
        work.changes |= CHANGE_POSITION;
    }
    int value = 0;
    if (Field(state, t, "translatex", &value)) work.translateX = true, work.x = value;
    if (Field(state, t, "translatey", &value)) work.translateY = true, work.y = value;
    // A translation takes precedence on its axis: with "translatex" in the table "x" is not read.
    // The axes are independent, so "translatex" and "y" work together.
    if (!work.translateX && Field(state, t, "x", &value)) work.xGiven = true, work.x = value;
    if (!work.translateY && Field(state, t, "y", &value)) work.yGiven = true, work.y = value;
    const bool moved = work.translateX || work.translateY || work.xGiven || work.yGiven;
    if (moved) work.changes |= CHANGE_POSITION;
    if (moved && work.cursorGiven) return ERR_WRONGUSAGE;
    // This sets no change bit of its own. The value sits in the transform tags and is copied to
    // the layer with them.
    GetTableIntField(state, t, "smoothscale", &work.layer.transform.smoothScale, nullptr);
    return 0;
}

// Changes the working layer alone. Where a key is found CHANGE_EFFECTS is set, in most cases
// without comparing values; ApplyLayerStyle does the comparing for filters, shadow and border.
ErrorCode ReadEffectKeys(VmState *state, int t, StyleWork &work)
{
    vxLayer &layer = work.layer;
    double level = 0;
    if (GetTableNumberOrPercentField(state, t, "transparency", 255, 0, &level, nullptr, nullptr)) {
        // Levels outside the range are limited, so 300 gives 255 and -5 gives 0. A level equal to
        // the current one sets no bit.
        const int clamped = std::clamp(DoubleToIntSaturated(level), 0, 255);
        if (clamped != layer.transparency) layer.transparency = clamped, work.changes |= CHANGE_EFFECTS;
    }
    int found = 0;
    if (ErrorCode code = ParseFilterList(state, t, &layer.filters, &found)) return code;
    if (found) work.filtersGiven = true, work.changes |= CHANGE_EFFECTS;
    // Tint is a slot of the filter list. It is read after "filters", so a "tint" or "tintcolor"
    // key beside such a list changes the list just read.
    FilterSlot &tint = layer.filters.slots[FILTER_TINT];
    if (GetTableNumberOrPercentField(state, t, "tint", 255, 0, &level, nullptr, nullptr)) {
        tint.ints[1] = std::clamp(DoubleToIntSaturated(level), 0, 255);
        // Level 0 switches the slot off but keeps its colour. A colour alone does not switch it
        // on.
        tint.enabled = tint.ints[1] != 0;
        work.filtersGiven = true, work.changes |= CHANGE_EFFECTS;
    }
    uint32_t colour = 0;
    if (GetTableUIntField(state, t, "tintcolor", &colour, nullptr)) {
        tint.ints[0] = static_cast<int32_t>(colour);
        work.filtersGiven = true, work.changes |= CHANGE_EFFECTS;
    }
    int value = 0;
    if (Field(state, t, "clearfilters", &value)) {
        // Clearing comes after the other filter keys, so it also removes filters and tint given in
        // the same table. A value of 0 clears nothing.
        if (value) layer.filters = FilterList{};
        work.filtersGiven = true, work.changes |= CHANGE_EFFECTS;
    }
    if (Field(state, t, "hidden", &layer.hidden)) work.changes |= CHANGE_EFFECTS;
    // The shadow and border keys come after the kind keys, which may have flipped the same
    // switches through style bits, so they have the last word.
    if (ErrorCode code = ParseShadowTags(state, t, &layer.shadow, &found)) return code;
    if (found) work.changes |= CHANGE_EFFECTS;
    if (ErrorCode code = ParseBorderTags(state, t, 1, &layer.border, &found)) return code;
    if (found) work.changes |= CHANGE_EFFECTS;
    return 0;
}

// "clipregion", "nocliptransform" and "z" change the layer itself at once.
ErrorCode ReadImmediateKeys(VmState *state, int t, StyleWork &work, vxLayer *layer)
{
    ObjectId id{};
    if (GetTableObjectIdField(state, t, "clipregion", &id, nullptr)) {
        // The id -1 takes the clip region off. The transformed and scaled records are cleared
        // first when they are separate ones, then the base record.
        if (id.id == -1 && !id.handle) {
            for (LayerContent *c : {layer->transformed, layer->display})
                if (c != layer->base) SetContentClipRegion(state, c, nullptr);
            SetContentClipRegion(state, layer->base, nullptr);
        } else {
            ClipRegion *region = nullptr;
            if (ErrorCode code = FindClipRegion(id, &region, 0)) return code;
            if (ErrorCode code = SetContentClipRegion(state, layer->base, region)) return code;
        }
        work.changes |= CHANGE_CLIP;
    }
    int value = 0;
    if (Field(state, t, "nocliptransform", &value)) {
        // Since "clipregion" was handled just above, a table with both keys fixes the new region
        // and not the old one.
        layer->fixedClip = value ? layer->base->clipRegion : nullptr;
        work.changes |= CHANGE_CLIP;
    }
    // Moving in the stacking order alters no field of the layer. The effects bit is there to get
    // its area painted again.
    if (GetTableLayerField(state, t, "z", &value, nullptr) && MoveLayerToPosition(layer, value))
        work.changes |= CHANGE_EFFECTS;
    return 0;
}

// ---- Applying -----------------------------------------------------------------------------------

// Where the refresh goes: the library's array, else a local one of this call.
struct RefreshTarget {
    // Borrowed, not owned: the areas collected here are painted by whoever ends the call.
    DirtyRectArray *array;
    void Add(VmState *state, vxLayer *layer, LayerContent *content)
    {
        int x = 0, y = 0, w = 0, h = 0;
        // The bounds are taken at the moment of the call. A change in extent therefore needs one
        // call before it for the old area and one after it for the new.
        GetLayerBounds(state, layer, content, &x, &y, &w, &h);
        PushDirtyRect(array, x, y, w, h, 1);
    }
};

// The new coordinate of a rebuild: relative by flag, by the KEEPPOSITION band, or absolute.
int RebuiltCoordinate(int value, int old, bool relative)
{
    // With an old value of 50, a relative 10 gives 60, as does 100010 from the band, while 10
    // without the flag gives 10. The sum is made in 64 bits and then limited, so that it cannot
    // overflow.
    const int64_t moved = relative                            ? int64_t{old} + value
                          : value >= 95001 && value <= 104999 ? int64_t{old} + value - 100000
                                                              : value;
    return static_cast<int>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
}

// Makes a new layer from the working content in the place of the old one and hands the name and
// style over. The layer pointer must not be used after success; on failure the old layer is still
// in the list and gets its name back.
ErrorCode RebuildLayer(VmState *state, BGPicRecord *bgpic, vxLayer *layer, StyleWork &work,
                       RefreshTarget &refresh)
{
    LayerContent *content = WorkContent;
    const int kind = work.layer.kind;
    if (kind == OBJ_PRINT && work.cursorGiven) {
        const auto *text = reinterpret_cast<const TextRecord *>(content);
        if (text->cursorX == POS_CENTER || text->cursorX == POS_LEFT || text->cursorX == POS_RIGHT ||
            text->cursorY == POS_CENTER || text->cursorY == POS_TOP || text->cursorY == POS_BOTTOM)
            return ERR_NOCOORDCST;
        content->x = -100000;
    } else {
        const int oldX = content->x, oldY = content->y;
        // New polygon vertices put the position; "x" and "y" are offsets from it then.
        if (kind == OBJ_POLYGON && work.positionFromContent) {
            // With vertices whose smallest x is 30, an "x" of 10 makes 40 here and puts the
            // polygon there.
            if (work.xGiven) work.x += oldX;
            if (work.yGiven) work.y += oldY;
        }
        if (work.xGiven || work.translateX) content->x = RebuiltCoordinate(work.x, oldX, work.translateX);
        if (work.yGiven || work.translateY) content->y = RebuiltCoordinate(work.y, oldY, work.translateY);
        if (IsShapeLayerKind(kind)) {
            ShapeSpec &spec = reinterpret_cast<ShapeLayerContent *>(content)->spec;
            // The end points are stored apart from the position, so a line that is just moved has
            // to shift both ends by the same distance.
            if (kind == OBJ_LINE && !work.lineEndsGiven) {
                const int dx = content->x - spec.x, dy = content->y - spec.y;
                spec.lineX1 += dx, spec.lineX2 += dx, spec.lineY1 += dy, spec.lineY2 += dy;
            }
            spec.x = content->x, spec.y = content->y;
        }
    }
    // The old area must be noted now, while the old layer and its display record still exist.
    refresh.Add(state, layer, layer->display);
    TransformTags tags = work.layer.transform;
    tags.anchorX = work.layer.anchorX;
    tags.anchorY = work.layer.anchorY;
    ComputeTransformMatrix(&tags, content->baseWidth, content->baseHeight);
    // Index and lower neighbour are taken before the list changes. They are what finds the new
    // layer afterwards.
    const int position = GetLayerIndex(bgpic, layer);
    vxLayer *below = layer->prev;
    // The name is held here during the replacement. It ends up with exactly one owner: the new
    // layer on success, the old one on failure.
    char *name = layer->name;
    layer->name = nullptr;
    // The three pointers still refer to the old layer's records, copied with the struct, so they
    // are turned to the working content before the working layer is rendered.
    work.layer.base = work.layer.transformed = work.layer.display = content;
    work.layer.name = nullptr;
    int flags = RERENDER_REPLACE;
    if (work.layer.hidden) flags |= ADDLAYER_HIDDEN;
    const ErrorCode code =
        ReRenderLayerContent(state, &work.layer, position, nullptr, content, nullptr, &tags, flags);
    // The new layer stands where the old one did: above the same neighbour, or first when there
    // was none. Finding the old layer there means that nothing was made, which is reported as
    // ERR_MEM if no other code is set.
    vxLayer *made = below ? below->next : FirstLayer(bgpic);
    if (code || !made || made == layer) {
        layer->name = name;
        return code ? code : ERR_MEM;
    }
    CopyLayerStyle(made, &work.layer);
    made->name = name;
    refresh.Add(state, made, made->display);
    return 0;
}

// Three paths, from dear to cheap: a content change rebuilds the layer; a move, transform or clip
// change updates its records; effects alone copy the fields and repaint. Caches that depend on the
// old style go before the new style is copied in.
ErrorCode ApplyLayerStyle(VmState *state, BGPicRecord *bgpic, vxLayer *layer, StyleWork &work,
                          RefreshTarget &refresh)
{
    vxLayer &w = work.layer;
    bool filtersChanged = false;
    if (work.filtersGiven && std::memcmp(&w.filters, &layer->filters, sizeof(FilterList)) != 0) {
        filtersChanged = true;
        FreeLayerFilterCache(layer);
        w.geometryFilters = HasGeometryFilters(&w.filters);
    }
    const bool shadowChanged = std::memcmp(&w.shadow, &layer->shadow, sizeof(ShadowTags)) != 0;
    const bool borderChanged = std::memcmp(&w.border, &layer->border, sizeof(BorderTags)) != 0;
    if (shadowChanged || borderChanged || filtersChanged) {
        // The area is measured while the layer still has its old shadow, border and filters, which
        // can reach beyond the content.
        refresh.Add(state, layer, layer->display);
        ResetLayerShadowCache(layer, nullptr);
        // The shadow cache goes in all three cases, the border cache when the border or the
        // filters changed. A shadow change alone leaves the border cache in use.
        if (borderChanged || filtersChanged) FreeLayerBorderCache(layer);
    }
    // What goes back when the content cannot be built in the new style (no picture may be
    // that big, or memory runs out): a failed command leaves the layer as it was.
    vxLayer before{};
    CopyLayerStyle(&before, layer);
    before.transform = layer->transform;
    before.anchorX = layer->anchorX;
    before.anchorY = layer->anchorY;
    // The position is saved apart from the style because UpdateLayerArea may move the base record
    // before a later step fails.
    const int oldX = layer->base->x, oldY = layer->base->y;
    // Restores style, transform and anchor. It does not move the records, so the last error path
    // below does that itself.
    const auto putBack = [&before, layer] {
        CopyLayerStyle(layer, &before);
        layer->transform = before.transform;
        layer->anchorX = before.anchorX;
        layer->anchorY = before.anchorY;
    };
    CopyLayerStyle(layer, &w);
    // The layer's records were built with the current matrix, so it stays until they are built
    // again. The tests on it below ask about the records as they are now.
    const TransformMatrix matrix = layer->transform.matrix;
    layer->transform = w.transform;
    layer->transform.matrix = matrix;
    // The anchor is kept in the layer and again in its transform tags, where the matrix is
    // computed from it. Both must agree.
    layer->anchorX = layer->transform.anchorX = w.anchorX;
    layer->anchorY = layer->transform.anchorY = w.anchorY;
    const unsigned c = work.changes;
    const bool moved = c & (CHANGE_POSITION | CHANGE_TRANSFORM | CHANGE_CLIP);
    auto notify = [&] {
        if (filtersChanged && IsLayerAsyncDrawn(layer)) NotifyAsyncDraws(1, layer);
    };
    if (c & CHANGE_CONTENT) {
        // The rebuild covers position, transform and clip as well, so nothing is left to do after
        // it. On success the layer is gone, hence the restore just on failure.
        const ErrorCode code = RebuildLayer(state, bgpic, layer, work, refresh);
        if (code) putBack();
        return code;
    }
    if (!moved) {
        if (c & CHANGE_EFFECTS) refresh.Add(state, layer, layer->display);
        notify();
        return 0;
    }
    bool transform = c & CHANGE_TRANSFORM;
    LayerContent *base = layer->base;
    if (c & CHANGE_POSITION) {
        // An axis without a key passes KEEPPOSITION. Values in the band around it go on
        // unresolved, while other coordinates are resolved with the size and the new anchor first.
        int x = KEEPPOSITION, y = KEEPPOSITION, flags = 0;
        if (work.translateX)
            x = work.x, flags |= UPDATEAREA_RELATIVE_X;
        else if (work.xGiven && !(work.x >= 95001 && work.x <= 104999))
            x = ResolvePositionX(work.x, base->baseWidth, 0, w.anchorX);
        else if (work.xGiven)
            x = work.x;
        if (work.translateY)
            y = work.y, flags |= UPDATEAREA_RELATIVE_Y;
        else if (work.yGiven && !(work.y >= 95001 && work.y <= 104999))
            y = ResolvePositionY(work.y, base->baseHeight, 0, w.anchorY);
        else if (work.yGiven)
            y = work.y;
        // A new anchor places the image anew around the same point.
        if (work.anchorChanged) {
            if (x == KEEPPOSITION) x = base->x, flags &= ~UPDATEAREA_RELATIVE_X;
            // While the matrix is the identity, moving the records is enough. Otherwise the
            // transformed record depends on the anchor and has to be built again.
            if (!IsIdentityMatrix(layer->transform.matrix)) transform = true;
        }
        UpdateLayerArea(state, layer, nullptr, x, y, 0, flags, refresh.array);
    } else if (!transform) {
        // Reached by a clip change without move or transform. The position branch hands the
        // refresh array to UpdateLayerArea instead.
        refresh.Add(state, layer, layer->display);
    }
    // A layer shown straight from its base record needs a separate record once the base has a clip
    // region, so this forces the build below.
    if ((c & CHANGE_CLIP) && base->clipRegion && (layer->transformed == base || layer->display == base))
        transform = true;
    if (!transform) {
        notify();
        return 0;
    }
    refresh.Add(state, layer, layer->display);
    ComputeTransformMatrix(&layer->transform, base->baseWidth, base->baseHeight);
    if (IsIdentityMatrix(layer->transform.matrix) && !DisplayScalesLayers() && !base->clipRegion) {
        // Back to the base record: the transformed and scaled ones go.
        LayerContent *transformed = layer->transformed, *display = layer->display;
        // The pointers are turned to the base before the records are freed, so the layer does not
        // point at freed memory. The two may be the same record, which the second test keeps from
        // being freed twice.
        layer->transformed = layer->display = base;
        if (transformed != base) FreeLayerContent(state, layer->kind, transformed);
        if (display != base && display != transformed) FreeLayerContent(state, layer->kind, display);
        MoveLayerContent(layer, base, base->x, base->y);
    } else if (ErrorCode code = BuildLayerContent(state, layer, BUILDCONTENT_COLLECT)) {
        putBack();
        // The position step has already moved the layer, so putting the style back is not enough;
        // this moves it to where it was.
        if (c & CHANGE_POSITION) UpdateLayerArea(state, layer, nullptr, oldX, oldY, 0, 0, refresh.array);
        return code;
    }
    refresh.Add(state, layer, layer->display);
    return 0;
}

// One layer and its table: read every key into the working copy, then change the layer.
ErrorCode SetOneLayerStyle(VmState *state, BGPicRecord *bgpic, vxLayer *layer, int t, int *orphans,
                           RefreshTarget &refresh)
{
    FreeStyleScratch();
    StyleWork work{};
    // A flat copy: name, list links and content pointers are those of the live layer, so the
    // working layer is not to be freed like a real one.
    work.layer = *layer;
    work.oldKind = layer->kind;
    work.x = work.y = KEEPPOSITION;

    int type = 0;
    // A "type" equal to the current kind, or one that is no style kind, is ignored, and the other
    // keys then change the layer as it is.
    if (Field(state, t, "type", &type) && type != layer->kind && IsStyleLayerKind(type)) {
        if (type == OBJ_VIDEO) return ERR_WRONGUSAGE;
        if (ErrorCode code = NewKindContent(layer, type)) return code;
        work.layer.kind = type;
        // The old source means nothing to the new kind. Clearing it also makes the comparison
        // further down notice that the old source is no longer shown.
        work.layer.source = ObjectId{};
        work.changes |= CHANGE_CONTENT;
    } else {
        // The keys change a copy of the base record, so a key that fails leaves the one on display
        // untouched.
        WorkContent = CopyLayerContent(layer->kind, layer->base);
        if (!WorkContent) return ERR_MEM;
        WorkContentKind = layer->kind;
    }
    // The order matters: kind keys may change the kind, set a cursor and flip shadow bits that
    // later readers build on. The immediate keys come last because they touch the live layer, so
    // errors in the other keys are found first.
    if (ErrorCode code = ReadKindKeys(state, t, work)) return code;
    if (ErrorCode code = ReadTransformKeys(state, t, work)) return code;
    if (ErrorCode code = ReadPositionKeys(state, t, work)) return code;
    if (ErrorCode code = ReadEffectKeys(state, t, work)) return code;
    if (ErrorCode code = ReadImmediateKeys(state, t, work, layer)) return code;
    // The source the layer stops showing is freed at the end when nothing else shows it.
    if (LayerSourceType(work.oldKind) &&
        (work.layer.source.id != layer->source.id || work.layer.source.handle != layer->source.handle)) {
        // One bit for each type of source. The bits of the layers in a call are collected and
        // looked after once at the end. The old kind decides, since it is the old source that may
        // be left over.
        switch (LayerSourceType(work.oldKind)) {
        case OBJ_BRUSH:
            *orphans |= 1;
            break;
        case OBJ_ANIM:
            *orphans |= 2;
            break;
        case OBJ_TEXTOBJECT:
            *orphans |= 4;
            break;
        case OBJ_BGPIC:
            *orphans |= 8;
            break;
        default:
            *orphans |= 16;
            break;
        }
    }
    return ApplyLayerStyle(state, bgpic, layer, work, refresh);
}

// ---- Commands -----------------------------------------------------------------------------------

int SetLayerStyleCommand(VmState *state)
{
    // At least one pair and no upper limit; whether the pairs are complete is checked by the core.
    CheckArgs(state, 2, -1, 0, 0);
    return SetLayerStyleCore(state, lua_gettop(state), 0);
}

// Calls the core with one pair: the layer argument and a table that fill builds from the
// arguments; the arguments then leave the stack.
template <class Fill> int CallWithTable(VmState *state, Fill fill)
{
    const int top = lua_gettop(state);
    // The copy of the layer argument and the new table go on top, so fill can still reach the
    // arguments by their original numbers. Removing position 1 once for each argument then slides
    // the pair down to 1 and 2, where the core expects it.
    lua_pushvalue(state, 1);
    lua_newtable(state);
    fill(state);
    for (int i = 0; i < top; i++)
        VmRemove(state, 1);
    return SetLayerStyleCore(state, 2, 0);
}

void CopyArg(VmState *state, int from, const char *key)
{
    // The table must be on top of the stack at the call; key and value push it down to -3. The
    // argument is named by its position from the bottom, which the pushes do not shift.
    lua_pushstring(state, key);
    lua_pushvalue(state, from);
    lua_settable(state, -3);
}

bool Given(VmState *state, int index)
{
    // To be asked before CallWithTable. Inside fill the stack has grown by two, so with five
    // arguments a test for the sixth would wrongly succeed.
    return lua_gettop(state) >= index;
}

int SetLayerAnchorCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    return CallWithTable(state, [](VmState *s) {
        CopyArg(s, 2, "anchorx");
        CopyArg(s, 3, "anchory");
    });
}

int TransformLayerCommand(VmState *state)
{
    CheckArgs(state, 5, 6, 0, 0);
    const bool smooth = Given(state, 6);
    return CallWithTable(state, [smooth](VmState *s) {
        lua_pushstring(s, "transform");
        lua_newtable(s);
        // Arguments 2 to 5 become entries 0 to 3, in the order xx, xy, yx, yy that
        // ReadTransformKeys uses.
        for (int i = 0; i < 4; i++) {
            lua_pushvalue(s, 2 + i);
            VmRawSetIndex(s, -2, i);
        }
        lua_settable(s, -3);
        if (smooth) CopyArg(s, 6, "smoothscale");
    });
}

int RotateLayerCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    const bool smooth = Given(state, 3);
    return CallWithTable(state, [smooth](VmState *s) {
        CopyArg(s, 2, "rotate");
        if (smooth) CopyArg(s, 3, "smoothscale");
    });
}

int ScaleLayerCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    const bool smooth = Given(state, 4);
    return CallWithTable(state, [smooth](VmState *s) {
        // Passing the arguments as "width" and "height" rather than as scales lets a script give
        // either pixels or percentages.
        CopyArg(s, 2, "width");
        CopyArg(s, 3, "height");
        if (smooth) CopyArg(s, 4, "smoothscale");
    });
}

int SetLayerTintCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    return CallWithTable(state, [](VmState *s) {
        CopyArg(s, 2, "tintcolor");
        CopyArg(s, 3, "tint");
    });
}

int SetLayerTransparencyCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    return CallWithTable(state, [](VmState *s) { CopyArg(s, 2, "transparency"); });
}

int SetLayerFilterCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const int type = lua_type(state, 2);
    // A table sets filters and the number 0 removes them. Other values are refused before the core
    // is called.
    if (type != VM_TTABLE && !(type == VM_TNUMBER && lua_tonumber(state, 2) == 0)) return ERR_WRONGUSAGE;
    return CallWithTable(state, [type](VmState *s) {
        if (type == VM_TTABLE) {
            CopyArg(s, 2, "filters");
        } else {
            lua_pushstring(s, "clearfilters");
            lua_pushnumber(s, 1);
            lua_settable(s, -3);
        }
    });
}

const CommandTableEntry kLayerStyleCommands[] = {
    {"SetLayerStyle", SetLayerStyleCommand},   {"SetLayerAnchor", SetLayerAnchorCommand},
    {"TransformLayer", TransformLayerCommand}, {"RotateLayer", RotateLayerCommand},
    {"ScaleLayer", ScaleLayerCommand},         {"SetLayerTint", SetLayerTintCommand},
    {"SetLayerLight", SetLayerTintCommand},    {"SetLayerTransparency", SetLayerTransparencyCommand},
    {"SetLayerFilter", SetLayerFilterCommand}, {nullptr, nullptr},
};

} // namespace

// ---- Shared keys ----------------------------------------------------------------------------------

StyleBitsResult ApplyStyleBits(int value, int clear, int32_t *style, vxLayer *layer)
{
    // Shadow and edge are switches of the layer and not part of the style value. With style 1,
    // setting 34 turns the shadow on and leaves style 2; clearing 2 then brings it back to 1,
    // since the style must not become empty.
    constexpr int kShadow = 32, kEdge = 64, kNormal = 1;
    StyleBitsResult result{};
    if (!clear && (value & kNormal)) {
        *style = kNormal;
        // The normal bit resets the style and ends here, so other bits beside it are ignored and
        // the shadow and border switches stay as they are.
        result.content = true;
        return result;
    }
    if (value & kShadow) layer->shadow.on = clear ? 0 : 1, result.effects = true;
    if (value & kEdge) layer->border.on = clear ? 0 : 1, result.effects = true;
    const int rest = value & ~(kShadow | kEdge);
    if (!rest) return result;
    result.content = true;
    if (clear) {
        *style &= ~rest;
        if (!*style) *style = kNormal;
    } else {
        *style = (*style & ~kNormal) | rest;
    }
    return result;
}

int ParseFillStyleKeys(VmState *state, int index, DrawStyle *style, vxLayer *layer, StyleBitsResult *bits)
{
    // The return value says whether a key was found; what it touched, and a possible error, go to
    // bits. Callers must look at bits->error themselves.
    int any = 0, value = 0;
    *bits = StyleBitsResult{};
    // The set key is handled before the clear key, so a bit named in both ends up cleared.
    for (int clear = 0; clear < 2; clear++)
        if (GetTableIntField(state, index, clear ? "formstyleclear" : "formstyle", &value, nullptr)) {
            const StyleBitsResult r = ApplyStyleBits(value, clear, &style->formStyle, layer);
            bits->content |= r.content, bits->effects |= r.effects;
            any = 1;
        }
    if (GetTableIntField(state, index, "fillstyle", &style->fillStyle, nullptr))
        any = 1, bits->content = true;
    GradientSpec &g = style->gradient;
    int gradient = 0;
    gradient |= GetTableIntField(state, index, "gradientstyle", &g.type, nullptr);
    gradient |= GetTableIntField(state, index, "gradientangle", &g.angle, nullptr);
    for (int i = 0; i < 2; i++)
        if (GetTableUIntField(state, index, i ? "gradientendcolor" : "gradientstartcolor",
                              i ? &g.endColour : &g.startColour, nullptr))
            g.stopCount = 0, gradient = 1;
    // Tested after "fillstyle" has been read, so the gradient details count both when this table
    // selects the gradient fill and when the style had it already. Setting a start or end colour
    // above drops an earlier list of stops.
    if (style->fillStyle == FILLGRADIENT) {
        int present = 0;
        if (ErrorCode code =
                ReadGradientColors(state, index, &g, "gradientcenterx", "gradientcentery", "gradientbalance",
                                   "gradientborder", "gradientcolors", &present))
            bits->error = code;
        gradient |= present;
    }
    // The texture keys share the flag with the gradient ones because both have the same effect:
    // the fill must be drawn anew.
    gradient |= GetTableObjectIdField(state, index, "texturebrush", &style->textureBrush, nullptr);
    gradient |= GetTableIntField(state, index, "texturex", &style->textureX, nullptr);
    gradient |= GetTableIntField(state, index, "texturey", &style->textureY, nullptr);
    if (gradient) any = 1, bits->content = true;
    return any;
}

bool IsStyleLayerKind(int kind)
{
    // The kinds that "type" can name. Video passes this test, but SetOneLayerStyle refuses a
    // change to it with an error instead of ignoring the key.
    switch (kind) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART:
    case OBJ_BGPICPART:
    case OBJ_ANIM:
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
    case OBJ_VIDEO:
        return true;
    default:
        return false;
    }
}

ErrorCode SetLayerStyleCore(VmState *state, int count, int norefresh)
{
    DisplayObject *display = CurrentDisplay;
    if (ErrorCode code = LayerOutputGuard(display)) return code;
    BGPicRecord *bgpic = CurrentPicture();
    RefreshTarget refresh{LayerRefreshArray(state)};
    // The library's array is made with the library; a setter called before that makes it.
    if (!refresh.array) {
        if (InitLayerRefreshRects()) return ERR_MEM;
        refresh.array = LayerRefreshArray(state);
    }
    // The pairs before a failing one stay applied and are repainted, also when a key's
    // reader raises its error.
    struct Finish {
        VmState *state;
        BGPicRecord *bgpic;
        DirtyRectArray *array;
        int norefresh;
        int orphans = 0;
        // Runs on each way out from here on. The repaint comes before the orphaned sources are
        // freed, and with norefresh the collected areas stay for the caller.
        ~Finish()
        {
            FreeStyleScratch();
            if (!norefresh) RefreshLayerRefreshArray(state, array);
            if (orphans) FreeOrphanObjects(state, orphans);
            if (bgpic) bgpic->layersChanged = 1;
        }
    } finish{state, bgpic, refresh.array, norefresh};
    // The condition looks at the layer position, so an odd count still enters the loop and fails
    // there: with 3 arguments, i is 4 and the error names the missing table 4.
    for (int i = 2; i - 1 <= count; i += 2) {
        if (i > count || lua_type(state, i) != VM_TTABLE) {
            SetErrorNumber(i);
            return ERR_TABEXPECTED;
        }
        vxLayer *layer = nullptr;
        // The lookup is done afresh for each pair, because an earlier pair may have replaced the
        // layer that this selector names.
        if (ErrorCode code = GetLayerArgOfBGPic(state, i - 1, bgpic, &layer)) return code;
        if (ErrorCode code = SetOneLayerStyle(state, bgpic, layer, i, &finish.orphans, refresh)) return code;
    }
    return 0;
}

void RegisterLayerStyleCommands(VmState *state)
{
    RegisterGlobalCommands(state, kLayerStyleCommands, "layers");
    RegisterLayerStyleQueryCommands(state);
}

void FreeLayerStyleScratch()
{
    // Lets code outside this namespace drop the working record. It may be called when there is
    // none.
    FreeStyleScratch();
}
