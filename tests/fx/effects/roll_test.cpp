// The roll and wallpaper effects outside layer mode: step sizes, curl lengths and counts, the
// curl band against a Python model of the curl, and a masked picture over the old one.
#include "fx/effects/renderers.h"

#include "../piece_test_support.h"
#include "common/memory.h"
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace fxtest
{
namespace
{

enum : int { ROLLTOP = 84, ROLLLEFT = 85, WALLPAPERTOP = 86, WALLPAPERLEFT = 87 };

// A renderer set up on a direct request, stepped by hand and cleaned up at the end.
class RollRun
{
  public:
    RollRun(int effect, BitMap *picture, BitMap *old, BitMap *destination, int speed, BitMap *mask = nullptr)
    {
        request = DirectRequest(effect, picture, destination, 0, 0, speed);
        request.oldBitMap = old;
        request.newMask = mask;
        EXPECT_TRUE(LookUpEffect(effect, &entry_));
        request.phase = 0;
        EXPECT_EQ(entry_.renderer(&request, nullptr), 0);
        request.phase = 1;
    }
    ~RollRun()
    {
        if (entry_.cleanup) entry_.cleanup(&request, 1);
        MemFree(request.rendererState);
    }
    RollRun(const RollRun &) = delete;
    RollRun &operator=(const RollRun &) = delete;

    // Runs up to n more steps: whether the effect reported done.
    bool Steps(int n)
    {
        for (int i = 0; i < n && !done_; i++)
            EXPECT_EQ(entry_.renderer(&request, &done_), 0);
        return done_ != 0;
    }

    EffectRequest request{};

  private:
    EffectEntry entry_{};
    int32_t done_ = 0;
};

bool Columns(int effect)
{
    return effect == ROLLLEFT || effect == WALLPAPERLEFT;
}

// A picture whose every row (or column) has a colour of its own.
BitMapPtr Lines(int width, int height, bool columns)
{
    std::vector<uint32_t> argb(size_t(width) * size_t(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            argb[size_t(y) * size_t(width) + size_t(x)] =
                0xFF000000u | (0x103050u + uint32_t(columns ? x : y) * 0x030201u);
    return MakeBitMap(width, height, argb);
}

// One line (row or column) of a bitmap.
std::vector<uint32_t> Line(BitMap *bitmap, bool columns, int line, int width, int height)
{
    return columns ? Pixels(bitmap, line, 0, 1, height) : Pixels(bitmap, 0, line, width, 1);
}

// The model's (destination, source) pairs of the curl for each (L, C, position), from one
// run of the model.
using CurlPairs = std::vector<std::pair<int, int>>;
struct CurlSpec {
    int length, curve, position;
    bool operator<(const CurlSpec &o) const
    {
        return std::tie(length, curve, position) < std::tie(o.length, o.curve, o.position);
    }
};
std::map<CurlSpec, CurlPairs> ModelCurls(const std::vector<CurlSpec> &specs)
{
    std::vector<std::string> argv = {"/usr/bin/env", "python3",
                                     std::string(VX_SOURCE_DIR) + "/tests/fx/effects/roll_curl_model.py"};
    for (const CurlSpec &spec : specs)
        argv.push_back(std::to_string(spec.length) + "," + std::to_string(spec.curve) + "," +
                       std::to_string(spec.position));
    const playertest::RunResult run = playertest::RunProgram(argv);
    EXPECT_EQ(run.status, 0) << run.output;
    std::map<CurlSpec, CurlPairs> out;
    std::istringstream in(run.output);
    CurlSpec spec{};
    int d = 0, s = 0;
    while (in >> spec.length >> spec.curve >> spec.position >> d >> s)
        out[spec].emplace_back(d, s);
    return out;
}

} // namespace

// The step from the speed, the curl length from the area and the count, read from the band
// that a step in the middle of the area draws whole.
TEST(RollEffect, StepCurlLengthAndCountFollowTheAreaAndTheSpeed)
{
    struct Case {
        int effect, width, height, speed;
        int step, curve, count;
    };
    const Case cases[] = {
        {ROLLTOP, 640, 480, EFFECT_NORMALSPEED, 2, 40, 240},
        {ROLLTOP, 64, 48, EFFECT_NORMALSPEED, 2, 20, 24}, // a short area still curls 20 lines
        {ROLLLEFT, 640, 480, EFFECT_FASTSPEED, 5, 53, 128},
        {WALLPAPERTOP, 640, 480, EFFECT_SLOWSPEED, 1, 240, 480},
        {WALLPAPERLEFT, 640, 480, 100, 8, 320, 80}, // 100 / 5 = 20, capped at 8
        {ROLLTOP, 640, 480, 7, 1, 40, 480},
        {ROLLTOP, 640, 480, 3, 1, 40, 480}, // 3 / 5 = 0, at least 1
        {ROLLLEFT, 101, 67, 2147483647, 8, 20, 13},
    };
    DisplayScope display;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.effect) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + " speed " + std::to_string(c.speed));
        BitMapPtr picture = MakePattern(c.width, c.height), old = MakePattern(c.width, c.height, 7),
                  target = MakeFilled(c.width, c.height, 0xFF000000u);
        PieceLog log;
        RollRun run(c.effect, picture.get(), old.get(), target.get(), c.speed);
        EXPECT_EQ(run.request.speed, c.step);
        EXPECT_EQ(run.request.count, c.count);
        // A position where the whole curl lies inside the area: C - 1 <= pos < L - C / 2.
        const int length = Columns(c.effect) ? c.width : c.height;
        const int middle = (c.curve - 1 + length - c.curve / 2) / 2;
        const int steps = (middle + c.step - 1) / c.step;
        ASSERT_FALSE(run.Steps(steps));
        const std::vector<Piece> pieces = log.OfStep(steps - 1);
        ASSERT_FALSE(pieces.empty());
        const Piece band = pieces.back();
        EXPECT_EQ(Columns(c.effect) ? band.width : band.height, c.curve);
        EXPECT_EQ(Columns(c.effect) ? band.x : band.y, steps * c.step - c.curve + 1);
        // The effect ends exactly after count steps.
        EXPECT_FALSE(run.Steps(c.count - steps - 1));
        EXPECT_TRUE(run.Steps(1));
        EXPECT_EQ(Pixels(target.get(), 0, 0, c.width, c.height),
                  Pixels(picture.get(), 0, 0, c.width, c.height));
    }
}

