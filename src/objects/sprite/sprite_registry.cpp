// The sprite registry: making, finding, copying, scaling, flipping and freeing sprites, the
// frames of linked sprites, the bitmaps of sprites loaded before any display, and the
// library's clean-up.
#include "objects/sprite/sprites.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/transform/transform.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_records.h"
#include "objects/sprite/on_screen.h"
#include "plugins/loaded_image.h"

#include <cstring>

// Owns the sprite records in one global list, from their making through copying and resizing to
// their release. A sprite either has plane arrays with one entry per frame, or is a link: a
// null-terminated array of other sprites whose frames it shows in sequence, without owning them.
// Freeing a member therefore frees the links that use it, and every release also removes the
// sprite's on-screen nodes before its memory goes. Sprites loaded before a display exists keep raw
// pixels until CreatePendingSpriteBitmaps turns them into bitmaps.
ObjectHeader *SpriteList = nullptr;

namespace
{

void Append(SpriteRecord *record)
{
    AppendObject(&SpriteList, &record->header);
}

void Unlink(SpriteRecord *record)
{
    UnlinkObject(&SpriteList, &record->header);
}

// Answers false for a sprite that is no link, so callers can test the whole list without sorting
// links out first.
bool HasMember(const SpriteRecord *link, const SpriteRecord *member)
{
    if (!link->members) return false;
    for (SpriteRecord *const *m = link->members; *m; m++)
        if (*m == member) return true;
    return false;
}

// Per-frame plane arrays of count entries, all empty; false without memory (none made).
bool NewFrameArrays(int count, BitMap ***bitmaps, BitMap ***masks, BitMap ***alphas)
{
    // Empty entries matter: a frame without a bitmap is skipped by the copy, scale and flip loops,
    // and a half-filled set can be given to FreeFrameArrays.
    const size_t bytes = sizeof(BitMap *) * static_cast<size_t>(count);
    *bitmaps = static_cast<BitMap **>(MemAlloc(bytes, 1));
    *masks = static_cast<BitMap **>(MemAlloc(bytes, 1));
    *alphas = static_cast<BitMap **>(MemAlloc(bytes, 1));
    if (*bitmaps && *masks && *alphas) return true;
    // A partial success is undone, so the caller gets either three arrays or three nulls.
    MemFree(*bitmaps), MemFree(*masks), MemFree(*alphas);
    *bitmaps = *masks = *alphas = nullptr;
    return false;
}

// The planes of the arrays and the arrays themselves.
void FreeFrameArrays(int count, BitMap **bitmaps, BitMap **masks, BitMap **alphas)
{
    // Each array may be missing as a whole, as it is for links, and the loop then passes over it.
    for (int i = 0; i < count; i++) {
        if (bitmaps) DisposeBitMap(bitmaps[i]);
        if (masks) DisposeMask(masks[i]);
        if (alphas) DisposeAlphaChannel(alphas[i]);
    }
    MemFree(bitmaps), MemFree(masks), MemFree(alphas);
}

// Releases what the record owns but not the record itself. A link owns just its member array; the
// members live on as sprites of their own.
void FreeSpriteData(VmState *state, SpriteRecord *sprite)
{
    if (sprite->members) {
        MemFree(sprite->members);
        sprite->members = nullptr;
    } else {
        // Needs frameCount as it was when the arrays were made, because they carry no length.
        FreeFrameArrays(sprite->frameCount, sprite->bitmaps, sprite->masks, sprite->alphas);
        if (sprite->keptPixels)
            for (int i = 0; i < sprite->frameCount; i++)
                MemFree(sprite->keptPixels[i]);
        MemFree(sprite->keptPixels);
        FreeLoadedImage(sprite->image);
    }
    // Cleared so that the record no longer points at freed memory before it is freed itself.
    sprite->bitmaps = sprite->masks = sprite->alphas = nullptr;
    sprite->keptPixels = nullptr;
    sprite->image = nullptr;
    if (sprite->header.data) FreeObjectData(state, sprite->header.data);
    sprite->header.data = nullptr;
}

// The one path by which a sprite ends. It leaves the registry first, then the pictures, and only
// then loses its data and memory, so that no list or node still points at it.
void FreeSpriteRecord(VmState *state, SpriteRecord *sprite)
{
    // Linked sprites that show its frames cannot outlive it.
    if (!sprite->members)
        for (SpriteRecord *link = FirstSprite(); link;) {
            // Read before the call that may free link. That call frees link alone, since a sprite
            // with members skips this search, so next stays valid.
            SpriteRecord *next = NextSprite(link);
            if (HasMember(link, sprite)) FreeSpriteRecord(state, link);
            link = next;
        }
    Unlink(sprite);
    // Also repaints the displays that show the sprite, so the record is kept until this is done.
    RemoveSpriteNodes(state, sprite);
    FreeSpriteData(state, sprite);
    MemFree(sprite);
}

// The cast from header to record requires the header to be the first member of SpriteRecord;
// FirstSprite and NextSprite rely on the same layout.
ErrorCode Free(VmState *state, ObjectHeader *object)
{
    FreeSpriteRecord(state, reinterpret_cast<SpriteRecord *>(object));
    return 0;
}

} // namespace

