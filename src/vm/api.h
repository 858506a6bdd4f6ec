// The native interface: how built-in commands, the kernel and plug-ins work the VM's
// stack, tables, the registry and calls. Indices count from the frame's base (1 up) or
// from the top (-1 down); the pseudo-indices of vm.h name the registry, the globals and
// the running native closure's upvalues. Misuse raises 1135 until the first error of the
// process has been thrown; from then on it is a no-op (or reads as no value).
#pragma once

#include "vm/vm.h"

#include <cstddef>

// ---- Stack ----------------------------------------------------------------------------

// The number of values in the running frame.
int lua_gettop(VmState *state);
// 0 or more: the top becomes base + index (new slots nil); negative: drops to that index.
void lua_settop(VmState *state, int index);
void lua_pushvalue(VmState *state, int index);
void VmRemove(VmState *state, int index);
// Moves the top value to the index, shifting the values above it up.
void VmInsert(VmState *state, int index);
// Pops the top value into the index.
void VmReplace(VmState *state, int index);
// Room for n more values in the frame: 0 when the frame would exceed 2,048 values.
int VmCheckStack(VmState *state, int n);

// ---- Queries and conversions (an index above the top reads as no value) ---------------

int lua_type(VmState *state, int index);
// The name of a type tag; "no value" for -1.
const char *VmTypeName(int type);
int VmIsNativeFunction(VmState *state, int index);
// Numbers, numeric strings and nil.
int VmIsNumber(VmState *state, int index);
// Strings and numbers.
int VmIsString(VmState *state, int index);
// Full and light userdata.
int VmIsUserdata(VmState *state, int index);
int VmRawEqual(VmState *state, int a, int b);
// Same type and equal (metamethod "__eq" for tables and userdata); never a type error.
int VmEqual(VmState *state, int a, int b);
// 0 when either is absent; the locale flag selects the localized string order.
int VmLessThan(VmState *state, int a, int b, int localeFlag);
// Numeric strings convert; nil and everything else give 0.
double lua_tonumber(VmState *state, int index);
// Only nil, false and no value are false here.
int VmToBoolean(VmState *state, int index);
// Strings; numbers and nil are converted in place ("%.14g", ""). nullptr for the rest.
// The text lives as long as the value stays reachable.
const char *VmToString(VmState *state, int index);
size_t VmStrLen(VmState *state, int index);
CommandFunction VmToNativeFunction(VmState *state, int index);
// A light userdata's pointer or a full userdata's data block.
void *VmToUserdata(VmState *state, int index);
VmState *VmToThread(VmState *state, int index);
// Identity of tables, functions, threads and userdata.
const void *VmToPointer(VmState *state, int index);

// ---- Pushes ---------------------------------------------------------------------------

void VmPushNil(VmState *state);
void lua_pushnumber(VmState *state, double n);
void lua_pushlstring(VmState *state, const char *bytes, size_t length);
// Bytes a block handed to VmPushAdoptedString keeps in front of the string's bytes.
size_t VmAdoptedStringHead();
// Pushes the string of a MemAlloc (or MemReallocStreamed) block that holds VmAdoptedStringHead()
// bytes, the string's length bytes and one more: the block becomes the string, so a big body
// is never copied (it is freed when an equal string exists). The block is the VM's even
// when the push fails.
void VmPushAdoptedString(VmState *state, char *block, size_t length);
// Without the collector step: registry and constant-table keys.
void VmPushStringNoGC(VmState *state, const char *text);
// nullptr pushes nil.
void lua_pushstring(VmState *state, const char *text);
void VmPushBoolean(VmState *state, int b);
void lua_pushlightuserdata(VmState *state, void *p);
// A native closure whose n upvalues are popped from the top.
void VmPushCClosure(VmState *state, CommandFunction function, int n);
// Pushes every upvalue of the running native closure; returns their count.
int VmPushNativeUpvalues(VmState *state);

// ---- Tables and metatables ------------------------------------------------------------

// Replaces the key on the top by t[key] (metamethods apply).
void lua_gettable(VmState *state, int index);
void VmRawGet(VmState *state, int index);
void VmRawGetIndex(VmState *state, int index, int n);
void lua_newtable(VmState *state);
void VmNewTableNoGC(VmState *state);
// n array slots and 2^k nodes.
void VmNewTableSized(VmState *state, int n, int k);
// Pushes a copy of the table at the index with the same keys, values and pairs order, made
// without rehashing; the copy gets no metatable of the original's.
void VmPushTableCopy(VmState *state, int index);
// t[key] = value for the key and the value on the top; pops both.
void lua_settable(VmState *state, int index);
void VmRawSet(VmState *state, int index);
// Raw t[n] = the top value, popped.
void VmRawSetIndex(VmState *state, int index, int n);
// Pushes the metatable and returns 1; 0 and nothing pushed when it has none.
int VmGetMetatable(VmState *state, int index);
// Pops a table (nil: none) into the metatable of the table or userdata at the index.
int VmSetMetatable(VmState *state, int index);
void VmGetGlobals(VmState *state, int index);
int VmSetGlobals(VmState *state, int index);
// Pops a key; pushes the next key and value and returns 1, or returns 0 at the end.
int VmNext(VmState *state, int index);
// Pushes upvalue n (from 1) and returns its name ("" for native closures), or nullptr.
const char *VmGetUpvalue(VmState *state, int funcIndex, int n);
const char *VmSetUpvalue(VmState *state, int funcIndex, int n);

// ---- Strings, userdata and the collector ----------------------------------------------

// Concatenates the n top values into one; 0 pushes the empty string.
void VmConcat(VmState *state, int n);
// Pushes a new full userdata of n bytes and returns its data block.
void *VmNewUserdata(VmState *state, size_t n);
// Threshold and bytes in use, in KB.
int VmGetGCThreshold(VmState *state);
int VmGetGCCount(VmState *state);
// KB of 4,194,304 or more (or negative) means never; collects at once when already due.
void VmSetGCThreshold(VmState *state, int kb);
