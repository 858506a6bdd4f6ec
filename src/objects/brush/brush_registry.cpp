// The brush registry: making, finding, copying, scaling and freeing brushes, detaching the
// ones that layers still show, the hardware brushes of a display across its close and
// reopen, the bitmaps of brushes loaded before any display, the library's clean-up, and the
// row of brush layers.
#include "objects/brush/brush.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/windows/display_windows.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/draw_tags.h"
#include "gfx/transform/matrix.h"
#include "gfx/transform/transform.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_records.h"
#include "objects/output/output_selection.h"
#include "platform/bitmaps.h"
#include "plugins/loaded_image.h"

#include <algorithm>
#include <cstring>

// Keeps brush records on one linked list and manages their pixel planes, from creation through
// copying and scaling to freeing. A record owns its bitmap, mask, alpha plane, saved pixels and
// object data, and holds a share in its loaded image. Most functions build replacement planes
// first and change the record only once that has succeeded. Video bitmaps cannot outlive their
// display, so SaveHardwareBrushes must run before the display closes and RestoreHardwareBrushes
// after it reopens. Brushes loaded early keep only their image until CreatePendingBrushBitmaps
// converts it. Layers reach the planes through the layer table at the end.
ObjectHeader *BrushList = nullptr;

namespace
{

// The adapter feature of video bitmaps, as OsHardwareBitmapFlags is asked for it.
constexpr uint32_t kVideoBitMapFeature = 8;
// The adapter feature that lets hardware brushes wait until their display is up.
constexpr uint32_t kDeferHardwareFeature = 0x20;

ObjectId IdOf(const BrushRecord *record)
{
    return ObjectId{record->header.id, record->header.handle};
}

// Appending works on the header inside the record, so the list holds no separate nodes and a
// record must be unlinked before its memory goes.
void Append(BrushRecord *record)
{
    AppendObject(&BrushList, &record->header);
}

void Unlink(BrushRecord *record)
{
    UnlinkObject(&BrushList, &record->header);
}

// Takes the three planes as a set because each kind has its own dispose call. Callers pass null
// for a plane they never made.
void FreePlanes(BitMap *bitmap, BitMap *mask, BitMap *alpha)
{
    DisposeBitMap(bitmap);
    DisposeMask(mask);
    DisposeAlphaChannel(alpha);
}

// Everything the record owns; the record itself stays.
void FreeBrushContents(VmState *state, BrushRecord *brush)
{
    // A path brush's entries belong to its image source, which brush copies share.
    brush->pathEntries = nullptr;
    // Gives up this record's hold on the image. CopyBrushRecord retains the same image for a copy,
    // so the pixels may live on in another brush.
    FreeLoadedImage(brush->image);
    brush->image = nullptr;
    FreePlanes(brush->bitmap, brush->mask, brush->alpha);
    // The pointers are cleared because the record outlives this call, and a stale one would be
    // freed twice on a second pass.
    brush->bitmap = brush->mask = brush->alpha = nullptr;
    MemFree(brush->savedPixels);
    brush->savedPixels = nullptr;
    if (brush->header.data) FreeObjectData(state, brush->header.data);
    brush->header.data = nullptr;
}

void FreeBrushRecord(VmState *state, BrushRecord *brush)
{
    // Unlinking comes first, while the header is still valid; afterwards no list walk can meet a
    // half-freed record. Callers that are walking the list must have read the next pointer
    // already.
    Unlink(brush);
    FreeBrushContents(state, brush);
    MemFree(brush);
}

// Stores the display both as a pointer and as an id with handle. SaveHardwareBrushes clears the
// pointer but leaves the id, which is how FreeDisplayBrushes still recognises a brush whose
// display is closed.
void BindToDisplay(BrushRecord *brush, DisplayObject *display)
{
    brush->hardware = 1;
    brush->display = display;
    brush->displayId = display ? ObjectId{display->header.id, display->header.handle} : ObjectId{0, nullptr};
}

// The copy function of copy-on-write: no hardware, an automatic id, detached from birth.
ErrorCode CopyBrushForLayers(VmState *state, void *record, void **copy)
{
    auto *brush = static_cast<BrushRecord *>(record);
    // The handle only has to be non-null here: that asks NewBrushRecord for an automatic id, and
    // it overwrites the handle with the address of the new record.
    ObjectId id{0, brush};
    BrushRecord *made = nullptr;
    if (ErrorCode code = CopyBrushRecord(state, brush, &id, 0, brush->smoothScale, nullptr, &made))
        return code;
    // Being detached makes the copy a candidate for FreeOrphanBrushes, which frees it once no
    // layer shows it.
    made->detached = 1;
    *copy = made;
    return 0;
}

// Decides whether a found brush may be handed out under the caller's lookup flags. The vector test
// comes first, so a vector brush that is also hardware reports ERR_BRUSHTYPE when vectors are
// barred. Hardware brushes are refused by default, and callers that can cope with one must pass
// OBJLOOKUP_HARDWARE_OK.
ErrorCode Refuse(const ObjectHeader *object, int flags)
{
    const auto *brush = reinterpret_cast<const BrushRecord *>(object);
    if ((flags & OBJLOOKUP_NO_VECTOR) && brush->vector) return ERR_BRUSHTYPE;
    if (brush->hardware && !(flags & OBJLOOKUP_HARDWARE_OK)) return ERR_HWBRUSH;
    return 0;
}

ErrorCode Free(VmState *state, ObjectHeader *object)
{
    FreeBrushRecord(state, reinterpret_cast<BrushRecord *>(object));
    return 0;
}

// Asks for the feature and tests the same bit in the answer, so other bits in the returned flags
// do not count as support.
bool OffersVideoBitMaps()
{
    return (OsHardwareBitmapFlags(kVideoBitMapFeature) & kVideoBitMapFeature) != 0;
}

} // namespace

