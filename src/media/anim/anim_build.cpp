// The builder of anims and sprites: frames from an anim file, an existing anim, a text
// object, a picture (whole or cut into a grid of frames) or a list of sprites, made into a
// registered anim or sprite record.
#include "media/anim_build.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/transform.h"
#include "kernel/errors/error_slots.h"
#include "media/anim/anim_file.h"
#include "media/anim/anim_object.h"
#include "objects/brush/brush.h"
#include "objects/sprite/sprites.h"
#include "text/text_layers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// What the frames are cut or copied from.
struct BuildSource {
    // None of these planes is freed through this struct. Most are only read from, but the bitmap
    // and mask of a loaded picture used whole go into the new record themselves.
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    const uint32_t *pixels = nullptr; // a loaded picture kept raw at start-up
    int32_t rowLength = 0;
    int32_t width = 0, height = 0;
    AnimRecord *anim = nullptr;
    bool brush = false;
};

// The frames being made; all freed unless handed over.
struct FrameSet {
    int n = 0;
    AnimFile *file = nullptr; // owns the raw frames read from it
    BitMap **bitmaps = nullptr, **masks = nullptr, **alphas = nullptr;
    uint32_t **raw = nullptr;

    // When one of the four allocations fails, the others stay in the set and the destructor frees
    // them.
    bool Allocate(int count)
    {
        n = count;
        const size_t bytes = sizeof(void *) * static_cast<size_t>(count);
        bitmaps = static_cast<BitMap **>(MemAlloc(bytes, 1));
        masks = static_cast<BitMap **>(MemAlloc(bytes, 1));
        alphas = static_cast<BitMap **>(MemAlloc(bytes, 1));
        raw = static_cast<uint32_t **>(MemAlloc(bytes, 1));
        return bitmaps && masks && alphas && raw;
    }
    // Forgets the arrays without freeing them. It must be called once a record has taken them
    // over, or the destructor would free frames that the record uses.
    void Release() { bitmaps = masks = alphas = nullptr, raw = nullptr; }
    ~FrameSet()
    {
        // With an array missing after a failed Allocate, the count is passed as 0, so that no
        // frame is looked up in an array that does not exist. The same branch runs after Release.
        if (bitmaps && masks && alphas && raw)
            FreeFrameArrays(file, bitmaps, masks, alphas, raw, n);
        else
            FreeFrameArrays(nullptr, bitmaps, masks, alphas, raw, 0);
    }
};

// A copy of a w x h rectangle of ARGB pixels as a new raw frame.
uint32_t *CopyPixels(const uint32_t *pixels, int rowLength, int x, int y, int w, int h)
{
    auto *frame = static_cast<uint32_t *>(MemAlloc(sizeof(uint32_t) * static_cast<size_t>(w) * h, 0));
    if (!frame) return nullptr;
    // Goes row by row because the source rows are rowLength pixels apart, while the copy is packed
    // at w. With x = 2, y = 1 and rowLength = 10, the first row is read from pixel 12.
    for (int row = 0; row < h; row++)
        std::memcpy(frame + static_cast<size_t>(row) * w,
                    pixels + static_cast<size_t>(y + row) * rowLength + x,
                    sizeof(uint32_t) * static_cast<size_t>(w));
    return frame;
}

// The bitmaps' pixels, new and about to be written whole, backed with huge pages run by run:
// blocks taken one after another from the heap lie end to end but for the heap's own words
// between them, and a run takes in nothing else.
void BackWithHugePages(BitMap **bitmaps, int n)
{
    struct Block {
        uintptr_t start;
        size_t bytes;
    };
    std::vector<Block> blocks;
    blocks.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        BitMapLock lock{};
        // A bitmap that cannot be locked is just left out. Its pixels work without huge pages too,
        // so this is no error.
        if (!LockBitMapPixels(bitmaps[i], 0, &lock)) continue;
        blocks.push_back({reinterpret_cast<uintptr_t>(lock.pixels),
                          size_t(lock.rowLength) * size_t(lock.bytesPerPixel) * size_t(lock.height)});
        UnlockBitMapPixels(&lock);
    }
    // The joining below compares a block only with the one before it, so the blocks must be in
    // address order, which need not be the order they were made in.
    std::sort(blocks.begin(), blocks.end(), [](const Block &a, const Block &b) { return a.start < b.start; });
    constexpr uintptr_t heapWords = 64;
    for (size_t i = 0; i < blocks.size();) {
        const uintptr_t start = blocks[i].start;
        uintptr_t end = start + blocks[i].bytes;
        // Joins the next block when it starts at most 64 bytes after the end of the run. A run
        // ending at 1500 takes in a block at 1516, while one at 1600 starts a run of its own.
        for (i++; i < blocks.size() && blocks[i].start >= end && blocks[i].start <= end + heapWords; i++)
            end = blocks[i].start + blocks[i].bytes;
        MemBackWithHugePages(reinterpret_cast<void *>(start), end - start);
    }
}

