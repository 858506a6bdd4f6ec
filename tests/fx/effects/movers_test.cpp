// The whole-picture movers (push, slide, card, gates, turndown, zoom, flip coin, crush):
// their steps and counts at the edges, the geometry the edge cases name, the last frame
// being the new picture itself at any speed, and a jump to any step drawing in the layer
// image what the steps before it drew.
#include "fx/piece_test_support.h"

#include "common/memory.h"
#include "fx/effects/renderers.h"
#include "objects/layer/layer_records.h"

#include <atomic>
#include <climits>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its header does not come with GCC).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, size_t),
                                                         void (*onFree)(const volatile void *));
#endif

using namespace fxtest;

namespace
{

enum : int { HOPENGATE = 74, HCLOSEGATE, VOPENGATE, VCLOSEGATE, PUSHLEFT, PUSHRIGHT, PUSHTOP, PUSHBOTTOM };
enum : int { SLIDELEFT = 101, SLIDERIGHT, SLIDETOP, SLIDEBOTTOM, CARDTOP = 111, CARDBOTTOM };
enum : int { ZOOMIN = 118, ZOOMOUT, CRUSHLEFT, CRUSHRIGHT, CRUSHTOP, CRUSHBOTTOM };
enum : int { VFLIPCOIN = 124, VLOWFLIPCOIN, HFLIPCOIN, HLOWFLIPCOIN };
enum : int { TURNDOWNTOP = 128, TURNDOWNBOTTOM, TURNDOWNLEFT, TURNDOWNRIGHT };

std::vector<int> MoverIds()
{
    std::vector<int> ids;
    for (int id = 74; id <= 81; id++)
        ids.push_back(id);
    for (int id = 101; id <= 104; id++)
        ids.push_back(id);
    ids.insert(ids.end(), {111, 112});
    for (int id = 118; id <= 131; id++)
        ids.push_back(id);
    return ids;
}

constexpr uint32_t kOldSeed = 0x10101, kNewSeed = 0x7A3B5;

// An old and a new picture, a screen showing the old one, and a request from one to the
// other outside layer mode.
class Movers
{
  public:
    Movers(int id, int width, int height, int speed, int parameter = EFFECT_RANDOM_PARAMETER)
        : width_(width), height_(height), oldPicture(MakePattern(width, height, kOldSeed)),
          newPicture(MakePattern(width, height, kNewSeed)), screen(MakePattern(width, height, kOldSeed))
    {
        request = DirectRequest(id, newPicture.get(), screen.get(), 0, 0, speed, parameter);
        request.kind = EFFECT_KIND_BGPIC;
        request.oldBitMap = oldPicture.get();
        EXPECT_TRUE(LookUpEffect(id, &entry_)) << id;
    }
    ~Movers() { Free(); }
    Movers(const Movers &) = delete;
    Movers &operator=(const Movers &) = delete;

    ErrorCode SetUp()
    {
        request.phase = 0;
        request.step = request.count = 0;
        const ErrorCode code = entry_.renderer(&request, nullptr);
        request.phase = 1;
        return code;
    }
    ErrorCode Step(int32_t *done) { return entry_.renderer(&request, done); }
    // Runs to the end from the set-up: the steps run.
    int RunToEnd(int limit = 100000)
    {
        int32_t done = 0;
        int steps = 0;
        while (!done && steps < limit) {
            EXPECT_EQ(Step(&done), 0);
            steps++;
        }
        return steps;
    }
    void Free()
    {
        if (!request.rendererState) return;
        if (entry_.cleanup) entry_.cleanup(&request, 1);
        MemFree(request.rendererState);
        request.rendererState = nullptr;
    }
    std::vector<uint32_t> Shown() { return Pixels(screen.get(), 0, 0, width_, height_); }
    uint32_t ShownAt(int x, int y) { return Pixel(screen.get(), x, y); }
    uint32_t OldAt(int x, int y) { return Pixel(oldPicture.get(), x, y); }
    uint32_t NewAt(int x, int y) { return Pixel(newPicture.get(), x, y); }
    std::vector<uint32_t> NewPixels() { return Pixels(newPicture.get(), 0, 0, width_, height_); }

  private:
    int width_, height_;

  public:
    BitMapPtr oldPicture, newPicture, screen;
    EffectRequest request{};

