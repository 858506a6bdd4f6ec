// Where and why the loader refused a chunk: the tools that write chunks and the player's
// message name the function, the instruction or the byte, and the rule or the fault.
#pragma once

#include "vm/vm.h"

// Nested function records deeper than this are refused by the loader.
constexpr int kVmMaxChunkNesting = 200;

struct VmVerifyReport {
    // The rule the function or instruction breaks; nullptr when the chunk loaded or was
    // refused for something else than its code.
    const char *rule;
    // The instruction, -1 for the function as a whole.
    int pc;
    // The function: the main function when depth is 0, else path[0] is the index of a nested
    // function of the main function, path[1] one of that function's, and so on.
    int depth;
    int path[kVmMaxChunkNesting + 1];
    // The instruction's opcode and line (-1 each without the instruction or its line info);
    // the function's first line and its source name (cut to fit).
    int opcode;
    int line;
    int lineDefined;
    char source[256];
    // A chunk refused while it was read rather than verified: what was wrong ("" otherwise),
    // the byte of the chunk where the faulty field starts, and whether that field lies in
    // the header (no function is read yet then).
    char fault[160];
    long long offset;
    bool inHeader;
};

// VmLoadBuffer, filling the report.
ErrorCode VmLoadBufferReport(VmState *state, const void *bytes, size_t size, const char *chunkName,
                             VmVerifyReport *report);
