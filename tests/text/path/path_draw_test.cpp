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
#include "text/draw/shape_renderer.h"
#include "text/path/path_commands.h"
#include "text/path/paths.h"
#include "text/text.h"

#include "../../plugins/fixtures/vectorengine_log.h"

#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

// The sanitizer runtime's allocation hooks (absent from plain builds).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, size_t),
                                                         void (*onFree)(const volatile void *))
    __attribute__((weak));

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

// ---- Wide strokes -------------------------------------------------------------------------

std::atomic<bool> Recording{false};
std::atomic<size_t> Largest{0};

void OnMalloc(const volatile void *, size_t size)
{
    if (!Recording) return;
    size_t seen = Largest.load();
    while (size > seen && !Largest.compare_exchange_weak(seen, size)) {
    }
}

void OnFree(const volatile void *) {}

// The largest block allocated while the call runs; 0 without the sanitizer's hooks.
template <typename Call> size_t LargestAllocation(Call call)
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    Largest = 0;
    Recording = installed;
    call();
    Recording = false;
    return Largest;
}

struct Stroke {
    const char *name;
    std::vector<double> points; // x, y pairs
    bool closed;
    int lineWidth, cap, join;
    bool antiAlias;
    int fill;
    uint32_t colour;
    int x, y;
};

const Stroke Strokes[] = {
    {"thin diagonal", {0, 0, 96, 64}, false, 1, 0, 0, false, FILLNONE, 0xFF0000, 0, 0},
    {"width 7 across", {-20, 5, 120, 50}, false, 7, 0, 0, true, FILLNONE, 0x00FF00, -20, 5},
    {"width 60 round caps", {10, 10, 70, 40}, false, 60, 1, 0, true, FILLNONE, 0xFFFF00, 10, 10},
    {"width 700 square caps", {0, 0, 96, 64}, false, 700, 2, 0, false, FILLNONE, 0x00FFFF, -300, -250},
    {"width 2000 butt", {0, 0, 96, 64}, false, 2000, 0, 0, true, FILLNONE, 0xFF00FF, 10, -20},
    {"width 2000 round, off the picture",
     {0, 0, 50, 20},
     false,
     2000,
     1,
     0,
     false,
     FILLNONE,
     0x808000,
     900,
     800},
    {"width 1500 half transparent", {0, 0, 300, 10}, false, 1500, 1, 0, true, FILLNONE, 0x80FFFFFF, -100, 20},
    {"mitred corner 300", {0, 100, 60, 0, 120, 100}, false, 300, 0, 0, true, FILLNONE, 0x0000FF, -150, -130},
    {"bevelled corner 300",
     {0, 100, 60, 0, 120, 100},
     false,
     300,
     0,
     2,
     false,
     FILLNONE,
     0x0000FF,
     -110,
     -90},
    {"round corners, closed 900",
     {0, 0, 40, 0, 20, 30},
     true,
     900,
     0,
     1,
     true,
     FILLNONE,
     0x804020,
     -300,
     -300},
    {"filled triangle far wider than the picture",
     {0, 0, 9000, 300, 200, 7000},
     true,
     1,
     0,
     0,
     true,
     FILLCOLOR,
     0x20C040,
     -4000,
     -150},
};

