// The routines every effect renderer shares: step sizes and counts, the drawing of one piece
// of the new picture outside layer mode or into the target layer's working images, showing
// changed rectangles and finished steps, and composing a masked piece over a background.
#include "fx/engine/effect_pieces.h"

#include "fx/engine/effect_ids.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/adapter/display_routing.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/bitmap/bitmap_owner.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "platform/bitmaps.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>

// Null until someone sets it. It receives each reported piece as it was asked for, before any
// cutting, so it also hears of pieces that are then skipped as lying outside the picture.
EffectPieceHook EffectPieceObserver = nullptr;

namespace
{

// A position worked out in 64 bits, or false when it leaves the int range.
bool FitsInt(int64_t value, int *out)
{
    // The range is tested before the cast, which would otherwise fold a large position into a
    // wrong one. On false *out keeps its old value, so callers must drop the piece rather than
    // read it.
    if (value < INT_MIN || value > INT_MAX) return false;
    *out = static_cast<int>(value);
    return true;
}

// Cuts a rectangle to the plane's own size; false when nothing is left.
bool ClipToPlane(const BitMap *plane, int *x, int *y, int *width, int *height)
{
    // A missing plane counts as having nothing left. FillEffectRect relies on this when it passes
    // the layer's working bitmap without a test of its own.
    if (!plane) return false;
    ClipRectToArea(0, 0, plane->width, plane->height, x, y, width, height);
    return *width > 0 && *height > 0;
}

// Fill mode of a piece: the mask or alpha made transparent, or fully visible.
void FillCoverage(BitMap *mask, BitMap *alpha, int x, int y, int width, int height, bool visible)
{
    // When both planes are given only the alpha is written and the mask stays as it was. Callers
    // that want the mask filled have to pass a null alpha.
    if (alpha) {
        if (ClipToPlane(alpha, &x, &y, &width, &height))
            FillAlphaRect(alpha, x, y, width, height, visible ? 255 : 0);
    } else if (mask) {
        if (ClipToPlane(mask, &x, &y, &width, &height))
            FillMaskRect(mask, x, y, width, height, visible ? MASKVISIBLE : MASKINVISIBLE);
    }
}

// With any of these on, ShowEffectRect cannot show a piece alone: it widens the rectangle to the
// layer's bounds and takes the composed way.
bool LayerHasDecorations(const vxLayer *layer)
{
    return layer->shadow.on || layer->border.on || AnyFilterOn(layer->filters);
}

// The piece flags of the shared piece rule in layer mode.
int LayerPieceFlags(const EffectRequest *request)
{
    // Without PIECE_VISIBLE a fill makes the area transparent, so a reversed effect takes the
    // picture away piece by piece instead of drawing it.
    int flags = request->reverse ? PIECE_FILL : 0;
    // Pieces are not shown one by one when the step will be shown as a whole: the same two
    // settings make PresentEffectStep show the full layer in its Standard mode. A silent request
    // shows nothing at either place.
    if (request->silent || request->layerHasEffects || request->bufferedSteps) flags |= PIECE_NOSHOW;
    return flags;
}

// DrawEffectColumns in layer mode: the pieces as BlitEffectPiece draws each, but copied and
// covered in bands of rows across all of them; pieces with coverage of their own or shown
// one by one go alone.
void DrawLayerColumns(EffectRequest *request, const BitMapSpan *spans, int count, int sy, int height)
{
    const int flags = LayerPieceFlags(request);
    const EffectWorkingImage image = GetEffectWorkingImage(request);
    BitMap *source = request->newBitMap;
    // The band loop below knows only opaque pieces that need no showing. Everything else goes
    // through DrawEffectPiece, which also does the reporting, so the early return keeps a piece
    // from being reported twice.
    if (!(flags & PIECE_NOSHOW) || request->newMask || request->newAlpha || !image.bitmap || !source) {
        for (int i = 0; i < count; i++)
            DrawEffectPiece(request, spans[i].x, sy, spans[i].width, height);
        return;
    }
    const int sourceWidth = std::min(request->width, source->width),
              sourceHeight = std::min(request->height, source->height);
    // One list of cut spans serves the bitmap and its coverage planes, so it has to fit the
    // smallest of them, the same limit BlitEffectPiece works out for a single piece.
    int destinationWidth = request->width, destinationHeight = request->height;
    for (const BitMap *plane : {image.bitmap, image.mask, image.alpha}) {
        if (!plane) continue;
        destinationWidth = std::min(destinationWidth, plane->width);
        destinationHeight = std::min(destinationHeight, plane->height);
    }
    const bool fill = (flags & PIECE_FILL) != 0;
    // The cut list lives on the stack, so spans are taken in chunks: 600 spans go as 256, 256 and
    // 88. Rows are taken in bands: a height of 100 goes as 32, 32, 32 and 4.
    constexpr int kChunk = 256, kBand = 32;
    BitMapSpan cut[kChunk];
    for (int first = 0; first < count; first += kChunk) {
        const int n = std::min(kChunk, count - first);
        int kept = 0, fromRow = 0, rows = 0;
        for (int i = first; i < first + n; i++) {
            int x = spans[i].x, y = sy, dx = 0, dy = 0, width = spans[i].width, h = height;
            ReportEffectPiece(request, x, y, width, h, flags);
            if (x < 0 || y < 0 || x >= request->width || y >= request->height) continue;
            width = static_cast<int>(std::min<int64_t>(width, int64_t{request->width} - x));
            h = static_cast<int>(std::min<int64_t>(h, int64_t{request->height} - y));
            // A piece sits at the same place in the working images as in the new picture, so the
            // target position starts out equal to the source position.
            dx = x, dy = y;
            ClipBlitRect(nullptr, &x, &y, &dx, &dy, &width, &h, sourceWidth, sourceHeight, destinationWidth,
                         destinationHeight, 0);
            if (width <= 0 || h <= 0) continue;
            cut[kept++] = {x, width};
            // Every span shares sy and height, so the row cut comes out the same for each kept one
            // and the last values written here hold for the whole chunk.
            fromRow = y, rows = h;
        }
        for (int band = 0; band < rows && kept > 0; band += kBand) {
            const int y = fromRow + band, bandRows = std::min(kBand, rows - band);
            for (int i = 0; i < kept; i++) {
                const int x = cut[i].x, width = cut[i].width;
                if (!fill) {
                    // These pieces are opaque, so one coverage plane is made visible: the mask if
                    // there is one, otherwise the alpha. The request's copies are not touched in
                    // this case.
                    FillCoverage(image.mask, image.mask ? nullptr : image.alpha, x, y, width, bandRows, true);
                    continue;
                }
                FillCoverage(image.mask, image.alpha, x, y, width, bandRows, false);
                // The request's own coverage copy must lose the same area as the working image.
                // The choice follows FillCoverage: the alpha copy when the image has an alpha, the
                // mask copy only when it has just a mask.
                if (image.alpha)
                    FillCoverage(nullptr, request->alphaCopy, x, y, width, bandRows, false);
                else if (image.mask)
                    FillCoverage(request->maskCopy, nullptr, x, y, width, bandRows, false);
            }
            // Fill mode changes coverage only and leaves the pixels of the working bitmap as they
            // are.
            if (!fill) CopyBitMapColumns(source, image.bitmap, cut, kept, y, bandRows, 0, 0);
        }
    }
}

} // namespace

