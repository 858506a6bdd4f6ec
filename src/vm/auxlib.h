// Helpers built only on the native interface: argument checks that raise the runtime's
// ErrorCodes, registry access by name, metatables by type name, the string buffer,
// references, element counts, and the registration of commands, constants and labels.
#pragma once

#include "vm/api.h"

#include <cstddef>
#include <cstdint>

// The codes the argument checks raise or report. A "%d" in their message shows the
// argument number, a "%s" the field name.
namespace argcode
{
constexpr ErrorCode NUMEXPECTED = 1138;  // "Number expected in argument %d!"
constexpr ErrorCode STREXPECTED = 1139;  // "String expected in argument %d!"
constexpr ErrorCode TABEXPECTED = 1140;  // "Table expected in argument %d!"
constexpr ErrorCode FUNCEXPECTED = 1185; // "Function expected in argument %d!"
constexpr ErrorCode NUMTABLEARG = 1189;  // "Number expected in table argument "%s"!"
constexpr ErrorCode NUMCALLBACK = 1190;  // "Callback function was expected to return a number!"
constexpr ErrorCode STRTABLEARG = 1247;  // string expected in table argument "%s"
constexpr ErrorCode STRCALLBACK = 1259;  // "Callback function was expected to return a string!"
constexpr ErrorCode UDEXPECTED = 1492;   // "Userdata expected in argument %d!"
constexpr ErrorCode BADVALUE = 1055;     // "Wrong usage/parameters for this command!"
} // namespace argcode

// ---- Argument checks ------------------------------------------------------------------
// Only an argument above the top is absent; nil is present and converts to 0 or "".

void luaL_checktable(VmState *state, int narg);
void luaL_checkfunction(VmState *state, int narg);
// Raises the expected-type error of the given VmType.
void VmCheckType(VmState *state, int narg, int type);
// A light userdata's pointer or a full userdata's data block.
void *VmCheckUserdata(VmState *state, int narg);
// A string, or a number or nil converted in place.
const char *luaL_checklstring(VmState *state, int narg, size_t *length);
const char *luaL_optlstring(VmState *state, int narg, const char *def, size_t *length);
// The value at the index is the table field `field`, named in the message.
const char *VmCheckStringField(VmState *state, int index, const char *field, size_t *length);
// A callback's result: never raises; *error becomes 0 or 1259 (nil and no value included).
const char *VmToStringResult(VmState *state, int index, size_t *length, int *error);

// Numbers, numeric strings and nil (as 0): a value as it is, NaN and infinities included
// (what arithmetic works on or stores).
double VmCheckNumber(VmState *state, int narg);
double luaL_optnumber(VmState *state, int narg, double def);
double VmCheckNumberField(VmState *state, int index, const char *field);

// A number that becomes a measure (an angle, a scale, a radius, a time, a coordinate): NaN
// and infinities raise 1055, since every comparison with NaN is false and a range check
// alone lets it through.
double VmCheckFiniteNumber(VmState *state, int narg);
double VmOptFiniteNumber(VmState *state, int narg, double def);
double VmCheckFiniteNumberField(VmState *state, int index, const char *field);

// The number truncated to 32 bits; 2^31 and above wrap (colours). As a measure, NaN and
// infinities raise 1055.
int VmCheckInt(VmState *state, int narg);
int VmOptInt(VmState *state, int narg, int def);
int VmCheckIntField(VmState *state, int index, const char *field);
// A callback's result: never raises; *error becomes 0 or 1190 (nil and no value included).
double VmToNumberResult(VmState *state, int index, int *error);

// ---- Registry by name -----------------------------------------------------------------

void *VmRegistryGetPointer(VmState *state, const char *name);
// A number or nil is converted; such a text lives until the next collection point.
const char *VmRegistryGetString(VmState *state, const char *name);
double VmRegistryGetNumber(VmState *state, const char *name);
void VmRegistrySetPointer(VmState *state, const char *name, void *value);
void VmRegistrySetString(VmState *state, const char *name, const char *value);
void VmRegistrySetNumber(VmState *state, const char *name, double value);

// ---- Metatables by type name ----------------------------------------------------------

