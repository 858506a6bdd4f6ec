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
// What the effect engine asks of the command side, filled at start-up by InstallUpcalls
// (src/player/).
struct TransitionUpcallRecord {
    // Pushes the draw object's handle as the command's one result.
    void (*pushEffectHandle)(VmState *state, AsyncDraw *record);
};
extern TransitionUpcallRecord TransitionUpcalls;
