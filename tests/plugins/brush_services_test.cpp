// The brush slots of the graphics services as a plug-in uses them: brushes made from its
// pixels (planes from the alpha field and the key colour, vector brushes over its handle),
// locked, read back as ARGB, found and freed by id.
#include "plugin_fixture.h"

#include "gfx/bitmap/bitmap.h"
#include "objects/brush/brush.h"
#include "plugins/loaded_image.h"

#include <cctype>

namespace plugintest
{
namespace
{

class BrushServicesTest : public PluginTest
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        Place("brushsvc.vxp", "Plugins");
        ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
    }
    void TearDown() override
    {
        FreeAllBrushes(L);
        PluginTest::TearDown();
    }

    // bsvc.<command>(numbers...): its results as numbers. Plug-in commands are lower case.
    std::vector<double> Call(const char *command, std::vector<double> arguments)
    {
        std::string name(command);
        for (char &c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        lua_settop(L, 0);
        lua_pushstring(L, "bsvc");
        lua_gettable(L, VM_GLOBALSINDEX);
        lua_pushstring(L, name.c_str());
        lua_gettable(L, 1);
        for (double argument : arguments)
            lua_pushnumber(L, argument);
        VmRemove(L, 1);
        EXPECT_EQ(lua_pcall(L, static_cast<int>(arguments.size()), VM_MULTRET, 0), 0) << command;
        std::vector<double> results;
        for (int i = 1; i <= lua_gettop(L); ++i)
            results.push_back(lua_tonumber(L, i));
        return results;
    }

    static int CountBrushes(int id)
    {
        int n = 0;
        for (BrushRecord *brush = FirstBrush(); brush; brush = NextBrush(brush))
            n += brush->header.id == id;
        return n;
    }
};

// The fixture's pattern: the alpha field grows along the row; the diagonal is the key colour.
uint32_t Pattern(int x, int y)
{
    if (x == y) return 0xFF123456u;
    return uint32_t(x * 50 + 5) << 24 | uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | 0x0Fu;
}

enum : int { ALPHA = 1, KEY = 2, VECTOR = 4 };

TEST_F(BrushServicesTest, BrushesFromPixelsCarryThePlanesTheirFlagsAskFor)
{
    const struct {
        const char *what;
        int flags;
        int withPixels;
        int x, y;
        uint32_t rgb;  // what the lock shows at x, y
        int alpha;     // its alpha byte, -1 without a plane
        int mask;      // its mask bit, -1 without a plane
        uint32_t argb; // what GetBrushPixels gives there
        int opaque;
    } cases[] = {
        {"plain", 0, 1, 2, 1, Pattern(2, 1) & 0xFFFFFF, -1, -1, Pattern(2, 1) | 0xFF000000u, 1},
        // The alpha field of the 0xAARRGGBB word, not its low byte (0x0F).
        {"alpha", ALPHA, 1, 2, 1, Pattern(2, 1) & 0xFFFFFF, 105, -1, Pattern(2, 1), 0},
        {"alpha, row end", ALPHA, 1, 4, 0, Pattern(4, 0) & 0xFFFFFF, 205, -1, Pattern(4, 0), 0},
        {"key colour, off the diagonal", KEY, 1, 2, 1, Pattern(2, 1) & 0xFFFFFF, -1, 1,
         Pattern(2, 1) | 0xFF000000u, 0},
        {"key colour, on it", KEY, 1, 1, 1, 0x123456, -1, 0, 0x00123456, 0},
        {"no pixels", ALPHA | KEY, 0, 3, 2, 0, -1, -1, 0xFF000000u, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Call("Make", {7, 5, 3, double(c.flags), double(c.withPixels)}),
                  (std::vector<double>{0, 7, 0}));
        EXPECT_EQ(CountBrushes(7), 1) << "the numeric id replaced the brush before";
        BrushRecord *brush = nullptr;
        ASSERT_EQ(GetBrush(L, ObjectId{7, nullptr}, &brush, 0), 0);
        const double rowLength = double(QueryBitMapAttr(brush->bitmap, BMATTR_ROWLENGTH));
        EXPECT_EQ(
            Call("Lock", {7, double(c.x), double(c.y)}),
            (std::vector<double>{1, 5, 3, rowLength, 4, double(c.rgb), double(c.alpha), double(c.mask)}));
        EXPECT_EQ(Call("Pixels", {7, 0x3, double(c.x), double(c.y)}),
                  (std::vector<double>{1, 5, 3, double(c.opaque), double(c.argb)}));
    }
}

TEST_F(BrushServicesTest, AutomaticIdsVectorBrushesAndRefusals)
{
    // An automatic id: the handle is the record, written back.
    std::vector<double> made = Call("Make", {0, 4, 4, 0, 1});
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0], 0);
    EXPECT_EQ(made[1], 0);
    BrushRecord *automatic = nullptr;
    for (BrushRecord *brush = FirstBrush(); brush; brush = NextBrush(brush))
        automatic = brush;
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(made[2], double(reinterpret_cast<uintptr_t>(automatic)));
    EXPECT_EQ(automatic->header.handle, automatic);

    // A vector brush renders from the plug-in's handle, is refused by the pixel slots and
    // hands the handle back to the plug-in's free callback when it goes.
    ASSERT_EQ(Call("Make", {3, 6, 2, VECTOR, 1})[0], 0);
    BrushRecord *vector = nullptr;
    ASSERT_EQ(GetBrush(L, ObjectId{3, nullptr}, &vector, 0), 0);
    EXPECT_EQ(vector->vector, 1);
    ASSERT_NE(GetBrushVectorImage(vector), nullptr);
    EXPECT_EQ(GetBrushVectorImage(vector)->width, 6);
    EXPECT_EQ(Call("Lock", {3, 0, 0}), std::vector<double>{0});
    EXPECT_EQ(Call("Pixels", {3, 0, 0, 0}), std::vector<double>{0});
    const double freesBefore = Call("VectorFrees", {})[0];
    EXPECT_EQ(Call("Free", {3}), std::vector<double>{0});
    EXPECT_EQ(Call("VectorFrees", {})[0], freesBefore + 1);

    const struct {
        const char *command;
        std::vector<double> args;
        std::vector<double> result;
    } cases[] = {
        {"Make", {4, 0, 3, 0, 1}, {ERR_BADDIMENSIONS, 4, 0}},
        {"Make", {4, 9, 3, 0, 1}, {ERR_BADDIMENSIONS, 4, 0}},
        {"Lock", {4, 0, 0}, {0}},
        {"Pixels", {4, 0, 0, 0}, {0}},
        {"Free", {3}, {ERR_FINDBRUSH}},
        {"FindHardware", {0}, {0, -1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Call(c.command, c.args), c.result) << c.command << " " << c.args[0];
    EXPECT_EQ(CountBrushes(4), 0);
}

TEST_F(BrushServicesTest, HardwareBrushesAreFoundByIdAndByTheirBitmapHandle)
{
    ASSERT_EQ(Call("Make", {5, 4, 4, 0, 1})[0], 0);
    ASSERT_EQ(Call("Make", {6, 4, 4, 0, 1})[0], 0);
    EXPECT_EQ(Call("FindHardware", {6}), (std::vector<double>{0, -1})) << "not a hardware brush";
    BrushRecord *brush = nullptr;
    ASSERT_EQ(GetBrush(L, ObjectId{6, nullptr}, &brush, 0), 0);
    brush->hardware = 1;
    const double handle = double(reinterpret_cast<uintptr_t>(GetBitMapHandle(brush->bitmap)));
    ASSERT_NE(handle, 0);
    EXPECT_EQ(Call("FindHardware", {6}), (std::vector<double>{handle, 6}));
    EXPECT_EQ(Call("FindHardware", {5}), (std::vector<double>{0, -1}));
}

} // namespace
} // namespace plugintest
