// The one renderer of image objects (brushes, their parts, parts of pictures, anim frames and video
// frames): a layer on a display with layers, else transformed, filtered, made transparent
// and blitted into the current output. Also the plain draw of a brush into a picture.
#include "objects/output/output_selection.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/draw_tags_commands.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/transform.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"

#include <algorithm>

namespace
{

// The planes being drawn; owned ones are freed when the call ends.
struct DrawPlanes {
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // False means the planes are borrowed from a brush, picture or anim and must be neither
    // changed nor freed. It covers all three planes at once, so owned and borrowed planes can't be
    // mixed.
    bool owned = false;
    // Kept apart from the three planes because it is ours even while they are borrowed. It is made
    // only when owned is false; otherwise alpha would point to the same channel and be freed
    // twice.
    BitMap *temporaryAlpha = nullptr;

    // Frees the old planes first if they were ours, so the new ones must not share a plane with
    // them. Null is accepted for a plane the image lacks.
    void Replace(BitMap *b, BitMap *m, BitMap *a)
    {
        Free();
        bitmap = b, mask = m, alpha = a;
        owned = true;
    }
    // Clears owned but leaves the pointers as they were, so the caller must set new planes before
    // using them again. A second call does nothing, which lets the destructor run after an
    // explicit Free.
    void Free()
    {
        if (owned) {
            DisposeBitMap(bitmap);
            DisposeMask(mask);
            DisposeAlphaChannel(alpha);
        }
        owned = false;
    }
    ~DrawPlanes()
    {
        Free();
        DisposeAlphaChannel(temporaryAlpha);
    }
};

// The temporary alpha channel of a transparent draw of planes that are not ours.
ErrorCode MakeTransparentAlpha(DrawPlanes *planes, int sx, int sy, int width, int height, int objectWidth,
                               int objectHeight, int intensity)
{
    // The blit reads the alpha channel at the same sx, sy as the bitmap. A part at the origin
    // needs only its own size, but any other offset needs the whole object: 20x10 at 0,0 of a
    // 100x50 brush gives a 20x10 channel, the same part at 30,5 gives 100x50.
    const int w = sx == 0 && sy == 0 ? width : objectWidth;
    const int h = sx == 0 && sy == 0 ? height : objectHeight;
    BitMap *made = NewAlphaChannel(w, h, 0, nullptr, 0);
    if (!made) return ERR_ALLOCALPHA;
    if (planes->alpha) {
        // The borrowed alpha is copied before it is scaled, so the brush or picture keeps its own
        // values.
        BltAlphaRect(planes->alpha, 0, 0, made, 0, 0, w, h, 0, 0);
        ScaleAlphaChannel(made, made, h, intensity);
    } else if (planes->mask) {
        MaskToAlpha(planes->mask, 0, 0, made, 0, 0, w, h, intensity);
    } else {
        FillAlphaRect(made, 0, 0, w, h, intensity);
    }
    planes->temporaryAlpha = made;
    planes->alpha = made;
    // The mask's shape is now part of the alpha values, so the mask is dropped from the draw; the
    // object still has it.
    planes->mask = nullptr;
    return 0;
}

// A draw in progress: the request, the object's planes and size, and the part and position
// as they are resolved.
struct ImageDraw {
    // Must stay the first member: the initialisers below read it, and members are initialised in
    // the order they are declared. It is a reference, so the request has to outlive the draw.
    const ImageDisplayRequest &request;
    DisplayObject *display = CurrentDisplay;
    bool detached = (request.flags & (DISPLAYIMAGE_REPLACE | DISPLAYIMAGE_DETACHED)) != 0;
    DrawPlanes planes;
    LoadedImage *image = nullptr;
    bool hardware = false;
    int objectWidth = 0, objectHeight = 0;
    BGPicRecord *bgpic = nullptr;
    // What a new layer will name as its source. It differs from the request's id when the current
    // picture was asked for by -1.
    ObjectId layerSource = request.id;
    // Working copies, resolved and cut step by step, while the request keeps the caller's values.
    int sx = request.sx, sy = request.sy, x = request.x, y = request.y;
    int width = request.width, height = request.height;
    TransformTags transform{};
    LayerTags layer{};
    BGPicRecord *current = nullptr; // the current picture, and its size
    int areaWidth = 0, areaHeight = 0;
    // Set when x and y already include the anchor, so that BlitImage doesn't subtract it again.
    bool transformed = false;
    bool finished = false; // nothing is left to draw

