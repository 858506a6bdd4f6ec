// Text drawn into a selected output: a brush's colours and a brush's mask receive the text
// through the general path (the selection made ready first).
#include "objects/output/output_fixture.h"

#include "common/memory.h"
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

// Runs with layers off, so that text lands in the planes of the selected brush, and checks each
// pixel against glyphs that the font engine draws straight into a mask.
class TextOutputTest : public OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        ASSERT_EQ(StartFontEngine(), 0);
        display->layersOn = 0;
        // This state is global, so it is set anew for each test; a drawing mode left over from
        // elsewhere would change the pixels.
        CurrentBlitDrawState = BlitDrawState{MASKVISIBLE, -1, 0};
    }
    void TearDown() override
    {
        OutputTest::TearDown();
        FreeFontEngine();
    }

    // The record lives only for this call. Rendering may hang a line break table and a tab table
    // on it, so both are freed before the code is returned, after an error too.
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
        // Stored row by row, so the pixel at x, y is element y * width + x: in a plane 32 wide,
        // the pixel 4, 5 is element 164.
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++)
                out.push_back(ReadBitMapPixel(mask, i, j, 1) != 0);
        DisposeMask(mask);
        DisposeBitMap(friendBitMap);
        return out;
    }
};

TEST_F(TextOutputTest, TextGoesIntoTheSelectedPlane)
{
    const struct {
        const char *command;
        Planes planes;
        const char *text;
        int x, y;
    } cases[] = {
        {"SelectBrush", OPAQUE, "ab", 4, 5},
        {"SelectMask", MASK, "xy", 3, 2},
    };
    int id = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        // Each case gets a brush number of its own, so the second does not meet the brush of the
        // first.
        id++;
        // The blank plane already holds the value expected where there is no ink: 0 in a mask,
        // opaque black in the colours.
        Image blank{32, 16, std::vector<uint32_t>(32 * 16, c.planes == MASK ? 0u : 0xFF000000u)};
        MakeBrush(id, blank, c.planes);
        ASSERT_EQ(Call(c.command, {id}), 0);
        ASSERT_EQ(TextOut(c.text, c.x, c.y), 0);
        ASSERT_EQ(Call("EndSelect"), 0);
        const std::vector<bool> glyphs = Glyphs(c.text, c.x, c.y, 32, 16);
        const Image colours = BrushColours(id);
        const std::vector<int> mask = BrushCoverage(id, true);
        int set = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 32; x++) {
                const bool ink = glyphs[size_t(y) * 32 + x];
                set += ink;
                if (c.planes == MASK)
                    EXPECT_EQ(mask[size_t(y) * 32 + x], ink ? 255 : 0) << x << "," << y;
                else
                    EXPECT_EQ(colours.At(x, y), ink ? 0xFFFFFF00u : 0xFF000000u) << x << "," << y;
            }
        // Without ink in the reference, a brush left blank would pass the whole loop above.
        EXPECT_GT(set, 10);
    }
}

} // namespace
} // namespace outputtest
