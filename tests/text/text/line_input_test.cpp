// InKeyStr's editing rules: key and character events queued for the display before the call,
// the line that comes back, and the refusals of outputs that are not the display.
#include "display/adapter/installed_adapter.h"
#include "display/attributes/attributes_fixture.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "display/display_state.h"
#include "display/event/events.h"
#include "text/font/font_engine.h"
#include "text/text/line_input.h"
#include "text/text/line_input_commands.h"
#include "text/text/text_layout.h"

#include <string>
#include <vector>

namespace
{

// One queued input: a character, or a special key pressed.
struct Input {
    // One of the EVENT_ numbers; Queue decides by it whether to post a single event or a press and
    // a release.
    int32_t kind;
    // A LINEKEY_ number for EVENT_KEY; for EVENT_VANILLAKEY the character's code, which may exceed
    // a byte, as 0x20AC does.
    int32_t code;
};

// Makes one event per byte, not per character, so the encoding tests below list their non-ASCII
// inputs one by one.
std::vector<Input> Typed(const std::string &text)
{
    std::vector<Input> out;
    // Reading through unsigned char keeps bytes from 0x80 up from turning into negative codes
    // where char is signed.
    for (unsigned char c : text)
        out.push_back({EVENT_VANILLAKEY, c});
    return out;
}

Input Key(int32_t code)
{
    return {EVENT_KEY, code};
}

// The left list is taken by value, so both operands stay as they were and a chain reads from left
// to right: Typed("ac") + left + Typed("b") + ret gives a, c, Left, b, Return. A chain has to
// start with a list, as neither overload takes a single Input on its left.
std::vector<Input> operator+(std::vector<Input> a, const std::vector<Input> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Input> operator+(std::vector<Input> a, Input b)
{
    a.push_back(b);
    return a;
}

class LineInputTest : public dtest::DisplayTest
{
  protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        // lua_settable expects the key below the value on the stack, so the name is pushed before
        // the closure.
        lua_pushstring(state, "inkeystr");
        VmPushCClosure(state, InKeyStrCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
        ASSERT_EQ(StartFontEngine(), 0);
        display = MakeDisplay(1, 320, 200);
        // The encoding tests overwrite this global, so its value is kept for TearDown to put back.
        savedUtf8 = Utf8Mode;
    }
    void TearDown() override
    {
        Utf8Mode = savedUtf8;
        DropEvents(state, -1, 1);
        DisplayTest::TearDown();
        FreeFontEngine();
    }

    // Returns void because a failing ASSERT leaves its function with a plain return. Read still
    // makes its call after such a failure.
    void Queue(const std::vector<Input> &inputs)
    {
        for (const Input &input : inputs) {
            if (input.kind == EVENT_KEY) {
                // A special key is posted as a press (1) followed by its release (0); a character
                // is one event.
                ASSERT_EQ(PostEvent(display, EVENT_KEY, 1, 0, input.code, nullptr), 1);
                ASSERT_EQ(PostEvent(display, EVENT_KEY, 0, 0, input.code, nullptr), 1);
            } else {
                ASSERT_EQ(PostEvent(display, input.kind, input.kind == EVENT_RAWKEY ? 1 : 0, 0, input.code,
                                    nullptr),
                          1);
            }
        }
    }

    // InKeyStr's result after the inputs; "error <code>" when it fails.
    std::string Read(const std::vector<Input> &inputs, std::initializer_list<libtest::Arg> args)
    {
        // The whole input waits in the queue before the call starts, so no second thread has to
        // type. The list must bring its own end: Return, Enter, the character limit or a failing
        // poll.
        Queue(inputs);
        ErrorCode code = Call("InKeyStr", args);
        if (code) return "error " + std::to_string(code);
        if (lua_gettop(state) != 1 || lua_type(state, 1) != VM_TSTRING) return "no string";
        // The length is passed along, so a zero byte in the result would not cut the comparison
        // short.
        return std::string(VmToString(state, 1), VmStrLen(state, 1));
    }

    DisplayObject *display = nullptr;
    // TearDown writes this 1 back when SetUp stops before it has saved the real value.
    int savedUtf8 = 1;
};

TEST_F(LineInputTest, EditingKeysAndTypeFiltersShapeTheLine)
{
    const Input ret = Key(LINEKEY_RETURN), left = Key(LINEKEY_LEFT), right = Key(LINEKEY_RIGHT);
    const Input back = Key(LINEKEY_BACKSPACE), del = Key(LINEKEY_DEL), tab = Key(LINEKEY_TAB);
    // In "maximum length after a deletion", abc fills the three places, BackSpace frees one, x
    // takes it and y is refused, which gives abx. In "insert at the start" the third Left finds
    // the cursor already at 0 and changes nothing. A tab typed as a character is dropped, while
    // the Tab key enters a blank if the type filter accepts blanks.
    struct Case {
        const char *name;
        std::vector<Input> inputs;
        // A maxLength of 0 sets no limit of its own: "hi there" comes back with all eight
        // characters.
        int type, maxLength;
        std::string want;
    } cases[] = {
        {"plain", Typed("hi there") + ret, STRTYPE_ALL, 0, "hi there"},
        {"control characters", Typed("a\tb\x7f") + ret, STRTYPE_ALL, 0, "ab"},
        {"numerical", Typed("a1 b2.3") + ret, STRTYPE_NUMERICAL, 0, "123"},
        {"alphabetical", Typed("a1 B2_") + ret, STRTYPE_ALPHABETICAL, 0, "a B"},
        {"alphanumerical", Typed("a1 B2_-") + ret, STRTYPE_ALPHANUMERICAL, 0, "a1 B2"},
        {"hexnumerical", Typed("0fgG9Ax ") + ret, STRTYPE_HEXNUMERICAL, 0, "0f9A"},
        {"unknown type takes nothing", Typed("ab1") + ret, 9, 0, ""},
        {"maximum length", Typed("abcd") + ret, STRTYPE_ALL, 3, "abc"},
        {"maximum length after a deletion", Typed("abc") + back + Typed("xy") + ret, STRTYPE_ALL, 3, "abx"},
        {"insert in the middle", Typed("ac") + left + Typed("b") + ret, STRTYPE_ALL, 0, "abc"},
        {"insert at the start", Typed("bc") + left + left + left + Typed("a") + ret, STRTYPE_ALL, 0, "abc"},
        {"left then right", Typed("ab") + left + left + right + Typed("x") + ret, STRTYPE_ALL, 0, "axb"},
        {"right stops at the end", Typed("ab") + right + Typed("c") + ret, STRTYPE_ALL, 0, "abc"},
        {"backspace at the start", Typed("ab") + left + left + back + ret, STRTYPE_ALL, 0, "ab"},
        {"backspace in the middle", Typed("abc") + left + back + ret, STRTYPE_ALL, 0, "ac"},
        {"delete at the end", Typed("ab") + del + ret, STRTYPE_ALL, 0, "ab"},
        {"delete in the middle", Typed("abc") + left + left + del + ret, STRTYPE_ALL, 0, "ac"},
        {"tab is a blank", Typed("a") + tab + Typed("b") + ret, STRTYPE_ALL, 0, "a b"},
        {"tab is refused where a blank is", Typed("1") + tab + Typed("2") + ret, STRTYPE_NUMERICAL, 0, "12"},
        {"enter ends too", Typed("ab") + Key(LINEKEY_ENTER) + Typed("cd") + ret, STRTYPE_ALL, 0, "ab"},
        {"nothing typed", std::vector<Input>{ret}, STRTYPE_ALL, 0, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Read(c.inputs, {c.type, c.maxLength}), c.want) << c.name;
        // Whatever the call left unread would start the next case's line; "enter ends too" leaves
        // cd and a Return behind.
        DropEvents(state, -1, 1);
    }
}

// Left steps in front of the t and BackSpace removes the e, so s3cret becomes s3crt. The third
// argument 1 asks for password entry, which must not put stars into the result.
TEST_F(LineInputTest, PasswordReturnsTheTypedText)
{
    EXPECT_EQ(Read(Typed("s3cret") + Key(LINEKEY_LEFT) + Key(LINEKEY_BACKSPACE) + Key(LINEKEY_RETURN),
                   {STRTYPE_ALL, 0, 1}),
              "s3crt");
}

TEST_F(LineInputTest, CharactersAreEncodedByTheProgramsEncoding)
{
    // With UTF-8 three characters are taken, two Lefts stop behind the first and BackSpace removes
    // it. With one byte per character 0x20AC is dropped, the same two Lefts reach the start and
    // both remaining characters survive.
    const std::vector<Input> inputs = {
        {EVENT_VANILLAKEY, 0xE9}, {EVENT_VANILLAKEY, 0x20AC}, {EVENT_VANILLAKEY, 'a'}, Key(LINEKEY_LEFT),
        Key(LINEKEY_LEFT),        Key(LINEKEY_BACKSPACE),     Key(LINEKEY_RETURN)};
    Utf8Mode = 1;
    // The literal is split because a hex escape takes all hex digits that follow, and the a would
    // become part of it.
    EXPECT_EQ(Read(inputs, {STRTYPE_ALL}), "\xE2\x82\xAC"
                                           "a");
    DropEvents(state, -1, 1);
    // One byte per character: a character beyond it is not taken, so BackSpace finds the start.
    Utf8Mode = 0;
    EXPECT_EQ(Read(inputs, {STRTYPE_ALL}), "\xE9"
                                           "a");
    DropEvents(state, -1, 1);
    EXPECT_EQ(Read({{EVENT_VANILLAKEY, 0xE9},
                    {EVENT_VANILLAKEY, 'b'},
                    Key(LINEKEY_LEFT),
                    Key(LINEKEY_DEL),
                    Key(LINEKEY_RETURN)},
                   {STRTYPE_ALL}),
              "\xE9");
}

// The line holds 1024 characters; the next one ends the input, and nothing spills over even
// when every character takes four bytes.
TEST_F(LineInputTest, TheLineEndsAtItsLimit)
{
    Utf8Mode = 1;
    // No Return is queued: the call comes back because the character after the last free place
    // ends the input.
    std::vector<Input> inputs(LINEINPUT_MAX_CHARS + 5, Input{EVENT_VANILLAKEY, 0x1F600});
    std::string got = Read(inputs, {STRTYPE_ALL});
    EXPECT_EQ(got.size(), size_t(LINEINPUT_MAX_BYTES));
    EXPECT_EQ(got.substr(0, 4), "\xF0\x9F\x98\x80");
}

TEST_F(LineInputTest, OutputsOtherThanTheDisplayAreRefused)
{
    struct Case {
        int outputType;
        int doubleBuffered, refreshBatch;
        ErrorCode want;
    } cases[] = {
        {OUTPUT_BGPIC, 0, 0, ERR_SELECTBG},           {OUTPUT_BRUSH, 0, 0, ERR_SELECTBRUSH},
        {OUTPUT_BRUSH, 1, 0, ERR_ENDDOUBLEBUFFER},    {OUTPUT_MASK, 0, 0, ERR_SELECTMASK},
        {OUTPUT_ALPHA, 0, 0, ERR_SELECTALPHACHANNEL}, {OUTPUT_DISPLAY, 0, 1, ERR_BEGINREFRESH},
    };
    for (const Case &c : cases) {
        display->outputType = c.outputType;
        display->doubleBuffered = c.doubleBuffered;
        display->refreshBatch = c.refreshBatch;
        // The Return is there so that a call which was not refused would end and fail the
        // comparison instead of waiting for more keys.
        EXPECT_EQ(Read(Typed("a") + Key(LINEKEY_RETURN), {STRTYPE_ALL}), "error " + std::to_string(c.want))
            << c.outputType;
        DropEvents(state, -1, 1);
    }
    display->outputType = OUTPUT_DISPLAY;
    display->doubleBuffered = display->refreshBatch = 0;
}

TEST_F(LineInputTest, MarginsLayersAndCursorComeBack)
{
    display->layersOn = 0;
    display->rightMargin = 300;
    display->textX = 12;
    display->textY = 34;
    EXPECT_EQ(Read(Typed("ab") + Key(LINEKEY_RETURN), {STRTYPE_ALL, 0, 0, 1}), "ab");
    EXPECT_EQ(display->layersOn, 0);
    EXPECT_EQ(display->rightMargin, 300);
    // No layer of the echo or the bar is left behind.
    EXPECT_EQ(FirstLayer(display->bgpic), nullptr);
}

// A poll that fails ends the call with its error and takes back what the call changed: the
// characters typed so far and the bar go, margin and layers flag come back.
TEST_F(LineInputTest, AFailedPollLeavesNothingBehind)
{
    // Static, so that the lambda can count without a capture; a lambda with captures would not
    // convert to the plain function pointer the adapter needs. It is set to 0 separately because a
    // static keeps its value when the test is repeated in one process.
    static int polls;
    polls = 0;
    PluginInfo *adapter = dtest::FakeAdapter::Install();
    // The first poll succeeds and the second returns ERR_MEM. As no Return is queued, that error
    // is what ends the call, and the count of 2 below shows that nothing polls again after it.
    adapter->display.HandleEvents =
        reinterpret_cast<vxFunction>(+[](VmState *, int) { return ++polls == 1 ? 0 : int(ERR_MEM); });
    display->layersOn = 0;
    display->rightMargin = 300;
    display->textX = 12;
    display->textY = 34;
    EXPECT_EQ(Read(Typed("ab"), {STRTYPE_ALL, 0, 0, 1}), "error " + std::to_string(ERR_MEM));
    // The fake adapter is taken out before the checks, so the teardown does not run with its
    // failing poll.
    SetInstalledDisplayAdapter(nullptr);
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(display->layersOn, 0);
    EXPECT_EQ(display->rightMargin, 300);
    EXPECT_EQ(FirstLayer(display->bgpic), nullptr);
}

TEST_F(LineInputTest, ArgumentsAreChecked)
{
    EXPECT_EQ(Call("InKeyStr", {}), ERR_MISSINGPARAMTR);
    // Four arguments are the most the command takes, as in the margin test above; the fifth is
    // refused.
    EXPECT_EQ(Call("InKeyStr", {0, 0, 0, 0, 0}), ERR_TOOMANYARGS);
}

} // namespace
