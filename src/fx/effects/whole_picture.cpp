// The plain and scaled pieces of the whole-picture movers, drawn on the display (or the
// effect's destination bitmap) or into the target layer's image.
#include "fx/effects/whole_picture.h"

#include "fx/effects/renderers.h"

#include "common/error_codes.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/transform/transform.h"

#include <algorithm>
#include <climits>
#include <cstdint>

// Layer mode hands the piece to ComposeEffectPiece in coordinates that include the request's own x
// and y. Otherwise dx and dy go to the report and to SafeBlt unchanged, bounded by areaWidth and
// areaHeight.
void DrawPictureRect(EffectRequest *request, BitMap *picture, int sx, int sy, int sourceWidth,
                     int sourceHeight, int dx, int dy, int width, int height, int flags)
{
    // Set ahead of the branch so that a jump defers showing in both modes; the silent and
    // bufferedSteps test further down is reached only outside layer mode.
    if (request->phase == 2) flags |= PIECE_NOSHOW;
    if (request->layerMode) {
        // The piece rule of layer mode: one plain piece of the layer image.
        const int64_t x = int64_t{request->x} + dx, y = int64_t{request->y} + dy;
        // The sums are made in 64 bits because x + dx can pass the int range: 2147483600 + 100
        // gives 2147483700, above INT_MAX, and the piece is skipped instead of wrapping to a
        // negative place.
        if (picture && x >= INT_MIN && x <= INT_MAX && y >= INT_MIN && y <= INT_MAX)
            ComposeEffectPiece(picture, sx, sy, nullptr, static_cast<int>(x), static_cast<int>(y), width,
                               height, sourceWidth, sourceHeight, 0, 0, 0, flags, nullptr, nullptr, nullptr,
                               nullptr, request);
        return;
    }
    if (request->silent || request->bufferedSteps) flags |= PIECE_NOSHOW;
    // The report precedes the test for a missing picture or empty size, so such a piece is still
    // reported though nothing is blitted.
    ReportEffectPiece(request, dx, dy, width, height, flags);
    if (!picture || width <= 0 || height <= 0) return;
    SafeBlt(request->vm, picture, sx, sy, request->destBitMap, dx, dy, width, height, sourceWidth,
            sourceHeight, request->areaWidth, request->areaHeight, request->blitFlags, nullptr, nullptr,
            ActiveEffectClipRegion());
}

// The size must be that of a struct whose first member is a ScaledPieceState, as in ShrinkState
// and CrushState, because the block is reached through a cast to that type.
ErrorCode AllocScaledPieceState(EffectRequest *request, size_t size)
{
    if (ErrorCode code = AllocEffectState(request, size)) return code;
    auto *state = static_cast<ScaledPieceState *>(request->rendererState);
    // Its pages are in place before the first step, which then costs what every other step
    // costs.
    state->scratch = TakeEffectBitMap(std::max(request->width, 1), std::max(request->height, 1));
    return state->scratch ? 0 : ERR_BITMAP;
}

namespace
{

// A picture scaled (nearest) straight into the blit's target: the bytes the scratch bitmap would
// have passed on, without the scratch bitmap and its copy. Only the whole piece, unclipped.
struct ScaledPixels {
    BitMap *picture;
    int sx, sy, sourceWidth, sourceHeight, width, height;
};

bool DrawScaledPixels(void *context, BitMap *target, int sx, int sy, int dx, int dy, int width, int height)
{
    const auto *p = static_cast<const ScaledPixels *>(context);
    // ScaleARGB fits the whole source rectangle into the size it is given. If only 60 columns of a
    // 100 wide piece were asked for, it would squeeze the full picture into those 60 instead of
    // drawing the first 60.
    if (sx != 0 || sy != 0 || width != p->width || height != p->height) return false;
    // Scaling within one bitmap would overwrite source pixels that are still to be read, so a
    // shared handle is refused as well as the same pointer.
    if (target == p->picture || target->handle == p->picture->handle ||
        !IsSoftwareARGBRect(target, dx, dy, width, height))
        return false;
    BitMapLock in{}, out{};
    const bool locked = LockBitMapPixels(p->picture, BMLOCK_READ, &in) && LockBitMapPixels(target, 0, &out);
    const bool drawn =
        locked && ScaleARGB(static_cast<const uint32_t *>(in.pixels), p->sx, p->sy, p->sourceWidth,
                            p->sourceHeight, static_cast<uint32_t *>(out.pixels), dx, dy, width, height,
                            in.rowLength, out.rowLength, in.pixelFormat, 0);
    UnlockBitMapPixels(&in);
    UnlockBitMapPixels(&out);
    return drawn;
}

} // namespace

