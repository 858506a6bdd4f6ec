// The input commands: the pointer in display coordinates, mouse buttons and keys of the
// current display, the waits (input pushed at the window before the call or from another
// thread), the queue commands, quit options and joysticks.
#include "display/event/event_input_fixture.h"
#include "support/event_queue_lock.h"

#include "common/error_codes.h"
#include "display/event/buttons.h"
#include "objects/bgpic/bgpic.h"
#include "platform/bitmaps.h"

#include <chrono>
#include <thread>

namespace
{

using evtest::EventInputTest;

// The tests set a display's input state directly or push SDL events, run a command by name through
// the fixture, and check its code, its result and what it left behind. Two queues matter: SDL's
// own, counted with SDL_PeepEvents, and the event library's, counted with QueuedEvents. A wait
// takes events out of the first, updates the display's key and button states, and either empties
// the second or leaves it filled, depending on the command. The fixture class adds nothing and
// only groups the tests under their own name.
class InputCommandsTest : public EventInputTest
{
};

TEST_F(InputCommandsTest, PointerIsInDisplayCoordinates)
{
    DisplayObject *display = MakeDisplay(1, 320, 200);
    const struct {
        int left, top;
        double scaleX, scaleY;
        int windowX, windowY, x, y;
    } cases[] = {
        {0, 0, 1.0, 1.0, 17, 33, 17, 33},
        {4, 20, 1.0, 1.0, 17, 33, 13, 13},
        {0, 0, 2.0, 3.0, 17, 33, 8, 11},
        {4, 20, 2.0, 2.0, 25, 41, 10, 10},
        // Left of and above the picture: truncated toward zero, not floored.
        {4, 20, 2.0, 2.0, 1, 17, -1, -1},
    };
    // The border is taken off first, then the scale divides. In the fourth case (25 - 4) / 2 =
    // 10.5 gives 10, and in the last (1 - 4) / 2 = -1.5 gives -1, where flooring would give -2.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.windowX << "," << c.windowY << " scale " << c.scaleX);
        display->leftBorder = c.left, display->topBorder = c.top;
        display->scaleX = c.scaleX, display->scaleY = c.scaleY;
        display->lastMouseX = c.windowX, display->lastMouseY = c.windowY;
        // Both calls run in one script, which returns the two results together: x at index 1 and y
        // at index 2.
        ASSERT_EQ(RunScript("    getglobal r0 \"mousex\"\n    call r0 1 2\n"
                            "    getglobal r1 \"mousey\"\n    call r1 1 2\n    return r0 3\n"),
                  0);
        EXPECT_EQ(Number(1), c.x);
        EXPECT_EQ(Number(2), c.y);
    }
}

TEST_F(InputCommandsTest, MouseButtonStates)
{
    DisplayObject *display = MakeDisplay(1, 320, 200);
    // The order follows the indexes of mouseButtons: 0 left, 1 right, 2 middle. The loops below
    // rely on it.
    const char *names[] = {"IsLeftMouse", "IsRightMouse", "IsMidMouse"};
    for (int down = 0; down < 3; down++) {
        // Only one button is down per round, so a command that reads another button's slot shows
        // up as a wrong 1 or 0.
        display->mouseButtons[0] = display->mouseButtons[1] = display->mouseButtons[2] = 0;
        display->mouseButtons[down] = 1;
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(RunCommand(names[i], {}), 0);
            EXPECT_EQ(Number(1), i == down ? 1 : 0) << names[i] << " with button " << down;
        }
    }
    // One argument too many is refused even though the command takes none.
    EXPECT_EQ(RunCommand("IsLeftMouse", {"1"}), 1193);
}

