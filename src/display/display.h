// The display subsystem as the rest of the runtime calls it: displays, requesters and the
// event library.
#pragma once

#include "display/display_state.h"
#include "display/displays/displays.h"
#include "display/event/event_pump.h"
#include "display/requesters/requester_routing.h"
#include "kernel/registry/object_id.h"
#include "vm/vm.h"

// ---- Displays ------------------------------------------------------------------------------------

// The line hook that keeps windows alive at every new script line.
void PlayerLineHook(VmState *state, VmDebugRecord *record, int *errorCode);
// A declared display made without the script's CreateDisplay global: its option table (on
// the stack top, popped) makes the display directly. 0 or the error.
ErrorCode RecordDeclaredDisplay(VmState *state, int id);
void FreeDisplayLibrary(VmState *state);

// ---- Events ----------------------------------------------------------------------------------------

// An interval of the event library (internal: no script function, e.g. the 20 ms poll
// interval); a key with a handle gets the interval's own address as its handle.
ErrorCode NewInterval(VmState *state, ObjectId *key, int milliseconds, int internal);
ErrorCode FreeInterval(VmState *state, ObjectId key);

// Runs the main chunk on the stack top: through the display adapter's main loop when it has
// one, else as a protected call. The protected call's result.
int RunScript(VmState *state);
// Waits the milliseconds while window events keep being polled; 0, or 1003 on a quit request.
ErrorCode DelayWithEvents(VmState *state, int milliseconds);
// The wall-clock seconds at which the event library opened.
extern double TimestampBase;
void FreeEventLibrary(VmState *state);
// The registry reference of the script's "RunFinished" handler, -1 when none is installed.
int RunFinishedHandler();
// 1 once the user asked to quit.
int QuitRequested();
