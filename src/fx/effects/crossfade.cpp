// The crossfade: a level rises from 0 to 255 and the new picture is mixed over the old one
// by it. On the display the renderer mixes and blits a work bitmap each step; on a layer it
// only scales the layer image's alpha and leaves the blending to the layer engine.
#include "fx/effects/effect_blend.h"
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include "common/error_codes.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/filters/filters.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"

#include <algorithm>
#include <cstdint>

namespace
{

struct CrossfadeState {
    int32_t level;    // 0..255
    BitMap *work;     // outside layer mode
    BitMap *coverage; // layer mode: where the new picture is opaque
};

int LevelStep(int speed)
{
    switch (speed) {
    case EFFECT_FASTSPEED:
        return 20;
    case EFFECT_SLOWSPEED:
        return 5;
    default:
        return speed <= 0 ? 10 : std::min(speed, 120);
    }
}

ErrorCode PrepareCrossfadeLayer(EffectRequest *request, CrossfadeState *state)
{
    const EffectWorkingImage image = GetEffectWorkingImage(request);
    CopyBitMapRectClipped(request->newBitMap, 0, 0, image.bitmap, 0, 0, request->width, request->height,
                          request->width, request->height, request->width, request->height);
    return RemakeEffectCoverage(request, &state->coverage);
}

// The mixed pictures of a level below 255, or the new picture at 255, drawn straight into the
// blit's target: what the work bitmap would hold there, without the work bitmap and its copy.
struct LevelPixels {
    EffectRequest *request;
    BitMap *work; // only its layout counts: the bytes must be those it would have passed on
    int level;
};

bool DrawLevelPixels(void *context, BitMap *target, int sx, int sy, int dx, int dy, int width, int height)
{
    const auto *pixels = static_cast<const LevelPixels *>(context);
    BitMap *fresh = pixels->request->newBitMap, *old = pixels->request->oldBitMap;
    if (!IsSoftwareARGBRect(pixels->work, sx, sy, width, height)) return false;
    if (pixels->level < 255)
        return MixBitMapsInto(old, fresh, sx, sy, target, dx, dy, width, height, pixels->level);
    if (target == fresh || !IsSoftwareARGBRect(fresh, sx, sy, width, height) ||
        !IsSoftwareARGBRect(target, dx, dy, width, height))
        return false;
    CopyBitMapRect(fresh, sx, sy, target, dx, dy, width, height);
    return true;
}

// Shows the state's level: the layer's alpha scaled to it, or the two pictures mixed.
void DrawLevel(EffectRequest *request, CrossfadeState *state)
{
    const int level = state->level;
    const int shown = request->reverse ? 255 - level : level;
    request->blendLevel = shown;
    if (request->layerMode) {
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        ScaleAlphaChannel(state->coverage, image.alpha, request->height, shown);
        return;
    }
    // Hiding never runs here: the layer engine always hides a layer in layer mode.
    LevelPixels pixels{request, state->work, level};
    ReportEffectPiece(request, 0, 0, request->width, request->height, 0);
    if (SafeBltProduced(request->vm, BlitProducer{DrawLevelPixels, &pixels}, 0, 0, request->destBitMap,
                        request->x, request->y, request->width, request->height, request->width,
                        request->height, request->areaWidth, request->areaHeight, request->blitFlags,
                        ActiveEffectClipRegion()))
        return;
    CopyBitMapRect(request->newBitMap, 0, 0, state->work, 0, 0, request->width, request->height);
    if (level != 255)
        MixBitMaps(state->work, request->oldBitMap, nullptr, 0, 0, 0, 0, request->width, request->height,
                   255 - level, nullptr, 0, 0);
    SafeBlt(request->vm, state->work, 0, 0, request->destBitMap, request->x, request->y, request->width,
            request->height, request->width, request->height, request->areaWidth, request->areaHeight,
            request->blitFlags, nullptr, nullptr, ActiveEffectClipRegion());
}

} // namespace

ErrorCode RenderCrossfade(EffectRequest *request, int32_t *done)
{
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(CrossfadeState))) return code;
        auto *state = static_cast<CrossfadeState *>(request->rendererState);
        request->speed = LevelStep(request->speed);
        if (request->layerMode) {
            if (ErrorCode code = PrepareCrossfadeLayer(request, state)) return code;
        } else if (!(state->work = TakeEffectBitMap(request->width, request->height))) {
            return ERR_BITMAP;
        }
        request->count = EffectStepCount(255, request->speed, 1);
        return 0;
    }
    auto *state = static_cast<CrossfadeState *>(request->rendererState);
    if (!state) return 0;
    if (request->phase == 2) {
        state->level = request->step * request->speed;
        if (request->layerMode)
            if (ErrorCode code = PrepareCrossfadeLayer(request, state)) return code;
    } else {
        RevealEffectLayer(request);
        state->level += request->speed;
    }
    if (state->level > 254) {
        state->level = 255;
        *done = 1;
    }
    DrawLevel(request, state);
    if (request->phase == 1) EndBlendStep(request);
    return 0;
}

void CrossfadeCleanup(EffectRequest *request, int)
{
    auto *state = static_cast<CrossfadeState *>(request->rendererState);
    if (!state) return;
    ReturnEffectBitMap(state->work);
    DisposeAlphaChannel(state->coverage);
    state->work = state->coverage = nullptr;
}
