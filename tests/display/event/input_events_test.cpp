// Input posted by plug-ins: the display fields each type writes, the events it queues, the
// quit options, the mode switch of Command+Return, posting from other threads, and the
// blocks handed over that must not leak when nothing is queued.
#include "handlers_fixture.h"
#include "support/event_queue_lock.h"

#include "common/memory.h"
#include "display/geometry/display_geometry.h"
#include "platform/app.h"
#include "platform/time_console.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace
{

using evtest::HandlerTest;
using evtest::ReleasedData;

// The four numbers are compared as a group and onDisplay apart from them. Left at its default it
// asks for the test's own display, so {7, 0, 0, 0} expects display 1, while {EVENT_QUIT, 0, 0, 0,
// false} expects a null display.
struct Expected {
    int32_t kind, a, b, c;
    bool onDisplay = true;
};

// Leaves out onDisplay, which cannot be resolved without the fixture's display, and the event's
// data pointer. ExpectQueued checks the display itself; tests that care about data compare it on
// their own.
bool operator==(const QueuedEventRecord &e, const Expected &x)
{
    return e.kind == x.kind && e.a == x.a && e.b == x.b && e.c == x.c;
}

// Each test starts with display 1 open at 64 by 48 and an emptied queue, so whatever it finds
// queued comes from its own posts.
class InputTest : public HandlerTest
{
  protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        display = OpenDisplay(1, 64, 48);
        TakeQueued(); // what opening the window queued
    }
    // A failed ASSERT leaves a test before it can put its options back, so they are set here for
    // whichever test runs next: 8 on, 9 and 10 off.
    void TearDown() override
    {
        OsSetQuitOption(nullptr, 8, 1);
        OsSetQuitOption(nullptr, 9, 0);
        OsSetQuitOption(nullptr, 10, 0);
        HandlerTest::TearDown();
    }

    // The kinds, values and displays of the queued events against the expected ones.
    void ExpectQueued(const std::vector<Expected> &expected, const char *what)
    {
        // Taking the events empties the queue, so every call judges only what was posted since the
        // one before it.
        std::vector<QueuedEventRecord> queued = TakeQueued();
        // The sizes must agree before the loop indexes both lists. A failing ASSERT returns from
        // this helper only; the calling test carries on.
        ASSERT_EQ(queued.size(), expected.size()) << what;
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_TRUE(queued[i] == expected[i])
                << what << ": event " << i << " is " << queued[i].kind << " {" << queued[i].a << ", "
                << queued[i].b << ", " << queued[i].c << "}";
            EXPECT_EQ(queued[i].display, expected[i].onDisplay ? display : nullptr)
                << what << ": event " << i;
        }
    }

    DisplayObject *display = nullptr;
};

