// Least stand-ins for the io libraries (io.h): the serial and icon libraries until
// they are built, and the dos commands whose engines are still to come.
#include "io/io.h"

#include "io/dos/dos_commands.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "platform/os.h"

// Stands for the icon library's Free function: it owns nothing yet.
void FreeIconLibrary(VmState *) {}

// Stands for the icon library's application icon file: none is loaded yet.
ErrorCode LoadAppIconFile(AppletRecord *, CmdLineRecord *)
{
    return 0;
}

// Stands for the icon library's list of program icons: nothing to build yet.
ErrorCode BuildAppIconList(int)
{
    return 0;
}

void FreeAppIconBuffers() {}

// The dos library's commands whose engines are not built yet (copying, moving and deleting,
// running programs): each answers 1001 until its engine lands.
namespace dos
{

// Stands for DeleteFile of the copy, move and delete engine.
int DeleteFile(VmState *)
{
    return ERR_UNIMPLCMD;
}

// Stands for Execute of the program runner.
int Execute(VmState *)
{
    return ERR_UNIMPLCMD;
}

// Stands for Run of the program runner.
int Run(VmState *)
{
    return ERR_UNIMPLCMD;
}

// Stands for CopyFile of the copy, move and delete engine.
int CopyFile(VmState *)
{
    return ERR_UNIMPLCMD;
}

// Stands for MoveFile of the copy, move and delete engine.
int MoveFile(VmState *)
{
    return ERR_UNIMPLCMD;
}

} // namespace dos
