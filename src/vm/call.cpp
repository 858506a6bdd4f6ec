// Calls: the value stack and frame array, starting and ending calls with the command-return
// convention, throwing and catching ErrorCodes, protected calls, hooks and the call trace.
#include "vm/boundary.h"
#include "vm/internal.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>

// Runs calls over two growable arrays, the value stack and the call frames. VmCallValue has
// VmPrecall open a frame or run a native command, lets VmExecute run script code, and hands the
// results to VmPoscall. Errors travel as C++ exceptions carrying a code, and VmRunProtected or a
// guard stops them. Both arrays can move when they grow, so positions that must outlive a call are
// kept as offsets and turned back into pointers afterwards. After a failure, RestoreAfterError
// puts frames, stack top, upvalues and counters back to the values saved before the run.
int VmErrorThrown = 0;
int VmCurrentInstruction = 0;
int VmJumpOffset = 0;

namespace
{

// What VmThrow throws: only the code travels.
struct VmErrorException {
    ErrorCode code;
};

} // namespace

VmValue VmMarkerAfterCall;
VmValue VmMarkerRepeatCall;

// ---- Stack and frames -----------------------------------------------------------------

void VmInitStack(VmState *state)
{
    state->baseCi = VmNewVector<VmCallInfo>(state, VM_BASIC_CI);
    std::memset(static_cast<void *>(state->baseCi), 0, VM_BASIC_CI * sizeof(VmCallInfo));
    state->sizeCi = VM_BASIC_CI;
    state->ci = state->baseCi;
    // endCi is the last slot itself, not one past it.
    state->endCi = state->baseCi + state->sizeCi - 1;
    int size = VM_BASIC_STACK + VM_EXTRA_STACK;
    state->stack = VmNewVector<VmValue>(state, static_cast<size_t>(size));
    state->stackSize = size;
    for (int i = 0; i < size; i++)
        VmSetNil(&state->stack[i]);
    // The last VM_EXTRA_STACK slots are held back: with size = VM_BASIC_STACK + VM_EXTRA_STACK
    // this points at slot VM_BASIC_STACK - 1.
    state->stackLast = state->stack + (size - 1 - VM_EXTRA_STACK);
    state->top = state->stack;
    VmSetNil(state->top++); // the function slot of frame 0
    state->base = state->ci->base = state->top;
    state->ci->top = state->top + VM_MINSTACK;
    state->ci->state = VM_CI_NATIVE;
}

void VmFreeStack(VmState *state)
{
    // The vectors are freed with their recorded sizes, so the sizes are cleared only after both
    // are gone.
    VmFreeVector(state, state->baseCi, static_cast<size_t>(state->sizeCi));
    VmFreeVector(state, state->stack, static_cast<size_t>(state->stackSize));
    state->baseCi = state->ci = state->endCi = nullptr;
    state->stack = state->top = state->base = state->stackLast = nullptr;
    state->sizeCi = state->stackSize = 0;
}

// Moves the stack to a new block and rebases what points into it: top, base, the open upvalues and
// the frames up to the current one. A VmValue pointer held in a caller's local is stale afterwards
// and must be rebuilt from an offset. When shrinking, the live part has to fit into newSize, since
// only that many slots are copied.
void VmReallocStack(VmState *state, int newSize)
{
    VmValue *old = state->stack;
    // Allocated before any field changes, so an allocation that throws leaves the old stack in
    // use.
    VmValue *fresh = VmNewVector<VmValue>(state, static_cast<size_t>(newSize));
    int keep = state->stackSize < newSize ? state->stackSize : newSize;
    std::memcpy(static_cast<void *>(fresh), old, static_cast<size_t>(keep) * sizeof(VmValue));
    for (int i = keep; i < newSize; i++)
        VmSetNil(&fresh[i]);
    state->top = fresh + (state->top - old);
    for (VmObject *o = state->openUpval; o != nullptr; o = o->next) {
        auto *u = static_cast<VmUpvalue *>(o);
        // An open upvalue still points at a live stack slot, so it gets the same shift: one at old
        // + 7 ends up at fresh + 7.
        u->v = fresh + (u->v - old);
    }
    for (VmCallInfo *ci = state->baseCi; ci <= state->ci; ci++) {
        ci->top = fresh + (ci->top - old);
        ci->base = fresh + (ci->base - old);
    }
    state->base = fresh + (state->base - old);
    VmFreeVector(state, old, static_cast<size_t>(state->stackSize));
    state->stack = fresh;
    state->stackSize = newSize;
    state->stackLast = fresh + (newSize - 1 - VM_EXTRA_STACK);
}

