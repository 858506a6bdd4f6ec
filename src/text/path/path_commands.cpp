// The vectorgraphics library: the commands that build, copy, query, move and draw paths, the
// current vector style, the choice of the vector engine, shapes drawn as paths, and the
// library's set-up and shutdown.
#include "text/path/path_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "common/text_encoding.h"
#include "gfx/graphics/attributes.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_types.h"
#include "kernel/registry/objects.h"
#include "libs/string/strings_engine.h"
#include "objects/brush/brush.h"
#include "plugins/plugins.h"
#include "text/draw/draw_style.h"
#include "text/draw/shape_outlines.h"
#include "text/font/font_engine.h"
#include "text/path/path_render.h"
#include "text/path/paths.h"
#include "text/text.h"
#include "text/vector/path_buffer.h"
#include "text/vector/vector_engine.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstring>
#include <type_traits>

namespace
{

// ---- Arguments ------------------------------------------------------------------------------

// A number argument as a whole number, saturated.
int IntArg(VmState *state, int index)
{
    // No nil flag is asked for, so a caller cannot tell a nil from the number it reads as.
    // NewIdArg, which has to tell them apart, passes one.
    return GetOptIntArg(state, index, nullptr);
}

// A coordinate, a radius, an angle or a dash length: NaN and infinities are refused.
double Measure(VmState *state, int index)
{
    return VmCheckFiniteNumber(state, index);
}

// The path the argument names, or the lookup's error (1393, 1041) for the command to return.
ErrorCode PathArg(VmState *state, int index, PathObject **path)
{
    *path = nullptr;
    // The pointer was cleared first, so it has a defined value even if the lookup fails. Callers
    // return on any code that is not 0 before they use it.
    return FindPathObject(GetObjectIdArg(state, index), path);
}

// The id argument of a command that makes a path: a number, or nil for an automatic id (a
// handle names no new path: 1055).
ErrorCode NewIdArg(VmState *state, int index, bool *automatic, ObjectId *id)
{
    int wasNil = 0;
    if (lua_type(state, index) == VM_TLIGHTUSERDATA) return ERR_WRONGUSAGE;
    // The nil flag picks the form of the id. A given number goes with a null handle, while nil
    // becomes number 0 with the address of the path list as a handle. The commands pass this id on
    // by address and push it afterwards only in the automatic case.
    const int number = GetOptIntArg(state, index, &wasNil);
    *automatic = wasNil != 0;
    *id = wasNil ? ObjectId{0, &PathObjectList} : ObjectId{number, nullptr};
    return 0;
}

// The state is unused. The record goes in as raw bytes that start with its opcode, which is how
// PathItemsStep later recognises it.
int Append(VmState *, PathObject *path, const void *record, size_t size)
{
    return AppendPathCommand(path, record, size);
}

// ---- Building -------------------------------------------------------------------------------

int StartPathCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    bool automatic = false;
    ObjectId id{};
    if (ErrorCode code = NewIdArg(state, 1, &automatic, &id)) return code;
    if (ErrorCode code = NewPathObject(state, &id, nullptr)) return code;
    // A command's return value has two uses: a small number counts the results left on the stack,
    // and an error code such as 1055 is handed back the same way. With an id chosen by the script
    // there is nothing to return, hence 0.
    return automatic ? PushObjectId(state, id) : 0;
}

int FreePathCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // The id goes straight to Remove, so PathArg is not needed here.
    return PathObjects.Remove(state, GetObjectIdArg(state, 1), 0, 1);
}

int ClearPathCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    ClearPathObject(path);
    return 0;
}

