// Effects on a layer through the engine: a scene of brush 1 as the top layer over a patterned
// one, with a mask or an alpha channel and decorations when asked, and its effects started
// asynchronously.
#pragma once

#include "fx/engine/transition_fixture.h"

#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"

namespace fxtest
{

using outputtest::OutputTest;

// One bit (0 or 1) per pixel of a mask, or 8-bit values of an alpha channel.
inline std::vector<int> PlaneValues(BitMap *plane, bool mask, int width, int height)
{
    std::vector<int> out;
    if (!plane) return out;
    const auto *data = reinterpret_cast<const uint8_t *>(
        QueryBitMapAttr(plane, mask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
    const auto bpr = static_cast<int64_t>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            out.push_back(mask ? data[y * bpr + (x >> 3)] >> (7 - (x & 7)) & 1 : data[y * bpr + x]);
    return out;
}

class LayerSceneTest : public FxEngineTest
{
  protected:
    void SetUp() override
    {
        FxEngineTest::SetUp();
        display->layersOn = 1;
    }

    // A scene of one patterned layer under brush 1's layer, which is returned (hidden when
    // asked) with the decorations asked for.
    vxLayer *Scene(OutputTest::Planes planes, bool shadow, bool border, bool hidden, int width = 24,
                   int height = 16)
    {
        FreeAllLayers(state, bgpic, 1, 0);
        FreeBrushIfUnused(state, ObjectId{1, nullptr}, 0);
        AddImage(6, 5, 50, 40, 7);
        Image image = PatternImage(width, height, 3);
        // Holes for a mask, a ramp of levels for an alpha channel.
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                uint32_t &p = image.argb[size_t(y) * width + x];
                if (planes == OutputTest::MASK && (x + 2 * y) % 5 == 0) p &= 0x00FFFFFFu;
                if (planes == OutputTest::ALPHA)
                    p = (p & 0xFFFFFFu) | uint32_t((x * 37 + y * 11) & 0xFF) << 24;
            }
        MakeBrush(1, image, planes);
        const ObjectId id{1, nullptr};
        vxLayer *layer = nullptr;
        EXPECT_EQ(AddImageLayer(state, OBJ_BRUSH, &id, 0, 0, 30, 20, width, height, nullptr, nullptr, nullptr,
                                nullptr, nullptr, -1, 0, &layer),
                  0);
        if (!layer) return nullptr;
        if (shadow) layer->shadow.on = 1, layer->shadow.size = 3, layer->shadow.direction = 3;
        if (border) layer->border.on = 1, layer->border.size = 2;
        layer->hidden = hidden;
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        return layer;
    }

    std::vector<uint32_t> Composed(vxLayer *layer, int hidden)
    {
        const int was = layer->hidden;
        layer->hidden = hidden;
        std::vector<uint32_t> out = FullRedraw();
        layer->hidden = was;
        return out;
    }

    // Starts an asynchronous effect on the top layer: its draw object.
    AsyncDraw *StartAsync(int kind, int effect, int speed, int reverse = 0, int noBorderFade = 0,
                          int parameter = EFFECT_RANDOM_PARAMETER)
    {
        EffectRequest request = Request(kind, CountLayers(bgpic), effect, speed);
        request.parameter = parameter;
        request.async = 1;
        request.reverse = reverse;
        request.noBorderFade = noBorderFade;
        lua_settop(state, 0);
        EXPECT_EQ(RunTransitionEffect(&request), 1);
        return lua_gettop(state) == 1 ? static_cast<AsyncDraw *>(VmToUserdata(state, 1)) : nullptr;
    }
    static EffectRequest *Of(AsyncDraw *record) { return static_cast<EffectRequest *>(record->userData); }
};

} // namespace fxtest