// Only state->ci, baseCi and endCi are rebased; any other VmCallInfo pointer held across this call
// is stale.
void VmReallocCI(VmState *state, int newSize)
{
    VmCallInfo *old = state->baseCi;
    VmCallInfo *fresh = VmNewVector<VmCallInfo>(state, static_cast<size_t>(newSize));
    int keep = state->sizeCi < newSize ? state->sizeCi : newSize;
    std::memcpy(static_cast<void *>(fresh), old, static_cast<size_t>(keep) * sizeof(VmCallInfo));
    if (newSize > keep)
        std::memset(static_cast<void *>(fresh + keep), 0,
                    static_cast<size_t>(newSize - keep) * sizeof(VmCallInfo));
    state->ci = fresh + (state->ci - old);
    VmFreeVector(state, old, static_cast<size_t>(state->sizeCi));
    state->baseCi = fresh;
    state->sizeCi = newSize;
    state->endCi = fresh + newSize - 1;
}

void VmGrowStack(VmState *state, int n)
{
    // Doubles for a small request and otherwise adds the full need. With a size of 50, n = 20
    // gives 100, while n = 80 gives 130 + VM_EXTRA_STACK, since doubling would not hold it.
    if (n <= state->stackSize)
        VmReallocStack(state, 2 * state->stackSize);
    else
        VmReallocStack(state, state->stackSize + n + VM_EXTRA_STACK);
}

VmCallInfo *VmGrowFrames(VmState *state)
{
    // An array already above VM_MAXCALLS means the overflow error was raised before and the code
    // running since then has used up the extra frames too, so this throws at once without updating
    // the error context.
    if (state->sizeCi > VM_MAXCALLS) VmThrowFinal(state, vmcode::STACK);
    VmReallocCI(state, 2 * state->sizeCi);
    // Tested after growing, so that whatever runs because of this error still has frames to use.
    // RestoreAfterError later shrinks the array again.
    if (state->sizeCi > VM_MAXCALLS) VmRaiseError(state, vmcode::STACK);
    return ++state->ci;
}

// ---- Errors ---------------------------------------------------------------------------

void VmThrow(VmState *state, ErrorCode code)
{
    // Set before anything else; VmCall and lua_pcall read it to avoid raising a second error for a
    // bad argument count.
    VmErrorThrown = 1;
    // Without a protected run or guard there is nobody to catch the exception, so the panic
    // function gets its chance and the process ends.
    if (state->errorJump == nullptr) {
        if (state->global != nullptr && state->global->panic != nullptr) state->global->panic(state);
        std::exit(1);
    }
    state->errorJump->status = code;
    throw VmErrorException{code};
}

void VmThrowFinal(VmState *state, ErrorCode code)
{
    // VmThrow either exits or throws, so control does not reach the throw below.
    VmThrow(state, code);
    throw VmErrorException{code};
}

// ---- Errors kept back at entries from foreign code -------------------------------------

static int CallLevel(const VmState *state)
{
    // An index rather than a pointer, so it stays right when VmReallocCI moves the frames.
    return static_cast<int>(state->ci - state->baseCi);
}

int VmCallLevel(VmState *state)
{
    return CallLevel(state);
}

// Forgets what frames above the level kept back: they are gone.
static void DropDeferredAbove(VmState *state, int level)
{
    // The entries form a stack with strictly rising levels, so looking at the last one is enough.
    // For levels 2, 5, 7 and level 5, only the entry at 7 goes.
    while (state->deferredCount > 0 && state->deferred[state->deferredCount - 1].level > level)
        state->deferredCount--;
}

