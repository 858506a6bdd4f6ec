// A small command library registered with RegisterCommands and called from assembled
// chunks through `call` and `callerr`: argument passing of every kind, the argument
// checks with their codes and message fills, misuse, and case-insensitive look-up.
#include "vm/auxlib.h"
#include "vm/codes.h"

#include "vxasm/vxasm.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace
{

// Hold the last message fills that the VM passed to the host hooks. The hooks receive no context
// argument, so globals carry the values to the tests, which clear them before a run.
int gErrorNumber = 0;
std::string gErrorString;
int gTestCookie = 0;

void CaptureNumber(int n)
{
    gErrorNumber = n;
}
// Copies the text, so the test can compare it after the VM is done with its own string.
void CaptureString(const char *s)
{
    gErrorString = s;
}

// ---- The test library -----------------------------------------------------------------

int Echo(VmState *L)
{
    // The return value is the number of results taken from the top of the stack, so returning the
    // argument count hands back the arguments as they came.
    return lua_gettop(L);
}

// The type tags of arguments 1 to top + 1, then the argument count.
int Types(VmState *L)
{
    // The types are gathered before the first push, because a push would fill slot n + 1, which
    // has to be seen as absent. With two arguments the results are three types and the count, so 4
    // values.
    int n = lua_gettop(L);
    std::vector<int> types;
    for (int i = 1; i <= n + 1; i++)
        types.push_back(lua_type(L, i));
    for (int type : types)
        lua_pushnumber(L, type);
    lua_pushnumber(L, n);
    return n + 2;
}

int Light(VmState *L)
{
    lua_pushlightuserdata(L, &gTestCookie);
    return 1;
}

// Puts a known number into a full userdata block, so a test can tell that the block itself, and
// not a copy of some other value, has passed through a script.
int NewBlock(VmState *L)
{
    *static_cast<int *>(VmNewUserdata(L, sizeof(int))) = 77;
    return 1;
}

// On a bad argument the check raises and does not return, so the push runs just for accepted
// values. The other checking commands here work the same way.
int CheckNumber(VmState *L)
{
    lua_pushnumber(L, VmCheckNumber(L, 1));
    return 1;
}

int CheckInt(VmState *L)
{
    lua_pushnumber(L, VmCheckInt(L, 1));
    return 1;
}

// The default 42 stands in for an absent argument. An explicit nil is not absent and reads as 0.
int OptNumber(VmState *L)
{
    lua_pushnumber(L, luaL_optnumber(L, 1, 42));
    return 1;
}

int OptInt(VmState *L)
{
    lua_pushnumber(L, VmOptInt(L, 1, -7));
    return 1;
}

int CheckString(VmState *L)
{
    size_t n = 0;
    // This has to run before the type is read below, since the check turns the argument in slot 1
    // into a string. The length is kept so that embedded zero bytes survive the push.
    const char *s = luaL_checklstring(L, 1, &n);
    lua_pushlstring(L, s, n);
    lua_pushnumber(L, static_cast<double>(n));
    lua_pushnumber(L, lua_type(L, 1)); // converted in place
    return 3;
}

int OptString(VmState *L)
{
    size_t n = 0;
    const char *s = luaL_optlstring(L, 1, "dflt", &n);
    lua_pushlstring(L, s, n);
    return 1;
}

// Checks the second argument, not the first, so the index reported with the error must be 2.
int CheckTable(VmState *L)
{
    luaL_checktable(L, 2);
    return 0;
}

int CheckFunction(VmState *L)
{
    luaL_checkfunction(L, 1);
    return 0;
}

int CheckUserdata(VmState *L)
{
    lua_pushnumber(L, VmCheckUserdata(L, 1) != nullptr);
    return 1;
}

// Argument 2 names the type that argument 1 must have.
int CheckType(VmState *L)
{
    VmCheckType(L, 1, static_cast<int>(lua_tonumber(L, 2)));
    return 0;
}

// The field "width" of the option table in argument 1, read as a number.
int NumberField(VmState *L)
{
    // The look-up replaces the key with the field's value, which puts it at -1 for the check. The
    // name is passed as well, because a field error reports the field and not an argument index.
    lua_pushstring(L, "width");
    lua_gettable(L, 1);
    lua_pushnumber(L, VmCheckIntField(L, -1, "width"));
    return 1;
}

int StringField(VmState *L)
{
    // Works like NumberField but for text: a table stored under "title" must be refused with the
    // field's name in the message.
    lua_pushstring(L, "title");
    lua_gettable(L, 1);
    lua_pushstring(L, VmCheckStringField(L, -1, "title", nullptr));
    return 1;
}

// The same return value serves as result count and as error code: 1005 is taken as a code, while
// the 2 returned by the next command is a count.
int Fail(VmState *)
{
    return 1005;
}

int Two(VmState *L)
{
    lua_pushnumber(L, 10);
    lua_pushnumber(L, 20);
    return 2;
}

// Copies slot 5 although the test passes one argument, so the index lies above the top of the
// stack.
int Misuse(VmState *L)
{
    lua_pushvalue(L, 5);
    return 1;
}

// Pushes more values than a command has room for without asking for more, so the VM has to raise
// before the return is reached.
int Overflow(VmState *L)
{
    for (int i = 0; i < 40; i++)
        lua_pushnumber(L, i);
    return 0;
}

// Names are written in mixed case here and called in lower case by the tests. A null function just
// leaves out its entry; the null name ends the list, so the commands after "Skipped" are
// registered as well.
const CommandTableEntry kTestLib[] = {
    {"Echo", Echo},
    {"Types", Types},
    {"Light", Light},
    {"NewBlock", NewBlock},
    {"CheckNumber", CheckNumber},
    {"CheckInt", CheckInt},
    {"OptNumber", OptNumber},
    {"OptInt", OptInt},
    {"CheckString", CheckString},
    {"OptString", OptString},
    {"CheckTable", CheckTable},
    {"CheckFunction", CheckFunction},
    {"CheckUserdata", CheckUserdata},
    {"CheckType", CheckType},
    {"NumberField", NumberField},
    {"StringField", StringField},
    {"Skipped", nullptr},
    {"Fail", Fail},
    {"Two", Two},
    {"Misuse", Misuse},
    {"Overflow", Overflow},
    {nullptr, nullptr},
};

// Opens a state with the test library registered as globals and with the host hooks capturing
// error fills. Tests pass argument lines to CallCommand, which builds a small chunk and hands it
// to RunAsm; results or an error code come back, and the stack then holds what the chunk returned.
class ApiCommandsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VmErrorThrown = 0;
        // Value-initialised, so the hooks that are not set here are null.
        VmHost host{};
        host.setErrorNumber = CaptureNumber;
        host.setErrorString = CaptureString;
        VmSetHost(&host);
        gErrorNumber = 0;
        gErrorString.clear();
        L = VmOpen();
        ASSERT_NE(L, nullptr);
        // With no library name given, the commands go into the table on top of the stack, here the
        // globals. That table stays there after the call, so the stack is cleared next.
        lua_pushvalue(L, VM_GLOBALSINDEX);
        ASSERT_EQ(RegisterCommands(L, nullptr, kTestLib, 0), 1);
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        VmClose(L);
        // Takes the capturing hooks out again, so a later test that sets no host does not report
        // into these globals.
        VmSetHost(nullptr);
        VmErrorThrown = 0;
    }

    // Calls the global command with the argument-loading lines (registers r1 up) and
    // leaves every value the chunk returns on the stack.
    ErrorCode CallCommand(const std::string &op, const std::string &command,
                          const std::vector<std::string> &args)
    {
        // For "types" with "loadconst R 1" and "loadnil R R" the chunk reads: getglobal r0
        // "types", loadconst r1 1, loadnil r2 r2, call r0 3 0, return r0 0. The command sits in r0
        // and its arguments follow in order.
        std::string text = "getglobal r0 \"" + command + "\"\n";
        for (size_t i = 0; i < args.size(); i++) {
            std::string line = args[i];
            std::string reg = "r" + std::to_string(i + 1);
            // A capital R in the line stands for the argument's register, wherever it occurs.
            // Argument lines must therefore not contain that letter for another purpose, not even
            // inside a string. The loop ends because the replacement uses a small r.
            for (size_t at; (at = line.find("R")) != std::string::npos;)
                line.replace(at, 1, reg);
            text += line + "\n";
        }
        // The first operand after the register is the argument count plus one. The 0 after it
        // keeps however many results the command gives, and the return passes them all on.
        text += op + " r0 " + std::to_string(args.size() + 1) + " 0\nreturn r0 0\n";
        return RunAsm(text);
    }

    ErrorCode RunAsm(const std::string &text)
    {
        // Clears what the previous run left, so results start at slot 1 and can be read by
        // absolute index.
        lua_settop(L, 0);
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        ErrorCode code = VmLoadBuffer(L, chunk.data(), chunk.size(), "=test");
        // A chunk that does not load is reported by its code and is not called.
        if (code != 0) return code;
        return lua_pcall(L, 0, VM_MULTRET, 0);
    }

    VmState *L = nullptr;
};