// The rows run in order on one display and keep its state, so some depend on the row before:
// "show" has to undo "hide", and "deactivate" has to clear the flag that "activate" set.
TEST_F(InputTest, EachTypeWritesTheDisplayAndQueuesItsEvent)
{
    // Records are filled by position, and the event may reorder them. The key press {1, 'a', 1,
    // 16, 0} is display 1, code 'a', down, qualifier 16, and comes out as kind 3 with {1, 16,
    // 'a'}. Plain key codes index the start of keyStates, raw key codes are offset by
    // DISPLAY_RAWKEY_BASE, and 8364 queues its event without touching a state.
    const struct Case {
        const char *what;
        int type;
        vxInputEvent record;
        std::vector<Expected> events;
        std::function<bool(DisplayObject *)> check;
    } cases[] = {
        {"left press",
         3,
         {1, 10, 20, 1, 1},
         {{1, 10, 20, 1}},
         [](DisplayObject *d) { return d->mouseButtons[0] == 1; }},
        {"right release",
         3,
         {1, 5, 6, 2, 0},
         {{2, 5, 6, 0}},
         [](DisplayObject *d) { return d->mouseButtons[1] == 0; }},
        {"middle press",
         3,
         {1, 7, 8, 3, 1},
         {{16, 7, 8, 1}},
         [](DisplayObject *d) { return d->mouseButtons[2] == 1; }},
        {"pointer move", 3, {1, 7, 8, 0, 0}, {}, [](DisplayObject *d) { return d->mouseMoved == 1; }},
        {"key press",
         4,
         {1, 'a', 1, 16, 0},
         {{3, 1, 16, 'a'}},
         [](DisplayObject *d) { return d->keyStates['a'] == 1; }},
        {"last key with a state",
         4,
         {1, 313, 1, 0, 0},
         {{3, 1, 0, 313}},
         [](DisplayObject *d) { return d->keyStates[313] == 1; }},
        {"character beyond the key states",
         4,
         {1, 8364, 1, 0, 0},
         {{3, 1, 0, 8364}},
         [](DisplayObject *d) { return d->keyStates[DISPLAY_RAWKEY_BASE] == 0; }},
        {"close", 5, {1, 0, 0, 0, 0}, {{7, 0, 0, 0}}, nullptr},
        {"size",
         6,
         {1, 80, 60, 0, 0},
         {{5, 0, 0, 0}},
         [](DisplayObject *d) { return d->width == 80 && d->height == 60; }},
        {"move",
         7,
         {1, 33, 44, 0, 0},
         {{4, 0, 0, 0}},
         [](DisplayObject *d) { return d->x == 33 && d->y == 44; }},
        {"hide",
         8,
         {1, 0, 0, 0, 0},
         {{9, 0, 0, 0}},
         [](DisplayObject *d) { return d->state == DISPSTATE_MINIMIZED; }},
        {"show",
         8,
         {1, 1, 0, 0, 0},
         {{10, 0, 0, 0}},
         [](DisplayObject *d) { return d->state == DISPSTATE_OPEN; }},
        {"activate",
         9,
         {1, 1, 0, 0, 0},
         {{8, 0, 0, 0}},
         [](DisplayObject *d) { return (d->flags & DISPFLAG_ACTIVE) != 0; }},
        {"deactivate",
         9,
         {1, 0, 0, 0, 0},
         {{6, 0, 0, 0}},
         [](DisplayObject *d) { return (d->flags & DISPFLAG_ACTIVE) == 0; }},
        {"character", 10, {1, 'x', 0, 0, 0}, {{28, 0, 0, 'x'}}, nullptr},
        {"raw key",
         12,
         {1, 272, 1, 0, 0},
         {{29, 1, 0, 272}},
         [](DisplayObject *d) { return d->keyStates[DISPLAY_RAWKEY_BASE + 272] == 1; }},
        {"wheel down", 13, {1, 0, -1, 0, 0}, {{12, 0, 0, 0}}, nullptr},
        {"wheel up", 13, {1, 0, 2, 0, 0}, {{11, 0, 0, 0}}, nullptr},
        {"nothing", 2, {1, 1, 1, 1, 1}, {}, nullptr},
        {"unused kind", 20, {1, 1, 1, 1, 1}, {}, nullptr},
        {"negative type", -4, {1, 1, 1, 1, 1}, {}, nullptr},
    };
    for (const Case &c : cases) {
        // Types that do nothing, such as 20 and -4, must report success as well.
        ASSERT_EQ(PostInputEvent(state, c.type, &c.record), 0) << c.what;
        // An empty list is a check too: the pointer move sets mouseMoved but must queue nothing. A
        // wheel value of 2 expects one event of kind 11, as only its sign picks the kind.
        ExpectQueued(c.events, c.what);
        // Rows with nullptr hold an empty std::function, which would throw if it were called.
        if (c.check) {
            EXPECT_TRUE(c.check(display)) << c.what;
        }
    }
}

// No display has the id 9. The types of the first loop report that as an error, while those of the
// second, which carry keys and characters, drop the input and return 0.
TEST_F(InputTest, AMissingDisplayFailsWhereTheTypeNeedsOne)
{
    for (int type : {3, 5, 6, 7, 8, 9, 13}) {
        vxInputEvent record{9, 1, 1, 1, 1};
        // Cleared on each round, since otherwise the 9 left by the previous type would satisfy the
        // check below.
        SetErrorNumber(0);
        EXPECT_EQ(PostInputEvent(state, type, &record), ERR_FINDDISPLAY) << "type " << type;
        EXPECT_EQ(GetErrorNumber(), 9) << "type " << type;
    }
    for (int type : {4, 10, 12}) {
        vxInputEvent record{9, 'a', 1, 0, 0};
        EXPECT_EQ(PostInputEvent(state, type, &record), 0) << "type " << type;
    }
    // Nothing was taken in between, so this one check covers both loops.
    ExpectQueued({}, "nothing for a missing display");
}

