// The block and band effects (puzzle, diagonal, split, up-and-down, quadrect, swiss, spiral)
// outside layer mode: step sizes and counts, the pieces of chosen steps, the coverage of
// every area at every speed within the count, the puzzle's order, and the final frame.
#include "fx/effects/renderers.h"

#include "../piece_test_support.h"
#include "common/memory.h"
#include "common/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>

using namespace fxtest;

namespace
{

constexpr int PUZZLE = 82, DIAGONAL = 83, SPIRAL = 105, SWISS = 106, QUADRECT = 107, HSPLIT = 108,
              VSPLIT = 109, UPNDOWN = 110;
constexpr int kBlockEffects[] = {PUZZLE, DIAGONAL, SPIRAL, SWISS, QUADRECT, HSPLIT, VSPLIT, UPNDOWN};

// Runs the effect on a patterned picture into a black target of its size, logging pieces.
struct EffectRun {
    // Callers read only plain values such as speed and count from this copy. The two pictures it
    // was built on belong to RunLogged and do not outlive the call.
    EffectRequest request;
    int steps;
};
// Pieces are collected only if the caller has a PieceLog in place before the call.
// StepSizesAndCounts has none and looks only at the returned request and the number of steps.
EffectRun RunLogged(int effect, int width, int height, int speed)
{
    DisplayScope display;
    BitMapPtr picture = MakePattern(width, height);
    BitMapPtr target = MakeFilled(width, height, 0xFF000000);
    EffectRequest request = DirectRequest(effect, picture.get(), target.get(), 0, 0, speed);
    const int steps = RunToEnd(&request, 1000000);
    return {request, steps};
}

} // namespace

TEST(BlockEffects, StepSizesAndCounts)
{
    struct Case {
        const char *name;
        int effect, width, height, speed;
        // The expected speed and count fields of the request after the run. A count of -1 means
        // that no fixed number is expected.
        int step, count;
    };
    // The counts follow from the geometry. PUZZLE has 640 / 32 + 1 = 21 columns and 480 / 32 + 1 =
    // 16 rows, so 336 tiles. DIAGONAL needs (640 + 480) / 10 = 112 steps. VSPLIT moves 120 rows
    // from the middle of a half to its edge, 120 / 5 + 1 = 25 with the step at distance 0, and
    // HSPLIT does the same over 160 columns, giving 33. UPNDOWN takes 480 / 30 = 16 steps for each
    // of four column pairs and one more, 65. QUADRECT covers distance 320 twice in steps of 5,
    // 128; SWISS covers it once, 64.
    const Case cases[] = {
        {"PUZZLE 640x480: 32-pixel tiles, 21 x 16", PUZZLE, 640, 480, EFFECT_NORMALSPEED, 32, 336},
        {"PUZZLE at speed 3: 5-pixel tiles", PUZZLE, 40, 30, 3, 5, 9 * 7},
        {"PUZZLE at fast speed", PUZZLE, 640, 480, EFFECT_FASTSPEED, 64, 11 * 8},
        {"DIAGONAL 640x480", DIAGONAL, 640, 480, EFFECT_NORMALSPEED, 10, 112},
        {"DIAGONAL above a quarter of the width: 1-pixel blocks", DIAGONAL, 640, 480, 161, 1, 1120},
        {"DIAGONAL at a quarter of the width", DIAGONAL, 640, 480, 160, 160, 7},
        {"VSPLIT 640x480", VSPLIT, 640, 480, EFFECT_NORMALSPEED, 5, 25},
        {"HSPLIT 640x480 opens the width", HSPLIT, 640, 480, EFFECT_NORMALSPEED, 5, 33},
        {"UPNDOWN at speed 30", UPNDOWN, 640, 480, 30, 30, 65},
        {"UPNDOWN steps are cut to 30", UPNDOWN, 640, 480, 1000, 30, 65},
        {"QUADRECT 640x480", QUADRECT, 640, 480, EFFECT_NORMALSPEED, 5, 128},
        {"SWISS 640x480", SWISS, 640, 480, EFFECT_NORMALSPEED, 5, 64},
        {"SPIRAL keeps 10-pixel blocks at normal speed", SPIRAL, 100, 50, EFFECT_NORMALSPEED, 10, -1},
        {"SPIRAL at fast speed", SPIRAL, 640, 480, EFFECT_FASTSPEED, 15, -1},
        {"SPIRAL on a 7 x 6 area ends", SPIRAL, 7, 6, EFFECT_NORMALSPEED, 10, -1},
    };
    for (const Case &c : cases) {
        const EffectRun run = RunLogged(c.effect, c.width, c.height, c.speed);
        // The renderer replaces the requested speed with the step size it really uses, so a
        // request for 1000 reads back as 30 for UPNDOWN.
        EXPECT_EQ(run.request.speed, c.step) << c.name;
        if (c.count >= 0) {
            EXPECT_EQ(run.request.count, c.count) << c.name;
        }
        // This also holds for the SPIRAL rows without an expected count: the effect must report
        // done exactly on the step that its own count names.
        EXPECT_EQ(run.steps, run.request.count) << c.name;
    }
}

