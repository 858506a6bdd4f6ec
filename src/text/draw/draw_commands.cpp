// The draw library: the draw style commands, the shape commands that hand shapes to the
// shape renderer, single pixels (Plot, ReadPixel), Cls, and the library's set-up and
// shutdown.
#include "text/draw/draw_commands.h"
#include "text/draw/line_render.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/draw_tags_commands.h"
#include "gfx/transform/matrix.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/process/process.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_types.h"
#include "libs/system/system_commands.h"
#include "objects/bgpic/bgpic_create_commands.h"
#include "objects/image_objects.h"
#include "text/draw/pixels.h"
#include "text/draw/shape_renderer.h"
#include "text/path/paths.h"
#include "text/text.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>
#include <cmath>

namespace
{

// Turns script calls into drawing: each command reads its arguments from the VM stack and returns
// the number of results it pushed or an error code. Shape commands parse the optional draw tags,
// or an older form with plain trailing numbers, into a transform and a layer, then call the direct
// renderer or, for shapes other than lines, the path renderer when that is forced. The style
// commands read and write one shared style record, which the shape commands pass to the direct
// renderer. InitDrawLibrary must run first, as it resets that record and registers the commands
// and constants.
bool Given(VmState *state, int index)
{
    return lua_gettop(state) >= index && lua_type(state, index) != VM_TNIL;
}

// A missing or nil argument gives 0, and so does a table, so draw tags standing in the colour's
// place are not read as a number.
uint32_t ColourArg(VmState *state, int index)
{
    return Given(state, index) && lua_type(state, index) != VM_TTABLE ? uint32_t(VmCheckInt(state, index))
                                                                      : 0;
}

// A number argument as a whole number, saturated.
int IntArg(VmState *state, int index)
{
    return GetOptIntArg(state, index, nullptr);
}

// The stack index of the draw tags when the argument is a table, else 0 (for the path
// renderer, which reads them again).
int TagTableIndex(VmState *state, int index)
{
    return lua_gettop(state) >= index && lua_type(state, index) == VM_TTABLE ? index : 0;
}

// The last argument, when it is a number, is a rotation in degrees.
void ParseLegacyRotation(VmState *state, int index, int width, int height, TransformTags *tags)
{
    // Applies only when the argument is the very last one and not a table, since a table there
    // holds draw tags.
    if (lua_gettop(state) != index || lua_type(state, index) == VM_TTABLE) return;
    // fmod keeps the sign and drops full turns: 450 becomes 90 and -450 becomes -90. The matrix is
    // rebuilt right after so that it agrees with the angle.
    tags->rotate = std::fmod(VmCheckFiniteNumber(state, index), 360.0);
    MakeTransformMatrix(&tags->matrix, 0, 0, width, height, 1, 1, tags->rotate);
}

// Box, Arc and Line pass noAngle because their older form has another number at the tag position
// (corner level, direction or thickness) and the rotation one place later; they call
// ParseLegacyRotation themselves with that index.
ErrorCode ParseShapeDrawTags(VmState *state, int index, int width, int height, TransformTags *tags,
                             LayerTags *layer, int noAngle, int flags)
{
    if (ErrorCode code = ParseDisplayTags(state, index, width, height, width, height, 0, tags, layer,
                                          flags | DRAWTAGS_RESET))
        return code;
    if (!noAngle) ParseLegacyRotation(state, index, width, height, tags);
    return 0;
}

// ---- Style ----------------------------------------------------------------------------------

int SetFillStyleCommand(VmState *state)
{
    CheckArgs(state, 1, 0, 0, 0);
    DrawStyle *style = GetStyleRecord();
    const int fill = VmCheckInt(state, 1);
    style->fillStyle = fill;
    ErrorCode code = 0;
    switch (fill) {
    case FILLNONE:
        // The width is the same field that SetLineWidth writes, so choosing FILLNONE without a
        // width puts it back to 1.
        style->lineWidth = Given(state, 2) ? IntArg(state, 2) : 1;
        if (style->lineWidth > kMaxLineWidth) code = ERR_WRONGUSAGE;
        break;
    case FILLCOLOR:
        break;
    case FILLGRADIENT: {
        CheckArgs(state, 4, 0, 0, 0);
        // The arguments are gathered in a copy and stored once all have been read, so a bad one
        // does not leave a half-changed gradient.
        GradientSpec gradient = style->gradient;
        gradient.type = VmCheckInt(state, 2);
        code = ReadGradientArgs(state, 5, &gradient);
        if (code) break;
        gradient.startColour = uint32_t(VmCheckInt(state, 3));
        gradient.endColour = uint32_t(VmCheckInt(state, 4));
        style->gradient = gradient;
        break;
    }
    case FILLTEXTURE:
        CheckArgs(state, 2, 4, 0, 0);
        style->textureBrush = GetObjectIdArg(state, 2);
        style->textureX = Given(state, 3) ? IntArg(state, 3) : 0;
        style->textureY = Given(state, 4) ? IntArg(state, 4) : 0;
        break;
    default:
        code = ERR_WRONGUSAGE;
        break;
    }
    if (code) return code;
    ValidateStyleRecord(style);
    return 0;
}

int GetFillStyleCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    const DrawStyle *style = GetStyleRecord();
    lua_pushnumber(state, style->fillStyle);
    // FILLCOLOR has no parameters, so the number comes back alone; the other styles add a table as
    // a second result, with the line thickness as its default content.
    if (style->fillStyle == FILLCOLOR) return 1;
    lua_newtable(state);
    switch (style->fillStyle) {
    case FILLGRADIENT:
        SetTableInt(state, "type", style->gradient.type);
        StoreGradientFields(state, "", &style->gradient);
        break;
    case FILLTEXTURE:
        SetTableObjectId(state, "brush", style->textureBrush);
        SetTableInt(state, "x", style->textureX);
        SetTableInt(state, "y", style->textureY);
        break;
    default:
        SetTableInt(state, "thickness", style->lineWidth);
        break;
    }
    return 2;
}

