// The layer mode of a display: switching it on and off, with the refusals that keep a
// running async draw, double buffering, an output selection or on-screen sprites sound.
#include "objects/layer/layer_operations.h"

#include "objects/layer/layer_engine.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "gfx/graphics/async_draw.h"

ErrorCode EnableDisplayLayers(VmState *, DisplayObject *display)
{
    if (!display || display->layersOn) return 0;
    if (IsDisplayAsyncDrawn(display)) return ERR_LAYERSWITCH;
    if (display->doubleBuffered || display->doubleBufferSuspended) return ERR_ENDDOUBLEBUFFER;
    if (display->outputType != OUTPUT_DISPLAY) return ERR_LAYERSON;
    if (display->bgpic && display->bgpic->onScreen) return ERR_NOSPRITES;
    display->layersOn = 1;
    return 0;
}

ErrorCode DisableDisplayLayers(VmState *state, DisplayObject *display)
{
    if (!display) return 0;
    if (IsDisplayAsyncDrawn(display)) return ERR_LAYERSWITCH;
    if (display->outputType != OUTPUT_DISPLAY) return ERR_LAYERSON;
    if (display->layerScale) return ERR_NODISLAYERS;
    // The layers stay, but nothing shows their videos any more.
    for (vxLayer *layer = FirstLayer(CurrentPicture()); layer; layer = layer->next)
        StopLayerSource(state, layer);
    display->layersOn = 0;
    return 0;
}
