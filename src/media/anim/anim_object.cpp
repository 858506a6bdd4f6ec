// The anim registry and the operations on one anim: lookup with copy-on-write for layers,
// frame access (raw frames converted on first use, disk frames read and scaled), delays,
// freeing and detaching, copying, inserting and removing frames, scaling, the conversion of
// frames kept raw until the first display, and the row of anim layers.
#include "media/anim/anim_object.h"
#include "kernel/registry/object_data.h"
#include "media/anim/anim_save.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/filters/filters.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/transform.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/object_types.h"
#include "media/anim/anim_file.h"
#include "media/media.h"
#include "media/media_layers.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_records.h"
#include "objects/output/output_selection.h"
#include "plugins/loader_names.h"

#include <cstring>

// Keeps the anims in one linked list and hands out their frames as bitmap, mask and alpha planes.
// An anim in memory holds parallel arrays indexed by frame, where an entry starts as raw ARGB
// pixels or as finished planes; GetAnimFrameBitmaps and ConvertPreloadedAnimRecords turn raw
// pixels into planes, and the reader is closed once no raw frame needs it. A disk anim keeps its
// reader open instead and decodes a frame when it is asked for, scaling it if the anim's size
// differs from the file's. Layers work on the same records: a detached copy stays in the list
// until FreeOrphanAnimRecords finds no layer showing it. Frame indexes count from 0 inside, while
// GetAnimOutputPlanes, ShowDetachedAnimLayer and the positions for inserting and removing frames
// count from 1.
ObjectHeader *AnimList = nullptr;

namespace
{

template <typename T> T **NewArray(int n)
{
    // The zero fill matters: an entry not yet filled reads as "no plane", which lets
    // FreeFrameArrays run over a half-built set.
    return static_cast<T **>(MemAlloc(sizeof(T *) * static_cast<size_t>(n), 1));
}

// Four zero-filled arrays of n entries, or none of them.
bool NewFrameArrays(int n, BitMap ***bitmaps, BitMap ***masks, BitMap ***alphas, uint32_t ***raw)
{
    *bitmaps = NewArray<BitMap>(n);
    *masks = NewArray<BitMap>(n);
    *alphas = NewArray<BitMap>(n);
    *raw = NewArray<uint32_t>(n);
    if (*bitmaps && *masks && *alphas && *raw) return true;
    MemFree(*bitmaps);
    MemFree(*masks);
    MemFree(*alphas);
    MemFree(*raw);
    *bitmaps = *masks = *alphas = nullptr;
    *raw = nullptr;
    return false;
}

// Raw pixels must go back to the reader that made them, since readers differ in how they free a
// frame. Only a frame without a file is plain memory.
void FreeRawFrame(AnimFile *file, uint32_t *frame)
{
    if (!frame) return;
    if (file)
        FreeAnimFrame(file, frame);
    else
        MemFree(frame);
}

void DropCachedFrame(AnimRecord *anim)
{
    DisposeBitMap(anim->cachedBitMap);
    DisposeMask(anim->cachedMask);
    DisposeAlphaChannel(anim->cachedAlpha);
    anim->cachedBitMap = anim->cachedMask = anim->cachedAlpha = nullptr;
    // -1 equals no valid frame index, so the next GetAnimFramePlanes call on a disk anim reads its
    // frame anew.
    anim->cachedFrame = -1;
}

// The anim's AnimFile is needed no more once no raw frame is left.
void ReleaseFileWhenConverted(AnimRecord *anim)
{
    // A disk anim keeps its file for as long as it lives, because later frames are still to be
    // read from it.
    if (anim->fromDisk || !anim->file) return;
    // One raw frame left is enough to keep the file open: FreeRawFrame needs its reader to give
    // the pixels back.
    if (anim->rawFrames)
        for (int i = 0; i < anim->frameCount; i++)
            if (anim->rawFrames[i]) return;
    FreeAnimFile(anim->file);
    anim->file = nullptr;
}

// Frame i's raw pixels become its bitmap and mask; the raw frame stays on failure.
ErrorCode ConvertRawFrame(AnimRecord *anim, int i)
{
    // 0 also means there was nothing to convert, so success does not prove that the frame has a
    // bitmap. GetAnimFrameBitmaps checks for that afterwards.
    if (!anim->rawFrames || !anim->rawFrames[i] || anim->bitmaps[i]) return 0;
    BitMap *bitmap = nullptr, *mask = nullptr;
    // The anim's width serves as the row length too. That fits raw frames because ScaleAnimRecord
    // converts them all before it changes the size. A key colour of -1 means none, and then no
    // mask is requested.
    if (ErrorCode code =
            NewBitMapFromARGB(anim->rawFrames[i], anim->keyColour, anim->width, anim->height, anim->width,
                              nullptr, 0, nullptr, &bitmap, anim->keyColour != -1 ? &mask : nullptr, nullptr))
        return code;
    anim->bitmaps[i] = bitmap;
    anim->masks[i] = mask;
    // The raw pixels are given up only after the planes are stored, so a failed conversion can be
    // tried again.
    FreeRawFrame(anim->file, anim->rawFrames[i]);
    anim->rawFrames[i] = nullptr;
    return 0;
}

ErrorCode FreeHook(VmState *state, ObjectHeader *object)
{
    // The cast relies on the header being the first member of AnimRecord, as do FirstAnim and
    // NextAnim.
    FreeAnimById(state, reinterpret_cast<AnimRecord *>(object));
    return 0;
}

// A colour bitmap of the anim's size filled black, and a fully visible mask and an opaque
// alpha channel where asked.
ErrorCode NewBlankFrame(int width, int height, bool mask, bool alpha, BitMap **b, BitMap **m, BitMap **a)
{
    *b = *m = *a = nullptr;
    if (!(*b = NewBitMap(width, height, 0, nullptr))) return ERR_BITMAP;
    FillBitMapRect(*b, 0, 0, width, height, 0);
    if (mask) {
        if (!(*m = NewMask(*b, width, height, 0, nullptr, 0))) {
            // Planes made so far are disposed of and their pointers cleared. ModifyAnimFramesCore
            // passes entries of its new arrays and frees those arrays on failure, so a pointer
            // left behind here would be disposed of twice.
            DisposeBitMap(*b);
            *b = nullptr;
            return ERR_ALLOCMASK;
        }
        FillMaskRect(*m, 0, 0, width, height, MASKVISIBLE);
    }
    if (alpha) {
        if (!(*a = NewAlphaChannel(width, height, 0, nullptr, 0))) {
            DisposeBitMap(*b);
            DisposeMask(*m);
            *b = *m = nullptr;
            return ERR_ALLOCALPHA;
        }
        // 255 is fully opaque, so the blank frame shows as solid black until something is drawn on
        // it.
        FillAlphaRect(*a, 0, 0, width, height, 255);
    }
    return 0;
}

// Reads frame n of a disk anim at the file's size (the caller owns the planes).
ErrorCode ReadDiskFrame(AnimRecord *anim, int n, BitMap **bitmap, BitMap **mask, BitMap **alpha)
{
    // The short way decodes straight into the bitmap's pixels and saves a buffer as large as the
    // frame. It yields no alpha channel and never tests for transparency, so it is left out when
    // either is wanted.
    if (!anim->alphaFlag && !anim->loadTransparency && AnimFileReadsInto(anim->file)) {
        BitMap *b = NewBitMap(anim->sourceWidth, anim->sourceHeight, 0, nullptr);
        if (!b) return ERR_BITMAP;
        const ErrorCode code = ReadAnimFrameIntoBitMap(anim->file, n, anim->sourceWidth, anim->sourceHeight,
                                                       anim->keyColour, b, mask);
        if (code == 0) {
            *bitmap = b, *alpha = nullptr;
            return 0;
        }
        DisposeBitMap(b);
        // -1 only says that this bitmap or reader cannot take the short way, and the buffered read
        // below is tried. Any other code is a real failure and is returned.
        if (code != -1) return code;
    }
    int transparent = 0;
    uint32_t *frame = nullptr;
    if (ErrorCode code = ReadCheckedAnimFrame(anim->file, n, anim->alphaFlag, anim->loadTransparency,
                                              anim->fileName, &frame, &transparent))
        return code;
    const int w = anim->sourceWidth, h = anim->sourceHeight;
    BitMap *b = nullptr, *m = nullptr, *a = nullptr;
    ErrorCode code = NewBitMapFromARGB(frame, anim->keyColour, w, h, w, nullptr, 0, nullptr, &b,
                                       anim->keyColour != -1 ? &m : nullptr, nullptr);
    // The alpha channel is made when the anim was opened with alpha, or when this very frame
    // turned out to carry transparency. Planes can therefore differ from frame to frame.
    if (!code && (anim->alphaFlag || transparent)) {
        a = NewAlphaChannelFromARGB(frame, w, h, w);
        if (!a) {
            // The bitmap and mask already exist when the alpha channel fails, and the caller
            // receives planes only on success, so they are disposed of here.
            DisposeBitMap(b);
            DisposeMask(m);
            b = m = nullptr;
            code = ERR_ALLOCALPHA;
        }
    }
    // The buffer goes back before the error check, so success and failure both release it.
    FreeAnimFrame(anim->file, frame);
    if (code) return code;
    *bitmap = b, *mask = m, *alpha = a;
    return 0;
}

} // namespace

