// The registry of background pictures: making, finding, copying and freeing them, detaching
// pictures that a display or a layer still shows and freeing them once nothing does, the
// copies that layers keep when a picture they show changes, the picture library's clean-up,
// and the row of picture part layers.
#include "objects/bgpic/bgpic.h"

#include "kernel/registry/object_data.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_sources.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/event/events.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/transform/transform.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_kinds.h"
#include "objects/sprite/on_screen.h"
#include "plugins/loaded_image.h"

#include <algorithm>
#include <cstring>

// Each picture is a BGPicRecord linked into this list by its header: NewBGPicRecord appends it,
// FreeBGPicRecord and FreeAllBGPics unlink it before its contents go. A record has three sets of
// planes, initial, unscaled and display, and a later set may point to the very bitmaps of an
// earlier one, so freeing and copying compare pointers first. Removal by id runs through the
// BGPics table, whose hooks copy, retarget, detach or free. A detached picture stays in the list
// until FreeOrphanBGPics finds no display and no layer source using it.
ObjectHeader *BGPicList = nullptr;

namespace
{

// The list links plain headers, so this cast and the one in FirstBGPic need header to be the first
// member of BGPicRecord.
BGPicRecord *Next(const BGPicRecord *record)
{
    return reinterpret_cast<BGPicRecord *>(record->header.next);
}

ObjectId IdOf(const BGPicRecord *record)
{
    return ObjectId{record->header.id, record->header.handle};
}

void Append(BGPicRecord *record)
{
    AppendObject(&BGPicList, &record->header);
}

void Unlink(BGPicRecord *record)
{
    UnlinkObject(&BGPicList, &record->header);
}

// The copy function of copy-on-write: an automatic id, detached from birth.
ErrorCode CopyForLayers(VmState *state, void *record, void **copy)
{
    BGPicRecord *made = nullptr;
    // The source's address only serves as a non-null handle here: NewBGPicRecord tests it and
    // stores the new record's own address instead.
    ErrorCode code = CopyBGPicRecord(state, static_cast<BGPicRecord *>(record), ObjectId{0, record}, &made);
    if (code) return code;
    // No caller holds this copy's id, so it must count as detached for FreeOrphanBGPics to collect
    // it once the last layer lets go.
    made->detached = 1;
    *copy = made;
    return 0;
}

} // namespace

// Refuses a picture that drawing currently goes to, since changing or freeing it would pull the
// bitmap from under the current output. Without a display or a current picture nothing can be
// selected, and the answer is 0.
ErrorCode CheckBGPicNotSelected(const ObjectId &id)
{
    const DisplayObject *display = CurrentDisplay;
    const BGPicRecord *current = CurrentBGPic();
    if (!display || !current) return 0;
    const bool same = ObjectMatches(&current->header, id);
    if (display->outputType == OUTPUT_BGPIC && same) return ERR_MODIFYABGPIC;
    // Brush, mask and alpha output also pass through the current record, but it stands for a
    // picture only if selectedKind says so.
    if ((display->outputType == OUTPUT_BRUSH || display->outputType == OUTPUT_MASK ||
         display->outputType == OUTPUT_ALPHA) &&
        current->selectedKind == OBJ_BGPIC && same)
        return ERR_MODIFYABGPIC;
    return 0;
}

namespace
{

// Set while FreeOrphanBGPics loops. A nested call then only sets OrphanAgain and returns, so that
// a single loop, the outermost, unlinks orphans.
bool OrphanRunning = false;
bool OrphanAgain = false;

} // namespace

BGPicRecord *FirstBGPic()
{
    return reinterpret_cast<BGPicRecord *>(BGPicList);
}

// Points all three plane sets at the same bitmaps and gives all three sizes the same value. With
// zero set it prepares fresh memory; without it, it puts bitmaps into a living record and leaves
// its other fields, such as the palette and loaded image, alone. Old plane pointers are
// overwritten, not disposed.
void InitBGPicRecord(BGPicRecord *record, int selectedKind, void *selectedObject, int selectedNumber,
                     ObjectId id, BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height,
                     int zero)
{
    if (zero) std::memset(record, 0, sizeof *record);
    record->header.type = OBJ_BGPIC;
    // An empty id keeps the one the record already has, which CreatePendingBGPicBitmaps relies on.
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
    // Zeroed memory would name colour 0 as the transparent one; -1 means there is none.
    if (zero) record->transparentColor = -1;
}

