// A whole player in the test's process: the start-up's attribute handlers and every library
// on a fresh VM, commands called by name as a script line calls them, and the player's own
// shutdown at the end. Players may run one after another.
#pragma once

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/displays/display_list.h"
#include "kernel/errors/errors.h"
#include "kernel/events/event_queue.h"
#include "kernel/process/player_records.h"
#include "libs/library_registry.h"
#include "platform/app.h"
#include "platform/startup_hooks.h"
#include "player/options.h"
#include "player/player.h"
#include "player/startup.h"
#include "text/text.h"
#include "vm/api.h"
#include "vm/auxlib.h"
#include "vxasm/vxasm.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace playertest
{

// A number, a string or a table of numbers (named fields, or a list from index 0), as a script
// passes it.
struct Value {
    double number = 0;
    const char *text = nullptr;
    std::vector<std::pair<const char *, double>> fields;
    std::vector<double> items;
    bool table = false;
    Value(double n) : number(n) {}
    Value(int n) : number(n) {}
    Value(const char *s) : text(s) {}
    Value(std::vector<std::pair<const char *, double>> f) : fields(std::move(f)), table(true) {}
    static Value List(std::vector<double> values)
    {
        Value v(0);
        v.items = std::move(values);
        v.table = true;
        return v;
    }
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
    VmState *vm() const { return vm_; }

    // The global command called through the native interface: the code it raises, or 0 (a
    // code it returns is not seen; RunLine sees both).
    ErrorCode Call(const char *name, const std::vector<Value> &args)
    {
        lua_settop(vm_, 0);
        PushCommand(name, args);
        const ErrorCode code = lua_pcall(vm_, int(args.size()), 0, 0);
        lua_settop(vm_, 0);
        return code;
    }

    // The global command called as a script line calls it: its error code, raised or
    // returned, or 0.
    ErrorCode RunLine(const char *name, const std::vector<Value> &args)
    {
        lua_settop(vm_, 0);
        const std::vector<uint8_t> chunk = vxasm::Assemble(
            ".source \"@test.vxs\"\n.params " + std::to_string(args.size() + 1) + "\n.line 1\n    call r0 " +
            std::to_string(args.size() + 1) + " 1\n    return r0 1\n");
        if (VmLoadBuffer(vm_, chunk.data(), chunk.size(), "test") != 0) return ERR_INTERNAL;
        PushCommand(name, args);
        const ErrorCode code = lua_pcall(vm_, int(args.size()) + 1, 0, 0);
        lua_settop(vm_, 0);
        // A failed command also stops the run it belongs to; the next line starts anew.
        volatile int *abortFlag = VmGetHost().abortFlag;
        *(abortFlag ? abortFlag : &VmDefaultAbortFlag) = 0;
        return code;
    }

    // The command called in the form that hands its error code back as the first result: the
    // code raised past that form (one that ends the script even with ExitOnError off), or 0
    // with the command's own code in *answered.
    ErrorCode RunErrorForm(const char *name, const std::vector<Value> &args, double *answered)
    {
        lua_settop(vm_, 0);
        const std::string count = std::to_string(args.size() + 1);
        const std::vector<uint8_t> chunk =
            vxasm::Assemble(".source \"@test.vxs\"\n.params " + count + "\n.line 1\n    callerr r0 " + count +
                            " 2\n    return r0 2\n");
        if (VmLoadBuffer(vm_, chunk.data(), chunk.size(), "test") != 0) return ERR_INTERNAL;
        PushCommand(name, args);
        const ErrorCode code = lua_pcall(vm_, int(args.size()) + 1, 1, 0);
        *answered = code == 0 ? lua_tonumber(vm_, -1) : -1;
        lua_settop(vm_, 0);
        volatile int *abortFlag = VmGetHost().abortFlag;
        *(abortFlag ? abortFlag : &VmDefaultAbortFlag) = 0;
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
    void PushCommand(const char *name, const std::vector<Value> &args)
    {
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
                for (size_t i = 0; i < arg.items.size(); i++) {
                    lua_pushnumber(vm_, arg.items[i]);
                    VmRawSetIndex(vm_, -2, static_cast<int>(i));
                }
            } else if (arg.text) {
                lua_pushstring(vm_, arg.text);
            } else {
                lua_pushnumber(vm_, arg.number);
            }
        }
    }

    VmState *vm_ = nullptr;
    bool opened_ = false;
};

} // namespace playertest
