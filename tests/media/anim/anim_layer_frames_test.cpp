// Transformed anim layers show the frame they are asked for: the content a transform (or
// the size tags) makes is built from that frame when the layer is added and again at every
// frame change, whichever command changes it. The anim's frames are solid colours, so what
// the display shows names the frame.
#include "anim_fixture.h"

#include "common/error_codes.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/frame_rate.h"
#include "media/anim/anim_playback.h"
#include "objects/image_objects.h"
#include "objects/layer/layers_library.h"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace animtest
{
namespace
{

using libtest::Arg;

// A clock that moves only when told to.
int64_t clockNow = 0;
int64_t ClockNow()
{
    return clockNow;
}
void ClockSleep(int milliseconds)
{
    clockNow += int64_t{milliseconds} * 1000;
}

constexpr uint32_t kFrameColours[3] = {0xFF0000, 0x00FF00, 0x0000FF};

using Pairs = std::vector<std::pair<std::string, Arg>>;

// A table of string keys from a list built at run time.
Arg Table(const Pairs &pairs)
{
    return Arg(std::function<void(VmState *)>([pairs](VmState *state) {
        lua_newtable(state);
        for (const auto &pair : pairs) {
            lua_pushstring(state, pair.first.c_str());
            pair.second.Push(state);
            lua_settable(state, -3);
        }
    }));
}

class AnimLayerFramesTest : public AnimTest
{
  protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        ASSERT_EQ(InitLayersLibrary(state), 0);
        static const FrameClock clock{ClockNow, ClockSleep};
        clockNow = 1000000000;
        SetFrameClock(&clock);
        // Anim 1: three 8 x 8 frames, each one solid colour.
        Image strip{24, 8, std::vector<uint32_t>(24 * 8)};
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 24; x++)
                strip.argb[size_t(y) * 24 + x] = 0xFF000000u | kFrameColours[x / 8];
        MakeBrush(1, strip, OPAQUE);
        ASSERT_EQ(Call("CreateAnim", {1, 1, 8, 8, 3, 3}), 0);
    }
    void TearDown() override
    {
        SetFrameClock(nullptr);
        FreeLayersLibrary(state);
        AnimTest::TearDown();
    }

    // The frame (1-based) whose colour the display shows, 0 for none and -1 for more than
    // one, and how many pixels show it.
    std::pair<int, int> ShownFrame()
    {
        std::array<int, 3> counts{};
        for (uint32_t pixel : composedOnly ? FullRedraw() : Shown())
            for (int i = 0; i < 3; i++)
                if (pixel == kFrameColours[i]) counts[i]++;
        std::pair<int, int> shown{0, 0};
        for (int i = 0; i < 3; i++)
            if (counts[i]) shown = {shown.first ? -1 : i + 1, counts[i]};
        return shown;
    }
    // The display shows frame n alone, on area pixels unless area is 0, and what a fresh
    // composition shows.
    void ExpectShows(int n, int area, const std::string &when)
    {
        const auto [frame, pixels] = ShownFrame();
        EXPECT_EQ(frame, n) << when;
        if (area && frame == n) {
            EXPECT_EQ(pixels, area) << when;
        }
        if (!composedOnly) {
            EXPECT_EQ(FirstDifference(), "") << when;
        }
    }
    void Clear()
    {
        FreeAllLayers(state, bgpic, 1, 0);
        RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
    }
    void EveryFrameChangeShowsTheFrameAskedFor();

    bool composedOnly = false; // the picture composed afresh is read instead of the window
};

// The display scales its layers: each layer has a scaled content of its own, built like a
// transformed one. The window is not read: a new layer there waits for a repaint.
class ScaledAnimLayerFramesTest : public AnimLayerFramesTest
{
  protected:
    ScaledAnimLayerFramesTest()
    {
        layerScale = 2;
        composedOnly = true;
    }
};

