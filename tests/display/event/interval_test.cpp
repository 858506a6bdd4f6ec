// Intervals and timeouts: the commands and their errors, the records and platform timers they
// keep, delivery of fired timers (the dispatcher's timer walk is played here with
// OsPollTimers, and timers fire through OsMarkTimerFired), the walk's cursor when a handler
// frees a timer, timer adapter plug-ins, FillMusicBuffer, and the library's start and end.
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display.h"
#include "display/event/event_commands.h"
#include "display/event/events.h"
#include "kernel/events/event_queue.h"
#include "kernel/registry/objects.h"
#include "libs/library_registry.h"
#include "platform/os_types.h"
#include "platform/time_console.h"
#include "platform/timers.h"
#include "player/player.h"
#include "vm/api.h"

#include "vxasm/vxasm.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::nil;

// Adds one to the global "count" and remembers the handler's tag in "last".
std::string Bump(int tag)
{
    // Leaves the function wrapper out, so the same text serves as a whole chunk in Fn or between
    // .function and .end in a nested function. Bump(2) run twice from a count of 0 gives a count
    // of 2 and a last of 2.
    return "getglobal r0 \"count\"\nadd r0 r0 1\nsetglobal r0 \"count\"\nloadconst r0 " +
           std::to_string(tag) + "\nsetglobal r0 \"last\"\nreturn r0 1\n";
}

// One handler run as DeliverFired saw it; the order in its result is the order of the walk.
struct Delivery {
    int kind; // 0 interval, 1 timeout
    // The number part of the key. A timer known by a handle has 0 here.
    int id;
};

// Each test gets a started event library on top of a platform timer list that already holds one
// sentinel node. Fired timers do not run by themselves: a test marks a node with Fire and then
// walks the list with DeliverFired.
class IntervalTest : public libtest::CommandTest
{
  protected:
    // The sentinel goes in before the library starts and before a test can add a timer, which is
    // what keeps it at the head of the list for CountTimerNodes. Its period of 3600000 ms is an
    // hour, so it does not come due while a test runs.
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_EQ(OsInitTimers(), 0);
        ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, SentinelKey(), 3600000), 0);
        ASSERT_EQ(InitEventLibrary(state), 0);
        // Bump does arithmetic on this global, which would be a script error if it were still nil.
        SetGlobal("count", 0);
    }
    // The order matters. The library goes first, while the script state and a timer adapter it may
    // use are still there. The nodes are counted before the sentinel is removed, because
    // CountTimerNodes subtracts one for it.
    void TearDown() override
    {
        FreeEventLibrary(state);
        // The pointer may lead to a member of the TimerAdapterTest fixture, which dies with the
        // test.
        Events.timerAdapter = nullptr;
        // A test that stops at a failed ASSERT can leave this at 1, and the next test would then
        // run no adapter timers.
        Player.shuttingDown = 0;
        EXPECT_EQ(CountTimerNodes(), 0) << "platform timers left behind";
        OsSetTimer(OSTIMER_REMOVEINTERVAL, SentinelKey(), 0);
        CommandTest::TearDown();
        FreeObjectTypes();
    }

    // The value is pushed first and the name second, and the insert at -2 swaps them, since
    // lua_settable wants the key below the value.
    void SetGlobal(const char *name, double value)
    {
        lua_pushnumber(state, value);
        lua_pushstring(state, name);
        VmInsert(state, -2);
        lua_settable(state, VM_GLOBALSINDEX);
    }
    // A global that is missing or not a number reads as 0, so a "last" of 0 means that no Bump has
    // run. Setting the top to -2 pops the one value and leaves the stack as it was.
    double Global(const char *name)
    {
        lua_pushstring(state, name);
        lua_gettable(state, VM_GLOBALSINDEX);
        double value = lua_tonumber(state, -1);
        lua_settop(state, -2);
        return value;
    }

    // A script function from assembly.
    static Arg Fn(const std::string &body)
    {
        // The lambda keeps its own copy of the chunk, because the argument is pushed later, when
        // Call runs. Loading only leaves the function on the stack; it does not run it.
        std::vector<uint8_t> chunk = vxasm::Assemble(body);
        return Arg(std::function<void(VmState *)>(
            [chunk](VmState *s) { ASSERT_EQ(VmLoadBuffer(s, chunk.data(), chunk.size(), "=handler"), 0); }));
    }

    // Runs assembly as a main chunk in a protected call; its code.
    ErrorCode RunAsm(const std::string &text)
    {
        // The stack is emptied first, so whatever is on it afterwards came from this chunk. A
        // chunk that does not load returns its load error and nothing runs.
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        lua_settop(state, 0);
        if (ErrorCode code = VmLoadBuffer(state, chunk.data(), chunk.size(), "=test")) return code;
        return lua_pcall(state, 0, VM_MULTRET, 0);
    }

    // The walk of the timer list starts at a sentinel of the fixture's own, which stays the
    // head, so that the walk counts every node (an unfired node reports nothing).
    static int CountTimerNodes()
    {
        // The loop runs at least once and the sentinel is always there to be counted, hence the
        // minus one: a sentinel and two timers make three turns and a result of 2. Use it only
        // while no timer is marked as fired, since the poll would use up the mark and take a fired
        // timeout off the list.
        int nodes = 0;
        OsTimer *cursor = nullptr;
        do {
            int kind = 0;
            ObjectId key{};
            cursor = OsPollTimers(cursor, &kind, &key);
            ++nodes;
        } while (cursor);
        return nodes - 1;
    }
    // The address of the static makes a key that no other timer can share, and being static it is
    // the same address in SetUp and TearDown.
    static ObjectId SentinelKey()
    {
        static int tag;
        return ObjectId{-999, &tag};
    }

    // Finds a node by kind (0 interval, 1 timeout) and key, or gives null if there is none. The
    // successor is something OsFindTimer reports for callers that unlink the node; it is not
    // needed here.
    static OsTimer *Node(int kind, ObjectId key)
    {
        OsTimer *successor = nullptr;
        return OsFindTimer(kind, key, &successor);
    }
    // Stands in for the period running out. The handler does not run until the next DeliverFired.
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    static void Fire(int kind, ObjectId key)
    {
        OsTimer *node = Node(kind, key);
        ASSERT_NE(node, nullptr);
        OsMarkTimerFired(node);
    }

    // The dispatcher's timer step: one walk of the timer list, delivering every fired timer
    // whose record still exists (timeouts are taken from the list by the poll).
    std::vector<Delivery> DeliverFired()
    {
        // The cursor is kept in the dispatcher and not in a local, because ClearInterval and
        // ClearTimeout called from a handler must be able to move it when they free the node it
        // stands on.
        std::vector<Delivery> delivered;
        DispatcherState *dispatcher = Events.dispatcher;
        // Null has two meanings: passed to the poll it asks for the head of the list, and coming
        // back it says the list is done. The test therefore has to be at the bottom of the loop.
        dispatcher->timerCursor = nullptr;
        do {
            // Reset on each turn, since a poll of an unfired node reports nothing and a kind left
            // from the turn before would deliver again.
            int kind = OSTIMER_NOTHING;
            ObjectId key{};
            // The cursor already stands on the following node while the handler of the reported
            // one runs. With intervals 1 and 2 in the list, 1 runs with the cursor on 2.
            dispatcher->timerCursor = OsPollTimers(dispatcher->timerCursor, &kind, &key);
            EventMessage message{};
            if (kind == OSTIMER_ADDTIMEOUT) {
                TimeoutObject *timeout = nullptr;
                // In a do loop, continue jumps to the condition at the bottom, so a timer without
                // a record is passed over and the walk goes on.
                if (FindTimeout(key, &timeout) != 0) continue;
                dispatcher->state = 1;
                EXPECT_EQ(DeliverTimeout(state, &message, timeout, nullptr, key, 1), 0);
                // Takes the id from the key, because the timeout's record is gone once it has been
                // delivered.
                delivered.push_back({1, key.id});
            } else if (kind == OSTIMER_ADDINTERVAL) {
                IntervalObject *interval = nullptr;
                // An interval with a negative function, such as the poll interval, has no handler
                // and does not count as a delivery.
                if (FindInterval(key, &interval) != 0 || interval->function < 0) continue;
                dispatcher->state = 1;
                EXPECT_EQ(DeliverInterval(state, &message, interval, key, 1), 0);
                delivered.push_back({0, key.id});
            }
        } while (dispatcher->timerCursor);
        // Back to the value the dispatcher has after the library starts.
        dispatcher->state = 0;
        return delivered;
    }

    // Works for both lists, since interval and timeout records are linked through their headers.
    static int CountRecords(ObjectHeader *list)
    {
        int n = 0;
        for (; list; list = list->next)
            ++n;
        return n;
    }
    // The error code is dropped on purpose: an id that is not found leaves the pointer null, and
    // the tests check for that. The result is the live record and not a copy, so it must not be
    // used after the interval is cleared or replaced.
    static IntervalObject *Interval(int id)
    {
        IntervalObject *found = nullptr;
        FindInterval(ObjectId{id, nullptr}, &found);
        return found;
    }
    // The same for timeouts, whose records also go away when they are delivered.
    static TimeoutObject *Timeout(int id)
    {
        TimeoutObject *found = nullptr;
        FindTimeout(ObjectId{id, nullptr}, &found);
        return found;
    }
};

