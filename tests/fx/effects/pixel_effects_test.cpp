// The dissolve and pixel zoom effects outside layer mode: their frames against a Python
// model written from their rules (equal to the byte, the dissolve's noise drawn by the C
// library's rand after the same srand), and their step counts and edge cases.
#include "fx/effects/renderers.h"
#include "fx/piece_test_support.h"

#include "common/memory.h"
#include "common/random.h"
#include "support/player_test_support.h"

#include <fstream>
#include <string>
#include <vector>

using namespace fxtest;

namespace
{

constexpr int CLOCKWIPE = 97, STAR = 98, SUN = 114, DISSOLVE = 139, PIXELZOOM1 = 132, PIXELZOOM2 = 133;

void WritePpm(const std::string &path, BitMap *bitmap)
{
    const int w = bitmap->width, h = bitmap->height;
    const std::vector<uint32_t> rgb = Pixels(bitmap, 0, 0, w, h);
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t p : rgb) {
        const char bytes[3] = {char(p >> 16 & 0xFF), char(p >> 8 & 0xFF), char(p & 0xFF)};
        out.write(bytes, 3);
    }
}

// Runs an effect outside layer mode from the old picture on the target, step by step.
class DirectRun
{
  public:
    DirectRun(int effect, int width, int height, int speed = EFFECT_NORMALSPEED, BitMap *mask = nullptr)
        : old_(MakePattern(width, height, 0x203040)), new_(MakePattern(width, height, 0x9A0B1C)),
          target_(MakeBitMap(width, height))
    {
        CopyBitMapRect(old_.get(), 0, 0, target_.get(), 0, 0, width, height);
        request = DirectRequest(effect, new_.get(), target_.get(), 0, 0, speed);
        request.oldBitMap = old_.get();
        request.newMask = mask;
        EXPECT_TRUE(LookUpEffect(effect, &entry_));
        request.phase = 0;
        setUp = entry_.renderer(&request, nullptr);
        request.phase = 1;
    }
    ~DirectRun()
    {
        if (entry_.cleanup && request.rendererState) entry_.cleanup(&request, 1);
        MemFree(request.rendererState);
    }
    DirectRun(const DirectRun &) = delete;
    DirectRun &operator=(const DirectRun &) = delete;

    bool Step()
    {
        int32_t done = 0;
        EXPECT_EQ(entry_.renderer(&request, &done), 0);
        return done != 0;
    }
    std::vector<uint32_t> Shown() { return Pixels(target_.get(), 0, 0, target_->width, target_->height); }
    std::vector<uint32_t> NewPixels() { return Pixels(new_.get(), 0, 0, new_->width, new_->height); }
    std::vector<uint32_t> OldPixels() { return Pixels(old_.get(), 0, 0, old_->width, old_->height); }
    BitMap *OldPicture() { return old_.get(); }
    BitMap *NewPicture() { return new_.get(); }
    BitMap *Target() { return target_.get(); }

    EffectRequest request{};
    ErrorCode setUp = 0;

  private:
    BitMapPtr old_, new_, target_;
    EffectEntry entry_{};
};

class ModelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (access("/usr/bin/python3", X_OK) != 0 ||
            playertest::RunProgram({"/usr/bin/python3", "-c", "import numpy"}).status != 0)
            GTEST_SKIP() << "python3-numpy is missing";
    }

    // Saves the chosen steps' frames and has the model check them.
    void CheckFrames(DirectRun &run, const std::vector<int> &steps, std::vector<std::string> model)
    {
        const std::string script = std::string(VX_SOURCE_DIR) + "/tests/fx/effects/pixel_effects_model.py";
        WritePpm(dir.File("old.ppm"), run.OldPicture());
        WritePpm(dir.File("new.ppm"), run.NewPicture());
        model.insert(model.begin(), {"/usr/bin/python3", script});
        model.insert(model.end(), {dir.File("old.ppm"), dir.File("new.ppm")});
        size_t next = 0;
        for (int step = 1; next < steps.size(); step++) {
            const bool done = run.Step();
            if (step == steps[next]) {
                const std::string frame = dir.File("step" + std::to_string(step) + ".ppm");
                WritePpm(frame, run.Target());
                model.push_back(std::to_string(step) + ":" + frame);
                next++;
            }
            ASSERT_FALSE(done && next < steps.size()) << "done at step " << step;
        }
        const playertest::RunResult result = playertest::RunProgram(model);
        EXPECT_EQ(result.status, 0) << result.output;
    }

    playertest::TempDir dir;
};

