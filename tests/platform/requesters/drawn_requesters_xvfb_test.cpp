// The drawn requesters against a real X server: the parent test starts Xvfb and runs the
// DrawnXvfbChild tests inside it; xdotool types and clicks, import reads the screen back.
#include "drawn_requesters_driver.h"
#include "platform/test_util.h"
#include "platform/windows/window_support.h"

#include "support/xvfb_children.h"

#include "common/memory.h"
#include "platform/linux/requesters/requesters.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace
{

using View = DrawnRequesterView;

TEST(DrawnRequesterXvfb, AnsweredByRealInputAndDrawnOnTheScreen)
{
    vxtest::RunXvfbChildren("DrawnXvfbChild.*", 24, {"xdotool", "import"});
}

class DrawnXvfbChild : public vxtest::WindowFixture
{
  protected:
    void SetUp() override
    {
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by DrawnRequesterXvfb";
        WindowFixture::SetUp();
    }

    // Steps for every turn that note where the requester is and what it drew, for the thread
    // that plays the user.
    std::vector<vxtest::RequesterStep> Watch()
    {
        return std::vector<vxtest::RequesterStep>(5000, [this](const View &view) {
            int x = 0, y = 0;
            SDL_GetWindowPosition(SDL_GetWindowFromID(view.windowId), &x, &y);
            std::lock_guard<std::mutex> lock(mutex_);
            shown_ = view;
            pixels_.assign(view.pixels, view.pixels + size_t(view.width) * size_t(view.height));
            shown_.pixels = nullptr;
            x_ = x;
            y_ = y;
            placed_ = true;
        });
    }

    // Waits until the requester was drawn, then lets the window system settle.
    bool WaitShown()
    {
        bool ok = vxtest::WaitFor([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            return placed_;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return ok;
    }

    std::mutex mutex_;
    View shown_{};
    std::vector<uint32_t> pixels_;
    int x_ = 0, y_ = 0;
    bool placed_ = false;
    vxtest::RequesterDriver driver;
};

TEST_F(DrawnXvfbChild, StringRequesterTakesTypedKeys)
{
    driver.Expect(Watch());
    std::string typing;
    std::thread user([&] {
        if (!WaitShown()) return;
        std::string out;
        // The requester takes the keyboard itself: the pointer stays outside it.
        vxtest::Shell("xdotool mousemove 0 0", &out);
        typing += out;
        vxtest::Shell("xdotool type --delay 30 'hi there'", &out);
        typing += out;
        vxtest::Shell("xdotool key BackSpace key Return", &out);
        typing += out;
    });
    char *text = nullptr;
    EXPECT_EQ(DrawnStringRequest(nullptr, nullptr, "VxAsk", "Your name?", "", 0, 0, 0, &text), 0);
    user.join();
    EXPECT_FALSE(driver.timedOut()) << typing;
    ASSERT_NE(text, nullptr) << typing;
    EXPECT_STREQ(text, "hi ther");
    MemFree(text);
}

TEST_F(DrawnXvfbChild, MessageBoxIsDrawnAndAnswersAClick)
{
    driver.Expect(Watch());
    std::string grabbed, clicked;
    std::vector<uint32_t> screen;
    View seen{};
    std::vector<uint32_t> drawn;
    std::thread user([&] {
        if (!WaitShown()) return;
        int x = 0, y = 0;
        // A busy machine may still be mapping the window: read the screen until it settles.
        for (int attempt = 0; attempt < 8; attempt++) {
            if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen = shown_;
                drawn = pixels_;
                x = x_;
                y = y_;
            }
            vxtest::GrabScreenRgb(x, y, seen.width, seen.height, &screen, &grabbed);
            if (screen.size() != drawn.size()) continue;
            bool same = true;
            for (size_t i = 0; i < drawn.size() && same; i++)
                same = screen[i] == (drawn[i] & 0xFFFFFF);
            if (same) break;
        }
        const DrawnWidgetView &second = seen.widgets[1];
        vxtest::Shell("xdotool mousemove " + std::to_string(x + second.x + second.width / 2) + " " +
                          std::to_string(y + second.y + second.height / 2) + " click 1",
                      &clicked);
    });
    int choice = -1;
    EXPECT_EQ(DrawnSystemRequest(nullptr, nullptr, "VxShow", "Hello from the requester", "First|Second|Third",
                                 0, &choice),
              0);
    user.join();
    EXPECT_FALSE(driver.timedOut()) << clicked;
    EXPECT_EQ(choice, 2);

    ASSERT_EQ(seen.widgets.size(), 3u);
    ASSERT_EQ(screen.size(), size_t(seen.width) * size_t(seen.height)) << grabbed;
    auto pixel = [&](int px, int py) { return screen[size_t(py * seen.width + px)]; };
    // The screen shows exactly what the requester drew.
    int wrong = 0;
    for (int py = 0; py < seen.height; py++)
        for (int px = 0; px < seen.width; px++)
            if (pixel(px, py) != (drawn[size_t(py * seen.width + px)] & 0xFFFFFF) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << px << "," << py;
    EXPECT_EQ(wrong, 0);
    // Dark ink in the box of a rectangle.
    auto inked = [&](int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int py = y0; py < y1; py++)
            for (int px = x0; px < x1; px++)
                if ((pixel(px, py) & 0xFF) < 0x60) count++;
        return count;
    };
    // The body text at (20, 20) and nothing above or left of it.
    EXPECT_GT(inked(20, 20, seen.width - 20, 40), 40);
    EXPECT_EQ(inked(0, 0, seen.width, 19), 0);
    EXPECT_EQ(inked(0, 0, 19, seen.widgets[0].y - 2), 0);
    // Every button has its frame and a label inside.
    for (const DrawnWidgetView &button : seen.widgets) {
        EXPECT_EQ(pixel(button.x, button.y + button.height / 2), 0x8C8C8Cu) << button.text;
        EXPECT_EQ(pixel(button.x + button.width - 1, button.y + button.height / 2), 0x8C8C8Cu) << button.text;
        EXPECT_GT(
            inked(button.x + 4, button.y + 4, button.x + button.width - 4, button.y + button.height - 4), 10)
            << button.text;
    }
}

} // namespace