    explicit ImageDraw(const ImageDisplayRequest &r) : request(r)
    {
        // A video frame is ours until a layer takes it.
        if (r.kind == OBJ_VIDEO) planes.bitmap = r.bitmap, planes.owned = true;
    }
};

// The brush to draw, with its planes and size.
ErrorCode FindBrush(VmState *state, ImageDraw *d)
{
    DisplayObject *display = d->display;
    // Hardware brushes draw only where the display adapter blits video bitmaps.
    const bool hardwareOk =
        (display->doubleBuffered && display->videoBackBuffer) || display->outputIsVideoBitMap;
    BrushRecord *brush = nullptr;
    if (ErrorCode code =
            GetBrush(state, d->request.id, &brush,
                     (d->detached ? OBJLOOKUP_DETACHED : 0) | (hardwareOk ? OBJLOOKUP_HARDWARE_OK : 0)))
        return code;
    int prepared = 0;
    BGPicRecord *selection = DisplaySelectionPicture(display, &prepared);
    // Drawing the brush that drawing goes into: the selection ends first.
    if (selection && IsPlaneOutput(display->outputType) && selection->selectedKind == OBJ_BRUSH &&
        selection->selectedObject == brush)
        if (ErrorCode code = EndSelectOutput(state, 0)) return code;
    // A hardware brush can be drawn only on the display it belongs to.
    if (brush->hardware && brush->display != display) return ERR_INCOMPATBRUSH;
    d->image = GetBrushVectorImage(brush);
    if (brush->vector && d->request.kind == OBJ_BRUSHPART) return ERR_BRUSHTYPE;
    if (brush->vector && brush->transformed && display->layersOn) return ERR_TFVBRUSH;
    d->planes.bitmap = GetBrushBitMap(brush, &d->objectWidth, &d->objectHeight);
    GetBrushPlanes(brush, &d->planes.mask, &d->planes.alpha, &d->objectWidth, &d->objectHeight);
    d->hardware = brush->hardware != 0;
    // A whole brush takes its size from the object and ignores the requested one; a brush part
    // keeps the request's width and height until PlaceImagePart cuts them.
    if (d->request.kind == OBJ_BRUSH) d->width = d->objectWidth, d->height = d->objectHeight;
    return 0;
}

// The object to draw and its size; brushes and anims give the part's size too.
ErrorCode FindImageObject(VmState *state, ImageDraw *d)
{
    const ImageDisplayRequest &r = d->request;
    switch (r.kind) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART:
        return FindBrush(state, d);
    case OBJ_BGPICPART:
        // An id of -1 without a handle means the display's own picture. Its real id and handle go
        // to layerSource, so that the layer stays tied to this picture and not to whichever one is
        // current later.
        if (r.id.id == -1 && !r.id.handle) {
            d->bgpic = d->display->bgpic;
            if (d->bgpic) d->layerSource = ObjectId{d->bgpic->header.id, d->bgpic->header.handle};
        } else if (ErrorCode code = GetBGPic(state, r.id, &d->bgpic, d->detached ? OBJLOOKUP_DETACHED : 0)) {
            return code;
        }
        // Without a picture the size stays 0, and PlaceImagePart then fails with an error.
        // TakePicturePart relies on this, since it uses bgpic without a null check.
        if (d->bgpic) d->objectWidth = d->bgpic->displayWidth, d->objectHeight = d->bgpic->displayHeight;
        return 0;
    case OBJ_VIDEO:
        if (r.bitmap) d->objectWidth = r.bitmap->width, d->objectHeight = r.bitmap->height;
        return 0;
    case OBJ_ANIM:
        // The anim lends the frame's planes; disk frames stay in its frame cache.
        if (ErrorCode code = LayerContentUpcalls.animFramePlanes(
                r.id, r.frame, d->detached ? 1 : 0, &d->planes.bitmap, &d->planes.mask, &d->planes.alpha,
                &d->objectWidth, &d->objectHeight))
            return code;
        d->width = d->objectWidth, d->height = d->objectHeight;
        return 0;
    default:
        // Kinds whose library is not there have no size: the coordinates are out of range.
        return 0;
    }
}

