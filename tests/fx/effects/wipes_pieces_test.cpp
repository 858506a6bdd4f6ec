// The pieces the wipes draw, step by step, in the cases whose numbers are known by heart:
// step counts, band positions, slat and rectangle sizes.
#include "fx/effects/renderers.h"
#include "fx/piece_test_support.h"

#include <functional>
#include <string>

using namespace fxtest;

namespace
{

// Runs single wipes on areas chosen so that the step count, step size and piece positions can be
// checked by hand. Each table entry names an effect, an area and a speed, and brings a function
// that inspects the finished run. The shared test body draws the wipe, copies the logged pieces
// and the values the renderer wrote into the request to a WipeRun, checks the final picture and
// then calls that function. The checks see pieces as reported, so some lie partly or wholly
// outside the area.
enum : int {
    HBLINDS128 = 18,
    VBLINDS8 = 19,
    VOPENCURTAIN = 24,
    VCLOSECURTAIN = 25,
    HOPENCURTAIN = 26,
    BARS = 28,
    QUARTERS = 29,
    REVEALLEFT = 30,
    REVEALBOTTOM = 33,
    HLINES2 = 35,
    VLINES = 37,
    RECTCENTER = 38,
    RECTNORTH = 39,
    RECTNORTHWEST = 46,
    RECTBACKSOUTHEAST = 92,
};

// A piece reduced to its rectangle, so that expectations can be written without the step number.
// The defaulted comparison checks all four numbers.
struct Box {
    int x, y, width, height;
    bool operator==(const Box &) const = default;
};

// Lets a failed comparison print the rectangle as readable numbers.
std::ostream &operator<<(std::ostream &out, const Box &b)
{
    return out << "(" << b.x << ", " << b.y << ", " << b.width << ", " << b.height << ")";
}

Box PieceBox(const Piece &p)
{
    return {p.x, p.y, p.width, p.height};
}

// The bounding box of the pieces, clipped to the area.
Box Bounds(const std::vector<Piece> &pieces, int width, int height)
{
    // The edges start inside out, so the first piece sets them through min and max. With no pieces
    // at all the result has a negative width and height, which matches no expected box.
    int left = width, top = height, right = 0, bottom = 0;
    for (const Piece &p : pieces) {
        left = std::min(left, std::max(p.x, 0));
        top = std::min(top, std::max(p.y, 0));
        right = std::max(right, std::min(p.x + p.width, width));
        bottom = std::max(bottom, std::min(p.y + p.height, height));
    }
    return {left, top, right - left, bottom - top};
}

// What a check may look at after the run: count and stepSize come from the request, while steps is
// the number of steps really taken, so the two counts can be compared.
struct WipeRun {
    int count = 0, stepSize = 0, steps = 0;
    std::vector<Piece> pieces;

