// What plug-ins reach of the event library: custom event registration and look-up, the
// timer adapter, and the service slots that lead there.
#include "handlers_fixture.h"

#include "plugins/services.h"

namespace
{

using evtest::HandlerTest;

TEST_F(HandlerTest, CustomEventsAreRefusedForTakenNamesAndNumberedFrom32)
{
    const struct {
        // The rows depend on their order, since each accepted name takes the next number and a
        // refused one takes none. Of the eight rows three succeed, with 32, 33 and 34, so the
        // registrations further down get 35 and 36.
        const char *name;
        int callbackKind;
        int expected;
    } cases[] = {
        {"OnPing", 0, 32},
        {"onmousedown", 0, 0}, // a display event
        {"RunFinished", 1, 0}, // an object event
        {"ONPING", 1, 0},      // taken, ignoring case
        {"", 0, 0},            // no name
        {"OnPong", 2, 0},      // no such callback kind
        {"OnPong", 1, 33},
        {"OnGyroscopeX", 0, 34}, // a longer name is not the event's
    };
    for (const auto &c : cases)
        EXPECT_EQ(RegisterCustomEvent(c.name, c.callbackKind, nullptr, 0), c.expected) << c.name;
    // A null name is refused with 0, like the empty one.
    EXPECT_EQ(RegisterCustomEvent(nullptr, 0, nullptr, 0), 0);

    // Names are kept as given; the callbacks by kind.
    void *fill[] = {reinterpret_cast<void *>(0x10)};
    // These made-up addresses are compared and not called; distinct values reveal callbacks stored
    // in the wrong field.
    void *three[] = {reinterpret_cast<void *>(0x20), reinterpret_cast<void *>(0x30),
                     reinterpret_cast<void *>(0x40)};
    ASSERT_EQ(RegisterCustomEvent("Filled", 0, fill, 1), 35);
    ASSERT_EQ(RegisterCustomEvent("Three", 1, three, 0), 36);
    CustomEventType *custom = Events.customEvents;
    // Walks to the record by its number. The next record is then expected to be number 36, so the
    // list keeps the order of registration.
    while (custom && custom->kind != 35)
        custom = custom->next;
    ASSERT_NE(custom, nullptr);
    EXPECT_STREQ(custom->name, "Filled");
    EXPECT_EQ(custom->fill, fill[0]);
    EXPECT_EQ(custom->foreign, 1);
    // A new type starts with no handler, marked by -1.
    EXPECT_EQ(custom->slot.handler, -1);
    custom = custom->next;
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->callbackKind, 1);
    EXPECT_EQ(custom->push, three[0]);
    EXPECT_EQ(custom->finish, three[1]);
    EXPECT_EQ(custom->free, three[2]);
    EXPECT_EQ(custom->fill, nullptr);
    // The look-up ignores case and returns the address of the slot inside the record, so a caller
    // can change the handler in place. Built-in display events are not found this way.
    EXPECT_EQ(FindCustomEventHandler("three"), &custom->slot);
    EXPECT_EQ(FindCustomEventHandler("onmousedown"), nullptr);
}

TEST_F(HandlerTest, TheTimerAdapterChecksVersionCapabilityAndTime)
{
    AppletRecord applet{};
    applet.versionKnown = 1;
    Player.currentApplet = &applet;
    PluginInfo adapter{};
    adapter.capabilities = PLUGINCAPS_TIMERADAPTER;
    // A copy with the same capability but another address, so the checks can tell whether the
    // installed adapter was replaced or kept.
    PluginInfo other = adapter;
    PluginInfo noCapability{};
    noCapability.capabilities = PLUGINCAPS_DISPLAYADAPTER;
    // Each failing row breaks one condition and leaves the others in order, so its error can be
    // traced to a single check. With an adapter already installed, flags 1 refuse the new one and
    // flags 2 let it in.
    const struct {
        const char *what;
        int major;
        PluginInfo *candidate;
        int requiring;
        int installedFlags; // -1: none installed
        ErrorCode expected;
    } cases[] = {
        {"old applet", 5, &adapter, 1, -1, ERR_OLDAPPLET},
        {"no plug-in", 6, nullptr, 1, -1, ERR_WRONGUSAGE},
        {"no timer-adapter capability", 6, &noCapability, 1, -1, ERR_WRONGUSAGE},
        {"not while plug-ins are required", 6, &adapter, 0, -1, ERR_SETADAPTER},
        {"over a fixed adapter", 6, &adapter, 1, 1, ERR_SETADAPTER},
        {"over a replaceable adapter", 6, &adapter, 1, 2, 0},
        {"first adapter", 7, &adapter, 1, -1, 0},
    };
    // The service table stores its entries under a generic function type, so the pointer is cast
    // to its real signature before the call.
    auto slot = reinterpret_cast<int (*)(PluginInfo *, uint32_t)>(PluginServices.system->SetTimerAdapter);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        applet.versionMajor = c.major;
        RequiringPlugins = c.requiring;
        // The installed state is set anew for each row, because a successful row leaves its own
        // adapter behind.
        Events.timerAdapter = c.installedFlags < 0 ? nullptr : &other;
        Events.timerAdapterFlags = c.installedFlags < 0 ? 0 : c.installedFlags;
        EXPECT_EQ(slot(c.candidate, 0x6), c.expected);
        // A refusal must leave the earlier adapter, or none, as it was. Success puts the candidate
        // in its place.
        EXPECT_EQ(Events.timerAdapter, c.expected ? (c.installedFlags < 0 ? nullptr : &other) : &adapter);
        if (!c.expected) {
            // The flags are kept in two places, the event state and the plug-in record, and both
            // must agree.
            EXPECT_EQ(Events.timerAdapterFlags, 0x6);
            EXPECT_EQ(adapter.timerFlags, 0x6u);
        }
    }
    RequiringPlugins = 0;
    // The applet record is a local, so the global pointer to it is cleared before the test ends.
    Player.currentApplet = nullptr;
}

