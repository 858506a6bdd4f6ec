// The interpreter: fetches and runs the 45 instructions, calls and returns between script
// functions without recursing, gosubs and label jumps, the stop flag and the line hook.
#include "vm/internal.h"
#include "vm/opcodes.h"

#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace
{

// A new line was reached: whether the line hook runs for it. With a stride only an armed
// hook runs, once; the interpreter then goes back to untraced dispatch.
inline bool LineHookDue(VmState *state)
{
    if (state->lineHookStride <= 1) return true;
    if (!state->lineHookArmed) return false;
    state->lineHookArmed = 0;
    return true;
}

// A check point's countdown ran out: with a sampled line hook, report the next new line.
// Returns the next countdown.
inline int ArmLineHook(VmState *state)
{
    if (!(state->hookMask & VM_MASKLINE) || state->lineHookStride <= 1) return VM_STOP_POLL;
    state->lineHookArmed = 1;
    return state->lineHookStride;
}

// Calls the count and line hooks before an instruction; pc points after it.
void TraceExec(VmState *state, const uint32_t *pc)
{
    uint8_t mask = state->hookMask;
    if ((mask & VM_MASKCOUNT) && state->baseHookCount > 0) {
        if (--state->hookCount <= 0) {
            state->hookCount = state->baseHookCount;
            VmCallHook(state, VM_HOOKCOUNT, -1);
            return;
        }
    }
    if (!(mask & VM_MASKLINE)) return;
    VmCallInfo *ci = state->ci;
    const VmProto *p = static_cast<VmScriptClosure *>(VmToClosure(ci->base - 1))->proto;
    if (!state->hookInit) {
        VmInitHooks(state);
        return;
    }
    const int npc = static_cast<int>(pc - p->code) - 1;
    if (npc == 0) ci->hookpc = pc;
    // Straight on within one line: nothing to report.
    if (pc == ci->hookpc + 1 && (p->sizelineinfo == 0 || p->lineinfo[npc] == p->lineinfo[npc - 1])) {
        ci->hookpc = pc;
        return;
    }
    int newline = VmGetLine(p, npc);
    if ((pc <= ci->hookpc || newline != VmGetLine(p, static_cast<int>(ci->hookpc - p->code) - 1)) &&
        LineHookDue(state)) {
        VmCallHook(state, VM_HOOKLINE, newline);
        ci = state->ci;
    }
    ci->hookpc = pc;
}

void PushGosub(VmState *state, uint64_t activation, int pc)
{
    VmGlobalState *g = state->global;
    if (g->gosubCount > VM_GOSUB_SIZE - 1) VmRaiseError(state, vmcode::INTERNAL);
    if (g->gosub == nullptr) g->gosub = VmNewVector<VmGosubEntry>(state, VM_GOSUB_SIZE);
    g->gosub[g->gosubCount].activation = activation;
    g->gosub[g->gosubCount].pc = pc;
    g->gosubCount++;
}

// Entries of a frame that ends can never be returned to.
inline void DropGosubsOf(VmState *state, const VmCallInfo *ci)
{
    VmGlobalState *g = state->global;
    while (g->gosubCount > 0 && g->gosub[g->gosubCount - 1].activation >= ci->activation)
        g->gosubCount--;
}

// Whether upvalues are open at or above the level (the list is highest slot first).
inline bool OpenUpvaluesFrom(const VmState *state, const VmValue *level)
{
    return state->openUpval != nullptr && static_cast<const VmUpvalue *>(state->openUpval)->v >= level;
}

// A table read without metamethods, with the array part and string keys inline.
inline const VmValue *FastGet(VmTable *h, const VmValue *key)
{
    if (key->type == VM_TNUMBER) {
        double d = key->number;
        if (d >= 1 && d <= static_cast<double>(h->sizearray)) {
            int k = static_cast<int>(d);
            if (static_cast<double>(k) == d) return &h->array[k - 1];
        }
        return VmTableGet(h, key);
    }
    if (key->type == VM_TSTRING) return VmTableGetStr(h, VmToStr(key));
    return VmTableGet(h, key);
}

// Whether two code addresses are equal, out of the compiler's sight: knowing them equal it
// may use either one, and the one computed from a loaded word is the slow one.
inline bool SamePlace(const uint32_t *a, const uint32_t *b)
{
#if defined(__x86_64__)
    bool same;
    asm("cmp %1, %2" : "=@ccz"(same) : "r"(a), "r"(b));
    return same;
#else
    return a == b;
#endif
}

} // namespace

