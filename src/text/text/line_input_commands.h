// The text library's line input command: InKeyStr reads one edited line at the text cursor.
#pragma once

#include "vm/auxlib.h"

// InKeyStr(type [, maximum length [, password flag [, cursor flag]]]): one string.
int InKeyStrCommand(VmState *state);
