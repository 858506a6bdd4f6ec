// The clock wipe, sun and star outside layer mode: where the clock hand runs, how the sun
// and the star grow and where the star's spikes lie, how many steps each takes, and that
// the revealed region only ever grows until it is the whole new picture.
#include "common/memory.h"
#include "fx/effects/renderers.h"
#include "fx/piece_test_support.h"

#include <string>
#include <vector>

using namespace fxtest;

namespace
{

constexpr int CLOCKWIPE = 97, STAR = 98, SUN = 114;
constexpr uint32_t kOld = 0x000000, kNew = 0xFFFFFF;

// An effect from a black old picture to a white new one, so that the frame is the wipe.
class WipeRun
{
  public:
    WipeRun(int effect, int width, int height, int speed)
        : old_(MakeFilled(width, height, 0xFF000000 | kOld)),
          new_(MakeFilled(width, height, 0xFF000000 | kNew)),
          target_(MakeFilled(width, height, 0xFF000000 | kOld)), width_(width), height_(height)
    {
        request = DirectRequest(effect, new_.get(), target_.get(), 0, 0, speed);
        request.oldBitMap = old_.get();
        EXPECT_TRUE(LookUpEffect(effect, &entry_));
        EXPECT_EQ(entry_.renderer(&request, nullptr), 0);
        request.phase = 1;
    }
    ~WipeRun()
    {
        if (entry_.cleanup && request.rendererState) entry_.cleanup(&request, 1);
        MemFree(request.rendererState);
    }
    WipeRun(const WipeRun &) = delete;
    WipeRun &operator=(const WipeRun &) = delete;

    bool Step()
    {
        int32_t done = 0;
        EXPECT_EQ(entry_.renderer(&request, &done), 0);
        return done != 0;
    }
    bool Revealed(int x, int y) { return Pixel(target_.get(), x, y) == kNew; }
    std::vector<bool> Region()
    {
        std::vector<bool> out;
        for (uint32_t p : Pixels(target_.get(), 0, 0, width_, height_))
            out.push_back(p == kNew);
        return out;
    }

    EffectRequest request{};

