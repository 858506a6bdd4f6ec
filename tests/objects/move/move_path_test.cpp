// The positions a move passes through, step by step: speeds, the effects' swings and
// braking, the straight line of a diagonal, curves, and moves whose swings leave the range.
#include "objects/move/move_object.h"

#include "common/error_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{

struct Point {
    int x, y;
    bool operator==(const Point &) const = default;
};

MoveRequest Request(int x1, int y1, int x2, int y2, int effect)
{
    MoveRequest r{};
    r.x = x1;
    r.y = y1;
    r.targetX = x2;
    r.targetY = y2;
    r.effect = effect;
    return r;
}

// Every position after each step until the move is done (at most limit steps).
std::vector<Point> Steps(MoveRequest &r, int limit = 100000)
{
    std::vector<Point> out;
    for (int i = 0; i < limit; i++) {
        const bool done = AdvanceMovePosition(&r);
        out.push_back({r.x, r.y});
        if (done) break;
    }
    return out;
}

std::vector<Point> Path(int x1, int y1, int x2, int y2, int speed, int effect, int height = 0)
{
    MoveRequest r = Request(x1, y1, x2, y2, effect);
    EXPECT_EQ(PrepareMovePath(&r, speed, height), 0);
    return Steps(r);
}

// The x values where a horizontal move turns round, then where it ends.
std::vector<int> Turns(const std::vector<Point> &path, int startX)
{
    std::vector<int> turns;
    int previous = startX, direction = 0;
    for (const Point &p : path) {
        const int d = (p.x > previous) - (p.x < previous);
        if (d && direction && d != direction) turns.push_back(previous);
        if (d) direction = d;
        previous = p.x;
    }
    turns.push_back(path.back().x);
    return turns;
}

TEST(MovePath, StraightMovesStepBySpeedAndStopAtTheTarget)
{
    struct Case {
        int speed, effect;
        std::vector<int> xs;
    };
    const Case cases[] = {
        {10, MOVEFX_LINEAR, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {30, MOVEFX_LINEAR, {30, 60, 90, 100}},
        {SPEED_FAST, MOVEFX_LINEAR, {15, 30, 45, 60, 75, 90, 100}},
        {SPEED_SLOW, MOVEFX_LINEAR, {5,  10, 15, 20, 25, 30, 35, 40, 45, 50,
                                     55, 60, 65, 70, 75, 80, 85, 90, 95, 100}},
        // Effects outside 0..7 and curves off the horizontal end like a linear move.
        {30, 12, {30, 60, 90, 100}},
        {30, -3, {30, 60, 90, 100}},
    };
    for (const Case &c : cases) {
        std::vector<int> xs;
        for (const Point &p : Path(0, 0, 100, 0, c.speed, c.effect)) {
            xs.push_back(p.x);
            EXPECT_EQ(p.y, 0);
        }
        EXPECT_EQ(xs, c.xs) << "speed " << c.speed << " effect " << c.effect;
    }
}

TEST(MovePath, SwingsTurnAtTheirPointsAndEndAtTheTarget)
{
    struct Case {
        int effect, x1, x2, speed;
        std::vector<int> turns;
    };
    const Case cases[] = {
        {MOVEFX_BOUNCE, 0, 100, 10, {260, 20, 140, 80, 110, 100}},
        // Backwards, the swings mirror.
        {MOVEFX_BOUNCE, 300, 200, 10, {40, 280, 160, 220, 190, 200}},
        {MOVEFX_DAMPED, 0, 100, 10, {180, 100}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Turns(Path(c.x1, 0, c.x2, 0, c.speed, c.effect), c.x1), c.turns) << "effect " << c.effect;
}

TEST(MovePath, SmoothOutBrakesFromSixSpeedsBeforeTheTarget)
{
    const std::vector<Point> path = Path(0, 0, 300, 0, 20, MOVEFX_SMOOTHOUT);
    std::vector<int> steps;
    int previous = 0;
    for (const Point &p : path) {
        steps.push_back(p.x - previous);
        previous = p.x;
    }
    // Full speed up to 180 (120 before the target), then 2 less per step down to 1.
    const std::vector<int> head{20, 20, 20, 20, 20, 20, 20, 20, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 1, 1};
    ASSERT_GE(steps.size(), head.size());
    EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + head.size()), head);
    for (size_t i = head.size(); i < steps.size(); i++)
        EXPECT_EQ(steps[i], 1) << "step " << i;
    EXPECT_EQ(path.back(), (Point{300, 0}));
}

