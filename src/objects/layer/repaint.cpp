// The repaint of displays with layers: Redraw composes a rectangle from the picture, its
// visible layers (shadow, border, body) and its sprites and videos; the rest repaints now or
// collects, moves layers, and takes the planes of sources redrawn in place.
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_repaint.h"

#include "objects/layer/layer_engine.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/filters/filters.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_kinds.h"
#include "objects/sprite/on_screen.h"
#include "platform/time_console.h"

#include <algorithm>

namespace
{

// Goes with each blit here that draws into a bitmap. The blits to a null destination, which bring
// a finished composition to the output, pass SAFEBLT_NOSPRITES without SAFEBLT_PLAIN.
constexpr int kBlitPlain = SAFEBLT_NOSPRITES | SAFEBLT_PLAIN;

// A region without a mask is a plain rectangle, which clipping the coordinates already covers.
// Only a region with a mask needs the slower paths that blit through its shape.
bool HasShape(const ClipRegion *region)
{
    return region && region->mask;
}

// For these kinds the content may be read as ImageLayerContent, whose partX and partY say where in
// the source planes the shown part begins. The cast in the callers holds only after this test or
// when the fields go unused.
bool ShowsPart(int kind)
{
    return kind == OBJ_BRUSHPART || kind == OBJ_BGPICPART || kind == OBJ_VIDEO;
}

// The rectangle where two meet; false when they do not.
bool Meet(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2, int *x, int *y, int *w, int *h)
{
    // The results go out even when the rectangles do not meet, so callers use them only after a
    // true return.
    IntersectRects(x1, y1, w1, h1, x2, y2, w2, h2, x, y, w, h);
    return *w > 0 && *h > 0;
}

// The colour's top byte counts downwards: 0 there gives level 255. A shadowFade of 0 means no
// fade, and any other value n scales by (n - 1) / 255. For example, top byte 0x80 gives 127, and a
// fade of 129 makes that 127 * 128 / 255 = 63.
int ShadowLevel(const vxLayer *layer)
{
    int level = 255 - static_cast<int>(layer->shadow.colour >> 24);
    if (layer->shadowFade) level = level * (layer->shadowFade - 1) / 255;
    return level;
}

// The shadow's alpha channel: the blurred outline of the border, or of what the body draws.
void MakeShadowAlpha(VmState *state, vxLayer *layer, LayerContent *c)
{
    const ShadowTags &s = layer->shadow;
    // With a border the shadow follows the border's outline and not the body's. DrawShadow renders
    // the border first so that this test sees it.
    if (c->borderBitMap) {
        c->shadowAlpha = CreateShadowAlpha(c->borderAlpha, c->borderMask, 0, 0, c->borderWidth,
                                           c->borderHeight, s.radius, s.sigma, ShadowLevel(layer), 0, 0);
        return;
    }
    LayerPlanes planes{};
    // On failure shadowAlpha stays null, and DrawShadow then leaves the shadow out.
    if (GetLayerBitMap(state, layer, c, 1, 1, -1, &planes)) return;
    int px = 0, py = 0;
    // Unfiltered planes are the whole source, so the outline starts at the part's corner. Filtered
    // planes are read from 0,0, and adding the offset to them would shift the outline.
    if (ShowsPart(layer->kind) && !planes.filtered) {
        const auto *image = reinterpret_cast<const ImageLayerContent *>(c);
        px = image->partX, py = image->partY;
    }
    c->shadowAlpha = CreateShadowAlpha(planes.alpha, planes.mask, px, py, c->width, c->height, s.radius,
                                       s.sigma, ShadowLevel(layer), 0, 0);
}

// Draws the shadow inside the rectangle rx, ry, rw, rh. The alpha channel is built on first use
// and kept in the content, so whatever changes the outline must free it, as RebuildLayerBitMaps
// does.
void DrawShadow(VmState *state, vxLayer *layer, LayerContent *c, BitMap *destination, int rx, int ry, int rw,
                int rh)
{
    // Only the border bitmap is wanted here, not its place, hence the null outputs.
    if (layer->border.on && !c->borderBitMap)
        RenderLayerBorder(state, layer, c, nullptr, nullptr, nullptr, nullptr);
    if (!c->shadowAlpha) MakeShadowAlpha(state, layer, c);
    if (!c->shadowAlpha) return;
    int sx = 0, sy = 0, sw = 0, sh = 0, x = 0, y = 0, w = 0, h = 0;
    GetLayerShadowRect(state, layer, c, &sx, &sy, &sw, &sh);
    if (!Meet(sx, sy, sw, sh, rx, ry, rw, rh, &x, &y, &w, &h)) return;
    // The shadow's strength is already in its alpha channel through ShadowLevel, so the colour
    // itself goes in opaque. Keeping its top byte would bring the transparency in a second time.
    const uint32_t colour = layer->shadow.colour | 0xFF000000u;
    // The alpha blit below is given no region, so a shaped region takes another way: a bitmap
    // filled with the colour goes through LayerBlit with the shadow as its alpha. The fill has the
    // full shadow size, so that one source offset fits both it and the alpha channel.
    if (HasShape(c->clipRegion)) {
        BitMap *fill = NewBitMap(sw, sh, 0, nullptr);
        if (!fill) return;
        FillBitMapRect(fill, 0, 0, sw, sh, colour);
        LayerBlit(state, fill, x - sx, y - sy, destination, x, y, w, h, sw, sh, destination->width,
                  destination->height, nullptr, c->shadowAlpha, 0, c->clipRegion);
        DisposeBitMap(fill);
        return;
    }
    BltAlphaChannelClipped(c->shadowAlpha, x - sx, y - sy, destination, x, y, w, h, sw, sh,
                           destination->width, destination->height, colour, 1, nullptr, 255, nullptr, 0,
                           nullptr);
}

void DrawBorder(VmState *state, vxLayer *layer, LayerContent *c, BitMap *destination, int rx, int ry, int rw,
                int rh)
{
    int bx = 0, by = 0, bw = 0, bh = 0, x = 0, y = 0, w = 0, h = 0;
    // The call both renders the border and reports its rectangle; a nonzero return is an error and
    // the border is skipped.
    if (RenderLayerBorder(state, layer, c, &bx, &by, &bw, &bh) || !c->borderBitMap) return;
    if (!Meet(bx, by, bw, bh, rx, ry, rw, rh, &x, &y, &w, &h)) return;
    // Strength is the reverse of transparency, and borderFade works like shadowFade: 0 is no fade,
    // n scales by (n - 1) / 255. Transparency 55 gives 200, a fade of 128 makes it 200 * 127 / 255
    // = 99, and LayerBlit receives 255 - 99 = 156.
    int strength = 255 - layer->transparency;
    if (layer->borderFade) strength = strength * (layer->borderFade - 1) / 255;
    LayerBlit(state, c->borderBitMap, x - bx, y - by, destination, x, y, w, h, bw, bh, destination->width,
              destination->height, c->borderMask, c->borderAlpha, 255 - strength, c->clipRegion);
}

void DrawBody(VmState *state, vxLayer *layer, LayerContent *c, BitMap *destination, int rx, int ry, int rw,
              int rh)
{
    // The hook is optional; a kind without one always draws its body. A hidden body still leaves
    // the shadow and border that DrawLayer has drawn before.
    const auto bodyHidden = LayerContentKindOf(layer->kind).bodyHidden;
    if (bodyHidden && bodyHidden(layer, c)) return;
    int x = 0, y = 0, w = 0, h = 0;
    if (!Meet(c->left, c->top, c->width, c->height, rx, ry, rw, rh, &x, &y, &w, &h)) return;
    LayerPlanes planes{};
    if (GetLayerBitMap(state, layer, c, 1, 1, -1, &planes)) return;
    // Source offset of the visible piece: a body at left 100 repainted from x 130 starts 30 pixels
    // into its planes, or 38 if its part begins at partX 8.
    int sx = x - c->left, sy = y - c->top;
    if (ShowsPart(layer->kind) && !planes.filtered) {
        const auto *image = reinterpret_cast<const ImageLayerContent *>(c);
        sx += image->partX, sy += image->partY;
    }
    LayerBlit(state, planes.bitmap, sx, sy, destination, x, y, w, h, planes.width, planes.height,
              destination->width, destination->height, planes.mask, planes.alpha, layer->transparency,
              c->clipRegion);
}

void DrawLayer(VmState *state, vxLayer *layer, LayerContent *c, BitMap *destination, int x, int y, int w,
               int h)
{
    // Shrinks the rectangle to the region's box first, so that a layer clipped away entirely costs
    // no filter, border or shadow work. The region's shape is applied later, in the blits.
    ClipRectsToClipRegion(c->clipRegion, &x, &y, nullptr, nullptr, &w, &h);
    if (w <= 0 || h <= 0) return;
    EnsureLayerFilterCache(state, layer, c, 1);
    // The order is the stacking within one layer: the border covers the shadow, and the body
    // covers both.
    if (layer->shadow.on) DrawShadow(state, layer, c, destination, x, y, w, h);
    if (layer->border.on) DrawBorder(state, layer, c, destination, x, y, w, h);
    DrawBody(state, layer, c, destination, x, y, w, h);
}

void DrawOnScreenNodes(VmState *state, BGPicRecord *bgpic, BitMap *destination, int rx, int ry, int rw,
                       int rh, int flags)
{
    // Nodes are painted in list order, so a later node covers an earlier one.
    for (auto *node = static_cast<OnScreenNode *>(bgpic->onScreen); node; node = node->next) {
        // A drawState of -1 keeps a node out of each repaint; 0 keeps it out only when
        // REDRAW_DRAWING_NODES asks for the nodes being drawn.
        if (node->drawState == -1 || ((flags & REDRAW_DRAWING_NODES) && node->drawState == 0)) continue;
        int x = rx, y = ry, w = rw, h = rh;
        ClipRectsToClipRegion(node->clipRegion, &x, &y, nullptr, nullptr, &w, &h);
        if (!Meet(node->x, node->y, node->width, node->height, x, y, w, h, &x, &y, &w, &h)) continue;
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        // The video call returns no size, so a video keeps the node's size as its source size; a
        // sprite's frame may replace it.
        int width = node->width, height = node->height;
        if (node->sprite)
            GetSpriteFrame(node->sprite, node->frame, &bitmap, &mask, &alpha, &width, &height);
        else
            LayerContentUpcalls.videoCurrentFrame(node->video, &bitmap, &mask, &alpha);
        // A sprite or video that yields no picture is passed over, and the remaining nodes are
        // still drawn.
        if (!bitmap) continue;
        SafeBlt(state, bitmap, x - node->x, y - node->y, destination, x, y, w, h, width, height,
                destination->width, destination->height, kBlitPlain, mask, alpha, node->clipRegion);
    }
}

} // namespace

