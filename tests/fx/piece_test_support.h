// Helpers for running effect renderers outside the engine: a request that draws into a test
// bitmap or a layer's working images, a display the blits can borrow, a recorder of the
// pieces drawn, and pixel reads.
#pragma once

#include "common/memory.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_pieces.h"
#include "gfx/blit/blit.h"
#include "gfx/gfx_test_support.h"
#include "gfx/graphics/safeblt.h"
#include "objects/layer/layer_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace fxtest
{

struct Piece {
    int step, x, y, width, height, flags;
    bool operator==(const Piece &) const = default;
};

// Records every piece reported while it lives.
class PieceLog
{
  public:
    PieceLog()
    {
        Current = this;
        EffectPieceObserver = &Record;
    }
    ~PieceLog()
    {
        EffectPieceObserver = nullptr;
        Current = nullptr;
    }
    PieceLog(const PieceLog &) = delete;
    PieceLog &operator=(const PieceLog &) = delete;

    std::vector<Piece> pieces;

    std::vector<Piece> OfStep(int step) const
    {
        std::vector<Piece> out;
        for (const Piece &p : pieces)
            if (p.step == step) out.push_back(p);
        return out;
    }

  private:
    static inline PieceLog *Current = nullptr;
    static void Record(const EffectRequest *request, int x, int y, int width, int height, int flags)
    {
        if (Current) Current->pieces.push_back({request->step, x, y, width, height, flags});
    }
};

// Makes a zeroed display current, so that SafeBlt has one to borrow, for one scope.
class DisplayScope
{
  public:
    DisplayScope()
    {
        display_.outputType = 21;
        CurrentDisplay = &display_;
    }
    ~DisplayScope() { CurrentDisplay = nullptr; }
    DisplayScope(const DisplayScope &) = delete;
    DisplayScope &operator=(const DisplayScope &) = delete;
    DisplayObject *get() { return &display_; }

  private:
    DisplayObject display_{};
};

// A picture whose pixel (x, y) is a colour that no other pixel has.
inline BitMapPtr MakePattern(int width, int height, uint32_t seed = 0x10101)
{
    std::vector<uint32_t> argb(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                0xFF000000u | ((seed + static_cast<uint32_t>(y * width + x) * 2654435761u) & 0xFFFFFFu);
    return MakeBitMap(width, height, argb);
}

inline uint32_t Pixel(BitMap *bitmap, int x, int y)
{
    return ReadBitMapPixel(bitmap, x, y, 0) & 0xFFFFFFu;
}

// The pixels of a rectangle of a bitmap, row by row, without alpha.
inline std::vector<uint32_t> Pixels(BitMap *bitmap, int x, int y, int width, int height)
{
    uint32_t *argb = ReadBitMapRectARGB(bitmap, x, y, width, height, 0);
    if (!argb) return {};
    std::vector<uint32_t> out(argb, argb + static_cast<size_t>(width) * static_cast<size_t>(height));
    MemFree(argb);
    for (uint32_t &pixel : out)
        pixel &= 0xFFFFFFu;
    return out;
}

// A request that draws the new picture into destination at (x, y) outside layer mode.
inline EffectRequest DirectRequest(int effect, BitMap *picture, BitMap *destination, int x = 0, int y = 0,
                                   int speed = EFFECT_NORMALSPEED, int parameter = EFFECT_RANDOM_PARAMETER)
{
    EffectRequest request{};
    request.effect = effect;
    request.newBitMap = picture;
    request.destBitMap = destination;
    request.x = x;
    request.y = y;
    request.width = picture->width;
    request.height = picture->height;
    request.areaWidth = destination->width;
    request.areaHeight = destination->height;
    request.speed = request.givenSpeed = speed;
    request.parameter = parameter;
    request.blitFlags = SAFEBLT_NOSPRITES;
    return request;
}

// A request in layer mode that draws the planes into the working images of the layer's
// content, on a picture shown at areaWidth x areaHeight.
inline EffectRequest LayerModeRequest(VmState *state, vxLayer *layer, const LayerPlanes &planes,
                                      int areaWidth, int areaHeight, int effect, bool hiding, int speed)
{
    const LayerContent *content = layer->display;
    EffectRequest request{};
    request.vm = state;
    request.layer = layer;
    request.layerMode = 1;
    request.effect = effect;
    request.x = content->left;
    request.y = content->top;
    request.width = content->width;
    request.height = content->height;
    request.areaWidth = areaWidth;
    request.areaHeight = areaHeight;
    request.newBitMap = planes.bitmap;
    request.newMask = planes.mask;
    request.newAlpha = planes.alpha;
    request.reverse = hiding;
    request.speed = request.givenSpeed = speed;
    request.parameter = EFFECT_RANDOM_PARAMETER;
    return request;
}

// Sets the renderer up and runs it until it reports done, at most limit steps: the steps run.
inline int RunToEnd(EffectRequest *request, int limit)
{
    EffectEntry entry{};
    EXPECT_TRUE(LookUpEffect(request->effect, &entry));
    request->phase = 0;
    EXPECT_EQ(entry.renderer(request, nullptr), 0);
    request->phase = 1;
    int32_t done = 0;
    int steps = 0;
    while (!done && steps < limit) {
        EXPECT_EQ(entry.renderer(request, &done), 0);
        steps++;
    }
    if (entry.cleanup && request->rendererState) entry.cleanup(request, 1);
    MemFree(request->rendererState);
    request->rendererState = nullptr;
    return steps;
}

} // namespace fxtest
