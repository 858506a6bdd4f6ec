// Text drawn into a selected output: a brush's colours and a brush's mask receive the text
// through the general path (the selection made ready first).
#include "objects/output/output_fixture.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/safeblt.h"
#include "text/font/font_engine.h"
#include "text/text/text_layout.h"

#include <cstring>

namespace outputtest
{
namespace
{

class TextOutputTest : public OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        ASSERT_EQ(StartFontEngine(), 0);
        display->layersOn = 0;
        CurrentBlitDrawState = BlitDrawState{MASKVISIBLE, -1, 0};
    }
    void TearDown() override
    {
        OutputTest::TearDown();
        FreeFontEngine();
    }

    ErrorCode TextOut(const char *text, int x, int y)
    {
        TextRecord record{};
        record.style = {TEXTSTYLE_NORMAL, 0xFFFF00, 0, 0x0093DD, 4, 3, 2, BuiltinFont()};
        record.text = const_cast<char *>(text);
        record.alignment = TEXTALIGN_LEFT;
        record.head.x = x, record.head.y = y;
        const ErrorCode code =
            RenderText(state, nullptr, &record, TEXTKIND_TEXTOUT, 0, nullptr, nullptr, 0, nullptr);
        MemFree(record.lineBreaks);
        MemFree(record.tabTable);
        return code;
    }

    // Where the built-in font sets its pixels for the text at x, y in a plane of the size.
    std::vector<bool> Glyphs(const char *text, int x, int y, int width, int height)
    {
        BitMap *friendBitMap = NewBitMap(width, height, 0, nullptr);
        BitMap *mask = NewMask(friendBitMap, width, height, 1, nullptr, 0);
        const FontClip clip{0, 0, width, height};
        DrawFontText(BuiltinFont(), mask, nullptr, x, y, text, int(std::strlen(text)), 0, 0, &clip,
                     FONT_MASK_MODE);
        std::vector<bool> out;
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++)
                out.push_back(ReadBitMapPixel(mask, i, j, 1) != 0);
        DisposeMask(mask);
        DisposeBitMap(friendBitMap);
        return out;
    }
};

TEST_F(TextOutputTest, TextGoesIntoTheSelectedBrush)
{
    Image black{32, 16, std::vector<uint32_t>(32 * 16, 0xFF000000u)};
    MakeBrush(1, black, OPAQUE);
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    ASSERT_EQ(TextOut("ab", 4, 5), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    const Image got = BrushColours(1);
    const std::vector<bool> glyphs = Glyphs("ab", 4, 5, 32, 16);
    int set = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) {
            const bool ink = glyphs[size_t(y) * 32 + x];
            set += ink;
            EXPECT_EQ(got.At(x, y), ink ? 0xFFFFFF00u : 0xFF000000u) << x << "," << y;
        }
    EXPECT_GT(set, 10);
}

TEST_F(TextOutputTest, TextSetsTheSelectedMask)
{
    Image black{32, 16, std::vector<uint32_t>(32 * 16, 0x00000000u)};
    MakeBrush(1, black, MASK);
    ASSERT_EQ(Call("SelectMask", {1}), 0);
    ASSERT_EQ(TextOut("xy", 3, 2), 0);
    ASSERT_EQ(Call("EndSelect"), 0);
    const std::vector<int> mask = BrushCoverage(1, true);
    const std::vector<bool> glyphs = Glyphs("xy", 3, 2, 32, 16);
    ASSERT_EQ(mask.size(), glyphs.size());
    for (size_t i = 0; i < mask.size(); i++)
        EXPECT_EQ(mask[i], glyphs[i] ? 255 : 0) << i % 32 << "," << i / 32;
}

} // namespace
} // namespace outputtest
