// String routines of the runtime that sit beside the bounded copies of strutil.h:
// percent escaping and bit scanning (no VM).
#pragma once

#include <cstdint>

// A new MemAlloc'd copy with every "%" doubled, so that the text prints literally; nullptr
// when the text is empty, holds no "%", or memory runs out. Free it with MemFree.
char *EscapePercent(const char *text);

// Index (0 to 31) of the lowest set bit, -1 for 0.
int LowestSetBit(uint32_t word);