    // The pieces of the n-th step, counting from 1.
    std::vector<Piece> StepPieces(int n) const
    {
        std::vector<Piece> out;
        // Logged steps start at 0, so StepPieces(8) collects the pieces marked 7.
        for (const Piece &p : pieces)
            if (p.step == n - 1) out.push_back(p);
        return out;
    }
};

// The one line each step of a lines effect draws (its column or row).
std::vector<int> LinesPerStep(const WipeRun &run, bool columns)
{
    // Gives one entry per piece in drawing order. An effect that draws two rows in a step adds two
    // entries for it, as HLINES2 does.
    std::vector<int> lines;
    for (const Piece &p : run.pieces)
        lines.push_back(columns ? p.x : p.y);
    return lines;
}

// With hiding set, the test runs the effect that HidingSwap returns for the id, with the request
// reversed.
struct PieceCase {
    const char *name;
    int id, width, height, speed;
    bool hiding;
    std::function<void(const WipeRun &)> check;
};

const PieceCase kCases[] = {
    {"VBLINDS8 opens a pixel per step in 8 steps", VBLINDS8, 100, 30, EFFECT_NORMALSPEED, false,
     [](const WipeRun &run) {
         EXPECT_EQ(run.count, 8);
         EXPECT_EQ(run.steps, 8);
         // Each slat is 8 columns wide and opens one column per step, so the eighth step draws
         // columns 7, 15, 23 and so on.
         for (const Piece &p : run.StepPieces(8))
             EXPECT_EQ(p.x % 8, 7);
     }},
    {"HBLINDS128 fast: 4 steps of 42 rows, the last rows 86-127 of each slat", HBLINDS128, 20, 300,
     EFFECT_FASTSPEED, false,
     [](const WipeRun &run) {
         // Three steps of 42 rows reach only 126 of the 128 rows in a slat, so a fourth is needed.
         // It is placed to end with the slat, at 128 - 42 = 86.
         EXPECT_EQ(run.count, 4);
         EXPECT_EQ(run.steps, 4);
         std::vector<Piece> last = run.StepPieces(4);
         ASSERT_EQ(last.size(), 3u); // two whole slats and the partial third
         // The third slat has only 44 rows inside the area, so its last piece starts at 256 + 86 =
         // 342, below row 300, and is still reported.
         for (size_t i = 0; i < last.size(); i++)
             EXPECT_EQ(PieceBox(last[i]), (Box{0, int(i) * 128 + 86, 20, 42}));
     }},
    {"HOPENCURTAIN on 100 rows: 26 steps, the last rows 98-99 and 0-1", HOPENCURTAIN, 30, 100,
     EFFECT_NORMALSPEED, false,
     [](const WipeRun &run) {
         EXPECT_EQ(run.count, 26);
         EXPECT_EQ(run.steps, 26);
         std::vector<Piece> last = run.StepPieces(26);
         // The assertion leaves this function before a missing piece could be read out of range.
         ASSERT_EQ(last.size(), 2u);
         EXPECT_EQ(PieceBox(last[0]), (Box{0, 98, 30, 2}));
         EXPECT_EQ(PieceBox(last[1]), (Box{0, 0, 30, 2}));
     }},
    {"VCLOSECURTAIN at speed 80 on 100 columns falls back to step 1", VCLOSECURTAIN, 100, 10, 80, false,
     [](const WipeRun &run) {
         // A speed too large for this area drops to 1 here, whereas VOPENCURTAIN in the next case
         // is held at 25. In both, a piece is one column wider than the step: 2 for 1 and 26 for
         // 25.
         EXPECT_EQ(run.stepSize, 1);
         EXPECT_EQ(run.pieces.front().width, 2);
         EXPECT_EQ(run.steps, 26);
     }},
    {"VOPENCURTAIN at speed 80 on 100 columns keeps a quarter: step 25", VOPENCURTAIN, 100, 10, 80, false,
     [](const WipeRun &run) {
         EXPECT_EQ(run.stepSize, 25);
         EXPECT_EQ(run.pieces.front().width, 26);
     }},
    {"BARS takes 13 steps", BARS, 64, 48, EFFECT_NORMALSPEED, false,
     [](const WipeRun &run) {
         EXPECT_EQ(run.count, 13);
         EXPECT_EQ(run.steps, 13);
         // The last step's bars are 16 rows deep: the whole grid.
         for (const Piece &p : run.StepPieces(13))
             EXPECT_EQ(p.height, 16);
     }},
    {"BARS 40 wide shows columns 32-39 whole from the first step", BARS, 40, 20, EFFECT_NORMALSPEED, false,
     [](const WipeRun &run) {
         // Two whole bars of 16 columns fit into 40. They open one column at a time, while the 8
         // columns left over are drawn in full at once.
         std::vector<Piece> first = run.StepPieces(1);
         ASSERT_EQ(first.size(), 3u);
         EXPECT_EQ(PieceBox(first[0]), (Box{0, 0, 1, 20}));
         EXPECT_EQ(PieceBox(first[1]), (Box{16, 0, 1, 20}));
         EXPECT_EQ(PieceBox(first[2]), (Box{32, 0, 8, 20}));
     }},
    {"QUARTERS 101 wide shows column 100 with the right half", QUARTERS, 101, 40, EFFECT_NORMALSPEED, false,
     [](const WipeRun &run) {
         for (int step = 1; step <= run.steps; step++) {
             std::vector<Piece> pieces = run.StepPieces(step);
             ASSERT_EQ(pieces.size(), 6u);
             // The right half starts at 101 / 2 = 50 and is 50 columns wide, which leaves column
             // 100 over. Pieces 4 and 5 fill it with the same rows as pieces 2 and 3.
             for (int i = 2; i < 4; i++) {
                 EXPECT_EQ(PieceBox(pieces[i]).x, 50);
                 EXPECT_EQ(PieceBox(pieces[i + 2]), (Box{100, pieces[i].y, 1, pieces[i].height}));
             }
         }
     }},
    {"VLINES 4 wide draws columns 0, 2, 3, 3, 1", VLINES, 4, 3, EFFECT_NORMALSPEED, false,
     [](const WipeRun &run) {
         // Even columns run to the right, then odd ones come back. The third step would draw
         // column 4, which is held to the last column, 3, so column 3 appears twice.
         EXPECT_EQ(LinesPerStep(run, true), (std::vector<int>{0, 2, 3, 3, 1}));
     }},
    {"VLINES 5 wide draws columns 0, 2, 4, 4, 3, 1", VLINES, 5, 3, EFFECT_FASTSPEED, false,
     [](const WipeRun &run) {
         // The fourth step works out as 2 * 5 - 2 * 3 + 1 = 5 and is held to column 4. FASTSPEED
         // does not change the sequence.
         EXPECT_EQ(LinesPerStep(run, true), (std::vector<int>{0, 2, 4, 4, 3, 1}));
     }},
    {"HLINES2 5 high draws rows (0, 3), (2, 1), (4, 0), (4, 0)", HLINES2, 3, 5, 1000, false,
     [](const WipeRun &run) {
         EXPECT_EQ(run.steps, 4);
         // Even rows go down while odd rows come up in the same step. Both stop at their end, so
         // the fourth step repeats rows 4 and 0.
         EXPECT_EQ(LinesPerStep(run, false), (std::vector<int>{0, 3, 2, 1, 4, 0, 4, 0}));
     }},
    {"REVEALLEFT on 640 columns: 64 steps, the last band 630-639", REVEALLEFT, 640, 8, EFFECT_NORMALSPEED,
     false,
     [](const WipeRun &run) {
         EXPECT_EQ(run.count, 64);
         EXPECT_EQ(run.steps, 64);
         EXPECT_EQ(PieceBox(run.pieces.back()), (Box{630, 0, 10, 8}));
         EXPECT_EQ(PieceBox(run.pieces[1]), (Box{10, 0, 10, 8}));
     }},
    {"REVEALBOTTOM at speed 400 on 640 rows keeps half: step 320", REVEALBOTTOM, 8, 640, 400, false,
     [](const WipeRun &run) {
         EXPECT_EQ(run.stepSize, 320);
         ASSERT_EQ(run.pieces.size(), 2u);
         // Each band is 321 rows high, one more than the step. The first starts at 640 - 321 = 319
         // and the second at the top, so rows 319 and 320 are drawn twice.
         EXPECT_EQ(PieceBox(run.pieces[0]), (Box{0, 319, 8, 321}));
         EXPECT_EQ(PieceBox(run.pieces[1]), (Box{0, 0, 8, 321}));
     }},
    {"RECTCENTER 640x480: 72 steps, the first rectangle 10x8 at (315, 236)", RECTCENTER, 640, 480,
     EFFECT_NORMALSPEED, false,
     [](const WipeRun &run) {
         EXPECT_EQ(run.count, 72);
         EXPECT_EQ(run.steps, 72);
         // The rectangle may be drawn as several strips, so the bounds of the step are compared.
         // This one is centred on (320, 240), the middle of the area.
         EXPECT_EQ(Bounds(run.StepPieces(1), 640, 480), (Box{315, 236, 10, 8}));
         EXPECT_EQ(Bounds(run.StepPieces(72), 640, 480), (Box{0, 0, 640, 480}));
     }},
    {"a 100x100 area grows rectangles one pixel higher than wide", RECTNORTHWEST, 100, 100,
     EFFECT_NORMALSPEED, false,
     [](const WipeRun &run) {
         // The last step is left out because it fills the area, where width and height are both
         // 100.
         for (int step = 1; step < run.steps; step++) {
             Box b = Bounds(run.StepPieces(step), 100, 100);
             EXPECT_EQ(b.height, b.width + 1) << "step " << step;
         }
         EXPECT_EQ(Bounds(run.StepPieces(run.steps), 100, 100), (Box{0, 0, 100, 100}));
     }},
    {"RECTBACKSOUTHEAST draws the strips under and right of the rectangle", RECTBACKSOUTHEAST, 100, 100,
     EFFECT_NORMALSPEED, false,
     [](const WipeRun &run) {
         // Step 1 cuts the 99 x 100 rectangle out of the whole area, step 2 the 98 x 99 one.
         std::vector<Piece> first = run.StepPieces(1), second = run.StepPieces(2);
         ASSERT_EQ(first.size(), 2u);
         ASSERT_EQ(second.size(), 2u);
         // The rectangle left in place is 100 rows high, so the strip under it starts at row 100,
         // just outside the area, and is reported all the same.
         EXPECT_EQ(PieceBox(first[0]), (Box{0, 100, 100, 1}));
         EXPECT_EQ(PieceBox(first[1]), (Box{99, 0, 1, 101}));
         // From the second step on the strips cover only the difference between two rectangles:
         // row 99 over 99 columns and column 98 over 100 rows.
         EXPECT_EQ(PieceBox(second[0]), (Box{0, 99, 99, 1}));
         EXPECT_EQ(PieceBox(second[1]), (Box{98, 0, 1, 100}));
     }},
    {"hiding RECTNORTH clears around a rectangle that shrinks to the bottom centre", RECTNORTH, 64, 48,
     EFFECT_NORMALSPEED, true,
     [](const WipeRun &run) {
         EffectEntry entry{};
         ASSERT_TRUE(LookUpEffect(HidingSwap(RECTNORTH), &entry));
         EXPECT_EQ(entry.renderer, &RenderRectBack);
         // The top band goes first; the sides follow around the rectangle at the bottom.
         std::vector<Piece> first = run.StepPieces(1);
         // Three pieces are enough because the rectangle stays on the bottom edge and needs no
         // band below it.
         ASSERT_EQ(first.size(), 3u);
         EXPECT_EQ(first[0].y, 0);
         EXPECT_EQ(first[1].y + first[1].height, 48);
         EXPECT_EQ(first[2].y + first[2].height, 48);
         EXPECT_EQ(first[1].x, 0);
         EXPECT_EQ(first[2].x + first[2].width, 64);
     }},
};

// GoogleTest finds this by its name and prints the case's title instead of the raw bytes of the
// struct.
void PrintTo(const PieceCase &c, std::ostream *out)
{
    *out << c.name;
}

class WipePieceTable : public testing::TestWithParam<PieceCase>
{
};

TEST_P(WipePieceTable, MatchTheKnownPattern)
{
    const PieceCase &c = GetParam();
    DisplayScope display;
    BitMapPtr picture = MakePattern(c.width, c.height);
    BitMapPtr target = MakeFilled(c.width, c.height, 0xFF000000);
    // Hiding outside layer mode draws the picture of the scene without the layer, like showing.
    EffectRequest request =
        DirectRequest(c.hiding ? HidingSwap(c.id) : c.id, picture.get(), target.get(), 0, 0, c.speed);
    request.reverse = c.hiding ? 1 : 0;
    WipeRun run;
    {
        // The log ends with this block, so its pieces are copied out before the checks.
        PieceLog log;
        run.steps = RunToEnd(&request, 100000);
        run.pieces = log.pieces;
    }
    run.count = request.count;
    // The renderer has replaced the speed with its step size by now, which is how the fallback and
    // the limits become visible.
    run.stepSize = request.speed;
    // Several checks use front(), back() or a fixed index, which need at least one piece.
    ASSERT_FALSE(run.pieces.empty());
    EXPECT_EQ(Pixels(target.get(), 0, 0, c.width, c.height), Pixels(picture.get(), 0, 0, c.width, c.height));
    c.check(run);
}

INSTANTIATE_TEST_SUITE_P(Cases, WipePieceTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PieceCase> &param) {
                             // Test names cannot contain spaces, so the index is used instead of
                             // the title. A case inserted in the middle renumbers those after it.
                             return "Case" + std::to_string(param.index);
                         });

} // namespace