// Paints from back to front: background, layers, then sprites and videos, each cut to the same
// rectangle. The flags leave stages out or end early. It returns 0 on each path, bad arguments
// included, so callers learn of those only from the debug output.
ErrorCode Redraw(VmState *state, DisplayObject *display, BGPicRecord *bgpic, BitMap *destination, int x,
                 int y, int width, int height, int, int flags)
{
    if (width < 1 || height < 1) {
        OsDebugPrintf("ERROR! REDRAW CALLED WITH WIDTH/HEIGHT <= 0\n");
        return 0;
    }
    // A negative corner is refused and not clipped, so a caller whose rectangle may stick out on
    // the left or top has to clip it first, as RedrawArea does.
    if (x < 0 || y < 0) {
        OsDebugPrintf("ERROR! REDRAW CALLED WITH NEGATIVE X/Y COORDINATES\n");
        return 0;
    }
    if (!destination) {
        OsDebugPrintf("ERROR! REDRAW CALLED WITHOUT DSTBM\n");
        return 0;
    }
    if (!bgpic) return 0;
    // This one flag switches the picture's size, its background bitmap and the layer content
    // (transformed in place of display) together. Mixing the two sets would put layers at the
    // wrong scale.
    const bool unscaled = flags & REDRAW_UNSCALED;
    const int pictureWidth = unscaled ? bgpic->unscaledWidth : bgpic->displayWidth;
    const int pictureHeight = unscaled ? bgpic->unscaledHeight : bgpic->displayHeight;
    // Limits the rectangle to what both picture and destination hold: with an 800 pixel wide
    // picture and destination, x 700 and width 200 leave a width of 100.
    ClipRectToArea(0, 0, std::min(pictureWidth, destination->width),
                   std::min(pictureHeight, destination->height), &x, &y, &width, &height);
    if (width <= 0 || height <= 0) return 0;

    // Both flags leave out the layers as well as the background, since the layer loop is inside
    // this block. REDRAW_STOP_AFTER_BACKGROUND is likewise looked at only here.
    if (!(flags & (REDRAW_NO_BACKGROUND | REDRAW_DRAWING_NODES))) {
        // The picture's own bitmap is the default. The display's background copy replaces it when
        // the display shows this picture or REDRAW_BACKGROUND_COPY insists, unless
        // REDRAW_NO_BACKGROUND_COPY forbids it.
        BitMap *background = bgpic->displayBitMap;
        if (unscaled)
            background = bgpic->unscaledBitMap;
        else if (display && display->backgroundBitMap && !(flags & REDRAW_NO_BACKGROUND_COPY) &&
                 ((flags & REDRAW_BACKGROUND_COPY) || display->bgpic == bgpic))
            background = display->backgroundBitMap;
        // When the destination is the background itself, its pixels are already in place.
        if (background && background != destination)
            SafeBlt(state, background, x, y, destination, x, y, width, height, background->width,
                    background->height, destination->width, destination->height, SAFEBLT_NOCLIP | kBlitPlain,
                    nullptr, nullptr, nullptr);
        if (flags & REDRAW_STOP_AFTER_BACKGROUND) return 0;
        // Later layers in the list paint over earlier ones; IsLayerUncovered relies on this order
        // when it walks the layers after a given one.
        for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next) {
            if (layer->kind == OBJ_NOOBJECT || layer->hidden || layer->deferred) continue;
            DrawLayer(state, layer, unscaled ? layer->transformed : layer->display, destination, x, y, width,
                      height);
        }
    }
    if (flags & REDRAW_STOP_AFTER_LAYERS) return 0;
    DrawOnScreenNodes(state, bgpic, destination, x, y, width, height, flags);
    return 0;
}

