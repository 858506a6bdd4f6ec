// The content kinds of layers as rows: what the layer engine does differently for text,
// text objects, shapes, lines, paths, anims, videos, brushes and picture parts. Each kind's
// owning file ends with its row; the engine finds the row by the layer's kind and calls it.
// The rows of kinds drawn by the text and media engines, and what else the engine asks of
// those engines, come through LayerContentUpcalls, filled by the player at start-up.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

struct BitMap;
struct DirtyRect;
struct LayerContent;
struct LayerPlanes;
struct TransformTags;
struct VmState;
struct vxLayer;

// One content kind. A slot left empty is one where the engine does nothing for the kind.
struct LayerContentKind {
    // Makes the content again (ReRenderLayerContent's arguments; transform is the engine's
    // own copy, frame a video frame handed over or none).
    ErrorCode (*render)(VmState *state, vxLayer *layer, int position, BitMap *frame, LayerContent *content,
                        DirtyRect *area, TransformTags *transform, int flags);
    // Draws the border into the content's border planes (reach and size set).
    ErrorCode (*border)(VmState *state, vxLayer *layer, LayerContent *content);
    // A copy of the content record with its own data and the head's planes cleared; none
    // without memory.
    LayerContent *(*copy)(const LayerContent *content);
    // Releases the data the record keeps besides the head (not its planes or the record);
    // empty: it keeps none.
    void (*free)(LayerContent *content);
    // The source object's current planes and size (frame -1: the one the content shows);
    // empty: the kind draws only planes of its own (1055).
    ErrorCode (*planes)(VmState *state, vxLayer *layer, int frame, LayerPlanes *out);
    // The size of the source frame that the base content's part is cut from; empty: the
    // content's own size.
    ErrorCode (*frameSize)(vxLayer *layer, int *width, int *height);
    // Moves the coordinates the content keeps besides its anchor; empty: none.
    void (*move)(LayerContent *content, int dx, int dy);
    // Whether the layer draws no body, only its border; empty: it always draws one.
    int (*bodyHidden)(const vxLayer *layer, const LayerContent *content);
    // Stops the source when its layer goes or the display's layers go off; empty: nothing
    // to stop.
    void (*stop)(VmState *state, ObjectId source);
};

// The row of a layer kind (an ObjectType); kinds without content get a row that draws
// nothing.
const LayerContentKind &LayerContentKindOf(int kind);

// Rows of the kinds this floor draws.
extern const LayerContentKind BrushLayerKind;       // BRUSH, BRUSHPART
extern const LayerContentKind PicturePartLayerKind; // BGPICPART

// Shared by the image rows (brushes, picture parts, anims, videos): the image drawn again
// from its source, a copy of the ImageLayerContent record, and the border (a box for a
// plain rotated or sheared image, else the outline).
ErrorCode RenderImageLayer(VmState *state, vxLayer *layer, int position, BitMap *frame, LayerContent *content,
                           DirtyRect *area, TransformTags *transform, int flags);
LayerContent *CopyImageLayerContent(const LayerContent *content);
ErrorCode RenderImageLayerBorder(VmState *state, vxLayer *layer, LayerContent *content);
// A copy of a record that is the head alone (text objects).
LayerContent *CopyPlainLayerContent(const LayerContent *content);
// The generic border: an outline of the content's own shape (or its rectangle) in the
// border's colour, reaching out by the border size under the layer's transform.
ErrorCode RenderOutlineBorder(VmState *state, vxLayer *layer, LayerContent *content);

// What the layer engine asks of the text and media engines above it: the rows of their
// kinds, and the anim, video and text object services that are not one layer's content.
// The functions behave as their namesakes of media/media_layers.h and text/text_layers.h.
struct LayerContentUpcallRecord {
    const LayerContentKind *text; // TEXTOUT, PRINT
    const LayerContentKind *textObject;
    const LayerContentKind *shape; // BOX, CIRCLE, ELLIPSE, POLYGON, ARC
    const LayerContentKind *line;
    const LayerContentKind *path; // VECTORPATH
    const LayerContentKind *anim;
    const LayerContentKind *video;
    // GetAnimFramePlanes: the planes and size of the anim's 0-based frame.
    ErrorCode (*animFramePlanes)(ObjectId id, int frame, int detached, BitMap **bitmap, BitMap **mask,
                                 BitMap **alpha, int *width, int *height);
    // GetAnimFrameInfo: frame count and the frame's delay.
    void (*animFrameInfo)(ObjectId id, int frame, int *frameCount, int *delay);
    // GetAnimOutputPlanes: the planes a selection draws into.
    ErrorCode (*animOutputPlanes)(VmState *state, ObjectId id, int frame, int modify, void **record,
                                  BitMap **bitmap, BitMap ***maskSlot, BitMap ***alphaSlot, int *width,
                                  int *height);
    // FindAnimForLayer, CopyAnimForLayer and GetAnimFrameSlots: drawing into a layer's anim.
    ErrorCode (*findAnimForLayer)(ObjectId id, void **record, int *frameCount, int *detached);
    ErrorCode (*copyAnimForLayer)(VmState *state, void *record, void **copy);
    void (*animFrameSlots)(ObjectId id, int frame, BitMap ***maskSlot, BitMap ***alphaSlot);
    // GetVideoCurrentFrame: what a video's on-screen node shows.
    void (*videoCurrentFrame)(void *video, BitMap **bitmap, BitMap **mask, BitMap **alpha);
    // RenderBoxLayerBorder: the border of a filled box, for plain rotated images.
    ErrorCode (*boxBorder)(VmState *state, vxLayer *layer, LayerContent *content, int width, int height);
    // The clean-ups of detached objects that no layer shows any more.
    void (*freeOrphanAnims)(VmState *state);
    void (*freeOrphanTextObjects)(VmState *state);
    void (*freeOrphanVideos)(VmState *state);
};
extern LayerContentUpcallRecord LayerContentUpcalls;