ErrorCode DrawScaledPicture(EffectRequest *request, BitMap *picture, int sx, int sy, int sourceWidth,
                            int sourceHeight, int dx, int dy, int width, int height, int flags)
{
    // An empty piece counts as success, and is tested before the scratch bitmap, so it succeeds
    // even without a state block.
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return 0;
    auto *state = static_cast<ScaledPieceState *>(request->rendererState);
    BitMap *scratch = state ? state->scratch : nullptr;
    if (!scratch || !picture) return ERR_BITMAP;
    // A piece never outgrows the area, which is the scratch bitmap's size.
    width = std::min(width, scratch->width);
    height = std::min(height, scratch->height);
    if (!request->layerMode && IsSoftwareARGBRect(picture, sx, sy, sourceWidth, sourceHeight) &&
        IsSoftwareARGBRect(scratch, 0, 0, width, height)) {
        if (request->phase == 2 || request->silent || request->bufferedSteps) flags |= PIECE_NOSHOW;
        // Reported once for both routes below. The fallback therefore calls SafeBlt itself, since
        // DrawPictureRect would report the piece a second time.
        ReportEffectPiece(request, dx, dy, width, height, flags);
        ScaledPixels pixels{picture, sx, sy, sourceWidth, sourceHeight, width, height};
        // The source position 0, 0 and the source size are those of the scaled piece, not of the
        // picture; sx and sy travel in the context.
        if (SafeBltProduced(request->vm, BlitProducer{DrawScaledPixels, &pixels}, 0, 0, request->destBitMap,
                            dx, dy, width, height, width, height, request->areaWidth, request->areaHeight,
                            request->blitFlags, ActiveEffectClipRegion()))
            return 0;
        if (ErrorCode code = ScaleBitMap(picture, nullptr, nullptr, sx, sy, scratch, sourceWidth,
                                         sourceHeight, width, height, 0, nullptr, nullptr, nullptr, nullptr))
            return code;
        SafeBlt(request->vm, scratch, 0, 0, request->destBitMap, dx, dy, width, height, width, height,
                request->areaWidth, request->areaHeight, request->blitFlags, nullptr, nullptr,
                ActiveEffectClipRegion());
        return 0;
    }
    // Here scaling comes first and DrawPictureRect does the reporting, so a failed scale leaves no
    // report.
    if (ErrorCode code = ScaleBitMap(picture, nullptr, nullptr, sx, sy, scratch, sourceWidth, sourceHeight,
                                     width, height, 0, nullptr, nullptr, nullptr, nullptr))
        return code;
    DrawPictureRect(request, scratch, 0, 0, width, height, dx, dy, width, height, flags);
    return 0;
}

uint32_t MoverFillColour(EffectRequest *request)
{
    // The write makes later steps see plain 0. RenderFlipCoin calls this in phase 0 for that
    // effect alone and drops the result.
    if (request->parameter == EFFECT_RANDOM_PARAMETER) request->parameter = 0;
    return static_cast<uint32_t>(request->parameter);
}

void WholePictureCleanup(EffectRequest *request, int)
{
    auto *state = static_cast<ScaledPieceState *>(request->rendererState);
    if (!state) return;
    // Only the bitmap goes back here; the block stays with the request, and TakeChangedLayer frees
    // it after calling the cleanup. With scratch null, DrawScaledPicture answers ERR_BITMAP for a
    // piece that is not empty.
    ReturnEffectBitMap(state->scratch);
    state->scratch = nullptr;
}