TEST_F(ApiCommandsTest, ArgumentsOfEveryKindArrive)
{
    ASSERT_EQ(CallCommand("call", "types",
                          {"loadconst R 1.5", "loadconst R \"s\"", "loadnil R R", "newtable R 0 0",
                           "getglobal R \"echo\"", "loadbool R 1"}),
              0);
    // Six arguments: types of 1..7, then the count. loadbool stores a number.
    const double expected[] = {VM_TNUMBER,   VM_TSTRING, VM_TNIL,  VM_TTABLE,
                               VM_TFUNCTION, VM_TNUMBER, VM_TNONE, 6};
    // Seven types, one of them for the slot after the last argument, and the count.
    ASSERT_EQ(lua_gettop(L), 8);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(lua_tonumber(L, i + 1), expected[i]) << "slot " << i + 1;

    // Two arguments, the second nil: index 2 is nil, index 3 absent.
    ASSERT_EQ(CallCommand("call", "types", {"loadconst R 1", "loadnil R R"}), 0);
    // An argument that is nil differs from one that was not passed: slot 2 has the nil type, and
    // slot 3 has none.
    EXPECT_EQ(lua_tonumber(L, 2), VM_TNIL);
    EXPECT_EQ(lua_tonumber(L, 3), VM_TNONE);

    // Userdata made by commands pass through scripts unchanged.
    ASSERT_EQ(RunAsm(R"(
        getglobal r0 "light"
        call r0 1 2
        getglobal r1 "newblock"
        call r1 1 2
        getglobal r2 "echo"
        move r3 r0
        move r4 r1
        call r2 3 0
        return r2 0
    )"),
              0);
    // The first userdata must still be the address of the cookie, and the second must still hold
    // the number that the command wrote into its block.
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(VmToUserdata(L, 1), &gTestCookie);
    EXPECT_EQ(*static_cast<int *>(VmToUserdata(L, 2)), 77);
}

