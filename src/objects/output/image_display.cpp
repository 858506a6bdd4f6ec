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
    bool owned = false;
    BitMap *temporaryAlpha = nullptr;

    void Replace(BitMap *b, BitMap *m, BitMap *a)
    {
        Free();
        bitmap = b, mask = m, alpha = a;
        owned = true;
    }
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
    const int w = sx == 0 && sy == 0 ? width : objectWidth;
    const int h = sx == 0 && sy == 0 ? height : objectHeight;
    BitMap *made = NewAlphaChannel(w, h, 0, nullptr, 0);
    if (!made) return ERR_ALLOCALPHA;
    if (planes->alpha) {
        BltAlphaRect(planes->alpha, 0, 0, made, 0, 0, w, h, 0, 0);
        ScaleAlphaChannel(made, made, h, intensity);
    } else if (planes->mask) {
        MaskToAlpha(planes->mask, 0, 0, made, 0, 0, w, h, intensity);
    } else {
        FillAlphaRect(made, 0, 0, w, h, intensity);
    }
    planes->temporaryAlpha = made;
    planes->alpha = made;
    planes->mask = nullptr;
    return 0;
}

} // namespace

ErrorCode DisplayImageObject(VmState *state, vxLayer *rebuildLayer, int position, DirtyRect *area, int kind,
                             ObjectId id, BitMap *bitmap, int frame, int sx, int sy, int x, int y, int width,
                             int height, int withLayers, int tagArgument, TransformTags *tags,
                             LayerTags *layerTags, BitMap **bitmapOut, int *copiedOut, vxLayer **layerOut,
                             int flags)
{
    if (copiedOut) *copiedOut = 0;
    if (flags & DISPLAYIMAGE_REBUILD) return RebuildImageLayerContent(state, rebuildLayer, area, tags);

    DrawPlanes planes;
    // A video frame is ours until a layer takes it.
    if (kind == OBJ_VIDEO) planes.bitmap = bitmap, planes.owned = true;
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    const bool detached = (flags & (DISPLAYIMAGE_REPLACE | DISPLAYIMAGE_DETACHED)) != 0;

    LoadedImage *image = nullptr;
    bool hardware = false;
    int objectWidth = 0, objectHeight = 0;
    BGPicRecord *bgpic = nullptr;
    ObjectId layerSource = id;
    switch (kind) {
    case OBJ_BRUSH:
    case OBJ_BRUSHPART: {
        // Hardware brushes draw only where the display adapter blits video bitmaps.
        const bool hardwareOk =
            (display->doubleBuffered && display->videoBackBuffer) || display->outputIsVideoBitMap;
        BrushRecord *brush = nullptr;
        if (ErrorCode code =
                GetBrush(state, id, &brush,
                         (detached ? OBJLOOKUP_DETACHED : 0) | (hardwareOk ? OBJLOOKUP_HARDWARE_OK : 0)))
            return code;
        int prepared = 0;
        BGPicRecord *selection = DisplaySelectionPicture(display, &prepared);
        // Drawing the brush that drawing goes into: the selection ends first.
        if (selection && IsPlaneOutput(display->outputType) && selection->selectedKind == OBJ_BRUSH &&
            selection->selectedObject == brush)
            if (ErrorCode code = EndSelectOutput(state, 0)) return code;
        if (brush->hardware && brush->display != display) return ERR_INCOMPATBRUSH;
        image = GetBrushVectorImage(brush);
        if (brush->vector && kind == OBJ_BRUSHPART) return ERR_BRUSHTYPE;
        if (brush->vector && brush->transformed && display->layersOn) return ERR_TFVBRUSH;
        planes.bitmap = GetBrushBitMap(brush, &objectWidth, &objectHeight);
        GetBrushPlanes(brush, &planes.mask, &planes.alpha, &objectWidth, &objectHeight);
        hardware = brush->hardware != 0;
        if (kind == OBJ_BRUSH) width = objectWidth, height = objectHeight;
        break;
    }
    case OBJ_BGPICPART:
        if (id.id == -1 && !id.handle) {
            bgpic = display->bgpic;
            if (bgpic) layerSource = ObjectId{bgpic->header.id, bgpic->header.handle};
        } else if (ErrorCode code = GetBGPic(state, id, &bgpic, detached ? OBJLOOKUP_DETACHED : 0)) {
            return code;
        }
        if (bgpic) objectWidth = bgpic->displayWidth, objectHeight = bgpic->displayHeight;
        break;
    case OBJ_VIDEO:
        if (bitmap) objectWidth = bitmap->width, objectHeight = bitmap->height;
        break;
    case OBJ_ANIM:
        // The anim lends the frame's planes; disk frames stay in its frame cache.
        if (ErrorCode code =
                LayerContentUpcalls.animFramePlanes(id, frame, detached ? 1 : 0, &planes.bitmap, &planes.mask,
                                                    &planes.alpha, &objectWidth, &objectHeight))
            return code;
        width = objectWidth, height = objectHeight;
        break;
    default:
        // Kinds whose library is not there have no size: the coordinates are out of range.
        break;
    }

    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;

    TransformTags transform{};
    LayerTags layer{};
    if (!tags) {
        if (tagArgument == 0) {
            ResetTransformTags(&transform);
            ResetLayerTags(&layer);
        } else {
            const int mode =
                kind == OBJ_BGPICPART ? DRAWTAGS_RESET : DRAWTAGS_RESET | DRAWTAGS_TABLE_REQUIRED;
            if (ErrorCode code = ParseDisplayTags(state, tagArgument, width, height, width, height, 0,
                                                  &transform, &layer, mode))
                return code;
        }
    } else {
        transform = *tags;
        if (layerTags)
            layer = *layerTags;
        else
            ResetLayerTags(&layer);
        if (flags & DISPLAYIMAGE_REPLACE) ComputeTransformMatrix(&transform, width, height);
    }

    BGPicRecord *current = CurrentBGPic();
    const int areaWidth = current ? current->displayWidth : 0;
    const int areaHeight = current ? current->displayHeight : 0;
    x = ResolvePositionX(x, width, areaWidth, transform.anchorX);
    y = ResolvePositionY(y, height, areaHeight, transform.anchorY);
    sx = ResolvePositionX(sx, width, objectWidth, 0);
    sy = ResolvePositionY(sy, height, objectHeight, 0);
    if (kind == OBJ_BGPICPART) {
        if (x == -1) x = sx;
        if (y == -1) y = sy;
    }
    if (sx < 0 || sy < 0) return ERR_NEGCOORDS;
    if (sx >= objectWidth || sy >= objectHeight) return ERR_COORDSRANGE;
    width = std::min(width, objectWidth - sx);
    height = std::min(height, objectHeight - sy);

    if (IsPlaneOutput(display->outputType)) {
        int prepared = 1;
        if (DisplaySelectionPicture(display, &prepared) && !prepared)
            if (ErrorCode code = PrepareOutputTarget(state)) return code;
    }

    if (kind == OBJ_BGPICPART) {
        if (withLayers) {
            BitMap *rendered = nullptr;
            int owned = 0;
            if (ErrorCode code = RenderLayersToBitmap(state, bgpic, sx, sy, width, height, &rendered, &owned))
                return code;
            planes.bitmap = rendered;
            planes.owned = owned != 0;
        } else if (bitmapOut) {
            *bitmapOut = nullptr;
            if (!display->layersOn) {
                if (sx == 0 && sy == 0 && width == objectWidth && height == objectHeight) {
                    *bitmapOut = bgpic->displayBitMap;
                } else {
                    BitMap *copy = nullptr;
                    if (ErrorCode code =
                            CopyBitMapPart(bgpic->displayBitMap, nullptr, nullptr, sx, sy, width, height, 0,
                                           0, nullptr, nullptr, &copy, nullptr, nullptr))
                        return code;
                    *bitmapOut = copy;
                    if (copiedOut) *copiedOut = 1;
                }
                // The part is handed out instead of drawn.
                return 0;
            }
        } else {
            planes.bitmap = bgpic->displayBitMap;
            planes.mask = bgpic->displayMask;
            planes.alpha = bgpic->displayAlpha;
        }
    }

    const int baseWidth = width, baseHeight = height;
    const bool identity = IsIdentityMatrix(transform.matrix);
    bool transformed = false;

    if (display->layersOn) {
        const int at = (flags & DISPLAYIMAGE_REPLACE) ? position : -1;
        const int addFlags =
            flags & (ADDLAYER_HIDDEN | ADDLAYER_REPLACE | ADDLAYER_KEEP_POSITIONS | ADDLAYER_KEEP_FILTERS);
        ErrorCode code = 0;
        vxLayer *made = nullptr;
        if (kind == OBJ_VIDEO) {
            planes.owned = false; // the layer takes the frame, also on failure
            code = AddImageLayer(state, kind, &id, sx, sy, x, y, width, height, &transform, &layer,
                                 planes.bitmap, nullptr, nullptr, at, addFlags, &made);
        } else if (kind == OBJ_BGPICPART && withLayers) {
            BitMap *own = NewBitMap(width, height, 0, nullptr);
            if (!own) return ERR_BITMAP;
            CopyBitMapRect(planes.bitmap, sx, sy, own, 0, 0, width, height);
            planes.Free();
            planes.bitmap = own;
            sx = sy = 0;
            objectWidth = width, objectHeight = height;
            code = AddImageLayer(state, kind, &layerSource, sx, sy, x, y, width, height, &transform, &layer,
                                 own, nullptr, nullptr, at, addFlags, &made);
        } else if (kind == OBJ_ANIM) {
            int frameCount = 0, delay = 0;
            LayerContentUpcalls.animFrameInfo(id, frame, &frameCount, &delay);
            code = AddAnimLayer(state, &layerSource, x, y, width, height, &transform, &layer, nullptr,
                                nullptr, nullptr, frame, frameCount, delay, at, addFlags, &made);
        } else {
            code = AddImageLayer(state, kind, &layerSource, sx, sy, x, y, width, height, &transform, &layer,
                                 nullptr, nullptr, nullptr, at, addFlags, &made);
        }
        if (layerOut) *layerOut = made;
        if (code) return code;
        // The layer engine has painted every new layer but a plain one on top.
        if ((flags & (DISPLAYIMAGE_LAYER_PAINTS | DISPLAYIMAGE_HIDDEN | DISPLAYIMAGE_REPLACE)) ||
            !CommandShowsNewLayer(made))
            return 0;
    } else {
        if (!identity) {
            BitMap *b = nullptr, *m = nullptr, *a = nullptr;
            int ox = 0, oy = 0, ow = 0, oh = 0;
            // The box is worked out from the untransformed rectangle's top-left.
            const int left = x - TruncProduct(width, transform.anchorX);
            const int top = y - TruncProduct(height, transform.anchorY);
            if (ErrorCode code = TransformForDisplay(
                    state, image ? 1 : 0, image, planes.bitmap, planes.mask, planes.alpha, sx, sy, left, top,
                    width, height, transform.anchorX, transform.anchorY, &transform, transform.smoothScale,
                    nullptr, &b, planes.mask ? &m : nullptr, planes.alpha ? &a : nullptr, &ox, &oy, &ow, &oh))
                return code;
            planes.Replace(b, m, a);
            sx = sy = 0;
            x = ox, y = oy;
            width = objectWidth = ow;
            height = objectHeight = oh;
            transformed = true;
        }
        if (HasLayerFilters(&layer.filters)) {
            if (hardware) return ERR_HWBRUSHFUNC;
            if (!planes.owned) {
                BitMap *b = nullptr, *m = nullptr, *a = nullptr;
                if (ErrorCode code = CopyBitMapPart(planes.bitmap, planes.mask, planes.alpha, sx, sy, width,
                                                    height, 0, 0, nullptr, nullptr, &b,
                                                    planes.mask ? &m : nullptr, planes.alpha ? &a : nullptr))
                    return code;
                planes.Replace(b, m, a);
                sx = sy = 0;
                objectWidth = width, objectHeight = height;
            }
            if (ErrorCode code = ApplyLayerFilters(&layer.filters, planes.bitmap, planes.mask, planes.alpha,
                                                   width, height, 0))
                return code;
        }
        const int level = layer.transparency;
        if (level >= 1 && level <= 255) {
            if (hardware) return ERR_HWBRUSHFUNC;
            const int intensity = 255 - level;
            if (planes.owned) {
                if (ErrorCode code =
                        ApplyTransparency(&planes.alpha, &planes.mask, objectWidth, objectHeight, intensity))
                    return code;
            } else if (ErrorCode code = MakeTransparentAlpha(&planes, sx, sy, width, height, objectWidth,
                                                             objectHeight, intensity)) {
                return code;
            }
        }
        if ((flags & (DISPLAYIMAGE_REPLACE | DISPLAYIMAGE_HIDDEN)) || bitmapOut) return 0;
    }

    if (!transformed) {
        x -= TruncProduct(baseWidth, transform.anchorX);
        y -= TruncProduct(baseHeight, transform.anchorY);
    }
    if (display->outputType == OUTPUT_BGPIC) {
        if (current) AddLayerDirtyRect(&display->dirtyRects, LastLayer(current));
        return 0;
    }
    if (display->outputType == OUTPUT_DISPLAY && display->doubleBuffered && !display->hardwareDoubleBuffer)
        AddDirtyRect(&display->dirtyRects, x, y, width, height);
    if (!planes.bitmap) return 0;
    SafeBlt(state, planes.bitmap, sx, sy, display->outputBitMap, x, y, width, height, objectWidth,
            objectHeight, areaWidth, areaHeight, SAFEBLT_REDRAW | SAFEBLT_BACKGROUND | SAFEBLT_HARDWARE,
            planes.mask, planes.alpha,
            current ? static_cast<ClipRegion *>(current->activeClipRegion) : nullptr);
    return 0;
}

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
    const int pictureWidth = bgpic->initialWidth, pictureHeight = bgpic->initialHeight;
    x = ResolvePosition(x, width, 0, pictureWidth, 0, 0);
    y = ResolvePosition(y, height, 0, pictureHeight, 0, 1);
    int sx = 0, sy = 0;
    ClipBlitRectToArea(nullptr, &sx, &sy, &x, &y, &width, &height, width, height, pictureWidth, pictureHeight,
                       0);
    if (width <= 0 || height <= 0 || !bitmap) return 0;
    // The triples may share one bitmap: each distinct one of the picture's size is drawn once.
    BitMap *targets[3] = {bgpic->initialBitMap, bgpic->unscaledBitMap, bgpic->displayBitMap};
    for (int i = 0; i < 3; i++) {
        BitMap *target = targets[i];
        if (!target || target->width != pictureWidth || target->height != pictureHeight) continue;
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
