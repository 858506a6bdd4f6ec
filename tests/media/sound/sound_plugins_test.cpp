// Sound loader and sample saver plug-ins: streams in the plug-in's byte order read back as
// values, a claimed total that the stream never delivers, the load cap, and samples handed to
// a saver.
#include "plugins/plugin_fixture.h"

#include "common/error_codes.h"
#include "media/sound/sample_files.h"
#include "media/sound/samples.h"
#include "media/sound/sound_stream.h"
#include "plugins/plugins.h"

#include <fstream>
#include <iterator>

namespace
{

class SoundPluginTest : public plugintest::PluginTest
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        Place("soundplugin.vxp", "Plugins");
        ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
    }
    std::string File(const std::string &name, const std::string &text)
    {
        std::ofstream((temp / name).string()) << text;
        return (temp / name).string();
    }
};

TEST_F(SoundPluginTest, StreamsLoadInTheirOwnOrderAndSave)
{
    struct Case {
        const char *text;
        int64_t frames;
    };
    // "X" claims nearly 2^32 frames: the load takes what the stream delivers.
    const Case cases[] = {{"VXTESTSND 1000", 1000}, {"VXTESTSNDX 300", 300}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = File("ramp", c.text);
        SampleBuffer *buffer = nullptr;
        const PluginInfo *loader = nullptr;
        ASSERT_EQ(LoadSampleSource(path.c_str(), nullptr, "", &buffer, &loader), 0);
        ASSERT_NE(loader, nullptr);
        EXPECT_EQ(buffer->frames, c.frames);
        EXPECT_EQ(buffer->code, SAMPLE_STEREO16);
        EXPECT_EQ(buffer->rate, 11025);
        // Big-endian data keeps its order and is read through the flag.
        EXPECT_FALSE(buffer->format.flags & PCM_MACHINEORDER);
        EXPECT_EQ(SampleValue(buffer, 2 * 7), 21);
        EXPECT_EQ(SampleValue(buffer, 2 * 7 + 1), -7);

        const std::string saved = (temp / "saved.txt").string();
        ASSERT_EQ(SaveSampleFile(saved.c_str(), buffer, 22050, 9101), 0);
        std::ifstream in(saved);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, std::to_string(c.frames) + " 2 16 22050 2 " + std::to_string(c.frames * 4) + " 0");
        EXPECT_EQ(SaveSampleFile(saved.c_str(), buffer, 22050, 9102), ERR_UNKNOWNSMPOUT);
        FreeSampleBuffer(buffer);
    }
    // Other files go past the plug-in to the built-in readers and the platform.
    SampleBuffer *buffer = nullptr;
    EXPECT_EQ(LoadSampleSource(File("other", "not a sound").c_str(), nullptr, "", &buffer, nullptr),
              ERR_OPENSOUND2);
}

// A stream that delivers more than the cap is refused, whether its claim said so or not; one
// that ends at the cap loads.
TEST_F(SoundPluginTest, StreamsStopAtTheCap)
{
    struct Case {
        const char *text;
        int64_t cap;
        ErrorCode code;
    };
    // 300 stereo 16-bit frames are 1200 bytes; "X" claims nearly 2^32 frames.
    const Case cases[] = {{"VXTESTSNDX 300", 1200, 0},
                          {"VXTESTSNDX 300", 1199, ERR_MEM},
                          {"VXTESTSNDX 300", 3, ERR_MEM},
                          {"VXTESTSND 300", 1024, ERR_MEM}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.cap));
        SampleBuffer *buffer = nullptr;
        ASSERT_EQ(LoadSampleSource(File("ramp", c.text).c_str(), nullptr, "", &buffer, nullptr, c.cap),
                  c.code);
        if (c.code) continue;
        EXPECT_EQ(buffer->frames, 300);
        EXPECT_EQ(SampleValue(buffer, 2 * 299 + 1), -299);
        FreeSampleBuffer(buffer);
    }
}

// A stream that claims frames and delivers none is refused as one that claims none.
TEST_F(SoundPluginTest, StreamsThatDeliverNothingAreNoSamples)
{
    for (const char *text : {"VXTESTSND 0", "VXTESTSNDX 0"}) {
        SCOPED_TRACE(text);
        SampleBuffer *buffer = nullptr;
        EXPECT_EQ(LoadSampleSource(File("ramp", text).c_str(), nullptr, "", &buffer, nullptr),
                  ERR_STREAMASSAMPLE);
        EXPECT_EQ(buffer, nullptr);
    }
}

} // namespace
