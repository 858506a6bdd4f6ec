// Least stand-ins for the image objects and the layer engine (image_objects.h) until that
// subsystem is built.
#include "objects/bgpic.h"
#include "objects/brush.h"
#include "objects/dirty_rects.h"
#include "objects/display_scaling.h"
#include "objects/image_objects.h"
#include "objects/layer_buttons.h"
#include "objects/layer_filters.h"
#include "objects/layer_repaint.h"
#include "objects/output_selection.h"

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
        if (p->loadedImage) FreeLoadedImage(p->loadedImage);
        MemFree(p);
        return 0;
    }
    return 0;
}

// Stands for the picture library's gradient reader: the style, the two colours and the angle.
ErrorCode ParseGradientTags(VmState *state, int index, GradientSpec *spec, int, int init)
{
    if (init) InitGradientDefaults(spec, 0);
    GetTableIntField(state, index, "gradientstyle", &spec->type, nullptr);
    GetTableUIntField(state, index, "gradientstartcolor", &spec->startColor, nullptr);
    GetTableUIntField(state, index, "gradientendcolor", &spec->endColor, nullptr);
    GetTableIntField(state, index, "gradientangle", &spec->angle, nullptr);
    return 0;
}

// Stands for the display's background buffers: the display draws straight from the picture.
ErrorCode AllocDisplayBuffers(DisplayObject *, BGPicRecord *)
{
    return 0;
}

// Stands for the deferred conversion of pictures made before a display opened: their ARGB
// pixels become the picture's bitmap, and the image goes.
ErrorCode CreatePendingBGPicBitmaps(VmState *)
{
    for (BGPicRecord *p = PictureRegistry; p; p = reinterpret_cast<BGPicRecord *>(p->header.next)) {
        LoadedImage *image = p->loadedImage;
        if (p->initialBitMap || !image || !image->pixels) continue;
        BitMap *bitmap = nullptr;
        int rowLength = p->rowLength > 0 ? p->rowLength : p->initialWidth;
        if (ErrorCode code = NewBitMapFromARGB(image->pixels, -1, p->initialWidth, p->initialHeight,
                                               rowLength, nullptr, 0, nullptr, &bitmap, nullptr, nullptr))
            return code;
        p->displayBitMap = p->unscaledBitMap = p->initialBitMap = bitmap;
        FreeLoadedImage(image);
        p->loadedImage = nullptr;
    }
    return 0;
}

