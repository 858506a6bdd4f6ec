// The look-up of "#NAME" constant references, declared apart from the argument helpers so that
// engines (which never include the VM or kernel/args/) can call it with the state they hold.
#pragma once

#include "common/error_code.h"

struct VmState;

// A "#NAME" constant reference at the start of text: 0 with *consumed = name length + 1 and
// the constant's string (*string) or number (*number, *string = nullptr); 1055 without the
// "#", 1018 for a bad name, 1042 for a name no constant bears. Names are cut after 64
// characters. Raises nothing.
ErrorCode ParseConstantRef(VmState *state, const char *text, int *consumed, const char **string,
                           double *number);
