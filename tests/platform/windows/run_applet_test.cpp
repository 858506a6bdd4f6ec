// The applet run: the main chunk runs between the timer thread's start and stop, and its
// protected call's result comes back.
#include "platform/startup_hooks.h"

#include "vm/api.h"
#include "vm/vm.h"
#include "vxasm/vxasm.h"

#include <gtest/gtest.h>

namespace
{

struct RunCase {
    const char *name;
    const char *code;
    bool fails;
};

TEST(RunApplet, RunsTheMainChunkAndReturnsItsResult)
{
    const RunCase cases[] = {
        {"returns", "loadconst r0 42\nsetglobal r0 \"ran\"\nreturn r0 1", false},
        // Calling a nil value raises a run-time error inside the protected call.
        {"raises",
         "loadconst r0 42\nsetglobal r0 \"ran\"\ngetglobal r1 \"missing\"\ncall r1 1 1\nreturn r0 1", true},
    };
    for (const RunCase &c : cases) {
        VmState *state = VmOpen();
        ASSERT_NE(state, nullptr);
        std::vector<uint8_t> chunk = vxasm::Assemble(c.code);
        ASSERT_EQ(VmLoadBuffer(state, chunk.data(), chunk.size(), "=run"), 0) << c.name;
        int result = OsRunApplet(state);
        EXPECT_EQ(result != 0, c.fails) << c.name;
        lua_pushstring(state, "ran");
        lua_gettable(state, VM_GLOBALSINDEX);
        EXPECT_EQ(lua_tonumber(state, -1), 42) << c.name;
        VmClose(state);
    }
}

} // namespace
