// Layers named by script arguments: an index or a name of the current picture's layers, and
// the object data of the layer an argument names.
#include "objects/layer/layer_buttons.h"

#include "objects/layer/layer_engine.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "kernel/errors/error_slots.h"
#include "objects/image_objects.h"
#include "vm/api.h"

int GetLayerIndexArg(VmState *state, int n, BGPicRecord *bgpic)
{
    const int type = lua_type(state, n);
    // NaN gives 0 and the infinities the ends of the range: indexes no layer has, which the
    // callers answer with the range error as for one beyond the last.
    if (type == VM_TNUMBER) return DoubleToIntSaturated(lua_tonumber(state, n));
    if (type == VM_TSTRING) {
        const char *name = VmToString(state, n);
        const int index = bgpic ? FindLayerIndexByName(bgpic, name) : 0;
        if (!index) {
            SetErrorString(name);
            VmRaiseError(state, ERR_FINDLAYER);
        }
        return index;
    }
    SetErrorNumber(n);
    VmRaiseError(state, ERR_STRORNUM);
    return 0;
}

ErrorCode GetLayerArgOfBGPic(VmState *state, int n, BGPicRecord *bgpic, vxLayer **out)
{
    *out = nullptr;
    *out = GetLayerByIndex(bgpic, GetLayerIndexArg(state, n, bgpic));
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
