// Least stand-ins for the graphics commands and functions that the other helpers build;
// each goes when its real definition lands.
#include "gfx/graphics/cross_b.h"
#include "gfx/graphics/graphics_commands.h"
#include "kernel/errors/error_codes.h"

// Stand for the image query, attributes and snapshots (helper C): not built yet.
int IsPictureCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}
int GetAttributeCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}
int SaveSnapshotCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}

// Stand for the pointer commands (helper D): not built yet.
int MovePointerCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}
int ShowPointerCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}
int HidePointerCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}
int CreatePointerCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}
int SetPointerCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}
int FreePointerCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}

// Stand for the clip-region commands (helper D): not built yet.
int CreateClipRegionCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}
int SetClipRegionCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}
int FreeClipRegionCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}

// Stand for the asynchronous-draw commands (helper D): not built yet.
int AsyncDrawFrameCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}
int CancelAsyncDrawCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}
int FinishAsyncDrawCommand(VmState *)
{
    return ERR_UNIMPLCMD;
}

// Stand for helper D's object frees: no clip region or pointer image is ever made yet.
ErrorCode FreeClipRegionObject(VmState *, ObjectId, int)
{
    return 0;
}
ErrorCode FreePointerImage(VmState *, ObjectId, int)
{
    return 0;
}

// Stands for helper D's clip-region record: none exists yet, so its box is empty.
void GetClipRegionBox(const ClipRegion *, int *x, int *y, int *width, int *height)
{
    *x = *y = *width = *height = 0;
}