// On success the record owns the bitmaps, palette and loaded image passed in. The one failure,
// ERR_MEM, comes before any of them is stored, so the caller still owns them and has to free them.
ErrorCode NewBGPicRecord(ObjectId id, int imageType, int width, int height, int rowLength,
                         LoadedImage *loadedImage, BitMap *bitmap, uint32_t *palette, int transparentColor,
                         BitMap *mask, BitMap *alpha, const BGPicFillSettings *fill, BGPicRecord **out)
{
    auto *record = static_cast<BGPicRecord *>(MemAlloc(sizeof(BGPicRecord), 1));
    if (!record) return ERR_MEM;
    // The handle passed in is a yes or no: any non-null value makes the record's own address its
    // handle.
    InitBGPicRecord(record, 0, nullptr, 0, ObjectId{id.id, id.handle ? record : nullptr}, bitmap, mask, alpha,
                    width, height, 1);
    record->loadedImage = loadedImage;
    record->rowLength = rowLength;
    record->palette = palette;
    record->transparentColor = transparentColor;
    record->imageType = imageType;
    // This copies the texture pointer too, and FreeBGPicData disposes it with the record; a caller
    // that keeps its texture must replace the pointer afterwards, as CopyBGPicRecord does.
    if (fill) record->fill = *fill;
    Append(record);
    *out = record;
    return 0;
}

// To be called before a picture's pixels change, so that layers showing it keep the old look.
// Layers are addressed by the kind OBJ_BGPICPART here and in Retarget, whereas FreeOrphanBGPics
// counts the sources under OBJ_BGPIC.
ErrorCode CopyBGPicForLayers(VmState *state, BGPicRecord *record)
{
    return CopyOnWriteForLayers(state, OBJ_BGPICPART, IdOf(record), CopyForLayers, record, nullptr);
}

// Looks through every display and not just the current one, as a picture may be on show in a
// window that is not selected.
bool IsBGPicShown(const BGPicRecord *record)
{
    for (DisplayObject *display = FirstDisplay; display; display = NextDisplay(display))
        if (display->bgpic == record) return true;
    return false;
}

void FreeAsyncDrawsForNewPicture(VmState *state)
{
    FreeAllAsyncDraws(state);
}

namespace
{

// The asynchronous draw that draws into the picture itself (an effect's emulated picture).
AsyncDraw *DrawIntoPicture(const BGPicRecord *record)
{
    for (ObjectHeader *object = AsyncDrawList; object; object = object->next) {
        auto *draw = reinterpret_cast<AsyncDraw *>(object);
        // Starts as null, so a draw without a query function, or one that leaves the target alone,
        // never matches.
        void *target = nullptr;
        if (draw->query) draw->query(ADQ_TARGET, &target, draw->userData);
        if (target == record) return draw;
    }
    return nullptr;
}

// Covers both ways a draw can depend on the picture: through one of its layers, or by drawing into
// the picture itself.
bool PictureAsyncDrawn(const BGPicRecord *record)
{
    for (vxLayer *layer = FirstLayer(record); layer; layer = layer->next)
        if (IsLayerAsyncDrawn(layer)) return true;
    return DrawIntoPicture(record) != nullptr;
}

ErrorCode CopyOnWrite(VmState *state, ObjectHeader *object, const ObjectId &)
{
    return CopyBGPicForLayers(state, reinterpret_cast<BGPicRecord *>(object));
}

// Reports whether a layer or a display still uses the picture.
int Retarget(ObjectHeader *object, const ObjectId &id)
{
    // Retargeting has to come first: with the display test in front, a picture on show would end
    // the expression early and its layers would keep the old id.
    const bool retargeted = RetargetLayers(OBJ_BGPICPART, id, object);
    return retargeted || IsBGPicShown(reinterpret_cast<BGPicRecord *>(object));
}

ErrorCode Free(VmState *state, ObjectHeader *object)
{
    auto *record = reinterpret_cast<BGPicRecord *>(object);
    // As for freeing the layers themselves: an asynchronous draw would go on with them.
    if (PictureAsyncDrawn(record)) return ERR_REMADLAYER;
    return FreeBGPicRecord(state, IdOf(record), record);
}

} // namespace