// The hooks tell the shared object code what is particular to anims: which fields mark a record
// detached or locked, how a copy for layers is made, and how a record is freed. CopyAnimForLayer
// hands over its copy already marked detached.
const ObjectKind<AnimRecord> Anims{&AnimList,
                                   {.notFound = ERR_FINDANIM,
                                    .isDetached = ObjectFieldSet<AnimRecord, &AnimRecord::detached>,
                                    .isLocked = ObjectFieldSet<AnimRecord, &AnimRecord::lockCount>,
                                    .copyForLayers = CopyObjectForLayers<OBJ_ANIM, CopyAnimForLayer>,
                                    .retarget = RetargetObjectLayers<OBJ_ANIM>,
                                    .detach = SetObjectField<AnimRecord, &AnimRecord::detached>,
                                    .free = FreeHook}};

// Returns 0, an error, or -1 when the reader or the bitmap's pixel format does not allow direct
// decoding. The -1 answers come before any pixel is written, so the caller can fall back to a
// buffered read. The bitmap must measure width x height.
ErrorCode ReadAnimFrameIntoBitMap(AnimFile *file, int n, int width, int height, int keyColour, BitMap *bitmap,
                                  BitMap **mask)
{
    if (!AnimFileReadsInto(file)) return -1;
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) return -1;
    // Only pixels stored as ARGB words take the decoded rows as they are.
    if (lock.pixelFormat != PIXFMT_ARGB32 || lock.bytesPerPixel != 4) {
        UnlockBitMapPixels(&lock);
        return -1;
    }
    const auto *pixels = static_cast<uint32_t *>(lock.pixels);
    ErrorCode code =
        ReadAnimFrameInto(file, n, static_cast<uint32_t *>(lock.pixels), lock.rowLength) ? 0 : ERR_LOADFRAME;
    BitMap *m = nullptr;
    // The mask is worked out from the decoded pixels while the bitmap is still locked, since the
    // pixel pointer holds only until the unlock.
    if (!code && keyColour != -1 && mask) {
        if ((m = NewMask(bitmap, width, height, 1, nullptr, 0))) {
            if (auto *bits = reinterpret_cast<uint8_t *>(QueryBitMapAttr(m, BMATTR_MASK_DATA)))
                KeyColorToMask32(pixels, width, height, lock.rowLength, static_cast<uint32_t>(keyColour),
                                 0xFFFFFF, bits, static_cast<int>(QueryBitMapAttr(m, BMATTR_MASK_BPR)));
        } else {
            code = ERR_ALLOCMASK;
        }
    }
    UnlockBitMapPixels(&lock);
    // *mask is written on success only. No mask can be lost on failure: the errors arise either
    // before one is made or because it could not be made.
    if (!code && mask) *mask = m;
    return code;
}

