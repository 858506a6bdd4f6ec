// The shape renderer: the entry points' checks, the style moved to layers, the layout and
// rendering of plain boxes into a bitmap with a mask or alpha channel, and the hand-over of
// the finished bitmap to a layer or the current output.
#include "text/draw/shape_renderer.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "display/adapter/display_backend.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/draw/gradient.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/draw_tags.h"
#include "gfx/transform/transform.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "objects/output/output_selection.h"
#include "text/draw/coverage_filler.h"
#include "text/draw/shape_outlines.h"
#include "text/text_layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The planes of one draw; freed unless handed over.
struct ShapePlanes {
    // The drawing code here makes either a mask or an alpha channel, so at least one pointer stays
    // null; the destructor passes the null ones to the dispose calls too.
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // Hands ownership to the caller and clears the members, so the destructor no longer frees what
    // another owner holds. Call it just before passing the planes on: a return before it still
    // frees them.
    void Release(BitMap **b, BitMap **m, BitMap **a)
    {
        *b = bitmap, *m = mask, *a = alpha;
        bitmap = mask = alpha = nullptr;
    }
    ~ShapePlanes()
    {
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
    }
};

int SaturatedScale(int value, double factor)
{
    return DoubleToIntSaturated(std::rint(value * std::fabs(factor)));
}

// The style's effects as the request draws them: border and shadow only for filled shapes.
void ReadStyleIntoRequest(ShapeRequest *r)
{
    const DrawStyle *style = r->style;
    r->fillStyle = style->fillStyle;
    // Without a fill both effects are off and both sizes zero, so the layout can add borderSize
    // without asking whether the border is on.
    const bool filled = style->fillStyle != FILLNONE;
    r->borderOn = filled && (style->formStyle & DRAWFORM_EDGE);
    r->borderSize = r->borderOn ? style->borderSize : 0;
    // The top byte of a colour is its transparency, 0 being opaque, and the lower 24 bits are the
    // colour itself: 0x80102030 gives transparency 128 and colour 0x102030.
    r->borderTransparency = int32_t(style->borderColour >> 24);
    r->borderColour = style->borderColour & 0xFFFFFF;
    r->shadowOn = filled && (style->formStyle & DRAWFORM_SHADOW);
    r->shadowSize = r->shadowOn ? style->shadowSize : 0;
    r->shadowDirection = style->shadowDirection;
    r->shadowTransparency = int32_t(style->shadowColour >> 24);
    r->shadowColour = style->shadowColour & 0xFFFFFF;
    r->antiAlias = (style->formStyle & DRAWFORM_ANTIALIAS) != 0;
}

// Writes one rectangle to the colour bitmap and to whichever of mask and alpha exists. With
// colourToo false only the shape's area is marked, for fills whose pixels are painted by a later
// call.
void FillRectPlanes(BitMap *bitmap, BitMap *mask, BitMap *alpha, int x, int y, int width, int height,
                    uint32_t colour, int transparency, bool colourToo)
{
    // An empty or negative rectangle is dropped here, so callers need not test the sizes they
    // derive.
    if (width < 1 || height < 1) return;
    if (colourToo) FillBitMapRect(bitmap, x, y, width, height, colour);
    if (mask) FillMaskRect(mask, x, y, width, height, MASKVISIBLE);
    // Alpha is the inverse of transparency: 0 writes 255 and 64 writes 191.
    if (alpha) FillAlphaRect(alpha, x, y, width, height, 255 - transparency);
}

// A one-pixel outline of the rectangle.
void OutlineRectPlanes(BitMap *bitmap, BitMap *mask, BitMap *alpha, int x, int y, int width, int height,
                       uint32_t colour, int transparency)
{
    // The four strips share their corner pixels. Writing those twice changes nothing, because each
    // strip sets the same colour and alpha instead of blending. For a box one pixel high the first
    // two strips coincide.
    FillRectPlanes(bitmap, mask, alpha, x, y, width, 1, colour, transparency, true);
    FillRectPlanes(bitmap, mask, alpha, x, y + height - 1, width, 1, colour, transparency, true);
    FillRectPlanes(bitmap, mask, alpha, x, y, 1, height, colour, transparency, true);
    FillRectPlanes(bitmap, mask, alpha, x + width - 1, y, 1, height, colour, transparency, true);
}

// A plain box (no corners, no transform) with its shadow and border, as filled rectangles.
ErrorCode RenderPlainBox(VmState *state, ShapeRequest *r, BitMap *bitmap, BitMap *mask, BitMap *alpha)
{
    // Works in the coordinates that LayoutPlainBox set, so that must have run on the same request
    // and the planes must have its bitmap size. Later rectangles overwrite earlier ones: shadow,
    // then border, then shape.
    const int b = r->borderSize;
    int west = 0, north = 0, east = 0, south = 0;
    if (r->shadowOn) ShadowOffsets(r->shadowSize, r->shadowDirection, &west, &north, &east, &south);
    const int outerWidth = r->width + 2 * b, outerHeight = r->height + 2 * b;
    // The bordered box starts at (west, north) and the shadow is moved from it by (east - west,
    // south - north), which leaves (east, south). With east and south 4, west and north 0, a 104 x
    // 54 bordered box lies at (0, 0) and its shadow at (4, 4) in a 108 x 58 bitmap.
    if (r->shadowOn)
        FillRectPlanes(bitmap, mask, alpha, east, south, outerWidth, outerHeight, r->shadowColour,
                       r->shadowTransparency, true);
    // The border is a full rectangle, not a frame; the shape drawn over its middle leaves the
    // visible ring of borderSize pixels.
    if (r->borderOn)
        FillRectPlanes(bitmap, mask, alpha, west, north, outerWidth, outerHeight, r->borderColour,
                       r->borderTransparency, true);
    const int sx = r->shapeOffsetX, sy = r->shapeOffsetY;
    const int transparency = int(r->colour >> 24);
    switch (r->fillStyle) {
    case FILLNONE:
        OutlineRectPlanes(bitmap, mask, alpha, sx, sy, r->width, r->height, r->colour & 0xFFFFFF,
                          transparency);
        return 0;
    case FILLGRADIENT:
        // DrawGradient gets the bitmap alone, so the mask or alpha for the same rectangle has to
        // be filled separately. The zero colour is not used, as colourToo is false.
        FillRectPlanes(bitmap, mask, alpha, sx, sy, r->width, r->height, 0, transparency, false);
        DrawGradient(bitmap, sx, sy, r->width, r->height, &r->style->gradient);
        return 0;
    case FILLTEXTURE:
        FillRectPlanes(bitmap, mask, alpha, sx, sy, r->width, r->height, 0, transparency, false);
        return FillShapeTexture(state, bitmap, sx, sy, r->width, r->height, r->style, r->transform);
    default:
        FillRectPlanes(bitmap, mask, alpha, sx, sy, r->width, r->height, r->colour & 0xFFFFFF, transparency,
                       true);
        return 0;
    }
}

// The layout of a plain box: the bitmap holds the box grown by the border on every side
// and by the shadow towards its direction.
void LayoutPlainBox(ShapeRequest *r)
{
    // Keeps bitmapLeft + shapeOffsetX equal to the shape's own x, and the same for y. For x 10,
    // width 100, border 2, west 3 and east 0 the bitmap is 107 wide and starts at 5, and the shape
    // lies 5 pixels inside it, back at 10.
    const int b = r->borderSize;
    int west = 0, north = 0, east = 0, south = 0;
    if (r->shadowOn) ShadowOffsets(r->shadowSize, r->shadowDirection, &west, &north, &east, &south);
    r->shapeBoxWidth = r->width, r->shapeBoxHeight = r->height;
    r->borderBoxWidth = r->width + 2 * b, r->borderBoxHeight = r->height + 2 * b;
    r->bitmapWidth = r->borderBoxWidth + west + east;
    r->bitmapHeight = r->borderBoxHeight + north + south;
    r->borderLeft = r->x - b, r->borderTop = r->y - b;
    r->bitmapLeft = r->x - b - west, r->bitmapTop = r->y - b - north;
    r->shapeOffsetX = b + west, r->shapeOffsetY = b + north;
}