int SetFormStyleCommand(VmState *state)
{
    CheckArgs(state, 1, 0, 0, 0);
    DrawStyle *style = GetStyleRecord();
    const int form = VmCheckInt(state, 1);
    const int count = lua_gettop(state);
    // NORMAL is assigned, which drops shadow and edge, while the branches below add bits: SHADOW
    // followed by EDGE leaves both on.
    if (form & DRAWFORM_NORMAL) {
        style->formStyle = DRAWFORM_NORMAL;
    } else if (form == DRAWFORM_SHADOW) {
        // Parameters are taken by argument count, and those left out keep their stored values:
        // three arguments set shadow size and colour but not the direction. A nil that is passed
        // counts as given.
        if (count >= 4) style->shadowDirection = VmCheckInt(state, 4);
        if (count >= 3) style->shadowSize = VmCheckInt(state, 3);
        if (count >= 2) style->shadowColour = uint32_t(VmCheckInt(state, 2));
        style->formStyle |= DRAWFORM_SHADOW;
    } else if (form == DRAWFORM_EDGE) {
        if (count >= 3) style->borderSize = VmCheckInt(state, 3);
        if (count >= 2) style->borderColour = uint32_t(VmCheckInt(state, 2));
        style->formStyle |= DRAWFORM_EDGE;
    } else {
        // Combined flags end up here too, as the two tests above compare for equality. No
        // parameters are taken, because shadow and edge would each claim the second argument as
        // their colour.
        if (count > 1) return ERR_TOOMANYARGS;
        style->formStyle |= form;
    }
    ValidateStyleRecord(style);
    return 0;
}

int GetFormStyleCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    const DrawStyle *style = GetStyleRecord();
    lua_pushnumber(state, style->formStyle);
    if (!(style->formStyle & (DRAWFORM_SHADOW | DRAWFORM_EDGE))) return 1;
    lua_newtable(state);
    if (style->formStyle & DRAWFORM_SHADOW) {
        SetTableUInt(state, "shadowcolor", style->shadowColour);
        SetTableInt(state, "shadowsize", style->shadowSize);
        SetTableInt(state, "shadowdir", style->shadowDirection);
    }
    if (style->formStyle & DRAWFORM_EDGE) {
        SetTableInt(state, "bordersize", style->borderSize);
        SetTableUInt(state, "bordercolor", style->borderColour);
    }
    return 2;
}

int SetLineWidthCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const int width = IntArg(state, 1);
    // Wider outlines than the filler and the bitmaps take are refused up front.
    if (width <= 0 || width > kMaxLineWidth) return ERR_WRONGUSAGE;
    GetStyleRecord()->lineWidth = width;
    return 0;
}

int GetLineWidthCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    lua_pushnumber(state, GetStyleRecord()->lineWidth);
    return 1;
}

// ---- Shapes ---------------------------------------------------------------------------------

ErrorCode ReadCornerField(VmState *state, int index, const char *key, int32_t *out)
{
    // index must be a positive stack position, because the pushed key would shift a relative one.
    // A nil field leaves *out alone, so callers set the default beforehand.
    lua_pushstring(state, key);
    lua_gettable(state, index);
    const int type = lua_type(state, -1);
    ErrorCode code = 0;
    if (type == VM_TNUMBER || (type == VM_TSTRING && VmIsNumber(state, -1))) {
        const double value = lua_tonumber(state, -1);
        // Clamped before the cast, since converting a double outside the int32 range is undefined:
        // 3e9 becomes 1000000000, while 12.7 is cut to 12. NaN and infinities are refused.
        if (std::isfinite(value))
            *out = value > 1e9 ? 1000000000 : value < -1e9 ? -1000000000 : int32_t(value);
        else
            code = ERR_WRONGUSAGE;
    } else if (type != VM_TNIL) {
        SetErrorString(key);
        code = ERR_NUMTABLEARG;
    }
    // Pops the value on every path, failures included; callers go on using lua_gettop to count
    // arguments, which a leftover value would falsify.
    lua_settop(state, -2);
    return code;
}

