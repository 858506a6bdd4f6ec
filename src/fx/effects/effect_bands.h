// The band that the edge wipes draw: a run of whole columns or whole rows of the new picture.
#pragma once

#include "fx/engine/effect_pieces.h"
#include "gfx/bitmap/bitmap.h"

// Columns at .. at + thick - 1 over the whole height when acrossWidth, else the same rows over
// the whole width.
inline void DrawEffectBand(EffectRequest *request, bool acrossWidth, int at, int thick)
{
    if (acrossWidth)
        DrawEffectPiece(request, at, 0, thick, request->height);
    else
        DrawEffectPiece(request, 0, at, request->width, thick);
}

// Pieces of one band of rows gathered and drawn together (DrawEffectColumns): when the
// store is full and at Draw.
class EffectColumns
{
  public:
    EffectColumns(EffectRequest *request, int sy, int height) : request_(request), sy_(sy), height_(height) {}
    void Add(int x, int width)
    {
        if (count_ == kMost) Draw();
        spans_[count_++] = {x, width};
    }
    void Draw()
    {
        DrawEffectColumns(request_, spans_, count_, sy_, height_);
        count_ = 0;
    }

  private:
    static constexpr int kMost = 256;
    EffectRequest *request_;
    int sy_, height_, count_ = 0;
    BitMapSpan spans_[kMost];
};