TEST_F(InputCommandsTest, IsKeyDownReadsKeysRawKeysAndQualifiers)
{
    DisplayObject *display = MakeDisplay(1, 320, 200);
    display->keyStates['a'] = 1;
    display->keyStates[261] = 1;                                 // F1
    // One array holds both kinds of state: plain keys by their code, raw keys from
    // DISPLAY_RAWKEY_BASE up. Raw B is set without plain b, and plain a without a raw entry, so a
    // lookup in the wrong half gives the wrong answer.
    display->keyStates[DISPLAY_RAWKEY_BASE + 'B'] = 1;           // raw B
    display->keyStates[DISPLAY_RAWKEY_BASE + 312] = 1;           // raw LCONTROL
    // Bits 31 and 16 are set. The cast is there because the value does not fit a signed 32-bit
    // integer as written.
    display->lastQualifiers = static_cast<int32_t>(0x80010000u); // LSHIFT only
    const struct {
        std::vector<std::string> args;
        int expected;
    } cases[] = {
        {{"\"a\""}, 1},
        {{"\"A\""}, 0},
        {{"\"f1\""}, 1},
        {{"\"F2\""}, 0},
        {{"\"b\""}, 0},
        {{"\"B\"", "1"}, 1},
        {{"\"B\"", "0"}, 0},
        {{"\"a\"", "1"}, 0},
        // Modifiers come from the qualifiers, unless raw asks for the key state.
        {{"\"LSHIFT\""}, 1},
        {{"\"lshift\"", "1"}, 0},
        {{"\"RSHIFT\""}, 0},
        {{"\"LCONTROL\""}, 0},
        {{"\"LCONTROL\"", "1"}, 1},
        {{"\"any\""}, 1},
        {{"\"ANY\"", "1"}, 1},
    };
    // LCONTROL shows the two sources apart: its raw state is set but its qualifier is not, so it
    // is up without the raw argument and down with it. LSHIFT is the reverse.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " raw " + c.args[1] : ""));
        ASSERT_EQ(RunCommand("IsKeyDown", c.args), 0);
        EXPECT_EQ(Number(1), c.expected);
    }
    // All four bits of a qualifier mask are needed, the top bit included.
    display->lastQualifiers = 0x00010000;
    ASSERT_EQ(RunCommand("IsKeyDown", {"\"LSHIFT\""}), 0);
    EXPECT_EQ(Number(1), 0);
    // Clears the plain and the raw half together, so the one raw entry set next is the only key
    // down.
    std::memset(display->keyStates, 0, sizeof display->keyStates);
    display->keyStates[DISPLAY_RAWKEY_BASE + 5] = 1;
    ASSERT_EQ(RunCommand("IsKeyDown", {"\"any\""}), 0);
    EXPECT_EQ(Number(1), 0) << "a raw key is not a key";
    ASSERT_EQ(RunCommand("IsKeyDown", {"\"any\"", "1"}), 0);
    EXPECT_EQ(Number(1), 1);
}

TEST_F(InputCommandsTest, KeyArgumentErrors)
{
    // With a display in place, the codes below come from the arguments and not from
    // ERR_FINDDISPLAY.
    MakeDisplay(1, 320, 200);
    const struct {
        const char *command;
        std::vector<std::string> args;
        ErrorCode code;
    } cases[] = {
        {"IsKeyDown", {"\"\""}, ERR_WRONGUSAGE},
        {"IsKeyDown", {"\"NOSUCHKEY\""}, ERR_WRONGUSAGE},
        {"IsKeyDown", {"\" \""}, ERR_WRONGUSAGE},
        {"IsKeyDown", {"65"}, ERR_WRONGUSAGE},
        {"IsKeyDown", {}, ERR_MISSINGPARAMTR},
        {"IsKeyDown", {"\"a\"", "1", "2"}, 1193},
        {"IsKeyDown", {"{}"}, 1139},
        {"WaitKeyDown", {"\"NOSUCHKEY\""}, ERR_WRONGUSAGE},
        {"WaitKeyDown", {}, ERR_MISSINGPARAMTR},
    };
    // The WaitKeyDown rows must fail before any waiting starts, as no key event is pushed that
    // could end a wait. A number gets the same code as an unknown key name, while a table gets
    // 1139.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command + (c.args.empty() ? std::string() : " " + c.args[0]));
        EXPECT_EQ(RunCommand(c.command, c.args), c.code);
    }
}

