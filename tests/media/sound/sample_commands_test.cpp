// The sample commands that compute and write PCM: mixing, insertion, the frame converter's
// ranges, saving as WAVE (read back by soxi and by the player), and the audio gate and the
// event list beside them.
#include "sound_fixture.h"

#include "common/error_codes.h"
#include "media/audio/audio_engine.h"
#include "media/sound/audio_gate.h"

#include <cstring>
#include <limits>

namespace
{

using namespace soundtest;

constexpr int MONO8 = 0, MONO16 = 1, STEREO8 = 2, STEREO16 = 3;

class SampleCommandsTest : public SoundTest
{
  protected:
    // A sample of the values (keys 0 on) at the rate in the script format.
    void Make(int id, const std::vector<int> &values, int rate, int format)
    {
        std::vector<Arg> items;
        for (int value : values)
            items.emplace_back(value);
        Arg list(std::function<void(VmState *)>([items](VmState *s) {
            lua_newtable(s);
            int index = 0;
            for (const Arg &item : items) {
                item.Push(s);
                VmRawSetIndex(s, -2, index++);
            }
        }));
        ASSERT_EQ(Call("CreateSample", {id, list, rate, format}), 0);
    }
    std::vector<int32_t> Values(int id)
    {
        std::vector<int32_t> values;
        SampleObject *sample = Sample(id);
        if (!sample) return values;
        const int64_t count = SampleFrames(sample) * SampleFormatChannels(sample->code);
        for (int64_t i = 0; i < count; i++)
            values.push_back(SampleValue(sample->buffer, i));
        return values;
    }
};

std::vector<int32_t> Repeat(int32_t value, size_t count)
{
    return std::vector<int32_t>(count, value);
}

TEST_F(SampleCommandsTest, MixSampleFollowsEachSourcesOptions)
{
    Make(1, {10, -20, 30, -40, 50, -60, 70, -80}, 8000, MONO8);
    Make(2, {32767, 32767, 32767}, 8000, MONO16);
    Make(3, {100, 100, 100, 100}, 8000, MONO8);

    // One source at its own rate and scale 1 reproduces its bytes.
    ASSERT_EQ(Call("MixSample", {10, 8, 8000, MONO8, 1, Fields({})}), 0);
    EXPECT_EQ(Values(10), Values(1));
    // Two full-scale sources clip at 24 bits before the shift.
    ASSERT_EQ(Call("MixSample", {11, 3, 8000, MONO16, 2, Fields({}), 2, Fields({})}), 0);
    EXPECT_EQ(Values(11), Repeat(32767, 3));
    // Twice the output rate reads every second frame; without a loop the source then ends.
    ASSERT_EQ(Call("MixSample", {12, 6, 8000, MONO8, 1, Fields({{"pitch", 16000}, {"loop", 0}})}), 0);
    EXPECT_EQ(Values(12), (std::vector<int32_t>{10, 30, 50, 70, 0, 0}));
    // With the loop it wraps.
    ASSERT_EQ(Call("MixSample", {13, 6, 8000, MONO8, 1, Fields({{"pitch", 16000}})}), 0);
    EXPECT_EQ(Values(13), (std::vector<int32_t>{10, 30, 50, 70, 10, 30}));
    // At its own rate from an offset it wraps as well, at every block size.
    ASSERT_EQ(Call("MixSample", {16, 5000, 8000, MONO8, 1, Fields({{"offset", 5}})}), 0);
    const std::vector<int32_t> source = Values(1), wrapped = Values(16);
    ASSERT_EQ(wrapped.size(), 5000u);
    for (size_t i = 0; i < wrapped.size(); i++)
        ASSERT_EQ(wrapped[i], source[(i + 5) % 8]) << i;
    // A threshold delays the source; a length limits what it adds.
    ASSERT_EQ(Call("MixSample", {14, 160, 8000, MONO8, 3, Fields({{"threshold", 100}, {"length", 50}})}), 0);
    std::vector<int32_t> expected = Repeat(0, 160);
    for (int i = 100; i < 150; i++)
        expected[static_cast<size_t>(i)] = 100;
    EXPECT_EQ(Values(14), expected);
    // Scale, and a mono source on both sides of a stereo output.
    ASSERT_EQ(Call("MixSample", {15, 2, 8000, STEREO16, 1, Fields({{"scale", 0.5}})}), 0);
    EXPECT_EQ(Values(15), (std::vector<int32_t>{5 * 256, 5 * 256, -10 * 256, -10 * 256}));
}

TEST_F(SampleCommandsTest, MixSampleRefusesBadArguments)
{
    Make(1, {1, 2, 3}, 8000, MONO8);
    struct Case {
        const char *name;
        std::vector<Arg> args;
        ErrorCode code;
    };
    const Case cases[] = {
        {"negative length", {2, -1, 8000, MONO8, 1, Fields({})}, ERR_WRONGUSAGE},
        {"length beyond 32-bit bytes", {2, 1.5e9, 8000, STEREO16, 1, Fields({})}, ERR_WRONGUSAGE},
        {"format", {2, 4, 8000, 9, 1, Fields({})}, ERR_WRONGUSAGE},
        {"odd pairs", {2, 4, 8000, MONO8, 1, Fields({}), 1}, ERR_WRONGUSAGE},
        {"rate", {2, 4, 255, MONO8, 1, Fields({})}, ERR_LOWFREQ},
        {"pitch below 1", {2, 4, 8000, MONO8, 1, Fields({{"pitch", 0.5}})}, ERR_WRONGUSAGE},
        {"negative offset", {2, 4, 8000, MONO8, 1, Fields({{"offset", -1}})}, ERR_SMPRANGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call("MixSample", c.args), c.code);
        SampleObject *none = nullptr;
        EXPECT_NE(FindSample(ObjectId{2, nullptr}, &none), 0);
    }
}

// Values outside the format's range are refused, and so is a value that is no number at all.
TEST_F(SampleCommandsTest, CreateSampleRefusesValuesOutsideTheFormat)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        Arg values;
        int format;
    };
    const Case cases[] = {
        {"8 bits above", libtest::List({0, 128}), MONO8},   {"8 bits below", libtest::List({-129, 0}), MONO8},
        {"16 bits above", libtest::List({32768}), MONO16},  {"8 bits NaN", libtest::List({0, nan}), MONO8},
        {"16 bits NaN", libtest::List({nan, 0}), STEREO16}, {"infinity", libtest::List({-inf}), MONO16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call("CreateSample", {2, c.values, 8000, c.format}), ERR_SMPRANGE);
        SampleObject *none = nullptr;
        EXPECT_NE(FindSample(ObjectId{2, nullptr}, &none), 0);
    }
    ASSERT_EQ(Call("CreateSample", {2, libtest::List({-128, 127}), 8000, MONO8}), 0);
}

