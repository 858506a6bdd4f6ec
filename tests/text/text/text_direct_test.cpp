// Print and TextOut on a display without layers: plain text goes straight into the display's
// background and to the window, the cursor follows the lines, and anything the direct path
// cannot draw leaves it alone.
#include "objects/layer/layer_fixture.h"

#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "text/font/font_engine.h"
#include "text/text/text_layout.h"
#include "text/text/text_render.h"

#include <gtest/gtest.h>

namespace
{

class TextDirectTest : public layertest::LayerTest
{
  protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        ASSERT_EQ(StartFontEngine(), 0);
        display->layersOn = 0;
        display->leftMargin = 0;
        display->rightMargin = kWidth - 1;
        *GetTextState() = {TEXTSTYLE_NORMAL, 0xFFFF00, 0, 0x0093DD, 4, 3, 2, BuiltinFont()};
    }
    void TearDown() override
    {
        FreeFontEngine();
        LayerTest::TearDown();
    }

    // The picture's colour with the lines drawn by the font at the given places.
    std::vector<uint32_t> Expected(const std::vector<std::pair<int, int>> &at,
                                   const std::vector<const char *> &lines)
    {
        BitMap *target = NewBitMap(kWidth, kHeight, 0, nullptr);
        FillBitMapRect(target, 0, 0, kWidth, kHeight, 0xFF336699u);
        const FontClip clip{0, 0, kWidth, kHeight};
        for (size_t i = 0; i < lines.size(); i++)
            DrawFontText(BuiltinFont(), target, nullptr, at[i].first, at[i].second, lines[i],
                         int(std::strlen(lines[i])), 0, 0, &clip, 0xFFFF00);
        std::vector<uint32_t> out = layertest::Pixels(target, kWidth, kHeight);
        DisposeBitMap(target);
        return out;
    }
    std::vector<uint32_t> Background()
    {
        return layertest::Pixels(display->backgroundBitMap, kWidth, kHeight);
    }
};

TEST_F(TextDirectTest, PrintDrawsAtTheCursorAndMovesIt)
{
    display->textX = 16, display->textY = 4;
    ASSERT_EQ(PrintText(state, "ab\ncd", 0, 0), 0);
    EXPECT_EQ(Background(), Expected({{16, 4}, {0, 12}}, {"ab", "cd"}));
    EXPECT_EQ(Shown(), Background());
    EXPECT_EQ(display->textX, 16);
    EXPECT_EQ(display->textY, 12);
    // A line feed at the end leaves the cursor at the left margin of the next line.
    ASSERT_EQ(PrintText(state, "e\n", 0, 0), 0);
    EXPECT_EQ(display->textX, 0);
    EXPECT_EQ(display->textY, 20);
}

TEST_F(TextDirectTest, TextOutDrawsAtItsPosition)
{
    TextRecord record{};
    record.style = *GetTextState();
    record.text = const_cast<char *>("xy\nz");
    record.alignment = TEXTALIGN_LEFT;
    record.head.x = 30, record.head.y = 20;
    ASSERT_EQ(RenderText(state, nullptr, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(Background(), Expected({{30, 20}, {30, 28}}, {"xy", "z"}));
    EXPECT_EQ(Shown(), Background());
}

TEST_F(TextDirectTest, TextTheDirectPathCannotDrawIsLeftToTheGeneralPath)
{
    const struct {
        const char *name;
        const char *text;
        int style;
        uint32_t colour;
        int alignment;
        int wrap;
    } cases[] = {
        {"tag", "a[b]b", TEXTSTYLE_NORMAL, 0xFFFF00, TEXTALIGN_LEFT, 0},
        {"tab", "a\tb", TEXTSTYLE_NORMAL, 0xFFFF00, TEXTALIGN_LEFT, 0},
        {"bold", "ab", TEXTSTYLE_BOLD, 0xFFFF00, TEXTALIGN_LEFT, 0},
        {"transparent colour", "ab", TEXTSTYLE_NORMAL, 0x80FFFF00, TEXTALIGN_LEFT, 0},
        {"centred", "ab", TEXTSTYLE_NORMAL, 0xFFFF00, TEXTALIGN_CENTER, 0},
        {"wrapped", "aaa bbb", TEXTSTYLE_NORMAL, 0xFFFF00, TEXTALIGN_LEFT, 40},
        {"empty", "", TEXTSTYLE_NORMAL, 0xFFFF00, TEXTALIGN_LEFT, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TextRecord record{};
        record.style = *GetTextState();
        record.style.style = c.style;
        record.style.colour = c.colour;
        record.text = const_cast<char *>(c.text);
        record.alignment = c.alignment;
        record.wrap = c.wrap;
        record.head.x = 4, record.head.y = 4;
        EXPECT_EQ(DrawTextDirect(display, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0), -1);
    }
    // A line that fits its wrap width is drawn.
    TextRecord record{};
    record.style = *GetTextState();
    record.text = const_cast<char *>("aaa bbb");
    record.alignment = TEXTALIGN_LEFT;
    record.wrap = 56;
    EXPECT_EQ(DrawTextDirect(display, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0), 0);
    // Position constants and displays with layers take the general path.
    record.head.x = -100000;
    EXPECT_EQ(DrawTextDirect(display, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0), -1);
    record.head.x = 0;
    display->layersOn = 1;
    EXPECT_EQ(DrawTextDirect(display, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0), -1);
    display->layersOn = 0;
}

} // namespace
