// The wait loop with its sources outside the queue: network peers on loopback, timers
// fired by hand, End from inside a handler, label jumps, the polls and window input
// injected under SDL's dummy driver.
#include "display/adapter/installed_adapter.h"
#include "display/event/event_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/event/event_services.h"
#include "io/network/network_commands.h"
#include "io/network/transfer.h"
#include "kernel/registry/hooks.h"
#include "libs/system/console_commands.h"
#include "libs/system/system_commands.h"
#include "platform/app.h"
#include "platform/os_types.h"
#include "platform/startup_hooks.h"
#include "platform/timers.h"
#include "platform/window.h"
#include "player/player.h"
#include "plugins/display_adapter.h"
#include "vm/vm.h"
#include "vxasm/vxasm.h"

#include <SDL2/SDL.h>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

using evtest::EventTest;

class WaitLoop : public EventTest
{
  protected:
    void TearDown() override
    {
        Player.shuttingDown = 0;
        LineHookDisabled = 0;
        EventTest::TearDown();
    }
    // A display with a window of the dummy driver: the platform's wait and pump run for real.
    DisplayObject *WindowDisplay()
    {
        EXPECT_EQ(OsCheckSystem(), 0);
        EXPECT_EQ(OsInitApplication(), 0);
        DisplayObject *display = MakeDisplay(1);
        display->modeOptions.displayMode = DISPMODE_WINDOWED;
        EXPECT_EQ(OsCreateDisplayData(state, display), 0);
        EXPECT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
        return display;
    }
    void CloseWindowDisplay(DisplayObject *display)
    {
        OsCloseWindow(display);
        OsFreeDisplayData(display);
        display->windowHandle = nullptr;
        OsShutdown();
    }
    ErrorCode RunScript(const std::string &text)
    {
        std::vector<uint8_t> chunk = vxasm::Assemble(".source \"@test.vxs\"\n" + text);
        lua_settop(state, 0);
        ErrorCode code = VmLoadBuffer(state, chunk.data(), chunk.size(), "@test.vxs");
        if (code != 0) return code;
        return lua_pcall(state, 0, VM_MULTRET, 0);
    }
};

// A server accepts a loopback client and hears its data and its going through events.
TEST_F(WaitLoop, ServerAcceptsAndReceivesThroughEvents)
{
    ASSERT_EQ(InitNetworkLibrary(state), 0);
    MakeDisplay(1);
    for (int slot : {OBJHANDLER_ONCONNECT, OBJHANDLER_ONRECEIVEDATA, OBJHANDLER_ONDISCONNECT})
        Events.objectHandlers[slot] = DisplayHandler{Handler(), -1};
    ASSERT_EQ(Call("CreateServer", {libtest::nil, 0, "127.0.0.1"}), 0);
    void *server = VmToUserdata(state, 1);
    ASSERT_EQ(Call("GetLocalPort", {libtest::Arg::LightArg(server), NETWORKSERVER}), 0);
    int port = static_cast<int>(Number(1));
    ASSERT_GT(port, 0);

    int peer = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].Text("action"), "OnConnect");
    EXPECT_TRUE(Log()[0].Has("serverid"));
    ASSERT_TRUE(Log()[0].Has("clientid"));
    EXPECT_EQ(ResultAction(), "OnConnect");

    ASSERT_EQ(write(peer, "hello\n", 6), 6);
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[1].Text("action"), "OnReceiveData");
    ObjectId client = ConnectionList ? ObjectId{ConnectionList->id, ConnectionList->handle} : ObjectId{};
    ASSERT_NE(client.handle, nullptr);
    ASSERT_EQ(Call("ReceiveData", {libtest::Arg::LightArg(client.handle), RECEIVELINE}), 0);
    EXPECT_EQ(String(1), "hello");

    close(peer);
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(Log().size(), 3u);
    EXPECT_EQ(Log()[2].Text("action"), "OnDisconnect");
    FreeNetworkLibrary(state);
}

