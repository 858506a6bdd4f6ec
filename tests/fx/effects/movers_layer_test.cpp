// Whole-picture movers on a layer that emulates a picture ("bgpicemu"), through the engine:
// the last frame of every id is the emulated picture with its layers, also when the
// picture changed part-way (the renderers draw it again), and a jump to the last step
// draws the same.
#include "fx/engine/transition_fixture.h"

#include "common/memory.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"

#include <gtest/gtest.h>

#include <string>

namespace fxtest
{
namespace
{

constexpr int kLayerWidth = 24, kLayerHeight = 16;

// Masks off the top byte, so two bitmaps that differ only in alpha compare equal. A failed read
// gives an empty vector. The buffer read belongs to this function and is released with MemFree.
std::vector<uint32_t> Rgb(BitMap *bitmap, int width, int height)
{
    std::vector<uint32_t> out;
    uint32_t *argb = ReadBitMapRectARGB(bitmap, 0, 0, width, height, 0);
    if (!argb) return out;
    for (int i = 0; i < width * height; i++)
        out.push_back(argb[i] & 0xFFFFFFu);
    MemFree(argb);
    return out;
}

class EmulatedMoverTest : public FxEngineTest
{
  protected:
    void SetUp() override
    {
        FxEngineTest::SetUp();
        display->layersOn = 1;
    }

    // A patterned layer of its own at (30, 20), and a picture of its size to emulate: the
    // layer's index.
    int Scene(BGPicRecord **emulated, int number)
    {
        // Clears what the round before left on the main picture, so that the count returned below
        // is the index of the layer added here.
        FreeAllLayers(state, bgpic, 1, 0);
        BitMap *own = NewBitMap(kLayerWidth, kLayerHeight, 0, nullptr);
        dbtest::Pattern(own, kLayerWidth, kLayerHeight, 9);
        EXPECT_EQ(AddImageLayer(state, OBJ_BRUSH, nullptr, 0, 0, 30, 20, kLayerWidth, kLayerHeight, nullptr,
                                nullptr, own, nullptr, nullptr, -1, 0, nullptr),
                  0);
        *emulated = MakePicture(number, 0, kLayerWidth, kLayerHeight);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        return CountLayers(bgpic);
    }

    // A green patch on the emulated picture, as a layer of it.
    void ChangeEmulated(BGPicRecord *emulated)
    {
        BitMap *patch = NewBitMap(8, 6, 0, nullptr);
        FillBitMapRect(patch, 0, 0, 8, 6, 0xFF00FF00u);
        // AddImageLayer is given no picture, so the display is pointed at the emulated one for the
        // call and put back afterwards. Without the swap the patch would not become a layer of the
        // emulated picture.
        display->bgpic = emulated;
        EXPECT_EQ(AddImageLayer(state, OBJ_BRUSH, nullptr, 0, 0, 5, 4, 8, 6, nullptr, nullptr, patch, nullptr,
                                nullptr, -1, 0, nullptr),
                  0);
        display->bgpic = bgpic;
        emulated->layersChanged = 1;
    }

    // Draws the picture and its layers as they are at the time of the call into a fresh bitmap, so
    // a call after ChangeEmulated includes the patch.
    std::vector<uint32_t> EmulatedLook(BGPicRecord *emulated)
    {
        BitMap *reference = NewBitMap(kLayerWidth, kLayerHeight, 0, nullptr);
        EXPECT_EQ(Redraw(state, display, emulated, reference, 0, 0, kLayerWidth, kLayerHeight, 0, 0), 0);
        std::vector<uint32_t> out = Rgb(reference, kLayerWidth, kLayerHeight);
        DisposeBitMap(reference);
        return out;
    }
};

TEST_F(EmulatedMoverTest, TheLastFrameIsTheEmulatedPictureAsItIsThen)
{
    std::vector<int> ids;
    for (int id = 74; id <= 81; id++)
        ids.push_back(id);
    for (int id : {101, 102, 103, 104, 111, 112})
        ids.push_back(id);
    for (int id = 118; id <= 131; id++)
        ids.push_back(id);
    // Each round takes a picture number of its own: 28 ids, each stepped and jumped, use 60 to
    // 115.
    int number = 60;
    for (int id : ids)
        for (bool jump : {false, true}) {
            SCOPED_TRACE("id " + std::to_string(id) + (jump ? ", a jump to the end" : ", step by step"));
            BGPicRecord *emulated = nullptr;
            const int index = Scene(&emulated, number++);
            EffectRequest request = Request(EFFECT_KIND_LAYER, index, id, 3);
            request.async = 1;
            request.bgpicEmu = 1;
            request.emuBGPic = emulated;
            // Empties the stack so that the one result of the effect call sits at index 1, where
            // it is read below.
            lua_settop(state, 0);
            ASSERT_EQ(RunTransitionEffect(&request), 1);
            auto *record = static_cast<AsyncDraw *>(VmToUserdata(state, 1));
            ASSERT_NE(record, nullptr);
            // The effect, layer mode, count and layer are checked on the request the running draw
            // carries, not on the local one filled in above.
            auto *running = static_cast<EffectRequest *>(record->userData);
            EXPECT_EQ(running->effect, id) << "not replaced by an object effect";
            EXPECT_EQ(running->layerMode, 1);
            // One frame runs before the change, so the patch arrives when the effect is already
            // under way.
            ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
            ChangeEmulated(emulated);
            if (jump) {
                // The target step travels by value in the pointer argument; count is the last
                // step.
                ASSERT_EQ(record->query(ADQ_JUMP, reinterpret_cast<void *>(intptr_t{running->count}),
                                        record->userData),
                          0);
            } else {
                // The guard stops an effect that never finishes after 1000 frames, and the check
                // on done then fails instead of the test hanging.
                for (int guard = 0; !record->done && guard < 1000; guard++)
                    ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
                EXPECT_TRUE(record->done);
            }
            vxLayer *layer = running->layer;
            ASSERT_NE(layer, nullptr);
            ASSERT_NE(layer->display->drawnBitMap, nullptr);
            // The reference is drawn only now, with the patch on columns 5 to 12 and rows 4 to 9,
            // so a renderer still using the picture from before the change fails here.
            EXPECT_EQ(Rgb(layer->display->drawnBitMap, kLayerWidth, kLayerHeight), EmulatedLook(emulated));
            ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
            // Scene clears only the main picture's layers, so the patch on the emulated one is
            // freed here.
            FreeAllLayers(state, emulated, 1, 0);
        }
}

} // namespace
} // namespace fxtest