// Operands as byte offsets straight from the instruction word: a field times the size of
// a value is one shift and one mask.
static_assert(sizeof(VmValue) == 16, "operand offsets assume 16-byte values");
#define OFFA(i) (((i) >> 20) & 0xFF0u)
#define OFFB(i) (((i) >> 11) & 0x1FF0u)
#define OFFC(i) (((i) >> 2) & 0x1FF0u)
#define OFFBX(i) (((i) >> 2) & 0x3FFFF0u)
#define AT(p, off) reinterpret_cast<VmValue *>(reinterpret_cast<uintptr_t>(p) + (off))
#define RB(i) AT(base, OFFB(i))
// Constants through kb, the address of constant 0 less 250 values: one add for either kind.
#define RKOFF(off) (LIKELY((off) < VM_RK_CONSTANT * sizeof(VmValue)) ? AT(base, off) : AT(kb, off))
#define RKB(i) RKOFF(OFFB(i))
#define RKC(i) RKOFF(OFFC(i))
#define KBX(i) AT(kb + VM_RK_CONSTANT * sizeof(VmValue), OFFBX(i))
// sBx and sJ added to pc in one step.
#define OFFSBX(i) (static_cast<ptrdiff_t>(((i) >> 6) & 0x3FFFF) - 0x1FFFF)
#define JUMPBX(i) (pc += OFFSBX(i))
#define JUMPJ(i) (pc += static_cast<ptrdiff_t>(((i) >> 6) & 0xFFFFFF) - 0x7FFFFF)

// The stop flag (End, quit requests) is raised by native code: commands, hooks and the
// metamethods and finalizers that run through them. It is looked at wherever control comes
// back from such code (after every call out of the interpreter, PROTECT below) and on entry.
// Jumps, loops and calls between script functions are check points: they count down, and
// when the count runs out the flag is looked at too (so a flag raised from anywhere else
// is seen soon) and a sampled line hook is armed: tracing runs until the next new line has
// been reported. Straight-line code between check points is finite.
#define CHECK_STOP()                                                                                         \
    do {                                                                                                     \
        if (UNLIKELY(*stopFlag)) {                                                                           \
            ci->savedpc = pc;                                                                                \
            VmRaiseError(state, vmcode::USERABORT);                                                          \
        }                                                                                                    \
    } while (0)

#define CHECK_POINT()                                                                                        \
    do {                                                                                                     \
        if (UNLIKELY(--countdown == 0)) {                                                                    \
            CHECK_STOP();                                                                                    \
            countdown = ArmLineHook(state);                                                                  \
            if (state->lineHookArmed) disp = traceTable;                                                     \
        }                                                                                                    \
    } while (0)

// Also where hooks may have been switched: a new setting restarts the countdown, which
// lives in a register while the hooks stay as they are.
#define SELECT_DISPATCH()                                                                                    \
    do {                                                                                                     \
        if (UNLIKELY(hookEpoch != state->hookEpoch)) {                                                       \
            hookEpoch = state->hookEpoch;                                                                    \
            countdown = state->lineHookCountdown > 0 ? state->lineHookCountdown : 1;                         \
        }                                                                                                    \
        disp = (state->traceAll | state->lineHookArmed) ? traceTable : plainTable;                           \
    } while (0)

// Anything that can raise, call or collect: the frame's pc is saved first (error lines,
// debug information); afterwards base is reloaded (the stack may have moved), hooks may
// have been switched and the stop flag may have been raised.
#define PROTECT(x)                                                                                           \
    do {                                                                                                     \
        ci->savedpc = pc;                                                                                    \
        x;                                                                                                   \
        base = state->base;                                                                                  \
        ci = state->ci;                                                                                      \
        SELECT_DISPATCH();                                                                                   \
        CHECK_STOP();                                                                                        \
    } while (0)

#define DISPATCH()                                                                                           \
    do {                                                                                                     \
        i = *pc++;                                                                                           \
        ra = AT(base, OFFA(i));                                                                              \
        goto *disp[i & 0xFF];                                                                                \
    } while (0)

// The next instruction is a jump: take it.
#define DOJUMP()                                                                                             \
    do {                                                                                                     \
        const uint32_t next = *pc++;                                                                         \
        JUMPJ(next);                                                                                         \
        CHECK_POINT();                                                                                       \
    } while (0)

