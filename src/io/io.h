// The io libraries (dos, network, serial, icon) as the rest of the runtime calls them. Until
// each is built its stand-ins sit in pending.cpp.
#pragma once

#include "kernel/registry/object_id.h"
#include "vm/vm.h"

#include <cstddef>
#include <cstdint>

struct AppletRecord;
struct CmdLineRecord;
struct VfsFile;

// ---- dos ---------------------------------------------------------------------------------------

// Inflates a compressed container (magic, four more bytes, a zlib stream) from the source
// (by name, or open and positioned by start offset) into a destination file or buffer.
// outSize receives the bytes written, inputUsed the bytes of the container consumed.
ErrorCode InflateFile(const char *magic, const char *sourceName, const char *destinationName, VfsFile *source,
                      int64_t startOffset, int64_t *outSize, int64_t *inputUsed, void *buffer,
                      size_t bufferSize);
// The open file of the script's file handle id, refused with 1142 for reading from a
// write-only handle or 1141 for writing to a read-only one; 1041 or 1179 (the number as
// "%d") when there is none.
ErrorCode FindFileHandleFile(ObjectId id, int forWriting, VfsFile **file);
// The raw transfers (ReadRawBytes, WriteRawBytes) by the handle's I/O mode: 0, or 1009
// (reading) or 1005 (writing) when fewer bytes moved.
ErrorCode TransferFileBytes(VfsFile *file, void *bytes, size_t count, int forWriting);
void FreeDosLibrary(VmState *state);

// ---- network, serial ---------------------------------------------------------------------------

void FreeNetworkLibrary(VmState *state);
void FreeSerialLibrary(VmState *state);

// ---- icon --------------------------------------------------------------------------------------

ErrorCode LoadAppIconFile(AppletRecord *applet, CmdLineRecord *cmdline);
ErrorCode BuildAppIconList(int flags);
void FreeAppIconBuffers();
void FreeIconLibrary(VmState *state);
