// Satellites: who may attach, the messages they are given, detaching from inside a
// callback, the attribute query and the input that plug-ins inject into displays.
#include "adapter_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/errors/error_slots.h"
#include "plugins/services.h"

#include <cstring>

namespace
{

using adaptertest::AdapterTest;
using adaptertest::Posted;

// Each test starts with the recording plug-in loaded and its three entry points looked up. If the
// load fails, the fatal assertion ends SetUp with the pointers still null, and GoogleTest skips
// the test body.
class SatelliteTest : public AdapterTest
{
  protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        // The satellites come through the recording plug-in; no adapter is installed.
        ASSERT_NE(LoadAdapter(), nullptr);
        attach_ = Symbol<TestAttachFunction>("TestAttach");
        inject_ = Symbol<TestInjectFunction>("TestInject");
        attrs_ = Symbol<TestAttrsFunction>("TestAttrs");
    }

    // Takes the tags by value so that a terminator can be appended without touching the caller's
    // list. Answers come back through addresses stored in the tags, so those variables must
    // outlive the call. The result is the satellite, or null when the display refuses it.
    void *Attach(int id, std::vector<vxTagItem> tags = {}, void *userData = nullptr)
    {
        // The tag list ends with a zero tag. With no tags given, the array holds just this
        // terminator, so data() is never null.
        tags.push_back({0, 0});
        return attach_(vxObjectId{id, nullptr}, tags.data(), userData);
    }

    TestAttachFunction attach_ = nullptr;
    TestInjectFunction inject_ = nullptr;
    TestAttrsFunction attrs_ = nullptr;
};

TEST_F(SatelliteTest, AttachingIsRefusedWhereDrawingCannotBeFollowed)
{
    int dummy = 0;
    // Stands for a plane that is merely present. An int lies behind it, so nothing may read it as
    // a real bitmap, and it has to be gone from the picture before the test ends.
    BitMap *somePlane = reinterpret_cast<BitMap *>(&dummy);
    // The lambdas are stored as plain function pointers and so cannot capture anything; that is
    // why the plane is handed in as an argument.
    struct Case {
        const char *what;
        void (*spoil)(DisplayObject *, BitMap *);
    } cases[] = {
        {"alpha channel", [](DisplayObject *d, BitMap *p) { d->bgpic->displayAlpha = p; }},
        {"mask", [](DisplayObject *d, BitMap *p) { d->bgpic->displayMask = p; }},
        {"transparent colour", [](DisplayObject *d, BitMap *) { d->bgpic->transparentColor = 0x00FF00; }},
        {"hardware double buffering", [](DisplayObject *d, BitMap *) { d->hardwareDoubleBuffer = 1; }},
        {"recording", [](DisplayObject *d, BitMap *) { RecordingDisplay = d; }},
    };
    // Each case gets a display of its own, numbered 1 to 5. The transparent colour and the
    // double-buffer flag are therefore never undone: no later case uses the display that has them.
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DisplayObject *display = NewDisplay(id, 32, 32);
        c.spoil(display, somePlane);
        EXPECT_EQ(Attach(id), nullptr);
        // A refusal must also leave no half-attached satellite in the display's list.
        EXPECT_EQ(display->satellites, nullptr);
        // The planes point to a local variable and must not stay in the picture. RecordingDisplay
        // is global, so it would outlast this case and even this test.
        display->bgpic->displayAlpha = display->bgpic->displayMask = nullptr;
        RecordingDisplay = nullptr;
        id++;
    }
    EXPECT_EQ(Attach(99), nullptr) << "no such display";

    // A plain display accepts; the size tags are answered (scaled while autoscale scales).
    DisplayObject *display = NewDisplay(50, 320, 200);
    // 300 differs from the 320 the display was made with, so the answers show their sources: the
    // picture width is the picture's displayWidth, while the width is the 640 of scaledWidth,
    // because autoScale is on.
    display->bgpic->displayWidth = 300;
    display->autoScale = 1;
    display->scaledWidth = 640, display->scaledHeight = 400;
    int32_t width = 0, height = 0, pictureWidth = 0, pictureHeight = 0;
    // The four size tags carry addresses to write to; the last two carry plain values, which are
    // stored in the satellite.
    void *satellite = Attach(50, {{SATTAG_WIDTH, reinterpret_cast<uintptr_t>(&width)},
                                  {SATTAG_HEIGHT, reinterpret_cast<uintptr_t>(&height)},
                                  {SATTAG_PICTUREWIDTH, reinterpret_cast<uintptr_t>(&pictureWidth)},
                                  {SATTAG_PICTUREHEIGHT, reinterpret_cast<uintptr_t>(&pictureHeight)},
                                  {SATTAG_VALUE1, 7},
                                  {SATTAG_UNSCALED, 1}});
    ASSERT_NE(satellite, nullptr);
    // The pointer a plug-in gets is the list node itself, which is why other tests may cast it to
    // DisplaySatellite.
    EXPECT_EQ(display->satellites, satellite);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 400);
    EXPECT_EQ(pictureWidth, 300);
    EXPECT_EQ(pictureHeight, 200);
    EXPECT_EQ(display->satellites->value1, 7);
    EXPECT_EQ(display->satellites->unscaledSource, 1);
    Symbol<TestDetachFunction>("TestDetach")(satellite);
    EXPECT_EQ(display->satellites, nullptr);
}

