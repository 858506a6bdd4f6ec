// The tables handlers receive, field by field, for the kinds of events the dispatcher
// delivers from the queue, the media list, buttons, plug-ins and user messages.
#include "display/event/event_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "media/media.h"
#include "platform/time_console.h"

#include <cstring>

namespace
{

using evtest::EventTest;

// The tests here follow one path: install a handler in a slot, put an event in the queue or hand a
// message straight to CallEventCallback, and read the table that the handler received from Log().
// The fixture records each delivered table, so a check made right after one delivery reads
// Log().back().
class MessageTables : public EventTest
{
  protected:
    // A MemAlloc'd block holding the bytes (zero bytes included).
    static void *Block(const std::string &bytes)
    {
        // The block is one byte longer than the content, and memcpy with an explicit length
        // carries inner zero bytes across, where a string copy would stop at the first. The block
        // travels with the posted event and the tests do not free it themselves.
        char *block = static_cast<char *>(MemAlloc(bytes.size() + 1, 1));
        std::memcpy(block, bytes.data(), bytes.size());
        return block;
    }
};

// Key texts: names from the key table (Key events skip the four rows spelled as
// characters), the spelled keys, and plain characters in UTF-8.
TEST_F(MessageTables, KeyTexts)
{
    // All three handlers stay installed for the whole loop, so the action text also proves that
    // each event kind went to its own slot and not to a neighbour.
    DisplayObject *display = MakeDisplay(1);
    Install(display, DISPHANDLER_ONKEYDOWN);
    Install(display, DISPHANDLER_ONRAWKEYDOWN);
    Install(display, DISPHANDLER_VANILLAKEY);
    // Codes above 255 are rows of the key table and the rest are characters. 0xE9 lies beyond
    // ASCII, so its text takes two UTF-8 bytes: the upper bits 00011 give 0xC3 and the lower bits
    // 101001 give 0xA9.
    struct Case {
        int kind, code;
        const char *action, *key;
    } cases[] = {
        {EVENT_KEY, 272, "OnKeyDown", "        "},  {EVENT_RAWKEY, 272, "OnRawKeyDown", "TAB"},
        {EVENT_KEY, 274, "OnKeyDown", "\n"},        {EVENT_KEY, 273, "OnKeyDown", "\n"},
        {EVENT_KEY, 276, "OnKeyDown", " "},         {EVENT_RAWKEY, 276, "OnRawKeyDown", "SPACE"},
        {EVENT_KEY, 275, "OnKeyDown", "ESC"},       {EVENT_KEY, 258, "OnKeyDown", "RIGHT"},
        {EVENT_KEY, 313, "OnKeyDown", "RCONTROL"},  {EVENT_KEY, 'a', "OnKeyDown", "a"},
        {EVENT_KEY, 0xE9, "OnKeyDown", "\xC3\xA9"}, {EVENT_VANILLAKEY, 'x', "VanillaKey", "x"},
    };
    for (const Case &c : cases) {
        // For the two key kinds this argument is the direction, 1 for down and 0 for up, which
        // picks between the Down and Up actions. The vanilla key case passes 0 and still expects
        // its action.
        int a = c.kind == EVENT_VANILLAKEY ? 0 : 1;
        // One event is posted and one wait delivers it, so the last log entry belongs to this
        // case. The asserts stop the test on a failed delivery, because back() would otherwise
        // read an older entry or an empty log.
        ASSERT_EQ(PostEvent(display, c.kind, a, 0, c.code, nullptr), 1);
        ASSERT_EQ(Wait(), 0);
        EXPECT_EQ(Log().back().Text("action"), c.action) << c.code;
        EXPECT_EQ(Log().back().Text("key"), c.key) << c.code;
        EXPECT_EQ(Log().back().Number("id"), 1);
        // Raw keys carry the modifiers field even when no modifier is held; the other two kinds
        // must lack the field altogether, not hold it as 0.
        EXPECT_EQ(Log().back().Has("modifiers"), c.kind == EVENT_RAWKEY) << c.code;
    }
}

// Raw keys report the modifiers held: left shift and right command are 1 + 128.
TEST_F(MessageTables, RawKeyModifiers)
{
    DisplayObject *display = MakeDisplay(1);
    Install(display, DISPHANDLER_ONRAWKEYUP);
    // The modifiers are read from the display, since the posted event does not carry them. Three
    // bits are set but the expected sum is 1 + 128 = 129, so one of them adds no modifier of its
    // own. The top bit does not fit a positive int32_t, hence the unsigned arithmetic and the
    // cast.
    display->lastQualifiers = static_cast<int32_t>(0x80000000u | 0x10000u | 0x200000u);
    // Direction 0 makes this the key-up action, although the event kind is the same as for key
    // down.
    ASSERT_EQ(PostEvent(display, EVENT_RAWKEY, 0, 0, 'A', nullptr), 1);
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(Log().back().Text("action"), "OnRawKeyUp");
    EXPECT_EQ(Log().back().Number("modifiers"), 129);
}

// Window kinds and their fields.
TEST_F(MessageTables, WindowEventFields)
{
    DisplayObject *display = MakeDisplay(4);
    // The move and orientation cases post zeros and expect these values back, which shows that
    // their fields come from the display's current state and not from the event. The drop case
    // expects 7 and 8 for x and y instead, its posted position, so the two sources cannot be
    // confused.
    display->x = 50;
    display->y = 60;
    display->orientation = 2;
    // Each row names the slot to install, the posted arguments and data, and the fields expected
    // in the table. The strings with inner zeros need an explicit length: "/tmp/a b" and "/tmp/c"
    // with a zero after each make 9 + 7 = 16 bytes, and "hello", a zero and "other" make 5 + 1 + 5
    // = 11. Without the length the string would end at the first zero.
    struct Case {
        int kind, slot, a, b, c;
        std::string data;
        const char *action;
        std::vector<std::pair<const char *, std::string>> texts;
        std::vector<std::pair<const char *, double>> numbers;
    } cases[] = {
        {EVENT_SIZE,
         DISPHANDLER_SIZEWINDOW,
         0,
         0,
         0,
         "",
         "SizeWindow",
         {},
         {{"width", 320}, {"height", 200}}},
        {EVENT_MOVE, DISPHANDLER_MOVEWINDOW, 0, 0, 0, "", "MoveWindow", {}, {{"x", 50}, {"y", 60}}},
        {EVENT_CLOSE, DISPHANDLER_CLOSEWINDOW, 0, 0, 0, "", "CloseWindow", {}, {}},
        {EVENT_ACTIVE, DISPHANDLER_ACTIVEWINDOW, 0, 0, 0, "", "ActiveWindow", {}, {}},
        {EVENT_INACTIVE, DISPHANDLER_INACTIVEWINDOW, 0, 0, 0, "", "InactiveWindow", {}, {}},
        {EVENT_HIDE, DISPHANDLER_HIDEWINDOW, 0, 0, 0, "", "HideWindow", {}, {}},
        {EVENT_SHOW, DISPHANDLER_SHOWWINDOW, 0, 0, 0, "", "ShowWindow", {}, {}},
        {EVENT_CLIPBOARDCHANGE, DISPHANDLER_CLIPBOARDCHANGE, 0, 0, 0, "", "ClipboardChange", {}, {}},
        {EVENT_MODESWITCH,
         DISPHANDLER_MODESWITCH,
         0,
         0,
         0,
         "",
         "ModeSwitch",
         {},
         {{"mode", 1}, {"width", 320}}},
        {EVENT_ORIENTATIONCHANGE,
         DISPHANDLER_ORIENTATIONCHANGE,
         0,
         0,
         0,
         "",
         "OrientationChange",
         {},
         {{"orientation", 2}}},
        {EVENT_DROPFILE,
         DISPHANDLER_ONDROPFILE,
         7,
         8,
         0,
         std::string("/tmp/a b\0/tmp/c\0", 16),
         "OnDropFile",
         {{"dropfiles", "0=/tmp/a b;1=/tmp/c;"}},
         {{"numdropfiles", 2}, {"x", 7}, {"y", 8}}},
        {EVENT_MENUSELECT,
         DISPHANDLER_ONMENUSELECT,
         0,
         0,
         1,
         "quit",
         "OnMenuSelect",
         {{"item", "quit"}},
         {{"selected", 1}}},
        {EVENT_APPLICATIONMESSAGE,
         DISPHANDLER_ONAPPLICATIONMESSAGE,
         0,
         0,
         0,
         std::string("hello\0other", 11),
         "OnApplicationMessage",
         {{"message", "hello"}, {"sender", "other"}},
         {}},
    };
    for (const Case &c : cases) {
        // Handlers from earlier rows stay installed. That does no harm here, as each row posts a
        // single event of its own kind and reads the latest log entry.
        Install(display, c.slot);
        // A row without data posts a null pointer, not an empty block.
        void *data = c.data.empty() ? nullptr : Block(c.data);
        ASSERT_EQ(PostEvent(display, c.kind, c.a, c.b, c.c, data), 1);
        ASSERT_EQ(Wait(), 0) << c.action;
        const evtest::Received &r = Log().back();
        EXPECT_EQ(r.Text("action"), c.action);
        // Window kinds report the display's id, 4 here. An application message is identified by
        // its sender, so the id is not checked for it.
        if (c.kind != EVENT_APPLICATIONMESSAGE) {
            EXPECT_EQ(r.Number("id"), 4) << c.action;
        }
        for (const auto &t : c.texts)
            EXPECT_EQ(r.Text(t.first), t.second) << c.action << " " << t.first;
        // Exact comparison of doubles is fine here because the expected values are small whole
        // numbers, which a double holds without rounding.
        for (const auto &n : c.numbers)
            EXPECT_EQ(r.Number(n.first), n.second) << c.action << " " << n.first;
        // Install was called without user data, so the field has to be absent in every row.
        EXPECT_FALSE(r.Has("userdata"));
    }
}

// User data appears only when the handler has some; the time stamp is the queued event's,
// counted from the library's start.
TEST_F(MessageTables, UserDataAndTimeStamp)
{
    DisplayObject *display = MakeDisplay(1);
    // The slot keeps the reference that Ref returns, while the table must hold the value behind
    // it, 5. The key-up handler gets no user data, so the two deliveries cover both cases.
    Install(display, DISPHANDLER_ONKEYDOWN, Ref(5));
    Install(display, DISPHANDLER_ONKEYUP);
    // Moving the base 100 seconds into the past makes an event posted now report about 100. The
    // upper bound of 110 leaves ten seconds for a slow run, and a stamp not counted from the base
    // would fall outside the range.
    TimestampBase = OsGetSeconds() - 100;
    ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, 'a', nullptr), 1);
    ASSERT_EQ(PostEvent(display, EVENT_KEY, 0, 0, 'a', nullptr), 1);
    // Each wait delivers one event, in the order of posting, so entry 0 is the key down and entry
    // 1 the key up.
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(Log()[0].Number("userdata"), 5);
    EXPECT_FALSE(Log()[1].Has("userdata"));
    for (const evtest::Received &r : Log()) {
        EXPECT_GE(r.Number("timestamp"), 100);
        EXPECT_LT(r.Number("timestamp"), 110);
    }
}

