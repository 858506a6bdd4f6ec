// Fade and blend: a tint level c runs 0 .. 255 .. 0 over a progress p from d to 511. FADE
// tints the old picture to a colour and the new one back from it; BLEND tints the new
// picture to the colour and back. On a layer the colour shape fades in or out through the
// layer image's alpha, and the tint is drawn into its bitmap.
#include "fx/effects/effect_blend.h"
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include "common/error_codes.h"
#include "common/random.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/filters/filters.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace
{

constexpr int FADE = 116;
constexpr int kEnd = 510; // the last progress that still tints

struct FadeState {
    int32_t progress; // p
    BitMap *mixed;    // A: the old picture with the tinted one over it (transparent pictures)
    BitMap *tinted;   // B: the current source picture, tinted
    BitMap *coverage; // layer mode: where the new picture is opaque
    BitMap *source;   // outside layer mode: the picture being tinted
};

int ProgressStep(int speed)
{
    switch (speed) {
    case EFFECT_FASTSPEED:
        return 20;
    case EFFECT_SLOWSPEED:
        return 5;
    default:
        return speed <= 0 ? 10 : std::min(speed, 255);
    }
}

// The tint level of a progress: up to the colour at 255 or 256, then back down.
int TintLevel(int progress)
{
    if (progress > kEnd) return 0;
    return progress <= 255 ? progress : 255 - (progress - 256);
}

// Steps that fade the colour shape through the layer's alpha (showing FADE before the turn,
// hiding after it); the layer image then holds the plain colour.
bool LayerShowsColour(const EffectRequest *request, int progress)
{
    return (request->effect == FADE && progress < 256 && !request->reverse) ||
           (progress > 256 && request->reverse);
}

ErrorCode PrepareFadeLayer(EffectRequest *request, FadeState *state, bool fill)
{
    if (ErrorCode code = RemakeEffectCoverage(request, &state->coverage)) return code;
    const EffectWorkingImage image = GetEffectWorkingImage(request);
    if (fill) {
        if (image.bitmap)
            FillBitMapRect(image.bitmap, 0, 0, std::min(request->width, image.bitmap->width),
                           std::min(request->height, image.bitmap->height),
                           static_cast<uint32_t>(request->parameter));
    } else {
        ScaleAlphaChannel(state->coverage, image.alpha, request->height, 255);
    }
    return 0;
}

void DrawProgress(EffectRequest *request, FadeState *state, int32_t *done)
{
    int progress = state->progress;
    if (progress > kEnd) {
        *done = 1;
        progress = kEnd + 1;
    }
    const int c = TintLevel(progress);
    const uint32_t colour = static_cast<uint32_t>(request->parameter);
    const int w = request->width, h = request->height;
    if (request->layerMode) {
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        if (LayerShowsColour(request, progress)) {
            ScaleAlphaChannel(state->coverage, image.alpha, h, c);
            request->blendLevel = c;
            return;
        }
        CopyBitMapRectClipped(request->newBitMap, 0, 0, image.bitmap, 0, 0, w, h, w, h, w, h);
        if (c > 0) TintBitMap(image.bitmap, 0, 0, w, h, colour, c);
        // A shown FADE leaves its fade-in at the last level below the turn (250 of 255 at
        // the normal speed): the tinted picture is drawn at the full coverage.
        if (request->effect == FADE && !request->reverse)
            ScaleAlphaChannel(state->coverage, image.alpha, h, 255);
        request->blendLevel = 255;
        return;
    }
    CopyBitMapRect(state->source, 0, 0, state->tinted, 0, 0, w, h);
    if (c > 0) TintBitMap(state->tinted, 0, 0, w, h, colour, c);
    if (!state->mixed) {
        // An opaque picture covers the old one whole: the tinted picture is the frame.
        BlitEffectPicture(request, state->tinted, nullptr, nullptr);
        return;
    }
    CopyBitMapRect(request->oldBitMap, 0, 0, state->mixed, 0, 0, w, h);
    SafeBlt(request->vm, state->tinted, 0, 0, state->mixed, 0, 0, w, h, w, h, w, h,
            SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, request->newMask, request->newAlpha, nullptr);
    BlitEffectPicture(request, state->mixed, nullptr, nullptr);
}

// After the turn the new picture is the one tinted back.
void Advance(EffectRequest *request, FadeState *state)
{
    state->progress += request->speed;
    if (state->progress > 255) state->source = request->newBitMap;
}

} // namespace

ErrorCode RenderFade(EffectRequest *request, int32_t *done)
{
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(FadeState))) return code;
        auto *state = static_cast<FadeState *>(request->rendererState);
        request->speed = ProgressStep(request->speed);
        state->progress = request->speed;
        // Kept in the request, so that a set-up run again keeps the colour.
        if (request->parameter == EFFECT_RANDOM_PARAMETER) request->parameter = RandomInt() % 16777216;
        if (request->layerMode) {
            if (ErrorCode code =
                    PrepareFadeLayer(request, state, request->effect == FADE && !request->reverse))
                return code;
        } else {
            // Only a picture with transparency is mixed over the old one.
            const bool mixes = request->newMask || request->newAlpha;
            state->mixed = mixes ? TakeEffectBitMap(request->width, request->height) : nullptr;
            state->tinted = TakeEffectBitMap(request->width, request->height);
            if ((mixes && !state->mixed) || !state->tinted) return ERR_BITMAP;
            state->source = request->effect == FADE ? request->oldBitMap : request->newBitMap;
        }
        request->count = EffectStepCount(kEnd + 1 - request->speed, request->speed, 0);
        return 0;
    }
    auto *state = static_cast<FadeState *>(request->rendererState);
    if (!state) return 0;
    if (request->phase == 2) {
        const int k = request->step;
        state->progress = k * request->speed;
        if (request->layerMode) {
            if (ErrorCode code = PrepareFadeLayer(request, state, LayerShowsColour(request, state->progress)))
                return code;
        } else {
            state->source =
                request->effect == FADE && state->progress <= 255 ? request->oldBitMap : request->newBitMap;
        }
        DrawProgress(request, state, done);
        // The next step goes on from where k steps leave the progress, not from step k again.
        state->progress = k * request->speed;
        Advance(request, state);
        return 0;
    }
    RevealEffectLayer(request);
    DrawProgress(request, state, done);
    Advance(request, state);
    EndBlendStep(request);
    return 0;
}

void FadeCleanup(EffectRequest *request, int)
{
    auto *state = static_cast<FadeState *>(request->rendererState);
    if (!state) return;
    ReturnEffectBitMap(state->mixed);
    ReturnEffectBitMap(state->tinted);
    DisposeAlphaChannel(state->coverage);
    state->mixed = state->tinted = state->coverage = nullptr;
}
