// Brushes made from the current picture of pictures, brushes, anim frames, text objects,
// layers, sprite frames and icons; path brushes, their entries and their renderer.
#include "objects/brush/brush_convert.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/matrix.h"
#include "gfx/transform/transform.h"
#include "io/icon/icon_objects.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_records.h"
#include "objects/sprite/on_screen.h"
#include "plugins/loaded_image.h"
#include "text/path/path_render.h"
#include "text/path/paths.h"
#include "text/text/text_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// One path of a path brush. The list belongs to the brush's image source and goes with it.
struct PathBrushEntry {
    // Entries are composed in list order, so a later path is drawn over the earlier ones.
    PathBrushEntry *next;
    VmState *state;                        // the state the entry was made in
    int32_t x, y;                          // inside the brush, position constants allowed
    int32_t renderedWidth, renderedHeight; // of the last rendering
    int32_t resolvedX, resolvedY;          // x and y resolved against the whole brush
    // Zero until MeasureBrush has succeeded; RenderPathBrush takes a zero in either as the sign to
    // measure.
    int32_t brushWidth, brushHeight;       // the whole brush, kept in the first entry
    // AA 0 is opaque. With AA 0x80 the alpha channel is scaled by 255 - 128 = 127.
    uint32_t colour;                       // 0xAARRGGBB, AA a transparency
    unsigned char *buffer;                 // own copy of the path's commands
    size_t length;                         // bytes, end marker included
    PluginInfo *engine;                    // current when the entry was made
    // Both are none between calls of RenderPathBrush; they are freed as soon as they are composed
    // or when rendering fails.
    BitMap *bitmap, *alpha;                // the last rendering until composed
    double originX, originY;               // the path's origin inside its last rendering
    // Needed because a transformed rendering has another size and origin: the plain origin tells
    // where the path sits in the brush before the matrix is applied.
    double plainOriginX, plainOriginY;     // the same in the untransformed rendering
    VectorStyle style;                     // own copy of the path's style
};