// Ties the picture list to the shared registry code. The detached field set through this table is
// the same one that CopyForLayers sets and FreeOrphanBGPics reads.
const ObjectKind<BGPicRecord> BGPics{&BGPicList,
                                     {.notFound = ERR_FINDBGPIC,
                                      .isDetached = ObjectFieldSet<BGPicRecord, &BGPicRecord::detached>,
                                      .isLocked = ObjectFieldSet<BGPicRecord, &BGPicRecord::lockCount>,
                                      .copyForLayers = CopyOnWrite,
                                      .retarget = Retarget,
                                      .detach = SetObjectField<BGPicRecord, &BGPicRecord::detached>,
                                      .free = Free}};

// The selection test comes first, so a picture being drawn to is refused before any hook of BGPics
// has copied or retargeted layers.
ErrorCode FreeBGPicIfUnused(VmState *state, ObjectId id, int strict)
{
    if (ErrorCode code = CheckBGPicNotSelected(id)) return code;
    return BGPics.Remove(state, id, 0, strict);
}

// Frees without asking whether the picture is in use; callers check that. The id matters only when
// record is null, and the lookup then finds detached pictures as well.
ErrorCode FreeBGPicRecord(VmState *state, ObjectId id, BGPicRecord *record)
{
    if (!record)
        if (ErrorCode code = GetBGPic(state, id, &record, OBJLOOKUP_DETACHED)) return code;
    // Unlinked before its data goes, because freeing the layers can start another walk of the
    // list, which must not meet a half-freed record.
    Unlink(record);
    FreeBGPicData(state, record, 1);
    MemFree(record);
    return 0;
}

// Drops the scaled planes and falls back to the initial ones. The sizes stay as they were, so a
// caller that keeps the record has to set them, as ScaleBGPicRecord does.
void FreeBGPicBitmaps(BGPicRecord *r)
{
    if (r->unscaledBitMap != r->initialBitMap) DisposeBitMap(r->unscaledBitMap);
    if (r->unscaledMask != r->initialMask) DisposeMask(r->unscaledMask);
    if (r->unscaledAlpha != r->initialAlpha) DisposeAlphaChannel(r->unscaledAlpha);
    // After ScaleBGPicRecord the display and unscaled pointers are equal, so the bitmap went above
    // and is skipped here. The comparison needs the old unscaled pointer, which is why the fields
    // are reset only after all disposals.
    if (r->displayBitMap != r->initialBitMap && r->displayBitMap != r->unscaledBitMap)
        DisposeBitMap(r->displayBitMap);
    if (r->displayMask != r->initialMask && r->displayMask != r->unscaledMask) DisposeMask(r->displayMask);
    if (r->displayAlpha != r->initialAlpha && r->displayAlpha != r->unscaledAlpha)
        DisposeAlphaChannel(r->displayAlpha);
    r->unscaledBitMap = r->displayBitMap = r->initialBitMap;
    r->unscaledMask = r->displayMask = r->initialMask;
    r->unscaledAlpha = r->displayAlpha = r->initialAlpha;
}

// Empties a record but neither unlinks it nor frees its memory. Pointers are set to null as their
// targets go, so code called from later steps finds no dangling ones.
void FreeBGPicData(VmState *state, BGPicRecord *record, int freeOrphans)
{
    // Frees that do not ask first (orphans, the clean-up) end such a draw before it dangles.
    while (AsyncDraw *draw = DrawIntoPicture(record))
        RemoveAsyncDraw(state, ObjectId{draw->header.id, draw->header.handle}, 0);
    FreeAllLayers(state, record, freeOrphans, 0);
    if (record->loadedImage) FreeLoadedImage(record->loadedImage);
    record->loadedImage = nullptr;
    // The scaled planes must go while the initial pointers are still there to compare with; after
    // this all three sets are the same and one disposal each is enough.
    FreeBGPicBitmaps(record);
    DisposeBitMap(record->initialBitMap);
    DisposeMask(record->initialMask);
    DisposeAlphaChannel(record->initialAlpha);
    record->initialBitMap = record->unscaledBitMap = record->displayBitMap = nullptr;
    record->initialMask = record->unscaledMask = record->displayMask = nullptr;
    record->initialAlpha = record->unscaledAlpha = record->displayAlpha = nullptr;
    MemFree(record->palette);
    record->palette = nullptr;
    DisposeBitMap(record->fill.textureBitMap);
    record->fill.textureBitMap = nullptr;
    FreeBGPicButtons(state, record);
    ClearOnScreenList(state, record);
    if (record->header.data) FreeObjectData(state, record->header.data);
    record->header.data = nullptr;
}

