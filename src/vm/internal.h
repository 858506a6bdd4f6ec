// Operations the VM's own files share: allocation, strings, tables, the collector, calls,
// value operations, the interpreter, debug information and the chunk stream.
#pragma once

#include "vm/codes.h"
#include "vm/object.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

// ---- State, memory, closures, upvalues (state.cpp) ------------------------------------

// The only allocation primitive: keeps the byte count that drives the collector.
// New size 0 frees. Raises 1000 for absurd sizes; throws 1000 when memory runs out
// (returns nullptr instead when state is null).
void *VmRealloc(VmState *state, void *block, size_t oldSize, size_t newSize);
// Takes a MemAlloc block of at least size bytes into the heap, trimmed to what VmRealloc would
// have made of size; the block it became (the same one, or moved by the trim).
void *VmAdoptBlock(VmState *state, void *block, size_t size);

// While open, small new blocks come from the state's arena (see VmRealloc): for the many
// objects a start makes and keeps.
void VmOpenArena(VmState *state, bool open);

template <typename T> T *VmNewVector(VmState *state, size_t n)
{
    return static_cast<T *>(VmRealloc(state, nullptr, 0, n * sizeof(T)));
}
template <typename T> void VmFreeVector(VmState *state, T *block, size_t n)
{
    VmRealloc(state, block, n * sizeof(T), 0);
}

void VmLinkObject(VmState *state, VmObject *o, int type);

VmUserdata *VmAllocUserdata(VmState *state, size_t n);
VmCClosure *VmNewCClosure(VmState *state, int n);
VmScriptClosure *VmNewScriptClosure(VmState *state, int n, const VmValue *globals);
size_t VmClosureSize(const VmClosure *c);
void VmFreeClosure(VmState *state, VmClosure *c);
VmProto *VmNewProto(VmState *state);
void VmFreeProto(VmState *state, VmProto *p);
VmUpvalue *VmFindUpvalue(VmState *state, VmValue *slot);
void VmCloseUpvalues(VmState *state, VmValue *level);
// A closed upvalue holding nil (main chunks that declare upvalues get these).
VmUpvalue *VmNewClosedUpvalue(VmState *state);

const char *VmGetLocalName(const VmProto *p, int n, int pc);
int VmRawEqualValues(const VmValue *a, const VmValue *b);
int VmStrToNumber(const char *text, double *result);
int VmFloorLog2(uint32_t x);
void VmChunkId(char *out, const char *source, size_t size);

// The stack slot of a native-interface index; nullptr when it names no value.
VmValue *VmIndexToSlotOrNullSlow(VmState *state, int index);
inline VmValue *VmIndexToSlotOrNull(VmState *state, int index)
{
    // A command's own arguments, asked for on every call, without the call.
    if (index > 0) {
        VmValue *o = state->base + (index - 1);
        if (o < state->top && o <= state->stackLast) return o;
    }
    return VmIndexToSlotOrNullSlow(state, index);
}
// The same, raising 1135 when the index names no value.
VmValue *VmIndexToSlot(VmState *state, int index);

// ---- Stack and frames (call.cpp) ------------------------------------------------------

void VmInitStack(VmState *state);
void VmFreeStack(VmState *state);
void VmReallocStack(VmState *state, int newSize);
void VmReallocCI(VmState *state, int newSize);
void VmGrowStack(VmState *state, int n);
inline void VmEnsureStack(VmState *state, int n)
{
    if (state->stackLast - state->top <= n) VmGrowStack(state, n);
}
// Recomputes how the line hook is sampled after the hook mask or the stride changed.
void VmResetLineHookSampling(VmState *state);
// Interpreter check points (jumps, loops, calls) between two looks at the stop flag when
// no sampled line hook counts them. Native code that raises the flag is followed by a look
// at once; this bounds how late a flag raised from anywhere else is seen.
constexpr int VM_STOP_POLL = 4096;
inline ptrdiff_t VmSaveStack(VmState *state, const VmValue *p)
{
    return p - state->stack;
}
inline VmValue *VmRestoreStack(VmState *state, ptrdiff_t n)
{
    return state->stack + n;
}

