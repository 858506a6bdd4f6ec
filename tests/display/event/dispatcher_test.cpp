// The dispatcher under the wait commands: the order of sources, one event per wait, the
// resume points, buttons and hover, freed displays, waits inside handlers and posts from
// other threads.
#include "display/event/event_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "media/media.h"
#include "platform/os_types.h"
#include "platform/timers.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

using evtest::EventTest;

class Dispatcher : public EventTest
{
};

// Every source has something pending: each wait delivers exactly one event, in the order of
// the pass, and the next wait resumes after it.
TEST_F(Dispatcher, OneEventPerWaitInTheOrderOfThePass)
{
    ASSERT_EQ(OsInitTimers(), 0);
    DisplayObject *display = MakeDisplay(1);
    Install(display, DISPHANDLER_ONMOUSEMOVE);
    Install(display, DISPHANDLER_ONKEYDOWN);
    AddButton(display, 7, 0, 0, 50, 50, {BUTTON_ONMOUSEOVER});
    Events.objectHandlers[OBJHANDLER_ONSAMPLEEND] = DisplayHandler{Handler(), -1};

    IntervalObject interval{};
    interval.header.id = 3;
    interval.function = Handler();
    interval.userData = -1;
    Events.intervals = &interval.header;
    ObjectId key{3, nullptr};
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, key, 100000), 0);
    OsTimer *successor = nullptr;
    OsMarkTimerFired(OsFindTimer(OSTIMER_ADDINTERVAL, key, &successor));

    PushAsyncEvent(5, ObjectId{4, nullptr}, 120, 2, 0, 0);
    display->mouseMoved = 1;
    display->lastMouseX = display->lastMouseY = 10;
    ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, 'a', nullptr), 1);
    ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, 'b', nullptr), 1);

    const char *expected[] = {"Interval",  "OnSampleEnd", "OnMouseMove",
                              "OnKeyDown", "OnKeyDown",   "OnMouseOver"};
    for (size_t i = 0; i < std::size(expected); i++) {
        ASSERT_EQ(Wait(), 0) << i;
        EXPECT_EQ(ResultAction(), expected[i]) << i;
        ASSERT_EQ(Log().size(), i + 1);
        EXPECT_EQ(Log().back().Text("action"), expected[i]);
    }
    EXPECT_EQ(Log()[3].Text("key"), "a");
    EXPECT_EQ(Log()[4].Text("key"), "b");
    EXPECT_EQ(Events.dispatcher->state, 7);
    // Nothing is left: the pass ends and a check finds nothing.
    ASSERT_EQ(Wait("CheckEvent"), 0);
    EXPECT_EQ(ResultAction(), "");
    EXPECT_EQ(FieldNumber(1, "triggered"), 0);
    EXPECT_EQ(Events.dispatcher->state, 0);
    EXPECT_EQ(Log().size(), std::size(expected));
    OsSetTimer(OSTIMER_REMOVEINTERVAL, key, 0);
    OsFreeTimers();
}

// Two presses queued while the script was busy: the display's handler, then the button
// under the press, then the second press.
TEST_F(Dispatcher, TwoQueuedPressesGoToTheDisplayThenTheButton)
{
    DisplayObject *display = MakeDisplay(1);
    Install(display, DISPHANDLER_ONMOUSEDOWN);
    vxBGPicButton *button = AddButton(display, 9, 10, 10, 20, 20, {BUTTON_ONMOUSEDOWN, BUTTON_ONMOUSEUP});
    ASSERT_EQ(PostEvent(display, EVENT_LEFT, 15, 15, 1, nullptr), 1);
    ASSERT_EQ(PostEvent(display, EVENT_LEFT, 16, 16, 1, nullptr), 1);
    struct Step {
        const char *action;
        int id;
    } steps[] = {{"OnMouseDown", 1}, {"OnMouseDown", 9}, {"OnMouseDown", 1}, {"OnMouseDown", 9}};
    for (const Step &step : steps) {
        ASSERT_EQ(Wait(), 0);
        EXPECT_EQ(Log().back().Text("action"), step.action);
        EXPECT_EQ(Log().back().Number("id"), step.id);
        EXPECT_EQ(FieldNumber(1, "id"), step.id);
    }
    EXPECT_EQ(button->pressed[0], 1);
    // A release over no button clears the pressed flag of every button without a call.
    ASSERT_EQ(PostEvent(display, EVENT_LEFT, 100, 100, 0, nullptr), 1);
    ASSERT_EQ(Wait("CheckEvents"), 0);
    EXPECT_EQ(Log().size(), 4u);
    EXPECT_EQ(button->pressed[0], 0);
}