// Every line of the band holds the line of the new picture that the curl model maps to it;
// before the band the new picture lies flat, after it the old picture stays.
TEST(RollEffect, TheBandFollowsTheCurlModel)
{
    struct Case {
        int effect, width, height, curve;
    };
    const Case cases[] = {{ROLLTOP, 64, 48, 20}, {ROLLLEFT, 64, 48, 20}, {WALLPAPERTOP, 64, 48, 24}};
    const int stepCounts[] = {1, 5, 12, 18, 22};
    std::vector<CurlSpec> specs;
    for (const Case &c : cases)
        for (const int steps : stepCounts)
            specs.push_back({Columns(c.effect) ? c.width : c.height, c.curve, steps * 2});
    const std::map<CurlSpec, CurlPairs> model = ModelCurls(specs);
    DisplayScope display;
    for (const Case &c : cases) {
        const bool columns = Columns(c.effect);
        const int length = columns ? c.width : c.height;
        BitMapPtr picture = Lines(c.width, c.height, columns),
                  old = MakeFilled(c.width, c.height, 0xFF0000FFu);
        for (const int steps : stepCounts) {
            SCOPED_TRACE(std::to_string(c.effect) + " after " + std::to_string(steps) + " steps");
            BitMapPtr target = MakeFilled(c.width, c.height, 0xFF0000FFu);
            RollRun run(c.effect, picture.get(), old.get(), target.get(), EFFECT_NORMALSPEED);
            ASSERT_FALSE(run.Steps(steps));
            const int position = steps * 2;
            const auto found = model.find({length, c.curve, position});
            ASSERT_NE(found, model.end());
            const CurlPairs &pairs = found->second;
            const int first = pairs.front().first;
            ASSERT_EQ(pairs.back().first, position);
            for (int line = 0; line < length; line++) {
                int source = line; // flat
                if (line > position) source = -1;
                for (const auto &[d, s] : pairs)
                    if (d == line) source = s;
                const std::vector<uint32_t> got = Line(target.get(), columns, line, c.width, c.height);
                const std::vector<uint32_t> want = Line(source < 0 ? old.get() : picture.get(), columns,
                                                        source < 0 ? line : source, c.width, c.height);
                ASSERT_EQ(got, want) << "line " << line << ", band from " << first;
            }
        }
    }
}

// A masked picture: in the flat part the old picture shows through the holes; in the band
// the curl shows where its source line is set, the flat picture under it elsewhere, and the
// old picture where neither is.
TEST(RollEffect, AMaskedPictureShowsTheOldOneThroughItsHoles)
{
    const int width = 40, height = 48;
    DisplayScope display;
    BitMapPtr picture = MakePattern(width, height, 3), old = MakePattern(width, height, 11);
    BitMapPtr mask(NewMask(nullptr, width, height, 1, nullptr, 0));
    ASSERT_NE(mask, nullptr);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if ((x * 3 + y * 5) % 7 < 4)
                SetMaskBit(PlaneBytes(mask.get()) + int64_t{y} * PlaneBpr(mask.get()), x);
    BitMapPtr target = MakePattern(width, height, 11);
    RollRun run(ROLLTOP, picture.get(), old.get(), target.get(), EFFECT_NORMALSPEED, mask.get());
    ASSERT_FALSE(run.Steps(15));
    const int position = 30;
    const CurlPairs pairs = ModelCurls({{height, 20, position}})[{height, 20, position}];
    ASSERT_FALSE(pairs.empty());
    int wrong = 0;
    for (int y = 0; y < height; y++) {
        int source = y > position ? -1 : y;
        bool band = false;
        for (const auto &[d, s] : pairs)
            if (d == y) source = s, band = true;
        for (int x = 0; x < width; x++) {
            uint32_t want = Pixel(old.get(), x, y);
            if (band && Bit(mask.get(), x, source))
                want = Pixel(picture.get(), x, source);
            else if (source >= 0 && Bit(mask.get(), x, y))
                want = Pixel(picture.get(), x, y);
            if (Pixel(target.get(), x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "at " << x << "," << y << (band ? " in the band" : "");
        }
    }
    EXPECT_EQ(wrong, 0);
    // The last step leaves the picture over the old one.
    ASSERT_TRUE(run.Steps(100));
    for (int y = 0; y < height; y += 7)
        for (int x = 0; x < width; x++)
            ASSERT_EQ(Pixel(target.get(), x, y),
                      Pixel(Bit(mask.get(), x, y) ? picture.get() : old.get(), x, y));
}

} // namespace fxtest
