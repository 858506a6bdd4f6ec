// Hardware brushes on the recording display adapter: the one mapping of hardware features
// from the adapter's words, brushes made as its video bitmaps, found by the plug-in slot and
// drawn by the layers that show them.
#include "../display/adapter/adapter_fixture.h"

#include "common/error_codes.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/registry/object_types.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_services.h"
#include "objects/layer/layer_records.h"
#include "platform/bitmaps.h"

namespace
{

using adaptertest::AdapterTest;

class HardwareBrushTest : public AdapterTest
{
  protected:
    void TearDown() override
    {
        FreeAllBrushes(nullptr);
        AdapterTest::TearDown();
    }
};

TEST_F(HardwareBrushTest, ThePlatformGrantsWhatTheAdaptersWordsSayThroughOneMapping)
{
    // Flags: video bitmaps, bitmaps bound to a display; feature word: hardware brush outputs.
    PluginInfo *info = InstallAdapter(DISPADAPTER_VIDEOBITMAPS | 0x2, {{3, 0x4 | 0x10}});
    const struct {
        uint32_t requested, granted;
    } cases[] = {
        {0x8, 0x8},     // video bitmaps
        {0x20, 0x20},   // bound to a display
        {0x40, 0x40},   // brush outputs
        {0x80, 0},      // mask and alpha outputs
        {0x200, 0x200}, // transformed blits
        {0x4, 0},       // scaled copies
        {0x100, 0},     // hardware double buffering is the adapter's flag 0x40, never a feature
        {0xFFFFFFFF, 0x8 | 0x20 | 0x40 | 0x200},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OsHardwareBitmapFlags(c.requested), c.granted) << std::hex << c.requested;
        EXPECT_EQ(OsHardwareBitmapFlags(c.requested), AdapterHardwareFeatures(c.requested)) << c.requested;
    }
    info->displayFlags = 0x2;
    EXPECT_EQ(OsHardwareBitmapFlags(0xFFFFFFFF), 0u) << "no video bitmaps, nothing granted";
}

TEST_F(HardwareBrushTest, AHardwareBrushIsTheAdaptersBitmapFoundByIdHandleAndLayer)
{
    InstallAdapter(DISPADAPTER_VIDEOBITMAPS | 0x2);
    DisplayObject *display = AdapterDisplay(1, 64, 48);
    ObjectId id{5, nullptr};
    BrushRecord *brush = nullptr;
    ClearLog();
    ASSERT_EQ(NewBrush(&id, 8, 6, 0x336699, 0, 1, 0, 0, 1, 0, display, &brush), 0);
    ASSERT_NE(brush->bitmap, nullptr);
    EXPECT_TRUE(brush->bitmap->video);
    EXPECT_EQ(brush->hardware, 1);
    EXPECT_EQ(brush->display, display);
    EXPECT_EQ(brush->hardwarePlanes, 2);
    const std::vector<TestAdapterCall> allocs = Calls(TESTOP_ALLOCVIDEO);
    ASSERT_EQ(allocs.size(), 1u);
    EXPECT_EQ(allocs[0].values[0], 8);
    EXPECT_EQ(allocs[0].pixels[0], 0xFF336699u);

    BrushRecord *found = nullptr;
    EXPECT_EQ(GetBrush(nullptr, id, &found, 0), ERR_HWBRUSH);
    EXPECT_EQ(GetBrush(nullptr, id, &found, OBJLOOKUP_HARDWARE_OK), 0);

    // The plug-in slot: the adapter's handle by id, and the id by that handle.
    vxObjectId asked{5, nullptr}, back{0, nullptr};
    void *handle = PluginFindHardwareBrush(&asked, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle, GetBitMapHandle(brush->bitmap));
    EXPECT_EQ(PluginFindHardwareBrush(&back, handle), handle);
    EXPECT_EQ(back.id, 5);
    vxObjectId other{6, nullptr};
    EXPECT_EQ(PluginFindHardwareBrush(&other, nullptr), nullptr);

    // A layer that shows the brush draws its video bitmap.
    vxLayer layer{};
    LayerContent content{};
    layer.kind = OBJ_BRUSH;
    layer.source = id;
    LayerPlanes planes{};
    ASSERT_EQ(GetLayerBitMap(nullptr, &layer, &content, 0, 0, -1, &planes), 0);
    EXPECT_EQ(planes.bitmap, brush->bitmap);
    EXPECT_EQ(planes.width, 8);
    EXPECT_EQ(planes.height, 6);
}

} // namespace