// Decides between a mask and an alpha channel. Border and shadow count only while they are on, and
// anti-aliasing needs alpha because a mask cannot hold partly covered edge pixels.
bool Opaque(const ShapeRequest *r)
{
    return !(r->colour >> 24) && (!r->borderOn || !r->borderTransparency) &&
           (!r->shadowOn || !r->shadowTransparency) && !r->antiAlias;
}

// A coverage plane as an 8-bit alpha channel, zeroed; none without memory.
BitMap *NewCoverage(int width, int height, CoveragePlane *plane)
{
    // The plane points into the channel's own pixels, so it is valid only while the returned
    // bitmap lives; the caller disposes of that. Rows are stepped by the channel's bytesPerRow,
    // which need not equal the width.
    BitMap *alpha = NewAlphaChannel(width, height, 1, nullptr, 0);
    if (!alpha) return nullptr;
    plane->pixels = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
    plane->bytesPerRow = static_cast<int32_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
    plane->width = width, plane->height = height;
    return alpha;
}

// While set, DrawPlainBoxDirect declines each box and the bitmap route is taken instead.
bool BoxesThroughBitmaps = false;

// A rectangle of the box's bitmap (x, y, width, height) filled straight into the output
// window: the part inside the window's source area lands where the blit would put it.
struct DirectWindow {
    // The point (sx, sy) of the box's bitmap lands at (dx, dy) in the output, and width x height
    // pixels from there are shown.
    int sx, sy, dx, dy, width, height;
    void Fill(BitMap *bitmap, int x, int y, int w, int h, uint32_t colour) const
    {
        // Cuts the rectangle to the source area, then moves it by the difference between output
        // and source. With sx 10, dx 0 and width 50, a rectangle at x 4 of width 20 keeps 10 to 24
        // and lands at 0, 14 pixels wide.
        const int left = std::max(x, sx), top = std::max(y, sy);
        // The sums are made in 64 bits because an int addition could overflow before the minimum
        // brings the edge back into range.
        const int right = int(std::min<int64_t>(int64_t{x} + w, int64_t{sx} + width));
        const int bottom = int(std::min<int64_t>(int64_t{y} + h, int64_t{sy} + height));
        if (right > left && bottom > top)
            FillBitMapRect(bitmap, left - sx + dx, top - sy + dy, right - left, bottom - top, colour);
    }
    // The window cut to an output plane, as the blit cuts it; false when nothing is left.
    bool OnPlane(const BitMap *plane, int *w, int *h) const
    {
        *w = std::min(width, plane->width - dx), *h = std::min(height, plane->height - dy);
        return *w > 0 && *h > 0;
    }
};

// A plain opaque box filled with a colour (with its border, without a shadow) drawn straight
// into the output: the same pixels, output planes, dirty area and window update as its
// bitmap blitted with its mask. False, having drawn nothing, where the bitmap is needed:
// layers, the layer tags' filters or transparency, a clip shape, sprites, a video bitmap or a
// display adapter, hardware double buffering, a window without a background bitmap.
bool DrawPlainBoxDirect(ShapeRequest *r, const LayerTags *tags, int flags)
{
    // The tests down to the sprite check must leave the output and the dirty area untouched, since
    // the caller draws the whole box again through a bitmap after a false.
    DisplayObject *display = CurrentDisplay;
    if (BoxesThroughBitmaps || !display || display->layersOn ||
        (flags & (DRAWSHAPE_REPLACE | DRAWSHAPE_HIDDEN | DRAWSHAPE_REBUILD)))
        return false;
    // Opaque also excludes anti-aliasing, so what is left is one or two solid rectangles that need
    // no blending.
    if (r->fillStyle != FILLCOLOR || r->shadowOn || !Opaque(r)) return false;
    if (AnyFilterOn(tags->filters) || tags->transparency) return false;
    if (display->outputIsVideoBitMap || display->hardwareDoubleBuffer || DisplayBack().ownsDrawing)
        return false;
    BitMap *destination = display->outputBitMap, *target = nullptr;
    // Picks the bitmap to paint. For mask and alpha output there is none: target stays null, and
    // only the output planes further down are filled.
    switch (display->outputType) {
    case OUTPUT_DISPLAY:
        if (destination || !display->backgroundBitMap ||
            (display->layerScale && (display->scaleX != 1 || display->scaleY != 1)))
            return false;
        target = display->backgroundBitMap;
        break;
    case OUTPUT_BRUSH:
        if (!destination) return false;
        target = destination;
        break;
    case OUTPUT_MASK:
    case OUTPUT_ALPHA:
        if (destination) return false;
        break;
    default:
        return false;
    }
    const int width = r->bitmapWidth, height = r->bitmapHeight;
    // The same anchor shift that FinishShapeDraw applies, taken from the shape's size and not the
    // bitmap's. Both must stay alike, or a box would move depending on the route it takes.
    const int left = r->bitmapLeft - TruncProduct(r->width, r->transform->anchorX);
    const int top = r->bitmapTop - TruncProduct(r->height, r->transform->anchorY);
    BGPicRecord *current = CurrentBGPic();
    BlitClipArea area{};
    const auto *region = current ? static_cast<const ClipRegion *>(current->activeClipRegion) : nullptr;
    // A rectangular clip region only narrows the window. One with a shape cannot be expressed as
    // filled rectangles, so the box goes back to the bitmap route.
    if (region) {
        GetClipRegionArea(region, &area.x, &area.y, &area.width, &area.height, &area.shape);
        if (area.shape) return false;
    }
    // Without a current background picture the destination is 0 x 0. A selected output bitmap can
    // reduce the size further, since it may be smaller than the picture's display area.
    int destinationWidth = current ? current->displayWidth : 0;
    int destinationHeight = current ? current->displayHeight : 0;
    if (destination) {
        destinationWidth = std::min(destinationWidth, destination->width);
        destinationHeight = std::min(destinationHeight, destination->height);
    }
    // Starts as the whole bitmap at its output position; the clip call then changes all six values
    // in place.
    DirectWindow window{0, 0, left, top, width, height};
    ClipBlitRectToArea(region ? &area : nullptr, &window.sx, &window.sy, &window.dx, &window.dy,
                       &window.width, &window.height, width, height, destinationWidth, destinationHeight, 1);
    const bool drawn = window.width > 0 && window.height > 0;
    BGPicRecord *picture = display->bgpic;
    BitMap *composition = display->compositionBitMap;
    // This is the last test that may return false. It has to stay ahead of the dirty rectangle and
    // the fills, and it looks at the clipped window, so a sprite beside the visible part does not
    // matter.
    if (drawn && picture && composition &&
        IsRectUnderSprite(picture, window.dx, window.dy, window.width, window.height))
        return false;

    // Marks the full, unclipped bitmap area, even when clipping left nothing to draw, as
    // FinishShapeDraw does for the blitted bitmap.
    if (display->outputType == OUTPUT_DISPLAY && display->doubleBuffered)
        AddDirtyRect(&display->dirtyRects, left, top, width, height);
    // True although no pixel was written: the box is fully clipped away, and false would make the
    // caller build a bitmap for nothing.
    if (!drawn) return true;
    const bool scaled = DisplayScaleMode(display) && DisplayHasScaledSize(display);
    // On a scaled display the composition bitmap is painted along with the background, because the
    // window is then refreshed from the composition further down.
    BitMap *mirror = scaled && target == display->backgroundBitMap ? composition : nullptr;
    for (BitMap *bitmap : {target, mirror}) {
        if (!bitmap) continue;
        // The border fills the whole bitmap area first and the shape covers its middle. Without a
        // shadow the bordered box is exactly the bitmap, hence the origin (0, 0).
        if (r->borderOn) window.Fill(bitmap, 0, 0, width, height, r->borderColour);
        window.Fill(bitmap, r->shapeOffsetX, r->shapeOffsetY, r->width, r->height, r->colour & 0xFFFFFF);
    }
    // The box's mask covers its whole bitmap.
    int w = 0, h = 0;
    // A box painted into a bitmap writes the plain copy mode into the output mask; with the mask
    // itself as the output, the current draw state's mask mode is used.
    if (display->outputMask && window.OnPlane(display->outputMask, &w, &h))
        FillMaskRect(display->outputMask, window.dx, window.dy, w, h,
                     target ? MASKVANILLACOPY : CurrentBlitDrawState.maskMode);
    // Opaque pixels set alpha 255. Only with the alpha channel itself as the output does the draw
    // state's intensity count, and there -1 also stands for 255.
    if (display->outputAlpha && window.OnPlane(display->outputAlpha, &w, &h))
        FillAlphaRect(
            display->outputAlpha, window.dx, window.dy, w, h,
            target || CurrentBlitDrawState.alphaIntensity == -1 ? 255 : CurrentBlitDrawState.alphaIntensity);
    if (display->outputType == OUTPUT_DISPLAY)
        ShowDrawnRect(scaled && composition ? composition : target, window.dx, window.dy, display, window.dx,
                      window.dy, window.width, window.height, 1);
    return true;
}