// Ties the generic object code to brushes. Find, Remove and FreeAll work through these entries,
// with detached and lockCount read straight from the record, Refuse filtering lookups and Free
// doing the actual release. The copy entry gives layers a private, detached copy by way of
// CopyBrushForLayers.
const ObjectKind<BrushRecord> Brushes{&BrushList,
                                      {.notFound = ERR_FINDBRUSH,
                                       .isDetached = ObjectFieldSet<BrushRecord, &BrushRecord::detached>,
                                       .isLocked = ObjectFieldSet<BrushRecord, &BrushRecord::lockCount>,
                                       .refuse = Refuse,
                                       .copyForLayers = CopyObjectForLayers<OBJ_BRUSH, CopyBrushForLayers>,
                                       .retarget = RetargetObjectLayers<OBJ_BRUSH>,
                                       .detach = SetObjectField<BrushRecord, &BrushRecord::detached>,
                                       .free = Free}};

// The cast relies on the header being the first member of BrushRecord, as do the casts in Refuse
// and Free.
BrushRecord *FirstBrush()
{
    return reinterpret_cast<BrushRecord *>(BrushList);
}

// A null brush yields a null bitmap and a size of 0 by 0, so the outputs are set in every case.
// The bitmap can also be null for a real brush that is pending or whose pixels are saved.
BitMap *GetBrushBitMap(BrushRecord *brush, int *width, int *height)
{
    *width = brush ? brush->width : 0;
    *height = brush ? brush->height : 0;
    return brush ? brush->bitmap : nullptr;
}

// Calls GetBrushBitMap only for the size and ignores the bitmap it returns. For a hardware brush
// the two planes are usually null, as its transparency is recorded in hardwarePlanes instead.
void GetBrushPlanes(BrushRecord *brush, BitMap **mask, BitMap **alpha, int *width, int *height)
{
    GetBrushBitMap(brush, width, height);
    *mask = brush ? brush->mask : nullptr;
    *alpha = brush ? brush->alpha : nullptr;
}

