// Trampolines of SDL2, opened on the first call of any of them.
#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN sdl2, VxLazySdl2
#define VX_LAZY(name) VX_LAZY_STUB sdl2, name;
#include "platform/linux/lazy/sdl2_symbols.inc"
VX_LAZY_END sdl2
