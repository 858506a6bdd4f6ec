// The window shell against a real X server: the parent test starts Xvfb with xvfb-run and
// runs the XvfbChild tests of this program inside it. Pixels are read back with import,
// input is injected with xdotool.
#include "platform/test_util.h"
#include "window_support.h"

#include "support/xvfb_children.h"

#include "gfx/bitmap/bitmap.h"
#include "platform/app.h"
#include "platform/display_modes.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/pointers.h"
#include "platform/startup_hooks.h"
#include "platform/window.h"
#include "platform/window_drawing.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Checks the window layer from outside, against a live X server. Two parent tests each start a
// virtual screen, one 24 and one 16 bits deep, and select the child suite meant for it. The
// children drive windows, pointers and grabs through the shared fixture, then compare the outcome
// with what X tools report, with pixels read back or with the queued events. Tools work in screen
// coordinates and events in window coordinates, so tests ask SDL for the window position and add
// it.
uint32_t ReadPixelRGB(BitMap *bitmap, int x, int y)
{
    BitMapLock lock{};
    // The failure value has its top byte set, which the mask below clears in real pixels, so it
    // cannot equal a colour.
    if (!LockBitMapPixels(bitmap, BMLOCK_READ, &lock)) return 0xFFFFFFFFu;
    uint32_t value = ReadLockedPixelRGB(&lock, x, y) & 0xFFFFFF;
    UnlockBitMapPixels(&lock);
    return value;
}

// Runs the child tests under a new Xvfb with the given screen depth.
void RunChildren(const char *filter, int depth)
{
    vxtest::RunXvfbChildren(filter, depth,
                            {"xdotool", "import", "xwininfo", "xprop", "xsetroot", "setxkbmap"});
}

TEST(WindowXvfb, WindowsPixelsAndInputOnARealServer)
{
    // The dot in a test filter is literal, so this pattern leaves out the XvfbChild16 suite, whose
    // expected colour holds only at 16 bits.
    RunChildren("XvfbChild.*", 24);
}

TEST(WindowXvfb, GrabOnASixteenBitServer)
{
    RunChildren("XvfbChild16.*", 16);
}

class XvfbChild : public vxtest::WindowFixture
{
  protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once, so outside Xvfb neither the base SetUp nor the test
        // body runs.
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by WindowXvfb";
        WindowFixture::SetUp();
    }

    // Pumps until the queue holds count events of the display or two seconds pass.
    std::vector<vxtest::Posted> WaitFor(DisplayObject *display, size_t count)
    {
        std::vector<vxtest::Posted> got;
        // 200 passes of 10 ms make the two seconds. A pass adds its whole batch, so the result can
        // exceed count, and a surplus event then fails the caller's comparison. Events arriving
        // after the last pass are left for the next call.
        for (int i = 0; i < 200 && got.size() < count; i++) {
            int error = 0;
            SDL_Delay(10);
            for (int j = 0; j < 20; j++)
                OsPumpEvents(nullptr, &error);
            for (const vxtest::Posted &p : Take(display))
                if (p.kind != 8 && p.kind != 6) got.push_back(p); // focus changes are not counted
        }
        return got;
    }
};