// Pins the table by position, so adding, removing or moving a command means changing this list and
// the count of 53 with it.
TEST_F(IntervalTest, CommandTableAndConstants)
{
    const char *const order[] = {
        "WaitLeftMouse",   "WaitRightMouse", "WaitKeyDown",       "IsKeyDown",      "WhileRightMouseDown",
        "WhileMouseDown",  "WhileKeyDown",   "IsLeftMouse",       "IsRightMouse",   "BreakWhileMouseOn",
        "SetEventTimeout", "GetEventCode",   "LeftMouseQuit",     "EscapeQuit",     "CtrlCQuit",
        "EnableEvent",     "DisableEvent",   "RemoveButton",      "RemoveKeyDown",  "ModifyButton",
        "ModifyKeyDown",   "WhileMouseOn",   "CreateButton",      "CreateKeyDown",  "FreeEventCache",
        "ClearEvents",     "CheckEvent",     "WaitEvent",         "MouseX",         "MouseY",
        "MakeButton",      "DeleteButton",   "DisableButton",     "EnableButton",   "InstallEventHandler",
        "SetInterval",     "SetTimeout",     "ClearInterval",     "ClearTimeout",   "ChangeInterval",
        "DumpButtons",     "WaitMidMouse",   "IsMidMouse",        "ResetKeyStates", "JoyDir",
        "JoyFire",         "CountJoysticks", "BreakEventHandler", "CheckEvents",    "CreatePort",
        "SendMessage",     "ShowKeyboard",   "HideKeyboard"};
    int n = 0;
    // The table ends at an entry with a null name. The ASSERT stops the test before order[53]
    // would be read if the table has grown.
    for (; EventCommands[n].name; ++n) {
        ASSERT_LT(n, 53);
        EXPECT_STREQ(EventCommands[n].name, order[n]);
        EXPECT_NE(EventCommands[n].function, nullptr) << order[n];
        PushGlobal(EventCommands[n].name);
        EXPECT_EQ(Type(-1), VM_TFUNCTION) << order[n] << " is not registered";
        lua_settop(state, 0);
    }
    // Catches a table that has become shorter, which the loop alone would accept.
    EXPECT_EQ(n, 53);

    // The numbers are unique only within a group: 6 is both MOVEWINDOW and JOYLEFT, and 2 is
    // JOYRIGHT, ONBUTTONCLICK and MODRSHIFT.
    const struct {
        const char *name;
        double value;
    } constants[] = {
        {"MOVEWINDOW", 6},
        {"SIZEWINDOW", 7},
        {"INACTIVEWINDOW", 8},
        {"ACTIVEWINDOW", 9},
        {"CLOSEWINDOW", 10},
        {"ONBUTTONCLICKALL", 11},
        {"ONBUTTONRIGHTCLICKALL", 12},
        {"ONBUTTONOVERALL", 13},
        {"ONKEYDOWNALL", 14},
        {"JOYUP", 0},
        {"JOYUPRIGHT", 1},
        {"JOYRIGHT", 2},
        {"JOYDOWNRIGHT", 3},
        {"JOYDOWN", 4},
        {"JOYDOWNLEFT", 5},
        {"JOYLEFT", 6},
        {"JOYUPLEFT", 7},
        {"JOYNODIR", 8},
        {"ONBUTTONCLICK", 2},
        {"ONBUTTONOVER", 1},
        {"ONKEYDOWN", 3},
        {"ONBUTTONRIGHTCLICK", 5},
        {"SIMPLEBUTTON", 0},
        {"LAYERBUTTON", 1},
        {"MODLSHIFT", 1},
        {"MODRSHIFT", 2},
        {"MODLALT", 4},
        {"MODRALT", 8},
        {"MODLCONTROL", 16},
        {"MODRCONTROL", 32},
        {"MODLCOMMAND", 64},
        {"MODRCOMMAND", 128},
    };
    static_assert(std::size(constants) == 32);
    for (const auto &constant : constants) {
        const char *text = nullptr;
        // No constant here has the value -1, so a lookup that reports success without storing a
        // number is caught. The text stays null because these constants are all numbers.
        double value = -1;
        ASSERT_EQ(LookupConstant(state, constant.name, &text, &value), 1) << constant.name;
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(value, constant.value) << constant.name;
    }
}