void VmDeferError(VmState *state, ErrorCode code)
{
    int level = CallLevel(state);
    DropDeferredAbove(state, level);
    int n = state->deferredCount;
    // The frame's first error stands; so do the outer frames' when there is no room.
    if ((n > 0 && state->deferred[n - 1].level == level) || n == static_cast<int>(std::size(state->deferred)))
        return;
    // Entries above this level were dropped and one at this level would have returned, so the new
    // level is higher than the one before it and the order holds.
    state->deferred[n] = {code, level};
    state->deferredCount = n + 1;
}

ErrorCode VmPendingError(VmState *state)
{
    int n = state->deferredCount;
    // The comparison is >= because the frame that kept the error back may already have ended: an
    // entry of level 3 is still found from level 2. An entry of level 1 belongs to an outer frame
    // and gives 0 there.
    return n > 0 && state->deferred[n - 1].level >= CallLevel(state) ? state->deferred[n - 1].code : 0;
}

ErrorCode VmTakeDeferredError(VmState *state)
{
    ErrorCode code = VmPendingError(state);
    if (code != 0) state->deferredCount--;
    return code;
}

void VmRaiseDeferredError(VmState *state)
{
    // Raised in our own frames now, as the same raise in a built-in command would have been.
    if (ErrorCode code = VmTakeDeferredError(state)) VmThrow(state, code);
}

namespace
{

// What VmGuardMark holds.
struct GuardRecord {
    // Linked into state->errorJump by address, so the mark must stay where it is until
    // VmLeaveGuard or VmFailGuard unlinks it.
    VmErrorJump jump;
    // Stack top and frame are stored as offsets because both arrays may be reallocated during the
    // guarded run.
    ptrdiff_t top;
    ptrdiff_t ci;
    int errfunc;
    uint16_t nCcalls;
    uint8_t allowHook;
};
// The public mark is only raw bytes; this stops the build if the record outgrows them or needs
// stricter alignment.
static_assert(sizeof(GuardRecord) <= sizeof(VmGuardMark::storage) && alignof(GuardRecord) <= 8);

GuardRecord *RecordOf(VmGuardMark *mark)
{
    // The record was built by placement new in an array of bytes, so std::launder is needed to get
    // a valid pointer to it.
    return std::launder(reinterpret_cast<GuardRecord *>(mark->storage));
}

// The code of the exception being handled; an allocation failure is 1000, anything else 1066.
ErrorCode CaughtCode()
{
    try {
        // Rethrows the current exception to sort it by type, so this may only run inside a catch
        // handler; with none active, the program would terminate.
        throw;
    } catch (const VmErrorException &e) {
        return e.code;
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    } catch (const abi::__forced_unwind &) {
        // Thread cancellation unwinds with this exception, and the C++ runtime aborts the process
        // if a handler swallows it, so it has to travel on.
        throw;
    } catch (...) {
        // Foreign exceptions did not pass through VmThrow, so the flag is set here, and again
        // below for failed allocations.
        VmErrorThrown = 1;
        return vmcode::INTERNAL;
    }
    // Reached from the two empty handlers above, std::bad_alloc and std::length_error.
    VmErrorThrown = 1;
    return vmcode::MEM;
}

} // namespace

static void RestoreAfterError(VmState *state, ptrdiff_t oldTop, ptrdiff_t oldCi, uint16_t nCcalls,
                              uint8_t allowHook);

void VmEnterGuard(VmState *state, VmGuardMark *mark)
{
    GuardRecord *r = new (mark->storage) GuardRecord;
    r->jump.previous = state->errorJump;
    r->jump.status = 0;
    r->top = VmSaveStack(state, state->top);
    r->ci = state->ci - state->baseCi;
    r->errfunc = state->errfunc;
    r->nCcalls = state->nCcalls;
    r->allowHook = state->allowHook;
    // From here on VmThrow finds a handler and throws instead of ending the process. VmLeaveGuard
    // or VmFailGuard must follow on each path out.
    state->errorJump = &r->jump;
}

void VmLeaveGuard(VmState *state, VmGuardMark *mark)
{
    state->errorJump = RecordOf(mark)->jump.previous;
}