// The draw tags: those given, those of the script argument, or the defaults.
ErrorCode ReadImageTags(VmState *state, ImageDraw *d)
{
    const ImageDisplayRequest &r = d->request;
    if (r.tags) {
        d->transform = *r.tags;
        if (r.layerTags)
            d->layer = *r.layerTags;
        else
            ResetLayerTags(&d->layer);
        // The given tags may have been worked out for another size, so a replaced layer's matrix
        // is computed again from the width and height of the object found now.
        if (r.flags & DISPLAYIMAGE_REPLACE) ComputeTransformMatrix(&d->transform, d->width, d->height);
        return 0;
    }
    if (r.tagArgument == 0) {
        ResetTransformTags(&d->transform);
        ResetLayerTags(&d->layer);
        return 0;
    }
    // The argument of a picture part need not be a table; for the other kinds a table is required.
    const int mode = r.kind == OBJ_BGPICPART ? DRAWTAGS_RESET : DRAWTAGS_RESET | DRAWTAGS_TABLE_REQUIRED;
    return ParseDisplayTags(state, r.tagArgument, d->width, d->height, d->width, d->height, 0, &d->transform,
                            &d->layer, mode);
}

// The position on the current picture and the part of the object, cut to the object.
ErrorCode PlaceImagePart(ImageDraw *d)
{
    d->current = CurrentBGPic();
    d->areaWidth = d->current ? d->current->displayWidth : 0;
    d->areaHeight = d->current ? d->current->displayHeight : 0;
    // Positions are resolved with the size asked for, before the part is cut to the object, and
    // need the anchor from the tags. That is why ReadImageTags has to run first.
    d->x = ResolvePositionX(d->x, d->width, d->areaWidth, d->transform.anchorX);
    d->y = ResolvePositionY(d->y, d->height, d->areaHeight, d->transform.anchorY);
    d->sx = ResolvePositionX(d->sx, d->width, d->objectWidth, 0);
    d->sy = ResolvePositionY(d->sy, d->height, d->objectHeight, 0);
    if (d->request.kind == OBJ_BGPICPART) {
        // A target coordinate that is still -1 after resolving means the part's own place in its
        // picture: a part taken at sx 40 is drawn at x 40.
        if (d->x == -1) d->x = d->sx;
        if (d->y == -1) d->y = d->sy;
    }
    if (d->sx < 0 || d->sy < 0) return ERR_NEGCOORDS;
    // Past this check at least one pixel is left in each direction, so the cut below can't give an
    // empty part. An object 100 wide with sx 80 and width 50 leaves 20.
    if (d->sx >= d->objectWidth || d->sy >= d->objectHeight) return ERR_COORDSRANGE;
    d->width = std::min(d->width, d->objectWidth - d->sx);
    d->height = std::min(d->height, d->objectHeight - d->sy);
    return 0;
}

