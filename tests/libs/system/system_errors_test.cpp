// The error and console commands of the system library from assembled scripts: the
// script's error handler and its four values, exit-on-error with the last error, error
// texts at both ends of the code table and for a custom code, the call trace switch and
// the console prompts.
#include "libs/system/system_fixture.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"

#include <cstdio>
#include <unistd.h>

namespace
{

using libtest::Arg;
using systemtest::SystemTest;

// Installs a handler that stores its four arguments in globals, then fails GetMemoryInfo
// at line 5 and returns what the handler saw.
constexpr const char *kHandlerScript = R"asm(
.function handler
.params 4
    setglobal r0 "gcode"
    setglobal r1 "gmsg"
    setglobal r2 "gfunc"
    setglobal r3 "gline"
    return r0 1
.end
.line 1
    getglobal r0 "raiseonerror"
    closure r1 handler
    call r0 2 1
.line 5
    getglobal r0 "getmemoryinfo"
    loadconst r1 7
    call r0 2 1
.line 6
    getglobal r0 "gcode"
    getglobal r1 "gmsg"
    getglobal r2 "gfunc"
    getglobal r3 "gline"
    return r0 5
)asm";

TEST_F(SystemTest, RaiseOnErrorHandlerReceivesCodeMessageFunctionAndLine)
{
    ASSERT_EQ(RunAsm(kHandlerScript), 0);
    ASSERT_EQ(Top(), 4);
    EXPECT_EQ(Number(1), ERR_WRONGUSAGE);
    EXPECT_EQ(String(2), "Wrong usage/parameters for this command!\nRead the documentation!");
    EXPECT_EQ(String(3), "GetMemoryInfo");
    EXPECT_EQ(Number(4), 5);
    // The script went on after the handler; the context is cleared again.
    EXPECT_STREQ(CurrentErrorContext.functionName, "----");
    EXPECT_EQ(CurrentErrorContext.line, -1);
}