// Shared body of the four MoveTo and LineTo commands, which differ only in the opcode and the
// relative flag they pass.
int AppendPoint(VmState *state, int opcode, int relative)
{
    CheckArgs(state, 3, 3, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    // Both coordinates are read before Append runs, so a refused number leaves the path as it was.
    const vxPathPoint r = {opcode, relative, Measure(state, 2), Measure(state, 3)};
    return Append(state, path, &r, sizeof r);
}

int MoveToCommand(VmState *state)
{
    return AppendPoint(state, VXPATH_MOVETO, 0);
}
int LineToCommand(VmState *state)
{
    return AppendPoint(state, VXPATH_LINETO, 0);
}
int RelMoveToCommand(VmState *state)
{
    // The 1 is only stored as the record's flag. The offsets go into the path as given and are not
    // turned into absolute coordinates here.
    return AppendPoint(state, VXPATH_MOVETO, 1);
}
int RelLineToCommand(VmState *state)
{
    return AppendPoint(state, VXPATH_LINETO, 1);
}

// Takes the path and three points. The braces read arguments 2 to 7 in order into x1, y1, x2, y2,
// x3, y3, the same fields PathItemsStep reports.
int AppendCurve(VmState *state, int relative)
{
    CheckArgs(state, 7, 7, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    const vxPathCurve r = {VXPATH_CURVETO,    relative,          Measure(state, 2), Measure(state, 3),
                           Measure(state, 4), Measure(state, 5), Measure(state, 6), Measure(state, 7)};
    return Append(state, path, &r, sizeof r);
}

int CurveToCommand(VmState *state)
{
    return AppendCurve(state, 0);
}
int RelCurveToCommand(VmState *state)
{
    return AppendCurve(state, 1);
}

// For commands without operands: the whole record is the four-byte opcode.
int AppendOpcode(VmState *state, int32_t opcode)
{
    CheckArgs(state, 1, 1, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    return Append(state, path, &opcode, sizeof opcode);
}

int StartSubPathCommand(VmState *state)
{
    return AppendOpcode(state, VXPATH_NEWSUBPATH);
}
int ClosePathCommand(VmState *state)
{
    return AppendOpcode(state, VXPATH_CLOSEPATH);
}

// Arcs, circles and ellipses all end up as this one record, so PathItems reports each of them as
// an Arc. A circle at 50, 50 with radius 20 comes back with xc and yc 50, ra and rb 20, start 0,
// end 360 and clockwise 1.
int AppendArc(VmState *state, PathObject *path, double x, double y, double rx, double ry, double start,
              double end, int clockwise)
{
    const vxPathArc r = {VXPATH_ARC, x, y, rx, ry, start, end, clockwise};
    return Append(state, path, &r, sizeof r);
}

int AddArcToPathCommand(VmState *state)
{
    CheckArgs(state, 7, 8, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    // Without an eighth argument the arc runs clockwise. A given number is stored as it is, not
    // reduced to 0 or 1.
    const int clockwise = lua_gettop(state) >= 8 ? VmCheckInt(state, 8) : 1;
    // C++ does not fix the order in which these arguments are evaluated. Each call names its own
    // stack index, so the values cannot be swapped; only which of several bad numbers is refused
    // first may differ.
    return AppendArc(state, path, Measure(state, 2), Measure(state, 3), Measure(state, 4), Measure(state, 5),
                     Measure(state, 6), Measure(state, 7), clockwise);
}

int AddCircleToPathCommand(VmState *state)
{
    CheckArgs(state, 4, 4, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    // Read once and passed twice, as both the horizontal and the vertical radius.
    const double r = Measure(state, 4);
    return AppendArc(state, path, Measure(state, 2), Measure(state, 3), r, r, 0, 360, 1);
}

int AddEllipseToPathCommand(VmState *state)
{
    CheckArgs(state, 5, 5, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    return AppendArc(state, path, Measure(state, 2), Measure(state, 3), Measure(state, 4), Measure(state, 5),
                     0, 360, 1);
}

int AddBoxToPathCommand(VmState *state)
{
    CheckArgs(state, 5, 6, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    // The corners start at 0 and stay so unless the options table sets them, which is why this
    // record is not const like the others.
    vxPathBox r = {VXPATH_BOX,        Measure(state, 2), Measure(state, 3),
                   Measure(state, 4), Measure(state, 5), {0, 0, 0, 0}};
    // The options are used only when the sixth argument is a table; any other type is passed over
    // and the corners stay 0.
    if (lua_gettop(state) >= 6 && lua_type(state, 6) == VM_TTABLE) {
        int level = 0;
        // The common level has to come first, because the loop below overwrites single corners.
        // With roundlevel 20 and cornerb 0 the corners are 20, 0, 20, 20 before clamping.
        if (GetTableIntField(state, 6, "roundlevel", &level, nullptr))
            for (int32_t &corner : r.corners)
                corner = level;
        static const char *const kKeys[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
        for (int i = 0; i < 4; i++) {
            int corner = 0;
            // A missing key leaves the corner at the common level, or at 0 if there was none.
            if (GetTableIntField(state, 6, kKeys[i], &corner, nullptr)) r.corners[i] = corner;
        }
    }
    // Done last, so that it covers levels from both sources.
    ClampCorners(r.corners);
    return Append(state, path, &r, sizeof r);
}

int AddTextToPathCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    const char *given = GetStringArg(state, 2, nullptr, 0, nullptr);
    int encoding = DefaultStringEncoding;
    if (lua_gettop(state) >= 3 && lua_type(state, 3) == VM_TTABLE)
        GetTableIntField(state, 3, "encoding", &encoding, nullptr);
    // 0 means ISO-8859-1 text, which is converted below, and 1 means UTF-8 text, which is taken as
    // it stands. The default encoding passes through the same test.
    if (encoding != 0 && encoding != 1) return ERR_WRONGUSAGE;
    FontRecord *font = GetCurrentFont();
    // The font is checked before anything is allocated, so this return has nothing to release.
    if (!font || font->kind != FONTKIND_TRUETYPE) return ERR_VFONTTYPE;
    char *converted = nullptr;
    if (encoding == 0) {
        // From here on this function owns the converted copy. Every later step falls through to
        // the release at the end instead of returning early.
        converted = Latin1ToUtf8Alloc(given);
        if (!converted) return ERR_MEM;
    }
    const char *text = converted ? converted : given;
    vxVectorFont handle = 0;
    // The handle belongs to the engine that is current now. If another engine is chosen later,
    // BindToCurrentEngine replaces it before that engine walks the path.
    ErrorCode code = GetVectorFont(font, CurrentVectorEngine(), &handle);
    if (!code) {
        // The fixed part holds the font handle and size, and the text bytes follow directly behind
        // it. PathItemsStep finds the text by skipping the size of this struct.
        const vxPathText r = {VXPATH_TEXT, handle, font->size};
        // The text ends at its first NUL, as every reader of the buffer measures it.
        code = AppendPathCommand(path, &r, sizeof r, text, std::strlen(text));
    }
    MemFree(converted);
    return code;
}

// ---- The current style ----------------------------------------------------------------------

// The setters store the number without a range test; the getters return it.
template <auto Field> int SetStyleField(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // The member pointer is a template argument, so one body serves all four setters in the
    // command table.
    auto &field = CurrentVectorStyle()->*Field;
    // The field is bound as a reference, so the reference must be stripped or the comparison with
    // double would never hold. The choice is made at compile time: a double field refuses NaN and
    // infinities through Measure, the others take an integer.
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, double>)
        field = Measure(state, 1);
    else
        field = VmCheckInt(state, 1);
    return 0;
}

// Counterpart of SetStyleField. An integer field is converted to the VM's number type on the push.
template <auto Field> int GetStyleField(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    lua_pushnumber(state, CurrentVectorStyle()->*Field);
    return 1;
}

// Takes the dash offset first and then one or more dash lengths. A negative first length switches
// dashing off, and any further lengths are then ignored.
int SetDashCommand(VmState *state)
{
    CheckArgs(state, 2, 0, 0, 0);
    VectorStyle *style = CurrentVectorStyle();
    const int top = lua_gettop(state);
    const double offset = Measure(state, 1);
    const double first = Measure(state, 2);
    // The results are dropped on purpose: this pass only checks the remaining lengths before the
    // old pattern is freed, so a refused number leaves the current style unchanged.
    for (int i = 3; i <= top; i++)
        Measure(state, i);
    // Releases the previous pattern. The two early returns below set neither dashes nor dashCount,
    // so they rely on this call to leave the style without a pattern.
    FreeVectorStyle(style);
    if (first < 0) {
        style->dashOffset = 0;
        return 0;
    }
    // Everything but the offset is a dash length. SetDash(0, 10, 5) has a top of 3, which gives a
    // count of 2 and the lengths 10 and 5 from stack positions 2 and 3.
    const int count = top - 1;
    auto *dashes = static_cast<double *>(MemAlloc(sizeof(double) * size_t(count), 0));
    if (!dashes) return ERR_MEM;
    // The lengths have already passed Measure, so a plain conversion is enough here.
    for (int i = 0; i < count; i++)
        dashes[i] = lua_tonumber(state, i + 2);
    style->dashOffset = offset;
    // The style takes over the array; it is released through FreeVectorStyle when the next pattern
    // is set.
    style->dashes = dashes;
    style->dashCount = count;
    return 0;
}

// Returns the offset and a table of lengths, or the single number -1 when no dashes are set, so a
// script must test the first result before using a second.
int GetDashCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    const VectorStyle *style = CurrentVectorStyle();
    if (style->dashCount <= 0) {
        lua_pushnumber(state, -1);
        return 1;
    }
    lua_pushnumber(state, style->dashOffset);
    lua_newtable(state);
    for (int i = 0; i < style->dashCount; i++) {
        lua_pushnumber(state, style->dashes[i]);
        // The table counts from 0. After SetDash(0, 10, 5) it holds 10 at index 0 and 5 at index
        // 1. The call takes the value off the stack, which leaves the table on top for the next
        // round.
        VmRawSetIndex(state, -2, i);
    }
    return 2;
}

// ---- Queries and moves ----------------------------------------------------------------------

int IsPathEmptyCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    // Empty means that there is no buffer; the value of used is not consulted. The queries and
    // moves below use the same test before they call the engine.
    lua_pushnumber(state, path->buffer ? 0 : 1);
    return 1;
}

// The path's Text commands pointed at the current engine's handles, before the engine walks it.
ErrorCode BindToCurrentEngine(PathObject *path)
{
    // The length covers four bytes beyond used, just as DrawPathCore counts it for the renderer,
    // whereas PathItemsStep stops at used. Callers make sure the buffer exists.
    return RebindPathFonts(path->buffer, path->used + 4, CurrentVectorEngine());
}

int GetCurrentPointCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    double x = 0, y = 0;
    // A path without a buffer skips the engine and reports 0, 0.
    if (path->buffer) {
        if (ErrorCode code = BindToCurrentEngine(path)) return code;
        const VectorEngineStyle style = ToEngineStyle(CurrentDrawingStyle());
        // On failure both values are set back to zero, since the engine may have written one of
        // them already.
        if (!EngineGetCurrentPoint(CurrentVectorEngine(), path->buffer, &style, &x, &y)) x = y = 0;
    }
    lua_pushnumber(state, x);
    lua_pushnumber(state, y);
    return 2;
}

// The path's box with the current style, filled or stroked with the line width; zeros for
// an empty path or an engine that gives none.
struct Extents {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};
ErrorCode MeasureWithCurrentStyle(PathObject *path, int filled, int lineWidth, Extents *out)
{
    *out = Extents{};
    if (!path->buffer) return 0;
    if (ErrorCode code = BindToCurrentEngine(path)) return code;
    // The engine reads the handles inside the buffer, so this must follow the rebinding above.
    MeasurePath(CurrentVectorEngine(), path->buffer, CurrentDrawingStyle(), filled, lineWidth, 0, 0, nullptr,
                &out->minX, &out->minY, &out->maxX, &out->maxY);
    return 0;
}

int GetPathExtentsCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    const DrawStyle *draw = GetStyleRecord();
    Extents box;
    // Any fill style other than FILLNONE measures the path as filled; otherwise it is measured as
    // a stroke with the line width of the current drawing style.
    if (ErrorCode code =
            MeasureWithCurrentStyle(path, draw->fillStyle != FILLNONE ? 1 : 0, draw->lineWidth, &box))
        return code;
    lua_pushnumber(state, box.minX);
    lua_pushnumber(state, box.minY);
    lua_pushnumber(state, box.maxX);
    lua_pushnumber(state, box.maxY);
    return 4;
}

// Shared by TranslatePath and NormalizePath. An empty path or a zero distance succeeds at once,
// without touching the fonts or the engine.
ErrorCode MovePath(PathObject *path, double dx, double dy)
{
    if (!path->buffer || (dx == 0 && dy == 0)) return 0;
    if (ErrorCode code = BindToCurrentEngine(path)) return code;
    VectorTranslateRequest request{};
    // The engine gets the path's own buffer, not a copy.
    request.path = path->buffer;
    request.x = dx;
    request.y = dy;
    EngineTranslatePath(CurrentVectorEngine(), &request);
    return 0;
}

int TranslatePathCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    return MovePath(path, Measure(state, 2), Measure(state, 3));
}

int NormalizePathCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    if (!path->buffer) return 0;
    Extents box;
    // Measured as filled and with line width 1 whatever the script has set, so these two settings
    // do not shift the result. GetPathExtents uses the current ones and may therefore report
    // another box.
    if (ErrorCode code = MeasureWithCurrentStyle(path, 1, 1, &box)) return code;
    // Moves the top-left corner of the box to the origin: a box starting at 10, 20 is shifted by
    // -10, -20. If it already starts at zero, the negation gives -0.0, which MovePath still
    // compares equal to 0 and skips.
    return MovePath(path, -box.minX, -box.minY);
}

int CopyPathCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    // Kept apart from the path pointer because the test below compares the id as the script wrote
    // it.
    const ObjectId sourceId = GetObjectIdArg(state, 1);
    PathObject *source = nullptr;
    if (ErrorCode code = PathArg(state, 1, &source)) return code;
    bool automatic = false;
    ObjectId id{};
    if (ErrorCode code = NewIdArg(state, 2, &automatic, &id)) return code;
    // Copying a numbered path onto its own number is refused before CopyPathObject would have to
    // create a path under the id its source is using. A source given by handle, or an automatic
    // target, cannot clash in this way and skips the test.
    if (!automatic && !sourceId.handle && id.id == sourceId.id) return ERR_WRONGUSAGE;
    if (ErrorCode code = CopyPathObject(state, source, &id, nullptr)) return code;
    return automatic ? PushObjectId(state, id) : 0;
}

int AppendPathCmd(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    PathObject *to = nullptr;
    if (ErrorCode code = PathArg(state, 1, &to)) return code;
    PathObject *from = nullptr;
    if (ErrorCode code = PathArg(state, 2, &from)) return code;
    // The objects are compared, not the ids. Appending a path to itself would mean reading from
    // the same buffer that is being extended.
    if (to == from) return ERR_WRONGUSAGE;
    return AppendPathCommands(to, from);
}