TEST_F(SampleCommandsTest, InsertSampleSplicesAndConverts)
{
    Make(1, {1, 2, 3, 4}, 8000, MONO8);
    Make(2, {10, 20}, 8000, MONO8);
    // Length 0 inserts the whole source; a position beyond the end appends.
    ASSERT_EQ(Call("InsertSample", {2, 1, 1}), 0);
    EXPECT_EQ(Values(1), (std::vector<int32_t>{1, 10, 20, 2, 3, 4}));
    ASSERT_EQ(Call("InsertSample", {2, 1, 99, 1}), 0);
    EXPECT_EQ(Values(1), (std::vector<int32_t>{1, 10, 20, 2, 3, 4, 10}));
    // Into 16-bit stereo: 8-bit values times 256 on both sides, the offset wrapping.
    Make(3, {0, 0}, 8000, STEREO16);
    ASSERT_EQ(Call("InsertSample", {2, 3, 0, 0, Fields({{"offset", 1}})}), 0);
    EXPECT_EQ(Values(3), (std::vector<int32_t>{20 * 256, 20 * 256, 10 * 256, 10 * 256, 0, 0}));
    // Without the loop the span's end is silence.
    Make(4, {0}, 8000, MONO8);
    ASSERT_EQ(Call("InsertSample", {2, 4, 0, 0, Fields({{"offset", 1}, {"loop", 0}})}), 0);
    EXPECT_EQ(Values(4), (std::vector<int32_t>{20, 0, 0}));

    struct Case {
        const char *name;
        std::vector<Arg> args;
        ErrorCode code;
    };
    const Case cases[] = {
        {"same sample", {1, 1, 0}, ERR_WRONGUSAGE},
        {"start at the end with end 0", {2, 1, 0, 0, Fields({{"start", 2}})}, ERR_SMPRANGE},
        {"start past the end with end 0", {2, 1, 0, 0, Fields({{"start", 5}})}, ERR_SMPRANGE},
        {"start not below end", {2, 1, 0, 0, Fields({{"start", 1}, {"end", 1}})}, ERR_SMPRANGE},
        {"end beyond the source", {2, 1, 0, 0, Fields({{"end", 3}})}, ERR_SMPRANGE},
        {"negative offset", {2, 1, 0, 0, Fields({{"offset", -1}})}, ERR_SMPRANGE},
    };
    const std::vector<int32_t> before = Values(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call("InsertSample", c.args), c.code);
        EXPECT_EQ(Values(1), before);
    }
}

