// The stripes renderers outside layer mode: their step sizes and counts, the pieces of a
// step as the piece observer sees them, odd stripe sizes and areas, and the final frame.
#include "fx/effects/renderers.h"

#include "../piece_test_support.h"
#include "common/memory.h"
#include "common/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

using namespace fxtest;

namespace
{

// Runs the stripe renderers over small, odd and empty areas and compares the step arithmetic, the
// reported pieces and the drawn pixels with known results. Most tests build a patterned picture
// and a plain target, point a request at both and drive it to the end. The renderer writes its
// real step size and step count back into that request, where the checks read them. A PieceLog
// collects pieces while it exists, so it has to be declared before the run. The empty-area test
// calls the renderer by hand: the set-up phase first, then one step.
constexpr int HSTRIPES = 0, HSTRIPES16 = 4, HSTRIPES32 = 5, VSTRIPES = 7, VSTRIPES16 = 11;

} // namespace

TEST(Stripes, StepSizesAndCounts)
{
    struct Case {
        const char *name;
        int effect, width, height, speed;
        // The count is the travel divided by the step, rounded up: 640 columns at 9 a step give
        // 71.1, so 72. The step is held to one less than the length, which turns INT_MAX on 101
        // columns into 100, but a single column still gets a step of 1.
        int step, count;
    };
    const Case cases[] = {
        {"640 wide at normal speed", HSTRIPES16, 640, 10, EFFECT_NORMALSPEED, 9, 72},
        {"640 wide at fast speed", HSTRIPES16, 640, 10, EFFECT_FASTSPEED, 21, 31},
        {"640 wide at slow speed", HSTRIPES16, 640, 10, EFFECT_SLOWSPEED, 3, 214},
        {"speed 1000 on 100 becomes 99", HSTRIPES16, 100, 10, 1000, 99, 2},
        {"vertical travel is the height", VSTRIPES16, 10, 640, EFFECT_NORMALSPEED, 9, 72},
        {"the largest speed on 101", HSTRIPES16, 101, 67, INT_MAX, 100, 2},
        {"one column", HSTRIPES16, 1, 1, EFFECT_NORMALSPEED, 1, 1},
    };
    for (const Case &c : cases) {
        DisplayScope display;
        BitMapPtr picture = MakePattern(c.width, c.height);
        BitMapPtr target = MakeFilled(c.width, c.height, 0xFF000000);
        EffectRequest request = DirectRequest(c.effect, picture.get(), target.get(), 0, 0, c.speed);
        const int steps = RunToEnd(&request, 100000);
        // The renderer replaces the requested speed with the pixels it moves per step, so this
        // value only means something after the run.
        EXPECT_EQ(request.speed, c.step) << c.name;
        EXPECT_EQ(request.count, c.count) << c.name;
        EXPECT_EQ(steps, c.count) << c.name;
        EXPECT_EQ(request.step, c.count) << c.name;
    }
}

TEST(Stripes, PiecesOfTheFirstAndLastSteps)
{
    struct Case {
        const char *name;
        int effect, width, height, speed, parameter;
        int step; // which step's pieces
        // Each entry is step, x, y, width, height and a last value that is 0 in all these cases.
        // Stripes come in pairs, one from each side, and the second is listed even when it starts
        // past the edge, such as x 48 on 40 columns.
        std::vector<Piece> pieces;
    };
    // A stripe from the far side starts at the length minus the distance covered: in its second
    // step VSTRIPES16, at 4 rows a step, draws from row 4 at the top and from row 30 - 2 * 4 = 22
    // at the bottom. Each stripe crosses the whole length, so in step 99 on 100 columns the left
    // ones are at column 99 and the right ones at column 0.
    const Case cases[] = {
        // Rows 0 and 64 grow from the left, 32 and 96 (clipped away) from the right.
        {"HSTRIPES32 on 100 x 70",
         HSTRIPES32,
         100,
         70,
         EFFECT_NORMALSPEED,
         -1,
         0,
         {{0, 0, 0, 1, 32, 0}, {0, 99, 32, 1, 32, 0}, {0, 0, 64, 1, 32, 0}, {0, 99, 96, 1, 32, 0}}},
        {"the last step of HSTRIPES32 on 100 x 70 meets in the middle",
         HSTRIPES32,
         100,
         70,
         EFFECT_NORMALSPEED,
         -1,
         99,
         {{99, 99, 0, 1, 32, 0}, {99, 0, 32, 1, 32, 0}, {99, 99, 64, 1, 32, 0}, {99, 0, 96, 1, 32, 0}}},
        {"HSTRIPES with parameter 10",
         HSTRIPES,
         20,
         30,
         5,
         10,
         0,
         {{0, 0, 0, 5, 10, 0}, {0, 15, 10, 5, 10, 0}, {0, 0, 20, 5, 10, 0}, {0, 15, 30, 5, 10, 0}}},
        {"HSTRIPES with parameter 0 makes one-pixel stripes",
         HSTRIPES,
         20,
         3,
         5,
         0,
         0,
         {{0, 0, 0, 5, 1, 0}, {0, 15, 1, 5, 1, 0}, {0, 0, 2, 5, 1, 0}, {0, 15, 3, 5, 1, 0}}},
        {"VSTRIPES16 exchanges the axes",
         VSTRIPES16,
         40,
         30,
         4,
         -1,
         1,
         {{1, 0, 4, 16, 4, 0}, {1, 16, 22, 16, 4, 0}, {1, 32, 4, 16, 4, 0}, {1, 48, 22, 16, 4, 0}}},
        {"a huge parameter is one stripe over the area",
         VSTRIPES,
         6,
         5,
         2,
         INT_MAX,
         0,
         {{0, 0, 0, 6, 2, 0}, {0, 6, 3, 6, 2, 0}}},
    };
    for (const Case &c : cases) {
        DisplayScope display;
        BitMapPtr picture = MakePattern(c.width, c.height);
        BitMapPtr target = MakeFilled(c.width, c.height, 0xFF000000);
        EffectRequest request =
            DirectRequest(c.effect, picture.get(), target.get(), 0, 0, c.speed, c.parameter);
        PieceLog log;
        RunToEnd(&request, 100000);
        // The order of the pieces counts too, so a renderer that draws the same stripes in another
        // order fails here.
        EXPECT_EQ(log.OfStep(c.step), c.pieces) << c.name;
    }
}