TEST_F(SatelliteTest, SatellitesAreToldOfEverythingDrawn)
{
    DisplayObject *display = OpenWindowDisplay(1, 40, 30);
    int userData = 0;
    // The two satellites differ on purpose. The first has value 1 set, which the vertical-blank
    // part relies on; the second asks for unscaled sources, which the scaled blit relies on.
    void *first = Attach(1, {{SATTAG_VALUE1, 1}}, &userData);
    void *second = Attach(1, {{SATTAG_UNSCALED, 1}});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // What the recording callback returns from now on. A number that is no ordinary success code
    // proves that the result is passed back through NotifySatellites and the blit.
    log_->satelliteResult = 77;

    FillDisplayRect(display, 1, 2, 3, 4, 0x112233, 0);
    DrawDisplayLine(display, 5, 6, 7, 8, 0x445566);
    PlotDisplayPixel(display, 9, 10, 0x778899);
    vxSatelliteSize size{50, 60};
    EXPECT_EQ(NotifySatellites(display, SATMSG_SIZE, &size), 77);
    auto m = Messages();
    // Four operations times two satellites make eight messages, in the order attached. Operation
    // n, counted from 0, has its messages at 2n and 2n + 1, so the line is at 2 and the pixel at
    // 4.
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(m[0].satellite, first);
    EXPECT_EQ(m[0].userData, &userData);
    EXPECT_EQ(m[1].satellite, second);
    EXPECT_EQ(m[0].kind, SATMSG_RECTFILL);
    EXPECT_EQ(m[0].data.rect.x, 1);
    EXPECT_EQ(m[0].data.rect.height, 4);
    EXPECT_EQ(m[0].data.rect.colour, 0x112233u);
    EXPECT_EQ(m[2].kind, SATMSG_LINE);
    EXPECT_EQ(m[2].data.line.x2, 7);
    EXPECT_EQ(m[2].data.line.colour, 0x445566u);
    EXPECT_EQ(m[4].kind, SATMSG_PIXEL);
    EXPECT_EQ(m[4].data.pixel.y, 10);
    EXPECT_EQ(m[6].kind, SATMSG_SIZE);
    EXPECT_EQ(m[6].data.size.height, 60);

    // A blit: its result is the last satellite's; raw pixels with row length and format.
    ClearLog();
    // Eight pixels make a picture of 4 by 2 in opaque blue. Read back from the display the colour
    // is 0x0000FF, without the alpha byte.
    std::vector<uint32_t> pixels(8, 0xFF0000FF);
    BitMap *blue = nullptr;
    ASSERT_EQ(NewBitMapFromARGB(pixels.data(), -1, 4, 2, 4, nullptr, 0, nullptr, &blue, nullptr, nullptr), 0);
    // Starts at source column 1 and takes 3 columns, so it just reaches the right edge of the
    // 4-pixel source. The two zeros after the size mean that nothing is scaled.
    EXPECT_EQ(BlitToDisplayBackEnd(blue, 1, 0, display, 6, 7, 3, 2, 0, 0, 0, nullptr, nullptr, nullptr), 77);
    EXPECT_EQ(StorePixel(display, 6, 7), 0x0000FFu);
    m = Messages();
    ASSERT_EQ(m.size(), 2u);
    // A reference into m: it must not be used once m is assigned again for the scaled blit.
    const vxSatelliteBlit &b = m[0].data.blit;
    EXPECT_EQ(m[0].kind, SATMSG_BLIT);
    EXPECT_EQ(b.sourceKind, SATSRC_PIXELS);
    // The message points at the bitmap's own pixels rather than a copy, so the source must stay
    // alive while a satellite reads them.
    EXPECT_EQ(b.source, reinterpret_cast<void *>(QueryBitMapAttr(blue, BMATTR_PIXELS)));
    EXPECT_EQ(b.rowLength, int32_t(QueryBitMapAttr(blue, BMATTR_ROWLENGTH)));
    EXPECT_EQ(b.pixelFormat, int32_t(QueryBitMapAttr(blue, BMATTR_PIXFMT)));
    EXPECT_EQ(b.sourceWidth, 4);
    EXPECT_EQ(b.sourceX, 1);
    EXPECT_EQ(b.destX, 6);
    EXPECT_EQ(b.destY, 7);
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.videoMask, nullptr);

    // Scaled: the satellite that wants the drawn picture gets it scaled from (0, 0); the
    // other one gets the caller's source and rectangle.
    ClearLog();
    BlitToDisplayBackEnd(blue, 1, 0, display, 6, 7, 3, 2, 8, 4, 0, nullptr, nullptr, nullptr);
    m = Messages();
    ASSERT_EQ(m.size(), 2u);
    // The first satellite did not ask for unscaled sources, so it is given the finished picture of
    // 8 by 4. The second is told of 3 columns out of the original 4, bound for column 6.
    EXPECT_EQ(m[0].data.blit.sourceWidth, 8);
    EXPECT_EQ(m[0].data.blit.destX, 0);
    EXPECT_EQ(m[0].data.blit.width, 8);
    EXPECT_EQ(m[1].data.blit.sourceWidth, 4);
    EXPECT_EQ(m[1].data.blit.destX, 6);
    EXPECT_EQ(m[1].data.blit.width, 3);
    // The bottom right pixel of an 8 by 4 picture placed at (0, 0). The unscaled blit covered
    // columns 6 to 8 from row 7 down, so this blue can only come from the scaled one.
    EXPECT_EQ(StorePixel(display, 7, 3), 0x0000FFu);

    // Flag 0x40 keeps satellites out of it.
    ClearLog();
    BlitToDisplayBackEnd(blue, 0, 0, display, 0, 0, 4, 2, 0, 0, DISPBLIT_NO_SATELLITES, nullptr, nullptr,
                         nullptr);
    EXPECT_EQ(log_->messages, 0);

    // Vertical-blank messages reach only satellites with a non-zero value 1.
    DisplayVWait(nullptr, display, 1);
    // The log was not cleared after the flagged blit, so a single message here also confirms that
    // the blit sent none.
    m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].satellite, first);
    EXPECT_EQ(m[0].kind, SATMSG_VWAIT);
    EXPECT_FALSE(m[0].hasData);

    // While one satellite refreshes, only it is told.
    ClearLog();
    // Set by hand here to imitate a refresh in progress. It has to be reset afterwards, or the
    // first satellite would go on missing messages.
    display->refreshingSatellite = static_cast<DisplaySatellite *>(second);
    FillDisplayRect(display, 0, 0, 1, 1, 0, 0);
    display->refreshingSatellite = nullptr;
    m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].satellite, second);
    DisposeBitMap(blue);
}

