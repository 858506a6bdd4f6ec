// Layers: one record per object drawn on a background picture while layers are on, its
// content records (base, transformed for its own transform, display for the display's
// scale), and the operations that make, find, name, insert, remove and free them, with the
// count of layers that show each source object. Main thread only.
#pragma once

#include "common/error_code.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct BGPicRecord;
struct BitMap;
struct ClipRegion;
struct DirtyRect;
struct DirtyRectArray;
struct LoadedImage;
struct ObjectDataItem;
struct VmState;

// The content that every kind shares; a kind's own data follows it in a larger record.
struct LayerContent {
    BitMap *ownBitMap, *ownMask, *ownAlpha;       // none: the source's current planes are drawn
    BitMap *drawnBitMap, *drawnMask, *drawnAlpha; // the layer's drawable copy (a layer selection)
    BitMap *filteredBitMap, *filteredMask, *filteredAlpha;
    BitMap *borderBitMap, *borderMask, *borderAlpha;
    BitMap *shadowAlpha;
    ClipRegion *clipRegion;
    int32_t x, y;                  // where the drawing command put the anchor point
    int32_t baseWidth, baseHeight; // the untransformed size, for the anchor
    int32_t left, top;             // the drawn area in the picture
    int32_t originX, originY;
    int32_t width, height;
    int32_t borderLeft, borderTop; // how far the border reaches out left and above
    int32_t borderWidth, borderHeight;
};

// Brushes, their parts, parts of pictures, anim frames and video frames.
struct ImageLayerContent {
    LayerContent head;
    int32_t partX, partY;             // the shown part's top-left inside the source
    int32_t frame, frameCount, delay; // anims: the 0-based frame shown
};

struct vxLayer {
    vxLayer *next, *prev; // toward the top, toward the bottom
    BGPicRecord *owner;   // the picture whose list holds the layer
    int32_t kind;         // ObjectType of the content; OBJ_NOOBJECT while being removed
    ObjectId source;      // {0, copy} once copy-on-write gave the layer a private copy
    ObjectId firstSource; // as made; undo matches on it
    int32_t sourceType;   // the object type the source is counted under, 0 without one
    int32_t hidden;
    int32_t deferred;      // added while the shown picture was selected for drawing
    int32_t transparency;  // 0 opaque .. 255 invisible
    char *name;            // own copy or none
    char group[4];         // nothing sets it
    int32_t drawn;         // made drawable by a layer selection
    ClipRegion *fixedClip; // the base content's region applies in display coordinates
    TransformTags transform;
    double anchorX, anchorY;
    ShadowTags shadow;
    int32_t shadowFade; // 0, or 1 + a level 0..255
    BorderTags border;
    int32_t borderFade;
    FilterList filters;
    int32_t geometryFilters;
    ObjectDataItem *objectData;
    LayerContent *base, *transformed, *display; // may be the same record
    int32_t inserted;                           // went below others while being added
    // Set by a transition effect that emulates a background picture in the layer: one that
    // is no object effect, and a scroll, which a rescale of the picture's layers is told of.
    int32_t fxEmulation, fxScrollEmulation;
};

// Flags of AddLayer.
enum : int {
    ADDLAYER_HIDDEN = 0x1,
    ADDLAYER_KEEP_AREA = 0x4, // (display pass) the previous area stays out of the repaint
    ADDLAYER_REPLACE = 0x8,   // replace the layer at the position
    ADDLAYER_KEEP_POSITIONS = 0x100,
    ADDLAYER_KEEP_FILTERS = 0x200,
};

// Kinds whose records are ImageLayerContent.
bool IsImageLayerKind(int kind);
// Boxes, circles, ellipses, lines, polygons and arcs.
bool IsShapeLayerKind(int kind);
// The object type that a layer kind's source id names (BRUSHPART a brush, BGPICPART a
// picture); 0 for kinds without a source object.
int LayerSourceType(int kind);

// ---- Lookups and names ---------------------------------------------------------------------------

vxLayer *FirstLayer(const BGPicRecord *bgpic);
vxLayer *LastLayer(const BGPicRecord *bgpic);
// The n-th layer from the bottom (1-based), none out of range.
vxLayer *GetLayerByIndex(const BGPicRecord *bgpic, int n);
int CountLayers(const BGPicRecord *bgpic);
// The 1-based index of the first layer from the bottom whose name equals the text in any
// case, 0 when none (or no picture).
int FindLayerIndexByName(BGPicRecord *bgpic, const char *name);
// The n-th layer from the top whose content kind is kind and that was first shown with the
// id, none when there are fewer; *index (optional) gets its 1-based position.
vxLayer *FindUndoLayer(const BGPicRecord *bgpic, int kind, ObjectId id, int n, int *index);
// 1373 for 256 characters or more, 1161 when a layer of the picture has the name (any
// case), 1000 without memory; else the layer keeps a copy ("" clears the name).
ErrorCode AssignLayerName(BGPicRecord *bgpic, vxLayer *layer, const char *name);

// ---- Making and removing -------------------------------------------------------------------------

// Adds a layer to the current background picture; on every return the layer owns content
// and the three planes (freed on failure). source: none for private planes. transform and
// tags: none for the defaults. content: x, y, base width and height set. position: -1 on
// top, n the n-th from the bottom.
ErrorCode AddLayer(VmState *state, int kind, const ObjectId *source, int left, int top, int width, int height,
                   const TransformTags *transform, LayerTags *tags, BitMap *bitmap, BitMap *mask,
                   BitMap *alpha, LayerContent *content, int position, int flags, vxLayer **out);