// With loadTransparency set, a frame without transparency counts as an error, and the file's name
// becomes the error string. The test is made per frame as it is read, so one opaque frame among
// transparent ones is refused. On success the caller owns the pixels and returns them with
// FreeAnimFrame.
ErrorCode ReadCheckedAnimFrame(AnimFile *file, int n, int alphaFlag, int loadTransparency,
                               const char *fileName, uint32_t **pixels, int *transparent)
{
    *pixels = ReadAnimFrame(file, n, alphaFlag, transparent);
    if (!*pixels) return ERR_LOADFRAME;
    if (loadTransparency && !*transparent) {
        FreeAnimFrame(file, *pixels);
        *pixels = nullptr;
        SetErrorString(fileName ? fileName : "");
        return ERR_NOTRANSPARENCY;
    }
    return 0;
}

AnimRecord *FirstAnim()
{
    return reinterpret_cast<AnimRecord *>(AnimList);
}

AnimRecord *NextAnim(const AnimRecord *anim)
{
    return reinterpret_cast<AnimRecord *>(anim->header.next);
}

// The record takes over the arrays only on success; after an error they still belong to the
// caller. The arrays must have frameCount entries where they exist.
ErrorCode NewAnimObject(ObjectId *id, int width, int height, uint32_t **rawFrames, BitMap **bitmaps,
                        BitMap **masks, BitMap **alphas, int frameCount, int keyColour, int alphaFlag,
                        int fromDisk, int deinterlace, AnimRecord **out)
{
    if (out) *out = nullptr;
    auto *anim = static_cast<AnimRecord *>(MemAlloc(sizeof(AnimRecord), 1));
    if (!anim) return ERR_MEM;
    anim->header.type = OBJ_ANIM;
    anim->header.id = id->id;
    // A non-null handle in id asks for an anim known by handle. The record's own address becomes
    // that handle and is written back to id, replacing whatever value was passed in.
    if (id->handle) {
        anim->header.handle = anim;
        id->handle = anim;
    }
    // The source size starts equal to the anim's size. CopyAnimRecord sets it afterwards for a
    // disk copy whose file differs from the scaled size.
    anim->width = anim->sourceWidth = width;
    anim->height = anim->sourceHeight = height;
    anim->frameCount = frameCount;
    anim->fromDisk = fromDisk;
    anim->keyColour = keyColour;
    anim->alphaFlag = alphaFlag;
    anim->deinterlace = deinterlace;
    anim->bitmaps = bitmaps;
    anim->masks = masks;
    anim->alphas = alphas;
    anim->rawFrames = rawFrames;
    // The zeroed record would otherwise claim that frame 0 is cached, and GetAnimFramePlanes would
    // hand out null planes for it.
    anim->cachedFrame = -1;
    AppendObject(&AnimList, &anim->header);
    if (out) *out = anim;
    return 0;
}

ErrorCode FindAnim(VmState *state, const ObjectId &id, AnimRecord **out, int flags)
{
    return Anims.Find(state, id, flags, out);
}

// Who owns the planes depends on the anim. From memory with copy 0 they are lent and must not be
// disposed of; with copy 1 they are new. From disk they are always new and belong to the caller,
// whatever copy says. noScale affects disk anims only.
ErrorCode GetAnimFrameBitmaps(AnimRecord *anim, int n, int copy, int noScale, BitMap **bitmap, BitMap **mask,
                              BitMap **alpha)
{
    *bitmap = *mask = *alpha = nullptr;
    if (n < 0 || n >= anim->frameCount) return ERR_ANIMFRAME;
    if (!anim->fromDisk) {
        if (ErrorCode code = ConvertRawFrame(anim, n)) return code;
        // Converting the last raw frame closes the file, so this has to follow the conversion,
        // which still needs the reader to free the pixels.
        ReleaseFileWhenConverted(anim);
        // A frame that has no bitmap would be drawn as nothing: refuse it instead.
        if (!anim->bitmaps[n]) return ERR_LOADFRAME;
        if (!copy) {
            *bitmap = anim->bitmaps[n], *mask = anim->masks[n], *alpha = anim->alphas[n];
            return 0;
        }
        // A mask or alpha channel is copied only where the frame has one; otherwise that output
        // stays null.
        return CopyBitMapPart(anim->bitmaps[n], anim->masks[n], anim->alphas[n], 0, 0, anim->width,
                              anim->height, 0, 0, nullptr, nullptr, bitmap, anim->masks[n] ? mask : nullptr,
                              anim->alphas[n] ? alpha : nullptr);
    }
    BitMap *b = nullptr, *m = nullptr, *a = nullptr;
    if (ErrorCode code = ReadDiskFrame(anim, n, &b, &m, &a)) return code;
    // A disk frame arrives at the file's size. With a 640 x 480 file and an anim scaled to 320 x
    // 240, it is scaled down here on each read, unless noScale asks for the file's own size.
    if (!noScale && (anim->sourceWidth != anim->width || anim->sourceHeight != anim->height)) {
        BitMap *sb = nullptr, *sm = nullptr, *sa = nullptr;
        ErrorCode code =
            ScaleBitMap(b, m, a, 0, 0, nullptr, anim->sourceWidth, anim->sourceHeight, anim->width,
                        anim->height, anim->scaleMode, nullptr, &sb, m ? &sm : nullptr, a ? &sa : nullptr);
        // The unscaled planes are done with whether or not scaling worked, so they go before the
        // code is checked.
        DisposeBitMap(b);
        DisposeMask(m);
        DisposeAlphaChannel(a);
        if (code) return code;
        b = sb, m = sm, a = sa;
    }
    *bitmap = b, *mask = m, *alpha = a;
    return 0;
}

