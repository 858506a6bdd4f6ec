// The largest finite numbers where a command takes a position or a size: a position near the
// ends of the int range overflowed the coordinate arithmetic behind it (a layer's origin, a
// path's bitmap, a text line's extent). Each library's commands either place the object
// beyond every picture, with the position clamped, or answer their error and leave every
// object as it was; the sanitizers stop the test at any overflow.
#include "support/running_player.h"

#include "common/error_codes.h"
#include "display/display_state.h"
#include "gfx/graphics/positions.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/layer_records.h"
#include "support/player_test_support.h"

#include <cfloat>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using playertest::RunningPlayer;
using playertest::Value;
using Fields = std::vector<std::pair<const char *, double>>;

// The ends of the int range, the first values past them, and far beyond.
constexpr double kLargest[] = {2147483647.0, -2147483648.0, 2147483648.0, -2147483649.0,
                               1e18,         -1e18,         DBL_MAX};

struct Case {
    const char *command;
    std::vector<Value> args;
};

// The objects a command could change, as far as the cases reach them.
std::string Scene(VmState *vm)
{
    std::ostringstream out;
    BrushRecord *brush = nullptr;
    if (GetBrush(vm, ObjectId{1, nullptr}, &brush, 0) == 0)
        out << "brush " << brush->width << "x" << brush->height;
    const BGPicRecord *bgpic = CurrentBGPic();
    const int count = CountLayers(bgpic);
    out << "; " << count << " layers";
    for (int i = 1; i <= count; i++) {
        const vxLayer *layer = GetLayerByIndex(bgpic, i);
        out << "; " << layer->kind << " at " << layer->base->x << "," << layer->base->y << " "
            << layer->display->width << "x" << layer->display->height;
    }
    return out.str();
}

void Expect(RunningPlayer &player, double v, const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        const std::string label =
            std::string(c.command) + " #" + std::to_string(&c - cases.data()) + " with " + std::to_string(v);
        const std::string before = Scene(player.vm());
        // Done, or refused with every object as it was.
        if (player.RunLine(c.command, c.args) != 0) {
            EXPECT_EQ(Scene(player.vm()), before) << label;
        }
    }
    // The player goes on drawing.
    EXPECT_EQ(player.RunLine("Box", {0, 0, 5, 5, 0xFF}), 0) << v;
}

TEST(NumberArguments, TheLargestFiniteNumbersInPositionsAndSizesAreClampedOrRefused)
{
    playertest::TempDir folder;
    const std::string clip = folder.File("clip.cdxl");
    const std::string make = "python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/video/cdxl_make.py' '" +
                             clip + "' 16 8 3 pal 10 0 0 1 size=12000";
    ASSERT_EQ(std::system(make.c_str()), 0);

    for (const double v : kLargest) {
        RunningPlayer player;
        ASSERT_TRUE(player.Opened());
        player.OpenDisplay();
        ASSERT_EQ(player.RunLine("CreateBrush", {1, 32, 32, 0xFF0000}), 0);
        ASSERT_EQ(player.RunLine("CreateSprite", {1, OBJ_BRUSH, 1}), 0);
        ASSERT_EQ(player.RunLine("CreateTextObject", {1, "Hi"}), 0);
        ASSERT_EQ(player.RunLine("StartPath", {1}), 0);
        ASSERT_EQ(player.RunLine("AddBoxToPath", {1, 0, 0, 12, 8}), 0);
        ASSERT_EQ(player.RunLine("OpenVideo", {1, clip.c_str()}), 0);
        ASSERT_EQ(player.RunLine("CreateAnim", {1, 1, 16, 16, 2, 2}), 0);
        ASSERT_EQ(player.RunLine("CreateBGPic", {1, 40, 30, 0x00FF00}), 0);

        // Drawn straight into the picture.
        const std::vector<Case> drawn = {
            {"DisplayBrush", {1, v, v}},
            {"DisplayBrushPart", {1, v, v, 8, 8, 0, 0}},
            {"DisplayBrushPart", {1, 0, 0, v, v, 0, 0}},
            {"DisplayBGPicPart", {1, v, v, 8, 8}},
            {"DisplayBGPicPart", {1, 0, 0, v, v}},
            {"CreateBrush", {2, v, v}},
            {"ScaleBrush", {1, v, v}},
            {"CropBrush", {1, v, v, 4, 4}},
            {"CropBrush", {1, 0, 0, v, v}},
            {"DisplaySprite", {1, v, v}},
            {"Collision", {OBJ_BOX, v, v, 10, 10, 0, 0, 10, 10}},
            {"Collision", {OBJ_BOX, 0, 0, v, v, 0, 0, 10, 10}},
            {"RemoveSprites", {}},
            {"MoveTo", {1, v, v}},
            {"AddBoxToPath", {1, 0, 0, v, v}},
            {"DrawPath", {1, v, 0, 0xFF0000}},
            {"TranslatePath", {1, v, v}},
            {"TextOut", {v, v, "x"}},
            {"DisplayTextObject", {1, v, v}},
            {"Locate", {v, v}},
            {"Box", {v, v, 10, 10, 0xFF}},
            {"Box", {0, 0, v, v, 0xFF}},
            {"Circle", {v, v, 5, 0xFF}},
            {"Line", {v, v, 0, 0, 0xFF}},
            {"Plot", {v, v, 0xFF}},
            {"SetVideoSize", {1, v, v}},
            {"SetVideoPosition", {1, v, v}},
            {"DisplayVideoFrame", {1, v, v, 0}},
            {"DisplayAnimFrame", {1, v, v, 1}},
            {"ScaleAnim", {1, v, v}},
            {"CreateAnim", {2, 1, v, v, 1, 1}},
            {"CreateBGPic", {2, v, v}},
            {"ChangeDisplaySize", {v, v}},
            {"MoveDisplay", {v, v}},
        };
        Expect(player, v, drawn);

        // Kept as layers, and layers moved and resized.
        ASSERT_EQ(player.RunLine("EnableLayers", {}), 0);
        ASSERT_EQ(player.RunLine("DisplayBrush", {1, 10, 10}), 0);
        const std::vector<Case> layers = {
            {"SetLayerStyle", {1, Value(Fields{{"x", v}})}},
            {"SetLayerStyle", {1, Value(Fields{{"y", v}})}},
            {"SetLayerStyle", {1, Value(Fields{{"x", v}, {"y", v}})}},
            {"SetLayerStyle", {1, Value(Fields{{"translatex", v}, {"translatey", v}})}},
            {"SetLayerStyle", {1, Value(Fields{{"width", v}, {"height", v}})}},
            {"SetLayerStyle", {1, Value(Fields{{"partx", v}, {"partwidth", v}})}},
            {"ScaleLayer", {1, v, v}},
            {"DisplayBrush", {1, v, v}},
            {"DisplayBrush", {1, 0, 0, Value(Fields{{"width", v}})}},
            {"DisplayBrushPart", {1, 0, 0, 8, 8, v, v}},
            {"InsertLayer", {1, OBJ_BRUSH, 1, v, v}},
            {"MoveLayer", {1, v, v, 0, 0, Value(Fields{{"async", 1}})}},
            {"DrawPath", {1, v, v, 0xFF0000}},
            {"TextOut", {v, v, "x"}},
            {"DisplayTextObject", {1, v, v}},
            {"Box", {v, v, 10, 10, 0xFF}},
            {"Box", {0, 0, v, 10, 0xFF}},
            {"Circle", {0, 0, v, 0xFF}},
            {"Ellipse", {v, v, 5, 4, 0xFF}},
            {"Arc", {v, v, 5, 4, 0, 90, 0xFF}},
            {"Line", {0, 0, v, v, 0xFF}},
            {"DisplayVideoFrame", {1, v, v, 0}},
            {"DisplayAnimFrame", {1, v, v, 1}},
        };
        Expect(player, v, layers);

        // A layer placed beyond every picture keeps a position as far out as positions go.
        ASSERT_EQ(player.RunLine("SetLayerStyle", {1, Value(Fields{{"x", v}, {"y", -v}})}), 0) << v;
        const vxLayer *layer = GetLayerByIndex(CurrentBGPic(), 1);
        EXPECT_EQ(layer->base->x, v > 0 ? POSITION_LIMIT : -POSITION_LIMIT) << v;
        EXPECT_EQ(layer->base->y, v > 0 ? -POSITION_LIMIT : POSITION_LIMIT) << v;
    }
}

