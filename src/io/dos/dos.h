// The dos library and the arexx library as the rest of the runtime sees them: their
// set-up and shutdown, and the file-handle services that the memory-block commands use.
#pragma once

#include "kernel/object_id.h"
#include "vm/vm.h"

#include <cstddef>

struct VfsFile;

// Creates the "FILE*" and "DIR*" metatables, registers the 76 commands (globals and "dos"),
// the 41 constants and the two object lists. 0.
ErrorCode InitDosLibrary(VmState *state);
// Closes every file handle, deletes the temporary files, frees every directory handle.
void FreeDosLibrary(VmState *state);
// The three commands of the arexx library, which this platform does not support.
ErrorCode InitArexxLibrary(VmState *state);

// The open file of the script's file handle id: 1142 for reading from a write-only handle,
// 1141 for writing to a read-only one; 1041 or 1179 (number as "%d") when there is none.
ErrorCode FindFileHandleFile(ObjectId id, int forWriting, VfsFile **file);
// Raw bytes by the library's I/O mode: 0, or 1009 (reading) or 1005 (writing) when fewer
// bytes moved.
ErrorCode TransferFileBytes(VfsFile *file, void *bytes, size_t count, int forWriting);
