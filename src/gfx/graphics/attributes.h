// GetAttribute's answers per kind of object: each subsystem registers, for its object type
// code, how to find an object by id and how to answer one attribute of it. Types with no
// entry fall back to the object-type registry (named run-time types) or to ATTRCOUNT only.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct VmState;

// The attribute selectors of GetAttribute (the library's constant table carries the same
// numbers). ATTRWIDTH, ATTRDURATION, ATTRFUNCTION, ATTRUSERDATA, ATTRADAPTER and
// ATTRHOSTSCALE have fixed numbers; the others use the player's own numbering, with the font
// selectors one contiguous run.
enum GraphicsAttribute : int {
    ATTRWIDTH = 0,
    ATTRHEIGHT = 1,
    ATTRTRANSPARENTCOLOR = 2,
    ATTRLAYERS = 3,
    ATTRTYPE = 4,
    ATTRHASMASK = 5,
    ATTRHASALPHA = 6,
    ATTRCLIPREGION = 7,
    ATTRCOUNT = 8,
    ATTRLOADER = 9,
    ATTRSPRITES = 10,
    ATTRHARDWARE = 11,
    ATTRDISPLAY = 12,
    ATTRNUMFRAMES = 13,
    ATTRDURATION = 14,
    ATTRFRAMEDELAY = 15,
    ATTRFONTASCENDER = 16,
    ATTRFONTDESCENDER = 17,
    ATTRFONTNAME = 18,
    ATTRFONTSIZE = 19,
    ATTRFONTSCALABLE = 20,
    ATTRFONTAA = 21,
    ATTRTEXT = 22,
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
    ATTRPOINTER = 36,
    ATTRSTATE = 37,
    ATTRACTIVE = 38,
    ATTRMODE = 39,
    ATTRSCALEMODE = 40,
    ATTRSCALEWIDTH = 41,
    ATTRSCALEHEIGHT = 42,
    ATTRBORDERLESS = 43,
    ATTRFIXED = 44,
    ATTRSIZEABLE = 45,
    ATTRNOHIDE = 46,
    ATTRNOMODESWITCH = 47,
    ATTRNOCLOSE = 48,
    ATTRTITLE = 49,
    ATTRMARGINLEFT = 50,
    ATTRMARGINRIGHT = 51,
    ATTROUTPUTDEVICE = 52,
    ATTRDOUBLEBUFFER = 53,
    ATTRHOSTDEPTH = 54,
    ATTRMASKMODE = 55,
    ATTRALPHAINTENSITY = 56,
    ATTRSIZE = 57,
    ATTRFUNCTION = 58,
    ATTRUSERDATA = 59,
    ATTRRAWWIDTH = 60,
    ATTRLAYERSON = 61,
    ATTRRAWHEIGHT = 62,
    ATTRMONITOR = 63,
    ATTRHOSTMONITORS = 64,
    ATTRORIENTATION = 65,
    ATTRXDPI = 66,
    ATTRYDPI = 67,
    ATTRKEYBOARD = 68,
    ATTRDENSITY = 69,
    ATTRMENU = 70,
    ATTRMAXIMIZED = 71,
    ATTRHOSTTITLEBARHEIGHT = 72,
    ATTRHOSTTASKBAR = 73,
    ATTRHOSTSCALEX = 74,
    ATTRHOSTSCALEY = 75,
    ATTRVISIBLE = 76,
    ATTRCURFRAME = 77,
    ATTRLAYERID = 78,
    ATTRPOSITION = 79,
    ATTRFORMAT = 80,
    ATTRCANSEEK = 81,
    ATTRPLAYING = 82,
    ATTRPAUSED = 83,
    ATTRGROUP = 84,
    ATTRRAWXPOS = 85,
    ATTRRAWYPOS = 86,
    ATTRADAPTER = 87,
    ATTRZPOS = 88,
    ATTRID = 89,
    ATTRONSCREEN = 90,
    ATTRPITCH = 91,
    ATTRBITRATE = 92,
    ATTRNUMSUBSONGS = 93,
    ATTRCURSUBSONG = 94,
    ATTRDRIVER = 95,
    ATTRNUMENTRIES = 96,
    ATTRSTANDARD = 97,
    ATTRHOSTSCALE = 100,
};
// Selectors run from 0 to this.
constexpr int kLastAttributeSelector = ATTRHOSTSCALE;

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