// A datagram and a connection pending at once: UDP comes first in the pass.
TEST_F(WaitLoop, UdpBeforeConnectInThePass)
{
    ASSERT_EQ(InitNetworkLibrary(state), 0);
    MakeDisplay(1);
    for (int slot : {OBJHANDLER_ONCONNECT, OBJHANDLER_ONRECEIVEUDPDATA})
        Events.objectHandlers[slot] = DisplayHandler{Handler(), -1};
    ASSERT_EQ(Call("CreateServer", {7, 0, "127.0.0.1"}), 0);
    ASSERT_EQ(Call("GetLocalPort", {7, NETWORKSERVER}), 0);
    int serverPort = static_cast<int>(Number(1));
    ASSERT_EQ(Call("CreateUDPObject", {2, 0, "127.0.0.1", UDPSERVER}), 0);
    ASSERT_EQ(Call("GetLocalPort", {2, NETWORKUDP}), 0);
    int udpPort = static_cast<int>(Number(1));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(serverPort));
    int stream = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(stream, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    address.sin_port = htons(static_cast<uint16_t>(udpPort));
    int datagram = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(sendto(datagram, "ping", 4, 0, reinterpret_cast<sockaddr *>(&address), sizeof address), 4);
    // Both are waiting in the kernel before the first wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].Text("action"), "OnReceiveUDPData");
    EXPECT_EQ(Log()[0].Number("id"), 2);
    EXPECT_EQ(Log()[1].Text("action"), "OnConnect");
    EXPECT_EQ(Log()[1].Number("serverid"), 7);
    close(stream);
    close(datagram);
    FreeNetworkLibrary(state);
}

// A timer marked fired is delivered once: a timeout leaves its list first, an interval stays;
// a timeout already cleared delivers nothing.
TEST_F(WaitLoop, TimersFiredByHand)
{
    ASSERT_EQ(OsInitTimers(), 0);
    MakeDisplay(1);
    // Only the second is listed; a delivered timeout is freed, so it lives on the heap.
    TimeoutObject cleared{};
    auto *timeout = static_cast<TimeoutObject *>(MemAlloc(sizeof(TimeoutObject), 1));
    ASSERT_NE(timeout, nullptr);
    for (TimeoutObject *t : {&cleared, timeout}) {
        t->function = Handler();
        t->userData = -1;
    }
    cleared.header.id = 1;
    timeout->header.id = 2;
    Events.timeouts = &timeout->header;
    OsTimer *successor = nullptr;
    for (int id : {1, 2}) {
        ASSERT_EQ(OsSetTimer(OSTIMER_ADDTIMEOUT, ObjectId{id, nullptr}, 100000), 0);
        OsMarkTimerFired(OsFindTimer(OSTIMER_ADDTIMEOUT, ObjectId{id, nullptr}, &successor));
    }
    ASSERT_EQ(Wait("CheckEvents"), 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].Text("action"), "Timeout");
    EXPECT_EQ(Log()[0].Number("id"), 2);
    EXPECT_EQ(Events.timeouts, nullptr);
    EXPECT_EQ(OsFindTimer(OSTIMER_ADDTIMEOUT, ObjectId{2, nullptr}, &successor), nullptr);

    IntervalObject interval{};
    interval.header.id = 5;
    interval.function = Handler();
    interval.userData = Ref(3);
    Events.intervals = &interval.header;
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, ObjectId{5, nullptr}, 100000), 0);
    for (int round = 0; round < 2; round++) {
        OsMarkTimerFired(OsFindTimer(OSTIMER_ADDINTERVAL, ObjectId{5, nullptr}, &successor));
        ASSERT_EQ(Wait(), 0);
        EXPECT_EQ(ResultAction(), "Interval");
        EXPECT_EQ(Log().back().Number("userdata"), 3);
    }
    ASSERT_EQ(Wait("CheckEvent"), 0);
    EXPECT_EQ(FieldNumber(1, "triggered"), 0);
    EXPECT_EQ(Log().size(), 3u);
    OsSetTimer(OSTIMER_REMOVEINTERVAL, ObjectId{5, nullptr}, 0);
    Events.intervals = nullptr;
    OsFreeTimers();
}

// End inside a handler ends the script's wait with 1003 and the code given to End.
TEST_F(WaitLoop, EndFromInsideAHandler)
{
    lua_pushstring(state, "end");
    VmPushCClosure(state, EndCommand, 0);
    lua_settable(state, VM_GLOBALSINDEX);
    DisplayObject *display = MakeDisplay(1);
    ASSERT_EQ(RunScript(R"(
        closure r0 onkey
        setglobal r0 "onkey"
        return r0 1
    .function onkey
    .params 1
        getglobal r1 "end"
        loadconst r2 5
        call r1 2 1
        return r0 1
    .end
    )"),
              0);
    lua_pushstring(state, "onkey");
    lua_gettable(state, VM_GLOBALSINDEX);
    display->handlers[DISPHANDLER_ONKEYDOWN] = DisplayHandler{VmRef(state, VM_REGISTRYINDEX), -1};
    ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, 'q', nullptr), 1);
    Player.exitCode = 0;
    EXPECT_EQ(RunScript(R"(
        getglobal r0 "waitevent"
        call r0 1 2
        return r0 2
    )"),
              ERR_USERABORT);
    EXPECT_EQ(Player.exitCode, 5);
    EXPECT_EQ(QuitRequested(), 1);
}