// A part of a picture: drawn with the picture's layers, handed out instead of drawn (without
// layers), or the picture's planes.
ErrorCode TakePicturePart(VmState *state, ImageDraw *d)
{
    const ImageDisplayRequest &r = d->request;
    BGPicRecord *bgpic = d->bgpic;
    if (r.withLayers) {
        BitMap *rendered = nullptr;
        int owned = 0;
        // sx and sy are not reset after this call: the rendered bitmap is read at the picture's
        // own coordinates. It may be borrowed or ours, as the owned result tells.
        if (ErrorCode code =
                RenderLayersToBitmap(state, bgpic, d->sx, d->sy, d->width, d->height, &rendered, &owned))
            return code;
        d->planes.bitmap = rendered;
        d->planes.owned = owned != 0;
        return 0;
    }
    if (!r.bitmapOut) {
        d->planes.bitmap = bgpic->displayBitMap;
        d->planes.mask = bgpic->displayMask;
        d->planes.alpha = bgpic->displayAlpha;
        return 0;
    }
    *r.bitmapOut = nullptr;
    // With layers the caller gets a null bitmap, and the draw goes on to make a layer instead of
    // ending here.
    if (d->display->layersOn) return 0;
    // The whole picture is handed out as its own bitmap, with copiedOut still 0, and must not be
    // freed by the caller. A smaller part is a fresh copy, and copiedOut set to 1 tells the caller
    // that it has to be freed.
    if (d->sx == 0 && d->sy == 0 && d->width == d->objectWidth && d->height == d->objectHeight) {
        *r.bitmapOut = bgpic->displayBitMap;
    } else {
        BitMap *copy = nullptr;
        if (ErrorCode code = CopyBitMapPart(bgpic->displayBitMap, nullptr, nullptr, d->sx, d->sy, d->width,
                                            d->height, 0, 0, nullptr, nullptr, &copy, nullptr, nullptr))
            return code;
        *r.bitmapOut = copy;
        if (r.copiedOut) *r.copiedOut = 1;
    }
    d->finished = true;
    return 0;
}

// On a display with layers the image becomes a layer, which the layer engine paints, but for
// a plain new one on top, which is blitted.
ErrorCode AddImageObjectLayer(VmState *state, ImageDraw *d)
{
    const ImageDisplayRequest &r = d->request;
    // Only a replacing draw names a place in the layer list; otherwise -1 is passed.
    const int at = (r.flags & DISPLAYIMAGE_REPLACE) ? r.position : -1;
    // The request's flags hold bits for this renderer and for the layer engine in one word; only
    // the engine's bits are passed on.
    const int addFlags =
        r.flags & (ADDLAYER_HIDDEN | ADDLAYER_REPLACE | ADDLAYER_KEEP_POSITIONS | ADDLAYER_KEEP_FILTERS);
    ErrorCode code = 0;
    vxLayer *made = nullptr;
    ObjectId id = r.id;
    if (r.kind == OBJ_VIDEO) {
        d->planes.owned = false; // the layer takes the frame, also on failure
        code = AddImageLayer(state, r.kind, &id, d->sx, d->sy, d->x, d->y, d->width, d->height, &d->transform,
                             &d->layer, d->planes.bitmap, nullptr, nullptr, at, addFlags, &made);
    } else if (r.kind == OBJ_BGPICPART && r.withLayers) {
        // The layer needs a bitmap of its own holding just the part. The copy must come before
        // Free, which may dispose of its source. Free also leaves owned false, so the draw won't
        // dispose of the new bitmap that the layer receives. From here the part starts at 0,0 and
        // is the whole object.
        BitMap *own = NewBitMap(d->width, d->height, 0, nullptr);
        if (!own) return ERR_BITMAP;
        CopyBitMapRect(d->planes.bitmap, d->sx, d->sy, own, 0, 0, d->width, d->height);
        d->planes.Free();
        d->planes.bitmap = own;
        d->sx = d->sy = 0;
        d->objectWidth = d->width, d->objectHeight = d->height;
        code = AddImageLayer(state, r.kind, &d->layerSource, d->sx, d->sy, d->x, d->y, d->width, d->height,
                             &d->transform, &d->layer, own, nullptr, nullptr, at, addFlags, &made);
    } else if (r.kind == OBJ_ANIM) {
        int frameCount = 0, delay = 0;
        LayerContentUpcalls.animFrameInfo(r.id, r.frame, &frameCount, &delay);
        code = AddAnimLayer(state, &d->layerSource, d->x, d->y, d->width, d->height, &d->transform, &d->layer,
                            nullptr, nullptr, nullptr, r.frame, frameCount, delay, at, addFlags, &made);
    } else {
        // No planes are passed here: the layer is described by its source, part and position
        // alone.
        code = AddImageLayer(state, r.kind, &d->layerSource, d->sx, d->sy, d->x, d->y, d->width, d->height,
                             &d->transform, &d->layer, nullptr, nullptr, nullptr, at, addFlags, &made);
    }
    // Written before the error check, so the caller's pointer is set on failure too.
    if (r.layerOut) *r.layerOut = made;
    if (code) return code;
    // When the layer engine paints, or the new layer is hidden or replaces another, a blit here
    // would be wrong or a second draw. CommandShowsNewLayer decides the remaining cases.
    d->finished = (r.flags & (DISPLAYIMAGE_LAYER_PAINTS | DISPLAYIMAGE_HIDDEN | DISPLAYIMAGE_REPLACE)) ||
                  !CommandShowsNewLayer(made);
    return 0;
}

