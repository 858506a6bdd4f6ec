// Least stand-ins for what the layer engine calls in libraries not built yet: sprites, the output selection,
// the filter-list parser and the image-object renderer.
#include "objects/bgpic.h"
#include "objects/brush.h"
#include "objects/dirty_rects.h"
#include "objects/display_scaling.h"
#include "objects/image_objects.h"
#include "objects/layer_buttons.h"
#include "objects/layer_filters.h"
#include "objects/layer_repaint.h"
#include "objects/output_selection.h"
#include "objects/layer_content.h"
#include "objects/layer_records.h"

#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/transform/transform.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/objects.h"
#include "kernel/startup/player_records.h"
#include "platform/os.h"
#include "plugins/loaded_image.h"
#include "vm/api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Stand for the sprite and layers libraries' Free functions: they own nothing yet.
void FreeAllSprites(VmState *) {}
void FreeLayersLibrary(VmState *) {}

// Stands for the filter-list parser: no filters are ever given.
ErrorCode ParseFilterList(VmState *, int, FilterList *, int *found)
{
    if (found) *found = 0;
    return 0;
}

ErrorCode EndSelectOutput(VmState *, int)
{
    if (DisplayObject *display = CurrentDisplay) {
        display->outputType = OUTPUT_DISPLAY;
        display->outputBitMap = display->outputMask = display->outputAlpha = nullptr;
        display->doubleBufferSuspended = 0;
    }
    return 0;
}

// ---- Output state ----------------------------------------------------------

// Stands for the output selection's save: only the display itself is ever an output yet.
void SaveOutputState(DisplayObject *display, OutputSaveArea *area)
{
    if (area)
        *area = OutputSaveArea{display->outputBitMap, display->outputMask, display->outputAlpha,
                               display->outputType, display->outputIsVideoBitMap};
    display->outputBitMap = display->outputMask = display->outputAlpha = nullptr;
    display->outputType = 21;
    display->outputIsVideoBitMap = 0;
}

// Stands for the output selection's restore: the saved fields come back.
void RestoreOutputState(DisplayObject *display, const OutputSaveArea *area)
{
    display->outputBitMap = area->bitmap, display->outputMask = area->mask,
    display->outputAlpha = area->alpha;
    display->outputType = area->type;
    display->outputIsVideoBitMap = area->video;
}

// ---- Sprites around opening and closing displays ---------------------------------------------

// Stands for the sprite library: nothing loaded before a display waits for bitmaps.
ErrorCode CreatePendingSpriteBitmaps(VmState *)
{
    return 0;
}

// ---- The picture services of display size changes (display_scaling.h) ---------------------

// Stands for the sprite library's on-screen list: no sprite or video is on screen.
void ClearOnScreenList(VmState *, BGPicRecord *) {}

// Stands for the layer switch: the display only marks its layers on.
ErrorCode EnableDisplayLayers(VmState *, DisplayObject *display)
{
    if (display) display->layersOn = 1;
    return 0;
}

// Stands for the end of an output selection: drawing goes to the display again.
ErrorCode EndSelectOutput(VmState *, DisplayObject *display)
{
    if (!display) return 0;
    display->outputBitMap = display->outputMask = display->outputAlpha = nullptr;
    display->outputType = 21;
    return 0;
}

// Stands for the brush drawing into a picture: the picture keeps its fill.
ErrorCode DrawBrushIntoBGPic(VmState *, void *, void *, int, int)
{
    return 0;
}

// ---- Clip regions, pointers and asynchronous draws ----------------------------------------------

// Stands for the on-screen nodes: no picture shows a clip region through layers yet.
void ClearOnScreenClipRegion(VmState *, void *) {}
// Stands for the sprite library: no sprite exists yet.
ErrorCode GetSprite(VmState *, const ObjectId &id, SpriteRecord **out, int)
{
    *out = nullptr;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDSPRITE;
}
// Stands for the sprite library: no sprite has frames.
int GetSpriteFrameCount(SpriteRecord *)
{
    return 0;
}
// Stands for the sprite library: no sprite has planes.
void GetSpriteFrame(SpriteRecord *, int, BitMap **bitmap, BitMap **mask, BitMap **alpha, int *width,
                    int *height)
{
    *bitmap = *mask = *alpha = nullptr;
    *width = *height = 0;
}

// ---- The image-object renderer -----------------------------------------------------------------

// Stands for the image-object renderer: the layer roads the layer engine takes (rebuilding a
// layer, adding or replacing an image layer while layers are on); nothing is blitted.
ErrorCode DisplayImageObject(VmState *state, vxLayer *rebuildLayer, int position, DirtyRect *area, int kind,
                             ObjectId id, BitMap *bitmap, int, int sx, int sy, int x, int y, int width,
                             int height, int, int, TransformTags *tags, LayerTags *layerTags, BitMap **,
                             int *copiedOut, vxLayer **layerOut, int flags)
{
    if (copiedOut) *copiedOut = 0;
    if (flags & DISPLAYIMAGE_REBUILD) return RebuildImageLayerContent(state, rebuildLayer, area, tags);
    BitMap *own = kind == OBJ_VIDEO ? bitmap : nullptr;
    if (!CurrentDisplay || !CurrentDisplay->layersOn) {
        DisposeBitMap(own);
        return 0;
    }
    TransformTags transform{};
    ResetTransformTags(&transform);
    if (tags) transform = *tags;
    if (tags && (flags & DISPLAYIMAGE_REPLACE)) ComputeTransformMatrix(&transform, width, height);
    const int at = (flags & DISPLAYIMAGE_REPLACE) ? position : -1;
    const int addFlags =
        (flags & (ADDLAYER_HIDDEN | ADDLAYER_REPLACE | ADDLAYER_KEEP_POSITIONS | ADDLAYER_KEEP_FILTERS)) |
        ADDLAYER_BUILD_DISPLAY;
    return AddImageLayer(state, kind, &id, sx, sy, x, y, width, height, &transform, layerTags, own, nullptr,
                         nullptr, at, addFlags, layerOut);
}

// ---- The selected output (GetAttribute) ------------------------------------------------------

// Stands for the selection commands: nothing is ever selected.
ObjectId SelectedOutputObject(const DisplayObject *)
{
    return ObjectId{-1, nullptr};
}