int GetAnimFrameDelay(AnimRecord *anim, int n)
{
    if (n < 0 || n >= anim->frameCount) return 0;
    // -1 means that no delay was set for this frame, while 0 is a real delay. Unset delays come
    // from the file for disk anims and are 0 for anims in memory.
    if (anim->delays && anim->delays[n] != -1) return anim->delays[n];
    if (anim->fromDisk && anim->file) return AnimFileFrameDelay(anim->file, n);
    return 0;
}

bool IsAnimSelected(const AnimRecord *anim)
{
    const DisplayObject *display = CurrentDisplay;
    if (!display) return false;
    int prepared = 0;
    const BGPicRecord *selection = DisplaySelectionPicture(display, &prepared);
    // The kind is compared first because it says what sort of object the selected pointer refers
    // to.
    return selection && selection->selectedKind == OBJ_ANIM && selection->selectedObject == anim;
}

// Disposes of the planes in the first n entries, then frees the arrays themselves. With n of 0
// only the arrays go, and planes they may hold are left alone. file must be the reader that made
// the raw frames, or null if they are plain memory or there are none.
void FreeFrameArrays(AnimFile *file, BitMap **bitmaps, BitMap **masks, BitMap **alphas, uint32_t **rawFrames,
                     int n)
{
    for (int i = 0; i < n; i++) {
        if (bitmaps) DisposeBitMap(bitmaps[i]);
        if (masks) DisposeMask(masks[i]);
        if (alphas) DisposeAlphaChannel(alphas[i]);
        if (rawFrames) FreeRawFrame(file, rawFrames[i]);
    }
    MemFree(bitmaps);
    MemFree(masks);
    MemFree(alphas);
    MemFree(rawFrames);
}

void FreeAnimContents(VmState *state, AnimRecord *anim)
{
    MemFree(anim->delays);
    anim->delays = nullptr;
    MemFree(anim->fileName);
    anim->fileName = nullptr;
    DropCachedFrame(anim);
    // The raw frames are given back through the file's reader, so the file must be closed after
    // this and not before.
    FreeFrameArrays(anim->file, anim->bitmaps, anim->masks, anim->alphas, anim->rawFrames, anim->frameCount);
    anim->bitmaps = anim->masks = anim->alphas = nullptr;
    anim->rawFrames = nullptr;
    if (anim->file) FreeAnimFile(anim->file);
    anim->file = nullptr;
    if (anim->header.data) FreeObjectData(state, anim->header.data);
    anim->header.data = nullptr;
}

// Frees at once, without asking whether the anim is selected or shown by a layer. Callers have to
// settle that first.
void FreeAnimById(VmState *state, AnimRecord *anim)
{
    UnlinkObject(&AnimList, &anim->header);
    FreeAnimContents(state, anim);
    MemFree(anim);
}

ErrorCode FreeAnimObject(VmState *state, const ObjectId &id, int report)
{
    // Looks through the list directly, so the check for a selected anim comes before Remove does
    // anything. Detached records are skipped, as the script's id no longer means them.
    for (AnimRecord *anim = FirstAnim(); anim; anim = NextAnim(anim))
        if (!anim->detached && ObjectMatches(&anim->header, id) && IsAnimSelected(anim))
            return ERR_MODIFYAANIM;
    return Anims.Remove(state, id, 0, report);
}

void FreeOrphanAnimRecords(VmState *state)
{
    AnimRecord *anim = FirstAnim();
    while (anim) {
        // The successor is fetched first, because the record may be freed before the loop moves
        // on.
        AnimRecord *next = NextAnim(anim);
        // Both conditions are needed: a detached anim still shown by a layer supplies that layer's
        // pictures, and one not detached still belongs to the script.
        if (anim->detached &&
            !FindLayerShowingObject(OBJ_ANIM, ObjectId{anim->header.id, anim->header.handle}))
            FreeAnimById(state, anim);
        anim = next;
    }
}

void FreeAllAnims(VmState *state)
{
    // Takes the head again each time, so the loop ends only because FreeAnimById unlinks the
    // record it frees.
    while (AnimRecord *anim = FirstAnim())
        FreeAnimById(state, anim);
}

