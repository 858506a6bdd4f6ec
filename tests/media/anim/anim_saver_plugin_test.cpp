// Anim saver plug-ins behind the anim writers: the stream's flags, the frame records of ARGB
// and palette formats with alpha and transparent pens, refused frames (whose file never takes
// the old one's place), and the formats and alpha requests that no saver takes.
#include "plugins/plugin_fixture.h"

#include "common/error_codes.h"
#include "gfx/bitmap/bitmap.h"
#include "media/anim/anim_save.h"

#include <fstream>
#include <iterator>

namespace
{

class AnimSaverPluginTest : public plugintest::PluginTest
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        Place("animsaver.vxp", "Plugins");
        ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
        // Red, green, blue, white in a row of four, over two rows.
        const uint32_t pixels[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                    0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
        bitmap = NewBitMap(4, 2, 0, nullptr);
        ASSERT_NE(bitmap, nullptr);
        WriteARGBToBitMap(pixels, 0, 0, 16, bitmap, 0, 0, 4, 2);
        uint32_t half[8];
        for (int i = 0; i < 8; i++)
            half[i] = 0x80000000u;
        alpha = NewAlphaChannelFromARGB(half, 4, 2, 4);
    }
    void TearDown() override
    {
        DisposeBitMap(bitmap);
        DisposeAlphaChannel(alpha);
        PluginTest::TearDown();
    }
    std::string Log() const
    {
        std::ifstream in((temp / "out.anim").string());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string Out() const { return (temp / "out.anim").string(); }

    BitMap *bitmap = nullptr, *alpha = nullptr;
};

TEST_F(AnimSaverPluginTest, ArgbFramesCarryTheirAlphaWhenTheStreamWantsIt)
{
    AnimWriter writer;
    ASSERT_EQ(OpenAnimWriter(9201, Out().c_str(), 4, 2, 77, 12, 1, &writer), 0);
    EXPECT_EQ(writer.quantize, 0);
    AnimSaveOptions o;
    o.useAlpha = 1;
    EXPECT_EQ(WriteAnimWriterFrame(&writer, bitmap, nullptr, alpha, 40, o), 0);
    EXPECT_EQ(WriteAnimWriterFrame(&writer, bitmap, nullptr, nullptr, 50, o), 0);
    EXPECT_EQ(CloseAnimStreamWriter(&writer), 0);
    const std::string written = "BEGIN 4 2 flags 4 quality 77 fps 12\n"
                                "FRAME bpr 16 colours 0 pen 0 delay 40 flags 1 format 9201 pixels 80ff0000 "
                                "8000ff00 800000ff 80ffffff\n"
                                "FRAME bpr 16 colours 0 pen 0 delay 50 flags 0 format 9201 pixels ffff0000 "
                                "ff00ff00 ff0000ff ffffffff\n"
                                "END\n";
    EXPECT_EQ(Log(), written);
    // A refused frame leaves the stream usable, but its file never replaces the old one.
    ASSERT_EQ(OpenAnimWriter(9201, Out().c_str(), 4, 2, 77, 12, 1, &writer), 0);
    EXPECT_EQ(WriteAnimWriterFrame(&writer, bitmap, nullptr, alpha, 666, o), ERR_SAVEANIM);
    EXPECT_EQ(WriteAnimWriterFrame(&writer, bitmap, nullptr, alpha, 40, o), 0);
    EXPECT_EQ(CloseAnimStreamWriter(&writer), ERR_SAVEANIM);
    EXPECT_EQ(Log(), written);
}

// The pen is the palette entry that the key colour's pixels were given.
TEST_F(AnimSaverPluginTest, PaletteFramesCarryIndicesAndTheKeyColoursPen)
{
    AnimWriter writer;
    ASSERT_EQ(OpenAnimWriter(9202, Out().c_str(), 4, 2, 90, 25, 0, &writer), 0);
    EXPECT_EQ(writer.quantize, 1);
    AnimSaveOptions o;
    ASSERT_EQ(WriteAnimWriterFrame(&writer, bitmap, nullptr, nullptr, 20, o), 0);
    o.transparency = 0x00FF00;
    ASSERT_EQ(WriteAnimWriterFrame(&writer, bitmap, nullptr, nullptr, 30, o), 0);
    ASSERT_EQ(CloseAnimStreamWriter(&writer), 0);
    const std::string log = Log();
    ASSERT_EQ(log.rfind("BEGIN 4 2 flags 1 quality 90 fps 25\n", 0), 0u) << log;
    // Four colours, each pixel an index of its own colour.
    unsigned p[4] = {}, palette[2] = {};
    int pen = -1, flags = -1, colours = 0;
    const size_t second = log.find("FRAME", log.find("FRAME") + 1);
    ASSERT_NE(second, std::string::npos) << log;
    ASSERT_EQ(
        std::sscanf(log.c_str() + second,
                    "FRAME bpr 4 colours %d pen %d delay 30 flags %d format 9202 pixels %u %u %u %u palette "
                    "%x %x",
                    &colours, &pen, &flags, &p[0], &p[1], &p[2], &p[3], &palette[0], &palette[1]),
        9)
        << log;
    EXPECT_EQ(colours, 4);
    EXPECT_EQ(flags, 2);
    EXPECT_EQ(unsigned(pen), p[1]) << log;
    EXPECT_NE(log.find("FRAME bpr 4 colours 4 pen 0 delay 20 flags 0 format 9202"), std::string::npos) << log;
}

TEST_F(AnimSaverPluginTest, FormatsAndAlphaThatNoSaverTakesAreRefused)
{
    struct Case {
        const char *what;
        int format, useAlpha;
        ErrorCode code;
    };
    const Case cases[] = {
        {"an unknown format", 9300, 0, ERR_UNKNOWNANMOUT},
        {"alpha in a palette format", 9202, 1, ERR_SAVERALPHA},
    };
    for (const Case &c : cases) {
        AnimWriter writer;
        EXPECT_EQ(OpenAnimWriter(c.format, Out().c_str(), 4, 2, 90, 25, c.useAlpha, &writer), c.code)
            << c.what;
        EXPECT_EQ(Log(), "") << c.what;
    }
}

} // namespace
