// Move lists: script objects of up to 512 prepared display operations that DoMove carries
// out together, recording the area each entry touched so that every area is repainted once.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"

#include <cstdint>

struct VmState;
struct vxLayer;

constexpr int kMoveListEntries = 512;

struct MoveEntry {
    int32_t type; // LAYER, HIDEBRUSH, INSERTBRUSH, HIDELAYER, REMOVELAYER, UNDO, NEXTFRAME2 or an object type
    ObjectId object; // a layer entry: the layer index as id
    int32_t x, y;    // UNDO: object type and level
    int32_t done;
    int32_t extra; // INSERTBRUSH: the layer index to insert at
    int32_t hasArea;
    int32_t x1, y1, x2, y2; // inclusive, while hasArea
};

struct MoveList {
    ObjectHeader header; // type MOVELIST; an automatic id's handle is the record
    int32_t count;
    MoveEntry entries[kMoveListEntries];
};

extern ObjectHeader *MoveListHead;
// The move lists: 1182 with the number for a number that names none.
extern const ObjectKind<MoveList> MoveLists;

// The registry's look-ups (in the command file, which may use the object registry):
// the list of that id, a new one appended when none has it; automatic (handle non-null):
// always a new one whose handle is the record. 1000 without memory (nothing appended).
ErrorCode GetOrMakeMoveList(ObjectId id, int automatic, MoveList **out);
// 1066 when the list is full (unchanged).
ErrorCode AppendMoveEntry(MoveList *list, int type, ObjectId object, int x, int y, int extra);
// 1041 for a handle, 1182 with the number when no list has the id.
ErrorCode FindMoveList(ObjectId id, MoveList **out);
// Unlinks and frees the list: FindMoveList's errors.
ErrorCode ClearMoveList(ObjectId id);

// The rectangle becomes the entry's area when it meets the current picture; done either way.
void SetMoveEntryRect(int x, int y, int width, int height, MoveList *list, int index);
void SetMoveEntryLayerRect(VmState *state, vxLayer *layer, MoveList *list, int index);
// Moves the layer to the entry's position without repaint and records the area it left and
// reached; with applyVisibility an extra value of 0 or 1 becomes the hidden flag, else the
// layer is shown.
void MoveLayerForEntry(VmState *state, vxLayer *layer, MoveList *list, int index, int applyVisibility);
// Joins overlapping areas into the first of each pair until none overlap; the number left.
int MergeMoveAreas(MoveList *list);
// Carries out every entry and repaints each merged area once. An error stops: what was done
// stays done and is not repainted.
ErrorCode DoMoveList(VmState *state, MoveList *list);
