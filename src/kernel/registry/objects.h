// The object registry: the common header of every script object, the object type codes,
// the list of object lists (one per library kind, plus the types plug-ins add at run time),
// the queries that find, count and list objects by type, and the lookup by id with flags.
// Main thread only.
#pragma once

#include "kernel/registry/object_id.h"
#include "vm/vm.h"

#include <cstdint>

struct ObjectDataItem;

// The type codes of script objects; each is also the script constant of that name, except
// SNDMODULE, KEYDOWN, NOOBJECT, MAINWINDOW and ANIMDISK. Codes from 61 up are handed out at
// run time to named object types.
enum ObjectType : int32_t {
    OBJ_BGPIC = 1,
    OBJ_SAMPLE = 2,
    OBJ_BRUSH = 3,
    OBJ_ANIM = 4,
    OBJ_SNDMODULE = 5,
    OBJ_KEYDOWN = 6,
    OBJ_NOOBJECT = 7,
    OBJ_TEXTOBJECT = 8,
    OBJ_TEXTOUT = 9,
    OBJ_UNDO = 10,
    OBJ_PRINT = 11,
    OBJ_BRUSHPART = 12,
    OBJ_BGPICPART = 13,
    OBJ_BOX = 14,
    OBJ_CIRCLE = 15,
    OBJ_ELLIPSE = 16,
    OBJ_LINE = 17,
    OBJ_PLOT = 18,
    OBJ_MAINWINDOW = 19,
    OBJ_ANIMDISK = 20,
    OBJ_DISPLAY = 21,
    OBJ_LAYER = 22,
    OBJ_HIDEBRUSH = 23,
    OBJ_INSERTBRUSH = 24,
    OBJ_HIDELAYER = 25,
    OBJ_REMOVELAYER = 26,
    OBJ_POLYGON = 27,
    OBJ_MASK = 28,
    OBJ_NEXTFRAME = 29,
    OBJ_ALPHACHANNEL = 30,
    OBJ_ARC = 31,
    OBJ_SPRITE = 32,
    OBJ_MUSIC = 33,
    OBJ_NEXTFRAME2 = 34,
    OBJ_CLIPREGION = 35,
    OBJ_POINTER = 36,
    OBJ_ASYNCDRAW = 37,
    OBJ_DOUBLEBUFFER = 38,
    OBJ_MEMORY = 39,
    OBJ_EVENTHANDLER = 40,
    OBJ_INTERVAL = 41,
    OBJ_TIMEOUT = 42,
    OBJ_FONT = 43,
    OBJ_FILE = 44,
    OBJ_DIRECTORY = 45,
    OBJ_VECTORPATH = 49,
    OBJ_VIDEO = 50,
    OBJ_MOVELIST = 51,
    OBJ_ANIMSTREAM = 52,
    OBJ_TIMER = 53,
    OBJ_CLIENT = 54,
    OBJ_SERVER = 55,
    OBJ_UDPOBJECT = 56,
    OBJ_MENU = 57,
    OBJ_ICON = 59,
    OBJ_SERIAL = 60,
};

// The first code handed out to a named object type.
constexpr int32_t kFirstRuntimeObjectType = 61;

// Attribute handler of a named object type: (vm, attribute, object id) -> the command's
// result, as GetAttribute returns it.
using ObjectTypeHandler = int (*)(VmState *state, int attribute, ObjectId *id);

// ---- Registration ---------------------------------------------------------------------

// Appends an unnamed entry for a library's own object list; 0 or ERR_MEM. A list already
// registered unnamed stays registered once.
ErrorCode RegisterObjectList(ObjectHeader **listHead);
// Appends an entry; with a name, the name is copied, the entry takes the next run-time type
// code and the code goes to *typeCode (optional). kind is the registering plug-in's call
// kind: non-zero calls the handler through CallForeignPluginStub. Without a name it is
// RegisterObjectList. 0 or ERR_MEM (when the name cannot be copied, the entry stays as an
// unnamed one).
ErrorCode RegisterObjectType(ObjectHeader **listHead, const char *name, ObjectTypeHandler handler,
                             int32_t *typeCode, int kind);
// Unlinks and frees every entry, named or not, whose list head is at that address (a list
// that goes away with the plug-in that holds it). Codes handed out are not reused.
void RemoveObjectTypes(ObjectHeader **listHead);
// Frees every entry and its name (shutdown). Codes handed out are not reused.
void FreeObjectTypes();

// ---- Queries (absence gives nullptr, -1 or 0; nothing is raised) -----------------------

// The number of named types registered and not removed.
int CountExtraObjectTypes();
// The name of the named type with that code, or nullptr.
const char *GetObjectTypeName(int32_t typeCode);
// The result of the handler of the first named entry with that code that has one; 1055
// when there is none.
int CallObjectTypeHandler(VmState *state, int32_t typeCode, int attribute, ObjectId *id);
// The number of objects of that code over all registered lists.
int CountObjectsOfType(int32_t typeCode);
// Fills the table on top of the stack from key 0: each object's handle as a light userdata
// when it has one, else its number; in entry order, then list order. Returns the count.
int PushObjectsOfType(VmState *state, int32_t typeCode);
// The type code of the first object whose handle is the pointer; -1 when none (and for null).
int32_t GetObjectTypeOf(const void *handle);
// The first object of that code that matches the id, or nullptr.
ObjectHeader *FindRegisteredObject(int32_t typeCode, const ObjectId *id);

// ---- Lookup by id with flags ------------------------------------------------------------

enum : int {
    OBJLOOKUP_MODIFY = 1,   // the caller changes the object: a locked one fails with 1314
    OBJLOOKUP_DETACHED = 2, // detached objects (still shown by a layer or display) match too
};

// What a library tells the lookup about its kind of object.
struct ObjectKindInfo {
    ErrorCode notFound;                            // the kind's "Could not find ... %d!" code
    int (*isDetached)(const ObjectHeader *object); // null: the kind never detaches objects
    int (*isLocked)(const ObjectHeader *object);   // null: the kind is never locked
};

// Walks a library's list for the first object that matches the id, skipping detached ones
// unless OBJLOOKUP_DETACHED is given. 0 with *out set; 1314 for a locked object with
// OBJLOOKUP_MODIFY; 1041 for a handle that names no object; the kind's code with the
// number as "%d" for a number that names none (*out is then null).
ErrorCode LookupObject(ObjectHeader *listHead, const ObjectId &id, int flags, const ObjectKindInfo &kind,
                       ObjectHeader **out);