// Does everything that can fail first, into locals that fail releases, and makes the record last.
// The caller thus gets a complete copy or null. Layers, on-screen sprites, buttons and the lock
// are not copied.
ErrorCode CopyBGPicRecord(VmState *state, BGPicRecord *record, ObjectId newId, BGPicRecord **out)
{
    *out = nullptr;
    // Bitmap, mask and alpha in turn for each set: 0 to 2 initial, 3 to 5 unscaled, 6 to 8
    // display.
    BitMap *planes[9] = {};
    uint32_t *palette = nullptr;
    BitMap *texture = nullptr;
    ObjectDataItem *data = nullptr;
    auto fail = [&](ErrorCode code) {
        for (int i = 0; i < 9; i += 3) {
            DisposeBitMap(planes[i]);
            DisposeMask(planes[i + 1]);
            DisposeAlphaChannel(planes[i + 2]);
        }
        MemFree(palette);
        DisposeBitMap(texture);
        if (data) FreeObjectData(state, data);
        return code;
    };
    auto copy = [&](BitMap *b, BitMap *m, BitMap *a, int w, int h, BitMap **to) -> ErrorCode {
        // A picture whose pixels are not bitmaps yet has no planes; that is no error, and the
        // entries stay null.
        if (!b && !m && !a) return 0;
        return CopyBitMapPart(b, m, a, 0, 0, w, h, 0, 0, nullptr, nullptr, &to[0], m ? &to[1] : nullptr,
                              a ? &to[2] : nullptr);
    };
    if (ErrorCode code = copy(record->initialBitMap, record->initialMask, record->initialAlpha,
                              record->initialWidth, record->initialHeight, &planes[0]))
        return fail(code);
    const bool ownUnscaled = record->unscaledBitMap != record->initialBitMap;
    if (ownUnscaled)
        if (ErrorCode code = copy(record->unscaledBitMap, record->unscaledMask, record->unscaledAlpha,
                                  record->unscaledWidth, record->unscaledHeight, &planes[3]))
            return fail(code);
    // The copy repeats the sharing of the source. A display set equal to the initial or unscaled
    // one is not duplicated, since FreeBGPicBitmaps tells owned planes by pointer alone.
    const bool ownDisplay =
        record->displayBitMap != record->initialBitMap && record->displayBitMap != record->unscaledBitMap;
    if (ownDisplay)
        if (ErrorCode code = copy(record->displayBitMap, record->displayMask, record->displayAlpha,
                                  record->displayWidth, record->displayHeight, &planes[6]))
            return fail(code);
    if (record->palette) {
        palette = static_cast<uint32_t *>(MemAlloc(256 * sizeof(uint32_t), 0));
        if (!palette) return fail(ERR_MEM);
        std::memcpy(palette, record->palette, 256 * sizeof(uint32_t));
    }
    if (record->fill.fillStyle == FILLTEXTURE && record->fill.textureBitMap)
        if (ErrorCode code = CopyBitMapPart(record->fill.textureBitMap, nullptr, nullptr, 0, 0,
                                            record->fill.textureWidth, record->fill.textureHeight, 0, 0,
                                            nullptr, nullptr, &texture, nullptr, nullptr))
            return fail(code);
    if (record->header.data)
        if (ErrorCode code = CloneObjectData(state, record->header.data, &data)) return fail(code);
    BGPicRecord *made = nullptr;
    // The loaded image is left out here and retained only after the last step that can fail, so
    // fail need not release it.
    if (ErrorCode code = NewBGPicRecord(newId, record->imageType, record->initialWidth, record->initialHeight,
                                        record->rowLength, nullptr, planes[0], palette,
                                        record->transparentColor, planes[1], planes[2], &record->fill, &made))
        return fail(code);
    if (ownUnscaled)
        made->unscaledBitMap = planes[3], made->unscaledMask = planes[4], made->unscaledAlpha = planes[5];
    if (ownDisplay) {
        made->displayBitMap = planes[6], made->displayMask = planes[7], made->displayAlpha = planes[8];
    } else if (ownUnscaled && record->displayBitMap == record->unscaledBitMap) {
        made->displayBitMap = made->unscaledBitMap;
        made->displayMask = made->unscaledMask;
        made->displayAlpha = made->unscaledAlpha;
    }
    // The new record has the initial size everywhere. A 640 by 480 picture scaled to 1280 by 960
    // would otherwise have large planes with the small size.
    made->unscaledWidth = record->unscaledWidth;
    made->unscaledHeight = record->unscaledHeight;
    made->displayWidth = record->displayWidth;
    made->displayHeight = record->displayHeight;
    // Replaces the source's pointer that came with the fill settings, even by null; otherwise both
    // records would dispose the same texture.
    made->fill.textureBitMap = texture;
    made->header.data = data;
    made->loader = record->loader;
    // The source of a vector picture, or pixels not yet made bitmaps, are shared.
    if (record->loadedImage && (record->imageType == IMAGETYPE_VECTOR || !record->initialBitMap))
        made->loadedImage = RetainLoadedImage(record->loadedImage);
    *out = made;
    return 0;
}

