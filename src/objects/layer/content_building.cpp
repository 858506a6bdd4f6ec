// Layer content building: a layer's transformed content (its own transform) and display
// content (the display's layer scaling) rebuilt from its base content by running the kind's
// renderer again, the rebuild of every layer when a display's scale changes or goes, and
// the matrix helpers on the way.
#include "objects/layer/layer_content.h"

#include "objects/layer/layer_engine.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/transform/matrix.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_repaint.h"
#include "objects/output/output_selection.h"
#include "platform/time_console.h"

#include <cmath>

namespace
{

// Builds a layer's contents from its base: layer->transformed carries the layer's own transform,
// layer->display adds the display's scale and may be the same object. BuildLayerContent copies the
// base, installs the copy in the layer and lets ReRenderLayerContent run the kind's renderer; a
// failed render restores the old pointers. A transform pass is followed by a display pass when the
// display scales layers. RebuildScaledLayers runs display passes over a whole picture, and
// ResetBGPicScaling drops the scaled contents. CurrentDisplay and the current picture are shared
// state and must be set first.
bool IsTextKind(int kind)
{
    return kind == OBJ_TEXTOBJECT || kind == OBJ_TEXTOUT || kind == OBJ_PRINT;
}

// The scale acts on the output, after the layer's own transform. A quarter turn with xy = -1 and
// yx = 1, scaled by 2 across and 3 down, ends with xy = -3 and yx = 2.
void ScaleMatrixRows(TransformMatrix *m, double sx, double sy)
{
    // Output x takes xx and yx, output y xy and yy.
    m->xx *= sx, m->yx *= sx;
    m->xy *= sy, m->yy *= sy;
}

// The clip region of a rebuilt content: shared, or a transformed private copy.
ErrorCode RebuiltClipRegion(vxLayer *layer, bool displayPass, const TransformTags &scaled, ClipRegion **out)
{
    *out = nullptr;
    ClipRegion *region = layer->base->clipRegion;
    if (!region) return 0;
    const TransformMatrix &own = layer->transform.matrix;
    // A fixed clip ignores the layer's own transform, so the base's region is handed out itself.
    // It stays the base's property; the caller may free only a region marked as a copy.
    if (!displayPass && layer->fixedClip) {
        *out = region;
        return 0;
    }
    ClipRegion *copy = nullptr;
    // The transform pass applies the layer's own matrix. In the display pass a fixed clip follows
    // the display alone, while any other clip takes the matrix that already includes the display
    // scale.
    if (!displayPass)
        copy = TransformClipRegion(region, layer->anchorX, layer->anchorY, &own, &own, 0, nullptr);
    else if (layer->fixedClip)
        copy = TransformClipRegion(region, layer->anchorX, layer->anchorY, &own, &own, 0, CurrentDisplay);
    else
        copy = TransformClipRegion(region, layer->anchorX, layer->anchorY, &scaled.matrix, &own, 1, nullptr);
    if (!copy) return ERR_MEM;
    *out = copy;
    return 0;
}

void MoveDrawnCopy(LayerContent *from, LayerContent *to)
{
    // Moving a content onto itself would null the pointers just assigned and lose the drawn copy.
    // The target's previous pointers are overwritten without being disposed of, so it must not own
    // a drawn copy yet.
    if (from == to) return;
    to->drawnBitMap = from->drawnBitMap;
    to->drawnMask = from->drawnMask;
    to->drawnAlpha = from->drawnAlpha;
    from->drawnBitMap = from->drawnMask = from->drawnAlpha = nullptr;
}

} // namespace

bool DisplayScalesLayers()
{
    const DisplayObject *display = CurrentDisplay;
    // Every condition has to hold: layer scaling switched on, a scaled size, a factor other than
    // 1.0 on at least one axis, and the display showing the current picture.
    if (!display || !display->layerScale || !DisplayHasScaledSize(display)) return false;
    if (display->scaleX == 1.0 && display->scaleY == 1.0) return false;
    return display->bgpic == CurrentPicture();
}

bool NearlyEqual(double a, double b, double tolerance)
{
    // Both ends of the range count as equal, so a difference of exactly the tolerance passes apart
    // from rounding. A NaN on either side gives false.
    return a >= b - tolerance && a <= b + tolerance;
}