// Gives the general object code its rules for sprites: the error for an unknown one, the fields
// that mark it detached or locked, and the release function. Removal through it thus takes
// dependent links and on-screen nodes along.
const ObjectKind<SpriteRecord> Sprites{&SpriteList,
                                       {.notFound = ERR_FINDSPRITE,
                                        .isDetached = ObjectFieldSet<SpriteRecord, &SpriteRecord::detached>,
                                        .isLocked = ObjectFieldSet<SpriteRecord, &SpriteRecord::lockCount>,
                                        .free = Free}};

SpriteRecord *FirstSprite()
{
    return reinterpret_cast<SpriteRecord *>(SpriteList);
}

SpriteRecord *NextSprite(const SpriteRecord *sprite)
{
    return reinterpret_cast<SpriteRecord *>(sprite->header.next);
}

// A link's count comes from its own record and is not added up from its members here.
int GetSpriteFrameCount(SpriteRecord *sprite)
{
    return sprite ? sprite->frameCount : 0;
}

// Hands out pointers to planes that the sprite still owns; callers must not dispose of them. The
// size is set even when the frame does not exist, while the planes stay null.
void GetSpriteFrame(SpriteRecord *sprite, int frame, BitMap **bitmap, BitMap **mask, BitMap **alpha,
                    int *width, int *height)
{
    *bitmap = *mask = *alpha = nullptr;
    *width = sprite ? sprite->width : 0;
    *height = sprite ? sprite->height : 0;
    if (!sprite || frame < 1 || frame > sprite->frameCount) return;
    int index = frame - 1;
    if (sprite->members) {
        // Frame n of a link is frame n - s of the member whose frames cover it.
        for (SpriteRecord *const *m = sprite->members; *m; m++) {
            // For a link of members with 3 and 2 frames, frame 4 starts as index 3; the first
            // member takes 3 off, and index 0 falls in the second, so its frame 1 is returned.
            if (index < (*m)->frameCount) {
                // The call overwrites the size too, so a link's frame reports the size of the
                // member it comes from.
                GetSpriteFrame(*m, index + 1, bitmap, mask, alpha, width, height);
                return;
            }
            index -= (*m)->frameCount;
        }
        return;
    }
    if (sprite->bitmaps) *bitmap = sprite->bitmaps[index];
    if (sprite->masks) *mask = sprite->masks[index];
    if (sprite->alphas) *alpha = sprite->alphas[index];
}

// Members hold no reference back to their links, so the whole registry is searched.
bool IsSpriteLinkMember(const SpriteRecord *sprite)
{
    for (SpriteRecord *link = FirstSprite(); link; link = NextSprite(link))
        if (HasMember(link, sprite)) return true;
    return false;
}

// On success the record takes over the image, pixels, arrays and members passed in. On failure
// they still belong to the caller, as the clean-up in CopySpriteRecord shows.
ErrorCode NewSpriteRecord(ObjectId id, int width, int height, LoadedImage *image, uint32_t **keptPixels,
                          BitMap **bitmaps, BitMap **masks, BitMap **alphas, int frameCount,
                          uint32_t keyColour, SpriteRecord **members, SpriteRecord **out)
{
    if (out) *out = nullptr;
    // Fields not set below, such as the lock count and the attached data, rely on the allocation
    // coming back zeroed.
    auto *sprite = static_cast<SpriteRecord *>(MemAlloc(sizeof(SpriteRecord), 1));
    if (!sprite) return ERR_MEM;
    sprite->header.type = OBJ_SPRITE;
    sprite->header.id = id.handle ? 0 : id.id;
    // A sprite is known either by number or by handle, its own address. {7, null} gives id 7 and
    // no handle; {0, non-null} or a plain 0 gives id 0 and the address.
    sprite->header.handle = id.handle || id.id == 0 ? sprite : nullptr;
    if (sprite->header.handle) sprite->header.id = 0;
    sprite->width = width;
    sprite->height = height;
    sprite->frameCount = frameCount;
    sprite->members = members;
    sprite->keyColour = keyColour;
    sprite->image = image;
    sprite->bitmaps = bitmaps;
    sprite->masks = masks;
    sprite->alphas = alphas;
    sprite->keptPixels = keptPixels;
    Append(sprite);
    if (out) *out = sprite;
    return 0;
}

