// The native interface: stack operations, queries, pushes, table access and calls for
// commands and plug-ins, checked against the running frame so that misuse raises 1135.
// The VM-internal stack helper named VmCheckStack is the one this file uses; the public
// VmCheckStack lives in auxlib.cpp.
#include "vm/api.h"

#include "vm/internal.h"

#include "common/memory.h"

#include <climits>
#include <cstring>

namespace
{

// Bounds how far VmPushNativeUpvalues may widen a frame, counting the values already in it.
constexpr int kMaxFrameValues = 2048;

// Misuse of the interface raises 1135 until the first error of the process; after that
// the checks stay quiet and the operation does as little as it safely can.
void Misuse(VmState *state)
{
    // This returns once an error has been thrown, so every caller needs its own way out after the
    // report.
    if (!VmErrorThrown) VmRaiseError(state, vmcode::STACK);
}

// Whether one more value fits in the frame (or, once checks are quiet, in the stack).
bool CanPush(VmState *state)
{
    if (state->top < state->ci->top) return true;
    Misuse(state);
    return state->top < state->stackLast;
}

// Whether at least n values lie in the frame.
bool HasValues(VmState *state, int n)
{
    // Counts from the frame's base, so the arguments of a running command are included.
    if (state->top - state->base >= n) return true;
    Misuse(state);
    return false;
}

// Does no bounds check. Callers ask CanPush first, except VmPushNativeUpvalues, which makes the
// room itself.
inline void PushValue(VmState *state, const VmValue *v)
{
    *state->top = *v;
    state->top++;
}

// A slot that must hold a value (pseudo-indices allowed).
inline VmValue *Slot(VmState *state, int index)
{
    return VmIndexToSlot(state, index);
}

// A slot of the frame itself, for operations that shift values.
VmValue *FrameSlot(VmState *state, int index)
{
    VmValue *p = nullptr;
    if (index > 0)
        p = state->base + (index - 1);
    else if (index < 0 && index > VM_REGISTRYINDEX)
        p = state->top + index;
    // Index 0 and the pseudo-indices leave p null and are refused. With three values in the frame,
    // 1 and -3 both name the first, while 4 lands on top and -4 below base, so both are misuse.
    if (p == nullptr || p < state->base || p >= state->top) {
        Misuse(state);
        return nullptr;
    }
    return p;
}

// The table at the index, or nullptr after a misuse report.
VmTable *TableAt(VmState *state, int index)
{
    VmValue *t = Slot(state, index);
    if (t == nullptr) return nullptr;
    if (t->type != VM_TTABLE) {
        Misuse(state);
        return nullptr;
    }
    return VmToTable(t);
}

// The metatable that stands for having none of one's own: VmSetMetatable puts it back for nil, and
// VmGetMetatable reports it as none.
VmTable *DefaultMetatable(VmState *state)
{
    const VmValue &meta = state->global->defaultMeta;
    return meta.type == VM_TTABLE ? VmToTable(&meta) : nullptr;
}

// The conversion goes to a scratch value, so asking does not change the slot.
bool IsNumberLike(const VmValue *o)
{
    VmValue scratch;
    return VmToNumberValue(o, &scratch) != nullptr;
}

// Converts a number or nil in its slot to a string; nullptr for other values.
VmString *StringInPlace(VmState *state, VmValue *o)
{
    if (o->type == VM_TSTRING) return VmToStr(o);
    if (o->type != VM_TNUMBER && o->type != VM_TNIL) return nullptr;
    // The slot itself is rewritten, so a number or nil there is a string from now on.
    if (!VmToStringValue(state, o)) return nullptr;
    VmString *s = VmToStr(o);
    // The collector may step only now, when the slot holds the new string.
    VmCheckGC(state);
    return s;
}

} // namespace

// ---- Stack ----------------------------------------------------------------------------

int lua_gettop(VmState *state)
{
    return static_cast<int>(state->top - state->base);
}

