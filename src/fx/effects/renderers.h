// The step functions of every effect family and the clean-ups of those that keep more
// than their state block. The engine's id table picks them.
#pragma once

#include "fx/engine/effect_request.h"

// Stripes, blinds, curtains, bars and quarters, lines, reveals, rectangles.
ErrorCode RenderHStripes(EffectRequest *request, int32_t *done);
ErrorCode RenderVStripes(EffectRequest *request, int32_t *done);
ErrorCode RenderHBlinds(EffectRequest *request, int32_t *done);
ErrorCode RenderVBlinds(EffectRequest *request, int32_t *done);
ErrorCode RenderOpenCurtainV(EffectRequest *request, int32_t *done);
ErrorCode RenderCloseCurtainV(EffectRequest *request, int32_t *done);
ErrorCode RenderOpenCurtainH(EffectRequest *request, int32_t *done);
ErrorCode RenderCloseCurtainH(EffectRequest *request, int32_t *done);
ErrorCode RenderBars(EffectRequest *request, int32_t *done);
ErrorCode RenderQuarters(EffectRequest *request, int32_t *done);
ErrorCode RenderVLines(EffectRequest *request, int32_t *done);
ErrorCode RenderHLines(EffectRequest *request, int32_t *done);
ErrorCode RenderVLines2(EffectRequest *request, int32_t *done);
ErrorCode RenderHLines2(EffectRequest *request, int32_t *done);
ErrorCode RenderRevealLeft(EffectRequest *request, int32_t *done);
ErrorCode RenderRevealRight(EffectRequest *request, int32_t *done);
ErrorCode RenderRevealTop(EffectRequest *request, int32_t *done);
ErrorCode RenderRevealBottom(EffectRequest *request, int32_t *done);
ErrorCode RenderRect(EffectRequest *request, int32_t *done);
ErrorCode RenderRectBack(EffectRequest *request, int32_t *done);

// Flow, push, slide, card, gates, puzzle, diagonal, split, up and down, quadrect, swiss,
// spiral, turn down, stretch and zoom, strange push.
ErrorCode RenderFlowTop(EffectRequest *request, int32_t *done);
ErrorCode RenderFlowBottom(EffectRequest *request, int32_t *done);
ErrorCode RenderFlowLeft(EffectRequest *request, int32_t *done);
ErrorCode RenderFlowRight(EffectRequest *request, int32_t *done);
void FlowCleanup(EffectRequest *request, int completed);
ErrorCode RenderPush(EffectRequest *request, int32_t *done);
ErrorCode RenderSlide(EffectRequest *request, int32_t *done);
ErrorCode RenderCard(EffectRequest *request, int32_t *done);
ErrorCode RenderOpenGateH(EffectRequest *request, int32_t *done);
ErrorCode RenderCloseGateH(EffectRequest *request, int32_t *done);
ErrorCode RenderOpenGateV(EffectRequest *request, int32_t *done);
ErrorCode RenderCloseGateV(EffectRequest *request, int32_t *done);
ErrorCode RenderPuzzle(EffectRequest *request, int32_t *done);
void PuzzleCleanup(EffectRequest *request, int completed);
// Fills order with the n tile numbers in the puzzle's order, drawn from drand48: 0, or 1000
// without memory.
ErrorCode BuildPuzzleOrder(int32_t *order, int n);
ErrorCode RenderDiagonal(EffectRequest *request, int32_t *done);
ErrorCode RenderSplit(EffectRequest *request, int32_t *done);
ErrorCode RenderUpNDown(EffectRequest *request, int32_t *done);
ErrorCode RenderQuadRect(EffectRequest *request, int32_t *done);
ErrorCode RenderSwiss(EffectRequest *request, int32_t *done);
ErrorCode RenderSpiral(EffectRequest *request, int32_t *done);
ErrorCode RenderTurnDown(EffectRequest *request, int32_t *done);
ErrorCode RenderStretchZoom(EffectRequest *request, int32_t *done);
void StretchZoomCleanup(EffectRequest *request, int completed);
ErrorCode RenderStrangePush(EffectRequest *request, int32_t *done);
void StrangePushCleanup(EffectRequest *request, int completed);

// Scroll, zoom in and out, flip coin, crush, roll and wallpaper.
ErrorCode RenderScroll(EffectRequest *request, int32_t *done);
void ScrollCleanup(EffectRequest *request, int completed);
ErrorCode RenderZoomInOut(EffectRequest *request, int32_t *done);
ErrorCode RenderFlipCoin(EffectRequest *request, int32_t *done);
ErrorCode RenderCrush(EffectRequest *request, int32_t *done);
ErrorCode RenderRoll(EffectRequest *request, int32_t *done);
void RollCleanup(EffectRequest *request, int completed);

// Crossfade, fade and blend, water, strudel, dissolve, pixel zoom, clock wipe, sun, star.
ErrorCode RenderCrossfade(EffectRequest *request, int32_t *done);
void CrossfadeCleanup(EffectRequest *request, int completed);
ErrorCode RenderFade(EffectRequest *request, int32_t *done);
void FadeCleanup(EffectRequest *request, int completed);
ErrorCode RenderWater(EffectRequest *request, int32_t *done);
void WaterCleanup(EffectRequest *request, int completed);
ErrorCode RenderStrudel(EffectRequest *request, int32_t *done);
void StrudelCleanup(EffectRequest *request, int completed);
ErrorCode RenderDissolve(EffectRequest *request, int32_t *done);
void DissolveCleanup(EffectRequest *request, int completed);
ErrorCode RenderPixelZoom(EffectRequest *request, int32_t *done);
void PixelZoomCleanup(EffectRequest *request, int completed);
ErrorCode RenderClockWipe(EffectRequest *request, int32_t *done);
void ClockWipeCleanup(EffectRequest *request, int completed);
ErrorCode RenderSun(EffectRequest *request, int32_t *done);
void SunCleanup(EffectRequest *request, int completed);
ErrorCode RenderStar(EffectRequest *request, int32_t *done);
void StarCleanup(EffectRequest *request, int completed);

// Zoom in and out, flip coin, crush and turn down: the scratch bitmap of their scaled pieces.
void WholePictureCleanup(EffectRequest *request, int completed);
