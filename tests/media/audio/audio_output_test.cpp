// The sound commands through the real output device: SDL's disk driver writes what the
// mixer renders to a file, which numpy cuts into bursts of sound per side; and start, stop
// and pause loops against the render thread of the dummy driver.
#include "media/sound/sound_fixture.h"

#include "common/error_codes.h"
#include "media/audio/audio_engine.h"
#include "media/sound/audio_gate.h"
#include "platform/app.h"
#include "platform/time_console.h"
#include "support/scoped_env.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{

using namespace soundtest;

constexpr int MONO16 = 1;
constexpr int kRate = 48000;

struct Burst {
    char side;
    double startMs, lengthMs, peak;
};

class AudioOutputTest : public SoundTest
{
  protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        capture = Path("capture.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        FreeAsyncEventList();
    }
    void TearDown() override
    {
        SoundTest::TearDown();
        SetSoundEventFlag("onsampleloop", 0);
        SetSoundEventFlag("onsampleend", 0);
        FreeAsyncEventList();
    }
    vxtest::KeptEnv driver_{"SDL_AUDIODRIVER"}, diskFile_{"SDL_DISKAUDIOFILE"};

    // A sample of frames of one value at the rate.
    void Constant(int id, int frames, int value, int rate)
    {
        Arg list(std::function<void(VmState *)>([=](VmState *s) {
            lua_newtable(s);
            for (int i = 0; i < frames; i++) {
                lua_pushnumber(s, value);
                VmRawSetIndex(s, -2, i);
            }
        }));
        ASSERT_EQ(Call("CreateSample", {id, list, rate, MONO16}), 0);
    }
    // Serves the channels as the pump does until nothing plays, then a little longer.
    void WaitQuiet()
    {
        for (int i = 0; i < 1000; i++) {
            OsServiceAudio();
            bool playing = false;
            for (int n = 1; n <= GetAudioChannelCount(); n++) {
                Call("IsChannelPlaying", {n});
                playing = playing || Number(1) != 0;
            }
            if (!playing) break;
            OsDelay(5);
        }
        OsDelay(60);
        OsServiceAudio();
    }
    // Closes the device and cuts the capture into bursts with numpy (Debian's python3 has
    // it): runs above a small threshold per side, joined over gaps under 0.5 ms (a sine's
    // zero crossings).
    std::vector<Burst> Bursts()
    {
        CloseAudioEngine();
        SoundState.opened = 0;
        const std::string script = Path("bursts.py");
        Write("bursts.py", R"(import sys, numpy as np
d = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 2)
for side, x in (('L', d[:, 0]), ('R', d[:, 1])):
    on = np.flatnonzero(np.abs(x) > 0.005)
    if on.size == 0:
        continue
    cuts = np.flatnonzero(np.diff(on) > 24)
    starts = np.concatenate(([on[0]], on[cuts + 1]))
    ends = np.concatenate((on[cuts], [on[-1]])) + 1
    for s, e in zip(starts, ends):
        print(side, s / 48.0, (e - s) / 48.0, float(np.abs(x[s:e]).max()))
)");
        FILE *pipe = popen(("/usr/bin/python3 '" + script + "' '" + capture + "'").c_str(), "r");
        std::vector<Burst> bursts;
        if (!pipe) return bursts;
        char line[256];
        while (fgets(line, sizeof line, pipe)) {
            std::istringstream in(line);
            Burst b{};
            in >> b.side >> b.startMs >> b.lengthMs >> b.peak;
            if (in) bursts.push_back(b);
        }
        pclose(pipe);
        return bursts;
    }
    // Waits until the capture holds sound, as a fixed delay did not on a busy machine, where
    // the render thread may not run for a while.
    bool WaitHeard()
    {
        for (int i = 0; i < 1000; i++) {
            OsServiceAudio();
            if (FILE *file = std::fopen(capture.c_str(), "rb")) {
                float frame[256];
                size_t n;
                bool heard = false;
                while (!heard && (n = std::fread(frame, sizeof frame[0], 256, file)) > 0)
                    for (size_t k = 0; k < n && !heard; k++)
                        heard = std::fabs(frame[k]) > 0.005f;
                std::fclose(file);
                if (heard) return true;
            }
            OsDelay(5);
        }
        return false;
    }
    static std::vector<Burst> Side(const std::vector<Burst> &all, char side)
    {
        std::vector<Burst> out;
        for (const Burst &b : all)
            if (b.side == side) out.push_back(b);
        return out;
    }

    std::string capture;
};

TEST_F(AudioOutputTest, ToneFileRepeatedThreeTimesGivesThreeBurstsAndItsEvents)
{
    // 100 ms of 440 Hz, then 100 ms of silence.
    Shell("sox -n -r 44100 -b 16 -c 1 '" + Path("tone.wav") + "' synth 0.1 sine 440 vol 0.5 pad 0 0.1");
    ASSERT_EQ(Call("LoadSample", {1, Path("tone.wav")}), 0);
    SetSoundEventFlag("onsampleloop", 1);
    SetSoundEventFlag("onsampleend", 1);
    ASSERT_EQ(Call("PlaySample", {1, 3}), 0);
    WaitQuiet();
    const std::vector<Burst> left = Side(Bursts(), 'L');
    ASSERT_EQ(left.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(left[i].startMs - left[0].startMs, 200.0 * i, 1.0) << i;
        EXPECT_NEAR(left[i].lengthMs, 100.0, 1.0) << i;
        EXPECT_NEAR(left[i].peak, 0.5, 0.02) << i;
    }
    int kind, time, count, loops = 0, ends = 0;
    ObjectId id;
    while (PopAsyncEvent(&kind, &id, &time, &count)) {
        EXPECT_EQ(id.id, 1);
        loops += kind == 6;
        ends += kind == 5;
    }
    EXPECT_EQ(loops, 2);
    EXPECT_EQ(ends, 1);
}