// An image alone is not enough: a raster brush waiting for its bitmap holds one too, and it must
// not be drawn as a vector.
LoadedImage *GetBrushVectorImage(BrushRecord *brush)
{
    return brush && brush->vector ? brush->image : nullptr;
}

// Builds the record around planes made by the caller and appends it to the list. On success the
// record owns the image, bitmap, mask and alpha; the one failure, ERR_MEM, happens before any of
// them is stored, so the caller still owns them and must free them.
ErrorCode NewBrushRecord(ObjectId *id, int vector, int width, int height, int rowLength, int transformed,
                         LoadedImage *source, BitMap *bitmap, int keyColour, BitMap *mask, BitMap *alpha,
                         const ObjectId *display, BrushRecord **out)
{
    auto *record = static_cast<BrushRecord *>(MemAlloc(sizeof(BrushRecord), 1));
    if (!record) return ERR_MEM;
    record->header.type = OBJ_BRUSH;
    record->header.id = id->id;
    // A non-null handle on entry means an automatic id is wanted. The record's own address becomes
    // the handle and is written back to the caller; with a null handle the number in id is used
    // alone.
    if (id->handle) id->handle = record->header.handle = record;
    record->image = source;
    record->bitmap = bitmap;
    record->mask = mask;
    record->alpha = alpha;
    record->width = width;
    record->height = height;
    record->rowLength = rowLength;
    record->keyColour = keyColour;
    record->transformed = transformed;
    record->vector = vector;
    // The source part and the whole image both start out equal to the brush size, meaning the
    // brush covers its entire image.
    record->sourceWidth = record->imageWidth = width;
    record->sourceHeight = record->imageHeight = height;
    if (display) record->displayId = *display;
    Append(record);
    if (out) *out = record;
    return 0;
}

