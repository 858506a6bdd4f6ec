// Trampolines of SDL2_image, opened on the first call of any of them.
#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN sdl2_image, VxLazySdl2Image
#define VX_LAZY(name) VX_LAZY_STUB sdl2_image, name;
#include "platform/linux/lazy/sdl2_image_symbols.inc"
VX_LAZY_END sdl2_image