// A click inside an older-style button jumps to its label: the events up to it are gone.
TEST_F(WaitLoop, LabelJumpOfAnOlderStyleButton)
{
    DisplayObject *display = MakeDisplay(1);
    lua_pushstring(state, "labels");
    lua_newtable(state);
    lua_pushstring(state, "onbuttonclick3");
    lua_pushnumber(state, 40);
    lua_settable(state, -3);
    lua_settable(state, VM_REGISTRYINDEX);
    LegacyEventHandler over{}, click{};
    over.type = ONBUTTONOVER;
    over.id = 3;
    over.x2 = over.y2 = 9;
    over.enabled = 1;
    click = over;
    click.type = ONBUTTONCLICK;
    over.next = &click;
    Events.legacyHandlers = &over;
    ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, 'a', nullptr), 1);
    ASSERT_EQ(PostEvent(display, EVENT_LEFT, 50, 50, 1, nullptr), 1);
    ASSERT_EQ(PostEvent(display, EVENT_LEFT, 5, 5, 1, nullptr), 1);
    ASSERT_EQ(PostEvent(display, EVENT_LEFT, 5, 5, 0, nullptr), 1);
    VmCurrentInstruction = 10;
    int ran = 0;
    EventMessage m{};
    EXPECT_EQ(DispatchNextEvent(state, 0, nullptr, &ran, &m), -1);
    EXPECT_EQ(m.kind, EVMSG_LABELJUMP);
    EXPECT_EQ(VmJumpOffset, 30);
    EXPECT_EQ(Events.dispatcher->state, 0);
    LockEventQueue();
    QueuedEventRecord left;
    EXPECT_EQ(GetQueuedEvent(state, 0, &left, 0), 1);
    EXPECT_EQ(GetQueuedEvent(state, 1, &left, 0), 0);
    UnlockEventQueue();
    EXPECT_EQ(left.c, 0);
    Events.legacyHandlers = nullptr;
}

// Keys and the pointer over older-style buttons: the label names they build, the ALL
// switches that store the id, and the no-over flag that keeps hovering quiet.
TEST_F(WaitLoop, OlderStyleKeyAndOverLabels)
{
    DisplayObject *display = MakeDisplay(1);
    display->state = DISPSTATE_OPEN;
    lua_pushstring(state, "labels");
    lua_newtable(state);
    for (const char *name : {"onkeydown4", "onkeydownall", "onbuttonover6", "onbuttonoverall"}) {
        lua_pushstring(state, name);
        lua_pushnumber(state, 100);
        lua_settable(state, -3);
    }
    lua_settable(state, VM_REGISTRYINDEX);
    LegacyEventHandler key{}, over{};
    char keyName[] = "esc";
    key.type = ONKEYDOWN;
    key.id = 4;
    key.keyName = keyName;
    key.enabled = 1;
    over.type = ONBUTTONOVER;
    over.id = 6;
    over.x1 = over.y1 = 10;
    over.x2 = over.y2 = 20;
    over.enabled = 1;
    key.next = &over;
    Events.legacyHandlers = &key;
    struct Case {
        int allKeys, allOver, code, mouse, noOver, result, eventCode;
    } cases[] = {
        {0, 0, 275, 0, 0, -1, 0}, // ESC named as in the key table
        {1, 0, 275, 0, 0, -1, 4}, // the ALL label stores the id
        {0, 0, 'x', 0, 0, 0, 0},  // another key: nothing
        {0, 0, 0, 15, 0, -1, 0},  // the pointer over the rectangle
        {0, 1, 0, 15, 0, -1, 6},  // ONBUTTONOVERALL
        {0, 0, 0, 15, 1, 0, 0},   // suppressed by the no-over flag
        {0, 0, 0, 25, 0, 0, 0},   // outside
    };
    for (const Case &c : cases) {
        Events.allKeys = c.allKeys;
        Events.allOver = c.allOver;
        Events.lastEventCode = 0;
        Events.handlerUnderPointer = nullptr;
        display->lastMouseX = display->lastMouseY = c.mouse;
        if (c.code) {
            ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, c.code, nullptr), 1);
        }
        int ran = 0;
        EventMessage m{};
        EXPECT_EQ(DispatchNextEvent(state, c.noOver, nullptr, &ran, &m), c.result)
            << c.code << " " << c.mouse;
        EXPECT_EQ(Events.lastEventCode, c.eventCode);
        EXPECT_EQ(Events.handlerUnderPointer, c.mouse == 15 && !c.noOver ? &over : nullptr);
        if (c.code == 275) {
            EXPECT_EQ(Events.lastKeyCode, 275);
        }
        Events.dispatcher->state = 0;
        DropEvents(state, -1, 1);
    }
    Events.legacyHandlers = nullptr;
}