void lua_settop(VmState *state, int index)
{
    if (index >= 0) {
        // The limit is the frame's, not the stack's: a command cannot grow past the room it was
        // given.
        if (index > state->ci->top - state->base) {
            Misuse(state);
            return;
        }
        VmValue *newTop = state->base + index;
        // New slots are set to nil so that leftovers above the old top do not show up as values.
        while (state->top < newTop)
            VmSetNil(state->top++);
        state->top = newTop;
    } else {
        // An index of -1 keeps everything and -n - 1 drops n values. With three values, -4 empties
        // the frame and -5 is misuse. Adding 1 before negating keeps the smallest int from
        // overflowing.
        if (-(static_cast<long>(index) + 1) > state->top - state->base) {
            Misuse(state);
            return;
        }
        state->top += index + 1;
    }
}

void lua_pushvalue(VmState *state, int index)
{
    VmValue *o = Slot(state, index);
    if (o != nullptr && CanPush(state)) PushValue(state, o);
}

void VmRemove(VmState *state, int index)
{
    VmValue *p = FrameSlot(state, index);
    if (p == nullptr) return;
    // Closes the gap from the bottom up: removing index 2 from a, b, c leaves a, c.
    for (p++; p < state->top; p++)
        p[-1] = *p;
    state->top--;
}

void VmInsert(VmState *state, int index)
{
    VmValue *p = FrameSlot(state, index);
    if (p == nullptr) return;
    // The top value is saved because the shift overwrites its slot. FrameSlot has succeeded, so
    // the frame holds at least one value.
    VmValue moved = state->top[-1];
    // Runs from the top down so that no value is overwritten before it is copied. Inserting at 1
    // turns a, b, c into c, a, b.
    for (VmValue *q = state->top - 1; q > p; q--)
        *q = q[-1];
    *p = moved;
}

void VmReplace(VmState *state, int index)
{
    // The value comes from the top and is popped only after it is stored, so a negative index
    // counts it: -2 names the slot just below. On misuse it stays on the stack.
    if (!HasValues(state, 1)) return;
    VmValue *o = Slot(state, index);
    if (o == nullptr) return;
    // The registry and the globals must stay tables.
    if ((index == VM_REGISTRYINDEX || index == VM_GLOBALSINDEX) && state->top[-1].type != VM_TTABLE) {
        Misuse(state);
        return;
    }
    *o = state->top[-1];
    state->top--;
}

// ---- Queries and conversions ----------------------------------------------------------

int lua_type(VmState *state, int index)
{
    const VmValue *o = VmIndexToSlotOrNull(state, index);
    // A slot that does not exist gives VM_TNONE, which callers can tell from a slot holding nil.
    return o == nullptr ? VM_TNONE : o->type;
}

int VmIsNativeFunction(VmState *state, int index)
{
    const VmValue *o = VmIndexToSlotOrNull(state, index);
    return o != nullptr && VmIsNativeClosure(o);
}

int VmIsNumber(VmState *state, int index)
{
    const VmValue *o = VmIndexToSlotOrNull(state, index);
    // Accepts whatever VmToNumberValue can convert, not just values of the number type, and so
    // agrees with lua_tonumber.
    return o != nullptr && IsNumberLike(o);
}

int VmIsString(VmState *state, int index)
{
    const VmValue *o = VmIndexToSlotOrNull(state, index);
    // Numbers count because VmToString converts them. Nil does not, although VmToString converts
    // that as well.
    return o != nullptr && (o->type == VM_TSTRING || o->type == VM_TNUMBER);
}

int VmIsUserdata(VmState *state, int index)
{
    const VmValue *o = VmIndexToSlotOrNull(state, index);
    return o != nullptr && (o->type == VM_TUSERDATA || o->type == VM_TLIGHTUSERDATA);
}

int VmRawEqual(VmState *state, int a, int b)
{
    const VmValue *o1 = VmIndexToSlotOrNull(state, a);
    const VmValue *o2 = VmIndexToSlotOrNull(state, b);
    // A missing slot equals nothing, not even another missing slot.
    return o1 != nullptr && o2 != nullptr && VmRawEqualValues(o1, o2);
}

