// Functions of the other displays helpers that helper A calls, until the branches meet.
#pragma once

#include "kernel/registry/object_id.h"

using ErrorCode = int;

struct DisplayObject;
struct DisplaySatellite;
struct VmState;

// ---- Owner: helper B (opening, closing and realising displays) ----
// Flags: 0x1 temporary close, 0x2 keep the screen mode, 0x4 free the backfill objects, 0x8 no fade.
ErrorCode CloseDisplayImpl(VmState *state, DisplayObject *display, DisplayObject *templateDisplay, int flags);
ErrorCode PrepareDisplayBuffers(VmState *state, DisplayObject *display);
void ApplyFullScreenScale(DisplayObject *display);

// ---- Owner: helper D (size, position, monitors and modes) ----
int CountMonitors(DisplayObject *display);
ErrorCode GetDisplayMonitor(DisplayObject *display, int *x, int *y, int *width, int *height);

// ---- Owner: helper C (adapter routing and satellites) ----
void DetachDisplaySatellite(DisplaySatellite *satellite);
