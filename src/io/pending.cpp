// Least stand-ins for the io libraries (io.h): the network, serial and icon libraries until
// they are built.
#include "io/io.h"

#include "io/dos/dos_commands.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "platform/os.h"

// Stand for the io libraries' Free functions: they own nothing yet.
void FreeNetworkLibrary(VmState *) {}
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
