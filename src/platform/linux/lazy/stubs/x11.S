// Trampolines of Xlib, opened on the first call of any of them.
#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN x11, VxLazyX11
#define VX_LAZY(name) VX_LAZY_STUB x11, name;
#include "platform/linux/lazy/x11_symbols.inc"
VX_LAZY_END x11