// A button made at 0, 0 with size 10 x 5: its rectangle, pressed flags and display.
TEST_F(MessageTables, ButtonFields)
{
    DisplayObject *display = MakeDisplay(2);
    // The button's id, 12, differs from its display's id, 2, so the checks can tell which of them
    // lands in the id field and which in the display field.
    AddButton(display, 12, 0, 0, 10, 5, {BUTTON_ONRIGHTMOUSEDOWN});
    // The point 9, 4 is the last one inside a 10 x 5 rectangle at 0, 0, since columns run from 0
    // to 9 and rows from 0 to 4. One step further right or down would miss the button.
    ASSERT_EQ(PostEvent(display, EVENT_RIGHT, 9, 4, 1, nullptr), 1);
    ASSERT_EQ(Wait(), 0);
    const evtest::Received &r = Log().back();
    EXPECT_EQ(r.Text("action"), "OnRightMouseDown");
    EXPECT_EQ(r.Number("id"), 12);
    // These are the button's own corner and not the pointer position, which was 9, 4.
    EXPECT_EQ(r.Number("x"), 0);
    EXPECT_EQ(r.Number("y"), 0);
    EXPECT_EQ(r.Number("width"), 10);
    EXPECT_EQ(r.Number("height"), 5);
    EXPECT_EQ(r.Number("mousedown"), 0);
    EXPECT_EQ(r.Number("rightmousedown"), 1);
    EXPECT_EQ(r.Number("midmousedown"), 0);
    EXPECT_EQ(r.Number("display"), 2);
    // The button was given no layer, and the fields are then left out instead of being set to an
    // empty value.
    EXPECT_FALSE(r.Has("layer"));
    EXPECT_FALSE(r.Has("layername"));
}