// BlitEffectPiece does not report, so DrawEffectPiece and ComposeEffectPiece call this before
// handing a piece to it. A new path to the blits needs its own call if the observer is to see its
// pieces.
void ReportEffectPiece(const EffectRequest *request, int x, int y, int width, int height, int flags)
{
    if (EffectPieceObserver) EffectPieceObserver(request, x, y, width, height, flags);
}

// Gives null when there is no current BGPic. Only blits into the real target use it; the blits
// that build a piece in a work bitmap pass no region.
ClipRegion *ActiveEffectClipRegion()
{
    BGPicRecord *bgpic = CurrentBGPic();
    return bgpic ? static_cast<ClipRegion *>(bgpic->activeClipRegion) : nullptr;
}

// The three named speeds divide the length, and any other speed is itself the step. With length
// 640 and divisor 32 the step is 20; a divisor of 0 means the whole length at once.
int EffectStepFromSpeed(int speed, int length, int normalDivisor, int fastDivisor, int slowDivisor)
{
    int step = speed;
    if (speed == EFFECT_NORMALSPEED)
        step = normalDivisor ? length / normalDivisor : length;
    else if (speed == EFFECT_FASTSPEED)
        step = fastDivisor ? length / fastDivisor : length;
    else if (speed == EFFECT_SLOWSPEED)
        step = slowDivisor ? length / slowDivisor : length;
    // A short length can divide down to 0, as 10 / 32 does, and a step of 0 would never move the
    // effect on, so 1 is the least.
    return step > 0 ? step : 1;
}

// The named speeds return their table steps unchanged, without holding them to the limit. Only a
// speed given as a number is cut to 1..most, which needs most to be at least 1.
int EffectStepFromTable(int speed, int normalStep, int fastStep, int slowStep, int most)
{
    switch (speed) {
    case EFFECT_NORMALSPEED:
        return normalStep;
    case EFFECT_FASTSPEED:
        return fastStep;
    case EFFECT_SLOWSPEED:
        return slowStep;
    default:
        return std::clamp(speed, 1, most);
    }
}

// Rounds up, so a shorter last step is counted: length 100 with step 30 gives 4. Without
// lastIncluded one more is added, giving 5. An empty length still counts as one step.
int EffectStepCount(int length, int step, int lastIncluded)
{
    if (length <= 0) return 1;
    if (step <= 0) step = 1;
    int64_t count = length / step;
    if (length % step) count++;
    if (!lastIncluded) count++;
    // The count is kept in 64 bits because length INT_MAX with step 1 and the extra step is one
    // more than an int holds.
    return static_cast<int>(std::min<int64_t>(count, INT_MAX));
}

// Without a layer or its content every field is zero or null, so callers test image.bitmap before
// drawing. The planes still belong to the layer content and must not be disposed of through this
// copy.
EffectWorkingImage GetEffectWorkingImage(const EffectRequest *request)
{
    EffectWorkingImage image{};
    if (!request->layer || !request->layer->display) return image;
    const LayerContent *content = request->layer->display;
    image.bitmap = content->drawnBitMap;
    image.mask = content->drawnMask;
    image.alpha = content->drawnAlpha;
    image.x = content->left;
    image.y = content->top;
    image.width = content->width;
    image.height = content->height;
    return image;
}

