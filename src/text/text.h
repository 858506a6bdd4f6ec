// The text subsystem as start-up and shutdown call it: the font engine and the text, draw
// and vector libraries. Until the subsystem is built its stand-ins sit in pending.cpp.
#pragma once

#include "vm/vm.h"

ErrorCode InitFontEngine();
void FreeDrawBuffers(VmState *state);
void FreeVectorLibrary(VmState *state);
void FreeTextLibrary(VmState *state);