// One command call with its expected outcome. The result is compared just when the command
// returned something, so for commands without results the 0 there is a filler.
struct CheckCase {
    const char *command;
    std::vector<std::string> args;
    ErrorCode code;          // 0: success
    double result;           // first result on success
    int errorNumber;         // "%d" on failure
    const char *errorString; // "%s" on failure, or nullptr
};

TEST_F(ApiCommandsTest, ArgumentChecks)
{
    // Argument errors put the argument's index into the number fill; field errors leave that at 0
    // and name the field in the text fill. Integers are cut toward zero and wrap to 32 bits: -2.7
    // gives -2, 4294967295 gives -1, and 3e9 gives 3000000000 - 4294967296 = -1294967296. For
    // checktype the second argument is the wanted type tag, and it decides the code: 4 gives 1139,
    // 5 gives 1140.
    const CheckCase cases[] = {
        {"checknumber", {"loadconst R 2.5"}, 0, 2.5, 0, nullptr},
        {"checknumber", {"loadnil R R"}, 0, 0, 0, nullptr},
        {"checknumber", {"loadconst R \"$10\""}, 0, 16, 0, nullptr},
        {"checknumber", {"loadconst R \"0x10 \""}, 0, 16, 0, nullptr},
        {"checknumber", {"newtable R 0 0"}, 1138, 0, 1, nullptr},
        {"checknumber", {"loadconst R \"12a\""}, 1138, 0, 1, nullptr},
        {"checknumber", {}, 1138, 0, 1, nullptr},
        {"checkint",
         {"loadconst R 3e9"},
         0,
         static_cast<double>(static_cast<int32_t>(3000000000u)),
         0,
         nullptr},
        {"checkint", {"loadconst R -2.7"}, 0, -2, 0, nullptr},
        {"checkint", {"loadconst R 4294967295"}, 0, -1, 0, nullptr},
        // NaN and infinities make no integer: refused like any value out of range.
        {"checkint", {"loadconst R nan"}, 1055, 0, 1, nullptr},
        {"checkint", {"loadconst R -inf"}, 1055, 0, 1, nullptr},
        {"optint", {"loadconst R inf"}, 1055, 0, 1, nullptr},
        {"checkint", {"loadconst R \"x\""}, 1138, 0, 1, nullptr},
        {"optnumber", {}, 0, 42, 0, nullptr},
        {"optnumber", {"loadnil R R"}, 0, 0, 0, nullptr},
        {"optnumber", {"loadconst R 5"}, 0, 5, 0, nullptr},
        {"optnumber", {"newtable R 0 0"}, 1138, 0, 1, nullptr},
        {"optint", {}, 0, -7, 0, nullptr},
        {"optint", {"loadconst R 9.9"}, 0, 9, 0, nullptr},
        {"checkstring", {"newtable R 0 0"}, 1139, 0, 1, nullptr},
        {"checkstring", {}, 1139, 0, 1, nullptr},
        {"checktable", {"loadnil R R", "newtable R 0 0"}, 0, 0, 0, nullptr},
        {"checktable", {"newtable R 0 0", "loadconst R 1"}, 1140, 0, 2, nullptr},
        {"checktable", {"newtable R 0 0"}, 1140, 0, 2, nullptr},
        {"checkfunction", {"getglobal R \"echo\""}, 0, 0, 0, nullptr},
        {"checkfunction", {"loadconst R \"echo\""}, 1185, 0, 1, nullptr},
        {"checkuserdata", {"loadconst R 1"}, 1492, 0, 1, nullptr},
        {"checktype", {"loadconst R 1", "loadconst R 3"}, 0, 0, 0, nullptr},
        {"checktype", {"loadnil R R", "loadconst R 3"}, 1138, 0, 1, nullptr},
        {"checktype", {"loadconst R 1", "loadconst R 4"}, 1139, 0, 1, nullptr},
        {"checktype", {"loadconst R 1", "loadconst R 5"}, 1140, 0, 1, nullptr},
        {"checktype", {"loadconst R 1", "loadconst R 6"}, 1185, 0, 1, nullptr},
        {"checktype", {"loadconst R 1", "loadconst R 7"}, 1492, 0, 1, nullptr},
        {"numberfield", {"newtable R 0 1\nsettable R \"width\" \"$20\""}, 0, 32, 0, nullptr},
        {"numberfield", {"newtable R 0 0"}, 0, 0, 0, nullptr},
        {"numberfield", {"newtable R 0 1\nsettable R \"width\" \"wide\""}, 1189, 0, 0, "width"},
        {"numberfield", {"newtable R 0 1\nsettable R \"width\" nan"}, 1055, 0, 0, "width"},
        {"stringfield", {"newtable R 0 1\nnewtable r9 0 0\nsettable R \"title\" r9"}, 1247, 0, 0, "title"},
    };
    for (const CheckCase &c : cases) {
        std::string what = std::string(c.command) + " with " + (c.args.empty() ? "no argument" : c.args[0]);
        for (const char *op : {"call", "callerr"}) {
            // Cleared before both call forms, so a fill left by the previous run cannot pass for
            // this one's.
            gErrorNumber = 0;
            gErrorString.clear();
            ErrorCode code = CallCommand(op, c.command, c.args);
            // A raised check unwinds in both call forms: only returned codes become values.
            EXPECT_EQ(code, c.code) << what << " (" << op << ")";
            if (c.code != 0) {
                // A failed call leaves nothing behind, not even an error message.
                EXPECT_EQ(lua_gettop(L), 0) << what;
                EXPECT_EQ(gErrorNumber, c.errorNumber) << what;
                if (c.errorString != nullptr) {
                    EXPECT_EQ(gErrorString, c.errorString) << what;
                }
                continue;
            }
            // callerr puts the code 0 in slot 1 ahead of the results, so the first result moves to
            // slot 2.
            int first = std::string(op) == "callerr" ? 2 : 1;
            if (std::string(op) == "callerr") {
                ASSERT_GE(lua_gettop(L), 1) << what;
                EXPECT_EQ(lua_tonumber(L, 1), 0) << what;
            }
            // Checks such as checktable return nothing on success, so there may be no value to
            // compare.
            if (lua_gettop(L) >= first) {
                EXPECT_EQ(lua_tonumber(L, first), c.result) << what << " (" << op << ")";
            }
        }
    }
}