TEST_F(ModelTest, DissolveShowsEveryPixelWhoseNoiseIsBelowTheThreshold)
{
    DisplayScope display;
    for (const int speed : {int{EFFECT_NORMALSPEED}, 3}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        // The noise is drawn in set-up from the shared generator.
        SeedRandomGenerators(4242 + speed);
        DirectRun run(DISSOLVE, 64, 48, speed);
        ASSERT_EQ(run.setUp, 0);
        const int last = run.request.count;
        CheckFrames(run, {1, 2, 17, 40, last - 1, last},
                    {"dissolve", std::to_string(4242 + speed), std::to_string(speed)});
    }
}

TEST_F(ModelTest, PixelZoomBlocksTakeTheColourOfTheirTopLeftPixel)
{
    DisplayScope display;
    // Steps 1, 18 and 24 draw blocks of 24, 7 and 1 pixels; 64 x 48 cuts the last column
    // of blocks of 24 and 7, and the last row of blocks of 7.
    DirectRun run(PIXELZOOM1, 64, 48);
    ASSERT_EQ(run.setUp, 0);
    CheckFrames(run, {1, 18, 24}, {"pixelzoom1"});
}

struct CountCase {
    int effect, width, height, speed, steps, parameter;
};

TEST(PixelEffects, StepCountsFollowTheSpeed)
{
    DisplayScope display;
    const CountCase cases[] = {
        {DISSOLVE, 40, 30, EFFECT_NORMALSPEED, 64, 4},
        {DISSOLVE, 40, 30, EFFECT_FASTSPEED, 32, 8},
        {DISSOLVE, 40, 30, EFFECT_SLOWSPEED, 128, 2},
        {DISSOLVE, 40, 30, 3, 86, 3},
        {DISSOLVE, 40, 30, 0, 256, 1},
        {DISSOLVE, 40, 30, 2147483647, 32, 8},
        // The speed is not used; PIXELZOOM2 coarsens the old picture first.
        {PIXELZOOM1, 40, 30, EFFECT_NORMALSPEED, 25, 0},
        {PIXELZOOM1, 7, 5, 2147483647, 25, 0},
        {PIXELZOOM2, 40, 30, EFFECT_SLOWSPEED, 49, 0},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE("effect " + std::to_string(c.effect) + ", speed " + std::to_string(c.speed));
        DirectRun run(c.effect, c.width, c.height, c.speed);
        ASSERT_EQ(run.setUp, 0);
        EXPECT_EQ(run.request.count, c.steps);
        if (c.effect == DISSOLVE) {
            EXPECT_EQ(run.request.speed, c.parameter);
        }
        int steps = 1;
        while (!run.Step() && steps < 1000)
            steps++;
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(run.Shown(), run.NewPixels());
    }
}

// Noise 254, the highest, shows only at the first threshold above it: the last step.
TEST(PixelEffects, DissolveShowsNoise254OnlyInTheLastStep)
{
    DisplayScope display;
    SeedRandomGenerators(77);
    DirectRun run(DISSOLVE, 64, 48);
    ASSERT_EQ(run.setUp, 0);
    std::vector<uint8_t> noise;
    SeedRandomGenerators(77);
    for (int i = 0; i < 64 * 48; i++)
        noise.push_back(uint8_t(std::rand() % 255));
    const auto first254 = std::find(noise.begin(), noise.end(), 254);
    ASSERT_NE(first254, noise.end());
    const size_t at = size_t(first254 - noise.begin());
    for (int step = 1; step < 64; step++)
        ASSERT_FALSE(run.Step());
    EXPECT_EQ(run.Shown()[at], run.OldPixels()[at]);
    ASSERT_TRUE(run.Step());
    EXPECT_EQ(run.Shown()[at], run.NewPixels()[at]);
}