// A wide stroke drawn straight into the display makes only the part of its planes that the
// picture shows: every pixel is the one the whole planes give, at every width, cap, join, edge
// and transparency, on the picture, across it and off it.
TEST_F(PathDrawTest, WideStrokesDrawTheSamePixelsMadeOnlyWhereThePictureShows)
{
    for (const Stroke &c : Strokes) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Call("StartPath", {1}), 0);
        ASSERT_EQ(Call("MoveTo", {1, c.points[0], c.points[1]}), 0);
        for (size_t i = 2; i + 1 < c.points.size(); i += 2)
            ASSERT_EQ(Call("LineTo", {1, c.points[i], c.points[i + 1]}), 0);
        if (c.closed) {
            ASSERT_EQ(Call("ClosePath", {1}), 0);
        }
        ASSERT_EQ(Call("SetLineCap", {c.cap}), 0);
        ASSERT_EQ(Call("SetLineJoin", {c.join}), 0);
        DrawStyle *style = GetStyleRecord();
        style->fillStyle = c.fill;
        style->lineWidth = c.lineWidth;
        style->formStyle = c.antiAlias ? DRAWFORM_NORMAL | DRAWFORM_ANTIALIAS : DRAWFORM_NORMAL;
        std::vector<uint32_t> shown[2];
        int codes[2] = {-1, -1};
        for (int whole : {1, 0}) {
            ASSERT_EQ(Call("Cls"), 0);
            DrawShapesWhole(whole != 0);
            codes[whole] = Call("DrawPath", {1, c.x, c.y, double(c.colour)});
            DrawShapesWhole(false);
            shown[whole] = Shown();
        }
        EXPECT_EQ(codes[0], codes[1]);
        EXPECT_EQ(codes[0], 0);
        size_t differ = 0, first = shown[0].size();
        for (size_t i = 0; i < shown[0].size(); i++)
            if (shown[0][i] != shown[1][i]) differ++, first = std::min(first, i);
        EXPECT_EQ(differ, 0u) << "first at " << first % size_t(ShownWidth()) << ","
                              << first / size_t(ShownWidth());
        // Something of the stroke shows on the picture in every case but the one off it.
        size_t drawn = 0;
        for (uint32_t pixel : shown[0])
            drawn += pixel != 0x336699;
        EXPECT_EQ(drawn == 0, std::string(c.name).find("off the picture") != std::string::npos);
    }
}

// What a stroke allocates follows the picture, not its width: a line 3,000 pixels wide across
// the 96 by 64 picture makes no block larger than what a line 10 pixels wide makes, give or
// take the rasteriser's row sums.
TEST_F(PathDrawTest, AWideStrokeAllocatesWhatThePictureHolds)
{
    if (!__sanitizer_install_malloc_and_free_hooks) GTEST_SKIP() << "counts through the sanitizer's hooks";
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("MoveTo", {1, 0, 0}), 0);
    ASSERT_EQ(Call("LineTo", {1, 96, 64}), 0);
    DrawStyle *style = GetStyleRecord();
    style->fillStyle = FILLNONE;
    size_t largest[2] = {};
    const int widths[2] = {10, 3000};
    for (int i = 0; i < 2; i++)
        for (int antiAlias : {0, 1}) {
            SCOPED_TRACE(std::to_string(widths[i]) + (antiAlias ? " anti-aliased" : ""));
            style->lineWidth = widths[i];
            style->formStyle = antiAlias ? DRAWFORM_NORMAL | DRAWFORM_ANTIALIAS : DRAWFORM_NORMAL;
            ErrorCode code = -1;
            // Across the picture, corner to corner.
            largest[i] = std::max(largest[i], LargestAllocation([&] {
                                      code = Call("DrawPath", {1, 0, 0, 0xFF0000});
                                  }));
            EXPECT_EQ(code, 0);
            EXPECT_EQ(ShownAt(48, 32), 0xFF0000u);
        }
    // The row sums of a plane thousands of pixels wide take up to a megabyte.
    EXPECT_LT(largest[1], std::max<size_t>(largest[0] * 2, size_t{2} << 20))
        << "width 10: " << largest[0] << " bytes, width 3000: " << largest[1] << " bytes";
}