TEST_F(SystemTest, ErrorHandlerCases)
{
    struct Case {
        const char *name;
        const char *before; // assembly run before the failing call
        ErrorCode result;   // of the whole run
        bool handled;       // the handler stored the code
    };
    const Case cases[] = {
        // Removed again with Nil: the error ends the run.
        {"removed", "    getglobal r0 \"raiseonerror\"\n    loadnil r1 r1\n    call r0 2 1\n", ERR_WRONGUSAGE,
         false},
        // Exit-on-error off: no handler, the error is only recorded.
        {"exit off", "    getglobal r0 \"exitonerror\"\n    loadconst r1 0\n    call r0 2 1\n", 0, false},
        {"installed", "", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VmDefaultAbortFlag = 0; // a thrown error stops the next run otherwise
        lua_pushstring(state, "gcode");
        VmPushNil(state);
        lua_settable(state, VM_GLOBALSINDEX);
        SetSystemAttrs(state, SYSATTR_EXITONERROR, 1, 0);
        std::string script = kHandlerScript;
        script.insert(script.find(".line 5"), c.before);
        EXPECT_EQ(RunAsm(script), c.result);
        lua_pushstring(state, "gcode");
        lua_gettable(state, VM_GLOBALSINDEX);
        EXPECT_EQ(lua_type(state, -1) == VM_TNUMBER, c.handled);
    }
}

TEST_F(SystemTest, AFailingHandlerPassesItsOwnErrorOn)
{
    ASSERT_EQ(RunAsm(R"asm(
.function handler
.params 4
    getglobal r0 "getconstant"
    loadconst r1 "nohash"
    call r0 2 1
    return r0 1
.end
    getglobal r0 "raiseonerror"
    closure r1 handler
    call r0 2 1
    getglobal r0 "getmemoryinfo"
    loadconst r1 7
    call r0 2 1
    return r0 1
)asm"),
              ERR_WRONGUSAGE);
    EXPECT_EQ(KernelErrorAttributes.callbackDepth, 0);
}

TEST_F(SystemTest, ExitOnErrorOffThenGetLastError)
{
    ASSERT_EQ(RunAsm(R"asm(
    getglobal r0 "exitonerror"
    loadbool r1 0
    call r0 2 1
    getglobal r0 "getconstant"
    loadconst r1 "#NO_SUCH_CONSTANT"
    call r0 2 1
    getglobal r0 "getlasterror"
    call r0 1 2
    getglobal r1 "getlasterror"
    call r1 1 2
    getglobal r2 "getmemoryinfo"
    loadconst r3 0
    call r2 2 1
    getglobal r2 "getlasterror"
    call r2 1 2
    return r0 4
)asm"),
              0);
    ASSERT_EQ(Top(), 3);
    EXPECT_EQ(Number(1), ERR_FINDCST);
    EXPECT_EQ(Number(2), ERR_FINDCST); // asking does not clear it
    EXPECT_EQ(Number(3), 0);           // a command that works does
    EXPECT_EQ(KernelErrorAttributes.exitOnError, 0);
}

TEST_F(SystemTest, GetErrorNameAtBothEndsAndForACustomCode)
{
    ErrorCode custom = AddCustomError("Our own 100% error");
    struct Case {
        int code;
        const char *text;
    };
    const Case cases[] = {
        {ERR_MEM, "Out of memory!"},
        {ERR_NUMBEREXPECTED, "Number expected!"},
        {ERR_WRONGUSAGE, "Wrong usage/parameters for this command!\nRead the documentation!"},
        {custom, "Our own 100% error"},
        {5, "Unknown error code!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(Call("GetErrorName", {c.code}), 0);
        EXPECT_EQ(String(1), c.text);
    }
    EXPECT_EQ(Call("GetErrorName", {}), ERR_MISSINGPARAMTR);
    FreeCustomErrors();
}

TEST_F(SystemTest, DebugOutputSwitchesTheCallTrace)
{
    EXPECT_EQ(Call("DebugOutput", {1}), 0);
    EXPECT_EQ(CallTraceEnabled(), 1);
    EXPECT_EQ(Call("DebugOutput", {Arg::BoolArg(false)}), 0);
    EXPECT_EQ(CallTraceEnabled(), 0);
}

// Feeds the text to the standard input for the prompts.
class PromptTest : public SystemTest
{
  protected:
    void Feed(const std::string &text)
    {
        std::string path = config + "/input";
        FILE *file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        ASSERT_NE(std::freopen(path.c_str(), "rb", stdin), nullptr);
    }
};

TEST_F(PromptTest, PromptsReadOneLineWithoutItsEnd)
{
    Feed("first line\r\nsecond\nno end");
    ASSERT_EQ(Call("ConsolePrompt", {"100% sure? "}), 0);
    EXPECT_EQ(String(1), "first line");
    ASSERT_EQ(Call("DebugPrompt", {""}), 0);
    EXPECT_EQ(String(1), "second");
    ASSERT_EQ(Call("ConsolePrompt", {""}), 0);
    EXPECT_EQ(String(1), "no end");
    // At the end of the input the result is the empty string.
    ASSERT_EQ(Call("ConsolePrompt", {""}), 0);
    EXPECT_EQ(String(1), "");
}

TEST_F(PromptTest, DebugPromptIsSilentWithNoDebug)
{
    Feed("kept\n");
    NoDebugFlag = 1;
    ASSERT_EQ(Call("DebugPrompt", {"?"}), 0);
    EXPECT_EQ(String(1), "");
    ASSERT_EQ(Call("ConsolePrompt", {""}), 0);
    EXPECT_EQ(String(1), "kept");
}

TEST_F(PromptTest, Latin1ModeConvertsTheLine)
{
    Feed("caf\xC3\xA9\n\xFF\xFE\n");
    Utf8Mode = 0;
    ErrorCode first = Call("ConsolePrompt", {""});
    std::string text = first == 0 ? String(1) : "";
    ErrorCode second = Call("ConsolePrompt", {""});
    Utf8Mode = 1;
    EXPECT_EQ(first, 0);
    EXPECT_EQ(text, "caf\xE9");
    EXPECT_EQ(second, ERR_TEXTCONVERT);
}

} // namespace

namespace
{

TEST_F(SystemTest, FreeReleasesTheHandlerTimersAndCatalog)
{
    // With nothing held it does nothing, also twice.
    FreeSystemLibrary(state);
    FreeSystemLibrary(state);
    ASSERT_EQ(RunAsm(R"asm(
.function handler
    return r0 1
.end
    getglobal r0 "raiseonerror"
    closure r1 handler
    call r0 2 1
    getglobal r0 "starttimer"
    loadconst r1 4
    call r0 2 1
    return r0 1
)asm"),
              0);
    EXPECT_NE(UserErrorHandlerRef, VM_REFNIL);
    EXPECT_EQ(CanCallUserErrorHandler(), 1);
    FreeSystemLibrary(state);
    EXPECT_EQ(UserErrorHandlerRef, VM_REFNIL);
    EXPECT_EQ(CanCallUserErrorHandler(), 0);
    ASSERT_EQ(Call("GetObjects", {53}), 0);
    EXPECT_EQ(Number(2), 0);
}

} // namespace