int VmEqual(VmState *state, int a, int b)
{
    const VmValue *o1 = VmIndexToSlotOrNull(state, a);
    const VmValue *o2 = VmIndexToSlotOrNull(state, b);
    // Values of different types are unequal without any metamethod being asked.
    if (o1 == nullptr || o2 == nullptr || o1->type != o2->type) return 0;
    // Copies: an "__eq" metamethod may move the stack.
    VmValue v1 = *o1, v2 = *o2;
    return VmEqualValues(state, &v1, &v2) != 0;
}

int VmLessThan(VmState *state, int a, int b, int localeFlag)
{
    const VmValue *o1 = VmIndexToSlotOrNull(state, a);
    const VmValue *o2 = VmIndexToSlotOrNull(state, b);
    if (o1 == nullptr || o2 == nullptr) return 0;
    // Copied as in VmEqual, so that the comparison does not hold pointers into a stack that may
    // move.
    VmValue v1 = *o1, v2 = *o2;
    return VmCompareLess(state, &v1, &v2, localeFlag) != 0;
}

double lua_tonumber(VmState *state, int index)
{
    const VmValue *o = VmIndexToSlotOrNull(state, index);
    if (o == nullptr) return 0;
    if (o->type == VM_TNUMBER) return o->number;
    VmValue scratch;
    const VmValue *n = VmToNumberValue(o, &scratch);
    // 0 also stands for a missing slot or a value that does not convert; VmIsNumber tells these
    // from a real 0.
    return n != nullptr ? n->number : 0;
}

int VmToBoolean(VmState *state, int index)
{
    const VmValue *o = VmIndexToSlotOrNull(state, index);
    if (o == nullptr || o->type == VM_TNIL) return 0;
    // Only a missing slot, nil and false are false; the number 0 and the empty string are true.
    return o->type != VM_TBOOLEAN || o->boolean != 0;
}

// Converts numbers and nil in their slot, so lua_type gives a different answer afterwards. Do not
// use it on a key that VmNext will continue from: the changed key would no longer match the
// table's. The text belongs to the VM's string, so that string must stay referenced while the
// pointer is used.
const char *VmToString(VmState *state, int index)
{
    VmValue *o = VmIndexToSlotOrNull(state, index);
    if (o == nullptr) return nullptr;
    VmString *s = StringInPlace(state, o);
    return s != nullptr ? VmStrData(s) : nullptr;
}

// Converts the slot just as VmToString does. The length is the stored one, so zero bytes inside
// the string are counted.
size_t VmStrLen(VmState *state, int index)
{
    VmValue *o = VmIndexToSlotOrNull(state, index);
    if (o == nullptr) return 0;
    VmString *s = StringInPlace(state, o);
    return s != nullptr ? s->length : 0;
}

CommandFunction VmToNativeFunction(VmState *state, int index)
{
    const VmValue *o = VmIndexToSlotOrNull(state, index);
    if (o == nullptr || !VmIsNativeClosure(o)) return nullptr;
    return static_cast<VmCClosure *>(VmToClosure(o))->function;
}

void *VmToUserdata(VmState *state, int index)
{
    const VmValue *o = VmIndexToSlotOrNull(state, index);
    if (o == nullptr) return nullptr;
    // A full userdata yields the address of its data block, a light one the very pointer that was
    // pushed.
    if (o->type == VM_TUSERDATA) return VmUserdataData(VmToUdata(o));
    if (o->type == VM_TLIGHTUSERDATA) return o->pointer;
    return nullptr;
}

VmState *VmToThread(VmState *state, int index)
{
    const VmValue *o = VmIndexToSlotOrNull(state, index);
    if (o == nullptr || o->type != VM_TTHREAD) return nullptr;
    return static_cast<VmState *>(o->object);
}

