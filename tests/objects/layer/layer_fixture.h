// A current display with layers on, its background buffers made, and image layers built
// from patterned planes; the repaint's result read back from the composition bitmap or
// composed afresh for comparison.
#pragma once

#include "display/double_buffer/double_buffer_support.h"

#include "display/background/display_scaling.h"
#include "display/displays/displays.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "platform/window.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace layertest
{

// All pixels (ARGB with the alpha byte dropped) of a bitmap.
inline std::vector<uint32_t> Pixels(BitMap *bitmap, int width, int height)
{
    std::vector<uint32_t> out(size_t(width) * height, 0xFFFFFFFFu);
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, BMLOCK_READ, &lock)) return out;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            out[size_t(y) * width + x] = ReadLockedPixelRGB(&lock, x, y) & 0xFFFFFF;
    UnlockBitMapPixels(&lock);
    return out;
}

// An alpha plane whose values run over the columns (0 at the left edge, up to 255).
inline BitMap *RampAlpha(int width, int height)
{
    std::vector<uint32_t> argb(size_t(width) * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            argb[size_t(y) * width + x] = uint32_t(x * 255 / (width > 1 ? width - 1 : 1)) << 24;
    return NewAlphaChannelFromARGB(argb.data(), width, height, width);
}

class LayerTest : public dbtest::DoubleBufferTest
{
  protected:
    void SetUp() override
    {
        DoubleBufferTest::SetUp();
        display = MakeDisplay(kWidth, kHeight, layerScale == 1, 0x336699);
        display->layersOn = 1;
        bgpic = display->bgpic;
        if (layerScale == 1) {
            ASSERT_EQ(AllocDisplayBuffers(display, bgpic), 0);
        } else {
            // The window at the size shown; layers keep the picture's coordinates.
            display->layerScale = 1;
            display->width = display->scaledWidth = kWidth * layerScale;
            display->height = display->scaledHeight = kHeight * layerScale;
            ASSERT_EQ(ScaleBGPicToDisplay(state, display, bgpic, 1), 0);
            ASSERT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
        }
        RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
    }
    void TearDown() override
    {
        for (DisplayObject *d : displays_)
            if (d->bgpic) FreeAllLayers(state, d->bgpic, 1, 0);
        DoubleBufferTest::TearDown();
    }

    // An image layer of private planes, patterned by seed, with an alpha ramp when asked.
    vxLayer *AddImage(int x, int y, int width, int height, uint32_t seed, bool alpha = false,
                      LayerTags *tags = nullptr, const TransformTags *transform = nullptr,
                      int kind = OBJ_BRUSH, int position = -1)
    {
        BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
        EXPECT_NE(bitmap, nullptr);
        dbtest::Pattern(bitmap, width, height, seed);
        vxLayer *layer = nullptr;
        EXPECT_EQ(AddImageLayer(state, kind, nullptr, 0, 0, x, y, width, height, transform, tags, bitmap,
                                nullptr, alpha ? RampAlpha(width, height) : nullptr, position, 0, &layer),
                  0);
        return layer;
    }

    // The size of the picture as shown (the window's size).
    int ShownWidth() const { return kWidth * layerScale; }
    int ShownHeight() const { return kHeight * layerScale; }

    // The whole picture composed afresh at the size shown.
    std::vector<uint32_t> FullRedraw()
    {
        const int w = ShownWidth(), h = ShownHeight();
        BitMap *target = NewBitMap(w, h, 0, nullptr);
        EXPECT_EQ(Redraw(state, display, bgpic, target, 0, 0, w, h, 0, 0), 0);
        std::vector<uint32_t> out = Pixels(target, w, h);
        DisposeBitMap(target);
        return out;
    }

    // What the display shows now (its window's back store).
    std::vector<uint32_t> Shown()
    {
        const int w = ShownWidth(), h = ShownHeight();
        std::vector<uint32_t> out(size_t(w) * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                out[size_t(y) * w + x] = StorePixel(display, x, y);
        return out;
    }

    // The first pixel where the display differs from a fresh composition, "" when none.
    std::string FirstDifference()
    {
        const std::vector<uint32_t> shown = Shown(), full = FullRedraw();
        for (size_t i = 0; i < shown.size(); i++)
            if (shown[i] != full[i]) {
                char text[96];
                std::snprintf(text, sizeof text, "at %d,%d shown %06x, composed %06x", int(i % ShownWidth()),
                              int(i / ShownWidth()), shown[i], full[i]);
                return text;
            }
        return "";
    }

    static constexpr int kWidth = 96, kHeight = 64;
    int layerScale = 1; // 2: the window shows the picture at twice its size
    DisplayObject *display = nullptr;
    BGPicRecord *bgpic = nullptr;
};

} // namespace layertest