TEST_F(ApiCommandsTest, StringChecksConvertInPlace)
{
    // The number arrives as the text "12.5" with length 4, and the argument slot itself has become
    // a string.
    ASSERT_EQ(CallCommand("call", "checkstring", {"loadconst R 12.5"}), 0);
    EXPECT_STREQ(VmToString(L, 1), "12.5");
    EXPECT_EQ(lua_tonumber(L, 2), 4);
    EXPECT_EQ(lua_tonumber(L, 3), VM_TSTRING);

    ASSERT_EQ(CallCommand("call", "checkstring", {"loadnil R R"}), 0);
    EXPECT_STREQ(VmToString(L, 1), "");
    EXPECT_EQ(lua_tonumber(L, 3), VM_TSTRING);

    // The doubled backslash lets the assembler see the escape for a zero byte. Length 3 shows that
    // the string does not stop there.
    ASSERT_EQ(CallCommand("call", "checkstring", {"loadconst R \"a\\0b\""}), 0);
    EXPECT_EQ(lua_tonumber(L, 2), 3);

    // The default is used for a missing argument; a nil is converted to the empty string instead.
    ASSERT_EQ(CallCommand("call", "optstring", {}), 0);
    EXPECT_STREQ(VmToString(L, 1), "dflt");
    ASSERT_EQ(CallCommand("call", "optstring", {"loadnil R R"}), 0);
    EXPECT_STREQ(VmToString(L, 1), "");
}