// The poll of the line hook runs the poll hooks (an error stops the script), unless the
// line hook is disabled; queued events are expired every ten seconds.
int HookCalls = 0;
int PollHook(VmState *, void *result)
{
    HookCalls++;
    return *static_cast<int *>(result);
}

TEST_F(WaitLoop, LineHookPoll)
{
    int result = 0;
    RuntimeHook *hook = AddHook(HOOK_POLL, reinterpret_cast<RuntimeHookCallback>(PollHook), &result, 0);
    ASSERT_NE(hook, nullptr);
    HookCalls = 0;
    ErrorCode error = -1;
    EXPECT_EQ(PollEventsFromHook(state, 1, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(HookCalls, 1);
    result = 1042;
    EXPECT_EQ(PollEventsFromHook(state, 1, &error), 1);
    EXPECT_EQ(error, 1042);
    int code = 0;
    PlayerLineHook(state, nullptr, &code);
    EXPECT_EQ(code, 1042);
    LineHookDisabled = 1;
    EXPECT_EQ(PollEventsFromHook(state, 1, &error), 0);
    EXPECT_EQ(HookCalls, 3);
    LineHookDisabled = 0;
    // Flags without bit 0 leave the hooks alone.
    EXPECT_EQ(PollEvents(state, 2, nullptr, &error), 0);
    EXPECT_EQ(HookCalls, 3);
    RemoveHook(hook);

    DisplayObject *display = MakeDisplay(1);
    EventMaxAge = 0;
    ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, 'a', nullptr), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    PollEvents(state, 1, nullptr, &error);
    LockEventQueue();
    QueuedEventRecord record;
    EXPECT_EQ(GetQueuedEvent(state, 0, &record, 0), 1) << "expired before ten seconds";
    UnlockEventQueue();
    Events.lastExpiry -= 11;
    PollEvents(state, 1, nullptr, &error);
    LockEventQueue();
    EXPECT_EQ(GetQueuedEvent(state, 0, &record, 0), 0);
    UnlockEventQueue();
    EventMaxAge = -1;
}

// The plug-in services do nothing once the player stops.
TEST_F(WaitLoop, PluginServicesWhileStopping)
{
    DisplayObject *display = MakeDisplay(1);
    Install(display, DISPHANDLER_ONKEYDOWN);
    ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, 'a', nullptr), 1);
    Player.shuttingDown = 1;
    int out = -1;
    EXPECT_EQ(ServiceEvents(state, 1), 0);
    EXPECT_EQ(PollAdapterEvents(state, 0x10, &out), 0);
    EXPECT_EQ(WaitAdapterEvents(state, 0), 0);
    EXPECT_TRUE(Log().empty());
    // Running, the event loop delivers until a callback ran, leaving nothing on the stack.
    Player.shuttingDown = 0;
    int top = lua_gettop(state);
    EXPECT_EQ(ServiceEvents(state, 1), 0);
    EXPECT_EQ(lua_gettop(state), top);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].Text("key"), "a");
}

// A key pressed in a real (dummy-driver) window reaches the handler through the pump.
TEST_F(WaitLoop, InjectedWindowInput)
{
    DisplayObject *display = WindowDisplay();
    Install(display, DISPHANDLER_ONKEYDOWN);
    Install(display, DISPHANDLER_ONMOUSEUP);
    auto *data = static_cast<OsDisplayData *>(display->windowHandle);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = data->windowId;
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_F1;
    key.key.keysym.scancode = SDL_SCANCODE_F1;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    SDL_Event up{};
    up.type = SDL_MOUSEBUTTONUP;
    up.button.windowID = data->windowId;
    up.button.button = SDL_BUTTON_LEFT;
    up.button.state = SDL_RELEASED;
    up.button.x = data->offsetX + 3;
    up.button.y = data->offsetY + 4;
    ASSERT_EQ(SDL_PushEvent(&up), 1);
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(ResultAction(), "OnKeyDown");
    EXPECT_EQ(Log().back().Text("key"), "F1");
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(ResultAction(), "OnMouseUp");
    CloseWindowDisplay(display);
}

