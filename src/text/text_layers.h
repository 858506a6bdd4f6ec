// What the layer engine asks of the text subsystem: the rows of the layer kinds it draws
// (text, text objects, shapes, lines, paths), the planes of text objects, and the borders,
// copies and releases those rows are made of.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

struct BitMap;
struct LayerContent;
struct LayerContentKind;
struct TransformTags;
struct VmState;
struct vxLayer;

// The text object's planes and size; detached objects match with detached set. The lookup's
// error otherwise.
ErrorCode GetTextObjectPlanes(ObjectId id, int detached, BitMap **bitmap, BitMap **mask, BitMap **alpha,
                              int *width, int *height);
// Frees the detached text objects that no layer shows any more.
void FreeOrphanedTextObjects(VmState *state);

// The rows of the layer content kinds this engine draws (LayerContentKind): text (TEXTOUT,
// PRINT), text objects, the shapes (box, circle, ellipse, polygon, arc), lines and vector
// paths, each drawn again from what its content keeps.
extern const LayerContentKind TextLayerKind;
extern const LayerContentKind TextObjectLayerKind;
extern const LayerContentKind ShapeLayerKind;
extern const LayerContentKind LineLayerKind;
extern const LayerContentKind PathLayerKind;

// A text object drawn as a replacing layer at the position (flags as ReRenderLayerContent's).
ErrorCode DrawTextObjectLayer(VmState *state, ObjectId id, int x, int y, int position,
                              const TransformTags *transform, int flags);

// Borders drawn by their renderers into the content's border planes (border reach and size
// set): text, shapes, paths, and the box of a rectangular image under its transform.
ErrorCode RenderTextLayerBorder(VmState *state, vxLayer *layer, LayerContent *content);
ErrorCode RenderShapeLayerBorder(VmState *state, vxLayer *layer, LayerContent *content);
ErrorCode RenderPathLayerBorder(VmState *state, vxLayer *layer, LayerContent *content);
ErrorCode RenderBoxLayerBorder(VmState *state, vxLayer *layer, LayerContent *content, int width, int height);
// The border of text and text object layers: the text's own up to 7 pixels, else the outline.
ErrorCode RenderTextKindBorder(VmState *state, vxLayer *layer, LayerContent *content);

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