// Fills the set from the request's file in one of three ways: straight into bitmaps, as raw pixels
// kept for start-up, or as ARGB pixels converted to bitmaps. On an error the slots filled so far
// stay in the set, whose destructor in BuildAnimRecord frees them.
ErrorCode ReadFileFrames(AnimBuildRequest *r, FrameSet *set, int w, int h, bool sprite)
{
    // Frames without alpha go straight into their bitmaps, without pixels of their own first.
    bool inPlace = !r->startup && !r->alphaFlag && !r->loadTransparency && AnimFileReadsInto(r->file);
    if (inPlace) {
        // Every bitmap first: their pixels, mostly one run of memory, are then backed at once.
        for (int i = 0; i < set->n; i++)
            if (!(set->bitmaps[i] = NewBitMap(w, h, 0, nullptr))) return ERR_BITMAP;
        BackWithHugePages(set->bitmaps, set->n);
    }
    for (int i = 0; i < set->n; i++) {
        if (inPlace) {
            const ErrorCode code = ReadAnimFrameIntoBitMap(r->file, i, w, h, r->keyColour, set->bitmaps[i],
                                                           r->keyColour != -1 ? &set->masks[i] : nullptr);
            // 0 means that the frame is finished and -1 that it cannot be read in place; other
            // codes end the load.
            if (code == 0) continue;
            if (code != -1) return code;
            // Pixels of another format: every frame is read as ARGB words and converted.
            for (int k = i; k < set->n; k++) {
                // Only this frame's bitmap and the later ones are dropped. Frames before i are
                // complete and stay, and the conversion below puts new bitmaps into the emptied
                // slots.
                DisposeBitMap(set->bitmaps[k]);
                set->bitmaps[k] = nullptr;
            }
            inPlace = false;
        }
        int transparent = 0;
        uint32_t *frame = nullptr;
        if (ErrorCode code = ReadCheckedAnimFrame(r->file, i, r->alphaFlag, r->loadTransparency, r->fileName,
                                                  &frame, &transparent))
            return code;
        // The plane is made when alpha was asked for, or when the read reported transparency in
        // this frame, so with the latter some frames can have a plane and others none.
        if (r->alphaFlag || transparent) {
            if (!(set->alphas[i] = NewAlphaChannelFromARGB(frame, w, h, w))) {
                // The frame is not in the set yet, so the set's destructor would not free it.
                FreeAnimFrame(r->file, frame);
                return ERR_ALLOCALPHA;
            }
        }
        if (r->startup) {
            // A sprite frees its kept pixels itself, so it gets its own copy.
            if (sprite) {
                set->raw[i] = CopyPixels(frame, w, 0, 0, w, h);
                FreeAnimFrame(r->file, frame);
                if (!set->raw[i]) return ERR_MEM;
            } else {
                // The anim keeps the file's own buffer here, without a copy. The file must
                // therefore outlive the frames, which is why BuildAnimRecord stores it in the anim
                // at start-up.
                set->raw[i] = frame;
            }
            continue;
        }
        ErrorCode code =
            NewBitMapFromARGB(frame, r->keyColour, w, h, w, nullptr, 0, nullptr, &set->bitmaps[i],
                              r->keyColour != -1 ? &set->masks[i] : nullptr, nullptr);
        // Freed before the code is checked, so that it is released on both paths.
        FreeAnimFrame(r->file, frame);
        if (code) return code;
    }
    return 0;
}