// The curved shapes' outlines through the vector engine (anti-aliased) make only the part the
// picture shows, with the pixels of their whole planes; so do the shapes sent as paths.
TEST_F(PathDrawTest, WideShapeOutlinesDrawTheSamePixelsMadeOnlyWhereThePictureShows)
{
    struct Shape {
        const char *command;
        std::vector<Arg> args;
        int lineWidth;
        bool antiAlias, forced;
    };
    const std::vector<Arg> triangle = {List({0, 0, 900, 200, 150, 700}), 3};
    const Shape shapes[] = {
        {"Circle", {20, 10, 30, 0xFF0000}, 3, true, false},
        {"Circle", {-400, -380, 420, 0xFF0000}, 900, true, false},
        {"Ellipse", {-900, -700, 1000, 800, 0x00FF00}, 1400, true, false},
        {"Ellipse", {-1230, -1230, 1250, 1250, double(0x80FFFF00)}, 2500, true, false},
        {"Arc", {-500, -300, 600, 400, 20, 250, 0x0000FF}, 900, true, false},
        {"Arc", {-1030, -1020, 1050, 1040, 0, 90, 0x0000FF, 0}, 1800, true, false},
        {"Box", {-300, -200, 500, 400, 0xFF00FF, 30}, 700, true, false},
        {"Box", {-1000, -1050, 2000, 1100, 0xFF00FF, 50}, 2200, true, false},
        {"Box", {-50, -60, 400, 300, 0x00FFFF}, 900, true, true},
        {"Circle", {-30, -30, 60, 0x00FFFF}, 2000, true, true},
        // Hard edges: the line-based outlines.
        {"Box", {-50, -60, 400, 300, 0x00FFFF}, 900, false, false},
        {"Box", {20, 10, 40, 30, double(0x60FF8000)}, 1200, false, false},
        {"Box", {-300, -200, 500, 400, 0xFF00FF, 30}, 701, false, false},
        {"Circle", {-400, -380, 420, 0xFF0000}, 900, false, false},
        {"Ellipse", {10, 20, 30, 12, 0x00FF00}, 5, false, false},
        {"Arc", {-500, -300, 600, 400, 20, 250, 0x0000FF}, 900, false, false},
        {"Polygon", {-700, -100, triangle[0], triangle[1], 0xFFFFFF}, 1000, false, false},
        {"Polygon", {-30, -20, triangle[0], triangle[1], double(0x40FFFFFF)}, 333, false, false},
    };
    DrawStyle *style = GetStyleRecord();
    style->fillStyle = FILLNONE;
    for (const Shape &c : shapes) {
        SCOPED_TRACE(std::string(c.command) + " width " + std::to_string(c.lineWidth) +
                     (c.antiAlias ? " anti-aliased" : "") + (c.forced ? " as a path" : ""));
        style->lineWidth = c.lineWidth;
        style->formStyle = c.antiAlias ? DRAWFORM_NORMAL | DRAWFORM_ANTIALIAS : DRAWFORM_NORMAL;
        ASSERT_EQ(Call("ForcePathUse", {c.forced ? 1 : 0}), 0);
        std::vector<uint32_t> shown[2];
        for (int whole : {1, 0}) {
            ASSERT_EQ(Call("Cls"), 0);
            DrawShapesWhole(whole != 0);
            const ErrorCode code = Call(c.command, c.args);
            DrawShapesWhole(false);
            EXPECT_EQ(code, 0);
            shown[whole] = Shown();
        }
        size_t differ = 0, drawn = 0;
        for (size_t i = 0; i < shown[0].size(); i++)
            differ += shown[0][i] != shown[1][i], drawn += shown[0][i] != 0x336699;
        EXPECT_EQ(differ, 0u);
        EXPECT_GT(drawn, 0u);
    }
    ASSERT_EQ(Call("ForcePathUse", {0}), 0);
}

