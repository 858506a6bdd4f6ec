// Moves at any speed of 1 or more: a step longer than the way arrives in one step, also
// where the swings past the target would have left the int range, and a scroll effect at
// such a speed runs; a scroll that is refused leaves its layer as it was.
#include "objects/layer/layer_fixture.h"

#include "common/error_codes.h"
#include "fx/commands/transitionfx_commands.h"
#include "gfx/graphics/frame_rate.h"
#include "objects/move/move_object.h"

#include <climits>
#include <string>
#include <vector>

namespace
{

int64_t NoClock()
{
    return 0;
}
void NoDelay(int) {}
const FrameClock kInstantClock{NoClock, NoDelay};

struct Point {
    int x, y;
    bool operator==(const Point &) const = default;
};

// Every position of the move until it is done (at most limit steps).
std::vector<Point> Steps(MoveRequest &r, int limit = 1000)
{
    std::vector<Point> out;
    for (int i = 0; i < limit; i++) {
        const bool done = AdvanceMovePosition(&r);
        out.push_back({r.x, r.y});
        if (done) break;
    }
    return out;
}

TEST(MoveSpeed, AStepLongerThanTheWayArrivesAtTheTarget)
{
    const struct {
        int x2, y2, effect;
        size_t steps; // 0: any number (the swings, and the braking of a step cut to the way)
    } moves[] = {
        {100, 30, MOVEFX_LINEAR, 1},    {100, 30, MOVEFX_SMOOTHOUT, 0}, {30, -500, MOVEFX_LINEAR, 1},
        {100, 30, MOVEFX_BOUNCE, 0},    {100, 30, MOVEFX_DAMPED, 0},    {-400, 0, MOVEFX_SINE, 2},
        {400, 0, MOVEFX_UPPERCURVE, 1},
    };
    for (int speed : {1073741824, 2000000000, INT_MAX})
        for (const auto &m : moves) {
            SCOPED_TRACE(std::to_string(speed) + " to " + std::to_string(m.x2) + "," + std::to_string(m.y2) +
                         " fx " + std::to_string(m.effect));
            MoveRequest r{};
            r.targetX = m.x2;
            r.targetY = m.y2;
            r.effect = m.effect;
            ASSERT_EQ(PrepareMovePath(&r, speed, 64), 0);
            const std::vector<Point> path = Steps(r);
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(path.back(), (Point{m.x2, m.y2}));
            if (m.steps) {
                EXPECT_EQ(path.size(), m.steps);
            }
        }
    // A target at the edge of the range still leaves no room for the swings.
    MoveRequest r{};
    r.targetX = INT_MAX - 100;
    r.effect = MOVEFX_BOUNCE;
    EXPECT_EQ(PrepareMovePath(&r, 10, 64), ERR_WRONGUSAGE);
}

class ScrollSpeedTest : public layertest::LayerTest
{
  protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        SetFrameClock(&kInstantClock);
        ASSERT_EQ(InitTransitionFXLibrary(state), 0);
    }
    void TearDown() override
    {
        SetFrameClock(nullptr);
        LayerTest::TearDown();
    }
    static constexpr int kScrollLeft = 47;
};

// A scroll takes the speed as its step: the largest ones move the layer out in one step
// and leave it hidden at its place.
TEST_F(ScrollSpeedTest, HideLayerFXScrollsAtAnySpeed)
{
    vxLayer *layer = AddImage(30, 20, 16, 10, 3);
    ASSERT_NE(layer, nullptr);
    for (int speed : {1073741824, 2000000000, INT_MAX}) {
        SCOPED_TRACE(speed);
        layer->hidden = 0;
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        ASSERT_EQ(Call("HideLayerFX", {1, kScrollLeft, speed}), 0);
        EXPECT_TRUE(layer->hidden);
        EXPECT_EQ(layer->base->x, 30);
        EXPECT_EQ(layer->base->y, 20);
        EXPECT_EQ(FirstDifference(), "");
    }
}

// A speed below 1 that names no speed is refused, and the layer stays as it was: hidden or
// shown, where it was.
TEST_F(ScrollSpeedTest, ARefusedScrollLeavesTheLayerAsItWas)
{
    vxLayer *layer = AddImage(30, 20, 16, 10, 3);
    ASSERT_NE(layer, nullptr);
    const struct {
        const char *command;
        int hidden;
        int speed;
    } cases[] = {
        {"HideLayerFX", 1, 0},
        {"HideLayerFX", 1, -7},
        {"HideLayerFX", 0, 0},
        {"ShowLayerFX", 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " hidden " + std::to_string(c.hidden) + " speed " +
                     std::to_string(c.speed));
        layer->hidden = c.hidden;
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        EXPECT_EQ(Call(c.command, {1, kScrollLeft, c.speed}), ERR_WRONGUSAGE);
        EXPECT_EQ(layer->hidden, c.hidden);
        EXPECT_EQ(layer->base->x, 30);
        EXPECT_EQ(FirstDifference(), "");
    }
}

} // namespace
