// Path objects of the vector library: their records and style, the library's current style
// and vector engine, and the vector font handles that text in paths carries. The path
// renderer, the layer style setter and path brushes read them through this header.
#pragma once

#include "kernel/registry/object_id.h"
#include "plugins/vxplugin.h"
#include "text/draw/draw_style.h"

#include <cstddef>
#include <cstdint>

using ErrorCode = int;

struct FontRecord;
struct VmState;

enum : int32_t { JOINMITER = 0, JOINROUND = 1, JOINBEVEL = 2 };
enum : int32_t { CAPBUTT = 0, CAPROUND = 1, CAPSQUARE = 2 };
enum : int32_t { FILLRULEWINDING = 0, FILLRULEEVENODD = 1 };

// A path's stroke and fill settings with the draw style they were taken with. Copies own
// their dash array.
struct VectorStyle {
    int32_t lineJoin;
    int32_t lineCap;
    double dashOffset;
    int32_t dashCount;
    double *dashes; // own allocation, none when dashCount is 0
    int32_t fillRule;
    double miterLimit;
    DrawStyle draw;
};

// One path object (type OBJ_VECTORPATH). The buffer ends with VXPATH_END at buffer + used;
// none for an empty path.
struct PathObject {
    ObjectHeader header;
    unsigned char *buffer;
    size_t capacity;
    size_t used; // offset of the end marker
    VectorStyle style;
};

// The path the id names: 1041 for a handle, 1393 for a number.
ErrorCode FindPathObject(const ObjectId &id, PathObject **out);

// A deep copy (dash array included); 1000 without memory, to unchanged.
ErrorCode CopyVectorStyle(VectorStyle *to, const VectorStyle *from);
// Frees the dash array and clears the count.
void FreeVectorStyle(VectorStyle *style);
// The library's current style (its draw part is refreshed from the current draw style by
// the callers that draw).
VectorStyle *CurrentVectorStyle();
// What an engine receives, from a style.
VectorEngineStyle ToEngineStyle(const VectorStyle &style);

// The current engine: the built-in record or a plug-in's.
PluginInfo *CurrentVectorEngine();
// "default" (any case) is the built-in engine; else the loaded vector plug-in whose file name
// equals the name with ".vxp" added when missing. None when nothing matches.
PluginInfo *FindVectorEngine(const char *name);
bool IsBuiltinVectorEngine(const PluginInfo *engine);
// The plug-in's file name of an engine, "default" for the built-in one.
const char *VectorEngineName(const PluginInfo *engine);

// The font's handle for the engine, made on first use; 1396 when the engine gives none.
ErrorCode GetVectorFont(FontRecord *font, PluginInfo *engine, vxVectorFont *out);
// Points every Text command of the buffer (length bytes, end marker included) at the
// engine's handle of its font; 1396 when a handle cannot be made. Call before every engine
// call that walks a buffer.
ErrorCode RebindPathFonts(unsigned char *buffer, size_t length, PluginInfo *engine);

// While set, the draw library sends boxes, ellipses, circles, arcs and polygons through
// DrawShapeAsPath.
bool PathUseForced();
// Draws a shape as a temporary path: kind OBJ_BOX (a = width, b = height, corners),
// OBJ_CIRCLE (a = radius), OBJ_ELLIPSE (a, b radii), OBJ_POLYGON (points: count x, y pairs),
// OBJ_ARC (a, b radii, the angles and direction). tagArgument: the draw tags' stack index.
ErrorCode DrawShapeAsPath(VmState *state, int kind, int x, int y, uint32_t colour, int tagArgument, double a,
                          double b, double startAngle, double endAngle, int clockwise, const int32_t *corners,
                          const double *points, int pointCount);
