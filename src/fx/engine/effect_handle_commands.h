// The script side of an asynchronous effect: its handle as the command's result.
#pragma once

struct AsyncDraw;
struct VmState;

// Pushes the draw object's handle as the command's one result.
void PushEffectHandle(VmState *state, AsyncDraw *record);