namespace
{

void FreePlanes(BitMap *bitmap, BitMap *mask, BitMap *alpha)
{
    DisposeBitMap(bitmap);
    DisposeMask(mask);
    DisposeAlphaChannel(alpha);
}

// The planes to copy and the rectangle of them; planes made here are owned.
struct SourcePicture {
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    // False for planes borrowed from another object, which must be copied. Whoever takes owned
    // planes over has to clear it, or the destructor frees them too.
    bool owned = false;
    int32_t key = -1;                 // the source's transparent colour
    DisplayObject *display = nullptr; // where a video bitmap lives
    ~SourcePicture()
    {
        // Lets the functions that fill or use a picture return early without freeing planes
        // themselves.
        if (owned) FreePlanes(bitmap, mask, alpha);
    }
};

ErrorCode LayerPicture(VmState *state, int index, int frame, SourcePicture *out)
{
    if (!CurrentDisplay || !CurrentDisplay->layersOn) return ERR_NOLAYERS;
    BGPicRecord *bgpic = CurrentPicture();
    vxLayer *layer = bgpic ? GetLayerByIndex(bgpic, index) : nullptr;
    if (!layer) return ERR_LAYERRANGE;
    // Only an anim layer has its frame checked against a count; for other kinds the frame is
    // passed on as it is.
    if (layer->kind == OBJ_ANIM) {
        const auto *image = reinterpret_cast<const ImageLayerContent *>(layer->base);
        if (frame < 1 || frame > image->frameCount) return ERR_ANIMFRAME;
    }
    LayerPlanes planes{};
    // Frames count from 1 in the script and from 0 in the layer code.
    if (ErrorCode code = GetLayerBitMap(state, layer, layer->base, 1, 1, frame - 1, &planes)) return code;
    *out = {};
    // The planes stay with the layer: owned is false after the reset above, so the new brush gets
    // a copy.
    out->bitmap = planes.bitmap, out->mask = planes.mask, out->alpha = planes.alpha;
    out->width = planes.width, out->height = planes.height;
    // A layer showing part of a brush or picture delivers the planes of the whole, so its part's
    // origin and base size pick the rectangle. Filtered planes are taken from 0,0 at their own
    // size.
    if ((layer->kind == OBJ_BRUSHPART || layer->kind == OBJ_BGPICPART) && !planes.filtered) {
        const auto *image = reinterpret_cast<const ImageLayerContent *>(layer->base);
        out->x = image->partX, out->y = image->partY;
        out->width = layer->base->baseWidth, out->height = layer->base->baseHeight;
    }
    return 0;
}

// An icon entry's image as new planes; a vector entry is rendered at the entry's size.
ErrorCode IconPicture(const ObjectId &id, int frame, int selected, SourcePicture *out)
{
    IconObject *icon = nullptr;
    if (ErrorCode code = FindIcon(id, &icon)) return code;
    // Entries count from 1; a frame below that is treated like one that does not exist.
    IconImageEntry *entry = frame >= 1 ? IconEntryAt(icon->entries, frame) : nullptr;
    if (!entry) return ERR_ICONENTRY;
    out->width = entry->width, out->height = entry->height;
    // Set before the planes are made, so that the destructor also frees those left by a call that
    // fails half way.
    out->owned = true;
    // entry->vector decides the kind of entry, even when the selected image is wanted; a vector
    // entry without a selected image is refused below.
    if (entry->vector) {
        LoadedImage *image = selected ? entry->selectedVector : entry->vector;
        if (!image) return ERR_WRONGUSAGE;
        int unscaledWidth = 0, unscaledHeight = 0;
        LoadedImageSize(image, &unscaledWidth, &unscaledHeight);
        // Guards the divisions below against a size of 0.
        if (unscaledWidth < 1 || unscaledHeight < 1) return ERR_WRONGUSAGE;
        // Scales each side on its own: a vector image of 32 by 32 in an entry of 64 by 48 gets the
        // factors 2 and 1.5, without rotation or shear.
        TransformMatrix m{double(entry->width) / unscaledWidth, 0, 0, double(entry->height) / unscaledHeight};
        return RenderLoadedImage(nullptr, image, &m, 0, 0, entry->width, entry->height, &out->bitmap,
                                 &out->mask, &out->alpha);
    }
    const uint32_t *pixels = selected ? entry->selected : entry->pixels;
    if (!pixels) return ERR_WRONGUSAGE;
    // An alpha channel is asked for only when the entry is marked transparent; no key colour is
    // used in either case.
    return NewBitMapFromARGB(pixels, -1, entry->width, entry->height, entry->width, nullptr,
                             entry->transparent ? 8 : 0, nullptr, &out->bitmap, &out->mask,
                             entry->transparent ? &out->alpha : nullptr);
}

ErrorCode FindSourcePicture(VmState *state, int kind, const ObjectId &source, int frame, int selected,
                            SourcePicture *out)
{
    switch (kind) {
    case OBJ_BGPIC: {
        BGPicRecord *bgpic = nullptr;
        if (ErrorCode code = GetBGPic(state, source, &bgpic, 0)) return code;
        // These are the picture's own display planes, borrowed for the copy, as are the planes of
        // brushes and text objects below.
        out->bitmap = bgpic->displayBitMap, out->mask = bgpic->displayMask, out->alpha = bgpic->displayAlpha;
        out->width = bgpic->displayWidth, out->height = bgpic->displayHeight;
        out->key = bgpic->transparentColor;
        return 0;
    }
    case OBJ_BRUSH: {
        BrushRecord *brush = nullptr;
        if (ErrorCode code = GetBrush(state, source, &brush, OBJLOOKUP_HARDWARE_OK)) return code;
        out->bitmap = brush->bitmap, out->mask = brush->mask, out->alpha = brush->alpha;
        out->width = brush->width, out->height = brush->height;
        // Passed on to the copy because a hardware brush's bitmap lives on its display.
        out->display = brush->display;
        // The key travels with the picture so that the new brush reports the same transparent
        // colour, provided it has a mask.
        out->key = brush->keyColour;
        return 0;
    }
    case OBJ_ANIM:
        return LayerContentUpcalls.animFramePlanes(source, frame - 1, 0, &out->bitmap, &out->mask,
                                                   &out->alpha, &out->width, &out->height);
    case OBJ_TEXTOBJECT: {
        TextObject *text = nullptr;
        if (ErrorCode code = FindTextObject(state, source, 0, &text)) return code;
        out->bitmap = text->bitmap, out->mask = text->mask, out->alpha = text->alpha;
        out->width = text->width, out->height = text->height;
        return 0;
    }
    case OBJ_LAYER:
        return LayerPicture(state, source.id, frame, out);
    case OBJ_ICON:
        return IconPicture(source, frame, selected, out);
    default:
        return ERR_WRONGUSAGE;
    }
}

// Frees a brush that has the numeric id; a missing one is no error.
ErrorCode ClearDestination(VmState *state, const ObjectId &newId)
{
    // A non-zero handle asks for an automatic id, which no existing brush can hold yet.
    return newId.handle ? 0 : FreeBrushIfUnused(state, newId, 0);
}

// The path renderer's planes of one entry under the matrix; the colour's transparency
// scales the alpha channel here, once.
ErrorCode RenderEntry(PathBrushEntry *entry, const TransformMatrix &matrix)
{
    PathLayerContent request{};
    request.buffer = entry->buffer;
    request.length = entry->length;
    request.style = entry->style;
    // The top byte is left out here because it is applied to the alpha channel further down;
    // passing it on as well would count it twice.
    request.colour = entry->colour & 0xFFFFFF;
    request.engine = entry->engine;
    TransformTags tags = IdentityTransformTags();
    tags.matrix = matrix;
    PathRenderResult result{};
    if (ErrorCode code = RenderPathRequest(entry->state, nullptr, nullptr, 0, 0, &request, &tags, nullptr, 0,
                                           &result, 0)) {
        // A failed rendering may already have made some of its planes.
        FreePlanes(result.bitmap, result.mask, result.alpha);
        return code;
    }
    // A mask is turned into an alpha channel, 255 where it is set, so that Compose has just one
    // form of transparency to handle.
    if (!result.alpha && result.mask) {
        result.alpha = NewAlphaChannel(result.width, result.height, 1, nullptr, 0);
        if (result.alpha)
            MaskToAlpha(result.mask, 0, 0, result.alpha, 0, 0, result.width, result.height, 255);
    }
    DisposeMask(result.mask);
    // Also catches the case where the channel above could not be allocated. The mask is already
    // gone, hence the null.
    if (!result.bitmap || !result.alpha) {
        FreePlanes(result.bitmap, nullptr, result.alpha);
        return ERR_ALLOCALPHA;
    }
    const int transparency = int(entry->colour >> 24);
    // Scales in place by the opposite of the transparency: 0x40 gives 255 - 64 = 191, and 0xFF
    // makes the path invisible.
    if (transparency) ScaleAlphaChannel(result.alpha, result.alpha, result.height, 255 - transparency);
    entry->bitmap = result.bitmap;
    entry->alpha = result.alpha;
    entry->renderedWidth = result.width;
    entry->renderedHeight = result.height;
    entry->originX = result.originX;
    entry->originY = result.originY;
    return 0;
}

void FreeRenderings(PathBrushEntry *entries)
{
    for (PathBrushEntry *e = entries; e; e = e->next) {
        DisposeBitMap(e->bitmap);
        DisposeAlphaChannel(e->alpha);
        // Clearing the pointers makes it possible to call this again on the same list; sizes and
        // origins are kept.
        e->bitmap = e->alpha = nullptr;
    }
}

bool IsIdentity(const TransformMatrix &m)
{
    // An exact comparison is enough: a matrix that is only nearly the identity just takes the
    // longer way of rendering again.
    return m.xx == 1 && m.xy == 0 && m.yx == 0 && m.yy == 1;
}

// Renders every entry untransformed: their sizes fix the brush's size, their positions are
// resolved against it.
ErrorCode MeasureBrush(PathBrushEntry *entries)
{
    const TransformMatrix identity{1, 0, 0, 1};
    // 64 bits, because a large position plus a rendered size can go beyond 32 bits before the
    // limit is checked.
    int64_t right = 0, bottom = 0;
    for (PathBrushEntry *e = entries; e; e = e->next) {
        // Renderings made so far stay in the list; RenderPathBrush frees them when this fails.
        if (ErrorCode code = RenderEntry(e, identity)) return code;
        e->plainOriginX = e->originX, e->plainOriginY = e->originY;
        // The brush reaches as far as its furthest entry: 100 wide at x 20 gives 120, at x -30 it
        // gives 70. A position constant has no fixed distance yet, so the entry counts with its
        // width alone.
        right = std::max(right, int64_t{e->renderedWidth} + (IsPositionConstant(e->x, 0) ? 0 : e->x));
        bottom = std::max(bottom, int64_t{e->renderedHeight} + (IsPositionConstant(e->y, 1) ? 0 : e->y));
    }
    // A path placed far off makes a brush beyond what planes may hold.
    if (right < 1 || bottom < 1 || right > INT32_MAX || bottom > INT32_MAX ||
        !PlaneBufferBytes(right, right * 4, bottom))
        return ERR_BITMAP;
    const int width = static_cast<int>(right), height = static_cast<int>(bottom);
    // A second pass, because a constant such as centred can be resolved only once the size of the
    // whole brush is known.
    for (PathBrushEntry *e = entries; e; e = e->next) {
        e->resolvedX = ResolvePosition(e->x, e->renderedWidth, 0, width, 0, 0);
        e->resolvedY = ResolvePosition(e->y, e->renderedHeight, 0, height, 0, 1);
    }
    // Written last, so a failed measurement leaves zeros and the next rendering measures again.
    // Later renderings reuse the values, which keeps the layout stable.
    entries->brushWidth = width;
    entries->brushHeight = height;
    return 0;
}

// Copies the entry's rendering into the output where its alpha is set, and merges its alpha.
void Compose(PathBrushEntry *e, int dx, int dy, BitMap *bitmap, BitMap *alpha, int width, int height)
{
    int sx = 0, sy = 0, w = e->renderedWidth, h = e->renderedHeight;
    // Trims the rectangle to the output on all sides: at dx -10 a rendering 50 wide loses its
    // first 10 columns, leaving sx 10, dx 0 and w 40.
    ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &w, &h, e->renderedWidth, e->renderedHeight, width, height, 0);
    // Nothing is left when the entry lies wholly outside the output.
    if (w < 1 || h < 1) return;
    // The pixels go first, while the output's alpha channel still describes only the earlier
    // entries; the merge after it changes that channel.
    BltAlphaPixels(e->bitmap, sx, sy, bitmap, dx, dy, w, h, e->alpha, alpha, 2);
    BltAlphaRectClipped(e->alpha, sx, sy, alpha, dx, dy, w, h, e->renderedWidth, e->renderedHeight, width,
                        height, 9, 0);
}

