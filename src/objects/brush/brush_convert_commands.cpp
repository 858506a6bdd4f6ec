// The brush conversion commands: GetBrushLink, ConvertToBrush and RasterizeBrush, and the
// reading of the table of path entries that path brushes are made of.
#include "objects/brush/brush_commands.h"
#include "objects/brush/brush_convert.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_types.h"
#include "objects/brush/brush.h"
#include "objects/image_objects.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_engine.h"
#include "text/path/paths.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cmath>

// Makes brushes from other objects or from a table of vector paths, and turns vector brushes into
// raster ones. The two conversion commands differ in argument order and meet in Convert, which
// settles the source and the new id before ConvertObjectToBrush picks a route by kind: a sprite
// frame, a path table, or ConvertImageToBrush for the rest. A nonzero error code from a step ends
// the command and becomes its return value. The address of BrushList is only a non-null marker for
// an id that is still to be assigned.
extern ObjectHeader *BrushList;

namespace
{

// The entries of the path table, in table order (index 0 up to the first nil).
ErrorCode ReadPathEntries(VmState *state, int table, PathBrushEntry **out)
{
    *out = nullptr;
    // The table must be given as an absolute stack index, because each entry pushed below would
    // shift a negative one.
    if (lua_type(state, table) != VM_TTABLE) return ERR_TABEXPECTED3;
    PathBrushEntry *entries = nullptr;
    ErrorCode code = 0;
    for (int i = 0;; i++) {
        VmRawGetIndex(state, table, i);
        const int item = lua_gettop(state);
        const int type = lua_type(state, item);
        if (type == VM_TNIL) {
            lua_settop(state, item - 1);
            break;
        }
        if (type != VM_TTABLE) {
            code = ERR_TABEXPECTED3;
        } else {
            // Only the id is asked whether it was given; the others start at 0 and pass nullptr
            // for that flag, so leaving them out is no error here.
            int x = 0, y = 0, idGiven = 0;
            uint32_t colour = 0;
            ObjectId id{0, nullptr};
            GetTableIntField(state, item, "x", &x, nullptr);
            GetTableIntField(state, item, "y", &y, nullptr);
            GetTableUIntField(state, item, "color", &colour, nullptr);
            GetTableObjectIdField(state, item, "id", &id, &idGiven);
            PathObject *path = nullptr;
            if (!idGiven) {
                SetErrorString("id");
                code = ERR_MISSINGFIELD;
            } else if (!(code = FindPathObject(id, &path))) {
                code = AppendPathBrushEntry(state, path, x, y, colour, &entries);
            }
        }
        // The entry is popped before the error test, so the stack is level again on failure too.
        lua_settop(state, item - 1);
        if (code) break;
    }
    // A table filled from index 1, such as {a, b}, has nil at index 0 and ends up here as empty.
    if (!code && !entries) code = ERR_EMPTYTABLE;
    if (code) {
        // If the third entry fails, the two already copied are released here. The list is still
        // null when the first one fails, so the call has to accept null.
        FreePathBrushEntries(entries);
        return code;
    }
    *out = entries;
    return 0;
}

ErrorCode SpriteFrameToBrush(VmState *state, const ObjectId &source, int frame, ObjectId *newId)
{
    SpriteRecord *sprite = nullptr;
    if (ErrorCode code = GetSprite(state, source, &sprite, 0)) return code;
    // Frames count from 1, so the INT32_MIN that FrameArg gives for NaN is refused here as well.
    if (frame < 1 || frame > GetSpriteFrameCount(sprite)) return ERR_ANIMFRAME;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int width = 0, height = 0;
    GetSpriteFrame(sprite, frame, &bitmap, &mask, &alpha, &width, &height);
    return NewBrushFromPlanes(bitmap, mask, alpha, width, height, newId);
}

// A nil id asks for an automatic one: {0, non-null} until the record is made.
ObjectId NewIdArg(VmState *state, int index, int *automatic)
{
    const int number = GetOptIntArg(state, index, automatic);
    // The number 5 gives {5, nullptr}, and nil gives {0, &BrushList}. ConvertObjectToBrush tells
    // the two apart by the handle alone.
    return *automatic ? ObjectId{0, &BrushList} : ObjectId{number, nullptr};
}

// The source argument: a layer of the current picture by index or name, else an object id.
ErrorCode SourceArg(VmState *state, int kind, int index, ObjectId *out)
{
    if (kind != OBJ_LAYER) {
        *out = GetObjectIdArg(state, index);
        return 0;
    }
    // Tested before the layer argument is read, since a layer index or name means something only
    // while the current display has layers on.
    if (!CurrentDisplay || !CurrentDisplay->layersOn) return ERR_NOLAYERS;
    BGPicRecord *bgpic = CurrentPicture();
    vxLayer *layer = nullptr;
    if (ErrorCode code = GetLayerArgOfBGPic(state, index, bgpic, &layer)) return code;
    *out = ObjectId{GetLayerIndex(bgpic, layer), nullptr};
    return 0;
}

int Convert(VmState *state, int kind, int sourceIndex, int idIndex, int frame, int selected, int table)
{
    ObjectId source{0, nullptr};
    // Paths come from the table and not from one source object, so the source stays {0, nullptr}
    // for them.
    if (kind != OBJ_VECTORPATH)
        if (ErrorCode code = SourceArg(state, kind, sourceIndex, &source)) return code;
    int automatic = 0;
    ObjectId id = NewIdArg(state, idIndex, &automatic);
    if (ErrorCode code = ConvertObjectToBrush(state, kind, source, &id, frame, selected, table)) return code;
    // The id goes back to the script only when it was assigned automatically; a caller who chose
    // the number gets no result.
    return automatic ? PushObjectId(state, id) : 0;
}

// A frame or icon entry number; NaN and infinities name none (a negative number, which every
// kind that reads one refuses with its own out-of-range code).
int FrameArg(VmState *state, int index)
{
    const double frame = VmCheckNumber(state, index);
    return std::isfinite(frame) ? DoubleToIntSaturated(frame) : INT32_MIN;
}

// The arguments are new id, kind, source and frame; for vector paths the third one is the entry
// table instead.
int GetBrushLinkCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    const int kind = VmCheckInt(state, 2);
    const int frame = lua_gettop(state) >= 4 ? FrameArg(state, 4) : 1;
    return Convert(state, kind, 3, 1, frame, 0, kind == OBJ_VECTORPATH ? 3 : 0);
}