ErrorCode VmFailGuard(VmState *state, VmGuardMark *mark, int *handedOver)
{
    GuardRecord *r = RecordOf(mark);
    // Unlinked before CaughtCode, which may let a forced unwind pass: the chain must not keep
    // pointing into a mark whose frame is going away.
    state->errorJump = r->jump.previous;
    ErrorCode code = CaughtCode();
    DropDeferredAbove(state, static_cast<int>(r->ci));
    RestoreAfterError(state, r->top, r->ci, r->nCcalls, r->allowHook);
    state->errfunc = r->errfunc;
    // Offered only after the state is restored, so the host's hook works on the frames and stack
    // of the guard's entry.
    if (handedOver != nullptr) *handedOver = VmHostTable.routeErrorToPluginHook(state, code);
    return code;
}

ErrorCode VmRunGuarded(VmState *state, VmProtectedFunction function, void *userData, int *handedOver)
{
    VmGuardMark mark;
    VmEnterGuard(state, &mark);
    try {
        function(state, userData);
    } catch (...) {
        return VmFailGuard(state, &mark, handedOver);
    }
    VmLeaveGuard(state, &mark);
    if (handedOver != nullptr) *handedOver = 0;
    return 0;
}

// Reports the position first and then throws, while the failing frame still stands. A native frame
// has no script line and reports -1.
void VmRaiseError(VmState *state, ErrorCode code)
{
    int line = -1;
    if (state->ci != nullptr && !(state->ci->state & VM_CI_NATIVE)) line = VmCurrentLine(state, state->ci);
    VmHostTable.updateErrorContext(state, line);
    VmThrowFinal(state, code);
}

// Catches only errors thrown as VmErrorException. Other exceptions pass through, with the error
// chain put back by Restore. Frames and stack top stay as the throw left them; VmProtectedCall
// restores those.
ErrorCode VmRunProtected(VmState *state, VmProtectedFunction function, void *userData)
{
    const int level = CallLevel(state);
    VmErrorJump jump;
    jump.status = 0;
    jump.previous = state->errorJump;
    state->errorJump = &jump;
    // Restores the chain whatever leaves the function.
    struct Restore {
        VmState *state;
        VmErrorJump *jump;
        ~Restore() { state->errorJump = jump->previous; }
    } restore{state, &jump};
    try {
        function(state, userData);
    } catch (const VmErrorException &e) {
        jump.status = e.code;
        // Errors kept back by frames that the throw removed must not surface later in a new frame
        // at the same level.
        DropDeferredAbove(state, level);
    }
    return jump.status;
}

// Drops the gosub entries of frames above the given one: they can no longer be returned to.
static void DropGosubsAbove(VmState *state, VmCallInfo *ci)
{
    VmGlobalState *g = state->global;
    // Entries are ordered by activation; every frame above ci was activated after it.
    while (g->gosubCount > 0 && g->gosub[g->gosubCount - 1].activation > ci->activation)
        g->gosubCount--;
}

// The state as it was before a protected run that failed: frames, stack top, upvalues.
static void RestoreAfterError(VmState *state, ptrdiff_t oldTop, ptrdiff_t oldCi, uint16_t nCcalls,
                              uint8_t allowHook)
{
    VmValue *top = VmRestoreStack(state, oldTop);
    // Upvalues that still point at slots from the old top upwards are closed while those values
    // are intact, since the slots are about to be reused.
    VmCloseUpvalues(state, top);
    state->nCcalls = nCcalls;
    state->ci = state->baseCi + oldCi;
    state->base = state->ci->base;
    state->allowHook = allowHook;
    state->top = top;
    DropGosubsAbove(state, state->ci);
    // The spare slots above the last usable one stay spare.
    state->stackLast = state->stack + (state->stackSize - 1 - VM_EXTRA_STACK);
    // Undoes the growth that a frame overflow caused, once the frames in use fit again. With the
    // size back at VM_MAXCALLS, the next overflow is raised normally instead of taking the final
    // path in VmGrowFrames.
    if (state->sizeCi > VM_MAXCALLS && state->ci - state->baseCi + 1 < VM_MAXCALLS)
        VmReallocCI(state, VM_MAXCALLS);
}