int BoxCommand(VmState *state)
{
    CheckArgs(state, 4, 7, 0, 0);
    const int x = IntArg(state, 1), y = IntArg(state, 2);
    const int width = IntArg(state, 3), height = IntArg(state, 4);
    const uint32_t colour = ColourArg(state, 5);
    TransformTags transform{};
    LayerTags layer{};
    if (ErrorCode code = ParseShapeDrawTags(state, 6, width, height, &transform, &layer, 1, 0)) return code;
    int32_t corners[4] = {0, 0, 0, 0};
    if (lua_gettop(state) >= 6) {
        if (lua_type(state, 6) == VM_TTABLE) {
            int32_t level = 0;
            lua_pushstring(state, "roundlevel");
            lua_gettable(state, 6);
            const bool hasLevel = lua_type(state, -1) != VM_TNIL;
            lua_settop(state, -2);
            // roundlevel fills all four corners first and the single keys then override it:
            // roundlevel 20 with cornerb 0 gives 20, 0, 20, 20.
            if (hasLevel) {
                if (ErrorCode code = ReadCornerField(state, 6, "roundlevel", &level)) return code;
                for (int32_t &corner : corners)
                    corner = level;
            }
            static const char *const kKeys[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
            for (int i = 0; i < 4; i++)
                if (ErrorCode code = ReadCornerField(state, 6, kKeys[i], &corners[i])) return code;
        } else {
            const int level = IntArg(state, 6);
            for (int32_t &corner : corners)
                corner = level;
            ParseLegacyRotation(state, 7, width, height, &transform);
        }
    }
    if (PathUseForced())
        return DrawShapeAsPath(state, OBJ_BOX, x, y, colour, TagTableIndex(state, 6), width, height, 0, 0, 0,
                               corners, nullptr, 0);
    return DrawBox(state, ShapeTarget{}, GetStyleRecord(), x, y, width, height, colour, corners, &transform,
                   &layer);
}

int EllipseCommand(VmState *state)
{
    CheckArgs(state, 4, 6, 0, 0);
    const int x = IntArg(state, 1), y = IntArg(state, 2);
    const int rx = IntArg(state, 3), ry = IntArg(state, 4);
    const uint32_t colour = ColourArg(state, 5);
    // The radii reach out from a centre pixel, so rx 50 spans 101 pixels. The 64-bit product is
    // capped, as rx 2000000000 would otherwise overflow int.
    const int width = int(std::min<int64_t>(2 * int64_t{rx} + 1, 2147483647));
    const int height = int(std::min<int64_t>(2 * int64_t{ry} + 1, 2147483647));
    TransformTags transform{};
    LayerTags layer{};
    if (ErrorCode code = ParseShapeDrawTags(state, 6, width, height, &transform, &layer, 0, 0)) return code;
    if (PathUseForced())
        return DrawShapeAsPath(state, OBJ_ELLIPSE, x, y, colour, TagTableIndex(state, 6), rx, ry, 0, 0, 0,
                               nullptr, nullptr, 0);
    return DrawEllipse(state, ShapeTarget{}, GetStyleRecord(), OBJ_ELLIPSE, x, y, rx, ry, colour, &transform,
                       &layer);
}

int CircleCommand(VmState *state)
{
    CheckArgs(state, 3, 5, 0, 0);
    const int x = IntArg(state, 1), y = IntArg(state, 2);
    const int r = IntArg(state, 3);
    const uint32_t colour = ColourArg(state, 4);
    const int size = int(std::min<int64_t>(2 * int64_t{r} + 1, 2147483647));
    TransformTags transform{};
    LayerTags layer{};
    if (ErrorCode code = ParseShapeDrawTags(state, 5, size, size, &transform, &layer, 0, DRAWTAGS_NO_ROTATE))
        return code;
    if (PathUseForced())
        return DrawShapeAsPath(state, OBJ_CIRCLE, x, y, colour, TagTableIndex(state, 5), r, r, 0, 0, 0,
                               nullptr, nullptr, 0);
    return DrawEllipse(state, ShapeTarget{}, GetStyleRecord(), OBJ_CIRCLE, x, y, r, r, colour, &transform,
                       &layer);
}

int ArcCommand(VmState *state)
{
    CheckArgs(state, 6, 9, 0, 0);
    const int x = IntArg(state, 1), y = IntArg(state, 2);
    const int rx = IntArg(state, 3), ry = IntArg(state, 4);
    const int start = IntArg(state, 5), end = IntArg(state, 6);
    const uint32_t colour = ColourArg(state, 7);
    const int width = int(std::min<int64_t>(2 * int64_t{rx} + 1, 2147483647));
    const int height = int(std::min<int64_t>(2 * int64_t{ry} + 1, 2147483647));
    TransformTags transform{};
    LayerTags layer{};
    if (ErrorCode code = ParseShapeDrawTags(state, 8, width, height, &transform, &layer, 1, 0)) return code;
    // Stays 1 when there is no argument 8 or when the table has no clockwise key.
    int32_t clockwise = 1;
    if (lua_gettop(state) >= 8) {
        if (lua_type(state, 8) == VM_TTABLE) {
            if (ErrorCode code = ReadCornerField(state, 8, "clockwise", &clockwise)) return code;
        } else {
            clockwise = IntArg(state, 8);
            ParseLegacyRotation(state, 9, width, height, &transform);
        }
    }
    if (PathUseForced())
        return DrawShapeAsPath(state, OBJ_ARC, x, y, colour, TagTableIndex(state, 8), rx, ry, start, end,
                               clockwise, nullptr, nullptr, 0);
    return DrawArc(state, ShapeTarget{}, GetStyleRecord(), x, y, rx, ry, start, end, colour, clockwise,
                   &transform, &layer);
}

int LineCommand(VmState *state)
{
    CheckArgs(state, 4, 7, 0, 0);
    const int x1 = IntArg(state, 1), y1 = IntArg(state, 2);
    const int x2 = IntArg(state, 3), y2 = IntArg(state, 4);
    const uint32_t colour = ColourArg(state, 5);
    TransformTags transform{};
    LayerTags layer{};
    // A line has no width and height to offer the tag parser, so the size goes in as 0 by 0
    // together with DRAWTAGS_NO_SIZE.
    if (ErrorCode code = ParseShapeDrawTags(state, 6, 0, 0, &transform, &layer, 1, DRAWTAGS_NO_SIZE))
        return code;
    int32_t thickness = 1;
    if (lua_gettop(state) >= 6) {
        if (lua_type(state, 6) == VM_TTABLE) {
            if (ErrorCode code = ReadCornerField(state, 6, "thickness", &thickness)) return code;
        } else {
            thickness = IntArg(state, 6);
            ParseLegacyRotation(state, 7, 0, 0, &transform);
        }
    }
    // The position is the top left of the two ends, while the ends themselves keep their given
    // order: (10, 40) to (30, 20) gives the position (10, 20). There is no path route here.
    return DrawLine(state, ShapeTarget{}, GetStyleRecord(), std::min(x1, x2), std::min(y1, y2), x1, y1, x2,
                    y2, colour, thickness, &transform, &layer);
}

int PolygonCommand(VmState *state)
{
    CheckArgs(state, 4, 5, 0, 0);
    const int x = IntArg(state, 1), y = IntArg(state, 2);
    // Checked by hand because the vertex reader indexes this argument directly with lua_gettable.
    if (lua_type(state, 3) != VM_TTABLE) {
        SetErrorNumber(3);
        return ERR_TABEXPECTED;
    }
    const int count = IntArg(state, 4);
    // 0 means that the reader finds the end itself; otherwise 2 to 999 vertices, which together
    // with a closing point fit the reader's buffer.
    if (count != 0 && (count < 2 || count > 999)) return ERR_WRONGUSAGE;
    const uint32_t colour = ColourArg(state, 5);
    PolygonVertices vertices{};
    if (ErrorCode code = ReadPolygonVertices(state, 3, count, &vertices)) return code;
    TransformTags transform{};
    LayerTags layer{};
    // From here on this command owns the vertex buffer, so a failure is carried in code down to
    // the MemFree calls instead of returning early.
    ErrorCode code = ParseShapeDrawTags(state, 6, vertices.width, vertices.height, &transform, &layer, 0, 0);
    // The vertices were moved to start at 0, so the removed minimum is added back to the position:
    // x 100 with a minimum of -5 draws at 95. The sum is made in 64 bits and clamped, since x may
    // already lie at the int limit.
    const int64_t left = int64_t{x} + vertices.minX, top = int64_t{y} + vertices.minY;
    const int atX = int(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX));
    const int atY = int(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX));
    if (!code && PathUseForced()) {
        // The path renderer is given a flat array of doubles: vertex i lands at 2i and 2i + 1.
        // When the allocation fails, both the loop and the drawing are skipped.
        auto *points = static_cast<double *>(MemAlloc(sizeof(double) * 2 * size_t(vertices.count), 0));
        code = points ? 0 : ERR_MEM;
        for (int i = 0; points && i < vertices.count; i++)
            points[2 * i] = vertices.points[i].x, points[2 * i + 1] = vertices.points[i].y;
        if (!code)
            code = DrawShapeAsPath(state, OBJ_POLYGON, atX, atY, colour, TagTableIndex(state, 6), 0, 0, 0, 0,
                                   0, nullptr, points, vertices.count);
        MemFree(points);
        MemFree(vertices.points);
        return code;
    }
    if (!code)
        code = DrawPolygon(state, ShapeTarget{}, GetStyleRecord(), atX, atY, vertices.width, vertices.height,
                           vertices.points, vertices.count, colour, &transform, &layer);
    MemFree(vertices.points);
    return code;
}

