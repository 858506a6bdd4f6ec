// SetLayerLight tints a layer as the "tintcolor" and "tint" keys of SetLayerStyle do, and
// GetLayerStyle reports what it set.
#include "objects/output/output_fixture.h"

#include "common/error_codes.h"
#include "kernel/registry/object_types.h"
#include "objects/image_objects.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layers_library.h"

#include <vector>

namespace
{

using libtest::Fields;

// Lays one brush down as two layers, tints each by a different route, and compares what the window
// shows pixel by pixel. SetUp adds the layer commands and the brush to the output fixture,
// ShownArea reads a layer's rectangle back, and Field reads the table GetLayerStyle leaves on the
// Lua stack. The cases share the same two layers, so each one tints over the last.
class LayerLightTest : public outputtest::OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        ASSERT_EQ(InitLayersLibrary(state), 0);
        MakeBrush(1, outputtest::PatternImage(20, 12, 4), OPAQUE);
    }
    void TearDown() override
    {
        FreeLayersLibrary(state);
        OutputTest::TearDown();
    }
    // Pixels go row by row from the top left, so two areas of equal size compare equal wherever
    // they lie.
    std::vector<uint32_t> ShownArea(int x, int y, int width, int height)
    {
        std::vector<uint32_t> out;
        for (int row = y; row < y + height; row++)
            for (int col = x; col < x + width; col++)
                out.push_back(StorePixel(display, col, row));
        return out;
    }
    double Field(int table, const char *key)
    {
        // Pushing the key shifts negative indexes by one, so table has to be an absolute index
        // such as 1.
        lua_pushstring(state, key);
        lua_gettable(state, table);
        const double value = lua_tonumber(state, -1);
        lua_settop(state, -2);
        return value;
    }
};

TEST_F(LayerLightTest, SetLayerLightTintsTheLayerAsTheStyleKeysDo)
{
    // The same brush twice, side by side: one lit by the command, one by the style keys.
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 1, 4, 4}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 1, 50, 4}), 0);
    const std::vector<uint32_t> plain = ShownArea(4, 4, 20, 12);
    ASSERT_EQ(plain, ShownArea(50, 4, 20, 12));

    // A percentage is taken of 255 and cut down: 50% gives 127.5, read back as 127.
    const struct {
        int colour;
        libtest::Arg level;
        int tint;
    } cases[] = {
        {0xFF8000, 128, 128},
        {0x0040C0, "50%", 127},
        {0x00FF00, 255, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tint);
        ASSERT_EQ(Call("SetLayerLight", {1, c.colour, c.level}), 0);
        ASSERT_EQ(Call("SetLayerStyle", {2, Fields({{"tintcolor", c.colour}, {"tint", c.level}})}), 0);
        const std::vector<uint32_t> lit = ShownArea(4, 4, 20, 12);
        // Without this, two commands that both did nothing would pass the next comparison.
        EXPECT_NE(lit, plain);
        EXPECT_EQ(lit, ShownArea(50, 4, 20, 12));
        EXPECT_EQ(FirstDifference(), "");
        ASSERT_EQ(Call("GetLayerStyle", {1}), 0);
        EXPECT_EQ(Field(1, "tint"), c.tint);
        EXPECT_EQ(Field(1, "tintcolor"), c.colour);
    }
    // Level 0 takes the tint off again.
    ASSERT_EQ(Call("SetLayerLight", {1, 0xFF0000, 0}), 0);
    EXPECT_EQ(ShownArea(4, 4, 20, 12), plain);

    EXPECT_EQ(Call("SetLayerLight", {1, 0xFF0000}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(Call("SetLayerLight", {3, 0xFF0000, 10}), ERR_LAYERRANGE);
    // Layer 1 exists, so this refusal comes from the switched-off layers alone.
    display->layersOn = 0;
    EXPECT_EQ(Call("SetLayerLight", {1, 0xFF0000, 10}), ERR_NOLAYERS);
}

} // namespace