ErrorCode RenderCallback(void *handle, const TransformMatrix *matrix, BitMap **bitmap, BitMap **alpha,
                         int *width, int *height)
{
    // A null matrix asks for the untransformed picture.
    const TransformMatrix identity{1, 0, 0, 1};
    // width and height work both ways: positive values on entry fix the output size, and the size
    // used is written back.
    return RenderPathBrush(static_cast<PathBrushEntry *>(handle), matrix ? *matrix : identity, bitmap, alpha,
                           width, height);
}

void FreeCallback(void *handle)
{
    // The image source owns the entry list, so the list goes when the image does.
    FreePathBrushEntries(static_cast<PathBrushEntry *>(handle));
}

// Copies the picture's rectangle (planes made for the brush are taken over) into a new brush.
ErrorCode NewBrushFromPicture(SourcePicture &picture, ObjectId *newId)
{
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // Owned planes can be handed over only if the rectangle starts at their corner; otherwise the
    // part is copied and the destructor frees the originals.
    if (picture.owned && picture.x == 0 && picture.y == 0) {
        // Made for this brush: taken over as they are.
        bitmap = picture.bitmap, mask = picture.mask, alpha = picture.alpha;
        // From here the local pointers are the owners, which is why the failure path below frees
        // them itself.
        picture.owned = false;
    } else if (ErrorCode code = CopyBitMapPart(picture.bitmap, picture.mask, picture.alpha, picture.x,
                                               picture.y, picture.width, picture.height, 0, 0,
                                               picture.display, nullptr, &bitmap, &mask, &alpha)) {
        return code;
    }
    // No mask means no key (-1). With a mask the source's key is kept, and if it has none, as with
    // a layer or a text object, 0xAFC0DE stands in, so a masked brush always has a key.
    const int32_t key = !mask ? -1 : picture.key != -1 ? picture.key : kCreatedMaskKey;
    // Neither an image nor a display is passed: the result is a raster brush, even when the source
    // is a vector or hardware brush.
    if (ErrorCode code = NewBrushRecord(newId, 0, picture.width, picture.height, picture.width, 0, nullptr,
                                        bitmap, key, mask, alpha, nullptr, nullptr)) {
        FreePlanes(bitmap, mask, alpha);
        return code;
    }
    return 0;
}

} // namespace

