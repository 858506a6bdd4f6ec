// The band that the edge wipes draw: a run of whole columns or whole rows of the new picture.
#pragma once

#include "fx/engine/effect_pieces.h"

// Columns at .. at + thick - 1 over the whole height when acrossWidth, else the same rows over
// the whole width.
inline void DrawEffectBand(EffectRequest *request, bool acrossWidth, int at, int thick)
{
    if (acrossWidth)
        DrawEffectPiece(request, at, 0, thick, request->height);
    else
        DrawEffectPiece(request, 0, at, request->width, thick);
}