// Used unchecked, a negative code for type 4 would index in front of keyStates. For type 12 the
// base is added first, so -1 would land among the plain keys, inside the array. That is why the
// neighbouring field and the whole array are both checked.
TEST_F(InputTest, KeyCodesOutsideTheKeyStatesWriteNothing)
{
    // The bytes around both halves of the key states stay as they are.
    display->openTime = OsTime{0xA5A5A5A5u, 0xA5A5A5A5u};
    std::memset(display->keyStates, 0, sizeof display->keyStates);
    // The last code guards against a cut to 32 bits: the low half of -1 shifted left by 40 is
    // zero, so a check made after narrowing would take it for the valid code 0.
    for (intptr_t code :
         {intptr_t{-1}, intptr_t{-3}, intptr_t{-314}, intptr_t{INT32_MIN}, intptr_t{-1} << 40}) {
        vxInputEvent key{1, code, 1, 0, 0};
        EXPECT_EQ(PostInputEvent(state, 4, &key), 0);
        EXPECT_EQ(PostInputEvent(state, 12, &key), 0);
    }
    EXPECT_EQ(display->openTime.seconds, 0xA5A5A5A5u);
    EXPECT_EQ(display->openTime.microseconds, 0xA5A5A5A5u);
    for (int i = 0; i < DISPLAY_KEY_STATES; i++)
        ASSERT_EQ(display->keyStates[i], 0) << "key state " << i;
    ExpectQueued({}, "negative key codes");
}

// Each row sets one option, posts one record and looks at the last event queued. Whether the key
// or click itself is queued ahead of the quit is left open.
TEST_F(InputTest, QuitOptionsTurnKeysAndClicksIntoAQuit)
{
    const struct {
        const char *what;
        int option, value; // OsSetQuitOption
        int type;
        vxInputEvent record;
        bool quits;
    } cases[] = {
        {"ESC with EscapeQuit", 10, 1, 4, {1, 275, 1, 0, 0}, true},
        {"ESC without EscapeQuit", 10, 0, 4, {1, 275, 1, 0, 0}, false},
        {"ESC released", 10, 1, 4, {1, 275, 0, 0, 0}, false},
        {"Ctrl-C", 8, 1, 4, {1, 'c', 1, 16, 0}, true},
        {"Ctrl-C upper case, right control", 8, 1, 4, {1, 'C', 1, 32, 0}, true},
        {"C without control", 8, 1, 4, {1, 'c', 1, 1, 0}, false},
        {"Ctrl-C with CtrlCQuit off", 8, 0, 4, {1, 'c', 1, 16, 0}, false},
        {"left click with LeftMouseQuit", 9, 1, 3, {1, 0, 0, 1, 1}, true},
        {"left release with LeftMouseQuit", 9, 1, 3, {1, 0, 0, 1, 0}, false},
        {"right click with LeftMouseQuit", 9, 1, 3, {1, 0, 0, 2, 1}, false},
    };
    for (const auto &c : cases) {
        OsSetQuitOption(nullptr, c.option, c.value);
        // A quitting row leaves the flag at 1, which would fail the next row that expects 0.
        Events.quitPending = 0;
        ASSERT_EQ(PostInputEvent(state, c.type, &c.record), 0) << c.what;
        std::vector<QueuedEventRecord> queued = TakeQueued();
        // Rows that do not quit must still queue their key or click. This also keeps back() from
        // being called on an empty vector.
        ASSERT_FALSE(queued.empty()) << c.what;
        bool quit = queued.back().kind == EVENT_QUIT;
        EXPECT_EQ(quit, c.quits) << c.what;
        EXPECT_EQ(Events.quitPending, c.quits ? 1 : 0) << c.what;
        if (quit) {
            EXPECT_EQ(queued.back().display, nullptr) << c.what;
        }
        // Back to the values the other rows assume: option 8 on, 9 and 10 off.
        OsSetQuitOption(nullptr, c.option, c.option == 8 ? 1 : 0);
    }
}