ErrorCode ConvertImageToBrush(VmState *state, int kind, const ObjectId &source, ObjectId *newId, int frame,
                              int selected)
{
    // With the same number on both sides, clearing the destination would free the source before it
    // could be read. Handles are left out, since an automatic id is new.
    if (kind == OBJ_BRUSH && !newId->handle && !source.handle && newId->id == source.id)
        return ERR_WRONGUSAGE;
    if (ErrorCode code = ClearDestination(state, *newId)) return code;
    SourcePicture picture;
    if (ErrorCode code = FindSourcePicture(state, kind, source, frame, selected, &picture)) return code;
    return NewBrushFromPicture(picture, newId);
}

ErrorCode NewBrushFromPlanes(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height,
                             ObjectId *newId)
{
    // owned stays false, so the planes are copied and the caller goes on owning them.
    SourcePicture picture;
    picture.bitmap = bitmap, picture.mask = mask, picture.alpha = alpha;
    picture.width = width, picture.height = height;
    return NewBrushFromPicture(picture, newId);
}

ErrorCode AppendPathBrushEntry(VmState *state, const PathObject *path, int x, int y, uint32_t colour,
                               PathBrushEntry **list)
{
    // The entry has to start out as zeros: the null next ends the list, the zero brush size asks
    // for measuring, and the null planes mean nothing is rendered yet.
    auto *entry = static_cast<PathBrushEntry *>(MemAlloc(sizeof(PathBrushEntry), 1));
    if (!entry) return ERR_MEM;
    entry->state = state;
    entry->x = x, entry->y = y;
    entry->colour = colour;
    entry->engine = CurrentVectorEngine();
    // A path without commands is accepted and leaves the entry with no buffer and length 0.
    if (path->buffer) {
        // The 4 extra bytes take in the end marker that follows the used part.
        entry->length = path->used + 4;
        entry->buffer = static_cast<unsigned char *>(MemAlloc(entry->length, 0));
        if (!entry->buffer) {
            MemFree(entry);
            return ERR_MEM;
        }
        std::memcpy(entry->buffer, path->buffer, entry->length);
    }
    // The entry has its own commands and style, so the path object may change or be freed
    // afterwards. On failure the list is untouched, because linking comes last.
    if (ErrorCode code = CopyVectorStyle(&entry->style, &path->style)) {
        MemFree(entry->buffer);
        MemFree(entry);
        return code;
    }
    // Walks the links themselves, so an empty list needs no special case. Appending at the end
    // keeps the drawing order and leaves the first entry, which holds the brush size, in place.
    PathBrushEntry **tail = list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
    return 0;
}