// Tries a video bitmap first when hardware is asked for, and falls back to an ordinary bitmap with
// separate planes if none is given. An actual error from the hardware attempt is returned rather
// than hidden by the fallback. Sizes below 1 are refused before anything is allocated.
ErrorCode NewBrush(ObjectId *id, int width, int height, uint32_t colour, int mask, int alpha, int clear,
                   int noFill, int hardware, int smooth, DisplayObject *display, BrushRecord **out)
{
    if (out) *out = nullptr;
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    if (hardware && display && OffersVideoBitMaps()) {
        const size_t bytes = PlaneBufferBytes(width, int64_t{width} * 4, height);
        auto *pixels = bytes ? static_cast<uint32_t *>(MemAlloc(bytes, 0)) : nullptr;
        if (!pixels) return ERR_MEM;
        // The top byte carries the opacity: colour 0xFF8000 becomes 0x00FF8000 when clear is set
        // and 0xFFFF8000 otherwise.
        std::fill(pixels, pixels + int64_t{width} * height, clear ? colour & 0xFFFFFF : colour | 0xFF000000u);
        BitMap *video = nullptr;
        const int flags = (mask || alpha ? 2 : 1) | (smooth ? 16 : 0);
        ErrorCode code = NewBitMapFromARGB(pixels, -1, width, height, width, display, flags, nullptr, &video,
                                           nullptr, nullptr);
        MemFree(pixels);
        // Success alone does not prove that video memory was used, so the bitmap's own video field
        // is tested as well.
        if (!code && video && video->video) {
            ObjectId none{0, nullptr};
            BrushRecord *record = nullptr;
            if ((code = NewBrushRecord(id, 0, width, height, width, 0, nullptr, video, -1, nullptr, nullptr,
                                       &none, &record))) {
                DisposeBitMap(video);
                return code;
            }
            BindToDisplay(record, display);
            record->smoothScale = smooth;
            // Bit 1 stands for a mask and bit 2 for an alpha channel, so a brush made with both
            // stores 3. The record's plane pointers stay null, which leaves this field as the only
            // note of what was asked for.
            record->hardwarePlanes = (mask ? 1 : 0) | (alpha ? 2 : 0);
            if (out) *out = record;
            return 0;
        }
        // Reached when the bitmap is not a video one. It is dropped here, and without an error
        // code the ordinary path below starts afresh.
        DisposeBitMap(video);
        if (code) return code;
    }
    BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    if (!noFill) FillBitMapRect(bitmap, 0, 0, width, height, colour);
    BitMap *maskPlane = nullptr, *alphaPlane = nullptr;
    int key = -1;
    if (mask) {
        maskPlane = NewMask(bitmap, width, height, 1, nullptr, 0);
        if (!maskPlane) {
            DisposeBitMap(bitmap);
            return ERR_ALLOCMASK;
        }
        if (!clear) FillMaskRect(maskPlane, 0, 0, width, height, MASKVISIBLE);
        key = kCreatedMaskKey;
    }
    if (alpha) {
        alphaPlane = NewAlphaChannel(width, height, 1, nullptr, 0);
        if (!alphaPlane) {
            // Each failure from here on must release the planes made so far, because no record
            // owns them yet.
            FreePlanes(bitmap, maskPlane, nullptr);
            return ERR_ALLOCALPHA;
        }
        if (!clear) FillAlphaRect(alphaPlane, 0, 0, width, height, 255);
    }
    BrushRecord *record = nullptr;
    if (ErrorCode code = NewBrushRecord(id, 0, width, height, width, 0, nullptr, bitmap, key, maskPlane,
                                        alphaPlane, nullptr, &record)) {
        FreePlanes(bitmap, maskPlane, alphaPlane);
        return code;
    }
    if (bitmap->video && display) {
        BindToDisplay(record, display);
        record->smoothScale = smooth;
        record->hardwarePlanes = (mask ? 1 : 0) | (alpha ? 2 : 0);
    }
    if (out) *out = record;
    return 0;
}

// Copies the planes, then the object data, then makes the record, undoing the earlier steps if a
// later one fails. The copy may turn out as hardware or software whatever the source was, and the
// video field of the new bitmap decides which.
ErrorCode CopyBrushRecord(VmState *state, BrushRecord *brush, ObjectId *newId, int hardware, int smooth,
                          DisplayObject *display, BrushRecord **out)
{
    if (out) *out = nullptr;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // All three conditions must hold; otherwise the copy is requested as an ordinary bitmap and no
    // target display is passed.
    const int video = hardware && display && OffersVideoBitMaps();
    if (ErrorCode code =
            CopyBitMapPart(brush->bitmap, brush->mask, brush->alpha, 0, 0, brush->width, brush->height, video,
                           0, brush->display, video ? display : nullptr, &bitmap, &mask, &alpha))
        return code;
    ObjectDataItem *data = nullptr;
    if (brush->header.data)
        if (ErrorCode code = CloneObjectData(state, brush->header.data, &data)) {
            FreePlanes(bitmap, mask, alpha);
            return code;
        }
    const bool isVideo = bitmap && bitmap->video && display;
    // A video copy is plain pixels, so it takes neither the image nor the vector flag. Other
    // copies share the image, and the retained hold is released again if the record cannot be
    // made.
    LoadedImage *image = isVideo ? nullptr : RetainLoadedImage(brush->image);
    BrushRecord *record = nullptr;
    if (ErrorCode code = NewBrushRecord(newId, isVideo ? 0 : brush->vector, brush->width, brush->height,
                                        brush->width, brush->transformed, image, bitmap, brush->keyColour,
                                        mask, alpha, nullptr, &record)) {
        FreeLoadedImage(image);
        FreePlanes(bitmap, mask, alpha);
        if (data) FreeObjectData(state, data);
        return code;
    }
    // Attached only after the record exists, so the failure branch above remains the single owner
    // of the cloned data.
    record->header.data = data;
    record->nativeDecoder = brush->nativeDecoder;
    record->loader = brush->loader;
    if (isVideo) {
        BindToDisplay(record, display);
        record->smoothScale = smooth;
        // A hardware source keeps its transparency in hardwarePlanes, while a software source
        // shows it by its plane pointers. A software brush with both mask and alpha therefore
        // gives 3.
        record->hardwarePlanes =
            brush->hardware ? brush->hardwarePlanes : (brush->mask ? 1 : 0) | (brush->alpha ? 2 : 0);
    }
    if (out) *out = record;
    return 0;
}

