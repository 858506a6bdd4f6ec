// Path objects of the vector library: their records and style, the library's current style
// and vector engine, and the vector font handles that text in paths carries. The path
// renderer, the layer style setter and path brushes read them through this header.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"
#include "plugins/vxplugin.h"
#include "text/draw/draw_style.h"

#include <cstddef>
#include <cstdint>

struct FontRecord;
struct VectorFontNode;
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

// The path registry, in creation order.
extern ObjectHeader *PathObjectList;
// The path kind of the object lookup: 1393 for a number that names none; removal frees.
extern const ObjectKind<PathObject> PathObjects;

// The path the id names: 1041 for a handle, 1393 for a number.
ErrorCode FindPathObject(const ObjectId &id, PathObject **out);
// A new empty path whose style is a snapshot of the current style and draw style, appended to
// the registry. A numeric id first frees a path that has it; an id with a handle asks for an
// automatic one (the record's address is written back). 1000 leaves no path behind.
ErrorCode NewPathObject(VmState *state, ObjectId *id, PathObject **out);
// A new path (as NewPathObject) with its own copy of the source's commands and style.
ErrorCode CopyPathObject(VmState *state, const PathObject *source, ObjectId *id, PathObject **out);
// Unlinks and frees the path with its buffer, style and object data.
void FreePathObject(VmState *state, PathObject *path);
void FreeAllPathObjects(VmState *state);
// Frees the buffer: the path is empty, its style stays.
void ClearPathObject(PathObject *path);
// Appends one command (a record of size bytes; a text up to textLength bytes in its slots)
// and the end marker. 1000 leaves the path as it was.
ErrorCode AppendPathCommand(PathObject *path, const void *record, size_t size, const char *text = nullptr,
                            size_t textLength = 0);
// Appends the source's commands (without its end marker); an empty source adds nothing.
ErrorCode AppendPathCommands(PathObject *to, const PathObject *from);

// A deep copy (dash array included); 1000 without memory, to unchanged.
ErrorCode CopyVectorStyle(VectorStyle *to, const VectorStyle *from);
// Frees the dash array and clears the count.
void FreeVectorStyle(VectorStyle *style);
// The library's current style (its draw part is refreshed from the current draw style by
// the callers that draw).
VectorStyle *CurrentVectorStyle();
// What an engine receives, from a style.
VectorEngineStyle ToEngineStyle(const VectorStyle &style);

// What the drawing and measuring commands use: the current style with the current draw
// style in its draw part (the dash array is shared, not copied).
VectorStyle CurrentDrawingStyle();

// The current engine: the built-in record or a plug-in's.
PluginInfo *CurrentVectorEngine();
// None makes the built-in engine current.
void SetCurrentVectorEngine(PluginInfo *engine);
// "default" (any case) is the built-in engine; else the loaded vector plug-in whose file name
// equals the name with ".vxp" added when missing. None when nothing matches.
PluginInfo *FindVectorEngine(const char *name);
bool IsBuiltinVectorEngine(const PluginInfo *engine);
// The plug-in's file name of an engine, "default" for the built-in one.
const char *VectorEngineName(const PluginInfo *engine);

// The engine's operations beside the renderer's MeasurePath and DrawPathPlane; none means
// the built-in engine. An engine of the foreign calling kind is not called: the call gives 0
// (as does a missing slot).
int32_t EngineTranslatePath(PluginInfo *engine, VectorTranslateRequest *request);
int32_t EngineGetCurrentPoint(PluginInfo *engine, const void *path, const VectorEngineStyle *style, double *x,
                              double *y);

// The font's handle for the engine, made on first use; 1396 when the engine gives none.
ErrorCode GetVectorFont(FontRecord *font, PluginInfo *engine, vxVectorFont *out);
// Gives the node's handle back to its engine and clears it.
void FreeVectorFontHandle(VectorFontNode *node);
// Frees every handle of the font and its list (the font is closed).
void FreeVectorFontList(FontRecord *font);
// Frees the handles of every cached font (the vector library's shutdown).
void FreeFontVectorFonts();
// Points every Text command of the buffer (length bytes, end marker included) at the
// engine's handle of its font; 1396 when a handle cannot be made. Call before every engine
// call that walks a buffer.
ErrorCode RebindPathFonts(unsigned char *buffer, size_t length, PluginInfo *engine);

// While set, the draw library sends boxes, ellipses, circles, arcs and polygons through
// DrawShapeAsPath.
bool PathUseForced();
void SetPathUseForced(bool forced);
// The library's start: default style (its dash array freed), the built-in engine, no forcing.
void ResetVectorLibraryState();
// Draws the path at x, y with the current style, the colour (top byte a transparency) and
// the draw tags at tagArgument (0: none).
ErrorCode DrawPathCore(VmState *state, const ObjectId &id, int x, int y, uint32_t colour, int tagArgument);
// Draws a shape as a temporary path: kind OBJ_BOX (a = width, b = height, corners),
// OBJ_CIRCLE (a = radius), OBJ_ELLIPSE (a, b radii), OBJ_POLYGON (points: count x, y pairs),
// OBJ_ARC (a, b radii, the angles and direction). tagArgument: the draw tags' stack index.
ErrorCode DrawShapeAsPath(VmState *state, int kind, int x, int y, uint32_t colour, int tagArgument, double a,
                          double b, double startAngle, double endAngle, int clockwise, const int32_t *corners,
                          const double *points, int pointCount);