// An address for telling objects apart. Values without an identity reported here, such as strings
// and numbers, give nullptr.
const void *VmToPointer(VmState *state, int index)
{
    const VmValue *o = VmIndexToSlotOrNull(state, index);
    if (o == nullptr) return nullptr;
    switch (o->type) {
    case VM_TTABLE:
    case VM_TFUNCTION:
    case VM_TTHREAD:
        return o->object;
    case VM_TUSERDATA:
    case VM_TLIGHTUSERDATA:
        return VmToUserdata(state, index);
    default:
        return nullptr;
    }
}

// ---- Pushes ---------------------------------------------------------------------------

void VmPushNil(VmState *state)
{
    if (CanPush(state)) VmSetNil(state->top++);
}

void lua_pushnumber(VmState *state, double n)
{
    if (CanPush(state)) VmSetNumber(state->top++, n);
}

void lua_pushlstring(VmState *state, const char *bytes, size_t length)
{
    if (!CanPush(state)) return;
    // A null pointer gives the empty string whatever the length says; lua_pushstring gives nil for
    // it instead.
    if (bytes == nullptr) {
        bytes = "";
        length = 0;
    }
    // The collector steps before the string exists. Between its creation and its push nothing on
    // the stack refers to it, so a step there could free it.
    VmCheckGC(state);
    VmString *s = VmNewString(state, bytes, length);
    VmSetStringValue(state->top++, s);
}

size_t VmAdoptedStringHead()
{
    return sizeof(VmString);
}

// Takes over the block in every case, so the caller must not free or use it afterwards. When there
// is no room, it is released here with MemFree, so it has to come from the matching allocator.
void VmPushAdoptedString(VmState *state, char *block, size_t length)
{
    if (!CanPush(state)) {
        MemFree(block);
        return;
    }
    VmSetStringValue(state->top, VmAdoptString(state, block, length));
    state->top++;
    // The collector steps once the string is held on the stack.
    VmCheckGC(state);
}

// Like lua_pushstring but without the VmCheckGC call, for callers holding objects that the
// collector cannot reach yet.
void VmPushStringNoGC(VmState *state, const char *text)
{
    if (!CanPush(state)) return;
    if (text == nullptr) {
        VmSetNil(state->top++);
        return;
    }
    VmString *s = VmNewString(state, text, std::strlen(text));
    VmSetStringValue(state->top++, s);
}

void lua_pushstring(VmState *state, const char *text)
{
    if (text == nullptr)
        VmPushNil(state);
    else
        lua_pushlstring(state, text, std::strlen(text));
}

void VmPushBoolean(VmState *state, int b)
{
    if (CanPush(state)) VmSetBoolean(state->top++, b);
}

void lua_pushlightuserdata(VmState *state, void *p)
{
    if (!CanPush(state)) return;
    state->top->type = VM_TLIGHTUSERDATA;
    state->top->pointer = p;
    state->top++;
}

// Pops n values into a new native closure and pushes the closure in their place. With a, b on top
// and n of 2, a becomes the first upvalue and b the second, and the closure ends up where a was.
void VmPushCClosure(VmState *state, CommandFunction function, int n)
{
    // The count has to fit in a byte. A count outside 0 to 255 returns without a misuse report and
    // leaves the stack as it is.
    if (n < 0 || n > UINT8_MAX || !HasValues(state, n)) return;
    // From one upvalue on, the popped values make the room for the closure; only without any is a
    // free slot needed.
    if (n == 0 && !CanPush(state)) return;
    // Steps while the future upvalues are still on the stack and therefore reachable.
    VmCheckGC(state);
    VmCClosure *c = VmNewCClosure(state, n);
    c->function = function;
    // The values stay readable above the lowered top, since nothing is pushed or allocated before
    // they are copied.
    state->top -= n;
    for (int i = 0; i < n; i++)
        VmCUpvalues(c)[i] = state->top[i];
    VmSetObject(state->top++, VM_TFUNCTION, c);
}

