// DrawPath and ForcePathUse into a display without layers: the path drawn with the current
// style at the position, and the draw library's shapes handed to the engine as the paths
// built from them (seen by the recording vector engine).
#include "objects/output/output_fixture.h"

#include "common/error_codes.h"
#include "kernel/registry/object_types.h"
#include "kernel/registry/objects.h"
#include "plugins/plugins.h"
#include "text/draw/draw_commands.h"
#include "text/draw/draw_style.h"
#include "text/path/path_commands.h"
#include "text/path/paths.h"
#include "text/text.h"

#include "../../plugins/fixtures/vectorengine_log.h"

#include <dlfcn.h>
#include <filesystem>

namespace pathdraw
{
namespace
{

using libtest::Arg;
using libtest::List;

class PathDrawTest : public outputtest::OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        ASSERT_EQ(InitDrawLibrary(state), 0);
        ASSERT_EQ(InitVectorLibrary(state), 0);
        display->layersOn = 0;
        const auto path = std::filesystem::path(VX_BINARY_DIR) / "plugin-fixtures" / "vectorengine.vxp";
        PluginListEntry *entry = nullptr;
        ASSERT_EQ(AddPluginFromFile(path.c_str(), 0, &entry), 0);
        auto record =
            reinterpret_cast<TestVectorRecordFunction>(dlsym(entry->handle->library, "TestVectorRecord"));
        ASSERT_NE(record, nullptr);
        log = record();
        log->calls = 0;
    }
    void TearDown() override
    {
        FreeVectorLibrary(state);
        FreeDrawBuffers(state);
        ResetStyleRecord(GetStyleRecord());
        UnloadAllPlugins();
        OutputTest::TearDown();
    }
    uint32_t ShownAt(int x, int y) { return Shown()[size_t(y) * ShownWidth() + x]; }

    TestVectorLog *log = nullptr;
};

TEST_F(PathDrawTest, DrawPathUsesTheCurrentStyleAtThePosition)
{
    // The path is made while the style is an outline; the fill at drawing time counts.
    ASSERT_EQ(Call("StartPath", {1}), 0);
    const double square[][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    ASSERT_EQ(Call("MoveTo", {1, square[0][0], square[0][1]}), 0);
    for (int i = 1; i < 4; i++)
        ASSERT_EQ(Call("LineTo", {1, square[i][0], square[i][1]}), 0);
    ASSERT_EQ(Call("ClosePath", {1}), 0);
    GetStyleRecord()->fillStyle = FILLCOLOR;
    ASSERT_EQ(Call("DrawPath", {1, 40, 20, 0xFF0000}), 0);
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    const Probe probes[] = {
        {40, 20, 0xFF0000}, {49, 29, 0xFF0000}, {45, 25, 0xFF0000}, // inside
        {39, 20, 0x336699}, {50, 29, 0x336699}, {45, 30, 0x336699}, // around
    };
    for (const Probe &p : probes)
        EXPECT_EQ(ShownAt(p.x, p.y), p.colour) << p.x << "," << p.y;

    // A path of one MoveTo has no size.
    ASSERT_EQ(Call("StartPath", {2}), 0);
    ASSERT_EQ(Call("MoveTo", {2, 5, 5}), 0);
    EXPECT_EQ(Call("DrawPath", {2, 0, 0}), ERR_EMPTYPATH);
}

TEST_F(PathDrawTest, ForcedShapesReachTheEngineAsPaths)
{
    ASSERT_EQ(Call("SetVectorEngine", {"vectorengine"}), 0);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("ForcePathUse", {1}), 0);
    GetStyleRecord()->fillStyle = FILLCOLOR;
    struct Case {
        const char *command;
        std::vector<Arg> args;
        std::vector<int32_t> opcodes;
    };
    const Case cases[] = {
        {"Box", {10, 10, 20, 8, 0xFF0000}, {VXPATH_BOX, VXPATH_CLOSEPATH}},
        {"Circle", {10, 10, 6, 0xFF0000}, {VXPATH_ARC, VXPATH_CLOSEPATH}},
        {"Ellipse", {10, 10, 6, 3, 0xFF0000}, {VXPATH_ARC, VXPATH_CLOSEPATH}},
        {"Arc", {10, 10, 6, 3, 0, 90, 0xFF0000}, {VXPATH_MOVETO, VXPATH_ARC, VXPATH_CLOSEPATH}},
        {"Polygon",
         {10, 10, List({0, 0, 10, 0, 5, 8}), 3, 0xFF0000},
         {VXPATH_MOVETO, VXPATH_LINETO, VXPATH_LINETO, VXPATH_LINETO, VXPATH_CLOSEPATH}},
    };
    // The engine measures only points, so its boxes and arcs draw nothing; what it was handed
    // is what counts.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        log->calls = 0;
        Call(c.command, c.args);
        ASSERT_GT(log->calls, 0);
        const TestVectorCall &first = log->call[0];
        ASSERT_EQ(first.op, TESTVEC_EXTENTS);
        EXPECT_EQ(std::vector<int32_t>(first.opcodes, first.opcodes + first.commands), c.opcodes);
    }
    // The temporary paths are gone; the script's path stays.
    EXPECT_EQ(CountObjectsOfType(OBJ_VECTORPATH), 1);

    // Line never goes through the path renderer, nor do the shapes once the flag is off.
    log->calls = 0;
    ASSERT_EQ(Call("Line", {0, 0, 10, 10, 0xFF0000}), 0);
    EXPECT_EQ(log->calls, 0);
    ASSERT_EQ(Call("ForcePathUse", {0}), 0);
    Call("Box", {10, 10, 20, 8, 0xFF0000});
    EXPECT_EQ(log->calls, 0);
}

// A forced box covers what the plain box covers; a forced circle is the path's disc of the
// radius about (x + r, y + r), 2 r pixels wide.
TEST_F(PathDrawTest, ForcedShapesCoverTheirPathsPixels)
{
    GetStyleRecord()->fillStyle = FILLCOLOR;
    ASSERT_EQ(Call("ForcePathUse", {1}), 0);
    ASSERT_EQ(Call("Box", {20, 10, 12, 6, 0x00FF00}), 0);
    ASSERT_EQ(Call("Circle", {60, 20, 5, 0x0000FF}), 0);
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    const Probe probes[] = {
        {20, 10, 0x00FF00}, {31, 15, 0x00FF00}, {19, 10, 0x336699}, {32, 15, 0x336699},
        {25, 16, 0x336699}, {65, 25, 0x0000FF}, {60, 25, 0x0000FF}, {69, 25, 0x0000FF},
        {59, 25, 0x336699}, {71, 25, 0x336699}, {60, 20, 0x336699},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(ShownAt(p.x, p.y), p.colour) << p.x << "," << p.y;
}

} // namespace
} // namespace pathdraw