// The key event is expected in every row, and the mode switch, kind 13, only adds a second event
// after it. Refusing the switch must not swallow the key.
TEST_F(InputTest, CommandReturnReleasedSwitchesModeOnlyWhereAllowed)
{
    const vxInputEvent release{1, 274, 0, 64, 0};
    const struct {
        const char *what;
        vxInputEvent record;
        uint32_t flags;
        int requester;
        bool switches;
    } cases[] = {
        {"released with left command", release, 0, 0, true},
        {"released with right command", {1, 274, 0, 128, 0}, 0, 0, true},
        {"pressed", {1, 274, 1, 64, 0}, 0, 0, false},
        {"without command", {1, 274, 0, 16, 0}, 0, 0, false},
        {"ENTER", {1, 273, 0, 64, 0}, 0, 0, false},
        {"nomodeswitch", release, DISPFLAG_NOMODESWITCH, 0, false},
        {"requester open", release, 0, 1, false},
    };
    for (const auto &c : cases) {
        // Both fields are overwritten for each row, so the flag of the "nomodeswitch" row cannot
        // decide the outcome of the next one.
        display->flags = c.flags;
        display->requesterOpen = c.requester;
        ASSERT_EQ(PostInputEvent(state, 4, &c.record), 0) << c.what;
        // The event holds the state, the qualifiers and then the code, so the release {1, 274, 0,
        // 64, 0} becomes {3, 0, 64, 274}.
        std::vector<Expected> expected = {{3, int32_t(c.record.b), int32_t(c.record.c), int32_t(c.record.a)}};
        if (c.switches) expected.push_back({13, 0, 0, 0});
        ExpectQueued(expected, c.what);
    }
    // The last row leaves requesterOpen at 1, which alone would stop the switch and hide whether
    // the shared monitor does.
    display->flags = 0;
    display->requesterOpen = 0;

    // Another display holds the monitor in full screen.
    DisplayObject *other = MakeDisplay(2, 32, 32);
    other->fullScreen = 1;
    // Taking the index from the first display puts both on the same monitor, the condition under
    // test.
    other->monitor = FindMonitorIndex(display);
    ASSERT_EQ(PostInputEvent(state, 4, &release), 0);
    ExpectQueued({{3, 0, 64, 274}}, "monitor shared with a full-screen display");
    other->fullScreen = 0;
}

int CallbackFunction(void *)
{
    return 0;
}

TEST_F(InputTest, CallbacksQuitsAndCustomKindsQueueWithoutADisplay)
{
    int argument = 0;
    // For this type the first two fields carry the function and its argument, not a display id and
    // a value.
    vxInputEvent callback{reinterpret_cast<intptr_t>(CallbackFunction), reinterpret_cast<intptr_t>(&argument),
                          0, 0, 0};
    ASSERT_EQ(PostInputEvent(state, 1, &callback), 0);
    QueuedEventRecord queued{};
    // The final 0 leaves the event in the queue, so its data block can still be read below.
    // TakeQueued removes it afterwards.
    ASSERT_EQ(ReadQueuedEvent(state, 0, &queued, 0), 1);
    EXPECT_EQ(queued.kind, EVENT_CALLBACK);
    EXPECT_EQ(queued.display, nullptr);
    auto *data = static_cast<EventCallbackData *>(queued.data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->function, CallbackFunction);
    EXPECT_EQ(data->argument, &argument);
    TakeQueued();

    vxInputEvent custom{0, 1, 2, 3, 4};
    ASSERT_EQ(PostInputEvent(state, 40, &custom), 0);
    ASSERT_EQ(ReadQueuedEvent(state, 0, &queued, 1), 1); // taken: the record is not a heap block
    EXPECT_EQ(queued.kind, 40);
    // The queue holds the address of the caller's record, not a copy, so the record has to outlive
    // its event. Here it is a local variable, which is why the event was taken right away.
    EXPECT_EQ(queued.data, &custom);
    TakeQueued();

    // A callback without a function, and records that are missing, queue nothing.
    vxInputEvent noFunction{0, 1, 0, 0, 0};
    EXPECT_EQ(PostInputEvent(state, 1, &noFunction), ERR_WRONGUSAGE);
    for (int type : {1, 3, 4, 40})
        EXPECT_EQ(PostInputEvent(state, type, nullptr), ERR_WRONGUSAGE) << "type " << type;
    // Type 2 does nothing with its record, so a null one is no error.
    EXPECT_EQ(PostInputEvent(state, 2, nullptr), 0);
    ExpectQueued({}, "refused");

    // Type 0 needs no record. It raises quitPending and queues the quit event too.
    EXPECT_EQ(PostInputEventGlobal(0, nullptr), 0);
    EXPECT_EQ(Events.quitPending, 1);
    ExpectQueued({{EVENT_QUIT, 0, 0, 0, false}}, "quit");
}

