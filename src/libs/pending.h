// Least stand-ins for the services of subsystems not built yet that the math, time, table
// and memory-block commands call (see pending.cpp). Each goes when its subsystem lands.
#pragma once

#include "kernel/object_id.h"
#include "vm/vm.h"

#include <cstddef>

struct VfsFile;

// Stands for the event library's DelayWithEvents: waits the milliseconds while window
// events keep being polled; 0, or 1003 on a quit request.
ErrorCode DelayWithEvents(VmState *state, int milliseconds);

// Stands for the event library's TimestampBase: the wall-clock seconds at which it opened.
extern double TimestampBase;

// Stands for the layer library's FreeOrphanObjects: frees the detached image objects of
// the kinds (1 brushes, 2 anims, 4 text objects, 8 background pictures, 16 videos) that
// no layer shows any more.
void FreeOrphanObjects(VmState *state, int kinds);