// Label-jump markers as VmPrecall returns them: stand-ins for the results of a command
// that asked to resume after the call (-1) or before it (-2).
extern VmValue VmMarkerAfterCall;
extern VmValue VmMarkerRepeatCall;
inline VmValue *VmMarkerResult(int marker)
{
    return marker == -1 ? &VmMarkerAfterCall : &VmMarkerRepeatCall;
}
inline bool VmIsMarkerResult(const VmValue *p)
{
    return p == &VmMarkerAfterCall || p == &VmMarkerRepeatCall;
}

VmValue *VmPrecall(VmState *state, VmValue *func, ErrorCode *code, int errorForm);
void VmPoscall(VmState *state, int wanted, VmValue *firstResult);
ErrorCode VmCallValue(VmState *state, VmValue *func, int nresults);
ErrorCode VmProtectedCall(VmState *state, VmProtectedFunction f, void *ud, ptrdiff_t oldTop, ptrdiff_t ef);
void VmCallHook(VmState *state, int event, int line);
// VmThrow for raise sites that cannot go on (the data they work on is invalid).
[[noreturn]] void VmThrowFinal(VmState *state, ErrorCode code);
inline uint64_t VmNewActivation(VmState *state)
{
    return ++state->global->nextActivation;
}

// ---- Strings (string.cpp) -------------------------------------------------------------

VmString *VmNewString(VmState *state, const char *bytes, size_t length);
VmString *VmNewStringZ(VmState *state, const char *text);
// The string of the block's bytes (see VmPushAdoptedString): the block becomes it, or is freed
// when an equal string exists.
VmString *VmAdoptString(VmState *state, char *block, size_t length);
void VmResizeStringTable(VmState *state, int newSize);
void VmFreeString(VmState *state, VmString *s);
inline size_t VmStringSize(size_t length)
{
    return sizeof(VmString) + length + 1;
}

// ---- Tables and metamethods (table.cpp) -----------------------------------------------

VmTable *VmNewTable(VmState *state, int narray, int lnhash);
void VmFreeTable(VmState *state, VmTable *t);
// A fresh table with the keys, values and node layout of another (so the same traversal
// order), made without rehashing; the metatable is a fresh table's, not the other's.
VmTable *VmCopyTable(VmState *state, const VmTable *from);
// Grows the node part at once to hold that many more keys (big registrations): one resize
// instead of one per doubling.
void VmTableReserve(VmState *state, VmTable *t, int extra);
const VmValue *VmTableGetNum(VmTable *t, int key);
// The chain of the string's main position, compared by identity (strings are interned).
inline const VmValue *VmTableGetStr(VmTable *t, VmString *key)
{
    // The main position is a node: only the links can end the chain.
    VmNode *n = &t->node[key->hash & static_cast<uint32_t>((1 << t->lsizenode) - 1)];
    do {
        if (n->key.type == VM_TSTRING && n->key.object == key) return &n->value;
        n = n->next;
    } while (n != nullptr);
    return &VmNilObject;
}
const VmValue *VmTableGet(VmTable *t, const VmValue *key);
VmValue *VmTableSet(VmState *state, VmTable *t, const VmValue *key);
VmValue *VmTableSetNum(VmState *state, VmTable *t, int key);
int VmTableNext(VmState *state, VmTable *t, VmValue *key);
const VmValue *VmFastMetamethod(VmTable *metatable, int event, VmString *name);
const VmValue *VmGetMetamethod(VmState *state, const VmValue *o, int event);
VmTable *VmMetatableOf(VmState *state, const VmValue *o);
void VmInitEventNames(VmState *state);
size_t VmTableSize(const VmTable *t);