// Without layers the planes are transformed, filtered and made transparent, each in planes
// of our own.
ErrorCode PrepareImagePlanes(VmState *state, ImageDraw *d)
{
    const ImageDisplayRequest &r = d->request;
    DrawPlanes &planes = d->planes;
    const TransformTags &t = d->transform;
    if (!IsIdentityMatrix(t.matrix)) {
        // The box is worked out from the untransformed rectangle's top-left.
        const DisplayTransformRequest request{.vm = state,
                                              .image = d->image,
                                              .bitmap = planes.bitmap,
                                              .mask = planes.mask,
                                              .alpha = planes.alpha,
                                              .sx = d->sx,
                                              .sy = d->sy,
                                              .x = d->x - TruncProduct(d->width, t.anchorX),
                                              .y = d->y - TruncProduct(d->height, t.anchorY),
                                              .width = d->width,
                                              .height = d->height,
                                              .anchorX = t.anchorX,
                                              .anchorY = t.anchorY,
                                              .tags = &t,
                                              .smooth = t.smoothScale,
                                              .keepMask = planes.mask != nullptr,
                                              .keepAlpha = planes.alpha != nullptr};
        DisplayTransformResult out;
        // On failure the old planes are still in place and are released as usual. Replace comes
        // only after success, because the request points to them.
        if (ErrorCode code = TransformForDisplay(request, &out)) return code;
        planes.Replace(out.bitmap, out.mask, out.alpha);
        d->sx = d->sy = 0;
        // The returned position already accounts for the anchor. With x 100, width 40 and anchorX
        // 0.5 the rectangle went in at 80, and taking off another 20 in BlitImage would shift the
        // image.
        d->x = out.x, d->y = out.y;
        d->width = d->objectWidth = out.width;
        d->height = d->objectHeight = out.height;
        d->transformed = true;
    }
    if (AnyFilterOn(d->layer.filters)) {
        // hardware describes the brush and stays set after a transformation, so filters are
        // refused for a hardware brush even then. The same holds for transparency below.
        if (d->hardware) return ERR_HWBRUSHFUNC;
        // Filters change pixels in place, so borrowed planes are copied first; otherwise the brush
        // or picture itself would be altered for good. Only the part is copied, so it then starts
        // at 0,0.
        if (!planes.owned) {
            BitMap *b = nullptr, *m = nullptr, *a = nullptr;
            if (ErrorCode code = CopyBitMapPart(planes.bitmap, planes.mask, planes.alpha, d->sx, d->sy,
                                                d->width, d->height, 0, 0, nullptr, nullptr, &b,
                                                planes.mask ? &m : nullptr, planes.alpha ? &a : nullptr))
                return code;
            planes.Replace(b, m, a);
            d->sx = d->sy = 0;
            d->objectWidth = d->width, d->objectHeight = d->height;
        }
        if (ErrorCode code = ApplyLayerFilters(&d->layer.filters, planes.bitmap, planes.mask, planes.alpha,
                                               d->width, d->height, 0))
            return code;
    }
    const int level = d->layer.transparency;
    // Level 0 and values outside the range leave the planes as they are. Level 64 gives intensity
    // 191, and 255 gives 0, which is fully transparent. Filters come first so that they work on
    // the image before its alpha is scaled.
    if (level >= 1 && level <= 255) {
        if (d->hardware) return ERR_HWBRUSHFUNC;
        const int intensity = 255 - level;
        // Owned planes can be changed in place; borrowed ones get a temporary alpha channel beside
        // them, which saves copying the bitmap.
        if (planes.owned) {
            if (ErrorCode code = ApplyTransparency(&planes.alpha, &planes.mask, d->objectWidth,
                                                   d->objectHeight, intensity))
                return code;
        } else if (ErrorCode code = MakeTransparentAlpha(&planes, d->sx, d->sy, d->width, d->height,
                                                         d->objectWidth, d->objectHeight, intensity)) {
            return code;
        }
    }
    d->finished = (r.flags & (DISPLAYIMAGE_REPLACE | DISPLAYIMAGE_HIDDEN)) || r.bitmapOut;
    return 0;
}