TEST_F(ApiCommandsTest, ReturnedCodesAndResultCounts)
{
    // callerr: 0 below the results, or the code as the only result.
    ASSERT_EQ(CallCommand("callerr", "two", {}), 0);
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(lua_tonumber(L, 1), 0);
    EXPECT_EQ(lua_tonumber(L, 2), 10);
    EXPECT_EQ(lua_tonumber(L, 3), 20);

    // The chunk itself succeeds, hence the 0 from CallCommand, and the command's code arrives as
    // an ordinary value in slot 1.
    ASSERT_EQ(CallCommand("callerr", "fail", {}), 0);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tonumber(L, 1), 1005);

    // call: a returned code goes to the command-error handler, which raises it here.
    EXPECT_EQ(CallCommand("call", "fail", {}), 1005);
    ASSERT_EQ(CallCommand("call", "two", {}), 0);
    EXPECT_EQ(lua_gettop(L), 2);
}

TEST_F(ApiCommandsTest, MisuseInsideCommandsRaisesStackOverflow)
{
    for (const char *op : {"call", "callerr"}) {
        // Reset before both commands so that a run does not start with the flag of an earlier
        // error. The code comes back from the chunk in both call forms, because callerr turns
        // returned codes into values but not raised errors.
        VmErrorThrown = 0;
        EXPECT_EQ(CallCommand(op, "misuse", {"loadconst R 1"}), vmcode::STACK) << op;
        VmErrorThrown = 0;
        EXPECT_EQ(CallCommand(op, "overflow", {}), vmcode::STACK) << op;
    }
}

// ---- Registration ---------------------------------------------------------------------

int First(VmState *L)
{
    lua_pushnumber(L, 1);
    return 1;
}

// Pushes 2 where First pushes 1, so the result of a call tells which of two entries a name led to.
int Second(VmState *L)
{
    lua_pushnumber(L, 2);
    return 1;
}

// Returns its two upvalues.
int Shared(VmState *L)
{
    lua_pushvalue(L, VmUpvalueIndex(1));
    lua_pushvalue(L, VmUpvalueIndex(2));
    return 2;
}

