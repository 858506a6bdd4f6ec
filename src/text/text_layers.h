// What the layer engine asks of the text subsystem: the planes of text objects, the
// re-render of text, shape and path layers, their borders, and the copy and release of the
// data their content records carry.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

struct BitMap;
struct DirtyRect;
struct LayerContent;
struct TransformTags;
struct VmState;
struct vxLayer;

// The text object's planes and size; detached objects match with detached set. The lookup's
// error otherwise.
ErrorCode GetTextObjectPlanes(ObjectId id, int detached, BitMap **bitmap, BitMap **mask, BitMap **alpha,
                              int *width, int *height);
// Frees the detached text objects that no layer shows any more.
void FreeOrphanedTextObjects(VmState *state);

// The renderers again for a layer (flags and area as ReRenderLayerContent's): a text object
// drawn as a replacing layer at the position, printed text, the shapes (box, ellipse, line,
// polygon, arc by the layer's kind) and vector paths, each from what its content keeps.
ErrorCode DrawTextObjectLayer(VmState *state, ObjectId id, int x, int y, int position,
                              const TransformTags *transform, int flags);
ErrorCode RenderText(VmState *state, vxLayer *layer, LayerContent *content, DirtyRect *area,
                     const TransformTags *transform, int flags);
ErrorCode DrawBox(VmState *state, vxLayer *layer, LayerContent *content, DirtyRect *area,
                  const TransformTags *transform, int flags);
ErrorCode RenderPath(VmState *state, vxLayer *layer, LayerContent *content, DirtyRect *area,
                     const TransformTags *transform, int flags);

// Borders drawn by their renderers into the content's border planes (border reach and size
// set): text, shapes, paths, and the box of a rectangular image under its transform.
ErrorCode RenderTextLayerBorder(VmState *state, vxLayer *layer, LayerContent *content);
ErrorCode RenderShapeLayerBorder(VmState *state, vxLayer *layer, LayerContent *content);
ErrorCode RenderPathLayerBorder(VmState *state, vxLayer *layer, LayerContent *content);
ErrorCode RenderBoxLayerBorder(VmState *state, vxLayer *layer, LayerContent *content, int width, int height);

// The content records of text (TEXTOUT, PRINT), shapes and paths: a copy with its own data
// and the head's planes cleared (none without memory), and the release of that data (not
// of the planes or the record).
LayerContent *CopyTextData(const LayerContent *content);
void FreeTextData(LayerContent *content);
LayerContent *CopyShapeLayerData(const LayerContent *content);
void FreeShapeLayerData(LayerContent *content);
LayerContent *CopyPathLayerData(const LayerContent *content);
void FreeVectorStyleData(LayerContent *content);
// A line layer's four coordinates move with its content.
void MoveLineLayerContent(LayerContent *content, int dx, int dy);
// Whether a shape or path layer of the kind draws no body: not filled, in the border's colour.
int IsOutlineInBorderColour(const vxLayer *layer, const LayerContent *content);