// Media events: OnSampleEnd carries time and starts, OnMusicEnd does not.
TEST_F(MessageTables, MediaEvents)
{
    MakeDisplay(1);
    // These slots belong to a kind of object and sit in the shared Events state, not on a display.
    // The -1 means that the handler has no user data.
    Events.objectHandlers[OBJHANDLER_ONSAMPLEEND] = DisplayHandler{Handler(), -1};
    Events.objectHandlers[OBJHANDLER_ONMUSICEND] = DisplayHandler{Handler(), -1};
    PushAsyncEvent(6, ObjectId{8, nullptr}, 1, 1, 0, 0); // no loop handler: dropped
    // The two numbers after the object id arrive as time, 250, and starts, 2.
    PushAsyncEvent(5, ObjectId{3, nullptr}, 250, 2, 0, 0);
    PushAsyncEvent(7, ObjectId{4, nullptr}, 0, 0, 0, 0);
    // CheckEvents delivers all that is pending in one call, where a plain wait stops after one
    // event. The log size of 2 then proves both that the loop event was skipped and that it did
    // not hold up the events behind it.
    ASSERT_EQ(Wait("CheckEvents"), 0);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].Text("action"), "OnSampleEnd");
    EXPECT_EQ(Log()[0].Number("id"), 3);
    EXPECT_EQ(Log()[0].Number("time"), 250);
    EXPECT_EQ(Log()[0].Number("starts"), 2);
    EXPECT_EQ(Log()[1].Text("action"), "OnMusicEnd");
    EXPECT_EQ(Log()[1].Number("id"), 4);
    EXPECT_FALSE(Log()[1].Has("time"));
    EXPECT_FALSE(Log()[1].Has("starts"));
}

