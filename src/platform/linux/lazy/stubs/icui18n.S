// Trampolines of ICU's i18n library, opened on the first call of any of them.
#include <unicode/uvernum.h>

#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN icui18n, VxLazyIcuI18n
#define VX_LAZY(name) VX_LAZY_STUB icui18n, name;
#include "platform/linux/lazy/icui18n_symbols.inc"
VX_LAZY_END icui18n