// Working planes of one outlined draw. Their destructor covers every early return; fill is a
// colour bitmap and therefore takes a different dispose call.
struct Coverages {
    BitMap *shape = nullptr, *border = nullptr, *fill = nullptr;
    ~Coverages()
    {
        DisposeAlphaChannel(shape);
        DisposeAlphaChannel(border);
        DisposeBitMap(fill);
    }
};

// Shapes other than plain boxes: outlines through the polygon filler (line-based) or the
// vector engine's coverage (curved shapes), shadow, border and fill composed bottom to top.
ErrorCode DrawOutlinedShape(VmState *state, ShapeRequest *r, ShapeSpec *spec, LayerTags *tags, int flags)
{
    // The layout's point arrays lie in these shared buffers, not in memory of this draw: they are
    // not freed here, and the shifts below change them in place.
    const DrawBuffers *buffers = GetDrawBuffers();
    if (!buffers) return ERR_MEM;
    ShapeLayout layout{};
    // Fills the request's bitmap, border and shape boxes, which the next steps enlarge. It must
    // run once per draw and before them.
    if (ErrorCode code = ComputeShapeLayout(*buffers, r, &layout)) return code;
    // A box without rounded corners and a polygon have no curves, so they take the line-based way
    // even if the request did not ask for it.
    const bool lineBased = r->lineBased || !ShapeHasCurves(*r);
    const bool filled = r->fillStyle != FILLNONE;
    const int lineWidth = std::max(1, r->style->lineWidth);
    int shift = 0;
    // Soft edges spill past the outline, so the bitmap gets 2 spare pixels left and top and 3
    // right and bottom. A 50 pixel bitmap becomes 55 wide and starts 2 earlier; moving the points
    // by the same 2 keeps the shape where it was on the output.
    if (lineBased && r->antiAlias) {
        r->bitmapWidth += 5, r->bitmapHeight += 5;
        r->bitmapLeft -= 2, r->bitmapTop -= 2;
        shift = 2;
    }
    // A wide pen reaches half its width beyond the outline. For width 5 the origin moves by 2, and
    // the line-based way also enlarges the boxes by 5 and shifts the points by 2. For the vector
    // engine the sizes stay as the layout set them.
    if (!filled && lineWidth > 1) {
        r->bitmapLeft -= lineWidth / 2, r->bitmapTop -= lineWidth / 2;
        if (lineBased) {
            r->bitmapWidth += lineWidth, r->bitmapHeight += lineWidth;
            r->shapeBoxWidth += lineWidth, r->shapeBoxHeight += lineWidth;
            r->borderBoxWidth += lineWidth, r->borderBoxHeight += lineWidth;
            shift += lineWidth / 2;
        }
    }
    // Tested after the boxes have grown and before anything is allocated; the product is formed in
    // 64 bits so that large sides cannot wrap below the limit.
    if (int64_t{r->bitmapWidth} * r->bitmapHeight > BITMAP_PIXEL_LIMIT) return ERR_BITMAP;
    // Arcs' outlines start with the two corners of their box.
    const int skip = r->kind == OBJ_ARC ? 2 : 0;
    // The two box points are no part of the outline, and a polygon filler given them would connect
    // them with it.
    IntPoint *shapePoints = layout.shapePoints + skip;
    const int shapeCount = layout.shapeCount - skip;
    IntPoint *borderPoints = layout.borderPoints ? layout.borderPoints + skip : nullptr;
    const int borderCount = layout.borderPoints ? layout.borderCount - skip : 0;
    for (int i = 0; i < shapeCount; i++)
        shapePoints[i].x += shift, shapePoints[i].y += shift;
    for (int i = 0; i < borderCount; i++)
        borderPoints[i].x += shift, borderPoints[i].y += shift;

    // Drawn straight into the output through the vector engine's coverage, only the part of
    // the planes that the blit shows is made: a wide outline costs what the picture holds.
    // Line-based outlines take it with hard edges only (the filler's windows are exact for those).
    const bool windowed = (!lineBased || (!filled && !r->antiAlias && lineWidth > 1)) && !r->borderOn &&
                          !r->shadowOn && r->fillStyle != FILLGRADIENT && r->fillStyle != FILLTEXTURE &&
                          CurrentDisplay && !CurrentDisplay->layersOn &&
                          !(flags & (DRAWSHAPE_REPLACE | DRAWSHAPE_HIDDEN | DRAWSHAPE_REBUILD | 0x10000)) &&
                          !AnyFilterOn(tags->filters) && !ShapesDrawnWhole();
    // The window is in coordinates of the whole bitmap. It is found with the same anchor shift
    // that FinishShapeDraw makes later, so the part kept is the part that the blit will show.
    const PlaneWindow window =
        windowed ? ShapeBlitWindow(int64_t{r->bitmapLeft} - TruncProduct(r->width, r->transform->anchorX),
                                   int64_t{r->bitmapTop} - TruncProduct(r->height, r->transform->anchorY),
                                   r->bitmapWidth, r->bitmapHeight)
                 : PlaneWindow{0, 0, r->bitmapWidth, r->bitmapHeight};
    const int width = window.width, height = window.height;
    ShapePlanes planes;
    planes.bitmap = NewBitMap(width, height, 0, nullptr);
    if (!planes.bitmap) return ERR_BITMAP;
    // The choice made here must match the rendering below: the composer works on alpha, while the
    // span filler takes whichever plane exists.
    if (Opaque(r)) {
        planes.mask = NewMask(planes.bitmap, width, height, 1, nullptr, 0);
        if (!planes.mask) return ERR_ALLOCMASK;
    } else {
        planes.alpha = NewAlphaChannel(width, height, 1, nullptr, 0);
        if (!planes.alpha) return ERR_ALLOCALPHA;
    }
    int west = 0, north = 0, east = 0, south = 0;
    if (r->shadowOn) ShadowOffsets(r->shadowSize, r->shadowDirection, &west, &north, &east, &south);
    const int borderX = r->borderLeft - r->bitmapLeft + (lineBased && r->antiAlias ? 2 : 0);
    const int borderY = r->borderTop - r->bitmapTop + (lineBased && r->antiAlias ? 2 : 0);
    const int shapeX = r->shapeOffsetX + (lineBased && r->antiAlias ? 2 : 0);
    const int shapeY = r->shapeOffsetY + (lineBased && r->antiAlias ? 2 : 0);
    // How far the shadow lies from what casts it. Opposite sides count against each other, so the
    // result may be negative for a shadow to the west or north.
    const int dx = east - west, dy = south - north;

    Coverages coverages;
    // Gradients and textures: the pixels the fill takes, over the shape's box.
    if (r->fillStyle == FILLGRADIENT || r->fillStyle == FILLTEXTURE) {
        // The span filler reads this image at bitmap coordinates, so the line-based way makes it
        // as large as the bitmap and paints from the shape's offset. The vector way makes it just
        // the shape's box, starting at 0. Gradient and texture fills are never windowed, so width
        // is the full bitmap width here.
        const int fillWidth = lineBased ? width : r->shapeBoxWidth;
        const int fillHeight = lineBased ? height : r->shapeBoxHeight;
        coverages.fill = NewBitMap(fillWidth, fillHeight, 0, nullptr);
        if (!coverages.fill) return ERR_BITMAP;
        const int fx = lineBased ? r->shapeOffsetX : 0, fy = lineBased ? r->shapeOffsetY : 0;
        const int grow = lineBased && r->antiAlias ? 5 : 0;
        if (r->fillStyle == FILLGRADIENT)
            DrawGradient(coverages.fill, fx, fy, std::min(r->shapeBoxWidth + grow, fillWidth - fx),
                         std::min(r->shapeBoxHeight + grow, fillHeight - fy), &r->style->gradient);
        else if (ErrorCode code = FillShapeTexture(state, coverages.fill, fx, fy, r->shapeBoxWidth + grow,
                                                   r->shapeBoxHeight + grow, r->style, r->transform))
            return code;
    }

    const uint32_t colour = r->colour & 0xFFFFFF;
    const int transparency = int(r->colour >> 24);
    // Hard-edged shapes and outlines without a fill go through the span filler. Filled line-based
    // shapes with anti-aliasing, and curved shapes for the vector engine, are rendered as coverage
    // and composed.
    if (lineBased && (!r->antiAlias || !filled)) {
        SpanJob job{};
        // The outlines' plane is the whole bitmap's; the planes drawn may be a window of it.
        job.width = r->bitmapWidth, job.height = r->bitmapHeight;
        if (windowed) {
            job.windowX = window.x, job.windowY = window.y;
            job.windowWidth = window.width, job.windowHeight = window.height;
        }
        job.bitmap = planes.bitmap, job.mask = planes.mask, job.alpha = planes.alpha;
        job.maskMode = MASKVANILLACOPY;
        job.antiAlias = r->antiAlias;
        // The job is reused for shadow, border and shape; each call replaces position, points,
        // colour, transparency, fill image and outline width, and the planes and window stay. An
        // outline width of 0 means a filled polygon.
        auto spans = [&](const IntPoint *points, int count, int x, int y, uint32_t c, int t, BitMap *fill,
                         int outline) {
            job.x = x, job.y = y;
            job.points = points, job.count = count;
            job.colour = c, job.transparency = t, job.fillImage = fill, job.outlineWidth = outline;
            return FillShapeSpans(job);
        };
        // With a border, the shadow is cast by the border's outline, since that is the outer edge
        // of the figure; otherwise by the shape's own. It is drawn first so that border and shape
        // cover it.
        if (r->shadowOn) {
            const bool border = r->borderOn && borderPoints;
            if (ErrorCode code = spans(border ? borderPoints : shapePoints, border ? borderCount : shapeCount,
                                       (border ? borderX : shapeX) + dx, (border ? borderY : shapeY) + dy,
                                       r->shadowColour, r->shadowTransparency, nullptr, 0))
                return code;
        }
        if (r->borderOn && borderPoints)
            if (ErrorCode code = spans(borderPoints, borderCount, borderX, borderY, r->borderColour,
                                       r->borderTransparency, nullptr, 0))
                return code;
        // The fill image lies at the bitmap's origin: the pen reads it where it plots.
        if (ErrorCode code = spans(shapePoints, shapeCount, shapeX, shapeY, colour, transparency,
                                   coverages.fill, filled ? 0 : lineWidth))
            return code;
    } else {
        CoveragePlane shapePlane{}, borderPlane{};
        int shapeWidth = r->shapeBoxWidth, shapeHeight = r->shapeBoxHeight;
        int borderWidth = r->borderBoxWidth, borderHeight = r->borderBoxHeight;
        // Shape and border share one size here, the larger of the two plus the 5 spare pixels,
        // because their points were moved 2 pixels in.
        if (lineBased) {
            shapeWidth = borderWidth = std::max(shapeWidth, borderWidth) + 5;
            shapeHeight = borderHeight = std::max(shapeHeight, borderHeight) + 5;
        }
        // The part of the shape's plane under the window.
        PlaneWindow part{0, 0, shapeWidth, shapeHeight};
        // Intersects window and shape in bitmap coordinates, then makes the result relative to the
        // shape. With window x 40 and width 100, shapeX 10 and shape width 80, the overlap is 40
        // to 90, so part.x is 30 and part.width 50.
        if (windowed) {
            const int64_t x0 = std::max(window.x, shapeX), y0 = std::max(window.y, shapeY);
            const int64_t x1 = std::min(int64_t{window.x} + window.width, int64_t{shapeX} + shapeWidth);
            const int64_t y1 = std::min(int64_t{window.y} + window.height, int64_t{shapeY} + shapeHeight);
            // When window and shape do not meet, a single pixel is still rendered, so the calls
            // below get a plane of valid size; that pixel lies outside the window.
            part = x1 > x0 && y1 > y0 ? PlaneWindow{int32_t(x0 - shapeX), int32_t(y0 - shapeY),
                                                    int32_t(x1 - x0), int32_t(y1 - y0)}
                                      : PlaneWindow{0, 0, 1, 1};
        }
        coverages.shape = NewCoverage(part.width, part.height, &shapePlane);
        if (!coverages.shape) return ERR_ALLOCALPHA;
        // The border's plane is made at full size: a draw with a border is never windowed, so part
        // applies to the shape alone.
        if (r->borderOn) {
            coverages.border = NewCoverage(borderWidth, borderHeight, &borderPlane);
            if (!coverages.border) return ERR_ALLOCALPHA;
        }
        if (lineBased) {
            // Outlines are relative to their boxes; the planes hold them 2 pixels in.
            if (ErrorCode code = CoverageFillPoly(shapePlane, shapePoints, shapeCount, COVERAGE_LINE_AA))
                return code;
            if (coverages.border)
                if (ErrorCode code =
                        CoverageFillPoly(borderPlane, borderPoints, borderCount, COVERAGE_LINE_AA))
                    return code;
        } else {
            // The full shape size goes along with the part, because the outline has to be computed
            // for the whole shape even if the plane holds only a piece of it.
            if (ErrorCode code = RenderShapeCoverage(r, 0, shapePlane.pixels, shapeWidth, shapeHeight,
                                                     shapePlane.bytesPerRow, windowed ? &part : nullptr))
                return code;
            if (coverages.border)
                if (ErrorCode code = RenderShapeCoverage(r, r->borderSize, borderPlane.pixels, borderWidth,
                                                         borderHeight, borderPlane.bytesPerRow))
                    return code;
        }
        // Line-based points start 2 pixels inside their plane, so the plane itself is placed 2
        // pixels further up and left.
        const int back = lineBased ? 2 : 0;
        ComposeJob job{};
        job.shapeCoverage = coverages.shape, job.shapeCoverageWidth = part.width;
        job.shapeCoverageHeight = part.height;
        job.borderCoverage = coverages.border, job.borderCoverageWidth = borderWidth;
        job.borderCoverageHeight = borderHeight;
        job.bitmap = planes.bitmap, job.alpha = planes.alpha, job.width = width, job.height = height;
        job.shadowOn = r->shadowOn, job.borderOn = r->borderOn && coverages.border;
        // Adds the start of the rendered part and subtracts the window's start, which turns bitmap
        // coordinates into those of the planes. With shapeX 10, part.x 30 and window.x 40 the
        // coverage lands at 0.
        job.shapeX = shapeX - back + part.x - window.x, job.shapeY = shapeY - back + part.y - window.y;
        job.borderX = borderX - back, job.borderY = borderY - back;
        // The shadow uses the border's position if there is a border and the shape's otherwise,
        // the same choice that ComposeShapePlanes makes for the coverage.
        job.shadowX = (job.borderOn ? job.borderX : job.shapeX) + dx;
        job.shadowY = (job.borderOn ? job.borderY : job.shapeY) + dy;
        job.colour = colour, job.borderColour = r->borderColour, job.shadowColour = r->shadowColour;
        job.transparency = transparency, job.borderTransparency = r->borderTransparency;
        job.shadowTransparency = r->shadowTransparency;
        job.fillImage = coverages.fill;
        if (job.fillImage && lineBased) {
            // The composer reads the fill at the coverage's coordinates.
            BitMap *moved = NewBitMap(shapeWidth, shapeHeight, 0, nullptr);
            if (!moved) return ERR_BITMAP;
            // Copies the fill from where the coverage will lie, so that pixel (0, 0) of the moved
            // image belongs to pixel (0, 0) of the coverage. The sizes are cut to what remains of
            // the bitmap right of and below that point.
            CopyBitMapRect(coverages.fill, std::max(0, job.shapeX), std::max(0, job.shapeY), moved, 0, 0,
                           std::min(shapeWidth, width - std::max(0, job.shapeX)),
                           std::min(shapeHeight, height - std::max(0, job.shapeY)));
            // The old image is freed before the moved one takes its place in coverages, which then
            // frees that one; the job only borrows it.
            DisposeBitMap(coverages.fill);
            coverages.fill = job.fillImage = moved;
        }
        // The composer blends into what the bitmap holds: black, never what the memory held.
        FillBitMapRect(planes.bitmap, 0, 0, width, height, 0);
        ComposeShapePlanes(job);
    }
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // From here FinishShapeDraw owns the planes, on failure too, so they must not be freed again
    // in this function.
    planes.Release(&bitmap, &mask, &alpha);
    // The request may have come without tags; FinishShapeDraw reads them from the request, so it
    // has to point at the set that DrawShape chose.
    r->layerTags = tags;
    return FinishShapeDraw(state, r->kind, r, spec, r->bitmapLeft + window.x, r->bitmapTop + window.y, width,
                           height, bitmap, mask, alpha, flags);
}

} // namespace

