// The music commands against streamed WAVE files under SDL's dummy driver, and dynamic music
// fed by a "FillMusicBuffer" handler under the disk driver, whose capture numpy checks for
// gaps.
#include "sound_fixture.h"

#include "common/error_codes.h"
#include "display/display.h"
#include "display/event/events.h"
#include "gfx/graphics/attributes.h"
#include "kernel/registry/object_types.h"
#include "libs/system/system_commands.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_mixer.h"
#include "media/audio/music_channels.h"
#include "media/sound/audio_gate.h"
#include "media/sound/music.h"
#include "media/sound/music_commands.h"
#include "media/sound/sound_stream.h"
#include "platform/app.h"
#include "platform/time_console.h"
#include "platform/timers.h"
#include "support/scoped_env.h"
#include "support/stall_monitor.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace
{

using namespace soundtest;

constexpr int MONO16 = 1;

// What the test's "FillMusicBuffer" handler saw and how it answers.
struct FillLog {
    std::vector<std::pair<int, int>> calls; // samples, count
    int64_t fed = 0;                        // frames of the sine handed over
    int64_t limit = 0;                      // frames after which it sends the end
    bool ended = false;
    ErrorCode lastError = 0;
    int sample = 0; // a sample of one second of the sine to feed from, else "pcm"
};
FillLog Log;

double FieldOf(VmState *s, const char *key)
{
    lua_pushstring(s, key);
    lua_gettable(s, 1);
    const double value = lua_tonumber(s, -1);
    lua_settop(s, -2);
    return value;
}

// Feeds the asked frames of a 480 Hz sine at 48000 Hz, then "end" once the limit is reached.
int FillHandler(VmState *s)
{
    const int samples = static_cast<int>(FieldOf(s, "samples"));
    const int count = static_cast<int>(FieldOf(s, "count"));
    lua_pushstring(s, "id");
    lua_gettable(s, 1);
    const int id = static_cast<int>(lua_tonumber(s, -1));
    Log.calls.emplace_back(samples, count);
    lua_settop(s, 0);
    if (Log.ended) return 0;
    lua_pushnumber(s, id);
    const int64_t frames = Log.limit ? std::min<int64_t>(samples, Log.limit - Log.fed) : samples;
    if (frames <= 0) {
        lua_pushstring(s, "end");
        lua_pushnumber(s, 0);
        Log.ended = true;
    } else if (Log.sample) {
        // One second of the sine, looped from where the last feed ended.
        lua_pushstring(s, "sample");
        lua_pushnumber(s, static_cast<double>(frames));
        lua_newtable(s);
        lua_pushstring(s, "id");
        lua_pushnumber(s, Log.sample);
        lua_settable(s, -3);
        lua_pushstring(s, "offset");
        lua_pushnumber(s, static_cast<double>(Log.fed % 48000));
        lua_settable(s, -3);
        Log.fed += frames;
    } else {
        lua_pushstring(s, "pcm");
        lua_pushnumber(s, static_cast<double>(frames));
        lua_newtable(s);
        lua_pushstring(s, "data");
        lua_newtable(s);
        for (int64_t i = 0; i < frames; i++) {
            lua_pushnumber(s, std::round(10000 * std::sin(2 * M_PI * 480 * double(Log.fed + i) / 48000)));
            VmRawSetIndex(s, -2, static_cast<int>(i));
        }
        lua_settable(s, -3);
        Log.fed += frames;
    }
    Log.lastError = FillMusicBufferCommand(s);
    return 0;
}

class MusicCommandsTest : public SoundTest
{
  protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Log = FillLog{};
        LegacySingleMusic = 1;
    }
    void TearDown() override
    {
        Events.objectHandlers[OBJHANDLER_FILLMUSICBUFFER] = DisplayHandler{-1, -1};
        SoundTest::TearDown();
        OsReleasePollTimer(state, OSPOLL_MUSIC);
        LegacySingleMusic = 1;
    }
    // The driver's variables go back as they were when the test ends.
    vxtest::KeptEnv driver_{"SDL_AUDIODRIVER"}, diskFile_{"SDL_DISKAUDIOFILE"},
        diskDelay_{"SDL_DISKAUDIODELAY"};
    // A sine of the seconds as a 16-bit mono WAVE file made by sox.
    std::string Tone(const char *name, double seconds)
    {
        const std::string path = Path(name);
        Shell("sox -n -r 8000 -b 16 -c 1 '" + path + "' synth " + std::to_string(seconds) + " sine 440");
        return path;
    }
    void InstallFillHandler()
    {
        VmPushCClosure(state, FillHandler, 0);
        Events.objectHandlers[OBJHANDLER_FILLMUSICBUFFER] =
            DisplayHandler{VmRef(state, VM_REGISTRYINDEX), -1};
    }
    MusicObject *Music(int id)
    {
        MusicObject *music = nullptr;
        EXPECT_EQ(FindMusic(ObjectId{id, nullptr}, &music), 0);
        return music;
    }
    int Playing(int id)
    {
        EXPECT_EQ(Call("IsMusicPlaying", {id}), 0);
        return static_cast<int>(Number(1));
    }
    // Opens the file as music 1 and plays it until the output has ended it, as nothing has
    // taken in yet: whether the output ended it.
    bool PlayOut(const std::string &file)
    {
        if (Call("OpenMusic", {1, file}) != 0 || Call("PlayMusic", {1}) != 0) return false;
        void *stream = Music(1)->decoder;
        for (int i = 0; i < 3000 && MusicChannelPlaying(MUSIC_STREAM, stream); i++)
            OsDelay(10);
        return MusicChannelPlaying(MUSIC_STREAM, stream) == 0;
    }
};