TEST(BlockEffects, PiecesOfChosenSteps)
{
    struct Case {
        const char *name;
        int effect, width, height, speed;
        int step; // 0-based; negative counts back from the end
        std::vector<Piece> pieces;
    };
    // The fields of a Piece run step, x, y, width, height and a last value that is 0 in every row
    // here. The step given here does not matter, because at() overwrites it.
    const Piece whole{0, 0, 0, 640, 480, 0};
    // Stamps one step number on a whole list, since the comparison with the log includes the step.
    // The list is taken by value, so the shared piece "whole" stays as it is.
    auto at = [](int step, std::vector<Piece> pieces) {
        for (Piece &p : pieces)
            p.step = step;
        return pieces;
    };
    // Positions follow from the step number. VSPLIT at 0-based step s has its upper half's bands
    // at rows 120 - 5s and 120 + 5s, so step 24 reaches 0 and 240; the lower half adds 240, and
    // its band at row 480 is reported although it lies below the picture. On 11 rows a half is 5,
    // its middle 2, and the second half starts at 6, hence row 8. QUADRECT restarts at step 64
    // because 64 * 5 = 320. SPIRAL's column is 640 / 7 + 1 = 92 wide and starts at 640 - 92 = 548.
    // Pieces of zero width or height are logged too.
    const Case cases[] = {
        {"VSPLIT: the first step opens both halves at their middle rows", VSPLIT, 640, 480,
         EFFECT_NORMALSPEED, 0,
         at(0, {{0, 0, 120, 640, 5, 0},
                {0, 0, 120, 640, 5, 0},
                {0, 0, 360, 640, 5, 0},
                {0, 0, 360, 640, 5, 0}})},
        {"VSPLIT: the second step moves both bands apart", VSPLIT, 640, 480, EFFECT_NORMALSPEED, 1,
         at(1, {{0, 0, 115, 640, 5, 0},
                {0, 0, 125, 640, 5, 0},
                {0, 0, 355, 640, 5, 0},
                {0, 0, 365, 640, 5, 0}})},
        {"VSPLIT: the last step reaches row 0 and draws the whole picture", VSPLIT, 640, 480,
         EFFECT_NORMALSPEED, -1,
         at(24, {{0, 0, 0, 640, 5, 0},
                 {0, 0, 240, 640, 5, 0},
                 {0, 0, 240, 640, 5, 0},
                 {0, 0, 480, 640, 5, 0},
                 whole})},
        {"VSPLIT on 11 rows: the second half starts one line after the middle", VSPLIT, 40, 11, 1, 0,
         at(0, {{0, 0, 2, 40, 1, 0}, {0, 0, 2, 40, 1, 0}, {0, 0, 8, 40, 1, 0}, {0, 0, 8, 40, 1, 0}})},
        {"HSPLIT on 11 columns", HSPLIT, 11, 40, 1, 0,
         at(0, {{0, 2, 0, 1, 40, 0}, {0, 2, 0, 1, 40, 0}, {0, 8, 0, 1, 40, 0}, {0, 8, 0, 1, 40, 0}})},
        {"UPNDOWN: 81-pixel columns, strips two rows longer than the step", UPNDOWN, 640, 480, 30, 0,
         at(0, {{0, 0, 0, 81, 32, 0}, {0, 81, 449, 81, 32, 0}})},
        {"UPNDOWN: the second pair starts with strips at both ends", UPNDOWN, 640, 480, 30, 16,
         at(16, {{0, 243, 0, 81, 32, 0},
                 {0, 162, 449, 81, 32, 0},
                 {0, 243, 0, 81, 32, 0},
                 {0, 162, 449, 81, 32, 0}})},
        {"UPNDOWN: the last step draws the whole picture", UPNDOWN, 640, 480, 30, -1, at(64, {whole})},
        {"QUADRECT: the first rings in the top-left and bottom-right quadrants", QUADRECT, 641, 480,
         EFFECT_NORMALSPEED, 0,
         at(0, {{0, 157, 118, 3, 4, 0},
                {0, 160, 118, 0, 3, 0},
                {0, 159, 118, 3, 4, 0},
                {0, 160, 119, 0, 3, 0},
                {0, 478, 358, 3, 4, 0},
                {0, 481, 358, 0, 3, 0},
                {0, 480, 358, 3, 4, 0},
                {0, 481, 359, 0, 3, 0}})},
        {"QUADRECT: the step after distance 320 starts the second pair from nothing", QUADRECT, 640, 480,
         EFFECT_NORMALSPEED, 64,
         at(64, {{0, 477, 118, 3, 4, 0},
                 {0, 480, 118, 0, 3, 0},
                 {0, 479, 118, 3, 4, 0},
                 {0, 480, 119, 0, 3, 0},
                 {0, 157, 358, 3, 4, 0},
                 {0, 160, 358, 0, 3, 0},
                 {0, 159, 358, 3, 4, 0},
                 {0, 160, 359, 0, 3, 0}})},
        {"QUADRECT: on an odd width the second pair's right quadrant starts at halfW + 1", QUADRECT, 641, 480,
         EFFECT_NORMALSPEED, 64,
         at(64, {{0, 478, 118, 3, 4, 0},
                 {0, 481, 118, 0, 3, 0},
                 {0, 480, 118, 3, 4, 0},
                 {0, 481, 119, 0, 3, 0},
                 {0, 157, 358, 3, 4, 0},
                 {0, 160, 358, 0, 3, 0},
                 {0, 159, 358, 3, 4, 0},
                 {0, 160, 359, 0, 3, 0}})},
        {"SWISS: the first corners", SWISS, 640, 480, EFFECT_NORMALSPEED, 0,
         at(0, {{0, 0, 0, 5, 4, 0},
                {0, 0, 0, 5, 4, 0},
                {0, 0, 476, 5, 4, 0},
                {0, 0, 480, 5, 0, 0},
                {0, 635, 476, 5, 4, 0},
                {0, 635, 480, 5, 0, 0},
                {0, 635, 0, 5, 4, 0},
                {0, 635, 0, 5, 4, 0}})},
        {"SWISS: the last step draws the whole picture", SWISS, 640, 480, EFFECT_NORMALSPEED, -1,
         at(63, {whole})},
        {"SPIRAL: column 6 of 92-pixel columns", SPIRAL, 640, 480, EFFECT_NORMALSPEED, 0,
         at(0, {{0, 548, 0, 92, 10, 0}})},
        {"SPIRAL: column 6 ends at H - 1 on its 49th step", SPIRAL, 640, 480, EFFECT_NORMALSPEED, 48,
         at(48, {{0, 548, 479, 92, 10, 0}})},
        {"SPIRAL: row 5 of 81-pixel rows follows", SPIRAL, 640, 480, EFFECT_NORMALSPEED, 49,
         at(49, {{0, 538, 399, 10, 81, 0}})},
        {"SPIRAL: the last block lies in row 2 at X4",
         SPIRAL,
         640,
         480,
         EFFECT_NORMALSPEED,
         -1,
         {{-1, 364, 162, 10, 81, 0}}},
    };
    for (const Case &c : cases) {
        // A new log for each case, made before the run, keeps the pieces of earlier cases out of
        // the comparison.
        PieceLog log;
        const EffectRun run = RunLogged(c.effect, c.width, c.height, c.speed);
        // Step -1 of a 25-step VSPLIT becomes 25 - 1 = 24, the last 0-based step.
        const int step = c.step >= 0 ? c.step : run.request.count + c.step;
        std::vector<Piece> expected = c.pieces;
        // The last SPIRAL piece cannot carry a number in the table, as its count is not fixed
        // there. It is marked -1 and gets the step worked out above.
        for (Piece &p : expected)
            if (p.step < 0) p.step = step;
        // The lists must agree in order and in repeats as well: the first VSPLIT step draws each
        // middle band twice, since both directions start from the same row.
        EXPECT_EQ(log.OfStep(step), expected) << c.name;
    }
}