// An explicit matrix in the tags wins; size, scale and rotation are used only without one.
void ComputeTransformMatrix(TransformTags *tags, int width, int height)
{
    if (tags->transform)
        tags->matrix = tags->tagMatrix;
    else
        MakeTransformMatrix(&tags->matrix, tags->width, tags->height, width, height, tags->scaleX,
                            tags->scaleY, tags->rotate);
}

// Searches whole degrees for an angle and two scales that reproduce the matrix. With xx and yy
// about 1.732, xy = -1 and yx = 1, angle 30 gives 1.732 / 0.866 = 2 and 1 / 0.5 = 2, so both
// scales are 2 and uniform is set. An angle between whole degrees, such as 30.5, finds no match
// and leaves decomposed at 0.
void DecomposeMatrix(TransformTags *tags)
{
    const TransformMatrix &m = tags->matrix;
    // Without off-diagonal terms there is no rotation or shear to find, and the tags keep the
    // values they came with.
    if (m.xy == 0 && m.yx == 0) return;
    tags->uniform = 0;
    tags->decomposed = 0;
    constexpr double kDegree = 0.017453292519943295;
    auto sameSign = [](double a, double b) { return (a < 0) == (b < 0); };
    for (int i = 0; i <= 360; i++) {
        const double c = std::cos(i * kDegree), s = std::sin(i * kDegree);
        // Zero sines and cosines are skipped because both are divisors below. The sign test
        // rejects the opposite angle: for xx about -1.732 and xy = 1, angle 30 would fit with
        // scale -2, but 210 is taken with scale 2.
        if (c == 0 || s == 0 || !sameSign(c, m.xx)) continue;
        if (!NearlyEqual(m.xx / c, m.xy / -s, 0.0001)) continue;
        tags->decomposed = 1;
        tags->decomposedAngle = i;
        tags->decomposedScaleX = m.xx / c;
        // The y pair is matched with an angle of its own, which is not stored; decomposedAngle
        // always comes from the x pair.
        for (int j = 0; j <= 360; j++) {
            const double cj = std::cos(j * kDegree), sj = std::sin(j * kDegree);
            if (cj == 0 || sj == 0 || !sameSign(cj, m.yy)) continue;
            if (!NearlyEqual(m.yx / sj, m.yy / cj, 0.0001)) continue;
            tags->decomposedScaleY = m.yy / cj;
            break;
        }
        tags->uniform = NearlyEqual(tags->decomposedScaleX, tags->decomposedScaleY, 0.01);
        return;
    }
}

// Has the parameters of the render slot that ReRenderLayerContent calls. The base is read as
// ImageLayerContent, so the layer must be of an image kind. Source part and size come from the
// base, the position from the content being built.
ErrorCode RenderImageLayer(VmState *state, vxLayer *layer, int position, BitMap *frame, LayerContent *content,
                           DirtyRect *area, TransformTags *transform, int flags)
{
    const auto *base = reinterpret_cast<const ImageLayerContent *>(layer->base);
    const int passed = int{RERENDER_REPLACE} | int{ADDLAYER_HIDDEN} | int{ADDLAYER_KEEP_POSITIONS} |
                       int{ADDLAYER_KEEP_FILTERS};
    // Flags outside the passed set are dropped, and RERENDER_INTO_LAYER is translated, since
    // DisplayImageObject has its own flag for a rebuild.
    int imageFlags = flags & passed;
    if (flags & RERENDER_INTO_LAYER) imageFlags |= DISPLAYIMAGE_REBUILD;
    return DisplayImageObject(state, {.kind = layer->kind,
                                      .id = layer->source,
                                      .bitmap = frame,
                                      .frame = base->frame,
                                      .sx = base->partX,
                                      .sy = base->partY,
                                      .x = content->x,
                                      .y = content->y,
                                      .width = layer->base->baseWidth,
                                      .height = layer->base->baseHeight,
                                      .tags = transform,
                                      .flags = imageFlags,
                                      .position = position,
                                      .rebuildLayer = layer,
                                      .area = area});
}