// The earlier state is freed first, so pointers a renderer still holds into it are dead after this
// call. If the allocation fails rendererState is null, not the old block.
ErrorCode AllocEffectState(EffectRequest *request, size_t size)
{
    MemFree(request->rendererState);
    request->rendererState = MemAlloc(size, 1);
    return request->rendererState ? 0 : ERR_MEM;
}

// Only the two flags change; nothing is repainted here.
void RevealEffectLayer(EffectRequest *request)
{
    if (!request->layer) return;
    request->layer->hidden = 0;
    request->layer->deferred = 0;
}

// Draws one piece of the new picture at its own place: in layer mode at the same position in the
// working images, otherwise moved by the request's x and y in the target bitmap.
void DrawEffectPiece(EffectRequest *request, int sx, int sy, int width, int height)
{
    const int flags = request->layerMode ? LayerPieceFlags(request) : 0;
    ReportEffectPiece(request, sx, sy, width, height, flags);
    // Pieces that start before the picture are skipped whole; the rest is cut to it here, so
    // that no position past the picture reaches the blits.
    if (sx < 0 || sy < 0 || sx >= request->width || sy >= request->height) return;
    width = static_cast<int>(std::min<int64_t>(width, int64_t{request->width} - sx));
    // The piece keeps its start and loses what runs past the edge: in a picture 100 high, a piece
    // at sy 90 with height 16 becomes 10 high.
    height = static_cast<int>(std::min<int64_t>(height, int64_t{request->height} - sy));
    if (width <= 0 || height <= 0) return;
    if (request->layerMode) {
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        if (!image.bitmap) return;
        BlitEffectPiece(request->newBitMap, sx, sy, image.bitmap, image.mask, image.alpha, sx, sy, width,
                        height, request->width, request->height, request->width, request->height,
                        request->newMask, request->newAlpha, request, flags);
        return;
    }
    int dx = 0, dy = 0;
    // A target position that does not fit an int drops the piece, since a wrapped sum would draw
    // it somewhere else.
    if (!FitsInt(int64_t{request->x} + sx, &dx) || !FitsInt(int64_t{request->y} + sy, &dy)) return;
    SafeBlt(request->vm, request->newBitMap, sx, sy, request->destBitMap, dx, dy, width, height,
            request->width, request->height, request->areaWidth, request->areaHeight, request->blitFlags,
            request->newMask, request->newAlpha, ActiveEffectClipRegion());
}

// Gives the result of one DrawEffectPiece call per span, but hands opaque spans to the blit in
// chunks of up to 256. All spans share the same rows.
void DrawEffectColumns(EffectRequest *request, const BitMapSpan *spans, int count, int sy, int height)
{
    if (request->layerMode) {
        DrawLayerColumns(request, spans, count, sy, height);
        return;
    }
    // The column blit takes no mask or alpha, so pieces with coverage go one by one.
    // DrawEffectPiece reports them itself.
    if (request->newMask || request->newAlpha) {
        for (int i = 0; i < count; i++)
            DrawEffectPiece(request, spans[i].x, sy, spans[i].width, height);
        return;
    }
    constexpr int kChunk = 256;
    BitMapSpan cut[kChunk];
    for (int first = 0; first < count; first += kChunk) {
        const int n = std::min(kChunk, count - first);
        int kept = 0, rows = 0;
        for (int i = first; i < first + n; i++) {
            const int sx = spans[i].x;
            ReportEffectPiece(request, sx, sy, spans[i].width, height, 0);
            // Cut as DrawEffectPiece cuts a single piece.
            if (sx < 0 || sy < 0 || sx >= request->width || sy >= request->height) continue;
            const int width =
                static_cast<int>(std::min<int64_t>(spans[i].width, int64_t{request->width} - sx));
            rows = static_cast<int>(std::min<int64_t>(height, int64_t{request->height} - sy));
            // Worked out only to test the range. The blit gets the request's x and y and the spans
            // in picture positions, so a span whose target would overflow has to be left out here.
            int dx = 0, dy = 0;
            if (width <= 0 || rows <= 0 || !FitsInt(int64_t{request->x} + sx, &dx) ||
                !FitsInt(int64_t{request->y} + sy, &dy))
                continue;
            cut[kept++] = {sx, width};
        }
        if (kept > 0)
            SafeBltColumns(request->vm, request->newBitMap, cut, kept, sy, rows, request->destBitMap,
                           request->x, request->y, request->width, request->height, request->areaWidth,
                           request->areaHeight, request->blitFlags, ActiveEffectClipRegion());
    }
}

