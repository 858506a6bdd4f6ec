// Least stand-ins for the image objects and the layer engine (image_objects.h) until that
// subsystem is built.
#include "objects/image_objects.h"
#include "objects/layer_filters.h"
#include "objects/bgpic.h"

#include "gfx/bitmap/bitmap.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/objects.h"
#include "platform/os.h"

#include "kernel/errors/error_codes.h"
#include "kernel/startup/player_records.h"
#include "vm/api.h"

#include <cstdio>

// Stand for the image-object and graphics libraries' Free functions: they own nothing yet.
void FreeAllBrushes(VmState *) {}
void FreeAllBGPics(VmState *) {}
void FreeAllSprites(VmState *) {}
void FreeLayersLibrary(VmState *) {}

// Stands for the layer engine: no picture has layers yet.
int FindLayerIndexByName(BGPicRecord *bgpic, const char *name)
{
    (void)bgpic;
    (void)name;
    return 0;
}

// Stands for the layer library's FreeOrphanObjects: there are no image objects yet.
void FreeOrphanObjects(VmState *, int) {}

// Stands for the gradient writer of the picture code.
void StoreGradientFields(VmState *state, const char *prefix, const GradientSpec *spec)
{
    char key[256];
    auto setNumber = [&](const char *name, double value) {
        std::snprintf(key, sizeof key, "%s%s", prefix, name);
        lua_pushstring(state, key);
        lua_pushnumber(state, value);
        lua_settable(state, -3);
    };
    setNumber("style", spec->type);
    setNumber("startcolor", spec->startColor);
    setNumber("endcolor", spec->endColor);
    setNumber("angle", spec->angle);
    setNumber("centerx", spec->centerX);
    setNumber("centery", spec->centerY);
    setNumber("balance", spec->balance);
    setNumber("border", spec->border);
    if (spec->stopCount == 0) return;
    std::snprintf(key, sizeof key, "%scolors", prefix);
    lua_pushstring(state, key);
    lua_newtable(state);
    for (int i = 0; i < spec->stopCount && i < kMaxGradientStops; ++i) {
        lua_pushnumber(state, spec->stops[i].color);
        VmRawSetIndex(state, -2, 2 * i);
        lua_pushnumber(state, spec->stops[i].position);
        VmRawSetIndex(state, -2, 2 * i + 1);
    }
    lua_settable(state, -3);
}

// Stands for the layer lookup: no display has layers enabled yet.
ErrorCode GetLayerDataList(VmState *, int, ObjectDataItem ***list)
{
    *list = nullptr;
    return ERR_NOLAYERS;
}

// Stands for the filter-list parser: no filters are ever given.
ErrorCode ParseFilterList(VmState *, int, FilterList *, int *found)
{
    if (found) *found = 0;
    return 0;
}

// Stands for running layer filters: there are none to run.
ErrorCode ApplyLayerFilters(const FilterList *, BitMap *, BitMap **, BitMap **, int, int)
{
    return 0;
}

// Stands for the layer count: no background picture has layers yet.
int CountCurrentLayers()
{
    return 0;
}

// ---- Background pictures ----------------------------------------------------------------
// Stands for the picture registry until the picture library is built: pictures are kept in
// creation order, shown as their bitmap, and freed when asked.

namespace
{
BGPicRecord *PictureRegistry = nullptr;
}

