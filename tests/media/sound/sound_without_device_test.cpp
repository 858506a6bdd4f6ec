// The sound commands on a player that cannot be heard: without a driver, with a device that
// does not open and with NOSOUND, every command does what it does on a device (what the
// script makes exists, plays on time, ends and answers its queries), only nothing sounds;
// with the force flag a device that does not open is an error.
#include "sound_fixture.h"

#include "common/error_codes.h"
#include "display/event/events.h"
#include "libs/system/system_commands.h"
#include "media/audio/audio_engine.h"
#include "media/sound/audio_gate.h"
#include "media/sound/music_commands.h"
#include "media/sound/sound_stream.h"
#include "platform/app.h"
#include "platform/timers.h"
#include "support/scoped_env.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <sys/stat.h>

#include <cstdlib>
#include <functional>

namespace
{

using namespace soundtest;

constexpr int MONO8 = 0, MONO16 = 1;

// The "FillMusicBuffer" handler: silence, as much as is asked for.
int FillWithSilence(VmState *s)
{
    lua_pushstring(s, "samples");
    lua_gettable(s, 1);
    const double samples = lua_tonumber(s, -1);
    lua_pushstring(s, "id");
    lua_gettable(s, 1);
    const double id = lua_tonumber(s, -1);
    lua_settop(s, 0);
    lua_pushnumber(s, id);
    lua_pushstring(s, "mute");
    lua_pushnumber(s, samples);
    FillMusicBufferCommand(s);
    return 0;
}

// How the player stands to sound: the driver SDL is given and the NOSOUND option.
struct Setting {
    const char *what;
    const char *driver;
    const char *diskFile; // for the disk driver: the file it writes, in the test's folder
    int noSound;
    int heard; // IsSound's answer
};

class SoundWithoutDeviceTest : public SoundTest
{
  protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        LegacySingleMusic = 1;
        VmPushCClosure(state, FillWithSilence, 0);
        Events.objectHandlers[OBJHANDLER_FILLMUSICBUFFER] =
            DisplayHandler{VmRef(state, VM_REGISTRYINDEX), -1};
        SetSoundEventFlag("onsampleend", 1);
        FreeAsyncEventList();
    }
    void TearDown() override
    {
        Events.objectHandlers[OBJHANDLER_FILLMUSICBUFFER] = DisplayHandler{-1, -1};
        SoundTest::TearDown();
        OsReleasePollTimer(state, OSPOLL_MUSIC);
        SetSoundEventFlag("onsampleend", 0);
        FreeAsyncEventList();
        SoundState = SoundLibraryState{};
    }
    vxtest::KeptEnv driver_{"SDL_AUDIODRIVER"}, diskFile_{"SDL_DISKAUDIOFILE"};

    // Closes what the last setting opened and stands the player as the setting says.
    void Stand(const Setting &setting, int force = 0)
    {
        SoundCleanup(state);
        SoundState = SoundLibraryState{};
        SoundState.noSound = setting.noSound;
        SoundState.force = force;
        setenv("SDL_AUDIODRIVER", setting.driver, 1);
        if (setting.diskFile)
            setenv("SDL_DISKAUDIOFILE",
                   setting.diskFile[0] == '/' ? setting.diskFile : Path(setting.diskFile).c_str(), 1);
        else
            unsetenv("SDL_DISKAUDIOFILE");
    }
    // frames of a ramp at the rate, 8-bit mono.
    Arg Ramp(int frames)
    {
        return Arg(std::function<void(VmState *)>([=](VmState *s) {
            lua_newtable(s);
            for (int i = 0; i < frames; i++) {
                lua_pushnumber(s, i % 200 - 100);
                VmRawSetIndex(s, -2, i);
            }
        }));
    }
    bool Exists(const std::string &path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0;
    }
    // The sample ends that the render side raised, by id.
    static std::vector<int> SampleEnds()
    {
        OsServiceAudio();
        std::vector<int> ids;
        int kind = 0, time = 0, count = 0;
        ObjectId id{0, nullptr};
        while (PopAsyncEvent(&kind, &id, &time, &count))
            if (kind == 5) ids.push_back(id.id);
        return ids;
    }
};

