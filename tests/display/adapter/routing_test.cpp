// Installing the display adapter, and the routing of drawing and input queries to it or to
// the platform's window.
#include "adapter_fixture.h"

#include "common/error_codes.h"
#include "display/adapter/display_backend.h"
#include "display/display.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/transform/matrix.h"
#include "platform/bitmaps.h"
#include "plugins/services.h"
#include "vm/api.h"

namespace
{

using adaptertest::AdapterTest;

// A 4 x 2 bitmap of one colour.
BitMap *Plain(uint32_t colour, int width = 4, int height = 2)
{
    // The cast comes before the product, so the multiplication is done in size_t and not in int.
    std::vector<uint32_t> pixels(size_t(width) * height, colour);
    BitMap *bitmap = nullptr;
    EXPECT_EQ(NewBitMapFromARGB(pixels.data(), -1, width, height, width, nullptr, 0, nullptr, &bitmap,
                                nullptr, nullptr),
              0);
    // The caller owns the bitmap and gives it back with DisposeBitMap.
    return bitmap;
}

// Each row sets version, flag and installed adapter afresh, so no row depends on the one before.
// The refused rows fail on one condition each, with the others met, which ties every error code to
// its cause.
TEST_F(AdapterTest, InstallationChecksVersionCapabilityAndTime)
{
    PluginInfo *info = LoadAdapter();
    ASSERT_NE(info, nullptr);
    AppletRecord applet{};
    applet.versionKnown = 1;
    // Points at a local variable; TearDown sets it back to null.
    Player.currentApplet = &applet;
    PluginInfo fixed{};
    fixed.capabilities = PLUGINCAPS_DISPLAYADAPTER;
    fixed.displayFlags = DISPADAPTER_FIXED;
    PluginInfo plain = fixed;
    plain.displayFlags = 0;
    PluginInfo noCapability{};
    struct Case {
        const char *what;
        int major;
        PluginInfo *candidate;
        int requiring;
        PluginInfo *installed;
        ErrorCode expected;
    } cases[] = {
        {"old applet", 5, info, 1, nullptr, ERR_OLDAPPLET},
        {"no display-adapter capability", 6, &noCapability, 1, nullptr, ERR_WRONGUSAGE},
        {"not while plug-ins are required", 6, info, 0, nullptr, ERR_SETADAPTER},
        {"over a fixed adapter", 6, info, 1, &fixed, ERR_SETADAPTER},
        {"over a replaceable adapter", 6, info, 1, &plain, 0},
        {"first adapter", 7, info, 1, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        applet.versionMajor = c.major;
        RequiringPlugins = c.requiring;
        SetInstalledDisplayAdapter(c.installed);
        const vxTagItem tags[] = {{1, 11}, {2, 0x21}, {3, 0x4}, {0, 0}};
        // The slot has a generic function type and must be cast to the real signature before the
        // call. An empty slot yields -1 instead of being called.
        EXPECT_EQ(PluginServices.graphics->SetDisplayAdapter
                      ? reinterpret_cast<int (*)(PluginInfo *, uint32_t, const vxTagItem *)>(
                            PluginServices.graphics->SetDisplayAdapter)(c.candidate, 0x210, tags)
                      : -1,
                  c.expected);
        // A refusal leaves the earlier adapter in place, whether that was none or the fixed one;
        // success puts info there.
        EXPECT_EQ(DisplayAdapter(), c.expected ? c.installed : info);
        EXPECT_EQ(HaveDisplayAdapter(), DisplayAdapter() != nullptr);
    }
    // Left by the last successful rows: the flags come from the argument, while tags 1, 2 and 3
    // fill pixel format, displayTag2 and hardware features. The {0, 0} entry ends the list.
    EXPECT_EQ(info->displayFlags, 0x210u);
    EXPECT_EQ(info->displayPixelFormat, 11);
    EXPECT_EQ(info->displayTag2, 0x21u);
    EXPECT_EQ(info->displayHardwareFeatures, 0x4u);
    // The pixel format is handed on to the platform as well, which is why TearDown resets it to
    // -1.
    EXPECT_EQ(OsGetDisplayPixelFormat(), 11);

    // The requester adapter: its own capability, and its own fixed flag.
    InstalledRequesterAdapter = nullptr;
    RequiringPlugins = 1;
    // The record is a valid display adapter, but that capability does not count for the requester.
    EXPECT_EQ(InstallRequesterAdapter(info, 1), ERR_WRONGUSAGE);
    PluginInfo requester{};
    requester.capabilities = PLUGINCAPS_REQUESTERADAPTER;
    EXPECT_EQ(InstallRequesterAdapter(&requester, DISPADAPTER_FIXED), 0);
    EXPECT_EQ(requester.requesterFlags, 1u);
    // A copy has the right capability too, so the refusal can come only from the fixed adapter
    // already installed.
    PluginInfo second = requester;
    EXPECT_EQ(InstallRequesterAdapter(&second, 0), ERR_SETADAPTER);
}

TEST_F(AdapterTest, TheAdapterInstallsItselfWhenRequired)
{
    PluginInfo *info = LoadAdapter();
    ASSERT_NE(info, nullptr);
    RequiringPlugins = 1;
    // Here the plug-in's own entry does the installing, with its own tags: the pixel format is 10,
    // not the 11 of the table above.
    EXPECT_EQ(info->RequirePlugin(nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(DisplayAdapter(), info);
    EXPECT_EQ(info->displayPixelFormat, 10);
    // With an adapter installed the question is passed on and logged; without one the answer is 0.
    EXPECT_EQ(ForceAdapterEventLoop(), 1);
    EXPECT_EQ(Calls(TESTOP_FORCELOOP).size(), 1u);
    SetInstalledDisplayAdapter(nullptr);
    EXPECT_EQ(ForceAdapterEventLoop(), 0);
}

// Installing and removing the adapter swaps the row of display operations and what the
// platform grants of hardware features: once removed, nothing may reach the adapter again.
TEST_F(AdapterTest, TheRowFollowsInstallationAndRemoval)
{
    PluginInfo *info = LoadAdapter();
    ASSERT_NE(info, nullptr);
    // Kept by address, since the checks below compare which row is in use and not what it holds.
    const DisplayBackEnd *windowSystem = &DisplayBack();
    DisplayObject *display = NewDisplay(1, 4, 2);
    display->state = DISPSTATE_OPEN;
    RequiringPlugins = 1;
    ASSERT_EQ(info->RequirePlugin(nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_NE(&DisplayBack(), windowSystem);
    // Changed on the installed record itself; the query below must then agree with the adapter's
    // own feature function.
    info->displayFlags = DISPADAPTER_VIDEOBITMAPS;
    EXPECT_EQ(OsHardwareBitmapFlags(0x8), AdapterHardwareFeatures(0x8));
    EXPECT_EQ(DisplayCls(display, 0), 0);
    EXPECT_EQ(Calls(TESTOP_CLS).size(), 1u);

    SetInstalledDisplayAdapter(nullptr);
    EXPECT_EQ(&DisplayBack(), windowSystem);
    EXPECT_EQ(OsHardwareBitmapFlags(0xFFFFFFFF), 0u);
    // Success is still reported, so the unchanged call count is what proves that the removed
    // adapter was not reached.
    EXPECT_EQ(DisplayCls(display, 0), 0);
    EXPECT_EQ(Calls(TESTOP_CLS).size(), 1u) << "the window system clears nothing itself";
    // The state was set by hand with no window behind it, so it is put back before TearDown.
    display->state = DISPSTATE_CLOSED;
}

TEST_F(AdapterTest, WithoutAdapterTheWindowBackStoreReceivesThePixels)
{
    DisplayObject *display = OpenWindowDisplay(1, 40, 30);
    EXPECT_EQ(FillDisplayRect(display, 2, 3, 5, 4, 0x336699, 0), 0);
    EXPECT_EQ(StorePixel(display, 2, 3), 0x336699u);
    // The rectangle starts at (2, 3) and is 5 by 4, so it covers x 2 to 6 and y 3 to 6: (6, 6) is
    // its last pixel and (7, 7) lies outside.
    EXPECT_EQ(StorePixel(display, 6, 6), 0x336699u);
    EXPECT_NE(StorePixel(display, 7, 7), 0x336699u);
    EXPECT_EQ(PlotDisplayPixel(display, 20, 20, 0xABCDEF), 0);
    EXPECT_EQ(StorePixel(display, 20, 20), 0xABCDEFu);
    EXPECT_EQ(DrawDisplayLine(display, 0, 25, 9, 25, 0x00FF00), 0);
    EXPECT_EQ(StorePixel(display, 5, 25), 0x00FF00u);
    BitMap *red = Plain(0xFFFF0000);
    ASSERT_NE(red, nullptr);
    BlitToDisplayBackEnd(red, 0, 0, display, 30, 10, 4, 2, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(StorePixel(display, 30, 10), 0xFF0000u);
    // The far corner of the 4 by 2 picture: 30 + 3 and 10 + 1. An unscaled blit passes 0 for both
    // scaled sizes.
    EXPECT_EQ(StorePixel(display, 33, 11), 0xFF0000u);
    // Scaled by the platform: 4 x 2 shown at 8 x 4.
    BlitToDisplayBackEnd(red, 0, 0, display, 0, 0, 4, 2, 8, 4, 0, nullptr, nullptr, nullptr);
    // At 8 by 4 the last pixel is (7, 3), which an unscaled copy would not reach.
    EXPECT_EQ(StorePixel(display, 7, 3), 0xFF0000u);
    DisposeBitMap(red);
}

TEST_F(AdapterTest, LetterboxBarsAreClearedAroundThePicture)
{
    InstallAdapter(0);
    DisplayObject *display = AdapterDisplay(1, 100, 80);
    display->letterboxLeft = 10, display->letterboxRight = 6;
    display->letterboxTop = 4, display->letterboxBottom = 0;
    EXPECT_EQ(ClearDisplayBorders(display), 0);
    auto fills = Calls(TESTOP_RECTFILL);
    // Left, top and right; the bottom bar has height 0 and is skipped instead of being sent as an
    // empty fill.
    ASSERT_EQ(fills.size(), 3u);
    // Positions count from the picture's corner, so the bars start at -10 and -4. The right bar
    // begins at 100 - 10 - 6 = 84, just where the picture ends. The side bars take the full height
    // of 80.
    struct Bar {
        int x, y, w, h;
    } expected[] = {{-10, -4, 10, 80}, {-10, -4, 100, 4}, {100 - 10 - 6, -4, 6, 80}};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fills[i].handle, display->windowHandle);
        EXPECT_EQ(fills[i].values[0], expected[i].x);
        EXPECT_EQ(fills[i].values[1], expected[i].y);
        EXPECT_EQ(fills[i].values[2], expected[i].w);
        EXPECT_EQ(fills[i].values[3], expected[i].h);
        EXPECT_EQ(fills[i].values[4], 0);
    }
    ClearLog();
    display->letterboxBottom = 5;
    ClearDisplayBorders(display);
    fills = Calls(TESTOP_RECTFILL);
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_EQ(fills[3].values[0], -10);
    // The bottom bar starts at 80 - 4 - 5 = 71, again counted from the top of the picture, and
    // comes last.
    EXPECT_EQ(fills[3].values[1], 80 - 4 - 5);
    EXPECT_EQ(fills[3].values[2], 100);
    EXPECT_EQ(fills[3].values[3], 5);
}

TEST_F(AdapterTest, DrawingGoesToTheAdapterWithItsRecords)
{
    InstallAdapter(0);
    DisplayObject *display = AdapterDisplay(1, 64, 48);
    // Reappears as the smooth field of the blit record below.
    display->smoothScaling = 1;
    EXPECT_EQ(FillDisplayRect(display, 1, 2, 3, 4, 0x112233, 0), 0);
    EXPECT_EQ(PlotDisplayPixel(display, 5, 6, 0x445566), 0);
    EXPECT_EQ(DrawDisplayLine(display, 1, 2, 30, 40, 0x778899), 0);
    auto fill = Calls(TESTOP_RECTFILL), pixel = Calls(TESTOP_PIXEL), line = Calls(TESTOP_LINE);
    ASSERT_EQ(fill.size(), 1u);
    ASSERT_EQ(pixel.size(), 1u);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(fill[0].handle, display->windowHandle);
    // Colours arrive converted to the adapter's ARGB form, not as the plain RGB the caller passed.
    EXPECT_EQ(uint32_t(fill[0].values[4]), ColorToAdapterARGB(0x112233, 0));
    EXPECT_EQ(pixel[0].values[0], 5);
    EXPECT_EQ(uint32_t(pixel[0].values[2]), ColorToAdapterARGB(0x445566, 0));
    EXPECT_EQ(line[0].values[2], 30);
    EXPECT_EQ(line[0].values[3], 40);

    BitMap *red = Plain(0xFFFF0000);
    TransformMatrix matrix{2, 0, 0, 2};
    DisplayBlitTransform transform{&matrix, 1.5, 2.5, 3};
    EXPECT_EQ(BlitToDisplayBackEnd(red, 1, 0, display, 7, 8, 3, 2, 0, 0, 0, nullptr, nullptr, &transform), 0);
    auto blits = Calls(TESTOP_BLIT);
    ASSERT_EQ(blits.size(), 1u);
    const vxAdapterBlitRecord &r = blits[0].blit;
    // The two handles must not be mixed up: handle names the source bitmap and target the display.
    EXPECT_EQ(blits[0].handle, red->handle);
    EXPECT_EQ(blits[0].target, display->windowHandle);
    EXPECT_EQ(r.sourceX, 1);
    EXPECT_EQ(r.sourceY, 0);
    EXPECT_EQ(r.destX, 7);
    EXPECT_EQ(r.destY, 8);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.scaledWidth, 0);
    EXPECT_EQ(r.smooth, 1);
    // The record carries the caller's matrix by address, viewed as doubles, so it is good only as
    // long as that matrix lives.
    EXPECT_EQ(r.matrix, reinterpret_cast<const double *>(&matrix));
    EXPECT_EQ(r.transformX, 1.5);
    EXPECT_EQ(r.transformFlag, 3);
    EXPECT_EQ(blits[0].flags, 0u);

    // A closed display draws nothing, unless the adapter draws into hidden displays.
    ClearLog();
    display->state = DISPSTATE_MINIMIZED;
    FillDisplayRect(display, 0, 0, 1, 1, 0, 0);
    BlitToDisplayBackEnd(red, 0, 0, display, 0, 0, 4, 2, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Calls(TESTOP_RECTFILL).size(), 0u);
    EXPECT_EQ(Calls(TESTOP_BLIT).size(), 0u);
    // The flag is set on the installed record and takes effect at the next draw, without a new
    // installation.
    DisplayAdapter()->displayFlags |= DISPADAPTER_DRAWHIDDEN;
    FillDisplayRect(display, 0, 0, 1, 1, 0, 0);
    BlitToDisplayBackEnd(red, 0, 0, display, 0, 0, 4, 2, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Calls(TESTOP_RECTFILL).size(), 1u);
    EXPECT_EQ(Calls(TESTOP_BLIT).size(), 1u);
    DisposeBitMap(red);
}

TEST_F(AdapterTest, ScaledBlitsAreScaledInSoftwareUnlessTheAdapterScales)
{
    PluginInfo *info = InstallAdapter(0);
    DisplayObject *display = AdapterDisplay(1, 64, 48);
    BitMap *red = Plain(0xFFFF0000);
    // Asks for 4 by 2 shown at 8 by 4, from an adapter that has not declared that it scales.
    BlitToDisplayBackEnd(red, 0, 0, display, 0, 0, 4, 2, 8, 4, 0, nullptr, nullptr, nullptr);
    auto blits = Calls(TESTOP_BLIT);
    ASSERT_EQ(blits.size(), 1u);
    // The picture scaled in software: from (0, 0) to (0, 0), at the scaled size, not scaled again.
    EXPECT_NE(blits[0].handle, red->handle);
    EXPECT_EQ(blits[0].blit.width, 8);
    EXPECT_EQ(blits[0].blit.height, 4);
    EXPECT_EQ(blits[0].blit.scaledWidth, 0);
    // The flag tells the adapter that it gets an already scaled picture in place of the caller's
    // bitmap.
    EXPECT_EQ(blits[0].flags, uint32_t{ADAPTERBLT_SOFTSCALED});

    ClearLog();
    info->displayFlags |= DISPADAPTER_SCALES;
    // Uses a source offset and a different target position, so that the record shows both being
    // passed through along with the unscaled source.
    BlitToDisplayBackEnd(red, 1, 0, display, 2, 3, 3, 2, 8, 4, 0, nullptr, nullptr, nullptr);
    // Fetched again, because the earlier result is a copy from before ClearLog.
    blits = Calls(TESTOP_BLIT);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].handle, red->handle);
    EXPECT_EQ(blits[0].blit.sourceX, 1);
    EXPECT_EQ(blits[0].blit.destX, 2);
    EXPECT_EQ(blits[0].blit.scaledWidth, 8);
    EXPECT_EQ(blits[0].blit.scaledHeight, 4);
    EXPECT_EQ(blits[0].flags, 0u);
    DisposeBitMap(red);
}

TEST_F(AdapterTest, PointerAndInputQueriesAreRouted)
{
    // These flags announce the grab and the wait that are tried at the end of the test.
    InstallAdapter(DISPADAPTER_GRABSCREEN | DISPADAPTER_VWAIT);
    DisplayObject *display = AdapterDisplay(1, 64, 48);
    const uint32_t image[4] = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
    void *pointer = nullptr;
    EXPECT_EQ(CreatePointerHandle(image, 2, 2, &pointer, 1, 0), 0);
    // The recording adapter hands out the address of its log as the pointer handle, so the test
    // can recognise it.
    EXPECT_EQ(pointer, static_cast<void *>(log_));
    // The empty image still reaches the adapter, as the two recorded creations show; the error is
    // the outcome of that second call.
    EXPECT_EQ(CreatePointerHandle(image, 0, 2, &pointer, 1, 0), ERR_POINTERIMG);
    SetDisplayPointer(display, log_, 3);
    MoveDisplayPointer(display, 11, 12);
    SetPointerVisible(display, 0);
    FreePointerHandle(log_);
    auto create = Calls(TESTOP_CREATEPOINTER), set = Calls(TESTOP_SETPOINTER),
         show = Calls(TESTOP_SHOWHIDEPOINTER);
    ASSERT_EQ(create.size(), 2u);
    EXPECT_EQ(create[0].values[0], 2);
    EXPECT_EQ(create[0].values[2], 1);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].values[0], 3);
    // Setting a pointer shows it; then the script hid it.
    ASSERT_EQ(show.size(), 2u);
    EXPECT_EQ(show[0].values[0], 1);
    EXPECT_EQ(show[1].values[0], 0);
    // at() throws when nothing was recorded, so a missing call fails the test instead of reading
    // past the end.
    EXPECT_EQ(Calls(TESTOP_MOVEPOINTER).at(0).values[1], 12);
    EXPECT_EQ(Calls(TESTOP_FREEPOINTER).size(), 1u);