// Cuts the cells from left to right and top to bottom. It checks no bounds itself: the caller must
// have made sure that the whole grid lies inside the picture.
ErrorCode CutGrid(AnimBuildRequest *r, const BuildSource &src, FrameSet *set, int w, int h, int perRow)
{
    for (int k = 0; k < set->n; k++) {
        // With perRow = 4 and cells of 32 x 16, frame k = 5 is in column 1 of row 1, so it starts
        // at x + 32, y + 16.
        const int sx = r->x + (k % perRow) * w, sy = r->y + (k / perRow) * h;
        if (src.pixels) {
            if (!(set->raw[k] = CopyPixels(src.pixels, src.rowLength, sx, sy, w, h))) return ERR_MEM;
        } else {
            if (!(set->bitmaps[k] = NewBitMap(w, h, 0, nullptr))) return ERR_BITMAP;
            CopyBitMapRect(src.bitmap, sx, sy, set->bitmaps[k], 0, 0, w, h);
            if (src.mask) {
                if (!(set->masks[k] = NewMask(set->bitmaps[k], w, h, 1, nullptr, 0))) return ERR_ALLOCMASK;
                CombineMasks(src.mask, sx, sy, set->masks[k], 0, 0, w, h, MASKVANILLACOPY, nullptr, 0);
            }
        }
        // Outside the branches above because an alpha plane can accompany raw pixels as well as a
        // bitmap; a mask is only cut along with a bitmap.
        if (src.alpha) {
            if (!(set->alphas[k] = NewAlphaChannel(w, h, 1, nullptr, 0))) return ERR_ALLOCALPHA;
            BltAlphaRect(src.alpha, sx, sy, set->alphas[k], 0, 0, w, h, 0, 0);
        }
    }
    return 0;
}

} // namespace

