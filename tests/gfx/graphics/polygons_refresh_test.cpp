// The polygon helpers of the transition effects, and the refresh brackets and video-dump
// time commands of the graphics library.
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/gfx.h"
#include "gfx/graphics/graphics_library.h"
#include "gfx/graphics/polygons.h"

#include <cstring>
#include <vector>

namespace
{

// Turns the first `count` points into pairs, which have the equality and printing that the gtest
// comparisons need. A count of 0 gives an empty vector, as when everything is clipped away.
std::vector<std::pair<int, int>> Points(const PolygonPoint *points, int count)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < count; i++)
        out.emplace_back(points[i].x, points[i].y);
    return out;
}

TEST(GraphicsPolygons, ClipPolygonEdgeKeepsTheInsideAndAddsCrossings)
{
    using P = std::vector<std::pair<int, int>>;
    const std::vector<PolygonPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<PolygonPoint> triangle = {{0, 0}, {10, 0}, {0, 10}};
    const std::vector<PolygonPoint> steep = {{0, 0}, {3, 10}, {0, 10}};
    const struct {
        const std::vector<PolygonPoint> *polygon;
        // LEFT keeps x >= edge, RIGHT x <= edge, TOP y >= edge and BOTTOM y <= edge. A point on
        // the edge is inside, so the square cut by TOP at 0 comes back whole and in its old order.
        int edge, kind;
        P expected;
    } cases[] = {
        {&square, 5, CLIPEDGE_LEFT, {{5, 0}, {10, 0}, {10, 10}, {5, 10}}},
        {&square, 5, CLIPEDGE_RIGHT, {{0, 0}, {5, 0}, {5, 10}, {0, 10}}},
        {&square, 0, CLIPEDGE_TOP, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {&square, -1, CLIPEDGE_BOTTOM, {}},
        // A vertical edge crosses at its own x; the closing edge counts too.
        {&triangle, 5, CLIPEDGE_BOTTOM, {{0, 0}, {10, 0}, {5, 5}, {0, 5}}},
        // Crossings are truncated: x = 5 / (10 / 3) = 1.5.
        {&steep, 5, CLIPEDGE_TOP, {{1, 5}, {3, 10}, {0, 10}, {0, 5}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "edge " << c.edge << " kind " << c.kind);
        std::vector<PolygonPoint> input = *c.polygon;
        // Clipping can add points: the triangle cut at y = 5 grows from 3 to 4. Two slots per
        // input point leave room for a kept corner and a crossing on each edge.
        std::vector<PolygonPoint> output(2 * input.size());
        int count =
            ClipPolygonEdge(static_cast<int>(input.size()), input.data(), output.data(), c.edge, c.kind);
        EXPECT_EQ(Points(output.data(), count), c.expected);
        // The clipper must leave its input as it was.
        EXPECT_EQ(Points(input.data(), static_cast<int>(input.size())),
                  Points(c.polygon->data(), static_cast<int>(c.polygon->size())));
    }
}

TEST(GraphicsPolygons, ArcsArePiesUnlessTheFullCircle)
{
    PolygonPoint points[kMaxArcPoints];
    int count = MakeArcPolygon(points, 10, 10, 0, 90);
    // One point per degree with both ends included makes 91, then the centre and the first point
    // again close the pie: 93. Index 90 is the 90 degree point, 91 the centre and 92 the start.
    ASSERT_EQ(count, 93);
    EXPECT_EQ(Points(points, 1)[0], std::make_pair(20, 10));
    EXPECT_EQ(Points(points + 90, 3), (std::vector<std::pair<int, int>>{{10, 20}, {10, 10}, {20, 10}}));

    count = MakeArcPolygon(points, 10, 5, 0, 360);
    // The full circle has no centre point: 0 to 360 inclusive is 361 points, and the last repeats
    // the first. The centre lies at (radius x, radius y), so the coordinates span 0 to twice each
    // radius.
    ASSERT_EQ(count, 361);
    EXPECT_EQ(Points(points + 180, 1)[0], std::make_pair(0, 5));
    EXPECT_EQ(Points(points + 360, 1)[0], Points(points, 1)[0]);
    for (int i = 0; i < count; i++) {
        EXPECT_TRUE(points[i].x >= 0 && points[i].x <= 20 && points[i].y >= 0 && points[i].y <= 10) << i;
    }

    // An arc across 0 degrees takes the angles modulo 360.
    count = MakeArcPolygon(points, 10, 10, 350, 10);
    // 350 to 370 degrees is 21 points, plus centre and closing point. Index 10 is therefore 0
    // degrees, at (20, 10).
    ASSERT_EQ(count, 23);
    EXPECT_EQ(Points(points + 10, 1)[0], std::make_pair(20, 10));
    EXPECT_EQ(Points(points + 22, 1)[0], Points(points, 1)[0]);

    // Large radii do not overflow.
    count = MakeArcPolygon(points, 2000000, 2000000, 180, 180);
    // Equal angles give a single arc point with the centre and the closing point, not a full
    // circle.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(points[0].x, 0);
}

class RefreshTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_EQ(InitGraphicsLibrary(state), 0);
        std::memset(&display, 0, sizeof display);
        display.outputType = 21;
        CurrentDisplay = &display;
    }
    void TearDown() override
    {
        // The global must stop pointing at this fixture's member before the fixture is destroyed.
        // This also undoes a test that set it to null.
        CurrentDisplay = saved;
        FreeGraphicsLibrary(state);
        CommandTest::TearDown();
    }
    // Initialised when the fixture is constructed, so it holds the value from before SetUp
    // replaces it.
    DisplayObject *saved = CurrentDisplay;
    DisplayObject display{};
};

