// Brushes made from the current picture of other objects, and path brushes: brushes whose
// image source renders a list of vector paths again at any size and transform.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

#include <cstddef>
#include <cstdint>

struct BitMap;
struct BrushRecord;
struct PathBrushEntry; // one path of a path brush (brush_convert.cpp)
struct PathObject;
struct TransformMatrix;
struct VmState;

// The picture of an object of any kind but OBJ_VECTORPATH and OBJ_SPRITE as a new brush (see
// ConvertObjectToBrush in brush.h): 1055 for a brush onto its own id or another kind, the
// lookup's error, 1094, 1081, 1613.
ErrorCode ConvertImageToBrush(VmState *state, int kind, const ObjectId &source, ObjectId *newId, int frame,
                              int selected);

// A new brush with a copy of width x height of the planes (sprite frames, which the
// command side looks up).
ErrorCode NewBrushFromPlanes(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height,
                             ObjectId *newId);

// A cleared entry with copies of the path's commands and style and the current engine,
// appended to *list. 1000 without memory (nothing appended).
ErrorCode AppendPathBrushEntry(VmState *state, const PathObject *path, int x, int y, uint32_t colour,
                               PathBrushEntry **list);
void FreePathBrushEntries(PathBrushEntry *entries);
// A vector brush over the entries (taken over, also on failure): rendered once for its
// size, then rendered again from them whenever it is scaled or transformed.
ErrorCode NewPathBrush(PathBrushEntry *entries, ObjectId *newId);

// Renders the entries under the matrix. Width and height given (both non-zero): the size of
// the planes made; otherwise the brush size is worked out from the entries and the planes
// are the brush's box under the matrix. The planes and their size are handed out.
ErrorCode RenderPathBrush(PathBrushEntry *entries, const TransformMatrix &matrix, BitMap **bitmap,
                          BitMap **alpha, int *width, int *height);

// Turns a vector brush into a raster one: its image source goes, its planes stay. 1055 for
// a raster brush.
ErrorCode RasterizeBrushRecord(BrushRecord *brush);