// Works in three steps: finds the source and the frames' size and count, makes the frames in a
// FrameSet, then hands the set's arrays to a new sprite or anim record. taken becomes true only on
// success and only when the request's own planes went into the record; the caller must then forget
// them. In all other cases, errors included, the caller still owns them.
ErrorCode BuildAnimRecord(VmState *state, AnimBuildRequest *r, int *taken)
{
    *taken = 0;
    const bool sprite = r->target == ANIMTARGET_SPRITE;
    BuildSource src;
    int frames = 0, w = 0, h = 0, perRow = 0;
    bool grid = false;
    SpriteRecord **members = nullptr;
    auto freeMembers = [&] { MemFree(members); };

    switch (r->sourceKind) {
    case ANIMSOURCE_ANIM:
        // Count and size come from the request, not from the file, because the caller may have
        // lowered the count to leave out loop frames.
        if (r->file) {
            frames = r->frameCount, w = r->frameWidth, h = r->frameHeight;
            break;
        }
        if (r->argumentCount > 3) return ERR_TOOMANYARGS;
        if (ErrorCode code = FindAnim(state, *r->source, &src.anim, 0)) return code;
        frames = src.anim->frameCount, w = src.anim->width, h = src.anim->height;
        break;
    case ANIMSOURCE_PICTURE: {
        if (r->source) {
            BrushRecord *brush = nullptr;
            if (ErrorCode code = GetBrush(state, *r->source, &brush, 0)) return code;
            src.bitmap = GetBrushBitMap(brush, &src.width, &src.height);
            GetBrushPlanes(brush, &src.mask, &src.alpha, &src.width, &src.height);
            if (!src.bitmap) return ERR_BRUSHTYPE;
            src.brush = true;
        } else {
            src.bitmap = r->bitmap, src.mask = r->mask, src.alpha = r->alpha;
            // Raw pixels count only at start-up; otherwise the picture has to come with a bitmap.
            src.pixels = r->startup ? r->pixels : nullptr;
            src.rowLength = r->rowLength;
            src.width = r->pictureWidth, src.height = r->pictureHeight;
            if (!src.bitmap && !src.pixels) return ERR_WRONGUSAGE;
        }
        // The argument count selects the mode: up to 3 uses the picture whole, more asks for a
        // grid, which then needs at least 7. The loader sets 7 or 3 itself for this purpose.
        if (r->argumentCount > 3) {
            grid = true;
            frames = r->frameCount, w = r->frameWidth, h = r->frameHeight;
            // Without a positive framesPerRow all frames lie in one row.
            perRow = r->framesPerRow <= 0 ? frames : r->framesPerRow;
            // Must come before the division below: with frames and framesPerRow both 0, perRow is
            // 0 as well.
            if (r->argumentCount <= 6 || w <= 0 || h <= 0 || frames <= 0) return ERR_WRONGUSAGE;
            // Rounds up, so that a last row only partly filled counts: 10 frames with 4 per row
            // need 3 rows.
            const int64_t rows = (int64_t{frames} + perRow - 1) / perRow;
            if (r->x < 0 || r->y < 0) return ERR_NEGCOORDS;
            // In 64 bits: a product past 32 bits must not wrap into a small, passing value.
            if (int64_t{r->x} + int64_t{w} * perRow > src.width ||
                int64_t{r->y} + int64_t{h} * rows > src.height)
                return ERR_BRUSHSIZE;
        } else {
            frames = 1, w = src.width, h = src.height;
        }
        break;
    }
    case ANIMSOURCE_TEXTOBJECT: {
        if (r->argumentCount > 3) return ERR_TOOMANYARGS;
        if (ErrorCode code = GetTextObjectPlanes(*r->source, 0, &src.bitmap, &src.mask, &src.alpha,
                                                 &src.width, &src.height))
            return code;
        frames = 1, w = src.width, h = src.height;
        break;
    }
    case ANIMSOURCE_SPRITES: {
        if (r->memberCount < 1) return ERR_WRONGUSAGE;
        members = static_cast<SpriteRecord **>(
            MemAlloc(sizeof(SpriteRecord *) * (static_cast<size_t>(r->memberCount) + 1), 1));
        if (!members) return ERR_MEM;
        int64_t total = 0;
        for (int i = 0; i < r->memberCount; i++) {
            SpriteRecord *member = nullptr;
            ErrorCode code = GetSprite(state, r->members[i], &member, 0);
            // A sprite that is itself linked from others cannot be linked again.
            if (!code && member->members) code = ERR_SPRITELINK;
            // Every member is compared with the first, whose size becomes the size of the new
            // sprite.
            if (!code && i > 0 &&
                (member->width != members[0]->width || member->height != members[0]->height))
                code = ERR_WRONGSPRITESIZE;
            if (code) {
                freeMembers();
                return code;
            }
            members[i] = member;
            total += member->frameCount;
        }
        // Summed in 64 bits because the frame count is stored in an int.
        if (total > INT32_MAX) {
            freeMembers();
            return ERR_WRONGUSAGE;
        }
        frames = static_cast<int>(total), w = members[0]->width, h = members[0]->height;
        break;
    }
    default:
        return ERR_WRONGUSAGE;
    }

    FrameSet set;
    // A sprite's raw frames are copies of its own, so the set must not free them through the file.
    // An anim's raw frames belong to the file.
    set.file = sprite ? nullptr : r->file;
    // Linked sprites use their members' frames, and a disk anim gets no frames made here, so for
    // both the set's arrays stay null and are passed on as null.
    const bool makeFrames = r->sourceKind != ANIMSOURCE_SPRITES && !r->fromDisk;
    if (makeFrames) {
        if (!set.Allocate(frames)) return ERR_MEM;
        ErrorCode code = 0;
        if (r->sourceKind == ANIMSOURCE_ANIM && r->file) {
            code = ReadFileFrames(r, &set, w, h, sprite);
        } else if (src.anim) {
            for (int i = 0; i < frames && !code; i++)
                code = GetAnimFrameBitmaps(src.anim, i, 1, 0, &set.bitmaps[i], &set.masks[i], &set.alphas[i]);
        } else if (grid) {
            code = CutGrid(r, src, &set, w, h, perRow);
        } else if (src.brush || r->sourceKind == ANIMSOURCE_TEXTOBJECT) {
            // Copied because the brush or text object keeps its own planes. Mask and alpha are
            // only asked for where the source has them.
            code = CopyBitMapPart(src.bitmap, src.mask, src.alpha, 0, 0, w, h, 0, 0, nullptr, nullptr,
                                  &set.bitmaps[0], src.mask ? &set.masks[0] : nullptr,
                                  src.alpha ? &set.alphas[0] : nullptr);
        } else if (src.pixels) {
            if (!(set.raw[0] = CopyPixels(src.pixels, src.rowLength, 0, 0, w, h))) code = ERR_MEM;
        }
        // No member list needs freeing here, since linked sprites never enter this block.
        if (code) return code;
    }

    // A loaded picture used whole becomes frame 1 as it is (its raw copy at start-up).
    const bool takesPicture = makeFrames && !grid && r->sourceKind == ANIMSOURCE_PICTURE && !src.brush;
    if (takesPicture) {
        // With raw pixels, frame 1 is already a copy, and only the alpha plane is taken from the
        // request.
        if (!src.pixels) set.bitmaps[0] = r->bitmap, set.masks[0] = r->mask;
        set.alphas[0] = r->alpha;
    }
    // Takes the caller's planes out of the set again after a failure. Otherwise the set's
    // destructor would free them and the caller, told that nothing was taken, would free them a
    // second time. A raw copy stays in the set, which frees it.
    auto giveBack = [&] {
        if (takesPicture)
            set.bitmaps[0] = src.pixels ? set.bitmaps[0] : nullptr,
            set.masks[0] = src.pixels ? set.masks[0] : nullptr, set.alphas[0] = nullptr;
    };

    if (sprite) {
        // Sprites keep raw pixels only while no display exists.
        uint32_t **kept = r->startup ? set.raw : nullptr;
        SpriteRecord *made = nullptr;
        if (ErrorCode code = NewSpriteRecord(ObjectId{r->id->id, r->id->handle}, w, h, nullptr, kept,
                                             set.bitmaps, set.masks, set.alphas, frames,
                                             static_cast<uint32_t>(r->keyColour), members, &made)) {
            giveBack();
            freeMembers();
            return code;
        }
        // The handle goes back through the request's id, from which the caller pushes it to the
        // script.
        if (made->header.handle) r->id->handle = made->header.handle;
        // The record did not get this array. Its slots are empty here, as raw frames are only made
        // at start-up, so freeing the array alone is enough.
        if (!kept) MemFree(set.raw);
        set.Release();
        *taken = takesPicture;
        return 0;
    }

    const size_t delayBytes = sizeof(int32_t) * static_cast<size_t>(frames);
    auto *delays = static_cast<int32_t *>(MemAlloc(delayBytes, 0));
    char *name = nullptr;
    if (delays && r->fromDisk) {
        const char *file = r->fileName ? r->fileName : "";
        if ((name = static_cast<char *>(MemAlloc(std::strlen(file) + 1, 0)))) std::strcpy(name, file);
    }
    if (!delays || (r->fromDisk && !name)) {
        MemFree(delays);
        giveBack();
        return ERR_MEM;
    }
    // -1 marks a frame without a delay of its own. It cannot be mistaken for one set by script, as
    // SetAnimFrameDelay refuses negative values.
    for (int i = 0; i < frames; i++)
        delays[i] = -1;
    AnimRecord *anim = nullptr;
    if (ErrorCode code = NewAnimObject(r->id, w, h, set.raw, set.bitmaps, set.masks, set.alphas, frames,
                                       r->keyColour, r->alphaFlag, r->fromDisk, r->deinterlace, &anim)) {
        // No record owns the delays and the name yet, so they are freed by hand; the frames go
        // with the set.
        MemFree(delays);
        MemFree(name);
        giveBack();
        return code;
    }
    // The record owns the arrays from here on. Nothing after this point can fail, so no later step
    // has to undo the hand-over.
    set.Release();
    *taken = takesPicture;
    anim->delays = delays;
    anim->loader = r->loader;
    if (r->fromDisk) {
        anim->file = r->file;
        anim->fileName = name;
        anim->loadTransparency = r->loadTransparency;
        if (r->adapter) std::strncpy(anim->adapter, r->adapter, sizeof anim->adapter - 1);
    } else if (r->file) {
        for (int i = 0; i < frames; i++)
            delays[i] = AnimFileFrameDelay(r->file, i);
        // The raw frames read at start-up belong to the file until they are converted.
        if (r->startup) anim->file = r->file;
    }
    return 0;
}