// Each row breaks one rule and keeps the rest valid. A period has to be above 0, the second
// argument has to be a function, and id, function, period and user data make four arguments at
// most, so the row with five is refused.
TEST_F(IntervalTest, ArgumentErrors)
{
    const struct {
        const char *command;
        std::vector<Arg> args;
        ErrorCode error;
    } cases[] = {
        {"SetInterval", {1, Fn(Bump(1)), 0}, ERR_WRONGUSAGE},
        {"SetInterval", {1, Fn(Bump(1)), -20}, ERR_WRONGUSAGE},
        {"SetTimeout", {1, Fn(Bump(1)), 0}, ERR_WRONGUSAGE},
        {"SetInterval", {1, "function", 10}, ERR_FUNCEXPECTED},
        {"SetTimeout", {1, 5, 10}, ERR_FUNCEXPECTED},
        {"SetInterval", {1, Fn(Bump(1))}, ERR_MISSINGPARAMTR},
        {"SetTimeout", {1, Fn(Bump(1)), 10, 0, 0}, ERR_TOOMANYARGS},
        {"ClearInterval", {}, ERR_MISSINGPARAMTR},
        {"ChangeInterval", {1}, ERR_MISSINGPARAMTR},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Call(c.command, c.args), c.error) << c.command;
    }
    EXPECT_EQ(Events.intervals, nullptr) << "a refused call leaves no record";
    EXPECT_EQ(Events.timeouts, nullptr);
}

// One timer of each kind under different ids shows that the two kinds are looked up separately: 2
// exists, but not as an interval, and 1 exists, but not as a timeout.
TEST_F(IntervalTest, MissingIdsAndHandles)
{
    ASSERT_EQ(Call("SetInterval", {1, Fn(Bump(1)), 100}), 0);
    ASSERT_EQ(Call("SetTimeout", {2, Fn(Bump(2)), 100}), 0);
    // Its address is a well-formed handle that belongs to no record. An unknown handle gives
    // ERR_FINDARRAY for both kinds, while an unknown number gives the error of its own kind.
    int unknown = 0;
    const struct {
        const char *command;
        std::vector<Arg> args;
        ErrorCode error;
    } cases[] = {
        {"ClearInterval", {7}, ERR_FINDINTERVAL},
        {"ClearInterval", {2}, ERR_FINDINTERVAL}, // a timeout's id names no interval
        {"ClearTimeout", {7}, ERR_FINDTIMEOUT},
        {"ClearTimeout", {1}, ERR_FINDTIMEOUT},
        {"ChangeInterval", {7, 50}, ERR_FINDINTERVAL},
        {"ClearInterval", {Arg::LightArg(&unknown)}, ERR_FINDARRAY},
        {"ClearTimeout", {Arg::LightArg(&unknown)}, ERR_FINDARRAY},
        {"ChangeInterval", {Arg::LightArg(&unknown), 50}, ERR_FINDARRAY},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Call(c.command, c.args), c.error) << c.command;
    // The refused calls must leave both live timers alone.
    EXPECT_NE(Interval(1), nullptr);
    EXPECT_NE(Timeout(2), nullptr);
}