TEST_F(MusicCommandsTest, StatesAndErrorsOfTheCommands)
{
    const std::string tone = Tone("tone.wav", 2);
    ASSERT_EQ(Call("OpenMusic", {1, tone}), 0);
    ASSERT_EQ(Call("OpenMusic", {2, tone}), 0);
    int unknown = 0;
    struct Step {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    };
    const Step steps[] = {
        {"PlayMusic", {1}, 0},
        {"PlayMusic", {1}, ERR_MUSPLAYING},
        {"PauseMusic", {}, 0},
        {"PlayMusic", {1}, ERR_MUSPAUSED},
        {"ResumeMusic", {}, 0},
        {"StopMusic", {}, 0},
        // The stop cleared the paused music, and a stopped music cannot resume.
        {"ResumeMusic", {}, ERR_WRONGUSAGE},
        {"ResumeMusic", {1}, ERR_MUSNOTPAUSED},
        {"StopMusic", {}, ERR_WRONGUSAGE},
        {"SeekMusic", {1, 2000}, ERR_SEEKRANGE},
        {"SeekMusic", {1, -1}, ERR_SEEKRANGE},
        {"SeekMusic", {1, 1999}, 0},
        {"PlaySubsong", {2, 1}, ERR_WRONGUSAGE},
        {"PlaySubsong", {0, 1}, ERR_WRONGUSAGE},
        {"PlaySubsong", {1}, ERR_WRONGUSAGE}, // no current music
        {"FillMusicBuffer", {1, "mute", 10}, ERR_NOMUSICCB},
        {"CreateMusic", {3, 8000, MONO16}, ERR_NOFMBHANDLER},
        {"CloseMusic", {9}, ERR_FINDMUSIC},
        {"PlayMusic", {Arg::LightArg(&unknown)}, ERR_FINDARRAY},
    };
    for (const Step &step : steps)
        EXPECT_EQ(Call(step.command, step.args), step.code) << step.command;
    EXPECT_EQ(Playing(1), 0);

    // "singlemusic": starting B stops A; a stop without an id then stops B.
    ASSERT_EQ(Call("PlayMusic", {1}), 0);
    ASSERT_EQ(Call("PlayMusic", {2}), 0);
    EXPECT_EQ(Playing(1), 0);
    EXPECT_EQ(Playing(2), 1);
    ASSERT_EQ(Call("StopMusic", {}), 0);
    EXPECT_EQ(Playing(2), 0);
    // Without it both play.
    LegacySingleMusic = 0;
    ASSERT_EQ(Call("PlayMusic", {1}), 0);
    ASSERT_EQ(Call("PlayMusic", {2}), 0);
    EXPECT_EQ(Playing(1), 1);
    EXPECT_EQ(Playing(2), 1);
    // A stream is no module: no positions.
    ASSERT_EQ(Call("GetSongPosition", {}), 0);
    EXPECT_EQ(Number(1), -1);
    ASSERT_EQ(Call("GetPatternPosition", {}), 0);
    EXPECT_EQ(Number(1), -1);
    // The current subsong again restarts the stream; it plays on.
    ASSERT_EQ(Call("PlaySubsong", {1, 2}), 0);
    EXPECT_EQ(Playing(2), 1);
    ASSERT_EQ(Call("CloseMusic", {1}), 0);
    ASSERT_EQ(Call("CloseMusic", {2}), 0);
    EXPECT_EQ(Call("CloseMusic", {2}), ERR_FINDMUSIC);
}

