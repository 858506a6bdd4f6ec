// InKeyStr against a real X server: the parent test starts Xvfb and runs the LineInputXvfbChild
// tests inside it; xdotool types into the display's window, xclip fills the clipboard, import
// reads the printed line back.
#include "display/attributes/attributes_fixture.h"
#include "support/xvfb_children.h"

#include "platform/os_types.h"
#include "text/font/font_engine.h"
#include "text/text/line_input_commands.h"
#include "text/text/text_layout.h"

#include <SDL2/SDL.h>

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
        display = OpenDisplay(1, 240, 60);
        display->textX = display->leftMargin = 4;
        display->textY = 4;
        display->rightMargin = 236;
        vxtest::PumpFor(300, state);
        SDL_GetWindowPosition(static_cast<OsDisplayData *>(display->windowHandle)->window, &windowX,
                              &windowY);
        // Without a window manager the keyboard goes to the window under the pointer.
        std::string out;
        ASSERT_EQ(vxtest::Shell("xdotool mousemove " + std::to_string(windowX + 120) + " " +
                                    std::to_string(windowY + 30),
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

    // InKeyStr with the arguments while another thread plays the user's commands; the line.
    std::string Read(const std::vector<std::string> &commands, std::initializer_list<libtest::Arg> args,
                     std::string *log)
    {
        std::thread user([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (const std::string &command : commands) {
                std::string out;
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

    DisplayObject *display = nullptr;
    int windowX = 0, windowY = 0;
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

} // namespace