// ---- Pixels -----------------------------------------------------------------------------------

int PlotCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    return PlotPixel(state, IntArg(state, 1), IntArg(state, 2), ColourArg(state, 3));
}

int ReadPixelCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    uint32_t pixel = 0;
    if (ErrorCode code = ReadOutputPixel(state, IntArg(state, 1), IntArg(state, 2), &pixel)) return code;
    lua_pushnumber(state, pixel);
    return 1;
}

int ClsCommand(VmState *state)
{
    CheckArgs(state, 0, 1, 0, 0);
    return ClearOutput(state, ColourArg(state, 1));
}

const CommandTableEntry kDrawCommands[] = {
    {"Arc", ArcCommand},
    {"Box", BoxCommand},
    {"Circle", CircleCommand},
    {"Cls", ClsCommand},
    {"Ellipse", EllipseCommand},
    {"GetFillStyle", GetFillStyleCommand},
    {"GetFormStyle", GetFormStyleCommand},
    {"GetLineWidth", GetLineWidthCommand},
    {"Line", LineCommand},
    {"Plot", PlotCommand},
    {"Polygon", PolygonCommand},
    {"ReadPixel", ReadPixelCommand},
    {"SetFillStyle", SetFillStyleCommand},
    {"SetFormStyle", SetFormStyleCommand},
    {"SetLineWidth", SetLineWidthCommand},
    {nullptr, nullptr},
};