TEST_F(SatelliteTest, ASatelliteThatDetachesItselfIsNotCalledAgain)
{
    InstallAdapter(0);
    DisplayObject *display = AdapterDisplay(1, 40, 30);
    void *a = Attach(1), *b = Attach(1), *c = Attach(1);
    // Makes the callback detach the middle satellite while the list is still being walked. Its
    // neighbours on both sides show whether the walk survives losing the node it stands on.
    log_->detachOnMessage = b;
    FillDisplayRect(display, 0, 0, 2, 2, 0, 0);
    auto m = Messages();
    // The satellite still gets the message during which it detaches, and the one after it is not
    // skipped.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].satellite, a);
    EXPECT_EQ(m[1].satellite, b);
    EXPECT_EQ(m[2].satellite, c);
    ClearLog();
    FillDisplayRect(display, 0, 0, 2, 2, 0, 0);
    m = Messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].satellite, a);
    EXPECT_EQ(m[1].satellite, c);
    // The adapter drew the fill as well.
    EXPECT_EQ(Calls(TESTOP_RECTFILL).size(), 1u);
    // A minimised display under an adapter that draws only into open ones: nothing is
    // drawn, but the satellites are told.
    ClearLog();
    display->state = DISPSTATE_MINIMIZED;
    FillDisplayRect(display, 0, 0, 2, 2, 0, 0);
    EXPECT_TRUE(Calls(TESTOP_RECTFILL).empty());
    EXPECT_EQ(Messages().size(), 2u);
    // A satellite attached nowhere any more is left alone.
    DetachDisplaySatellite(static_cast<DisplaySatellite *>(b));
}