// With a detached picture A whose layer is the last to show a detached picture B, the first pass
// frees A, the next finds B without users and frees it, and a last pass finds nothing and ends the
// loop.
void FreeOrphanBGPics(VmState *state)
{
    // Freeing a picture frees its layers, which may leave more pictures orphaned.
    if (OrphanRunning) {
        OrphanAgain = true;
        return;
    }
    OrphanRunning = true;
    bool freed = true;
    while (freed) {
        freed = false;
        OrphanAgain = false;
        for (BGPicRecord *record = FirstBGPic(); record; record = Next(record)) {
            if (!record->detached || IsBGPicShown(record) || LayerSourceCount(OBJ_BGPIC, IdOf(record)))
                continue;
            FreeBGPicRecord(state, IdOf(record), record);
            freed = true;
            // The walk starts again from the head, since this record's link is gone and its
            // neighbours may have changed too.
            break;
        }
        freed = freed || OrphanAgain;
    }
    OrphanRunning = false;
}

// Compares addresses without reading through the pointer, so any address may be asked about; one
// that is no registered layer gives null.
BGPicRecord *FindBGPicOfLayer(const void *layer)
{
    BGPicRecord *found = nullptr;
    ForEachRegisteredLayer([&](BGPicRecord *bgpic, vxLayer *l) {
        if (l != layer) return false;
        found = bgpic;
        return true;
    });
    return found;
}

int IsRectUnderSprite(BGPicRecord *bgpic, int x, int y, int width, int height)
{
    if (!bgpic || width <= 0 || height <= 0) return 0;
    // Edges are inclusive: x 10 and width 5 end at 14. The sum is made in 64 bits and capped, so x
    // 2147483640 with width 100 ends at 2147483647 instead of wrapping to a negative edge.
    const int x2 = static_cast<int>(std::min<int64_t>(int64_t{x} + width - 1, INT32_MAX));
    const int y2 = static_cast<int>(std::min<int64_t>(int64_t{y} + height - 1, INT32_MAX));
    for (auto *node = static_cast<OnScreenNode *>(bgpic->onScreen); node; node = node->next) {
        const int nx2 = static_cast<int>(std::min<int64_t>(int64_t{node->x} + node->width - 1, INT32_MAX));
        const int ny2 = static_cast<int>(std::min<int64_t>(int64_t{node->y} + node->height - 1, INT32_MAX));
        if (RectsOverlap(x, y, x2, y2, node->x, node->y, nx2, ny2)) return 1;
    }
    return 0;
}

