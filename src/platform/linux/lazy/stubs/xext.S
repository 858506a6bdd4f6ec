// Trampolines of the X shape extension, opened on the first call of any of them.
#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN xext, VxLazyXext
#define VX_LAZY(name) VX_LAZY_STUB xext, name;
#include "platform/linux/lazy/xext_symbols.inc"
VX_LAZY_END xext