TEST(BlockEffects, DiagonalStaircase)
{
    PieceLog log;
    const EffectRun run = RunLogged(DIAGONAL, 640, 480, EFFECT_NORMALSPEED);
    ASSERT_EQ(run.steps, 112);
    // Row k starts at x = 0 on step k + 1 and moves one block per step.
    EXPECT_EQ(log.OfStep(0), (std::vector<Piece>{{0, 0, 0, 10, 10, 0}}));
    // Row r stands at x = 10 * (step - r), so on step 1 row 0 has moved to 10 and row 1 enters at
    // 0.
    EXPECT_EQ(log.OfStep(1), (std::vector<Piece>{{1, 10, 0, 10, 10, 0}, {1, 0, 10, 10, 10, 0}}));
    // The bottom row of blocks is row 47, at y = 470. It reaches the right edge block at x = 10 *
    // (110 - 47) = 630 on step 110, which completes the picture one step before the end.
    const std::vector<Piece> last = log.OfStep(110);
    EXPECT_NE(std::find(last.begin(), last.end(), Piece{110, 630, 470, 10, 10, 0}), last.end());
    // Front 1120 lies past every visible block.
    for (const Piece &p : log.OfStep(111))
        EXPECT_FALSE(p.x < 640 && p.y < 480 && p.x >= 0) << p.x << "," << p.y;
}

