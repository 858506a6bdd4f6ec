// Layouts of the VM's values, collectable objects, call frames and state records, with the
// small inline accessors every VM file uses. Only src/vm and the native interface include it.
#pragma once

#include "vm/vm.h"

#include <cstddef>
#include <cstdint>

struct VmTable;
struct VmProto;
struct VmUpvalue;
struct VmGlobalState;

// Mark bits of VmObject::marked.
enum : uint8_t {
    VM_MARK_REACHED = 1,
    VM_MARK_WEAKKEYS = 2,   // tables
    VM_MARK_WEAKVALUES = 4, // tables
    VM_MARK_FINALIZE = 2,   // userdata: finalizer not run yet
    VM_MARK_FIXED = 16,
};

// The first fields of every collectable object.
struct VmObject {
    VmObject *next;
    uint8_t type;
    uint8_t marked;
};

// Interned: equal bytes are the same object. The bytes and one zero byte follow the record.
struct VmString : VmObject {
    uint8_t reserved;
    uint32_t hash;
    uint32_t length;
};

inline char *VmStrData(VmString *s)
{
    return reinterpret_cast<char *>(s + 1);
}
inline const char *VmStrData(const VmString *s)
{
    return reinterpret_cast<const char *>(s + 1);
}

// The data block of `length` bytes follows the record.
struct VmUserdata : VmObject {
    VmTable *metatable;
    uint32_t length;
};

inline void *VmUserdataData(VmUserdata *u)
{
    return reinterpret_cast<void *>(u + 1);
}

struct VmClosure : VmObject {
    uint8_t isNative;
    uint8_t nups;
    VmObject *gclist;
};

// Its upvalue values follow the record.
struct VmCClosure : VmClosure {
    CommandFunction function;
};

// Its upvalue pointers follow the record.
struct VmScriptClosure : VmClosure {
    VmProto *proto;
    VmValue globals;
};

inline VmValue *VmCUpvalues(VmCClosure *c)
{
    return reinterpret_cast<VmValue *>(c + 1);
}
inline VmUpvalue **VmScriptUpvalues(VmScriptClosure *c)
{
    return reinterpret_cast<VmUpvalue **>(c + 1);
}

struct VmLocalVar {
    VmString *name;
    int startpc;
    int endpc;
};

struct VmProto : VmObject {
    VmValue *k;
    uint32_t *code;
    VmProto **p;
    int *lineinfo;
    VmLocalVar *locvars;
    VmString **upvalues;
    VmString *source;
    int sizeupvalues;
    int sizek;
    int sizecode;
    int sizelineinfo;
    int sizep;
    int sizelocvars;
    int linedefined;
    VmObject *gclist;
    uint8_t nups;
    uint8_t numparams;
    uint8_t isVararg;
    uint8_t maxstacksize;
};

// Open: v points into a stack. Closed: v points at value.
struct VmUpvalue : VmObject {
    VmValue *v;
    VmValue value;
};

struct VmNode {
    VmValue key;
    VmValue value;
    VmNode *next;
};

struct VmTable : VmObject {
    uint8_t flags;     // bit e: metamethod event e known absent (events 0 to 7)
    uint8_t lsizenode; // the node part has 2^lsizenode nodes
    VmTable *metatable;
    VmValue *array; // slot i holds key i + 1
    VmNode *node;
    VmNode *firstfree;
    VmObject *gclist;
    int sizearray;
};

constexpr int VM_MAXBITS = 24;
constexpr int VM_MAXARRAY = 1 << VM_MAXBITS;

inline int VmSizeNode(const VmTable *t)
{
    return 1 << t->lsizenode;
}

// Frame states.
enum : int {
    VM_CI_NATIVE = 1,
    VM_CI_ACTIVE = 2,
    // Script frames the interpreter called from a script frame: their return goes on running
    // the caller in the same loop.
    VM_CI_CALLED = 4,
    VM_CI_SAVEDPC = 8,
    VM_CI_YIELD = 16,
};

struct VmCallInfo {
    VmValue *base;
    VmValue *top;
    int state;
    // Script frames the interpreter called: the results their caller wants (-1 for all),
    // so that a return need not decode the caller's call instruction.
    int wanted;
    // Script frames: the instruction after the one running (or about to be resumed).
    const uint32_t *savedpc;
    // The pc at which the line hook last looked.
    const uint32_t *hookpc;
    int tailcalls;
    // Tells frame activations apart, so that a gosub return never lands in a frame other
    // than the one that made the gosub.
    uint64_t activation;
    // Script frames the interpreter has run: the address of constant 0 less 250 values,
    // kept so that a return resumes without chasing closure, prototype and constants.
    uintptr_t kbase;
};

struct VmErrorJump {
    VmErrorJump *previous;
    ErrorCode status;
};

// One entry of the gosub stack: where to resume, and in which frame activation.
struct VmGosubEntry {
    uint64_t activation;
    int pc;
};

constexpr int VM_GOSUB_SIZE = 4096;