// The colours are 0xRRGGBB with the top byte zero; the other entries give scripts the fill style
// and object type numbers. The entry with null names closes the table.
const ConstantEntry kDrawConstants[] = {
    {"BLACK", nullptr, 0x000000},
    {"MAROON", nullptr, 0x800000},
    {"GREEN", nullptr, 0x008000},
    {"OLIVE", nullptr, 0x808000},
    {"NAVY", nullptr, 0x000080},
    {"PURPLE", nullptr, 0x800080},
    {"TEAL", nullptr, 0x008080},
    {"GRAY", nullptr, 0x808080},
    {"SILVER", nullptr, 0xC0C0C0},
    {"RED", nullptr, 0xFF0000},
    {"LIME", nullptr, 0x00FF00},
    {"YELLOW", nullptr, 0xFFFF00},
    {"BLUE", nullptr, 0x0000FF},
    {"FUCHSIA", nullptr, 0xFF00FF},
    {"AQUA", nullptr, 0x00FFFF},
    {"WHITE", nullptr, 0xFFFFFF},
    {"FILLNONE", nullptr, FILLNONE},
    {"FILLCOLOR", nullptr, FILLCOLOR},
    {"FILLGRADIENT", nullptr, FILLGRADIENT},
    {"FILLTEXTURE", nullptr, FILLTEXTURE},
    {"BOX", nullptr, OBJ_BOX},
    {"LINE", nullptr, OBJ_LINE},
    {"CIRCLE", nullptr, OBJ_CIRCLE},
    {"PLOT", nullptr, 18},
    {"ELLIPSE", nullptr, OBJ_ELLIPSE},
    {"POLYGON", nullptr, OBJ_POLYGON},
    {"ARC", nullptr, OBJ_ARC},
    {nullptr, nullptr, 0},
};

} // namespace