// Callers pass report 0 to clear an id that may be unused before making a sprite with it, and 1
// when the script asked for the removal.
ErrorCode FreeSpriteById(VmState *state, ObjectId id, int report)
{
    return Sprites.Remove(state, id, 0, report);
}

// Copies the planes of a normal sprite, so the two can be changed apart; the copy of a link refers
// to the same members. All parts are made before the record, so a failure leaves nothing in the
// list.
ErrorCode CopySpriteRecord(VmState *state, SpriteRecord *source, ObjectId *id, SpriteRecord **out)
{
    if (out) *out = nullptr;
    const int count = source->frameCount;
    SpriteRecord **members = nullptr;
    BitMap **bitmaps = nullptr, **masks = nullptr, **alphas = nullptr;
    if (source->members) {
        size_t n = 0;
        while (source->members[n])
            n++;
        // One entry more than there are members: it stays null and ends the array, as only n
        // entries are copied over.
        members = static_cast<SpriteRecord **>(MemAlloc(sizeof(SpriteRecord *) * (n + 1), 1));
        if (!members) return ERR_MEM;
        std::memcpy(members, source->members, sizeof(SpriteRecord *) * n);
    } else {
        if (!NewFrameArrays(count, &bitmaps, &masks, &alphas)) return ERR_MEM;
        for (int i = 0; i < count; i++) {
            BitMap *bitmap = source->bitmaps ? source->bitmaps[i] : nullptr;
            if (!bitmap) continue; // a frame still waiting for its display bitmap
            ErrorCode code =
                CopyBitMapPart(bitmap, source->masks ? source->masks[i] : nullptr,
                               source->alphas ? source->alphas[i] : nullptr, 0, 0, source->width,
                               source->height, 0, 0, nullptr, nullptr, &bitmaps[i], &masks[i], &alphas[i]);
            if (code) {
                // Frames copied so far are released with the arrays; the source is unchanged.
                FreeFrameArrays(count, bitmaps, masks, alphas);
                return code;
            }
        }
    }
    ObjectDataItem *data = nullptr;
    if (source->header.data)
        if (ErrorCode code = CloneObjectData(state, source->header.data, &data)) {
            MemFree(members);
            // For a link the three arrays are null and this does nothing, so both kinds share the
            // clean-up.
            FreeFrameArrays(count, bitmaps, masks, alphas);
            return code;
        }
    SpriteRecord *made = nullptr;
    if (NewSpriteRecord(*id, source->width, source->height, nullptr, nullptr, bitmaps, masks, alphas, count,
                        source->keyColour, members, &made)) {
        if (data) FreeObjectData(state, data);
        MemFree(members);
        FreeFrameArrays(count, bitmaps, masks, alphas);
        return ERR_MEM;
    }
    made->header.data = data;
    // Replaces the mark for an automatic id by the real handle, for the caller to read; a numbered
    // id stays as it is.
    if (id->handle) id->handle = made;
    if (out) *out = made;
    return 0;
}