    // The log works both ways: the test stores the answers here and the adapter gives them back to
    // the queries.
    log_->mouseX = 33, log_->mouseY = 44, log_->qualifiers = 0x80000011u;
    int x = 0, y = 0;
    GetDisplayMousePos(display, &x, &y);
    EXPECT_EQ(x, 33);
    EXPECT_EQ(y, 44);
    EXPECT_EQ(GetDisplayQualifiers(display), 0x80000011u);
    // A closed display answers with what was stored last.
    display->state = DISPSTATE_CLOSED;
    // Differs from the adapter's 33 and 44, so it is clear which source answered.
    display->lastMouseX = 5, display->lastMouseY = 6, display->lastQualifiers = 7;
    GetDisplayMousePos(display, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(GetDisplayQualifiers(display), 7u);

    // The display is still closed here. Unlike fills and blits, the clear, the wait and the grab
    // reach the adapter in this state. The clear colour arrives unconverted.
    EXPECT_EQ(DisplayCls(display, 0x123456), 0);
    EXPECT_EQ(uint32_t(Calls(TESTOP_CLS).at(0).values[0]), 0x123456u);
    EXPECT_EQ(DisplayVWait(nullptr, display, 9), 0);
    EXPECT_EQ(Calls(TESTOP_VWAIT).at(0).values[0], 9);

    BitMap *grab = nullptr;
    EXPECT_EQ(GrabDisplayPixels(display, 1, 2, 2, 1, &grab), 0);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->width, 2);
    // The attribute comes back as a number that holds the address of the pixels, hence the cast.
    const auto *pixels = reinterpret_cast<const uint32_t *>(QueryBitMapAttr(grab, BMATTR_PIXELS));
    ASSERT_NE(pixels, nullptr);
    // The mask leaves out the top byte, so the test does not depend on the alpha of grabbed
    // pixels.
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixels[1] & 0xFFFFFF, 0x00FF00u);
    DisposeBitMap(grab);
}

