// Least stand-ins for the services of pending_args.h whose subsystems are not built yet.
// They are weak so that the real service replaces each one as soon as it is linked in.
#include "kernel/pending_args.h"

#define VX_PENDING __attribute__((weak))

// Stands for the display library: no display is open yet.
VX_PENDING BGPicRecord *CurrentBGPic()
{
    return nullptr;
}

// Stands for the layer engine: no picture has layers yet.
VX_PENDING int FindLayerIndexByName(BGPicRecord *bgpic, const char *name)
{
    (void)bgpic;
    (void)name;
    return 0;
}