ErrorCode NewBGPicRecord(ObjectId id, int imageType, int width, int height, int rowLength,
                         LoadedImage *loadedImage, BitMap *bitmap, uint32_t *palette, int transparentColor,
                         BitMap *mask, BitMap *alpha, const BGPicFillSettings *fill, BGPicRecord **out)
{
    auto *record = static_cast<BGPicRecord *>(MemAlloc(sizeof(BGPicRecord), 1));
    if (!record) return ERR_MEM;
    record->header.type = OBJ_BGPIC;
    record->header.id = id.id;
    record->header.handle = id.handle ? record : nullptr;
    record->loadedImage = loadedImage;
    record->displayBitMap = record->unscaledBitMap = record->initialBitMap = bitmap;
    record->displayMask = record->unscaledMask = record->initialMask = mask;
    record->displayAlpha = record->unscaledAlpha = record->initialAlpha = alpha;
    record->displayWidth = record->unscaledWidth = record->initialWidth = width;
    record->displayHeight = record->unscaledHeight = record->initialHeight = height;
    record->rowLength = rowLength;
    record->palette = palette;
    record->transparentColor = transparentColor;
    record->imageType = imageType;
    if (fill) record->fill = *fill;
    BGPicRecord **link = &PictureRegistry;
    while (*link)
        link = reinterpret_cast<BGPicRecord **>(&(*link)->header.next);
    *link = record;
    *out = record;
    return 0;
}

// Stands for the picture lookup: every registered picture matches, none is ever locked.
ErrorCode GetBGPic(VmState *, ObjectId id, BGPicRecord **out, int flags)
{
    for (BGPicRecord *p = PictureRegistry; p; p = reinterpret_cast<BGPicRecord *>(p->header.next)) {
        if (ObjectMatches(&p->header, id) && (!p->detached || (flags & 2))) {
            *out = p;
            return 0;
        }
    }
    *out = nullptr;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDBGPIC;
}

// Stands for the picture library's free: the picture and its bitmaps go at once.
ErrorCode FreeBGPicIfUnused(VmState *, ObjectId id, int)
{
    for (BGPicRecord **link = &PictureRegistry; *link;
         link = reinterpret_cast<BGPicRecord **>(&(*link)->header.next)) {
        BGPicRecord *p = *link;
        if (!ObjectMatches(&p->header, id)) continue;
        *link = reinterpret_cast<BGPicRecord *>(p->header.next);
        if (p->displayBitMap != p->unscaledBitMap) DisposeBitMap(p->displayBitMap);
        if (p->unscaledBitMap != p->initialBitMap) DisposeBitMap(p->unscaledBitMap);
        DisposeBitMap(p->initialBitMap);
        DisposeMask(p->initialMask);
        DisposeAlphaChannel(p->initialAlpha);
        MemFree(p);
        return 0;
    }
    return 0;
}

// Stands for the display's background buffers: the display draws straight from the picture.
ErrorCode AllocDisplayBuffers(DisplayObject *, BGPicRecord *)
{
    return 0;
}

// Stands for the deferred conversion of pictures loaded before a display opened: there are none.
ErrorCode CreatePendingBGPicBitmaps(VmState *)
{
    return 0;
}

void GetBGPicSize(BGPicRecord *bgpic, int *width, int *height)
{
    *width = bgpic ? bgpic->displayWidth : 0;
    *height = bgpic ? bgpic->displayHeight : 0;
}

BGPicRecord *FirstBGPic()
{
    return PictureRegistry;
}

// ---- D: the picture services of display size changes (display_scaling.h) ------------------
#include "gfx/transform/transform.h"
#include "objects/display_scaling.h"
#include "display/display_object.h"

// Stands for the layers' copy-on-write: no layer shows anything yet.
void CopyOnWriteForLayers(VmState *, int, void *) {}

// Stands for the picture scaling: the unscaled bitmaps are scaled in software to the size.
ErrorCode ScaleBGPicRecord(VmState *, BGPicRecord *bgpic, int width, int height, int smooth)
{
    if (!bgpic || width < 1 || height < 1) return ERR_WRONGUSAGE;
    if (width == bgpic->displayWidth && height == bgpic->displayHeight) return 0;
    BitMap *bitmap = bgpic->unscaledBitMap, *mask = bgpic->unscaledMask, *alpha = bgpic->unscaledAlpha;
    if (bitmap && (width != bgpic->unscaledWidth || height != bgpic->unscaledHeight)) {
        BitMap *outMask = nullptr, *outAlpha = nullptr;
        ErrorCode code =
            ScaleBitMap(bgpic->unscaledBitMap, bgpic->unscaledMask, bgpic->unscaledAlpha, 0, 0, nullptr,
                        bgpic->unscaledWidth, bgpic->unscaledHeight, width, height, smooth, nullptr, &bitmap,
                        mask ? &outMask : nullptr, alpha ? &outAlpha : nullptr);
        if (code) return code;
        mask = outMask;
        alpha = outAlpha;
    }
    if (bgpic->displayBitMap != bgpic->unscaledBitMap) DisposeBitMap(bgpic->displayBitMap);
    if (bgpic->displayMask != bgpic->unscaledMask) DisposeMask(bgpic->displayMask);
    if (bgpic->displayAlpha != bgpic->unscaledAlpha) DisposeAlphaChannel(bgpic->displayAlpha);
    bgpic->displayBitMap = bitmap;
    bgpic->displayMask = mask;
    bgpic->displayAlpha = alpha;
    bgpic->displayWidth = width;
    bgpic->displayHeight = height;
    return 0;
}