TEST_F(IntervalTest, SameIdTwiceLeavesOne)
{
    // The period is also used as the Bump tag, so 300 in the record and 300 in "last" both point
    // to the second call. Interval 1 and timeout 1 exist side by side; only a second timer of the
    // same kind replaces the first.
    for (int ms : {100, 300}) {
        ASSERT_EQ(Call("SetInterval", {1, Fn(Bump(ms)), ms}), 0);
        ASSERT_EQ(Call("SetTimeout", {1, Fn(Bump(ms)), ms}), 0);
    }
    EXPECT_EQ(CountRecords(Events.intervals), 1);
    EXPECT_EQ(CountRecords(Events.timeouts), 1);
    EXPECT_EQ(Interval(1)->period, 300);
    EXPECT_EQ(Timeout(1)->period, 300);
    // Two nodes and not four: replacing a record also takes its old platform timer away.
    EXPECT_EQ(CountTimerNodes(), 2);

    Fire(0, ObjectId{1, nullptr});
    Fire(1, ObjectId{1, nullptr});
    std::vector<Delivery> delivered = DeliverFired();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(Global("count"), 2);
    EXPECT_EQ(Global("last"), 300) << "the replacement's function runs";
}

// A nil id asks the library to make the name itself. The command returns a light userdata whose
// address is that of the new record, and that handle takes the place of the number in later calls.
TEST_F(IntervalTest, NilIdGivesAHandle)
{
    for (const char *command : {"SetInterval", "SetTimeout"}) {
        ASSERT_EQ(Call(command, {nil, Fn(Bump(1)), 100}), 0);
        ASSERT_EQ(Top(), 1);
        ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
        // VmToPointer gives a const pointer and ObjectId holds a plain one, hence the cast.
        void *handle = const_cast<void *>(VmToPointer(state, 1));
        ObjectHeader *list = std::strcmp(command, "SetInterval") == 0 ? Events.intervals : Events.timeouts;
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->handle, static_cast<void *>(list)) << "the handle is the record";
        EXPECT_EQ(handle, static_cast<void *>(list));
        // The platform timer of such a record is keyed by number 0 and the handle.
        EXPECT_NE(Node(list->type == OBJTYPE_INTERVAL ? 0 : 1, ObjectId{0, handle}), nullptr);
    }
    ASSERT_EQ(Call("SetInterval", {5, Fn(Bump(1)), 100}), 0);
    EXPECT_EQ(Top(), 0) << "a number id returns nothing";

    // Interval 5 was made after the one with the handle, so taking the head of the list relies on
    // new records being added behind older ones.
    void *interval = Events.intervals;
    void *timeout = Events.timeouts;
    EXPECT_EQ(Call("ChangeInterval", {Arg::LightArg(interval), 40}), 0);
    EXPECT_EQ(Call("ClearInterval", {Arg::LightArg(interval)}), 0);
    EXPECT_EQ(Call("ClearTimeout", {Arg::LightArg(timeout)}), 0);
    // The same call a second time: the handle no longer names a record, and that is an error.
    EXPECT_EQ(Call("ClearTimeout", {Arg::LightArg(timeout)}), ERR_FINDARRAY);
}

TEST_F(IntervalTest, IntervalsRepeatAndKeepTheirUserData)
{
    ASSERT_EQ(Call("SetInterval", {1, Fn(Bump(1)), 20, "data"}), 0);
    IntervalObject *interval = Interval(1);
    ASSERT_NE(interval, nullptr);
    // A reference of 0 or above means that user data is held; -1 stands for none.
    EXPECT_GE(interval->userData, 0);

    EventMessage message{};
    // Delivers directly, without Fire or a walk. This runs the function too, so the count is
    // already 1 before the rounds below. The message carries the same references as the record.
    ASSERT_EQ(DeliverInterval(state, &message, interval, ObjectId{1, nullptr}, 1), 0);
    EXPECT_EQ(message.kind, EVMSG_INTERVAL);
    EXPECT_STREQ(message.action, "Interval");
    EXPECT_EQ(message.id.id, 1);
    EXPECT_EQ(message.handler, interval->function);
    EXPECT_EQ(message.userData, interval->userData);

    // Each round needs its own Fire, because the poll uses up the mark. One direct delivery and
    // three rounds give the count of 4.
    for (int round = 1; round <= 3; ++round) {
        Fire(0, ObjectId{1, nullptr});
        ASSERT_EQ(DeliverFired().size(), 1u);
    }
    EXPECT_EQ(Global("count"), 4);
    EXPECT_EQ(Interval(1), interval) << "an interval stays";
    EXPECT_EQ(DeliverFired().size(), 0u) << "nothing fired, nothing delivered";
}

TEST_F(IntervalTest, TimeoutRunsOnceAndItsIdIsFreeDuringItsFunction)
{
    // The function sets a timeout of the same id: a new one, since the old one is gone.
    std::string again = "getglobal r0 \"settimeout\"\nloadconst r1 1\nclosure r2 inner\nloadconst r3 250\n"
                        "call r0 4 1\nreturn r0 1\n.function inner\n" +
                        Bump(2) + ".end\n";
    // The chunk sets timeout 1 to 50 ms with "outer"; "outer" sets timeout 1 to 250 ms with
    // "inner"; only "inner" counts. The first number of a call is one more than its arguments, so
    // 4 passes r1 to r3. Scripts name the commands in lower case.
    ASSERT_EQ(RunAsm("getglobal r0 \"settimeout\"\nloadconst r1 1\nclosure r2 outer\nloadconst r3 50\n"
                     "call r0 4 1\nreturn r0 1\n.function outer\n" +
                     again + ".end\n"),
              0);
    TimeoutObject *first = Timeout(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->period, 50);

    Fire(1, ObjectId{1, nullptr});
    std::vector<Delivery> delivered = DeliverFired();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].kind, 1);
    TimeoutObject *second = Timeout(1);
    ASSERT_NE(second, nullptr) << "the function's SetTimeout made a new timeout";
    // The period tells the new timeout from the old one. Comparing pointers would not do, since
    // the new record may get the memory of the old one.
    EXPECT_EQ(second->period, 250);
    EXPECT_EQ(CountRecords(Events.timeouts), 1);
    // Old and new timeout have the same key. If the delivery removed a timer by key after running
    // the function, it would take the new one, and this count would be 0.
    EXPECT_EQ(CountTimerNodes(), 1);

    Fire(1, ObjectId{1, nullptr});
    ASSERT_EQ(DeliverFired().size(), 1u);
    // "outer" does not touch the count, so two deliveries leave it at 1.
    EXPECT_EQ(Global("count"), 1);
    EXPECT_EQ(Global("last"), 2);
    EXPECT_EQ(Timeout(1), nullptr) << "a timeout runs once";
    EXPECT_EQ(DeliverFired().size(), 0u);
}

