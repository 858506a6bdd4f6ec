// Sort and CopyTable return their failures to the script: a comparison command that fails
// with exit-on-error off, and a table that holds itself, end the command with the code and
// the script goes on.
#include "support/returned_errors.h"

#include "common/error_codes.h"
#include "kernel/registry/command_registration.h"
#include "libs/system/system_commands.h"

namespace
{

using libtest::Arg;
using libtest::List;

int FailingOrder(VmState *)
{
    return ERR_WRONGUSAGE;
}

class TableReturnedErrorsTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        RegisterGlobalCommands(state, SystemCommands, "system");
    }
};

TEST_F(TableReturnedErrorsTest, AFailingComparisonIsSortsError)
{
    // The list as a global, so that it can be read after the call.
    lua_pushstring(state, "t");
    List({3, 1, 2}).Push(state);
    lua_settable(state, VM_GLOBALSINDEX);
    const Arg list(std::function<void(VmState *)>([](VmState *s) {
        lua_pushstring(s, "t");
        lua_gettable(s, VM_GLOBALSINDEX);
    }));
    const Arg order(std::function<void(VmState *)>([](VmState *s) { VmPushCClosure(s, FailingOrder, 0); }));
    // The comparison's own call hands its error on while exit-on-error is off.
    const libtest::ErrorSeen seen = libtest::CallFromScript(state, "Sort", {list, order}, false);
    EXPECT_EQ(seen.raised, 0) << "raised instead of returned";
    EXPECT_EQ(seen.seen, ERR_WRONGUSAGE);
    lua_settop(state, 0);
    list.Push(state);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(NumberAt(1, i), (std::vector<double>{3, 1, 2}[size_t(i)])) << "the list stays as it was";
}

TEST_F(TableReturnedErrorsTest, ATableThatHoldsItselfIsCopyTablesError)
{
    const Arg looped(std::function<void(VmState *)>([](VmState *s) {
        lua_newtable(s);
        lua_pushstring(s, "self");
        lua_pushvalue(s, -2);
        VmRawSet(s, -3);
    }));
    libtest::ExpectReturned(state, "CopyTable", {looped}, ERR_STACK);
}

} // namespace
