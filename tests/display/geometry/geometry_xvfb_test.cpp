// Size and position changes seen on a real X server: the parent test starts Xvfb with
// xvfb-run and runs the child tests of this program inside it; the window's geometry is
// read back with xwininfo.
#include "display/attributes/attributes_fixture.h"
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
    vxtest::RunXvfbChildren("DisplayGeometryXvfbChild.*", 24, {"xwininfo"});
}

class DisplayGeometryXvfbChild : public dtest::DisplayTest
{
  protected:
    void SetUp() override
    {
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by DisplayGeometryXvfb";
        DisplayTest::SetUp();
    }

    // The geometry xwininfo reports for the window of that title, waiting for it to settle.
    bool Geometry(const std::string &title, int x, int y, int width, int height, std::string *info)
    {
        const std::string want[] = {"Absolute upper-left X:  " + std::to_string(x),
                                    "Absolute upper-left Y:  " + std::to_string(y),
                                    "Width: " + std::to_string(width), "Height: " + std::to_string(height)};
        for (int attempt = 0; attempt < 50; attempt++) {
            vxtest::PumpFor(20, state);
            if (vxtest::Shell("xwininfo -name '" + title + "'", info) != 0) continue;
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
    EXPECT_TRUE(Geometry("VxGeometry", 320, 240, 320, 240, &info)) << info;

    ASSERT_EQ(
        Call("SetDisplayAttributes", {Fields({{"title", "VxResized"}, {"width", 100}, {"height", 80}})}), 0);
    EXPECT_TRUE(Geometry("VxResized", (640 - 100) / 2, (480 - 80) / 2, 100, 80, &info)) << info;
    EXPECT_EQ(display->width, 100);
    EXPECT_EQ(display->bgpic->displayWidth, 100);
}

TEST_F(DisplayGeometryXvfbChild, ActivateDisplayGivesTheWindowTheKeyboard)
{
    DisplayObject *first = MakeDisplay(1, 100, 100);
    DisplayObject *second = MakeDisplay(2, 100, 100);
    first->x = 10;
    second->x = 300;
    first->y = second->y = 10;
    ASSERT_EQ(OsOpenWindow(first, 1, nullptr, nullptr), 0);
    ASSERT_EQ(OsOpenWindow(second, 1, nullptr, nullptr), 0);
    bool secondActive = false;
    for (int i = 0; i < 100 && !secondActive; i++) {
        vxtest::PumpFor(10, state);
        secondActive = OsIsWindowActive(second);
    }
    ASSERT_TRUE(secondActive);
    ASSERT_EQ(Call("ActivateDisplay", {1}), 0);
    bool firstActive = false;
    for (int i = 0; i < 100 && !firstActive; i++) {
        vxtest::PumpFor(10, state);
        firstActive = OsIsWindowActive(first);
    }
    EXPECT_TRUE(firstActive);
    EXPECT_FALSE(OsIsWindowActive(second));
}

} // namespace