// ---- PathItems ------------------------------------------------------------------------------

// The iterator keeps the path's id and a read offset, and looks the path up on every call:
// a path freed, cleared or grown meanwhile ends the walk or goes on from the same offset,
// never reading freed memory.
PathObject *FindIteratedPath(const ObjectId &id)
{
    // A plain walk through the list that gives null for a missing path, where PathArg would give
    // an error code; the iterator then ends quietly. The cast relies on the object header being
    // the first member of PathObject.
    for (ObjectHeader *object = PathObjectList; object; object = object->next)
        if (ObjectMatches(object, id)) return reinterpret_cast<PathObject *>(object);
    return nullptr;
}

// Returns no result, which a generic for loop sees as nil and stops. The stored -1 makes this
// lasting: PathItemsStep returns at once on a negative offset, even if the path grows afterwards.
int EndItems(VmState *state)
{
    lua_pushnumber(state, -1);
    VmReplace(state, VmUpvalueIndex(3));
    return 0;
}

// The texts of the item tables, made once per iterator and kept in its fourth upvalue, so
// that a step pushes them without hashing; the same table keeps the item templates.
enum ItemText : int {
    // The slots start at 1, so entry 0 of kItemTexts is only a filler. K_COUNT comes to 31, which
    // puts the texts in slots 1 to 30 and the templates in 31 to 36.
    K_TYPE = 1,
    K_REL,
    K_X,
    K_Y,
    K_X1,
    K_Y1,
    K_X2,
    K_Y2,
    K_X3,
    K_Y3,
    K_XC,
    K_YC,
    K_RA,
    K_RB,
    K_START,
    K_END,
    K_CLOCKWISE,
    K_WIDTH,
    K_HEIGHT,
    K_ROUND,
    K_SIZE,
    K_TEXT,
    K_MOVETO,
    K_LINETO,
    K_CURVETO,
    K_NEWSUBPATH,
    K_CLOSEPATH,
    K_ARC,
    K_BOX,
    K_TEXTTYPE,
    K_COUNT,
    // After the texts: each kind of item as first built, copied for the later items of
    // that kind, which then only overwrite its values.
    T_POINT = K_COUNT,
    T_CURVE,
    // NewSubPath and ClosePath share this slot, as MoveTo and LineTo share T_POINT. Their tables
    // have the same keys, and the type is written anew for each item.
    T_TYPEONLY,
    T_ARC,
    T_BOX,
    T_TEXT,
    T_END
};
// The order must match ItemText exactly, because the enum values index this array. Note that
// K_TEXT is the key "text" while K_TEXTTYPE is the type name "Text".
const char *const kItemTexts[K_COUNT] = {
    nullptr,  "type",      "rel",        "x",         "y",     "x1",   "y1",   "x2",
    "y2",     "x3",        "y3",         "xc",        "yc",    "ra",   "rb",   "start",
    "end",    "clockwise", "width",      "height",    "round", "size", "text", "MoveTo",
    "LineTo", "CurveTo",   "NewSubPath", "ClosePath", "Arc",   "Box",  "Text"};