int ConvertToBrushCommand(VmState *state)
{
    CheckArgs(state, 3, 5, 0, 0);
    const int kind = VmCheckInt(state, 1);
    const int top = lua_gettop(state);
    // For vector paths argument 4 is the table and not a frame. Without it, 0 is passed on and
    // ConvertObjectToBrush answers ERR_TABEXPECTED3.
    if (kind == OBJ_VECTORPATH) return Convert(state, kind, 2, 3, 1, 0, top >= 4 ? 4 : 0);
    const int frame = top >= 4 ? FrameArg(state, 4) : 1;
    const int selected = top >= 5 ? VmCheckInt(state, 5) : 0;
    return Convert(state, kind, 2, 3, frame, selected, 0);
}

int RasterizeBrushCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, id, &brush, OBJLOOKUP_MODIFY)) return code;
    return RasterizeBrushRecord(brush);
}

const CommandTableEntry kConvertCommands[] = {
    {"ConvertToBrush", ConvertToBrushCommand},
    {"GetBrushLink", GetBrushLinkCommand},
    {"RasterizeBrush", RasterizeBrushCommand},
    {nullptr, nullptr},
};

} // namespace

ErrorCode ConvertObjectToBrush(VmState *state, int kind, const ObjectId &source, ObjectId *newId, int frame,
                               int selected, int pathTable)
{
    if (kind != OBJ_VECTORPATH && kind != OBJ_SPRITE)
        return ConvertImageToBrush(state, kind, source, newId, frame, selected);
    // Only a chosen id can clash with an existing brush; an automatic one has no number yet and
    // skips this. ConvertImageToBrush is reached before this step.
    if (!newId->handle)
        if (ErrorCode code = FreeBrushIfUnused(state, *newId, 0)) return code;
    if (kind == OBJ_SPRITE) return SpriteFrameToBrush(state, source, frame, newId);
    if (!pathTable) return ERR_TABEXPECTED3;
    PathBrushEntry *entries = nullptr;
    if (ErrorCode code = ReadPathEntries(state, pathTable, &entries)) return code;
    // The entries are not freed here even on an error, because NewPathBrush owns them from the
    // call on.
    return NewPathBrush(entries, newId);
}

void RegisterBrushConvertCommands(VmState *state)
{
    RegisterGlobalCommands(state, kConvertCommands, "brush");
}
