// Samples played through the recording audio adapter plug-in, which pulls every channel on
// its own thread: the loop and end events of the passes, a timed sample's frames, the format
// handed over, an adapter that refuses channels, the second an ended channel is kept, the
// attributes handed to a playing channel and the pass a paused stream keeps.
#include "media/sound/sound_fixture.h"

#include "common/error_codes.h"
#include "media/audio/audio_adapter.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_mixer.h"
#include "media/audio/video_channels.h"
#include "media/sound/audio_gate.h"
#include "media/sound/music.h"
#include "media/sound/sound_stream.h"
#include "platform/time_console.h"
#include "plugins/plugins.h"

#include "../../plugins/fixtures/audioadapter_log.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

namespace
{

using namespace soundtest;

constexpr int MONO16 = 1;

class AdapterChannelsTest : public SoundTest
{
  protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        const auto path = std::filesystem::path(VX_BINARY_DIR) / "plugin-fixtures" / "audioadapter.vxp";
        PluginListEntry *entry = nullptr;
        ASSERT_EQ(AddPluginFromFile(path.c_str(), 0, &entry), 0);
        plugin = entry->handle;
        log = Symbol<TestAudioLogFunction>("TestAudioRecord")();
        RequiringPlugins = 1;
        const vxTagItem tags[] = {{2, 4}, {0, 0}};
        ASSERT_EQ(Symbol<TestAudioInstallFunction>("TestInstall")(0, tags), 0);
        RequiringPlugins = 0;
        FreeAsyncEventList();
        SetSoundEventFlag("onsampleloop", 1);
        SetSoundEventFlag("onsampleend", 1);
    }
    void TearDown() override
    {
        if (log) SetLimit(0);
        SoundTest::TearDown();
        // The adapter goes with its plug-in, as at the end of a run.
        UnloadAllPlugins();
        EXPECT_EQ(InstalledAudioAdapter, nullptr);
        SetSoundEventFlag("onsampleloop", 0);
        SetSoundEventFlag("onsampleend", 0);
        FreeAsyncEventList();
    }
    // The adapter's pullers read the limit while they run.
    void SetLimit(long long frames) { __atomic_store_n(&log->limit, frames, __ATOMIC_RELEASE); }
    template <typename F> F Symbol(const char *name)
    {
        void *symbol = plugin ? dlsym(plugin->library, name) : nullptr;
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }
    // A ramp of frames values at the rate.
    void Ramp(int id, int frames, int rate)
    {
        Arg list(std::function<void(VmState *)>([=](VmState *s) {
            lua_newtable(s);
            for (int i = 0; i < frames; i++) {
                lua_pushnumber(s, i);
                VmRawSetIndex(s, -2, i);
            }
        }));
        ASSERT_EQ(Call("CreateSample", {id, list, rate, MONO16}), 0);
    }
    // Waits (bounded) until the adapter's thread has pulled frames of the channel.
    void WaitFrames(int slot, long long frames)
    {
        for (int i = 0; i < 5000 && __atomic_load_n(&log->channel[slot].frames, __ATOMIC_ACQUIRE) < frames;
             i++)
            OsDelay(1);
        ASSERT_EQ(__atomic_load_n(&log->channel[slot].frames, __ATOMIC_ACQUIRE), frames);
    }
    // Waits (bounded) until the adapter's thread saw the channel end.
    void WaitEnded(int slot)
    {
        for (int i = 0; i < 5000 && !__atomic_load_n(&log->channel[slot].ended, __ATOMIC_ACQUIRE); i++)
            OsDelay(1);
        ASSERT_TRUE(__atomic_load_n(&log->channel[slot].ended, __ATOMIC_ACQUIRE));
    }
    std::vector<std::pair<int, int>> Events()
    {
        ServiceAudioChannels();
        std::vector<std::pair<int, int>> events;
        int kind = 0, time = 0, count = 0;
        ObjectId id{};
        while (PopAsyncEvent(&kind, &id, &time, &count))
            events.emplace_back(kind, count);
        return events;
    }

    int Music(int id)
    {
        EXPECT_EQ(Call("IsMusicPlaying", {id}), 0);
        return static_cast<int>(Number(1));
    }

