// NPrint prints its arguments as Print does, joined by blanks, and ends the line: the cursor
// goes to the left margin of the next line, where the next print starts.
#include "text/text/text_library_fixture.h"

#include "kernel/registry/object_types.h"
#include "objects/layer/layer_records.h"

#include <string>

namespace texttest
{
namespace
{

class NPrintTest : public TextLibraryTest
{
  protected:
    void SetUp() override
    {
        TextLibraryTest::SetUp();
        GetTextState()->font = GetCurrentFont();
        display->leftMargin = 4;
        display->rightMargin = kWidth - 1;
        display->textX = 4;
        display->textY = 0;
    }
    // The text of the layer the print made.
    std::string LayerText(int index)
    {
        vxLayer *layer = GetLayerByIndex(bgpic, index);
        if (!layer || layer->kind != OBJ_PRINT) return "(no print layer)";
        const char *text = reinterpret_cast<const TextRecord *>(layer->base)->text;
        return text ? text : "";
    }
};

TEST_F(NPrintTest, EndsTheLineAfterTheJoinedArguments)
{
    ASSERT_EQ(Call("NPrint", {"ab", 12, 0.5}), 0);
    ASSERT_EQ(CountLayers(bgpic), 1);
    EXPECT_EQ(LastLayer(bgpic)->kind, OBJ_PRINT);
    EXPECT_EQ(LayerText(1), "ab 12 0.5\n");
    EXPECT_EQ(display->textX, 4);
    const int line = display->textY;
    EXPECT_GT(line, 0);
    // Print keeps the line; the next NPrint starts where it stopped and ends that line.
    ASSERT_EQ(Call("Print", {"cd"}), 0);
    EXPECT_EQ(display->textX, 4 + 2 * 8);
    EXPECT_EQ(display->textY, line);
    ASSERT_EQ(Call("NPrint", {"e"}), 0);
    EXPECT_EQ(LayerText(3), "e\n");
    EXPECT_EQ(LastLayer(bgpic)->display->left, 4 + 2 * 8);
    EXPECT_EQ(display->textX, 4);
    EXPECT_EQ(display->textY, 2 * line);
    EXPECT_EQ(Call("NPrint", {}), ERR_MISSINGPARAMTR);
}

} // namespace
} // namespace texttest