TEST_F(SatelliteTest, AttributesAnswerTheKnownTags)
{
    DisplayObject *display = NewDisplay(1, 320, 200);
    int handle = 0;
    // The handle is just a unique address by which the display is found; what it points to does
    // not matter.
    display->windowHandle = &handle;
    display->scaledWidth = 640;
    display->smoothScaling = 1;
    display->scaleFactorOn = 1;
    display->scaleFactor = 2.5;
    display->handlers[DISPHANDLER_ONDROPFILE].handler = 4;
    int32_t width = 0, height = 0, scaled = 0, smooth = 0, drop = 0;
    // Tag 11 writes a double, whereas the other answers here are 32-bit integers. The variable
    // behind each address must have the matching type, since the tag carries no size.
    double factor = 0;
    vxTagItem three[] = {
        {1, reinterpret_cast<uintptr_t>(&width)}, {2, reinterpret_cast<uintptr_t>(&height)}, {99, 0}, {0, 0}};
    // The unknown tag 99, with no address, does not keep tags 1 and 2 from being answered.
    EXPECT_EQ(attrs_(&handle, three), 1);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    vxTagItem more[] = {{6, reinterpret_cast<uintptr_t>(&scaled)},
                        {8, reinterpret_cast<uintptr_t>(&smooth)},
                        {9, reinterpret_cast<uintptr_t>(&drop)},
                        {11, reinterpret_cast<uintptr_t>(&factor)},
                        {0, 0}};
    EXPECT_EQ(GetDisplayAttrs(&handle, more), 4);
    EXPECT_EQ(scaled, 640);
    EXPECT_EQ(smooth, 1);
    // The handler set above is 4, yet the answer is 1: the tag tells whether there is a drop
    // handler, not which one.
    EXPECT_EQ(drop, 1);
    EXPECT_EQ(factor, 2.5);
    int other = 0;
    EXPECT_EQ(GetDisplayAttrs(&other, three), -1);
    // Tag 10 says the first argument is a satellite.
    void *satellite = Attach(1);
    ASSERT_NE(satellite, nullptr);
    // Still 320 from the first query, so without this reset the check below would pass even if
    // nothing were written.
    width = 0;
    vxTagItem bySatellite[] = {{10, 1}, {1, reinterpret_cast<uintptr_t>(&width)}, {0, 0}};
    EXPECT_EQ(attrs_(satellite, bySatellite), 2);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(GetDisplayAttrs(&handle, bySatellite), -1) << "a handle is no satellite";

    // The same services through the plug-ins' table.
    const vxGraphicsServices *graphics = PluginServices.graphics;
    // The table holds untyped function pointers, so the real signature has to be restored before
    // the call. The compiler cannot notice a wrong one.
    EXPECT_EQ(reinterpret_cast<int (*)(void *)>(graphics->RefreshAdapterDisplay)(&other), ERR_FINDDISPLAY);
    EXPECT_EQ(reinterpret_cast<int (*)(void *)>(graphics->RefreshAdapterDisplay)(&handle), 0);
    EXPECT_EQ(reinterpret_cast<int (*)(void *)>(graphics->RefreshSatelliteDisplay)(satellite), 0);
    // The refresh must leave no satellite marked, or later drawing would be reported to that one
    // alone.
    EXPECT_EQ(display->refreshingSatellite, nullptr);

    EXPECT_EQ(RefreshDisplayByHandle(nullptr, &handle), 0);
    // A stale error is planted first, so that the 0 read below is the work of the failing call: it
    // returns its error and leaves none behind.
    SetErrorNumber(5);
    EXPECT_EQ(RefreshDisplayByHandle(nullptr, &other), ERR_FINDDISPLAY);
    EXPECT_EQ(GetErrorNumber(), 0);
}