TEST_F(IntervalTest, ATimeoutDeliveredDirectlyTakesItsTimerAlong)
{
    // Without the poll having taken the node, a later timeout of the same id must not
    // inherit the old timer.
    ASSERT_EQ(Call("SetTimeout", {3, Fn(Bump(1)), 100}), 0);
    TimeoutObject *timeout = Timeout(3);
    EventMessage message{};
    // The record is gone after this call, so the timeout pointer must not be used below it.
    ASSERT_EQ(DeliverTimeout(state, &message, timeout, nullptr, ObjectId{3, nullptr}, 1), 0);
    EXPECT_EQ(message.kind, EVMSG_TIMEOUT);
    EXPECT_STREQ(message.action, "Timeout");
    EXPECT_EQ(Global("count"), 1);
    EXPECT_EQ(Node(1, ObjectId{3, nullptr}), nullptr);
}

// Both timers are marked as fired before they are cleared. Clearing has to take away a timer that
// is already due, not just one still waiting.
TEST_F(IntervalTest, ClearedBeforeDeliveryDeliversNothing)
{
    ASSERT_EQ(Call("SetTimeout", {1, Fn(Bump(1)), 100}), 0);
    ASSERT_EQ(Call("SetInterval", {2, Fn(Bump(2)), 100}), 0);
    Fire(1, ObjectId{1, nullptr});
    Fire(0, ObjectId{2, nullptr});
    // Clears both from script code, the way a handler that runs earlier in the same step would.
    ASSERT_EQ(RunAsm("getglobal r0 \"cleartimeout\"\nloadconst r1 1\ncall r0 2 1\n"
                     "getglobal r0 \"clearinterval\"\nloadconst r1 2\ncall r0 2 1\nreturn r0 1\n"),
              0);
    EXPECT_EQ(DeliverFired().size(), 0u);
    EXPECT_EQ(Global("count"), 0);
    EXPECT_EQ(CountTimerNodes(), 0);
}

// Retiming must work on the existing node. Removing it and adding a new one would put interval 2
// behind 3 and lose a mark that is still to be delivered.
TEST_F(IntervalTest, ChangeIntervalRetimesInPlace)
{
    for (int id = 1; id <= 3; ++id)
        ASSERT_EQ(Call("SetInterval", {id, Fn(Bump(id)), 100}), 0);
    // Kept from before the change, to be compared with the node found afterwards.
    OsTimer *node = Node(0, ObjectId{2, nullptr});
    Fire(0, ObjectId{2, nullptr});
    ASSERT_EQ(RunAsm("getglobal r0 \"changeinterval\"\nloadconst r1 2\nloadconst r2 250\ncall r0 3 1\n"
                     "return r0 1\n"),
              0);
    EXPECT_EQ(Interval(2)->period, 250);
    EXPECT_EQ(Node(0, ObjectId{2, nullptr}), node) << "the timer keeps its place";
    std::vector<Delivery> delivered = DeliverFired();
    // Intervals 1 and 3 were not fired, so 2 is the only one that can be delivered.
    ASSERT_EQ(delivered.size(), 1u) << "and its pending fired mark";
    EXPECT_EQ(delivered[0].id, 2);
}

// Sets the cursor by hand where a walk could stand and clears nodes around it. The list runs in
// the order of creation: sentinel, 1, 2, 3 and timeout 4.
TEST_F(IntervalTest, FreeingDuringATimerWalkMovesTheCursor)
{
    for (int id = 1; id <= 3; ++id)
        ASSERT_EQ(Call("SetInterval", {id, Fn(Bump(id)), 100}), 0);
    ASSERT_EQ(Call("SetTimeout", {4, Fn(Bump(4)), 100}), 0);
    // The nodes are looked up before the clearing starts, since afterwards the freed ones can no
    // longer be found.
    OsTimer *second = Node(0, ObjectId{2, nullptr});
    OsTimer *third = Node(0, ObjectId{3, nullptr});
    OsTimer *timeout = Node(1, ObjectId{4, nullptr});

    DispatcherState *dispatcher = Events.dispatcher;
    dispatcher->timerCursor = second;
    ASSERT_EQ(Call("ClearInterval", {1}), 0);
    EXPECT_EQ(dispatcher->timerCursor, second) << "a node behind the cursor does not move it";
    // The cursor stands on the node being freed, so it has to move to the next one, interval 3.
    ASSERT_EQ(Call("ClearInterval", {2}), 0);
    EXPECT_EQ(dispatcher->timerCursor, third);
    // Timeout 4 is the last node and has no successor, so the cursor becomes null and a walk
    // standing there would end.
    dispatcher->timerCursor = timeout;
    ASSERT_EQ(Call("ClearTimeout", {4}), 0);
    EXPECT_EQ(dispatcher->timerCursor, nullptr) << "past the last node";
    // Leaves no pointer to a freed node in the dispatcher, even when the check above has failed.
    dispatcher->timerCursor = nullptr;
}

