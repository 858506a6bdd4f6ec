// The hand-over of a decoded video frame to the layer that shows the video: the frame becomes
// a new layer in the old one's place, with the old one's style and name.
#include "objects/layer/layer_repaint.h"

#include "objects/layer/layer_engine.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "display/double_buffer/double_buffer.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/registry/object_types.h"
#include "media/video/video_display.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_content.h"

#include <cstring>

namespace
{

// What the new layer takes over from the one it replaces.
struct LayerStyle {
    int32_t transparency, hidden;
    ShadowTags shadow;
    int32_t shadowFade;
    BorderTags border;
    int32_t borderFade;
    FilterList filters;
    int32_t geometryFilters;
    char name[256]; // a name is at most 255 characters: all of it is kept
    bool named;
};

LayerStyle StyleOf(const vxLayer *layer)
{
    LayerStyle style{};
    style.transparency = layer->transparency;
    style.hidden = layer->hidden;
    style.shadow = layer->shadow;
    style.shadowFade = layer->shadowFade;
    style.border = layer->border;
    style.borderFade = layer->borderFade;
    style.filters = layer->filters;
    style.geometryFilters = layer->geometryFilters;
    if (layer->name) {
        std::strncpy(style.name, layer->name, sizeof style.name - 1);
        style.named = true;
    }
    return style;
}

ErrorCode TakeStyle(vxLayer *layer, const LayerStyle &style)
{
    layer->transparency = style.transparency;
    layer->hidden = style.hidden;
    layer->shadow = style.shadow;
    layer->shadowFade = style.shadowFade;
    layer->border = style.border;
    layer->borderFade = style.borderFade;
    layer->filters = style.filters;
    layer->geometryFilters = style.geometryFilters;
    if (!style.named) return 0;
    const size_t length = std::strlen(style.name);
    auto *name = static_cast<char *>(MemAlloc(length + 1, 0));
    if (!name) return ERR_MEM;
    std::memcpy(name, style.name, length + 1);
    MemFree(layer->name);
    layer->name = name;
    return 0;
}

// The picture of the layer when it is still in a list and shows the video (a freed record's
// address may hold another layer by now), else none.
BGPicRecord *ShowsVideo(vxLayer *layer, void *video)
{
    BGPicRecord *bgpic = layer ? FindBGPicOfLayer(layer) : nullptr;
    if (!bgpic || layer->kind != OBJ_VIDEO || !IsVideoLayerSource(video, layer->source)) return nullptr;
    return bgpic;
}

vxLayer *LayerShowingVideo(void *video, BGPicRecord **bgpic)
{
    vxLayer *layer = nullptr;
    if (!video) return nullptr;
    for (const ObjectId &id : {VideoObjectId(video), ObjectId{0, video}})
        if (FindLayerShowingObject(OBJ_VIDEO, id, nullptr, bgpic, &layer) && layer) return layer;
    return nullptr;
}

} // namespace

ErrorCode ApplyVideoFrameToLayer(VmState *state, DisplayObject *display, PendingVideoFrame *frame,
                                 BitMap *bitmap)
{
    // The layer that the engine names, or (when that one went or was replaced meanwhile) the
    // one that shows the video now; none drops the frame.
    vxLayer *layer = frame->layer ? static_cast<vxLayer *>(frame->layer->load()) : nullptr;
    BGPicRecord *bgpic = ShowsVideo(layer, frame->video);
    if (!bgpic) layer = LayerShowingVideo(frame->video, &bgpic);
    if (!layer) {
        DisposeBitMap(bitmap);
        return 0;
    }
    DisplayObject *savedDisplay = CurrentDisplay;
    BGPicRecord *savedPicture = CurrentPicture();
    OutputSaveArea savedOutput{};
    SaveOutputState(display, &savedOutput);
    const int32_t savedLayers = display->layersOn;
    display->layersOn = 1;
    CurrentDisplay = display;
    SetCurrentBGPic(bgpic);

    const LayerStyle style = StyleOf(layer);
    const TransformTags transform = layer->transform;
    const int position = GetLayerIndex(bgpic, layer);
    vxLayer *below = layer->prev;
    int flags = ADDLAYER_REPLACE | ADDLAYER_KEEP_POSITIONS | ADDLAYER_KEEP_FILTERS;
    if (layer->hidden) flags |= ADDLAYER_HIDDEN;
    // The frame goes to the new layer, or is freed when it cannot be made.
    ErrorCode code =
        ReRenderLayerContent(state, layer, position, bitmap, layer->base, nullptr, &transform, flags);
    if (!code) {
        vxLayer *made = below ? below->next : FirstLayer(bgpic);
        code = made ? TakeStyle(made, style) : ERR_MEM;
        if (made && !code) {
            // A transition paints the new picture itself, column by column; the frame shows
            // where the wipe reaches it.
            if (display->bgpic == bgpic && !TransitionRunning) RefreshLayer(state, made, 1);
            if (frame->layer) frame->layer->store(made);
        }
    }

    RestoreOutputState(display, &savedOutput);
    display->layersOn = savedLayers;
    CurrentDisplay = savedDisplay;
    SetCurrentBGPic(savedPicture);
    return code;
}