// Absence-cached look-up for the five fast events.
inline const VmValue *VmFastTM(VmState *state, VmTable *mt, int event)
{
    if (mt == nullptr || (mt->flags & (1u << event))) return nullptr;
    return VmFastMetamethod(mt, event, state->global->tmname[event]);
}

// ---- Collector (gc.cpp) ---------------------------------------------------------------

void VmCallFinalizers(VmState *state);
void VmSeparateAllUserdata(VmState *state);
void VmFreeAllObjects(VmState *state);

// ---- Value operations (ops.cpp) -------------------------------------------------------

// Truncation towards zero, saturating at the int32 range; NaN gives 0.
int32_t VmDoubleToInt32(double x);
// The bit pattern for bit operations (negative numbers two's complement).
uint32_t VmDoubleToUint32Bits(double x);
// "%.14g" in the C locale; returns the length. The buffer holds at least 32 bytes.
int VmFormatNumber(char *buffer, double x);

const VmValue *VmToNumberValue(const VmValue *v, VmValue *scratch);
int VmToStringValue(VmState *state, VmValue *v);
inline bool VmIsFalse(const VmValue *v)
{
    switch (v->type) {
    case VM_TNIL:
        return true;
    case VM_TBOOLEAN:
        return v->boolean == 0;
    case VM_TNUMBER:
        return v->number == 0;
    case VM_TSTRING:
        return VmStrData(VmToStr(v))[0] == 0;
    default:
        return false;
    }
}
int VmEqualValues(VmState *state, const VmValue *a, const VmValue *b);
int VmCompareLess(VmState *state, const VmValue *a, const VmValue *b, int localeFlag);
int VmCompareLessEqual(VmState *state, const VmValue *a, const VmValue *b);
int VmCompareStrings(const VmString *a, const VmString *b, int localeFlag);
// Indexing with metamethods. The key and table may live on the stack: a metamethod call
// can move the stack, so results come back by value.
VmValue VmGetTable(VmState *state, const VmValue *t, const VmValue *key, int depth);
void VmSetTable(VmState *state, const VmValue *t, const VmValue *key, const VmValue *value);
// OpGetTable's look-up: a table whose __index chain ends without a value raises 1159.
VmValue VmGetTableField(VmState *state, const VmValue *t, const VmValue *key);
VmValue VmArith(VmState *state, const VmValue *a, const VmValue *b, int event);
double VmArithNumbers(VmState *state, double a, double b, int event);
void VmConcatValues(VmState *state, int count, int last);
// Calls f(a, b) for one result.
VmValue VmCallTMResult(VmState *state, const VmValue *f, const VmValue *a, const VmValue *b);

// ---- Interpreter (execute.cpp) --------------------------------------------------------

VmValue *VmExecute(VmState *state);

// ---- Debug information and verifier (debug.cpp) ---------------------------------------

int VmCurrentPc(VmState *state, VmCallInfo *ci);
int VmCurrentLine(VmState *state, VmCallInfo *ci);
void VmInitHooks(VmState *state);
const char *VmGetObjectName(VmState *state, VmCallInfo *ci, int slot, const char **name);
[[noreturn]] void VmTypeError(VmState *state, const VmValue *o, ErrorCode code, const char *suffix);
// What the verifier refused: the instruction (-1 for the function as a whole) and the rule.
struct VmVerifyFault {
    int pc;
    const char *rule;
};
uint32_t VmSymbolicExec(const VmProto *p, int lastpc, int reg, VmVerifyFault *fault = nullptr);
int VmCheckCode(const VmProto *p, VmVerifyFault *fault = nullptr);
// The source line of an instruction: 0 without line info, -1 outside the code.
inline int VmGetLine(const VmProto *p, int pc)
{
    if (p->sizelineinfo == 0) return 0;
    if (pc < 0 || pc >= p->sizelineinfo) return -1;
    return p->lineinfo[pc];
}

// ---- Chunk stream (undump.cpp) --------------------------------------------------------

struct VmStream {
    size_t n;      // bytes left in the current block
    const char *p; // read pointer
    VmChunkReader reader;
    void *data;
    const char *name;
};