ErrorCode ReRenderLayerContent(VmState *state, vxLayer *layer, int position, BitMap *frame,
                               LayerContent *content, DirtyRect *area, const TransformTags *transform,
                               int flags)
{
    // A caller has to pass a transform of its own, as BuildLayerContent does with its local tags.
    // The layer's own transform is refused: nothing is rendered, yet the result is 0.
    if (transform == &layer->transform) {
        OsDebugPrintf("ERROR! LT MUST BE INDEPENDENT OF THE LAYER!\n");
        return 0;
    }
    // The renderer takes a writable pointer, so it works on a second copy and its changes never
    // reach the caller's const transform.
    TransformTags tags = *transform;
    return LayerContentKindOf(layer->kind).render(state, layer, position, frame, content, area, &tags, flags);
}

// Transforms the base's planes and stores the result in the layer through RebuildLayerBitMaps. The
// position is read from layer->display, so the content being built must already be installed
// there, as BuildLayerContent does before rendering.
ErrorCode RebuildImageLayerContent(VmState *state, vxLayer *layer, DirtyRect *area,
                                   const TransformTags *transform)
{
    LayerContent *base = layer->base, *display = layer->display;
    LayerPlanes planes{};
    if (ErrorCode code = GetLayerBitMap(state, layer, base, 0, 0, -1, &planes)) return code;
    int sx = 0, sy = 0;
    // These kinds show a section of their image, so reading starts at the part's offset; the
    // others start at 0, 0.
    if (layer->kind == OBJ_BRUSHPART || layer->kind == OBJ_BGPICPART || layer->kind == OBJ_VIDEO) {
        const auto *image = reinterpret_cast<const ImageLayerContent *>(base);
        sx = image->partX, sy = image->partY;
    }
    DisplayTransformResult out;
    if (ErrorCode code = TransformForDisplay({.vm = state,
                                              .image = planes.image,
                                              .bitmap = planes.bitmap,
                                              .mask = planes.mask,
                                              .alpha = planes.alpha,
                                              .sx = sx,
                                              .sy = sy,
                                              .x = display->x,
                                              .y = display->y,
                                              .width = base->width,
                                              .height = base->height,
                                              .anchorX = layer->anchorX,
                                              .anchorY = layer->anchorY,
                                              .tags = transform,
                                              .smooth = transform->smoothScale,
                                              .keepMask = planes.mask != nullptr,
                                              .keepAlpha = planes.alpha != nullptr},
                                             &out))
        return code;
    return RebuildLayerBitMaps(state, layer, area, out.x, out.y, out.width, out.height, out.bitmap, out.mask,
                               out.alpha, 0);
}

