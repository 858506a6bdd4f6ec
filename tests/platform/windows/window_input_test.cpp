// Window input under SDL's dummy driver: injected SDL events give the runtime's key, mouse,
// window and drop events, and the pump acts on the flags they leave.
#include "support/event_queue_lock.h"
#include "window_support.h"

#include "common/memory.h"
#include "platform/app.h"
#include "platform/bitmaps.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/startup_hooks.h"
#include "platform/window.h"
#include "player/player.h"
#include "support/xvfb_children.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{

using vxtest::Posted;

// Pushes hand-made SDL events, runs the pump and compares what it posted to the runtime's event
// queue with an expected list; these numbers are the kinds in that list. Small builders fill in
// the SDL events, Push queues them, PumpAll processes them and Take fetches the posted events of a
// display. Key states, window fields and the pump's result, which is 1 once the script is to stop,
// are checked beside them. The abort flag outlives a pump, so tests that go on after a stop clear
// it first. The last two tests run in a child process, because a second stop signal ends the
// process.
enum : int {
    LEFT = 1,
    RIGHT = 2,
    KEY = 3,
    MOVE = 4,
    SIZE = 5,
    INACTIVE = 6,
    CLOSE = 7,
    ACTIVE = 8,
    HIDE = 9,
    SHOW = 10,
    WHEELUP = 11,
    WHEELDOWN = 12,
    MODESWITCH = 13,
    DROPFILE = 14,
    MIDDLE = 16,
    VANILLA = 28,
    RAWKEY = 29,
};

// The modifier state has to be passed in: a pushed event carries only what is written here, and an
// earlier Shift press does not fill it in.
SDL_Event KeyEvent(uint32_t windowId, bool down, SDL_Keycode key, SDL_Scancode scancode, uint16_t mod = 0)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = windowId;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    return event;
}

// SDL reports typed characters apart from key presses, so a test that expects a VANILLA event has
// to push one of these as well.
SDL_Event TextEvent(uint32_t windowId, const char *text)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = windowId;
    // One byte less than the buffer is copied. The event was zeroed before, so the text stays
    // terminated even when it is cut.
    std::strncpy(event.text.text, text, sizeof event.text.text - 1);
    return event;
}

// data1 and data2 depend on the event: a move carries the new x and y, a size change the new width
// and height.
SDL_Event WindowEvent(uint32_t windowId, SDL_WindowEventID id, int data1 = 0, int data2 = 0)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId;
    event.window.event = static_cast<uint8_t>(id);
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