// The blit into the current output; the box of an untransformed image is placed by its
// anchor from the size it had before any step.
void BlitImage(VmState *state, ImageDraw *d, int baseWidth, int baseHeight)
{
    DisplayObject *display = d->display;
    if (!d->transformed) {
        d->x -= TruncProduct(baseWidth, d->transform.anchorX);
        d->y -= TruncProduct(baseHeight, d->transform.anchorY);
    }
    // Nothing is blitted while the output is a picture: only the last layer's area is marked for
    // repainting, and without a current picture nothing happens.
    if (display->outputType == OUTPUT_BGPIC) {
        if (d->current) AddLayerDirtyRect(&display->dirtyRects, LastLayer(d->current));
        return;
    }
    // Marked before the null check below, so a draw that has no bitmap still reports its
    // rectangle.
    if (display->outputType == OUTPUT_DISPLAY && display->doubleBuffered && !display->hardwareDoubleBuffer)
        AddDirtyRect(&display->dirtyRects, d->x, d->y, d->width, d->height);
    if (!d->planes.bitmap) return;
    SafeBlt(state, d->planes.bitmap, d->sx, d->sy, display->outputBitMap, d->x, d->y, d->width, d->height,
            d->objectWidth, d->objectHeight, d->areaWidth, d->areaHeight,
            SAFEBLT_REDRAW | SAFEBLT_BACKGROUND | SAFEBLT_HARDWARE, d->planes.mask, d->planes.alpha,
            d->current ? static_cast<ClipRegion *>(d->current->activeClipRegion) : nullptr);
}

} // namespace