// Runs WaitEvent while another thread acts; a wait that nothing ends is freed after ten
// seconds (with a stop and an SDL event), so that a missing wake fails instead of hanging.
ErrorCode WaitWhileAnotherThread(const std::function<ErrorCode()> &wait, const std::function<void()> &act,
                                 bool *rescued)
{
    std::atomic<bool> done{false}, freed{false};
    std::thread other([&] {
        SDL_Delay(20);
        act();
        for (int i = 0; i < 1000 && !done.load(); i++)
            SDL_Delay(10);
        if (done.load()) return;
        freed.store(true);
        RaiseAbortFlag();
        SDL_Event nudge{};
        nudge.type = SDL_USEREVENT;
        SDL_PushEvent(&nudge);
    });
    ErrorCode code = wait();
    done.store(true);
    other.join();
    *rescued = freed.load();
    return code;
}

// With a window open, a post from another thread and a stop signal each end a waiting
// WaitEvent: the first with the delivery, the second with a stop.
TEST_F(WaitLoop, PostsAndStopSignalsFromOtherThreadsEndTheWait)
{
    DisplayObject *display = WindowDisplay();
    Install(display, DISPHANDLER_ONKEYDOWN);
    bool rescued = false;
    ErrorCode code = WaitWhileAnotherThread(
        [&] { return Wait(); }, [display] { PostEvent(display, 3, 1, 0, 'q', nullptr); }, &rescued);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(rescued);
    EXPECT_EQ(ResultAction(), "OnKeyDown");
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back().Text("key"), "q");

    code = WaitWhileAnotherThread([&] { return Wait(); }, [] { kill(getpid(), SIGTERM); }, &rescued);
    EXPECT_EQ(code, ERR_USERABORT);
    EXPECT_FALSE(rescued);
    // The signal took its handler with it: the next one would end the process.
    ASSERT_EQ(OsCheckSystem(), 0);
    CloseWindowDisplay(display);
}

} // namespace

namespace
{

// A display adapter that answers the event calls and records what it was asked.
struct AdapterLog {
    int handleResult = 0;
    std::vector<int> handled, waited, slept;
} Adapter;

int AdapterHandleEvents(VmState *, int flags)
{
    Adapter.handled.push_back(flags);
    return Adapter.handleResult;
}
int AdapterWaitEvents(VmState *, int flags)
{
    Adapter.waited.push_back(flags);
    return 0;
}
int AdapterSleep(VmState *, int milliseconds)
{
    Adapter.slept.push_back(milliseconds);
    return 0;
}

// With a display adapter the polls and waits go to it; its 1003 becomes a quit request.
TEST_F(WaitLoop, DisplayAdapterTakesThePollsAndWaits)
{
    Adapter = AdapterLog{};
    PluginInfo info{};
    info.display.HandleEvents = reinterpret_cast<vxFunction>(AdapterHandleEvents);
    info.display.WaitEvents = reinterpret_cast<vxFunction>(AdapterWaitEvents);
    info.display.Sleep = reinterpret_cast<vxFunction>(AdapterSleep);
    info.displayFlags = DISPADAPTER_SLEEP;
    SetInstalledDisplayAdapter(&info);
    ErrorCode error = -1;
    EXPECT_EQ(PollEvents(state, 2, nullptr, &error), 0);
    EXPECT_EQ(error, 0);
    Adapter.handleResult = 1042;
    EXPECT_EQ(PollEvents(state, 8, nullptr, &error), 1);
    EXPECT_EQ(error, 1042);
    Adapter.handleResult = ERR_USERABORT;
    EXPECT_EQ(QuitRequested(), 0);
    EXPECT_EQ(PollEvents(state, 2, nullptr, &error), 1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(QuitRequested(), 1);
    EXPECT_EQ(Adapter.handled, (std::vector<int>{2, 8, 2}));
    int out = 0;
    EXPECT_EQ(WaitForEvents(state, 1, nullptr, &out), 0);
    EXPECT_EQ(Adapter.waited, (std::vector<int>{1}));
    EXPECT_EQ(DelayWithEvents(state, 30), 0);
    EXPECT_EQ(Adapter.slept, (std::vector<int>{30}));
    // CheckEvent polls the adapter first and stops for it.
    EXPECT_EQ(Wait("CheckEvent"), 0);
    EXPECT_EQ(Adapter.handled.back(), 4);
    SetInstalledDisplayAdapter(nullptr);
}

} // namespace
