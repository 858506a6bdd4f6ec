// Least stand-ins for what the layer engine calls in libraries not built yet: brushes,
// sprites, the output selection, the filter-list parser and the image-object renderer.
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

// Stand for the image-object and graphics libraries' Free functions: they own nothing yet.
void FreeAllBrushes(VmState *) {}
void FreeAllSprites(VmState *) {}
void FreeLayersLibrary(VmState *) {}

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

// Stands for the filter-list parser: no filters are ever given.
ErrorCode ParseFilterList(VmState *, int, FilterList *, int *found)
{
    if (found) *found = 0;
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

// Stands for the sprite library's on-screen list: no sprite or video is on screen.
void ClearOnScreenList(VmState *, BGPicRecord *) {}

// Stands for the layer switch: the display only marks its layers on.
ErrorCode EnableDisplayLayers(VmState *, DisplayObject *display)
{
    if (display) display->layersOn = 1;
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

// Stands for the brush library: no brush is a vector brush.
LoadedImage *GetBrushVectorImage(BrushRecord *)
{
    return nullptr;
}
// Stands for the brush library's plane setter: the record keeps the planes it is given.
void SetBrushMaskAndAlpha(BrushRecord *brush, BitMap *mask, BitMap *alpha)
{
    if (brush->mask != mask) DisposeMask(brush->mask);
    if (brush->alpha != alpha) DisposeAlphaChannel(brush->alpha);
    brush->mask = mask;
    brush->alpha = alpha;
}
// Stands for the brush library's orphan clean-up: freed brushes go at once.
void FreeOrphanBrushes(VmState *) {}