  private:
    EffectEntry entry_{};
};

// Step sizes and counts from the edge cases; each effect then runs exactly count steps and
// ends on the new picture.
TEST(Movers, StepsAndCountsAtTheEdges)
{
    struct Case {
        const char *what;
        int id, width, height, speed, step, count;
    };
    const Case cases[] = {
        {"push, a speed above L", PUSHLEFT, 100, 50, 150, 100, 1},
        {"push at NORMALSPEED", PUSHTOP, 100, 50, EFFECT_NORMALSPEED, 1, 50},
        {"slide covers 2L", SLIDELEFT, 100, 40, 30, 30, 7},
        {"slide at most 30 a step", SLIDETOP, 60, 100, 1000, 30, 7},
        {"card from the larger side", CARDTOP, 40, 90, EFFECT_NORMALSPEED, 1, 90},
        {"HOPENGATE 100 rows, step 10", HOPENGATE, 20, 100, 10, 10, 5},
        {"HOPENGATE 105 rows", HOPENGATE, 20, 105, 10, 10, 6},
        {"HCLOSEGATE 105 rows", HCLOSEGATE, 20, 105, 10, 10, 6},
        {"VOPENGATE 100 columns", VOPENGATE, 100, 20, 10, 10, 5},
        {"TURNDOWNTOP 100 rows, step 10", TURNDOWNTOP, 30, 100, 10, 10, 10},
        {"TURNDOWNRIGHT odd width", TURNDOWNRIGHT, 101, 30, 10, 10, 11},
        {"ZOOMIN 640x480", ZOOMIN, 640, 480, EFFECT_NORMALSPEED, 10, 128},
        {"CRUSHTOP 100x50, speed 10", CRUSHTOP, 100, 50, 10, 10, 5},
        {"flip coin, 2L no multiple of the step", VFLIPCOIN, 64, 48, 7, 7, 14},
    };
    DisplayScope display;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Movers m(c.id, c.width, c.height, c.speed);
        ASSERT_EQ(m.SetUp(), 0);
        EXPECT_EQ(m.request.speed, c.step);
        EXPECT_EQ(m.request.count, c.count);
        EXPECT_EQ(m.RunToEnd(), c.count);
        EXPECT_EQ(m.Shown(), m.NewPixels());
    }
}

// Every id ends on the new picture in count steps, whatever the speed: the largest speed
// in one step (its positions once overflowed, and the flip coins asked for a band 2^31
// lines high), and speeds whose steps do not divide the axis (the last flip-coin band once
// outgrew the area and showed the new picture stretched and cropped).
TEST(Movers, EveryIdEndsOnTheNewPictureAtAnySpeed)
{
    struct Size {
        int width, height;
    };
    DisplayScope display;
    for (int id : MoverIds())
        for (Size size : {Size{64, 48}, Size{101, 67}, Size{1, 1}, Size{3, 90}})
            for (int speed :
                 {int{EFFECT_NORMALSPEED}, int{EFFECT_FASTSPEED}, int{EFFECT_SLOWSPEED}, 7, INT_MAX}) {
                SCOPED_TRACE("id " + std::to_string(id) + ", " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + ", speed " + std::to_string(speed));
                Movers m(id, size.width, size.height, speed);
                ASSERT_EQ(m.SetUp(), 0);
                EXPECT_EQ(m.RunToEnd(), m.request.count);
                // Slides and cards move at most 30 pixels a step; the others have no limit.
                const bool limited =
                    (id >= SLIDELEFT && id <= SLIDEBOTTOM) || id == CARDTOP || id == CARDBOTTOM;
                if (speed == INT_MAX && !limited) {
                    EXPECT_EQ(m.request.count, 1);
                }
                EXPECT_EQ(m.Shown(), m.NewPixels());
            }
}

// The opening gates' first step shows the new picture between the edges, the old halves
// pushed out beyond them; on an odd length the two bands meet on the middle line.
TEST(Movers, OpeningGatesRevealTheMiddleFirst)
{
    struct Case {
        int id, length, upper, lower;
    };
    const Case cases[] = {
        {HOPENGATE, 100, 40, 60},
        {HOPENGATE, 105, 43, 62},
        {VOPENGATE, 100, 40, 60},
        {VOPENGATE, 105, 43, 62},
    };
    DisplayScope display;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + ", length " + std::to_string(c.length));
        const bool rows = c.id == HOPENGATE;
        Movers m(c.id, rows ? 20 : c.length, rows ? c.length : 20, 10);
        ASSERT_EQ(m.SetUp(), 0);
        int32_t done = 0;
        ASSERT_EQ(m.Step(&done), 0);
        const int middle = c.length / 2;
        for (int at = 0; at < c.length; at++) {
            // Along the axis at, across it 7.
            const int x = rows ? 7 : at, y = rows ? at : 7;
            uint32_t want = 0;
            if (at < c.upper)
                want = rows ? m.OldAt(7, at - (c.upper - middle)) : m.OldAt(at - (c.upper - middle), 7);
            else if (at < c.lower)
                want = m.NewAt(x, y);
            else
                want = rows ? m.OldAt(7, middle + at - c.lower) : m.OldAt(middle + at - c.lower, 7);
            ASSERT_EQ(m.ShownAt(x, y), want) << "at " << at;
        }
    }
}

