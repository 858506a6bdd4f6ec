// What the whole-area blends (crossfade, fade, water, strudel) share: the coverage alpha of
// layer mode, made afresh when the pictures are taken again, and the end of a step.
#pragma once

#include "common/error_codes.h"
#include "fx/engine/effect_pieces.h"
#include "gfx/bitmap/bitmap.h"

// Where the new picture is opaque, as an alpha channel replacing *coverage: 0, or 1000.
inline ErrorCode RemakeEffectCoverage(EffectRequest *request, BitMap **coverage)
{
    DisposeAlphaChannel(*coverage);
    *coverage = MakeEffectAlpha(request->newMask, request->newAlpha, request->width, request->height);
    return *coverage ? 0 : ERR_MEM;
}

// The end of a phase-1 step: in layer mode the whole layer image is shown every step.
inline void EndBlendStep(EffectRequest *request)
{
    PresentEffectStep(request, EffectPresent::AlwaysLayer);
    request->step++;
}