// Works on a copy until the render has succeeded, so an error in this pass leaves the layer's old
// contents in place. Each pass starts from the base, never from an earlier result, so repeated
// changes do not build up rounding or scaling losses.
ErrorCode BuildLayerContent(VmState *state, vxLayer *layer, int flags)
{
    const bool displayPass = flags & BUILDCONTENT_DISPLAY;
    const DisplayObject *display = CurrentDisplay;
    TransformTags tags = layer->transform;
    // Decomposed before the display scale is applied: unequal scales shear a rotated matrix, and
    // its angle could no longer be recovered. The scales found are multiplied afterwards instead.
    if (IsTextKind(layer->kind)) DecomposeMatrix(&tags);
    if (displayPass && display) {
        const double sx = display->scaleX, sy = display->scaleY;
        ScaleMatrixRows(&tags.matrix, sx, sy);
        tags.smoothScale = display->smoothScaling;
        tags.decomposedScaleX *= sx;
        tags.decomposedScaleY *= sy;
        // Display factors of 1.5 and 1.505 still count as uniform, 1.5 and 2 do not. The flag is
        // only ever cleared here, so a layer that was not uniform before stays so.
        if (std::fabs(sx - sy) > 0.01) tags.uniform = 0;
    }

    LayerContent *made = CopyLayerContent(layer->kind, layer->base);
    if (!made) return ERR_MEM;
    if (IsImageLayerKind(layer->kind)) {
        auto *image = reinterpret_cast<ImageLayerContent *>(made);
        // The part offset belongs to the base's bitmap and is applied when that is read; the
        // copy's own image starts at 0, 0.
        image->partX = image->partY = 0;
    }
    ClipRegion *region = nullptr;
    if (ErrorCode code = RebuiltClipRegion(layer, displayPass, tags, &region)) {
        FreeLayerContent(state, layer->kind, made);
        return code;
    }
    if (ErrorCode code = SetContentClipRegion(state, made, region)) {
        // The region was not attached to the new content, so a private copy would be lost here. A
        // shared one still serves the base and must survive.
        if (region && region->copy) FreeClipRegionData(state, region);
        FreeLayerContent(state, layer->kind, made);
        return code;
    }

    // Saved before the layer's pointers change, both for the way back after a failed render and to
    // decide later which old contents can be freed.
    LayerContent *const base = layer->base;
    LayerContent *const oldTransformed = layer->transformed, *const oldDisplay = layer->display;
    // The display had a content of its own at its scale, which its own pass replaces.
    const bool scaledBefore = oldDisplay != oldTransformed;
    // Asked only in a transform pass, as a display pass already produces the scaled content.
    const bool displayDue = !displayPass && DisplayScalesLayers();
    // The repaint covers where the layer was, border and shadow included.
    DirtyRect area = EmptyDirtyRect(flags & BUILDCONTENT_COLLECT);
    if (!(flags & BUILDCONTENT_KEEP_AREA)) {
        int x = 0, y = 0, w = 0, h = 0;
        GetLayerBounds(state, layer, oldDisplay, &x, &y, &w, &h);
        AccumulateDirtyRect(&area, x, y, w, h);
    }
    // A drawn copy stays with what is displayed.
    const bool moveDrawn = displayPass || !displayDue;
    // When a display pass is still to come the drawn copy stays where it is for now, because the
    // content made here is not the one that will be shown.
    if (moveDrawn) MoveDrawnCopy(oldDisplay, made);
    made->x = base->x;
    made->y = base->y;
    made->baseWidth = base->baseWidth;
    made->baseHeight = base->baseHeight;
    if (displayPass) {
        const double sx = display ? display->scaleX : 1.0, sy = display ? display->scaleY : 1.0;
        // A line is placed by left and top, taken from the transformed content, so that content
        // must be up to date before a display pass. Other kinds scale the base position copied
        // above.
        if (layer->kind == OBJ_LINE) {
            made->left = TruncProduct(layer->transformed->left, sx);
            made->top = TruncProduct(layer->transformed->top, sy);
        } else {
            made->x = TruncProduct(made->x, sx);
            made->y = TruncProduct(made->y, sy);
        }
    } else {
        layer->transformed = made;
    }
    // The renderer writes into the display content.
    layer->display = made;

    const int renderFlags = displayPass ? RERENDER_INTO_LAYER | RERENDER_KEEP_LINE : RERENDER_INTO_LAYER;
    if (ErrorCode code = ReRenderLayerContent(state, layer, 0, nullptr, made, &area, &tags, renderFlags)) {
        // Undone in full: the drawn copy returns to the old content before the new one is freed,
        // otherwise it would be freed along with it.
        if (moveDrawn) MoveDrawnCopy(made, oldDisplay);
        layer->transformed = oldTransformed;
        layer->display = oldDisplay;
        FreeLayerContent(state, layer->kind, made);
        return code;
    }
    if (displayPass) {
        // The old display content may be the base or the transformed content itself; only a
        // separate scaled one is freed.
        if (oldDisplay != base && oldDisplay != layer->transformed)
            FreeLayerContent(state, layer->kind, oldDisplay);
        return 0;
    }
    // A following display pass thus finds the former scaled content in layer->display, where it
    // can measure the old area, take the drawn copy and free the rest.
    if (scaledBefore) layer->display = oldDisplay;
    ErrorCode code = 0;
    if (displayDue) code = BuildLayerContent(state, layer, (flags & BUILDCONTENT_COLLECT) ? 3 : 1);
    // Freed last and only if nothing refers to it: the base must outlive each rebuild, and a
    // content still on display stays.
    if (oldTransformed != base && oldTransformed != layer->display)
        FreeLayerContent(state, layer->kind, oldTransformed);
    return code;
}