    PluginHandle *plugin = nullptr;
    TestAudioLog *log = nullptr;
};

TEST_F(AdapterChannelsTest, PassesRaiseTheirEventsAndTheEndWaitsASecond)
{
    Ramp(1, 1000, 1000);
    ASSERT_EQ(Call("PlaySample", {1, 3}), 0);
    EXPECT_EQ(log->opens, 1);
    EXPECT_EQ(GetAudioChannelCount(), 4);
    const TestAudioChannel &channel = log->channel[0];
    EXPECT_EQ(channel.format, SAMPLE_MONO16);
    EXPECT_EQ(channel.rate, 1000);
    EXPECT_EQ(channel.volume, 64);
    WaitEnded(0);
    EXPECT_EQ(channel.frames, 3000);
    int16_t first[4];
    std::memcpy(first, channel.first, sizeof first);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[3], 3);
    const std::vector<std::pair<int, int>> expected = {{6, 1}, {6, 2}, {6, 3}, {5, 3}};
    EXPECT_EQ(Events(), expected);

    // The ended channel stays for a second after its last frame, then goes.
    AudioChannel *c = &Mixer.channels[0];
    const int64_t left = Load(c->endMicros) - MixerNowMicros();
    EXPECT_GT(left, 500000);
    EXPECT_LE(left, 1000000);
    ServiceAudioChannels();
    EXPECT_NE(c->adapterChannel, nullptr);
    EXPECT_FALSE(channel.freed);
    Store(c->endMicros, MixerNowMicros() - 1);
    ServiceAudioChannels();
    EXPECT_EQ(c->adapterChannel, nullptr);
    EXPECT_TRUE(channel.freed);
    EXPECT_EQ(Load(c->kind), CHANNEL_FREE);
}

// times counts the passes the adapter pulls; 0 repeats the sample until StopSample.
TEST_F(AdapterChannelsTest, TimesCountsPassesAndZeroRepeatsUntilStopped)
{
    // Ten frames a pass, so that the recorded first frames span three passes.
    Ramp(1, 10, 1000);
    SetLimit(1000);
    const struct {
        int times;
        long long frames;
        bool ended;
    } cases[] = {{1, 10, true}, {3, 30, true}, {0, 1000, false}};
    int slot = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.times);
        ASSERT_EQ(Call("PlaySample", {1, c.times}), 0);
        const TestAudioChannel &channel = log->channel[slot];
        if (c.ended) {
            WaitEnded(slot);
            EXPECT_EQ(channel.frames, c.frames);
        } else {
            // A hundred passes pulled and the channel still gives every frame asked.
            ASSERT_NO_FATAL_FAILURE(WaitFrames(slot, c.frames));
            EXPECT_FALSE(__atomic_load_n(&channel.ended, __ATOMIC_ACQUIRE));
            int16_t first[TEST_AUDIO_BYTES / 2];
            std::memcpy(first, channel.first, sizeof first);
            for (int i = 0; i < TEST_AUDIO_BYTES / 2; i++)
                EXPECT_EQ(first[i], i % 10) << "frame " << i;
            Call("IsSamplePlaying", {1});
            EXPECT_EQ(Number(1), 1);
        }
        ASSERT_EQ(Call("StopSample", {1}), 0);
        if (!c.ended) {
            EXPECT_TRUE(channel.freed);
        }
        Call("IsSamplePlaying", {1});
        EXPECT_EQ(Number(1), 0);
        // The end is raised once, on the last pass, and never for a sample that was stopped.
        int ends = 0;
        for (const auto &[kind, pass] : Events()) {
            if (kind != 5) continue;
            ends++;
            EXPECT_EQ(pass, c.times);
        }
        EXPECT_EQ(ends, c.ended ? 1 : 0);
        slot++;
    }
}

TEST_F(AdapterChannelsTest, ATimedSampleDeliversItsTime)
{
    Ramp(1, 1000, 1000);
    ASSERT_EQ(Call("PlaySample", {1, Fields({{"time", 2500}})}), 0);
    WaitEnded(0);
    EXPECT_EQ(log->channel[0].frames, 2500);
    const std::vector<std::pair<int, int>> expected = {{6, 1}, {6, 2}, {6, 3}, {5, 3}};
    EXPECT_EQ(Events(), expected);
}