TEST_F(SatelliteTest, InjectedInputReachesTheDisplay)
{
    // This display has no satellite. It exists for the null case at the end, where input goes to
    // the first display.
    DisplayObject *first = NewDisplay(1, 32, 32);
    DisplayObject *display = NewDisplay(2, 32, 32);
    void *satellite = Attach(2);
    ASSERT_NE(satellite, nullptr);
    // The user event's data becomes the queue's, as every event's data does.
    void *userData = MemAlloc(16, 1);
    inject_(satellite, SATEVENT_MOUSEMOVE, 10, 11, 0);
    EXPECT_EQ(display->lastMouseX, 10);
    EXPECT_EQ(display->lastMouseY, 11);
    EXPECT_EQ(display->mouseMoved, 1);
    inject_(satellite, SATEVENT_LEFTBUTTON, 12, 13, 1);
    inject_(satellite, SATEVENT_MIDDLEBUTTON, 12, 13, 1);
    inject_(satellite, SATEVENT_WHEEL, 1, 2, 1);
    inject_(satellite, SATEVENT_WHEEL, 1, 2, 0);
    // The top bit is set, so as a 32-bit value the qualifiers are negative. They must arrive bit
    // for bit in both lastQualifiers and the event.
    inject_(satellite, SATEVENT_KEY, 65, 1, 0x80000003);
    inject_(satellite, SATEVENT_CHARACTER, 'a', 0, 0);
    inject_(satellite, SATEVENT_USER, 4, 5, reinterpret_cast<intptr_t>(userData));
    inject_(satellite, SATEVENT_RAWKEY, 20, 1, 0);
    EXPECT_EQ(display->mouseButtons[0], 1);
    EXPECT_EQ(display->mouseButtons[2], 1);
    EXPECT_EQ(display->lastQualifiers, int32_t(0x80000003));
    EXPECT_EQ(display->keyStates[65], 1);
    EXPECT_EQ(display->keyStates[DISPLAY_RAWKEY_BASE + 20], 1);
    // Nine injections give eight events, because the mouse move only updates the display's fields.
    // The wheel's last value picks the event, 1 giving 12 and 0 giving 11. Keys are posted with
    // the pressed state first.
    std::vector<Posted> expected = {{1, 12, 13, 1, nullptr},
                                    {16, 12, 13, 1, nullptr},
                                    {12, 1, 2, 0, nullptr},
                                    {11, 1, 2, 0, nullptr},
                                    {3, 1, int32_t(0x80000003), 65, nullptr},
                                    {28, 0, 0, 'a', nullptr},
                                    {14, 4, 5, 0, userData},
                                    {29, 1, 20, 0, nullptr}};
    std::vector<Posted> taken = Take(display);
    EXPECT_EQ(taken, expected);

    // A null satellite means the first display.
    inject_(nullptr, SATEVENT_MOUSEMOVE, 3, 4, 0);
    EXPECT_EQ(first->lastMouseX, 3);
    // Nothing while the player shuts down.
    Player.shuttingDown = 1;
    inject_(satellite, SATEVENT_MOUSEMOVE, 99, 99, 0);
    // The wheel events carried the position (1, 2), which replaced the 12 of the button presses.
    EXPECT_EQ(display->lastMouseX, 1) << "as the wheel left it";
    Player.shuttingDown = 0;
}