TEST_F(IntervalTest, AHandlerClearingTheNextTimerEndsItsWalkCorrectly)
{
    // Interval 1 clears interval 2, on which the walk stands while 1 runs: 2 is not
    // delivered and 1 is not delivered twice.
    ASSERT_EQ(RunAsm("getglobal r0 \"setinterval\"\nloadconst r1 1\nclosure r2 first\nloadconst r3 100\n"
                     "call r0 4 1\n"
                     "getglobal r0 \"setinterval\"\nloadconst r1 2\nclosure r2 second\nloadconst r3 100\n"
                     "call r0 4 1\n"
                     "getglobal r0 \"setinterval\"\nloadconst r1 3\nclosure r2 third\nloadconst r3 100\n"
                     "call r0 4 1\nreturn r0 1\n"
                     ".function first\n"
                     "getglobal r0 \"clearinterval\"\nloadconst r1 2\ncall r0 2 1\n" +
                     Bump(1) + ".end\n.function second\n" + Bump(2) + ".end\n.function third\n" + Bump(3) +
                     ".end\n"),
              0);
    // All three are due, so interval 2 would run if clearing it from the first handler had no
    // effect.
    for (int id = 1; id <= 3; ++id)
        Fire(0, ObjectId{id, nullptr});
    // The poll reports 1 and leaves the cursor on 2. The first handler clears 2, which moves the
    // cursor to 3, and the next poll reports 3.
    std::vector<Delivery> delivered = DeliverFired();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].id, 1);
    EXPECT_EQ(delivered[1].id, 3);
    EXPECT_EQ(Global("count"), 2);
}

// The poll timer is an interval that the library keeps for itself: a record with a handle for its
// key but neither function nor user data. Code that walks the intervals has to expect a function
// of -1.
TEST_F(IntervalTest, ThePollIntervalHasNoFunction)
{
    ASSERT_EQ(OsAcquirePollTimer(state, OSPOLL_NETWORK), 0);
    ASSERT_NE(Events.intervals, nullptr);
    // The cast is valid because the header is the first part of the record, so both have the same
    // address.
    auto *poll = reinterpret_cast<IntervalObject *>(Events.intervals);
    EXPECT_EQ(poll->function, -1);
    EXPECT_EQ(poll->userData, -1);
    EXPECT_EQ(poll->period, 20);
    EXPECT_EQ(poll->header.handle, static_cast<void *>(poll));
    Fire(0, ObjectId{0, poll});
    // Here the helper's own check of the function skips the interval. The direct call below is the
    // one that tests DeliverInterval, which must succeed and leave the message empty.
    EXPECT_EQ(DeliverFired().size(), 0u);
    EventMessage message{};
    EXPECT_EQ(DeliverInterval(state, &message, poll, ObjectId{0, poll}, 1), 0);
    EXPECT_EQ(message.kind, EVMSG_NONE);
    // Nobody else holds the poll timer, so releasing it removes the interval.
    OsReleasePollTimer(state, OSPOLL_NETWORK);
    EXPECT_EQ(Events.intervals, nullptr);
}

// ---- Timer adapters --------------------------------------------------------------------------

struct AdapterCall {
    // The kind is 0 for an interval and 1 for a timeout; -1 marks the entry as a call to
    // AdapterFree, with 0 milliseconds.
    int milliseconds, kind;
    // Set only for AdapterFree; null in the entries of AdapterRegister.
    void *freed;
};
// Both functions write to one log, so its order shows whether a timer was requested before another
// was freed. It is global because the adapter functions are plain functions and get no pointer to
// the fixture.
std::vector<AdapterCall> AdapterCalls;
// Only the addresses matter, as handles that differ from each other. They are handed out upwards
// and not reused, so the third registration in a test gets &AdapterHandles[2].
int AdapterHandles[16];
int NextAdapterHandle = 0;
// Makes AdapterRegister turn down each request while it is set.
bool AdapterRefuses = false;

void *AdapterRegister(VmState *, int milliseconds, int kind)
{
    // Logged before the refusal, so a refused request shows up in the log as well.
    AdapterCalls.push_back({milliseconds, kind, nullptr});
    // Null tells the library that there is no timer. The limit of 16 keeps the handle inside the
    // array.
    if (AdapterRefuses || NextAdapterHandle == 16) return nullptr;
    return &AdapterHandles[NextAdapterHandle++];
}

void AdapterFree(void *handle)
{
    AdapterCalls.push_back({0, -1, handle});
}

// Runs the library with an adapter in place of the platform timers. The adapter is put in after
// the base SetUp, so the sentinel is still an ordinary platform timer.
class TimerAdapterTest : public IntervalTest
{
  protected:
    void SetUp() override
    {
        IntervalTest::SetUp();
        // The log, the counter and the refusal switch are globals and would carry over from the
        // test before.
        AdapterCalls.clear();
        NextAdapterHandle = 0;
        AdapterRefuses = false;
        adapter = PluginInfo{};
        // The slots have one general function type, so the compiler does not check these
        // signatures. They have to match the way the library calls the slots.
        adapter.timer.RegisterTimer = reinterpret_cast<vxFunction>(AdapterRegister);
        adapter.timer.FreeTimer = reinterpret_cast<vxFunction>(AdapterFree);
        Events.timerAdapter = &adapter;
    }
    PluginInfo adapter;
};