class WindowInputTest : public vxtest::WindowFixture
{
  protected:
    // Queues the events in the given order. A failed assertion leaves only this helper, and the
    // calling test goes on.
    void Push(const std::vector<SDL_Event> &events)
    {
        // Each event is copied because SDL_PushEvent takes a pointer to a non-const event. It
        // returns 1 only if the event was really queued.
        for (SDL_Event event : events)
            ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
};

// One key sequence with the events it must give. The sequence is built by a function, since the
// window id is known only after the display has been opened; the lambdas capture nothing and so
// convert to a plain pointer.
struct KeyCase {
    const char *name;
    std::vector<SDL_Event> (*events)(uint32_t window);
    std::vector<Posted> expected;
};

// Checks how one key press splits up: RAWKEY names the key, KEY gives its character or special
// code, and VANILLA comes from the text event.
TEST_F(WindowInputTest, KeysBecomeRawKeysKeysAndVanillaKeys)
{
    // The text case needs two events for one character, because U+1F600 does not fit into 16 bits
    // and is split into the surrogates 0xD83D and 0xDE00.
    const KeyCase cases[] = {
        {"plain a",
         [](uint32_t w) {
             // The raw code of the A key is 65 with or without Shift; only KEY and VANILLA change,
             // from 97 to 65.
             return std::vector<SDL_Event>{KeyEvent(w, true, SDLK_a, SDL_SCANCODE_A), TextEvent(w, "a"),
                                           KeyEvent(w, false, SDLK_a, SDL_SCANCODE_A)};
         },
         {{RAWKEY, 1, 0, 65}, {KEY, 1, 0, 97}, {VANILLA, 0, 0, 97}, {RAWKEY, 0, 0, 65}, {KEY, 0, 0, 97}}},
        {"shifted a",
         [](uint32_t w) {
             // Shift itself posts just its raw key 306, on the way down and on the way up.
             return std::vector<SDL_Event>{KeyEvent(w, true, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT),
                                           KeyEvent(w, true, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT),
                                           TextEvent(w, "A"),
                                           KeyEvent(w, false, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT),
                                           KeyEvent(w, false, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT)};
         },
         {{RAWKEY, 1, 0, 306},
          {RAWKEY, 1, 0, 65},
          {KEY, 1, 0, 65},
          {VANILLA, 0, 0, 65},
          {RAWKEY, 0, 0, 65},
          {KEY, 0, 0, 65},
          {RAWKEY, 0, 0, 306}}},
        {"function key",
         [](uint32_t w) {
             return std::vector<SDL_Event>{KeyEvent(w, true, SDLK_F11, SDL_SCANCODE_F11),
                                           KeyEvent(w, false, SDLK_F11, SDL_SCANCODE_F11)};
         },
         {{RAWKEY, 1, 0, 278}, {KEY, 1, 0, 278}, {RAWKEY, 0, 0, 278}, {KEY, 0, 0, 278}}},
        {"keypad digit",
         [](uint32_t w) {
             // The raw code tells the keypad's 5 from the one in the digit row, while KEY and
             // VANILLA both give the character 53.
             return std::vector<SDL_Event>{KeyEvent(w, true, SDLK_KP_5, SDL_SCANCODE_KP_5), TextEvent(w, "5"),
                                           KeyEvent(w, false, SDLK_KP_5, SDL_SCANCODE_KP_5)};
         },
         {{RAWKEY, 1, 0, 296}, {KEY, 1, 0, 53}, {VANILLA, 0, 0, 53}, {RAWKEY, 0, 0, 296}, {KEY, 0, 0, 53}}},
        {"space is special but printable",
         [](uint32_t w) {
             // KEY reports space as the special code 276, but the text event still gives the plain
             // character 32.
             return std::vector<SDL_Event>{KeyEvent(w, true, SDLK_SPACE, SDL_SCANCODE_SPACE),
                                           TextEvent(w, " ")};
         },
         {{RAWKEY, 1, 0, 276}, {KEY, 1, 0, 276}, {VANILLA, 0, 0, 32}}},
        {"return and arrows",
         [](uint32_t w) {
             return std::vector<SDL_Event>{KeyEvent(w, true, SDLK_RETURN, SDL_SCANCODE_RETURN),
                                           KeyEvent(w, true, SDLK_LEFT, SDL_SCANCODE_LEFT),
                                           KeyEvent(w, true, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN)};
         },
         {{RAWKEY, 1, 0, 274},
          {KEY, 1, 0, 274},
          {RAWKEY, 1, 0, 259},
          {KEY, 1, 0, 259},
          {RAWKEY, 1, 0, 284},
          {KEY, 1, 0, 284}}},
        {"upper-half character",
         [](uint32_t w) {
             // No RAWKEY is expected for this key, and the UTF-8 bytes C3 A9 come out as the
             // single code 233.
             return std::vector<SDL_Event>{KeyEvent(w, true, 0xE9, SDL_SCANCODE_2), TextEvent(w, "\xC3\xA9"),
                                           KeyEvent(w, false, 0xE9, SDL_SCANCODE_2)};
         },
         {{KEY, 1, 0, 233}, {VANILLA, 0, 0, 233}, {KEY, 0, 0, 233}}},
        {"text beyond one unit",
         [](uint32_t w) { return std::vector<SDL_Event>{TextEvent(w, "\xF0\x9F\x98\x80")}; },
         {{VANILLA, 0, 0, 0xD83D}, {VANILLA, 0, 0, 0xDE00}}},
        {"control c posts only the raw key",
         [](uint32_t w) {
             return std::vector<SDL_Event>{KeyEvent(w, true, SDLK_LCTRL, SDL_SCANCODE_LCTRL),
                                           KeyEvent(w, true, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL)};
         },
         {{RAWKEY, 1, 0, 312}, {RAWKEY, 1, 0, 67}}},
        {"control with another letter gives the letter",
         [](uint32_t w) {
             // No text event is pushed here, so the letter 115 in KEY comes from the key press
             // itself.
             return std::vector<SDL_Event>{KeyEvent(w, true, SDLK_s, SDL_SCANCODE_S, KMOD_RCTRL),
                                           KeyEvent(w, false, SDLK_s, SDL_SCANCODE_S, KMOD_RCTRL)};
         },
         {{RAWKEY, 1, 0, 83}, {KEY, 1, 0, 115}, {RAWKEY, 0, 0, 83}, {KEY, 0, 0, 115}}},
    };
    // Control+C would end the script by default. Switching that off lets its case post an event
    // and keeps the pump's result at 0.
    OsSetQuitOption(nullptr, 8, 0);
    DisplayObject *display = OpenDisplay(64, 48);
    Settle();
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        Push(c.events(WindowId(display)));
        EXPECT_EQ(PumpAll(), 0);
        EXPECT_EQ(Take(display), c.expected);
        // Nothing stays down between cases.
        Data(display)->modifierMask = 0;
    }
}