void FreePathBrushEntries(PathBrushEntry *entries)
{
    while (entries) {
        // Read before the entry is freed.
        PathBrushEntry *next = entries->next;
        DisposeBitMap(entries->bitmap);
        DisposeAlphaChannel(entries->alpha);
        MemFree(entries->buffer);
        FreeVectorStyle(&entries->style);
        MemFree(entries);
        entries = next;
    }
}

ErrorCode RenderPathBrush(PathBrushEntry *entries, const TransformMatrix &matrix, BitMap **bitmap,
                          BitMap **alpha, int *width, int *height)
{
    *bitmap = *alpha = nullptr;
    if (!entries) return ERR_WRONGUSAGE;
    FreeRenderings(entries);
    // The caller's values are inputs here: both must be positive to force a size, and anything
    // else gives the natural one. They must therefore be set before the call.
    const bool sizeGiven = *width > 0 && *height > 0;
    // Measured once per list; with the identity matrix the renderings from this pass are used
    // again below.
    if (!entries->brushWidth || !entries->brushHeight)
        if (ErrorCode code = MeasureBrush(entries)) {
            FreeRenderings(entries);
            return code;
        }
    const bool identity = IsIdentity(matrix);
    int outWidth = entries->brushWidth, outHeight = entries->brushHeight;
    // The output becomes the bounding box of the transformed brush: a quarter turn of 100 by 40
    // gives about 40 by 100.
    if (!identity) {
        int x = 0, y = 0;
        TransformedRectBounds(0, 0, entries->brushWidth, entries->brushHeight, 0, 0, matrix, &x, &y,
                              &outWidth, &outHeight);
    }
    // A given size replaces the computed one but does not scale: the matrix stays the same and
    // Compose clips what sticks out.
    if (sizeGiven) outWidth = *width, outHeight = *height;
    // The output starts at the smallest corner of the brush's area under the matrix, as a
    // raster brush's transformed pixels do.
    const double w = entries->brushWidth, h = entries->brushHeight;
    double corners[8] = {0, 0, w, 0, w, h, 0, h}, minX = 0, minY = 0;
    int boxWidth = 0, boxHeight = 0;
    TransformDoublePoints(matrix, 0, 0, entries->brushWidth, entries->brushHeight, corners, 4, 0, &minX,
                          &minY, &boxWidth, &boxHeight);
    // The small addition absorbs rounding noise: a corner computed as -0.0000000001 would
    // otherwise floor to -1 and shift the whole picture by a pixel.
    minX = std::floor(minX + 1e-9), minY = std::floor(minY + 1e-9);
    ErrorCode code = 0;
    BitMap *out = nullptr, *outAlpha = nullptr;
    // The size is checked before allocating, since a strong enlargement can exceed what planes may
    // hold.
    if (!PlaneBufferBytes(outWidth, int64_t{outWidth} * 4, outHeight) ||
        !(out = NewBitMap(outWidth, outHeight, 0, nullptr)))
        code = ERR_BITMAP;
    else if (!(outAlpha = NewAlphaChannel(outWidth, outHeight, 1, nullptr, 0)))
        code = ERR_ALLOCALPHA;
    // Gaps between the paths are never written by Compose, so they need a defined colour.
    if (!code) FillBitMapRect(out, 0, 0, outWidth, outHeight, 0);
    for (PathBrushEntry *e = entries; e && !code; e = e->next) {
        // The untransformed renderings of the measuring pass are used as they are.
        if (!e->bitmap || !identity) {
            DisposeBitMap(e->bitmap);
            DisposeAlphaChannel(e->alpha);
            e->bitmap = e->alpha = nullptr;
            if ((code = RenderEntry(e, matrix))) break;
        }
        // Where the path's origin lies in the brush, carried through the matrix.
        double origin[2] = {e->resolvedX + e->plainOriginX, e->resolvedY + e->plainOriginY}, qx = 0, qy = 0;
        int unusedWidth = 0, unusedHeight = 0;
        TransformDoublePoints(matrix, 0, 0, 0, 0, origin, 1, 0, &qx, &qy, &unusedWidth, &unusedHeight);
        // Places the rendering so that its own origin falls on the transformed one, rounded to the
        // nearest pixel. With qx 60.4, minX 10 and originX 5 the sum is 45.9, so dx is 45.
        const double dx = std::floor(qx - minX - e->originX + 0.5),
                     dy = std::floor(qy - minY - e->originY + 0.5);
        // Keeps the conversion to int within range; a path this far away would be outside the
        // output anyway, and a NaN fails the test as well.
        if (std::fabs(dx) < 1e9 && std::fabs(dy) < 1e9)
            Compose(e, static_cast<int>(dx), static_cast<int>(dy), out, outAlpha, outWidth, outHeight);
        // Freed at once, so a transformed brush of many paths holds just one new rendering at a
        // time.
        DisposeBitMap(e->bitmap);
        DisposeAlphaChannel(e->alpha);
        e->bitmap = e->alpha = nullptr;
    }
    // After a failure, entries not yet reached may still hold renderings from the measuring pass.
    FreeRenderings(entries);
    if (code) {
        FreePlanes(out, nullptr, outAlpha);
        return code;
    }
    *bitmap = out;
    *alpha = outAlpha;
    *width = outWidth;
    *height = outHeight;
    return 0;
}