// Called after the pieces of a step are drawn. Layer mode either shows the whole layer through
// ShowEffectRect or goes on to the back buffer handling below, which is shared with effects
// outside layer mode.
void PresentEffectStep(EffectRequest *request, EffectPresent how)
{
    if (request->silent) return;
    if (request->layerMode) {
        bool whole = false;
        switch (how) {
        case EffectPresent::Standard:
            whole = request->layerHasEffects || request->bufferedSteps;
            break;
        case EffectPresent::BufferedOnly:
            whole = request->bufferedSteps != 0;
            break;
        case EffectPresent::AlwaysLayer:
            whole = true;
            break;
        }
        // Once the whole layer is chosen the function ends here, even without a working bitmap.
        // SHOWRECT_OUTPUT makes the composed way go on to the output although toBackBuffer is set.
        if (whole) {
            const EffectWorkingImage image = GetEffectWorkingImage(request);
            if (image.bitmap)
                ShowEffectRect(request, image.bitmap, 0, 0, image.x, image.y, image.width, image.height,
                               image.width, image.height, image.mask, image.alpha, SHOWRECT_OUTPUT);
            return;
        }
    }
    // Layer steps not shown whole arrive here too: with toBackBuffer their pieces have only
    // reached the composition so far and still need to be brought to the display.
    DisplayObject *display = CurrentDisplay;
    if (!display) return;
    BitMap *composition = display->compositionBitMap;
    if (request->toBackBuffer && composition)
        ShowDrawnRect(composition, 0, 0, display, 0, 0, std::min(request->areaWidth, composition->width),
                      std::min(request->areaHeight, composition->height), 1);
    else if (request->bufferedSteps)
        BltBackBufferToDisplay(request->vm, request->x, request->y, display, request->x, request->y,
                               request->width, request->height);
}

// Changes coverage first, then pixels, then shows the piece if asked. The request may be null, in
// which case the coverage copies stay as they are and nothing is shown.
void BlitEffectPiece(BitMap *source, int sx, int sy, BitMap *destination, BitMap *destinationMask,
                     BitMap *destinationAlpha, int dx, int dy, int width, int height, int sourceWidth,
                     int sourceHeight, int destinationWidth, int destinationHeight, BitMap *sourceMask,
                     BitMap *sourceAlpha, EffectRequest *request, int flags)
{
    if (sx < 0 || sy < 0) return;
    // The clip below changes the working values. Showing needs the piece as it was asked for,
    // because ShowEffectRect makes its own cut against the display and the clip region.
    const int pieceX = sx, pieceY = sy, pieceDX = dx, pieceDY = dy, pieceWidth = width, pieceHeight = height;
    // No plane is read or written past its own size.
    for (const BitMap *plane : {source, sourceMask, sourceAlpha}) {
        if (!plane) continue;
        sourceWidth = std::min(sourceWidth, plane->width);
        sourceHeight = std::min(sourceHeight, plane->height);
    }
    for (const BitMap *plane : {destination, destinationMask, destinationAlpha}) {
        if (!plane) continue;
        destinationWidth = std::min(destinationWidth, plane->width);
        destinationHeight = std::min(destinationHeight, plane->height);
    }
    ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &width, &height, sourceWidth, sourceHeight, destinationWidth,
                 destinationHeight, 0);
    if (width <= 0 || height <= 0) return;
    // A null request counts as keeping the copies, and this is what guards the uses of
    // request->maskCopy and request->alphaCopy below.
    const bool keepCopies = (flags & PIECE_KEEPCOPIES) || !request;
    // A fill writes no pixels. The source serves only to limit the size, which is why
    // DrawEffectStart still passes the new picture when it clears the layer.
    if (flags & PIECE_FILL) {
        const bool visible = (flags & PIECE_VISIBLE) != 0;
        FillCoverage(destinationMask, destinationAlpha, dx, dy, width, height, visible);
        if (!keepCopies) {
            if (destinationAlpha)
                FillCoverage(nullptr, request->alphaCopy, dx, dy, width, height, visible);
            else if (destinationMask)
                FillCoverage(request->maskCopy, nullptr, dx, dy, width, height, visible);
        }
    } else {
        const bool merge = (flags & PIECE_MERGE) != 0;
        // A source mask takes precedence over a source alpha. Merging adds to the coverage already
        // in the target, while the plain case replaces it inside the rectangle.
        if (sourceMask) {
            if (destinationMask)
                CombineMasks(sourceMask, sx, sy, destinationMask, dx, dy, width, height,
                             merge ? MASKVISIBLE : MASKVANILLACOPY, nullptr, 0);
            // The copy becomes visible over the whole rectangle and does not take on the shape of
            // the source mask.
            if (!keepCopies) FillCoverage(request->maskCopy, nullptr, dx, dy, width, height, true);
        } else if (sourceAlpha) {
            // The target alpha may be missing here, so its size is passed as 0 by 0 in that case
            // instead of being read through a null pointer.
            BltAlphaRectClipped(sourceAlpha, sx, sy, destinationAlpha, dx, dy, width, height,
                                sourceAlpha->width, sourceAlpha->height,
                                destinationAlpha ? destinationAlpha->width : 0,
                                destinationAlpha ? destinationAlpha->height : 0, merge ? 1 : 0, 0);
            if (!keepCopies) FillCoverage(nullptr, request->alphaCopy, dx, dy, width, height, true);
        } else {
            // A piece without coverage of its own is opaque wherever it lands.
            FillCoverage(destinationMask, destinationMask ? nullptr : destinationAlpha, dx, dy, width, height,
                         true);
        }
        if (destination && source) {
            // With PIECE_THROUGH the source's coverage also decides which pixels are written, so
            // the old ones stay where it is transparent. Otherwise the full rectangle is copied
            // and only the coverage planes tell what is visible.
            if ((flags & PIECE_THROUGH) && sourceMask)
                BltBitMapMasked(source, sx, sy, destination, dx, dy, width, height, sourceMask);
            else if ((flags & PIECE_THROUGH) && sourceAlpha)
                BltAlphaChannel(sourceAlpha, sx, sy, destination, dx, dy, width, height, 0, 1, nullptr, 0,
                                nullptr, 0, source, nullptr, 0);
            else
                CopyBitMapRect(source, sx, sy, destination, dx, dy, width, height);
        }
    }
    if ((flags & PIECE_NOSHOW) || !request || !request->layer) return;
    int displayX = 0, displayY = 0;
    if (!FitsInt(int64_t{request->x} + pieceDX, &displayX) ||
        !FitsInt(int64_t{request->y} + pieceDY, &displayY))
        return;
    // Coverage and pixels are already in the working images at this point, so a recomposition
    // inside ShowEffectRect picks up the new state.
    ShowEffectRect(request, source, pieceX, pieceY, displayX, displayY, pieceWidth, pieceHeight, sourceWidth,
                   sourceHeight, sourceMask, sourceAlpha, flags);
}

