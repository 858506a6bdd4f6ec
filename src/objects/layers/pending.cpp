// Least stand-ins for the layer library's services (see layers.h); each goes when the layer
// library lands.
#include "objects/layers/layers.h"

#include "kernel/error_codes.h"

// Stands for the layer lookup: no display has layers enabled yet.
ErrorCode GetLayerDataList(VmState *, int, ObjectDataItem ***list)
{
    *list = nullptr;
    return ERR_NOLAYERS;
}