TEST_F(SatelliteTest, InjectedKeyCodesOutsideTheKeyStatesAreRefused)
{
    // Key states lie inside the record: a code past them, or a negative one, would write
    // over whatever follows or precedes them.
    DisplayObject *display = NewDisplay(1, 32, 32);
    void *satellite = Attach(1);
    ASSERT_NE(satellite, nullptr);
    const uint8_t before[DISPLAY_KEY_STATES] = {};
    const int32_t requesterOpen = display->requesterOpen;
    const int32_t mouseMoved = display->mouseMoved;
    // -1 as a raw key would land on the last ordinary key, and DISPLAY_RAWKEY_BASE as an ordinary
    // key on the first raw one, so checking the final index is not enough. 1 << 40 becomes 0, a
    // valid code, if it is cut to 32 bits before the check.
    for (intptr_t code : {intptr_t{-1}, intptr_t{-400}, intptr_t{DISPLAY_RAWKEY_BASE},
                          intptr_t{DISPLAY_KEY_STATES}, intptr_t{100000}, intptr_t{1} << 40}) {
        SCOPED_TRACE(code);
        inject_(satellite, SATEVENT_KEY, code, 1, 0);
        inject_(satellite, SATEVENT_RAWKEY, code, 1, 0);
        InjectSatelliteEvent(static_cast<DisplaySatellite *>(satellite), SATEVENT_RAWKEY,
                             std::vector<intptr_t>{code, 0xFF, 0}.data());
    }
    EXPECT_EQ(std::memcmp(display->keyStates, before, sizeof before), 0);
    EXPECT_EQ(display->requesterOpen, requesterOpen);
    EXPECT_EQ(display->mouseMoved, mouseMoved);
    // A refused key must not be posted either, or a script would hear of a key whose state never
    // changed.
    EXPECT_TRUE(Take(display).empty());
    // The last codes of each half are still taken.
    inject_(satellite, SATEVENT_KEY, DISPLAY_RAWKEY_BASE - 1, 1, 0);
    // Raw codes are offset by DISPLAY_RAWKEY_BASE, so this one lands on the very last key state,
    // while the same code as an ordinary key lands just below the base.
    inject_(satellite, SATEVENT_RAWKEY, DISPLAY_RAWKEY_BASE - 1, 1, 0);
    EXPECT_EQ(display->keyStates[DISPLAY_RAWKEY_BASE - 1], 1);
    EXPECT_EQ(display->keyStates[DISPLAY_KEY_STATES - 1], 1);
    EXPECT_EQ(Take(display).size(), 2u);
}

} // namespace