// Brings a changed rectangle to view in one of two ways: a direct copy of the bitmap, or a redraw
// of that rectangle in the composition followed by a blit from there.
void ShowEffectRect(EffectRequest *request, BitMap *bitmap, int sx, int sy, int displayX, int displayY,
                    int width, int height, int sourceWidth, int sourceHeight, BitMap *mask, BitMap *alpha,
                    int flags)
{
    DisplayObject *display = CurrentDisplay;
    vxLayer *layer = request->layer;
    if (!display || !display->bgpic || !layer || !layer->display) return;
    BGPicRecord *bgpic = display->bgpic;
    LayerContent *content = layer->display;
    const bool decorated = LayerHasDecorations(layer);
    if (decorated) {
        // Decorations can depend on more than the changed piece, so the rectangle becomes the
        // layer's full bounds. The source start and size are set to match, so that the clip below
        // does not cut the bounds to the piece's bitmap.
        GetLayerBounds(request->vm, layer, content, &displayX, &displayY, &width, &height);
        sx = sy = 0;
        sourceWidth = width;
        sourceHeight = height;
        // The cached shadow was made from an earlier state of the picture and must be built again.
        // The filter cache is dropped below for the same reason.
        if (layer->shadow.on) FreeLayerShadowCache(layer);
        if (!request->noBorderFade) {
            if (IsBlendEffect(request->effect)) {
                layer->shadowFade = layer->borderFade = request->blendLevel + 1;
            } else {
                // Step 5 of 20 gives 0.25, level 63 and a fade of 64; in reverse it is 255 - 63 +
                // 1 = 193. The fade thus stays within 1..256. A count of 0 is treated as nothing
                // done yet.
                double done = request->count > 0 ? static_cast<double>(request->step) / request->count : 0.0;
                done = std::clamp(done, 0.0, 1.0);
                const int level = static_cast<int>(done * 255.0);
                layer->borderFade = (request->reverse ? 255 - level : level) + 1;
            }
        }
        if (AnyFilterOn(layer->filters)) FreeLayerFilterCache(layer);
    }
    const int areaWidth = bgpic->displayWidth, areaHeight = bgpic->displayHeight;
    ClipRegion *region = content->clipRegion;
    ClipBlitRect(region, &sx, &sy, &displayX, &displayY, &width, &height, sourceWidth, sourceHeight,
                 areaWidth, areaHeight, region ? 1 : 0);
    if (width <= 0 || height <= 0) return;
    BitMap *composition = display->compositionBitMap;
    // The direct way is right only when the bitmap's pixels are exactly what belongs on the
    // display. Any clip region, coverage, transparency, decoration or covering layer means the
    // rectangle has to be composed.
    const bool direct = !(flags & SHOWRECT_RECOMPOSE) && !region && !mask && !alpha && !layer->transparency &&
                        !decorated && bitmap && IsLayerUncovered(bgpic, layer);
    if (direct) {
        // With a back buffer the piece goes only as far as the composition, and PresentEffectStep
        // brings it to the display later.
        if (request->toBackBuffer) {
            if (composition) CopyBitMapRect(bitmap, sx, sy, composition, displayX, displayY, width, height);
        } else {
            ShowDrawnRect(bitmap, sx, sy, display, displayX, displayY, width, height, 0);
        }
        return;
    }
    if (!composition) return;
    // The redraw has to come before the blit below, which reads the finished rectangle from the
    // same place in the composition.
    Redraw(request->vm, display, bgpic, composition, displayX, displayY, width, height, 0, 0);
    if (request->toBackBuffer && !(flags & SHOWRECT_OUTPUT)) return;
    SafeBlt(request->vm, composition, displayX, displayY, nullptr, displayX, displayY, width, height,
            areaWidth, areaHeight, areaWidth, areaHeight, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, nullptr,
            nullptr, nullptr);
}

