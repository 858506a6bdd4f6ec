// Menus that an applet declares are made at start-up through CreateMenu.
#include "menus_fixture.h"

#include "kernel/applet/applet.h"
#include "kernel/startup/options.h"
#include "kernel/startup/player.h"
#include "kernel/startup/startup_objects.h"
#include "support/player_test_support.h"

#include <cstring>

namespace
{

using namespace menutest;

class DeclaredMenus : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Player = PlayerProcessState{};
        ResetPlayerSettings();
        PlayerConfig.noChdir = 1;
        InstallKernelVmServices();
        state_ = VmOpen();
        cmdline_.quiet = 1;
        Player.mainVm = state_;
        Player.currentApplet = &applet_;
        VmRegistrySetPointer(state_, "applet", &applet_);
        VmRegistrySetPointer(state_, "clargs", &cmdline_);
        ASSERT_EQ(InitDisplayLibrary(state_), 0);
    }
    void TearDown() override
    {
        CurrentDisplay = nullptr;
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

    ErrorCode Run(const vxpack::AppletBuilder &builder)
    {
        std::string path = dir_.File("menus.vxa");
        playertest::WriteBytes(path, builder.Build());
        std::strncpy(cmdline_.appletPath, path.c_str(), sizeof cmdline_.appletPath - 1);
        ErrorCode error = LoadApplet(state_, &cmdline_, &applet_);
        if (!error) error = CreateDeclaredObjects(state_, &cmdline_, &applet_);
        lua_settop(state_, 0);
        return error;
    }

    playertest::TempDir dir_;
    VmState *state_ = nullptr;
    CmdLineRecord cmdline_{};
    AppletRecord applet_{};
};

TEST_F(DeclaredMenus, DeclaredMenuBecomesAMenuObject)
{
    vxpack::Declaration menu;
    menu.type = vxpack::kMenu;
    menu.id = 3;
    menu.typePart = vxpack::MenuPart({"File", "Edit"});
    vxpack::AppletBuilder builder;
    builder.Version(8, 0).Declarations({menu});
    builder.Script(vxasm::Assemble("    return r0 1\n"));
    ASSERT_EQ(Run(builder), 0);
    MenuObject *made = nullptr;
    ASSERT_EQ(FindMenu(ObjectId{3, nullptr}, &made), 0);
    EXPECT_EQ(Describe(made->tree), "File#id0,Edit#id1");
}

} // namespace
