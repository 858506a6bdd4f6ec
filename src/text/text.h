// The text subsystem as start-up and shutdown call it: the font engine and the text, draw
// and vector libraries.
#pragma once

#include "vm/vm.h"

ErrorCode InitFontEngine();
void FreeDrawBuffers(VmState *state);
void FreeVectorLibrary(VmState *state);
void FreeTextLibrary(VmState *state);
