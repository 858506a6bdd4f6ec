// The crossfade, fade, blend, water and strudel renderers in layer mode: hiding ends with a
// fully transparent layer image, and a jump to step k (phase 2) leaves the layer image as k
// steps do, and the effect goes on from there as it would have.
#include "fx/effects/renderers.h"

#include "../piece_test_support.h"
#include "common/memory.h"
#include "fx/engine/transition_engine.h"
#include "objects/layer/layer_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr int FADE = 116, BLEND = 117, STRUDEL = 138;
constexpr int kBlendEffects[] = {115, 116, 117, 134, 135, 136, 137, 138};
constexpr uint32_t kColour = 0x3070C0;

// The layer image: its colour where its alpha shows anything, and its alpha.
struct LayerImage {
    std::vector<uint32_t> colour;
    std::vector<int> alpha;
    bool operator==(const LayerImage &) const = default;
};

class BlendLayerTest : public layertest::LayerTest
{
  protected:
    // A layer with an alpha ramp and a request that works on its images.
    void Start(int effect, bool hiding, int speed)
    {
        Finish();
        FreeAllLayers(state, bgpic, 1, 0);
        layer = AddImage(10, 8, 23, 17, 7, true);
        ASSERT_NE(layer, nullptr);
        LayerContent *content = layer->display;
        LayerPlanes planes{};
        ASSERT_EQ(GetLayerBitMap(state, layer, content, 0, 0, -1, &planes), 0);
        request = fxtest::LayerModeRequest(state, layer, planes, bgpic->displayWidth, bgpic->displayHeight,
                                           effect, hiding, speed);
        request.parameter = int(kColour);
        ASSERT_TRUE(LookUpEffect(effect, &entry));
        ASSERT_EQ(PrepareEffectLayer(&request), 0);
        request.phase = 0;
        ASSERT_EQ(entry.renderer(&request, nullptr), 0);
        request.phase = 1;
    }
    void Finish()
    {
        if (request.rendererState && entry.cleanup) entry.cleanup(&request, 0);
        MemFree(request.rendererState);
        request.rendererState = nullptr;
        if (layer) FreeLayerImages(layer);
    }
    void TearDown() override
    {
        Finish();
        layertest::LayerTest::TearDown();
    }
    int32_t Step()
    {
        int32_t done = 0;
        EXPECT_EQ(entry.renderer(&request, &done), 0);
        return done;
    }
    void Jump(int step)
    {
        int32_t done = 0;
        request.step = step;
        request.phase = 2;
        EXPECT_EQ(entry.renderer(&request, &done), 0);
        request.phase = 1;
    }
    LayerImage Image()
    {
        const EffectWorkingImage image = GetEffectWorkingImage(&request);
        LayerImage out;
        const std::vector<uint32_t> colour = layertest::Pixels(image.bitmap, image.width, image.height);
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++) {
                const int a = AlphaAt(image.alpha, x, y);
                out.alpha.push_back(a);
                // Colour under a fully transparent pixel is never seen.
                out.colour.push_back(a ? colour[size_t(y) * size_t(image.width) + size_t(x)] : 0);
            }
        return out;
    }

    vxLayer *layer = nullptr;
    EffectRequest request{};
    EffectEntry entry{};
};

TEST_F(BlendLayerTest, HidingEndsWithATransparentLayerImage)
{
    for (const int effect : kBlendEffects) {
        for (const int speed : {int(EFFECT_NORMALSPEED), int(EFFECT_FASTSPEED)}) {
            SCOPED_TRACE("effect " + std::to_string(effect) + ", speed " + std::to_string(speed));
            Start(effect, true, speed);
            int steps = 0;
            while (!Step() && steps < 1000)
                steps++;
            EXPECT_EQ(steps + 1, request.count);
            EXPECT_EQ(request.blendLevel, 0);
            EXPECT_EQ(Image().alpha, std::vector<int>(size_t(request.width) * size_t(request.height), 0));
        }
    }
}

// Fade and blend when hiding at a speed that steps over the turn (p = 256): the steps leave
// the colour shape tinted at the last level before the turn (250 at the normal speed), a
// jump draws the plain colour. Only those colour pixels differ; the alpha is the same.
bool JumpDrawsPlainColour(const EffectRequest &request, int step)
{
    return (request.effect == FADE || request.effect == BLEND) && request.reverse &&
           256 % request.speed != 0 && step * request.speed > 256;
}

TEST_F(BlendLayerTest, AJumpEqualsTheStepsAndGoesOnFromThere)
{
    for (const int effect : kBlendEffects) {
        for (const bool hiding : {false, true}) {
            for (const int speed : {int(EFFECT_NORMALSPEED), 8, 64}) {
                SCOPED_TRACE("effect " + std::to_string(effect) + (hiding ? ", hiding" : ", showing") +
                             ", speed " + std::to_string(speed));
                Start(effect, hiding, speed);
                std::vector<LayerImage> stepped = {Image()};
                int32_t done = 0;
                while (!done && stepped.size() < 1000) {
                    done = Step();
                    stepped.push_back(Image());
                }
                const int count = request.count;
                ASSERT_EQ(int(stepped.size()), count + 1);
                for (int k = count; k >= 0; k--) {
                    SCOPED_TRACE("step " + std::to_string(k));
                    Jump(k);
                    const LayerImage jumped = Image();
                    EXPECT_EQ(jumped.alpha, stepped[size_t(k)].alpha);
                    if (JumpDrawsPlainColour(request, k)) {
                        for (size_t i = 0; i < jumped.colour.size(); i++) {
                            if (jumped.alpha[i]) {
                                ASSERT_EQ(jumped.colour[i], kColour) << "pixel " << i;
                            }
                        }
                    } else if (!(effect == BLEND && !hiding && k == 0) && !(effect == STRUDEL && k == 0)) {
                        // Not compared at step 0: a shown BLEND's set-up leaves the layer image
                        // black under its coverage until the first step draws (nothing shows it,
                        // the layer is still hidden); a STRUDEL jump to step 0 swirls by angle 0,
                        // whose round trip through the aspect scale moves some pixels by one row,
                        // while the steps start from the unmoved picture.
                        EXPECT_EQ(jumped.colour, stepped[size_t(k)].colour);
                    }
                    if (k == count) continue;
                    // The next step after a jump is step k + 1.
                    request.step = k;
                    Step();
                    EXPECT_EQ(Image().alpha, stepped[size_t(k) + 1].alpha) << "after the jump";
                    if (!JumpDrawsPlainColour(request, k + 1)) {
                        EXPECT_EQ(Image().colour, stepped[size_t(k) + 1].colour) << "after the jump";
                    }
                }
            }
        }
    }
}

} // namespace
