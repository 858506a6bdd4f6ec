// Layers named by script arguments: an index or a name of the current picture's layers, and
// the object data of the layer an argument names.
#include "objects/layer_buttons.h"

#include "objects/layer/layer_engine.h"

#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "objects/image_objects.h"
#include "vm/api.h"

ErrorCode GetLayerArgOfBGPic(VmState *state, int n, BGPicRecord *bgpic, vxLayer **out)
{
    *out = nullptr;
    int index = 0;
    const int type = lua_type(state, n);
    if (type == VM_TNUMBER) {
        index = static_cast<int>(lua_tonumber(state, n));
    } else if (type == VM_TSTRING) {
        const char *name = VmToString(state, n);
        index = FindLayerIndexByName(bgpic, name);
        if (!index) {
            SetErrorString(name);
            VmRaiseError(state, ERR_FINDLAYER);
        }
    } else {
        SetErrorNumber(n);
        VmRaiseError(state, ERR_STRORNUM);
    }
    *out = GetLayerByIndex(bgpic, index);
    return *out ? 0 : ERR_LAYERRANGE;
}

ErrorCode GetLayerDataList(VmState *state, int index, ObjectDataItem ***list)
{
    *list = nullptr;
    if (!CurrentDisplay || !CurrentDisplay->layersOn) return ERR_NOLAYERS;
    vxLayer *layer = nullptr;
    if (ErrorCode code = GetLayerArgOfBGPic(state, index, CurrentPicture(), &layer)) return code;
    *list = &layer->objectData;
    return 0;
}