TEST_F(AdapterChannelsTest, ARefusedChannelFailsThePlay)
{
    Ramp(1, 1000, 1000);
    log->allocFails = 1;
    EXPECT_EQ(Call("PlaySample", {1}), ERR_ALLOCCHANNEL);
    Call("IsSamplePlaying", {1});
    EXPECT_EQ(Number(1), 0);
    log->allocFails = 0;
    EXPECT_EQ(Call("PlaySample", {1}), 0);
}

// A stream whose passes end exactly on a half: the refill after the last one reads nothing,
// so one silent frame plays before the end is raised.
TEST_F(AdapterChannelsTest, AStreamEndingOnAHalfPlaysOneSilentFrame)
{
    const std::string path = Path("second.wav");
    Shell("sox -n -r 8000 -b 16 -c 1 '" + path + "' synth 1 sine 440 vol 0.5");
    SetSoundEventFlag("onmusicend", 1);
    ASSERT_EQ(Call("OpenMusic", {1, path}), 0);
    const struct {
        int times;
        int64_t frames;
    } cases[] = {{1, 8001}, {2, 16001}};
    int slot = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.times);
        ASSERT_EQ(Call("PlayMusic", {1, c.times}), 0);
        EXPECT_EQ(log->channel[slot].format, SAMPLE_MONO16);
        EXPECT_EQ(log->channel[slot].rate, 8000);
        WaitEnded(slot);
        EXPECT_EQ(log->channel[slot].frames, c.frames);
        const std::vector<std::pair<int, int>> events = Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, 7);
        // Still playing out on the adapter; once the second has passed the music has stopped.
        EXPECT_EQ(Music(1), 1);
        Store(Mixer.channels[0].endMicros, MixerNowMicros() - 1);
        ServiceAudioChannels();
        EXPECT_EQ(Music(1), 0);
        EXPECT_TRUE(log->channel[slot].freed);
        slot++;
    }
    log->allocFails = 1;
    EXPECT_EQ(Call("PlayMusic", {1}), ERR_ALLOCCHANNEL);
    EXPECT_EQ(Music(1), 0);
    SetSoundEventFlag("onmusicend", 0);
}