TEST(MovePath, DiagonalsKeepToTheLine)
{
    struct Case {
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {0, 0, 37, 100}, {0, 0, 100, 37}, {50, 80, -20, 3}, {5, 90, 64, -11}, {-7, 3, 60, 60}};
    for (const Case &c : cases) {
        const std::vector<Point> path = Path(c.x1, c.y1, c.x2, c.y2, 1, MOVEFX_LINEAR);
        const bool yMajor = std::abs(c.y2 - c.y1) > std::abs(c.x2 - c.x1);
        Point previous{c.x1, c.y1};
        for (const Point &p : path) {
            const double t = yMajor ? double(p.y - c.y1) / (c.y2 - c.y1) : double(p.x - c.x1) / (c.x2 - c.x1);
            const double exact = yMajor ? c.x1 + t * (c.x2 - c.x1) : c.y1 + t * (c.y2 - c.y1);
            const int minor = yMajor ? p.x : p.y, previousMinor = yMajor ? previous.x : previous.y;
            EXPECT_LE(std::fabs(minor - exact), 0.5) << "at " << p.x << "," << p.y;
            EXPECT_LE(std::abs(minor - previousMinor), 1) << "at " << p.x << "," << p.y;
            previous = p;
        }
        EXPECT_EQ(path.back(), (Point{c.x2, c.y2}));
        // A sine wave off the horizontal follows the same line.
        EXPECT_EQ(Path(c.x1, c.y1, c.x2, c.y2, 1, MOVEFX_SINE), path);
    }
}

TEST(MovePath, HorizontalCurvesWaveAndEndAtTheTarget)
{
    struct Case {
        int effect, height;
        int lowest, highest; // the range y stays in
    };
    const Case cases[] = {
        {MOVEFX_SINE, 0, 200 - 50, 200 + 50},
        {MOVEFX_BIGSINE, 240, 200 - 120, 200 + 120},
        {MOVEFX_LOWERCURVE, 0, 200, 200 + 150},
        {MOVEFX_UPPERCURVE, 0, 200 - 150, 200},
    };
    for (const Case &c : cases) {
        const std::vector<Point> path = Path(0, 200, 300, 200, 10, c.effect, c.height);
        bool waved = false;
        int previousX = 0;
        for (const Point &p : path) {
            EXPECT_GE(p.y, c.lowest);
            EXPECT_LE(p.y, c.highest);
            EXPECT_GE(p.x, previousX);
            EXPECT_LE(p.x, 300);
            waved |= std::abs(p.y - 200) > 10;
            previousX = p.x;
        }
        EXPECT_TRUE(waved) << "effect " << c.effect;
        EXPECT_EQ(path.back(), (Point{300, 200})) << "effect " << c.effect;
    }
}

TEST(MovePath, RefusesSpeedsBelowOneAndSwingsBeyondTheRange)
{
    struct Case {
        int x2, speed, effect;
        ErrorCode expected;
    };
    const Case cases[] = {
        {100, 0, MOVEFX_LINEAR, ERR_WRONGUSAGE},
        {100, -5, MOVEFX_LINEAR, ERR_WRONGUSAGE},
        // 24 x speed entries once overflowed; a step longer than the way is cut to the way,
        // so that the swings stay in the coordinate range, unless the target leaves no room.
        {100, 200000000, MOVEFX_BOUNCE, 0},
        {100, 300000000, MOVEFX_DAMPED, 0},
        {2147483000, 100, MOVEFX_BOUNCE, ERR_WRONGUSAGE},
        {100, 200000000, MOVEFX_LINEAR, 0},
    };
    for (const Case &c : cases) {
        MoveRequest r = Request(0, 0, c.x2, 0, c.effect);
        EXPECT_EQ(PrepareMovePath(&r, c.speed, 0), c.expected) << c.speed;
    }
    // A fast bounce within range still ends at its target.
    MoveRequest r = Request(0, 0, 100, 50, MOVEFX_BOUNCE);
    ASSERT_EQ(PrepareMovePath(&r, 100000000, 0), 0);
    const std::vector<Point> path = Steps(r);
    EXPECT_EQ(path.back(), (Point{100, 50}));
}

} // namespace
