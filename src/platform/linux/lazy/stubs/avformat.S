// Trampolines of libavformat, opened on the first call of any of them.
#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN avformat, VxLazyAvformat
#define VX_LAZY(name) VX_LAZY_STUB avformat, name;
#include "platform/linux/lazy/avformat_symbols.inc"
VX_LAZY_END avformat
