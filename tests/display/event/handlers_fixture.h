// Displays under the dummy driver with the handler and port commands as globals, the event
// library's program-wide state reset around each test, and a look at the event queue.
#pragma once

#include "display/attributes/attributes_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/event/event_commands.h"
#include "display/event/events.h"
#include "kernel/errors/error_slots.h"
#include "platform/timers.h"
#include "player/player.h"
#include "vm/api.h"
#include "vm/auxlib.h"
#include "vxasm/vxasm.h"

#include <string>
#include <utility>
#include <vector>

namespace evtest
{

// What a test gives a handler-table key: a script function returning its number, a number,
// or a text.
struct Value {
    enum Kind { Function, Number, Text } kind;
    double number = 0;
    std::string text;
    static Value Fn(int result) { return Value{Function, double(result), {}}; }
    static Value Num(double n) { return Value{Number, n, {}}; }
    static Value Str(std::string s) { return Value{Text, 0, std::move(s)}; }
};

class HandlerTest : public dtest::DisplayTest
{
  protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        const struct {
            const char *name;
            int (*function)(VmState *);
        } commands[] = {
            {"installeventhandler", InstallEventHandlerCommand},
            {"breakeventhandler", BreakEventHandlerCommand},
            {"createport", CreatePortCommand},
            {"sendmessage", SendMessageCommand},
            {"showkeyboard", ShowKeyboardCommand},
            {"hidekeyboard", HideKeyboardCommand},
        };
        for (const auto &command : commands) {
            lua_pushstring(state, command.name);
            VmPushCClosure(state, command.function, 0);
            lua_settable(state, VM_GLOBALSINDEX);
        }
        savedFree = EventDataFree;
        Player.mainVm = state;
        Player.shuttingDown = 0;
    }
    void TearDown() override
    {
        OsReleasePollTimer(state, OSPOLL_NETWORK);
        ResetEventLibrary();
        EventDataFree = savedFree;
        Player.mainVm = nullptr;
        Player.shuttingDown = 0;
        VmErrorThrown = 0;
        volatile int *flag = VmGetHost().abortFlag;
        *(flag ? flag : &VmDefaultAbortFlag) = 0;
        DisplayTest::TearDown();
    }

    // The program-wide state back as the library starts (the VM's references go with it).
    static void ResetEventLibrary()
    {
        for (DisplayHandler &slot : Events.objectHandlers)
            slot = DisplayHandler{-1, -1};
        while (CustomEventType *custom = Events.customEvents) {
            Events.customEvents = custom->next;
            MemFree(custom);
        }
        Events.timerAdapter = nullptr;
        Events.timerAdapterFlags = 0;
        Events.quitPending = 0;
    }

    // Runs assembled code as the main chunk: the protected call's code.
    ErrorCode RunAsm(const std::string &text)
    {
        std::vector<uint8_t> chunk = vxasm::Assemble(".source \"@test.vxs\"\n" + text);
        // A command's error of an earlier run leaves the abort flag raised.
        VmErrorThrown = 0;
        volatile int *flag = VmGetHost().abortFlag;
        *(flag ? flag : &VmDefaultAbortFlag) = 0;
        lua_settop(state, 0);
        ErrorCode code = VmLoadBuffer(state, chunk.data(), chunk.size(), "@test.vxs");
        if (code != 0) return code;
        return lua_pcall(state, 0, VM_MULTRET, 0);
    }

    // InstallEventHandler({key = value, ...}[, userData]) from a script; userData is an
    // assembly constant ("5", "\"x\"") or empty for none.
    ErrorCode Install(const std::vector<std::pair<std::string, Value>> &table,
                      const std::string &userData = "")
    {
        std::string code = "    getglobal r0 \"installeventhandler\"\n    newtable r1 0 0\n";
        std::string functions;
        int next = 0;
        for (const auto &[key, value] : table) {
            switch (value.kind) {
            case Value::Function: {
                std::string name = "f" + std::to_string(next++);
                code += "    closure r2 " + name + "\n";
                functions += ".function " + name + "\n    loadconst r0 " + std::to_string(int(value.number)) +
                             "\n    return r0 2\n.end\n";
                break;
            }
            case Value::Number:
                code += "    loadconst r2 " + std::to_string(value.number) + "\n";
                break;
            case Value::Text:
                code += "    loadconst r2 \"" + value.text + "\"\n";
                break;
            }
            code += "    settable r1 \"" + key + "\" r2\n";
        }
        if (!userData.empty()) code += "    loadconst r2 " + userData + "\n";
        code += "    call r0 " + std::string(userData.empty() ? "2" : "3") + " 1\n    return r0 1\n";
        return RunAsm(code + functions);
    }

    // The number that the function a reference names returns; -1 when it is not a function.
    double FunctionResult(int ref)
    {
        if (ref == -1) return -1;
        VmRawGetIndex(state, VM_REGISTRYINDEX, ref);
        if (lua_type(state, -1) != VM_TFUNCTION) {
            lua_settop(state, -2);
            return -1;
        }
        EXPECT_EQ(lua_pcall(state, 0, 1, 0), 0);
        double result = lua_tonumber(state, -1);
        lua_settop(state, -2);
        return result;
    }

    // The value a user-data reference names, as text ("" for none).
    std::string RefText(int ref)
    {
        if (ref == -1) return "";
        VmRawGetIndex(state, VM_REGISTRYINDEX, ref);
        std::string text = lua_type(state, -1) == VM_TNIL ? "nil" : String(-1);
        lua_settop(state, -2);
        return text;
    }

    // The queued events, oldest first, removed from the queue (their data released).
    std::vector<QueuedEventRecord> TakeQueued()
    {
        std::vector<QueuedEventRecord> events;
        LockEventQueue();
        QueuedEventRecord record{};
        for (int n = 0; GetQueuedEvent(state, n, &record, 0); n++)
            events.push_back(record);
        UnlockEventQueue();
        DropEvents(state, -1, 1);
        return events;
    }

    void (*savedFree)(VmState *, int, void *) = nullptr;
};

// Blocks released instead of queued: the kind and the block, freed like the queue frees them.
struct ReleasedData {
    static inline std::vector<std::pair<int, void *>> blocks;
    static void Record(VmState *, int kind, void *data)
    {
        blocks.emplace_back(kind, data);
        if (kind < EVENT_CUSTOM_FIRST) MemFree(data);
    }
    static void Install()
    {
        blocks.clear();
        EventDataFree = Record;
    }
};

} // namespace evtest