// Whether the command that added the layer shows it on the window itself, by its own blit:
// only a visible layer on top, untransformed and without effects, on a display that does not
// scale layers. AddLayer repaints every other visible new layer, so that whoever adds a layer
// and on whatever display, the layer reaches the window.
bool CommandShowsNewLayer(const vxLayer *layer);
// An image content for the source part at sx, sy shown at x, y, handed to AddLayer.
ErrorCode AddImageLayer(VmState *state, int kind, const ObjectId *id, int sx, int sy, int x, int y, int width,
                        int height, const TransformTags *transform, LayerTags *tags, BitMap *bitmap,
                        BitMap *mask, BitMap *alpha, int position, int flags, vxLayer **out);
// An anim content showing the 0-based frame (of frameCount, with its delay), handed to
// AddLayer; bitmap, mask and alpha: the frame's planes when the layer is to own them.
ErrorCode AddAnimLayer(VmState *state, const ObjectId *id, int x, int y, int width, int height,
                       const TransformTags *transform, LayerTags *tags, BitMap *bitmap, BitMap *mask,
                       BitMap *alpha, int frame, int frameCount, int delay, int position, int flags,
                       vxLayer **out);
// Takes one layer out of its picture: its area repainted (or appended to array) unless
// norepaint, its buttons and data freed, orphaned sources freed. bounds: when given, the
// layer's area as it was.
void RemoveLayerRecord(VmState *state, vxLayer *layer, int norepaint, int *x, int *y, int *width, int *height,
                       DirtyRectArray *array, int stopVideo);
// Frees every layer of the picture, with their buttons when asked, then the orphans.
void FreeAllLayers(VmState *state, BGPicRecord *bgpic, int freeOrphans, int removeButtons);
// Removes the n-th most recent layer of the kind first made from id; 0 when there is none.
ErrorCode UndoLayer(VmState *state, int kind, ObjectId id, int n, int norepaint, int *x, int *y, int *width,
                    int *height);
// Frees the detached objects of the kinds (1 brushes, 2 anims, 4 text objects, 8 pictures,
// 16 videos) that no layer shows any more, then the freed clip regions.
void FreeOrphanObjects(VmState *state, int kinds);

// ---- Content records -----------------------------------------------------------------------------

void FreeLayerContent(VmState *state, int kind, LayerContent *content);
// Every content record once, the name and the object data; not the record.
void FreeLayerData(VmState *state, vxLayer *layer);
// The own, drawn, filtered and border planes, the shadow alpha and the clip region.
void FreeContentBitmaps(VmState *state, LayerContent *content);
void ClearContentHead(LayerContent *content);
void CopyContentPosition(const LayerContent *from, LayerContent *to);
// A copy of the content record by kind with its planes and clip region cleared; none
// without memory.
LayerContent *CopyLayerContent(int kind, const LayerContent *content);
// The content's clip region changes (1000 when it cannot be counted); the old one goes when
// nothing uses it any more.
ErrorCode SetContentClipRegion(VmState *state, LayerContent *content, ClipRegion *region);

// What GetLayerBitMap picks for drawing.
struct LayerPlanes {
    BitMap *bitmap, *mask, *alpha;
    int32_t width, height;
    LoadedImage *image; // brushes only
    int32_t filtered;   // the filtered copy: no part offsets apply
};
// The planes drawn for a content record: the filtered copy, the drawn copy, the content's
// own planes or the source object's current ones. 1055 for a layer being removed; the
// source's lookup errors.
ErrorCode GetLayerBitMap(VmState *state, vxLayer *layer, LayerContent *content, int useFilters, int useDrawn,
                         int frame, LayerPlanes *out);

// ---- Who shows an object -------------------------------------------------------------------------

// Whether a layer (other than skip) shows the object (kind a layer kind or object type;
// for CLIPREGION the id's handle is the region). Answered from counts unless a layer or its
// picture is asked for.
int FindLayerShowingObject(int kind, const ObjectId &id, const vxLayer *skip = nullptr,
                           BGPicRecord **bgpic = nullptr, vxLayer **layer = nullptr);
// Every layer that shows the object shows {0, record} from now on; whether any did. For
// CLIPREGION only whether a layer uses the region given as record.
int RetargetLayers(int kind, const ObjectId &id, void *record);
// Makes a private copy of the object for the layers that show it and points them at it;
// 0 with *copy none when no layer shows it. The copy function registers the copy under
// {0, automatic handle}.
using CopyForLayersFunction = ErrorCode (*)(VmState *state, void *record, void **copy);
ErrorCode CopyOnWriteForLayers(VmState *state, int kind, const ObjectId &id,
                               CopyForLayersFunction copyFunction, void *record, void **copy);
// The copyForLayers and retarget hooks (ObjectKindInfo) of a kind whose objects layers show
// by their id: Kind is its object type, Copy its copy function.
template <int Kind, CopyForLayersFunction Copy>
ErrorCode CopyObjectForLayers(VmState *state, ObjectHeader *object, const ObjectId &id)
{
    return CopyOnWriteForLayers(state, Kind, id, Copy, object, nullptr);
}
template <int Kind> int RetargetObjectLayers(ObjectHeader *object, const ObjectId &id)
{
    return RetargetLayers(Kind, id, object);
}
