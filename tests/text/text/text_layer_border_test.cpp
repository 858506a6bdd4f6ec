// Text layers with an edge: the layer engine draws the border the text renderer grows from the
// layer's own text shape, around the text, in the border colour.
#include "objects/layer/layer_fixture.h"

#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/gfx_test_support.h"
#include "text/font/font_engine.h"
#include "text/text/text_layout.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

class TextLayerBorderTest : public layertest::LayerTest
{
  protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        ASSERT_EQ(StartFontEngine(), 0);
    }
    void TearDown() override
    {
        LayerTest::TearDown();
        FreeFontEngine();
    }
};

TEST_F(TextLayerBorderTest, TextOutWithAnEdgeShowsTheGrownShapeAroundIt)
{
    const int size = 2, x0 = 30, y0 = 20;
    TextRecord record{};
    record.style = {TEXTSTYLE_EDGE, 0xFFFF00, 0, 0x00FF00, 4, 3, size, BuiltinFont()};
    record.text = const_cast<char *>("Hi");
    record.alignment = TEXTALIGN_LEFT;
    record.head.x = x0, record.head.y = y0;
    ASSERT_EQ(RenderText(state, nullptr, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0, nullptr), 0);
    // The layout's tables stay with the caller's record.
    MemFree(record.lineBreaks);
    MemFree(record.tabTable);
    EXPECT_EQ(FirstDifference(), "");

    // The glyphs as the font draws them at the text's place.
    BitMap *glyphs = NewMask(nullptr, kWidth, kHeight, 1, nullptr, 0);
    ASSERT_TRUE(glyphs);
    DrawFontText(BuiltinFont(), glyphs, nullptr, x0, y0, "Hi", 2, 0, 0, nullptr, FONT_MASK_MODE);
    const std::vector<uint32_t> shown = Shown();
    int ink = 0, edge = 0;
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            bool near = false;
            for (int j = -size; j <= size; j++)
                for (int i = -size; i <= size; i++)
                    if (x + i >= 0 && y + j >= 0 && x + i < kWidth && y + j < kHeight &&
                        Bit(glyphs, x + i, y + j))
                        near = true;
            const uint32_t want = Bit(glyphs, x, y) ? 0xFFFF00 : near ? 0x00FF00 : 0x336699;
            ASSERT_EQ(shown[size_t(y) * kWidth + x] & 0xFFFFFF, want) << x << "," << y;
            if (want == 0xFFFF00) ink++;
            if (want == 0x00FF00) edge++;
        }
    }
    DisposeMask(glyphs);
    EXPECT_GT(ink, 10);
    EXPECT_GT(edge, ink);
}

} // namespace