TEST_F(AdapterTest, AForeignAdapterIsNeverCalled)
{
    PluginInfo *info = InstallAdapter(DISPADAPTER_GRABSCREEN | DISPADAPTER_VWAIT);
    // Set after installing, so the adapter is in place with its flags and just the way of calling
    // it is ruled out.
    info->callingKind = PLUGIN_CALL_FOREIGN;
    DisplayObject *display = AdapterDisplay(1, 64, 48);
    BitMap *red = Plain(0xFFFF0000);
    // Drawing and clearing report success though nothing is drawn, so a script goes on running.
    EXPECT_EQ(FillDisplayRect(display, 0, 0, 4, 4, 0, 0), 0);
    EXPECT_EQ(BlitToDisplayBackEnd(red, 0, 0, display, 0, 0, 4, 2, 0, 0, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(DisplayCls(display, 0), 0);
    void *pointer = nullptr;
    // Calls that have to hand something back cannot pretend: the pointer and the grab return
    // errors.
    EXPECT_EQ(CreatePointerHandle(nullptr, 2, 2, &pointer, 0, 0), ERR_POINTERIMG);
    BitMap *grab = nullptr;
    EXPECT_EQ(GrabDisplayPixels(display, 0, 0, 2, 1, &grab), ERR_GRABSCREEN);
    // The answer is 1 without asking the adapter, as the zero calls below confirm.
    EXPECT_EQ(ForceAdapterEventLoop(), 1);
    EXPECT_EQ(log_->calls, 0);
    DisposeBitMap(red);
}

// A global, because a plain C function pushed on the VM has no other simple way to report to the
// test.
int MainChunkRuns = 0;

int MainChunk(VmState *)
{
    MainChunkRuns++;
    return 0;
}

TEST_F(AdapterTest, TheScriptRunsInsideTheAdaptersMainLoop)
{
    PluginInfo *info = InstallAdapter(0);
    VmState *L = VmOpen();
    ASSERT_NE(L, nullptr);
    // Put into the record by hand from the library's symbol; a null entry is tried further down.
    info->display.AdapterMainLoop = reinterpret_cast<vxFunction>(dlsym(plugin_->library, "AdapterMainLoop"));
    MainChunkRuns = 0;
    // RunScript takes the chunk from the stack, so it is pushed right before each run.
    VmPushCClosure(L, MainChunk, 0);
    EXPECT_EQ(RunScript(L), 0);
    // Exactly one run: the adapter's loop has to call the chunk, and RunScript must not run it a
    // second time.
    EXPECT_EQ(MainChunkRuns, 1);
    auto loops = Calls(TESTOP_MAINLOOP);
    ASSERT_EQ(loops.size(), 1u);
    // The loop is given the VM state, which it needs to start the script.
    EXPECT_EQ(loops[0].handle, static_cast<void *>(L));
    // Without the entry the chunk runs as a plain protected call.
    info->display.AdapterMainLoop = nullptr;
    // Drops whatever the first run left on the stack, so the chunk is the sole value for the
    // second.
    lua_settop(L, 0);
    VmPushCClosure(L, MainChunk, 0);
    EXPECT_EQ(RunScript(L), 0);
    // The run count moves from 1 to 2 while the loop count stays at 1, so the second run went past
    // the adapter.
    EXPECT_EQ(MainChunkRuns, 2);
    EXPECT_EQ(Calls(TESTOP_MAINLOOP).size(), 1u);
    VmClose(L);
}

} // namespace
