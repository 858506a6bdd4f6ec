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

// A number, a string or a table of numbers, as a script passes it.
struct Value {
    double number = 0;
    const char *text = nullptr;
    std::vector<std::pair<const char *, double>> fields;
    bool table = false;
    Value(double n) : number(n) {}
    Value(int n) : number(n) {}
    Value(const char *s) : text(s) {}
    Value(std::vector<std::pair<const char *, double>> f) : fields(std::move(f)), table(true) {}
};

// One player: the start-up's attribute handlers and libraries on a fresh VM, the player's
// shutdown at the end.
class RunningPlayer
{
  public:
    RunningPlayer()
    {
        ::Player = PlayerProcessState{};
        ResetPlayerSettings();
        PlayerConfig.noChdir = 1;
        Utf8Mode = 1;
        if (InitEventQueue() != 0 || OsCheckSystem() != 0 || OsInitApplication() != 0) return;
        InstallKernelVmServices();
        if (AddBuiltinAttrHandlers() != 0) return;
        vm_ = VmOpen();
        if (!vm_) return;
        ::Player.mainVm = vm_;
        auto *applet = static_cast<AppletRecord *>(MemAlloc(sizeof(AppletRecord), 1));
        auto *cmdline = static_cast<CmdLineRecord *>(MemAlloc(sizeof(CmdLineRecord), 1));
        cmdline->quiet = 1;
        ::Player.currentApplet = applet;
        VmRegistrySetPointer(vm_, "applet", applet);
        VmRegistrySetPointer(vm_, "clargs", cmdline);
        lua_pushvalue(vm_, VM_GLOBALSINDEX);
        opened_ = OpenLibraries(vm_) == 0 && InitFontEngine() == 0;
        lua_settop(vm_, 0);
    }
    ~RunningPlayer()
    {
        if (!vm_) return;
        ShutdownPlayer(0, vm_, GetCmdLineRecord(vm_), GetAppletRecord(vm_));
        VmDefaultAbortFlag = 0;
        ::Player = PlayerProcessState{};
    }
    bool Opened() const { return opened_; }

    // The global command called as a script line calls it: its error code, or 0.
    ErrorCode Call(const char *name, const std::vector<Value> &args)
    {
        lua_settop(vm_, 0);
        std::string global(name);
        for (char &c : global)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        lua_pushstring(vm_, global.c_str());
        lua_gettable(vm_, VM_GLOBALSINDEX);
        for (const Value &arg : args) {
            if (arg.table) {
                lua_newtable(vm_);
                for (const auto &[key, value] : arg.fields) {
                    lua_pushstring(vm_, key);
                    lua_pushnumber(vm_, value);
                    lua_settable(vm_, -3);
                }
            } else if (arg.text) {
                lua_pushstring(vm_, arg.text);
            } else {
                lua_pushnumber(vm_, arg.number);
            }
        }
        const ErrorCode code = lua_pcall(vm_, int(args.size()), 0, 0);
        lua_settop(vm_, 0);
        return code;
    }

    // A small display, opened and current.
    void OpenDisplay()
    {
        ASSERT_EQ(Call("CreateDisplay", {1, Value({{"width", 64}, {"height", 48}})}), 0);
        ASSERT_EQ(Call("OpenDisplay", {1}), 0);
        ASSERT_NE(CurrentDisplay, nullptr);
    }

  private:
    VmState *vm_ = nullptr;
    bool opened_ = false;
};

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