// Every way of changing the frame, with each transform: the display shows the frame asked
// for. A layer-scaled display shows every pixel as layerScale x layerScale.
void AnimLayerFramesTest::EveryFrameChangeShowsTheFrameAskedFor()
{
    const int scale = layerScale * layerScale;
    const struct {
        const char *name;
        Pairs tags;
        int area; // pixels the frame covers, 0 where the edges of a rotation decide
    } transforms[] = {
        {"none", {}, 64 * scale},
        {"scale", {{"scalex", 2}, {"scaley", 1.5}}, 16 * 12 * scale},
        {"rotate", {{"rotate", 30}}, 0},
        {"size", {{"width", 12}, {"height", 16}}, 12 * 16 * scale},
        // Effects painted by the layer engine, with a transform and without.
        {"border", {{"border", 1}, {"bordercolor", 0xFFFFFF}, {"bordersize", 2}}, 0},
        {"shadow and scale", {{"shadow", 1}, {"scalex", 2}}, 0},
    };
    for (const auto &t : transforms) {
        SCOPED_TRACE(t.name);
        const Arg tags = Table(t.tags);

        // Shown first at frame 3.
        ASSERT_EQ(Call("DisplayAnimFrame", {1, 20, 10, 3, tags}), 0);
        ExpectShows(3, t.area, "DisplayAnimFrame with frame 3");
        Clear();

        // Stepped on, and to a given frame.
        ASSERT_EQ(Call("DisplayAnimFrame", {1, 20, 10, 1, tags}), 0);
        ExpectShows(1, t.area, "DisplayAnimFrame with frame 1");
        ASSERT_EQ(Call("NextFrame", {1}), 0);
        ExpectShows(2, t.area, "NextFrame");
        ASSERT_EQ(Call("NextFrame", {1}), 0);
        ExpectShows(3, t.area, "NextFrame again");
        ASSERT_EQ(Call("NextFrame", {1}), 0);
        ExpectShows(1, t.area, "NextFrame past the last");
        ASSERT_EQ(Call("NextFrame", {1, 100000, 100000, 3}), 0);
        ExpectShows(3, t.area, "NextFrame to frame 3");

        // Set by the style setter.
        ASSERT_EQ(Call("SetLayerStyle", {1, libtest::Fields({{"frame", 2}})}), 0);
        ExpectShows(2, t.area, "SetLayerStyle with frame 2");
        ASSERT_EQ(Call("SetLayerStyle", {1, libtest::Fields({{"frame", 3}})}), 0);
        ExpectShows(3, t.area, "SetLayerStyle with frame 3");
        Clear();

        // Played asynchronously, one frame every 100 ms.
        Pairs played = t.tags;
        played.emplace_back("async", 1);
        played.emplace_back("speed", 5);
        played.emplace_back("times", 1);
        ASSERT_EQ(Call("PlayAnim", {1, 20, 10, Table(played)}), 0);
        ASSERT_EQ(Top(), 1);
        AsyncDraw *record = nullptr;
        ASSERT_EQ(FindAsyncDraw(ObjectId{0, VmToUserdata(state, 1)}, &record), 0);
        for (int n = 1; n <= 3; n++) {
            clockNow += n == 1 ? 1000 : 101000;
            ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
            ExpectShows(n, t.area, "PlayAnim at frame " + std::to_string(n));
        }
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
        ExpectShows(3, t.area, "PlayAnim finished");
        Clear();

        // Played at once: the last frame stays.
        ASSERT_EQ(Call("PlayAnim", {1, 20, 10, Table(t.tags)}), 0);
        ExpectShows(3, t.area, "PlayAnim");
        Clear();
    }
}

TEST_F(AnimLayerFramesTest, ATransformedLayerShowsEveryFrameItIsAskedFor)
{
    EveryFrameChangeShowsTheFrameAskedFor();
}

TEST_F(ScaledAnimLayerFramesTest, ALayerOfAScaledDisplayShowsEveryFrameItIsAskedFor)
{
    EveryFrameChangeShowsTheFrameAskedFor();
}

} // namespace
} // namespace animtest
