// The block and band effects hiding a layer: every block clears the layer's working mask
// and alpha, so that after the last step the layer image is fully transparent and the
// display shows the scene without it.
#include "fx/effects/renderers.h"

#include "../piece_test_support.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr int kBlockEffects[] = {82, 83, 105, 106, 107, 108, 109, 110};

// One bit per pixel of a mask, or the 8-bit values of an alpha channel.
std::vector<int> PlaneValues(BitMap *plane, bool mask, int width, int height)
{
    const auto *data = reinterpret_cast<const uint8_t *>(
        QueryBitMapAttr(plane, mask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
    const auto bpr = static_cast<int64_t>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
    std::vector<int> out;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            out.push_back(mask ? data[y * bpr + (x >> 3)] >> (7 - (x & 7)) & 1 : data[y * bpr + x]);
    return out;
}

class BlockHidingTest : public layertest::LayerTest
{
};

} // namespace

TEST_F(BlockHidingTest, HidingLeavesTheLayerImageFullyTransparent)
{
    for (const int effect : kBlockEffects) {
        // A masked working image plain, an alpha one under a border (shown whole every step).
        for (const bool border : {false, true}) {
            const std::string name =
                std::to_string(effect) + (border ? " with alpha and a border" : " with a mask");
            FreeAllLayers(state, bgpic, 1, 0);
            vxLayer *layer = AddImage(10, 8, 41, 29, 7);
            ASSERT_NE(layer, nullptr);
            layer->border.on = border;
            layer->border.size = 2;
            RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
            layer->hidden = 1;
            FreeLayerShadowCache(layer);
            const std::vector<uint32_t> without = FullRedraw();
            layer->hidden = 0;
            FreeLayerShadowCache(layer);

            // The working images start as the whole layer, opaque.
            LayerContent *content = layer->display;
            LayerPlanes planes{};
            ASSERT_EQ(GetLayerBitMap(state, layer, content, 0, 0, -1, &planes), 0);
            const int w = content->width, h = content->height;
            content->drawnBitMap = NewBitMap(w, h, 0, nullptr);
            CopyBitMapRect(planes.bitmap, 0, 0, content->drawnBitMap, 0, 0, w, h);
            if (border) {
                const std::vector<uint32_t> opaque(static_cast<size_t>(w) * static_cast<size_t>(h),
                                                   0xFF000000u);
                content->drawnAlpha = NewAlphaChannelFromARGB(opaque.data(), w, h, w);
            } else {
                content->drawnMask = NewMask(nullptr, w, h, 1, nullptr, 0);
                FillMaskRect(content->drawnMask, 0, 0, w, h, MASKVISIBLE);
            }
            FreeLayerShadowCache(layer);
            RefreshLayer(state, layer, 0);

            EffectRequest request = fxtest::LayerModeRequest(state, layer, planes, bgpic->displayWidth,
                                                             bgpic->displayHeight, effect, true, 3);
            request.layerHasEffects = border;
            const int steps = fxtest::RunToEnd(&request, 100000);
            EXPECT_EQ(steps, request.count) << name;

            const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
            EXPECT_EQ(border ? PlaneValues(content->drawnAlpha, false, w, h)
                             : PlaneValues(content->drawnMask, true, w, h),
                      std::vector<int>(n, 0))
                << name;
            FreeLayerShadowCache(layer);
            EXPECT_EQ(FullRedraw(), without) << name;
        }
    }
}
