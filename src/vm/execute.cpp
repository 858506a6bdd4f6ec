// The interpreter: fetches and runs the 45 instructions, calls and returns between script
// functions without recursing, gosubs and label jumps, the stop flag and the line hook.
#include "vm/internal.h"
#include "vm/opcodes.h"

namespace {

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
    if (!(mask & VM_MASKLINE))
        return;
    VmCallInfo *ci = state->ci;
    VmProto *p = static_cast<VmScriptClosure *>(VmToClosure(ci->base - 1))->proto;
    int npc = static_cast<int>(pc - p->code) - 1;
    if (!state->hookInit) {
        VmInitHooks(state);
        return;
    }
    if (npc == 0)
        ci->hookpc = pc;
    int newline = VmGetLine(p, npc);
    if (pc <= ci->hookpc || newline != VmGetLine(p, static_cast<int>(ci->hookpc - p->code) - 1)) {
        VmCallHook(state, VM_HOOKLINE, newline);
        ci = state->ci;
    }
    ci->hookpc = pc;
}

void PushGosub(VmState *state, uint64_t activation, int pc)
{
    VmGlobalState *g = state->global;
    if (g->gosubCount > VM_GOSUB_SIZE - 1)
        VmRaiseError(state, vmcode::INTERNAL);
    if (g->gosub == nullptr)
        g->gosub = VmNewVector<VmGosubEntry>(state, VM_GOSUB_SIZE);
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

} // namespace

#define RA(i) (base + VmGetA(i))
#define RB(i) (base + VmGetB(i))
#define RKB(i) (VmGetB(i) < VM_RK_CONSTANT ? base + VmGetB(i) : k + (VmGetB(i) - VM_RK_CONSTANT))
#define RKC(i) (VmGetC(i) < VM_RK_CONSTANT ? base + VmGetC(i) : k + (VmGetC(i) - VM_RK_CONSTANT))
#define KBX(i) (k + VmGetBx(i))

// Anything that can raise, call or collect: the frame's pc is saved first (error lines,
// debug information) and base reloaded after (the stack may have moved).
#define PROTECT(x)                                                                                                \
    do {                                                                                                          \
        ci->savedpc = pc;                                                                                         \
        x;                                                                                                        \
        base = state->base;                                                                                       \
        ci = state->ci;                                                                                           \
    } while (0)

// The next instruction is a jump: take it.
#define DOJUMP() (pc += VmGetSJ(*pc) + 1)