// Draws source planes with a transparency from 0 (full strength) to 255 (invisible); values beyond
// the ends count as the ends. Full strength is left to SafeBlt, anything between is mixed here.
void LayerBlit(VmState *state, BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
               int height, int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight,
               BitMap *mask, BitMap *alpha, int transparency, ClipRegion *region)
{
    if (!source || !destination) return;
    if (transparency <= 0) {
        SafeBlt(state, source, sx, sy, destination, dx, dy, width, height, sourceWidth, sourceHeight,
                destinationWidth, destinationHeight, kBlitPlain, mask, alpha, region);
        return;
    }
    if (transparency >= 255) return;
    // MixBitMaps takes no region, so the rectangles are cut beforehand, source and destination
    // together.
    ClipBlitRect(region, &sx, &sy, &dx, &dy, &width, &height, sourceWidth, sourceHeight, destinationWidth,
                 destinationHeight, 1);
    if (width <= 0 || height <= 0 || sx < 0 || sy < 0) return;
    // The mix wants strength: transparency 64 becomes level 191.
    const int level = 255 - transparency;
    const int alphaWidth = alpha ? alpha->width : 0, alphaHeight = alpha ? alpha->height : 0;
    if (!HasShape(region)) {
        MixBitMaps(destination, source, mask, dx, dy, sx, sy, width, height, level, alpha, alphaWidth,
                   alphaHeight);
        return;
    }
    // Mixed in a copy of the destination, which then goes back through the region's shape.
    BitMap *copy = NewBitMap(width, height, 0, nullptr);
    if (!copy) return;
    CopyBitMapRect(destination, dx, dy, copy, 0, 0, width, height);
    MixBitMaps(copy, source, mask, 0, 0, sx, sy, width, height, level, alpha, alphaWidth, alphaHeight);
    SafeBlt(state, copy, 0, 0, destination, dx, dy, width, height, width, height, destinationWidth,
            destinationHeight, kBlitPlain, nullptr, nullptr, region);
    DisposeBitMap(copy);
}

