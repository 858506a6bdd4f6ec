// Trampolines of ICU's common library, opened on the first call of any of them.
#include <unicode/uvernum.h>

#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN icuuc, VxLazyIcuUc
#define VX_LAZY(name) VX_LAZY_STUB icuuc, name;
#include "platform/linux/lazy/icuuc_symbols.inc"
VX_LAZY_END icuuc