TEST_F(RefreshTest, BeginRefreshChecksTheOutputAndNesting)
{
    const struct {
        // `inside` is the batch flag before the call. Type 30 fails when forced but succeeds
        // without arguments, so an unsuitable output is an error only when there would be
        // something to hold back.
        int outputType, doubleBuffered, scaled, inside;
        std::vector<libtest::Arg> args;
        ErrorCode code;
        int flagAfter;
    } cases[] = {
        // Unscaled and not forced: nothing to hold back.
        {21, 0, 0, 0, {}, 0, 0},
        {21, 0, 0, 0, {0}, 0, 0},
        {21, 0, 0, 0, {1}, 0, 1},
        {21, 0, 1, 0, {}, 0, 1},
        {21, 0, 1, 1, {}, ERR_WRONGUSAGE, 1},
        {1, 0, 0, 0, {1}, ERR_SELECTBG, 0},
        {3, 0, 0, 0, {1}, ERR_SELECTBRUSH, 0},
        {3, 1, 0, 0, {1}, ERR_ENDDOUBLEBUFFER, 0},
        {28, 0, 0, 0, {1}, ERR_SELECTMASK, 0},
        {30, 0, 0, 0, {1}, ERR_SELECTALPHACHANNEL, 0},
        {30, 0, 0, 0, {}, 0, 0},
        {21, 0, 0, 0, {1, 2}, ERR_TOOMANYARGS, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "output " << c.outputType << " scaled " << c.scaled << " inside "
                                        << c.inside << " args " << c.args.size());
        // All cases share one display, so each sets every field it depends on. Otherwise the batch
        // flag left by one case would turn the next into a nested call.
        display.outputType = c.outputType;
        display.doubleBuffered = c.doubleBuffered;
        display.autoScale = c.scaled;
        display.scaledWidth = display.scaledHeight = c.scaled ? 800 : 0;
        display.refreshBatch = c.inside;
        EXPECT_EQ(Call("BeginRefresh", c.args), c.code);
        // Checked after errors too: a refused nested call leaves the running batch on, and the
        // other failures must not start one.
        EXPECT_EQ(display.refreshBatch, c.flagAfter);
    }
}

TEST_F(RefreshTest, EndRefreshClearsTheFlag)
{
    ASSERT_EQ(Call("BeginRefresh", {1}), 0);
    ASSERT_EQ(display.refreshBatch, 1);
    EXPECT_EQ(Call("EndRefresh"), 0);
    EXPECT_EQ(display.refreshBatch, 0);
    // Ending when no batch is running is no error.
    EXPECT_EQ(Call("EndRefresh"), 0);
    EXPECT_EQ(Call("EndRefresh", {1}), ERR_TOOMANYARGS);
    // With no current display both commands succeed and have nothing to mark.
    CurrentDisplay = nullptr;
    EXPECT_EQ(Call("BeginRefresh", {1}), 0);
    EXPECT_EQ(Call("EndRefresh"), 0);
}

TEST_F(RefreshTest, DumpVideoTimeWithoutADump)
{
    ASSERT_EQ(Call("DumpVideoTime"), 0);
    // Having no dump is reported as -1 in the result, not as an error code.
    EXPECT_EQ(Number(1), -1);
    EXPECT_EQ(Call("DumpVideoTime", {0}), ERR_TOOMANYARGS);
}

} // namespace
