// The crossfade, fade, water and strudel renderers outside layer mode: their step counts and
// levels, frames equal to the byte to numpy models of their per-pixel rules
// (blend_reference.py), and a jump to a step equal to running the steps.
#include "fx/effects/renderers.h"

#include "../piece_test_support.h"
#include "common/memory.h"
#include "common/random.h"
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace fxtest;

namespace
{

constexpr int CROSSFADE = 115, FADE = 116, BLEND = 117, WATER1 = 134, WATER4 = 137, STRUDEL = 138;

// Two pictures of one size and a screen, with a request between them.
struct Scene {
    Scene(int effect, int width, int height, int speed, int parameter = EFFECT_RANDOM_PARAMETER)
        : old(MakePattern(width, height, 0x123456)), fresh(MakePattern(width, height, 0xABCDEF)),
          screen(MakeFilled(width, height, 0xFF000000))
    {
        request = DirectRequest(effect, fresh.get(), screen.get(), 0, 0, speed, parameter);
        request.oldBitMap = old.get();
        EXPECT_TRUE(LookUpEffect(effect, &entry));
    }
    ~Scene()
    {
        if (request.rendererState && entry.cleanup) entry.cleanup(&request, 0);
        MemFree(request.rendererState);
    }
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    ErrorCode SetUp()
    {
        request.phase = 0;
        const ErrorCode code = entry.renderer(&request, nullptr);
        request.phase = 1;
        return code;
    }
    int32_t Step()
    {
        int32_t done = 0;
        EXPECT_EQ(entry.renderer(&request, &done), 0);
        return done;
    }
    int32_t Jump(int step)
    {
        int32_t done = 0;
        request.step = step;
        request.phase = 2;
        EXPECT_EQ(entry.renderer(&request, &done), 0);
        request.phase = 1;
        return done;
    }
    std::vector<uint32_t> Shown() { return Pixels(screen.get(), 0, 0, request.width, request.height); }

