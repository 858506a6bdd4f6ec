// The graphics library's set-up and shared state: the fallback display that blits address
// when no display exists, and the object lists of clip regions, asynchronous draws and
// pointer images.
#pragma once

#include "common/error_code.h"

struct DisplayObject;
struct ObjectHeader;
struct VmState;

// A zeroed display whose output is a brush (3); exists while the library is open.
extern DisplayObject *FallbackDisplay;

// The library's object lists (new objects are appended at the end).
extern ObjectHeader *ClipRegionList;
extern ObjectHeader *AsyncDrawList;
extern ObjectHeader *PointerImageList;

// Allocates the fallback display, resets the draw-tag defaults and registers the commands,
// the constants and the object lists: 0 or 1000.
ErrorCode InitGraphicsLibrary(VmState *state);