const Setting kDevice = {"a device", "dummy", nullptr, 0, 1};
const Setting kWithoutSound[] = {
    {"no driver", "no-such-driver", nullptr, 0, 0},
    {"a device that does not open", "disk", "/nonexistent-folder/heard.raw", 0, 0},
    {"NOSOUND", "disk", "heard.raw", 1, 0},
};

// One script's run of every gated command over samples, music, channels, volumes and waits
// gives what it gives on a device, with or without one.
TEST_F(SoundWithoutDeviceTest, EveryCommandActsAsOnADevice)
{
    const std::string chime = Path("chime.wav"), tone = Path("tone.wav"), module = Path("tune.mod");
    Shell("sox -n -r 8000 -b 16 -c 1 '" + chime + "' synth 0.1 sine 880");
    Shell("sox -n -r 8000 -b 16 -c 1 '" + tone + "' synth 2 sine 440");
    Shell("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/sound/module_make.py' '" + module +
          "' order=0,1 sample=1,square,256,64,0,128 note=0,0,0,428,1,F,01 note=1,0,0,428,1,F,01");

    struct Step {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
        std::vector<double> results; // the numbers returned, in order
        bool atLeast = false;        // results are lower bounds
    };
    const Step steps[] = {
        {"CreateSample", {1, Ramp(8000), 8000, MONO8}, 0, {}}, // one second
        {"LoadSample", {2, chime}, 0, {}},
        {"GetChannels", {}, 0, {8}},
        {"HaveFreeChannel", {}, 0, {1}},
        // Samples: play, channel, attributes, stops.
        {"PlaySample", {1, Fields({{"times", 60}})}, 0, {}},
        {"IsSamplePlaying", {1}, 0, {1}},
        {"IsChannelPlaying", {1}, 0, {1, 2, 1}},
        {"HaveFreeChannel", {}, 0, {2}},
        {"SetVolume", {1, 32}, 0, {}},
        {"SetPitch", {1, 9000}, 0, {}},
        {"SetPanning", {1, 300}, 0, {}},
        {"SetChannelVolume", {1, 20}, 0, {}},
        {"StopChannel", {1}, 0, {}},
        {"IsSamplePlaying", {1}, 0, {0}},
        {"IsChannelPlaying", {1}, 0, {0}},
        {"PlaySample", {1}, 0, {}},
        {"StopSample", {1}, 0, {}},
        {"IsSamplePlaying", {1}, 0, {0}},
        // A wait lasts until the render side has played the sample to its end.
        {"PlaySample", {2}, 0, {}},
        {"WaitSampleEnd", {2}, 0, {}},
        {"IsSamplePlaying", {2}, 0, {0}},
        // A module: states, rows, volume.
        {"OpenMusic", {1, module}, 0, {}},
        {"IsMusicPlaying", {1}, 0, {0}},
        {"PlayMusic", {1}, 0, {}},
        {"IsMusicPlaying", {1}, 0, {1}},
        {"IsChannelPlaying", {1}, 0, {1, 33, 1}},
        {"WaitPatternPosition", {2}, 0, {}},
        {"GetPatternPosition", {}, 0, {2}, true},
        {"GetSongPosition", {}, 0, {0}},
        {"SetMusicVolume", {1, 40}, 0, {}},
        {"PauseMusic", {1}, 0, {}},
        {"IsMusicPlaying", {1}, 0, {0}},
        {"ResumeMusic", {}, 0, {}},
        {"IsMusicPlaying", {1}, 0, {1}},
        {"StopMusic", {}, 0, {}},
        {"GetPatternPosition", {}, 0, {-1}},
        // A streamed file: seek, subsong, and single music.
        {"OpenMusic", {2, tone}, 0, {}},
        {"SeekMusic", {2, 500}, 0, {}},
        {"PlayMusic", {2}, 0, {}},
        {"PlaySubsong", {1, 2}, 0, {}},
        {"IsMusicPlaying", {2}, 0, {1}},
        {"PlayMusic", {1}, 0, {}},
        {"IsMusicPlaying", {2}, 0, {0}},
        {"StopMusic", {1}, 0, {}},
        // Music the script feeds.
        {"CreateMusic", {3, 8000, MONO16}, 0, {}},
        {"PlayMusic", {3}, 0, {}},
        {"FlushMusicBuffer", {3}, 0, {}},
        {"IsMusicPlaying", {3}, 0, {1}},
        {"StopMusic", {3}, 0, {}},
        // Freeing, and the output closed and opened again.
        {"CloseMusic", {1}, 0, {}},
        {"IsMusicPlaying", {1}, ERR_FINDMUSIC, {}},
        {"FreeSample", {2}, 0, {}},
        {"PlaySample", {2}, ERR_FINDSAMPLE, {}},
        {"SetMasterVolume", {32}, 0, {}},
        {"CloseAudio", {}, 0, {}},
        {"OpenAudio", {}, 0, {}},
        {"IsSamplePlaying", {1}, ERR_FINDSAMPLE, {}},
        {"IsMusicPlaying", {2}, 0, {0}},
    };

    std::vector<Setting> settings = {kDevice};
    settings.insert(settings.end(), std::begin(kWithoutSound), std::end(kWithoutSound));
    for (const Setting &setting : settings) {
        SCOPED_TRACE(setting.what);
        Stand(setting);
        for (const Step &step : steps) {
            SCOPED_TRACE(step.command);
            ASSERT_EQ(Call(step.command, step.args), step.code);
            if (step.code) continue;
            ASSERT_EQ(Top(), static_cast<int>(step.results.size()));
            for (size_t i = 0; i < step.results.size(); i++) {
                if (step.atLeast)
                    EXPECT_GE(Number(static_cast<int>(i) + 1), step.results[i]) << i;
                else
                    EXPECT_EQ(Number(static_cast<int>(i) + 1), step.results[i]) << i;
            }
            if (std::string(step.command) == "SetChannelVolume") {
                // The attributes stored along the way.
                EXPECT_EQ(Sample(1)->volume, 20);
                EXPECT_EQ(Sample(1)->pitch, 9000);
                EXPECT_EQ(Sample(1)->panning, 255);
            }
            if (std::string(step.command) == "WaitSampleEnd") {
                EXPECT_EQ(SampleEnds(), std::vector<int>{2});
            }
        }
        ASSERT_EQ(Call("IsSound"), 0);
        EXPECT_EQ(Number(1), setting.heard);
        // Switched off, no device was ever opened: the disk driver wrote nothing.
        if (setting.noSound) {
            EXPECT_FALSE(Exists(Path(setting.diskFile)));
        }
    }
}

