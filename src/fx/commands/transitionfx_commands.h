// The transitionfx library: the effect commands that fill a transition order from their
// arguments or an option table and run it, the random-effect query, and the effect names.
#pragma once

#include "fx/engine/effect_request.h"
#include "vm/vm.h"

struct ConstantEntry;

// Registers the commands and the effect constants; 0.
ErrorCode InitTransitionFXLibrary(VmState *state);

// The 145 effect constants in registration order, ended by a null name.
const ConstantEntry *TransitionFXConstants();

// What the commands hand their orders to: RunTransitionEffect, unless a tool or a test puts
// its own in place (null restores it).
using EffectRunner = int (*)(EffectRequest *request);
void SetEffectRunner(EffectRunner runner);