// ---- Entry points -------------------------------------------------------------------------------

ErrorCode DrawBox(VmState *state, const ShapeTarget &target, const DrawStyle *style, int x, int y, int width,
                  int height, uint32_t colour, const int32_t corners[4], TransformTags *transform,
                  LayerTags *layerTags)
{
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    ShapeRequest r{};
    r.kind = OBJ_BOX;
    r.x = x, r.y = y, r.width = width, r.height = height;
    std::memcpy(r.corners, corners, sizeof r.corners);
    // Works on the request's copy and leaves the caller's array alone. It has to come before the
    // test for rounding, since a negative corner counts as square only once it is clamped to 0.
    ClampCorners(r.corners);
    const bool rounded = r.corners[0] || r.corners[1] || r.corners[2] || r.corners[3];
    const bool antiAlias = (style->formStyle & DRAWFORM_ANTIALIAS) != 0;
    // A square-cornered box keeps lineBased at 0 only if it is untransformed, has hard edges and
    // no wide outline. A rounded one is line-based unless anti-aliasing is wanted and the vector
    // engine may be used.
    if (!rounded)
        r.lineBased = !(IsIdentityMatrix(transform->matrix) &&
                        (style->fillStyle != FILLNONE || style->lineWidth <= 1) && !antiAlias);
    else
        r.lineBased = !(antiAlias && VectorShapesAllowed());
    r.colour = colour;
    // The cast does not let the caller's style change: DrawShape copies the record and redirects
    // the pointer before it modifies anything.
    r.style = const_cast<DrawStyle *>(style);
    r.transform = transform, r.layerTags = layerTags;
    r.layer = target.layer, r.area = target.area, r.position = target.position;
    return DrawShape(state, &r, target.flags);
}