// PostInputEvent takes over the buffer of a type 11 record whatever it returns. The test follows
// that through a queue that is shut down, a missing display and a player that is shutting down.
TEST_F(InputTest, BlocksHandedOverAreReleasedWhenNothingIsQueued)
{
    ReleasedData::Install();
    // Makes a block holding "a" and "b", each ended by its null byte. A fresh one is needed for
    // each post, because the post gives it away.
    auto paths = [] {
        auto *buffer = static_cast<char *>(MemAlloc(8, 1));
        std::memcpy(buffer, "a\0b\0", 4);
        return buffer;
    };
    int argument = 0;
    vxInputEvent callback{reinterpret_cast<intptr_t>(CallbackFunction), reinterpret_cast<intptr_t>(&argument),
                          0, 0, 0};

    // The queue refuses posts: the drop buffer, the callback copy and the menu item copy go.
    ShutdownEventQueue(state);
    char *buffer = paths();
    vxInputEvent drop{1, 3, 4, reinterpret_cast<intptr_t>(buffer), 0};
    // The result is 0 although nothing was queued, so a caller cannot tell from it that the buffer
    // is gone.
    EXPECT_EQ(PostInputEvent(state, 11, &drop), 0);
    EXPECT_EQ(PostInputEvent(state, 1, &callback), 0);
    PostMenuSelectEvent(display, "File/Open", 1);
    ASSERT_EQ(ReleasedData::blocks.size(), 3u);
    // The drop buffer is the test's own, so its address can be compared. The other two blocks are
    // copies made inside the posting functions, and only their kinds are known here.
    EXPECT_EQ(ReleasedData::blocks[0], std::make_pair(int{EVENT_DROPFILE}, static_cast<void *>(buffer)));
    EXPECT_EQ(ReleasedData::blocks[1].first, EVENT_CALLBACK);
    EXPECT_EQ(ReleasedData::blocks[2].first, EVENT_MENUSELECT);
    // The queue has to be running again for the posts below, or they would be refused for the old
    // reason.
    ASSERT_EQ(InitEventQueue(), 0);

    // A drop on a missing display, and any post while the player shuts down.
    ReleasedData::blocks.clear();
    buffer = paths();
    drop = vxInputEvent{9, 3, 4, reinterpret_cast<intptr_t>(buffer), 0};
    EXPECT_EQ(PostInputEvent(state, 11, &drop), ERR_FINDDISPLAY);
    Player.shuttingDown = 1;
    char *late = paths();
    drop = vxInputEvent{1, 3, 4, reinterpret_cast<intptr_t>(late), 0};
    EXPECT_EQ(PostInputEvent(state, 11, &drop), 0);
    // Lowered again so that the remaining checks and the teardown run as usual.
    Player.shuttingDown = 0;
    std::vector<std::pair<int, void *>> expected = {{EVENT_DROPFILE, buffer}, {EVENT_DROPFILE, late}};
    EXPECT_EQ(ReleasedData::blocks, expected);
    ExpectQueued({}, "nothing queued");
}

// All three events stay queued while they are compared, and their blocks with them; TakeQueued
// comes last.
TEST_F(InputTest, DropsAndMenuItemsQueueTheirTexts)
{
    auto *buffer = static_cast<char *>(MemAlloc(8, 1));
    std::memcpy(buffer, "a\0b\0", 4);
    vxInputEvent drop{1, 3, 4, reinterpret_cast<intptr_t>(buffer), 0};
    ASSERT_EQ(PostInputEvent(state, 11, &drop), 0);
    PostMenuSelectEvent(display, "File/Open", 1);
    PostMenuSelectEvent(display, nullptr, 0);
    QueuedEventRecord queued[3]{};
    // Reading at an index returns the next one, so the three reads give 1, 2 and 3 and leave the
    // queue as it was.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(ReadQueuedEvent(state, i, &queued[i], 0), i + 1);
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_TRUE(queued[0] == (Expected{EVENT_DROPFILE, 3, 4, 0}));
    // The dropped buffer is passed on as it is, without a copy.
    EXPECT_EQ(queued[0].data, buffer);
    EXPECT_TRUE(queued[1] == (Expected{EVENT_MENUSELECT, 0, 0, 1}));
    EXPECT_STREQ(static_cast<const char *>(queued[1].data), "File/Open");
    EXPECT_TRUE(queued[2] == (Expected{EVENT_MENUSELECT, 0, 0, 0}));
    // A null item text arrives as an empty string, so a reader gets no null pointer.
    EXPECT_STREQ(static_cast<const char *>(queued[2].data), "");
    TakeQueued();
}

