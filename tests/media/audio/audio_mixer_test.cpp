// The mixer's vector converters against its portable loop: for every sample format, byte
// order and step, over runs that start at odd phases and end where the windows stop fitting,
// both write the same bits and leave the same position and phase.
#include "gfx/kernels/kernel_dispatch.h"
#include "media/audio/audio_mixer.h"
#include "media/sound/pcm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{

struct Outcome {
    std::vector<float> out;
    int64_t position;
    uint32_t phase;
    int written;
};

Outcome Mix(MixRunFn run, const std::vector<uint8_t> &data, int64_t position, uint32_t phase, int64_t end,
            uint64_t step, int frames)
{
    Outcome o{std::vector<float>(2 * static_cast<size_t>(frames), 0.25f), position, phase, 0};
    o.written = run(o.out.data(), frames, data.data(), o.position, o.phase, end, step, 0.75f, 0.5f);
    return o;
}

// Which code runs: 0 portable, 1 AVX2 rows only, 2 the processor's widest.
void UseRows(int rows)
{
    ForcePortableKernels(rows == 0);
    LimitKernelsToAvx2(rows == 1);
}

class MixerRowsTest : public ::testing::Test
{
  protected:
    void TearDown() override { UseRows(2); }
};

TEST_F(MixerRowsTest, VectorRowsWriteThePortableBits)
{
    struct Format {
        int code;
        bool swapped;
    };
    const Format formats[] = {{SAMPLE_MONO8U, false},  {SAMPLE_STEREO8U, false}, {SAMPLE_MONO8, false},
                              {SAMPLE_STEREO8, false}, {SAMPLE_MONO16, false},   {SAMPLE_STEREO16, false},
                              {SAMPLE_MONO16, true},   {SAMPLE_STEREO16, true}};
    // Source rates on a 48 kHz device: below, at, between one and two, and above two frames
    // per output frame (the last takes the portable loop everywhere).
    const int rates[] = {8000, 22050, 44100, 48000, 50000, 96000, 100000};
    struct Run {
        int64_t position;
        uint32_t phase;
        int64_t endBack; // frames short of the data's end
        int frames;
    };
    const Run runs[] = {{0, 0, 0, 1024},
                        {3, 0x9e3779b9u, 0, 517},
                        {0, 0x80000000u, 1, 300},
                        {490, 0x12345678u, 0, 200},
                        {7, 0xffffffffu, 17, 1000}};
    std::mt19937 random(7);
    constexpr int64_t kFrames = 600;
    for (const Format &f : formats) {
        PcmFormat format = PcmFormatOfCode(f.code >= SAMPLE_MONO8 ? f.code : f.code + 2);
        if (f.swapped) format.flags &= ~PCM_MACHINEORDER;
        const int channels =
            (f.code == SAMPLE_STEREO8U || f.code == SAMPLE_STEREO8 || f.code == SAMPLE_STEREO16) ? 2 : 1;
        const int bytes = (f.code >= SAMPLE_MONO16 ? 2 : 1) * channels;
        // Exactly the frames, so that a read past them shows under the address sanitizer.
        std::vector<uint8_t> data(static_cast<size_t>(kFrames * bytes));
        for (uint8_t &b : data)
            b = static_cast<uint8_t>(random());
        for (int rate : rates)
            for (const Run &r : runs) {
                const uint64_t step = (static_cast<uint64_t>(rate) << 32) / 48000;
                const int64_t end = kFrames - r.endBack;
                SCOPED_TRACE(::testing::Message()
                             << "code " << f.code << (f.swapped ? " swapped" : "") << " rate " << rate
                             << " from " << r.position << " frames " << r.frames);
                UseRows(0);
                const MixRunFn portable = MixRunFor(f.code, format);
                ASSERT_NE(portable, nullptr);
                const Outcome expected = Mix(portable, data, r.position, r.phase, end, step, r.frames);
                EXPECT_GT(expected.written, 0);
                for (int rows : {1, 2}) {
                    UseRows(rows);
                    const Outcome got =
                        Mix(MixRunFor(f.code, format), data, r.position, r.phase, end, step, r.frames);
                    EXPECT_EQ(got.written, expected.written);
                    EXPECT_EQ(got.position, expected.position);
                    EXPECT_EQ(got.phase, expected.phase);
                    EXPECT_EQ(
                        0, std::memcmp(got.out.data(), expected.out.data(), got.out.size() * sizeof(float)))
                        << "rows " << rows;
                }
            }
    }
}

TEST_F(MixerRowsTest, ValuesAreScaledToUnitRangeWithGains)
{
    // Full-scale values of each width, at the device's rate, gains 0.75 and 0.5.
    struct Case {
        int code;
        std::vector<uint8_t> frame;
        float left, right;
    };
    const int16_t low = -32768, high = 32767;
    std::vector<uint8_t> stereo16(4);
    std::memcpy(stereo16.data(), &low, 2);
    std::memcpy(stereo16.data() + 2, &high, 2);
    const Case cases[] = {
        {SAMPLE_MONO8U, {0}, -0.75f, -0.5f},
        {SAMPLE_STEREO8U, {255, 128}, 0.75f * 127 / 128, 0.0f},
        {SAMPLE_STEREO8, {0x80, 0x7f}, -0.75f, 0.5f * 127 / 128},
        {SAMPLE_STEREO16, stereo16, -0.75f, 0.5f * 32767 / 32768},
    };
    for (int rows : {0, 2}) {
        UseRows(rows);
        for (const Case &c : cases) {
            // Forty equal frames, so that the vector rows run too.
            std::vector<uint8_t> data;
            for (int i = 0; i < 40; i++)
                data.insert(data.end(), c.frame.begin(), c.frame.end());
            const PcmFormat format = PcmFormatOfCode(c.code >= SAMPLE_MONO8 ? c.code : c.code + 2);
            const Outcome o = Mix(MixRunFor(c.code, format), data, 0, 0, 40, uint64_t{1} << 32, 40);
            ASSERT_EQ(o.written, 40);
            for (int i = 0; i < 40; i++) {
                EXPECT_FLOAT_EQ(o.out[static_cast<size_t>(2 * i)], 0.25f + c.left)
                    << "code " << c.code << " frame " << i;
                EXPECT_FLOAT_EQ(o.out[static_cast<size_t>(2 * i + 1)], 0.25f + c.right)
                    << "code " << c.code << " frame " << i;
            }
        }
    }
}

} // namespace