// Fills one item table. Stack positions are absolute: the interface finds those without the
// slow look-up that upvalue and negative indexes take.
struct ItemWriter {
    VmState *state;
    int texts; // the iterator's texts, pushed from its fourth upvalue
    int table;
    void PushText(int key) const { VmRawGetIndex(state, texts, key); }
    void Field(int key, double value) const
    {
        // The key goes on the stack first, then the value; the raw set takes both off again. The
        // stack height is the same after each field, which keeps the absolute positions valid.
        PushText(key);
        lua_pushnumber(state, value);
        VmRawSet(state, table);
    }
    void Type(int type) const
    {
        PushText(K_TYPE);
        // The value is itself one of the prepared texts, so the type name is not hashed either.
        PushText(type);
        VmRawSet(state, table);
    }
};

// The slot of the item kind's template, or 0 for an opcode no command has.
int ItemTemplate(int32_t opcode)
{
    switch (opcode) {
    case VXPATH_MOVETO:
    case VXPATH_LINETO:
        return T_POINT;
    case VXPATH_CURVETO:
        return T_CURVE;
    case VXPATH_NEWSUBPATH:
    case VXPATH_CLOSEPATH:
        return T_TYPEONLY;
    case VXPATH_ARC:
        return T_ARC;
    case VXPATH_BOX:
        return T_BOX;
    case VXPATH_TEXT:
        return T_TEXT;
    default:
        return 0;
    }
}

// Each call delivers one command of the path as a table. It reads the record at the stored offset,
// fills a table from it and stores the offset of the next record; the end of the path, or a path
// that is gone, leads to EndItems.
int PathItemsStep(VmState *state)
{
    // The upvalues (id, handle, offset, texts) go onto the stack in one call.
    const int upvalues = lua_gettop(state) + 1;
    // The positions follow from the number of arguments. A generic for loop passes two, so the id
    // lands at 3, the handle at 4, the offset at 5 and the texts at 6, and the item table is built
    // at 7.
    VmPushNativeUpvalues(state);
    const double stored = lua_tonumber(state, upvalues + 2);
    // Written as a negated comparison so that NaN ends the walk as well as -1. It also has to come
    // before the cast to an unsigned size below.
    if (!(stored >= 0)) return 0;
    const ObjectId id{static_cast<int32_t>(lua_tonumber(state, upvalues)), VmToUserdata(state, upvalues + 1)};
    PathObject *path = FindIteratedPath(id);
    const auto offset = static_cast<size_t>(stored);
    // An offset equal to used is the normal end of the path. A larger one arises when the path was
    // cleared or shortened since the last step.
    if (!path || !path->buffer || offset >= path->used) return EndItems(state);
    const unsigned char *p = path->buffer + offset;
    const size_t left = path->used - offset;
    int32_t opcode;
    // Copied instead of read through a pointer, so the record may start at any alignment. The
    // structs below are copied out for the same reason.
    std::memcpy(&opcode, p, sizeof opcode);
    // Gives 0 when the command does not fit into the bytes that are left.
    size_t size = PathCommandSizeWithin(p, left);
    const ItemWriter item{state, upvalues + 3, upvalues + 4};
    // A copy of the kind's template has every key in place, in the node layout (and so the
    // pairs order) of a table filled key by key, and takes the values without a rehash.
    const int slot = ItemTemplate(opcode);
    bool copied = false;
    if (slot) {
        // The slot's value lands exactly at the item table's position. It is nil until the first
        // item of this kind has been built.
        VmRawGetIndex(state, item.texts, slot);
        copied = lua_type(state, item.table) == VM_TTABLE;
        if (copied) {
            // The template itself must stay unchanged, so a copy is pushed above it and then moved
            // down into its place.
            VmPushTableCopy(state, item.table);
            VmReplace(state, item.table);
        } else {
            // Drops the value that was not a table, so that the new table below takes this
            // position.
            lua_settop(state, item.table - 1);
        }
    }
    // The first of its kind is filled key by key from empty, as a script would fill it: room
    // given from the start would change its node layout and so its pairs order.
    if (!copied) lua_newtable(state);
    switch (opcode) {
    case VXPATH_MOVETO:
    case VXPATH_LINETO:
        // A size of 0 means that the struct would reach past the end of the path, so it must not
        // be copied. The same test guards every kind that has operands.
        if (!size) break;
        item.Type(opcode == VXPATH_MOVETO ? K_MOVETO : K_LINETO);
        {
            vxPathPoint r;
            std::memcpy(&r, p, sizeof r);
            item.Field(K_REL, r.relative);
            item.Field(K_X, r.x);
            item.Field(K_Y, r.y);
        }
        break;
    case VXPATH_CURVETO: {
        if (!size) break;
        vxPathCurve r;
        std::memcpy(&r, p, sizeof r);
        item.Type(K_CURVETO);
        item.Field(K_REL, r.relative);
        item.Field(K_X1, r.x1);
        item.Field(K_Y1, r.y1);
        item.Field(K_X2, r.x2);
        item.Field(K_Y2, r.y2);
        item.Field(K_X3, r.x3);
        item.Field(K_Y3, r.y3);
        break;
    }
    // These two kinds have no operands to copy and need no test here; the check after the switch
    // covers their size.
    case VXPATH_NEWSUBPATH:
        item.Type(K_NEWSUBPATH);
        break;
    case VXPATH_CLOSEPATH:
        item.Type(K_CLOSEPATH);
        break;
    case VXPATH_ARC: {
        if (!size) break;
        vxPathArc r;
        std::memcpy(&r, p, sizeof r);
        item.Type(K_ARC);
        item.Field(K_XC, r.centreX);
        item.Field(K_YC, r.centreY);
        item.Field(K_RA, r.radiusX);
        item.Field(K_RB, r.radiusY);
        item.Field(K_START, r.startAngle);
        item.Field(K_END, r.endAngle);
        item.Field(K_CLOCKWISE, r.clockwise);
        break;
    }
    case VXPATH_BOX: {
        if (!size) break;
        vxPathBox r;
        std::memcpy(&r, p, sizeof r);
        item.Type(K_BOX);
        item.Field(K_X, r.x);
        item.Field(K_Y, r.y);
        item.Field(K_WIDTH, r.width);
        item.Field(K_HEIGHT, r.height);
        // The key is pushed before the corner table is built, so that key and value are in the
        // right order for the raw set after the loop.
        item.PushText(K_ROUND);
        // Each box gets a new corner table, which replaces the one a copied template brings along.
        // Without it, items could share one table and a script changing one would change another.
        VmNewTableSized(state, 3, 0);
        for (int i = 0; i < 4; i++) {
            // Indexes 0 to 3 correspond to cornera to cornerd of AddBoxToPath.
            lua_pushnumber(state, r.corners[i]);
            VmRawSetIndex(state, -2, i);
        }
        VmRawSet(state, item.table);
        break;
    }
    case VXPATH_TEXT: {
        if (!size) break;
        vxPathText r;
        std::memcpy(&r, p, sizeof r);
        item.Type(K_TEXTTYPE);
        item.Field(K_SIZE, r.size);
        item.PushText(K_TEXT);
        // The text begins right after the fixed part of the record and is read up to its NUL.
        lua_pushstring(state, reinterpret_cast<const char *>(p + sizeof r));
        VmRawSet(state, item.table);
        break;
    }
    default:
        // An opcode no command has: an empty table, and on by one word.
        size = 4;
        break;
    }
    // A known command cut short by the end of the buffer ends the walk.
    if (!size) {
        // Takes the unfinished item table off the stack before the walk is ended.
        lua_settop(state, -2);
        return EndItems(state);
    }
    if (slot && !copied) {
        // A copy is stored, not the item itself, because the script receives the item and may
        // change it. Storing takes the copy off the stack, so the item is on top again.
        VmPushTableCopy(state, item.table);
        VmRawSetIndex(state, item.texts, slot);
    }
    // The next call starts at the record behind this one. After the replacement the item table is
    // on top of the stack as the single result.
    lua_pushnumber(state, static_cast<double>(offset + size));
    VmReplace(state, VmUpvalueIndex(3));
    return 1;
}