TEST(BlockEffects, PuzzleLaysEveryTileOnce)
{
    SeedRandomGenerators(11);
    PieceLog log;
    const EffectRun run = RunLogged(PUZZLE, 640, 480, EFFECT_NORMALSPEED);
    ASSERT_EQ(run.steps, 336);
    // The set holds distinct corners. With 336 pieces logged and 336 corners in the set, no tile
    // can have been laid twice or left out.
    std::set<std::pair<int, int>> tiles;
    for (const Piece &p : log.pieces) {
        EXPECT_EQ(p.x % 32, 0);
        EXPECT_EQ(p.y % 32, 0);
        EXPECT_EQ(p.width, 32);
        tiles.insert({p.x, p.y});
    }
    EXPECT_EQ(log.pieces.size(), 336u);
    EXPECT_EQ(tiles.size(), 336u);
    // The largest corner is (640, 480): the grid has one column and one row that start just past
    // the picture, which is where the + 1 in 21 x 16 comes from.
    EXPECT_EQ(tiles.rbegin()->first, 640);
    EXPECT_EQ(tiles.rbegin()->second, 480);
}

namespace
{

// A map of the pixels of the area that some piece has touched, filled through the piece
// observer; the renderer draws nothing (layer mode without a layer, silent).
struct Coverage {
    int width = 0, height = 0;
    std::vector<uint8_t> hit;
    // The observer is a plain function without a context argument, so the map it fills is passed
    // through this static. Only one run can record at a time.
    static inline Coverage *Current = nullptr;
    static void Record(const EffectRequest *, int x, int y, int w, int h, int)
    {
        Coverage *c = Current;
        // The ends are computed in 64 bits because the sum of a position and a size may exceed an
        // int at extreme speeds such as INT_MAX.
        const int64_t x0 = std::max(x, 0), y0 = std::max(y, 0);
        const int64_t x1 = std::min<int64_t>(int64_t{x} + w, c->width);
        const int64_t y1 = std::min<int64_t>(int64_t{y} + h, c->height);
        // Pieces that start before the area are skipped whole by the piece rule.
        if (x < 0 || y < 0) return;
        // A piece that starts right of the area, say x = 45 in a width of 40, has x1 = 40 below x0
        // = 45. Taking the larger of the two as the end leaves an empty range instead of a
        // reversed one. Rows need no such guard, as the loop does not run when y0 is at or past
        // y1.
        for (int64_t r = y0; r < y1; r++)
            std::fill(c->hit.begin() + r * c->width + x0, c->hit.begin() + r * c->width + std::max(x0, x1),
                      1);
    }
};

// Runs the effect, at most count + 1 steps so that a runaway fails instead of hanging: the
// steps run, or -1 when it did not end within the count.
int RunCovering(int effect, int width, int height, int speed, bool hiding, Coverage *coverage)
{
    coverage->width = width;
    coverage->height = height;
    coverage->hit.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    // Set before the first renderer call, because Record uses the pointer without testing it.
    Coverage::Current = coverage;
    EffectPieceObserver = &Coverage::Record;
    EffectRequest request{};
    // Hiding runs under the id that HidingSwap returns and with reverse set below; both are needed
    // to describe a hiding request.
    request.effect = hiding ? HidingSwap(effect) : effect;
    request.width = width;
    request.height = height;
    request.speed = request.givenSpeed = speed;
    request.parameter = EFFECT_RANDOM_PARAMETER;
    request.layerMode = 1; // pieces are reported, then find no working images to draw into
    request.silent = 1;
    request.reverse = hiding;
    EffectEntry entry{};
    EXPECT_TRUE(LookUpEffect(request.effect, &entry));
    // The request was zeroed, so this first call runs with phase 0, the set-up, and fills in the
    // count that bounds the loop below.
    EXPECT_EQ(entry.renderer(&request, nullptr), 0);
    request.phase = 1;
    int32_t done = 0;
    int steps = 0;
    // The comparison lets one step beyond the count run. With a count of 5 a sixth step is tried,
    // and the return below turns that into -1 even if it reports done.
    while (!done && steps <= request.count) {
        EXPECT_EQ(entry.renderer(&request, &done), 0);
        steps++;
    }
    if (entry.cleanup) entry.cleanup(&request, 1);
    MemFree(request.rendererState);
    // The observer and the map pointer are reset so that later tests do not write into a Coverage
    // that has gone.
    EffectPieceObserver = nullptr;
    Coverage::Current = nullptr;
    return done && steps <= request.count ? steps : -1;
}

class BlockCoverage : public ::testing::TestWithParam<int>
{
};

} // namespace

