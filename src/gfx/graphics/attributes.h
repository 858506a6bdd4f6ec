// GetAttribute's answers per kind of object: each subsystem registers, for its object type
// code, how to find an object by id and how to answer one attribute of it. Types with no
// entry fall back to the object-type registry (named run-time types) or to ATTRCOUNT only.
#pragma once

#include "kernel/registry/object_id.h"

#include <cstdint>

struct VmState;
using ErrorCode = int;

// Attribute selectors answered by the kinds built so far (the library's constant table
// carries the same numbers).
enum GraphicsAttribute : int {
    ATTRWIDTH = 0,
    ATTRHEIGHT = 1,
    ATTRCOUNT = 8,
    ATTRDURATION = 14,
    ATTRMAXWIDTH = 23,
    ATTRMAXHEIGHT = 24,
    ATTRHOSTWIDTH = 25,
    ATTRHOSTHEIGHT = 26,
    ATTRBGPIC = 27,
    ATTRXPOS = 28,
    ATTRYPOS = 29,
    ATTRCURSORX = 30,
    ATTRCURSORY = 31,
    ATTRBORDERLEFT = 32,
    ATTRBORDERTOP = 33,
    ATTRBORDERRIGHT = 34,
    ATTRBORDERBOTTOM = 35,
    ATTRSTATE = 37,
    ATTRMODE = 39,
    ATTRSCALEWIDTH = 41,
    ATTRSCALEHEIGHT = 42,
    ATTRBORDERLESS = 43,
    ATTRFIXED = 44,
    ATTRSIZEABLE = 45,
    ATTRNOHIDE = 46,
    ATTRNOMODESWITCH = 47,
    ATTRTITLE = 49,
    ATTRMARGINLEFT = 50,
    ATTRMARGINRIGHT = 51,
    ATTRDOUBLEBUFFER = 53,
    ATTRSIZE = 57,
    ATTRFUNCTION = 58,
    ATTRUSERDATA = 59,
    ATTRLAYERSON = 61,
    ATTRADAPTER = 62,
    ATTRMONITOR = 63,
    ATTRHOSTMONITORS = 64,
    ATTRORIENTATION = 65,
    ATTRXDPI = 66,
    ATTRYDPI = 67,
};

// Object type codes whose ids are not object ids.
// Built-in type codes lie below this one (the first code of a named run-time type).
constexpr int32_t kAttributeKindCodes = 61;

enum : int32_t { ATTRKIND_LAYER = 22, ATTRKIND_EVENTHANDLER = 40 };

// 0 with *out set, or the kind's not-found code. The id of EVENTHANDLER is its name, handed
// over in id.handle as a C string.
using AttributeFind = ErrorCode (*)(ObjectId id, void **out);
// Pushes the answer: the number of results, or an error code (1000 and above). parameter
// is the stack index of the optional fourth argument, 0 when absent.
using AttributeAnswer = int (*)(VmState *state, void *object, int attribute, int parameter);

struct AttributeKind {
    AttributeFind find;
    AttributeAnswer answer;
    int32_t counted; // ATTRCOUNT is answered (without a lookup)
};

// Registers or replaces the kind of a built-in type code (below the first run-time code):
// 0, or 1055 for a code out of range or a null answer.
ErrorCode RegisterAttributeKind(int32_t type, const AttributeKind &kind);
void UnregisterAttributeKind(int32_t type);
// The registered kind, or null.
const AttributeKind *FindAttributeKind(int32_t type);