// The colour at a point of the current picture, as ReadPixel answers it; -1 when it fails.
double PixelAt(RunningPlayer &player, int x, int y)
{
    VmState *vm = player.vm();
    lua_settop(vm, 0);
    lua_pushstring(vm, "readpixel");
    lua_gettable(vm, VM_GLOBALSINDEX);
    lua_pushnumber(vm, x);
    lua_pushnumber(vm, y);
    const double colour = lua_pcall(vm, 2, 1, 0) == 0 ? lua_tonumber(vm, -1) : -1;
    lua_settop(vm, 0);
    return colour;
}

// What a far position shows is what the exact one would: a line keeps its slope, and an
// object placed wholly beside the picture stays beside it however wide it is.
TEST(NumberArguments, FarPositionsShowWhatTheExactOnesWould)
{
    constexpr double kWhite = 0xFFFFFF;
    const struct {
        const char *command;
        std::vector<Value> args;
        int x, y;
        double colour;
    } cases[] = {
        {"Line", {0, 0, 2e9, 1e9, kWhite}, 40, 20, kWhite},
        {"Line", {0, 0, 2e9, 1e9, kWhite}, 40, 40, 0},
        {"Line", {-2e9, -1e9, 2e9, 1e9, kWhite}, 40, 20, kWhite},
        {"Line", {2e9, 1e9, 0, 0, kWhite}, 40, 20, kWhite},
        {"Line", {0, 30, 2147483647, 30, kWhite}, 50, 30, kWhite},
        {"Line", {30, -2147483648.0, 30, 2147483647, kWhite}, 30, 20, kWhite},
        {"Line", {-2147483648.0, 0, -2147483648.0 + 100, 2147483647, kWhite}, 0, 10, 0},
        // LEFTOUT and TOPOUT less 4999: wholly beside the picture.
        {"Box", {-54999, 0, 2147483647, 10, kWhite}, 30, 5, 0},
        {"Box", {0, -34999, 10, 2147483647, kWhite}, 5, 30, 0},
        {"Box", {-6e8, 12, 2147483647, 6, kWhite}, 30, 14, kWhite},
        {"Box", {2147483647, 0, 10, 10, kWhite}, 5, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " #" + std::to_string(&c - cases) + " at " +
                     std::to_string(c.x) + "," + std::to_string(c.y));
        RunningPlayer player;
        ASSERT_TRUE(player.Opened());
        player.OpenDisplay();
        ASSERT_EQ(player.RunLine("SetFillStyle", {1}), 0);
        ASSERT_EQ(player.RunLine(c.command, c.args), 0);
        EXPECT_EQ(PixelAt(player, c.x, c.y), c.colour);
    }
}

} // namespace