// Composes into the display's composition bitmap and then copies the finished rectangle out in one
// blit, so the half-drawn stages do not reach the output. It does nothing without a current
// display, a picture or a composition bitmap.
ErrorCode RedrawArea(VmState *state, int x, int y, int width, int height, int flags)
{
    DisplayObject *display = CurrentDisplay;
    BGPicRecord *bgpic = display ? display->bgpic : nullptr;
    if (!bgpic || !display->compositionBitMap) return 0;
    const int pw = bgpic->displayWidth, ph = bgpic->displayHeight;
    // Needed before Redraw, which refuses negative corners: x -10 with width 50 becomes x 0 with
    // width 40.
    ClipRectToArea(0, 0, pw, ph, &x, &y, &width, &height);
    if (width <= 0 || height <= 0) return 0;
    Redraw(state, display, bgpic, display->compositionBitMap, x, y, width, height, 0, flags);
    SafeBlt(state, display->compositionBitMap, x, y, nullptr, x, y, width, height, pw, ph, pw, ph,
            SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, nullptr, nullptr, nullptr);
    return 0;
}

// The output type decides when the repaint happens: a display is redrawn at once, while for a
// picture the rectangle is only added to dirtyRects. Other output types ignore the call.
void RefreshRect(VmState *state, int x, int y, int width, int height)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return;
    if (display->outputType == OUTPUT_DISPLAY)
        RedrawArea(state, x, y, width, height, 0);
    else if (display->outputType == OUTPUT_BGPIC)
        PushDirtyRect(&display->dirtyRects, x, y, width, height, 1);
}

