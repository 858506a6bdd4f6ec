// String routines of the runtime that sit beside the bounded copies of strutil.h:
// percent escaping, temporary names that keep an extension, and bit scanning (no VM).
#pragma once

#include <cstddef>
#include <cstdint>

// A new MemAlloc'd copy with every "%" doubled, so that the text prints literally; nullptr
// when the text is empty, holds no "%", or memory runs out. Free it with MemFree.
char *EscapePercent(const char *text);

// Creates a new unique temporary file whose name ends in the extension of `name` (of the
// embedded name of a ":::chunk" name), created exclusively under that final name, and stores
// its path in buffer. Returns 1 when the name has the extension; 0 when `name` has none or
// the result would not fit (the buffer then names a plain temporary file) or when no
// temporary file could be made (the buffer is then empty). Only the extension of the name's
// file part counts, so the result always stays inside the temporary folder.
int MakeTempFileNameFor(char *buffer, size_t size, const char *name);

// Index (0 to 31) of the lowest set bit, -1 for 0.
int LowestSetBit(uint32_t word);
