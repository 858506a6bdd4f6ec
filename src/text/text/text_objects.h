// Text objects: rendered text kept with its text record so that it renders again at another
// size or angle, their list, lookups, copies, detaching while a layer shows them, and their
// drawing as a layer or straight into the current output. Engine code: no VM include.
#pragma once

#include "common/error_code.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/registry/object_kind.h"
#include "text/text/text_layout.h"

#include <cstdint>

struct BitMap;
struct VmState;
struct vxLayer;

struct TextObject {
    ObjectHeader header; // type OBJ_TEXTOBJECT; data and next live here
    BitMap *bitmap, *mask, *alpha;
    int32_t width, height;
    int32_t baseWidth, baseHeight; // as first rendered: the base of scaling and of the draw tags
    int32_t xOffset, yOffset;      // the image's top-left from the drawing position
    int32_t lockCount;             // while not 0 the object cannot be modified
    int32_t detached;              // freed by the script while a layer still shows it
    TextRecord *text;
    TransformTags transform;
};

// The list head, registered with the object registry by the library's set-up.
extern ObjectHeader *TextObjectList;

// The text object kind of the object lookup: locked while a move runs, detached while a
// layer shows a freed object, copied for the layers that show one about to change.
extern const ObjectKind<TextObject> TextObjects;

// Lookup flags OBJLOOKUP_*: 0 with *out set; 1314 for a locked object under OBJLOOKUP_MODIFY;
// 1041 for a handle, else 1175 with the number.
ErrorCode FindTextObject(VmState *state, ObjectId id, int flags, TextObject **out);
// Makes a text object of a rendered image and a heap record (both taken over, also on
// failure). id: a handle id becomes the new object's own handle.
ErrorCode NewTextObject(ObjectId *id, const TextImage &image, TextRecord *record, TextObject **out);
// A copy appended under the new id (a handle id becomes the copy's handle); 1000 on failure,
// nothing made.
ErrorCode CopyTextObjectData(VmState *state, const TextObject *source, ObjectId *newId, TextObject **out);
// Frees the object now, or detaches it while a layer shows it (its id becomes its own
// handle). Without strict a missing object is no error; 1314 always is.
ErrorCode FreeTextObjectById(VmState *state, ObjectId id, int strict);
// Every text object, shown or not (shutdown).
void FreeAllTextObjects(VmState *state);

// Adds a TEXTOBJECT layer showing the object with its image's top-left at x, y.
ErrorCode AddTextObjectLayer(VmState *state, const ObjectId &id, int x, int y, int width, int height,
                             const TransformTags *transform, LayerTags *tags, int position, int flags);

// The object's record for the layer engine's re-render of a TEXTOBJECT layer (detached
// objects included): its layers' content x and y are the image's top-left, that is the
// drawing position plus the offsets.
ErrorCode GetTextObjectRecord(ObjectId id, TextRecord **record, int *xOffset, int *yOffset);

// Renders the object's record again for width x height (0 keeps the base size) turned by
// angle degrees; the image, size and offsets are replaced.
ErrorCode ScaleOrRotateTextObject(VmState *state, TextObject *object, int width, int height, double angle);

// Draws the object at x, y (position constants allowed): a layer when layers are on, else
// transformed, filtered and blitted into the current output. transform and tags: parsed by
// the caller. flags 8 (ADDLAYER_REPLACE): the layer at position is replaced and the matrix is
// computed again for the base size.
ErrorCode DrawTextObject(VmState *state, TextObject *object, int x, int y, TransformTags *transform,
                         LayerTags *tags, int position, int flags);
