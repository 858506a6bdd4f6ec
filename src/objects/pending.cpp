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

// ---- The layer commands (layer_commands.h) -------------------------------------------------------
#include "objects/layer_commands.h"
#include "objects/layer_style.h"
#include "objects/sprites.h"

// Stand for the library's rectangle array: none yet, so callers repaint at once.
DirtyRectArray *LayerRefreshArray(VmState *)
{
    return nullptr;
}
ErrorCode InitLayerRefreshRects()
{
    return 0;
}
void FreeLayerRefreshRects() {}
ErrorCode SwapLayerRecords(VmState *, int, int)
{
    return ERR_WRONGUSAGE;
}
bool MoveLayerToPosition(vxLayer *, int)
{
    return false;
}
int BoxesOverlap(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2)
{
    return x1 < x2 + w2 && x2 < x1 + w1 && y1 < y2 + h2 && y2 < y1 + h1;
}
// Stands for the pixel test: boxes only.
int MaskCollision(const CollisionImage &a, const CollisionImage &b)
{
    return BoxesOverlap(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height);
}
ErrorCode PrepareLayerForDrawing(VmState *, vxLayer *, int, BitMap **, BitMap **, BitMap **, int *, int *)
{
    return ERR_WRONGUSAGE;
}
void GetLayerSourceMaskSlots(vxLayer *, int, BitMap ***maskSlot, BitMap ***alphaSlot)
{
    *maskSlot = *alphaSlot = nullptr;
}

// ---- The layer style setter (layer_style.h) ------------------------------------------------------

ErrorCode SetLayerStyleCore(VmState *, int, int)
{
    return ERR_WRONGUSAGE;
}
void CopyLayerStyle(vxLayer *to, const vxLayer *from)
{
    to->transparency = from->transparency;
    to->hidden = from->hidden;
    to->shadow = from->shadow;
    to->shadowFade = from->shadowFade;
    to->border = from->border;
    to->borderFade = from->borderFade;
    to->geometryFilters = from->geometryFilters;
    to->filters = from->filters;
}
void ResetLayerShadowCache(vxLayer *layer, vxLayer *)
{
    FreeLayerShadowCache(layer);
}

// ---- Sprites (sprites.h) --------------------------------------------------------------------------

ErrorCode NewSpriteRecord(ObjectId, int, int, LoadedImage *, uint32_t **, BitMap **, BitMap **, BitMap **,
                          int, uint32_t, SpriteRecord **, SpriteRecord **out)
{
    *out = nullptr;
    return ERR_MEM;
}
ErrorCode FindOnScreenSprite(VmState *, const ObjectId &id, OnScreenNode **node, int *index)
{
    *node = nullptr;
    *index = -1;
    if (id.handle) return ERR_SPRITEONSCREEN2;
    SetErrorNumber(id.id);
    return ERR_SPRITEONSCREEN;
}
ErrorCode DisplaySpriteCore(VmState *, SpriteRecord *, int, int, int)
{
    return ERR_WRONGUSAGE;
}
int CountOnScreenSprites(const BGPicRecord *)
{
    return 0;
}

// Stand for the layer files not built yet: no commands, nothing to free.
void RegisterLayerStyleCommands(VmState *) {}
void RegisterLayerMoveCommands(VmState *) {}
void FreeLayerStyleScratch() {}
void FreeAllMoveLists(VmState *) {}
