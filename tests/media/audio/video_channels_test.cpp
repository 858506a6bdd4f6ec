// A video's sound channel on the mixer, without a device: the test feeds numbered PCM frames
// through the channel's ring and runs the mixer core itself at the video's rate, so every
// output frame is one source frame. Each fed frame must sound once and in order, a feeder
// that falls behind must cost silence (never a replay), and a stopped or freed channel must
// fall silent and be free for others.
#include "media/sound/sound_fixture.h"

#include "media/audio/audio_engine.h"
#include "media/audio/audio_mixer.h"
#include "media/audio/video_channels.h"
#include "media/sound/audio_gate.h"

#include <cmath>

namespace
{

using namespace soundtest;

constexpr int kRate = 1000;

int FakeOpen(AudioRenderFn, int *rate)
{
    *rate = kRate;
    return 0;
}
void Nothing() {}
const AudioOutputOps FakeOutput = {FakeOpen, Nothing, Nothing, Nothing, Nothing, Nothing};

// Frames numbered 1, 2, 3, ... (mono), as many as the test allows; silence beyond.
struct NumberedSource {
    int next = 1;
    int allowed = 0; // frames the source may still give
    static int Read(void *source, uint8_t *destination, int bytes)
    {
        auto *self = static_cast<NumberedSource *>(source);
        auto *out = reinterpret_cast<int16_t *>(destination);
        for (int i = 0; i < bytes / 2; i++)
            out[i] = self->allowed > 0 ? static_cast<int16_t>(self->allowed--, self->next++) : int16_t{0};
        return 0;
    }
};

class VideoChannelsTest : public SoundTest
{
  protected:
    void SetUp() override
    {
        SetAudioOutput(&FakeOutput);
        SoundTest::SetUp();
        ASSERT_EQ(InitAudio(state), 0);
        sound.vm = state;
        sound.owner = ObjectId{7, nullptr};
        sound.channel = -1;
        sound.channels = 1;
        sound.rate = kRate;
        sound.volume = 64;
        sound.read = NumberedSource::Read;
        sound.source = &source;
        ASSERT_EQ(AllocVideoSoundChannel(&sound), 0);
        queue = NewVideoSoundQueue(&sound);
        ASSERT_NE(queue, nullptr);
    }
    void TearDown() override
    {
        FreeVideoSoundQueue(queue);
        SoundTest::TearDown();
        SetAudioOutput(nullptr);
    }
    // Feeding steps: the first starts the channel with one chunk, each further one adds a
    // chunk while the ring has room for it.
    void Feed(int steps)
    {
        for (int i = 0; i < steps; i++)
            ASSERT_EQ(FeedVideoSound(queue, 0), 0);
    }
    // Renders frames and reads back the numbers that sounded (0 for silence).
    std::vector<int> Play(int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        for (int at = 0; at < frames; at += 256)
            Render(out.data() + 2 * at, std::min(256, frames - at));
        std::vector<int> numbers;
        for (int i = 0; i < frames; i++)
            numbers.push_back(static_cast<int>(std::lround(out[2 * static_cast<size_t>(i)] * 32768.0f)));
        return numbers;
    }
    static std::vector<int> Run(int from, int count)
    {
        std::vector<int> v;
        for (int i = 0; i < count; i++)
            v.push_back(from + i);
        return v;
    }
    NumberedSource source;
    VideoSound sound{};
    VideoSoundQueue *queue = nullptr;
};

TEST_F(VideoChannelsTest, EveryFedFrameSoundsOnceInOrderAndALateFeederCostsOnlySilence)
{
    const int chunk = sound.framesPerChunk;
    ASSERT_EQ(chunk, 64); // a 25th of a second, at least 64 frames
    source.allowed = 8 * chunk;
    Feed(2);
    // The mixer holds each source frame for one output frame: the first output is the silence
    // before the first frame.
    std::vector<int> heard = Play(4 * chunk + 1);
    std::vector<int> expected = {0};
    for (int v : Run(1, 2 * chunk))
        expected.push_back(v);
    expected.resize(4 * chunk + 1, 0);
    EXPECT_EQ(heard, expected);
    EXPECT_GE(VideoSoundUnderrunFrames(queue), chunk);

    // The feeder catches up: what plays next is new sound, not a replay of the old.
    Feed(1);
    heard = Play(chunk + 1);
    expected = {0};
    for (int v : Run(2 * chunk + 1, chunk))
        expected.push_back(v);
    EXPECT_EQ(heard, expected);
}

TEST_F(VideoChannelsTest, AStoppedChannelFallsSilentAndTheFreedOneGoesBackToTheEngine)
{
    source.allowed = 4 * sound.framesPerChunk;
    Feed(8);
    EXPECT_NE(Play(10), std::vector<int>(10, 0));
    int type = 0;
    ObjectId owner{};
    ASSERT_EQ(GetChannelOwner(sound.channel, &type, &owner, 0), 0);
    EXPECT_EQ(type, CHANNELOWNER_VIDEO);
    EXPECT_EQ(owner.id, 7);

    StopVideoSoundChannel(queue);
    EXPECT_EQ(Play(10), std::vector<int>(10, 0));
    EXPECT_EQ(FeedVideoSound(queue, 1), -1);

    FreeVideoSoundQueue(queue);
    queue = nullptr;
    ASSERT_EQ(GetChannelOwner(sound.channel, &type, &owner, 0), 0);
    EXPECT_EQ(type, CHANNELOWNER_NONE);
}

TEST_F(VideoChannelsTest, VolumeScalesTheChannel)
{
    source.allowed = sound.framesPerChunk;
    Feed(1);
    SetVideoSoundVolume(&sound, 8, -1);
    std::vector<float> out(64);
    Render(out.data(), 32);
    // Frame 10 sounds at output frame 10, scaled by the volume's gain.
    EXPECT_NEAR(out[20] * 32768.0f, 10 * std::cbrt(8.0 / 64.0), 0.01);
}

} // namespace