// An empty callback whose address is all the test needs.
struct PingFill {
    static void Fill(VmState *, int, void *) {}
};

TEST_F(HandlerTest, TheServiceSlotsReachTheEventLibrary)
{
    const vxSystemServices &system = *PluginServices.system;
    auto addHandler = reinterpret_cast<int (*)(const char *, vxFunction)>(system.AddEventHandler);
    auto registerCustom =
        reinterpret_cast<int (*)(const char *, int, void *const *)>(system.RegisterCustomEvent);
    auto findHandler = reinterpret_cast<int (*)(const char *, vxTagItem *)>(system.FindEventHandler);
    auto postAdapter = reinterpret_cast<int (*)(int, const vxInputEvent *)>(system.PostAdapterEvent);
    auto postAdapterVm =
        reinterpret_cast<int (*)(VmState *, int, const vxInputEvent *)>(system.PostAdapterEventVm);
    auto postUser = reinterpret_cast<int (*)(VmState *, int, void *)>(system.PostUserEvent);

    EXPECT_EQ(addHandler("OnPing", reinterpret_cast<vxFunction>(PingFill::Fill)), 32);
    EXPECT_EQ(addHandler("onping", reinterpret_cast<vxFunction>(PingFill::Fill)), 0);
    void *three[] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(registerCustom("OnPong", 1, three), 33);
    ASSERT_NE(Events.customEvents, nullptr);
    // The list head is still the first registration, so the refused "onping" and the later
    // "OnPong" did not displace it.
    EXPECT_EQ(Events.customEvents->fill, reinterpret_cast<void *>(PingFill::Fill));
    EXPECT_EQ(Events.customEvents->foreign, 0); // the test's own code is no plug-in's
    // 12 and 13 are plain numbers and no real references. They show which value comes back as the
    // result and which through the tag, and the slot is set back to -1 before events are posted.
    Events.customEvents->slot = DisplayHandler{12, 13};
    int32_t userData = 0;
    // Tag 1 carries the address where the look-up writes the user data, and the zero tag ends the
    // list.
    vxTagItem tags[] = {{1, reinterpret_cast<uintptr_t>(&userData)}, {0, 0}};
    EXPECT_EQ(findHandler("ONPING", tags), 12);
    EXPECT_EQ(userData, 13);
    Events.customEvents->slot = DisplayHandler{-1, -1};

    DisplayObject *display = MakeDisplay(1, 64, 48);
    // Empties the queue of anything left from making the display, so the later count covers the
    // adapter's posts alone.
    TakeQueued();
    vxInputEvent move{1, 5, 6, 0, 0};
    EXPECT_EQ(postAdapter(7, &move), 0);
    EXPECT_EQ(display->x, 5);
    // There is no display 2, so the post fails and adds nothing; the queue holds just the one
    // event from the move before it.
    vxInputEvent missing{2, 5, 6, 0, 0};
    EXPECT_EQ(postAdapterVm(state, 7, &missing), ERR_FINDDISPLAY);
    ASSERT_EQ(TakeQueued().size(), 1u);

    EXPECT_EQ(postUser(state, 32, nullptr), 0);
}

} // namespace
