// Trampolines of fontconfig, opened on the first call of any of them.
#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN fontconfig, VxLazyFontconfig
#define VX_LAZY(name) VX_LAZY_STUB fontconfig, name;
#include "platform/linux/lazy/fontconfig_symbols.inc"
VX_LAZY_END fontconfig
