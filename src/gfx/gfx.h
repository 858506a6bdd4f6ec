// The gfx services that start-up and shutdown call: the graphics library's Free function,
// the scaling tables, the image cache and the rotation matrices.
#pragma once

#include "vm/vm.h"

void FreeGraphicsLibrary(VmState *state);
void FreeScaleTables();
void FreeGfxCache();
void InitRotationTransforms();

struct DisplayObject;
// 1 when an asynchronous draw was started on the display.
int IsDisplayAsyncDrawn(DisplayObject *display);
// Cancels and frees every asynchronous draw.
void FreeAllAsyncDraws(VmState *state);