ErrorCode DrawEllipse(VmState *state, const ShapeTarget &target, const DrawStyle *style, int kind, int x,
                      int y, int radiusX, int radiusY, uint32_t colour, TransformTags *transform,
                      LayerTags *layerTags)
{
    // Radii whose box would not fit a bitmap are refused with the small ones.
    if (radiusX < 1 || radiusY < 1 || radiusX > 32767 || radiusY > 32767) return ERR_WRONGUSAGE;
    ShapeRequest r{};
    r.kind = kind;
    r.x = x, r.y = y;
    r.radiusX = radiusX, r.radiusY = radiusY;
    // The centre has a pixel of its own with the radius on either side, so radius 10 gives a box
    // of 21. The largest radius, 32767, gives 65535.
    r.width = 2 * radiusX + 1, r.height = 2 * radiusY + 1;
    r.startAngle = 0, r.endAngle = 360, r.clockwise = 1;
    r.lineBased = !((style->formStyle & DRAWFORM_ANTIALIAS) && VectorShapesAllowed());
    r.colour = colour;
    r.style = const_cast<DrawStyle *>(style);
    r.transform = transform, r.layerTags = layerTags;
    r.layer = target.layer, r.area = target.area, r.position = target.position;
    return DrawShape(state, &r, target.flags);
}