TEST_F(InputCommandsTest, WaitLeftMouseWhileDownEndsWithThatReleaseThenANewClick)
{
    DisplayObject *display = OpenQuietDisplay(1, 64, 64);
    display->mouseButtons[0] = 1;
    // The first release belongs to the press set up by hand above; the press and release after it
    // form a separate click.
    Push({MouseButton(display, SDL_BUTTON_LEFT, false), MouseButton(display, SDL_BUTTON_LEFT, true),
          MouseButton(display, SDL_BUTTON_LEFT, false)});
    ASSERT_EQ(RunCommand("WaitLeftMouse", {}), 0);
    EXPECT_EQ(display->mouseButtons[0], 0);
    // Without an event buffer, SDL_PeepEvents only counts the events of the given type range, here
    // up to 8, and removes none.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 8, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP), 2)
        << "only the release of the held press was taken";
    EXPECT_EQ(QueuedEvents(), 0) << "the queue is emptied after the wait";

    // The button is up now, so this call needs the whole click and takes both events left over
    // from the first.
    ASSERT_EQ(RunCommand("WaitLeftMouse", {}), 0);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 8, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP), 0);
    EXPECT_EQ(QueuedEvents(), 0);
}

TEST_F(InputCommandsTest, WaitRightAndMidMouseTakeAClickFromAnotherThread)
{
    DisplayObject *display = OpenQuietDisplay(1, 64, 64);
    for (int button : {SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE}) {
        SCOPED_TRACE(button);
        std::thread clicker([&] {
            // The delay gives the command time to be waiting already when the click arrives.
            // SDL_PushEvent may be called from another thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            SDL_Event down = MouseButton(display, button, true);
            SDL_Event up = MouseButton(display, button, false);
            SDL_PushEvent(&down);
            SDL_PushEvent(&up);
        });
        // The code is stored and checked only after the join. An assertion that left the test
        // earlier would destroy a thread still joinable, which ends the whole program.
        ErrorCode code = RunCommand(button == SDL_BUTTON_RIGHT ? "WaitRightMouse" : "WaitMidMouse", {});
        clicker.join();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(QueuedEvents(), 0);
        EXPECT_EQ(display->mouseButtons[button == SDL_BUTTON_RIGHT ? 1 : 2], 0);
        EXPECT_EQ(SDL_PeepEvents(nullptr, 8, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP), 0)
            << "the wait took the click";
    }
}

TEST_F(InputCommandsTest, WhileMouseDownLeavesTheQueue)
{
    DisplayObject *display = OpenQuietDisplay(1, 64, 64);
    // Not down: returns at once.
    ASSERT_EQ(RunCommand("WhileMouseDown", {}), 0);
    // No event has been pushed, so a command that waited here would not come back.
    ASSERT_EQ(RunCommand("WhileRightMouseDown", {}), 0);

    display->mouseButtons[1] = 1;
    // Only the release is pushed, as the button counts as held already.
    Push({MouseButton(display, SDL_BUTTON_RIGHT, false, 7, 9)});
    ASSERT_EQ(RunCommand("WhileRightMouseDown", {}), 0);
    EXPECT_EQ(display->mouseButtons[1], 0);
    QueuedEventRecord record{};
    // Unlike the WaitLeftMouse family, this command leaves the release in the library's queue,
    // where a state of 0 marks the button going up.
    ASSERT_EQ(ReadQueuedEvent(nullptr, 0, &record, 0), 1);
    EXPECT_EQ(record.kind, EVENT_RIGHT);
    EXPECT_EQ(record.state, 0);
}

TEST_F(InputCommandsTest, WaitKeyDownWaitsForAHeldKeyToGoThenANewPress)
{
    DisplayObject *display = OpenQuietDisplay(1, 64, 64);
    display->keyStates[261] = 1; // F1 held
    // The wait takes the first three events: the release of the held key, then a new press and its
    // release. WaitLeftMouse, by contrast, already ends with the release of a held button.
    Push({Key(display, SDLK_F1, SDL_SCANCODE_F1, false), Key(display, SDLK_F1, SDL_SCANCODE_F1, true),
          Key(display, SDLK_F1, SDL_SCANCODE_F1, false), Key(display, SDLK_F2, SDL_SCANCODE_F2, true)});
    ASSERT_EQ(RunCommand("WaitKeyDown", {"\"F1\""}), 0);
    EXPECT_EQ(display->keyStates[261], 0);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 8, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP), 1) << "F2 is still waiting";
    EXPECT_EQ(QueuedEvents(), 0);

    // A press from another thread.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SDL_Event down = Key(display, SDLK_F3, SDL_SCANCODE_F3, true);
        SDL_Event up = Key(display, SDLK_F3, SDL_SCANCODE_F3, false);
        SDL_PushEvent(&down);
        SDL_PushEvent(&up);
    });
    // The key name is given in lower case here and in upper case above; both are accepted.
    ErrorCode code = RunCommand("WaitKeyDown", {"\"f3\""});
    typist.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 8, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP), 0)
        << "the wait took the key";
}

