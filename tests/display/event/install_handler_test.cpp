// InstallEventHandler from scripts: the slots of the current display, the object slots and
// custom slots; user data per slot; what the window, the adapter, the poll timer and the
// sound code are told.
#include "display/adapter/installed_adapter.h"
#include "handlers_fixture.h"

#include "display/display.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/hooks.h"
#include "platform/os_types.h"
#include "platform/timers.h"

#include <map>

namespace
{

using evtest::HandlerTest;
using evtest::Value;

// An installed function is recognised by the number it returns, and -1 marks an empty slot. Input
// handlers sit in the current display, whereas "onsampleend" goes to the object slots in Events.
TEST_F(HandlerTest, KeysAreMatchedIgnoringCaseAndValuesReplaceRemoveOrLeave)
{
    DisplayObject *display = MakeDisplay(1, 64, 48);
    ASSERT_EQ(
        Install({{"OnMouseDown", Value::Fn(1)}, {"ONKEYUP", Value::Fn(2)}, {"onsampleend", Value::Fn(3)}}),
        0);
    EXPECT_EQ(FunctionResult(display->handlers[DISPHANDLER_ONMOUSEDOWN].handler), 1);
    EXPECT_EQ(FunctionResult(display->handlers[DISPHANDLER_ONKEYUP].handler), 2);
    EXPECT_EQ(FunctionResult(Events.objectHandlers[OBJHANDLER_ONSAMPLEEND].handler), 3);
    EXPECT_EQ(display->handlers[DISPHANDLER_ONKEYDOWN].handler, -1);

    // A number removes, a new function replaces, an absent key (and an unknown one) leaves.
    ASSERT_EQ(
        Install({{"onmousedown", Value::Num(0)}, {"OnSampleEnd", Value::Fn(4)}, {"onnothing", Value::Fn(5)}}),
        0);
    EXPECT_EQ(display->handlers[DISPHANDLER_ONMOUSEDOWN].handler, -1);
    EXPECT_EQ(FunctionResult(display->handlers[DISPHANDLER_ONKEYUP].handler), 2);
    EXPECT_EQ(FunctionResult(Events.objectHandlers[OBJHANDLER_ONSAMPLEEND].handler), 4);

    // Removing what is not installed is harmless.
    ASSERT_EQ(Install({{"onmousedown", Value::Num(1)}}), 0);
    // The number given does not matter: 1 removes just as 0 does.
    EXPECT_EQ(display->handlers[DISPHANDLER_ONMOUSEDOWN].handler, -1);
}

// A refused call must leave the slots as they were, which means the whole table is checked before
// any handler is stored.
TEST_F(HandlerTest, ArgumentErrorsChangeNoHandler)
{
    DisplayObject *display = MakeDisplay(1, 64, 48);
    // The bad value comes after a good one in the table: neither is installed.
    EXPECT_EQ(Install({{"onkeyup", Value::Fn(1)}, {"onkeydown", Value::Str("text")}}), ERR_FUNCEXPECTED);
    EXPECT_EQ(GetErrorNumber(), 1);
    EXPECT_EQ(display->handlers[DISPHANDLER_ONKEYUP].handler, -1);
    EXPECT_EQ(display->handlers[DISPHANDLER_ONKEYDOWN].handler, -1);

    // These calls are written out in assembly because Install always passes a proper table. The
    // first number after r0 in "call" counts the function as well, so 1 passes no argument, 2
    // passes one and 4 passes three.
    const struct {
        const char *what;
        const char *code;
        ErrorCode expected;
    } cases[] = {
        {"no argument", "getglobal r0 \"installeventhandler\"\ncall r0 1 1\nreturn r0 1\n",
         ERR_MISSINGPARAMTR},
        {"not a table", "getglobal r0 \"installeventhandler\"\nloadconst r1 5\ncall r0 2 1\nreturn r0 1\n",
         ERR_TABEXPECTED},
        {"three arguments",
         "getglobal r0 \"installeventhandler\"\nnewtable r1 0 0\nloadconst r2 1\nloadconst r3 2\ncall r0 4 "
         "1\nreturn r0 1\n",
         ERR_TOOMANYARGS},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunAsm(c.code), c.expected) << c.what;
}

// User data belongs to a slot, not to the call that set it, and stays until it is replaced or its
// handler is removed.
TEST_F(HandlerTest, EachChangedSlotHoldsItsOwnUserData)
{
    DisplayObject *display = MakeDisplay(1, 64, 48);
    // References to the slots, so each check below reads what the latest Install left there.
    DisplayHandler &down = display->handlers[DISPHANDLER_ONKEYDOWN];
    DisplayHandler &up = display->handlers[DISPHANDLER_ONKEYUP];

    // The second argument is a constant in source form: "5" is a number, and text needs quotes of
    // its own, as in "\"shared\"".
    ASSERT_EQ(Install({{"onkeydown", Value::Fn(1)}}, "5"), 0);
    EXPECT_EQ(RefText(down.userData), "5");
    // Installing another handler without user data leaves the first one's.
    ASSERT_EQ(Install({{"onkeyup", Value::Fn(2)}}), 0);
    EXPECT_EQ(RefText(down.userData), "5");
    EXPECT_EQ(up.userData, -1);
    // Replacing a handler without user data keeps its user data.
    ASSERT_EQ(Install({{"onkeydown", Value::Fn(3)}}), 0);
    EXPECT_EQ(FunctionResult(down.handler), 3);
    EXPECT_EQ(RefText(down.userData), "5");

    // Two slots changed with one user data get a reference each: releasing one keeps the other.
    ASSERT_EQ(Install({{"onkeydown", Value::Fn(4)}, {"onkeyup", Value::Fn(5)}}, "\"shared\""), 0);
    // With one reference for both slots, removing the "onkeyup" handler would also release the
    // value "onkeydown" still uses.
    EXPECT_NE(down.userData, up.userData);
    ASSERT_EQ(Install({{"onkeyup", Value::Num(0)}}), 0);
    EXPECT_EQ(up.handler, -1);
    EXPECT_EQ(up.userData, -1);
    // The released reference is taken by the next one made; the other slot's value stands.
    ASSERT_EQ(Install({{"onmousedown", Value::Fn(6)}}, "\"other\""), 0);
    // Had the reference been shared, its freed number could now stand for "other", and this slot
    // would read that instead.
    EXPECT_EQ(RefText(down.userData), "shared");
    EXPECT_EQ(RefText(display->handlers[DISPHANDLER_ONMOUSEDOWN].userData), "other");
}

TEST_F(HandlerTest, HandlersGoToTheCurrentDisplayOnly)
{
    DisplayObject *first = MakeDisplay(1, 64, 48);
    DisplayObject *second = MakeDisplay(2, 64, 48);
    // Install takes no display; it works on whichever one CurrentDisplay points to.
    CurrentDisplay = second;
    ASSERT_EQ(Install({{"onkeydown", Value::Fn(1)}}), 0);
    EXPECT_EQ(first->handlers[DISPHANDLER_ONKEYDOWN].handler, -1);
    EXPECT_EQ(FunctionResult(second->handlers[DISPHANDLER_ONKEYDOWN].handler), 1);
    CurrentDisplay = first;
}

TEST_F(HandlerTest, CustomEventsHaveSlotsUnderTheirNames)
{
    MakeDisplay(1, 64, 48);
    // Registration has to come first, because Install passes over names it does not know.
    ASSERT_EQ(RegisterCustomEvent("OnPluginPing", 0, nullptr, 0), EVENT_CUSTOM_FIRST);
    ASSERT_EQ(Install({{"onpluginping", Value::Fn(7)}}, "9"), 0);
    DisplayHandler *slot = FindCustomEventHandler("ONPLUGINPING");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(FunctionResult(slot->handler), 7);
    // Starts at -2, a value neither lookup below should leave behind, so a missing write would
    // show.
    int32_t userData = -2;
    // Tag 1 carries the address that receives the user data reference, and tag 0 ends the list.
    const vxTagItem tags[] = {{1, reinterpret_cast<uintptr_t>(&userData)}, {0, 0}};
    EXPECT_EQ(GetCustomEventHandler("onPluginPing", const_cast<vxTagItem *>(tags)), slot->handler);
    EXPECT_EQ(userData, slot->userData);
    EXPECT_EQ(RefText(userData), "9");
    // An unknown name also writes -1 through the tag, so no reference from an earlier lookup is
    // left in the variable.
    EXPECT_EQ(GetCustomEventHandler("unknown", const_cast<vxTagItem *>(tags)), -1);
    EXPECT_EQ(userData, -1);
}

TEST_F(HandlerTest, TheCloseHandlerFlagFollowsCloseWindow)
{
    DisplayObject *display = MakeDisplay(1, 64, 48);
    ASSERT_EQ(Install({{"CloseWindow", Value::Fn(1)}}), 0);
    EXPECT_EQ(display->closeHandler, 1);
    // Installing some other handler must not recompute the flag as unset.
    ASSERT_EQ(Install({{"onkeydown", Value::Fn(2)}}), 0);
    EXPECT_EQ(display->closeHandler, 1);
    ASSERT_EQ(Install({{"closewindow", Value::Num(0)}}), 0);
    EXPECT_EQ(display->closeHandler, 0);
}

TEST_F(HandlerTest, AnOpenWindowReceivesDropsWhileADropHandlerIsInstalled)
{
    // OpenDisplay is used here because the test reads the OsDisplayData behind the window handle.
    DisplayObject *display = OpenDisplay(1, 64, 48);
    auto *data = static_cast<OsDisplayData *>(display->windowHandle);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(Install({{"OnDropFile", Value::Fn(1)}}), 0);
    EXPECT_EQ(data->watchDrops, 1);
    ASSERT_EQ(Install({{"ondropfile", Value::Num(0)}}), 0);
    EXPECT_EQ(data->watchDrops, 0);
}

// The hook is a plain function without access to the test, so its calls go to static storage,
// which the test has to clear first.
struct DropHook {
    static inline std::vector<std::pair<void *, int>> calls;
    static void Called(void *object, int argument, void *) { calls.emplace_back(object, argument); }
};

// Stands in for the adapter's attribute call and flattens each tag list into words, tag then
// value, so that whole calls can be compared. Like DropHook, it keeps its record from one test to
// the next until cleared.
struct AdapterAttributes {
    static inline std::vector<std::vector<uintptr_t>> calls;
    static int Set(void *, const vxTagItem *tags)
    {
        std::vector<uintptr_t> words;
        // A null list counts as empty, and the zero tag that ends a list is not recorded.
        for (const vxTagItem *t = tags; t && t->tag; t++)
            words.insert(words.end(), {t->tag, t->value});
        calls.push_back(words);
        return 0;
    }
};

TEST_F(HandlerTest, AnAdapterHearsOfDropHandlersThroughHooksAndOfTheCloseFlag)
{
    DisplayObject *display = MakeDisplay(1, 64, 48);
    PluginInfo *adapter = dtest::FakeAdapter::Install();
    adapter->display.SetDisplayAttributes = reinterpret_cast<vxFunction>(AdapterAttributes::Set);
    int handle = 0;
    // Puts the display's own handle back however the test ends, including a failed ASSERT. Without
    // it the display would keep the address of the local variable handle; since swap is declared
    // after handle, it is destroyed first.
    struct WindowSwap {
        DisplayObject *display;
        void *own;
        ~WindowSwap() { display->windowHandle = own; }
    } swap{display, display->windowHandle};
    display->windowHandle = &handle; // realised by the adapter
    DropHook::calls.clear();
    AdapterAttributes::calls.clear();
    RuntimeHook *hook =
        AddHook(HOOK_DROPHANDLER, reinterpret_cast<RuntimeHookCallback>(DropHook::Called), nullptr, 0);
    ASSERT_NE(hook, nullptr);

    ASSERT_EQ(Install({{"ondropfile", Value::Fn(1)}, {"closewindow", Value::Fn(2)}}), 0);
    ASSERT_EQ(Install({{"onkeydown", Value::Fn(3)}}), 0); // the drop handler is unchanged: no hook
    ASSERT_EQ(Install({{"ondropfile", Value::Num(0)}}), 0);
    RemoveHook(hook);
    SetInstalledDisplayAdapter(nullptr);

    // The argument is 1 when a drop handler appears and 0 when it goes.
    std::vector<std::pair<void *, int>> expectedHooks = {{&handle, 1}, {&handle, 0}};
    EXPECT_EQ(DropHook::calls, expectedHooks);
    // The adapter is told the close flag on every Install, changed or not. It reads 1 all three
    // times because "closewindow" is never removed.
    std::vector<std::vector<uintptr_t>> expectedTags = {{1, 1}, {1, 1}, {1, 1}};
    EXPECT_EQ(AdapterAttributes::calls, expectedTags);
}

// The first timer node after a marker interval made before the handlers: the poll interval.
bool PollIntervalListed(ObjectId marker)
{
    OsTimer *after = nullptr;
    // Relies on new intervals being placed behind the marker, so a node after it means that the
    // poll interval exists.
    return OsFindTimer(OSTIMER_ADDINTERVAL, marker, &after) && after;
}

TEST_F(HandlerTest, NetworkHandlersHoldThePollIntervalWhileAnyIsInstalled)
{
    MakeDisplay(1, 64, 48);
    ObjectId marker{4242, nullptr};
    // Has to be set before any network handler, or the poll interval would not come after it.
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, marker, 1000), 0);
    EXPECT_FALSE(PollIntervalListed(marker));
    ASSERT_EQ(Install({{"onreceivedata", Value::Fn(1)}}), 0);
    EXPECT_TRUE(PollIntervalListed(marker));
    // One call removes a network handler and adds another. The interval has to survive, since one
    // of them is still installed.
    ASSERT_EQ(Install({{"onconnect", Value::Fn(2)}, {"onreceivedata", Value::Num(0)}}), 0);
    EXPECT_TRUE(PollIntervalListed(marker));
    ASSERT_EQ(Install({{"onconnect", Value::Num(0)}}), 0);
    EXPECT_FALSE(PollIntervalListed(marker));
    OsSetTimer(OSTIMER_REMOVEINTERVAL, marker, 0);
}