ErrorCode NewPathBrush(PathBrushEntry *entries, ObjectId *newId)
{
    BitMap *bitmap = nullptr, *alpha = nullptr;
    // Zeros ask RenderPathBrush for the natural size.
    int width = 0, height = 0;
    const TransformMatrix identity{1, 0, 0, 1};
    if (ErrorCode code = RenderPathBrush(entries, identity, &bitmap, &alpha, &width, &height)) {
        // This function takes the entries over, so they are freed on failure too and the caller
        // must not touch them again.
        FreePathBrushEntries(entries);
        return code;
    }
    // Once this succeeds the image owns the entries and frees them through FreeCallback.
    LoadedImage *image = NewCallbackImage(entries, nullptr, FreeCallback, nullptr, RenderCallback, width,
                                          height, PLUGIN_CALL_NATIVE);
    if (!image) {
        // No image was made to own the list, so it is freed directly.
        FreePathBrushEntries(entries);
        FreePlanes(bitmap, nullptr, alpha);
        return ERR_MEM;
    }
    BrushRecord *record = nullptr;
    if (ErrorCode code = NewBrushRecord(newId, 1, width, height, width, 0, image, bitmap, -1, nullptr, alpha,
                                        nullptr, &record)) {
        // Freeing the image takes the entries with it, so freeing them here as well would do it
        // twice.
        FreeLoadedImage(image);
        FreePlanes(bitmap, nullptr, alpha);
        return code;
    }
    // Only a reference for later access; the list still belongs to the image.
    record->pathEntries = entries;
    return 0;
}

ErrorCode RasterizeBrushRecord(BrushRecord *brush)
{
    // A raster brush has no image to let go of, so the call is refused.
    if (!brush->vector) return ERR_WRONGUSAGE;
    // The current planes stay as they are, so the brush looks the same but can no longer be
    // rendered sharply at another size.
    brush->vector = 0;
    brush->transformed = 0;
    FreeLoadedImage(brush->image);
    brush->image = nullptr;
    // The entries went with the image, so the pointer must not outlive it.
    brush->pathEntries = nullptr;
    return 0;
}