TEST_F(InputCommandsTest, WhileKeyDownWatchesTheKeyOfTheLastKeyLabel)
{
    DisplayObject *display = OpenQuietDisplay(1, 64, 64);
    // The command takes no key argument, so the key to watch is set here by hand. It is not down
    // yet, and the first call returns at once.
    Events.lastKeyCode = 262; // F2
    ASSERT_EQ(RunCommand("WhileKeyDown", {}), 0);
    display->keyStates[262] = 1;
    Push({Key(display, SDLK_F2, SDL_SCANCODE_F2, false)});
    ASSERT_EQ(RunCommand("WhileKeyDown", {}), 0);
    EXPECT_EQ(display->keyStates[262], 0);
    EXPECT_EQ(QueuedEvents(), 2) << "the raw and the plain key release stay queued";
}

TEST_F(InputCommandsTest, QueueCommands)
{
    DisplayObject *display = MakeDisplay(1, 64, 64);
    // Any value would do; the command has to hand back what is stored here.
    Events.lastEventCode = 17;
    ASSERT_EQ(RunCommand("GetEventCode", {}), 0);
    EXPECT_EQ(Number(1), 17);

    ASSERT_EQ(RunCommand("SetEventTimeout", {"1234"}), 0);
    EXPECT_EQ(EventMaxAge, 1234);
    // A negative timeout is stored as it is, neither refused nor raised to 0. It also replaces the
    // 1234 before events are queued below.
    ASSERT_EQ(RunCommand("SetEventTimeout", {"-1"}), 0);
    EXPECT_EQ(EventMaxAge, -1);
    EXPECT_EQ(RunCommand("SetEventTimeout", {}), ERR_MISSINGPARAMTR);

    AddEventDisplay(display);
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(PostEvent(display, EVENT_LEFT, i, i, 1, nullptr), 1);
    // Confirms that the queue is filled, so the 0 after FreeEventCache is the command's doing.
    ASSERT_EQ(QueuedEvents(), 3);
    ASSERT_EQ(RunCommand("FreeEventCache", {}), 0);
    EXPECT_EQ(QueuedEvents(), 0);
}

TEST_F(InputCommandsTest, ResetKeyStatesClearsKeysMouseAndButtonPresses)
{
    DisplayObject *display = MakeDisplay(1, 64, 64);
    // The button is made by the command itself, which hangs it on the display's background
    // picture, where the presses to be reset are kept.
    ASSERT_EQ(RunCommand("MakeButton", {"1", "0", "0", "0", "10", "10", "{over}"}), 0);
    vxBGPicButton *button = display->bgpic->buttons;
    ASSERT_NE(button, nullptr);
    button->pressed[0] = button->pressed[2] = 1;
    display->keyStates[65] = display->keyStates[DISPLAY_RAWKEY_BASE + 65] = 1;
    display->mouseButtons[0] = display->mouseButtons[1] = 1;
    display->mouseMoved = 1;
    ASSERT_EQ(RunCommand("ResetKeyStates", {}), 0);
    // The entries were set to 1 above, so a single one left standing makes the sum differ from 0.
    EXPECT_EQ(display->keyStates[65] + display->keyStates[DISPLAY_RAWKEY_BASE + 65], 0);
    EXPECT_EQ(display->mouseButtons[0] + display->mouseButtons[1] + display->mouseMoved, 0);
    EXPECT_EQ(button->pressed[0] + button->pressed[1] + button->pressed[2], 0);
}