// Keeps the last value told for each of the four tags the test is about. Returning 0 for the
// others reports them as not handled here.
struct AttrLog {
    static inline std::map<int, int> values;
    static int Set(VmState *, int tag, int value)
    {
        if (tag != 12 && tag != 13 && tag != 18 && tag != 23) return 0;
        values[tag] = value;
        return 1;
    }
};

TEST_F(HandlerTest, TheSoundAndVideoCodeLearnWhichEndAndLoopEventsAreWanted)
{
    MakeDisplay(1, 64, 48);
    AttrLog::values.clear();
    ASSERT_EQ(AddAttrSetHandler(AttrLog::Set), 0);
    ASSERT_EQ(Install({{"onsampleloop", Value::Fn(1)}, {"onvideoend", Value::Fn(2)}}), 0);
    // Ends and loops that nobody wants are reported as well, with 0, so the map holds all four
    // tags after the first Install.
    std::map<int, int> expected = {{12, 1}, {13, 0}, {18, 0}, {23, 1}};
    EXPECT_EQ(AttrLog::values, expected);
    ASSERT_EQ(
        Install(
            {{"onsampleloop", Value::Num(0)}, {"onsampleend", Value::Fn(3)}, {"onmusicend", Value::Fn(4)}}),
        0);
    // Tag 23 stays at 1, as the second call leaves the "onvideoend" handler in place.
    expected = {{12, 0}, {13, 1}, {18, 1}, {23, 1}};
    EXPECT_EQ(AttrLog::values, expected);
    FreeAttrHandlers();
}

TEST_F(HandlerTest, TheProgramRunnerSeesTheRunFinishedHandler)
{
    MakeDisplay(1, 64, 48);
    // With no handler installed the runner gets -1, the same mark as an empty slot.
    EXPECT_EQ(RunFinishedHandler(), -1);
    ASSERT_EQ(Install({{"RunFinished", Value::Fn(8)}}), 0);
    EXPECT_EQ(FunctionResult(RunFinishedHandler()), 8);
}

} // namespace
