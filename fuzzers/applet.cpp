// Fuzzes the applet container reader: the input is written to a file and loaded as an
// applet (plain or compressed); input that starts with "VXP!" is read as a payload block
// first, its plug-ins extracted, and the applet behind it loaded in linked mode.
#include "kernel/applet/applet.h"
#include "common/bounded_strings.h"
#include "common/text_encoding.h"
#include "kernel/applet/payload.h"
#include "kernel/errors/errors.h"
#include "kernel/process/console.h"
#include "player/options.h"
#include "player/player.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

std::string InputPath()
{
    static std::string path = "/tmp/vx_fuzz_applet_" + std::to_string(getpid()) + ".vxa";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = InputPath();
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    Player = PlayerProcessState{};
    ResetPlayerSettings();
    PlayerConfig.noChdir = 1;
    KernelConsoleFlags.quiet = 1;
    Utf8Mode = 1;
    VmState *state = VmOpen();
    if (!state) {
        std::remove(path.c_str());
        return 0;
    }
    auto *cmdline = new CmdLineRecord{};
    auto *applet = new AppletRecord{};
    applet->versionMajor = kPlayerVersionMajor;
    applet->versionMinor = kPlayerVersionMinor;
    cmdline->quiet = 1;
    Player.mainVm = state;
    Player.currentApplet = applet;
    VmRegistrySetPointer(state, "applet", applet);
    VmRegistrySetPointer(state, "clargs", cmdline);
    StrCopy(cmdline->appletPath, sizeof cmdline->appletPath, path.c_str());
    StrCopy(cmdline->executablePath, sizeof cmdline->executablePath, path.c_str());

    ErrorCode error = 0;
    if (size >= 4 && std::memcmp(data, "VXP!", 4) == 0) {
        Player.linked = 1;
        Player.payloadOffset = 0;
        error = ExtractLinkedPlugins(cmdline);
    }
    if (!error) error = LoadApplet(state, cmdline, applet);
    if (!error && applet->compiledScript &&
        VmLoadBuffer(state, applet->compiledScript, applet->scriptSize, "fuzz") == 0)
        lua_settop(state, 0);

    FreeAppletContents(applet);
    FreeAppIconSlots();
    RemoveTempPluginFolder();
    DeleteTempFiles();
    ForgetStartDirectory();
    VmClose(state);
    Player.mainVm = nullptr;
    Player.currentApplet = nullptr;
    delete cmdline;
    delete applet;
    ResetPlayerSettings();
    // Each input's file goes with it: a run leaves nothing in the temporary folder.
    std::remove(path.c_str());
    return 0;
}