// In layer mode this colours only the pixels of the working bitmap and leaves its mask and alpha
// alone, so the colour shows just where the layer is already covered.
void FillEffectRect(EffectRequest *request, int x, int y, int width, int height, uint32_t colour, int flags)
{
    ReportEffectPiece(request, x, y, width, height, flags);
    if (request->layerMode) {
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        // The cut is made on copies, because ShowEffectRect below needs the uncut rectangle to
        // work out its display position.
        int fx = x, fy = y, fw = width, fh = height;
        if (!ClipToPlane(image.bitmap, &fx, &fy, &fw, &fh)) return;
        FillBitMapRect(image.bitmap, fx, fy, fw, fh, colour);
        int displayX = 0, displayY = 0;
        if (!(flags & PIECE_NOSHOW) && FitsInt(int64_t{request->x} + x, &displayX) &&
            FitsInt(int64_t{request->y} + y, &displayY))
            ShowEffectRect(request, image.bitmap, x, y, displayX, displayY, width, height, image.width,
                           image.height, image.mask, image.alpha, flags);
        return;
    }
    int dx = 0, dy = 0;
    if (!FitsInt(int64_t{request->x} + x, &dx) || !FitsInt(int64_t{request->y} + y, &dy)) return;
    DisplayObject *display = CurrentDisplay;
    // The target is the composition for back buffer drawing, the background bitmap for buffered
    // steps, otherwise the request's own bitmap. While recording the composition is passed over,
    // but buffered steps still choose the background.
    BitMap *target = nullptr;
    if (display && request->toBackBuffer && !request->recording)
        target = display->compositionBitMap;
    else if (display && request->bufferedSteps)
        target = display->backgroundBitMap;
    else
        target = request->destBitMap;
    // A bitmap target is filled within its own size. Without one the fill goes straight to the
    // display, and with neither nothing happens.
    if (target) {
        if (ClipToPlane(target, &dx, &dy, &width, &height))
            FillBitMapRect(target, dx, dy, width, height, colour);
    } else if (display) {
        FillDisplayRect(display, dx, dy, width, height, colour, 0);
    }
}

void CopyBitMapRectClipped(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                           int height, int sourceWidth, int sourceHeight, int destinationWidth,
                           int destinationHeight)
{
    if (!source || !destination) return;
    // A negative source coordinate shortens the copy and moves the destination on; the blit
    // clip does the same for the destination and cuts the rest to both sizes.
    if (sx < 0 && !(FitsInt(int64_t{width} + sx, &width) && FitsInt(int64_t{dx} - sx, &dx))) return;
    if (sy < 0 && !(FitsInt(int64_t{height} + sy, &height) && FitsInt(int64_t{dy} - sy, &dy))) return;
    // The shifts above need the negative values, so zeroing comes last. With sx -5, width 20 and
    // dx 10 the copy is now 15 wide, lands at 15 and reads from 0.
    sx = std::max(sx, 0);
    sy = std::max(sy, 0);
    ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &width, &height, std::min(sourceWidth, source->width),
                 std::min(sourceHeight, source->height), std::min(destinationWidth, destination->width),
                 std::min(destinationHeight, destination->height), 0);
    if (width <= 0 || height <= 0) return;
    CopyBitMapRect(source, sx, sy, destination, dx, dy, width, height);
}

// In layer mode the piece goes straight into the working images, and background and work are not
// used. Otherwise it is built up in work and reaches the destination in a single blit.
void ComposeEffectPiece(BitMap *picture, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                        int height, int sourceClipWidth, int sourceClipHeight, int destinationClipWidth,
                        int destinationClipHeight, int blitFlags, int pieceFlags, BitMap *background,
                        BitMap *mask, BitMap *work, BitMap *alpha, EffectRequest *request)
{
    int pieceX = 0, pieceY = 0;
    // dx and dy are target positions, while the working images and the observer count from the
    // picture's corner. With the request at x 100, a dx of 130 becomes 30.
    if (!FitsInt(int64_t{dx} - request->x, &pieceX) || !FitsInt(int64_t{dy} - request->y, &pieceY)) return;
    if (request->layerMode) {
        // Unlike LayerPieceFlags, layerHasEffects does not hold back the showing here; a caller
        // that wants that must pass PIECE_NOSHOW itself.
        if (request->silent || request->bufferedSteps) pieceFlags |= PIECE_NOSHOW;
        ReportEffectPiece(request, pieceX, pieceY, width, height, pieceFlags);
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        if (!image.bitmap) return;
        BlitEffectPiece(picture, sx, sy, image.bitmap, image.mask, image.alpha, pieceX, pieceY, width, height,
                        sourceClipWidth, sourceClipHeight, image.width, image.height, mask, alpha, request,
                        pieceFlags);
        return;
    }
    ReportEffectPiece(request, pieceX, pieceY, width, height, pieceFlags);
    if (!work || width <= 0 || height <= 0) return;
    const int flags = SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES;
    // Order matters: the background fills work first, then the picture goes over it through its
    // mask or alpha, and only the finished piece is sent on. The target therefore never shows the
    // bare background in between.
    SafeBlt(request->vm, background, sx, sy, work, 0, 0, width, height, sourceClipWidth, sourceClipHeight,
            width, height, flags, nullptr, nullptr, nullptr);
    SafeBlt(request->vm, picture, sx, sy, work, 0, 0, width, height, sourceClipWidth, sourceClipHeight, width,
            height, flags, mask, alpha, nullptr);
    // Only this blit uses the request's flags and the active clip region. The work bitmap is
    // described as width by height, so the caller must supply one at least that large.
    SafeBlt(request->vm, work, 0, 0, destination, dx, dy, width, height, width, height, destinationClipWidth,
            destinationClipHeight, blitFlags, nullptr, nullptr, ActiveEffectClipRegion());
}