// Makes the new planes before touching the old ones, so a failed scale leaves the brush's pixels
// and size as they were. Vector brushes are rendered again from their image; others have their
// current pixels resampled. An unchanged size returns early with no work done.
ErrorCode ScaleBrushRecord(VmState *state, BrushRecord *brush, int width, int height, int smooth)
{
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    if (width == brush->width && height == brush->height) return 0;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (brush->vector && brush->image) {
        int referenceWidth = brush->width, referenceHeight = brush->height;
        LoadedImageSize(brush->image, &referenceWidth, &referenceHeight);
        if (referenceWidth < 1 || referenceHeight < 1)
            referenceWidth = brush->width, referenceHeight = brush->height;
        // The factors are relative to the image's own size, not the brush's current one, so
        // repeated scaling does not add up. A 100 by 50 image scaled to 200 by 25 gets factors 2
        // and 0.5, whatever size the brush had before.
        TransformMatrix matrix{double(width) / referenceWidth, 0, 0, double(height) / referenceHeight};
        if (ErrorCode code =
                RenderLoadedImage(state, brush->image, &matrix, 0, 0, width, height, &bitmap, &mask, &alpha))
            return code;
        brush->transformed = 1;
    } else {
        if (ErrorCode code =
                ScaleBitMap(brush->bitmap, brush->mask, brush->alpha, 0, 0, nullptr, brush->width,
                            brush->height, width, height, smooth, brush->display, &bitmap, &mask, &alpha))
            return code;
    }
    // Must follow the scaling, which still needs brush->display; this call may clear that field.
    SyncBrushHardwareFields(brush, bitmap);
    FreePlanes(brush->bitmap, brush->mask, brush->alpha);
    brush->bitmap = bitmap;
    brush->mask = mask;
    brush->alpha = alpha;
    brush->width = width;
    brush->height = height;
    // The new planes are exactly as wide as the brush, so the old row length no longer applies.
    brush->rowLength = width;
    return 0;
}

// Refuses a brush that is the current drawing target, since freeing it would pull the bitmap from
// under the output. With no display, or with output going to the display itself, nothing can be
// selected and the answer is 0. The match needs both id and handle, because automatic ids are told
// apart by handle.
ErrorCode CheckBrushNotSelected(const ObjectId &id)
{
    const DisplayObject *display = CurrentDisplay;
    if (!display || display->outputType == OUTPUT_DISPLAY) return 0;
    const ObjectId selected = SelectedOutputObject(display);
    // A picture or anim frame may carry the same number as the brush being asked about.
    const BGPicRecord *selection = DisplaySelectionPicture(display, nullptr);
    if (!selection || selection->selectedKind != OBJ_BRUSH) return 0;
    if (display->outputType == OUTPUT_BRUSH || display->outputType == OUTPUT_MASK ||
        display->outputType == OUTPUT_ALPHA)
        if (selected.id == id.id && selected.handle == id.handle) return ERR_MODIFYABR;
    return 0;
}

// The flags let the lookup find detached and hardware brushes too. It goes straight from lookup to
// release; FreeBrushIfUnused is the route that checks the output selection first.
ErrorCode FreeBrushById(VmState *state, ObjectId id)
{
    BrushRecord *brush = nullptr;
    if (ErrorCode code = Brushes.Find(state, id, OBJLOOKUP_DETACHED | OBJLOOKUP_HARDWARE_OK, &brush))
        return code;
    FreeBrushRecord(state, brush);
    return 0;
}

