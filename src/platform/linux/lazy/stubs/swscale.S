// Trampolines of libswscale, opened on the first call of any of them.
#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN swscale, VxLazySwscale
#define VX_LAZY(name) VX_LAZY_STUB swscale, name;
#include "platform/linux/lazy/swscale_symbols.inc"
VX_LAZY_END swscale
