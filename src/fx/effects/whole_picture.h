// What the whole-picture movers share: a rectangle of a picture put plainly at a place of the
// effect's target, and a picture scaled (nearest) through a scratch bitmap that the renderer
// keeps for the whole effect, so that no step allocates.
#pragma once

#include "fx/engine/effect_pieces.h"

#include <cstddef>

// Draws the rectangle (sx, sy, width, height) of a picture clipped to sourceWidth x
// sourceHeight at (dx, dy) of the target, relative to its top-left corner: outside layer
// mode a SafeBlt to destBitMap with the request's blit flags, in layer mode a piece of the
// layer image. PIECE_NOSHOW defers showing it; phase 2, silent and bufferedSteps always do.
void DrawPictureRect(EffectRequest *request, BitMap *picture, int sx, int sy, int sourceWidth,
                     int sourceHeight, int dx, int dy, int width, int height, int flags);

// The whole picture, the effect area's size, at (dx, dy).
inline void DrawWholePicture(EffectRequest *request, BitMap *picture, int dx, int dy, int flags)
{
    DrawPictureRect(request, picture, 0, 0, request->width, request->height, dx, dy, request->width,
                    request->height, flags);
}

// The state block of a renderer that scales starts with its scratch bitmap.
struct ScaledPieceState {
    BitMap *scratch; // the effect area's size; every scaled piece fits in it
};

// The zero-filled state block of the given size with its scratch bitmap: 0, 1000 without
// memory for the block, 1522 without memory for the bitmap.
ErrorCode AllocScaledPieceState(EffectRequest *request, size_t size);

// Scales the source rectangle of a picture to width x height (nearest) and draws the result at
// (dx, dy) as DrawPictureRect does: 0, or the error of the scaling. An empty size draws nothing.
ErrorCode DrawScaledPicture(EffectRequest *request, BitMap *picture, int sx, int sy, int sourceWidth,
                            int sourceHeight, int dx, int dy, int width, int height, int flags);

// The colour fill of a whole-picture mover: RANDOMPARAMETER is black, in the request too.
uint32_t MoverFillColour(EffectRequest *request);
