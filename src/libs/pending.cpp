// Least stand-ins for services of subsystems that are not built yet (see pending.h). They
// are weak so that the real service replaces each one as soon as it is linked in.
#include "libs/pending.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "platform/os.h"

#define VX_PENDING __attribute__((weak))

// Stands for the event library's DelayWithEvents: a plain sleep, no window to keep alive.
VX_PENDING ErrorCode DelayWithEvents(VmState *, int milliseconds)
{
    OsDelay(milliseconds);
    return 0;
}

// Stands for the event library's start moment: 0 until it exists, so time stamps count from 1970.
VX_PENDING double TimestampBase = 0;

// Stands for the layer library's FreeOrphanObjects: there are no image objects yet.
VX_PENDING void FreeOrphanObjects(VmState *, int) {}

// Stands for the dos library's file handles: none exist yet, so every number names none.
VX_PENDING ErrorCode FindFileHandleFile(ObjectId id, int, VfsFile **file)
{
    *file = nullptr;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDFILE;
}

// Stands for the dos library's raw transfers in its default, buffered I/O mode.
VX_PENDING ErrorCode TransferFileBytes(VfsFile *file, void *bytes, size_t count, int forWriting)
{
    if (forWriting) return VfsWrite(file, bytes, count) == count ? 0 : ERR_WRITE;
    return VfsRead(file, bytes, count) == count ? 0 : ERR_READ;
}