TEST_F(ApiCommandsTest, LibraryCommandsAreFoundLowerCased)
{
    // Both names become "displaybrush" when lower-cased. Entries are stored in list order, so the
    // second replaces the first.
    const CommandTableEntry lib[] = {{"DisplayBrush", First}, {"DISPLAYBRUSH", Second}, {nullptr, nullptr}};
    ASSERT_EQ(RegisterCommands(L, "brush", lib, 0), 1);
    EXPECT_EQ(lua_type(L, -1), VM_TTABLE) << "the library table stays on the stack";
    lua_settop(L, 0);
    ASSERT_EQ(RunAsm(R"(
        getglobal r0 "brush"
        gettable r1 r0 "displaybrush"
        call r1 1 2
        return r1 2
    )"),
              0);
    EXPECT_EQ(lua_tonumber(L, 1), 2) << "the later registration of a name wins";

    // A second table for the same library extends the existing table.
    const CommandTableEntry more[] = {{"FreeBrush", First}, {nullptr, nullptr}};
    ASSERT_EQ(RegisterCommands(L, "brush", more, 0), 1);
    lua_settop(L, 0);
    // Fetches one command from either registration: finding both functions shows that the second
    // call added to the library table and did not replace it.
    ASSERT_EQ(RunAsm("getglobal r0 \"brush\"\ngettable r1 r0 \"displaybrush\"\ngettable r2 r0 \"freebrush\"\n"
                     "return r1 3\n"),
              0);
    EXPECT_EQ(lua_type(L, 1), VM_TFUNCTION);
    EXPECT_EQ(lua_type(L, 2), VM_TFUNCTION);
}

TEST_F(ApiCommandsTest, RegistrationSharesUpvalues)
{
    const CommandTableEntry lib[] = {{"A", Shared}, {"B", Shared}, {nullptr, nullptr}};
    // The order matters: the target table goes first and the shared upvalues on top of it.
    // Registration pops the upvalues and leaves the target.
    lua_pushvalue(L, VM_GLOBALSINDEX);
    lua_pushnumber(L, 5);
    lua_pushstring(L, "five");
    ASSERT_EQ(RegisterCommands(L, nullptr, lib, 2), 1);
    EXPECT_EQ(lua_gettop(L), 1) << "upvalues popped, target left";
    // Calls the second entry, so the upvalues must have been copied for the first one and still be
    // there for the next.
    ASSERT_EQ(RunAsm("getglobal r0 \"b\"\ncall r0 1 0\nreturn r0 0\n"), 0);
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, 1), 5);
    EXPECT_STREQ(VmToString(L, 2), "five");
}

// __newindex of a target's metatable: appends the key to the table in its upvalue.
int RecordKey(VmState *L)
{
    // A __newindex handler receives the table, the key and the value, so slot 2 is the command's
    // name. For the first key the count goes from 0 to 1 and the key is stored at 1. The store
    // pops the key, which puts the list back at -1 for the update of its count.
    lua_pushvalue(L, VmUpvalueIndex(1));
    const int count = VmGetN(L, -1) + 1;
    lua_pushvalue(L, 2);
    VmRawSetIndex(L, -2, count);
    VmSetN(L, -1, count);
    return 0;
}

