// Pointer images: mouse pointers made from brushes, sprite frames or the standard system
// and busy pointers, installed on the current display with SetPointer.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"

#include <cstdint>

struct BitMap;
struct VmState;

// Kinds of pointer image (the system and busy kinds are the platform's standard pointers).
enum : int { POINTERKIND_SYSTEM = 0, POINTERKIND_BUSY = 1, POINTERKIND_CUSTOM = 2 };
// Types of CreatePointer.
enum : int { PTRTYPE_BRUSH = 3, PTRTYPE_SPRITE = 32, PTRTYPE_POINTER = 36 };
// The platform's standard pointer size.
constexpr int STANDARD_POINTER_SIZE = 16;

struct PointerImage {
    ObjectHeader header; // type POINTER (36)
    int32_t width, height;
    void *platformPointer; // from CreatePointerHandle; none for the standard kinds
    int32_t kind;
    int32_t lockCount;
    int32_t pendingRemoval; // freed by the script while a display still shows it
    // Copies of the image kept while a video dump draws the pointer itself.
    BitMap *bitmap, *mask, *alpha;
};

extern ObjectHeader *PointerImageList;
// The pointer images: 1320 with the number for a number that names none; one freed while a
// display shows it counts as detached.
extern const ObjectKind<PointerImage> PointerImages;

// The hot spot of an image pointer: -1 or any negative value is the centre (rounded toward
// zero), values at or beyond the size are cut to size - 1.
int PointerHotSpot(int value, int size);

// Find by id (flags: 1 will modify, 2 pending removal matches too). 0 with *out set; 1314,
// 1041 or 1320.
ErrorCode FindPointerImage(ObjectId id, PointerImage **out, int flags);
// Looks the pointer up and frees it (detached while a display shows it); a lookup error is
// returned only with report set.
ErrorCode FreePointerImage(VmState *state, ObjectId id, int report);
// Frees every pending pointer that no display shows any more.
void PurgeFreedPointerImages(VmState *state);
// Shutdown: every pointer image.
void FreeAllPointerImages(VmState *state);