VmValue *VmExecute(VmState *state)
{
    volatile int *const stopFlag = VmHostTable.abortFlag;
    VmGlobalState *const g = state->global;
    VmCallInfo *ci = state->ci;
    const ptrdiff_t entryLevel = ci - state->baseCi;
    const VmProto *const entryProto = static_cast<VmScriptClosure *>(VmToClosure(ci->base - 1))->proto;
    VmScriptClosure *cl;
    const VmValue *k;
    const uint32_t *pc;
    VmValue *base;

callentry:
    if (state->hookMask & VM_MASKCALL)
        VmCallHook(state, VM_HOOKCALL, -1);
retentry:
    ci = state->ci;
    ci->state = VM_CI_ACTIVE | VM_CI_SAVEDPC;
    pc = ci->savedpc;
    base = state->base = ci->base;
    cl = static_cast<VmScriptClosure *>(VmToClosure(base - 1));
    k = cl->proto->k;

    for (;;) {
        const uint32_t i = *pc++;
        if (*stopFlag) {
            // Unwinds through every frame of this invocation to the protected call.
            ci->savedpc = pc;
            VmRaiseError(state, vmcode::USERABORT);
        }
        if (state->hookMask & (VM_MASKLINE | VM_MASKCOUNT)) {
            PROTECT(TraceExec(state, pc));
        }
        VmValue *ra = RA(i);
        switch (VmGetOp(i)) {
        case OpMove:
            *ra = *RB(i);
            break;
        case OpLoadConst:
            *ra = *KBX(i);
            break;
        case OpLoadBool:
            VmSetNumber(ra, VmGetB(i));
            if (VmGetC(i) != 0)
                pc++;
            break;
        case OpLoadNil:
            for (VmValue *r = ra, *last = RB(i); r <= last; r++)
                VmSetNil(r);
            break;
        case OpGetUpval:
            *ra = *VmScriptUpvalues(cl)[VmGetB(i)]->v;
            break;
        case OpGetGlobal: {
            const VmValue *key = KBX(i);
            const VmValue *v = VmTableGetStr(VmToTable(&cl->globals), VmToStr(key));
            if (v->type != VM_TNIL) {
                *ra = *v;
            } else {
                VmValue r;
                PROTECT(r = VmGetTable(state, &cl->globals, key, 0));
                *RA(i) = r;
            }
            break;
        }
        case OpGetTable: {
            VmValue *rb = RB(i);
            const VmValue *rc = RKC(i);
            if (rb->type == VM_TTABLE) {
                const VmValue *v = VmTableGet(VmToTable(rb), rc);
                if (v->type != VM_TNIL) {
                    *ra = *v;
                    break;
                }
            }
            VmValue r;
            PROTECT(r = VmGetTableField(state, rb, rc));
            *RA(i) = r;
            break;
        }
        case OpSetGlobal: {
            const VmValue *key = KBX(i);
            VmTable *gt = VmToTable(&cl->globals);
            auto *slot = const_cast<VmValue *>(VmTableGetStr(gt, VmToStr(key)));
            if (slot->type != VM_TNIL)
                *slot = *ra;
            else
                PROTECT(VmSetTable(state, &cl->globals, key, ra));
            break;
        }
        case OpSetUpval:
            *VmScriptUpvalues(cl)[VmGetB(i)]->v = *ra;
            break;
        case OpSetTable: {
            const VmValue *rb = RKB(i);
            const VmValue *rc = RKC(i);
            if (ra->type == VM_TTABLE) {
                auto *slot = const_cast<VmValue *>(VmTableGet(VmToTable(ra), rb));
                if (slot->type != VM_TNIL) {
                    *slot = *rc;
                    break;
                }
            }
            PROTECT(VmSetTable(state, ra, rb, rc));
            break;
        }
        case OpNewTable: {
            int b = VmGetB(i);
            int shift = b >> 3;
            int mantissa = b & 7;
            int size = 0;
            if (mantissa != 0) {
                if (shift > VM_MAXBITS) {
                    PROTECT(VmRaiseError(state, vmcode::TABLEOVERFLOW));
                }
                size = mantissa << shift;
            }
            VmTable *t;
            PROTECT(t = VmNewTable(state, size, VmGetC(i)));
            VmSetTableValue(RA(i), t);
            PROTECT(VmCheckGC(state));
            break;
        }
        case OpAdd:
        case OpSub:
        case OpMul:
        case OpDiv:
        case OpDivInt:
        case OpMod:
        case OpShiftLeft:
        case OpShiftRight:
        case OpBitOr:
        case OpBitAnd:
        case OpBitXor:
        case OpPow: {
            const VmValue *rb = RKB(i);
            const VmValue *rc = RKC(i);
            const int event = VmGetOp(i) - OpAdd + VM_TM_ADD;
            if (rb->type == VM_TNUMBER && rc->type == VM_TNUMBER) {
                double x = rb->number, y = rc->number;
                switch (VmGetOp(i)) {
                case OpAdd:
                    VmSetNumber(ra, x + y);
                    break;
                case OpSub:
                    VmSetNumber(ra, x - y);
                    break;
                case OpMul:
                    VmSetNumber(ra, x * y);
                    break;
                default: {
                    double r;
                    PROTECT(r = VmArithNumbers(state, x, y, event));
                    VmSetNumber(RA(i), r);
                    break;
                }
                }
            } else {
                VmValue r;
                PROTECT(r = VmArith(state, rb, rc, event));
                *RA(i) = r;
            }
            break;
        }
        case OpUnm:
        case OpBitNot: {
            const VmValue *rb = RB(i);
            const int event = VmGetOp(i) == OpUnm ? VM_TM_UNM : VM_TM_NOT;
            if (rb->type == VM_TNUMBER) {
                VmSetNumber(ra, VmGetOp(i) == OpUnm ? -rb->number
                                                    : static_cast<uint32_t>(~VmDoubleToUint32Bits(rb->number)));
            } else {
                VmValue r;
                PROTECT(r = VmArith(state, rb, &VmNilObject, event));
                *RA(i) = r;
            }
            break;
        }
        case OpNot:
            VmSetNumber(ra, VmIsFalse(RB(i)) ? 1 : 0);
            break;
        case OpConcat: {
            int b = VmGetB(i), c = VmGetC(i);
            PROTECT(VmConcatValues(state, c - b + 1, c));
            base[VmGetA(i)] = base[b];
            PROTECT(VmCheckGC(state));
            break;
        }
        case OpJump:
            if (VmGetJumpKind(i) == VM_JUMP_GOSUB)
                PROTECT(PushGosub(state, ci->activation, static_cast<int>(pc - cl->proto->code)));
            pc += VmGetSJ(i);
            break;
        case OpEq: {
            const VmValue *rb = RKB(i);
            const VmValue *rc = RKC(i);
            int res;
            if (rb->type == VM_TNUMBER && rc->type == VM_TNUMBER)
                res = rb->number == rc->number;
            else
                PROTECT(res = VmEqualValues(state, rb, rc));
            if (res != VmGetA(i))
                pc++;
            else
                DOJUMP();
            break;
        }
        case OpLt: {
            const VmValue *rb = RKB(i);
            const VmValue *rc = RKC(i);
            int res;
            if (rb->type == VM_TNUMBER && rc->type == VM_TNUMBER)
                res = rb->number < rc->number;
            else
                PROTECT(res = VmCompareLess(state, rb, rc, 1));
            if (res != VmGetA(i))
                pc++;
            else
                DOJUMP();
            break;
        }
        case OpLe: {
            const VmValue *rb = RKB(i);
            const VmValue *rc = RKC(i);
            int res;
            if (rb->type == VM_TNUMBER && rc->type == VM_TNUMBER)
                res = rb->number <= rc->number;
            else
                PROTECT(res = VmCompareLessEqual(state, rb, rc));
            if (res != VmGetA(i))
                pc++;
            else
                DOJUMP();
            break;
        }
        case OpTest: {
            const VmValue *rb = RB(i);
            int f = VmIsFalse(rb) ? 1 : 0;
            if (f == VmGetC(i)) {
                pc++;
            } else {
                *ra = *rb;
                DOJUMP();
            }
            break;
        }
        case OpCall:
        case OpTailCall:
        case OpCallErr:
        case OpTailCallErr: {
            const int op = VmGetOp(i);
            const int b = VmGetB(i);
            const int nresults = VmGetC(i) - 1;
            if (b != 0)
                state->top = ra + b;
            else if (state->top <= ra)
                state->top = ra + 1; // no arguments rather than a negative count
            VmCurrentInstruction = static_cast<int>(pc - cl->proto->code);
            ci->savedpc = pc;
            ErrorCode code = 0;
            VmValue *first = VmPrecall(state, ra, &code, op == OpCallErr || op == OpTailCallErr);
            if (first != nullptr) {
                // A native function has run.
                VmPoscall(state, nresults, first);
                base = state->base;
                ci = state->ci;
                if (VmIsMarkerResult(first)) {
                    state->top = ci->top;
                    // Label jumps address the code of the function this invocation began
                    // with; anywhere else (or outside the code) they cannot be honoured.
                    const VmProto *p = cl->proto;
                    int next = static_cast<int>(pc - p->code);
                    int target = next + VmJumpOffset;
                    int resume = first == VmMarkerResult(-1) ? next : next - 2;
                    if (ci - state->baseCi != entryLevel || p != entryProto || target < 0 || target >= p->sizecode ||
                        resume < 0)
                        PROTECT(VmRaiseError(state, vmcode::BADBYTECODE));
                    PROTECT(PushGosub(state, ci->activation, resume));
                    pc = p->code + target;
                    break;
                }
                if (nresults >= 0)
                    state->top = ci->top;
                if (code != 0)
                    PROTECT(VmHostTable.handleCommandError(state, code));
                break;
            }
            if (op == OpCall || op == OpCallErr) {
                // The frame array may have moved: the caller is the frame below the new one.
                (state->ci - 1)->state |= VM_CI_CALLING;
                goto callentry;
            }
            // Tail call: the new frame replaces the caller's.
            {
                VmCallInfo *caller = state->ci - 1;
                base = caller->base;
                ra = RA(i);
                if (state->openUpval != nullptr)
                    VmCloseUpvalues(state, base);
                DropGosubsOf(state, caller);
                int aux;
                for (aux = 0; ra + aux < state->top; aux++)
                    base[aux - 1] = ra[aux];
                caller->top = state->top = base + aux - 1;
                caller->savedpc = state->ci->savedpc;
                caller->hookpc = state->ci->hookpc;
                caller->activation = state->ci->activation;
                caller->tailcalls++;
                caller->state = VM_CI_SAVEDPC;
                state->ci = caller;
                state->base = caller->base;
            }
            goto callentry;
        }
        case OpReturn: {
            if (VmGetC(i) == 1) {
                // Back from a gosub: only into the frame activation that made it.
                if (g->gosubCount == 0 || g->gosub[g->gosubCount - 1].activation != ci->activation)
                    PROTECT(VmRaiseError(state, vmcode::RETWOGOSUB));
                g->gosubCount--;
                pc = cl->proto->code + g->gosub[g->gosubCount].pc;
                break;
            }
            int b = VmGetB(i);
            if (b != 0)
                state->top = ra + b - 1;
            else if (state->top < ra)
                state->top = ra;
            goto doreturn;
        }
        case OpForLoop: {
            VmValue tmp;
            if (ra->type != VM_TNUMBER)
                PROTECT(VmRaiseError(state, vmcode::VALUEEXPECTED));
            if (ra[1].type != VM_TNUMBER) {
                const VmValue *n = VmToNumberValue(ra + 1, &tmp);
                if (n == nullptr)
                    PROTECT(VmRaiseError(state, vmcode::VALUEEXPECTED));
                ra[1] = *n;
            }
            if (ra[2].type != VM_TNUMBER) {
                const VmValue *n = VmToNumberValue(ra + 2, &tmp);
                if (n == nullptr)
                    PROTECT(VmRaiseError(state, vmcode::VALUEEXPECTED));
                ra[2] = *n;
            }
            double step = ra[2].number;
            double idx = ra->number + step;
            double limit = ra[1].number;
            if (step > 0 ? idx <= limit : idx >= limit) {
                pc += VmGetSBx(i);
                ra->number = idx;
            }
            break;
        }
        case OpTForLoop: {
            int nvar = VmGetC(i) + 1;
            VmValue *cb = ra + nvar + 2;
            cb[0] = ra[0];
            cb[1] = ra[1];
            cb[2] = ra[2];
            state->top = cb + 3;
            PROTECT(VmCallValue(state, cb, nvar));
            state->top = ci->top;
            ra = RA(i) + 2;
            cb = ra + nvar;
            do {
                nvar--;
                ra[nvar] = cb[nvar];
            } while (nvar > 0);
            if (ra->type == VM_TNIL)
                pc++;
            else
                DOJUMP();
            break;
        }
        case OpTForPrep:
            if (ra->type == VM_TTABLE) {
                ra[1] = ra[0];
                VmString *name;
                PROTECT(name = VmNewString(state, "next", 4));
                *RA(i) = *VmTableGetStr(VmToTable(&state->globals), name);
            }
            pc += VmGetSBx(i);
            break;
        case OpSetList:
        case OpSetListTop: {
            if (ra->type != VM_TTABLE)
                goto guardreturn;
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
                *slot = RA(i)[j];
            }
            break;
        }
        case OpClose:
            VmCloseUpvalues(state, ra);
            break;
        case OpClosure: {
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
            VmSetObject(RA(i), VM_TFUNCTION, ncl);
            PROTECT(VmCheckGC(state));
            break;
        }
        case OpSelf: {
            VmValue *rb = RB(i);
            const VmValue *rc = RKC(i);
            if (rc->type != VM_TSTRING)
                goto guardreturn;
            VmValue self = *rb;
            ra[1] = self;
            if (self.type == VM_TTABLE) {
                const VmValue *v = VmTableGetStr(VmToTable(&self), VmToStr(rc));
                if (v->type != VM_TNIL) {
                    *ra = *v;
                    break;
                }
            }
            VmValue r;
            PROTECT(r = VmGetTable(state, RA(i) + 1, rc, 0));
            *RA(i) = r;
            break;
        }
        default:
            // Opcodes 45 to 63 do nothing (the verifier refuses them).
            break;
        }
        continue;

    guardreturn:
        // Malformed code: return as if the function had returned no values.
        ra = base;
        state->top = base;
    doreturn:
        if (state->openUpval != nullptr)
            VmCloseUpvalues(state, base);
        if (g->gosubCount > 0)
            DropGosubsOf(state, ci);
        ci->state = VM_CI_SAVEDPC;
        ci->savedpc = pc;
        if (!(ci[-1].state & VM_CI_CALLING))
            return ra;
        {
            VmCallInfo *caller = ci - 1;
            int wanted = VmGetC(caller->savedpc[-1]) - 1;
            VmPoscall(state, wanted, ra);
            if (wanted >= 0)
                state->top = state->ci->top;
        }
        goto retentry;
    }
}