// Runs the steps in a fixed order, each needing the one before: the object gives the size, the
// size is needed to read the tags, and their anchor is needed to place the part. Any error returns
// at once, and the draw's destructor releases what it owns.
ErrorCode DisplayImageObject(VmState *state, const ImageDisplayRequest &request)
{
    if (request.copiedOut) *request.copiedOut = 0;
    // This leaves before the draw exists, so the request's bitmap is not taken over here.
    if (request.flags & DISPLAYIMAGE_REBUILD)
        return RebuildImageLayerContent(state, request.rebuildLayer, request.area, request.tags);

    // Created before the display is checked, so that a video frame is freed even when there is no
    // display.
    ImageDraw draw(request);
    if (!draw.display) return ERR_WRONGUSAGE;
    if (ErrorCode code = FindImageObject(state, &draw)) return code;
    // Checked only now because whole brushes and anims get their size from the lookup; for the
    // other kinds this rejects a requested size below 1.
    if (draw.width < 1 || draw.height < 1) return ERR_BADDIMENSIONS;
    if (ErrorCode code = ReadImageTags(state, &draw)) return code;
    if (ErrorCode code = PlaceImagePart(&draw)) return code;
    if (IsPlaneOutput(draw.display->outputType)) {
        // Starts as 1, so the target is prepared only when there is a selection that reports
        // itself as not ready.
        int prepared = 1;
        if (DisplaySelectionPicture(draw.display, &prepared) && !prepared)
            if (ErrorCode code = PrepareOutputTarget(state)) return code;
    }
    if (request.kind == OBJ_BGPICPART) {
        if (ErrorCode code = TakePicturePart(state, &draw)) return code;
        if (draw.finished) return 0;
    }
    // Taken after the part was cut but before any transformation changes the size, since the
    // anchor refers to this size.
    const int baseWidth = draw.width, baseHeight = draw.height;
    const ErrorCode code =
        draw.display->layersOn ? AddImageObjectLayer(state, &draw) : PrepareImagePlanes(state, &draw);
    if (code || draw.finished) return code;
    BlitImage(state, &draw, baseWidth, baseHeight);
    return 0;
}

// Draws into the picture's stored bitmaps and leaves its mask and alpha channel alone. Nothing is
// marked dirty or repainted here, so showing the change is up to the caller.
ErrorCode DrawBrushIntoBGPic(VmState *state, void *brushHandle, void *bgpicHandle, int x, int y)
{
    BrushRecord *brush = nullptr;
    BGPicRecord *bgpic = nullptr;
    if (ErrorCode code = GetBrush(state, ObjectId{0, brushHandle}, &brush, 0)) return code;
    if (ErrorCode code = GetBGPic(state, ObjectId{0, bgpicHandle}, &bgpic, OBJLOOKUP_MODIFY)) return code;
    int width = 0, height = 0;
    BitMap *mask = nullptr, *alpha = nullptr;
    BitMap *bitmap = GetBrushBitMap(brush, &width, &height);
    GetBrushPlanes(brush, &mask, &alpha, &width, &height);
    // Positions refer to the picture's initial size, not to the size it is displayed at.
    const int pictureWidth = bgpic->initialWidth, pictureHeight = bgpic->initialHeight;
    x = ResolvePosition(x, width, 0, pictureWidth, 0, 0);
    y = ResolvePosition(y, height, 0, pictureHeight, 0, 1);
    int sx = 0, sy = 0;
    // The plain width and height arguments carry the brush's full size, while the pointers receive
    // the clipped values. If nothing is left, the check below ends the call without an error.
    ClipBlitRectToArea(nullptr, &sx, &sy, &x, &y, &width, &height, width, height, pictureWidth, pictureHeight,
                       0);
    if (width <= 0 || height <= 0 || !bitmap) return 0;
    // The triples may share one bitmap: each distinct one of the picture's size is drawn once.
    BitMap *targets[3] = {bgpic->initialBitMap, bgpic->unscaledBitMap, bgpic->displayBitMap};
    for (int i = 0; i < 3; i++) {
        BitMap *target = targets[i];
        // x and y hold only for the initial size, so a bitmap scaled to another size is skipped
        // and does not receive the brush.
        if (!target || target->width != pictureWidth || target->height != pictureHeight) continue;
        // A shared bitmap must not be drawn twice: blending a half transparent brush a second time
        // would make it stronger. If the initial and display bitmaps are the same, the third pass
        // is skipped.
        if ((i > 0 && target == targets[0]) || (i > 1 && target == targets[1])) continue;
        if (alpha)
            BltBitMapAlpha(bitmap, sx, sy, target, x, y, width, height, alpha);
        else if (mask)
            BltBitMapMasked(bitmap, sx, sy, target, x, y, width, height, mask);
        else
            CopyBitMapRect(bitmap, sx, sy, target, x, y, width, height);
    }
    return 0;
}