void RefreshRects(VmState *state, const DirtyRectArray *array)
{
    DisplayObject *display = CurrentDisplay;
    // A full array no longer stands for single rectangles, so the whole picture is repainted in
    // their place.
    if (DirtyRectsFull(array)) {
        if (display && display->bgpic)
            RedrawArea(state, 0, 0, display->bgpic->displayWidth, display->bgpic->displayHeight, 0);
        return;
    }
    for (int i = 0; i < array->count; i++) {
        int x = 0, y = 0, w = 0, h = 0;
        // An entry that yields no box is skipped.
        if (DirtyRectBox(array->entries[i], &x, &y, &w, &h)) RedrawArea(state, x, y, w, h, 0);
    }
}

// Gives the body's rectangle widened by the border and shadow that are switched on. It is not a
// plain query: it calls RenderLayerBorder to learn the border's place. If the border or shadow
// reports an error, its rectangle is left out and the rest still counts.
void GetLayerBounds(VmState *state, vxLayer *layer, LayerContent *content, int *x, int *y, int *width,
                    int *height)
{
    int bx = content->left, by = content->top, bw = content->width, bh = content->height;
    int rx = 0, ry = 0, rw = 0, rh = 0;
    if (layer->border.on && RenderLayerBorder(state, layer, content, &rx, &ry, &rw, &rh) == 0)
        UnionRect(&bx, &by, &bw, &bh, rx, ry, rw, rh);
    if (layer->shadow.on && GetLayerShadowRect(state, layer, content, &rx, &ry, &rw, &rh) == 0)
        UnionRect(&bx, &by, &bw, &bh, rx, ry, rw, rh);
    *x = bx, *y = by, *width = bw, *height = bh;
}

// True if no visible layer later in the list touches the body of this one. RefreshLayer may then
// draw the body without composing what lies above it.
bool IsLayerUncovered(BGPicRecord *, vxLayer *layer)
{
    const LayerContent *c = layer->display;
    // Edges are inclusive: left 10 with width 5 ends at 14. The sum is made in 64 bits and capped,
    // so a huge width cannot wrap to a negative edge.
    const int x2 = static_cast<int>(std::min<int64_t>(int64_t{c->left} + c->width - 1, INT32_MAX));
    const int y2 = static_cast<int>(std::min<int64_t>(int64_t{c->top} + c->height - 1, INT32_MAX));
    for (vxLayer *above = layer->next; above; above = above->next) {
        // The same layers that Redraw passes over; they paint nothing and so cover nothing.
        if (above->hidden || above->deferred || above->kind == OBJ_NOOBJECT) continue;
        // What the layer above paints reaches as far as its shadow and border.
        int ax = 0, ay = 0, aw = 0, ah = 0;
        GetLayerBounds(nullptr, above, above->display, &ax, &ay, &aw, &ah);
        if (aw <= 0 || ah <= 0) continue;
        const int ax2 = static_cast<int>(std::min<int64_t>(int64_t{ax} + aw - 1, INT32_MAX));
        const int ay2 = static_cast<int>(std::min<int64_t>(int64_t{ay} + ah - 1, INT32_MAX));
        if (RectsOverlap(c->left, c->top, x2, y2, ax, ay, ax2, ay2)) return false;
    }
    return true;
}