// Vertex n sits at keys 2n and 2n + 1, counted from 0. The points are collected in one buffer,
// which passes to the caller on success and must be released with MemFree; on failure it is freed
// here and out stays empty.
ErrorCode ReadPolygonVertices(VmState *state, int index, int count, PolygonVertices *out)
{
    *out = PolygonVertices{};
    constexpr int kMaxVertices = 1000;
    // A positive count may be at most 1000, which the caller has to see to, as it is not compared
    // with this size below; count 0 stops by itself at the 1000th vertex. The extra slot is for
    // the closing point.
    auto *points = static_cast<DoublePoint *>(MemAlloc(sizeof(DoublePoint) * (kMaxVertices + 1), 0));
    if (!points) return ERR_MEM;
    double minX = 0, minY = 0;
    int32_t boundMinX = 100000, boundMinY = 100000, boundMaxX = -100000, boundMaxY = -100000;
    int n = 0;
    // Error exit for the code below: it frees the buffer, and names the polygon only for the code
    // about a value that is not a number.
    auto fail = [&](ErrorCode code) {
        MemFree(points);
        if (code == ERR_NUMTABLEARG) SetErrorString("polygon");
        return code;
    };
    // Reads t[key]; 1 for a number, 0 for nil, -1 for anything else.
    auto entry = [&](int key, double *value) {
        lua_pushnumber(state, key);
        lua_gettable(state, index);
        const int type = lua_type(state, -1);
        int result = -1;
        if (type == VM_TNIL)
            result = 0;
        else if (type == VM_TNUMBER || (type == VM_TSTRING && VmIsNumber(state, -1)))
            result = 1, *value = lua_tonumber(state, -1);
        lua_settop(state, -2);
        return result;
    };
    for (;;) {
        if (count > 0 && n == count) break;
        double px = 0, py = 0;
        if (count == 0) {
            // Up to the first vertex whose x is missing.
            lua_pushnumber(state, 2 * n);
            // Only x is probed: a missing x ends the list, while an x without its y is an error
            // further down.
            lua_gettable(state, index);
            const bool missing = lua_type(state, -1) == VM_TNIL;
            lua_settop(state, -2);
            if (missing) break;
            if (n == kMaxVertices - 1) return fail(ERR_INTERNAL);
        }
        if (entry(2 * n, &px) != 1 || entry(2 * n + 1, &py) != 1) return fail(ERR_NUMTABLEARG);
        // Checked before lrint, so that the rounded values fit an int32 and no NaN enters the
        // minima.
        if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e6 || std::fabs(py) > 1e6)
            return fail(ERR_WRONGUSAGE);
        points[n] = DoublePoint{px, py};
        // The first vertex sets the minima, as starting from 0 would be wrong for a polygon lying
        // wholly at positive coordinates.
        if (n == 0 || px < minX) minX = px;
        if (n == 0 || py < minY) minY = py;
        const auto rx = static_cast<int32_t>(std::lrint(px)), ry = static_cast<int32_t>(std::lrint(py));
        boundMinX = std::min(boundMinX, rx), boundMaxX = std::max(boundMaxX, rx);
        boundMinY = std::min(boundMinY, ry), boundMaxY = std::max(boundMaxY, ry);
        n++;
    }
    if (n < 2) return fail(ERR_WRONGUSAGE);
    // Closes the outline by repeating the first vertex unless the last one already equals it: a
    // triangle given as 3 points ends with a count of 4.
    if (points[n - 1].x != points[0].x || points[n - 1].y != points[0].y) points[n++] = points[0];
    // The exact minimum is subtracted, not the rounded one reported in minX: x from 10.4 to 20.6
    // becomes 0 to 10.2, while minX is 10.
    for (int i = 0; i < n; i++)
        points[i].x -= minX, points[i].y -= minY;
    out->points = points;
    out->count = n;
    // Both border pixels count, so 10.4 to 20.6 rounds to 10 and 21 and gives a width of 12.
    out->width = boundMaxX - boundMinX + 1;
    out->height = boundMaxY - boundMinY + 1;
    out->minX = boundMinX;
    out->minY = boundMinY;
    return 0;
}

ErrorCode InitDrawLibrary(VmState *state)
{
    ResetStyleRecord(GetStyleRecord());
    RegisterGlobalCommands(state, kDrawCommands, "draw");
    RegisterConstantTable(state, kDrawConstants);
    return 0;
}

// The buffers are not reached through the VM state, so the argument goes unused.
void FreeDrawBuffers(VmState *)
{
    FreeDrawBufferMemory();
}