// Holds right Alt and B, then checks that a lost focus releases them in the runtime's view even
// though no key-up came for B.
TEST_F(WindowInputTest, KeyStatesAndQualifiersFollowTheKeys)
{
    DisplayObject *display = OpenDisplay(64, 48);
    Settle();
    uint32_t w = WindowId(display);
    Push({KeyEvent(w, true, SDLK_RALT, SDL_SCANCODE_RALT),
          KeyEvent(w, true, SDLK_b, SDL_SCANCODE_B, KMOD_RALT), TextEvent(w, "b")});
    PumpAll();
    // The top bit is also set when no modifier is down, as the last check shows; 0x80000 stands
    // for right Alt.
    EXPECT_EQ(OsGetQualifiers(display), 0x80000000u | 0x80000u);
    // Characters index the table by their own code, raw keys by their code plus a base, so both
    // kinds fit in one table: B is 66 and right Alt 309 behind the base.
    EXPECT_EQ(display->keyStates[DISPLAY_RAWKEY_BASE + 66], 1);
    EXPECT_EQ(display->keyStates[DISPLAY_RAWKEY_BASE + 309], 1);
    EXPECT_EQ(display->keyStates['b'], 1);
    // Losing the focus forgets every key.
    Push({WindowEvent(w, SDL_WINDOWEVENT_FOCUS_LOST)});
    PumpAll();
    EXPECT_EQ(display->keyStates[DISPLAY_RAWKEY_BASE + 66], 0);
    EXPECT_EQ(display->keyStates['b'], 0);
    EXPECT_EQ(static_cast<OsDisplayData *>(display->windowHandle)->active, 0);
    Push({KeyEvent(w, false, SDLK_RALT, SDL_SCANCODE_RALT)});
    PumpAll();
    EXPECT_EQ(OsGetQualifiers(display), 0x80000000u);
}