void RefreshLayer(VmState *state, vxLayer *layer, int direct)
{
    LayerContent *c = layer->display;
    // The indirect way repaints everything the layer reaches, border and shadow included. The
    // direct way below deals with the body's rectangle alone.
    if (!direct) {
        int x = 0, y = 0, w = 0, h = 0;
        GetLayerBounds(state, layer, c, &x, &y, &w, &h);
        if (w > 0 && h > 0) RefreshRect(state, x, y, w, h);
        return;
    }
    if (layer->hidden) return;
    DisplayObject *display = CurrentDisplay;
    BGPicRecord *bgpic = layer->owner;
    if (!display || !bgpic) return;
    int sourceWidth = c->width, sourceHeight = c->height;
    GetSourceFrameSize(layer, c, &sourceWidth, &sourceHeight);
    const auto *image = reinterpret_cast<const ImageLayerContent *>(c);
    int sx = 0, sy = 0, dx = c->left, dy = c->top, w = c->width, h = c->height;
    // Cuts the target to the clip region, the source frame and the picture, moving the source
    // corner along with it.
    ClipBlitRect(c->clipRegion, &sx, &sy, &dx, &dy, &w, &h, sourceWidth, sourceHeight, bgpic->displayWidth,
                 bgpic->displayHeight, 1);
    if (w <= 0 || h <= 0) return;
    LayerPlanes planes{};
    const bool shown = display->outputType == OUTPUT_DISPLAY && display->bgpic == bgpic;
    // Drawing straight to the display needs an opaque, unshaped body with nothing above it. The
    // order of the tests matters: GetLayerBitMap fills the planes before planes.alpha is read, and
    // the walk over the layers above comes last because it may render their borders.
    if (shown && !HasShape(c->clipRegion) && layer->transparency == 0 &&
        GetLayerBitMap(state, layer, c, 1, 1, -1, &planes) == 0 && !planes.alpha &&
        IsLayerUncovered(bgpic, layer)) {
        if (ShowsPart(layer->kind) && !planes.filtered) sx += image->partX, sy += image->partY;
        // The composition bitmap stays what the display shows, for the next masked layer.
        BitMap *composition = display->compositionBitMap;
        if (composition)
            SafeBlt(state, planes.bitmap, sx, sy, composition, dx, dy, w, h, planes.width, planes.height,
                    composition->width, composition->height, kBlitPlain, planes.mask, nullptr, nullptr);
        // The direct blit takes neither a mask nor the display's automatic scaling. In those cases
        // the rectangle just drawn into the composition bitmap is copied out.
        const bool autoScaled = display->autoScale && DisplayHasScaledSize(display);
        if (!planes.mask && !autoScaled)
            ShowDrawnRect(planes.bitmap, sx, sy, display, dx, dy, w, h, 0);
        else if (composition)
            SafeBlt(state, composition, dx, dy, nullptr, dx, dy, w, h, bgpic->displayWidth,
                    bgpic->displayHeight, bgpic->displayWidth, bgpic->displayHeight,
                    SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, nullptr, nullptr, nullptr);
        return;
    }
    // The shortcut does not apply, so the rectangle is composed from all layers or collected, as
    // RefreshRect decides.
    RefreshRect(state, dx, dy, w, h);
}

// Moves one content so that the layer's anchor point lies at x, y. Call it once for each distinct
// content, since a layer's base, transformed and display pointers may be the same object.
void MoveLayerContent(vxLayer *layer, LayerContent *content, int x, int y)
{
    // Taken before x and y are overwritten; the kind's move hook needs the distance.
    const int dx = x - content->x, dy = y - content->y;
    content->x = x;
    content->y = y;
    // The origin is the anchor point less the anchor's share of the base size: x 100 with width
    // 200 and anchor 0.5 gives 0.
    const int originX = x - TruncProduct(layer->base->baseWidth, layer->anchorX);
    const int originY = y - TruncProduct(layer->base->baseHeight, layer->anchorY);
    // Shifted by the origin's change and not set to the origin, so a content whose corner differs
    // from it keeps the difference. With the origin going from 0 to 30, a left of -12 becomes 18.
    content->left += originX - content->originX;
    content->top += originY - content->originY;
    content->originX = originX;
    content->originY = originY;
    if (auto move = LayerContentKindOf(layer->kind).move) move(content, dx, dy);
}

