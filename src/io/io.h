// The io libraries (dos, arexx, icon) as the rest of the runtime calls them.
#pragma once

#include "kernel/registry/object_id.h"
#include "kernel/vfs/compress.h"
#include "platform/environment.h"
#include "vm/vm.h"

#include <cstddef>
#include <cstdint>

struct AppletRecord;
struct CmdLineRecord;
struct VfsFile;

// ---- dos, arexx -----------------------------------------------------------------------------

// Creates the "FILE*" and "DIR*" metatables, registers the 76 commands (globals and "dos"),
// the 41 constants and the two object lists. 0.
ErrorCode InitDosLibrary(VmState *state);
// Closes every file handle, deletes the temporary files, frees every directory handle.
void FreeDosLibrary(VmState *state);
// Unlinks a program record of Run once its RunFinished event was delivered, stops its
// program thread and frees it with its user-data reference.
void FreeRunningProgram(VmState *state, struct OsProgramRun *run);
// The registry reference of the user data that Run was given for the program, -1 when none.
int RunningProgramUserData(struct OsProgramRun *run);
// The three commands of the arexx library, which this platform does not support.
ErrorCode InitArexxLibrary(VmState *state);

// The open file of the script's file handle id: 1142 for reading from a write-only handle,
// 1141 for writing to a read-only one; 1041 or 1179 (number as "%d") when there is none.
ErrorCode FindFileHandleFile(ObjectId id, int forWriting, VfsFile **file);
// Raw bytes by the library's I/O mode: 0, or 1009 (reading) or 1005 (writing) when fewer
// bytes moved.
ErrorCode TransferFileBytes(VfsFile *file, void *bytes, size_t count, int forWriting);

// ---- icon --------------------------------------------------------------------------------------

// Start-up: the icon files of the command line take their slots, then the applet's icon file
// (when it declares one) fills every slot; its error ends the start-up.
ErrorCode LoadAppIconFile(AppletRecord *applet, CmdLineRecord *cmdline);
// Start-up: the application icon list from the slots' files and pixels; 0, the loaders'
// error, 1387 for an image of the wrong size, 1000.
ErrorCode BuildAppIconList(int flags);
void FreeAppIconBuffers();
// Frees every icon object, the application icon list and the slots.
void FreeIconLibrary(VmState *state);