// Volume, panning and pitch of a playing channel reach the adapter as one tag list in the
// order volume, panning, pitch, ended by tag 0.
TEST_F(AdapterChannelsTest, AttributeChangesReachThePlayingChannel)
{
    SetLimit(-1);
    Ramp(1, 1000, 1000);
    const std::string path = Path("music.wav");
    Shell("sox -n -r 8000 -b 16 -c 1 '" + path + "' synth 1 sine 440");
    ASSERT_EQ(Call("OpenMusic", {1, path}), 0);
    ASSERT_EQ(Call("PlaySample", {1}), 0);
    ASSERT_EQ(Call("PlayMusic", {1}), 0);
    const struct {
        const char *command;
        std::vector<Arg> args;
        int slot;
        std::vector<int32_t> tags;
    } cases[] = {
        {"SetVolume", {1, 20}, 0, {1, 20, 2, 128}},
        {"SetPanning", {1, 200}, 0, {1, 20, 2, 200}},
        {"SetPitch", {1, 22050}, 0, {1, 20, 2, 200, 3, 22050}},
        {"SetChannelVolume", {1, 33}, 0, {1, 33}},
        {"SetMusicVolume", {1, 40}, 1, {1, 40}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const TestAudioChannel &channel = log->channel[c.slot];
        const int calls = channel.attributeCalls;
        ASSERT_EQ(Call(c.command, c.args), 0);
        EXPECT_EQ(channel.attributeCalls, calls + 1);
        std::vector<int32_t> tags = c.tags;
        tags.resize(TEST_AUDIO_TAGS, 0);
        EXPECT_EQ(std::vector<int32_t>(channel.tags, channel.tags + TEST_AUDIO_TAGS), tags);
    }
}

// A stream paused and resumed through the adapter counts its passes on: a pause before the
// adapter has pulled a frame keeps the pass it started in, a pause later adds the passes
// played since, and the last resume plays no further pass.
TEST_F(AdapterChannelsTest, APausedStreamKeepsItsPass)
{
    const std::string path = Path("second.wav");
    Shell("sox -n -r 8000 -b 16 -c 1 '" + path + "' synth 1 sine 440 vol 0.5");
    SetSoundEventFlag("onmusicend", 1);
    ASSERT_EQ(Call("OpenMusic", {1, path}), 0);
    MusicObject *music = nullptr;
    ASSERT_EQ(FindMusic(ObjectId{1, nullptr}, &music), 0);
    const struct {
        const char *command;
        std::vector<Arg> args;
        long long limit;     // frames the adapter pulls after the start (-1 none)
        int64_t backMillis;  // how long ago the output began, when it did
        int64_t pass, frame; // after the pause
    } steps[] = {
        // 1.5 s into a 1-second stream: pass 2, half a second in.
        {"PlayMusic", {1, 3}, 12000, 1500, 2, 4000},
        // Nothing was pulled: the pass and the position stay.
        {"ResumeMusic", {1}, -1, 0, 2, 4000},
        // One second more from half a second into pass 2.
        {"ResumeMusic", {1}, 100, 1000, 3, 4000},
    };
    int slot = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(slot);
        SetLimit(s.limit);
        ASSERT_EQ(Call(s.command, s.args), 0);
        if (s.limit > 0) {
            WaitFrames(slot, s.limit);
            Store(Mixer.channels[0].startMicros, MixerNowMicros() - s.backMillis * 1000);
        }
        ASSERT_EQ(Call("PauseMusic", {1}), 0);
        EXPECT_EQ(music->pass, s.pass);
        // The wall clock runs on for a few milliseconds between the shift and the pause.
        EXPECT_NEAR(static_cast<SoundStream *>(music->decoder)->framePosition, s.frame, 400);
        slot++;
    }
    SetLimit(0);
    ASSERT_EQ(Call("ResumeMusic", {1}), 0);
    WaitEnded(slot);
    EXPECT_LT(log->channel[slot].frames, 16000);
    const std::vector<std::pair<int, int>> expected = {{7, 3}};
    EXPECT_EQ(Events(), expected);
    SetSoundEventFlag("onmusicend", 0);
}

} // namespace

namespace
{

// Silence of any length: the feeder's reader for the video channel below.
int Silence(void *, uint8_t *destination, int bytes)
{
    std::memset(destination, 0, static_cast<size_t>(bytes));
    return 0;
}

TEST_F(AdapterChannelsTest, AVideoChannelTakesTheAdaptersBufferSizeUpToACapAndItsFormat)
{
    ASSERT_EQ(InitAudio(state), 0);
    struct Case {
        int bufferSize, channels;
        int chunkFrames, format;
    };
    // An adapter may name any buffer size; the video's ring is made from it, so it is capped.
    const Case cases[] = {
        {0, 1, kVideoSoundChunkFrames, 4},
        {4096, 2, 4096, 5},
        {1000000, 1, kVideoSoundMaxChunkFrames, 4},
    };
    for (const Case &c : cases) {
        InstalledAudioAdapter->audioBufferSize = c.bufferSize;
        VideoSound sound{};
        sound.vm = state;
        sound.owner = ObjectId{3, nullptr};
        sound.channel = -1;
        sound.channels = c.channels;
        sound.rate = 8000;
        sound.volume = 64;
        sound.read = Silence;
        ASSERT_EQ(AllocVideoSoundChannel(&sound), 0);
        EXPECT_EQ(sound.framesPerChunk, c.chunkFrames) << "buffer size " << c.bufferSize;
        VideoSoundQueue *queue = NewVideoSoundQueue(&sound);
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(FeedVideoSound(queue, 0), 0);
        // The one channel the adapter holds now is the video's.
        int live = -1;
        for (int i = 0; i < TEST_AUDIO_CHANNELS; i++)
            if (log->channel[i].used && !log->channel[i].freed) live = i;
        ASSERT_GE(live, 0);
        EXPECT_EQ(log->channel[live].format, c.format) << "channels " << c.channels;
        FreeVideoSoundQueue(queue);
    }
}

} // namespace