VmValue *VmExecute(VmState *state)
{
    // Indexed by the instruction's low byte (the opcode and two bits of C), which takes one
    // instruction fewer to extract than the six opcode bits: each row repeats the opcodes.
    // Only the row of C = 1 modulo 4 can hold a gosub's return (C = 1): the others return
    // without looking.
#define VM_OPCODE_ROW(RETURN)                                                                                \
    &&op_move, &&op_loadconst, &&op_loadbool, &&op_loadnil, &&op_getupval, &&op_getglobal, &&op_gettable,    \
        &&op_setglobal, &&op_setupval, &&op_settable, &&op_newtable, &&op_add, &&op_sub, &&op_mul,           \
        &&op_arith, &&op_arith, &&op_arith, &&op_arith, &&op_arith, &&op_arith, &&op_arith, &&op_arith,      \
        &&op_arith, &&op_unary, &&op_not, &&op_unary, &&op_concat, &&op_jump, &&op_eq, &&op_lt, &&op_le,     \
        &&op_test, &&op_call, &&op_tailcall, &&RETURN, &&op_forloop, &&op_tforloop, &&op_tforprep,           \
        &&op_setlist, &&op_setlist, &&op_close, &&op_closure, &&op_self, &&op_call, &&op_tailcall,           \
        &&op_unknown, &&op_unknown, &&op_unknown, &&op_unknown, &&op_unknown, &&op_unknown, &&op_unknown,    \
        &&op_unknown, &&op_unknown, &&op_unknown, &&op_unknown, &&op_unknown, &&op_unknown, &&op_unknown,    \
        &&op_unknown, &&op_unknown, &&op_unknown, &&op_unknown, &&op_unknown,
    static void *const plainTable[256] = {VM_OPCODE_ROW(op_return) VM_OPCODE_ROW(op_gosubreturn)
                                              VM_OPCODE_ROW(op_return) VM_OPCODE_ROW(op_return)};
#undef VM_OPCODE_ROW
    static void *const traceTable[256] = {
#define VM_TRACE_8 &&trace, &&trace, &&trace, &&trace, &&trace, &&trace, &&trace, &&trace,
#define VM_TRACE_64 VM_TRACE_8 VM_TRACE_8 VM_TRACE_8 VM_TRACE_8 VM_TRACE_8 VM_TRACE_8 VM_TRACE_8 VM_TRACE_8
        VM_TRACE_64 VM_TRACE_64 VM_TRACE_64 VM_TRACE_64
#undef VM_TRACE_64
#undef VM_TRACE_8
    };
    volatile int *const stopFlag = VmHostTable.abortFlag;
    VmGlobalState *const g = state->global;
    VmCallInfo *ci = state->ci;
    const ptrdiff_t entryLevel = ci - state->baseCi;
    const VmProto *const entryProto = static_cast<VmScriptClosure *>(VmToClosure(ci->base - 1))->proto;
    VmScriptClosure *cl;
    uintptr_t kb; // the address of constant 0 less 250 values (RK operands)
    const uint32_t *pc;
    VmValue *base;
    VmValue *ra;
    uint32_t i;
    void *const *disp;
    int countdown = VM_STOP_POLL;              // check points until the next slow look
    const uint32_t *loopTarget = nullptr;      // where the last numeric loop jumped back to
    uint32_t hookEpoch = state->hookEpoch - 1; // forces the first SELECT_DISPATCH to load it
    VmValue *resultTop;                        // a returning frame's results end here

// The running frame (state->ci) becomes active: pc, base, closure and constants.
#define ACTIVATE()                                                                                           \
    do {                                                                                                     \
        ci = state->ci;                                                                                      \
        ci->state = (ci->state & VM_CI_CALLED) | VM_CI_ACTIVE | VM_CI_SAVEDPC;                               \
        pc = ci->savedpc;                                                                                    \
        base = state->base = ci->base;                                                                       \
        cl = static_cast<VmScriptClosure *>(VmToClosure(base - 1));                                          \
        kb = ci->kbase = reinterpret_cast<uintptr_t>(cl->proto->k) - VM_RK_CONSTANT * sizeof(VmValue);       \
    } while (0)

// Entry from outside, and calls that went through VmPrecall or a call hook: code may have
// run, so hooks and the stop flag are looked at again.
entered:
    if (UNLIKELY(state->hookMask & VM_MASKCALL)) VmCallHook(state, VM_HOOKCALL, -1);
resumed:
    ACTIVATE();
    SELECT_DISPATCH();
    CHECK_STOP();
    CHECK_POINT();
    DISPATCH();

trace:
    if (LIKELY(!(state->hookMask & VM_MASKCOUNT) && state->hookInit)) {
        // The line hook alone: report a new line or a jump back, else go straight on.
        const VmProto *p = cl->proto;
        const uint32_t *last = ci->hookpc;
        const int npc = static_cast<int>(pc - p->code) - 1;
        ci->hookpc = pc;
        if (UNLIKELY(npc == 0 || pc <= last ||
                     (p->sizelineinfo != 0 &&
                      p->lineinfo[npc] != VmGetLine(p, static_cast<int>(last - p->code) - 1))) &&
            LineHookDue(state)) {
            ci->savedpc = pc;
            VmCallHook(state, VM_HOOKLINE, VmGetLine(p, npc));
            base = state->base;
            ci = state->ci;
            SELECT_DISPATCH();
            ra = AT(base, OFFA(i));
        }
    } else {
        PROTECT(TraceExec(state, pc));
        ra = AT(base, OFFA(i));
    }
    goto *plainTable[i & 0xFF];

op_move:
    VmCopy(ra, RB(i));
    DISPATCH();

op_loadconst:
    VmCopy(ra, KBX(i));
    DISPATCH();

op_loadbool:
    VmSetNumber(ra, VmGetB(i));
    if (VmGetC(i) != 0) pc++;
    DISPATCH();

op_loadnil:
    for (VmValue *r = ra, *last = RB(i); r <= last; r++)
        VmSetNil(r);
    DISPATCH();

op_getupval:
    VmCopy(ra, VmScriptUpvalues(cl)[VmGetB(i)]->v);
    DISPATCH();

op_getglobal : {
    const VmValue *key = KBX(i);
    const VmValue *v = VmTableGetStr(VmToTable(&cl->globals), VmToStr(key));
    if (LIKELY(v->type != VM_TNIL)) {
        VmCopy(ra, v);
    } else {
        VmValue r;
        PROTECT(r = VmGetTable(state, &cl->globals, key, 0));
        VmCopy(&base[VmGetA(i)], &r);
    }
    DISPATCH();
}

op_gettable : {
    VmValue *rb = RB(i);
    const VmValue *rc = RKC(i);
    if (LIKELY(rb->type == VM_TTABLE)) {
        const VmValue *v = FastGet(VmToTable(rb), rc);
        if (LIKELY(v->type != VM_TNIL)) {
            VmCopy(ra, v);
            DISPATCH();
        }
    }
    VmValue r;
    PROTECT(r = VmGetTableField(state, rb, rc));
    VmCopy(&base[VmGetA(i)], &r);
    DISPATCH();
}

op_setglobal : {
    const VmValue *key = KBX(i);
    auto *slot = const_cast<VmValue *>(VmTableGetStr(VmToTable(&cl->globals), VmToStr(key)));
    if (LIKELY(slot->type != VM_TNIL))
        VmCopy(slot, ra);
    else
        PROTECT(VmSetTable(state, &cl->globals, key, ra));
    DISPATCH();
}

op_setupval:
    VmCopy(VmScriptUpvalues(cl)[VmGetB(i)]->v, ra);
    DISPATCH();

op_settable : {
    const VmValue *rb = RKB(i);
    const VmValue *rc = RKC(i);
    if (LIKELY(ra->type == VM_TTABLE)) {
        VmTable *h = VmToTable(ra);
        auto *slot = const_cast<VmValue *>(FastGet(h, rb));
        // An existing entry, or an empty one of a table without "__newindex".
        if (LIKELY(slot->type != VM_TNIL) ||
            (slot != &VmNilObject && VmFastTM(state, h->metatable, VM_TM_NEWINDEX) == nullptr)) {
            h->flags = 0;
            VmCopy(slot, rc);
            DISPATCH();
        }
    }
    PROTECT(VmSetTable(state, ra, rb, rc));
    DISPATCH();
}

op_newtable : {
    int b = VmGetB(i);
    int shift = b >> 3;
    int mantissa = b & 7;
    int size = 0;
    if (mantissa != 0) {
        if (shift > VM_MAXBITS) PROTECT(VmRaiseError(state, vmcode::TABLEOVERFLOW));
        size = mantissa << shift;
    }
    VmTable *t;
    PROTECT(t = VmNewTable(state, size, VmGetC(i)));
    VmSetTableValue(base + VmGetA(i), t);
    PROTECT(VmCheckGC(state));
    DISPATCH();
}

#define NUMBER_ARITH(label, expr)                                                                            \
    label : {                                                                                                \
        const VmValue *rb = RKB(i);                                                                          \
        const VmValue *rc = RKC(i);                                                                          \
        if (LIKELY(rb->type == VM_TNUMBER && rc->type == VM_TNUMBER)) {                                      \
            const double x = rb->number, y = rc->number;                                                     \
            VmSetNumber(ra, expr);                                                                           \
            DISPATCH();                                                                                      \
        }                                                                                                    \
        goto op_arith;                                                                                       \
    }

    NUMBER_ARITH(op_add, x + y)
    NUMBER_ARITH(op_sub, x - y)
    NUMBER_ARITH(op_mul, x * y)

op_arith : {
    const VmValue *rb = RKB(i);
    const VmValue *rc = RKC(i);
    const int op = VmGetOp(i);
    if (LIKELY(rb->type == VM_TNUMBER && rc->type == VM_TNUMBER)) {
        double x = rb->number, y = rc->number;
        switch (op) {
        case OpAdd:
            VmSetNumber(ra, x + y);
            DISPATCH();
        case OpSub:
            VmSetNumber(ra, x - y);
            DISPATCH();
        case OpMul:
            VmSetNumber(ra, x * y);
            DISPATCH();
        case OpDiv:
            if (LIKELY(y != 0)) {
                VmSetNumber(ra, x / y);
                DISPATCH();
            }
            break;
        default:
            break;
        }
        double r;
        PROTECT(r = VmArithNumbers(state, x, y, op - OpAdd + VM_TM_ADD));
        VmSetNumber(base + VmGetA(i), r);
        DISPATCH();
    }
    VmValue r;
    PROTECT(r = VmArith(state, rb, rc, op - OpAdd + VM_TM_ADD));
    VmCopy(&base[VmGetA(i)], &r);
    DISPATCH();
}

op_unary : {
    const VmValue *rb = RB(i);
    const bool minus = VmGetOp(i) == OpUnm;
    if (LIKELY(rb->type == VM_TNUMBER)) {
        VmSetNumber(ra, minus ? -rb->number : static_cast<uint32_t>(~VmDoubleToUint32Bits(rb->number)));
    } else {
        VmValue r;
        PROTECT(r = VmArith(state, rb, &VmNilObject, minus ? VM_TM_UNM : VM_TM_NOT));
        VmCopy(&base[VmGetA(i)], &r);
    }
    DISPATCH();
}

op_not:
    VmSetNumber(ra, VmIsFalse(RB(i)) ? 1 : 0);
    DISPATCH();

op_concat : {
    int b = VmGetB(i), c = VmGetC(i);
    PROTECT(VmConcatValues(state, c - b + 1, c));
    VmCopy(&base[VmGetA(i)], &base[b]);
    PROTECT(VmCheckGC(state));
    DISPATCH();
}

op_jump:
    if (VmGetJumpKind(i) == VM_JUMP_GOSUB)
        PROTECT(PushGosub(state, ci->activation, static_cast<int>(pc - cl->proto->code)));
    JUMPJ(i);
    CHECK_POINT();
    DISPATCH();

op_eq : {
    const VmValue *rb = RKB(i);
    const VmValue *rc = RKC(i);
    int res;
    if (LIKELY(rb->type == VM_TNUMBER && rc->type == VM_TNUMBER))
        res = rb->number == rc->number;
    else
        PROTECT(res = VmEqualValues(state, rb, rc));
    if (res != VmGetA(i))
        pc++;
    else
        DOJUMP();
    DISPATCH();
}

op_lt : {
    const VmValue *rb = RKB(i);
    const VmValue *rc = RKC(i);
    int res;
    if (LIKELY(rb->type == VM_TNUMBER && rc->type == VM_TNUMBER))
        res = rb->number < rc->number;
    else
        PROTECT(res = VmCompareLess(state, rb, rc, 1));
    if (res != VmGetA(i))
        pc++;
    else
        DOJUMP();
    DISPATCH();
}

op_le : {
    const VmValue *rb = RKB(i);
    const VmValue *rc = RKC(i);
    int res;
    if (LIKELY(rb->type == VM_TNUMBER && rc->type == VM_TNUMBER))
        res = rb->number <= rc->number;
    else
        PROTECT(res = VmCompareLessEqual(state, rb, rc));
    if (res != VmGetA(i))
        pc++;
    else
        DOJUMP();
    DISPATCH();
}

op_test : {
    const VmValue *rb = RB(i);
    int f = VmIsFalse(rb) ? 1 : 0;
    if (f == VmGetC(i)) {
        pc++;
    } else {
        VmCopy(ra, rb);
        DOJUMP();
    }
    DISPATCH();
}

op_call : {
    // Not a tail call. A script function with a fixed parameter list is entered here; the
    // argument top stays in a register until the frame is made.
    VmValue *top = AT(ra, OFFB(i));
    if (UNLIKELY(OFFB(i) == 0))
        top = state->top <= ra ? ra + 1 : state->top; // no arguments rather than a negative count
    ci->savedpc = pc;
    if (LIKELY(ra->type == VM_TFUNCTION && !VmToClosure(ra)->isNative)) {
        auto *callee = static_cast<VmScriptClosure *>(VmToClosure(ra));
        const VmProto *p = callee->proto;
        VmValue *calleeBase = ra + 1;
        VmValue *calleeTop = calleeBase + p->maxstacksize;
        if (LIKELY(!p->isVararg && calleeTop < state->stackLast && ci != state->endCi)) {
            VmCallInfo *frame = ci + 1;
            state->ci = frame;
            frame->base = calleeBase;
            state->base = calleeBase;
            frame->top = calleeTop;
            frame->wanted = VmGetC(i) - 1;
            frame->savedpc = p->code;
            frame->hookpc = p->code;
            frame->tailcalls = 0;
            frame->activation = ++g->nextActivation;
            // Nil is all zero bytes: one store a slot.
            static_assert(VM_TNIL == 0, "nil slots are cleared to zero");
            for (VmValue *t = top; t < calleeTop; t++)
                __builtin_memset(static_cast<void *>(t), 0, sizeof *t);
            state->top = calleeTop;
            if (UNLIKELY(state->hookMask & VM_MASKCALL)) {
                frame->state = VM_CI_SAVEDPC | VM_CI_CALLED;
                goto entered;
            }
            // Active at once, from what is at hand rather than read back from the frame.
            frame->state = VM_CI_ACTIVE | VM_CI_SAVEDPC | VM_CI_CALLED;
            ci = frame;
            pc = p->code;
            base = calleeBase;
            cl = callee;
            kb = frame->kbase = reinterpret_cast<uintptr_t>(p->k) - VM_RK_CONSTANT * sizeof(VmValue);
            CHECK_POINT();
            DISPATCH();
        }
    }
    state->top = top;
    goto callready;
}

op_tailcall:
    if (VmGetB(i) != 0)
        state->top = ra + VmGetB(i);
    else if (state->top <= ra)
        state->top = ra + 1; // no arguments rather than a negative count
    ci->savedpc = pc;
callready : {
    const int op = VmGetOp(i);
    const int nresults = VmGetC(i) - 1;
    VmCurrentInstruction = static_cast<int>(pc - cl->proto->code);
    ErrorCode code = 0;
    const int errorForm = op == OpCallErr || op == OpTailCallErr;
    VmValue *first = ra->type == VM_TFUNCTION && VmToClosure(ra)->isNative
                         ? VmCallNative(state, ra, &code, errorForm)
                         : VmPrecall(state, ra, &code, errorForm);
    if (first != nullptr) {
        // A native function has run.
        VmFinishCall(state, nresults, first);
        base = state->base;
        ci = state->ci;
        SELECT_DISPATCH();
        if (UNLIKELY(VmIsMarkerResult(first))) {
            state->top = ci->top;
            // Label jumps address the code of the function this invocation began with;
            // anywhere else (or outside the code) they cannot be honoured.
            const VmProto *p = cl->proto;
            int next = static_cast<int>(pc - p->code);
            int target = next + VmJumpOffset;
            int resume = first == VmMarkerResult(-1) ? next : next - 2;
            if (ci - state->baseCi != entryLevel || p != entryProto || target < 0 || target >= p->sizecode ||
                resume < 0)
                PROTECT(VmRaiseError(state, vmcode::BADBYTECODE));
            PROTECT(PushGosub(state, ci->activation, resume));
            pc = p->code + target;
            DISPATCH();
        }
        if (nresults >= 0) state->top = ci->top;
        if (UNLIKELY(code != 0)) PROTECT(VmHostTable.handleCommandError(state, code));
        CHECK_STOP();
        CHECK_POINT();
        DISPATCH();
    }
    if (op == OpCall || op == OpCallErr) {
        state->ci->state |= VM_CI_CALLED;
        state->ci->wanted = nresults;
        goto entered;
    }
    // Tail call: the new frame replaces the caller's.
    {
        VmCallInfo *caller = state->ci - 1;
        base = caller->base;
        ra = base + VmGetA(i);
        if (OpenUpvaluesFrom(state, base)) VmCloseUpvalues(state, base);
        DropGosubsOf(state, caller);
        int aux;
        for (aux = 0; ra + aux < state->top; aux++)
            VmCopy(&base[aux - 1], &ra[aux]);
        caller->top = state->top = base + aux - 1;
        caller->savedpc = state->ci->savedpc;
        caller->hookpc = state->ci->hookpc;
        caller->activation = state->ci->activation;
        caller->tailcalls++;
        caller->state = VM_CI_SAVEDPC | (caller->state & VM_CI_CALLED);
        state->ci = caller;
        state->base = caller->base;
    }
    goto entered;
}

op_gosubreturn:
    if (VmGetC(i) == 1) {
        // Back from a gosub: only into the frame activation that made it.
        if (g->gosubCount == 0 || g->gosub[g->gosubCount - 1].activation != ci->activation)
            PROTECT(VmRaiseError(state, vmcode::RETWOGOSUB));
        g->gosubCount--;
        pc = cl->proto->code + g->gosub[g->gosubCount].pc;
        CHECK_POINT();
        DISPATCH();
    }
op_return : {
    if (LIKELY(OFFB(i) != 0)) {
        resultTop = AT(ra, OFFB(i)) - 1;
    } else {
        resultTop = state->top;
        if (resultTop < ra) resultTop = ra;
    }
    goto doreturn;
}

op_forloop : {
    if (UNLIKELY(ra[0].type != VM_TNUMBER || ra[1].type != VM_TNUMBER || ra[2].type != VM_TNUMBER)) {
        VmValue tmp;
        if (ra->type != VM_TNUMBER) PROTECT(VmRaiseError(state, vmcode::VALUEEXPECTED));
        for (int j = 1; j <= 2; j++) {
            if (ra[j].type != VM_TNUMBER) {
                const VmValue *n = VmToNumberValue(ra + j, &tmp);
                if (n == nullptr) PROTECT(VmRaiseError(state, vmcode::VALUEEXPECTED));
                VmCopy(&ra[j], n);
            }
        }
    }
    const double step = ra[2].number;
    const double idx = ra->number + step;
    const double limit = ra[1].number;
    if (LIKELY(step > 0)) {
        if (idx <= limit) goto forcontinue;
    } else if (idx >= limit) {
        goto forcontinue;
    }
    DISPATCH();
forcontinue:
    ra->number = idx;
    {
        // Back to where this loop last went when the word agrees: the next fetch then waits
        // on a predicted branch, not on the offset taken from the word just loaded.
        const uint32_t *target = pc + OFFSBX(i);
        if (LIKELY(SamePlace(target, loopTarget)))
            pc = loopTarget;
        else
            pc = loopTarget = target;
    }
    CHECK_POINT();
    DISPATCH();
}

op_tforloop : {
    int nvar = VmGetC(i) + 1;
    VmValue *cb = ra + nvar + 2;
    VmCopy(&cb[0], &ra[0]);
    VmCopy(&cb[1], &ra[1]);
    VmCopy(&cb[2], &ra[2]);
    state->top = cb + 3;
    PROTECT(VmCallValue(state, cb, nvar));
    state->top = ci->top;
    ra = base + VmGetA(i) + 2;
    cb = ra + nvar;
    do {
        nvar--;
        VmCopy(&ra[nvar], &cb[nvar]);
    } while (nvar > 0);
    if (ra->type == VM_TNIL)
        pc++;
    else
        DOJUMP();
    DISPATCH();
}

op_tforprep:
    if (ra->type == VM_TTABLE) {
        VmCopy(&ra[1], &ra[0]);
        VmString *name;
        PROTECT(name = VmNewString(state, "next", 4));
        VmCopy(&base[VmGetA(i)], VmTableGetStr(VmToTable(&state->globals), name));
    }
    JUMPBX(i);
    CHECK_POINT();
    DISPATCH();

op_setlist : {
    if (ra->type != VM_TTABLE) goto guardreturn;
    VmTable *h = VmToTable(ra);
    int bc = VmGetBx(i);
    long n;
    if (VmGetOp(i) == OpSetList) {
        n = (bc & 31) + 1;
    } else {
        n = state->top - ra - 1;
        state->top = ci->top;
    }
    bc &= ~31;
    for (long j = 1; j <= n; j++) {
        VmValue *slot;
        PROTECT(slot = VmTableSetNum(state, h, bc + static_cast<int>(j) - 1));
        VmCopy(slot, &base[VmGetA(i) + j]);
    }
    DISPATCH();
}

op_close:
    VmCloseUpvalues(state, ra);
    DISPATCH();

op_closure : {
    VmProto *p = cl->proto->p[VmGetBx(i)];
    int nup = p->nups;
    VmScriptClosure *ncl;
    PROTECT(ncl = VmNewScriptClosure(state, nup, &cl->globals));
    ncl->proto = p;
    for (int j = 0; j < nup; j++, pc++) {
        if (VmGetOp(*pc) == OpGetUpval) {
            VmScriptUpvalues(ncl)[j] = VmScriptUpvalues(cl)[VmGetB(*pc)];
        } else {
            VmUpvalue *u;
            PROTECT(u = VmFindUpvalue(state, base + VmGetB(*pc)));
            VmScriptUpvalues(ncl)[j] = u;
        }
    }
    VmSetObject(base + VmGetA(i), VM_TFUNCTION, ncl);
    PROTECT(VmCheckGC(state));
    DISPATCH();
}

op_self : {
    VmValue *rb = RB(i);
    const VmValue *rc = RKC(i);
    if (UNLIKELY(rc->type != VM_TSTRING)) goto guardreturn;
    VmValue self = *rb;
    VmCopy(&ra[1], &self);
    if (LIKELY(self.type == VM_TTABLE)) {
        const VmValue *v = VmTableGetStr(VmToTable(&self), VmToStr(rc));
        if (LIKELY(v->type != VM_TNIL)) {
            VmCopy(ra, v);
            DISPATCH();
        }
    }
    VmValue r;
    PROTECT(r = VmGetTable(state, base + VmGetA(i) + 1, rc, 0));
    VmCopy(&base[VmGetA(i)], &r);
    DISPATCH();
}

op_unknown:
    // Opcodes 45 to 63 do nothing (the verifier refuses them).
    DISPATCH();

guardreturn:
    // Malformed code: return as if the function had returned no values.
    ra = base;
    resultTop = base;
doreturn:
    if (OpenUpvaluesFrom(state, base)) VmCloseUpvalues(state, base);
    if (g->gosubCount > 0) DropGosubsOf(state, ci);
    if (UNLIKELY(!(ci->state & VM_CI_CALLED) || (state->hookMask & VM_MASKRET))) {
        const bool called = ci->state & VM_CI_CALLED;
        state->top = resultTop;
        ci->state = VM_CI_SAVEDPC;
        ci->savedpc = pc;
        if (!called) return ra;
        const int wanted = ci->wanted;
        VmPoscall(state, wanted, ra);
        if (wanted >= 0) state->top = state->ci->top;
        goto resumed;
    }
    {
        // Back into the script frame that called: the record left behind is not read again
        // before a call writes it anew.
        VmCallInfo *caller = ci - 1;
        const int wanted = ci->wanted;
        VmValue *res = base - 1;
        VmValue *top = resultTop;
        state->ci = caller;
        base = state->base = caller->base;
        if (wanted != 0) {
            int n = wanted;
            for (; n != 0 && ra < top; n--)
                VmCopy(res++, ra++);
            for (; n > 0; n--)
                VmSetNil(res++);
        }
        state->top = wanted >= 0 ? caller->top : res;
        // The caller resumes from its own frame record (it ran here before it called, and
        // its state has not changed since).
        ci = caller;
        pc = ci->savedpc;
        cl = static_cast<VmScriptClosure *>(VmToClosure(base - 1));
        kb = ci->kbase;
        // No check point: the call that made this frame was one.
        DISPATCH();
    }
}