// Pointer moves cost one OnMouseMove per pass however many happen while the handler runs.
TEST_F(Dispatcher, MouseMoveOncePerPass)
{
    DisplayObject *display = MakeDisplay(1);
    Install(display, DISPHANDLER_ONMOUSEMOVE);
    display->mouseMoved = 1;
    display->lastMouseX = 30;
    display->lastMouseY = 40;
    During() = [display](VmState *) { display->mouseMoved = 1; };
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(Log().back().Number("x"), 30);
    EXPECT_EQ(Log().back().Number("y"), 40);
    ASSERT_EQ(Wait("CheckEvent"), 0);
    EXPECT_EQ(FieldNumber(1, "triggered"), 0);
    EXPECT_EQ(Log().size(), 1u);
}

// A queued event whose display was freed is dropped without a call, also while the
// dispatcher holds it between the display's handler and its buttons.
TEST_F(Dispatcher, EventsOfFreedDisplaysAreDropped)
{
    DisplayObject *keep = MakeDisplay(1);
    DisplayObject *gone = MakeDisplay(2);
    Install(keep, DISPHANDLER_ONKEYDOWN);
    Install(gone, DISPHANDLER_ONKEYDOWN);
    Install(gone, DISPHANDLER_ONMOUSEDOWN);
    AddButton(gone, 5, 0, 0, 10, 10, {BUTTON_ONMOUSEDOWN});
    ASSERT_EQ(PostEvent(gone, EVENT_KEY, 1, 0, 'x', nullptr), 1);
    ASSERT_EQ(PostEvent(keep, EVENT_KEY, 1, 0, 'y', nullptr), 1);
    FreeDisplay(gone);
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(Log().back().Text("key"), "y");
    EXPECT_EQ(Log().size(), 1u);

    // The display's own handler frees it: its buttons never see the press.
    gone = MakeDisplay(3);
    Install(gone, DISPHANDLER_ONMOUSEDOWN);
    AddButton(gone, 6, 0, 0, 10, 10, {BUTTON_ONMOUSEDOWN});
    ASSERT_EQ(PostEvent(gone, EVENT_LEFT, 2, 2, 1, nullptr), 1);
    During() = [this, gone](VmState *) { FreeDisplay(gone); };
    ASSERT_EQ(Wait(), 0);
    During() = nullptr;
    ASSERT_EQ(Wait("CheckEvents"), 0);
    EXPECT_EQ(Log().size(), 2u);
}

// A handler frees the display that the mouse-move walk examines next, or the display whose
// buttons the hover walk is on: the walk goes on with the display after it.
TEST_F(Dispatcher, WalksMoveOffADisplayFreedByTheRunningHandler)
{
    DisplayObject *a = MakeDisplay(1);
    DisplayObject *b = MakeDisplay(2);
    DisplayObject *c = MakeDisplay(3);
    for (DisplayObject *d : {a, b, c}) {
        Install(d, DISPHANDLER_ONMOUSEMOVE);
        d->mouseMoved = 1;
    }
    During() = [this, b](VmState *) {
        if (Log().size() == 1) FreeDisplay(b);
    };
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].Number("id"), 1);
    EXPECT_EQ(Log()[1].Number("id"), 3);

    // Hover: the display of the button being entered goes inside OnMouseOver.
    DisplayObject *d = MakeDisplay(4);
    AddButton(d, 1, 0, 0, 10, 10, {BUTTON_ONMOUSEOVER});
    AddButton(d, 2, 0, 0, 10, 10, {BUTTON_ONMOUSEOVER});
    AddButton(c, 3, 0, 0, 10, 10, {BUTTON_ONMOUSEOVER});
    for (DisplayObject *x : {a, c, d})
        x->handlers[DISPHANDLER_ONMOUSEMOVE] = DisplayHandler{-1, -1};
    d->mouseMoved = 1;
    c->mouseMoved = 1;
    Log().clear();
    During() = [this, c](VmState *) {
        if (Log().size() == 1) FreeDisplay(c);
    };
    ASSERT_EQ(Wait("CheckEvents"), 0);
    // c's button, then the first button under the pointer on d; d's second one is not entered.
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].Number("id"), 3);
    EXPECT_EQ(Log()[1].Number("id"), 2);
}