// Four threads post to one display while the main thread polls the quit flag. The test then checks
// that no event was lost or merged, and that each thread's clicks are still in order.
TEST_F(InputTest, OtherThreadsPostInputAndQuitsConcurrently)
{
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; i++) {
                // The position carries the bookkeeping: x is the thread and y the running number,
                // which the loop over the queue reads back.
                vxInputEvent click{1, t, i, 1, i & 1};
                EXPECT_EQ(PostInputEventGlobal(3, &click), 0);
                // Each thread has a key of its own, so its final state depends on that thread's
                // last post alone.
                vxInputEvent key{1, 'a' + t, i & 1, 0, 0};
                EXPECT_EQ(PostInputEventGlobal(4, &key), 0);
            }
            EXPECT_EQ(PostQuitEvent(), 1);
        });
    // The main thread watches the flag while the posters set it (as the dispatcher would).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The flag is written by other threads at this point, hence the atomic load. The deadline ends
    // the loop if no quit ever arrives.
    while (!__atomic_load_n(&Events.quitPending, __ATOMIC_SEQ_CST) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(Events.quitPending, 1);
    std::vector<QueuedEventRecord> queued = TakeQueued();
    // Each thread posts 200 clicks, 200 keys and one quit, which makes 4 * 401 = 1604 events.
    ASSERT_EQ(queued.size(), size_t(kThreads * (2 * kEach + 1)));
    // Each thread's events keep their order.
    std::vector<int> nextClick(kThreads, 0);
    int quits = 0;
    for (const QueuedEventRecord &e : queued) {
        if (e.kind == EVENT_QUIT) {
            quits++;
        } else if (e.kind == EVENT_LEFT) {
            // Both bounds are needed before e.a is used as an index into nextClick.
            ASSERT_GE(e.a, 0);
            ASSERT_LT(e.a, kThreads);
            // Events of different threads may interleave freely, but those of thread 2, say, must
            // still count 0, 1, 2 and so on.
            EXPECT_EQ(e.b, nextClick[size_t(e.a)]++);
        }
    }
    EXPECT_EQ(quits, kThreads);
    // The last round has i = 199, and 199 & 1 is 1, so every key ends up pressed.
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(display->keyStates['a' + t], (kEach - 1) & 1);
}

// The main thread goes into OsWaitForEvent with nothing pending, and a key posted by another
// thread has to bring it back out.
TEST_F(InputTest, APostFromAnotherThreadEndsTheMainThreadsWait)
{
    // Nothing left for the wait to return on.
    int error = 0;
    // Waits only while SDL reports an event, so draining should not block, and the limit of 1000
    // rounds keeps a steady stream of events from holding the test here.
    for (int i = 0; i < 1000; i++) {
        SDL_PumpEvents();
        if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) break;
        OsWaitForEvent(nullptr, nullptr);
        OsPumpEvents(state, &error);
    }
    TakeQueued();
    std::atomic<bool> woken{false}, rescued{false};
    std::thread late([] {
        // Gives the main thread time to enter its wait before the key is posted.
        SDL_Delay(30);
        vxInputEvent key{1, 'k', 1, 0, 0};
        EXPECT_EQ(PostInputEventGlobal(4, &key), 0);
    });
    // Ends a wait that the post did not end, so that the test fails instead of hanging.
    std::thread guard([&] {
        // Up to 500 steps of 10 ms, about five seconds, before the wait counts as stuck.
        for (int i = 0; i < 500 && !woken; i++)
            SDL_Delay(10);
        if (!woken) {
            rescued = true;
            OsPostWakeEvent();
        }
    });
    OsWaitForEvent(nullptr, nullptr);
    // Lets the guard finish at its next check instead of running out its full time.
    woken = true;
    late.join();
    guard.join();
    EXPECT_FALSE(rescued);
    ExpectQueued({{3, 1, 0, 'k'}}, "the posted key");
}

} // namespace
