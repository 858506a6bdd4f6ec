// Samples played through the recording audio adapter plug-in, which pulls every channel on
// its own thread: the loop and end events of the passes, a timed sample's frames, the format
// handed over, an adapter that refuses channels, and the second an ended channel is kept.
#include "media/sound_fixture.h"

#include "kernel/errors/error_codes.h"
#include "media/audio/audio_adapter.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_mixer.h"
#include "media/sound/audio_gate.h"
#include "platform/os.h"
#include "plugins/plugins.h"

#include "../plugins/fixtures/audioadapter_log.h"

#include <dlfcn.h>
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
        uint32_t capabilities = 0;
        const auto path = std::filesystem::path(VX_BINARY_DIR) / "plugin-fixtures" / "audioadapter.vxp";
        ASSERT_EQ(LoadPluginFile(path.c_str(), &capabilities, &plugin), 0);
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
        SoundTest::TearDown();
        InstalledAudioAdapter = nullptr;
        if (plugin) FreePlugin(plugin);
        SetSoundEventFlag("onsampleloop", 0);
        SetSoundEventFlag("onsampleend", 0);
        FreeAsyncEventList();
    }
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

} // namespace