struct VmState : VmObject {
    VmValue *top;
    VmValue *base;
    VmGlobalState *global;
    VmCallInfo *ci;
    VmValue *stackLast; // last usable slot; VM_EXTRA_STACK spare slots lie above it
    VmValue *stack;
    int stackSize;
    VmCallInfo *endCi;
    VmCallInfo *baseCi;
    int sizeCi;
    uint16_t nCcalls;
    uint8_t hookMask;
    uint8_t allowHook;
    uint8_t hookInit;
    int baseHookCount;
    int hookCount;
    int lineHookStride;    // with a stride, the line hook is armed every stride-th check point
    int lineHookCountdown; // check points before it is first armed
    uint32_t hookEpoch;    // changes with every hook setting
    uint8_t lineHookArmed; // the next new line is reported
    uint8_t traceAll;      // every instruction goes through the hook tracer
    VmHookFunction hook;
    VmValue globals;
    VmObject *openUpval; // open upvalues, highest slot first
    VmObject *gclist;
    VmErrorJump *errorJump;
    int errfunc;
    // Errors that guarded entries from foreign code kept back (vm/boundary.h), innermost
    // last; each belongs to the call level that was running when it came.
    struct DeferredError {
        ErrorCode code;
        int level;
    } deferred[8];
    int deferredCount;
};

constexpr int VM_EXTRA_STACK = 5;
constexpr int VM_BASIC_STACK = 40;
constexpr int VM_BASIC_CI = 8;
constexpr int VM_MINSTACK = 20;
constexpr int VM_MAXCALLS = 4096;
constexpr int VM_MAXCCALLS = 200;

constexpr int VM_EVENT_COUNT = 23;

enum VmEvent : int {
    VM_TM_INDEX,
    VM_TM_NEWINDEX,
    VM_TM_GC,
    VM_TM_MODE,
    VM_TM_EQ,
    VM_TM_ADD,
    VM_TM_SUB,
    VM_TM_MUL,
    VM_TM_DIV,
    VM_TM_DIVINT,
    VM_TM_MOD,
    VM_TM_LSH,
    VM_TM_RSH,
    VM_TM_OR,
    VM_TM_AND,
    VM_TM_XOR,
    VM_TM_POW,
    VM_TM_UNM,
    VM_TM_NOT,
    VM_TM_LT,
    VM_TM_LE,
    VM_TM_CONCAT,
    VM_TM_CALL,
};

// Size classes of the freed small blocks the state keeps: the sizes the C library's heap
// hands out (16-byte steps less its 8-byte header, from 24 up to 248 bytes); and the most
// it keeps in all.
constexpr size_t VM_SPARE_SMALLEST = 24;
constexpr size_t VM_SPARE_STEP = 16;
constexpr size_t VM_SPARE_LARGEST = 248;
constexpr int VM_SPARE_CLASSES = static_cast<int>((VM_SPARE_LARGEST - VM_SPARE_SMALLEST) / VM_SPARE_STEP + 1);
constexpr size_t VM_SPARE_BYTES = size_t{256} << 10;

struct VmGlobalState {
    VmObject **strt; // buckets of VmString chains
    uint32_t strnuse;
    int strsize;
    VmObject *rootgc;
    VmObject *rootudata;
    VmObject *tmudata;
    char *buffer;
    size_t buffsize;
    size_t GCthreshold;
    size_t nblocks;
    int (*panic)(VmState *state);
    VmValue registry;
    VmValue defaultMeta;
    VmState *mainthread;
    VmNode dummynode[1];
    VmString *tmname[VM_EVENT_COUNT];
    // The gosub stack (allocated on first use) and the frame activation counter.
    VmGosubEntry *gosub;
    int gosubCount;
    uint64_t nextActivation;
    // Small objects made while arenaOpen is set (the commands that every start registers)
    // are cut from this one block instead of one heap block each; see VmRealloc.
    char *arena;
    size_t arenaUsed;
    bool arenaOpen;
    // Small blocks freed by the collector, kept by size class for the next requests of
    // their size; see VmRealloc.
    void *spareBlocks[VM_SPARE_CLASSES];
    size_t spareBytes;
};

// ---- Value helpers --------------------------------------------------------------------

inline bool VmIsCollectable(const VmValue *v)
{
    return v->type >= VM_TSTRING;
}

inline void VmSetNil(VmValue *v)
{
    v->type = VM_TNIL;
    v->object = nullptr;
}
inline void VmSetNumber(VmValue *v, double n)
{
    v->type = VM_TNUMBER;
    v->number = n;
}
inline void VmSetBoolean(VmValue *v, int b)
{
    v->type = VM_TBOOLEAN;
    v->object = nullptr;
    v->boolean = b != 0;
}
inline void VmSetObject(VmValue *v, int type, VmObject *o)
{
    v->type = type;
    v->object = o;
}
inline void VmSetStringValue(VmValue *v, VmString *s)
{
    VmSetObject(v, VM_TSTRING, s);
}
inline void VmSetTableValue(VmValue *v, VmTable *t)
{
    VmSetObject(v, VM_TTABLE, t);
}
// Field by field: a whole-struct copy right after a field-wise store (VmSetNumber) would
// miss the processor's store forwarding and stall.
inline void VmCopy(VmValue *to, const VmValue *from)
{
    uint64_t payload;
    __builtin_memcpy(&payload, &from->number, sizeof payload);
    __builtin_memcpy(&to->number, &payload, sizeof payload);
    to->type = from->type;
}

inline VmString *VmToStr(const VmValue *v)
{
    return static_cast<VmString *>(v->object);
}
inline VmTable *VmToTable(const VmValue *v)
{
    return static_cast<VmTable *>(v->object);
}
inline VmClosure *VmToClosure(const VmValue *v)
{
    return static_cast<VmClosure *>(v->object);
}
inline VmUserdata *VmToUdata(const VmValue *v)
{
    return static_cast<VmUserdata *>(v->object);
}

inline bool VmIsNativeClosure(const VmValue *v)
{
    return v->type == VM_TFUNCTION && VmToClosure(v)->isNative;
}

// The shared nil object returned by raw look-ups that find nothing.
extern const VmValue VmNilObject;