TEST_F(TimerAdapterTest, TimersLiveOnTheAdapter)
{
    ASSERT_EQ(Call("SetInterval", {1, Fn(Bump(1)), 40}), 0);
    ASSERT_EQ(Call("SetTimeout", {2, Fn(Bump(2)), 30}), 0);
    ASSERT_EQ(AdapterCalls.size(), 2u);
    EXPECT_EQ(AdapterCalls[0].milliseconds, 40);
    EXPECT_EQ(AdapterCalls[0].kind, 0);
    EXPECT_EQ(AdapterCalls[1].milliseconds, 30);
    EXPECT_EQ(AdapterCalls[1].kind, 1);
    EXPECT_EQ(CountTimerNodes(), 0) << "no platform timers";
    // Copied out now, because the record of the timeout is gone by the time its handle is checked
    // again.
    void *intervalHandle = Interval(1)->adapterHandle;
    void *timeoutHandle = Timeout(2)->adapterHandle;
    EXPECT_EQ(intervalHandle, &AdapterHandles[0]);
    EXPECT_EQ(timeoutHandle, &AdapterHandles[1]);

    // Plays the adapter's timer running out: the record is found by its adapter handle and its
    // function is run. The interval can run again, while the timeout below goes away with its
    // first run.
    EXPECT_EQ(RunAdapterTimer(state, intervalHandle), 0);
    EXPECT_EQ(RunAdapterTimer(state, intervalHandle), 0);
    EXPECT_EQ(Global("count"), 2);
    EXPECT_NE(Interval(1), nullptr);
    EXPECT_EQ(RunAdapterTimer(state, timeoutHandle), 0);
    EXPECT_EQ(Global("count"), 3);
    EXPECT_EQ(Timeout(2), nullptr);
    // Two registrations and one free: running the interval made no call to the adapter.
    ASSERT_EQ(AdapterCalls.size(), 3u);
    EXPECT_EQ(AdapterCalls[2].freed, timeoutHandle) << "the timeout's adapter timer goes with it";
    EXPECT_EQ(RunAdapterTimer(state, timeoutHandle), 0);
    EXPECT_EQ(Global("count"), 3) << "a handle that names nothing runs nothing";

    // Re-timing asks for a new timer first, then lets the old one go.
    ASSERT_EQ(Call("ChangeInterval", {1, 80}), 0);
    // Entries 3 and 4 are new, the request for 80 ms and then the release of the old handle. In
    // this order a refused request still leaves the old timer to go on with.
    ASSERT_EQ(AdapterCalls.size(), 5u);
    EXPECT_EQ(AdapterCalls[3].milliseconds, 80);
    EXPECT_EQ(AdapterCalls[3].kind, 0);
    EXPECT_EQ(AdapterCalls[4].freed, intervalHandle);
    EXPECT_EQ(Interval(1)->adapterHandle, &AdapterHandles[2]);
    // The old handle must no longer lead to the interval, even though the interval itself is
    // alive.
    EXPECT_EQ(RunAdapterTimer(state, intervalHandle), 0);
    EXPECT_EQ(Global("count"), 3);

    // The handle is a valid one here, so only the shutdown flag can keep the function from
    // running.
    Player.shuttingDown = 1;
    EXPECT_EQ(RunAdapterTimer(state, &AdapterHandles[2]), 0);
    EXPECT_EQ(Global("count"), 3) << "nothing runs while the player shuts down";
    Player.shuttingDown = 0;

    ASSERT_EQ(Call("ClearInterval", {1}), 0);
    EXPECT_EQ(AdapterCalls.back().freed, &AdapterHandles[2]);
}

// A refusal has to undo the whole command: no record for a new timer, and no change to one that
// exists.
TEST_F(TimerAdapterTest, RefusedTimersLeaveNoRecord)
{
    // Made while the adapter still accepts, so there is a timer to re-time below.
    ASSERT_EQ(Call("SetInterval", {1, Fn(Bump(1)), 40}), 0);
    AdapterRefuses = true;
    EXPECT_EQ(Call("SetTimeout", {2, Fn(Bump(2)), 30}), ERR_TIMER);
    EXPECT_EQ(Call("SetInterval", {nil, Fn(Bump(2)), 30}), ERR_TIMER);
    EXPECT_EQ(Call("ChangeInterval", {1, 90}), ERR_TIMER);
    EXPECT_EQ(Events.timeouts, nullptr);
    EXPECT_EQ(CountRecords(Events.intervals), 1);
    EXPECT_EQ(Interval(1)->adapterHandle, &AdapterHandles[0]) << "a refused re-time keeps the old timer";
    // Still 40 and not 90: the new period may be stored only once the adapter has given a timer
    // for it.
    EXPECT_EQ(Interval(1)->period, 40);

    // A foreign adapter is never called.
    AdapterRefuses = false;
    adapter.callingKind = PLUGIN_CALL_FOREIGN;
    // The adapter accepts again, so the refusal below comes from the calling kind alone, and an
    // unchanged log shows that it was not asked.
    size_t calls = AdapterCalls.size();
    EXPECT_EQ(Call("SetTimeout", {2, Fn(Bump(2)), 30}), ERR_TIMER);
    EXPECT_EQ(AdapterCalls.size(), calls);
    // Interval 1 still has its timer on the adapter when TearDown frees the library, so the
    // adapter is made callable again.
    adapter.callingKind = PLUGIN_CALL_NATIVE;
}

// ---- FillMusicBuffer --------------------------------------------------------------------------

int FillingSeen = -1;
// Copies the flag as it stands inside the handler, which cannot be seen from outside since it is
// down again when the call returns.
int RecordFilling(VmState *)
{
    FillingSeen = Events.fillingMusicBuffer;
    return 0;
}

TEST_F(IntervalTest, FillMusicBufferMarksTheCall)
{
    // Starts out empty, so a kind of EVMSG_NONE after the call shows that nothing was written to
    // it.
    EventMessage message{};
    EXPECT_EQ(DeliverFillMusicBuffer(state, &message, ObjectId{3, nullptr}, 100, 200, 0), 0);
    EXPECT_EQ(message.kind, EVMSG_NONE) << "nothing without a handler";

    VmPushCClosure(state, RecordFilling, 0);
    // The slot holds a registry reference, not the function itself. The reference is released with
    // the library in TearDown.
    Events.objectHandlers[OBJHANDLER_FILLMUSICBUFFER].handler = VmRef(state, VM_REGISTRYINDEX);
    // With -1 to start from, a handler that did not run can be told from one that ran and saw the
    // flag at 0.
    FillingSeen = -1;
    ASSERT_EQ(DeliverFillMusicBuffer(state, &message, ObjectId{3, nullptr}, 4096, 1024, 1), 0);
    EXPECT_EQ(FillingSeen, 1);
    EXPECT_EQ(Events.fillingMusicBuffer, 0);
    EXPECT_EQ(message.kind, EVMSG_FILLMUSICBUFFER);
    EXPECT_STREQ(message.action, "FillMusicBuffer");
    EXPECT_EQ(message.id.id, 3);
    EXPECT_EQ(message.position, 4096);
    EXPECT_EQ(message.count, 1024);
    FillingSeen = -1;
    EXPECT_EQ(DeliverFillMusicBuffer(state, nullptr, ObjectId{3, nullptr}, 1, 2, 0), 0);
    EXPECT_EQ(FillingSeen, 1) << "the music code's own call needs no message";
}