// A user message's text splits into the command and its arguments, quotes grouping words.
TEST_F(MessageTables, UserMessageArguments)
{
    // The command is the text up to the first space, and rawargs is the rest untouched. In args
    // the words are joined by zero bytes with quotes and extra spaces removed: "go a  b" keeps
    // both spaces in rawargs but gives "a", a zero and "b" in args, 3 bytes, with argc 2. A
    // command alone gives two empty strings and argc 0.
    struct Case {
        const char *text, *command, *raw;
        std::string args;
        int argc;
    } cases[] = {
        {"open \"my file\" now", "open", "\"my file\" now", std::string("my file\0now", 11), 2},
        {"quit", "quit", "", "", 0},
        {"go a  b", "go", "a  b", std::string("a\0b", 3), 2},
    };
    for (const Case &c : cases) {
        // The message is built by hand and skips the queue, so the handler reference and the -1
        // for no user data have to be filled in here.
        EventMessage m{};
        m.kind = EVMSG_USERMESSAGE2;
        m.handler = Handler();
        m.userData = -1;
        std::strcpy(m.action, "OnUserMessage");
        m.text = c.text;
        ASSERT_EQ(CallEventCallback(state, &m, 1, 1), 0);
        const evtest::Received &r = Log().back();
        EXPECT_EQ(r.Text("command"), c.command) << c.text;
        EXPECT_EQ(r.Text("rawargs"), c.raw) << c.text;
        // The expected value is a std::string, so the comparison covers the bytes after the inner
        // zero too.
        EXPECT_EQ(r.Text("args"), c.args) << c.text;
        EXPECT_EQ(r.Number("argc"), c.argc) << c.text;
        // The call must leave the VM stack as empty as it found it; leftovers would pile up with
        // every delivered event.
        EXPECT_EQ(lua_gettop(state), 0);
    }
}

// A user message handler's first result is its reply, and it must be a string.
TEST_F(MessageTables, UserMessageReply)
{
    EventMessage m{};
    m.kind = EVMSG_USERMESSAGE;
    m.handler = Handler();
    m.userData = -1;
    m.text = "ask";
    // This handler answers with a table, which is no string, so the call has to fail and leave the
    // reply null.
    VmPushCClosure(
        state,
        [](VmState *s) -> int {
            lua_newtable(s);
            return 1;
        },
        0);
    m.handler = VmRef(state, VM_REGISTRYINDEX);
    EXPECT_EQ(CallEventCallback(state, &m, 0, 1), ERR_STRCALLBACK);
    EXPECT_EQ(m.reply, nullptr);
    // Clears whatever the failed call left on the stack, so the second half starts from an empty
    // one.
    lua_settop(state, 0);
    VmPushCClosure(
        state,
        [](VmState *s) -> int {
            lua_pushstring(s, "answer");
            return 1;
        },
        0);
    m.handler = VmRef(state, VM_REGISTRYINDEX);
    ASSERT_EQ(CallEventCallback(state, &m, 0, 1), 0);
    ASSERT_NE(m.reply, nullptr);
    EXPECT_STREQ(m.reply, "answer");
    // A successful call hands the reply text to the caller, who must release it with MemFree.
    MemFree(m.reply);
}

