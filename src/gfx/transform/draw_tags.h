// The standard draw tags: the transform and layer records with their defaults, the parser
// of a tag table (read through a key reader, so the engine needs no VM), and the geometry
// that turns a transform into output sizes, boxes and transformed images.
#pragma once

#include "gfx/bitmap/bitmap.h"
#include "gfx/filters/filter_slots.h"
#include "gfx/transform/matrix.h"

#include <cstddef>
#include <cstdint>

struct BrushRecord;
struct ClipRegion;
struct LoadedImage;
struct VmState;

struct TransformTags {
    TransformMatrix matrix; // effective
    double scaleX;
    double scaleY;
    int32_t width;
    int32_t height;
    double rotate;
    TransformMatrix tagMatrix; // of the "transform" tag
    int32_t transform;         // 1: the effective matrix came from the "transform" tag
    int32_t smoothScale;
    double anchorX;
    double anchorY;
    // The effective matrix as scales and a whole-degree rotation (DecomposeMatrix), which
    // the text renderer draws itself.
    int32_t decomposed;
    int32_t uniform;
    int32_t decomposedAngle;
    double decomposedScaleX;
    double decomposedScaleY;
};

struct ShadowTags {
    int32_t on;
    uint32_t colour;
    int32_t size;
    int32_t direction;
    double radius;
    double sigma;
};

struct BorderTags {
    int32_t on;
    uint32_t colour;
    int32_t size;
};

struct LayerTags {
    char name[256];
    int32_t hidden;
    int32_t insertPosition;
    int32_t transparency;
    ShadowTags shadow;
    BorderTags border;
    FilterList filters;
    uint8_t tint;
    uint32_t tintColour;
    int32_t tintLevel;
    int32_t effects;
};

// Flags of ParseDisplayTags.
enum : int {
    DRAWTAGS_RESET = 1,
    DRAWTAGS_TABLE_REQUIRED = 2,
    DRAWTAGS_NO_SIZE = 4,
    DRAWTAGS_NO_ROTATE = 8,
    DRAWTAGS_ROTATE_SMOOTHS = 0x10,
};

// The current defaults (the graphics library's set-up and SetDrawTagsDefault change them).
extern TransformTags DefaultTransformTags;
extern LayerTags DefaultLayerTags;
void InitDrawTagDefaults();
void ResetTransformTags(TransformTags *tags);
void ResetLayerTags(LayerTags *tags);
void ResetDrawTags(TransformTags *tags, LayerTags *layer, int width, int height, int smooth, int flags);

// How the parser reads a tag table. Each reader returns 1 and stores the value when the key
// is present, 0 when absent; a value of a wrong type is raised by the reader itself.
class DrawTagReader
{
  public:
    virtual ~DrawTagReader() = default;
    // The argument is present, the last one, and a table.
    virtual bool IsTable() = 0;
    virtual int Number(const char *key, double *out) = 0;
    virtual int Integer(const char *key, int *out) = 0;
    virtual int Colour(const char *key, uint32_t *out) = 0;
    // A number, or a percentage ("50%") already scaled to 0 to 255.
    virtual int NumberOrPercent(const char *key, double *out) = 0;
    // The text and its full length (the buffer holds at most size - 1 bytes).
    virtual int String(const char *key, char *buffer, size_t size, size_t *length) = 0;
    virtual int Quad(const char *key, double out[4]) = 0;
    virtual int LayerPosition(const char *key, int *out) = 0;
    virtual ErrorCode Filters(FilterList *filters, int *found) = 0;
    // The layers of the current picture: an insert position goes at most one past them.
    virtual int LayerCount() = 0;
};

ErrorCode ParseDrawTagTable(DrawTagReader &reader, int sourceWidth, int sourceHeight, int targetWidth,
                            int targetHeight, int smoothDefault, TransformTags *tags, LayerTags *layer,
                            int flags);
ErrorCode ParseShadowTagTable(DrawTagReader &reader, ShadowTags *shadow, int *found);
ErrorCode ParseBorderTagTable(DrawTagReader &reader, int edge, BorderTags *border, int *found);

void ComputeTransformedSize(const TransformTags *tags, int width, int height, int *outWidth, int *outHeight);
void ComputeTransformedBox(int x, int y, int width, int height, double anchorX, double anchorY,
                           const TransformTags *tags, int *outX, int *outY, int *outWidth, int *outHeight);
// What TransformForDisplay transforms: the part sx, sy, width x height of the planes (any may
// be missing) or, with an image, that image rendered again through the matrix; the box is
// placed from x, y by the anchor.
struct DisplayTransformRequest {
    VmState *vm = nullptr;
    LoadedImage *image = nullptr;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int sx = 0, sy = 0;
    int x = 0, y = 0, width = 0, height = 0;
    double anchorX = 0, anchorY = 0;
    const TransformTags *tags = nullptr;
    int smooth = 0;
    DisplayObject *display = nullptr; // whose video bitmaps may be made, or none
    // Whether the result keeps the transformed mask and alpha channel (else they are freed).
    bool keepMask = false, keepAlpha = false;
};

// The transformed planes (the caller's to free) and their box.
struct DisplayTransformResult {
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
};

ErrorCode TransformForDisplay(const DisplayTransformRequest &request, DisplayTransformResult *result);
// A new clip region made from one through the shape and position matrices, or none.
ClipRegion *TransformClipRegion(const ClipRegion *region, double anchorX, double anchorY,
                                const TransformMatrix *shape, const TransformMatrix *position, int rescale,
                                DisplayObject *display);
// The five hardware-bitmap fields of a brush: cleared, or cleared when the brush leaves a
// video bitmap for a software one.
void ClearBrushHardwareFields(BrushRecord *brush);
void SyncBrushHardwareFields(BrushRecord *brush, BitMap *newBitMap);
ErrorCode ApplyTransparency(BitMap **alpha, BitMap **mask, int width, int height, int level);