// Runs f and, on an error, cuts the stack back to oldTop, which the caller picks: lua_pcall passes
// the function's slot, so function and arguments are gone afterwards. ef becomes state->errfunc
// for the duration of the run.
ErrorCode VmProtectedCall(VmState *state, VmProtectedFunction f, void *ud, ptrdiff_t oldTop, ptrdiff_t ef)
{
    uint16_t oldnCcalls = state->nCcalls;
    ptrdiff_t oldCi = state->ci - state->baseCi;
    uint8_t oldAllowHook = state->allowHook;
    int oldErrfunc = state->errfunc;
    state->errfunc = static_cast<int>(ef);
    ErrorCode status = VmRunProtected(state, f, ud);
    if (status != 0) RestoreAfterError(state, oldTop, oldCi, oldnCcalls, oldAllowHook);
    state->errfunc = oldErrfunc;
    return status;
}

// ---- Hooks ----------------------------------------------------------------------------

[[noreturn]] static void HookFailed(VmState *state, int code)
{
    // A user abort takes precedence over whatever code the hook itself reported.
    if (*VmHostTable.abortFlag) VmThrowFinal(state, vmcode::USERABORT);
    VmThrowFinal(state, code);
}

void VmCallHook(VmState *state, int event, int line)
{
    VmHookFunction hook = state->hook;
    if (hook == nullptr || !state->allowHook) return;
    // Saved as offsets because both VmEnsureStack and the hook can move the stack.
    ptrdiff_t top = VmSaveStack(state, state->top);
    ptrdiff_t ciTop = VmSaveStack(state, state->ci->top);
    // The hook fills the rest through VmGetInfo when it wants it.
    VmDebugRecord ar;
    ar.event = event;
    ar.currentLine = line;
    // A tail return has no frame of its own any more, so it gets 0.
    ar.frameIndex = event == VM_HOOKTAILRET ? 0 : static_cast<int>(state->ci - state->baseCi);
    VmEnsureStack(state, VM_MINSTACK);
    state->ci->top = state->top + VM_MINSTACK;
    // Keeps calls made by the hook from triggering the hook again. If the hook throws,
    // RestoreAfterError brings the earlier value back.
    state->allowHook = 0;
    int code = 0;
    hook(state, &ar, &code);
    // What foreign code that the hook called kept back is the hook's error.
    if (code == 0 && state->deferredCount != 0) code = VmTakeDeferredError(state);
    state->allowHook = 1;
    state->ci->top = VmRestoreStack(state, ciTop);
    state->top = VmRestoreStack(state, top);
    // Checked last, so an error leaves with the frame's top and limit already restored.
    if (*VmHostTable.abortFlag | code) HookFailed(state, code);
}

void VmSetHook(VmState *state, VmHookFunction hook, int mask, int count)
{
    // A hook without events, or events without a hook, switches both off.
    if (hook == nullptr || mask == 0) {
        hook = nullptr;
        mask = 0;
    }
    state->hook = hook;
    state->baseHookCount = count;
    state->hookCount = count;
    state->hookMask = static_cast<uint8_t>(mask);
    state->hookInit = 0;
    // Must come after hookMask is stored, since the sampling fields are derived from it.
    VmResetLineHookSampling(state);
}

void VmSetLineHookStride(VmState *state, int stride)
{
    // 0 stands for no sampling: a stride of 1 or less becomes 0, a stride of 10 stays 10.
    state->lineHookStride = stride > 1 ? stride : 0;
    VmResetLineHookSampling(state);
}

// Derives the tracing fields from hookMask and lineHookStride, so it has to run after either
// changes. A line hook with stride 10 gives traceAll = 0 and a countdown of 10; adding the count
// event sets traceAll as well. Without sampling the countdown is VM_STOP_POLL.
void VmResetLineHookSampling(VmState *state)
{
    bool line = state->hookMask & VM_MASKLINE;
    bool sampled = line && state->lineHookStride > 1;
    state->traceAll = (state->hookMask & VM_MASKCOUNT) || (line && !sampled);
    state->lineHookArmed = 0;
    state->lineHookCountdown = sampled ? state->lineHookStride : VM_STOP_POLL;
    state->hookEpoch++;
}

VmHookFunction VmGetHook(VmState *state)
{
    return state->hook;
}

int VmGetHookMask(VmState *state)
{
    return state->hookMask;
}

int VmGetHookCount(VmState *state)
{
    return state->baseHookCount;
}

// ---- Starting and ending calls --------------------------------------------------------

