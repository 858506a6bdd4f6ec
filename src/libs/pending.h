// Least stand-ins for the services of subsystems not built yet that the math, time, table
// and memory-block commands call (see pending.cpp). Each goes when its subsystem lands.
#pragma once

#include "kernel/registry/object_id.h"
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

// Stands for the dos library's FindFileHandle and its access check: the open file of the
// script's file handle id, refused with 1142 for reading from a write-only handle or 1141
// for writing to a read-only one; 1041 or 1179 (the number as "%d") when there is none.
ErrorCode FindFileHandleFile(ObjectId id, int forWriting, VfsFile **file);
// Stands for the dos library's raw transfers (ReadRawBytes, WriteRawBytes) by its I/O
// mode: 0, or 1009 (reading) or 1005 (writing) when fewer bytes moved.
ErrorCode TransferFileBytes(VfsFile *file, void *bytes, size_t count, int forWriting);