// Leaves the base and transformed contents as they are; only the display content is replaced.
ErrorCode RebuildScaledLayerContent(VmState *state, vxLayer *layer)
{
    return BuildLayerContent(state, layer, BUILDCONTENT_DISPLAY | BUILDCONTENT_COLLECT);
}

// BuildLayerContent takes its scale from CurrentDisplay rather than from a parameter, so both
// globals are switched for the loop and restored after an error too. The first error stops the
// walk, and layers already rebuilt keep their new contents.
ErrorCode RebuildScaledLayers(VmState *state, DisplayObject *display, BGPicRecord *bgpic)
{
    DisplayObject *savedDisplay = CurrentDisplay;
    BGPicRecord *savedPicture = CurrentPicture();
    CurrentDisplay = display;
    SetCurrentBGPic(bgpic);
    ErrorCode code = 0;
    for (vxLayer *layer = FirstLayer(bgpic); layer && !code; layer = layer->next)
        code = RebuildScaledLayerContent(state, layer);
    CurrentDisplay = savedDisplay;
    SetCurrentBGPic(savedPicture);
    return code;
}

ErrorCode ResetBGPicScaling(VmState *state, DisplayObject *display, BGPicRecord *bgpic, int realloc)
{
    // The display planes may be the unscaled or initial ones under another name. Only a plane that
    // is neither belongs to the scaling and can be disposed of, and the test must come before the
    // pointers are overwritten.
    if (bgpic->displayBitMap != bgpic->unscaledBitMap && bgpic->displayBitMap != bgpic->initialBitMap)
        DisposeBitMap(bgpic->displayBitMap);
    if (bgpic->displayMask != bgpic->unscaledMask && bgpic->displayMask != bgpic->initialMask)
        DisposeMask(bgpic->displayMask);
    if (bgpic->displayAlpha != bgpic->unscaledAlpha && bgpic->displayAlpha != bgpic->initialAlpha)
        DisposeAlphaChannel(bgpic->displayAlpha);
    bgpic->displayBitMap = bgpic->unscaledBitMap;
    bgpic->displayMask = bgpic->unscaledMask;
    bgpic->displayAlpha = bgpic->unscaledAlpha;
    bgpic->displayWidth = bgpic->unscaledWidth;
    bgpic->displayHeight = bgpic->unscaledHeight;
    // Runs after the unscaled planes and sizes are in place, since the buffers are allocated for
    // the picture as it now stands. An error returns before any layer has been reset.
    if (realloc && display)
        if (ErrorCode code = AllocDisplayBuffers(display, bgpic)) return code;
    for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next) {
        LayerContent *scaled = layer->display;
        if (scaled == layer->transformed || scaled == layer->base) continue;
        // Noted now because the scaled content, and its drawn copy with it, is freed just below.
        const bool hadDrawn = scaled->drawnBitMap != nullptr;
        const bool withMask = scaled->drawnMask != nullptr, withAlpha = scaled->drawnAlpha != nullptr;
        // Switched over before the free, so the layer does not point at released memory.
        layer->display = layer->transformed;
        FreeLayerContent(state, layer->kind, scaled);
        if (layer->fxScrollEmulation && !hadDrawn) {
            NotifyAsyncDraws(1, layer);
            continue;
        }
        // A layer that was never drawn needs no drawn copy at its unscaled size.
        if (!hadDrawn && !layer->drawn) continue;
        if (IsLayerAsyncDrawn(layer)) {
            NotifyAsyncDraws(1, layer);
            continue;
        }
        LayerContent *c = layer->display;
        // The transformed content may already have a drawn copy, which is kept.
        if (c->drawnBitMap) continue;
        // The new drawn copy is blank and has the transformed content's size, since the freed one
        // had the scaled size. It gets a mask or alpha channel only where the old one had it.
        c->drawnBitMap = NewBitMap(c->width, c->height, 0, nullptr);
        if (c->drawnBitMap) FillBitMapRect(c->drawnBitMap, 0, 0, c->width, c->height, 0);
        if (withMask) c->drawnMask = NewMask(c->drawnBitMap, c->width, c->height, 1, nullptr, 0);
        if (withAlpha) c->drawnAlpha = NewAlphaChannel(c->width, c->height, 1, nullptr, 0);
    }
    return 0;
}