// Sets up the picture before the first step. Outside layer mode that is the old picture, drawn
// without coverage of its own.
void DrawEffectStart(EffectRequest *request)
{
    const int width = request->width, height = request->height;
    if (!request->layerMode) {
        BlitEffectPicture(request, request->oldBitMap, nullptr, nullptr);
        return;
    }
    const EffectWorkingImage image = GetEffectWorkingImage(request);
    if (!image.bitmap) return;
    // A reversed effect starts from the complete new picture with its own coverage and then
    // removes it. A forward one starts from an entirely transparent layer. Neither is shown yet.
    if (request->reverse)
        BlitEffectPiece(request->newBitMap, 0, 0, image.bitmap, image.mask, image.alpha, 0, 0, width, height,
                        width, height, image.width, image.height, request->newMask, request->newAlpha,
                        request, PIECE_NOSHOW);
    else
        BlitEffectPiece(request->newBitMap, 0, 0, image.bitmap, image.mask, image.alpha, 0, 0, width, height,
                        width, height, image.width, image.height, nullptr, nullptr, request,
                        PIECE_FILL | PIECE_NOSHOW);
}

// Draws a whole picture at the request's place. A null picture is skipped before the report, so
// the observer hears nothing of it.
void BlitEffectPicture(EffectRequest *request, BitMap *picture, BitMap *mask, BitMap *alpha)
{
    if (!picture) return;
    ReportEffectPiece(request, 0, 0, request->width, request->height, 0);
    SafeBlt(request->vm, picture, 0, 0, request->destBitMap, request->x, request->y, request->width,
            request->height, request->width, request->height, request->areaWidth, request->areaHeight,
            request->blitFlags, mask, alpha, ActiveEffectClipRegion());
}

// Fills the alpha from the mask, else from the alpha source, else fully opaque. A mask wins when
// both are given.
void FillEffectAlpha(BitMap *alpha, BitMap *mask, BitMap *alphaSource, int width, int height)
{
    if (!alpha) return;
    width = std::min(width, alpha->width);
    height = std::min(height, alpha->height);
    if (width <= 0 || height <= 0) return;
    if (mask) {
        // Cleared first because the mask may be smaller than the alpha: with an alpha 100 wide and
        // a mask 80 wide, the last 20 columns stay transparent instead of keeping old values.
        FillAlphaRect(alpha, 0, 0, width, height, 0);
        const int w = std::min(width, mask->width), h = std::min(height, mask->height);
        if (w > 0 && h > 0) MaskToAlpha(mask, 0, 0, alpha, 0, 0, w, h, 255);
    } else if (alphaSource) {
        FillAlphaRect(alpha, 0, 0, width, height, 0);
        BltAlphaRectClipped(alphaSource, 0, 0, alpha, 0, 0, width, height, alphaSource->width,
                            alphaSource->height, width, height, 0, 0);
    } else {
        FillAlphaRect(alpha, 0, 0, width, height, 255);
    }
}

namespace
{

// Work bitmaps given back, newest last. A frame-size bitmap is a mapping of its own, and the
// allocator keeps only two such blocks for reuse, which the picture switch takes: every
// effect start faulted its work bitmaps in afresh (at 1080p some 8 MB each, tens of frame
// copies). At most four are kept, and none over 64 MB in all.
constexpr size_t kKeptBitMaps = 4;
// Written as a 64-bit value because it is compared with sums of PixelBytes, which are 64-bit too.
constexpr int64_t kKeptBytes = int64_t{64} << 20;
// Guards Kept and KeptCount. KeptBytes and Unkeep do not take it themselves, so it must be held
// when calling them.
std::mutex KeptLock;
// A plain array, never destroyed: the kept bitmaps stay reachable to the leak checker at exit.
BitMap *Kept[kKeptBitMaps];
// The slots below this count are in use, oldest at 0; those from it on are null.
size_t KeptCount = 0;

int64_t PixelBytes(const BitMap *bitmap)
{
    // Counts four bytes a pixel whatever the real format, so it is a measure for the limit and not
    // the exact size. 1920 by 1080 gives 8294400. Widening the first factor keeps the product from
    // overflowing an int.
    return int64_t{bitmap->width} * bitmap->height * 4;
}

int64_t KeptBytes()
{
    int64_t bytes = 0;
    for (size_t i = 0; i < KeptCount; i++)
        bytes += PixelBytes(Kept[i]);
    return bytes;
}

// Closes the gap by moving the newer ones down, which keeps the order of age. The bitmap itself is
// not disposed of; the caller must have taken its pointer first.
void Unkeep(size_t index)
{
    std::copy(Kept + index + 1, Kept + KeptCount, Kept + index);
    Kept[--KeptCount] = nullptr;
}

int NewPixelFormat()
{
    const int format = OsGetDisplayPixelFormat();
    return format < 0 ? PIXFMT_ARGB32 : format;
}

// A kept bitmap's pixels are out of bounds to the sanitizer until it is taken again.
void MarkKept(BitMap *bitmap, bool kept)
{
#if defined(__SANITIZE_ADDRESS__)
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, BMLOCK_READ, &lock)) return;
    // Covers full rows including any padding past the visible width, so the same range is marked
    // and unmarked. If the lock fails the marking is left as it was.
    const size_t bytes = size_t(lock.rowLength) * size_t(lock.bytesPerPixel) * size_t(lock.height);
    if (kept)
        __asan_poison_memory_region(lock.pixels, bytes);
    else
        __asan_unpoison_memory_region(lock.pixels, bytes);
    UnlockBitMapPixels(&lock);
