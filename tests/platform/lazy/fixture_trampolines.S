// Trampolines of the test library, of a function it lacks, and of a library that is not there.
#include "platform/linux/lazy/stubs/lazy_trampolines.h"

VX_LAZY_BEGIN fixture, VxLazyFixture
VX_LAZY_STUB fixture, LazyFixtureSum
VX_LAZY_STUB fixture, LazyFixtureMix
VX_LAZY_STUB fixture, LazyFixtureFormat
VX_LAZY_STUB fixture, LazyFixtureMissing
VX_LAZY_END fixture

VX_LAZY_BEGIN absent, VxLazyAbsent
VX_LAZY_STUB absent, LazyAbsentCall
VX_LAZY_END absent
