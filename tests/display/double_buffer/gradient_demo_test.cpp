// The gradient demo applet (examples/gradient.vxs) run against recording stand-ins of the
// display commands: it asks for a display with a gradient picture, opens it, drops the
// default display, asks for Escape to quit when it can, and then waits until stopped.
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

struct Recorded {
    std::vector<std::string> calls;
    std::map<std::string, double> options;
    std::string title;
    int waits = 0;
};
Recorded Seen;

int RecordCreate(VmState *state)
{
    Seen.calls.push_back("createdisplay " + std::to_string(static_cast<int>(lua_tonumber(state, 1))));
    for (const char *key : {"width", "height", "fillstyle", "gradientstyle", "gradientstartcolor",
                            "gradientendcolor", "gradientangle"}) {
        lua_pushstring(state, key);
        lua_gettable(state, 2);
        if (lua_type(state, -1) == VM_TNUMBER) Seen.options[key] = lua_tonumber(state, -1);
        lua_settop(state, -2);
    }
    lua_pushstring(state, "title");
    lua_gettable(state, 2);
    if (const char *title = VmToString(state, -1)) Seen.title = title;
    lua_settop(state, -2);
    return 0;
}

int RecordOpen(VmState *state)
{
    Seen.calls.push_back("opendisplay " + std::to_string(static_cast<int>(lua_tonumber(state, 1))));
    return 0;
}

int RecordClose(VmState *state)
{
    Seen.calls.push_back("closedisplay " + std::to_string(static_cast<int>(lua_tonumber(state, 1))));
    return 0;
}

int RecordEscapeQuit(VmState *state)
{
    Seen.calls.push_back("escapequit " + std::to_string(static_cast<int>(lua_tonumber(state, 1))));
    return 0;
}

// The third wait fails, which stands for the end of the run.
int RecordWait(VmState *)
{
    if (++Seen.waits == 3) return ERR_WRONGUSAGE;
    return 0;
}

class GradientDemoTest : public libtest::CommandTest
{
  protected:
    void TearDown() override
    {
        ClearAbort();
        CommandTest::TearDown();
    }
    // The failed command that ends each run raises the abort flag, which would stop the next.
    static void ClearAbort()
    {
        volatile int *flag = VmGetHost().abortFlag;
        *(flag ? flag : &VmDefaultAbortFlag) = 0;
    }

    void Register(const char *name, CommandFunction function)
    {
        lua_pushstring(state, name);
        VmPushCClosure(state, function, 0);
        lua_settable(state, VM_GLOBALSINDEX);
    }

    // Runs the demo; the code it ended with.
    int Run()
    {
        std::ifstream in(std::string(VX_SOURCE_DIR) + "/examples/gradient.vxs");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(text.empty());
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        lua_settop(state, 0);
        ClearAbort();
        EXPECT_EQ(VmLoadBuffer(state, reinterpret_cast<const char *>(chunk.data()), chunk.size(), "gradient"),
                  0);
        return lua_pcall(state, 0, 0, 0);
    }
};

TEST_F(GradientDemoTest, OpensAGradientDisplayAndWaitsUntilStopped)
{
    for (bool withEscapeQuit : {false, true}) {
        Seen = Recorded{};
        Register("createdisplay", RecordCreate);
        Register("opendisplay", RecordOpen);
        Register("closedisplay", RecordClose);
        Register("wait", RecordWait);
        if (withEscapeQuit) Register("escapequit", RecordEscapeQuit);
        EXPECT_EQ(Run(), ERR_WRONGUSAGE);
        std::vector<std::string> want{"createdisplay 2", "opendisplay 2", "closedisplay 1"};
        if (withEscapeQuit) want.push_back("escapequit 1");
        EXPECT_EQ(Seen.calls, want);
        EXPECT_EQ(Seen.waits, 3);
        EXPECT_EQ(Seen.title, "Veltrixon gradient");
        EXPECT_EQ(Seen.options["fillstyle"], 2);
        EXPECT_EQ(Seen.options["gradientstyle"], 2);
        EXPECT_EQ(Seen.options["gradientstartcolor"], 0x102060);
        EXPECT_EQ(Seen.options["gradientendcolor"], 0xF0A040);
        EXPECT_EQ(Seen.options["width"], 640);
        EXPECT_EQ(Seen.options["height"], 480);
    }
}

} // namespace