// Every area, square or long, at every kind of speed: the pieces cover it, and the effect
// ends within its count (the up-and-down on 2000 x 10 once never ended).
TEST_P(BlockCoverage, PiecesCoverTheAreaWithinTheCount)
{
    const int effect = GetParam();
    std::vector<std::pair<int, int>> sizes;
    // All 1600 small areas plus three large ones, at seven speeds, shown and hidden, make 1603 * 7
    // * 2 = 22442 runs for each effect.
    for (int w = 1; w <= 40; w++)
        for (int h = 1; h <= 40; h++)
            sizes.push_back({w, h});
    sizes.insert(sizes.end(), {{2000, 10}, {10, 2000}, {1920, 1080}});
    const int speeds[] = {-1, -2, -3, 1, 5, 30, INT_MAX};
    SeedRandomGenerators(3);
    // One map serves all runs; RunCovering resizes and clears it each time.
    Coverage coverage;
    for (const auto &[w, h] : sizes)
        for (const int speed : speeds)
            for (const bool hiding : {false, true}) {
                const std::string name = std::to_string(w) + "x" + std::to_string(h) + " at " +
                                         std::to_string(speed) + (hiding ? ", hiding" : "");
                ASSERT_GT(RunCovering(effect, w, h, speed, hiding, &coverage), 0) << name;
                // The map is stored row by row, so the index of the first untouched pixel splits
                // into x = index % w and y = index / w. Index 83 in a width of 40 is pixel 3,2.
                const auto gap = std::find(coverage.hit.begin(), coverage.hit.end(), 0);
                ASSERT_EQ(gap, coverage.hit.end())
                    << name << ": pixel " << (gap - coverage.hit.begin()) % w << ","
                    << (gap - coverage.hit.begin()) / w << " never drawn";
            }
}

// The test instances are numbered by position in kBlockEffects, so /0 is PUZZLE and /2 is SPIRAL.
// Reordering the array changes which effect a number stands for.
INSTANTIATE_TEST_SUITE_P(Ids, BlockCoverage, ::testing::ValuesIn(kBlockEffects));

namespace
{

// The tile order as probing finds it: from the drawn number down to 0, then upwards, one
// candidate at a time.
std::vector<int32_t> ProbedOrder(int n)
{
    std::vector<int32_t> order(static_cast<size_t>(n), -1);
    std::vector<bool> taken(static_cast<size_t>(n) + 1);
    auto used = [&](int64_t k) { return taken[static_cast<size_t>(k)]; };
    for (int i = 0; i < n; i++) {
        // Exactly one random number is used per tile. The cap keeps j a valid tile number should
        // the product reach n.
        const int j = std::min(static_cast<int>(RandomFraction() * n), n - 1);
        int64_t k = j;
        while (k >= 0 && used(k))
            k--;
        // Everything from j down to 0 is taken. Only i of the n numbers are in use, so a free one
        // must lie above j and the upward search needs no bound. With n = 4, 0 and 1 taken and j =
        // 1, the downward search ends at -1 and the upward one finds 2.
        if (k < 0)
            for (k = j + 1; used(k); k++) {
            }
        order[static_cast<size_t>(i)] = static_cast<int32_t>(k);
        taken[static_cast<size_t>(k)] = true;
    }
    return order;
}

} // namespace