// Builds a complete new set of planes, then swaps it in together with the new size. If a frame
// fails, the sprite keeps its old frames and size.
ErrorCode ScaleSpriteRecord(SpriteRecord *sprite, int width, int height, int smooth)
{
    if (sprite->members) return ERR_MODIFYSPRITE2;
    if (width == sprite->width && height == sprite->height) return 0;
    const int count = sprite->frameCount;
    BitMap **bitmaps = nullptr, **masks = nullptr, **alphas = nullptr;
    if (!NewFrameArrays(count, &bitmaps, &masks, &alphas)) return ERR_MEM;
    // All frames are made before any is replaced: frames of two sizes under one size would
    // send later blits past the smaller planes.
    for (int i = 0; i < count; i++) {
        BitMap *bitmap = sprite->bitmaps ? sprite->bitmaps[i] : nullptr;
        if (!bitmap) continue;
        // Each frame is scaled from the planes it has now, and the results go to the new arrays
        // only.
        ErrorCode code =
            ScaleBitMap(bitmap, sprite->masks ? sprite->masks[i] : nullptr,
                        sprite->alphas ? sprite->alphas[i] : nullptr, 0, 0, nullptr, sprite->width,
                        sprite->height, width, height, smooth, nullptr, &bitmaps[i], &masks[i], &alphas[i]);
        if (code) {
            FreeFrameArrays(count, bitmaps, masks, alphas);
            return code;
        }
    }
    // From here on nothing can fail, so planes and size change together.
    FreeFrameArrays(count, sprite->bitmaps, sprite->masks, sprite->alphas);
    sprite->bitmaps = bitmaps;
    sprite->masks = masks;
    sprite->alphas = alphas;
    sprite->width = width;
    sprite->height = height;
    return 0;
}

// Works on the existing planes, with no new arrays, because flipping keeps the size.
ErrorCode FlipSpriteRecord(SpriteRecord *sprite, int horizontal)
{
    if (sprite->members) return ERR_MODIFYSPRITE2;
    for (int i = 0; i < sprite->frameCount; i++) {
        BitMap *bitmap = sprite->bitmaps ? sprite->bitmaps[i] : nullptr;
        if (!bitmap) continue;
        if (ErrorCode code = FlipBitMap(bitmap, sprite->masks ? sprite->masks[i] : nullptr,
                                        sprite->alphas ? sprite->alphas[i] : nullptr, sprite->width,
                                        sprite->height, horizontal))
            return code;
    }
    return 0;
}

// Turns kept pixels into bitmaps and releases them as it goes. Sprites with nothing kept are
// passed over, so repeated calls are cheap.
ErrorCode CreatePendingSpriteBitmaps(VmState *)
{
    for (SpriteRecord *sprite = FirstSprite(); sprite; sprite = NextSprite(sprite)) {
        if (!sprite->keptPixels) continue;
        // Arrays left by an earlier call that stopped midway are used again, with the frames
        // already in them.
        if (!sprite->bitmaps &&
            !NewFrameArrays(sprite->frameCount, &sprite->bitmaps, &sprite->masks, &sprite->alphas))
            return ERR_MEM;
        // Widened to 64 bits so that -1 for no key differs from every 32-bit colour.
        const int64_t key = sprite->keyColour == SPRITE_NO_KEY ? -1 : int64_t{sprite->keyColour};
        for (int i = 0; i < sprite->frameCount; i++) {
            // A frame without pixels was finished by an earlier call or had none, and its bitmap
            // is left alone.
            if (!sprite->keptPixels[i]) continue;
            BitMap *bitmap = nullptr, *mask = nullptr;
            if (ErrorCode code =
                    NewBitMapFromARGB(sprite->keptPixels[i], key, sprite->width, sprite->height,
                                      sprite->width, nullptr, 0, nullptr, &bitmap, &mask, nullptr))
                return code;
            // The old planes go only after the new ones exist, so an error above leaves the frame
            // as it was.
            DisposeBitMap(sprite->bitmaps[i]);
            DisposeMask(sprite->masks[i]);
            sprite->bitmaps[i] = bitmap;
            sprite->masks[i] = mask;
            MemFree(sprite->keptPixels[i]);
            // Marks the frame as done: if a later frame fails, the next call goes on from there
            // and does not free these pixels twice.
            sprite->keptPixels[i] = nullptr;
        }
        // The pixel array and the loaded image stay until all frames are converted, since a
        // non-null array is what marks the sprite as waiting.
        MemFree(sprite->keptPixels);
        sprite->keptPixels = nullptr;
        FreeLoadedImage(sprite->image);
        sprite->image = nullptr;
    }
    return 0;
}

void FreeAllSprites(VmState *state)
{
    // Links first, so that freeing a member never walks into a freed link.
    for (SpriteRecord *sprite = FirstSprite(); sprite;) {
        // Taken before the release; freeing a link removes no other sprite, so next remains in the
        // list.
        SpriteRecord *next = NextSprite(sprite);
        if (sprite->members) FreeSpriteRecord(state, sprite);
        sprite = next;
    }
    // Starts from the head each time, because FreeSpriteRecord unlinks the sprite it is given.
    while (SpriteRecord *sprite = FirstSprite())
        FreeSpriteRecord(state, sprite);
}