// Builds the iterator function for a generic for loop. The four values pushed here become its
// upvalues, and their order must match the positions PathItemsStep reads.
int PathItemsCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    PathObject *path = nullptr;
    if (ErrorCode code = PathArg(state, 1, &path)) return code;
    // Taken from the object instead of the argument, so the iterator holds the identity the list
    // search compares.
    lua_pushnumber(state, path->header.id);
    if (path->header.handle)
        lua_pushlightuserdata(state, path->header.handle);
    else
        VmPushNil(state);
    // An empty path starts out finished: the first step sees -1 and returns nothing, even if
    // commands are added before it runs.
    lua_pushnumber(state, path->buffer ? 0 : -1);
    // Sized for the texts and the templates together, so that the steps can add templates later
    // without the table having to grow.
    VmNewTableSized(state, T_END, 0);
    for (int key = 1; key < K_COUNT; key++) {
        lua_pushstring(state, kItemTexts[key]);
        VmRawSetIndex(state, -2, key);
    }
    // Takes the four values off the stack and leaves only the function.
    VmPushCClosure(state, PathItemsStep, 4);
    return 1;
}

// ---- Drawing and engines --------------------------------------------------------------------

int PathToBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    int wasNil = 0;
    const int number = GetOptIntArg(state, 1, &wasNil);
    // This is the id of the brush to be made; in its automatic form it borrows the address of the
    // path list as a handle. The given id is pushed back only when the script passed nil.
    ObjectId id = wasNil ? ObjectId{0, &PathObjectList} : ObjectId{number, nullptr};
    if (ErrorCode code = ConvertObjectToBrush(state, OBJ_VECTORPATH, ObjectId{}, &id, 1, 0, 2)) return code;
    return wasNil ? PushObjectId(state, id) : 0;
}