// Tries the three quit options in turn: 8 for Control+C, 10 for Escape and 9 for the left mouse
// button.
TEST_F(WindowInputTest, QuitKeysEndTheScriptAsTheOptionsSay)
{
    DisplayObject *display = OpenDisplay(64, 48);
    Settle();
    uint32_t w = WindowId(display);
    // Control+C quits at the default setting.
    Push({KeyEvent(w, true, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL)});
    EXPECT_EQ(PumpAll(), 1);
    // The flag stays up after the pump has reported it; without clearing, the next pump would
    // return 1 for the old stop.
    ClearAbort();
    OsSetQuitOption(nullptr, 8, 0);
    EXPECT_EQ(OsGetDisplayAttribute(display, 8), 0u);
    Push({KeyEvent(w, true, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL)});
    EXPECT_EQ(PumpAll(), 0);
    // Escape quits only with EscapeQuit, and the flag is cleared by each pump.
    Push({KeyEvent(w, true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(PumpAll(), 0);
    OsSetQuitOption(nullptr, 10, 1);
    EXPECT_EQ(OsGetDisplayAttribute(display, 10), 1u);
    int error = -1;
    EXPECT_EQ(OsPumpEvents(nullptr, &error), 0);
    Push({KeyEvent(w, true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(PumpAll(&error), 1);
    // A stop asked for by the user is no failure: the result is 1 and the error is 0.
    EXPECT_EQ(error, 0);
    ClearAbort();
    // The left button quits with LeftMouseQuit.
    OsSetQuitOption(nullptr, 9, 1);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = w;
    press.button.button = SDL_BUTTON_LEFT;
    Push({press});
    EXPECT_EQ(PumpAll(), 1);
}

// The press gives only its raw key; the switch waits for the release and takes the place of the
// KEY event.
TEST_F(WindowInputTest, AltReturnTogglesFullScreenOnKeyUp)
{
    DisplayObject *display = OpenDisplay(64, 48);
    Settle();
    uint32_t w = WindowId(display);
    Push({KeyEvent(w, true, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT)});
    PumpAll();
    EXPECT_EQ(Take(display), (std::vector<Posted>{{RAWKEY, 1, 0, 274}}));
    EXPECT_EQ(display->modeOptions.displayMode, DISPMODE_WINDOWED);
    Push({KeyEvent(w, false, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT)});
    PumpAll();
    EXPECT_EQ(Take(display), (std::vector<Posted>{{RAWKEY, 0, 0, 274}, {MODESWITCH, 0, 0, 0}}));
    // The pump switched the mode and re-opened the display.
    EXPECT_EQ(display->modeOptions.displayMode, DISPMODE_FULLSCREEN);
    // A value of -1 means that no switch is waiting, so the pump will not repeat the one it has
    // just made.
    EXPECT_EQ(Data(display)->pendingModeSwitch, -1);
    // The re-opened display has a new window.
    w = WindowId(display);
    // A display that forbids mode switches gets a plain Return.
    display->flags |= DISPFLAG_NOMODESWITCH;
    Push({KeyEvent(w, false, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT)});
    PumpAll();
    EXPECT_EQ(Take(display), (std::vector<Posted>{{RAWKEY, 0, 0, 274}, {KEY, 0, 0, 274}}));
}

// Checks the order of the button events and the button table, then motion, which leaves only state
// behind.
TEST_F(WindowInputTest, MouseButtonsAndWheel)
{
    DisplayObject *display = OpenDisplay(64, 48);
    Settle();
    uint32_t w = WindowId(display);
    auto button = [w](bool down, int which, int x, int y) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = w;
        event.button.button = static_cast<uint8_t>(which);
        event.button.x = x;
        event.button.y = y;
        return event;
    };
    auto wheel = [w](int x, int y) {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = w;
        event.wheel.x = x;
        event.wheel.y = y;
        return event;
    };
    // A wheel step of 2 posts a single WHEELUP and the sideways step posts nothing, so seven
    // pushed events give six.
    Push({button(true, SDL_BUTTON_LEFT, 10, 20), button(false, SDL_BUTTON_LEFT, 11, 21),
          button(true, SDL_BUTTON_RIGHT, 1, 2), button(true, SDL_BUTTON_MIDDLE, 3, 4), wheel(0, 2),
          wheel(0, -1), wheel(3, 0)});
    PumpAll();
    EXPECT_EQ(Take(display), (std::vector<Posted>{{LEFT, 10, 20, 1},
                                                  {LEFT, 11, 21, 0},
                                                  {RIGHT, 1, 2, 1},
                                                  {MIDDLE, 3, 4, 1},
                                                  {WHEELUP, 0, 0, 0},
                                                  {WHEELDOWN, 0, 0, 0}}));
    // The table is indexed left, right, middle. Only the left button was released, so the other
    // two still read as down.
    EXPECT_EQ(display->mouseButtons[0], 0);
    EXPECT_EQ(display->mouseButtons[1], 1);
    EXPECT_EQ(display->mouseButtons[2], 1);
    // Motion posts nothing but marks the pointer as moved.
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = w;
    motion.motion.x = 33;
    motion.motion.y = 22;
    Push({motion});
    PumpAll();
    EXPECT_TRUE(Take(display).empty());
    // The position is kept in the display instead of an event, so a later motion simply replaces
    // it.
    EXPECT_EQ(display->mouseMoved, 1);
    EXPECT_EQ(display->lastMouseX, 33);
    EXPECT_EQ(display->lastMouseY, 22);
    // The backfill window of a full-screen display swallows presses.
    display->backfillDisplay = 1;
    Push({button(true, SDL_BUTTON_LEFT, 5, 5)});
    PumpAll();
    EXPECT_TRUE(Take(display).empty());
}

// Checks that events which change nothing are dropped, and that the display's own fields follow
// those which do.
TEST_F(WindowInputTest, WindowEvents)
{
    DisplayObject *display = OpenDisplay(64, 48);
    Settle();
    uint32_t w = WindowId(display);
    // The starting position is kept, as a move event with exactly these values must be ignored.
    int x = display->x;
    int y = display->y;
    Push({WindowEvent(w, SDL_WINDOWEVENT_FOCUS_GAINED), WindowEvent(w, SDL_WINDOWEVENT_MOVED, x, y),
          WindowEvent(w, SDL_WINDOWEVENT_MOVED, x + 5, y + 7), WindowEvent(w, SDL_WINDOWEVENT_MINIMIZED),
          WindowEvent(w, SDL_WINDOWEVENT_RESTORED), WindowEvent(w, SDL_WINDOWEVENT_RESTORED)});
    PumpAll();
    // A move to where the window already is posts nothing; a restore only after a minimise.
    EXPECT_EQ(Take(display),
              (std::vector<Posted>{{ACTIVE, 0, 0, 0}, {MOVE, 0, 0, 0}, {HIDE, 0, 0, 0}, {SHOW, 0, 0, 0}}));
    // The runtime takes the position from the event itself, 5 to the right and 7 down.
    EXPECT_EQ(display->x, x + 5);
    EXPECT_EQ(display->y, y + 7);
    EXPECT_EQ(static_cast<OsDisplayData *>(display->windowHandle)->active, 1);
    EXPECT_EQ(display->state, DISPSTATE_OPEN);

    Push({WindowEvent(w, SDL_WINDOWEVENT_SIZE_CHANGED, 100, 80)});
    PumpAll();
    EXPECT_EQ(Take(display), (std::vector<Posted>{{SIZE, 0, 0, 0}}));
    EXPECT_EQ(display->width, 100);
    EXPECT_EQ(display->height, 80);
    EXPECT_EQ(Data(display)->sizeChangePending, 0); // the pump applied it
    // The store has grown with the window, so drawing can use the new area as soon as the pump
    // returns.
    EXPECT_EQ(Data(display)->backStore->w, 100);
}

// The same close event either becomes a CLOSE event or ends the script, depending on closeHandler.
TEST_F(WindowInputTest, CloseEndsTheScriptUnlessAHandlerTakesIt)
{
    DisplayObject *display = OpenDisplay(64, 48);
    Settle();
    uint32_t w = WindowId(display);
    display->closeHandler = 1;
    Push({WindowEvent(w, SDL_WINDOWEVENT_CLOSE)});
    EXPECT_EQ(PumpAll(), 0);
    EXPECT_EQ(Take(display), (std::vector<Posted>{{CLOSE, 0, 0, 0}}));
    display->closeHandler = 0;
    Push({WindowEvent(w, SDL_WINDOWEVENT_CLOSE)});
    EXPECT_EQ(PumpAll(), 1);
    ClearAbort();
    // The desktop's quit request asks every display to close.
    DisplayObject *second = OpenDisplay(32, 32);
    // Both displays need a handler here; one without it would turn the quit request into a stop.
    second->closeHandler = 1;
    display->closeHandler = 1;
    Settle();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push({quit});
    EXPECT_EQ(PumpAll(), 0);
    EXPECT_EQ(Take(display), (std::vector<Posted>{{CLOSE, 0, 0, 0}}));
    EXPECT_EQ(Take(second), (std::vector<Posted>{})); // Take drops all: counted above
}

// Pushes whole drop sequences and reads the resulting record straight from the queue, because Take
// does not show the attached list of names.
TEST_F(WindowInputTest, DroppedFilesArriveAsOneEvent)
{
    DisplayObject *display = OpenDisplay(64, 48);
    Settle();
    uint32_t w = WindowId(display);
    auto drop = [w](uint32_t type, const char *file) {
        SDL_Event event{};
        event.type = type;
        event.drop.windowID = w;
        // The receiver of a drop event frees the name with SDL_free, so the copy must come from
        // SDL's own allocator.
        event.drop.file = file ? SDL_strdup(file) : nullptr;
        return event;
    };
    // Without a drop handler the files are refused.
    Push({drop(SDL_DROPBEGIN, nullptr), drop(SDL_DROPFILE, "/tmp/a"), drop(SDL_DROPCOMPLETE, nullptr)});
    PumpAll();
    EXPECT_TRUE(Take(display).empty());
    OsWatchFileDrops(display, 1);
    // The drop events carry no position here; the record reports the last known mouse position
    // instead.
    display->lastMouseX = 7;
    display->lastMouseY = 9;
    Push({drop(SDL_DROPBEGIN, nullptr), drop(SDL_DROPFILE, "/tmp/one"),
          drop(SDL_DROPFILE, "/tmp/zwei \xC3\xA4"), drop(SDL_DROPCOMPLETE, nullptr)});
    PumpAll();
    QueuedEventRecord record{};
    ASSERT_EQ(ReadQueuedEvent(nullptr, 0, &record, 1), 1);
    // There is no second record, so both files came in one event.
    EXPECT_EQ(ReadQueuedEvent(nullptr, 1, &record, 0), 0);
    EXPECT_EQ(record.kind, DROPFILE);
    EXPECT_EQ(record.a, 7);
    EXPECT_EQ(record.b, 9);
    ASSERT_NE(record.data, nullptr);
    // Each name ends with a zero byte and one more ends the list. The last of them is the
    // literal's own terminator, which sizeof counts too.
    const char expected[] = "/tmp/one\0/tmp/zwei \xC3\xA4\0";
    EXPECT_EQ(std::memcmp(record.data, expected, sizeof expected), 0);
    // The list of names belongs to whoever read the record, so it is freed here.
    MemFree(record.data);
    DropEvents(nullptr, -1, 1);
}

// The pump looks at SDL's queue at most once in 10 ms. The test holds an event back during that
// pause and expects it to be taken afterwards.
TEST_F(WindowInputTest, PumpTakesNativeEventsOnlyWhenDue)
{
    DisplayObject *display = OpenDisplay(64, 48);
    Settle();
    int error = 0;
    // These calls make the last pump recent, so the next one falls inside the pause.
    OsPumpEvents(nullptr, &error);
    OsPumpEvents(nullptr, &error);
    SDL_Event event = KeyEvent(WindowId(display), true, SDLK_F1, SDL_SCANCODE_F1);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    // Within 10 ms of the last pump nothing is taken.
    EXPECT_EQ(OsPumpEvents(nullptr, &error), 0);
    EXPECT_TRUE(SDL_HasEvent(SDL_KEYDOWN));
    // Waiting 15 ms is enough to get past the pause.
    SDL_Delay(15);
    EXPECT_EQ(OsPumpEvents(nullptr, &error), 0);
    EXPECT_FALSE(SDL_HasEvent(SDL_KEYDOWN));
    // The function key gives two events, its raw key and its KEY event.
    EXPECT_EQ(Take(display).size(), 2u);
}

// Checks that any number of posts before a wait count as one wake, and that a post from another
// thread ends a wait already running.
TEST_F(WindowInputTest, WakeEventsAreCoalescedAcrossThreads)
{
    OpenDisplay(16, 16);
    Settle();
    // What opening posted has woken the wait already.
    OsWaitForEventFor(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([] {
            // Four threads post 200 times each, so 800 posts have to merge into one wake.
            for (int i = 0; i < 200; i++)
                OsPostWakeEvent();
        });
    for (std::thread &t : threads)
        t.join();
    // No wake travels through the window system's queue.
    EXPECT_FALSE(SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT));
    // The wait returns at once and takes the one wake that the many posts made.
    EXPECT_EQ(OsWaitForEventFor(10000), 1);
    // The wake was used up by the wait before, so a wait of zero length finds nothing.
    EXPECT_EQ(OsWaitForEventFor(0), 0);
    // A waiter on the main thread is released by a post from another thread.
    std::thread late([] {
        // The delay gives the main thread time to be inside its wait before the post comes.
        SDL_Delay(30);
        OsPostWakeEvent();
    });
    EXPECT_EQ(OsWaitForEventFor(10000), 1);
    // The thread must be joined before its object goes away, as destroying a joinable std::thread
    // ends the program.
    late.join();
}

// The pause between two pumps holds back events only; a raised abort flag has to be seen at once.
TEST_F(WindowInputTest, AStopIsSeenInsideThePumpsPause)
{
    OpenDisplay(16, 16);
    Settle();
    int error = 0;
    EXPECT_EQ(OsPumpEvents(nullptr, &error), 0);
    // The pump just ran: the next one within 10 ms takes no event, but sees the stop.
    RaiseAbortFlag();
    EXPECT_EQ(OsPumpEvents(nullptr, &error), 1);
    EXPECT_EQ(error, 0);
}

// Sends the process real signals, which is possible here because the handler only raises the flag
// at the first one.
TEST_F(WindowInputTest, InterruptSignalsRaiseTheAbortFlag)
{
    // OsCheckSystem (in SetUp) put our own handler in place of SDL's.
    ClearAbort();
    // raise returns after the handler has run, so the flag can be checked straight away.
    ASSERT_EQ(raise(SIGINT), 0);
    int error = 0;
    EXPECT_EQ(OsPumpEvents(nullptr, &error), 1);
    EXPECT_EQ(error, 0);
    ClearAbort();
    ASSERT_EQ(raise(SIGTERM), 0);
    volatile int *flag = VmGetHost().abortFlag;
    // The host may have no flag of its own, in which case the VM's default flag is the one in use.
    // The pointer is volatile because a signal handler changes the value.
    EXPECT_EQ(*(flag ? flag : &VmDefaultAbortFlag), 1);
}

} // namespace

namespace
{

// True only if the variable is set and not empty; the two tests below use it to decide which of
// them runs.
bool InSignalChild()
{
    const char *child = std::getenv("VX_SIGNAL_CHILD");
    return child && *child;
}

// The first stop signal asks the script to stop; a second one ends a player that is stuck
// on its way out.
TEST(StopSignals, ASecondSignalEndsTheProcess)
{
    // Inside the child this test is skipped, so a child never starts another one.
    if (InSignalChild()) GTEST_SKIP() << "inside the signal child";
    std::string out;
    int status = vxtest::RunChildTests("StopSignalChild.*", "VX_SIGNAL_CHILD=1", 60, &out);
    // The status is 128 plus the signal's number, 143 for SIGTERM, the form in which shells report
    // a process ended by a signal.
    EXPECT_EQ(status, 128 + SIGTERM) << out;
    EXPECT_NE(out.find("first stop seen"), std::string::npos) << out;
    EXPECT_EQ(out.find("still running"), std::string::npos) << out;
}

// Raises SIGTERM twice and leaves traces in the output, by which the parent can tell how far it
// came.
TEST(StopSignalChild, TwoSignals)
{
    if (!InSignalChild()) GTEST_SKIP() << "runs only in the child of StopSignals";
    // This puts the handler in place; with the default action the first SIGTERM would already end
    // the process.
    ASSERT_EQ(OsCheckSystem(), 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    volatile int *flag = VmGetHost().abortFlag;
    if (*(flag ? flag : &VmDefaultAbortFlag)) std::printf("first stop seen\n");
    // The next signal ends the process without writing out buffered text, so the line has to leave
    // the buffer now or the parent would miss it.
    std::fflush(stdout);
    raise(SIGTERM);
    // Reached only if the second signal did not end the process; the parent fails when it finds
    // this text.
    std::printf("still running\n");
    std::fflush(stdout);
    std::exit(0);
}

} // namespace
