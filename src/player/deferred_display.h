// The display of a plain applet opens on first use: when the applet declares nothing but one
// windowed display, start-up leaves it unmade, and the first command that may touch a
// display (or, where a window could show, a script that has run for a while without one)
// makes and opens it exactly as start-up would have. An applet that only computes and prints never pays for
// the picture, the window or the window system.
#pragma once

#include "kernel/process/player_records.h"
#include "vm/vm.h"

// How long a script may run without a display command before its display opens anyway, so
// that a script that only computes still shows its window (and its close box) soon.
constexpr int kDeferredDisplayMilliseconds = 100;

// Only the player's own run defers (tests of the start-up phases see every display made).
void AllowDisplayDeferral(int allow);

// Whether the declarations are one windowed display and nothing that needs it: no other
// objects, no display adapter, no picture, brush or menu named by the display.
int CanDeferDisplay(const AppletRecord *applet);

// Takes the display declaration over (it is no longer in the applet's list), with what its
// option table needs.
void DeferDisplay(PreprocessorObject *declaration, int pluginFlags);

// After start-up: puts the checks in front of commands and of the line hook.
void ArmDeferredDisplay(VmState *state);

// Makes and opens the deferred display now; 0 when none is deferred.
ErrorCode OpenDeferredDisplay(VmState *state);

// 1 when a command never touches displays, so it runs while the display is deferred.
int IsDisplayFreeCommand(CommandFunction command);

// Shutdown: forgets a display that was never needed.
void ForgetDeferredDisplay(VmState *state);