// Gathers the frames, reader, name, delays and user data first and creates the record last, so a
// failure never leaves a half-made anim in the list. Copying an anim from memory also converts the
// source's raw frames, and the copy starts with none.
ErrorCode CopyAnimRecord(VmState *state, AnimRecord *source, ObjectId *id, AnimRecord **out)
{
    if (out) *out = nullptr;
    const int n = source->frameCount;
    BitMap **bitmaps = nullptr, **masks = nullptr, **alphas = nullptr;
    uint32_t **raw = nullptr;
    AnimFile *file = nullptr;
    char *name = nullptr;
    int32_t *delays = nullptr;
    ObjectDataItem *data = nullptr;
    int sourceWidth = source->width, sourceHeight = source->height;
    ErrorCode code = 0;
    auto fail = [&](ErrorCode failure) {
        // A disk anim's copy has no frame arrays, hence the count of 0. No file is needed for
        // freeing, as the copy's raw entries are all null.
        FreeFrameArrays(nullptr, bitmaps, masks, alphas, raw, bitmaps ? n : 0);
        if (file) FreeAnimFile(file);
        MemFree(name);
        MemFree(delays);
        if (data) FreeObjectData(state, data);
        return failure;
    };
    if (!source->fromDisk) {
        if (!NewFrameArrays(n, &bitmaps, &masks, &alphas, &raw)) return ERR_MEM;
        for (int i = 0; i < n; i++) {
            BitMap *b = nullptr, *m = nullptr, *a = nullptr;
            if ((code = GetAnimFrameBitmaps(source, i, 1, 0, &b, &m, &a))) return fail(code);
            bitmaps[i] = b, masks[i] = m, alphas[i] = a;
        }
    } else {
        int frames = 0, alphaFlag = 0;
        const PluginInfo *loader = nullptr;
        // The copy gets a reader of its own, since both anims close their file when freed. Loader,
        // adapter and options are passed on as the source recorded them, and the size returned is
        // the file's, not the scaled one.
        if ((code = OpenAnimFile(source->fileName, GetLoaderName(source->loader), source->adapter,
                                 source->deinterlace, source->loadTransparency, &file, &sourceWidth,
                                 &sourceHeight, &frames, &alphaFlag, &loader)))
            return fail(code);
        const size_t length = std::strlen(source->fileName) + 1;
        if (!(name = static_cast<char *>(MemAlloc(length, 0)))) return fail(ERR_MEM);
        std::memcpy(name, source->fileName, length);
    }
    if (source->delays) {
        if (!(delays = static_cast<int32_t *>(MemAlloc(sizeof(int32_t) * static_cast<size_t>(n), 0))))
            return fail(ERR_MEM);
        std::memcpy(delays, source->delays, sizeof(int32_t) * static_cast<size_t>(n));
    }
    if (source->header.data)
        if ((code = CloneObjectData(state, source->header.data, &data))) return fail(code);
    AnimRecord *copy = nullptr;
    if ((code = NewAnimObject(id, source->width, source->height, raw, bitmaps, masks, alphas, n,
                              source->keyColour, source->alphaFlag, source->fromDisk, source->deinterlace,
                              &copy)))
        return fail(code);
    copy->delays = delays;
    copy->header.data = data;
    copy->scaleMode = source->scaleMode;
    copy->loader = source->loader;
    if (source->fromDisk) {
        copy->file = file;
        copy->fileName = name;
        std::memcpy(copy->adapter, source->adapter, sizeof copy->adapter);
        copy->loadTransparency = source->loadTransparency;
        // The record keeps the source's scaled size while these hold the file's size. Their
        // difference makes GetAnimFrameBitmaps scale the copy's frames just like the source's.
        copy->sourceWidth = sourceWidth;
        copy->sourceHeight = sourceHeight;
    }
    if (out) *out = copy;
    return 0;
}

// count is the number of frames to insert, or to remove if negative; position counts from 1, and 0
// means the end. At least one frame must remain. With 10 frames, removing 3 at position 8 passes,
// as 8 + 3 = 11 is the limit, but at position 9 it gives 12 and is refused.
ErrorCode CheckAnimFramesChange(int frameCount, int count, int position)
{
    // The 64-bit type keeps -frames, position - count and frames + count from overflowing, even
    // for the smallest int as count.
    const int64_t frames = frameCount;
    // An insertion past the end + 1 would start beyond the new arrays.
    if (count == 0 || count <= -frames || position < 0 || (position > 0 && position > frames + 1) ||
        (count < 0 && position - static_cast<int64_t>(count) > frames + 1) || frames + count > INT32_MAX)
        return ERR_WRONGUSAGE;
    return 0;
}