TEST_F(SampleCommandsTest, SaveSampleWritesWaveThatSoxReads)
{
    // 3 bytes: RIFF size 40, data size 3, one pad byte; a stored 0 becomes 0x80.
    Make(1, {0, -128, 127}, 8000, MONO8);
    ASSERT_EQ(Call("SaveSample", {1, Path("three.wav")}), 0);
    const std::string three = Read(Path("three.wav"));
    ASSERT_EQ(three.size(), 48u);
    EXPECT_EQ(static_cast<uint8_t>(three[4]), 40);
    EXPECT_EQ(static_cast<uint8_t>(three[40]), 3);
    EXPECT_EQ(three.substr(44), std::string("\x80\x00\xff\x00", 4));
    // Mono 16-bit: block align 2, twice the rate as bytes per second.
    Make(2, {0x1234, -2, 5, 7}, 11025, MONO16);
    ASSERT_EQ(Call("SaveSample", {2, Path("m16.wav")}), 0);
    const std::string m16 = Read(Path("m16.wav"));
    ASSERT_EQ(m16.size(), 52u);
    EXPECT_EQ(m16.substr(28, 8), std::string("\x22\x56\x00\x00\x02\x00\x10\x00", 8));
    EXPECT_EQ(m16.substr(44, 2), "\x34\x12");

    Make(3, {-5, 5, 100, -100}, 22050, STEREO8);
    Make(4, {-30000, 30000, 1, -1}, 44100, STEREO16);
    for (int id = 1; id <= 4; id++) {
        SCOPED_TRACE(id);
        const std::string path = Path("round" + std::to_string(id) + ".wav");
        ASSERT_EQ(Call("SaveSample", {id, path}), 0);
        const std::string info =
            Shell("soxi -r '" + path + "'; soxi -c '" + path + "'; soxi -s '" + path + "'");
        SampleObject *sample = Sample(id);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(info, std::to_string(sample->pitch) + "\n" +
                            std::to_string(SampleFormatChannels(sample->code)) + "\n" +
                            std::to_string(SampleFrames(sample)) + "\n");
        ASSERT_EQ(Call("LoadSample", {10, path}), 0);
        std::vector<int32_t> back = Values(10);
        // WAVE 8-bit data is unsigned: it comes back as the same signed values.
        EXPECT_EQ(back, Values(id));
        EXPECT_EQ(Values16(10), SoxPcm(path));
    }
}

// A save that does not fit keeps the old file: a sample larger than the file layer's 64 KiB
// buffer fails at a write, a small one when the buffer is emptied before the commit; both are
// short writes.
TEST_F(SampleCommandsTest, FailedSaveKeepsTheOldFile)
{
    Write("old.wav", "old contents");
    Make(1, std::vector<int>(40000, 9), 8000, MONO16);
    Make(2, std::vector<int>(100, 9), 8000, MONO16);
    for (int id : {1, 2}) {
        SCOPED_TRACE(id);
        {
            dostest::FileSizeLimit limit(64);
            ASSERT_TRUE(limit.active());
            EXPECT_EQ(Call("SaveSample", {id, Path("old.wav")}), ERR_WRITE);
        }
        EXPECT_EQ(Read(Path("old.wav")), "old contents");
        EXPECT_EQ(Shell("ls -A '" + dir + "'"), "old.wav\n");
    }
    EXPECT_EQ(Call("SaveSample", {1, Path("old.wav"), 77}), ERR_UNKNOWNSMPOUT);
}