ErrorCode DrawArc(VmState *state, const ShapeTarget &target, const DrawStyle *style, int x, int y,
                  int radiusX, int radiusY, int start, int end, uint32_t colour, int clockwise,
                  TransformTags *transform, LayerTags *layerTags)
{
    if (radiusX <= 0 || radiusY <= 0 || radiusX > 32767 || radiusY > 32767 || start < 0 || end < 0)
        return ERR_WRONGUSAGE;
    // Compares the angles as given, before whole turns are removed: 30 to 30 draws nothing,
    // whereas 30 to 390 is a full ellipse.
    if (start == end) return 0;
    ShapeRequest r{};
    r.kind = OBJ_ARC;
    r.x = x, r.y = y;
    r.radiusX = radiusX, r.radiusY = radiusY;
    r.width = 2 * radiusX + 1, r.height = 2 * radiusY + 1;
    // Whole turns change nothing; reduced here so no later loop counts them.
    r.startAngle = start % 360 == 0 && start ? 360 : start % 360;
    // A multiple of 360 other than 0 becomes 360 and not 0, so 0 to 720 is kept as the full span 0
    // to 360.
    r.endAngle = end % 360 == 0 && end ? 360 : end % 360;
    // The angles differed by whole turns, so a full turn is meant: 30 and 390 both reduce to 30,
    // and the end becomes 390.
    if (r.startAngle == r.endAngle) r.endAngle = r.startAngle + 360;
    r.clockwise = clockwise;
    r.lineBased = !((style->formStyle & DRAWFORM_ANTIALIAS) && VectorShapesAllowed());
    r.colour = colour;
    r.style = const_cast<DrawStyle *>(style);
    r.transform = transform, r.layerTags = layerTags;
    r.layer = target.layer, r.area = target.area, r.position = target.position;
    return DrawShape(state, &r, target.flags);
}

ErrorCode DrawPolygon(VmState *state, const ShapeTarget &target, const DrawStyle *style, int x, int y,
                      int width, int height, DoublePoint *points, int count, uint32_t colour,
                      TransformTags *transform, LayerTags *layerTags)
{
    ShapeRequest r{};
    r.kind = OBJ_POLYGON;
    // Polygons are line-based with anti-aliasing too; the soft edges then come from the polygon
    // coverage filler, not from the vector engine.
    r.lineBased = 1;
    r.x = x, r.y = y, r.width = width, r.height = height;
    // The points are borrowed and must stay valid until the draw returns; a layer gets its own
    // copy in AddShapeLayer.
    r.points = points, r.pointCount = count;
    r.colour = colour;
    r.style = const_cast<DrawStyle *>(style);
    r.transform = transform, r.layerTags = layerTags;
    r.layer = target.layer, r.area = target.area, r.position = target.position;
    return DrawShape(state, &r, target.flags);
}

// ---- The core -----------------------------------------------------------------------------------

int MoveStyleEffectsToLayer(DrawStyle *style, LayerTags *tags, uint32_t *colour)
{
    // Each effect moved is also switched off in the style, so that it is not rendered into the
    // bitmap and then added a second time by the layer. The result tells the caller whether style,
    // tags or colour were changed.
    int moved = 0;
    if (style->formStyle & DRAWFORM_EDGE) {
        style->formStyle &= ~DRAWFORM_EDGE;
        tags->border.on = 1;
        tags->border.colour = style->borderColour;
        tags->border.size = style->borderSize;
        moved = 1;
    }
    if (style->formStyle & DRAWFORM_SHADOW) {
        style->formStyle &= ~DRAWFORM_SHADOW;
        tags->shadow.on = 1;
        tags->shadow.colour = style->shadowColour;
        tags->shadow.size = style->shadowSize;
        tags->shadow.direction = style->shadowDirection;
        moved = 1;
    }
    // A wide unfilled outline becomes a one-pixel outline with a layer border of half the width: 5
    // gives a border of 2, and the minimum is 1. It comes after the edge and replaces that
    // border's colour and size.
    if (style->fillStyle == FILLNONE && style->lineWidth > 1) {
        tags->border.on = 1;
        tags->border.colour = *colour & 0xFFFFFF;
        tags->border.size = std::max(1, style->lineWidth / 2);
        style->lineWidth = 1;
        moved = 1;
    }
    // The colour loses its top byte here, so the bitmap is drawn opaque and the layer alone
    // applies the transparency. The outline above has already taken the colour without that byte.
    if (*colour >> 24) {
        tags->transparency = int32_t(*colour >> 24);
        *colour &= 0xFFFFFF;
        moved = 1;
    }
    return moved;
}

ErrorCode DrawShape(VmState *state, ShapeRequest *r, int flags)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    TransformTags *transform = r->transform;
    // Has to come first: the identity tests, the scaling and the layout below all read this
    // matrix.
    if (flags & DRAWSHAPE_REPLACE) ComputeTransformMatrix(transform, r->width, r->height);
    if (IsPlaneOutput(display->outputType)) {
        int prepared = 1;
        if (DisplaySelectionPicture(display, &prepared) && !prepared)
            if (ErrorCode code = PrepareOutputTarget(state)) return code;
    }
    // Resolved once, before the position is copied into the spec and used by the layout, so both
    // work with final coordinates.
    r->x = ResolvePositionX(r->x, r->width, 0, transform->anchorX);
    r->y = ResolvePositionY(r->y, r->height, 0, transform->anchorY);

    ShapeSpec spec{};
    // All style changes below are made on this copy, which is also what a layer stores. The
    // request's style pointer refers to this function's own variable from here on and is of no use
    // after the return.
    spec.style = *r->style;
    r->style = &spec.style;
    LayerTags noTags{};
    LayerTags *tags = r->layerTags ? r->layerTags : &noTags;
    // Gives a call without tags a neutral set, so the code below can read filters and transparency
    // without a null test. It lives until this function returns.
    if (!r->layerTags) ResetLayerTags(&noTags);
    const bool layers = display->layersOn != 0;
    int changed = 0;
    bool layeredTransform = false;
    // Runs before the spec is completed and before the request reads the style, so both see the
    // reduced style and the colour without transparency. Replacing and rebuilding leave the tags
    // as they are.
    if (layers && !(flags & (DRAWSHAPE_REPLACE | DRAWSHAPE_REBUILD)))
        changed = MoveStyleEffectsToLayer(&spec.style, tags, &r->colour);
    if (layers && !IsIdentityMatrix(transform->matrix) && !(flags & DRAWSHAPE_REBUILD)) {
        layeredTransform = true;
    } else {
        // Shadow and line width follow the horizontal scale when the shape is rendered here. For a
        // transformed layer they are stored unscaled, because its content is built later from the
        // record. Validation comes after the scaling, so it sees the final sizes.
        spec.style.shadowSize = SaturatedScale(spec.style.shadowSize, transform->matrix.xx);
        spec.style.lineWidth = SaturatedScale(spec.style.lineWidth, transform->matrix.xx);
        ValidateStyleRecord(&spec.style);
    }

    spec.x = r->x, spec.y = r->y, spec.width = r->width, spec.height = r->height;
    spec.colour = r->colour;
    std::memcpy(spec.corners, r->corners, sizeof spec.corners);
    spec.radiusX = r->radiusX, spec.radiusY = r->radiusY;
    spec.startAngle = r->startAngle, spec.endAngle = r->endAngle;
    spec.clockwise = r->clockwise;
    // Still the caller's array, by pointer; a layer that keeps the spec replaces it with a copy.
    spec.points = r->points, spec.pointCount = r->pointCount;

    // Must follow the move to the layer and the scaling: read earlier, the request would still
    // have a border or shadow that the layer now draws.
    ReadStyleIntoRequest(r);
    if (layeredTransform) {
        // The layer engine builds the transformed content from the stored shape record.
        const int at = (flags & DRAWSHAPE_REPLACE) ? r->position : -1;
        // Passes no planes, because nothing has been rendered yet. The position is -1 unless an
        // existing layer is being replaced.
        return AddShapeLayer(state, r->kind, r->x, r->y, r->width, r->height, transform, tags, nullptr,
                             nullptr, nullptr, &spec, at, flags & ~DRAWSHAPE_REBUILD, nullptr);
    }

    // An upright box without corners, anti-aliasing or a wide outline fills the same pixels
    // through either rendering.
    const bool plainBox = r->kind == OBJ_BOX &&
                          !(r->corners[0] | r->corners[1] | r->corners[2] | r->corners[3]) &&
                          IsIdentityMatrix(transform->matrix) && !r->antiAlias &&
                          (r->fillStyle != FILLNONE || spec.style.lineWidth <= 1);
    // The extra bit 0x10000 records that effects were moved to the layer; DrawOutlinedShape counts
    // it among the flags that rule out a windowed draw.
    if (!plainBox) return DrawOutlinedShape(state, r, &spec, tags, flags | (changed ? 0x10000 : 0));
    // The direct draw and the bitmap route both read the boxes and offsets set here.
    LayoutPlainBox(r);
    // A false leaves the output as it was, so the code below can draw the same box from the start.
    if (!changed && DrawPlainBoxDirect(r, tags, flags)) return 0;

    ShapePlanes planes;
    planes.bitmap = NewBitMap(r->bitmapWidth, r->bitmapHeight, 0, nullptr);
    if (!planes.bitmap) return ERR_BITMAP;
    if (Opaque(r)) {
        planes.mask = NewMask(planes.bitmap, r->bitmapWidth, r->bitmapHeight, 1, nullptr, 0);
        if (!planes.mask) return ERR_ALLOCMASK;
    } else {
        planes.alpha = NewAlphaChannel(r->bitmapWidth, r->bitmapHeight, 1, nullptr, 0);
        if (!planes.alpha) return ERR_ALLOCALPHA;
    }
    if (ErrorCode code = RenderPlainBox(state, r, planes.bitmap, planes.mask, planes.alpha)) return code;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    planes.Release(&bitmap, &mask, &alpha);
    r->layerTags = tags;
    return FinishShapeDraw(state, r->kind, r, &spec, r->bitmapLeft, r->bitmapTop, r->bitmapWidth,
                           r->bitmapHeight, bitmap, mask, alpha, flags | (changed ? 0x10000 : 0));
}

