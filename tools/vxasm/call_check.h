// The check behind vxasm's warning on values kept above a call: a call at rA runs its callee
// (or a command) on the registers from rA+1 up, so whatever they held is gone afterwards.
#pragma once

#include "vxasm/chunk.h"

#include <string>
#include <vector>

namespace vxasm
{

struct RegisterAfterCall {
    int pc;      // the instruction that reads the register
    int reg;     // the register read
    int call_pc; // a call on some path to pc that overwrote it
    int base;    // that call's register A
};

// Reads of a register that some call may have overwritten since it was last written, in
// pc order (one per instruction and register). Only the function itself is looked at.
std::vector<RegisterAfterCall> FindReadsAfterCalls(const Function &function);

} // namespace vxasm
