// Size and position changes seen on a real X server: the parent test starts Xvfb with
// xvfb-run and runs the child tests of this program inside it; the window's geometry is
// read back with xwininfo.
#include "display/attributes/attributes_fixture.h"
#include "display/event/buttons.h"
#include "platform/app.h"
#include "platform/window.h"
#include "support/xvfb_children.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using libtest::Fields;

TEST(DisplayGeometryXvfb, RealWindowsFollowSizeAndPosition)
{
    // The pattern selects the child tests below by suite name, and the two tools listed are the
    // ones they run through Shell.
    vxtest::RunXvfbChildren("DisplayGeometryXvfbChild.*", 24, {"xwininfo", "xdotool"});
}

class DisplayGeometryXvfbChild : public dtest::DisplayTest
{
  protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so outside Xvfb neither the display set-up below nor the
        // test body runs.
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by DisplayGeometryXvfb";
        DisplayTest::SetUp();
    }

    // The geometry xwininfo reports for the window of that title, waiting for it to settle.
    bool Geometry(const std::string &title, int x, int y, int width, int height, std::string *info)
    {
        // The labels and their spacing have to match the text xwininfo prints, including the two
        // spaces after the position labels.
        const std::string want[] = {"Absolute upper-left X:  " + std::to_string(x),
                                    "Absolute upper-left Y:  " + std::to_string(y),
                                    "Width: " + std::to_string(width), "Height: " + std::to_string(height)};
        // Events are pumped before each reading so that the window can act on a pending change.
        // After the last try info still holds the latest output, which the callers print on
        // failure.
        for (int attempt = 0; attempt < 50; attempt++) {
            vxtest::PumpFor(20, state);
            // A failed command is retried, since the window may not exist or carry this title yet.
            if (vxtest::Shell("xwininfo -name '" + title + "'", info) != 0) continue;
            // All four lines must match in one reading. The newline added to each keeps "Width:
            // 32" from matching inside "Width: 320".
            bool all = true;
            for (const std::string &line : want)
                all = all && info->find(line + "\n") != std::string::npos;
            if (all) return true;
        }
        return false;
    }
};

TEST_F(DisplayGeometryXvfbChild, SizeMoveAndAttributesReachTheWindow)
{
    DisplayObject *display = MakeDisplay(1, 200, 150);
    // The title is set before the window opens because Geometry finds the window by it.
    std::strcpy(display->title, "VxGeometry");
    display->x = 10;
    display->y = 10;
    ASSERT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
    std::string info;
    ASSERT_TRUE(Geometry("VxGeometry", 10, 10, 200, 150, &info)) << info;

    ASSERT_EQ(Call("ChangeDisplaySize", {320, 240, Fields({{"x", 30}, {"y", 40}})}), 0);
    EXPECT_TRUE(Geometry("VxGeometry", 30, 40, 320, 240, &info)) << info;

    // RIGHT and BOTTOM of the 640 x 480 screen.
    ASSERT_EQ(Call("MoveDisplay", {-80000, -60000}), 0);
    // Right-aligned x is 640 - 320 = 320 and bottom-aligned y is 480 - 240 = 240, so the expected
    // position equals the size kept from the step before.
    EXPECT_TRUE(Geometry("VxGeometry", 320, 240, 320, 240, &info)) << info;

    ASSERT_EQ(
        Call("SetDisplayAttributes", {Fields({{"title", "VxResized"}, {"width", 100}, {"height", 80}})}), 0);
    // No position was given, and the window is expected in the centre: x is 270 and y is 200.
    // Looking it up by the new title checks the renaming as well.
    EXPECT_TRUE(Geometry("VxResized", (640 - 100) / 2, (480 - 80) / 2, 100, 80, &info)) << info;
    EXPECT_EQ(display->width, 100);
    EXPECT_EQ(display->bgpic->displayWidth, 100);
}

