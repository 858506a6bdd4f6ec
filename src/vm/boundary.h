// Where foreign code meets the VM: a plug-in's C code may have been built without unwind
// information, so no error may unwind through its frames. A service that such code calls
// runs guarded; what it raises stops at the guard and is kept back as the error of the call
// level that was running (the first one stays). The VM raises it in its own frames once the
// foreign code has returned: a command's kept-back error is thrown as the same raise in a
// built-in command is, a hook's is the hook's error; an error that unwinds past the level
// forgets it.
#pragma once

#include "vm/vm.h"

// Runs the function: an error it raises, an allocation failure (1000) or any other exception
// (1066) stops here, the state is restored as after a protected call, and the code comes
// back (0 when the function ran through). With handedOver given, the code is first offered
// to the host's routeErrorToPluginHook, and *handedOver tells whether it was taken.
ErrorCode VmRunGuarded(VmState *state, VmProtectedFunction function, void *userData, int *handedOver);

// The same spelt out, for an entry called often (a few stores when nothing fails):
//     VmGuardMark mark;
//     VmEnterGuard(state, &mark);
//     try { ...; VmLeaveGuard(state, &mark); } catch (...) { code = VmFailGuard(state, &mark, ...); }
// VmFailGuard is called in the handler: it tells the code, restores the state and offers the
// code as VmRunGuarded does.
struct VmGuardMark {
    alignas(8) unsigned char storage[64];
};
void VmEnterGuard(VmState *state, VmGuardMark *mark);
void VmLeaveGuard(VmState *state, VmGuardMark *mark);
ErrorCode VmFailGuard(VmState *state, VmGuardMark *mark, int *handedOver);

// The running call level: 0 outside every call, one more for each frame above.
int VmCallLevel(VmState *state);
// Keeps the code back as the error of the running call level.
void VmDeferError(VmState *state, ErrorCode code);
// The error kept back for the running call level, or 0; VmTakeDeferredError also forgets it.
ErrorCode VmPendingError(VmState *state);
ErrorCode VmTakeDeferredError(VmState *state);
