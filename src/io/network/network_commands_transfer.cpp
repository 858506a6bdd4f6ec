// DownloadFile and UploadFile: options read from the script, the URL transfer engine run,
// results pushed.
#include "io/network/network_commands.h"

#include "kernel/errors/error_codes.h"

int DownloadFileCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}

int UploadFileCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}
