// Trampolines of libavcodec, opened on the first call of any of them.
#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN avcodec, VxLazyAvcodec
#define VX_LAZY(name) VX_LAZY_STUB avcodec, name;
#include "platform/linux/lazy/avcodec_symbols.inc"
VX_LAZY_END avcodec
