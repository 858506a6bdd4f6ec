// Players run one after another in one process, each started with every library open and
// ended by the player's own shutdown: nothing the first one set or selected reaches the
// second.
#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/event/events.h"
#include "gfx/graphics/frame_rate.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "kernel/errors/errors.h"
#include "kernel/events/event_queue.h"
#include "kernel/process/player_records.h"
#include "libs/library_registry.h"
#include "media/audio/adapter_channels.h"
#include "media/audio/audio_engine.h"
#include "objects/bgpic/bgpic.h"
#include "objects/output/output_selection.h"
#include "platform/app.h"
#include "platform/startup_hooks.h"
#include "player/options.h"
#include "player/player.h"
#include "player/startup.h"
#include "plugins/plugins.h"
#include "support/running_player.h"
#include "support/xvfb_children.h"
#include "text/text.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include "../plugins/fixtures/audioadapter_log.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using playertest::RunningPlayer;

// The drawing settings, the frame limit, the selection mode and the legacy event flags that
// a script sets are gone when the next player starts.
TEST(PlayerRestart, SettingsOfTheFirstPlayerDoNotReachTheSecond)
{
    {
        RunningPlayer first;
        ASSERT_TRUE(first.Opened());
        first.OpenDisplay();
        ASSERT_EQ(first.Call("CreateBrush", {1, 16, 16}), 0);
        ASSERT_EQ(first.Call("SetMaskMode", {MASKINVISIBLE}), 0);
        ASSERT_EQ(first.Call("SetAlphaIntensity", {128}), 0);
        ASSERT_EQ(first.Call("SetFPSLimit", {5}), 0);
        ASSERT_EQ(first.Call("EnableEvent", {ONBUTTONCLICKALL, 0}), 0);
        ASSERT_EQ(first.Call("EnableEvent", {ONKEYDOWNALL, 0}), 0);
        ASSERT_EQ(first.Call("SelectBrush", {1, SELMODE_COMBO}), 0);
        ASSERT_EQ(OutputSelectMode, SELMODE_COMBO);
        ASSERT_EQ(CurrentBlitDrawState.maskMode, MASKINVISIBLE);
        ASSERT_EQ(CurrentBlitDrawState.alphaIntensity, 128);
        ASSERT_EQ(GetFpsLimit(), 5);
    }
    RunningPlayer second;
    ASSERT_TRUE(second.Opened());
    second.OpenDisplay();
    EXPECT_EQ(CurrentBlitDrawState.maskMode, MASKVISIBLE);
    EXPECT_EQ(CurrentBlitDrawState.alphaIntensity, -1);
    EXPECT_EQ(GetFpsLimit(), kDefaultFpsLimit);
    EXPECT_EQ(OutputSelectMode, SELMODE_NORMAL);
    EXPECT_EQ(Events.allClicks, 0);
    EXPECT_EQ(Events.allKeys, 0);
}

// The audio adapter that the first player's plug-in installed goes with that plug-in: the
// second player opens its sound on its own output.
TEST(PlayerRestart, TheAudioAdapterGoesWithItsPlugin)
{
    {
        RunningPlayer first;
        ASSERT_TRUE(first.Opened());
        const auto path = std::filesystem::path(VX_BINARY_DIR) / "plugin-fixtures" / "audioadapter.vxp";
        PluginListEntry *entry = nullptr;
        ASSERT_EQ(AddPluginFromFile(path.c_str(), 0, &entry), 0);
        ASSERT_NE(entry, nullptr);
        auto install =
            reinterpret_cast<TestAudioInstallFunction>(dlsym(entry->handle->library, "TestInstall"));
        ASSERT_NE(install, nullptr);
        SetRequiringPlugins(1);
        const vxTagItem tags[] = {{2, 4}, {0, 0}};
        const int installed = install(0, tags);
        SetRequiringPlugins(0);
        ASSERT_EQ(installed, 0);
        ASSERT_EQ(first.Call("HaveFreeChannel", {}), 0);
        EXPECT_EQ(AdapterEngaged(), 1);
        EXPECT_EQ(GetAudioChannelCount(), 4);
    }
    RunningPlayer second;
    ASSERT_TRUE(second.Opened());
    ASSERT_EQ(second.Call("HaveFreeChannel", {}), 0);
    EXPECT_EQ(AdapterEngaged(), 0);
    EXPECT_EQ(GetAudioChannelCount(), 8);
}

bool InRestartChild()
{
    const char *child = std::getenv("VX_RESTART_CHILD");
    return child && *child;
}

// Without a quarantine the heap hands the second player's display the first one's address:
// the picture the first selected must then not be found as the second's output.
TEST(PlayerRestartChild, ASelectedPictureDoesNotOutliveItsPlayer)
{
    if (!InRestartChild()) GTEST_SKIP() << "run by PlayerRestart.ASelectedPictureDoesNotOutliveItsPlayer";
    bool reused = false;
    for (int attempt = 0; attempt < 20 && !reused; attempt++) {
        uintptr_t firstDisplay = 0;
        {
            RunningPlayer first;
            ASSERT_TRUE(first.Opened());
            first.OpenDisplay();
            ASSERT_EQ(first.Call("CreateBGPic", {2, 32, 24}), 0);
            ASSERT_EQ(first.Call("EnableLayers", {}), 0);
            ASSERT_EQ(first.Call("SelectBGPic", {2}), 0);
            firstDisplay = reinterpret_cast<uintptr_t>(CurrentDisplay);
        }
        RunningPlayer second;
        ASSERT_TRUE(second.Opened());
        second.OpenDisplay();
        if (reinterpret_cast<uintptr_t>(CurrentDisplay) != firstDisplay) continue;
        reused = true;
        EXPECT_EQ(CurrentBGPic(), CurrentDisplay->bgpic);
        // Making a picture of that number asks whether it is the one drawn into.
        EXPECT_EQ(second.Call("CreateBGPic", {2, 8, 8}), 0);
    }
    EXPECT_TRUE(reused) << "no second display took the first one's address";
}

TEST(PlayerRestart, ASelectedPictureDoesNotOutliveItsPlayer)
{
    if (InRestartChild()) GTEST_SKIP() << "inside the child";
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = 0;
    std::string output;
    const int status =
        vxtest::Shell(std::string("VX_RESTART_CHILD=1 ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=0 "
                                  "timeout 120 '") +
                          self + "' --gtest_filter='PlayerRestartChild.*'",
                      &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace
