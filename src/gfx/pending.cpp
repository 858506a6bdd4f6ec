// Least stand-ins for the parts of gfx that are not built yet: the graphics library's Free
// function and image cache that start-up and shutdown call (gfx.h). Each goes when its real
// definition lands.
#include "gfx/gfx.h"

// Stand for the graphics library's Free function and the image cache: none exist yet.
void FreeGraphicsLibrary(VmState *) {}
void FreeGfxCache() {}
