// Temporary files whose names keep the extension of the file they stand in for, so that a
// reader that goes by the extension still knows the format.
#pragma once

#include <cstddef>

// Creates a new unique temporary file whose name ends in the extension of `name` (of the
// embedded name of a ":::chunk" name), created exclusively under that final name, and stores
// its path in buffer. Returns 1 when the name has the extension; 0 when `name` has none or
// the result would not fit (the buffer then names a plain temporary file) or when no
// temporary file could be made (the buffer is then empty). Only the extension of the name's
// file part counts, so the result always stays inside the temporary folder.
int MakeTempFileNameFor(char *buffer, size_t size, const char *name);
