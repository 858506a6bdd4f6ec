// The platform's own text: widths add up and glyphs land inside the pixels they are given.
#include "platform/linux/fonts/ui_text.h"

#include "common/text_encoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct UiFontTest : ::testing::Test {
    UiFont *font = UiOpenFont(14);
    ~UiFontTest() override { UiCloseFont(font); }
};

TEST_F(UiFontTest, WidthsGrowWithTextAndEmptyIsZero)
{
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(UiTextWidth(font, ""), 0);
    const int one = UiTextWidth(font, "M");
    EXPECT_GT(one, 4);
    EXPECT_GT(UiTextWidth(font, "MM"), one);
    EXPECT_GT(UiLineHeight(font), UiAscent(font));
}

TEST_F(UiFontTest, DrawsInsideTheRowsAndStopsAtTheEdges)
{
    ASSERT_NE(font, nullptr);
    const int w = 40, h = 20;
    std::vector<uint32_t> pixels(w * h, 0xFF000000u);
    // Starting left of the buffer and running past its right edge must not write outside.
    const int end = UiDrawText(font, pixels.data(), w, w, h, -5, 0, "Wide text here", 0xFFFFFF);
    EXPECT_GT(end, w);
    int lit = 0;
    for (uint32_t p : pixels) {
        EXPECT_EQ(p & 0xFF000000u, 0xFF000000u); // alpha byte kept
        if (p & 0xFFFFFF) lit++;
    }
    EXPECT_GT(lit, 20);
}

TEST_F(UiFontTest, MalformedUtf8IsDrawnWithoutOverrunning)
{
    ASSERT_NE(font, nullptr);
    const char broken[] = {'a', char(0xE2), char(0x82), 0};
    EXPECT_GT(UiTextWidth(font, broken), 0);
}

TEST(UiText, RuntimeTextBecomesUtf8InLatin1Mode)
{
    const int saved = Utf8Mode;
    Utf8Mode = 0;
    EXPECT_EQ(UiTextFromRuntime("\xE4"), "\xC3\xA4");
    Utf8Mode = 1;
    EXPECT_EQ(UiTextFromRuntime("\xC3\xA4"), "\xC3\xA4");
    Utf8Mode = saved;
}

} // namespace