void DrawBoxesThroughBitmaps(bool on)
{
    BoxesThroughBitmaps = on;
}

namespace
{
// Read by ShapeBlitWindow and, through ShapesDrawnWhole, by the test for windowed drawing; while
// set, shapes are rendered in full.
bool ShapesWhole = false;
}

void DrawShapesWhole(bool on)
{
    ShapesWhole = on;
}

bool ShapesDrawnWhole()
{
    return ShapesWhole;
}

PlaneWindow ShapeBlitWindow(int64_t left, int64_t top, int32_t width, int32_t height)
{
    // The window then is the whole shape, whatever the clip region or the picture size.
    if (ShapesWhole) return PlaneWindow{0, 0, width, height};
    BGPicRecord *current = CurrentBGPic();
    // Without a current picture the area is empty and the result is the one-pixel window at the
    // end.
    const int64_t areaWidth = current ? current->displayWidth : 0;
    const int64_t areaHeight = current ? current->displayHeight : 0;
    int64_t fromX = 0, fromY = 0, toX = areaWidth, toY = areaHeight;
    if (const auto *region = current ? static_cast<const ClipRegion *>(current->activeClipRegion) : nullptr) {
        BlitClipArea area{};
        GetClipRegionArea(region, &area.x, &area.y, &area.width, &area.height, &area.shape);
        // The clip region is cut to the picture's area, so a region reaching beyond it does not
        // widen the window. Only its rectangle counts here; a region's shape does not make the
        // window smaller.
        fromX = std::max<int64_t>(area.x, 0), fromY = std::max<int64_t>(area.y, 0);
        toX = std::min<int64_t>(int64_t{area.x} + area.width, areaWidth);
        toY = std::min<int64_t>(int64_t{area.y} + area.height, areaHeight);
    }
    // Moves the visible area into the shape's own coordinates and limits it to the shape. With
    // left -30, width 200 and a picture 100 wide, x0 is 30 and x1 is 130, so 100 columns from
    // column 30 are rendered.
    const int64_t x0 = std::clamp<int64_t>(fromX - left, 0, width),
                  y0 = std::clamp<int64_t>(fromY - top, 0, height);
    const int64_t x1 = std::clamp<int64_t>(toX - left, 0, width),
                  y1 = std::clamp<int64_t>(toY - top, 0, height);
    // Nothing is visible, but callers allocate bitmaps of this size, so it must not be zero. Pixel
    // (0, 0) then lies outside the visible area as well.
    if (x1 <= x0 || y1 <= y0) return PlaneWindow{0, 0, 1, 1};
    return PlaneWindow{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

ErrorCode FinishShapeDraw(VmState *state, int kind, ShapeRequest *r, ShapeSpec *spec, int left, int top,
                          int width, int height, BitMap *bitmap, BitMap *mask, BitMap *alpha, int flags)
{
    // Takes ownership at once, so each return below either frees the planes or has released them
    // to a layer first.
    ShapePlanes planes;
    planes.bitmap = bitmap, planes.mask = mask, planes.alpha = alpha;
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    // A rebuild only renews the content of an existing layer: the planes go to it and nothing is
    // blitted or marked dirty here.
    if (flags & DRAWSHAPE_REBUILD) {
        planes.Release(&bitmap, &mask, &alpha);
        return RebuildLayerBitMaps(state, r->layer, r->area, left, top, width, height, bitmap, mask, alpha,
                                   kind == OBJ_LINE ? REBUILD_KEEP_LINE_POSITION : 0);
    }
    LayerTags *tags = r->layerTags;
    // The planes blitted: ours, or the new layer's once it holds them.
    BitMap *shown = nullptr, *shownMask = nullptr, *shownAlpha = nullptr;
    if (display->layersOn) {
        const int at = (flags & DRAWSHAPE_REPLACE) ? r->position : -1;
        // Released before the call because AddShapeLayer takes the planes over and disposes of
        // them itself if memory runs out; keeping them here would free them twice.
        planes.Release(&bitmap, &mask, &alpha);
        vxLayer *made = nullptr;
        if (ErrorCode code =
                AddShapeLayer(state, kind, left, top, width, height, r->transform, tags, bitmap, mask, alpha,
                              spec, at, flags & (DRAWSHAPE_HIDDEN | DRAWSHAPE_REPLACE), &made))
            return code;
        // The layer engine has painted every new layer but a plain one on top.
        if ((flags & (DRAWSHAPE_REPLACE | DRAWSHAPE_HIDDEN)) || !CommandShowsNewLayer(made)) return 0;
        // Borrowed for the blit below. The layer owns these planes now, so they are not put back
        // into the local holder.
        shown = bitmap, shownMask = mask, shownAlpha = alpha;
    } else {
        // Mask and alpha are passed by address because the effects may replace them; the pointers
        // to show are therefore read after the call.
        if (ErrorCode code =
                ApplyLayerEffects(tags, planes.bitmap, &planes.mask, &planes.alpha, width, height))
            return code;
        // Without layers there is nothing to replace or to keep hidden, so the finished planes are
        // freed with no output.
        if (flags & (DRAWSHAPE_REPLACE | DRAWSHAPE_HIDDEN)) return 0;
        shown = planes.bitmap, shownMask = planes.mask, shownAlpha = planes.alpha;
    }
    // The anchor point lands on the given position.
    left -= TruncProduct(r->width, r->transform->anchorX);
    // Uses the shape's own size and not the bitmap's, so border, shadow and spare pixels do not
    // move the anchor point.
    top -= TruncProduct(r->height, r->transform->anchorY);

    BGPicRecord *current = CurrentBGPic();
    const int areaWidth = current ? current->displayWidth : 0;
    const int areaHeight = current ? current->displayHeight : 0;
    // With layers on, a background picture as the output gets no blit; the newest layer is marked
    // dirty and the call ends there.
    if (display->outputType == OUTPUT_BGPIC) {
        if (current && display->layersOn) AddLayerDirtyRect(&display->dirtyRects, LastLayer(current));
        if (display->layersOn) return 0;
    }
    // The area is marked before the blit and unclipped, in the same output coordinates that
    // SafeBlt is given.
    if (display->outputType == OUTPUT_DISPLAY && display->doubleBuffered && !display->hardwareDoubleBuffer)
        AddDirtyRect(&display->dirtyRects, left, top, width, height);
    if (!shown) return 0;
    SafeBlt(state, shown, 0, 0, display->outputBitMap, left, top, width, height, width, height, areaWidth,
            areaHeight, SAFEBLT_REDRAW | SAFEBLT_BACKGROUND | SAFEBLT_HARDWARE, shownMask, shownAlpha,
            current ? static_cast<ClipRegion *>(current->activeClipRegion) : nullptr);
    return 0;
}

ErrorCode AddShapeLayer(VmState *state, int kind, int x, int y, int width, int height,
                        const TransformTags *transform, LayerTags *layerTags, BitMap *bitmap, BitMap *mask,
                        BitMap *alpha, const ShapeSpec *spec, int position, int flags, vxLayer **out)
{
    // Cleared first, so a caller that tests the layer after a failure finds null.
    if (out) *out = nullptr;
    auto *content = static_cast<ShapeLayerContent *>(MemAlloc(sizeof(ShapeLayerContent), 1));
    DoublePoint *points = nullptr;
    // The layer outlives the call, so it needs its own copy of the polygon's points. Other kinds
    // have no points, and theirs stays null.
    if (content && spec->points && spec->pointCount > 0) {
        points = static_cast<DoublePoint *>(MemAlloc(sizeof(DoublePoint) * size_t(spec->pointCount), 0));
        if (points) std::memcpy(points, spec->points, sizeof(DoublePoint) * size_t(spec->pointCount));
    }
    // The caller has already given up the planes, so they must be disposed of on this path.
    // Content may exist or not at this point, as either allocation can have failed.
    if (!content || (spec->points && spec->pointCount > 0 && !points)) {
        MemFree(content);
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
        return ERR_MEM;
    }
    // The whole spec is copied first and its points pointer replaced after that; the other way
    // round the caller's pointer would overwrite the copy's.
    content->spec = *spec;
    content->spec.points = points;
    // The head keeps the untransformed position and size, next to the x, y, width and height
    // passed to AddLayer, which may be those of a bitmap with border and shadow.
    content->head.x = spec->x;
    content->head.y = spec->y;
    content->head.baseWidth = spec->width;
    content->head.baseHeight = spec->height;
    // The content is handed over through the address of its head. Nothing here frees content,
    // points or planes afterwards.
    return AddLayer(state, kind, nullptr, x, y, width, height, transform, layerTags, bitmap, mask, alpha,
                    &content->head, position, flags, out);
}

ErrorCode FillShapeTexture(VmState *state, BitMap *bitmap, int x, int y, int width, int height,
                           const DrawStyle *style, const TransformTags *transform)
{
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, style->textureBrush, &brush, 0)) return code;
    int brushWidth = 0, brushHeight = 0;
    BitMap *texture = GetBrushBitMap(brush, &brushWidth, &brushHeight);
    // A missing texture or an empty area counts as success, and the bitmap stays as it is.
    if (!texture || width < 1 || height < 1) return 0;
    BitMap *scaled = nullptr;
    const TransformMatrix &m = transform->matrix;
    // The brush is resized only for pure scaling, without rotation or shear. A mirror of -1 counts
    // as unscaled, since the absolute values are compared.
    if (m.xy == 0 && m.yx == 0 && (std::fabs(m.xx) != 1 || std::fabs(m.yy) != 1)) {
        // The size is cut to whole pixels, not rounded: a brush 50 wide at 0.75 gives 37.
        const double w = std::trunc(brushWidth * std::fabs(m.xx)),
                     h = std::trunc(brushHeight * std::fabs(m.yy));
        // Written as a negated test so that a NaN from the matrix is refused too. A brush scaled
        // below one pixel or above 65536 is skipped without an error.
        if (!(w >= 1 && h >= 1) || w > 65536 || h > 65536) return 0;
        scaled = NewBitMap(int(w), int(h), 0, nullptr);
        if (!scaled) return ERR_BITMAP;
        if (ErrorCode code = ScaleBitMap(texture, nullptr, nullptr, 0, 0, scaled, brushWidth, brushHeight,
                                         int(w), int(h), 0, nullptr, nullptr, nullptr, nullptr)) {
            DisposeBitMap(scaled);
            return code;
        }
        // Only the local pointer changes. The brush's own bitmap is not disposed of here; the
        // scaled copy is, after tiling.
        texture = scaled, brushWidth = int(w), brushHeight = int(h);
    }
    TileBitMap(bitmap, x, y, width, height, texture, style->textureX, style->textureY, brushWidth,
               brushHeight, 0, 0);
    DisposeBitMap(scaled);
    return 0;
}