// ---- Start and end of the library ----------------------------------------------------------

TEST_F(IntervalTest, InitAndCleanUpLeaveNothingBehind)
{
    EXPECT_NE(Events.dispatcher, nullptr);
    EXPECT_EQ(Events.dispatcher->state, 0);
    EXPECT_EQ(Events.dispatcher->timerCursor, nullptr);
    // The event queue frees event data through this hook, so it has to point into the library
    // exactly as long as the library is up.
    EXPECT_EQ(EventDataFree, FreeEventData);
    // The tolerance of a minute only rules out a base that was not set or uses another clock.
    EXPECT_NEAR(TimestampBase, OsGetSeconds(), 60.0);
    // An empty slot is -1 and not 0, as 0 counts as a held reference in these tests.
    for (const DisplayHandler &slot : Events.objectHandlers) {
        EXPECT_EQ(slot.handler, -1);
        EXPECT_EQ(slot.userData, -1);
    }
    // Two timers of each kind, one by number with user data and one by handle without, so that
    // both forms have to be freed.
    ASSERT_EQ(Call("SetInterval", {1, Fn(Bump(1)), 100, "data"}), 0);
    ASSERT_EQ(Call("SetInterval", {nil, Fn(Bump(1)), 100}), 0);
    ASSERT_EQ(Call("SetTimeout", {2, Fn(Bump(1)), 100, 5}), 0);
    ASSERT_EQ(Call("SetTimeout", {nil, Fn(Bump(1)), 100}), 0);
    EXPECT_EQ(CountObjectsOfType(OBJTYPE_INTERVAL), 2);
    EXPECT_EQ(CountObjectsOfType(OBJTYPE_TIMEOUT), 2);
    VmPushCClosure(state, RecordFilling, 0);
    Events.objectHandlers[OBJHANDLER_ONCONNECT].handler = VmRef(state, VM_REGISTRYINDEX);
    // A plug-in's registration with its handler, and an event the dispatcher holds.
    auto *custom = static_cast<CustomEventType *>(MemAlloc(sizeof(CustomEventType) + 8, 1));
    ASSERT_NE(custom, nullptr);
    // The name lies in the same block, right behind the record; the 8 extra bytes hold the six
    // letters of "OnPing" and the closing zero. Freeing the record frees the name, so the name
    // must not be freed by itself.
    custom->name = reinterpret_cast<char *>(custom + 1);
    std::strcpy(custom->name, "OnPing");
    custom->kind = EVENT_CUSTOM_FIRST;
    VmPushCClosure(state, RecordFilling, 0);
    custom->slot = DisplayHandler{VmRef(state, VM_REGISTRYINDEX), -1};
    Events.customEvents = custom;
    // An event in the middle of its handling, with a data block of its own. Nobody else will take
    // it up, so ending the library has to let go of it.
    Events.dispatcher->hasCurrent = 1;
    Events.dispatcher->current.kind = EVENT_DROPFILE;
    Events.dispatcher->current.data = MemAlloc(16, 1);

    // From here until the next start the dispatcher is null, so helpers such as DeliverFired must
    // not be used.
    FreeEventLibrary(state);
    EXPECT_EQ(Events.dispatcher, nullptr);
    EXPECT_EQ(Events.intervals, nullptr);
    EXPECT_EQ(Events.timeouts, nullptr);
    EXPECT_EQ(Events.objectHandlers[OBJHANDLER_ONCONNECT].handler, -1);
    EXPECT_EQ(Events.customEvents, nullptr);
    EXPECT_EQ(CountTimerNodes(), 0);
    EXPECT_NE(EventDataFree, FreeEventData) << "the queue no longer calls into the freed library";

    // A second start works like the first.
    ASSERT_EQ(InitEventLibrary(state), 0);
    // The test ends with the library running, which is the state TearDown expects.
    EXPECT_NE(Events.dispatcher, nullptr);
    EXPECT_EQ(EventDataFree, FreeEventData);
}

TEST_F(IntervalTest, TheLibraryRegistryOpensTheEventLibrary)
{
    // SetUp has started the library, so it is ended here first. A dispatcher after the call to
    // open can then only come from the registry's entry.
    FreeEventLibrary(state);
    const LibraryEntry *entry = nullptr;
    for (const LibraryEntry &library : kLibraryRegistry)
        if (std::strcmp(library.name, "event") == 0) entry = &library;
    // Null if no entry has the name "event"; stopping here keeps the call below from going through
    // a null pointer.
    ASSERT_NE(entry, nullptr);
    lua_settop(state, 0);
    // The opener runs with the globals table as the one value on the stack.
    lua_pushvalue(state, VM_GLOBALSINDEX);
    ASSERT_EQ(entry->open(state), 0);
    EXPECT_NE(Events.dispatcher, nullptr);
    PushGlobal("SetInterval");
    EXPECT_EQ(Type(-1), VM_TFUNCTION);
    lua_settop(state, 0);
}

} // namespace