static VmValue *TryFuncTM(VmState *state, VmValue *func)
{
    const VmValue *tm = VmGetMetamethod(state, func, VM_TM_CALL);
    if (tm->type != VM_TFUNCTION) VmTypeError(state, func, vmcode::FUNCDECLA, "()");
    ptrdiff_t funcr = VmSaveStack(state, func);
    // Copied by value, because tm must not be relied on once the stack may have moved.
    VmValue tmv = *tm;
    VmEnsureStack(state, 1);
    func = VmRestoreStack(state, funcr);
    // Shifts the called value and its arguments up by one, so the value becomes the first
    // argument: obj, a, b turns into tm, obj, a, b.
    for (VmValue *p = state->top; p > func; p--)
        p[0] = p[-1];
    state->top++;
    *func = tmv;
    return func;
}

static void AdjustVarargs(VmState *state, int nfixargs, VmValue *base)
{
    // base is read only here, before VmEnsureStack can move the stack; the caller rebuilds its own
    // pointer afterwards.
    int actual = static_cast<int>(state->top - base);
    if (actual < nfixargs) {
        VmEnsureStack(state, nfixargs - actual);
        for (; actual < nfixargs; ++actual)
            VmSetNil(state->top++);
    }
    // What remains are the arguments beyond the fixed ones, 0 when there were too few. With 2
    // fixed parameters and 5 arguments it is 3: elements 0 to 2 come from top[-3] to top[-1] and
    // "n" becomes 3.
    actual -= nfixargs;
    VmTable *htab = VmNewTable(state, actual, 1);
    VmValue tv;
    VmSetTableValue(&tv, htab);
    for (int i = 0; i < actual; i++)
        *VmTableSetNum(state, htab, i) = state->top[i - actual];
    VmValue key;
    VmSetStringValue(&key, VmNewString(state, "n", 1));
    VmSetNumber(VmTableSet(state, htab, &key), actual);
    // The extras give way to the one table, which lands in the slot right after the fixed
    // parameters, even when it is empty.
    state->top -= actual;
    *state->top++ = tv;
}

static void TraceValue(int i, const VmValue *v)
{
    char buffer[96];
    switch (v->type) {
    case VM_TNIL:
        std::snprintf(buffer, sizeof buffer, "#%d=(NIL) ", i);
        break;
    case VM_TNUMBER:
        std::snprintf(buffer, sizeof buffer, "#%d=(NUMBER)%g ", i, v->number);
        break;
    case VM_TSTRING:
        // The text is written separately, since a string of any length would not fit the buffer;
        // the buffer only carries the opening and closing quotes.
        std::snprintf(buffer, sizeof buffer, "#%d=(STRING)\"", i);
        VmHostTable.consoleWrite(buffer);
        VmHostTable.consoleWrite(VmStrData(VmToStr(v)));
        std::snprintf(buffer, sizeof buffer, "\" ");
        break;
    case VM_TTABLE:
        std::snprintf(buffer, sizeof buffer, "#%d=(TABLE)%p ", i, static_cast<void *>(v->object));
        break;
    case VM_TFUNCTION:
        std::snprintf(buffer, sizeof buffer, "#%d=(FUNCPTR)%p ", i, static_cast<void *>(v->object));
        break;
    default:
        std::snprintf(buffer, sizeof buffer, "#%d=(INTERNAL)%d ", i, v->type);
        break;
    }
    VmHostTable.consoleWrite(buffer);
}

// One console line per native call while the debug output is on.
void VmTraceNativeCall(VmState *state)
{
    VmDebugRecord ar;
    const char *name = nullptr;
    if (VmGetStack(state, 0, &ar) && VmGetInfo(state, "n", &ar)) name = ar.name;
    int nargs = static_cast<int>(state->top - state->base);
    VmHostTable.consoleWrite("Now ");
    if (name != nullptr) {
        VmHostTable.consoleWrite("calling ");
        VmHostTable.consoleWrite(name);
    } else if (nargs == 2) {
        // With no name and exactly two arguments, the second is taken to be the key of a
        // metamethod lookup. Converting a copy leaves the command's real argument unchanged.
        VmValue second = state->base[1];
        if (VmToStringValue(state, &second)) {
            VmHostTable.consoleWrite("trying to find metamethod ");
            VmHostTable.consoleWrite(VmStrData(VmToStr(&second)));
        } else {
            VmHostTable.consoleWrite("calling <unknown>");
        }
    } else {
        VmHostTable.consoleWrite("calling <unknown>");
    }
    VmHostTable.consoleWrite("()");
    for (int i = 1; i <= nargs; i++) {
        if (i == 1) VmHostTable.consoleWrite(" with arguments ");
        TraceValue(i, &state->base[i - 1]);
    }
    VmHostTable.consoleWrite("\n");
}