// With the force flag a device that does not open is an error for every command that needs
// the output, and nothing is made; NOSOUND still wins over it.
TEST_F(SoundWithoutDeviceTest, ForcedSoundWithoutADeviceIsAnError)
{
    const std::string chime = Path("chime.wav");
    Shell("sox -n -r 8000 -b 16 -c 1 '" + chime + "' synth 0.1 sine 880");
    struct Step {
        const char *command;
        std::vector<Arg> args;
    };
    const Step steps[] = {
        {"LoadSample", {1, chime}}, {"CreateSample", {2, Ramp(100), 8000, MONO8}},
        {"OpenMusic", {1, chime}},  {"CreateMusic", {2, 8000, MONO16}},
        {"OpenAudio", {}},          {"HaveFreeChannel", {}},
    };
    for (const Setting &setting : kWithoutSound) {
        SCOPED_TRACE(setting.what);
        Stand(setting, 1);
        for (const Step &step : steps) {
            SCOPED_TRACE(step.command);
            EXPECT_EQ(Call(step.command, step.args), setting.noSound ? 0 : ERR_OPENAUDIO);
        }
        SampleObject *sample = nullptr;
        EXPECT_EQ(FindSample(ObjectId{1, nullptr}, &sample) == 0, setting.noSound != 0);
        EXPECT_EQ(Call("IsMusicPlaying", {1}), setting.noSound ? 0 : ERR_FINDMUSIC);
        ASSERT_EQ(Call("GetChannels"), 0);
        EXPECT_EQ(Number(1), 8);
        ASSERT_EQ(Call("IsSound"), 0);
        EXPECT_EQ(Number(1), 0);
    }
}

} // namespace
