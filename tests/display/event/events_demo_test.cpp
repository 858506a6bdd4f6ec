// The events demo applet (examples/events.vxs) run against recording stand-ins of the
// commands it calls, with a WaitEvent that plays the dispatcher: it turns the gradient on
// each interval, lights it up over a button, flashes it on a press, shows keys in the title
// and ends on Escape.
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "vm/vm.h"
#include "vxasm/vxasm.h"

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{

// The recorders stand in for the commands the script calls and write their arguments into the
// shared Seen. Run assembles the script and runs it as a protected call; each waitevent call in it
// then lands in PlayWait, which picks one recorded handler and calls it through Deliver. The
// handlers are registry references, so the script must have made its buttons, installed its key
// handler and set its interval before its first wait. The tenth wait returns an error that ends
// the run, and the test then compares Seen with the expected values.
struct Button {
    int id, type, x, y, width, height;
    std::map<std::string, int> handlers; // registry references
};

struct Recorded {
    std::vector<std::string> calls;
    std::vector<Button> buttons;
    // Starts at -1, the value Reference also gives for a non-function, so one check for 0 or more
    // catches both a handler never installed and one of the wrong type.
    int keyHandler = -1;
    int interval = -1;
    int period = 0;
    std::vector<double> angles;
    std::vector<double> endColors;
    std::vector<std::string> titles;
    int waits = 0;
    int ended = 0;
};
Recorded Seen;

// The table must be given by a positive index: the key is pushed before the lookup, which would
// shift an index counted from the top. The value is popped again, so the stack is left as it was
// found.
double Field(VmState *state, int table, const char *key)
{
    lua_pushstring(state, key);
    lua_gettable(state, table);
    double value = lua_tonumber(state, -1);
    lua_settop(state, -2);
    return value;
}

// Turns a function field into a registry reference, which keeps the function callable after the
// recording command has returned. Any other value, nil included, is popped and gives -1.
int Reference(VmState *state, int table, const char *key)
{
    lua_pushstring(state, key);
    lua_gettable(state, table);
    if (lua_type(state, -1) != VM_TFUNCTION) {
        lua_settop(state, -2);
        return -1;
    }
    return VmRef(state, VM_REGISTRYINDEX);
}

int RecordNumbered(VmState *state, const char *name)
{
    // The cast to int keeps the text short: display 2 is recorded as "createdisplay 2", not with
    // the six decimals std::to_string gives a double.
    Seen.calls.push_back(std::string(name) + " " + std::to_string(static_cast<int>(lua_tonumber(state, 1))));
    return 0;
}
int RecordCreate(VmState *state)
{
    return RecordNumbered(state, "createdisplay");
}
int RecordOpen(VmState *state)
{
    return RecordNumbered(state, "opendisplay");
}
int RecordClose(VmState *state)
{
    return RecordNumbered(state, "closedisplay");
}

int RecordMakeButton(VmState *state)
{
    Button button{};
    button.id = static_cast<int>(lua_tonumber(state, 1));
    button.type = static_cast<int>(lua_tonumber(state, 2));
    button.x = static_cast<int>(lua_tonumber(state, 3));
    button.y = static_cast<int>(lua_tonumber(state, 4));
    button.width = static_cast<int>(lua_tonumber(state, 5));
    button.height = static_cast<int>(lua_tonumber(state, 6));
    for (const char *name : {"onmouseover", "onmouseout", "onmousedown"})
        button.handlers[name] = Reference(state, 7, name);
    Seen.buttons.push_back(button);
    return 0;
}

int RecordInstall(VmState *state)
{
    Seen.keyHandler = Reference(state, 1, "onkeydown");
    return 0;
}

int RecordSetInterval(VmState *state)
{
    // The reference is made from the top of the stack, so the function, argument 2, is copied
    // there first. The period stays at index 3.
    lua_pushvalue(state, 2);
    Seen.interval = VmRef(state, VM_REGISTRYINDEX);
    Seen.period = static_cast<int>(lua_tonumber(state, 3));
    return 0;
}

int RecordAttributes(VmState *state)
{
    // Both lists grow by one entry per call, so equal indexes belong to the same call.
    Seen.angles.push_back(Field(state, 1, "gradientangle"));
    Seen.endColors.push_back(Field(state, 1, "gradientendcolor"));
    return 0;
}

int RecordTitle(VmState *state)
{
    const char *title = VmToString(state, 1);
    // A std::string must not be built from a null pointer, so a null title is recorded as empty
    // text.
    Seen.titles.push_back(title ? title : "");
    return 0;
}

int RecordEnd(VmState *)
{
    // Only counts the call and lets the script go on, which is why one more wait follows Escape.
    ++Seen.ended;
    return 0;
}

// Calls a recorded handler with a message table {id = id, key = key}.
int Deliver(VmState *state, int handler, int id, const char *key)
{
    // The function goes below its one argument, as the protected call expects.
    VmRawGetIndex(state, VM_REGISTRYINDEX, handler);
    lua_newtable(state);
    lua_pushstring(state, "id");
    lua_pushnumber(state, id);
    lua_settable(state, -3);
    if (key) {
        lua_pushstring(state, "key");
        lua_pushstring(state, key);
        lua_settable(state, -3);
    }
    // The handler's error code becomes the result of the wait, so a failing handler stops the
    // script.
    return lua_pcall(state, 1, 0, 0);
}

// One event per wait, as the dispatcher delivers them; then the run is stopped.
int PlayWait(VmState *state)
{
    const Button &second = Seen.buttons.at(1);
    // Counted before the choice, so the first wait is case 1.
    switch (++Seen.waits) {
    case 1:
    case 2:
        return Deliver(state, Seen.interval, 1, nullptr);
    case 3:
        return Deliver(state, second.handlers.at("onmouseover"), 2, nullptr);
    case 4:
        return Deliver(state, Seen.interval, 1, nullptr);
    case 5:
        return Deliver(state, second.handlers.at("onmousedown"), 2, nullptr);
    case 6:
        return Deliver(state, second.handlers.at("onmouseout"), 2, nullptr);
    case 7:
        return Deliver(state, Seen.interval, 1, nullptr);
    case 8:
        return Deliver(state, Seen.keyHandler, 2, "a");
    case 9:
        return Deliver(state, Seen.keyHandler, 2, "ESC");
    default:
        return ERR_WRONGUSAGE;
    }
}

class EventsDemoTest : public libtest::CommandTest
{
  protected:
    void TearDown() override
    {
        // The run ends in an error, which can leave the abort flag raised; it is lowered in the
        // host's flag, or in the default one when the host has none.
        volatile int *flag = VmGetHost().abortFlag;
        *(flag ? flag : &VmDefaultAbortFlag) = 0;
        CommandTest::TearDown();
    }
    void Register(const char *name, CommandFunction function)
    {
        lua_pushstring(state, name);
        VmPushCClosure(state, function, 0);
        lua_settable(state, VM_GLOBALSINDEX);
    }
    int Run()
    {
        std::ifstream in(std::string(VX_SOURCE_DIR) + "/examples/events.vxs");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(text.empty());
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        lua_settop(state, 0);
        EXPECT_EQ(VmLoadBuffer(state, chunk.data(), chunk.size(), "events"), 0);
        return lua_pcall(state, 0, 0, 0);
    }
};

TEST_F(EventsDemoTest, ButtonsKeysAndTheIntervalDriveTheDisplay)
{
    // Seen outlives a test, and references from an earlier run would mean nothing in this VM.
    Seen = Recorded{};
    Register("createdisplay", RecordCreate);
    Register("opendisplay", RecordOpen);
    Register("closedisplay", RecordClose);
    Register("makebutton", RecordMakeButton);
    Register("installeventhandler", RecordInstall);
    Register("setinterval", RecordSetInterval);
    Register("setdisplayattributes", RecordAttributes);
    Register("settitle", RecordTitle);
    Register("end", RecordEnd);
    Register("waitevent", PlayWait);
    // This is the code of the tenth wait. A handler could fail with the same code earlier, so the
    // count of waits is checked as well.
    EXPECT_EQ(Run(), ERR_WRONGUSAGE);

    EXPECT_EQ(Seen.calls, (std::vector<std::string>{"createdisplay 2", "opendisplay 2", "closedisplay 1"}));
    ASSERT_EQ(Seen.buttons.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        const Button &button = Seen.buttons[static_cast<size_t>(n)];
        EXPECT_EQ(button.id, n + 1);
        EXPECT_EQ(button.type, 0) << "a simple button";
        // The buttons start at 40, 240 and 440, which leaves 40 between neighbours of width 160.
        EXPECT_EQ(button.x, 40 + n * 200);
        EXPECT_EQ(button.y, 180);
        EXPECT_EQ(button.width, 160);
        EXPECT_EQ(button.height, 120);
        for (const auto &handler : button.handlers)
            EXPECT_GE(handler.second, 0) << handler.first;
    }
    EXPECT_GE(Seen.keyHandler, 0);
    EXPECT_GE(Seen.interval, 0);
    EXPECT_EQ(Seen.period, 40);

    // The interval runs on waits 1, 2, 4 and 7, adding 6 each time. Only wait 4 falls between the
    // mouse entering and leaving button 2, so only the third colour differs.
    EXPECT_EQ(Seen.angles, (std::vector<double>{6, 12, 18, 24}));
    EXPECT_EQ(Seen.endColors, (std::vector<double>{0xF0A040, 0xF0A040, 0x40E080, 0xF0A040}));
    EXPECT_EQ(Seen.titles, (std::vector<std::string>{"Over button 2", "Pressed button 2", "Left button 2",
                                                     "Key a", "Key ESC"}));
    EXPECT_EQ(Seen.ended, 1) << "Escape ends the demo";
    EXPECT_EQ(Seen.waits, 10);
}

} // namespace
