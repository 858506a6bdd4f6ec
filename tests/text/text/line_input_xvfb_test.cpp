// InKeyStr against a real X server: the parent test starts Xvfb and runs the LineInputXvfbChild
// tests inside it; xdotool types into the display's window, xclip fills the clipboard, import
// reads the printed line back.
#include "display/attributes/attributes_fixture.h"
#include "support/xvfb_children.h"

#include "objects/layer/layer_repaint.h"
#include "platform/os_types.h"
#include "platform/window.h"
#include "text/font/font_engine.h"
#include "text/text/line_input_commands.h"
#include "text/text/text_layout.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

TEST(LineInputXvfb, TypedAndPastedLines)
{
    vxtest::RunXvfbChildren("LineInputXvfbChild.*", 24, {"xdotool", "xclip", "import"});
}

class LineInputXvfbChild : public dtest::DisplayTest
{
  protected:
    void SetUp() override
    {
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by LineInputXvfb";
        DisplayTest::SetUp();
        ASSERT_EQ(StartFontEngine(), 0);
        lua_pushstring(state, "inkeystr");
        VmPushCClosure(state, InKeyStrCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
        reference = Open(2, kLeft, kTop + 160);
        display = Open(1, kLeft, kTop);
        CurrentDisplay = display;
        vxtest::PumpFor(300, state);
        // Without a window manager the keyboard goes to the window under the pointer.
        std::string out;
        ASSERT_EQ(vxtest::Shell("xdotool mousemove " + std::to_string(kLeft + 120) + " " +
                                    std::to_string(kTop + 30),
                                &out),
                  0)
            << out;
        vxtest::PumpFor(100, state);
    }
    void TearDown() override
    {
        if (!vxtest::InXvfbChild()) return;
        DisplayTest::TearDown();
        FreeFontEngine();
    }

    // InKeyStr with the arguments while another thread plays the user's commands; the line. The
    // command "grab" reads the band of the window at grabTop into *grabbed while the line is
    // still being edited.
    std::string Read(const std::vector<std::string> &commands, std::initializer_list<libtest::Arg> args,
                     std::string *log, std::vector<uint32_t> *grabbed = nullptr, int grabTop = 0)
    {
        std::thread user([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (const std::string &command : commands) {
                std::string out;
                if (command == "grab") {
                    // The editing thread repaints while it waits for the next key.
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
                    vxtest::GrabScreenRgb(display->x, display->y + grabTop, 240, 20, grabbed, &out);
                    *log += "grab: " + out + "\n";
                    continue;
                }
                vxtest::Shell(command, &out);
                *log += command + ": " + out + "\n";
            }
        });
        ErrorCode code = Call("InKeyStr", args);
        user.join();
        if (code) return "error " + std::to_string(code);
        if (lua_gettop(state) != 1 || lua_type(state, 1) != VM_TSTRING) return "no string";
        return std::string(VmToString(state, 1), VmStrLen(state, 1));
    }

    // A window of 240 x 120 at x, y (no window manager moves it), cursor and margins at 4.
    DisplayObject *Open(int id, int x, int y)
    {
        DisplayObject *made = MakeDisplay(id, 240, 120);
        made->x = x;
        made->y = y;
        EXPECT_EQ(OsOpenWindow(made, 1, nullptr, nullptr), 0);
        // What realising a display makes: the background and composition bitmaps of the repaint.
        EXPECT_EQ(AllocDisplayBuffers(made, made->bgpic), 0);
        // The window shows its picture from the start.
        DisplayObject *current = CurrentDisplay;
        CurrentDisplay = made;
        EXPECT_EQ(RedrawArea(state, 0, 0, 240, 120, 0), 0);
        CurrentDisplay = current;
        made->textX = made->leftMargin = 4;
        made->textY = 4;
        made->rightMargin = 236;
        return made;
    }

    // The screen's pixels of a band of the window.
    std::vector<uint32_t> Band(const DisplayObject *window, int top, int height)
    {
        vxtest::PumpFor(200, state);
        std::vector<uint32_t> pixels;
        std::string out;
        EXPECT_EQ(vxtest::GrabScreenRgb(window->x, window->y + top, 240, height, &pixels, &out), 0) << out;
        return pixels;
    }

    static constexpr int kLeft = 20, kTop = 20;
    DisplayObject *display = nullptr;
    DisplayObject *reference = nullptr;
};

TEST_F(LineInputXvfbChild, TypingAndEditingKeys)
{
    std::string log;
    const std::string line = Read(
        {
            "xdotool type --delay 20 'helo wrld'",
            "xdotool key --delay 20 Left Left Left",
            "xdotool type o",
            "xdotool key --delay 20 Left Left Left Left",
            "xdotool type l",
            "xdotool key --delay 20 Right Right Right Right Right Right Right Right BackSpace Tab",
            "xdotool type x",
            "xdotool key --delay 20 Left Delete Return",
        },
        {STRTYPE_ALL, 0, 0, 1}, &log);
    EXPECT_EQ(line, "hello worl ") << log;
}

TEST_F(LineInputXvfbChild, ControlOrCommandVPastesWhatTheFilterTakes)
{
    struct Case {
        const char *keys;
        int type;
        const char *clipboard;
        const char *want;
    } cases[] = {
        {"ctrl+v", STRTYPE_ALL, "ab 12\ncd", "9ab 12cd"},
        {"super+v", STRTYPE_NUMERICAL, "ab 12\ncd", "912"},
        {"ctrl+v", STRTYPE_ALL, "\xC3\xA9t\xC3\xA9", "9\xC3\xA9t\xC3\xA9"},
    };
    for (const Case &c : cases) {
        std::string log;
        const std::string fill = std::string("printf '") + c.clipboard + "' | xclip -i -selection clipboard";
        ASSERT_EQ(vxtest::Shell(fill + " >/dev/null 2>&1", &log), 0) << log;
        const std::string line = Read(
            {"xdotool type 9", std::string("xdotool key ") + c.keys, "xdotool key Return"}, {c.type}, &log);
        EXPECT_EQ(line, c.want) << c.keys << "\n" << log;
    }
}

// The finished line on the screen is what Print draws for it (only stars for a password), with
// neither the echo nor the bar left over.
TEST_F(LineInputXvfbChild, TheFinishedLineIsPrintedOnce)
{
    struct Case {
        int password, layers;
        const char *shown;
    } cases[] = {{0, 0, "ab c"}, {1, 0, "****"}, {0, 1, "ab c"}};
    int row = 0;
    for (const Case &c : cases) {
        const int top = 4 + row++ * 24;
        display->textX = 4;
        display->textY = top;
        display->layersOn = reference->layersOn = c.layers;
        std::string log;
        EXPECT_EQ(Read({"xdotool type --delay 20 'ab xc'", "xdotool key --delay 20 Left BackSpace Return"},
                       {STRTYPE_ALL, 0, c.password, 1}, &log),
                  "ab c")
            << log;
        const std::vector<uint32_t> typed = Band(display, top, 20);
        CurrentDisplay = reference;
        reference->textX = 4;
        reference->textY = top;
        EXPECT_EQ(PrintText(state, c.shown, 1, 0), 0);
        CurrentDisplay = display;
        const std::vector<uint32_t> printed = Band(reference, top, 20);
        ASSERT_EQ(typed.size(), size_t(240 * 20)) << c.shown;
        EXPECT_TRUE(typed == printed) << c.shown << " layers " << c.layers;
        EXPECT_EQ(display->layersOn, c.layers);
        // The band's right end has no text: the line differs from it somewhere.
        const uint32_t background = typed[239];
        EXPECT_TRUE(std::any_of(typed.begin(), typed.end(), [&](uint32_t p) { return p != background; }))
            << c.shown << ": nothing printed";
    }
}

// While the line is edited each character shows as it is typed, characters behind an insertion
// or deletion move, and a password shows only stars.
TEST_F(LineInputXvfbChild, TheLineShowsWhileItIsEdited)
{
    struct Case {
        std::vector<std::string> keys;
        int password, layers;
        const char *shown, *line;
    } cases[] = {
        {{"xdotool type ac", "xdotool key Left", "xdotool type b"}, 0, 0, "abc", "abc"},
        {{"xdotool type abcd", "xdotool key --delay 20 Left Left BackSpace"}, 0, 1, "acd", "acd"},
        {{"xdotool type abc", "xdotool key --delay 20 Left Left Delete"}, 0, 0, "ac", "ac"},
        {{"xdotool type xy1", "xdotool key Left", "xdotool type W"}, 1, 0, "****", "xyW1"},
    };
    int row = 0;
    for (const Case &c : cases) {
        const int top = 4 + row++ * 24;
        display->textX = 4;
        display->textY = top;
        display->layersOn = reference->layersOn = c.layers;
        std::vector<std::string> keys = c.keys;
        keys.push_back("grab");
        keys.push_back("xdotool key Return");
        std::string log;
        std::vector<uint32_t> editing;
        EXPECT_EQ(Read(keys, {STRTYPE_ALL, 0, c.password}, &log, &editing, top), c.line) << log;
        CurrentDisplay = reference;
        reference->textX = 4;
        reference->textY = top;
        EXPECT_EQ(PrintText(state, c.shown, 1, 0), 0);
        CurrentDisplay = display;
        const std::vector<uint32_t> printed = Band(reference, top, 20);
        ASSERT_EQ(editing.size(), size_t(240 * 20)) << c.shown << "\n" << log;
        EXPECT_TRUE(editing == printed) << c.shown;
    }
}

} // namespace