// Stands for the record set-up of the picture library.
void InitBGPicRecord(BGPicRecord *record, int selectedKind, void *selectedObject, int selectedNumber,
                     ObjectId id, BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height,
                     int zero)
{
    if (zero) std::memset(record, 0, sizeof *record);
    record->header.type = OBJ_BGPIC;
    if (id.id || id.handle) {
        record->header.id = id.id;
        record->header.handle = id.handle;
    }
    record->selectedKind = selectedKind;
    record->selectedObject = selectedObject;
    record->selectedNumber = selectedNumber;
    record->displayBitMap = record->unscaledBitMap = record->initialBitMap = bitmap;
    record->displayMask = record->unscaledMask = record->initialMask = mask;
    record->displayAlpha = record->unscaledAlpha = record->initialAlpha = alpha;
    record->displayWidth = record->unscaledWidth = record->initialWidth = width;
    record->displayHeight = record->unscaledHeight = record->initialHeight = height;
    record->transparentColor = -1;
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

// ---- Dirty rectangles, output selection and brushes ---------------------------------------

// Stands for the layer engine's dirty-rectangle push.
void PushDirtyRect(DirtyRectArray *array, int x, int y, int width, int height, int grow)
{
    if (array->count >= array->capacity) {
        if (!grow) return;
        int capacity = array->capacity + 1024;
        auto *entries = static_cast<int32_t(*)[4]>(MemAlloc(sizeof(int32_t[4]) * capacity, 0));
        if (!entries) return;
        if (array->entries) std::copy_n(&array->entries[0][0], 4 * array->count, &entries[0][0]);
        MemFree(array->entries);
        array->entries = entries;
        array->capacity = capacity;
    }
    int32_t *entry = array->entries[array->count++];
    entry[0] = x;
    entry[1] = y;
    entry[2] = x + width - 1;
    entry[3] = y + height - 1;
}

// Stands for the layer engine's merge: overlapping or touching entries join the first one.
void MergeDirtyRects(DirtyRectArray *array)
{
    for (int i = 0; i < array->count; i++) {
        int32_t *a = array->entries[i];
        if (a[0] == DIRTYRECT_MERGED) continue;
        for (int j = 0; j < array->count; j++) {
            int32_t *b = array->entries[j];
            if (j == i || b[0] == DIRTYRECT_MERGED) continue;
            if (b[0] - a[2] > 1 || a[0] - b[2] > 1 || b[1] - a[3] > 1 || a[1] - b[3] > 1) continue;
            a[0] = std::min(a[0], b[0]);
            a[1] = std::min(a[1], b[1]);
            a[2] = std::max(a[2], b[2]);
            a[3] = std::max(a[3], b[3]);
            b[0] = DIRTYRECT_MERGED;
        }
    }
}

// Stands for the layer engine's rectangle clip.
void ClipRectToArea(int areaX, int areaY, int areaWidth, int areaHeight, int *x, int *y, int *width,
                    int *height)
{
    int64_t x0 = std::max<int64_t>(*x, areaX), y0 = std::max<int64_t>(*y, areaY);
    int64_t x1 = std::min<int64_t>(int64_t{*x} + *width, int64_t{areaX} + areaWidth);
    int64_t y1 = std::min<int64_t>(int64_t{*y} + *height, int64_t{areaY} + areaHeight);
    *x = static_cast<int>(x0);
    *y = static_cast<int>(y0);
    *width = static_cast<int>(std::max<int64_t>(x1 - x0, 0));
    *height = static_cast<int>(std::max<int64_t>(y1 - y0, 0));
}

// Stands for the layer composition: there are no layers yet, so the display's background
// copy (what was drawn), else the bare picture, is copied.
ErrorCode Redraw(VmState *, DisplayObject *display, BGPicRecord *bgpic, BitMap *destination, int x, int y,
                 int width, int height, int, int)
{
    BitMap *source = display && display->backgroundBitMap ? display->backgroundBitMap
                                                          : (bgpic ? bgpic->displayBitMap : nullptr);
    if (!source || !destination || source == destination) return 0;
    ClipRectToArea(0, 0, std::min(source->width, destination->width),
                   std::min(source->height, destination->height), &x, &y, &width, &height);
    if (width > 0 && height > 0) CopyBitMapRect(source, x, y, destination, x, y, width, height);
    return 0;
}

// Stands for the output selection's end: the current display draws to its window again.
ErrorCode EndSelectOutput(VmState *, int)
{
    if (DisplayObject *display = CurrentDisplay) {
        display->outputType = OUTPUT_DISPLAY;
        display->outputBitMap = display->outputMask = display->outputAlpha = nullptr;
        display->doubleBufferSuspended = 0;
    }
    return 0;
}

// Stands for the brush registry: a brush is only its planes, kept until it is freed.
struct BrushRecord {
    ObjectHeader header;
    BitMap *bitmap, *mask, *alpha;
};

namespace
{
BrushRecord *BrushRegistry = nullptr;
}

ErrorCode NewBrushRecord(ObjectId *id, int, int, int, int, int, LoadedImage *, BitMap *bitmap, int,
                         BitMap *mask, BitMap *alpha, const ObjectId *, BrushRecord **out)
{
    auto *record = static_cast<BrushRecord *>(MemAlloc(sizeof(BrushRecord), 1));
    if (!record) return ERR_MEM;
    record->header.type = OBJ_BRUSH;
    record->header.id = id->id;
    if (id->handle) id->handle = record->header.handle = record;
    record->bitmap = bitmap;
    record->mask = mask;
    record->alpha = alpha;
    record->header.next = reinterpret_cast<ObjectHeader *>(BrushRegistry);
    BrushRegistry = record;
    if (out) *out = record;
    return 0;
}

ErrorCode FreeBrushIfUnused(VmState *, ObjectId id, int report)
{
    for (BrushRecord **link = &BrushRegistry; *link;
         link = reinterpret_cast<BrushRecord **>(&(*link)->header.next)) {
        BrushRecord *brush = *link;
        if (!ObjectMatches(&brush->header, id)) continue;
        *link = reinterpret_cast<BrushRecord *>(brush->header.next);
        DisposeBitMap(brush->bitmap);
        DisposeMask(brush->mask);
        DisposeAlphaChannel(brush->alpha);
        MemFree(brush);
        return 0;
    }
    if (!report) return 0;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDBRUSH;
}
// ---- Output state and layer repaint ----------------------------------------------------------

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

// Stands for the layer engine's repaint: there are no layers to paint yet.
ErrorCode RedrawArea(VmState *, int, int, int, int, int)
{
    return 0;
}

// Stands for the video layers: none exist yet, so the frame is not taken.
ErrorCode ApplyVideoFrameToLayer(VmState *, DisplayObject *, PendingVideoFrame *, BitMap *)
{
    return 0;
}

// ---- Brushes and sprites around opening and closing displays ---------------------------------

// Stand for the brush library's hardware brushes: there are none to save, restore or free.
ErrorCode SaveHardwareBrushes(VmState *, DisplayObject *)
{
    return 0;
}
ErrorCode RestoreHardwareBrushes(VmState *, DisplayObject *)
{
    return 0;
}
void FreeDisplayBrushes(VmState *, DisplayObject *) {}
// Stand for the brush and sprite libraries: nothing loaded before a display waits for bitmaps.
ErrorCode CreatePendingBrushBitmaps(VmState *)
{
    return 0;
}
ErrorCode CreatePendingSpriteBitmaps(VmState *)
{
    return 0;
}

// Stands for the brush lookup: the brushes made so far, by id.
ErrorCode GetBrush(VmState *, ObjectId id, BrushRecord **out, int)
{
    for (BrushRecord *brush = BrushRegistry; brush;
         brush = reinterpret_cast<BrushRecord *>(brush->header.next)) {
        if (ObjectMatches(&brush->header, id)) {
            *out = brush;
            return 0;
        }
    }
    *out = nullptr;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDBRUSH;
}

// Stands for the brush's bitmap and its size.
BitMap *GetBrushBitMap(BrushRecord *brush, int *width, int *height)
{
    *width = brush && brush->bitmap ? brush->bitmap->width : 0;
    *height = brush && brush->bitmap ? brush->bitmap->height : 0;
    return brush ? brush->bitmap : nullptr;
}
// ---- The picture services of display size changes (display_scaling.h) ---------------------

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

// ---- Layers as buttons see them ------------------------------------------------------------

// Stands for the layer reader of buttons: no picture has layers yet.
ErrorCode GetLayerArgOfBGPic(VmState *, int, BGPicRecord *, vxLayer **out)
{
    *out = nullptr;
    return ERR_LAYERRANGE;
}
// Stand for the layer queries of buttons: no layer exists to ask about.
int GetLayerIndex(BGPicRecord *, const vxLayer *)
{
    return -1;
}
const char *GetLayerName(const vxLayer *)
{
    return "";
}
int IsLayerHidden(const vxLayer *)
{
    return 1;
}
void GetLayerDisplayedArea(const vxLayer *, int *x, int *y, int *width, int *height)
{
    *x = *y = *width = *height = 0;
}
int GetLayerClipArea(const vxLayer *, LayerClipArea *)
{
    return 0;
}
int IsLayerOpaqueAt(const vxLayer *, int, int)
{
    return 0;
}

// ---- SafeBlt -----------------------------------------------------------------------------------

// Stands for the sprite library's on-screen list: nothing is on screen yet.
int IsRectUnderSprite(BGPicRecord *, int, int, int, int)
{
    return 0;
}

// ---- Snapshots -------------------------------------------------------------------------------

// Stand for the layer engine: without layers the picture is its display bitmap, copied.
ErrorCode RenderLayersToBitmap(VmState *, BGPicRecord *bgpic, int x, int y, int width, int height,
                               BitMap **out, int *owned)
{
    *out = nullptr;
    *owned = 0;
    if (!bgpic->displayBitMap || width < 1 || height < 1) return ERR_BITMAP;
    BitMap *copy = NewBitMap(width, height, 0, nullptr);
    if (!copy) return ERR_BITMAP;
    CopyBitMapRect(bgpic->displayBitMap, x, y, copy, 0, 0, width, height);
    *out = copy;
    *owned = 1;
    return 0;
}
// ---- Clip regions, pointers and asynchronous draws ----------------------------------------------

void GetBrushPlanes(BrushRecord *brush, BitMap **mask, BitMap **alpha, int *width, int *height)
{
    GetBrushBitMap(brush, width, height);
    *mask = brush ? brush->mask : nullptr;
    *alpha = brush ? brush->alpha : nullptr;
}
// Stands for the on-screen nodes: no picture shows a clip region through layers yet.
void ClearOnScreenClipRegion(VmState *, void *) {}
// Stands for the layer engine: no layer shows anything yet.
int RetargetLayers(int, const ObjectId &, void *)
{
    return 0;
}
// Stands for the layer engine: no layer shows anything yet.
int FindLayerShowingObject(int, const ObjectId &)
{
    return 0;
}
// Stands for the layer engine: there is no layer area to mark.
void AddLayerDirtyRect(DirtyRectArray *, void *) {}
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

// ---- The selected output (GetAttribute) ------------------------------------------------------

// Stands for the selection commands: nothing is ever selected.
ObjectId SelectedOutputObject(const DisplayObject *)
{
    return ObjectId{-1, nullptr};
}