TEST(BlockEffects, PuzzleOrderMatchesProbing)
{
    for (const int n : {1, 2, 3, 10, 97, 336, 1999, 2000}) {
        for (const long seed : {1L, 12345L}) {
            // The generator is seeded again before the second order is built. The two can match
            // only if BuildPuzzleOrder draws the same random numbers in the same sequence as the
            // probing does.
            SeedRandomGenerators(seed);
            const std::vector<int32_t> expected = ProbedOrder(n);
            SeedRandomGenerators(seed);
            std::vector<int32_t> order(static_cast<size_t>(n), -1);
            ASSERT_EQ(BuildPuzzleOrder(order.data(), n), 0);
            EXPECT_EQ(order, expected) << n << " tiles, seed " << seed;
        }
    }
}

TEST(BlockEffects, PuzzleOrderOfAFullHdAreaIsAPermutation)
{
    // 1920 / 5 + 1 = 385 columns and 1080 / 5 + 1 = 217 rows, 83545 tiles in all.
    constexpr int n = 385 * 217; // 1920 x 1080 in 5-pixel tiles
    SeedRandomGenerators(5);
    std::vector<int32_t> order(n, -1);
    ASSERT_EQ(BuildPuzzleOrder(order.data(), n), 0);
    // A sorted copy equal to 0, 1, ..., n - 1 proves that each number occurs once. The original
    // stays unsorted for the comparison with the second order.
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < n; i++)
        ASSERT_EQ(sorted[static_cast<size_t>(i)], i);
    // The same seed gives the same order.
    SeedRandomGenerators(5);
    std::vector<int32_t> again(n, -1);
    ASSERT_EQ(BuildPuzzleOrder(again.data(), n), 0);
    EXPECT_EQ(again, order);
}

TEST(BlockEffects, FinalFrameIsTheNewPictureAndNothingOutsideChanges)
{
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{1, 1}, {7, 6}, {13, 40}, {101, 67}, {2000, 10}};
    const int speeds[] = {EFFECT_NORMALSPEED, EFFECT_FASTSPEED, 7, INT_MAX};
    for (const Size &size : sizes) {
        BitMapPtr picture = MakePattern(size.width, size.height, 99);
        for (const int effect : kBlockEffects)
            for (const int speed : speeds) {
                DisplayScope display;
                // The area sits at (3, 2) of a larger target.
                const int tw = size.width + 5, th = size.height + 4;
                // The margins are 3 columns left, 2 right, and 2 rows above and below. Their plain
                // colour makes a piece that spills over the area visible, such as a band reported
                // at the row just past the bottom.
                BitMapPtr target = MakeFilled(tw, th, 0xFF123456);
                EffectRequest request = DirectRequest(effect, picture.get(), target.get(), 3, 2, speed);
                const int steps = RunToEnd(&request, 1000000);
                const std::string name = std::to_string(effect) + " at " + std::to_string(speed) + " on " +
                                         std::to_string(size.width) + "x" + std::to_string(size.height);
                ASSERT_EQ(steps, request.count) << name;
                ASSERT_EQ(Pixels(target.get(), 3, 2, size.width, size.height),
                          Pixels(picture.get(), 0, 0, size.width, size.height))
                    << name;
                // Collecting the distinct colours of the margin reduces the check to one
                // comparison: the set must hold the fill colour and nothing else. Pixel values are
                // compared without the alpha byte.
                std::set<uint32_t> outside;
                for (int y = 0; y < th; y++)
                    for (int x = 0; x < tw; x++)
                        if (x < 3 || y < 2 || x >= 3 + size.width || y >= 2 + size.height)
                            outside.insert(Pixel(target.get(), x, y));
                EXPECT_EQ(outside, std::set<uint32_t>{0x123456u}) << name;
            }
    }
}