TEST_F(ApiCommandsTest, RegistrationStoresAsAnAssignmentDoes)
{
    // A target whose metatable takes new keys sees every command arrive through it, with
    // or without upvalues, and the target itself stays empty.
    const CommandTableEntry lib[] = {{"One", First}, {"Gone", nullptr}, {"TWO", Second}, {nullptr, nullptr}};
    // Runs once without and once with an upvalue, since both ways of registering must store
    // through the metatable.
    for (int upvalues : {0, 1}) {
        SCOPED_TRACE(upvalues);
        lua_settop(L, 0);
        lua_newtable(L); // 1: the keys seen
        lua_newtable(L); // 2: the target
        lua_newtable(L);
        lua_pushstring(L, "__newindex");
        lua_pushvalue(L, 1);
        // The list from slot 1 becomes the handler's upvalue; both refer to the same table, so the
        // test can read the recorded keys from slot 1.
        VmPushCClosure(L, RecordKey, 1);
        lua_settable(L, -3);
        ASSERT_EQ(VmSetMetatable(L, 2), 1);
        // Pushes the target again, because registration works on the top of the stack. Slot 2
        // keeps its own reference for the check at the end, and the top is 3 without the upvalues.
        lua_pushvalue(L, 2);
        for (int i = 0; i < upvalues; i++)
            lua_pushnumber(L, 7);
        ASSERT_EQ(RegisterCommands(L, nullptr, lib, upvalues), 1);
        EXPECT_EQ(lua_gettop(L), 3) << "the target stays on the stack";
        // Three entries were given, but "Gone" has no function and is passed over, so two keys
        // arrive.
        ASSERT_EQ(VmGetN(L, 1), 2);
        VmRawGetIndex(L, 1, 1);
        EXPECT_STREQ(VmToString(L, -1), "one");
        VmRawGetIndex(L, 1, 2);
        EXPECT_STREQ(VmToString(L, -1), "two");
        lua_settop(L, 2);
        // A nil key starts a traversal, and 0 means that there is no first entry. VmNext reads the
        // table's own contents, so a command stored directly would show up here.
        VmPushNil(L);
        EXPECT_EQ(VmNext(L, 2), 0) << "nothing was stored in the target itself";
    }
}

