// What the layer engine asks of the text, shape and path layers' renderers. The text engine
// sits above the layers, so the player fills this record at start-up (InstallPlatformHooks).
// The functions behave as their namesakes of text/text_layers.h.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

struct BitMap;
struct DirtyRect;
struct LayerContent;
struct TransformTags;
struct VmState;
struct vxLayer;

struct LayerTextHooks {
    // GetTextObjectPlanes and FreeOrphanedTextObjects (unset: no text objects to free).
    ErrorCode (*textObjectPlanes)(ObjectId id, int detached, BitMap **bitmap, BitMap **mask, BitMap **alpha,
                                  int *width, int *height);
    void (*freeOrphanTextObjects)(VmState *state);
    // DrawTextObjectLayer, RenderText, DrawBox and RenderPath: the layer's content again.
    ErrorCode (*drawTextObjectLayer)(VmState *state, ObjectId id, int x, int y, int position,
                                     const TransformTags *transform, int flags);
    ErrorCode (*renderText)(VmState *state, vxLayer *layer, LayerContent *content, DirtyRect *area,
                            const TransformTags *transform, int flags);
    ErrorCode (*drawShape)(VmState *state, vxLayer *layer, LayerContent *content, DirtyRect *area,
                           const TransformTags *transform, int flags);
    ErrorCode (*renderPath)(VmState *state, vxLayer *layer, LayerContent *content, DirtyRect *area,
                            const TransformTags *transform, int flags);
    // The Render...LayerBorder functions (the box border of image layers comes with the shapes).
    ErrorCode (*textBorder)(VmState *state, vxLayer *layer, LayerContent *content);
    ErrorCode (*shapeBorder)(VmState *state, vxLayer *layer, LayerContent *content);
    ErrorCode (*pathBorder)(VmState *state, vxLayer *layer, LayerContent *content);
    ErrorCode (*boxBorder)(VmState *state, vxLayer *layer, LayerContent *content, int width, int height);
    // Copy...Data and Free...Data of the content records.
    LayerContent *(*copyTextData)(const LayerContent *content);
    void (*freeTextData)(LayerContent *content);
    LayerContent *(*copyShapeData)(const LayerContent *content);
    void (*freeShapeData)(LayerContent *content);
    LayerContent *(*copyPathData)(const LayerContent *content);
    void (*freePathData)(LayerContent *content);
    // MoveLineLayerContent and IsOutlineInBorderColour.
    void (*moveLineContent)(LayerContent *content, int dx, int dy);
    int (*isOutlineInBorderColour)(const vxLayer *layer, const LayerContent *content);
};
extern LayerTextHooks TextHooks;
