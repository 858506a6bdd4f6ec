// Message ports, the on-screen keyboard and BreakEventHandler: this platform's fixed answers
// and the argument checks before them.
#include "handlers_fixture.h"

#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/event/event_handlers.h"
#include "kernel/errors/errors.h"
#include "platform/timers.h"

namespace
{

using evtest::HandlerTest;
using libtest::Arg;

TEST_F(HandlerTest, CreatePortRefusesNamesOf128CharactersAndMore)
{
    // ERR_CREATEPORT is the platform's fixed answer and here means that the name passed the
    // checks. The empty name passes as well, while the 128th character turns the answer into a
    // usage error.
    EXPECT_EQ(Call("CreatePort", {std::string(127, 'p')}), ERR_CREATEPORT);
    EXPECT_EQ(Call("CreatePort", {std::string(128, 'p')}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreatePort", {""}), ERR_CREATEPORT);
    EXPECT_EQ(Call("CreatePort"), ERR_MISSINGPARAMTR);
}

TEST_F(HandlerTest, CreatePortCountsCharactersInUtf8Mode)
{
    // The mode is a global shared with other tests, so it is saved here and put back at the end.
    int saved = Utf8Mode;
    Utf8Mode = 1;
    std::string name;
    for (int i = 0; i < 127; i++)
        name += "\xC3\xA9"; // 127 characters, 254 bytes
    // Counted in bytes, this name would be 254 long and refused. It is accepted as 127 characters,
    // and one more letter makes 128.
    EXPECT_EQ(Call("CreatePort", {name}), ERR_CREATEPORT);
    EXPECT_EQ(Call("CreatePort", {name + "e"}), ERR_WRONGUSAGE);
    Utf8Mode = saved;
}

TEST_F(HandlerTest, PortMessagesQuoteEachArgument)
{
    // The command stays bare and each argument is quoted, so an empty one still shows up as "" and
    // keeps its place. A quote inside an argument is refused because it would end the quoting
    // early: a" quit "b would read as more than one word.
    const struct {
        const char *what;
        const char *command;
        std::vector<const char *> arguments;
        ErrorCode expected;
        const char *text;
    } cases[] = {
        {"command alone", "cmd", {}, 0, "cmd"},
        {"one argument with a space", "cmd", {"a b"}, 0, "cmd \"a b\""},
        {"several and an empty one", "open", {"my file", "", "now"}, 0, "open \"my file\" \"\" \"now\""},
        {"empty command", "", {"a"}, ERR_WRONGUSAGE, nullptr},
        {"command with a space", "two words", {}, ERR_WRONGUSAGE, nullptr},
        {"argument with a quote", "cmd", {"a\" quit \"b"}, ERR_WRONGUSAGE, nullptr},
    };
    for (const auto &c : cases) {
        // Starts as null so that the refused rows can check that no text was handed back.
        char *text = nullptr;
        EXPECT_EQ(BuildPortMessage(c.command, c.arguments.data(), int(c.arguments.size()), &text), c.expected)
            << c.what;
        if (c.text) {
            ASSERT_NE(text, nullptr) << c.what;
            EXPECT_STREQ(text, c.text) << c.what;
        } else {
            EXPECT_EQ(text, nullptr) << c.what;
        }
        // A built text belongs to the caller. The refused rows reach this line with null.
        MemFree(text);
    }
}

TEST_F(HandlerTest, SendMessageChecksItsTextBeforeThePlatformAnswers)
{
    // ERR_FINDPORT means that the text was accepted and just the port is missing. A bad command
    // reports the usage error instead, so the text is checked first. The number 5 is accepted as
    // an argument beside the strings.
    const struct {
        const char *what;
        std::vector<Arg> arguments;
        ErrorCode expected;
    } cases[] = {
        {"no port here", {"viewer", "open", "my file", 5}, ERR_FINDPORT},
        {"command only", {"viewer", "quit"}, ERR_FINDPORT},
        {"empty command", {"viewer", ""}, ERR_WRONGUSAGE},
        {"command with a space", {"viewer", "open now"}, ERR_WRONGUSAGE},
        {"one argument", {"viewer"}, ERR_MISSINGPARAMTR},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Call("SendMessage", c.arguments), c.expected) << c.what;
        if (c.expected == ERR_FINDPORT) {
            // The message names the port.
            char text[256];
            // The port name is part of the message, so reading it back shows that the command
            // passed it on with the error.
            GetErrorText(ERR_FINDPORT, text, sizeof text);
            EXPECT_STREQ(text, "Port \"viewer\" could not be found!") << c.what;
        }
    }
}

TEST_F(HandlerTest, TheKeyboardIsNotOfferedHere)
{
    EXPECT_EQ(Call("ShowKeyboard"), ERR_UNSUPPORTEDFEAT);
    EXPECT_EQ(Call("HideKeyboard"), ERR_UNSUPPORTEDFEAT);
    // The argument count is checked before the fixed answer, so a surplus argument gets its own
    // error.
    EXPECT_EQ(Call("ShowKeyboard", {1}), ERR_TOOMANYARGS);
}

TEST_F(HandlerTest, BreakEventHandlerStartsANewPass)
{
    EXPECT_EQ(Call("BreakEventHandler"), 0); // no dispatcher yet: nothing to reset
    DispatcherState dispatcher{};
    // The dispatcher is a local that the global points to for the length of the test; the pointer
    // is cleared at the end.
    Events.dispatcher = &dispatcher;
    int node = 0;
    // Between a mouse event's display handler and its buttons: its data goes too.
    dispatcher.state = 5;
    // The address just has to differ from null. It points to an int and not a timer, so the
    // command must drop the cursor without following it.
    dispatcher.timerCursor = reinterpret_cast<OsTimer *>(&node);
    dispatcher.hasCurrent = 1;
    dispatcher.current.kind = EVENT_LEFT;
    // The current event owns this block. The command has to release it, as the test does not, and
    // clear the pointer.
    dispatcher.current.data = MemAlloc(8, 1);
    EXPECT_EQ(Call("BreakEventHandler"), 0);
    EXPECT_EQ(dispatcher.state, 0);
    EXPECT_EQ(dispatcher.timerCursor, nullptr);
    EXPECT_EQ(dispatcher.current.data, nullptr);
    EXPECT_EQ(dispatcher.hasCurrent, 0);

    // Elsewhere in a pass only the resume point goes.
    dispatcher.state = 6;
    // In state 6 the current event must survive: the state goes back to 0, but hasCurrent stays 1,
    // unlike in the mouse event case above.
    dispatcher.hasCurrent = 1;
    dispatcher.current.data = nullptr;
    EXPECT_EQ(Call("BreakEventHandler"), 0);
    EXPECT_EQ(dispatcher.state, 0);
    EXPECT_EQ(dispatcher.hasCurrent, 1);
    Events.dispatcher = nullptr;
}

} // namespace
