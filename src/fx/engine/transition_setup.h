// What the run of a transition effect shares between its set-up (transition_setup.cpp),
// its run (transition_engine.cpp) and the push of its handle. Main thread only.
#pragma once

#include "fx/engine/effect_request.h"

struct AsyncDraw;

// Everything before the first step: the output checked, the id decided, the pictures
// taken for the target, layer mode chosen and the renderer set up (phase 1 on return).
// 0 or the error; the request is left for DisposeEffect either way.
ErrorCode SetUpTransitionEffect(EffectRequest *request);
// A BGPIC transition ends with the new picture on the display and in its background and
// composition bitmaps (also when it fails after the switch began).
void CompleteBGPicSwitch(EffectRequest *request);
// Pushes the draw object's handle as the command's one result: the VM side's push, installed
// at start-up; without it an asynchronous effect starts with no result.
extern void (*EffectHandlePusher)(VmState *state, AsyncDraw *record);