ErrorCode FreeBrushIfUnused(VmState *state, ObjectId id, int report)
{
    if (ErrorCode code = CheckBrushNotSelected(id)) return code;
    return Brushes.Remove(state, id, OBJLOOKUP_HARDWARE_OK, report);
}

void FreeOrphanBrushes(VmState *state)
{
    for (BrushRecord *brush = FirstBrush(), *next = nullptr; brush; brush = next) {
        // The successor is read before the brush can be freed, as its link lies in the record
        // itself.
        next = NextBrush(brush);
        if (brush->detached && !FindLayerShowingObject(OBJ_BRUSH, IdOf(brush))) FreeBrushRecord(state, brush);
    }
}

void FreeAllBrushes(VmState *state)
{
    Brushes.FreeAll(state);
}

// Turns the record into a software brush as far as the fields go. The bitmap is left alone, so
// callers must replace it or already hold an ordinary one.
void ClearBrushHardwareFields(BrushRecord *brush)
{
    brush->hardware = 0;
    brush->smoothScale = 0;
    brush->hardwarePlanes = 0;
    brush->displayId = ObjectId{0, nullptr};
    brush->display = nullptr;
}

// Call this whenever a brush's bitmap is replaced. It clears the fields only if the brush was
// hardware and the new bitmap is missing or not video; it never turns a software brush into a
// hardware one.
void SyncBrushHardwareFields(BrushRecord *brush, BitMap *newBitMap)
{
    if (brush->hardware && !(newBitMap && newBitMap->video)) ClearBrushHardwareFields(brush);
}

// Cuts a rectangle out of an image and its alpha plane. When the rectangle is the whole image the
// inputs themselves are returned, so callers must compare pointers to learn whether they received
// a copy to free. As an example of the copy, a 2 by 2 part at x 1, y 1 with a row length of 4
// reads its rows from pixels 5 and 9.
ErrorCode ExtractARGBPart(uint32_t *pixels, BitMap *alpha, int x, int y, int width, int height, int fullWidth,
                          int fullHeight, int rowLength, uint32_t **pixelsOut, BitMap **alphaOut)
{
    *pixelsOut = pixels;
    if (alphaOut) *alphaOut = alpha;
    if (x == 0 && y == 0 && width == fullWidth && height == fullHeight) return 0;
    const size_t bytes = PlaneBufferBytes(width, int64_t{width} * 4, height);
    // A byte count of 0 is treated like a failed allocation and ends in ERR_MEM.
    auto *part = bytes ? static_cast<uint32_t *>(MemAlloc(bytes, 0)) : nullptr;
    if (!part) return ERR_MEM;
    for (int row = 0; row < height; ++row)
        std::memcpy(part + int64_t{row} * width, pixels + int64_t{y + row} * rowLength + x,
                    size_t(width) * 4);
    BitMap *alphaPart = nullptr;
    if (alpha && alphaOut) {
        alphaPart = NewAlphaChannel(width, height, 1, nullptr, 0);
        if (!alphaPart) {
            MemFree(part);
            return ERR_ALLOCALPHA;
        }
        BltAlphaRect(alpha, x, y, alphaPart, 0, 0, width, height, 0, 0);
    }
    *pixelsOut = part;
    if (alphaOut) *alphaOut = alphaPart;
    return 0;
}

// ---- Hardware brushes across a display's close and reopen --------------------------------------