// Prepares a script call or runs a native one. For a script function it returns nullptr with the
// new frame in place, and the caller must then run VmExecute. For a native command the call is
// already done and the first result comes back. func may be stale afterwards, because the stack
// can move.
VmValue *VmPrecall(VmState *state, VmValue *func, ErrorCode *code, int errorForm)
{
    if (func->type != VM_TFUNCTION) func = TryFuncTM(state, func);
    // VmEnsureStack and AdjustVarargs can both move the stack, so func is rebuilt from this offset
    // after each.
    ptrdiff_t funcr = VmSaveStack(state, func);
    VmClosure *cl = VmToClosure(func);
    if (!cl->isNative) {
        VmProto *p = static_cast<VmScriptClosure *>(cl)->proto;
        VmEnsureStack(state, p->maxstacksize);
        func = VmRestoreStack(state, funcr);
        if (p->isVararg) {
            AdjustVarargs(state, p->numparams, func + 1);
            func = VmRestoreStack(state, funcr);
        }
        VmCallInfo *ci = VmNextFrame(state);
        state->base = ci->base = VmRestoreStack(state, funcr) + 1;
        ci->top = state->base + p->maxstacksize;
        ci->savedpc = p->code;
        ci->hookpc = p->code;
        ci->tailcalls = 0;
        ci->state = VM_CI_SAVEDPC;
        // Rises with each new frame, which is what lets DropGosubsAbove tell entries of newer
        // frames apart.
        ci->activation = VmNewActivation(state);
        // Registers without an argument start as nil: a maxstacksize of 5 with 2 arguments fills 3
        // slots.
        while (state->top < ci->top)
            VmSetNil(state->top++);
        // Also cuts off surplus arguments that reach beyond the frame's limit.
        state->top = ci->top;
        return nullptr;
    }
    return VmCallNative(state, func, code, errorForm);
}

// Reads a command's return value r: the two highest values are markers, from 1000 up it is an
// error code, and below that it counts the results on top of the stack. With errorForm the first
// result is the code itself, 0 on success, so a failure becomes an ordinary value instead of going
// to the error handler.
VmValue *VmNativeResults(VmState *state, uint32_t r, ErrorCode *code, int errorForm)
{
    if (r >= 0xFFFFFFFEu) return VmMarkerResult(static_cast<int>(r));
    if (r >= 1000) {
        if (errorForm) {
            VmEnsureStack(state, 1);
            VmSetNumber(state->top++, static_cast<double>(r));
            return state->top - 1;
        }
        if (VmHostTable.canCallErrorHandler()) {
            uint32_t verdict = VmHostTable.callErrorHandler(state, static_cast<ErrorCode>(r));
            // The handler's answer is read like a command's own: below 1000 it counts results and
            // the error is settled, otherwise it replaces the code.
            if (verdict < 1000) {
                r = verdict;
                goto results;
            }
            r = verdict;
        }
        *code = static_cast<ErrorCode>(r);
        // Pointing at the top means no results.
        return state->top;
    }
results:
    // A command cannot hand back more values than its frame holds.
    if (r > static_cast<uint32_t>(state->top - state->base))
        r = static_cast<uint32_t>(state->top - state->base);
    if (errorForm) {
        VmEnsureStack(state, 1);
        // Taken after VmEnsureStack, which may move the stack. Results a, b then become 0, a, b.
        VmValue *first = state->top - r;
        for (VmValue *p = state->top; p > first; p--)
            p[0] = p[-1];
        VmSetNumber(first, 0);
        state->top++;
        return first;
    }
    return state->top - r;
}