// Sound switched off, or a device that does not open, opens the output that plays to
// nowhere: the command goes on. An opening failure reaches the script only with the force flag,
// and then the command stops there.
TEST_F(SampleCommandsTest, AudioGate)
{
    struct Case {
        int noSound, force, failsToOpen;
        int passes;
        ErrorCode result;
        int silent;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 1}, {0, 0, 1, 1, 0, 1}, {0, 1, 1, 0, 1267, 0}, {1, 1, 1, 1, 0, 1},
    };
    const SoundLibraryState saved = SoundState;
    for (const Case &c : cases) {
        SoundCleanup(state);
        SoundState = SoundLibraryState{c.noSound, c.force, 0};
        ErrorCode result = -1;
        const AudioOpener open = c.failsToOpen ? [](VmState *) -> ErrorCode { return 1267; }
                                               : [](VmState *) -> ErrorCode { return 0; };
        EXPECT_EQ(PassAudioGate(state, 1, open, &result), c.passes);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(SoundState.opened, c.passes);
        EXPECT_EQ(AudioOutputIsSilent(), c.silent);
    }
    SoundCleanup(state);
    SoundState = SoundLibraryState{1, 0, 0};
    const std::string wave = Path("tone.wav");
    Shell("sox -n -r 8000 -b 8 -c 1 '" + wave + "' synth 0.1 sine 440");
    EXPECT_EQ(Call("LoadSample", {1, wave}), 0);
    ASSERT_NE(Sample(1), nullptr);
    EXPECT_EQ(SampleFrames(Sample(1)), 800);
    // As with a device, a file that is not there is an error.
    EXPECT_NE(Call("LoadSample", {2, Path("missing.wav")}), 0);
    SoundState = saved;
}

TEST(AsyncEventList, KeepsOrderAndTimes)
{
    FreeAsyncEventList();
    int dummy = 0;
    PushAsyncEvent(5, ObjectId{3, nullptr}, 100, 3, 40, 0);
    PushAsyncEvent(6, ObjectId{0, &dummy}, 100, 3, 40, 0);
    PushAsyncEvent(10, ObjectId{7, nullptr}, 0, 1, 0, 0);
    struct Expected {
        int kind;
        ObjectId id;
        int time, count;
    };
    const Expected expected[] = {
        {5, {3, nullptr}, 240, 3}, {6, {0, &dummy}, 200, 3}, {10, {7, nullptr}, 0, 1}};
    for (const Expected &e : expected) {
        int kind = 0, time = 0, count = 0;
        ObjectId id{};
        ASSERT_EQ(PopAsyncEvent(&kind, &id, &time, &count), 1);
        EXPECT_EQ(kind, e.kind);
        EXPECT_EQ(id.id, e.id.id);
        EXPECT_EQ(id.handle, e.id.handle);
        EXPECT_EQ(time, e.time);
        EXPECT_EQ(count, e.count);
    }
    int kind, time, count;
    ObjectId id;
    EXPECT_EQ(PopAsyncEvent(&kind, &id, &time, &count), 0);
    PushAsyncEvent(7, ObjectId{1, nullptr}, 0, 1, 0, 0);
    FreeAsyncEventList();
    EXPECT_EQ(PopAsyncEvent(&kind, &id, &time, &count), 0);

    SetSoundEventFlag("onsampleend", 1);
    SetSoundEventFlag("OnSampleEnd", 0);
    EXPECT_EQ(GetSoundEventFlag("onsampleend"), 1);
    EXPECT_EQ(GetSoundEventFlag("other"), 0);
    SetSoundEventFlag("onsampleend", 0);
}

} // namespace

namespace
{

// Opening the library notes its constants; they are copied on the first look-up, so a start
// builds no constants table for applets that never read one.
TEST_F(SampleCommandsTest, OpeningNotesTheConstantsForTheFirstLookUp)
{
    lua_pushstring(state, "constants");
    lua_gettable(state, VM_REGISTRYINDEX);
    EXPECT_EQ(lua_type(state, -1), VM_TNIL);
    lua_settop(state, 0);
    const char *text = nullptr;
    double number = 0;
    ASSERT_EQ(LookupConstant(state, "stereo16", &text, &number), 1);
    EXPECT_EQ(number, STEREO16);
}

} // namespace