TEST_F(InputCommandsTest, QuitOptionsReachThePlatform)
{
    const struct {
        const char *command;
        int selector;
    } cases[] = {{"CtrlCQuit", 8}, {"LeftMouseQuit", 9}, {"EscapeQuit", 10}};
    // Each option is switched on and then off, which proves both directions and leaves it off for
    // later tests. It is read back without a display, so it is not a setting of one display.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(RunCommand(c.command, {"1"}), 0);
        EXPECT_EQ(OsGetDisplayAttribute(nullptr, c.selector), 1u);
        ASSERT_EQ(RunCommand(c.command, {"0"}), 0);
        EXPECT_EQ(OsGetDisplayAttribute(nullptr, c.selector), 0u);
        EXPECT_EQ(RunCommand(c.command, {}), ERR_MISSINGPARAMTR);
    }
}

TEST_F(InputCommandsTest, JoystickCommandsWithoutDevices)
{
    const struct {
        const char *command;
        std::vector<std::string> args;
        ErrorCode code;
        double result;
    } cases[] = {
        {"CountJoysticks", {}, 0, 0},
        // No controller at port 0; a bad button is refused before the device is asked.
        {"JoyDir", {"0"}, ERR_NOJOYATPORT, 0},
        {"JoyFire", {"0"}, ERR_NOJOYATPORT, 0},
        {"JoyFire", {"0", "0"}, ERR_NOJOYATPORT, 0},
        {"JoyFire", {"0", "1"}, ERR_NOJOYATPORT, 0},
        {"JoyFire", {"0", "32"}, ERR_NOJOYATPORT, 0},
        {"JoyFire", {"0", "33"}, ERR_WRONGUSAGE, 0},
        {"JoyFire", {"0", "-1"}, ERR_WRONGUSAGE, 0},
        {"JoyFire", {}, ERR_MISSINGPARAMTR, 0},
        {"JoyDir", {}, ERR_MISSINGPARAMTR, 0},
    };
    // The rows hold on a machine with no controller at port 0. Button 32 is within range and gets
    // as far as the missing device, while 33 and -1 are refused as wrong usage.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command + (c.args.empty() ? std::string() : " " + c.args.back()));
        ASSERT_EQ(RunCommand(c.command, c.args), c.code);
        // A failed command has no result to compare.
        if (c.code == 0) {
            EXPECT_EQ(Number(1), c.result);
        }
    }
}

TEST(JoyFireValue, ButtonsOfAMask)
{
    // Bits 0, 2 and 31 are set. Button n reads bit n - 1, so buttons 1, 3 and 32 are down and 2
    // and 31 are up. Button 0 asks for the whole mask, which must come back unsigned as
    // 2147483653.
    const uint32_t mask = 0x80000005u;
    const struct {
        int button;
        ErrorCode code;
        double value;
    } cases[] = {
        {0, 0, 2147483653.0},
        {1, 0, 1},
        {2, 0, 0},
        {3, 0, 1},
        {31, 0, 0},
        {32, 0, 1},
        {33, ERR_WRONGUSAGE, 0},
        {-1, ERR_WRONGUSAGE, 0},
    };
    for (const auto &c : cases) {
        // No case expects -5, so a call that succeeds without storing a value is noticed.
        double value = -5;
        EXPECT_EQ(JoyFireValue(mask, c.button, &value), c.code) << c.button;
        if (c.code == 0) {
            EXPECT_EQ(value, c.value) << c.button;
        }
    }
}

TEST_F(InputCommandsTest, CommandsWithoutADisplay)
{
    // WaitLeftMouse and WhileMouseDown must return the error at once instead of waiting for input.
    for (const char *command : {"MouseX", "IsLeftMouse", "WaitLeftMouse", "WhileMouseDown", "ResetKeyStates"})
        EXPECT_EQ(RunCommand(command, {}), ERR_FINDDISPLAY) << command;
    // The key name is valid, so only the absent display can cause the error.
    EXPECT_EQ(RunCommand("IsKeyDown", {"\"a\""}), ERR_FINDDISPLAY);
}

} // namespace
