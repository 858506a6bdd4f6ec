// The channel engine without a device: the commands arm and start channels, the test runs
// the mixer core itself at a device rate of 1000 Hz (one output frame per millisecond) and
// reads what it wrote and the events it raised.
#include "media/sound/sound_fixture.h"

#include "common/error_codes.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_mixer.h"
#include "media/sound/audio_gate.h"
#include "media/sound/music.h"
#include "media/sound/sound_stream.h"
#include "platform/time_console.h"

#include <cmath>

namespace
{

using namespace soundtest;

constexpr int MONO16 = 1, STEREO16 = 3;

struct FakeDevice {
    int rate = 1000;
    int openError = 0;
    int opens = 0;
    int paused = 0;
    int locks = 0;
} Device;

int FakeOpen(AudioRenderFn, int *rate)
{
    Device.opens++;
    if (Device.openError) return Device.openError;
    *rate = Device.rate;
    Device.paused = 0;
    return 0;
}
void FakeLock()
{
    Device.locks++;
}
void FakeUnlock() {}
void FakePause()
{
    Device.paused = 1;
}
void FakeResume()
{
    Device.paused = 0;
}
void FakeClose() {}
const AudioOutputOps FakeOutput = {FakeOpen, FakeLock, FakeUnlock, FakePause, FakeResume, FakeClose};

struct Event {
    int kind, count, time;
    bool operator==(const Event &o) const { return kind == o.kind && count == o.count && time == o.time; }
};
std::ostream &operator<<(std::ostream &out, const Event &e)
{
    return out << "{" << e.kind << ", count " << e.count << ", time " << e.time << "}";
}

class AudioEngineTest : public SoundTest
{
  protected:
    void SetUp() override
    {
        Device = FakeDevice{};
        SetAudioOutput(&FakeOutput);
        SoundTest::SetUp();
        FreeAsyncEventList();
    }
    void TearDown() override
    {
        SoundTest::TearDown();
        SetAudioOutput(nullptr);
        SetAudioChannelRequest(8);
        SetSoundEventFlag("onsampleloop", 0);
        SetSoundEventFlag("onsampleend", 0);
        FreeAsyncEventList();
    }

