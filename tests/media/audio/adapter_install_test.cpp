// Installing the audio adapter through the plug-in service table: the applet version, the
// capability, the start-up phase, a fixed adapter, the tags, the re-tag call and the channel
// count of 0 that uninstalls it.
#include "common/error_codes.h"
#include "kernel/applet/applet.h"
#include "media/audio/audio_adapter.h"
#include "media/audio/audio_engine.h"
#include "player/player.h"
#include "plugins/plugins.h"
#include "plugins/services.h"

#include <gtest/gtest.h>

namespace
{

using SetAdapterFn = int (*)(PluginInfo *, uint32_t, const vxTagItem *);

class AudioAdapterInstallTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        applet.versionKnown = 1;
        applet.versionMajor = 6;
        Player.currentApplet = &applet;
        RequiringPlugins = 1;
    }
    void TearDown() override
    {
        Player.currentApplet = nullptr;
        RequiringPlugins = 0;
        // Unloading forgets the adapters, as at the end of a run.
        UnloadAllPlugins();
    }
    static int Set(PluginInfo *info, uint32_t flags, const vxTagItem *tags)
    {
        return reinterpret_cast<SetAdapterFn>(PluginServices.sound->SetAudioAdapter)(info, flags, tags);
    }
    AppletRecord applet{};
};

TEST_F(AudioAdapterInstallTest, ChecksAndTags)
{
    PluginInfo adapter{};
    adapter.capabilities = PLUGINCAPS_AUDIOADAPTER;
    PluginInfo fixed = adapter;
    fixed.audioFlags = 1;
    PluginInfo plain = adapter;
    PluginInfo noCapability{};
    const vxTagItem none[] = {{0, 0}};
    struct Case {
        const char *what;
        int major;
        PluginInfo *candidate;
        int requiring;
        PluginInfo *installed;
        ErrorCode expected;
    } cases[] = {
        {"old applet", 5, &adapter, 1, nullptr, ERR_OLDAPPLET},
        {"no audio-adapter capability", 6, &noCapability, 1, nullptr, ERR_WRONGUSAGE},
        {"outside the start-up phase", 6, &adapter, 0, nullptr, ERR_SETADAPTER},
        {"over a fixed adapter", 6, &adapter, 1, &fixed, ERR_SETADAPTER},
        {"over a replaceable adapter", 6, &adapter, 1, &plain, 0},
        {"first adapter", 6, &adapter, 1, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        applet.versionMajor = c.major;
        RequiringPlugins = c.requiring;
        InstalledAudioAdapter = c.installed;
        EXPECT_EQ(Set(c.candidate, 0, none), c.expected);
        EXPECT_EQ(InstalledAudioAdapter, c.expected ? c.installed : &adapter);
    }
    // The defaults, then the tags.
    EXPECT_EQ(adapter.audioBufferSize, 2048);
    EXPECT_EQ(adapter.audioChannels, GetAudioChannelCount());
    const vxTagItem tags[] = {{1, 4096}, {2, 3}, {0, 0}};
    ASSERT_EQ(Set(&adapter, 1, tags), 0);
    EXPECT_EQ(adapter.audioBufferSize, 4096);
    EXPECT_EQ(adapter.audioChannels, 3);
    EXPECT_EQ(adapter.audioFlags, 1u);
    // Re-tagging the installed adapter takes the buffer size alone, even after start-up.
    RequiringPlugins = 0;
    const vxTagItem retag[] = {{1, 512}, {2, 9}, {0, 0}};
    ASSERT_EQ(Set(&adapter, 2, retag), 0);
    EXPECT_EQ(adapter.audioBufferSize, 512);
    EXPECT_EQ(adapter.audioChannels, 3);
    EXPECT_EQ(adapter.audioFlags, 1u);
    // No channels uninstalls it.
    RequiringPlugins = 1;
    InstalledAudioAdapter = nullptr;
    const vxTagItem zero[] = {{2, 0}, {0, 0}};
    EXPECT_EQ(Set(&adapter, 0, zero), ERR_SETADAPTER);
    EXPECT_EQ(InstalledAudioAdapter, nullptr);
    EXPECT_EQ(adapter.audioFlags, 0u);
}

} // namespace