    DisplayScope display;
    BitMapPtr old, fresh, screen;
    EffectRequest request{};
    EffectEntry entry{};
};

// Steps until done (at most limit), with the blend level after each.
std::vector<int> Levels(Scene *scene, int limit)
{
    std::vector<int> levels;
    int32_t done = 0;
    while (!done && int(levels.size()) < limit) {
        done = scene->Step();
        levels.push_back(scene->request.blendLevel);
    }
    return levels;
}

TEST(BlendSteps, CountsAndLevelsFollowTheSpeed)
{
    struct Case {
        int effect, speed, count;
        std::vector<int> firstLevels;
        int lastLevel;
    };
    const Case cases[] = {
        {CROSSFADE, EFFECT_NORMALSPEED, 26, {10, 20, 30}, 255},
        {CROSSFADE, 255, 3, {120, 240, 255}, 255},
        {CROSSFADE, EFFECT_FASTSPEED, 13, {20, 40}, 255},
        {CROSSFADE, EFFECT_SLOWSPEED, 51, {5, 10}, 255},
        {CROSSFADE, -7, 26, {10}, 255},
        {FADE, EFFECT_NORMALSPEED, 52, {}, 0},
        {BLEND, 300, 3, {}, 0},
        {WATER1, EFFECT_NORMALSPEED, 50, {5, 10, 15}, 255},
        {WATER4, EFFECT_FASTSPEED, 20, {12, 25}, 255},
        {WATER1, 1, 10, {25}, 255},
        {WATER1, 1000, 200, {1, 2}, 255},
        {STRUDEL, EFFECT_NORMALSPEED, 90, {2, 5, 8}, 255},
        {STRUDEL, 1, 360, {0, 1}, 255},
        {STRUDEL, 99, 45, {5, 11}, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("effect " + std::to_string(c.effect) + ", speed " + std::to_string(c.speed));
        Scene scene(c.effect, 8, 6, c.speed);
        ASSERT_EQ(scene.SetUp(), 0);
        EXPECT_EQ(scene.request.count, c.count);
        const std::vector<int> levels = Levels(&scene, 1000);
        EXPECT_EQ(int(levels.size()), c.count);
        if (c.effect == FADE || c.effect == BLEND) continue;
        EXPECT_EQ(std::vector<int>(levels.begin(), levels.begin() + int(c.firstLevels.size())),
                  c.firstLevels);
        EXPECT_EQ(levels.back(), c.lastLevel);
    }
}

// What TintBitMap gives a channel at level c (the plain colour at 255).
uint32_t Tinted(uint32_t pixel, uint32_t colour, int c)
{
    if (c == 255) return colour & 0xFFFFFF;
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const int p = int(pixel >> shift & 0xFF), k = int(colour >> shift & 0xFF);
        out |= uint32_t((p + ((c * (k - p)) >> 8)) & 0xFF) << shift;
    }
    return out;
}

TEST(BlendSteps, FadeTintsTheOldPictureToTheColourAndTheNewOneBack)
{
    const uint32_t colour = 0x20E040;
    struct Case {
        int effect, speed, step;
        bool newPicture; // which picture is tinted
        int level;
    };
    const Case cases[] = {
        {FADE, EFFECT_NORMALSPEED, 1, false, 10},  {FADE, EFFECT_NORMALSPEED, 25, false, 250},
        {FADE, EFFECT_NORMALSPEED, 26, true, 251}, {FADE, 8, 32, true, 255},
        {FADE, EFFECT_NORMALSPEED, 51, true, 1},   {FADE, EFFECT_NORMALSPEED, 52, true, 0},
        {BLEND, EFFECT_NORMALSPEED, 3, true, 30},  {BLEND, 255, 3, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("effect " + std::to_string(c.effect) + ", step " + std::to_string(c.step));
        Scene scene(c.effect, 9, 5, c.speed, int(colour));
        ASSERT_EQ(scene.SetUp(), 0);
        int32_t done = 0;
        for (int i = 0; i < c.step; i++)
            done = scene.Step();
        EXPECT_EQ(done != 0, c.step == scene.request.count);
        std::vector<uint32_t> want = Pixels(c.newPicture ? scene.fresh.get() : scene.old.get(), 0, 0, 9, 5);
        for (uint32_t &p : want)
            p = Tinted(p, colour, c.level);
        EXPECT_EQ(scene.Shown(), want);
    }
}

TEST(BlendSteps, ARandomFadeColourStaysInTheRequest)
{
    Scene scene(FADE, 4, 4, EFFECT_NORMALSPEED, EFFECT_RANDOM_PARAMETER);
    SeedRandomGenerators(7);
    ASSERT_EQ(scene.SetUp(), 0);
    const int colour = scene.request.parameter;
    EXPECT_GE(colour, 0);
    EXPECT_LT(colour, 1 << 24);
    // A second set-up (the pictures changed) keeps it.
    scene.entry.cleanup(&scene.request, 0);
    scene.request.speed = scene.request.givenSpeed;
    ASSERT_EQ(scene.SetUp(), 0);
    EXPECT_EQ(scene.request.parameter, colour);
}

// ---- Against the numpy models ---------------------------------------------------------------

std::string ModelPath()
{
    return std::string(VX_SOURCE_DIR) + "/tests/fx/effects/blend_reference.py";
}

void WriteRaw(const std::string &path, BitMap *bitmap)
{
    uint32_t *argb = ReadBitMapRectARGB(bitmap, 0, 0, bitmap->width, bitmap->height, 0);
    ASSERT_NE(argb, nullptr);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(argb),
              std::streamsize(sizeof(uint32_t)) * bitmap->width * bitmap->height);
    MemFree(argb);
}

// The model's frame after step steps (renderer speed units), RGB only.
std::vector<uint32_t> ModelFrame(const std::string &effect, Scene *scene, int step)
{
    playertest::TempDir dir;
    WriteRaw(dir.File("old.raw"), scene->old.get());
    WriteRaw(dir.File("new.raw"), scene->fresh.get());
    const playertest::RunResult run = playertest::RunProgram(
        {"/usr/bin/python3", ModelPath(), effect, std::to_string(scene->request.width),
         std::to_string(scene->request.height), std::to_string(step), std::to_string(scene->request.speed),
         dir.File("old.raw"), dir.File("new.raw"), dir.File("out.raw")});
    EXPECT_EQ(run.status, 0) << run.output;
    std::ifstream in(dir.File("out.raw"), std::ios::binary);
    std::vector<uint32_t> frame(size_t(scene->request.width) * size_t(scene->request.height));
    in.read(reinterpret_cast<char *>(frame.data()), std::streamsize(frame.size() * sizeof(uint32_t)));
    EXPECT_TRUE(in) << "no model frame";
    for (uint32_t &p : frame)
        p &= 0xFFFFFF;
    return frame;
}

// One test per effect and speed, so that the model runs spread over the test jobs.
struct ModelCase {
    int effect;
    const char *model;
    int speed;
    std::vector<int> steps;
};
const ModelCase kModelCases[] = {
    {CROSSFADE, "crossfade", EFFECT_NORMALSPEED, {1, 13, 25, 26}},
    {CROSSFADE, "crossfade", 37, {2, 6}},
    {WATER1, "water1", EFFECT_NORMALSPEED, {1, 12, 25, 37, 49}},
    {WATER4, "water4", EFFECT_NORMALSPEED, {3, 25, 44}},
    {STRUDEL, "strudel", EFFECT_NORMALSPEED, {1, 30, 45, 60, 89}},
};

class BlendModelFrames : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P(BlendModelFrames, FramesEqualTheModelsAndJumpsEqualSteps)
{
    const ModelCase &c = GetParam();
    for (const auto &[width, height] : {std::pair{64, 48}, std::pair{37, 53}}) {
        Scene scene(c.effect, width, height, c.speed);
        ASSERT_EQ(scene.SetUp(), 0);
        Scene jumped(c.effect, width, height, c.speed);
        ASSERT_EQ(jumped.SetUp(), 0);
        int done = 0;
        for (const int step : c.steps) {
            SCOPED_TRACE(std::string(c.model) + " " + std::to_string(width) + "x" + std::to_string(height) +
                         ", step " + std::to_string(step));
            while (done < step) {
                scene.Step();
                done++;
            }
            const std::vector<uint32_t> shown = scene.Shown();
            EXPECT_EQ(shown, ModelFrame(c.model, &scene, step));
            jumped.Jump(step);
            EXPECT_EQ(jumped.Shown(), shown);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Effects, BlendModelFrames, ::testing::ValuesIn(kModelCases));

// A crossfade drawn over its own old picture cannot mix straight into the target, which it
// still reads: it takes the way through its work bitmap, and each step shows what the same
// step shows on a screen of its own, word for word, the level-255 step included.
TEST(BlendModels, ACrossfadeOverItsOldPictureShowsTheSameFrames)
{
    for (int speed : {int(EFFECT_NORMALSPEED), 200}) {
        Scene apart(CROSSFADE, 37, 21, speed), over(CROSSFADE, 37, 21, speed);
        over.request.destBitMap = over.old.get();
        ASSERT_EQ(apart.SetUp(), 0);
        ASSERT_EQ(over.SetUp(), 0);
        // Speed 200 runs levels 120, 240 and 255.
        for (int step = 1; step <= 3; step++) {
            // Both start from the old picture as it is now on the target.
            CopyBitMapRect(over.old.get(), 0, 0, apart.old.get(), 0, 0, 37, 21);
            apart.Step();
            over.Step();
            std::vector<uint32_t> shown, drawn;
            for (int y = 0; y < 21; y++)
                for (int x = 0; x < 37; x++) {
                    shown.push_back(RawPixel(apart.screen.get(), x, y));
                    drawn.push_back(RawPixel(over.old.get(), x, y));
                }
            EXPECT_EQ(drawn, shown) << "speed " << speed << ", step " << step;
        }
    }
}

// The centre pixel has distance 0: it only fades, at every frame.
TEST(BlendModels, TheWaterCentreNeverMoves)
{
    for (const int effect : {WATER1, WATER4}) {
        Scene scene(effect, 33, 21, EFFECT_NORMALSPEED);
        ASSERT_EQ(scene.SetUp(), 0);
        const uint32_t n = Pixel(scene.fresh.get(), 16, 10), o = Pixel(scene.old.get(), 16, 10);
        for (int f = 1; f <= scene.request.count; f++) {
            scene.Step();
            const int c = f * 255 / 50;
            uint32_t want = 0;
            for (int shift : {0, 8, 16}) {
                const int nc = int(n >> shift & 0xFF), oc = int(o >> shift & 0xFF);
                want |= uint32_t((oc + ((c * (nc - oc)) >> 8)) & 0xFF) << shift;
            }
            // The last frame is the plain new picture, not a blend at 255.
            EXPECT_EQ(Pixel(scene.screen.get(), 16, 10), f == scene.request.count ? n : want)
                << "frame " << f;
        }
    }
}

// At 1920 x 1080 the phase of WATER4 (wave length 8) reaches about 860 radians: it must be
// reduced by whole turns, or the sine table is read far past its end. The sanitizer build
// watches the reads; the model checks the pixels.
TEST(BlendModels, Water4AtFullHdReducesThePhaseByWholeTurns)
{
    Scene scene(WATER4, 1920, 1080, EFFECT_NORMALSPEED);
    ASSERT_EQ(scene.SetUp(), 0);
    for (const int step : {1, 25}) {
        SCOPED_TRACE("frame " + std::to_string(step));
        scene.Jump(step);
        const std::vector<uint32_t> shown = scene.Shown();
        const std::vector<uint32_t> want = ModelFrame("water4", &scene, step);
        ASSERT_EQ(shown.size(), want.size());
        size_t wrong = 0;
        for (size_t i = 0; i < shown.size(); i++)
            wrong += shown[i] != want[i];
        EXPECT_EQ(wrong, 0u);
    }
}

} // namespace