// Hover: entering a button after leaving another gives OnMouseOut first, then OnMouseOver;
// a button that holds a press is the only one that hears the pointer.
TEST_F(Dispatcher, HoverOutBeforeOverAndPressedButtonOnly)
{
    DisplayObject *display = MakeDisplay(1);
    vxBGPicButton *left = AddButton(display, 1, 0, 0, 10, 10, {BUTTON_ONMOUSEOVER, BUTTON_ONMOUSEOUT});
    vxBGPicButton *right = AddButton(display, 2, 20, 0, 10, 10, {BUTTON_ONMOUSEOVER, BUTTON_ONMOUSEOUT});
    struct Move {
        int x;
        std::vector<std::pair<std::string, int>> calls;
    } moves[] = {
        {5, {{"OnMouseOver", 1}}},
        {25, {{"OnMouseOut", 1}, {"OnMouseOver", 2}}},
        {15, {{"OnMouseOut", 2}}},
    };
    for (const Move &move : moves) {
        Log().clear();
        display->lastMouseX = move.x;
        display->lastMouseY = 5;
        display->mouseMoved = 1;
        ASSERT_EQ(Wait("CheckEvents"), 0);
        ASSERT_EQ(Log().size(), move.calls.size()) << move.x;
        for (size_t i = 0; i < move.calls.size(); i++) {
            EXPECT_EQ(Log()[i].Text("action"), move.calls[i].first);
            EXPECT_EQ(Log()[i].Number("id"), move.calls[i].second);
        }
    }
    // Left holds a press: moving over right enters nothing, leaving left is heard.
    left->pointerOver = 1;
    left->pressed[0] = 1;
    display->lastMouseX = 25;
    display->mouseMoved = 1;
    Log().clear();
    ASSERT_EQ(Wait("CheckEvents"), 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].Text("action"), "OnMouseOut");
    EXPECT_EQ(Log()[0].Number("id"), 1);
    EXPECT_EQ(right->pointerOver, 0);
}

// WaitEvent inside a handler is refused and does not dispatch; the event queued behind
// stays for the next wait.
TEST_F(Dispatcher, WaitInsideAHandlerIsRefused)
{
    DisplayObject *display = MakeDisplay(1);
    Install(display, DISPHANDLER_ONKEYDOWN);
    ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, 'a', nullptr), 1);
    ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, 'b', nullptr), 1);
    ErrorCode inner = -1;
    bool entered = false;
    During() = [&inner, &entered](VmState *s) {
        if (entered) return;
        entered = true;
        lua_pushstring(s, "waitevent");
        lua_gettable(s, VM_GLOBALSINDEX);
        inner = VmCall(s, 0, 0);
    };
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(inner, ERR_WRONGUSAGE);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].Text("key"), "a");
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[1].Text("key"), "b");
}

// CheckEvents delivers everything pending and returns nothing; CheckEvent one at a time.
TEST_F(Dispatcher, CheckEventAndCheckEvents)
{
    DisplayObject *display = MakeDisplay(1);
    Install(display, DISPHANDLER_ONKEYDOWN);
    for (int key : {'a', 'b', 'c'})
        ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, key, nullptr), 1);
    ASSERT_EQ(Wait("CheckEvent"), 0);
    EXPECT_EQ(Top(), 1);
    EXPECT_EQ(ResultAction(), "OnKeyDown");
    EXPECT_EQ(FieldNumber(1, "triggered"), 1);
    EXPECT_EQ(Log().size(), 1u);
    ASSERT_EQ(Wait("CheckEvents"), 0);
    EXPECT_EQ(Top(), 0);
    EXPECT_EQ(Log().size(), 3u);
    ASSERT_EQ(Wait("CheckEvent"), 0);
    EXPECT_EQ(ResultAction(), "");
    EXPECT_EQ(FieldNumber(1, "triggered"), 0);
    EXPECT_EQ(FieldNumber(1, "nresults"), 0);
}

