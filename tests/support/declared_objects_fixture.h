// A player with the display library open that loads an applet and makes the objects it
// declares, as start-up does; everything made is freed again after each test.
#pragma once

#include "support/player_test_support.h"

#include "display/display.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "kernel/applet/applet.h"
#include "kernel/errors/errors.h"
#include "objects/bgpic/bgpic.h"
#include "player/options.h"
#include "player/player.h"
#include "player/startup_objects.h"
#include "support/run_state.h"
#include "vm/vm.h"

#include <cstring>
#include <string>

namespace playertest
{

// Sets up a player inside the test process, writes a built applet to a temporary file, loads it
// and creates its declared objects. SetUp ties the VM, the applet and the command line together
// through the global Player and the VM's registry; Run then works on these records. TearDown frees
// displays, pictures and applet while the VM they are freed with is still open.
class DeclaredObjectsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Player = PlayerProcessState{};
        ResetPlayerSettings();
        PlayerConfig.noChdir = 1;
        InstallKernelVmServices();
        state_ = VmOpen();
        applet_.versionMajor = 8;
        cmdline_.quiet = 1;
        Player.mainVm = state_;
        Player.currentApplet = &applet_;
        // The registry keeps the addresses of members, so the fixture has to outlive the VM;
        // TearDown closes it before they are destroyed.
        VmRegistrySetPointer(state_, "applet", &applet_);
        VmRegistrySetPointer(state_, "clargs", &cmdline_);
        ASSERT_EQ(InitDisplayLibrary(state_), 0);
    }
    void TearDown() override
    {
        CurrentDisplay = nullptr;
        // The loop takes the first display anew each time and ends once freeing has emptied the
        // list.
        while (FirstDisplay)
            FreeDisplayImpl(state_, ObjectId{FirstDisplay->header.id, FirstDisplay->header.handle}, 1);
        FreeDisplayLibrary(state_);
        while (BGPicRecord *picture = FirstBGPic())
            FreeBGPicIfUnused(state_, ObjectId{picture->header.id, picture->header.handle}, 0);
        FreeAppletContents(&applet_);
        VmClose(state_);
        VmSetHost(nullptr);
        Player = PlayerProcessState{};
        ResetPlayerSettings();
    }

    // Loads the applet the builder makes and creates its declared objects.
    ErrorCode Run(const vxpack::AppletBuilder &builder)
    {
        std::string path = dir_.File("declared.vxa");
        WriteBytes(path, builder.Build());
        // At most size - 1 characters are copied, so the last byte of the zeroed record stays the
        // terminator.
        std::strncpy(cmdline_.appletPath, path.c_str(), sizeof cmdline_.appletPath - 1);
        ErrorCode error = LoadApplet(state_, &cmdline_, &applet_);
        // Objects are created only from an applet that loaded; otherwise the load error is
        // returned.
        if (!error) error = CreateDeclaredObjects(state_, &cmdline_, &applet_);
        lua_settop(state_, 0);
        return error;
    }

    RunStateGuard runState_;
    TempDir dir_;
    VmState *state_ = nullptr;
    CmdLineRecord cmdline_{};
    AppletRecord applet_{};
};

} // namespace playertest
