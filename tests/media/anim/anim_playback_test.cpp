// Anim playback: masked frames over the background as it was (ImageMagick composites),
// clipping at the picture's edges, frame delays on a test clock, endless runs, the async
// mode driven frame by frame, the lock while it plays, and the anims PlayAnimDisk leaves to
// a layer.
#include "anim_fixture.h"

#include "common/error_codes.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/frame_rate.h"
#include "media/anim/anim_playback.h"
#include "objects/layer/layer_records.h"

#include <string>
#include <vector>

namespace animtest
{
namespace
{

using libtest::Arg;
using libtest::Fields;

constexpr int kDefaultSpeed = -4, kNormalSpeed = -1, kFastSpeed = -2, kSlowSpeed = -3;

// A clock that moves only when told to, and a delay that moves it and keeps a record.
int64_t testNow = 0;
std::vector<int> waited;
int64_t TestNow()
{
    return testNow;
}
void TestSleep(int milliseconds)
{
    testNow += int64_t{milliseconds} * 1000;
}
ErrorCode TestDelay(VmState *, int milliseconds)
{
    waited.push_back(milliseconds);
    testNow += int64_t{milliseconds} * 1000;
    return 0;
}

class AnimPlaybackTest : public AnimTest
{
  protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        static const FrameClock clock{TestNow, TestSleep};
        testNow = 1000000000;
        waited.clear();
        SetFrameClock(&clock);
    }
    void TearDown() override
    {
        SetFrameClock(nullptr);
        AnimTest::TearDown();
    }

    // Three 10 x 8 frames whose transparent cells differ from frame to frame.
    Image MaskedStrip()
    {
        Image image = PatternImage(30, 8, 4);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 30; x++)
                if ((x / 3 + y / 2) % 2 == 0) image.argb[size_t(y) * 30 + x] &= 0x00FFFFFF;
        return image;
    }
    static Image Part(const Image &image, int x, int y, int w, int h)
    {
        Image out{w, h, std::vector<uint32_t>(size_t(w) * h)};
        for (int row = 0; row < h; row++)
            for (int col = 0; col < w; col++)
                out.argb[size_t(row) * w + col] = image.At(x + col, y + row);
        return out;
    }
    AnimPlayback *Start(int speed, int times, int x = 0, int y = 0)
    {
        AnimPlayRequest request{};
        request.x = x, request.y = y;
        request.id = ObjectId{1, nullptr};
        request.speed = speed;
        request.times = times;
        ResetTransformTags(&request.tags);
        ResetLayerTags(&request.layerTags);
        AnimPlayback *playback = nullptr;
        EXPECT_EQ(StartAnimPlayback(state, &request, &playback, nullptr), 0);
        if (playback) playback->delayWithEvents = TestDelay;
        return playback;
    }
};

// Without layers each frame goes over the background saved when playback began, so what
// stays is the last frame over the picture, cut at its edges.
TEST_F(AnimPlaybackTest, MaskedFramesLieOverTheOriginalBackground)
{
    display->layersOn = 0;
    const Image strip = MaskedStrip();
    MakeBrush(1, strip, MASK);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 10, 8, 3, 3}), 0);
    const std::vector<uint32_t> before = Shown();
    struct Case {
        const char *what;
        int x, y;
        ErrorCode code;
    };
    const Case cases[] = {
        {"inside", 20, 10, 0},
        {"partly above and left", -4, -3, 0},
        {"partly below and right", 90, 60, 0},
        {"wholly right", 200, 0, ERR_WRONGUSAGE},
        {"wholly above", 0, -8, ERR_WRONGUSAGE},
    };
    for (const Case &c : cases) {
        // The last frame of the case before stays in the picture: the picture is put back.
        if (display->backgroundBitMap)
            CopyBitMapRect(bgpic->displayBitMap, 0, 0, display->backgroundBitMap, 0, 0, ShownWidth(),
                           ShownHeight());
        RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
        ASSERT_EQ(Call("PlayAnim", {1, c.x, c.y, kFastSpeed, 2}), c.code) << c.what;
        EXPECT_EQ(Anim(1)->lockCount, 0) << c.what;
        if (c.code) continue;
        const std::vector<uint32_t> want = Composite(before, Part(strip, 20, 0, 10, 8), c.x, c.y);
        EXPECT_EQ(Differences(Shown(), want, 0, c.what), 0);
    }
}

TEST_F(AnimPlaybackTest, DelaysCountTheTimeAFrameTookToDraw)
{
    MakeBrush(1, PatternImage(30, 8, 2), OPAQUE);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 10, 8, 3, 3}), 0);
    const int own[] = {40, 0, 250};
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(Call("SetAnimFrameDelay", {1, i + 1, own[i]}), 0);
    struct Case {
        const char *what;
        int speed, drawMs;
        std::vector<int> waits;
    };
    const std::vector<Case> cases = {
        {"speed 5", 5, 0, {100, 100, 100}},
        {"speed 5, 30 ms to draw", 5, 30, {70, 70, 70}},
        {"speed 5, a frame slower than its delay", 5, 120, {}},
        // A frame without delay leaves the time stamp: its drawing counts for the next one.
        {"the frames' own delays", kDefaultSpeed, 10, {30, 230}},
        {"normal", kNormalSpeed, 0, {60, 60, 60}},
        {"slow", kSlowSpeed, 0, {160, 160, 160}},
        {"fast", kFastSpeed, 0, {}},
        {"another negative speed", -9, 0, {}},
    };
    for (const Case &c : cases) {
        waited.clear();
        AnimPlayback *p = Start(c.speed, 1);
        ASSERT_NE(p, nullptr) << c.what;
        int32_t done = 0;
        int frames = 0;
        while (!done && frames < 10) {
            testNow += int64_t{c.drawMs} * 1000;
            ASSERT_EQ(AnimPlaybackStep(p, &done), 0) << c.what;
            frames++;
        }
        FreeAnimPlayback(p);
        EXPECT_EQ(frames, 3) << c.what;
        EXPECT_EQ(waited, c.waits) << c.what;
        EXPECT_EQ(Anim(1)->lockCount, 0) << c.what;
    }
}