int VmPushNativeUpvalues(VmState *state)
{
    // The running function lies in the slot just below the frame's base.
    const VmValue *func = state->base - 1;
    if (!(state->ci->state & VM_CI_NATIVE) || !VmIsNativeClosure(func)) {
        Misuse(state);
        return 0;
    }
    auto *c = static_cast<VmCClosure *>(VmToClosure(func));
    int n = c->nups;
    // A frame of 2040 values can still take 8 upvalues, reaching 2048, but not 9.
    if (state->top - state->base + n > kMaxFrameValues) {
        Misuse(state);
        return 0;
    }
    // This may move the stack, so func must not be used after it; c points to the closure itself
    // and stays good.
    VmEnsureStack(state, n);
    // Raises the frame's own limit too, otherwise later CanPush checks would report values that
    // have been given room here.
    if (state->ci->top < state->top + n) state->ci->top = state->top + n;
    for (int i = 0; i < n; i++)
        PushValue(state, &VmCUpvalues(c)[i]);
    return n;
}

// ---- Tables and metatables ------------------------------------------------------------

void lua_gettable(VmState *state, int index)
{
    VmValue *t = Slot(state, index);
    if (t == nullptr || !HasValues(state, 1)) return;
    // Copies: a metamethod may move the stack.
    VmValue table = *t;
    VmValue key = state->top[-1];
    VmValue value = VmGetTable(state, &table, &key, 0);
    // The result replaces the key, so the stack height is unchanged. The top is read again from
    // the state because the call may have moved the stack.
    state->top[-1] = value;
}

void VmRawGet(VmState *state, int index)
{
    VmTable *t = TableAt(state, index);
    if (t == nullptr || !HasValues(state, 1)) return;
    // No metamethod is asked; the key on top is replaced by what the table itself holds.
    state->top[-1] = *VmTableGet(t, state->top - 1);
}

void VmRawGetIndex(VmState *state, int index, int n)
{
    VmTable *t = TableAt(state, index);
    if (t != nullptr && CanPush(state)) PushValue(state, VmTableGetNum(t, n));
}

void lua_newtable(VmState *state)
{
    VmNewTableSized(state, 0, 0);
}

// Skips the collector step that VmNewTableSized makes, for the same callers as VmPushStringNoGC.
void VmNewTableNoGC(VmState *state)
{
    if (!CanPush(state)) return;
    VmSetTableValue(state->top, VmNewTable(state, 0, 0));
    state->top++;
}

void VmNewTableSized(VmState *state, int n, int k)
{
    if (!CanPush(state)) return;
    // Before the allocation, since the new table is unreachable until it is on the stack.
    VmCheckGC(state);
    VmSetTableValue(state->top, VmNewTable(state, n, k));
    state->top++;
}

void VmPushTableCopy(VmState *state, int index)
{
    const VmTable *from = TableAt(state, index);
    if (from == nullptr || !CanPush(state)) return;
    // The source table is still held by its slot during this step, and the copy does not exist
    // yet.
    VmCheckGC(state);
    VmSetTableValue(state->top, VmCopyTable(state, from));
    state->top++;
}

void lua_settable(VmState *state, int index)
{
    VmValue *t = Slot(state, index);
    if (t == nullptr || !HasValues(state, 2)) return;
    VmValue table = *t;
    VmValue key = state->top[-2];
    VmValue value = state->top[-1];
    VmSetTable(state, &table, &key, &value);
    // Key and value are popped only after the call, so the stack keeps them reachable while a
    // metamethod runs.
    state->top -= 2;
}

void VmRawSet(VmState *state, int index)
{
    VmTable *t = TableAt(state, index);
    if (t == nullptr || !HasValues(state, 2)) return;
    *VmTableSet(state, t, state->top - 2) = state->top[-1];
    // The value is copied into the table's slot before both are popped. No metamethod is asked.
    state->top -= 2;
}

