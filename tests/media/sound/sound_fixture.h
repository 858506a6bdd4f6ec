// A VM with the dos and sound libraries opened, a private folder, sound files made by sox,
// ffmpeg and Python there, and the samples' values read back.
#pragma once

#include "io/dos/dos_fixture.h"

#include "media/media.h"
#include "media/sound/samples.h"
#include "media/sound/sound_commands.h"

#include <cstdint>
#include <string>
#include <vector>

namespace soundtest
{

using dostest::Shell;
using libtest::Arg;
using libtest::Fields;
using libtest::List;
using libtest::nil;

class SoundTest : public dostest::DosTest
{
  protected:
    void SetUp() override
    {
        DosTest::SetUp();
        ASSERT_EQ(InitSoundLibrary(state), 0);
    }
    void TearDown() override
    {
        SoundCleanup(state);
        DosTest::TearDown();
    }

    SampleObject *Sample(int id)
    {
        SampleObject *sample = nullptr;
        EXPECT_EQ(FindSample(ObjectId{id, nullptr}, &sample), 0);
        return sample;
    }
    // The sample's stored values, each as a 16-bit value (8-bit ones times 256).
    std::vector<int32_t> Values16(int id)
    {
        std::vector<int32_t> values;
        SampleObject *sample = Sample(id);
        if (!sample) return values;
        const int64_t count = SampleFrames(sample) * SampleFormatChannels(sample->code);
        const int scale = SampleFormatBits(sample->code) == 8 ? 256 : 1;
        for (int64_t i = 0; i < count; i++)
            values.push_back(SampleValue(sample->buffer, i) * scale);
        return values;
    }
    // Little-endian 16-bit values of a file.
    std::vector<int32_t> Raw16(const std::string &path)
    {
        const std::string bytes = Read(path);
        std::vector<int32_t> values;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            values.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                                  static_cast<uint8_t>(bytes[i + 1]) << 8));
        return values;
    }
    // The file decoded by sox or ffmpeg to signed 16-bit little-endian values.
    std::vector<int32_t> SoxPcm(const std::string &path)
    {
        Shell("sox '" + path + "' -t raw -e signed -b 16 -L '" + path + ".raw' 2>/dev/null");
        return Raw16(path + ".raw");
    }
    std::vector<int32_t> FfmpegPcm(const std::string &path)
    {
        Shell("ffmpeg -v error -y -i '" + path + "' -f s16le '" + path + ".s16' 2>/dev/null");
        return Raw16(path + ".s16");
    }
    // The error text of the code as the script would see it.
    static std::string Message(ErrorCode code)
    {
        char text[512];
        return GetErrorText(code, text, sizeof text);
    }
};

} // namespace soundtest