// Times 0 runs until the poll reports a quit; the quit is no error.
TEST_F(AnimPlaybackTest, EndlessRunsStopOnlyAtAQuit)
{
    MakeBrush(1, PatternImage(30, 8, 2), OPAQUE);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 10, 8, 3, 3}), 0);
    static int polls = 0;
    polls = 0;
    const AnimPlaybackEvents events{[](VmState *, ErrorCode *error) {
                                        *error = 0;
                                        return ++polls > 8 ? 1 : 0;
                                    },
                                    TestDelay};
    AnimPlayback *p = Start(1, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(RunAnimPlayback(p, events), 0);
    EXPECT_EQ(p->run, 3); // eight frames of three: the third run has begun
    EXPECT_EQ(p->frame, 3);
    EXPECT_EQ(waited, std::vector<int>(8, 20));
    FreeAnimPlayback(p);

    // A poll that fails ends the run with its error.
    polls = 0;
    const AnimPlaybackEvents failing{[](VmState *, ErrorCode *error) {
                                         *error = ERR_MEM;
                                         return ++polls > 2 ? 1 : 0;
                                     },
                                     TestDelay};
    p = Start(1, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(RunAnimPlayback(p, failing), ERR_MEM);
    FreeAnimPlayback(p);
    EXPECT_EQ(Anim(1)->lockCount, 0);
}

// AsyncDrawFrame's routine draws a frame only once its time has come; the anim stays locked
// until the async draw finishes.
TEST_F(AnimPlaybackTest, TheAsyncModeIsDrivenFrameByFrame)
{
    MakeBrush(1, PatternImage(30, 8, 2), OPAQUE);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 10, 8, 3, 3}), 0);
    ASSERT_EQ(Call("PlayAnim", {1, 5, 5, Fields({{"async", 1}, {"speed", 5}, {"times", 1}})}), 0);
    ASSERT_EQ(Top(), 1);
    AsyncDraw *record = nullptr;
    ASSERT_EQ(FindAsyncDraw(ObjectId{0, VmToUserdata(state, 1)}, &record), 0);
    auto *p = static_cast<AnimPlayback *>(record->userData);
    EXPECT_EQ(Call("FreeAnim", {1}), ERR_LOCKEDOBJ);
    EXPECT_EQ(Call("ScaleAnim", {1, 20, 16}), ERR_LOCKEDOBJ);

    struct Step {
        int advanceMs;
        int frameAfter; // the frame counter: the next one to show
        int done;
    };
    const Step steps[] = {
        {0, 1, 0},              // not later than the start: nothing
        {1, 2, 0},              // frame 1 shown, the next due in 100 ms
        {50, 2, 0},             // too early
        {51, 3, 0},             // frame 2
        {100, 3, 0}, {1, 3, 1}, // frame 3, the last of the only run
    };
    for (const Step &s : steps) {
        testNow += int64_t{s.advanceMs} * 1000;
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
        EXPECT_EQ(p->frame, s.frameAfter) << "after " << s.advanceMs << " ms";
        EXPECT_EQ(record->done, s.done) << "after " << s.advanceMs << " ms";
    }
    EXPECT_TRUE(waited.empty());
    ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
    EXPECT_EQ(Anim(1)->lockCount, 0);
    EXPECT_EQ(CountLayers(bgpic), 1);
    EXPECT_EQ(Call("FreeAnim", {1}), 0);
}

TEST_F(AnimPlaybackTest, ALayerShowsTheAnimAndPlayAnimDiskLeavesItAlive)
{
    MakeBrush(1, PatternImage(30, 8, 2), OPAQUE);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 10, 8, 3, 3}), 0);
    ASSERT_EQ(Call("PlayAnim", {1, 30, 20, kFastSpeed, 1}), 0);
    ASSERT_EQ(CountLayers(bgpic), 1);
    EXPECT_EQ(LastLayer(bgpic)->kind, OBJ_ANIM);
    EXPECT_EQ(FirstDifference(), "");
    EXPECT_EQ(Anim(1)->lockCount, 0);
    FreeAllLayers(state, bgpic, 1, 0);
    RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);

    const std::string gif = Path("disk.gif");
    playertest::RunProgram({"/usr/bin/env", "convert", "-size", "8x6", "xc:red", "xc:lime", gif});
    ASSERT_EQ(Call("FreeAnim", {1}), 0);
    ASSERT_EQ(CountAnims(), 0);
    ASSERT_EQ(Call("PlayAnimDisk", {gif, 4, 4}), 0);
    ASSERT_EQ(CountAnims(), 1);
    EXPECT_EQ(FirstAnim()->detached, 1);
    EXPECT_EQ(CountLayers(bgpic), 1);
    EXPECT_EQ(FirstDifference(), "");
    FreeAllLayers(state, bgpic, 1, 0);
    FreeOrphanAnimRecords(state);
    EXPECT_EQ(CountAnims(), 0);

    display->layersOn = 0;
    ASSERT_EQ(Call("PlayAnimDisk", {gif, 4, 4}), 0);
    EXPECT_EQ(CountAnims(), 0);
    EXPECT_EQ(Call("PlayAnimDisk", {Path("missing.gif")}), ERR_READFILE);
}

} // namespace
} // namespace animtest