#else
    (void)bitmap;
    (void)kept;
#endif
}

// The mark comes off first, so that the disposal does not work on memory still marked as out of
// bounds.
void DisposeUnkept(BitMap *bitmap)
{
    MarkKept(bitmap, false);
    DisposeBitMap(bitmap);
}

// The newest kept bitmap of the size and of the format a new one would have; none else.
BitMap *TakeKept(int width, int height)
{
    // Matches ReturnEffectBitMap, which keeps nothing while adapter memory is in use.
    if (BitMapOwner().adapterMemory) return nullptr;
    const std::lock_guard<std::mutex> hold(KeptLock);
    // The test lowers i after comparing it, so the loop runs from the newest down to index 0 and
    // ends without the unsigned counter being used below zero.
    for (size_t i = KeptCount; i-- > 0;) {
        BitMap *bitmap = Kept[i];
        if (bitmap->width != width || bitmap->height != height ||
            static_cast<int>(QueryBitMapAttr(bitmap, BMATTR_PIXFMT)) != NewPixelFormat())
            continue;
        Unkeep(i);
        MarkKept(bitmap, false);
        // The last user may have left transparency set. The pixels are not reset, so a kept bitmap
        // still holds its old picture.
        bitmap->transparency = 0;
        return bitmap;
    }
    return nullptr;
}

} // namespace

// A new bitmap comes filled with 0 but a kept one has its old pixels, so callers must write before
// they read. NewFilledEffectBitMap is the one to use when the start colour matters.
BitMap *TakeEffectBitMap(int width, int height)
{
    if (BitMap *kept = TakeKept(width, height)) return kept;
    BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
    // Written once, so that its pages are in place before the first step.
    if (bitmap) FillBitMapRect(bitmap, 0, 0, width, height, 0);
    return bitmap;
}

// Takes over the bitmap: it is either disposed of or kept for another caller, so the pointer must
// not be used afterwards.
void ReturnEffectBitMap(BitMap *bitmap)
{
    if (!bitmap) return;
    // Only plain colour bitmaps of limited size are kept. The size test also lets the loop below
    // end with room, since any bitmap that passes it fits an empty store.
    if (bitmap->kind != BITMAP_COLOR || bitmap->video || IsWindowBitMap(bitmap) ||
        BitMapOwner().adapterMemory || PixelBytes(bitmap) > kKeptBytes) {
        DisposeBitMap(bitmap);
        return;
    }
    // Bitmaps pushed out are gathered here and disposed of after the lock is released, so other
    // threads do not wait for the disposals.
    BitMap *dropped[kKeptBitMaps + 1] = {};
    size_t droppedCount = 0;
    {
        const std::lock_guard<std::mutex> hold(KeptLock);
        // The oldest go first, until the new one fits.
        while (KeptCount > 0 &&
               (KeptCount == kKeptBitMaps || KeptBytes() + PixelBytes(bitmap) > kKeptBytes)) {
            // Two bitmaps of 3840 by 2160 take 66355200 bytes and fit under 67108864; returning a
            // third of that size pushes out the oldest.
            dropped[droppedCount++] = Kept[0];
            Unkeep(0);
        }
        // Marked while the lock is still held, before the bitmap enters the list, so that no other
        // thread can take it and have its pixels marked afterwards.
        MarkKept(bitmap, true);
        Kept[KeptCount++] = bitmap;
    }
    for (size_t i = 0; i < droppedCount; i++)
        DisposeUnkept(dropped[i]);
}

// Empties the store, which stays usable: bitmaps returned later are kept again. Those currently
// taken are not affected.
void FreeKeptEffectBitMaps()
{
    BitMap *dropped[kKeptBitMaps] = {};
    size_t droppedCount = 0;
    {
        const std::lock_guard<std::mutex> hold(KeptLock);
        while (KeptCount > 0) {
            dropped[droppedCount++] = Kept[0];
            Unkeep(0);
        }
    }
    for (size_t i = 0; i < droppedCount; i++)
        DisposeUnkept(dropped[i]);
}

BitMap *NewFilledEffectBitMap(int width, int height, uint32_t colour)
{
    BitMap *bitmap = TakeKept(width, height);
    if (!bitmap) bitmap = NewBitMap(width, height, 0, nullptr);
    // Filled in both cases, as a kept bitmap brings old pixels with it. If neither a kept nor a
    // new bitmap could be had, the result is null.
    if (bitmap) FillBitMapRect(bitmap, 0, 0, width, height, colour);
    return bitmap;
}

// The new channel is filled over its whole area, fully opaque when both mask and alpha are null.
// It is separate from its sources, and the caller has to handle a null result.
BitMap *MakeEffectAlpha(BitMap *mask, BitMap *alpha, int width, int height)
{
    BitMap *made = NewAlphaChannel(width, height, 1, nullptr, 0);
    if (made) FillEffectAlpha(made, mask, alpha, width, height);
    return made;
}