// PIXELZOOM2 shows the old picture in ever larger blocks, then the new one in ever smaller
// ones; the last visible frame of both ids is the new picture exactly.
TEST(PixelEffects, PixelZoom2CoarsensTheOldPictureThenRefinesTheNewOne)
{
    DisplayScope display;
    DirectRun run(PIXELZOOM2, 50, 30);
    ASSERT_EQ(run.setUp, 0);
    const std::vector<uint32_t> old = run.OldPixels(), fresh = run.NewPixels();
    for (int step = 1; step <= 48; step++) {
        ASSERT_FALSE(run.Step()) << step;
        const std::vector<uint32_t> shown = run.Shown();
        const int block = step < 24 ? step + 1 : 49 - step;
        const std::vector<uint32_t> &source = step < 24 ? old : fresh;
        // Every pixel has its block's top-left colour; blocks at the edges are cut.
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 50; x++)
                ASSERT_EQ(shown[size_t(y * 50 + x)],
                          source[size_t(y / block * block * 50 + x / block * block)])
                    << "step " << step << " at " << x << "," << y;
    }
    EXPECT_TRUE(run.Step());
    EXPECT_EQ(run.Shown(), fresh);
}

// A masked new picture: a block whose top-left pixel is transparent leaves the old picture
// showing over the whole block.
TEST(PixelEffects, ABlockWithATransparentCornerIsTransparentAsAWhole)
{
    DisplayScope display;
    BitMap *mask = NewMask(nullptr, 48, 48, 1, nullptr, 0);
    ASSERT_NE(mask, nullptr);
    FillMaskRect(mask, 0, 0, 48, 48, MASKVISIBLE);
    FillMaskRect(mask, 24, 0, 1, 1, MASKINVISIBLE); // the corner of the second block of 24
    DirectRun run(PIXELZOOM1, 48, 48, EFFECT_NORMALSPEED, mask);
    ASSERT_EQ(run.setUp, 0);
    ASSERT_FALSE(run.Step()); // blocks of 24
    const std::vector<uint32_t> shown = run.Shown(), old = run.OldPixels(), fresh = run.NewPixels();
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 48; x++) {
            const size_t i = size_t(y * 48 + x);
            EXPECT_EQ(shown[i], x < 24 ? fresh[0] : old[i]) << x << "," << y;
        }
    DisposeMask(mask);
}

// Outside layer mode, as an asynchronous effect without layers jumps: the target shows the
// frame of step k, whatever it showed before.
TEST(PixelEffects, AJumpOutsideLayerModeShowsTheFrameOfTheStep)
{
    DisplayScope display;
    const CountCase cases[] = {
        {CLOCKWIPE, 41, 29, 5, 0, 0},
        {CLOCKWIPE, 160, 90, 3, 0, 0},
        {STAR, 41, 29, 7, 0, 0},
        {SUN, 41, 29, 3, 0, 0},
        {PIXELZOOM1, 41, 29, 0, 0, 0},
        {PIXELZOOM2, 41, 29, 0, 0, 0},
        {DISSOLVE, 41, 29, EFFECT_FASTSPEED, 0, 0},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE("effect " + std::to_string(c.effect));
        SeedRandomGenerators(5);
        DirectRun run(c.effect, c.width, c.height, c.speed);
        ASSERT_EQ(run.setUp, 0);
        std::vector<std::vector<uint32_t>> frames{run.Shown()};
        bool done = false;
        while (!done && frames.size() < 1000) {
            done = run.Step();
            frames.push_back(run.Shown());
        }
        ASSERT_EQ(int(frames.size()) - 1, run.request.count);
        EffectEntry entry{};
        ASSERT_TRUE(LookUpEffect(c.effect, &entry));
        for (int k = run.request.count; k >= 0; k -= 2)
            for (const int target : {k, run.request.count - k}) {
                run.request.step = target;
                run.request.phase = 2;
                int32_t ended = 0;
                ASSERT_EQ(entry.renderer(&run.request, &ended), 0);
                run.request.phase = 1;
                EXPECT_EQ(run.Shown(), frames[size_t(target)]) << "step " << target;
            }
    }
}

} // namespace
