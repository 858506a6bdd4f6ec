// Trampolines of libavutil, opened on the first call of any of them.
#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN avutil, VxLazyAvutil
#define VX_LAZY(name) VX_LAZY_STUB avutil, name;
#include "platform/linux/lazy/avutil_symbols.inc"
VX_LAZY_END avutil