ErrorCode ModifyAnimFramesCore(VmState *state, const ObjectId &id, int count, int position, int layerMode)
{
    AnimRecord *anim = nullptr;
    // Layer mode may reach a detached record and changes it in place, while the script's own calls
    // look the anim up for modification.
    if (ErrorCode code = FindAnim(state, id, &anim, layerMode ? OBJLOOKUP_DETACHED : OBJLOOKUP_MODIFY))
        return code;
    if (anim->fromDisk) return ERR_ANIMDISK;
    if (ErrorCode code = CheckAnimFramesChange(anim->frameCount, count, position)) return code;
    const int64_t frames = anim->frameCount;
    const int n = static_cast<int>(frames + count);
    // The first affected index, from 0. For 10 frames and count -3, position 0 gives 7, so frames
    // 7 to 9 go; position 4 gives 3, so frames 3 to 5 go. Inserting at position 0 starts at 10,
    // behind the last frame.
    const int start = position != 0 ? position - 1 : count < 0 ? n : static_cast<int>(frames);

    // Pending raw frames move with their entries, so every frame keeps whatever it has.
    BitMap **bitmaps = nullptr, **masks = nullptr, **alphas = nullptr;
    uint32_t **raw = nullptr;
    if (!NewFrameArrays(n, &bitmaps, &masks, &alphas, &raw)) return ERR_MEM;
    auto *delays = static_cast<int32_t *>(MemAlloc(sizeof(int32_t) * static_cast<size_t>(n), 0));
    if (!delays) {
        FreeFrameArrays(nullptr, bitmaps, masks, alphas, raw, 0);
        return ERR_MEM;
    }
    const int old = static_cast<int>(frames);
    auto oldDelay = [&](int i) { return anim->delays ? anim->delays[i] : -1; };
    if (count > 0) {
        // Frame 0 decides for all the new frames whether they get a mask and an alpha channel.
        const bool withMask = anim->masks[0] != nullptr;
        const bool withAlpha = anim->alphas[0] != nullptr;
        for (int k = 0; k < count; k++) {
            const int at = start + k;
            if (ErrorCode code = NewBlankFrame(anim->width, anim->height, withMask, withAlpha, &bitmaps[at],
                                               &masks[at], &alphas[at])) {
                // The blank frames are made before any old frame is entered in the new arrays.
                // Freeing those arrays here therefore touches new planes only, and the anim stays
                // as it was.
                FreeFrameArrays(nullptr, bitmaps, masks, alphas, raw, n);
                MemFree(delays);
                return code;
            }
            delays[at] = -1;
        }
        for (int i = 0; i < old; i++) {
            // Frames from the insertion point on move up by count. With 5 frames and 2 inserted at
            // position 3, start is 2: old frames 2, 3 and 4 land at 4, 5 and 6, and 2 and 3 are
            // blank.
            const int to = i < start ? i : i + count;
            bitmaps[to] = anim->bitmaps[i], masks[to] = anim->masks[i], alphas[to] = anim->alphas[i];
            raw[to] = anim->rawFrames ? anim->rawFrames[i] : nullptr;
            delays[to] = oldDelay(i);
        }
    } else {
        for (int i = 0; i < n; i++) {
            // count is negative, so i - count skips the removed frames. Removing 2 of 5 at
            // position 2 gives start 1 and n 3: new frames 0, 1 and 2 come from 0, 3 and 4, and
            // the next loop disposes of 1 and 2.
            const int from = i < start ? i : i - count;
            bitmaps[i] = anim->bitmaps[from], masks[i] = anim->masks[from], alphas[i] = anim->alphas[from];
            raw[i] = anim->rawFrames ? anim->rawFrames[from] : nullptr;
            delays[i] = oldDelay(from);
        }
        for (int i = start; i < start - count; i++) {
            DisposeBitMap(anim->bitmaps[i]);
            DisposeMask(anim->masks[i]);
            DisposeAlphaChannel(anim->alphas[i]);
            if (anim->rawFrames) FreeRawFrame(anim->file, anim->rawFrames[i]);
        }
    }
    // Only the old arrays are freed. The planes that were kept now belong to the new arrays.
    MemFree(anim->bitmaps);
    MemFree(anim->masks);
    MemFree(anim->alphas);
    MemFree(anim->rawFrames);
    MemFree(anim->delays);
    anim->bitmaps = bitmaps, anim->masks = masks, anim->alphas = alphas, anim->rawFrames = raw;
    anim->delays = delays;
    anim->frameCount = n;
    return 0;
}

// An anim in memory has its frames redone at the new size, so repeated scaling works from already
// scaled pictures. A disk anim only notes the size and mode, and its frames are scaled from the
// file's pictures as they are read.
ErrorCode ScaleAnimRecord(AnimRecord *anim, int width, int height, int smooth)
{
    if (!anim->fromDisk) {
        const int n = anim->frameCount;
        BitMap **bitmaps = nullptr, **masks = nullptr, **alphas = nullptr;
        uint32_t **raw = nullptr;
        if (!NewFrameArrays(n, &bitmaps, &masks, &alphas, &raw)) return ERR_MEM;
        // All frames are made before any is replaced: a failure keeps every old frame.
        for (int i = 0; i < n; i++) {
            BitMap *b = nullptr, *m = nullptr, *a = nullptr;
            // The planes are borrowed, not copied, and must not be disposed of here. Raw frames
            // are converted on the way, so none is left when the size changes.
            ErrorCode code = GetAnimFrameBitmaps(anim, i, 0, 0, &b, &m, &a);
            if (!code)
                code = ScaleBitMap(b, m, a, 0, 0, nullptr, anim->width, anim->height, width, height, smooth,
                                   nullptr, &bitmaps[i], m ? &masks[i] : nullptr, a ? &alphas[i] : nullptr);
            if (code) {
                // Entries not reached yet are still null, so the whole set can be freed whichever
                // frame failed.
                FreeFrameArrays(nullptr, bitmaps, masks, alphas, raw, n);
                return code;
            }
        }
        FreeFrameArrays(anim->file, anim->bitmaps, anim->masks, anim->alphas, anim->rawFrames, n);
        anim->bitmaps = bitmaps, anim->masks = masks, anim->alphas = alphas, anim->rawFrames = raw;
        ReleaseFileWhenConverted(anim);
        // For an anim in memory the source size follows the new size. For a disk anim it must stay
        // the file's size, which ReadDiskFrame needs for reading.
        anim->sourceWidth = width;
        anim->sourceHeight = height;
    }
    // The cached planes have the old size, and GetAnimFramePlanes would go on lending them if the
    // same frame were asked for again.
    DropCachedFrame(anim);
    anim->width = width;
    anim->height = height;
    anim->scaleMode = smooth;
    return 0;
}