// Stands for re-rendering a picture's source: the initial picture is scaled to the new size.
ErrorCode ScaleBGPicImage(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth)
{
    if (!bgpic) return ERR_WRONGUSAGE;
    BGPicRecord initial = *bgpic;
    initial.unscaledBitMap = bgpic->initialBitMap;
    initial.unscaledMask = bgpic->initialMask;
    initial.unscaledAlpha = bgpic->initialAlpha;
    initial.unscaledWidth = bgpic->initialWidth;
    initial.unscaledHeight = bgpic->initialHeight;
    initial.displayBitMap = bgpic->initialBitMap;
    initial.displayMask = bgpic->initialMask;
    initial.displayAlpha = bgpic->initialAlpha;
    initial.displayWidth = bgpic->initialWidth;
    initial.displayHeight = bgpic->initialHeight;
    ErrorCode code = ScaleBGPicRecord(state, &initial, width, height, smooth);
    if (code) return code;
    if (bgpic->displayBitMap != bgpic->unscaledBitMap) DisposeBitMap(bgpic->displayBitMap);
    if (bgpic->unscaledBitMap != bgpic->initialBitMap) DisposeBitMap(bgpic->unscaledBitMap);
    if (bgpic->unscaledMask != bgpic->initialMask) DisposeMask(bgpic->unscaledMask);
    if (bgpic->unscaledAlpha != bgpic->initialAlpha) DisposeAlphaChannel(bgpic->unscaledAlpha);
    bgpic->displayBitMap = bgpic->unscaledBitMap = initial.displayBitMap;
    bgpic->displayMask = bgpic->unscaledMask = initial.displayMask;
    bgpic->displayAlpha = bgpic->unscaledAlpha = initial.displayAlpha;
    bgpic->displayWidth = bgpic->unscaledWidth = width;
    bgpic->displayHeight = bgpic->unscaledHeight = height;
    return 0;
}

// Stand for the layer engine's scaling: there are no layers to rebuild or rescale yet.
ErrorCode RebuildScaledLayers(VmState *, DisplayObject *)
{
    return 0;
}
ErrorCode ResetBGPicScaling(VmState *state, BGPicRecord *bgpic)
{
    return bgpic ? ScaleBGPicRecord(state, bgpic, bgpic->unscaledWidth, bgpic->unscaledHeight, 0) : 0;
}
ErrorCode ScaleBGPicToDisplay(VmState *, BGPicRecord *, DisplayObject *)
{
    return 0;
}
ErrorCode SyncBGPicScaling(VmState *, DisplayObject *, BGPicRecord *)
{
    return 0;
}

// Stands for the display background: the display draws straight from its picture.
ErrorCode GetDisplayBackground(VmState *, DisplayObject *)
{
    return 0;
}

// Stands for the layer composition: without layers the background is the picture itself.
ErrorCode Redraw(VmState *, DisplayObject *, BGPicRecord *, BitMap *, int, int, int, int, void *, int)
{
    return 0;
}

// Stand for the sprite and picture lists: nothing is on screen and no picture is orphaned.
void ClearOnScreenList(VmState *, BGPicRecord *) {}
void FreeOrphanBGPics(VmState *) {}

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
