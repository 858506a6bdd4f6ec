// The math library: arithmetic, rounding, trigonometry, logarithms, 32-bit bit operations,
// random numbers and the constant PI. Numbers are script doubles; the bit commands work on
// 32-bit integers.
#pragma once

#include "vm/auxlib.h"

// The 50 commands, ended by a null name.
extern const CommandTableEntry MathCommands[];

// The library's entry in the library registry: the commands as global commands, recorded
// under "math"; the constant PI; both pseudo-random generators seeded with the time. Always 0.
ErrorCode InitMathLibrary(VmState *state);