VmValue *VmCallReturnHooks(VmState *state, VmValue *firstResult)
{
    bool marker = firstResult == nullptr || VmIsMarkerResult(firstResult);
    // A marker or nullptr is not a stack position and must not be turned into an offset; it is
    // returned unchanged.
    ptrdiff_t fr = marker ? 0 : VmSaveStack(state, firstResult);
    VmCallHook(state, VM_HOOKRET, -1);
    if (!(state->ci->state & VM_CI_NATIVE)) {
        // Each tail call replaced a frame without a return event, so one is reported for each
        // here, counting down to 0.
        while (state->ci->tailcalls > 0) {
            state->ci->tailcalls--;
            VmCallHook(state, VM_HOOKTAILRET, -1);
        }
    }
    return marker ? firstResult : VmRestoreStack(state, fr);
}

void VmPoscall(VmState *state, int wanted, VmValue *firstResult)
{
    VmFinishCall(state, wanted, firstResult);
}

// Calls the value at func with the arguments up to the top and leaves nresults results. An error
// raised inside is thrown, while a code that a native command returned comes back as the return
// value.
ErrorCode VmCallValue(VmState *state, VmValue *func, int nresults)
{
    if (++state->nCcalls >= VM_MAXCCALLS) {
        // Only the call that hits the limit raises the normal error; a margin of an eighth stays
        // open for code handling it. With a limit of 200, call 200 raises, 201 to 224 run, and 225
        // throws at once.
        if (state->nCcalls == VM_MAXCCALLS)
            VmRaiseError(state, vmcode::STACK);
        else if (state->nCcalls > VM_MAXCCALLS + (VM_MAXCCALLS >> 3) - 1)
            VmThrowFinal(state, vmcode::STACK);
    }
    ErrorCode code = 0;
    try {
        VmValue *first = VmPrecall(state, func, &code, 0);
        if (first == nullptr) first = VmExecute(state);
        VmPoscall(state, nresults, first);
    } catch (const std::bad_alloc &) {
        // Out of memory in a hook or a service the script reached: frames above this call may
        // still stand, so it unwinds as an error to the protected call that restores them.
        VmRaiseError(state, vmcode::MEM);
    } catch (const std::length_error &) {
        VmRaiseError(state, vmcode::MEM);
    }
    // Skipped when an error unwinds; RestoreAfterError then resets the counter from its saved
    // value.
    state->nCcalls--;
    VmCheckGC(state);
    return code;
}

// ---- Calls from native code -----------------------------------------------------------

ErrorCode VmCall(VmState *state, int nargs, int nresults)
{
    // The function and its arguments must all lie in the current frame: nargs = 2 needs 3 values
    // above base.
    if (nargs < 0 || nargs + 1 > state->top - state->base) {
        if (!VmErrorThrown) VmRaiseError(state, vmcode::STACK);
        return 0;
    }
    VmValue *func = state->top - (nargs + 1);
    ErrorCode code = VmCallValue(state, func, nresults);
    // An open number of results may reach past the frame's limit, so the limit is raised to cover
    // them.
    if (nresults == VM_MULTRET && state->top >= state->ci->top) state->ci->top = state->top;
    return code;
}

namespace
{
struct CallRequest {
    VmValue *func;
    int nresults;
};

void RunCall(VmState *state, void *ud)
{
    auto *c = static_cast<CallRequest *>(ud);
    VmCallValue(state, c->func, c->nresults);
}
} // namespace

ErrorCode lua_pcall(VmState *state, int nargs, int nresults, int errorFunction)
{
    if (nargs < 0 || nargs + 1 > state->top - state->base) {
        if (!VmErrorThrown) VmRaiseError(state, vmcode::STACK);
        // Reached when an error was already thrown: the status still reports failure, and the
        // stack is left untouched.
        return vmcode::STACK;
    }
    CallRequest c{state->top - (nargs + 1), nresults};
    // Taking the function's slot as the old top means that a failed call removes the function and
    // its arguments.
    ptrdiff_t oldTop = VmSaveStack(state, c.func);
    // Only a raised error is the protected call's status; a command's returned code is
    // VmCall's answer alone (its results are then nils).
    ErrorCode status = VmProtectedCall(state, RunCall, &c, oldTop, errorFunction);
    if (status == 0 && nresults == VM_MULTRET && state->top >= state->ci->top) state->ci->top = state->top;
    return status;
}