// Makes layers forget a clip region so that none keeps its address. The source count gives a quick
// way out when no layer uses it.
void ClearClipRegionRefs(void *region)
{
    if (!LayerSourceCount(OBJ_CLIPREGION, ObjectId{0, region})) return;
    ForEachRegisteredLayer([&](BGPicRecord *, vxLayer *layer) {
        for (LayerContent *c : {layer->base, layer->transformed, layer->display})
            if (c && c->clipRegion == region) {
                // Set to null before the next content is looked at, so if two of the three
                // pointers name the same content, the count drops only once for it.
                c->clipRegion = nullptr;
                CountLayerSource(OBJ_CLIPREGION, ObjectId{0, region}, -1);
            }
        return false;
    });
}

// Turns loaded pixels into bitmaps for the pictures that have none yet. An error stops the walk,
// but pictures already converted are skipped by their initialBitMap, so a later call goes on where
// this one stopped.
ErrorCode CreatePendingBGPicBitmaps(VmState *)
{
    for (BGPicRecord *p = FirstBGPic(); p; p = Next(p)) {
        LoadedImage *image = p->loadedImage;
        if (p->initialBitMap || !image || !LoadedImagePixels(image)) continue;
        BitMap *bitmap = nullptr, *mask = nullptr;
        const int rowLength = p->rowLength > 0 ? p->rowLength : p->initialWidth;
        // Going through uint32_t keeps colours with the top bit set positive: -2 becomes
        // 4294967294. Only -1 stays negative, and it means no key and no mask.
        const int64_t key = p->transparentColor == -1 ? -1 : int64_t{uint32_t(p->transparentColor)};
        if (ErrorCode code =
                NewBitMapFromARGB(LoadedImagePixels(image), key, p->initialWidth, p->initialHeight, rowLength,
                                  nullptr, 0, nullptr, &bitmap, key == -1 ? nullptr : &mask, nullptr))
            return code;
        // The bitmap now holds the pixels, so the image can go, except for a vector image that
        // does not own its pixels: ScaleBGPicImage renders from it again.
        if (!(p->imageType == IMAGETYPE_VECTOR && !LoadedImageOwnsPixels(image))) {
            FreeLoadedImage(image);
            p->loadedImage = nullptr;
        }
        // InitBGPicRecord resets every size to the initial one, so the size chosen for the display
        // is saved across the call.
        const int displayWidth = p->displayWidth, displayHeight = p->displayHeight;
        InitBGPicRecord(p, p->selectedKind, p->selectedObject, p->selectedNumber, ObjectId{0, nullptr},
                        bitmap, mask, nullptr, p->initialWidth, p->initialHeight, 0);
        p->displayWidth = displayWidth;
        p->displayHeight = displayHeight;
    }
    return 0;
}

// Takes the head afresh each time, as freeing one picture may alter the list. Orphans are not
// collected on the way, since every picture goes here regardless of use.
void FreeAllBGPics(VmState *state)
{
    while (BGPicRecord *record = FirstBGPic()) {
        Unlink(record);
        FreeBGPicData(state, record, 0);
        MemFree(record);
    }
    FreeLayerSourceCounts();
}

// ---- Picture part layers (BGPICPART): the unscaled picture's planes -----------------------------

namespace
{

// Hands out the picture's own planes without copying them, so they stay the record's to free. The
// lookup includes detached pictures, because a layer goes on showing one after its removal. The
// unscaled set is used, so a separate display set does not affect the layer.
ErrorCode GetPicturePartLayerPlanes(VmState *state, vxLayer *layer, int, LayerPlanes *out)
{
    BGPicRecord *picture = nullptr;
    if (ErrorCode code = GetBGPic(state, layer->source, &picture, OBJLOOKUP_DETACHED)) return code;
    *out = LayerPlanes{picture->unscaledBitMap,
                       picture->unscaledMask,
                       picture->unscaledAlpha,
                       picture->unscaledWidth,
                       picture->unscaledHeight,
                       nullptr,
                       0};
    return 0;
}

} // namespace

// Drawing, borders and copying are those of image layers; what sets this kind apart is where its
// planes come from.
const LayerContentKind PicturePartLayerKind = {
    .render = RenderImageLayer,
    .border = RenderImageLayerBorder,
    .copy = CopyImageLayerContent,
    .free = nullptr,
    .planes = GetPicturePartLayerPlanes,
    .frameSize = nullptr,
    .move = nullptr,
    .bodyHidden = nullptr,
    .stop = nullptr,
};
