// What the layer engine tells the asynchronous draws when a picture's layers are rescaled: a
// layer that a scroll effect drives with an emulated picture is told even without working
// images.
#include "layer_fixture.h"

#include "display/background/display_scaling.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/transform/draw_tags.h"
#include "objects/layer/layer_content.h"

#include <utility>
#include <vector>

namespace layertest
{
namespace
{

// Takes the display scale away from a picture with two rotated layers and checks which of them the
// asynchronous draws hear about. Record is the callback of one registered draw and stores the
// layers it is told of in Told, which the test empties just before the step it measures.
std::vector<std::pair<int, void *>> Told;

intptr_t Record(int message, void *data, void *)
{
    if (message == 1) Told.emplace_back(message, data);
    return 0;
}

// Reports itself done at once and draws nothing; the test needs the draw just for its callback.
ErrorCode NoFrame(void *, int32_t *done)
{
    *done = 1;
    return 0;
}

TEST_F(LayerTest, LosingTheDisplayScaleTellsTheEffectOfAnEmulatingScroll)
{
    display->layerScale = 1;
    display->scaledWidth = kWidth * 2;
    display->scaledHeight = kHeight * 2;
    display->scaleX = display->scaleY = 2.0;
    ASSERT_EQ(ScaleBGPicToDisplay(state, display, bgpic, 1), 0);
    TransformTags rotate{};
    ResetTransformTags(&rotate);
    rotate.rotate = 90;
    ComputeTransformMatrix(&rotate, 16, 8);
    vxLayer *scrolled = AddImage(10, 10, 16, 8, 9, false, nullptr, &rotate);
    vxLayer *plain = AddImage(40, 10, 16, 8, 3, false, nullptr, &rotate);
    ASSERT_NE(scrolled, nullptr);
    ASSERT_NE(plain, nullptr);
    // At scale 2 the display content is a separate record; without that, losing the scale would
    // change nothing.
    ASSERT_NE(scrolled->display, scrolled->transformed);
    scrolled->fxScrollEmulation = 1;
    AsyncDraw *record = nullptr;
    ASSERT_EQ(NewAsyncDraw(ADF_FX, NoFrame, 0, nullptr, nullptr, Record, nullptr, &record), 0);
    Told.clear();

    display->layerScale = 0;
    display->scaleX = display->scaleY = 1.0;
    display->scaledWidth = display->scaledHeight = 0;
    ASSERT_EQ(ResetBGPicScaling(state, display, bgpic, 1), 0);
    // The plain layer went through the same change but has no scroll emulation, so it adds no
    // entry.
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_EQ(Told[0].second, scrolled);
    EXPECT_EQ(scrolled->display, scrolled->transformed);
    EXPECT_EQ(scrolled->display->drawnBitMap, nullptr) << "no working images are made for it";
    FreeAllAsyncDraws(state);
}

} // namespace
} // namespace layertest
