// Least stand-ins for the gfx services that start-up and shutdown call (gfx.h) until the
// gfx subsystem is built.
#include "gfx/gfx.h"

// Stand for the graphics library's Free function, the scaling tables, the image cache and the
// rotation matrices of gfx: none exist yet.
void FreeGraphicsLibrary(VmState *) {}
void FreeScaleTables() {}
void FreeGfxCache() {}
void InitRotationTransforms() {}