ErrorCode SaveHardwareBrushes(VmState *, DisplayObject *display)
{
    for (BrushRecord *brush = FirstBrush(); brush; brush = NextBrush(brush)) {
        // Only brushes living on this display with a bitmap are saved; one already saved has lost
        // its bitmap and is passed over.
        if (!brush->hardware || brush->display != display || !brush->bitmap) continue;
        uint32_t *pixels = nullptr;
        int hasAlpha = 0;
        // The pixels are read back before the video bitmap is disposed. An error stops the walk
        // with this brush intact, while those handled earlier remain saved.
        if (ErrorCode code =
                ReadVideoBitMapARGB(brush->bitmap, 0, 0, brush->width, brush->height, &hasAlpha, &pixels))
            return code;
        DisposeBitMap(brush->bitmap);
        brush->bitmap = nullptr;
        // The hardware flag and displayId stay set, marking the brush as one that belongs to a
        // closed display.
        brush->display = nullptr;
        brush->savedPixels = pixels;
    }
    return 0;
}

// Rebuilds a bitmap for each brush with saved pixels. One failure does not stop the others; the
// first error is remembered and returned at the end.
ErrorCode RestoreHardwareBrushes(VmState *, DisplayObject *display)
{
    ErrorCode first = 0;
    for (BrushRecord *brush = FirstBrush(); brush; brush = NextBrush(brush)) {
        if (!brush->savedPixels) continue;
        const int planes = brush->hardwarePlanes;
        const int64_t key = (planes & 1) ? brush->keyColour : -1;
        // The mask wins over the alpha channel: hardwarePlanes 3 gives 1 here, 2 gives 2 and 0
        // gives 0.
        const int flags = (planes & 1) ? 1 : (planes & 2) ? 2 : 0;
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        ErrorCode code =
            NewBitMapFromARGB(brush->savedPixels, key, brush->width, brush->height, brush->width, display,
                              flags | (brush->smoothScale ? 16 : 0), nullptr, &bitmap, &mask, &alpha);
        if (code) {
            if (!first) first = code;
            // The saved pixels are kept on failure, so a later call can try this brush again.
            continue;
        }
        brush->bitmap = bitmap;
        DisposeMask(brush->mask);
        DisposeAlphaChannel(brush->alpha);
        brush->mask = mask;
        brush->alpha = alpha;
        // The reopened display may not yield a video bitmap; the brush then carries on as a
        // software brush with the planes just stored.
        if (bitmap->video)
            BindToDisplay(brush, display);
        else
            ClearBrushHardwareFields(brush);
        MemFree(brush->savedPixels);
        brush->savedPixels = nullptr;
    }
    return first;
}

void FreeDisplayBrushes(VmState *state, DisplayObject *display)
{
    for (BrushRecord *brush = FirstBrush(), *next = nullptr; brush; brush = next) {
        next = NextBrush(brush);
        // The second test catches brushes whose pixels are saved: their display pointer is null,
        // so only the stored id still links them to the display.
        if (brush->hardware && (brush->display == display ||
                                (!brush->display && ObjectMatches(&display->header, brush->displayId))))
            FreeBrushRecord(state, brush);
    }
}