// Leaves registry[name] on the stack: 0 when it existed, 1 when it was created.
int VmNewMetatable(VmState *state, const char *typeName);
void VmGetRegistryMetatable(VmState *state, const char *typeName);
// The data pointer when the value's metatable is registered under that name; never raises.
void *VmTestUserdataType(VmState *state, int index, const char *typeName);
int VmGetMetaField(VmState *state, int index, const char *event);
int VmCallMeta(VmState *state, int index, const char *event);
// Index of the name in a null-terminated list, -1 when absent.
int VmFindString(const char *name, const char *const list[]);

// ---- String buffer --------------------------------------------------------------------
// Pieces gather on the stack while the buffer is in use: keep the stack balanced.

constexpr size_t VM_BUFFERSIZE = 1024;

struct VmBuffer {
    char *p;   // write pointer into area
    int level; // pieces on the stack
    VmState *state;
    char area[VM_BUFFERSIZE];
};

void VmBufferInit(VmState *state, VmBuffer *buffer);
void VmBufferAddBytes(VmBuffer *buffer, const char *bytes, size_t n);
void VmBufferAddString(VmBuffer *buffer, const char *text);
// Adds the value on the top (a string, number or nil) and pops it.
void VmBufferAddValue(VmBuffer *buffer);
// The empty area for up to VM_BUFFERSIZE bytes written directly; advance p after.
char *VmBufferPrepare(VmBuffer *buffer);
void VmBufferPushResult(VmBuffer *buffer);

// ---- References and element counts ----------------------------------------------------

constexpr int VM_REFNIL = -1;

// Pops the top value into the table and returns its reference (nil: VM_REFNIL).
int VmRef(VmState *state, int table);
void VmUnref(VmState *state, int table, int ref);
int VmGetN(VmState *state, int table);
void VmSetN(VmState *state, int table, int n);

// ---- Registration ---------------------------------------------------------------------

// A command table ends with a null name; a null function is skipped.
struct CommandTableEntry {
    const char *name;
    CommandFunction function;
};

// A constant table ends with a null name; a non-null string makes a string constant.
struct ConstantEntry {
    const char *name;
    const char *string;
    double value;
};

// Into the global table named libName (created when missing; left on the stack below
// where the upvalues were), or with no name into the table below the n upvalues. Each
// command shares the n upvalues on the top, which are popped. 0 when no entry has a
// function.
int RegisterCommands(VmState *state, const char *libName, const CommandTableEntry *table, int nup);
// Into the registry table "userconstants" when userFlag is set, else "constants".
void RegisterConstants(VmState *state, const ConstantEntry *table, int userFlag);
// A library's own table of static storage, registered as runtime constants: the table is
// only noted, and goes into "constants" on the first look-up (or before anything else
// changes "constants"), so that a start-up builds no table that no applet reads.
void RegisterConstantTable(VmState *state, const ConstantEntry *table);

// A big built-in constant table in a form that holds no pointers, so that the loader has
// nothing to relocate in it at every start: names and string values are offsets into one
// text, each ended by a zero byte.
struct PackedConstant {
    uint32_t name;
    uint32_t string; // offset + 1 of the string value; 0 for a number constant
    double value;
};
struct PackedConstantTable {
    const char *text;
    const PackedConstant *entries;
    int count;

    const char *Name(int i) const { return text + entries[i].name; }
    // nullptr for a number constant.
    const char *String(int i) const
    {
        return entries[i].string != 0 ? text + entries[i].string - 1 : nullptr;
    }
};
// Noted the same way as a table of ConstantEntry, and copied in the same order.
void RegisterConstantTable(VmState *state, const PackedConstantTable *table);
// Makes room for `count` more globals at once, so that registering a whole command set
// grows the globals table once instead of through every size on the way.
void ReserveGlobals(VmState *state, int count);
// 1 when found in "constants", else in "userconstants": a number sets *number and
// *string = nullptr, a string sets *string.
int LookupConstant(VmState *state, const char *name, const char **string, double *number);
void ClearUserConstants(VmState *state);
void RemovePlatformConstants(VmState *state);
// The main chunk's instruction index of the label, or -1.
int LookupLabel(VmState *state, const char *name);