TEST_F(AudioOutputTest, TimeAndPitchGiveTheirLengths)
{
    // 100 ms at its own rate.
    Constant(1, 100, 16384, 1000);
    struct Case {
        Arg options;
        double lengthMs;
    } cases[] = {
        {Fields({{"time", 250}}), 250},
        {Fields({{"pitch", 2000}}), 50},
        {Fields({{"pitch", 500}, {"times", 2}}), 400},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Call("PlaySample", {1, c.options}), 0);
        WaitQuiet();
    }
    const std::vector<Burst> left = Side(Bursts(), 'L');
    ASSERT_EQ(left.size(), std::size(cases));
    for (size_t i = 0; i < left.size(); i++)
        EXPECT_NEAR(left[i].lengthMs, cases[i].lengthMs, 1.0) << i;
}

TEST_F(AudioOutputTest, SamplesOfOneCallStartTogetherWithTheirVolumeAndPan)
{
    Constant(1, 100, 16384, 1000);
    Constant(2, 100, 16384, 1000);
    ASSERT_EQ(Call("PlaySample", {1, Fields({{"panning", 0}}), 2, Fields({{"panning", 255}, {"volume", 8}})}),
              0);
    WaitQuiet();
    const std::vector<Burst> bursts = Bursts();
    const std::vector<Burst> left = Side(bursts, 'L'), right = Side(bursts, 'R');
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    // The same frame, and each side carries only its own sample.
    EXPECT_EQ(left[0].startMs, right[0].startMs);
    EXPECT_NEAR(left[0].peak, 0.5, 1e-4);
    EXPECT_NEAR(right[0].peak, 0.25, 1e-4);
}

TEST_F(AudioOutputTest, SoundPlaysAfterCloseAudio)
{
    Constant(1, 100, 16384, 1000);
    ASSERT_EQ(Call("PlaySample", {1, 5}), 0);
    ASSERT_TRUE(WaitHeard());
    ASSERT_EQ(Call("CloseAudio"), 0);
    OsDelay(50);
    Constant(2, 100, 16384, 1000);
    ASSERT_EQ(Call("PlaySample", {2}), 0);
    WaitQuiet();
    // The stop of a paused device neither hangs nor leaves the channel busy.
    ASSERT_EQ(Call("StopSample", {2}), 0);
    const std::vector<Burst> left = Side(Bursts(), 'L');
    ASSERT_EQ(left.size(), 2u);
    EXPECT_LT(left[0].lengthMs, 500.0);
    EXPECT_NEAR(left[1].lengthMs, 100.0, 1.0);
}

TEST(AudioOutputGateTest, MissingDeviceIsSilentUnlessForced)
{
    struct Case {
        const char *driver;
        int force;
        ErrorCode open;
        int silent; // the output plays to nowhere
    } cases[] = {
        {"dummy", 0, 0, 0},
        {"no-such-driver", 0, 0, 1},
        {"no-such-driver", 1, ERR_OPENAUDIO, 0},
    };
    const vxtest::KeptEnv driver("SDL_AUDIODRIVER");
    for (const Case &c : cases) {
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        SoundState = SoundLibraryState{};
        SoundState.force = c.force;
        ErrorCode result = 0;
        const int passed = PassAudioGate(nullptr, 1, InitAudio, &result);
        EXPECT_EQ(passed, c.open == 0) << c.driver;
        EXPECT_EQ(result, c.open) << c.driver;
        EXPECT_EQ(AudioOutputIsSilent(), c.silent) << c.driver;
        CloseAudioEngine();
    }
    SoundState = SoundLibraryState{};
}

// Start, stop, volume and close loops while the dummy driver's render thread mixes.
class AudioRenderThreadTest : public SoundTest
{
  protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        SoundTest::SetUp();
    }
    vxtest::KeptEnv driver_{"SDL_AUDIODRIVER"};
};

TEST_F(AudioRenderThreadTest, StartStopAndCloseLoopsStayConsistent)
{
    Arg values = List({1000, -1000, 2000, -2000, 3000, -3000, 4000, -4000});
    SetSoundEventFlag("onsampleloop", 1);
    SetSoundEventFlag("onsampleend", 1);
    for (int round = 0; round < 200; round++) {
        ASSERT_EQ(Call("CreateSample", {1, values, 8000, MONO16}), 0);
        ASSERT_EQ(Call("CreateSample", {2, values, 22050, MONO16}), 0);
        ASSERT_EQ(Call("PlaySample", {1, 50, 2, Fields({{"time", 5}})}), 0);
        ASSERT_EQ(Call("SetVolume", {1, round % 65}), 0);
        ASSERT_EQ(Call("SetPanning", {2, round % 256}), 0);
        OsServiceAudio();
        if (round % 3 == 0) OsDelay(1);
        ASSERT_EQ(Call("IsSamplePlaying", {1}), 0);
        if (round % 7 == 0) {
            ASSERT_EQ(Call("CloseAudio"), 0);
            continue;
        }
        ASSERT_EQ(Call("StopSample", {round % 2 ? 1 : 2}), 0);
        ASSERT_EQ(Call("FreeSample", {1}), 0);
    }
    SetSoundEventFlag("onsampleloop", 0);
    SetSoundEventFlag("onsampleend", 0);
    FreeAsyncEventList();
}

} // namespace
