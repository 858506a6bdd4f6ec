// Font objects: a script name for a font of the font cache. An object never owns its font;
// the cache keeps every font until the text library is freed. Engine code: no VM include.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"

struct FontRecord;
struct VmState;

struct FontObject {
    ObjectHeader header; // type OBJ_FONT
    FontRecord *font;
};

// The list head, registered with the object registry by the library's set-up.
extern ObjectHeader *FontObjectList;
// The font kind of the object lookup: 1334 for a number that names none; removal frees.
extern const ObjectKind<FontObject> FontObjects;

// 0 with *out set; 1041 for a handle, else 1334 with the number.
ErrorCode FindFontObject(ObjectId id, FontObject **out);
// Appends an object for the font; a handle id becomes the object's own handle.
ErrorCode NewFontObject(ObjectId *id, FontRecord *font, FontObject **out);
// Unlinks the object and frees its data items; the font stays cached. Not found as above.
ErrorCode CloseFontObject(VmState *state, ObjectId id);
void FreeAllFontObjects(VmState *state);
