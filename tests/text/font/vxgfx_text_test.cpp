// vxgfx's text operation writes the engine's run as PBM or PGM and prints its measure.
#include "text/font/font_test_support.h"

#include <fstream>
#include <sstream>

namespace
{

using namespace fonttest;

using VxgfxTextTest = FontEngineTest;

// Each row runs the tool's command line and then measures the same text in this process, so the
// printout and the image header are compared with the engine's own answer instead of fixed
// numbers. The row with style 16 expects gray output (P5), the other two one-bit output (P4).
TEST_F(VxgfxTextTest, WritesTheRunAndItsExtent)
{
    vxtest::TempFolder folder;
    const std::string vxgfx = std::string(VX_BINARY_DIR) + "/bin/vxgfx";
    const struct {
        const char *font;
        int size, style, engine;
        const char *file;
        const char *magic;
    } rows[] = {
        {":::default_sans", 24, 16, 4, "run.pgm", "P5"},
        {":::default_serif", 17, 2, 4, "run.pbm", "P4"},
        {"topaz", 8, 0, 0, "topaz.pbm", "P4"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        const std::string out = folder / row.file;
        std::istringstream printed(Capture(vxgfx + " text '" + row.font + "' " + std::to_string(row.size) +
                                           " " + std::to_string(row.style) + " 'Hej, World' " + out + " " +
                                           std::to_string(row.engine)));
        std::string word;
        TextExtentInfo told{};
        // Labels and numbers alternate in the printout. Each label must be a single word and is
        // dropped, and a short printout leaves zeros in the remaining fields.
        printed >> word >> told.width >> word >> told.height >> word >> told.minX >> word >> told.minY >>
            word >> told.maxX >> word >> told.maxY;
        FontRecord *font = nullptr;
        ASSERT_EQ(OpenFontCached(row.font, row.size, row.engine, 1, 0, 0, &font), 0);
        TextExtentInfo extent{};
        ASSERT_EQ(FontTextExtent(font, "Hej, World", 10, row.style, FONTENC_UTF8, &extent), 0);
        EXPECT_EQ(told.width, extent.width);
        EXPECT_EQ(told.minY, extent.minY);
        EXPECT_EQ(told.maxX, extent.maxX);
        std::ifstream in(out, std::ios::binary);
        std::string magic;
        int width = 0, height = 0;
        in >> magic >> width >> height;
        EXPECT_EQ(magic, row.magic);
        EXPECT_GE(width, extent.width);
        // maxY counts down from the baseline and is inclusive, hence the + 1: baseline 16 and maxY
        // 5 need 22 rows, even if the font height is 20.
        EXPECT_EQ(height, std::max(font->height, font->baseline + extent.maxY + 1));
    }
}

} // namespace
