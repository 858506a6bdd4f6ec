// Displays with the input, button and label commands as globals, scripts assembled from a
// command name and its arguments, and SDL input pushed at a display's window.
#pragma once

#include "display/attributes/attributes_fixture.h"

#include "display/event/event_commands.h"
#include "display/event/events.h"
#include "platform/app.h"
#include "platform/os_types.h"
#include "vm/api.h"
#include "vxasm/vxasm.h"

#include <SDL2/SDL.h>

#include <string>
#include <vector>

namespace evtest
{

// Tests either run a command through RunCommand or RunScript, or push SDL events at a window and
// look at what arrives in the event queue. It needs real windows, because the pushed events carry
// a window id.
class EventInputTest : public dtest::DisplayTest
{
  protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        // The names are lower case to match the global lookup that RunCommand writes into its
        // script.
        const struct {
            const char *name;
            int (*function)(VmState *);
        } commands[] = {
            {"mousex", MouseXCommand},
            {"mousey", MouseYCommand},
            {"isleftmouse", IsLeftMouseCommand},
            {"isrightmouse", IsRightMouseCommand},
            {"ismidmouse", IsMidMouseCommand},
            {"waitleftmouse", WaitLeftMouseCommand},
            {"waitrightmouse", WaitRightMouseCommand},
            {"waitmidmouse", WaitMidMouseCommand},
            {"whilemousedown", WhileMouseDownCommand},
            {"whilerightmousedown", WhileRightMouseDownCommand},
            {"iskeydown", IsKeyDownCommand},
            {"waitkeydown", WaitKeyDownCommand},
            {"whilekeydown", WhileKeyDownCommand},
            {"geteventcode", GetEventCodeCommand},
            {"seteventtimeout", SetEventTimeoutCommand},
            {"freeeventcache", FreeEventCacheCommand},
            {"resetkeystates", ResetKeyStatesCommand},
            {"leftmousequit", LeftMouseQuitCommand},
            {"escapequit", EscapeQuitCommand},
            {"ctrlcquit", CtrlCQuitCommand},
            {"joydir", JoyDirCommand},
            {"joyfire", JoyFireCommand},
            {"countjoysticks", CountJoysticksCommand},
            {"makebutton", MakeButtonCommand},
            {"deletebutton", DeleteButtonCommand},
            {"enablebutton", EnableButtonCommand},
            {"disablebutton", DisableButtonCommand},
            {"dumpbuttons", DumpButtonsCommand},
            {"createbutton", CreateButtonCommand},
            {"modifybutton", ModifyButtonCommand},
            {"removebutton", RemoveButtonCommand},
            {"createkeydown", CreateKeyDownCommand},
            {"modifykeydown", ModifyKeyDownCommand},
            {"removekeydown", RemoveKeyDownCommand},
            {"enableevent", EnableEventCommand},
            {"disableevent", DisableEventCommand},
            {"clearevents", ClearEventsCommand},
            {"whilemouseon", WhileMouseOnCommand},
            {"breakwhilemouseon", BreakWhileMouseOnCommand},
        };
        for (const auto &command : commands) {
            // The key goes below the closure, and lua_settable takes both off the stack, so the
            // height is unchanged after each entry.
            lua_pushstring(state, command.name);
            VmPushCClosure(state, command.function, 0);
            lua_settable(state, VM_GLOBALSINDEX);
        }
    }

    void TearDown() override
    {
        // Buttons belong to the pictures, which the fixture frees without them.
        for (DisplayObject *display : displays_) {
            // The head is read anew on each round, so the loop relies on FreeButton taking the
            // button out of the list.
            while (vxBGPicButton *button = display->bgpic->buttons) {
                // FreeButton receives no display, so the button's owner is made the current one
                // before the call.
                CurrentDisplay = display;
                display->outputType = 21;
                EXPECT_EQ(FreeButton(state, button, button->id), 0);
            }
        }
        // Takes the VM state, so it has to run before the base class tears down.
        FreeLegacyHandlers(state);
        delete Events.dispatcher;
        // Nulled after the delete so that neither the base teardown nor the next test sees a stale
        // pointer.
        Events.dispatcher = nullptr;
        Events.allClicks = Events.allRightClicks = Events.allOver = Events.allKeys = 0;
        Events.lastEventCode = Events.lastKeyCode = 0;
        // Options 8, 9 and 10 are put back to fixed values, so a test that switched one does not
        // influence the next.
        OsSetQuitOption(nullptr, 8, 1);
        OsSetQuitOption(nullptr, 9, 0);
        OsSetQuitOption(nullptr, 10, 0);
        DisplayTest::TearDown();
    }

    // Runs "body" as a main chunk that may use the nested functions "handler" (returns 42)
    // and "other" (returns 7); the chunk's results are at 1 to Top().
    ErrorCode RunScript(const std::string &body)
    {
        // The nested functions come before the body so that the body can refer to them by name.
        // The count in "return r0 2" is one more than the number of values, so each returns just
        // r0.
        std::string text = ".function handler\n    loadconst r0 42\n    return r0 2\n.end\n"
                           ".function other\n    loadconst r0 7\n    return r0 2\n.end\n" +
                           body;
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        // A command error of an earlier script raised the abort flag.
        volatile int *flag = VmGetHost().abortFlag;
        *(flag ? flag : &VmDefaultAbortFlag) = 0;
        // Results of an earlier script would otherwise sit below the new ones and shift them away
        // from index 1.
        lua_settop(state, 0);
        ErrorCode code = VmLoadBuffer(state, chunk.data(), chunk.size(), "=events");
        // A chunk that does not load is not run, and the caller gets the load error's code instead
        // of a call error.
        if (code != 0) return code;
        return lua_pcall(state, 0, VM_MULTRET, 0);
    }