namespace
{

// A coordinate of a move: relative by flag, by the KEEPPOSITION band, or absolute.
int MovedCoordinate(int value, int current, bool relative)
{
    // The sum is made in 64 bits, so it cannot overflow before ClampPosition limits it.
    if (relative) return ClampPosition(int64_t{current} + value);
    // Values in this band are offsets around 100000: with a current position of 40, 100015 gives
    // 55 and 99990 gives 30. An absolute position in the band therefore cannot be asked for.
    if (value >= 95001 && value <= 104999) return ClampPosition(int64_t{current} + value - 100000);
    return ClampPosition(value);
}

} // namespace

void UpdateLayerArea(VmState *state, vxLayer *layer, DirtyRect *area, int x, int y, int norepaint, int flags,
                     DirtyRectArray *array)
{
    const bool effects = layer->shadow.on || layer->border.on;
    int ox = 0, oy = 0, ow = 0, oh = 0;
    // The old bounds must be taken before the move, otherwise the shadow and border would stay
    // visible at the old place.
    if (effects) GetLayerBounds(state, layer, layer->display, &ox, &oy, &ow, &oh);
    LayerContent *base = layer->base, *transformed = layer->transformed, *display = layer->display;
    int ax = display->left, ay = display->top, aw = display->width, ah = display->height;
    // Without a move the area stays the display content's present rectangle, and the call is a
    // plain repaint.
    if (x != KEEPPOSITION || y != KEEPPOSITION) {
        const int nx = MovedCoordinate(x, base->x, flags & UPDATEAREA_RELATIVE_X);
        const int ny = MovedCoordinate(y, base->y, flags & UPDATEAREA_RELATIVE_Y);
        const int oldLeft = display->left, oldTop = display->top;
        MoveLayerContent(layer, base, nx, ny);
        // A separate display content is the scaled one: its corner is worked out afresh from the
        // moved transformed content, so rounding does not add up over many moves. A transformed
        // left of 101 at scale 0.5 gives 50.
        if (display != transformed) {
            if (transformed != base) MoveLayerContent(layer, transformed, nx, ny);
            const DisplayObject *d = CurrentDisplay;
            const double sx = d ? d->scaleX : 1.0, sy = d ? d->scaleY : 1.0;
            display->left = TruncProduct(transformed->left, sx);
            display->top = TruncProduct(transformed->top, sy);
        } else if (display != base) {
            MoveLayerContent(layer, display, nx, ny);
        }
        // One rectangle over the old and new places: a 50 wide layer going from left 10 to 30
        // gives left 10 and width 30 + 50 - 10 = 70.
        ax = std::min(oldLeft, display->left);
        ay = std::min(oldTop, display->top);
        aw = static_cast<int>(
            std::min<int64_t>(int64_t{std::max(oldLeft, display->left)} + display->width - ax, INT32_MAX));
        ah = static_cast<int>(
            std::min<int64_t>(int64_t{std::max(oldTop, display->top)} + display->height - ay, INT32_MAX));
    }
    // The contents have moved by now; the caller only takes over the repaint.
    if (norepaint) return;
    if (effects) {
        int nx = 0, ny = 0, nw = 0, nh = 0;
        GetLayerBounds(state, layer, layer->display, &nx, &ny, &nw, &nh);
        UnionRect(&ax, &ay, &aw, &ah, ox, oy, ow, oh);
        UnionRect(&ax, &ay, &aw, &ah, nx, ny, nw, nh);
    }
    // The caller's choice of collector comes first: a single area, then an array, and only with
    // neither is the area refreshed here.
    if (area)
        AccumulateDirtyRect(area, ax, ay, aw, ah);
    else if (array)
        PushDirtyRect(array, ax, ay, aw, ah, 1);
    else
        RefreshRect(state, ax, ay, aw, ah);
}