int DrawPathCommand(VmState *state)
{
    CheckArgs(state, 3, 5, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int x = IntArg(state, 2), y = IntArg(state, 3);
    const int top = lua_gettop(state);
    uint32_t colour = 0;
    // The colour stays 0 when the fourth argument is missing or a table. The cast keeps all 32
    // bits, so -1 becomes 0xFFFFFFFF.
    if (top >= 4 && lua_type(state, 4) != VM_TTABLE) colour = uint32_t(VmCheckInt(state, 4));
    int tags = 0;
    // Only the stack position of the tag table is passed on, with 0 standing for none.
    if (top >= 5 && lua_type(state, 5) == VM_TTABLE) tags = 5;
    return DrawPathCore(state, id, x, y, colour, tags);
}

int SetVectorEngineCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *name = GetStringArg(state, 1, nullptr, 0, nullptr);
    PluginInfo *engine = FindVectorEngine(name);
    // Called before the result is tested, so a name that finds no engine reaches the setter as
    // null.
    SetCurrentVectorEngine(engine);
    if (engine) return 0;
    // Keeps the name the script asked for together with the error.
    SetErrorString(name);
    return ERR_FINDPLUGIN;
}

int ForcePathUseCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    SetPathUseForced(VmCheckInt(state, 1) != 0);
    return 0;
}

// Paths answer GetAttribute's ATTRCOUNT only.
int AnswerNoPathAttribute(VmState *, void *, int, int)
{
    return ERR_UNKNOWNATTR;
}

// The entry with two null pointers ends the list and must stay last. AppendPath is served by
// AppendPathCmd, since AppendPathCommand is the function that adds a record to a path.
const CommandTableEntry kVectorCommands[] = {
    {"AddArcToPath", AddArcToPathCommand},
    {"AddBoxToPath", AddBoxToPathCommand},
    {"AddCircleToPath", AddCircleToPathCommand},
    {"AddEllipseToPath", AddEllipseToPathCommand},
    {"AddTextToPath", AddTextToPathCommand},
    {"AppendPath", AppendPathCmd},
    {"ClearPath", ClearPathCommand},
    {"ClosePath", ClosePathCommand},
    {"CopyPath", CopyPathCommand},
    {"CurveTo", CurveToCommand},
    {"DrawPath", DrawPathCommand},
    {"ForcePathUse", ForcePathUseCommand},
    {"FreePath", FreePathCommand},
    {"GetCurrentPoint", GetCurrentPointCommand},
    {"GetDash", GetDashCommand},
    {"GetFillRule", GetStyleField<&VectorStyle::fillRule>},
    {"GetLineCap", GetStyleField<&VectorStyle::lineCap>},
    {"GetLineJoin", GetStyleField<&VectorStyle::lineJoin>},
    {"GetMiterLimit", GetStyleField<&VectorStyle::miterLimit>},
    {"GetPathExtents", GetPathExtentsCommand},
    {"IsPathEmpty", IsPathEmptyCommand},
    {"LineTo", LineToCommand},
    {"MoveTo", MoveToCommand},
    {"NormalizePath", NormalizePathCommand},
    {"PathItems", PathItemsCommand},
    {"PathToBrush", PathToBrushCommand},
    {"RelCurveTo", RelCurveToCommand},
    {"RelLineTo", RelLineToCommand},
    {"RelMoveTo", RelMoveToCommand},
    {"SetDash", SetDashCommand},
    {"SetFillRule", SetStyleField<&VectorStyle::fillRule>},
    {"SetLineCap", SetStyleField<&VectorStyle::lineCap>},
    {"SetLineJoin", SetStyleField<&VectorStyle::lineJoin>},
    {"SetMiterLimit", SetStyleField<&VectorStyle::miterLimit>},
    {"SetVectorEngine", SetVectorEngineCommand},
    {"StartPath", StartPathCommand},
    {"StartSubPath", StartSubPathCommand},
    {"TranslatePath", TranslatePathCommand},
    {nullptr, nullptr},
};

// Ended by an entry with a null name, like the command table.
const ConstantEntry kVectorConstants[] = {
    {"JOINMITER", nullptr, JOINMITER},
    {"JOINROUND", nullptr, JOINROUND},
    {"JOINBEVEL", nullptr, JOINBEVEL},
    {"CAPBUTT", nullptr, CAPBUTT},
    {"CAPROUND", nullptr, CAPROUND},
    {"CAPSQUARE", nullptr, CAPSQUARE},
    {"FILLRULEWINDING", nullptr, FILLRULEWINDING},
    {"FILLRULEEVENODD", nullptr, FILLRULEEVENODD},
    {nullptr, nullptr, 0},
};

} // namespace

// ---- Engines by name ------------------------------------------------------------------------

PluginInfo *FindVectorEngine(const char *name)
{
    if (!name) return nullptr;
    // Tested before the plugins, so a plugin file called default.vxp can only be chosen by its
    // full name.
    if (CompareNoCase(name, "default") == 0) return BuiltinVectorEngine();
    constexpr size_t kNameRoom = 256;
    // The longest name kept is 256 bytes; the suffix and its NUL add 5, which makes 261 of the 264
    // bytes. Longer names are cut first, so the copy below cannot overrun.
    char fileName[kNameRoom + 8];
    size_t length = std::strlen(name);
    if (length > kNameRoom) length = kNameRoom;
    std::memcpy(fileName, name, length);
    fileName[length] = 0;
    // The 5 bytes include the terminating NUL. A name such as "engine" becomes "engine.vxp", while
    // "Engine.VXP" already has the suffix and stays as it is.
    if (!Latin1EndsWithNoCase(fileName, ".vxp")) std::memcpy(fileName + length, ".vxp", 5);
    for (PluginListEntry *entry = FirstPluginEntry(); entry; entry = entry->next) {
        // Plugins without a handle or an information block are skipped before anything is read
        // through these pointers.
        if (!entry->handle || !entry->handle->info) continue;
        if (!(entry->capabilities & PLUGINCAPS_VECTOR)) continue;
        if (CompareNoCase(entry->fileName, fileName) == 0) return entry->handle->info;
    }
    return nullptr;
}