// A module plays on the module channel: its song position shows while it plays, a subsong
// number is a song position, and one the song does not have is refused.
TEST_F(MusicCommandsTest, ModulePositionsAndSubsongs)
{
    const std::string path = Path("two.mod");
    Shell("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/sound/module_make.py' '" + path +
          "' order=0,1 sample=1,square,256,64,0,128 note=0,0,0,428,1,0,00 note=1,0,0,428,1,0,00");
    ASSERT_EQ(Call("IsMusic", {path}), 0);
    EXPECT_EQ(Number(1), 1);
    ASSERT_EQ(Call("OpenMusic", {1, path}), 0);
    ASSERT_EQ(Call("GetSongPosition", {}), 0);
    EXPECT_EQ(Number(1), -1);
    const struct {
        int subsong;
        ErrorCode code;
    } cases[] = {{2, ERR_WRONGUSAGE}, {-1, ERR_WRONGUSAGE}, {1, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(Call("PlaySubsong", {c.subsong, 1}), c.code) << c.subsong;
    EXPECT_EQ(Playing(1), 1);
    // The jump to position 1 shows once the render thread has taken it.
    double position = -1;
    for (int i = 0; i < 2000 && position != 1; i++) {
        ASSERT_EQ(Call("GetSongPosition", {}), 0);
        position = Number(1);
        OsDelay(1);
    }
    EXPECT_EQ(position, 1);
    ASSERT_EQ(Call("GetPatternPosition", {}), 0);
    EXPECT_GE(Number(1), 0);
    ASSERT_EQ(Call("StopMusic", {}), 0);
    ASSERT_EQ(Call("GetSongPosition", {}), 0);
    EXPECT_EQ(Number(1), -1);
}

TEST_F(MusicCommandsTest, PlayVolumeStaysInRange)
{
    const std::string tone = Tone("tone.wav", 1);
    ASSERT_EQ(Call("OpenMusic", {1, tone}), 0);
    const struct {
        Arg volume;
        int stored;
    } cases[] = {{100, 64}, {-5, 0}, {32, 32}, {"50%", 32}, {1e12, 64}};
    for (const auto &c : cases) {
        ASSERT_EQ(Call("PlayMusic", {1, Fields({{"volume", c.volume}})}), 0);
        EXPECT_EQ(Music(1)->volume, c.stored) << c.stored;
        ASSERT_EQ(Call("StopMusic", {1}), 0);
    }
}

TEST_F(MusicCommandsTest, FillMusicBufferSaturatesAndZeroes)
{
    InstallFillHandler();
    // The first request answers with values beyond 16 bits and a gap in the second frame.
    Log.ended = true;
    ASSERT_EQ(Call("CreateMusic", {1, 8000, 3}), 0); // STEREO16
    ASSERT_EQ(Log.calls.size(), 1u);
    EXPECT_EQ(Log.calls[0], std::make_pair(16000, 0));
    auto *stream = static_cast<SoundStream *>(Music(1)->decoder);
    Events.fillingMusicBuffer = 1;
    lua_settop(state, 0);
    Arg data(std::function<void(VmState *)>([](VmState *s) {
        lua_newtable(s);
        lua_pushstring(s, "data");
        lua_newtable(s);
        const double values[] = {40000, -40000, 5};
        for (int i = 0; i < 3; i++) {
            lua_pushnumber(s, values[i]);
            VmRawSetIndex(s, -2, i);
        }
        lua_pushstring(s, "x");
        VmRawSetIndex(s, -2, 3);
        lua_settable(s, -3);
    }));
    EXPECT_EQ(Call("FillMusicBuffer", {1, "bogus", 2}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("FillMusicBuffer", {1, "mute", 0}), ERR_WRONGUSAGE);
    Events.fillingMusicBuffer = 0;
    // A restart after a flush drops the queue and asks for two seconds again, counted from 0;
    // inside the handler nothing may start or stop.
    ASSERT_EQ(Call("PlayMusic", {1}), 0);
    Log.calls.clear();
    ASSERT_EQ(Call("FlushMusicBuffer", {1}), 0);
    ASSERT_EQ(Log.calls.size(), 1u);
    EXPECT_EQ(Log.calls[0], std::make_pair(16000, 0));
    EXPECT_EQ(Playing(1), 1);
    Events.fillingMusicBuffer = 1;
    EXPECT_EQ(Call("StopMusic", {1}), ERR_NOCALLBACK);
    EXPECT_EQ(Call("CloseMusic", {1}), ERR_NOCALLBACK);
    EXPECT_EQ(Call("CreateMusic", {2, 8000, 3}), ERR_NOCALLBACK);
    Events.fillingMusicBuffer = 0;
    ASSERT_EQ(Call("StopMusic", {1}), 0);
    EXPECT_EQ(Call("FlushMusicBuffer", {1}), ERR_WRONGUSAGE);
    // Fresh data after the restart: what the stream reads next.
    Events.fillingMusicBuffer = 1;
    EXPECT_EQ(Call("FillMusicBuffer", {1, "pcm", 2, data}), 0);
    Events.fillingMusicBuffer = 0;
    int16_t frames[4] = {1, 1, 1, 1};
    ASSERT_EQ(ReadSoundFrames(stream, frames, 2, nullptr), 2);
    EXPECT_EQ(frames[0], 32767);
    EXPECT_EQ(frames[1], -32768);
    EXPECT_EQ(frames[2], 5);
    EXPECT_EQ(frames[3], 0);
}

// A FLAC whose stream info claims 800 frames but whose only frame is damaged decodes to
// nothing: it is refused by LoadSample, OpenMusic and so PlayMusic as a FLAC of no frames is.
TEST_F(MusicCommandsTest, SoundsThatDecodeToNothingAreRefusedAsEmptyOnes)
{
    Shell("sox -n -r 8000 -c 1 -b 16 '" + Path("empty.flac") + "' trim 0 0");
    Shell("sox -n -r 8000 -c 1 -b 16 '" + Path("good.flac") + "' synth 0.1 sine 300");
    std::string bytes = Read(Path("good.flac"));
    // The frames follow the metadata blocks: a last-block flag, a type and a 24-bit length each.
    size_t at = 4;
    for (bool last = false; !last && at + 4 <= bytes.size();) {
        const auto *block = reinterpret_cast<const uint8_t *>(bytes.data() + at);
        last = block[0] & 0x80;
        at += 4 + (size_t{block[1]} << 16 | size_t{block[2]} << 8 | block[3]);
    }
    ASSERT_LT(at, bytes.size());
    ASSERT_EQ(bytes.compare(at, 2, "\xff\xf8"), 0) << "a frame starts after the metadata";
    bytes.replace(at, std::string::npos, bytes.size() - at, '\x55');
    Write("broken.flac", bytes);

    for (const char *file : {"empty.flac", "broken.flac"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Call("LoadSample", {1, Path(file)}), ERR_AFILEPROP);
        EXPECT_EQ(Call("OpenMusic", {1, Path(file)}), ERR_AFILEPROP);
        EXPECT_EQ(Call("PlayMusic", {1}), ERR_FINDMUSIC);
        EXPECT_EQ(Call("IsMusic", {Path(file)}), 0);
        EXPECT_EQ(Number(1), 0);
    }
    // The good file plays.
    ASSERT_EQ(Call("OpenMusic", {1, Path("good.flac")}), 0);
    ASSERT_EQ(Call("PlayMusic", {1}), 0);
    ASSERT_EQ(Call("CloseMusic", {1}), 0);
}

TEST_F(MusicCommandsTest, DynamicMusicPlaysWithoutGaps)
{
    const std::string capture = Path("capture.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    // Several times faster than real time, so that a minute passes in seconds; under
    // ThreadSanitizer, whose refills run many times slower, nearer the music's own pace.
#if defined(__SANITIZE_THREAD__)
    setenv("SDL_DISKAUDIODELAY", "10", 1);
#else
    setenv("SDL_DISKAUDIODELAY", "2", 1);
#endif
    InstallFillHandler();
    constexpr int kRate = 48000;
    Arg sine(std::function<void(VmState *)>([](VmState *s) {
        lua_newtable(s);
        for (int i = 0; i < kRate; i++) {
            lua_pushnumber(s, std::round(10000 * std::sin(2 * M_PI * 480 * i / kRate)));
            VmRawSetIndex(s, -2, i);
        }
    }));
    ASSERT_EQ(Call("CreateSample", {50, sine, kRate, MONO16}), 0);
    Log.sample = 50;
    Log.limit = int64_t{60} * kRate;
    ASSERT_EQ(Call("CreateMusic", {1, kRate, MONO16}), 0);
    ASSERT_FALSE(Log.calls.empty());
    EXPECT_EQ(Log.calls[0], std::make_pair(2 * kRate, 0));
    ASSERT_EQ(Call("PlayMusic", {1}), 0);
    // How far the capture had got when, to find where a stall of the process could have
    // left the stream without data.
    std::vector<std::pair<double, int64_t>> written;
    vxtest::StallMonitor monitor;
    monitor.Start();
    // The dispatcher's part: refill whatever runs low, until the stream has played out.
    for (int i = 0; i < 20000 && Playing(1); i++) {
        ObjectId id{0, nullptr};
        int samples = 0, count = 0;
        if (FindMusicToRefill(&id, &samples, &count)) {
            EXPECT_EQ(count, Log.fed);
            ASSERT_EQ(DeliverFillMusicBuffer(state, nullptr, id, samples, count, 1), 0);
            ASSERT_EQ(Log.lastError, 0);
        }
        OsServiceAudio();
        OsDelay(2);
        struct stat file;
        if (stat(capture.c_str(), &file) == 0)
            written.emplace_back(vxtest::SteadySeconds(), int64_t(file.st_size) / 8);
    }
    const std::vector<vxtest::Stall> stalls = monitor.Stop();
    EXPECT_EQ(Playing(1), 0);
    EXPECT_TRUE(Log.ended);
    ASSERT_EQ(Call("CloseMusic", {1}), 0);
    CloseAudioEngine();
    SoundState.opened = 0;
    // From the first sound to the last, every 5 ms holds the sine at full height: the
    // capture's length from its first sound, and the start of each quiet window in it.
    Write("gaps.py", R"(import sys, numpy as np
d = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 2)[:, 0]
on = np.flatnonzero(np.abs(d) > 0.01)
x = d[on[0]:on[-1] + 1]
w = x[: len(x) // 240 * 240].reshape(-1, 240)
quiet = np.flatnonzero(np.abs(w).max(axis=1) < 0.2)
print(len(x), len(quiet), *(on[0] + quiet * 240))
)");
    FILE *pipe = popen(("/usr/bin/python3 '" + Path("gaps.py") + "' '" + capture + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    long length = 0, quiet = -1;
    EXPECT_EQ(fscanf(pipe, "%ld %ld", &length, &quiet), 2);
    std::vector<int64_t> quietAt;
    for (long at = 0; fscanf(pipe, "%ld", &at) == 1;)
        quietAt.push_back(at);
    pclose(pipe);
    ASSERT_GE(written.size(), 2u);
    // The disk driver plays faster than real time: a stall of the process lasting a quarter
    // of the refill margin (a second of music) may leave a half of the stream's double buffer
    // filled from an empty queue, and that half plays within two seconds of music after it.
    const double pace = double(written.back().second - written.front().second) / kRate /
                        (written.back().first - written.front().first);
    std::vector<std::pair<int64_t, int64_t>> excused;
    for (const vxtest::Stall &stall : stalls) {
        if (stall.length * pace < 0.25) continue;
        int64_t from = 0, to = written.back().second;
        for (const auto &[time, frames] : written) {
            if (time <= stall.end - stall.length) from = frames;
            if (time >= stall.end) {
                to = frames;
                break;
            }
        }
        excused.emplace_back(from, to + 2 * kRate);
    }
    int64_t unexcused = 0;
    for (int64_t at : quietAt)
        if (std::none_of(excused.begin(), excused.end(),
                         [at](const auto &range) { return at + 240 > range.first && at < range.second; }))
            unexcused++;
    RecordProperty("quiet_windows", std::to_string(quiet));
    RecordProperty("unexcused_quiet_windows", std::to_string(unexcused));
    RecordProperty("long_stalls", std::to_string(excused.size()));
    RecordProperty("pace", std::to_string(pace));
    EXPECT_EQ(unexcused, 0) << quiet << " quiet windows, " << excused.size() << " stalls of the process";
    // A stall's silence lengthens the capture by its own length.
    EXPECT_GE(length, 60 * kRate - 50);
    EXPECT_LE(length, 60 * kRate + 50 + (quiet > 0 ? (quiet + 2) * 240 : 0));
}

// Once the output has played a music to its end, every command that asks about it or starts
// it sees the end, with or without an OnMusicEnd handler, although nothing else has taken the
// end in: the test only sleeps until the output's channel has left the music.
TEST_F(MusicCommandsTest, AQueryOrAStartAfterTheEndSeesIt)
{
    const std::string tone = Tone("short.wav", 0.2);
    struct Case {
        const char *what;
        std::function<ErrorCode()> ask;
        ErrorCode code;
        double answer; // the first result, where there is one
    };
    const Case cases[] = {
        {"IsMusicPlaying", [&] { return Call("IsMusicPlaying", {1}); }, 0, 0},
        {"GetAttribute playing",
         [&] {
             void *object = nullptr;
             if (ErrorCode error = FindAttributeKind(OBJ_MUSIC)->find(ObjectId{1, nullptr}, &object))
                 return error;
             lua_settop(state, 0);
             const int results = FindAttributeKind(OBJ_MUSIC)->answer(state, object, ATTRPLAYING, 0);
             return results == 1 ? 0 : results;
         },
         0, 0},
        {"PlayMusic", [&] { return Call("PlayMusic", {1}); }, 0, -1},
        // The end left no current music to stop or pause.
        {"StopMusic", [&] { return Call("StopMusic", {}); }, ERR_WRONGUSAGE, -1},
        {"PauseMusic", [&] { return Call("PauseMusic", {}); }, ERR_WRONGUSAGE, -1},
    };
    for (int handler : {0, 1})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (handler ? ", with a handler" : ", without a handler"));
            SetSoundEventFlag("onmusicend", handler);
            ASSERT_TRUE(PlayOut(tone)) << "the output never ended the music";
            EXPECT_EQ(c.ask(), c.code);
            if (c.answer >= 0) {
                EXPECT_EQ(Number(1), c.answer);
            }
            ASSERT_EQ(Call("CloseMusic", {1}), 0);
            FreeAsyncEventList();
        }
    SetSoundEventFlag("onmusicend", 0);
}

// A music that the output has played out, freed by a command that meets the end only after
// taking in what had ended before it (the end comes in between): the channel that played it
// goes with it, and nothing later writes into the freed stream.
TEST_F(MusicCommandsTest, AMusicFreedAfterItsEndLeavesNoChannelBehind)
{
    const std::string tone = Tone("short.wav", 0.2);
    struct Case {
        const char *what;
        CommandFunction command;
        std::vector<Arg> args;
    };
    const Case cases[] = {
        {"CloseMusic", CloseMusicCommand, {1}},
        {"OpenMusic over it", OpenMusicCommand, {1, tone}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PlayOut(tone)) << "the output never ended the music";
        // The command itself, past the entry that takes ended sounds in.
        lua_settop(state, 0);
        for (const Arg &arg : c.args)
            arg.Push(state);
        EXPECT_LT(c.command(state), 1000);
        lua_settop(state, 0);
        ServiceAudioChannels();
        for (int i = 0; i < Mixer.count; i++)
            EXPECT_EQ(Load(Mixer.channels[i].kind), CHANNEL_FREE) << "channel " << i;
        Call("CloseMusic", {1});
    }
}

// The end is taken in while the script waits, not only when it asks: the waiting wakes for
// it, with or without a handler, so that the music's state and the output's channel follow
// the end without any command.
TEST_F(MusicCommandsTest, TheEndIsTakenInWhileTheScriptWaits)
{
    const std::string tone = Tone("short.wav", 0.2);
    ASSERT_EQ(Call("OpenMusic", {1, tone}), 0);
    ASSERT_EQ(Call("LoadSample", {1, tone}), 0);
    // As in the player: the waits sleep on the timer thread's timer, and only a wake-up
    // makes them look at anything else.
    ASSERT_EQ(OsStartTimerThread(), 0);
    auto channelsFree = [] {
        for (int i = 0; i < Mixer.count; i++)
            if (Load(Mixer.channels[i].kind) != CHANNEL_FREE) return false;
        return true;
    };
    for (const char *kind : {"music", "sample"})
        for (int handler : {0, 1}) {
            SCOPED_TRACE(std::string(kind) + (handler ? ", with a handler" : ", without a handler"));
            SetSoundEventFlag("onmusicend", handler);
            SetSoundEventFlag("onsampleend", handler);
            const bool music = std::string(kind) == "music";
            ASSERT_EQ(Call(music ? "PlayMusic" : "PlaySample", {1}), 0);
            // Each wait is longer than the sound; the waits end once the end is in.
            for (int i = 0; i < 100 && !(channelsFree() && Music(1)->state == MUSICSTATE_STOPPED); i++)
                ASSERT_EQ(DelayWithEvents(state, 300), 0);
            EXPECT_TRUE(channelsFree());
            EXPECT_EQ(Music(1)->state, MUSICSTATE_STOPPED);
            EXPECT_EQ(CurrentMusic, nullptr);
            FreeAsyncEventList();
        }
    OsStopTimerThread();
    SetSoundEventFlag("onmusicend", 0);
    SetSoundEventFlag("onsampleend", 0);
}

} // namespace

TEST_F(MusicCommandsTest, GetAttributeAnswersForSamplesAndMusic)
{
    const std::string tone = Tone("tone.wav", 1);
    ASSERT_EQ(Call("LoadSample", {1, tone}), 0);
    ASSERT_EQ(Call("OpenMusic", {1, tone}), 0);
    struct Case {
        int32_t type;
        int attribute;
        int result; // the answer's count, or the error
        double number;
    };
    const Case cases[] = {
        {OBJ_SAMPLE, ATTRNUMFRAMES, 1, 8000}, {OBJ_SAMPLE, ATTRPITCH, 1, 8000},
        {OBJ_SAMPLE, ATTRDURATION, 1, 1000},  {OBJ_SAMPLE, ATTRPLAYING, 1, 0},
        {OBJ_SAMPLE, ATTRPOSITION, 2, -1},    {OBJ_SAMPLE, ATTRWIDTH, ERR_WRONGUSAGE, 0},
        {OBJ_MUSIC, ATTRDURATION, 1, 1000},   {OBJ_MUSIC, ATTRPITCH, 1, 8000},
        {OBJ_MUSIC, ATTRCANSEEK, 1, 1},       {OBJ_MUSIC, ATTRNUMSUBSONGS, 1, 1},
        {OBJ_MUSIC, ATTRCURSUBSONG, 1, 1},    {OBJ_MUSIC, ATTRPLAYING, 1, 0},
        {OBJ_MUSIC, ATTRPAUSED, 1, 0},        {OBJ_MUSIC, ATTRNUMFRAMES, ERR_WRONGUSAGE, 0},
    };
    for (const Case &c : cases) {
        const AttributeKind *kind = FindAttributeKind(c.type);
        ASSERT_NE(kind, nullptr) << c.type;
        void *object = nullptr;
        ASSERT_EQ(kind->find(ObjectId{1, nullptr}, &object), 0);
        const int top = Top();
        EXPECT_EQ(kind->answer(state, object, c.attribute, 0), c.result) << c.type << " " << c.attribute;
        if (c.result > 0 && c.result < 1000) {
            EXPECT_EQ(Number(top + 1), c.number) << c.type << " " << c.attribute;
        }
        lua_settop(state, top);
    }
    // Texts: the loader of both, and the music's format.
    for (int32_t type : {OBJ_SAMPLE, OBJ_MUSIC}) {
        const AttributeKind *kind = FindAttributeKind(type);
        void *object = nullptr;
        ASSERT_EQ(kind->find(ObjectId{1, nullptr}, &object), 0);
        const int top = Top();
        ASSERT_EQ(kind->answer(state, object, ATTRLOADER, 0), 1);
        EXPECT_FALSE(String(top + 1).empty()) << type;
        lua_settop(state, top);
    }
    // A missing one is not found, and a playing music says so.
    void *object = nullptr;
    EXPECT_NE(FindAttributeKind(OBJ_MUSIC)->find(ObjectId{9, nullptr}, &object), 0);
    ASSERT_EQ(Call("PlayMusic", {1}), 0);
    ASSERT_EQ(FindAttributeKind(OBJ_MUSIC)->find(ObjectId{1, nullptr}, &object), 0);
    ASSERT_EQ(FindAttributeKind(OBJ_MUSIC)->answer(state, object, ATTRPLAYING, 0), 1);
    EXPECT_EQ(Number(Top()), 1);
    ASSERT_EQ(Call("StopMusic", {}), 0);
}