void VmRawSetIndex(VmState *state, int index, int n)
{
    VmTable *t = TableAt(state, index);
    if (t == nullptr || !HasValues(state, 1)) return;
    *VmTableSetNum(state, t, n) = state->top[-1];
    state->top--;
}

int VmGetMetatable(VmState *state, int index)
{
    const VmValue *o = VmIndexToSlotOrNull(state, index);
    if (o == nullptr) return 0;
    VmTable *mt = VmMetatableOf(state, o);
    // The default metatable counts as none. Whenever 0 is returned nothing was pushed, so callers
    // must not pop.
    if (mt == nullptr || mt == DefaultMetatable(state) || !CanPush(state)) return 0;
    VmSetTableValue(state->top++, mt);
    return 1;
}

// The target is looked up before the metatable is popped, so a negative index counts it: -2 is the
// value just below.
int VmSetMetatable(VmState *state, int index)
{
    VmValue *o = Slot(state, index);
    if (o == nullptr || !HasValues(state, 1)) return 0;
    const VmValue *mtv = state->top - 1;
    VmTable *mt;
    if (mtv->type == VM_TNIL) {
        // Nil does not leave the object without a metatable where a default one is set; it goes
        // back to that one.
        mt = DefaultMetatable(state);
    } else if (mtv->type == VM_TTABLE) {
        mt = VmToTable(mtv);
    } else {
        Misuse(state);
        // The rejected value is popped as well, so the stack height does not depend on its type.
        state->top--;
        return 0;
    }
    int done = 1;
    // Tables and full userdata carry a metatable of their own. For other types the value is popped
    // and 0 returned.
    if (o->type == VM_TTABLE)
        VmToTable(o)->metatable = mt;
    else if (o->type == VM_TUSERDATA)
        VmToUdata(o)->metatable = mt;
    else
        done = 0;
    state->top--;
    return done;
}

void VmGetGlobals(VmState *state, int index)
{
    const VmValue *o = Slot(state, index);
    if (o == nullptr || !CanPush(state)) return;
    // Script functions have their own globals; for native functions and every other value the
    // state's globals are pushed.
    if (o->type == VM_TFUNCTION && !VmToClosure(o)->isNative)
        PushValue(state, &static_cast<VmScriptClosure *>(VmToClosure(o))->globals);
    else
        PushValue(state, &state->globals);
}

int VmSetGlobals(VmState *state, int index)
{
    VmValue *o = Slot(state, index);
    if (o == nullptr || !HasValues(state, 1)) return 0;
    if (state->top[-1].type != VM_TTABLE) {
        Misuse(state);
        state->top--;
        return 0;
    }
    // Stays 0 for values that are not script functions; the table is popped all the same.
    int done = 0;
    if (o->type == VM_TFUNCTION && !VmToClosure(o)->isNative) {
        static_cast<VmScriptClosure *>(VmToClosure(o))->globals = state->top[-1];
        done = 1;
    }
    state->top--;
    return done;
}

// One step of a traversal. The key on top gives way to the next key with its value above it: t, k1
// becomes t, k2, v2. The caller pops the value and keeps the key for the next call. At the end the
// key is popped and 0 returned.
int VmNext(VmState *state, int index)
{
    VmTable *t = TableAt(state, index);
    if (t == nullptr || !HasValues(state, 1)) return 0;
    // Only one extra slot is needed, because the next key reuses the old key's slot. Popping the
    // key here leaves the stack as it is at the end of a traversal.
    if (!CanPush(state)) {
        state->top--;
        return 0;
    }
    if (VmTableNext(state, t, state->top - 1)) {
        state->top++;
        return 1;
    }
    state->top--;
    return 0;
}