// Gives the display content a new size, place and, if passed, new planes, then drops what was
// derived from the old ones and repaints or collects the old and new places together.
ErrorCode RebuildLayerBitMaps(VmState *state, vxLayer *layer, DirtyRect *area, int x, int y, int width,
                              int height, BitMap *bitmap, BitMap *mask, BitMap *alpha, int flags)
{
    LayerContent *d = layer->display;
    DirtyRect local = EmptyDirtyRect(0);
    if (!area) area = &local;
    // The old place has to be noted before the size and corner are overwritten. An area that
    // already holds something is taken as the caller set it.
    if (area->flags & DIRTYRECT_NONE) AccumulateDirtyRect(area, d->left, d->top, d->width, d->height);
    d->width = width;
    d->height = height;
    // For a line, x and y are the corner itself; for other kinds they are the anchor point.
    if (layer->kind != OBJ_LINE) {
        d->left = x - TruncProduct(d->baseWidth, layer->anchorX);
        d->top = y - TruncProduct(d->baseHeight, layer->anchorY);
    } else if (!(flags & REBUILD_KEEP_LINE_POSITION)) {
        d->left = x;
        d->top = y;
    }
    // The content takes ownership of the planes passed. A plane passed again is kept and not
    // freed, and one left null while another is given is dropped. With all three null the present
    // planes stay.
    if (bitmap || mask || alpha) {
        if (d->ownBitMap != bitmap) DisposeBitMap(d->ownBitMap);
        if (d->ownMask != mask) DisposeMask(d->ownMask);
        if (d->ownAlpha != alpha) DisposeAlphaChannel(d->ownAlpha);
        d->ownBitMap = bitmap, d->ownMask = mask, d->ownAlpha = alpha;
    }
    if (IsLayerAsyncDrawn(layer)) {
        NotifyAsyncDraws(1, layer);
    } else if (d->drawnBitMap) {
        // Drawn planes do not survive a change of size: new ones are made, with a mask or alpha
        // only where there was one, and the bitmap is cleared to 0.
        BitMap *drawn = NewBitMap(width, height, 0, nullptr);
        BitMap *drawnMask = d->drawnMask ? NewMask(drawn, width, height, 1, nullptr, 0) : nullptr;
        BitMap *drawnAlpha = d->drawnAlpha ? NewAlphaChannel(width, height, 1, nullptr, 0) : nullptr;
        DisposeBitMap(d->drawnBitMap);
        DisposeMask(d->drawnMask);
        DisposeAlphaChannel(d->drawnAlpha);
        d->drawnBitMap = drawn, d->drawnMask = drawnMask, d->drawnAlpha = drawnAlpha;
        if (drawn) FillBitMapRect(drawn, 0, 0, width, height, 0);
    }
    // Filtered planes were made from the old source and would go on showing it.
    FreeLayerFilterBitmaps(d);
    // The new place with its border and shadow, which their caches draw from the new planes.
    FreeLayerBorderBitmaps(d);
    FreeContentShadowAlpha(d);
    int bx = 0, by = 0, bw = 0, bh = 0;
    GetLayerBounds(state, layer, d, &bx, &by, &bw, &bh);
    AccumulateDirtyRect(area, bx, by, bw, bh);
    // The area is complete at this point, so a caller that collects finds both places in it even
    // for a hidden layer.
    if (layer->hidden || layer->deferred || (area->flags & DIRTYRECT_COLLECT)) return 0;
    int ax = 0, ay = 0, aw = 0, ah = 0;
    // For a local area this is the only use made of it, since it ends with the call.
    if (DirtyRectBox(*area, &ax, &ay, &aw, &ah)) RefreshRect(state, ax, ay, aw, ah);
    return 0;
}

// Hands out a bitmap with the given rectangle composed in it. With owned 1 the caller has to
// dispose of it; with owned 0 it is the display's own composition bitmap and must be left alone.
ErrorCode RenderLayersToBitmap(VmState *state, BGPicRecord *bgpic, int x, int y, int width, int height,
                               BitMap **out, int *owned)
{
    *out = nullptr;
    *owned = 0;
    DisplayObject *display = CurrentDisplay;
    const bool layerScaled = display && display->layerScale && DisplayHasScaledSize(display);
    BitMap *target = nullptr;
    // The composition bitmap serves only if it belongs to this picture and the layers are not
    // scaled; the scaled case composes from the unscaled contents, which must not overwrite what
    // the display shows.
    if (display && display->bgpic == bgpic && !layerScaled && display->compositionBitMap) {
        target = display->compositionBitMap;
    } else {
        target = NewBitMap(bgpic->displayWidth, bgpic->displayHeight, 0, nullptr);
        // On failure out stays null and owned 0, so there is nothing to free.
        if (!target) return ERR_BITMAP;
        // Redraw fills only the rectangle asked for; the clearing gives the rest of a new bitmap a
        // defined content.
        FillBitMapRect(target, 0, 0, bgpic->displayWidth, bgpic->displayHeight, 0);
        *owned = 1;
    }
    Redraw(state, display, bgpic, target, x, y, width, height, 0, layerScaled ? REDRAW_UNSCALED : 0);
    *out = target;
    return 0;
}
