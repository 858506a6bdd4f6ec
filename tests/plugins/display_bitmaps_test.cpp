// Bitmaps in the display adapter's memory: the request and tag list handed to the adapter,
// ARGB pixels with their transparency made into alpha, the software fallback, and the
// hardware features the adapter grants.
#include "../display/adapter/adapter_fixture.h"

#include "common/error_codes.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/transform/matrix.h"

#include <cstring>
#include <map>

namespace
{

using adaptertest::AdapterTest;

std::map<uintptr_t, uintptr_t> TagsOf(const TestAdapterCall &call, std::vector<uintptr_t> *order = nullptr)
{
    std::map<uintptr_t, uintptr_t> tags;
    for (const vxTagItem &t : call.tags) {
        if (!t.tag) break;
        tags[t.tag] = t.value;
        if (order) order->push_back(t.tag);
    }
    return tags;
}

TEST_F(AdapterTest, HardwareFeaturesFollowTheAdaptersFlagsAndFeatureWord)
{
    EXPECT_EQ(AdapterHardwareFeatures(0xFFFFFFFF), 0u) << "no adapter";
    PluginInfo *info = InstallAdapter(0x10 | 0x2, {{3, 0x3F}});
    EXPECT_EQ(AdapterHardwareFeatures(0xFFFFFFFF), 0x8u | 0x20 | 0x4 | 0x10 | 0x40 | 0x80 | 0x200 | 0x400);
    struct Case {
        uint32_t flags, features, requested, granted;
    } cases[] = {
        {0x10, 0, 0x8 | 0x20, 0x8}, {0x2, 0, 0x8 | 0x20, 0x20}, {0, 0x1, 0x4 | 0x10, 0x4},
        {0, 0x2, 0x4 | 0x10, 0x10}, {0, 0x4, 0x40, 0x40},       {0, 0x8, 0x80, 0x80},
        {0, 0x10, 0x200, 0x200},    {0, 0x20, 0x400, 0x400},    {0xFFFF, 0xFFFF, 0x1 | 0x2 | 0x100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        info->displayFlags = c.flags;
        info->displayHardwareFeatures = c.features;
        EXPECT_EQ(AdapterHardwareFeatures(c.requested), c.granted);
    }
}

TEST_F(AdapterTest, VideoBitmapRequestsBecomeTheAdaptersTagList)
{
    InstallAdapter(DISPADAPTER_VIDEOBITMAPS);
    DisplayObject *display = AdapterDisplay(1, 64, 48);
    std::vector<uint32_t> pixels(8, 0xFF336699);
    BitMap *plain = nullptr, *mask = nullptr;
    ASSERT_EQ(
        NewBitMapFromARGB(pixels.data(), 0x336699, 4, 2, 4, nullptr, 0, nullptr, &plain, &mask, nullptr), 0);

    // A plain source without planes: converted, no alpha flag.
    VideoBitMapRequest request{};
    request.source = plain, request.sourceWidth = 4, request.sourceHeight = 2, request.display = display;
    BitMap *video = NewBitMap(4, 2, 8, &request);
    ASSERT_NE(video, nullptr);
    auto calls = Calls(TESTOP_ALLOCVIDEO);
    ASSERT_EQ(calls.size(), 1u);
    std::vector<uintptr_t> order;
    auto tags = TagsOf(calls[0], &order);
    EXPECT_EQ(order, (std::vector<uintptr_t>{6, 1}));
    EXPECT_EQ(tags[6], reinterpret_cast<uintptr_t>(display->windowHandle));
    EXPECT_EQ(calls[0].flags, 0u);
    EXPECT_EQ(calls[0].pixels[0], 0xFF336699u);
    EXPECT_EQ(video->transparency, 0);

    // With its mask the pixels carry alpha; the tags of a scaled copy follow.
    ClearLog();
    request.sourceMask = mask, request.scale = 1, request.smooth = 1;
    BitMap *masked = NewBitMap(8, 4, 8, &request);
    ASSERT_NE(masked, nullptr);
    calls = Calls(TESTOP_ALLOCVIDEO);
    order.clear();
    tags = TagsOf(calls.at(0), &order);
    EXPECT_EQ(order, (std::vector<uintptr_t>{6, 1, 2, 3, 4}));
    EXPECT_EQ(calls[0].flags, 1u);
    EXPECT_EQ(tags[2], 4u);
    EXPECT_EQ(tags[3], 2u);
    EXPECT_EQ(tags[4], 1u);
    EXPECT_EQ(calls[0].values[0], 8);
    EXPECT_EQ(masked->transparency, 1);

    // A transform without values hands the matrix record; a video source its own handle.
    ClearLog();
    TransformMatrix matrix{0, 1, -1, 0};
    VideoBitMapRequest turn{};
    turn.source = video, turn.sourceWidth = 4, turn.sourceHeight = 2, turn.matrix = &matrix,
    turn.transform = 1;
    BitMap *turned = NewBitMap(2, 4, 8, &turn);
    ASSERT_NE(turned, nullptr);
    calls = Calls(TESTOP_ALLOCVIDEO);
    order.clear();
    tags = TagsOf(calls.at(0), &order);
    EXPECT_EQ(order, (std::vector<uintptr_t>{1, 2, 3, 5, 4}));
    EXPECT_EQ(calls[0].flags, 2u);
    EXPECT_EQ(tags[1], reinterpret_cast<uintptr_t>(video->handle));

    DisposeBitMap(turned);
    DisposeBitMap(masked);
    DisposeBitMap(video);
    DisposeMask(mask);
    DisposeBitMap(plain);
}

TEST_F(AdapterTest, ARGBPixelsReachTheAdapterWithTheirTransparencyAsAlpha)
{
    InstallAdapter(DISPADAPTER_VIDEOBITMAPS);
    DisplayObject *display = AdapterDisplay(1, 64, 48);
    // Row length 3: the third word of each row is not part of the picture.
    const uint32_t pixels[6] = {0x80112233, 0xFF445566, 0xDEADBEEF, 0x00445566, 0x12112233, 0xDEADBEEF};
    BitMap *bitmap = nullptr, *alpha = nullptr;
    int fallback = -1;
    ASSERT_EQ(AdapterBitmapFromARGB(pixels, 0x112233, 2, 2, 3, 0, display, &bitmap, &alpha, &fallback), 0);
    EXPECT_EQ(fallback, 0);
    ASSERT_NE(bitmap, nullptr);
    auto calls = Calls(TESTOP_ALLOCVIDEO);
    ASSERT_EQ(calls.size(), 1u);
    // Pixels of the transparent colour are clear whatever their alpha; all others opaque.
    EXPECT_EQ(calls[0].pixels[0], 0x00112233u);
    EXPECT_EQ(calls[0].pixels[1], 0xFF445566u);
    EXPECT_EQ(calls[0].pixels[2], 0xFF445566u);
    EXPECT_EQ(calls[0].pixels[3], 0x00112233u);
    EXPECT_EQ(calls[0].flags & 1, 1u);
    DisposeBitMap(bitmap);

    // Without a transparent colour every pixel is opaque and nothing carries alpha.
    ClearLog();
    ASSERT_EQ(AdapterBitmapFromARGB(pixels, -1, 2, 2, 3, 0, display, &bitmap, nullptr, &fallback), 0);
    calls = Calls(TESTOP_ALLOCVIDEO);
    EXPECT_EQ(calls.at(0).pixels[0], 0xFF112233u);
    EXPECT_EQ(calls[0].pixels[3], 0xFF112233u);
    EXPECT_EQ(calls[0].flags & 1, 0u);
    DisposeBitMap(bitmap);

    // An alpha source lends its bytes and is used up.
    ClearLog();
    alpha = NewAlphaChannel(2, 2, 1, nullptr, 0);
    ASSERT_NE(alpha, nullptr);
    auto *plane = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
    const auto bpr = QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR);
    plane[0] = 0x10, plane[1] = 0x20, plane[bpr] = 0x30, plane[bpr + 1] = 0x40;
    ASSERT_EQ(AdapterBitmapFromARGB(pixels, 0x112233, 2, 2, 3, 0, display, &bitmap, &alpha, &fallback), 0);
    EXPECT_EQ(alpha, nullptr);
    calls = Calls(TESTOP_ALLOCVIDEO);
    EXPECT_EQ(calls.at(0).pixels[0], 0x10112233u);
    EXPECT_EQ(calls[0].pixels[1], 0x20445566u);
    EXPECT_EQ(calls[0].pixels[2], 0x30445566u);
    EXPECT_EQ(calls[0].pixels[3], 0x40112233u);
    DisposeBitMap(bitmap);
}

// The alpha out of a bitmap made for a hardware display is only written: what it held on the
// way in is neither read as an alpha source nor disposed of.
TEST_F(AdapterTest, TheAlphaOutIsNeverTakenForAnAlphaSource)
{
    InstallAdapter(DISPADAPTER_VIDEOBITMAPS);
    DisplayObject *display = AdapterDisplay(1, 64, 48);
    const uint32_t pixels[4] = {0x00112233, 0x80445566, 0xFF778899, 0x00AABBCC};
    BitMap *held = NewAlphaChannel(2, 2, 1, nullptr, 0);
    ASSERT_NE(held, nullptr);
    std::memset(reinterpret_cast<uint8_t *>(QueryBitMapAttr(held, BMATTR_ALPHA_DATA)), 0x10,
                2 * QueryBitMapAttr(held, BMATTR_ALPHA_BPR));
    for (BitMap *before : {held, static_cast<BitMap *>(nullptr)}) {
        ClearLog();
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = before;
        ASSERT_EQ(NewBitMapFromARGB(pixels, -1, 2, 2, 2, display, 0, display, &bitmap, &mask, &alpha), 0);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->video, 1);
        EXPECT_EQ(alpha, nullptr);
        EXPECT_EQ(mask, nullptr);
        auto calls = Calls(TESTOP_ALLOCVIDEO);
        ASSERT_EQ(calls.size(), 1u);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(calls[0].pixels[size_t(i)], pixels[i] | 0xFF000000u) << i;
        DisposeBitMap(bitmap);
    }
    DisposeAlphaChannel(held);
}

TEST_F(AdapterTest, ARefusedVideoBitmapFallsBackOnlyWhenTheAdapterAllowsIt)
{
    PluginInfo *info = InstallAdapter(DISPADAPTER_VIDEOBITMAPS);
    DisplayObject *display = AdapterDisplay(1, 64, 48);
    log_->allocVideoFails = 1;
    const uint32_t pixels[4] = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
    BitMap *bitmap = nullptr;
    int fallback = -1;
    EXPECT_EQ(AdapterBitmapFromARGB(pixels, -1, 2, 2, 2, 0, display, &bitmap, nullptr, &fallback),
              ERR_BITMAP);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(fallback, 0);
    info->displayFlags |= DISPADAPTER_SOFTWARE_OK;
    EXPECT_EQ(AdapterBitmapFromARGB(pixels, -1, 2, 2, 2, 0, display, &bitmap, nullptr, &fallback), 0);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(fallback, 1);
    // The bitmap layer then goes on with a software bitmap.
    ASSERT_EQ(NewBitMapFromARGB(pixels, -1, 2, 2, 2, display, 0, display, &bitmap, nullptr, nullptr), 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->video, 0);
    DisposeBitMap(bitmap);
}

} // namespace
