// Least stand-ins for the system library's requester and clipboard commands, which come
// with the requester and platform-shell work; each goes when its real command lands.
#include "libs/system/system_commands.h"

#include "kernel/errors/error_codes.h"
#include "vm/api.h"

// Stands for the message requester command: no requester can be shown yet.
int SystemRequestCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}

// Stand for the requester commands: no requester can be shown yet.
int StringRequestCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int FileRequestCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int PathRequestCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int FontRequestCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int ListRequestCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int ColorRequestCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int ImageRequestCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int PermissionRequestCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
