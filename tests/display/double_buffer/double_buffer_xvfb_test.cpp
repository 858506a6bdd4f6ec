// Double buffering against a real X server: the parent test starts Xvfb with xvfb-run and
// runs the DoubleBufferXvfbChild tests of this program inside it. What the server shows is
// read back with import and compared pixel for pixel with the back buffer.
#include "double_buffer_support.h"
#include "support/xvfb_children.h"

#include "objects/brush/brush.h"
#include "objects/layer/dirty_rects.h"

#include <SDL2/SDL.h>
#include <string>

namespace
{

using dbtest::DoubleBufferTest;
using dbtest::Pattern;
using dbtest::PixelOf;
using libtest::Fields;
using libtest::nil;

TEST(DoubleBufferXvfb, FlipsOnARealServer)
{
    vxtest::RunXvfbChildren("DoubleBufferXvfbChild.*", 24, {"import"});
}

class DoubleBufferXvfbChild : public DoubleBufferTest
{
  protected:
    void SetUp() override
    {
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by DoubleBufferXvfb";
        DoubleBufferTest::SetUp();
    }

    // The window's pixels as the server shows them (RGB, row after row).
    std::vector<uint32_t> Screen(DisplayObject *display, int width, int height)
    {
        int x = 0, y = 0;
        SDL_GetWindowPosition(Data(display)->window, &x, &y);
        std::vector<uint32_t> pixels;
        std::string out;
        EXPECT_EQ(vxtest::GrabScreenRgb(x, y, width, height, &pixels, &out), 0) << out;
        return pixels;
    }
};

TEST_F(DoubleBufferXvfbChild, TheServerShowsExactlyTheFlippedBackBuffer)
{
    constexpr int W = 160, H = 120;
    DisplayObject *display = MakeDisplay(W, H);
    RedrawDisplay(state, display, 0);
    vxtest::PumpFor(300);
    ASSERT_EQ(Call("BeginDoubleBuffer"), 0);
    Pattern(display->backBuffer, W, H, 0x0A1B2C);
    display->dirtyRects.count = display->dirtyRects.capacity;
    ASSERT_EQ(Call("Flip"), 0);
    BitMap *first = NewBitMap(W, H, 0, nullptr);
    CopyBitMapRect(display->backBuffer, 0, 0, first, 0, 0, W, H);
    // The next frame changes everything, but only one rectangle is reported and shown.
    Pattern(display->backBuffer, W, H, 0x605040);
    PushDirtyRect(&display->dirtyRects, 20, 30, 40, 25, 0);
    ASSERT_EQ(Call("Flip", {0}), 0);
    vxtest::PumpFor(200);
    std::vector<uint32_t> shown = Screen(display, W, H);
    ASSERT_EQ(shown.size(), static_cast<size_t>(W * H));
    int wrong = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            bool changed = x >= 20 && x < 60 && y >= 30 && y < 55;
            uint32_t want = PixelOf(changed ? display->backBuffer : first, x, y);
            if (shown[static_cast<size_t>(y * W + x)] != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shown[y * W + x] << " not "
                              << want;
        }
    EXPECT_EQ(wrong, 0);
    DisposeBitMap(first);
}

TEST_F(DoubleBufferXvfbChild, GrabDesktopMakesABrushUpToTheMonitorsEdge)
{
    MakeDisplay(64, 48);
    ASSERT_EQ(Call("GrabDesktop", {nil, Fields({{"x", 600}, {"y", 10}, {"width", 500}, {"height", 20}})}), 0);
    ASSERT_EQ(Top(), 1);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    void *handle = VmToUserdata(state, 1);
    ASSERT_EQ(Call("GrabDesktop", {7}), 0);
    EXPECT_EQ(Top(), 0);
    // A second grab into the same number replaces the brush.
    ASSERT_EQ(Call("GrabDesktop", {7, Fields({{"width", 10}, {"height", 10}})}), 0);
    EXPECT_EQ(FreeBrushIfUnused(state, ObjectId{7, nullptr}, 1), 0);
    EXPECT_EQ(FreeBrushIfUnused(state, ObjectId{7, nullptr}, 1), ERR_FINDBRUSH);
    EXPECT_EQ(FreeBrushIfUnused(state, ObjectId{0, handle}, 1), 0);
}

} // namespace