// A closing gate on 105 rows meets at 52/53 with row 52 still old; the last step draws the
// whole new picture.
TEST(Movers, AClosingGateOnAnOddHeightEndsOnTheNewPicture)
{
    DisplayScope display;
    Movers m(HCLOSEGATE, 20, 105, 10);
    ASSERT_EQ(m.SetUp(), 0);
    int32_t done = 0;
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(m.Step(&done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(m.ShownAt(3, 52), m.OldAt(3, 52));
    EXPECT_EQ(m.ShownAt(3, 49), m.NewAt(3, 51));
    ASSERT_EQ(m.Step(&done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(m.Shown(), m.NewPixels());
}

// TURNDOWNTOP on 100 rows at 10 a step: the old top half squashed to 40, 30, 20 and 10
// rows under the new half stretched in; step 5 stretches the new half to 50 rows alone;
// then the new bottom half unfolds to 10 ... 50 rows, and the last step draws the picture.
TEST(Movers, TurnDownTopSquashesThenUnfolds)
{
    DisplayScope display;
    Movers m(TURNDOWNTOP, 30, 100, 10);
    PieceLog log;
    ASSERT_EQ(m.SetUp(), 0);
    ASSERT_EQ(m.RunToEnd(), 10);
    const std::vector<std::vector<Piece>> expected = {
        {{0, 0, 0, 30, 10, 0}, {0, 0, 10, 30, 40, 0}},
        {{1, 0, 0, 30, 20, 0}, {1, 0, 20, 30, 30, 0}},
        {{2, 0, 0, 30, 30, 0}, {2, 0, 30, 30, 20, 0}},
        {{3, 0, 0, 30, 40, 0}, {3, 0, 40, 30, 10, 0}},
        {{4, 0, 0, 30, 50, 0}},
        {{5, 0, 50, 30, 10, 0}},
        {{6, 0, 50, 30, 20, 0}},
        {{7, 0, 50, 30, 30, 0}},
        {{8, 0, 50, 30, 40, 0}},
        {{9, 0, 50, 30, 50, 0}, {9, 0, 0, 30, 100, 0}},
    };
    for (int step = 0; step < 10; step++)
        EXPECT_EQ(log.OfStep(step), expected[size_t(step)]) << "step " << step + 1;
}

// TURNDOWNBOTTOM on an odd height: the unfolding piece never reaches row 0, which shows the
// old picture until the last step draws the new one.
TEST(Movers, TurnDownBottomOnAnOddHeightKeepsRowZeroUntilTheEnd)
{
    DisplayScope display;
    Movers m(TURNDOWNBOTTOM, 30, 101, 10);
    ASSERT_EQ(m.SetUp(), 0);
    int32_t done = 0;
    for (int step = 1; step < m.request.count; step++) {
        ASSERT_EQ(m.Step(&done), 0);
        ASSERT_EQ(done, 0);
        for (int x = 0; x < 30; x++)
            ASSERT_EQ(m.ShownAt(x, 0), m.OldAt(x, 0)) << "step " << step;
    }
    ASSERT_EQ(m.Step(&done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(m.Shown(), m.NewPixels());
}

// ZOOMIN on 640x480 at NORMALSPEED shows the old picture 1x1 in the middle at p = 640 (step
// 64), and the new picture from the next step.
TEST(Movers, ZoomInShrinksTheOldPictureToOnePixel)
{
    DisplayScope display;
    Movers m(ZOOMIN, 640, 480, EFFECT_NORMALSPEED);
    PieceLog log;
    ASSERT_EQ(m.SetUp(), 0);
    int32_t done = 0;
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(m.Step(&done), 0);
    const std::vector<Piece> pieces = log.OfStep(63);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front(), (Piece{63, 319, 239, 1, 1, 0}));
    // The strips around it overlap it by a pixel: the fill (black) covers it.
    EXPECT_EQ(m.ShownAt(319, 239), 0u);
    EXPECT_EQ(m.ShownAt(0, 0), 0u);
    ASSERT_EQ(m.Step(&done), 0);
    const std::vector<Piece> next = log.OfStep(64);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next.front(), (Piece{64, 315, 236, 10, 8, 0}));
    EXPECT_EQ(m.ShownAt(315, 236), m.NewAt(0, 0));
}

// Cards meet the middle without a jump: on an even height at p = H/2 both halves of the
// rule read the same rows. On an odd height the step at p = (H - 1) / 2 once read its rows
// from line -1 (CARDTOP: the lower part was not drawn at all) or past the last line
// (CARDBOTTOM); it reads them as the first half does. The upper part shows the rows below
// the cut, the lower part the rows above it.
TEST(Movers, CardsMeetTheMiddleWithoutAJump)
{
    DisplayScope display;
    for (int id : {CARDTOP, CARDBOTTOM})
        for (int height : {60, 61}) {
            SCOPED_TRACE(std::to_string(id) + ", height " + std::to_string(height));
            Movers m(id, 40, height, 10);
            ASSERT_EQ(m.SetUp(), 0);
            int32_t done = 0;
            for (int i = 0; i < 3; i++)
                ASSERT_EQ(m.Step(&done), 0);
            const int p = 30, cut = id == CARDTOP ? p : height - p;
            for (int y = 0; y < height; y++) {
                uint32_t want = 0;
                if (id == CARDTOP)
                    want = y < cut ? m.NewAt(5, y + p) : m.OldAt(5, y - p);
                else
                    want = y < cut ? m.OldAt(5, y + p) : m.NewAt(5, y - p);
                ASSERT_EQ(m.ShownAt(5, y), want) << "row " << y;
            }
        }
}

// SLIDELEFT 100 wide at 30 a step: the old picture leaves a sliver (columns 90-99) after the
// third step, which the new picture coming back covers in the fourth; the uncovered columns
// show the fill colour, black for RANDOMPARAMETER.
TEST(Movers, SlideFillsBehindAndCoversTheSliver)
{
    DisplayScope display;
    for (int parameter : {int{EFFECT_RANDOM_PARAMETER}, 0x123456}) {
        SCOPED_TRACE(parameter);
        const uint32_t fill = parameter == EFFECT_RANDOM_PARAMETER ? 0 : 0x123456;
        Movers m(SLIDELEFT, 100, 20, 30, parameter);
        ASSERT_EQ(m.SetUp(), 0);
        int32_t done = 0;
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(m.Step(&done), 0);
        for (int x = 0; x < 100; x++)
            ASSERT_EQ(m.ShownAt(x, 4), x < 90 ? fill : m.OldAt(x - 90, 4)) << "column " << x;
        ASSERT_EQ(m.Step(&done), 0);
        for (int x = 0; x < 100; x++)
            ASSERT_EQ(m.ShownAt(x, 4), x < 80 ? fill : m.NewAt(x - 80, 4)) << "column " << x;
    }
}

// A flip coin's RANDOMPARAMETER fills black, and the request says so.
TEST(Movers, FlipCoinsFillBlackForARandomParameter)
{
    DisplayScope display;
    Movers m(VFLIPCOIN, 64, 48, 7);
    ASSERT_EQ(m.SetUp(), 0);
    EXPECT_EQ(m.request.parameter, 0);
    int32_t done = 0;
    ASSERT_EQ(m.Step(&done), 0);
    // The band is 41 rows from row 3; the strip above reaches into its first row.
    for (int y : {0, 2, 3, 43, 47})
        EXPECT_EQ(m.ShownAt(10, y), 0u) << y;
    EXPECT_NE(m.ShownAt(10, 4), 0u);
}

// ---- Jumps ------------------------------------------------------------------------------------

// A request in layer mode with an emulated picture, drawing into a layer image of its own.
struct LayerRun {
    BitMapPtr oldPicture, newPicture, image;
    LayerContent content{};
    vxLayer layer{};
    EffectRequest request{};
    EffectEntry entry{};

    LayerRun(int id, int width, int height, uint32_t startColour, bool startWithOld)
        : oldPicture(MakePattern(width, height, kOldSeed)), newPicture(MakePattern(width, height, kNewSeed)),
          image(startWithOld ? MakePattern(width, height, kOldSeed) : MakeFilled(width, height, startColour))
    {
        content.drawnBitMap = image.get();
        content.width = width;
        content.height = height;
        layer.display = &content;
        request.effect = id;
        request.kind = EFFECT_KIND_LAYER;
        request.layer = &layer;
        request.layerMode = 1;
        request.bgpicEmu = 1;
        request.width = width;
        request.height = height;
        request.areaWidth = width;
        request.areaHeight = height;
        request.newBitMap = newPicture.get();
        request.oldBitMap = oldPicture.get();
        request.speed = request.givenSpeed = EFFECT_NORMALSPEED;
        request.parameter = EFFECT_RANDOM_PARAMETER;
        EXPECT_TRUE(LookUpEffect(id, &entry));
        request.phase = 0;
        EXPECT_EQ(entry.renderer(&request, nullptr), 0);
        request.phase = 1;
    }
    ~LayerRun()
    {
        if (entry.cleanup) entry.cleanup(&request, 1);
        MemFree(request.rendererState);
    }
    LayerRun(const LayerRun &) = delete;
    LayerRun &operator=(const LayerRun &) = delete;
};

struct Rect {
    int x, y, width, height;
};

// The pixels where a jump may differ from the steps, as the renderers are meant: the fill
// strips of ZOOMIN and of the centred flip coins overlap the shrinking old picture by a
// line, which only the steps draw; and an odd opening gate drawn at step 0 has its upper
// edge a line past the middle, so that its old upper half lies one line low (lines 0 to
// the middle).
bool Named(int id, int step, int length, const Rect &picture, bool oldShown, int x, int y)
{
    const bool onLeft = x == picture.x, onRight = x == picture.x + picture.width - 1;
    const bool onTop = y == picture.y, onBottom = y == picture.y + picture.height - 1;
    const bool inX = x >= picture.x && x < picture.x + picture.width;
    const bool inY = y >= picture.y && y < picture.y + picture.height;
    if (step >= 1 && oldShown) {
        if (id == ZOOMIN) return inX && inY && (onLeft || onRight || onTop || onBottom);
        if (id == VFLIPCOIN) return inY && (onTop || onBottom);
        if (id == HFLIPCOIN) return inX && (onLeft || onRight);
    }
    if (step == 0 && length % 2 == 1) {
        if (id == HOPENGATE) return y <= length / 2;
        if (id == VOPENGATE) return x <= length / 2;
    }
    return false;
}

// Every id, two sizes, every step k from 0 to count: a jump (phase 2) to k on a layer image
// that holds something else leaves the image that k steps leave on the old picture, but for
// the named pixels.
TEST(Movers, AJumpToAnyStepDrawsWhatTheStepsDrew)
{
    DisplayScope display;
    constexpr uint32_t kStale = 0xFFFF00FFu;
    for (int id : MoverIds())
        for (const auto &[width, height] : {std::pair{64, 48}, std::pair{101, 67}}) {
            SCOPED_TRACE("id " + std::to_string(id) + ", " + std::to_string(width) + "x" +
                         std::to_string(height));
            LayerRun steps(id, width, height, 0, true);
            const int count = steps.request.count;
            ASSERT_GE(count, 1);
            int32_t done = 0;
            for (int k = 0; k <= count; k++) {
                if (k > 0) {
                    ASSERT_EQ(steps.entry.renderer(&steps.request, &done), 0);
                }
                ASSERT_EQ(steps.request.step, k);
                LayerRun jump(id, width, height, kStale, false);
                PieceLog log;
                jump.request.step = k;
                jump.request.phase = 2;
                int32_t jumpDone = 0;
                ASSERT_EQ(jump.entry.renderer(&jump.request, &jumpDone), 0);
                EXPECT_EQ(jump.request.step, k) << "a jump counts no step";
                EXPECT_EQ(jumpDone, k == count ? 1 : 0) << "k " << k;
                for (const Piece &piece : log.pieces)
                    ASSERT_TRUE(piece.flags & PIECE_NOSHOW) << "a jump shows nothing itself, k " << k;
                // The picture a zoom or flip coin scaled is the jump's last piece.
                const Piece last = log.pieces.empty() ? Piece{} : log.pieces.back();
                const Rect picture{last.x, last.y, last.width, last.height};
                const bool oldShown =
                    int64_t{k} * jump.request.speed <= (id == ZOOMIN      ? std::max(width, height)
                                                        : id == VFLIPCOIN ? height
                                                                          : width);
                const std::vector<uint32_t> want = Pixels(steps.image.get(), 0, 0, width, height);
                const std::vector<uint32_t> got = Pixels(jump.image.get(), 0, 0, width, height);
                int wrong = 0;
                for (int y = 0; y < height; y++)
                    for (int x = 0; x < width; x++) {
                        const size_t i = size_t(y) * size_t(width) + size_t(x);
                        const int length = id == HOPENGATE ? height : width;
                        if (got[i] != want[i] && !Named(id, k, length, picture, oldShown, x, y) &&
                            wrong++ < 3)
                            ADD_FAILURE() << "k " << k << " at " << x << "," << y << ": " << std::hex
                                          << got[i] << " not " << want[i];
                    }
                ASSERT_EQ(wrong, 0) << "k " << k;
            }
            EXPECT_EQ(done, 1);
        }
}

// Steps after a jump go on from it: the same frames as the steps alone. The jump goes back
// from steps already run, which left behind a smaller zoom or coin than the jump's (the steps
// after it once filled nothing between the two).
TEST(Movers, StepsAfterAJumpGoOnFromIt)
{
    DisplayScope display;
    for (int id : MoverIds()) {
        SCOPED_TRACE(id);
        LayerRun steps(id, 64, 48, 0, true);
        LayerRun jumped(id, 64, 48, 0, true);
        const int count = steps.request.count, target = count / 4;
        int32_t done = 0, jumpDone = 0;
        for (int k = 0; k < target; k++)
            ASSERT_EQ(steps.entry.renderer(&steps.request, &done), 0);
        for (int k = 0; k < std::min(count - 1, target + 3); k++)
            ASSERT_EQ(jumped.entry.renderer(&jumped.request, &jumpDone), 0);
        jumped.request.phase = 2;
        jumped.request.step = target;
        ASSERT_EQ(jumped.entry.renderer(&jumped.request, &jumpDone), 0);
        jumped.request.phase = 1;
        jumpDone = 0;
        while (!done) {
            ASSERT_EQ(steps.entry.renderer(&steps.request, &done), 0);
            ASSERT_EQ(jumped.entry.renderer(&jumped.request, &jumpDone), 0);
            ASSERT_EQ(jumpDone, done);
            ASSERT_EQ(Pixels(jumped.image.get(), 0, 0, 64, 48), Pixels(steps.image.get(), 0, 0, 64, 48))
                << "step " << steps.request.step;
        }
        EXPECT_EQ(Pixels(jumped.image.get(), 0, 0, 64, 48), Pixels(steps.image.get(), 0, 0, 64, 48));
    }
}

// ---- Allocation -------------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
// Blocks the size of a picture's pixels or larger, allocated while counting.
std::atomic<int> LargeBlocks{0};
std::atomic<size_t> LargeSize{0};
std::atomic<bool> Counting{false};
void NoteAllocation(const volatile void *, size_t size)
{
    if (Counting && size >= LargeSize) LargeBlocks++;
}
void NoteFree(const volatile void *) {}
#endif

// The scaled pieces go through the renderer's one scratch bitmap: after the set-up no step
// makes a bitmap (no block of a picture's size is allocated).
TEST(Movers, NoStepMakesABitMap)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "counts allocations through the sanitizer's hooks";
#else
    DisplayScope display;
    const int width = 200, height = 150;
    LargeSize = size_t(width) * size_t(height);
    ASSERT_NE(__sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree), 0);
    for (int id : MoverIds()) {
        SCOPED_TRACE(id);
        Movers m(id, width, height, 7);
        // None kept from the effect before, so that the set-up makes its own.
        FreeKeptEffectBitMaps();
        LargeBlocks = 0;
        Counting = true;
        ASSERT_EQ(m.SetUp(), 0);
        Counting = false;
        const int atSetUp = LargeBlocks;
        LargeBlocks = 0;
        Counting = true;
        const int steps = m.RunToEnd();
        Counting = false;
        EXPECT_GT(steps, 10);
        EXPECT_EQ(LargeBlocks, 0) << "over " << steps << " steps";
        // The scaling effects made their scratch bitmap once, at the set-up.
        EXPECT_EQ(atSetUp, id >= ZOOMIN ? 1 : 0);
        EXPECT_EQ(m.Shown(), m.NewPixels());
    }
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
#endif
}

} // namespace
