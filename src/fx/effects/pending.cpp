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

// Flow, push, slide, card, gates, puzzle, diagonal, split, up and down, quadrect, swiss,

// spiral, turn down, stretch and zoom, strange push.
ErrorCode RenderFlowTop(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderFlowBottom(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderFlowLeft(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderFlowRight(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void FlowCleanup(EffectRequest *, int) {}

ErrorCode RenderPush(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderSlide(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderCard(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderOpenGateH(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderCloseGateH(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderOpenGateV(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderCloseGateV(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderTurnDown(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderStretchZoom(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void StretchZoomCleanup(EffectRequest *, int) {}

ErrorCode RenderStrangePush(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void StrangePushCleanup(EffectRequest *, int) {}

// Scroll, zoom in and out, flip coin, crush, roll and wallpaper.
ErrorCode RenderScroll(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void ScrollCleanup(EffectRequest *, int) {}

ErrorCode RenderZoomInOut(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderFlipCoin(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderCrush(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

ErrorCode RenderRoll(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void RollCleanup(EffectRequest *, int) {}

// Crossfade, fade and blend, water, strudel, dissolve, pixel zoom, clock wipe, sun, star.
ErrorCode RenderDissolve(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void DissolveCleanup(EffectRequest *, int) {}

ErrorCode RenderPixelZoom(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void PixelZoomCleanup(EffectRequest *, int) {}

ErrorCode RenderClockWipe(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void ClockWipeCleanup(EffectRequest *, int) {}

ErrorCode RenderSun(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void SunCleanup(EffectRequest *, int) {}

ErrorCode RenderStar(EffectRequest *request, int32_t *done)
{
    return RenderInOneStep(request, done);
}

void StarCleanup(EffectRequest *, int) {}
