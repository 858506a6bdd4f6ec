// The sample slots as a plug-in calls them through the raw table: read-only locks that show
// the sample's own PCM, writable locks whose copy goes back at the unlock, and a locked
// sample that the script starts playing before the plug-in unlocks it.
#include "runtimesvc_fixture.h"
#include "runtimesvc_values.h"

#include "media/audio/audio_engine.h"
#include "media/media.h"
#include "media/sound/samples.h"
#include "media/sound/sound_commands.h"

#include <cstring>

namespace plugintest
{
namespace
{

class RuntimeSoundTest : public RuntimeServicesTest
{
  protected:
    void SetUp() override
    {
        RuntimeServicesTest::SetUp();
        ASSERT_EQ(InitSoundLibrary(L), 0);
    }
    void TearDown() override
    {
        SoundCleanup(L);
        RuntimeServicesTest::TearDown();
    }

    // A global command of the sound library with numbers after an optional table of values.
    ErrorCode Command(const char *name, const std::vector<double> &before,
                      const std::vector<int> *values = nullptr, const std::vector<double> &after = {})
    {
        lua_settop(L, 0);
        VmPushCClosure(L, RaiseCode, 0);
        lua_pushstring(L, name);
        lua_gettable(L, VM_GLOBALSINDEX);
        for (double n : before)
            lua_pushnumber(L, n);
        if (values) {
            lua_newtable(L);
            for (size_t i = 0; i < values->size(); i++) {
                lua_pushnumber(L, (*values)[i]);
                VmRawSetIndex(L, -2, int(i));
            }
        }
        for (double n : after)
            lua_pushnumber(L, n);
        const int count = int(before.size() + after.size()) + (values ? 1 : 0);
        return lua_pcall(L, count + 1, VM_MULTRET, 0);
    }

    SampleObject *Sample(int id)
    {
        SampleObject *sample = nullptr;
        EXPECT_EQ(FindSample(ObjectId{id, nullptr}, &sample), 0);
        return sample;
    }

    // LockSample(id, read-only): the lock and the seven words of the record.
    std::vector<double> Lock(int id, int readOnly)
    {
        EXPECT_EQ(Call("locksample", {double(id), double(readOnly)}), 0);
        std::vector<double> words;
        for (int i = 1; i <= 8; i++)
            words.push_back(Number(i));
        return words;
    }
};

TEST_F(RuntimeSoundTest, LocksShowTheSamplesPcmAndWritableOnesWriteTheirCopyBack)
{
    // Script format constants and what the record says of them.
    const struct Case {
        const char *name;
        int format;
        int channels, bits, bytesPerFrame;
    } cases[] = {
        {"mono 8", 0, 1, 8, 1},
        {"mono 16", 1, 1, 16, 2},
        {"stereo 8", 2, 2, 8, 2},
        {"stereo 16", 3, 2, 16, 4},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int frames = 50, scale = c.bits == 8 ? 1 : 256;
        std::vector<int> values;
        for (int i = 0; i < frames * c.channels; i++)
            values.push_back((i % 200 - 100) * scale);
        ASSERT_EQ(Command("createsample", {double(id)}, &values, {22050, double(c.format)}), 0);
        SampleObject *sample = Sample(id);
        ASSERT_NE(sample, nullptr);

        const std::vector<double> shown = Lock(id, 1);
        ASSERT_NE(shown[0], 0);
        EXPECT_EQ(shown[1], Address(sample->buffer->data));
        EXPECT_EQ(shown[2], frames * c.bytesPerFrame);
        EXPECT_EQ(shown[3], frames);
        EXPECT_EQ(shown[4], c.channels);
        EXPECT_EQ(shown[5], c.bits);
        EXPECT_EQ(shown[6], 22050);
        EXPECT_EQ(shown[7], 0x2) << "signed, in the machine's order";
        ASSERT_EQ(Call("unlocksample", {shown[0]}), 0);

        // A writable lock: the copy is not the sample's data; what is written there arrives
        // at the unlock, not before.
        const std::vector<double> copy = Lock(id, 0);
        ASSERT_NE(copy[0], 0);
        EXPECT_NE(copy[1], Address(sample->buffer->data));
        auto *data = Pointer<uint8_t>(copy[1]);
        ASSERT_EQ(std::memcmp(data, sample->buffer->data, size_t(copy[2])), 0);
        for (int64_t i = 0; i < int64_t(copy[2]); i++)
            data[i] = uint8_t(~data[i]);
        EXPECT_NE(std::memcmp(data, sample->buffer->data, size_t(copy[2])), 0);
        std::vector<uint8_t> written(data, data + int64_t(copy[2]));
        ASSERT_EQ(Call("unlocksample", {copy[0]}), 0);
        sample = Sample(id);
        ASSERT_EQ(std::vector<uint8_t>(sample->buffer->data, sample->buffer->data + written.size()), written);
        EXPECT_EQ(sample->buffer->frames, frames);
        id++;
    }
    // An id that names no sample.
    EXPECT_EQ(Lock(99, 1)[0], 0);
}

TEST_F(RuntimeSoundTest, ASampleThatStartsPlayingWhileLockedStopsBeforeItsDataIsReplaced)
{
    std::vector<int> values;
    for (int i = 0; i < 4000; i++)
        values.push_back((i % 100) * 300);
    ASSERT_EQ(Command("createsample", {1}, &values, {8000, 1}), 0);

    const std::vector<double> lock = Lock(1, 0);
    ASSERT_NE(lock[0], 0);
    auto *data = Pointer<int16_t>(lock[1]);
    for (int i = 0; i < 4000; i++)
        data[i] = int16_t(-i);
    // Looping, so it plays on until stopped.
    ASSERT_EQ(Command("playsample", {1, 0}), 0);
    const SampleBuffer *playing = Sample(1)->buffer;
    ASSERT_EQ(AudioIsBufferPlaying(playing), 1);
    // A second lock of the playing sample is refused.
    EXPECT_EQ(Lock(1, 1)[0], 0);

    ASSERT_EQ(Call("unlocksample", {lock[0]}), 0);
    EXPECT_EQ(AudioIsBufferPlaying(playing), 0);
    const SampleObject *sample = Sample(1);
    for (int i = 0; i < 4000; i++)
        ASSERT_EQ(reinterpret_cast<const int16_t *>(sample->buffer->data)[i], -i) << i;
}

} // namespace
} // namespace plugintest