void VmStreamInit(VmStream *z, VmChunkReader reader, void *data, const char *name);
int VmStreamFill(VmStream *z);
int VmStreamLookahead(VmStream *z);
size_t VmStreamRead(VmStream *z, void *buffer, size_t n);
char *VmOpenSpace(VmState *state, size_t n);

// ---- Host (host.cpp) ------------------------------------------------------------------

extern VmHost VmHostTable;
// Whether the call trace's and the plug-in hooks' services are the defaults that do nothing.
extern bool VmHostTraceless;
extern bool VmHostHookless;

// The pieces of VmPrecall and VmPoscall that a command call goes through, inline so that the
// interpreter's call of a command costs no more calls than the command itself.
VmCallInfo *VmGrowFrames(VmState *state);
inline VmCallInfo *VmNextFrame(VmState *state)
{
    if (__builtin_expect(state->ci == state->endCi, 0)) return VmGrowFrames(state);
    return ++state->ci;
}
void VmTraceNativeCall(VmState *state);
// Throws the running frame's deferred error (vm/boundary.h), taken, when there is one.
void VmRaiseDeferredError(VmState *state);
// What a command handed back (r) other than a plain result count, or for the error form.
VmValue *VmNativeResults(VmState *state, uint32_t r, ErrorCode *code, int errorForm);
// Runs the native function at func in a new frame: VmPrecall for a native function.
inline VmValue *VmCallNative(VmState *state, VmValue *func, ErrorCode *code, int errorForm)
{
    const ptrdiff_t funcr = VmSaveStack(state, func);
    VmEnsureStack(state, VM_MINSTACK);
    VmCallInfo *ci = VmNextFrame(state);
    state->base = ci->base = VmRestoreStack(state, funcr) + 1;
    ci->top = state->top + VM_MINSTACK;
    ci->state = VM_CI_NATIVE;
    ci->activation = VmNewActivation(state);
    if (state->hookMask & VM_MASKCALL) VmCallHook(state, VM_HOOKCALL, -1);
    if (!VmHostTraceless && VmHostTable.callTraceEnabled() && !*VmHostTable.abortFlag)
        VmTraceNativeCall(state);
    CommandFunction f = static_cast<VmCClosure *>(VmToClosure(state->base - 1))->function;
    VmHostTable.clearLastError(state, f);
    uint32_t r;
    // A library that runs out of memory fails its command, whatever container it used:
    // nested script runs turn such exceptions into VM errors, so this frame is the top one.
    try {
        if (VmHostHookless || !VmHostTable.dispatchPluginHook(state, f, &r))
            r = static_cast<uint32_t>(f(state));
    } catch (const std::bad_alloc &) {
        r = vmcode::MEM;
    } catch (const std::length_error &) {
        r = vmcode::MEM;
    }
    // An error that foreign code the command called could not unwind through is raised now.
    if (__builtin_expect(state->deferredCount != 0, 0)) VmRaiseDeferredError(state);
    if (__builtin_expect(r < 1000 && r <= static_cast<uint32_t>(state->top - state->base) && !errorForm, 1))
        return state->top - r;
    return VmNativeResults(state, r, code, errorForm);
}
VmValue *VmCallReturnHooks(VmState *state, VmValue *firstResult);
// VmPoscall: the frame ends and wanted results (all with -1) move to where the function was.
inline void VmFinishCall(VmState *state, int wanted, VmValue *firstResult)
{
    if (state->hookMask & VM_MASKRET) firstResult = VmCallReturnHooks(state, firstResult);
    VmValue *res = state->base - 1;
    state->ci--;
    state->base = state->ci->base;
    if (firstResult != nullptr && !VmIsMarkerResult(firstResult)) {
        while (wanted != 0 && firstResult < state->top) {
            VmCopy(res++, firstResult++);
            wanted--;
        }
    }
    while (wanted-- > 0)
        VmSetNil(res++);
    state->top = res;
}