    // A sample of count frames of one 16-bit value (per side for stereo).
    void Constant(int id, int frames, int value, int rate, int format = MONO16)
    {
        const int channels = format == STEREO16 ? 2 : 1;
        Arg list(std::function<void(VmState *)>([=](VmState *s) {
            lua_newtable(s);
            for (int i = 0; i < frames * channels; i++) {
                lua_pushnumber(s, (channels == 2 && i % 2) ? -value : value);
                VmRawSetIndex(s, -2, i);
            }
        }));
        ASSERT_EQ(Call("CreateSample", {id, list, rate, format}), 0);
    }
    // Renders frames in device periods of 256, serving the events between them as the pump
    // does; returns left and right.
    std::vector<float> Run(int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        for (int at = 0; at < frames; at += 256) {
            Render(out.data() + 2 * at, std::min(256, frames - at));
            ServiceAudioChannels();
        }
        return out;
    }
    // Output frames whose left side sounds.
    static int Sounding(const std::vector<float> &out)
    {
        int n = 0;
        for (size_t i = 0; i < out.size(); i += 2)
            n += out[i] != 0.0f;
        return n;
    }
    static std::vector<Event> Events()
    {
        std::vector<Event> events;
        int kind, time, count;
        ObjectId id;
        while (PopAsyncEvent(&kind, &id, &time, &count))
            events.push_back({kind, count, time});
        return events;
    }
};

TEST_F(AudioEngineTest, PassPlanFollowsTimeAndTimes)
{
    struct Case {
        int64_t frames;
        int rate, time, times;
        SamplePlan plan;
    } cases[] = {
        // 2.5 passes of one second: three passes, the last of half a second.
        {1000, 1000, 2500, 1, {3, 500, 1000, 500}},
        // A whole number of passes ends on a final pass of nothing.
        {1000, 1000, 2000, 1, {3, 0, 1000, 0}},
        {1000, 1000, -1, 3, {3, 1000, 1000, 1000}},
        // Passes under a millisecond: counted in frames instead of dividing by zero.
        {4, 44100, 1000, 1, {11026, 0, 0, 0}},
        {3, 8000, 1, 1, {3, 2, 0, 0}},
        // rate x remainder passes 32 bits.
        {50'000'000, 10'000'000, 7000, 1, {2, 20'000'000, 5000, 2000}},
    };
    for (const Case &c : cases) {
        const SamplePlan plan = PlanSamplePasses(c.frames, c.rate, c.time, c.times);
        EXPECT_EQ(plan.playLimit, c.plan.playLimit) << c.frames << " " << c.rate << " " << c.time;
        EXPECT_EQ(plan.lastPassFrames, c.plan.lastPassFrames) << c.frames << " " << c.rate << " " << c.time;
        EXPECT_EQ(plan.passMilliseconds, c.plan.passMilliseconds) << c.frames << " " << c.rate;
        EXPECT_EQ(plan.lastPassMilliseconds, c.plan.lastPassMilliseconds) << c.frames << " " << c.rate;
    }
}

TEST_F(AudioEngineTest, TimedSamplePlaysItsLengthAndRaisesLoopAndEndEvents)
{
    SetSoundEventFlag("onsampleloop", 1);
    SetSoundEventFlag("onsampleend", 1);
    struct Case {
        int time;
        int sounding;
        std::vector<Event> events;
    } cases[] = {
        {2500, 2500, {{6, 2, 1000}, {6, 3, 2000}, {5, 3, 2500}}},
        {2000, 2000, {{6, 2, 1000}, {6, 3, 2000}, {5, 3, 2000}}},
        {700, 700, {{5, 1, 700}}},
    };
    Constant(1, 1000, 16384, 1000);
    for (const Case &c : cases) {
        ASSERT_EQ(Call("PlaySample", {1, Fields({{"time", c.time}})}), 0);
        const std::vector<float> out = Run(4000);
        EXPECT_EQ(Sounding(out), c.sounding) << c.time;
        // Sound runs from the first frame on without a gap.
        for (int i = 0; i < c.sounding; i++)
            ASSERT_FLOAT_EQ(out[2 * i], 0.5f) << c.time << " frame " << i;
        EXPECT_EQ(Events(), c.events) << c.time;
        Call("IsSamplePlaying", {1});
        EXPECT_EQ(Number(1), 0) << c.time;
    }
}

TEST_F(AudioEngineTest, EventsWaitForTheirHandlerFlags)
{
    Constant(1, 100, 1000, 1000);
    // Three passes without handlers raise nothing; with the loop handler only, two loops.
    ASSERT_EQ(Call("PlaySample", {1, 3}), 0);
    Run(400);
    EXPECT_TRUE(Events().empty());
    SetSoundEventFlag("onsampleloop", 1);
    ASSERT_EQ(Call("PlaySample", {1, 3}), 0);
    Run(400);
    EXPECT_EQ(Events(), (std::vector<Event>{{6, 2, 100}, {6, 3, 200}}));
    // A pass shorter than a device period loses no event: each waits for the slot.
    SetSoundEventFlag("onsampleend", 1);
    Constant(2, 10, 1000, 1000);
    ASSERT_EQ(Call("PlaySample", {2, 3}), 0);
    Run(1000);
    EXPECT_EQ(Events(), (std::vector<Event>{{6, 2, 10}, {6, 3, 20}, {5, 3, 30}}));
}

// times counts the passes; 0 repeats the sample until it is stopped.
TEST_F(AudioEngineTest, TimesCountsPassesAndZeroRepeatsUntilStopped)
{
    SetSoundEventFlag("onsampleloop", 1);
    SetSoundEventFlag("onsampleend", 1);
    Constant(1, 100, 16384, 1000);
    struct Case {
        int times;
        int sounding;
        bool playing;
        std::vector<Event> events;
    } cases[] = {
        {1, 100, false, {{5, 1, 100}}},
        {3, 300, false, {{6, 2, 100}, {6, 3, 200}, {5, 3, 300}}},
        // Ten passes heard in full; their loop events are taken one per period of 256.
        {0, 1000, true, {{6, 2, 100}, {6, 3, 200}, {6, 4, 300}, {6, 5, 400}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.times);
        ASSERT_EQ(Call("PlaySample", {1, c.times}), 0);
        const std::vector<float> out = Run(1000);
        EXPECT_EQ(Sounding(out), c.sounding);
        EXPECT_EQ(Events(), c.events);
        Call("IsSamplePlaying", {1});
        EXPECT_EQ(Number(1), c.playing ? 1 : 0);
        // StopSample ends what still plays, and raises no end event.
        ASSERT_EQ(Call("StopSample", {1}), 0);
        EXPECT_EQ(Sounding(Run(500)), 0);
        Call("IsSamplePlaying", {1});
        EXPECT_EQ(Number(1), 0);
        EXPECT_TRUE(Events().empty());
    }
    // A sample of one frame repeated for twenty periods: the loop events that reach the
    // script name passes near the one playing, not the twentieth pass.
    Constant(2, 1, 16384, 1000);
    ASSERT_EQ(Call("PlaySample", {2, 0}), 0);
    EXPECT_EQ(Sounding(Run(20 * 256)), 20 * 256);
    const std::vector<Event> events = Events();
    ASSERT_EQ(events.size(), 20u);
    EXPECT_GT(events.back().count, 20 * 256 - 100);
    for (size_t i = 1; i < events.size(); i++)
        EXPECT_GT(events[i].count, events[i - 1].count);
    ASSERT_EQ(Call("StopSample", {2}), 0);
}

TEST_F(AudioEngineTest, PitchVolumeAndPanShapeTheOutput)
{
    Constant(1, 1000, 16384, 1000);
    struct Case {
        const char *what;
        int pitch, volume, panning;
        int sounding;
        float left, right;
    } cases[] = {
        {"own rate", 1000, 64, 128, 1000, 0.5f, 0.5f},
        {"twice the rate", 2000, 64, 128, 500, 0.5f, 0.5f},
        {"half the rate", 500, 64, 128, 2000, 0.5f, 0.5f},
        {"volume 8 halves", 1000, 8, 128, 1000, 0.25f, 0.25f},
        {"left", 1000, 64, 0, 1000, 0.5f, 0.0f},
        {"right", 1000, 64, 255, 1000, 0.0f, 0.5f},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Call("PlaySample",
                       {1, Fields({{"pitch", c.pitch}, {"volume", c.volume}, {"panning", c.panning}})}),
                  0);
        const std::vector<float> out = Run(3000);
        int sounding = 0;
        for (size_t i = 0; i < out.size(); i += 2)
            sounding += out[i] != 0.0f || out[i + 1] != 0.0f;
        EXPECT_EQ(sounding, c.sounding) << c.what;
        EXPECT_FLOAT_EQ(out[20], c.left) << c.what;
        EXPECT_FLOAT_EQ(out[21], c.right) << c.what;
    }
    EXPECT_FLOAT_EQ(VolumeGain(0), 0.0f);
    float left, right;
    PanGains(64, &left, &right);
    EXPECT_FLOAT_EQ(right, static_cast<float>(2.0 * 64 / 255));
    EXPECT_FLOAT_EQ(left, 1.0f);
}

TEST_F(AudioEngineTest, ResamplingInterpolatesBetweenFrames)
{
    // A ramp at 1500 Hz on a 1000 Hz device: every output frame lies on the line.
    Arg ramp(std::function<void(VmState *)>([](VmState *s) {
        lua_newtable(s);
        for (int i = 0; i < 300; i++) {
            lua_pushnumber(s, i * 100);
            VmRawSetIndex(s, -2, i);
        }
    }));
    ASSERT_EQ(Call("CreateSample", {1, ramp, 1500, MONO16}), 0);
    ASSERT_EQ(Call("PlaySample", {1}), 0);
    const std::vector<float> out = Run(300);
    for (int i = 0; i < 199; i++)
        ASSERT_NEAR(out[2 * i], i * 1.5 * 100 / 32768.0, 1e-5) << i;
    EXPECT_EQ(Sounding(out), 199); // frame 0 is the ramp's zero
}

TEST_F(AudioEngineTest, ArmedSamplesStartOnTheSameFrame)
{
    Constant(1, 500, 8192, 1000);
    Constant(2, 500, 8192, 1000, STEREO16);
    // Armed alone, a sample stays silent.
    ASSERT_EQ(
        StartSampleChannel(state, Sample(1)->buffer, ObjectId{1, nullptr}, 1000, 1000, 64, 128, -1, 1, -1),
        0);
    EXPECT_EQ(Sounding(Run(256)), 0);
    StopSampleChannels(Sample(1)->buffer, -1);
    // Both of one PlaySample call begin together: left adds, right cancels.
    ASSERT_EQ(Call("PlaySample", {1, 1, 2, 1}), 0);
    const std::vector<float> out = Run(600);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_EQ(Sounding(out), 500);
}

TEST_F(AudioEngineTest, ChannelsRunOutAndAreNumbered)
{
    struct Case {
        int count;
    } cases[] = {{8}, {2}};
    for (const Case &c : cases) {
        SoundCleanup(state);
        SetAudioChannelRequest(c.count);
        Constant(1, 100, 1000, 1000);
        for (int i = 0; i < c.count; i++)
            ASSERT_EQ(Call("PlaySample", {1}), 0) << c.count;
        EXPECT_EQ(Call("PlaySample", {1}), ERR_NOCHANNEL) << c.count;
        Call("GetChannels");
        EXPECT_EQ(Number(1), c.count);
        EXPECT_EQ(Call("PlaySample", {1, Fields({{"channel", c.count + 1}})}), ERR_CHANNELRANGE);
        EXPECT_EQ(Call("IsChannelPlaying", {c.count + 1}), ERR_CHANNELRANGE);
    }
    EXPECT_EQ(Call("IsChannelPlaying", {0}), ERR_CHANNELRANGE);
}

TEST_F(AudioEngineTest, BusyChannelIsEmptiedForItsNewOwner)
{
    Constant(1, 1000, 1000, 1000);
    Constant(2, 1000, 1000, 1000);
    ASSERT_EQ(Call("PlaySample", {1, Fields({{"channel", 2}})}), 0);
    ASSERT_EQ(Call("IsChannelPlaying", {2}), 0);
    EXPECT_EQ(Number(1), 1);
    EXPECT_EQ(Number(2), 2);
    EXPECT_EQ(Number(3), 1);
    ASSERT_EQ(Call("PlaySample", {2, Fields({{"channel", 2}})}), 0);
    ASSERT_EQ(Call("IsChannelPlaying", {2}), 0);
    EXPECT_EQ(Number(3), 2);
    Call("IsSamplePlaying", {1});
    EXPECT_EQ(Number(1), 0);
    ASSERT_EQ(Call("StopChannel", {2}), 0);
    Call("IsChannelPlaying", {2});
    EXPECT_EQ(Number(1), 0);
}

TEST_F(AudioEngineTest, FinishedChannelCountsAsFreeBeforeItIsReaped)
{
    Constant(1, 10, 1000, 1000);
    ASSERT_EQ(Call("PlaySample", {1}), 0);
    ASSERT_EQ(Call("HaveFreeChannel"), 0);
    EXPECT_EQ(Number(1), 2);
    std::vector<float> out(512);
    Render(out.data(), 256); // ends without the pump reaping it
    ASSERT_EQ(Call("HaveFreeChannel"), 0);
    EXPECT_EQ(Number(1), 1);
    ASSERT_EQ(Call("IsChannelPlaying", {1}), 0);
    EXPECT_EQ(Number(1), 0);
}

TEST_F(AudioEngineTest, VolumeAndPanningChangeAPlayingChannelButPitchWaits)
{
    Constant(1, 1000, 16384, 1000);
    ASSERT_EQ(Call("PlaySample", {1}), 0);
    ASSERT_EQ(Call("SetVolume", {1, "12.5%"}), 0); // 8 of 64
    ASSERT_EQ(Call("SetPanning", {1, -90000}), 0); // LEFT
    ASSERT_EQ(Call("SetPitch", {1, 2000}), 0);
    const std::vector<float> out = Run(1200);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_EQ(Sounding(out), 1000);
    EXPECT_EQ(Sample(1)->volume, 8);
    EXPECT_EQ(Sample(1)->panning, 0);
    EXPECT_EQ(Sample(1)->pitch, 2000);
    EXPECT_EQ(Call("SetPitch", {1, 255}), ERR_LOWFREQ);
    EXPECT_EQ(Call("PlaySample", {1, Fields({{"pitch", 100}})}), ERR_LOWFREQ);
    EXPECT_EQ(Call("PlaySample", {1, Fields({{"time", 0}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("PlaySample", {1, 1, 1, 1, 1, 1, 1, 1, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("SetPanning", {1, 300}), 0);
    EXPECT_EQ(Sample(1)->panning, 255);
}

TEST_F(AudioEngineTest, SoundPlaysAfterCloseAudioAndStopsNeverWait)
{
    Constant(1, 1000, 16384, 1000);
    ASSERT_EQ(Call("PlaySample", {1}), 0);
    ASSERT_EQ(Call("CloseAudio"), 0);
    EXPECT_EQ(Device.paused, 1);
    EXPECT_EQ(Sounding(Run(256)), 0);
    Constant(2, 1000, 16384, 1000);
    ASSERT_EQ(Call("PlaySample", {2}), 0);
    EXPECT_EQ(Device.paused, 0);
    EXPECT_EQ(Sounding(Run(256)), 256);
    // A stop takes the device's lock and waits for nothing, whatever the device does.
    FakePause();
    ASSERT_EQ(Call("StopSample", {2}), 0);
    Call("IsSamplePlaying", {2});
    EXPECT_EQ(Number(1), 0);
}

TEST_F(AudioEngineTest, PausedStreamReportsPassAndPosition)
{
    struct Case {
        int64_t total;
        int64_t startPass, played, elapsed, position;
        StreamPause expected;
    } cases[] = {
        // A 2-second stream paused after 3.5 s from its start: pass 2, 1.5 s in.
        {2000, 1, 0, 3500, 0, {3500, 2, 1500}},
        {2000, 1, 0, 2500, 0, {2500, 2, 500}},
        // Resumed in pass 2 at 0.5 s and paused 2 s later: pass 3, the pass is not lost.
        {2000, 2, 500, 2000, 500, {2500, 3, 500}},
        {2000, 3, 1500, 100, 1500, {1600, 3, 1600}},
        // A stream the script feeds has no length: it stays in its pass, no division by zero.
        {-1, 1, 0, 3500, 0, {3500, 1, 3500}},
        {0, 1, 0, 100, 250, {100, 1, 350}},
        {-1, 2, 0, 100, 0, {100, 2, 100}},
    };
    for (const Case &c : cases) {
        const StreamPause pause =
            PauseStreamPosition(c.total, 1000, c.startPass, c.played, c.elapsed, c.position);
        EXPECT_EQ(pause.playedMilliseconds, c.expected.playedMilliseconds) << c.total << " " << c.elapsed;
        EXPECT_EQ(pause.pass, c.expected.pass) << c.total << " " << c.elapsed;
        EXPECT_EQ(pause.positionMilliseconds, c.expected.positionMilliseconds) << c.total << " " << c.elapsed;
    }
}

// The render side records an end in two steps: the event, then the mark that the channel
// has finished. Between the two the main thread takes nothing in, so that a handler never
// hears of an end while its sound still counts as playing; with the mark, the event and the
// stop come together.
TEST_F(AudioEngineTest, AnEndReachesTheHandlerOnlyWithTheStopOfItsSound)
{
    Shell("sox -n -r 1000 -b 16 -c 1 '" + Path("short.wav") + "' synth 0.5 sine 37");
    struct Case {
        const char *kind;
        const char *flag;
        int event;
        int32_t channelKind;
        const char *play;
        const char *query;
    } cases[] = {
        {"music", "onmusicend", 7, CHANNEL_STREAM, "PlayMusic", "IsMusicPlaying"},
        {"sample", "onsampleend", 5, CHANNEL_SAMPLE, "PlaySample", "IsSamplePlaying"},
    };
    ASSERT_EQ(Call("OpenMusic", {1, Path("short.wav")}), 0);
    ASSERT_EQ(Call("LoadSample", {1, Path("short.wav")}), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        SetSoundEventFlag(c.flag, 1);
        ASSERT_EQ(Call(c.play, {1}), 0);
        StartArmedChannels();
        AudioChannel *channel = nullptr;
        for (int i = 0; i < Mixer.count; i++)
            if (Load(Mixer.channels[i].kind) == c.channelKind) channel = &Mixer.channels[i];
        ASSERT_NE(channel, nullptr);
        // The event is in, the mark not yet.
        Store(channel->pendingEvent, int32_t{c.event});
        ServiceAudioChannels();
        EXPECT_EQ(Events(), std::vector<Event>{});
        ASSERT_EQ(Call(c.query, {1}), 0);
        EXPECT_EQ(Number(1), 1);
        // The mark: the event comes out, and the sound has stopped.
        channel->previousKind = c.channelKind;
        Store(channel->kind, int32_t{CHANNEL_FINISHED});
        ServiceAudioChannels();
        const std::vector<Event> events = Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, c.event);
        MusicObject *music = nullptr;
        ASSERT_EQ(FindMusic(ObjectId{1, nullptr}, &music), 0);
        EXPECT_EQ(music->state, MUSICSTATE_STOPPED);
        ASSERT_EQ(Call(c.query, {1}), 0);
        EXPECT_EQ(Number(1), 0);
        SetSoundEventFlag(c.flag, 0);
    }
}

TEST_F(AudioEngineTest, GateFollowsNoSoundDeviceAndForce)
{
    struct Case {
        const char *what;
        int noSound, force, openError;
        ErrorCode create;
        bool made;
        int opened; // device openings
    } cases[] = {
        {"NOSOUND", 1, 0, 0, 0, true, 0},
        {"NOSOUND, FORCESOUND", 1, 1, 0, 0, true, 0},
        {"no device", 0, 0, ERR_OPENAUDIO, 0, true, 1},
        {"no device, FORCESOUND", 0, 1, ERR_OPENAUDIO, ERR_OPENAUDIO, false, 1},
        {"device", 0, 0, 0, 0, true, 1},
    };
    for (const Case &c : cases) {
        SoundCleanup(state);
        SoundState = SoundLibraryState{};
        SoundState.noSound = c.noSound;
        SoundState.force = c.force;
        Device.openError = c.openError;
        Device.opens = 0;
        Arg values = List({1, 2, 3});
        EXPECT_EQ(Call("CreateSample", {1, values, 8000, 0}), c.create) << c.what;
        EXPECT_EQ(Device.opens, c.opened) << c.what;
        SampleObject *sample = nullptr;
        EXPECT_EQ(FindSample(ObjectId{1, nullptr}, &sample) == 0, c.made) << c.what;
        Call("GetChannels");
        EXPECT_EQ(Number(1), 8) << c.what;
        // Without a device the sample plays all the same, to nowhere.
        EXPECT_EQ(Call("PlaySample", {1}), c.made ? 0 : ERR_OPENAUDIO) << c.what;
        lua_settop(state, 0);
    }
    SoundState = SoundLibraryState{};
}

} // namespace

namespace
{

class AudioStreamThreadTest : public AudioEngineTest
{
  protected:
    void TearDown() override
    {
        for (SoundStream *stream : streams)
            StopMusicStream(stream, 0, nullptr, nullptr);
        for (SoundStream *stream : streams)
            CloseSoundStream(stream);
        AudioEngineTest::TearDown();
    }
    // A sox-made 16-bit mono stream of seconds at 1000 Hz, and all its values.
    SoundStream *Open(const std::string &name, double seconds, std::vector<float> *values)
    {
        Shell("sox -n -r 1000 -b 16 -c 1 '" + Path(name) + "' synth " + std::to_string(seconds) +
              " sine 37 sine 91 vol 0.5");
        SoundStream *stream = nullptr;
        EXPECT_EQ(OpenSoundStream(Path(name).c_str(), nullptr, "", 0, &stream, nullptr), 0);
        if (!stream) return nullptr;
        std::vector<int16_t> pcm(static_cast<size_t>(stream->frameTotal));
        EXPECT_EQ(ReadSoundFrames(stream, pcm.data(), stream->frameTotal, nullptr), stream->frameTotal);
        SeekSoundStream(stream, 0);
        for (int16_t v : pcm)
            values->push_back(v / 32768.0f);
        streams.push_back(stream);
        return stream;
    }
    // Renders until the channel has ended, each period only once the decoder has the halves
    // it will need ready, so that what comes out is the data and not an underrun.
    std::vector<float> Play(int channel, int limit)
    {
        std::vector<float> left;
        std::vector<float> out(200);
        while (Load(Mixer.channels[channel].kind) == CHANNEL_STREAM &&
               static_cast<int>(left.size()) < limit) {
            const StreamDecoder *d = Mixer.channels[channel].decoder;
            for (int wait = 0; wait < 2000; wait++) {
                const int r = d->renderHalf;
                if (Load(d->ready[r]) && (Load(d->ready[r ^ 1]) || d->final[r])) break;
                OsDelay(1);
            }
            Render(out.data(), 100);
            for (int i = 0; i < 100; i++)
                left.push_back(out[static_cast<size_t>(2 * i)]);
        }
        return left;
    }

    std::vector<SoundStream *> streams;
};

TEST_F(AudioStreamThreadTest, StreamPlaysItsDataAndJoinsPassesWithoutAGap)
{
    struct Case {
        double seconds;
        int passes;
        int decoderThread;
    } cases[] = {
        {0.7, 1, 0}, // under a second: the first half holds it all
        {2.5, 1, 1},
        {1.3, 3, 1}, // each pass boundary falls inside a half
    };
    SetSoundEventFlag("onmusicend", 1);
    for (const Case &c : cases) {
        std::vector<float> values;
        SoundStream *stream =
            Open("s" + std::to_string(c.passes) + std::to_string(c.seconds) + ".wav", c.seconds, &values);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(Call("IsSound"), 0); // opens the output
        int channel = -1;
        ASSERT_EQ(StartStreamChannel(state, stream, ObjectId{7, nullptr}, c.passes, 1, 64, &channel), 0);
        EXPECT_EQ(StreamChannelHasDecoder(channel), c.decoderThread) << c.seconds;
        const std::vector<float> out = Play(channel, 10000);
        std::vector<float> expected;
        for (int p = 0; p < c.passes; p++)
            expected.insert(expected.end(), values.begin(), values.end());
        ASSERT_GE(out.size(), expected.size()) << c.seconds;
        for (size_t i = 0; i < expected.size(); i++)
            ASSERT_FLOAT_EQ(out[i], expected[i]) << c.seconds << " frame " << i;
        for (size_t i = expected.size(); i < out.size(); i++)
            ASSERT_EQ(out[i], 0.0f) << c.seconds << " frame " << i;
        ServiceAudioChannels();
        EXPECT_EQ(Events(), (std::vector<Event>{{7, c.passes, 0}})) << c.seconds;
        EXPECT_EQ(StreamChannelHasDecoder(channel), 0);
    }
    SetSoundEventFlag("onmusicend", 0);
}

TEST_F(AudioStreamThreadTest, StoppedStreamGoesBackToItsStart)
{
    std::vector<float> values;
    SoundStream *stream = Open("s.wav", 3.0, &values);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(Call("IsSound"), 0);
    int channel = 2;
    ASSERT_EQ(StartStreamChannel(state, stream, ObjectId{7, nullptr}, 1, 1, 64, &channel), 0);
    Play(channel, 1500);
    ASSERT_EQ(Call("IsChannelPlaying", {3}), 0);
    EXPECT_EQ(Number(2), 33);
    int64_t pass = -1, position = -1;
    StopMusicStream(stream, 0, &pass, &position);
    EXPECT_EQ(pass, 1);
    EXPECT_EQ(position, -1); // only a pause reports one
    EXPECT_EQ(stream->framePosition, 0);
    ASSERT_EQ(Call("IsChannelPlaying", {3}), 0);
    EXPECT_EQ(Number(1), 0);
}

} // namespace