// Plug-in events: a fill callback adds fields; the three-callback kind pushes its own
// arguments, finishes, and frees its data when the event is dropped.
struct PluginLog {
    int pushed = 0, finished = 0, freed = 0;
    double argument = 0;
};
// The callbacks are handed over as plain function pointers and so cannot capture locals; they
// count into this global, which the test resets before use.
PluginLog Plugin;

TEST_F(MessageTables, CustomEvents)
{
    Plugin = PluginLog{};
    char fillName[] = "OnThing";
    CustomEventType fill{};
    // The name arrays and both type records live on this test's stack, and the event list points
    // at them. The list must therefore be emptied before the test returns.
    fill.name = fillName;
    fill.kind = 32;
    fill.slot = DisplayHandler{Handler(), Ref(9)};
    // The unary plus turns the captureless lambda into a function pointer, which the cast needs.
    // The callback finds the event table on top of the stack: after key and value are pushed the
    // table is at -3, and lua_settable pops both again.
    fill.fill = reinterpret_cast<void *>(+[](VmState *s, int kind, void *data) {
        lua_pushstring(s, "thing");
        // Mixing the two inputs into one number shows that both arrive: kind 32 and data 7 give 32
        // * 1000 + 7 = 32007.
        lua_pushnumber(s, kind * 1000 + *static_cast<int *>(data));
        lua_settable(s, -3);
    });
    char pushName[] = "OnPushed";
    CustomEventType push{};
    push.name = pushName;
    push.kind = 33;
    push.callbackKind = 1;
    push.slot = DisplayHandler{-1, -1};
    // This handler reads its first argument as a number because the push callback supplies the
    // arguments; no event table is passed.
    VmPushCClosure(
        state,
        [](VmState *s) -> int {
            Plugin.argument = lua_tonumber(s, 1);
            return 0;
        },
        0);
    push.slot.handler = VmRef(state, VM_REGISTRYINDEX);
    // The return value is the number of values pushed, here 1, and must match what was really put
    // on the stack.
    push.push = reinterpret_cast<void *>(+[](VmState *s, int, void *data, int) -> int {
        Plugin.pushed++;
        lua_pushnumber(s, *static_cast<int *>(data));
        return 1;
    });
    push.finish = reinterpret_cast<void *>(+[](VmState *, int, void *) { Plugin.finished++; });
    // The data is released with delete, so each event of this kind has to be posted with memory
    // from new.
    push.free = reinterpret_cast<void *>(+[](int, void *data) {
        Plugin.freed++;
        delete static_cast<int *>(data);
    });
    // The types form a linked list through next. Finding kind 33 means stepping past the first
    // record.
    fill.next = &push;
    Events.customEvents = &fill;
    MakeDisplay(1);

    // A local can serve as data here because this type sets no free callback.
    int fillData = 7;
    ASSERT_EQ(PostEvent(nullptr, 32, 0, 0, 0, &fillData), 1);
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(ResultAction(), "OnThing");
    EXPECT_EQ(Log().back().Text("action"), "OnThing");
    EXPECT_EQ(Log().back().Number("thing"), 32007);
    EXPECT_EQ(Log().back().Number("userdata"), 9);

    ASSERT_EQ(PostEvent(nullptr, 33, 0, 0, 0, new int(42)), 1);
    // CheckEvent returns without blocking, which matters because this delivery does not count as a
    // triggered event.
    ASSERT_EQ(Wait("CheckEvent"), 0);
    // Counts as no event for the wait's table.
    EXPECT_EQ(FieldNumber(1, "triggered"), 0);
    EXPECT_EQ(Plugin.pushed, 1);
    EXPECT_EQ(Plugin.finished, 1);
    EXPECT_EQ(Plugin.argument, 42);
    // Delivery releases the data as well, exactly once, after the handler has run.
    EXPECT_EQ(Plugin.freed, 1);

    // Dropped from the queue: the plug-in frees its data.
    ASSERT_EQ(PostEvent(nullptr, 33, 0, 0, 0, new int(1)), 1);
    DropEvents(state, -1, 1);
    // The count goes from 1 to 2: one release for the delivered event and one for the dropped
    // event.
    EXPECT_EQ(Plugin.freed, 2);
    // The list still points at records on this stack frame, so it is detached before they go out
    // of scope.
    Events.customEvents = nullptr;
}

} // namespace
