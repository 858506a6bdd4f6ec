// What a service slot gives back when it fails, called the way a plug-in's command calls it
// (through the table): a value the plug-in can go on with, and the command fails with the
// error; while the error is pending, slots that would run script code do nothing. The
// player's own command functions reach plug-ins as guarded entries of their own.
#include "plugin_fixture.h"

#include "common/error_codes.h"
#include "plugins/plugins.h"
#include "plugins/services.h"

#include <cstring>

namespace plugintest
{
namespace
{

const vxVmServices *Vm()
{
    return PluginServices.vm;
}

int gIndexCalls = 0;
bool gFilled = false;
CommandFunction gEntry = nullptr;

int Doubles(VmState *L)
{
    lua_pushnumber(L, VmCheckNumber(L, 1) * 2);
    return 1;
}

class ServiceGuard : public PluginTest
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        gIndexCalls = 0;
        gFilled = false;
        gEntry = nullptr;
        SetGlobal("doubles", Doubles);
    }

    void SetGlobal(const char *name, CommandFunction function)
    {
        lua_pushstring(L, name);
        VmPushCClosure(L, function, 0);
        lua_settable(L, VM_GLOBALSINDEX);
    }

    // command({}): the code its run ends with, once the command has returned.
    ErrorCode CodeOf(CommandFunction command)
    {
        SetGlobal("command", command);
        return RunAsm("getglobal r0 \"command\"\nnewtable r1 0 0\ncall r0 2 1\nreturn r0 1\n");
    }
};

TEST_F(ServiceGuard, FailedChecksGiveValuesToGoOnWith)
{
    // A string check: an empty text of length 0, never a null pointer.
    EXPECT_EQ(CodeOf([](VmState *s) {
                  size_t length = 77;
                  const char *text = Vm()->luaL_checklstring(s, 1, &length);
                  gFilled = text && text[0] == 0 && length == 0;
                  return 0;
              }),
              ERR_STREXPECTED);
    EXPECT_TRUE(gFilled);
    gFilled = false;
    EXPECT_EQ(CodeOf([](VmState *s) {
                  size_t length = 77;
                  const char *text = Vm()->luaL_optlstring(s, 1, "default", &length);
                  gFilled = text && text[0] == 0 && length == 0;
                  return 0;
              }),
              ERR_STREXPECTED);
    EXPECT_TRUE(gFilled);
    // An object id: zero.
    gFilled = false;
    EXPECT_EQ(CodeOf([](VmState *s) {
                  vxObjectId id{5, &id};
                  Vm()->luaL_checkid(s, 1, &id);
                  gFilled = id.id == 0 && id.handle == nullptr;
                  return 0;
              }),
              ERR_NUMEXPECTED);
    EXPECT_TRUE(gFilled);
    // A userdata on a full frame (a misuse that raises until the first error of the
    // process): a zeroed block the plug-in may fill.
    VmErrorThrown = 0;
    gFilled = false;
    EXPECT_EQ(CodeOf([](VmState *s) {
                  while (lua_gettop(s) < 21)
                      lua_pushnumber(s, 1);
                  auto *block = static_cast<unsigned char *>(Vm()->VmNewUserdata(s, 256));
                  gFilled = block && block[0] == 0 && block[255] == 0;
                  if (block) std::memset(block, 0xAB, 256);
                  return 0;
              }),
              ERR_STACK);
    EXPECT_TRUE(gFilled);
}

TEST_F(ServiceGuard, WhileAnErrorIsPendingNoScriptCodeRuns)
{
    // The global t has an __index function that counts its calls.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "__index");
    VmPushCClosure(
        L,
        [](VmState *state) {
            ++gIndexCalls;
            VmPushNil(state);
            return 1;
        },
        0);
    lua_settable(L, -3);
    ASSERT_EQ(VmSetMetatable(L, -2), 1);
    lua_pushstring(L, "t");
    VmInsert(L, -2);
    lua_settable(L, VM_GLOBALSINDEX);

    EXPECT_EQ(CodeOf([](VmState *s) {
                  const vxVmServices *vm = Vm();
                  vm->lua_pushstring(s, "t");
                  vm->lua_gettable(s, VM_GLOBALSINDEX);
                  vm->lua_pushstring(s, "k");
                  vm->lua_gettable(s, -2); // runs __index
                  vm->VmCheckNumber(s, 1); // fails: 1138 is pending
                  vm->lua_pushstring(s, "k");
                  vm->lua_gettable(s, -3); // does not run
                  int top = vm->lua_gettop(s);
                  vm->lua_pushstring(s, "doubles");
                  vm->lua_gettable(s, VM_GLOBALSINDEX);
                  vm->lua_pushnumber(s, 4);
                  // The protected call fails with the pending code and drops its function and
                  // arguments; the plain call gives the code.
                  int pcalled = vm->lua_pcall(s, 1, 1, 0);
                  gFilled = pcalled == ERR_NUMEXPECTED && vm->lua_gettop(s) == top;
                  vm->lua_pushstring(s, "doubles");
                  vm->lua_gettable(s, VM_GLOBALSINDEX);
                  vm->lua_pushnumber(s, 4);
                  gFilled = gFilled && vm->VmCall(s, 1, 1) == ERR_NUMEXPECTED && vm->lua_gettop(s) == top;
                  return 0;
              }),
              ERR_NUMEXPECTED);
    EXPECT_TRUE(gFilled);
    EXPECT_EQ(gIndexCalls, 1);
}

TEST_F(ServiceGuard, ThePlayersCommandsReachPluginsAsGuardedEntries)
{
    lua_pushstring(L, "doubles");
    lua_gettable(L, VM_GLOBALSINDEX);
    CommandFunction entry = Vm()->VmToCFunction(L, -1);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry, Doubles);
    EXPECT_EQ(Vm()->VmToCFunction(L, -1), entry) << "the same entry every time";

    // Called directly, it fails with the command's error instead of raising through the caller.
    gEntry = entry;
    EXPECT_EQ(CodeOf([](VmState *s) { return gEntry(s); }), ERR_NUMEXPECTED);
    SetGlobal("command", [](VmState *s) { return gEntry(s); });
    ASSERT_EQ(RunAsm("getglobal r0 \"command\"\nloadconst r1 21\ncall r0 2 2\nreturn r0 2\n"), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 42);

    // A closure made of it is one of the command itself, and a hook on it hooks the command.
    lua_settop(L, 0);
    Vm()->VmPushCClosure(L, entry, 0);
    EXPECT_EQ(VmToNativeFunction(L, -1), Doubles);
    PluginHook *hook = AddPluginHook(
        nullptr, nullptr,
        [](PluginHook *, VmState *s, vxCommandFunction command, void *) {
            gFilled = command == gEntry;
            return command(s);
        },
        nullptr, nullptr);
    ASSERT_NE(hook, nullptr);
    ASSERT_EQ(PluginServices.system->AddPluginHookCommand(hook, entry), 1);
    ASSERT_EQ(RunAsm("getglobal r0 \"doubles\"\nloadconst r1 5\ncall r0 2 2\nreturn r0 2\n"), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 10);
    EXPECT_TRUE(gFilled) << "the handler gets the same entry";
    RemovePluginHook(hook);
}

} // namespace
} // namespace plugintest
