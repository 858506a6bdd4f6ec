// Sound commands no other test reaches, under SDL's dummy driver: waiting for a sample's end
// and for a module's row and song position, copying and recognising samples, the module
// aliases of the music commands, and PlaySample's refused time returned to the script.
#include "sound_fixture.h"

#include "common/error_codes.h"
#include "libs/system/system_commands.h"
#include "media/audio/audio_engine.h"
#include "platform/timers.h"
#include "support/returned_errors.h"
#include "support/scoped_env.h"

#include <cstdlib>

namespace
{

using namespace soundtest;

constexpr int MONO16 = 1;

class SoundWaitsTest : public SoundTest
{
  protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        LegacySingleMusic = 1;
    }
    void TearDown() override
    {
        SoundTest::TearDown();
        OsReleasePollTimer(state, OSPOLL_MUSIC);
    }
    vxtest::KeptEnv driver_{"SDL_AUDIODRIVER"};
    // frames of a rising ramp at the rate, 16-bit mono.
    void Ramp(int id, int frames, int rate)
    {
        Arg list(std::function<void(VmState *)>([=](VmState *s) {
            lua_newtable(s);
            for (int i = 0; i < frames; i++) {
                lua_pushnumber(s, (i * 97) % 20000 - 10000);
                VmRawSetIndex(s, -2, i);
            }
        }));
        ASSERT_EQ(Call("CreateSample", {id, list, rate, MONO16}), 0);
    }
    double Answer(const char *command, std::vector<Arg> args = {})
    {
        EXPECT_EQ(Call(command, args), 0) << command;
        return Number(1);
    }
    // A module of two patterns at speed 1 (a row every 20 ms): 64 rows each, looped.
    std::string Module()
    {
        const std::string path = Path("two.mod");
        Shell("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/sound/module_make.py' '" + path +
              "' order=0,1 sample=1,square,256,64,0,128 note=0,0,0,428,1,F,01 note=1,0,0,428,1,F,01");
        return path;
    }
};

TEST_F(SoundWaitsTest, WaitSampleEndReturnsWhenTheSampleHasStopped)
{
    Ramp(1, 2400, 8000); // 300 ms
    ASSERT_EQ(Call("PlaySample", {1}), 0);
    EXPECT_EQ(Answer("IsSamplePlaying", {1}), 1);
    ASSERT_EQ(Call("WaitSampleEnd", {1}), 0);
    EXPECT_EQ(Answer("IsSamplePlaying", {1}), 0);
    // Nothing plays now: the wait is over at once; a sample that does not exist is an error.
    ASSERT_EQ(Call("WaitSampleEnd", {1}), 0);
    EXPECT_EQ(Call("WaitSampleEnd", {9}), ERR_FINDSAMPLE);
}

TEST_F(SoundWaitsTest, WaitsForAModulesRowAndSongPosition)
{
    // Without a current music both waits end at once.
    ASSERT_EQ(Call("WaitPatternPosition", {10}), 0);
    ASSERT_EQ(Call("WaitSongPosition", {1}), 0);
    ASSERT_EQ(Call("OpenMusic", {1, Module()}), 0);
    ASSERT_EQ(Call("PlayMusic", {1}), 0);
    ASSERT_EQ(Call("WaitPatternPosition", {16}), 0);
    EXPECT_GE(Answer("GetPatternPosition"), 16);
    EXPECT_EQ(Answer("GetSongPosition"), 0);
    ASSERT_EQ(Call("WaitSongPosition", {1}), 0);
    EXPECT_EQ(Answer("GetSongPosition"), 1);
    ASSERT_EQ(Call("StopMusic", {}), 0);
}

TEST_F(SoundWaitsTest, CopySampleMakesAnIndependentCopy)
{
    Ramp(1, 500, 11025);
    ASSERT_EQ(Call("SetVolume", {1, 40}), 0);
    const std::vector<int32_t> values = Values16(1);
    ASSERT_EQ(Call("CopySample", {1, 2}), 0);
    EXPECT_EQ(Values16(2), values);
    EXPECT_EQ(Sample(2)->volume, Sample(1)->volume);
    EXPECT_EQ(Sample(2)->pitch, 11025);
    EXPECT_NE(Sample(2)->buffer, Sample(1)->buffer);
    // A nil target gives a handle; the same id is refused; the copy outlives its source.
    ASSERT_EQ(Call("CopySample", {1, nil}), 0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    EXPECT_EQ(Call("CopySample", {1, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CopySample", {7, 3}), ERR_FINDSAMPLE);
    ASSERT_EQ(Call("FreeSample", {1}), 0);
    EXPECT_EQ(Values16(2), values);
}

TEST_F(SoundWaitsTest, IsSampleTellsSoundFilesFromOthers)
{
    const std::string wave = Path("tone.wav");
    Shell("sox -n -r 8000 -b 16 -c 1 '" + wave + "' synth 0.1 sine 440");
    Write("text.wav", "not a sound at all");
    struct Case {
        std::string file;
        double answer;
    };
    const Case cases[] = {{wave, 1}, {Path("text.wav"), 0}, {Path("missing.wav"), 0}};
    for (const Case &c : cases)
        EXPECT_EQ(Answer("IsSample", {c.file}), c.answer) << c.file;
}

// Each module alias does what its music command does.
TEST_F(SoundWaitsTest, ModuleAliasesActAsTheMusicCommands)
{
    const std::string module = Module();
    struct Step {
        const char *command;
        std::vector<Arg> args;
        int playing; // IsMusicPlaying of music 1 afterwards, -1 when it no longer exists
    };
    const Step steps[] = {
        {"LoadModule", {1, module}, 0}, {"PlayModule", {1}, 1}, {"PauseModule", {1}, 0},
        {"ResumeModule", {1}, 1},       {"StopModule", {1}, 0}, {"FreeModule", {1}, -1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.command);
        ASSERT_EQ(Call(s.command, s.args), 0);
        if (s.playing < 0)
            EXPECT_EQ(Call("IsMusicPlaying", {1}), ERR_FINDMUSIC);
        else
            EXPECT_EQ(Answer("IsMusicPlaying", {1}), s.playing);
    }
    EXPECT_EQ(Answer("IsModule", {module}), 1);
    EXPECT_EQ(Answer("IsModule", {Path("missing.mod")}), 0);
}

TEST_F(SoundWaitsTest, ARefusedPlayTimeIsReturned)
{
    Ramp(1, 100, 8000);
    for (int time : {0, -5})
        libtest::ExpectReturned(state, "PlaySample", {1, Fields({{"time", time}})}, ERR_WRONGUSAGE);
    EXPECT_EQ(Answer("IsSamplePlaying", {1}), 0);
}

} // namespace
