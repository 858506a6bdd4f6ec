// The routines that every renderer shares: step sizes, drawing a piece of the new picture
// on the display or into the target layer's working images, and showing a finished step.
// Main thread only.
#pragma once

#include "fx/engine/effect_request.h"

#include <cstddef>

struct BitMap;
struct BitMapSpan;
struct ClipRegion;

// The current BGPic's active clip region, which pieces drawn outside layer mode respect.
ClipRegion *ActiveEffectClipRegion();

// NORMALSPEED, FASTSPEED and SLOWSPEED give length / the divisor; any other speed is the
// step itself. Never below 1.
int EffectStepFromSpeed(int speed, int length, int normalDivisor, int fastDivisor, int slowDivisor);
// NORMALSPEED, FASTSPEED and SLOWSPEED give fixed steps; any other speed is the step itself,
// kept between 1 and most.
int EffectStepFromTable(int speed, int normalStep, int fastStep, int slowStep, int most);
// 1 when length <= 0; else length / step rounded up, plus 1 unless lastIncluded.
int EffectStepCount(int length, int step, int lastIncluded);

// Flags of BlitEffectPiece (and of the renderers' pieces in layer mode).
enum : int {
    PIECE_MERGE = 0x1,       // merge the mask or alpha instead of copying it
    PIECE_THROUGH = 0x2,     // colour only through the source's mask or alpha
    PIECE_FILL = 0x4,        // touch only the destination mask or alpha: clear it
    PIECE_NOSHOW = 0x8,      // do not show the piece
    PIECE_KEEPCOPIES = 0x10, // leave the request's maskCopy and alphaCopy alone
    PIECE_SHOWOUTPUT = 0x20, // handed on to ShowEffectRect
    PIECE_VISIBLE = 0x40,    // with PIECE_FILL: make the area fully visible instead
};

// The piece blit of layer mode.
void BlitEffectPiece(BitMap *source, int sx, int sy, BitMap *destination, BitMap *destinationMask,
                     BitMap *destinationAlpha, int dx, int dy, int width, int height, int sourceWidth,
                     int sourceHeight, int destinationWidth, int destinationHeight, BitMap *sourceMask,
                     BitMap *sourceAlpha, EffectRequest *request, int flags);

// Flags of ShowEffectRect.
enum : int { SHOWRECT_RECOMPOSE = 0x4, SHOWRECT_OUTPUT = 0x20 };
// Makes a changed rectangle of a layer-mode effect visible.
void ShowEffectRect(EffectRequest *request, BitMap *bitmap, int sx, int sy, int displayX, int displayY,
                    int width, int height, int sourceWidth, int sourceHeight, BitMap *mask, BitMap *alpha,
                    int flags);
// Fills a rectangle of the effect's target with one colour (PIECE_NOSHOW: not shown in
// layer mode).
void FillEffectRect(EffectRequest *request, int x, int y, int width, int height, uint32_t colour, int flags);
// CopyBitMapRect after clipping both rectangles; negative positions shorten the copy.
void CopyBitMapRectClipped(BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                           int height, int sourceWidth, int sourceHeight, int destinationWidth,
                           int destinationHeight);

// The drawing of one piece (sx, sy, w, h of the new picture) that the mask-based renderers
// repeat: outside layer mode a SafeBlt to (X + sx, Y + sy); in layer mode a BlitEffectPiece
// into the layer's working images, clearing instead of copying when hiding.
void DrawEffectPiece(EffectRequest *request, int sx, int sy, int width, int height);

// DrawEffectPiece of the pieces (spans[i].x, sy, spans[i].width, height), reported as those
// single pieces. When the new picture has no mask or alpha (and, in layer mode, the pieces
// are not shown one by one) their rows are copied in one pass across all of them.
void DrawEffectColumns(EffectRequest *request, const BitMapSpan *spans, int count, int sy, int height);

// How a step is shown at its end.
enum class EffectPresent {
    Standard,     // layer mode with layerHasEffects or bufferedSteps: the whole layer image
    BufferedOnly, // the whole layer image only with bufferedSteps
    AlwaysLayer,  // in layer mode the whole layer image every step
};
// Shows a finished step (nothing while silent).
void PresentEffectStep(EffectRequest *request, EffectPresent how = EffectPresent::Standard);

// Draws a rectangle of a picture with its mask or alpha over the background picture and
// puts the result on the target (layer mode: one BlitEffectPiece into the layer image).
// The work bitmap is at least width x height.
void ComposeEffectPiece(BitMap *picture, int sx, int sy, BitMap *destination, int dx, int dy, int width,
                        int height, int sourceClipWidth, int sourceClipHeight, int destinationClipWidth,
                        int destinationClipHeight, int blitFlags, int pieceFlags, BitMap *background,
                        BitMap *mask, BitMap *work, BitMap *alpha, EffectRequest *request);
// The target as it is before the first step: in layer mode the working images hold nothing
// of a picture being shown, and all of one being hidden with its own coverage (nothing is
// shown); outside layer mode the old picture is drawn over the area.
void DrawEffectStart(EffectRequest *request);
// Outside layer mode: a whole picture of the effect area's size, with its mask or alpha, to
// the target at (X, Y), as the direct path draws pieces.
void BlitEffectPicture(EffectRequest *request, BitMap *picture, BitMap *mask, BitMap *alpha);
// A colour bitmap filled with one colour, so that nothing stale can show through it; none
// without memory. It may be one an earlier effect gave back (ReturnEffectBitMap).
BitMap *NewFilledEffectBitMap(int width, int height, uint32_t colour);
// A work bitmap of an effect whose pixels are undefined but already in memory: one an earlier
// effect gave back when one of the size is kept, else a new one written once. None without
// memory.
BitMap *TakeEffectBitMap(int width, int height);
// Gives an effect's work bitmap back for the next effect: a few are kept, so that a transition
// does not fault in a fresh frame-size bitmap on every start. Others are disposed of.
void ReturnEffectBitMap(BitMap *bitmap);
// Disposes of every kept work bitmap.
void FreeKeptEffectBitMaps();
// A new alpha channel that is 255 where the picture is opaque; none without memory.
BitMap *MakeEffectAlpha(BitMap *mask, BitMap *alpha, int width, int height);
// Mask bits to 255, else a clipped copy of the alpha source, else 255 everywhere.
void FillEffectAlpha(BitMap *alpha, BitMap *mask, BitMap *alphaSource, int width, int height);

// The target layer's working images in layer mode: the rendered (drawn) slots of its
// display content, with that content's display position and size. All none without a
// layer.
struct EffectWorkingImage {
    BitMap *bitmap, *mask, *alpha;
    int32_t x, y, width, height;
};
EffectWorkingImage GetEffectWorkingImage(const EffectRequest *request);

// The renderer's zero-filled state block of the given size in request->rendererState:
// 0, or 1000 without memory.
ErrorCode AllocEffectState(EffectRequest *request, size_t size);
// The target layer's hidden and pending flags cleared (when there is a layer): every step
// starts with this.
void RevealEffectLayer(EffectRequest *request);

// Tools and tests watch the pieces an effect draws, in the effect area's coordinates
// (before clipping); none normally. DrawEffectPiece, ComposeEffectPiece, FillEffectRect and
// BlitEffectPicture report each piece with the flags they drew it with.
using EffectPieceHook = void (*)(const EffectRequest *request, int x, int y, int width, int height,
                                 int flags);
extern EffectPieceHook EffectPieceObserver;
// Tells the observer, if any, of a piece a renderer drew by other means.
void ReportEffectPiece(const EffectRequest *request, int x, int y, int width, int height, int flags);