// The handler's results come back in the wait's table at indexes 0, 1 and 2.
TEST_F(Dispatcher, HandlerResultsComeBackInTheTable)
{
    DisplayObject *display = MakeDisplay(1);
    Install(display, DISPHANDLER_CLOSEWINDOW, Ref(77));
    ASSERT_EQ(PostEvent(display, EVENT_CLOSE, 0, 0, 0, nullptr), 1);
    Returns() = 3;
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(Top(), 1);
    EXPECT_EQ(ResultAction(), "CloseWindow");
    EXPECT_EQ(FieldNumber(1, "nresults"), 3);
    EXPECT_EQ(FieldNumber(1, "triggered"), 1);
    EXPECT_EQ(FieldNumber(1, "id"), 1);
    EXPECT_EQ(FieldNumber(1, "userdata"), 77);
    lua_pushstring(state, "results");
    VmRawGet(state, 1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(NumberAt(2, i), 10 * (i + 1));
}

// WaitEvent with nobody to take the events drops them and blocks until a Callback event
// runs, which ends it with an empty table.
TEST_F(Dispatcher, WaitWithoutHandlersBlocksUntilACallbackRuns)
{
    DisplayObject *display = MakeDisplay(1);
    ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, 'a', nullptr), 1);
    static std::atomic<int> ran{0};
    ran = 0;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto *call = static_cast<EventCallbackData *>(MemAlloc(sizeof(EventCallbackData), 1));
        call->function = [](void *) -> int {
            ran = 1;
            return 0;
        };
        PostEvent(nullptr, EVENT_CALLBACK, 0, 0, 0, call);
        // Bound the test should the wait never return.
        for (int i = 0; i < 500 && !done; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) PostEvent(nullptr, EVENT_QUIT, 0, 0, 0, nullptr);
    });
    ErrorCode code = Wait();
    done = true;
    poster.join();
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ResultAction(), "");
    EXPECT_EQ(FieldNumber(1, "triggered"), 0);
    EXPECT_TRUE(Log().empty());
}

// Events posted by several threads reach a waiting script, each thread's in its order.
TEST_F(Dispatcher, PostsFromOtherThreadsReachAWaitingScript)
{
    DisplayObject *display = MakeDisplay(1);
    Install(display, DISPHANDLER_ONKEYDOWN);
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([display, t] {
            for (int i = 0; i < kEach; i++) {
                while (PostEvent(display, EVENT_KEY, 1, 0, 'A' + t, nullptr) != 1)
                    std::this_thread::yield();
                if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    for (int i = 0; i < kThreads * kEach; i++)
        ASSERT_EQ(Wait(), 0) << i;
    for (std::thread &t : threads)
        t.join();
    int counts[kThreads] = {};
    for (const evtest::Received &r : Log())
        counts[r.Text("key")[0] - 'A']++;
    for (int count : counts)
        EXPECT_EQ(count, kEach);
}

// A Quit event ends the wait with 1003; a failing Callback event ends it with its code.
TEST_F(Dispatcher, QuitAndFailingCallbackEndTheWait)
{
    MakeDisplay(1);
    ASSERT_EQ(PostEvent(nullptr, EVENT_QUIT, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(Wait(), ERR_USERABORT);
    auto *call = static_cast<EventCallbackData *>(MemAlloc(sizeof(EventCallbackData), 1));
    call->function = [](void *) -> int { return 1042; };
    ASSERT_EQ(PostEvent(nullptr, EVENT_CALLBACK, 0, 0, 0, call), 1);
    EXPECT_EQ(Wait("CheckEvent"), 1042);
    EXPECT_EQ(Events.dispatcher->hasCurrent, 0);
}

} // namespace
