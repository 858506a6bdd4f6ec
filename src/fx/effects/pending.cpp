// Least stand-ins for the effect families not built yet: each draws the whole new picture
// in one step, so that every id runs to its end state.
#include "fx/effects/renderers.h"
#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_pieces.h"

namespace
{

ErrorCode RenderInOneStep(EffectRequest *request, int32_t *done)
{
    if (request->phase == 0) {
        request->count = 1;
        return 0;
    }
    if (request->phase == 2) {
        if (request->step >= 1) DrawEffectPiece(request, 0, 0, request->width, request->height);
        return 0;
    }
    RevealEffectLayer(request);
    // A blend ends fully blended, so the layer's shadow and border end unfaded.
    if (IsBlendEffect(request->effect)) request->blendLevel = 255;
    DrawEffectPiece(request, 0, 0, request->width, request->height);
    request->step++;
    *done = 1;
    PresentEffectStep(request);
    return 0;
}

} // namespace

// Crossfade, fade and blend, water, strudel, dissolve, pixel zoom, clock wipe, sun, star.
ErrorCode RenderCrossfade(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void CrossfadeCleanup(EffectRequest *, int) {}

ErrorCode RenderFade(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void FadeCleanup(EffectRequest *, int) {}

ErrorCode RenderWater(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void WaterCleanup(EffectRequest *, int) {}

ErrorCode RenderStrudel(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void StrudelCleanup(EffectRequest *, int) {}