// ---- Drawing --------------------------------------------------------------------------------

ErrorCode DrawPathCore(VmState *state, const ObjectId &id, int x, int y, uint32_t colour, int tagArgument)
{
    PathObject *path = nullptr;
    if (ErrorCode code = FindPathObject(id, &path)) return code;
    PathLayerContent request{};
    request.buffer = path->buffer;
    // The same length as for rebinding the fonts, four bytes beyond used; a path without a buffer
    // is passed as length 0.
    request.length = path->buffer ? path->used + 4 : 0;
    request.style = CurrentDrawingStyle();
    request.colour = colour;
    request.engine = CurrentVectorEngine();
    request.path = id;
    return RenderPathRequest(state, nullptr, nullptr, x, y, &request, nullptr, nullptr, 0, nullptr,
                             tagArgument);
}

// Builds a temporary path at the origin, closes it, draws it at x, y and frees it. What a and b
// mean depends on the kind: width and height for a box, the radius in a alone for a circle, both
// radii for an ellipse or arc. A polygon uses only the points.
ErrorCode DrawShapeAsPath(VmState *state, int kind, int x, int y, uint32_t colour, int tagArgument, double a,
                          double b, double startAngle, double endAngle, int clockwise, const int32_t *corners,
                          const double *points, int pointCount)
{
    // A path of its own that no script can reach: number 0, its own address as the handle.
    PathObject *path = nullptr;
    ObjectId id{0, &PathObjectList};
    // Nothing has been created when this fails, so there is nothing to free. From here on every
    // way out passes FreePathObject.
    if (ErrorCode code = NewPathObject(state, &id, &path)) return code;
    ErrorCode code = 0;
    switch (kind) {
    case OBJ_BOX: {
        vxPathBox r = {VXPATH_BOX, 0, 0, a, b, {0, 0, 0, 0}};
        if (corners) std::memcpy(r.corners, corners, sizeof r.corners);
        code = AppendPathCommand(path, &r, sizeof r);
        break;
    }
    case OBJ_CIRCLE:
        // A circle is an ellipse with equal radii, so the next case does the work.
        b = a;
        [[fallthrough]];
    case OBJ_ELLIPSE: {
        // The centre is placed at a, b so that the shape's box starts at the origin. Radii 50 and
        // 30 give a centre of 50, 30 and a box from 0, 0 to 100, 60.
        const vxPathArc r = {VXPATH_ARC, a, b, a, b, 0, 360, 1};
        code = AppendPathCommand(path, &r, sizeof r);
        break;
    }
    case OBJ_POLYGON:
        // Stops at the first failed append, and a null array adds no points. Point i takes its x
        // from element 2i and its y from the one after it.
        for (int i = 0; !code && points && i < pointCount; i++) {
            const vxPathPoint r = {i == 0 ? VXPATH_MOVETO : VXPATH_LINETO, 0, points[2 * i],
                                   points[2 * i + 1]};
            code = AppendPathCommand(path, &r, sizeof r);
        }
        break;
    case OBJ_ARC: {
        // The outline starts at the centre, so the closing command below leads back there and
        // makes the arc a pie slice.
        const vxPathPoint centre = {VXPATH_MOVETO, 0, a, b};
        const vxPathArc r = {VXPATH_ARC, a, b, a, b, startAngle, endAngle, clockwise};
        code = AppendPathCommand(path, &centre, sizeof centre);
        if (!code) code = AppendPathCommand(path, &r, sizeof r);
        break;
    }
    default:
        break;
    }
    // Applies to every kind, including one the switch does not know, whose path then consists of
    // the closing command alone.
    if (!code) {
        const int32_t close = VXPATH_CLOSEPATH;
        code = AppendPathCommand(path, &close, sizeof close);
    }
    if (!code) code = DrawPathCore(state, id, x, y, colour, tagArgument);
    // Runs after a failed append or drawing as well, and the first error is what the caller
    // receives.
    FreePathObject(state, path);
    return code;
}

// ---- The library ----------------------------------------------------------------------------

ErrorCode InitVectorLibrary(VmState *state)
{
    // Starts from a known state before anything is registered, so a second open does not take over
    // settings from the first.
    ResetVectorLibraryState();
    RegisterGlobalCommands(state, kVectorCommands, "vectorgraphics");
    RegisterConstantTable(state, kVectorConstants);
    RegisterAttributeKind(OBJ_VECTORPATH, AttributeKind{nullptr, AnswerNoPathAttribute, 1});
    // A second open (a new VM in the same process) must not count the list twice.
    RemoveObjectTypes(&PathObjectList);
    return RegisterObjectList(&PathObjectList);
}

void FreeVectorLibrary(VmState *state)
{
    // The paths go first because their Text records hold font handles, which the next call
    // releases. The state is reset last, when nothing refers to it any more.
    FreeAllPathObjects(state);
    FreeFontVectorFonts();
    ResetVectorLibraryState();
}
