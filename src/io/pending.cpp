// Least stand-ins for the io libraries (io.h): the icon library until it is built.
#include "io/io.h"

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