void ComposeShapePlanes(const ComposeJob &job)
{
    // One layer: its colour (or the fill image) blended through the coverage; the alpha
    // channel takes the coverage, scaled when the layer is translucent.
    auto layer = [&](BitMap *coverage, int coverageWidth, int coverageHeight, int x, int y, uint32_t colour,
                     int transparency, BitMap *texture) {
        // An absent coverage is skipped, so the callers below need not test the pointer.
        if (!coverage) return;
        BltAlphaChannelClipped(coverage, 0, 0, job.bitmap, x, y, coverageWidth, coverageHeight, coverageWidth,
                               coverageHeight, job.width, job.height, colour, 1, nullptr, 0, nullptr, 0,
                               texture);
        if (!job.alpha) return;
        // Colour and alpha are written from the same coverage at the same place, so both planes
        // agree at the edges. Transparency affects the alpha channel alone: 64 scales the coverage
        // by 191.
        if (transparency)
            BltAlphaRectClipped(coverage, 0, 0, job.alpha, x, y, coverageWidth, coverageHeight, coverageWidth,
                                coverageHeight, job.width, job.height, 4, 255 - transparency);
        else
            BltAlphaRectClipped(coverage, 0, 0, job.alpha, x, y, coverageWidth, coverageHeight, coverageWidth,
                                coverageHeight, job.width, job.height, 1, 0);
    };
    // The order is bottom to top: each later layer is blended over the earlier ones. The shadow
    // takes the border's coverage if there is one, to match the position the caller computed for
    // it.
    if (job.shadowOn) {
        const bool border = job.borderOn && job.borderCoverage;
        layer(border ? job.borderCoverage : job.shapeCoverage,
              border ? job.borderCoverageWidth : job.shapeCoverageWidth,
              border ? job.borderCoverageHeight : job.shapeCoverageHeight, job.shadowX, job.shadowY,
              job.shadowColour, job.shadowTransparency, nullptr);
    }
    if (job.borderOn)
        layer(job.borderCoverage, job.borderCoverageWidth, job.borderCoverageHeight, job.borderX, job.borderY,
              job.borderColour, job.borderTransparency, nullptr);
    // Drawn last and without a condition, as the shape lies on top; the fill image, if any,
    // replaces the plain colour here and in no other layer.
    layer(job.shapeCoverage, job.shapeCoverageWidth, job.shapeCoverageHeight, job.shapeX, job.shapeY,
          job.colour, job.transparency, job.fillImage);
}