namespace
{

// Upvalue n (from 1) of the closure at the index: its slot and its name.
const char *UpvalueSlot(VmState *state, int funcIndex, int n, VmValue **slot)
{
    const VmValue *f = Slot(state, funcIndex);
    // Leaving by nullptr means there is no such upvalue, and the slot pointer is then not written.
    if (f == nullptr || f->type != VM_TFUNCTION || n < 1) return nullptr;
    VmClosure *c = VmToClosure(f);
    if (c->isNative) {
        if (n > c->nups) return nullptr;
        *slot = &VmCUpvalues(static_cast<VmCClosure *>(c))[n - 1];
        // Native upvalues have no names. The empty string still means success, so callers test for
        // nullptr and not for an empty name.
        return "";
    }
    auto *sc = static_cast<VmScriptClosure *>(c);
    const VmProto *p = sc->proto;
    // The number must lie within both the prototype's list of names and the closure's own
    // upvalues, as both are indexed below.
    if (p == nullptr || n > p->sizeupvalues || n > sc->nups) return nullptr;
    VmUpvalue *uv = VmScriptUpvalues(sc)[n - 1];
    if (uv == nullptr) return nullptr;
    *slot = uv->v;
    const VmString *name = p->upvalues[n - 1];
    return name != nullptr ? VmStrData(name) : "";
}

} // namespace

const char *VmGetUpvalue(VmState *state, int funcIndex, int n)
{
    VmValue *slot = nullptr;
    const char *name = UpvalueSlot(state, funcIndex, n, &slot);
    if (name == nullptr || !CanPush(state)) return nullptr;
    PushValue(state, slot);
    return name;
}

const char *VmSetUpvalue(VmState *state, int funcIndex, int n)
{
    // The function is looked up with the value still on the stack, so a negative index counts it.
    // When there is no such upvalue, the value is not popped.
    if (!HasValues(state, 1)) return nullptr;
    VmValue *slot = nullptr;
    const char *name = UpvalueSlot(state, funcIndex, n, &slot);
    if (name == nullptr) return nullptr;
    state->top--;
    *slot = *state->top;
    return name;
}

// ---- Strings, userdata and the collector ----------------------------------------------

void VmConcat(VmState *state, int n)
{
    if (n < 0) {
        Misuse(state);
        return;
    }
    if (n == 0) {
        lua_pushlstring(state, "", 0);
        return;
    }
    // A single value is its own result and stays as it is; a number is not turned into a string.
    if (!HasValues(state, n) || n == 1) return;
    VmCheckGC(state);
    // The last operand is given by its offset from the base. With five values and n of 3 that is
    // 4; dropping two then leaves three values, with the result where the first operand was.
    VmConcatValues(state, n, static_cast<int>(state->top - state->base) - 1);
    state->top -= n - 1;
}

// The block belongs to the collector, so the userdata must stay reachable while the pointer is in
// use. Returns nullptr when the frame has no room.
void *VmNewUserdata(VmState *state, size_t n)
{
    if (!CanPush(state)) return nullptr;
    VmCheckGC(state);
    VmUserdata *u = VmAllocUserdata(state, n);
    VmSetObject(state->top++, VM_TUSERDATA, u);
    return VmUserdataData(u);
}

int VmGetGCThreshold(VmState *state)
{
    // In whole kilobytes. The threshold for never collecting is SIZE_MAX, which with a 64-bit
    // size_t exceeds an int even after the shift and is reported as INT_MAX.
    size_t kb = state->global->GCthreshold >> 10;
    return kb > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(kb);
}

int VmGetGCCount(VmState *state)
{
    // Rounds down, so 2047 bytes count as 1 kilobyte.
    size_t kb = state->global->nblocks >> 10;
    return kb > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(kb);
}

// The threshold is given in kilobytes. 4194304 of them are 4 gigabytes, where the shift to bytes
// would no longer fit a 32-bit size_t, so from there on the threshold is SIZE_MAX.
void VmSetGCThreshold(VmState *state, int kb)
{
    // Negative values read as huge unsigned ones: never collect.
    if (kb < 0 || kb >= 4194304)
        state->global->GCthreshold = SIZE_MAX;
    else
        state->global->GCthreshold = static_cast<size_t>(kb) << 10;
    // Checks at once, so that a lowered threshold does not wait for the next allocation.
    VmCheckGC(state);
}