// Clicks on a display scaled 2x and on a letterboxed one land on the picture's pixels: the
// pointer (MouseX/MouseY) and the button events both come back in display coordinates.
TEST_F(DisplayGeometryXvfbChild, InputOnScaledAndLetterboxedDisplaysIsInPictureCoordinates)
{
    struct Case {
        const char *title;
        int width, height;     // the picture
        bool keepProportions;  // letterboxed
        bool scaledBeforeOpen; // else the window opens first, and again for the new attributes
        int clickX, clickY;    // in the window
        int wantX, wantY;      // on the picture
    };
    // Both pictures are shown at twice their size. In the first, (100, 60) halves to (50, 30). In
    // the second the upper bar comes off first: y is (150 - 50) / 2 = 50, and x is 100 / 2 = 50.
    const Case cases[] = {
        {"VxScaled", 200, 150, false, true, 100, 60, 50, 30},
        // 200 x 100 in 400 x 300: 400 x 200 with bars of 50 above and below.
        {"VxLetterboxed", 200, 100, true, false, 100, 150, 50, 50},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        DisplayObject *display = MakeDisplay(id++, c.width, c.height);
        std::strcpy(display->title, c.title);
        display->x = 20;
        display->y = 20;
        // The SetDisplayAttributes call names no display, so the one under test is made current
        // instead of relying on what the previous case left.
        CurrentDisplay = display;
        if (!c.scaledBeforeOpen) {
            ASSERT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
        }
        ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"scalemode", 1},
                                                        {"keepproportions", c.keepProportions ? 1 : 0},
                                                        {"scalewidth", 400},
                                                        {"scaleheight", 300}})}),
                  0);
        if (c.scaledBeforeOpen) {
            ASSERT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
        }
        // -1 marks a position not read yet; it ends the wait below and tells a timeout from a real
        // reading.
        int left = -1, top = -1;
        std::string info;
        for (int attempt = 0; attempt < 50 && left < 0; attempt++) {
            vxtest::PumpFor(20, state);
            // The position is taken only once the window measures 400 x 300, so a reading from
            // before the scaling is not used for the click.
            if (vxtest::Shell("xwininfo -name '" + std::string(c.title) + "'", &info) != 0 ||
                info.find("Width: 400\n") == std::string::npos ||
                info.find("Height: 300\n") == std::string::npos)
                continue;
            // A space in a sscanf format matches any run of white space, so one space here covers
            // the two that xwininfo prints.
            std::sscanf(info.c_str() + info.find("Absolute upper-left X:"), "Absolute upper-left X: %d",
                        &left);
            std::sscanf(info.c_str() + info.find("Absolute upper-left Y:"), "Absolute upper-left Y: %d",
                        &top);
        }
        ASSERT_GE(left, 0) << info;
        // Events from opening and scaling the window are dropped first, so that the press found
        // below belongs to this click.
        DropEvents(nullptr, -1, 1);
        std::string out;
        // xdotool moves the pointer in screen coordinates, so the window's corner is added: with
        // left at 20, a click at 100 goes to 120.
        ASSERT_EQ(vxtest::Shell("xdotool mousemove " + std::to_string(left + c.clickX) + " " +
                                    std::to_string(top + c.clickY) + " click 1",
                                &out),
                  0)
            << out;
        QueuedEventRecord press{};
        bool found = false;
        for (int attempt = 0; attempt < 100 && !found; attempt++) {
            vxtest::PumpFor(20, state);
            // The queue is locked only while it is scanned, and released before the next round
            // pumps events. Each round scans again from index 0.
            LockEventQueue();
            QueuedEventRecord record{};
            for (int n = 0; !found && GetQueuedEvent(nullptr, n, &record, 0); n++)
                if (record.kind == 1 && record.state == 1) {
                    press = record;
                    found = true;
                }
            UnlockEventQueue();
        }
        ASSERT_TRUE(found);
        // As the dispatcher reads a button event: borders off, then the scale.
        EXPECT_EQ(static_cast<int>((press.x - display->leftBorder) / display->scaleX), c.wantX);
        // For the letterboxed case this is (150 - 50) / 2 = 50.
        EXPECT_EQ(static_cast<int>((press.y - display->topBorder) / display->scaleY), c.wantY);
        int x = -1, y = -1;
        // The pointer has not moved since the click, so asking for it directly must give the same
        // picture pixel as the event.
        GetPointerInDisplay(display, &x, &y);
        EXPECT_EQ(x, c.wantX);
        EXPECT_EQ(y, c.wantY);
        // Both cases place their window at (20, 20), so this one is closed before the next opens
        // in the same spot.
        OsCloseWindow(display);
    }
}

TEST_F(DisplayGeometryXvfbChild, ActivateDisplayGivesTheWindowTheKeyboard)
{
    DisplayObject *first = MakeDisplay(1, 100, 100);
    DisplayObject *second = MakeDisplay(2, 100, 100);
    first->x = 10;
    // The windows are 100 wide, so starting at 10 and 300 they do not overlap.
    second->x = 300;
    first->y = second->y = 10;
    ASSERT_EQ(OsOpenWindow(first, 1, nullptr, nullptr), 0);
    ASSERT_EQ(OsOpenWindow(second, 1, nullptr, nullptr), 0);
    bool secondActive = false;
    // The second window must be active first; otherwise the first could already have the keyboard
    // and ActivateDisplay would prove nothing.
    for (int i = 0; i < 100 && !secondActive; i++) {
        vxtest::PumpFor(10, state);
        secondActive = OsIsWindowActive(second);
    }
    ASSERT_TRUE(secondActive);
    ASSERT_EQ(Call("ActivateDisplay", {1}), 0);
    bool firstActive = false;
    // The change of focus comes from the X server, so it is awaited while events are pumped.
    for (int i = 0; i < 100 && !firstActive; i++) {
        vxtest::PumpFor(10, state);
        firstActive = OsIsWindowActive(first);
    }
    EXPECT_TRUE(firstActive);
    EXPECT_FALSE(OsIsWindowActive(second));
}

} // namespace
