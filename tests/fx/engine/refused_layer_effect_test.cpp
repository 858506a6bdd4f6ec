// A layer effect refused while it is set up, after its layer was taken, leaves the layer as
// it found it: shown or hidden, in the list, and the display as it was.
#include "fx/engine/layer_scene_fixture.h"

#include "gfx/bitmap/bitmap.h"
#include "platform/bitmaps.h"

#include <gtest/gtest.h>

#include <string>

namespace fxtest
{
namespace
{

// New platform pixel stores get a format of no size for one scope, so that no new bitmap
// can be had, as when memory runs out; masks and alpha channels are still made.
class NoNewBitMaps
{
  public:
    NoNewBitMaps() : saved_(OsGetDisplayPixelFormat()) { OsSetDisplayPixelFormat(kNoSuchFormat); }
    ~NoNewBitMaps() { OsSetDisplayPixelFormat(saved_); }
    NoNewBitMaps(const NoNewBitMaps &) = delete;
    NoNewBitMaps &operator=(const NoNewBitMaps &) = delete;

  private:
    static constexpr int kNoSuchFormat = 99;
    int saved_;
};

class RefusedLayerEffectTest : public LayerSceneTest
{
};

} // namespace

TEST_F(RefusedLayerEffectTest, ARefusalLeavesTheLayerAsItWas)
{
    enum : int { HSTRIPES = 0, CLOCKWIPE = 97, STAR = 98, DISSOLVE = 139 };
    struct Case {
        const char *name;
        int kind, effect;
        OutputTest::Planes planes;
        bool shadow, async, hidden;
    };
    // Each refused where the set-up first needs a new bitmap: the working image of layer
    // mode, the old picture or the picture flattened over the scene.
    const Case cases[] = {
        {"shown asynchronously", EFFECT_KIND_LAYER, STAR, OutputTest::OPAQUE, false, true, false},
        {"shown with a shadow", EFFECT_KIND_LAYER, HSTRIPES, OutputTest::MASK, true, false, false},
        {"shown needing the old picture", EFFECT_KIND_LAYER, DISSOLVE, OutputTest::OPAQUE, false, false,
         false},
        {"shown with a flattened mask", EFFECT_KIND_LAYER, HSTRIPES, OutputTest::MASK, false, false, false},
        {"shown with an alpha channel", EFFECT_KIND_LAYER, CLOCKWIPE, OutputTest::ALPHA, false, false, false},
        {"shown while hidden", EFFECT_KIND_LAYER, STAR, OutputTest::OPAQUE, false, true, true},
        {"hidden asynchronously", EFFECT_KIND_HIDELAYER, STAR, OutputTest::MASK, false, true, false},
        {"hidden with a shadow", EFFECT_KIND_HIDELAYER, DISSOLVE, OutputTest::OPAQUE, true, false, false},
        {"removed asynchronously", EFFECT_KIND_REMOVELAYER, CLOCKWIPE, OutputTest::ALPHA, false, true, false},
        {"removed", EFFECT_KIND_REMOVELAYER, DISSOLVE, OutputTest::OPAQUE, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vxLayer *layer = Scene(c.planes, c.shadow, false, c.hidden);
        ASSERT_NE(layer, nullptr);
        const int layers = CountLayers(bgpic);
        const std::vector<uint32_t> before = Shown();
        EffectRequest request = Request(c.kind, layers, c.effect, EFFECT_NORMALSPEED);
        request.async = c.async;
        request.reverse = c.kind != EFFECT_KIND_LAYER;
        {
            NoNewBitMaps none;
            BitMap *probe = NewBitMap(4, 4, 0, nullptr);
            EXPECT_EQ(probe, nullptr) << "a new bitmap was still made";
            DisposeBitMap(probe);
            EXPECT_EQ(Run(request), ERR_BITMAP);
        }
        EXPECT_EQ(AsyncDrawList, nullptr);
        ASSERT_EQ(CountLayers(bgpic), layers);
        EXPECT_EQ(GetLayerByIndex(bgpic, layers), layer);
        EXPECT_EQ(layer->hidden, c.hidden ? 1 : 0);
        EXPECT_EQ(layer->deferred, 0);
        EXPECT_EQ(Shown(), before);
        EXPECT_EQ(FirstDifference(), "");
    }
}

} // namespace fxtest