  private:
    BitMapPtr old_, new_, target_;
    EffectEntry entry_{};
    int width_, height_;
};

TEST(ShapeWipes, TheClockHandRunsTenPixelsAStepFrom330)
{
    DisplayScope display;
    WipeRun run(CLOCKWIPE, 640, 480, EFFECT_NORMALSPEED);
    // Round the border from (320, 0) back to x = 321 is 2237 pixels. The hand starts 10
    // along and passes 321 with the 223rd step; one more step ends the effect.
    EXPECT_EQ(run.request.speed, 10);
    EXPECT_EQ(run.request.count, 224);
    ASSERT_FALSE(run.Step());
    for (int x = 300; x < 350; x++)
        EXPECT_EQ(run.Revealed(x, 0), x >= 320 && x <= 330) << x;
    for (int step = 2; step <= 31; step++)
        ASSERT_FALSE(run.Step());
    // 31 steps reach x = 630; the 32nd turns the corner, carrying the overshoot down.
    EXPECT_TRUE(run.Revealed(630, 0));
    EXPECT_FALSE(run.Revealed(632, 0));
    ASSERT_FALSE(run.Step());
    EXPECT_TRUE(run.Revealed(639, 0));
    EXPECT_TRUE(run.Revealed(639, 1));
    EXPECT_FALSE(run.Revealed(639, 3));
    int steps = 32;
    while (!run.Step() && steps < 1000)
        steps++;
    EXPECT_EQ(steps + 1, 224);
    const std::vector<bool> region = run.Region();
    for (size_t i = 0; i < region.size(); i++)
        ASSERT_TRUE(region[i]) << "not revealed: " << i % 640 << "," << i / 640;
}

struct Bounds {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Bounds RegionBounds(const std::vector<bool> &region, int width)
{
    Bounds b;
    for (size_t i = 0; i < region.size(); i++) {
        if (!region[i]) continue;
        const int x = int(i % size_t(width)), y = int(i / size_t(width));
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
    }
    return b;
}

// On a wide area the ellipse keeps the area's proportions and is centred; it ends with the
// step whose clipped outline is the area's rectangle.
TEST(ShapeWipes, TheSunGrowsInTheAreasProportionsUntilItCoversIt)
{
    DisplayScope display;
    WipeRun run(SUN, 160, 80, EFFECT_NORMALSPEED);
    ASSERT_EQ(run.request.speed, 13);
    ASSERT_FALSE(run.Step());
    // D = 23: 23 x 13 (12 made odd), placed at ((160 - 23) / 2, (80 - 13) / 2).
    const Bounds b = RegionBounds(run.Region(), 160);
    EXPECT_EQ(b.left, 68);
    EXPECT_EQ(b.top, 33);
    EXPECT_NEAR(b.right - b.left + 1, 23, 1);
    EXPECT_NEAR(b.bottom - b.top + 1, 13, 1);
    int steps = 1;
    bool done = false;
    while (!done && steps < 1000) {
        done = run.Step();
        steps++;
        if (!done) {
            EXPECT_NE(run.Region(), std::vector<bool>(160 * 80, true)) << "covered before the end";
        }
    }
    EXPECT_EQ(steps, run.request.count);
    EXPECT_EQ(run.Region(), std::vector<bool>(160 * 80, true));
}

TEST(ShapeWipes, TheStarsSpikesLieWhereTheShapeRulePutsThem)
{
    DisplayScope display;
    WipeRun run(STAR, 200, 200, 10);
    // Step 9: D = 100, so w = 100 and b = 101 at l = 50, t = 49; e = 37, b / 4 = 25.
    for (int step = 1; step <= 9; step++)
        ASSERT_FALSE(run.Step());
    struct Spot {
        int x, y;
        bool revealed;
        const char *what;
    };
    const Spot spots[] = {
        {100, 49, true, "top spike"},           {100, 47, false, "above the top spike"},
        {50, 86, true, "left spike"},           {48, 86, false, "left of the left spike"},
        {149, 86, true, "right spike"},         {151, 86, false, "right of the right spike"},
        {70, 149, true, "bottom left spike"},   {70, 151, false, "below the bottom left spike"},
        {130, 149, true, "bottom right spike"}, {100, 140, false, "between the bottom spikes"},
        {100, 110, true, "the middle"},         {52, 100, false, "between the left spikes"},
    };
    for (const Spot &s : spots)
        EXPECT_EQ(run.Revealed(s.x, s.y), s.revealed) << s.what << " at " << s.x << "," << s.y;
}

struct CountCase {
    int effect, width, height, speed, steps;
};

TEST(ShapeWipes, StepCountsAndTheWholePictureAtTheEnd)
{
    DisplayScope display;
    const CountCase cases[] = {
        {CLOCKWIPE, 640, 480, EFFECT_NORMALSPEED, 224},
        // A step longer than a side carries the hand round several corners at once: 23
        // pixels round 7 x 6, from 5 along at 5 a step, or all of it at once at 30.
        {CLOCKWIPE, 7, 6, 5, 5},
        {CLOCKWIPE, 7, 6, 2147483647, 1},
        {STAR, 200, 200, 10, 79},
        // A tall area: the first D whose width trunc(100 / 300 x D + 1) reaches 400.
        {STAR, 100, 300, 10, 119},
        {STAR, 1, 1, 2147483647, 1},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE("effect " + std::to_string(c.effect) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        WipeRun run(c.effect, c.width, c.height, c.speed);
        EXPECT_EQ(run.request.count, c.steps);
        int steps = 1;
        while (!run.Step() && steps < 100000)
            steps++;
        EXPECT_EQ(steps, c.steps);
        const std::vector<bool> region = run.Region();
        for (size_t i = 0; i < region.size(); i++)
            EXPECT_TRUE(region[i]) << "speed " << c.speed << ": not revealed: " << i % size_t(c.width) << ","
                                   << i / size_t(c.width);
    }
}

// Every step adds to the wipe: no pixel once revealed is covered again.
TEST(ShapeWipes, TheRevealedRegionNeverLosesAPixel)
{
    DisplayScope display;
    struct Size {
        int width, height;
    };
    for (const int effect : {CLOCKWIPE, SUN, STAR})
        for (const Size size : {Size{64, 48}, Size{101, 67}, Size{30, 90}})
            for (const int speed : {int{EFFECT_FASTSPEED}, 3}) {
                SCOPED_TRACE("effect " + std::to_string(effect) + " " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + " speed " + std::to_string(speed));
                WipeRun run(effect, size.width, size.height, speed);
                std::vector<bool> before = run.Region();
                bool done = false;
                int steps = 0;
                while (!done && steps < 100000) {
                    done = run.Step();
                    steps++;
                    const std::vector<bool> after = run.Region();
                    for (size_t i = 0; i < after.size(); i++)
                        ASSERT_TRUE(after[i] || !before[i])
                            << "step " << steps << " lost " << i % size_t(size.width) << ","
                            << i / size_t(size.width);
                    before = after;
                }
                EXPECT_EQ(steps, run.request.count);
                EXPECT_EQ(before, std::vector<bool>(size_t(size.width) * size_t(size.height), true));
            }
}

} // namespace