TEST_F(ApiCommandsTest, EmptyCommandTablesRegisterNothing)
{
    // Two ways to have nothing to register: a list that ends at once, and a list whose single
    // entry has no function. Both give 0 and push nothing.
    const CommandTableEntry empty[] = {{nullptr, nullptr}};
    const CommandTableEntry noFunctions[] = {{"Ghost", nullptr}, {nullptr, nullptr}};
    EXPECT_EQ(RegisterCommands(L, "ghostlib", empty, 0), 0);
    EXPECT_EQ(RegisterCommands(L, "ghostlib", noFunctions, 0), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    lua_pushstring(L, "ghostlib");
    lua_gettable(L, VM_GLOBALSINDEX);
    EXPECT_EQ(lua_type(L, -1), VM_TNIL) << "no library table was created";
}

TEST_F(ApiCommandsTest, LongNamesAreCutTo127Bytes)
{
    std::string longName(200, 'X');
    const CommandTableEntry lib[] = {{longName.c_str(), First}, {nullptr, nullptr}};
    lua_pushvalue(L, VM_GLOBALSINDEX);
    ASSERT_EQ(RegisterCommands(L, nullptr, lib, 0), 1);
    lua_settop(L, 0);
    // The 200-byte name is stored under its first 127 bytes in lower case, so a key of exactly
    // that length must find it.
    lua_pushstring(L, std::string(127, 'x').c_str());
    lua_gettable(L, VM_GLOBALSINDEX);
    EXPECT_EQ(lua_type(L, -1), VM_TFUNCTION);
}

TEST_F(ApiCommandsTest, NamesAreLowerCasedWholeAtEveryLength)
{
    // Lengths around the blocks the names are lower-cased in, and the characters on either
    // side of A-Z, which stay as they are.
    struct Case {
        std::string name, key;
    };
    // The characters "@", "[", "`" and "{" are the direct neighbours of the letter ranges and show
    // an off-by-one in the range test. Lengths 15, 16 and 17 lie around a block of 16, the mixed
    // name has 33 bytes, and the last has 127, the longest that is kept whole.
    const Case cases[] = {
        {"Q", "q"},
        {"@AZ[`az{", "@az[`az{"},
        {std::string(15, 'M'), std::string(15, 'm')},
        {std::string(16, 'M'), std::string(16, 'm')},
        {std::string(17, 'M'), std::string(17, 'm')},
        {"Ab_" + std::string(29, 'C') + "9", "ab_" + std::string(29, 'c') + "9"},
        {std::string(126, 'K') + "Z", std::string(126, 'k') + "z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandTableEntry lib[] = {{c.name.c_str(), First}, {nullptr, nullptr}};
        lua_pushvalue(L, VM_GLOBALSINDEX);
        ASSERT_EQ(RegisterCommands(L, nullptr, lib, 0), 1);
        lua_settop(L, 0);
        // Looks up the exact bytes by length without metamethods, so one character lowered wrongly
        // or left out makes the look-up give nil.
        lua_pushlstring(L, c.key.data(), c.key.size());
        VmRawGet(L, VM_GLOBALSINDEX);
        EXPECT_EQ(lua_type(L, -1), VM_TFUNCTION);
        lua_settop(L, 0);
    }
}

TEST_F(ApiCommandsTest, CollectedCommandsGiveTheirBytesBack)
{
    // Commands are made in bulk (see VmRealloc): once replaced and collected, their bytes
    // leave the count, and the same set made again counts the same.
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("Bulk" + std::to_string(i));
    // The entries hold pointers into names, so that vector must stay unchanged while the list is
    // in use.
    std::vector<CommandTableEntry> lib;
    for (const std::string &name : names)
        lib.push_back({name.c_str(), First});
    lib.push_back({nullptr, nullptr});
    // Ends with a collection, so garbage made while registering does not count and the two
    // measurements can be compared.
    auto registerAll = [&] {
        lua_pushvalue(L, VM_GLOBALSINDEX);
        ASSERT_EQ(RegisterCommands(L, nullptr, lib.data(), 0), 1);
        lua_settop(L, 0);
        VmCollectGarbage(L);
    };
    registerAll();
    const int registered = VmGetGCCount(L);
    for (const std::string &name : names) {
        std::string key = name;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char may have.
        for (char &ch : key)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        lua_pushstring(L, key.c_str());
        // Storing nil under the lower-case key removes the global, the last use of the command's
        // closure, and lets the collector free it.
        VmPushNil(L);
        VmRawSet(L, VM_GLOBALSINDEX);
    }
    VmCollectGarbage(L);
    // 300 names and closures are some 20 KB (the count is in KB; tables may change size by a
    // little).
    EXPECT_LT(VmGetGCCount(L), registered - 10);
    registerAll();
    // The count must return to the first measurement within 2 KB. Bytes that were not given back
    // earlier would be counted twice and exceed that.
    EXPECT_NEAR(VmGetGCCount(L), registered, 2);
    // Calls the last command of the set, to show that commands made again after a collection still
    // work.
    ASSERT_EQ(RunAsm("getglobal r0 \"bulk299\"\ncall r0 1 2\nreturn r0 2\n"), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 1);
}

} // namespace

namespace
{

// Jumps to the label "Target" through the gosub stack, resuming after the call.
int GoLabel(VmState *L)
{
    // The look-up ignores case, so "Target" finds the label stored as "target". Without such a
    // label the command returns a positive code as an ordinary error.
    int label = LookupLabel(L, "Target");
    if (label < 0) return 1042;
    // The jump is relative: the label's position minus the current instruction, so a label at 5
    // seen from instruction 2 gives 3. The -1 returned next tells the VM to jump, as it can be
    // neither a result count nor an error code.
    VmJumpOffset = label - VmCurrentInstruction;
    return -1;
}

TEST_F(ApiCommandsTest, CommandsJumpToLabelsFoundByName)
{
    // The label table is put into the registry by hand, under the lower-case key that the look-up
    // uses. Position 5 counts the chunk's instructions from 0.
    lua_pushstring(L, "labels");
    lua_newtable(L);
    lua_pushstring(L, "target");
    lua_pushnumber(L, 5);
    VmRawSet(L, -3);
    lua_settable(L, VM_REGISTRYINDEX);
    const CommandTableEntry lib[] = {{"GoLabel", GoLabel}, {nullptr, nullptr}};
    lua_pushvalue(L, VM_GLOBALSINDEX);
    ASSERT_EQ(RegisterCommands(L, nullptr, lib, 0), 1);

    // The call is instruction 2. It jumps to 5, where r1 becomes 5; the return there resumes at
    // instruction 3, which adds 100. The result 105 needs both steps: without the jump it would be
    // 100.
    ASSERT_EQ(RunAsm(R"(
        loadconst r1 0
        getglobal r0 "golabel"
        call r0 1 1
        add r1 r1 100
        return r1 2
        loadconst r1 5      ; index 5: the label's code
        return r0 0 1       ; back from the gosub
    )"),
              0);
    EXPECT_EQ(lua_tonumber(L, 1), 105);
}

} // namespace
