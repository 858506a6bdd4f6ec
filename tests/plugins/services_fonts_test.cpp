// The font file slot of the service table, called as a plug-in calls it.
#include "plugins/plugins.h"
#include "plugins/services.h"
#include "text/font/font_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{

using FindFontFileSlot = const char *(*)(const char *name, int weight, int slant, int plainFilesOnly,
                                         int32_t *offset, int32_t *size, int32_t *isTemporary);

// A null path is the slot's answer for an unknown name. For a known one it gives the full path and
// sets all three outputs to 0.
TEST(PluginFontServices, FindFontFileGivesTheFileOfAFace)
{
    ASSERT_EQ(StartFontEngine(), 0);
    auto find = reinterpret_cast<FindFontFileSlot>(PluginServices.fonts->FindFontFile);
    const std::string vera = "/usr/share/fonts/truetype/ttf-bitstream-vera/";
    // The first row names the style in full and passes -1 for both numbers. In the second the
    // family name stays plain and 200 with 110 picks VeraMoBI.ttf.
    const struct {
        const char *name;
        int weight, slant;
        const char *file;
    } rows[] = {
        {"Bitstream Vera Sans Bold", -1, -1, "VeraBd.ttf"},
        {"Bitstream Vera Sans Mono", 200, 110, "VeraMoBI.ttf"},
        {"Bitstream Vera Serif", 80, 0, "VeraSe.ttf"}, // its regular style, Roman, is weight 80 and slant 0
        {"Nonesuch", -1, -1, nullptr},
    };
    for (const auto &row : rows) {
        // Starting at -1 shows that the slot itself stores the zeros checked below.
        int32_t offset = -1, size = -1, temporary = -1;
        const char *path = find(row.name, row.weight, row.slant, 0, &offset, &size, &temporary);
        if (!row.file) {
            EXPECT_EQ(path, nullptr) << row.name;
            continue;
        }
        // Stops here on null, since building a std::string from a null pointer is undefined.
        ASSERT_NE(path, nullptr) << row.name;
        EXPECT_EQ(std::string(path), vera + row.file);
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(temporary, 0);
    }
    FreeFontEngine();
}

} // namespace