TEST(Stripes, RandomSizesOnEveryAreaEndAndCoverIt)
{
    // The fixed seed repeats the same stripe sizes in each run, so a failing length can be
    // reproduced.
    SeedRandomGenerators(7);
    for (int effect : {HSTRIPES, VSTRIPES}) {
        for (int length = 1; length <= 24; length++) {
            for (int round = 0; round < 8; round++) {
                DisplayScope display;
                BitMapPtr picture = MakePattern(length, 5);
                BitMapPtr target = MakeFilled(length, 5, 0xFF000000);
                // No stripe size is passed, which leaves the choice to the renderer; the eight
                // rounds give each length several draws.
                EffectRequest request = DirectRequest(effect, picture.get(), target.get());
                PieceLog log;
                RunToEnd(&request, 1000);
                ASSERT_EQ(request.step, request.count) << effect << " " << length;
                // The thickness of a stripe is its height for HSTRIPES and its width for VSTRIPES.
                // A thickness of zero would draw nothing.
                for (const Piece &p : log.pieces)
                    ASSERT_GE(effect == HSTRIPES ? p.height : p.width, 1);
                ASSERT_EQ(Pixels(target.get(), 0, 0, length, 5), Pixels(picture.get(), 0, 0, length, 5))
                    << effect << " " << length;
            }
        }
    }
}

TEST(Stripes, FinalFrameIsTheNewPicture)
{
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{1, 1}, {7, 6}, {101, 67}, {640, 480}};
    const int speeds[] = {EFFECT_NORMALSPEED, EFFECT_FASTSPEED, EFFECT_SLOWSPEED, 7, INT_MAX};
    const int effects[] = {0, 1, 3, 6, 7, 8, 10, 13};
    for (const Size &size : sizes) {
        BitMapPtr picture = MakePattern(size.width, size.height, 99);
        for (int effect : effects) {
            for (int speed : speeds) {
                if (size.width == 640 && speed == EFFECT_SLOWSPEED) continue; // the same path, slowly
                DisplayScope display;
                // The area sits at (3, 2) of a larger target; nothing outside it may change.
                const int tw = size.width + 5, th = size.height + 4;
                BitMapPtr target = MakeFilled(tw, th, 0xFF123456);
                EffectRequest request = DirectRequest(effect, picture.get(), target.get(), 3, 2, speed, 4);
                // The target is larger than the picture, so the area is set to the picture's size
                // explicitly.
                request.width = size.width;
                request.height = size.height;
                const int steps = RunToEnd(&request, 100000);
                ASSERT_EQ(steps, request.count);
                ASSERT_EQ(Pixels(target.get(), 3, 2, size.width, size.height),
                          Pixels(picture.get(), 0, 0, size.width, size.height))
                    << effect << " " << speed << " " << size.width << "x" << size.height;
                // The set keeps each border colour once, so a single stray pixel shows up as a
                // second entry. The border is 3 columns on the left, 2 on the right and 2 rows
                // above and below, so it is never empty.
                std::set<uint32_t> outside;
                for (int y = 0; y < th; y++)
                    for (int x = 0; x < tw; x++)
                        if (x < 3 || y < 2 || x >= 3 + size.width || y >= 2 + size.height)
                            outside.insert(Pixel(target.get(), x, y));
                EXPECT_EQ(outside, std::set<uint32_t>{0x123456u}) << effect << " " << speed;
            }
        }
    }
}

TEST(Stripes, EmptyAreaEndsInOneStepAndDrawsNothing)
{
    // The request carries no bitmaps, and its zeroed phase makes the first call below the set-up.
    EffectRequest request{};
    request.effect = HSTRIPES16;
    request.width = 0;
    request.height = 0;
    request.speed = EFFECT_NORMALSPEED;
    PieceLog log;
    EXPECT_EQ(RenderHStripes(&request, nullptr), 0);
    // Even with nothing to draw the count is 1, which leaves one step to report done in.
    EXPECT_EQ(request.count, 1);
    request.phase = 1;
    int32_t done = 0;
    EXPECT_EQ(RenderHStripes(&request, &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(log.pieces.empty());
    // The renderer was called directly here, so the test releases its state itself.
    MemFree(request.rendererState);
}
