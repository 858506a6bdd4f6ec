// Trampolines of libswresample, opened on the first call of any of them.
#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN swresample, VxLazySwresample
#define VX_LAZY(name) VX_LAZY_STUB swresample, name;
#include "platform/linux/lazy/swresample_symbols.inc"
VX_LAZY_END swresample