// Carries on after a failure and returns the first error. A frame that failed keeps its raw
// pixels, and its anim keeps the file open, so a later call tries again.
ErrorCode ConvertPreloadedAnimRecords()
{
    ErrorCode first = 0;
    for (AnimRecord *anim = FirstAnim(); anim; anim = NextAnim(anim)) {
        if (anim->fromDisk || !anim->rawFrames) continue;
        // One failing frame must not leave the frames after it, or other anims, raw.
        for (int i = 0; i < anim->frameCount; i++)
            if (ErrorCode code = ConvertRawFrame(anim, i))
                if (!first) first = code;
        ReleaseFileWhenConverted(anim);
    }
    return first;
}

// ---- What the rest of the player asks of anims -----------------------------------------------

ErrorCode CopyAnimForLayer(VmState *state, void *record, void **copy)
{
    auto *anim = static_cast<AnimRecord *>(record);
    // The non-null handle makes NewAnimObject give the copy a handle of its own, so the copy
    // cannot be confused with the source.
    ObjectId id{0, anim};
    AnimRecord *made = nullptr;
    if (ErrorCode code = CopyAnimRecord(state, anim, &id, &made)) return code;
    // Detached means that only layers use the copy. FreeOrphanAnimRecords removes it once no layer
    // shows it.
    made->detached = 1;
    *copy = made;
    return 0;
}

ErrorCode FindAnimForLayer(ObjectId id, void **record, int *frameCount, int *detached)
{
    *record = nullptr;
    AnimRecord *anim = nullptr;
    if (ErrorCode code = FindAnim(nullptr, id, &anim, OBJLOOKUP_DETACHED)) return code;
    if (anim->fromDisk) return ERR_ANIMDISK;
    *record = anim;
    *frameCount = anim->frameCount;
    *detached = anim->detached;
    return 0;
}

ErrorCode ModifyAnimFramesForLayer(VmState *state, ObjectId id, int count, int position)
{
    return ModifyAnimFramesCore(state, id, count, position, 1);
}

int FindAnimFrameOfBitMap(ObjectId id, const BitMap *bitmap)
{
    AnimRecord *anim = nullptr;
    // A null bitmap has to be turned away first: a frame still raw has a null entry too and would
    // count as a match.
    if (!bitmap || FindAnim(nullptr, id, &anim, OBJLOOKUP_DETACHED) || anim->fromDisk) return -1;
    for (int i = 0; i < anim->frameCount; i++)
        if (anim->bitmaps[i] == bitmap) return i;
    return -1;
}

// Gives the addresses of the array entries, so a caller can replace the planes in place. They hold
// only until ModifyAnimFramesCore or ScaleAnimRecord exchanges the arrays or the anim is freed.
// Both stay null for a disk anim, which has no lasting planes.
void GetAnimFrameSlots(ObjectId id, int frame, BitMap ***maskSlot, BitMap ***alphaSlot)
{
    *maskSlot = *alphaSlot = nullptr;
    AnimRecord *anim = nullptr;
    if (FindAnim(nullptr, id, &anim, OBJLOOKUP_DETACHED) || anim->fromDisk) return;
    if (frame < 0 || frame >= anim->frameCount) return;
    *maskSlot = &anim->masks[frame];
    *alphaSlot = &anim->alphas[frame];
}

// The planes are lent in either case. Those of a disk anim last only until another frame is asked
// for, the anim is scaled or it is freed, since the cache holds a single frame.
ErrorCode GetAnimFramePlanes(ObjectId id, int frame, int detached, BitMap **bitmap, BitMap **mask,
                             BitMap **alpha, int *width, int *height)
{
    *bitmap = *mask = *alpha = nullptr;
    AnimRecord *anim = nullptr;
    if (ErrorCode code = FindAnim(nullptr, id, &anim, detached ? OBJLOOKUP_DETACHED : 0)) return code;
    if (frame < 0 || frame >= anim->frameCount) return ERR_ANIMFRAME;
    if (width) *width = anim->width;
    if (height) *height = anim->height;
    if (!anim->fromDisk) return GetAnimFrameBitmaps(anim, frame, 0, 0, bitmap, mask, alpha);
    // Disk frames are lent from the anim's one-frame cache, so borrowers free nothing.
    if (anim->cachedFrame != frame) {
        BitMap *b = nullptr, *m = nullptr, *a = nullptr;
        // The new frame is read before the old one is dropped, so a failed read leaves the cache
        // as it was.
        if (ErrorCode code = GetAnimFrameBitmaps(anim, frame, 0, 0, &b, &m, &a)) return code;
        DropCachedFrame(anim);
        anim->cachedBitMap = b, anim->cachedMask = m, anim->cachedAlpha = a;
        anim->cachedFrame = frame;
    }
    *bitmap = anim->cachedBitMap, *mask = anim->cachedMask, *alpha = anim->cachedAlpha;
    return 0;
}