TEST_F(XvfbChild, WindowShowsThePresentedFrame)
{
    DisplayObject *display = OpenDisplay(200, 150, 0, "VxShell");
    ASSERT_NE(Data(display)->window, nullptr);
    // Makes sure that SDL did not choose another video driver, with which the X tools would have
    // no window to find.
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    BitMap *frame = NewBitMap(200, 150, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    BitMapLock lock{};
    // The lock is held until the comparison at the end, which reads the expected colours from this
    // same memory.
    ASSERT_EQ(LockBitMapPixels(frame, 0, &lock), 1);
    // Red grows with the column and green with the row, both by more than one per step, so no two
    // pixels share a colour and a shift by one pixel shows. For x = 100, y = 75: red is 25500 /
    // 199 = 128, green 19125 / 149 = 128 and blue 100 ^ 75 = 47, giving 0x80802F.
    for (int y = 0; y < 150; y++)
        for (int x = 0; x < 200; x++)
            static_cast<uint32_t *>(lock.pixels)[y * lock.rowLength + x] =
                static_cast<uint32_t>((x * 255 / 199) << 16 | (y * 255 / 149) << 8 | ((x ^ y) & 0xFF));
    OsBlitToWindow(frame, 0, 0, display, 0, 0, 200, 150, 0, 0, 0);
    // Drawn after the frame, so it must cover the frame's top right corner: columns 190 to 199,
    // rows 0 to 9.
    OsWindowFillRect(display, 190, 0, 10, 10, 0xFF00FF, 0);
    OsFlushDisplay(display);
    vxtest::PumpFor(300);
    int x = 0, y = 0;
    SDL_GetWindowPosition(Data(display)->window, &x, &y);

    std::string info;
    ASSERT_EQ(vxtest::Shell("xwininfo -name VxShell", &info), 0) << info;
    EXPECT_NE(info.find("Width: 200"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 150"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left X:  " + std::to_string(x)), std::string::npos) << info;
    std::string name;
    ASSERT_EQ(vxtest::Shell("xprop -name VxShell WM_NAME", &name), 0) << name;
    EXPECT_NE(name.find("\"VxShell\""), std::string::npos) << name;

    std::vector<uint32_t> screen;
    std::string out;
    ASSERT_EQ(vxtest::GrabScreenRgb(x, y, 200, 150, &screen, &out), 0) << out;
    ASSERT_EQ(screen.size(), 200u * 150u);
    int wrong = 0;
    for (int row = 0; row < 150; row++) {
        for (int column = 0; column < 200; column++) {
            // rowLength counts 32-bit pixels, not bytes, and may differ from the width of 200.
            uint32_t want = static_cast<uint32_t *>(lock.pixels)[row * lock.rowLength + column] & 0xFFFFFF;
            if (column >= 190 && row < 10) want = 0xFF00FF;
            uint32_t got = screen[size_t(row * 200 + column)];
            // The counter moves only on a mismatch. The first five are printed, while the total
            // still covers the whole area.
            if (got != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << column << "," << row << ": " << std::hex << got << " not "
                              << want;
        }
    }
    EXPECT_EQ(wrong, 0);
    UnlockBitMapPixels(&lock);
    DisposeBitMap(frame);
}

TEST_F(XvfbChild, ClicksAndKeysArriveTranslated)
{
    DisplayObject *display = OpenDisplay(200, 150, DISPFLAG_SIZEABLE, "VxInput");
    vxtest::PumpFor(200);
    int x = 0, y = 0;
    SDL_GetWindowPosition(Data(display)->window, &x, &y);
    // Empties the queue of what opening the window produced, so the lists below can be compared
    // exactly.
    Take();
    std::string out;
    // The pointer goes to a screen position, and the events must report it relative to the window
    // as 10, 12.
    ASSERT_EQ(vxtest::Shell("xdotool mousemove " + std::to_string(x + 10) + " " + std::to_string(y + 12) +
                                " click 1",
                            &out),
              0)
        << out;
    EXPECT_EQ(WaitFor(display, 2), (std::vector<vxtest::Posted>{{1, 10, 12, 1}, {1, 10, 12, 0}}));
    // Button 3 must arrive as kind 2 and button 2 as kind 16, in the order of the command, each as
    // a press (1) followed by a release (0).
    ASSERT_EQ(vxtest::Shell("xdotool click 3 click 2", &out), 0) << out;
    EXPECT_EQ(WaitFor(display, 4), (std::vector<vxtest::Posted>{
                                       {2, 10, 12, 1}, {2, 10, 12, 0}, {16, 10, 12, 1}, {16, 10, 12, 0}}));
    ASSERT_EQ(vxtest::Shell("xdotool key a", &out), 0) << out;
    // For the same key, kind 29 carries the capital's code 65 and kind 3 the typed character 97.
    // The field after the kind is 1 on the way down and 0 on the way up.
    EXPECT_EQ(WaitFor(display, 5),
              (std::vector<vxtest::Posted>{
                  {29, 1, 0, 65}, {3, 1, 0, 97}, {28, 0, 0, 97}, {29, 0, 0, 65}, {3, 0, 0, 97}}));
    ASSERT_EQ(vxtest::Shell("xdotool key shift+b", &out), 0) << out;
    // xdotool lets go of shift first; the key-up still reports the character of the key-down.
    EXPECT_EQ(WaitFor(display, 7), (std::vector<vxtest::Posted>{{29, 1, 0, 306},
                                                                {29, 1, 0, 66},
                                                                {3, 1, 0, 66},
                                                                {28, 0, 0, 66},
                                                                {29, 0, 0, 306},
                                                                {29, 0, 0, 66},
                                                                {3, 0, 0, 66}}));
    // A German layout: the key of o-umlaut gives its ISO-8859-1 code.
    ASSERT_EQ(vxtest::Shell("setxkbmap de", &out), 0) << out;
    // Leaves time for the layout change to reach the program before the key is sent.
    vxtest::PumpFor(100);
    ASSERT_EQ(vxtest::Shell("xdotool key odiaeresis", &out), 0) << out;
    EXPECT_EQ(WaitFor(display, 3),
              (std::vector<vxtest::Posted>{{3, 1, 0, 246}, {28, 0, 0, 246}, {3, 0, 0, 246}}));
    // The layout belongs to the server, not to this test, so it is put back for whatever runs
    // there next.
    vxtest::Shell("setxkbmap us");
}

// SDL may wake its own event wait by sending an event to one of the player's windows over a
// second connection. The script may have closed that window meanwhile, and the server's
// refusal may only be read when SDL closes that connection at shut-down. No X error ends the
// process, while video runs or after it stopped.
TEST_F(XvfbChild, XErrorsAreNotFatal)
{
    Display *server = XOpenDisplay(nullptr);
    ASSERT_NE(server, nullptr);
    // Creating and destroying a window yields an id that the server is known to refuse. It serves
    // both the wake events and the XClearWindow call further down.
    Window gone = XCreateSimpleWindow(server, DefaultRootWindow(server), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(server, gone);
    XSync(server, False);
    auto sendRefusedWake = [&] {
        XEvent wake{};
        wake.xclient.type = ClientMessage;
        wake.xclient.window = gone;
        wake.xclient.format = 32;
        XSendEvent(server, gone, False, NoEventMask, &wake);
        // XSendEvent only buffers the request. The round trip makes the server's refusal arrive
        // before the lambda returns, and so in the state being tested.
        XSync(server, False);
    };
    sendRefusedWake();
    // The same refusal is provoked three times: with the platform layer running, after its
    // shutdown, and after a new start. That start also gives TearDown a running layer to shut
    // down.
    OsShutdown();
    sendRefusedWake();
    ASSERT_EQ(OsInitApplication(), 0);
    sendRefusedWake();

    // No other X error ends the player either: it is counted, and the player goes on.
    EXPECT_EXIT(
        {
            unsigned long before = OsXErrorCount();
            Display *own = XOpenDisplay(nullptr);
            XClearWindow(own, gone);
            XSync(own, False);
            std::_Exit(OsXErrorCount() == before + 1 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "X protocol error 3 ");
    // The exit check ran in a child process with a connection of its own, so this one is still
    // open. There, error 3 is Xlib's BadWindow, and exit code 0 required the count to rise by
    // exactly one.
    XCloseDisplay(server);
}

TEST_F(XvfbChild, GrabReadsTheRootColour)
{
    std::string out;
    // At 24 bits each channel keeps all 8 bits, so the colour must come back unchanged.
    ASSERT_EQ(vxtest::Shell("xsetroot -solid '#123456'", &out), 0) << out;
    BitMap *grab = OsGrabScreen(nullptr, 600, 440, 8, 8);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(ReadPixelRGB(grab, 3, 3), 0x123456u);
    DisposeBitMap(grab);
    // An area off the screen gives none.
    EXPECT_EQ(OsGrabScreen(nullptr, 630, 470, 20, 20), nullptr);
}

TEST_F(XvfbChild, PointersAreMadeFromPixels)
{
    DisplayObject *display = OpenDisplay(64, 64, 0, "VxPointer");
    vxtest::PumpFor(100);
    // The 32 by 32 pixels must match the size passed at the end of the create call.
    std::vector<uint32_t> pixels(32 * 32, 0xFF00FF00u);
    OsPointer *pointer = nullptr;
    ASSERT_EQ(OsCreatePointer(pixels.data(), 16, 16, &pointer, 32, 32), 0);
    OsSetDisplayPointer(display, 2, pointer);
    EXPECT_EQ(Data(display)->pointer, pointer);
    OsHidePointer(display);
    OsShowPointer(display);
    // The move takes window coordinates, while xdotool reports screen coordinates, hence the
    // window position added to 20 and 30 below.
    OsMovePointer(display, 20, 30);
    vxtest::PumpFor(100);
    std::string out;
    ASSERT_EQ(vxtest::Shell("xdotool getmouselocation", &out), 0) << out;
    int x = 0, y = 0;
    SDL_GetWindowPosition(Data(display)->window, &x, &y);
    EXPECT_NE(out.find("x:" + std::to_string(x + 20) + " y:" + std::to_string(y + 30)), std::string::npos)
        << out;
    // The pointer is freed while the display still uses it. The display must fall back to the
    // arrow rather than keep the freed pointer.
    OsFreeCursor(pointer);
    EXPECT_EQ(Data(display)->pointer, OsArrowCursor());
}

TEST_F(XvfbChild, BuiltInPointersAreReadWhenFirstShown)
{
    DisplayObject *display = OpenDisplay(64, 64, 0, "VxArrow");
    // Opening a window reads no cursor theme: nothing is pointed at yet.
    EXPECT_EQ(OsArrowCursor()->cursor, nullptr);
    // The pointer objects exist from the start, and only their SDL cursors are missing until
    // needed.
    EXPECT_EQ(OsBusyPointer()->cursor, nullptr);
    EXPECT_EQ(Data(display)->pointer, OsArrowCursor());
    SDL_SetWindowInputFocus(Data(display)->window);
    // The window system grants focus some time after the request, so this polls for about two
    // seconds before the pointer checks go on.
    for (int i = 0; i < 200 && !(SDL_GetWindowFlags(Data(display)->window) & SDL_WINDOW_INPUT_FOCUS); i++)
        vxtest::PumpFor(10);
    ASSERT_TRUE(SDL_GetWindowFlags(Data(display)->window) & SDL_WINDOW_INPUT_FOCUS);
    OsShowPointer(display);
    ASSERT_NE(OsArrowCursor()->cursor, nullptr);
    EXPECT_EQ(SDL_GetCursor(), OsArrowCursor()->cursor);
    // With no pointer object given, the number selects the built-in one. It must be loaded and
    // become SDL's cursor at once, without another show call.
    OsSetDisplayPointer(display, STDPTR_BUSY, nullptr);
    ASSERT_NE(OsBusyPointer()->cursor, nullptr);
    EXPECT_NE(OsBusyPointer()->cursor, OsArrowCursor()->cursor);
    EXPECT_EQ(SDL_GetCursor(), OsBusyPointer()->cursor);
    // Restoring must bring back the arrow although the busy pointer was set last.
    OsRestoreCursor();
    EXPECT_EQ(SDL_GetCursor(), OsArrowCursor()->cursor);
}

TEST_F(XvfbChild, ShapedWindowsLetTheDesktopThrough)
{
    std::string out;
    ASSERT_EQ(vxtest::Shell("xsetroot -solid '#00FF00'", &out), 0) << out;
    // One byte per pixel, 80 to a row: columns 0 to 39 get 200 and columns 40 to 79 stay 0.
    std::vector<uint8_t> plane(80 * 60, 0);
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 40; x++)
            plane[static_cast<size_t>(y * 80 + x)] = 200;
    BitMap *alpha = NewAlphaChannel(80, 60, 0, plane.data(), 80);
    ASSERT_NE(alpha, nullptr);
    // OpenDisplay has no way to pass a mask, so the display is made first and opened by hand with
    // the alpha channel.
    DisplayObject *display = NewDisplay(80, 60, 0, "VxShaped");
    ASSERT_EQ(OsOpenWindow(display, 1, nullptr, alpha), 0);
    EXPECT_EQ(Data(display)->shaped, 1);
    // Red is drawn over the full area, so green at column 70 can only be the desktop showing
    // through, while column 10 lies in the opaque half.
    OsWindowFillRect(display, 0, 0, 80, 60, 0xFF0000, 0);
    OsFlushDisplay(display);
    vxtest::PumpFor(300);
    int x = 0, y = 0;
    SDL_GetWindowPosition(Data(display)->window, &x, &y);
    std::vector<uint32_t> screen;
    ASSERT_EQ(vxtest::GrabScreenRgb(x, y, 80, 60, &screen, &out), 0) << out;
    ASSERT_EQ(screen.size(), 80u * 60u);
    auto pixel = [&](int px, int py) { return screen[size_t(py * 80 + px)]; };
    EXPECT_EQ(pixel(10, 30), 0xFF0000u);
    EXPECT_EQ(pixel(70, 30), 0x00FF00u);
    // Shaping the window must not move the display from the position that NewDisplay gave it.
    EXPECT_EQ(display->x, 40);
    EXPECT_EQ(display->y, 30);
    DisposeAlphaChannel(alpha);
}

// Adds nothing to its base. The separate suite name lets the 16-bit parent test select these tests
// by filter.
class XvfbChild16 : public XvfbChild
{
};

TEST_F(XvfbChild16, GrabReadsASixteenBitScreen)
{
    std::string out;
    // At 16 bits, red 0x12 becomes 0x10, green 0x34 stays and blue 0x56 becomes 0x50. The lost low
    // bits must read as zero: repeating the high bits instead would turn blue into 0x52.
    ASSERT_EQ(vxtest::Shell("xsetroot -solid '#123456'", &out), 0) << out;
    BitMap *grab = OsGrabScreen(nullptr, 0, 0, 4, 4);
    ASSERT_NE(grab, nullptr);
    // 5-6-5: red and blue keep 5 bits, green 6.
    EXPECT_EQ(ReadPixelRGB(grab, 1, 1), 0x103450u);
    DisposeBitMap(grab);
}

} // namespace