    // One command call from a script; each argument is an assembler constant, or "{}" (an
    // empty table), "{over}" (a table with onmouseover), "{all}" (all eight handlers),
    // "{bad}" (onmousedown is a number), "{handler}" (the function itself). Returns all results.
    ErrorCode RunCommand(const std::string &name, const std::vector<std::string> &args)
    {
        static const char *const keys[] = {"onmouseover",    "onmouseout",       "onmousedown",
                                           "onmouseup",      "onrightmousedown", "onrightmouseup",
                                           "onmidmousedown", "onmidmouseup"};
        // Tests may write the name in mixed case; the globals are registered in lower case.
        std::string lower;
        for (char c : name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string text = "    getglobal r0 \"" + lower + "\"\n";
        int reg = 1;
        // An argument must have at least one character because its first one is examined. An empty
        // string constant is therefore passed with its quotes.
        for (const std::string &arg : args) {
            std::string r = "r" + std::to_string(reg++);
            if (arg == "nil") {
                // The instruction takes a first and a last register, so naming the same one twice
                // clears only that one.
                text += "    loadnil " + r + " " + r + "\n";
            } else if (arg == "{handler}") {
                text += "    closure " + r + " handler\n";
            } else if (arg.front() == '{') {
                // Every remaining brace form starts as an empty table, and the forms below add
                // fields to it. A form that matches none of them stays empty.
                text += "    newtable " + r + " 0 0\n";
                // r30 is a scratch register above the arguments. The call names its argument
                // count, so r30 is not passed, but an argument list must stay short of it.
                if (arg == "{over}")
                    text += "    closure r30 handler\n    settable " + r + " \"onmouseover\" r30\n";
                // The number 5 stands where a function belongs, to exercise the command's type
                // check.
                if (arg == "{bad}") text += "    settable " + r + " \"onmousedown\" 5\n";
                if (arg == "{all}") {
                    // One closure is stored under all eight keys, so each of them returns 7 when
                    // called. This differs from the 42 of the "{over}" handler.
                    text += "    closure r30 other\n";
                    for (const char *key : keys)
                        text += "    settable " + r + " \"" + key + "\" r30\n";
                }
            } else {
                text += "    loadconst " + r + " " + arg + "\n";
            }
        }
        // The call operand counts the function as well: two arguments leave reg at 3, giving "call
        // r0 3 0". The zeros keep the result count open, so all results of the command are
        // returned.
        text += "    call r0 " + std::to_string(reg) + " 0\n    return r0 0\n";
        return RunScript(text);
    }

    // The result of calling the registry reference as a function.
    double CallRef(int ref)
    {
        // Shows which nested function a command stored: 42 for "handler", 7 for "other". A failing
        // call gives -1, which neither of them returns.
        VmRawGetIndex(state, VM_REGISTRYINDEX, ref);
        if (lua_pcall(state, 0, 1, 0) != 0) return -1;
        double value = lua_tonumber(state, -1);
        lua_settop(state, -2);
        return value;
    }

    // The display must have an open window, since the handle is dereferenced without a check.
    static uint32_t WindowId(DisplayObject *display)
    {
        return static_cast<OsDisplayData *>(display->windowHandle)->windowId;
    }

    // Type and state are set from the same flag so that they agree, as in real input. The window
    // id ties the event to this display.
    static SDL_Event MouseButton(DisplayObject *display, int button, bool down, int x = 5, int y = 5)
    {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = WindowId(display);
        event.button.button = static_cast<uint8_t>(button);
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = x;
        event.button.y = y;
        return event;
    }

    // Symbol and scancode are separate arguments and are not checked against each other, so the
    // caller must pass a matching pair.
    static SDL_Event Key(DisplayObject *display, SDL_Keycode key, SDL_Scancode scancode, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = WindowId(display);
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.scancode = scancode;
        return event;
    }

    // Only the absolute position is set. The relative motion and the button mask stay zero.
    static SDL_Event Motion(DisplayObject *display, int x, int y)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = WindowId(display);
        event.motion.x = x;
        event.motion.y = y;
        return event;
    }

    // Each event is copied because SDL_PushEvent takes a non-const pointer. It returns 1 when the
    // event was queued, and 0 when a filter dropped it, which ends the push with a failure.
    static void Push(const std::vector<SDL_Event> &events)
    {
        for (SDL_Event event : events)
            ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // An open display with nothing left of its opening in the window system's queue.
    DisplayObject *OpenQuietDisplay(int id, int width, int height)
    {
        DisplayObject *display = OpenDisplay(id, width, height);
        // Pumping first moves what the window system still holds into SDL's queue. A flush alone
        // removes only events already there, and the rest could turn up in the middle of a test.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        return display;
    }

    // Counts the library's own event queue, not SDL's, by asking for index 0, 1, 2 and so on until
    // one is missing. With three events, index 3 fails and 3 is returned.
    static int QueuedEvents()
    {
        // Held over the whole walk so that a post from another thread cannot change the queue
        // between two reads.
        LockEventQueue();
        QueuedEventRecord record{};
        int n = 0;
        while (GetQueuedEvent(nullptr, n, &record, 0))
            n++;
        UnlockEventQueue();
        return n;
    }
};

} // namespace evtest