// Makes an anim in memory from finished planes, with no key colour and no raw frames. On success
// the arrays passed in belong to the anim; on failure they stay with the caller, and only what was
// allocated here is freed.
ErrorCode NewAnimRecord(ObjectId *id, int width, int height, BitMap **bitmaps, BitMap **masks,
                        BitMap **alphas, int frameCount, AnimRecord **out)
{
    uint32_t **raw = NewArray<uint32_t>(frameCount);
    auto *delays = static_cast<int32_t *>(MemAlloc(sizeof(int32_t) * static_cast<size_t>(frameCount), 0));
    // Every frame array exists, so frames without a mask or alpha read as none.
    BitMap **madeMasks = masks ? nullptr : NewArray<BitMap>(frameCount);
    BitMap **madeAlphas = alphas ? nullptr : NewArray<BitMap>(frameCount);
    if (!masks) masks = madeMasks;
    if (!alphas) alphas = madeAlphas;
    if (!raw || !delays || !masks || !alphas) {
        MemFree(madeMasks);
        MemFree(madeAlphas);
        MemFree(raw);
        MemFree(delays);
        *out = nullptr;
        return ERR_MEM;
    }
    // The array is allocated without a zero fill and 0 would be a real delay, so the entries are
    // marked as unset by hand.
    for (int i = 0; i < frameCount; i++)
        delays[i] = -1;
    if (ErrorCode code = NewAnimObject(id, width, height, raw, bitmaps, masks, alphas, frameCount, -1, 0, 0,
                                       DEINTERLACE_DEFAULT, out)) {
        MemFree(raw);
        MemFree(delays);
        MemFree(madeMasks);
        MemFree(madeAlphas);
        return code;
    }
    (*out)->delays = delays;
    return 0;
}

void FreeOrphanAnims(VmState *state)
{
    FreeOrphanAnimRecords(state);
}

void AnimCleanup(VmState *state)
{
    // Streams the script never finished are completed, so their files are usable.
    FreeAllAnimStreams();
    FreeAllAnims(state);
}

ErrorCode ConvertPreloadedAnims()
{
    return ConvertPreloadedAnimRecords();
}

// Reports 0 for both values when the anim is not found. A frame out of range still gets the frame
// count, with a delay of 0.
void GetAnimFrameInfo(ObjectId id, int frame, int *frameCount, int *delay)
{
    AnimRecord *anim = nullptr;
    *frameCount = *delay = 0;
    if (FindAnim(nullptr, id, &anim, OBJLOOKUP_DETACHED)) return;
    *frameCount = anim->frameCount;
    *delay = GetAnimFrameDelay(anim, frame);
}

// Hands the anim over to a layer. If it cannot be shown it is freed here, so the caller must not
// touch it after an error. frame counts from 1 and is passed on counted from 0.
ErrorCode ShowDetachedAnimLayer(VmState *state, AnimRecord *anim, int x, int y, int frame, int tagArgument)
{
    const ObjectId id{anim->header.id, anim->header.handle};
    if (ErrorCode code = DisplayImageObject(state, {.kind = OBJ_ANIM,
                                                    .id = id,
                                                    .frame = frame - 1,
                                                    .x = x,
                                                    .y = y,
                                                    .withLayers = 1,
                                                    .tagArgument = tagArgument})) {
        FreeAnimById(state, anim);
        return code;
    }
    // Set only once a layer shows the anim; from then on FreeOrphanAnimRecords frees it when no
    // layer does.
    anim->detached = 1;
    return 0;
}

ErrorCode GetAnimOutputPlanes(VmState *state, ObjectId id, int frame, int modify, void **record,
                              BitMap **bitmap, BitMap ***maskSlot, BitMap ***alphaSlot, int *width,
                              int *height)
{
    AnimRecord *anim = nullptr;
    if (ErrorCode code = FindAnim(state, id, &anim, modify ? OBJLOOKUP_MODIFY : 0)) return code;
    if (anim->fromDisk) return ERR_ANIMDISK;
    if (frame < 1 || frame > anim->frameCount) return ERR_ANIMFRAME;
    BitMap *b = nullptr, *m = nullptr, *a = nullptr;
    // Must run before the slots are used: for a frame still raw, the mask entry is filled by this
    // conversion. The bitmap is the anim's own, so drawing on it changes the frame.
    if (ErrorCode code = GetAnimFrameBitmaps(anim, frame - 1, 0, 0, &b, &m, &a)) return code;
    *record = anim;
    *bitmap = b;
    *maskSlot = &anim->masks[frame - 1];
    *alphaSlot = &anim->alphas[frame - 1];
    *width = anim->width, *height = anim->height;
    return 0;
}

// ---- The layer content kind ------------------------------------------------------------------

namespace
{

// The frame the layer shows, or the one asked for.
ErrorCode GetAnimLayerPlanes(VmState *, vxLayer *layer, int frame, LayerPlanes *out)
{
    // -1 asks for the frame the layer is showing now, which its image content records.
    const int index = frame == -1 ? reinterpret_cast<const ImageLayerContent *>(layer->base)->frame : frame;
    // Detached records are allowed, since the layer's source may be a copy that the script can no
    // longer reach. The planes are lent, so the layer code must not dispose of them.
    return GetAnimFramePlanes(layer->source, index, 1, &out->bitmap, &out->mask, &out->alpha, &out->width,
                              &out->height);
}

} // namespace

// Anim layers are drawn, bordered and copied by the same functions as image layers; fetching the
// planes of a frame is the part that is their own.
const LayerContentKind AnimLayerKind = {
    .render = RenderImageLayer,
    .border = RenderImageLayerBorder,
    .copy = CopyImageLayerContent,
    .free = nullptr,
    .planes = GetAnimLayerPlanes,
    .frameSize = nullptr,
    .move = nullptr,
    .bodyHidden = nullptr,
    .stop = nullptr,
};