// Converts the images of brushes that have neither a bitmap nor saved pixels. A brush that fails
// keeps its image and stays pending, the rest are still tried, and the first error is returned.
ErrorCode CreatePendingBrushBitmaps(VmState *)
{
    ErrorCode first = 0;
    const bool video = OffersVideoBitMaps();
    const bool defer = (OsHardwareBitmapFlags(kDeferHardwareFeature) & kDeferHardwareFeature) != 0;
    for (BrushRecord *brush = FirstBrush(); brush; brush = NextBrush(brush)) {
        if (brush->bitmap || brush->savedPixels || !brush->image) continue;
        // Without video bitmaps the request for hardware is dropped, and the brush is made as an
        // ordinary one with no display needed.
        if (!video) brush->hardware = 0;
        if (brush->hardware && defer) continue;
        DisplayObject *display = nullptr;
        if (brush->hardware) {
            // Worked out while the key colour and alpha plane still describe the image. A key
            // colour of -1 means none, so a keyed brush without alpha gives 1.
            brush->hardwarePlanes = (brush->keyColour != -1 ? 1 : 0) | (brush->alpha ? 2 : 0);
            if (ErrorCode code = GetHardwareDisplay(brush->displayId, &display)) {
                if (!first) first = code;
                continue;
            }
        }
        uint32_t *pixels = LoadedImagePixels(brush->image);
        if (!pixels) {
            if (!first) first = ERR_MEM;
            continue;
        }
        uint32_t *part = nullptr;
        BitMap *alpha = nullptr;
        ErrorCode code =
            ExtractARGBPart(pixels, brush->alpha, brush->sourceX, brush->sourceY, brush->width, brush->height,
                            brush->imageWidth, brush->imageHeight, brush->rowLength, &part, &alpha);
        if (code) {
            if (!first) first = code;
            continue;
        }
        // A cut-out part is packed to the brush's width, while the untouched image keeps its own
        // row length. Using the wrong one would skew the rows.
        const int rowLength = part == pixels ? brush->rowLength : brush->width;
        BitMap *bitmap = nullptr, *mask = nullptr;
        code = NewBitMapFromARGB(part, brush->keyColour, brush->width, brush->height, rowLength, display,
                                 brush->smoothScale ? 16 : 0, nullptr, &bitmap, &mask, nullptr);
        // Equal pointers mean the pixels still belong to the image and must not be freed here.
        if (part != pixels) MemFree(part);
        // A different pointer means a cut-out was made, so the full-size plane is replaced by the
        // part that matches the brush.
        if (alpha != brush->alpha) {
            DisposeAlphaChannel(brush->alpha);
            brush->alpha = alpha;
        }
        if (code) {
            if (!first) first = code;
            continue;
        }
        brush->bitmap = bitmap;
        brush->mask = mask;
        brush->rowLength = brush->width;
        // Settles what the brush really became before the next test binds it to the display.
        if (brush->hardware && !bitmap->video) ClearBrushHardwareFields(brush);
        if (brush->hardware) {
            BindToDisplay(brush, display);
            brush->vector = 0;
        }
        if (!brush->vector) {
            // Safe only after the conversion, because the pixels read above belong to the image.
            // Vector brushes keep theirs for rendering at other sizes.
            FreeLoadedImage(brush->image);
            brush->image = nullptr;
        }
    }
    return first;
}

// ---- Brush layers (BRUSH, BRUSHPART): the brush's planes ---------------------------------------

namespace
{

// Looks the brush up by the layer's source and fills in its planes, size and vector image.
// Detached brushes are allowed because a layer may be showing a private copy that ordinary lookups
// no longer find. The planes are lent, not copied, and stay owned by the brush.
ErrorCode GetBrushLayerPlanes(VmState *state, vxLayer *layer, int, LayerPlanes *out)
{
    BrushRecord *brush = nullptr;
    // A hardware brush gets its layer only where it can be drawn, so it is taken here.
    if (ErrorCode code = GetBrush(state, layer->source, &brush, OBJLOOKUP_DETACHED | OBJLOOKUP_HARDWARE_OK))
        return code;
    out->bitmap = GetBrushBitMap(brush, &out->width, &out->height);
    GetBrushPlanes(brush, &out->mask, &out->alpha, &out->width, &out->height);
    out->image = GetBrushVectorImage(brush);
    return 0;
}

} // namespace

// Rendering, borders and copying use the shared image layer functions; the planes entry is the
// only one specific to brushes and supplies what they draw.
const LayerContentKind BrushLayerKind = {
    .render = RenderImageLayer,
    .border = RenderImageLayerBorder,
    .copy = CopyImageLayerContent,
    .free = nullptr,
    .planes = GetBrushLayerPlanes,
    .frameSize = nullptr,
    .move = nullptr,
    .bodyHidden = nullptr,
    .stop = nullptr,
};