// A circle outline 3,000 pixels wide over the picture, anti-aliased or with hard edges,
// allocates about what one 10 pixels wide does.
TEST_F(PathDrawTest, AWideCircleOutlineAllocatesWhatThePictureHolds)
{
    if (!__sanitizer_install_malloc_and_free_hooks) GTEST_SKIP() << "counts through the sanitizer's hooks";
    DrawStyle *style = GetStyleRecord();
    style->fillStyle = FILLNONE;
    style->formStyle = DRAWFORM_NORMAL | DRAWFORM_ANTIALIAS;
    size_t largest[2] = {};
    const int widths[2] = {10, 3000};
    for (int i = 0; i < 2; i++) {
        style->lineWidth = widths[i];
        ErrorCode code = -1;
        for (int antiAlias : {1, 0}) {
            style->formStyle = antiAlias ? DRAWFORM_NORMAL | DRAWFORM_ANTIALIAS : DRAWFORM_NORMAL;
            largest[i] = std::max(largest[i], LargestAllocation([&] {
                                      code = Call("Circle", {10, 5, 30, 0xFF0000});
                                  }));
            EXPECT_EQ(code, 0);
        }
    }
    EXPECT_LT(largest[1], std::max<size_t>(largest[0] * 2, size_t{2} << 20))
        << "width 10: " << largest[0] << " bytes, width 3000: " << largest[1] << " bytes";
}

// Thick lines with hard edges drawn straight into the display make only the part the picture
// shows, with the same pixels; so a long line costs what the picture holds.
TEST_F(PathDrawTest, ThickLinesDrawTheSamePixelsMadeOnlyWhereThePictureShows)
{
    struct Thick {
        std::vector<Arg> args; // x1, y1, x2, y2, colour, thickness
        bool antiAlias;
    };
    const Thick lines[] = {
        {{-30000, 10, 30000, 50, 0xFF0000, 64}, false},
        {{-5000, -4000, 3000, 3000, 0x00FF00, 63}, false},
        {{48, -900, 50, 900, double(0x70FFFFFF), 40}, false},
        {{10, 10, 80, 50, 0x0000FF, 2}, false},
        {{90, 60, 20000, 12000, 0xFFFF00, 17}, false},
        {{-300, 70, 400, 70, 0xFF00FF, 64}, false},
        {{200, 5, 900, 50, 0x00FFFF, 30}, false},
        {{-5000, -4000, 3000, 3000, 0x00FF00, 63}, true},
    };
    DrawStyle *style = GetStyleRecord();
    for (const Thick &c : lines) {
        SCOPED_TRACE(std::to_string(c.args[0].number) + "," + std::to_string(c.args[1].number) + " to " +
                     std::to_string(c.args[2].number) + "," + std::to_string(c.args[3].number) +
                     (c.antiAlias ? " anti-aliased" : ""));
        style->formStyle = c.antiAlias ? DRAWFORM_NORMAL | DRAWFORM_ANTIALIAS : DRAWFORM_NORMAL;
        std::vector<uint32_t> shown[2];
        for (int whole : {1, 0}) {
            ASSERT_EQ(Call("Cls"), 0);
            DrawShapesWhole(whole != 0);
            const ErrorCode code = Call("Line", c.args);
            DrawShapesWhole(false);
            EXPECT_EQ(code, 0);
            shown[whole] = Shown();
        }
        size_t differ = 0;
        for (size_t i = 0; i < shown[0].size(); i++)
            differ += shown[0][i] != shown[1][i];
        EXPECT_EQ(differ, 0u);
    }
    style->formStyle = DRAWFORM_NORMAL;
    if (!__sanitizer_install_malloc_and_free_hooks) return;
    size_t largest[2] = {};
    const int reach[2] = {100, 100000};
    for (int i = 0; i < 2; i++)
        largest[i] = LargestAllocation([&] { Call("Line", {-reach[i], 10, reach[i], 50, 0xFF0000, 64}); });
    EXPECT_LT(largest[1], std::max<size_t>(largest[0] * 2, size_t{1} << 20))
        << "200 pixels long: " << largest[0] << " bytes, 200,000 long: " << largest[1] << " bytes";
}

} // namespace
} // namespace pathdraw
