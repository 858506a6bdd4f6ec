// The requester commands of the system library against the scripted requester back end:
// argument checks before any requester opens, defaults and remembered choices, results as
// script values, the applet's name for empty titles, and the display's requester mark and
// input state around every requester, whatever it answered.
#include "libs/system/system_fixture.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "kernel/process/player_records.h"
#include "player/player.h"
#include "support/scripted_requesters_fixture.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::List;
using libtest::nil;

// Runs each requester command against a back end that opens no window but takes its answers from a
// list, one for each requester in turn, and logs what it was asked to show. A new call of Answer
// also starts a new log, so log indexes and counts refer to the requesters since then. The display
// is a plain member made current for the test, with a mouse button and a key held down, so that
// the tests can see the input state being reset. Tests first check the command's result and then
// the log.
class RequesterCommandsTest : public systemtest::SystemTest
{
  protected:
    // The button and the key are set once for each test and not before each requester, so finding
    // them at 0 later shows that a requester has reset them.
    void SetUp() override
    {
        SystemTest::SetUp();
        display.mouseButtons[0] = 1;
        display.keyStates[5] = 1;
        CurrentDisplay = &display;
    }
    // CurrentDisplay points into this object, so it is cleared before the base tear-down and
    // before the member goes away.
    void TearDown() override
    {
        CurrentDisplay = nullptr;
        SystemTest::TearDown();
    }

    // The mark was set while the requester ran, and is gone with the input state afterwards.
    void ExpectMarkedAndReset(size_t logged)
    {
        const auto log = scripted.Log();
        // The count includes requesters that were cancelled or failed. A mismatch leaves only this
        // helper, not the test that called it.
        ASSERT_EQ(log.size(), logged);
        for (const auto &entry : log)
            EXPECT_EQ(entry.at("marked"), "1") << entry.at("kind");
        EXPECT_EQ(display.requesterOpen, 0);
        EXPECT_EQ(display.mouseButtons[0], 0);
        EXPECT_EQ(display.keyStates[5], 0);
    }

    reqtest::ScriptedRequesters scripted;
    DisplayObject display{};
};

TEST_F(RequesterCommandsTest, SystemRequestReturnsTheButtonAndKeepsItOnAQuit)
{
    // One answer for each run of the script. Error 1003 is taken as a quit: the command succeeds
    // and its result is 0. Error 1010 does come back as a failure, ERR_WINDOW.
    scripted.Answer({"button 1", "button 2", "button 0", "error 1003", "error 1010"});
    // The four arguments are title, body, button texts and icon number, and one result is kept.
    constexpr const char *kScript = R"asm(
.line 1
    getglobal r0 "systemrequest"
    loadconst r1 "Title"
    loadconst r2 "Body"
    loadconst r3 "Left|Middle|Right"
    loadconst r4 3
    call r0 5 2
    return r0 2
)asm";
    for (double expected : {1.0, 2.0, 0.0, 0.0}) {
        ASSERT_EQ(RunAsm(kScript), 0);
        EXPECT_EQ(Number(1), expected);
    }
    EXPECT_EQ(RunAsm(kScript), ERR_WINDOW);
    // This has to come before the next Answer, which starts a new log.
    ExpectMarkedAndReset(5);
    const auto log = scripted.Log();
    EXPECT_EQ(log[0].at("buttons"), "Left|Middle|Right");
    EXPECT_EQ(log[0].at("icon"), "3");
    // Text goes through as it is: never read as a format or markup.
    scripted.Answer({"button 1"});
    ASSERT_EQ(Call("SystemRequest", {"%s%n<b>", "100% <i>", "OK"}), 0);
    EXPECT_EQ(scripted.Log()[0].at("title"), "%s%n<b>");
    EXPECT_EQ(scripted.Log()[0].at("body"), "100% <i>");
    // The icon was left out of the call and is sent as 0.
    EXPECT_EQ(scripted.Log()[0].at("icon"), "0");
}

// No button text is the one OK button on the platform too, as a requester adapter is told.
TEST_F(RequesterCommandsTest, SystemRequestWithoutButtonTextShowsOk)
{
    scripted.Answer({"button 0"});
    ASSERT_EQ(Call("SystemRequest", {"Title", "Body", ""}), 0);
    EXPECT_EQ(Number(1), 0);
    EXPECT_EQ(scripted.Log()[0].at("buttons"), "OK");
    ExpectMarkedAndReset(1);
}

TEST_F(RequesterCommandsTest, EmptyTitlesBecomeTheAppletsNameExceptForFilesPathsAndFonts)
{
    // The registry gets only the bare address and the test stays the owner, so the record must
    // live through all the calls below.
    auto applet = std::make_unique<AppletRecord>();
    std::strcpy(applet->headerStrings[0], "MyApplet");
    VmRegistrySetPointer(state, "applet", applet.get());
    // The answers have to stand in the order of the calls, since each kind of requester needs an
    // answer of its own form.
    scripted.Answer({"button 1", "text x", "index 0", "colour 1", "cancel", "cancel", "cancel"});
    ASSERT_EQ(Call("SystemRequest", {"", "b", "OK"}), 0);
    ASSERT_EQ(Call("StringRequest", {"", "b"}), 0);
    ASSERT_EQ(Call("ListRequest", {"", "b", List({"a"})}), 0);
    ASSERT_EQ(Call("ColorRequest", {""}), 0);
    ASSERT_EQ(Call("FileRequest", {""}), 0);
    ASSERT_EQ(Call("PathRequest", {""}), 0);
    ASSERT_EQ(Call("FontRequest", {""}), 0);
    const auto log = scripted.Log();
    ASSERT_EQ(log.size(), 7u);
    // The first four log entries are the system, string, list and colour requesters, whose empty
    // title is replaced.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(log[i].at("title"), "MyApplet") << log[i].at("kind");
    EXPECT_EQ(log[4].at("title"), "");
    EXPECT_EQ(log[5].at("title"), "");
    // Taken out of the registry before the record is freed at the end of the test, as the base
    // tear-down still follows.
    VmRegistrySetPointer(state, "applet", nullptr);
}

TEST_F(RequesterCommandsTest, ArgumentErrorsComeBeforeAnyRequester)
{
    struct Case {
        const char *name;
        const char *command;
        std::vector<Arg> args;
    };
    // Each row breaks one rule. In a string request the fourth argument is the kind of input and
    // the fifth the longest length: kind 3 wants a number, so "12x" is refused as a default, while
    // a length of -1 is refused for any text.
    const std::vector<Case> cases = {
        {"file mode 4", "FileRequest", {"t", "", 4}},
        {"file gallery", "FileRequest", {"t", "", 5}},
        {"path multiselect", "PathRequest", {"t", 1}},
        {"string type", "StringRequest", {"t", "b", "", 1}},
        {"string negative max", "StringRequest", {"t", "b", "", 0, -1}},
        {"string not a number", "StringRequest", {"t", "b", "12x", 3}},
        {"list empty", "ListRequest", {"t", "b", List({})}},
        {"image", "ImageRequest", {"anything"}},
        {"permission", "PermissionRequest", {1}},
    };
    // No row should use this answer up; the empty log after the loop proves that no requester was
    // opened.
    scripted.Answer({"cancel"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorCode code = Call(c.command, c.args);
        // The expected code follows from the command's name: image and permission requests are not
        // supported at all, whatever their arguments, and the other rows are wrong usage.
        EXPECT_EQ(code, std::string(c.command).find("Image") != std::string::npos ||
                                std::string(c.command).find("Permission") != std::string::npos
                            ? ERR_UNSUPPORTEDFEAT
                            : ERR_WRONGUSAGE);
    }
    EXPECT_TRUE(scripted.Log().empty());
    // A number in place of the list must fail, but the test does not fix the code.
    EXPECT_EQ(Call("ListRequest", {"t", "b", 5}) != 0, true);
}

TEST_F(RequesterCommandsTest, FileRequestPathsModesAndTheRememberedFile)
{
    // One answer for each call in order; a tab separates the files of a multiple choice.
    scripted.Answer({"file /data/pics/first.png", "file /data/pics/second.png", "file /out/new.txt",
                     "file /m/a.png\t/m/b.png", "cancel", "error 1234"});
    // The arguments are title, pattern, mode, folder and file.
    ASSERT_EQ(Call("FileRequest", {"Pick", "png|jpg", 0, "/start", "x.png"}), 0);
    EXPECT_EQ(String(1), "/data/pics/first.png");
    // Without a directory and a file the requester starts at the last file chosen.
    ASSERT_EQ(Call("FileRequest", {"Pick", "", 0, "", ""}), 0);
    EXPECT_EQ(String(1), "/data/pics/second.png");
    // Save mode with the hide-icons bit.
    ASSERT_EQ(Call("FileRequest", {"Save", "", 2 + 0x10000}), 0);
    EXPECT_EQ(String(1), "/out/new.txt");
    ASSERT_EQ(Call("FileRequest", {"Many", "", 1}), 0);
    ASSERT_EQ(Type(1), VM_TTABLE);
    EXPECT_EQ(StringAt(1, 0), "/m/a.png");
    EXPECT_EQ(StringAt(1, 1), "/m/b.png");
    EXPECT_EQ(StringAt(1, 2), "");
    // A cancelled multiple choice is a table holding only the empty string.
    ASSERT_EQ(Call("FileRequest", {"Many", "", 1}), 0);
    ASSERT_EQ(Type(1), VM_TTABLE);
    EXPECT_EQ(StringAt(1, 0), "");
    EXPECT_EQ(TypeAt(1, 1), VM_TNIL);
    // A code from the requester is handed on unchanged.
    EXPECT_EQ(Call("FileRequest", {"Pick"}), 1234);
    ExpectMarkedAndReset(6);

    const auto log = scripted.Log();
    EXPECT_EQ(log[0].at("pattern"), "png|jpg");
    EXPECT_EQ(log[0].at("folder"), "/start");
    EXPECT_EQ(log[0].at("file"), "x.png");
    // The remembered path /data/pics/first.png is split after its last slash into folder and file.
    EXPECT_EQ(log[1].at("folder"), "/data/pics/");
    EXPECT_EQ(log[1].at("file"), "first.png");
    // The bit 0x10000 is taken off before the requester sees the mode, so 2 + 0x10000 arrives as
    // 2.
    EXPECT_EQ(log[2].at("mode"), "2");
    EXPECT_EQ(log[3].at("mode"), "1");
    // The last requester starts in the folder of the multiple choice, so the cancelled one between
    // them did not wipe out what was remembered.
    EXPECT_EQ(log[5].at("folder"), "/m/");
}

TEST_F(RequesterCommandsTest, PathRequestRemembersTheLastPath)
{
    scripted.Answer({"path /music/rock", "cancel", "cancel"});
    // The third argument is the folder to start in; the path chosen from there is what the command
    // remembers.
    ASSERT_EQ(Call("PathRequest", {"Folder", 2, "/home"}), 0);
    EXPECT_EQ(String(1), "/music/rock");
    ASSERT_EQ(Call("PathRequest", {"Folder"}), 0);
    EXPECT_EQ(String(1), "");
    // A folder given in the call goes before the remembered one.
    ASSERT_EQ(Call("PathRequest", {"Folder", 0, "/given"}), 0);
    const auto log = scripted.Log();
    EXPECT_EQ(log[0].at("folder"), "/home");
    EXPECT_EQ(log[1].at("folder"), "/music/rock");
    EXPECT_EQ(log[2].at("folder"), "/given");
}

TEST_F(RequesterCommandsTest, StringRequestDefaultsAndResults)
{
    // The last member is the default text as the requester should receive it, after checking and
    // cutting.
    struct Case {
        const char *name;
        std::vector<Arg> args;
        const char *defaultSent;
    };
    // After title and body come the default, the kind of input, the longest length and the
    // password flag. A length of 0 sets no limit, so "secret" stays whole. The last row has four
    // characters of two bytes each; three of them remain, which is six bytes and not three.
    const std::vector<Case> cases = {
        {"cut to max", {"t", "b", "abcde", 0, 3}, "abc"},
        {"numerical", {"t", "b", "-12.5", 3}, "-12.5"},
        {"password", {"t", "b", "secret", 0, 0, 1}, "secret"},
        {"no default", {"t", "b"}, ""},
        // Cut on a character boundary: three characters, never half of one.
        {"utf-8 cut", {"t", "b", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 0, 3}, "\xC3\xA4\xC3\xB6\xC3\xBC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Answering anew for each row restarts the log, so entry 0 belongs to the current row.
        scripted.Answer({"text typed"});
        ASSERT_EQ(Call("StringRequest", c.args), 0);
        // The second result tells an accepted text, 1, from a cancelled requester, 0; the text
        // alone could be empty in both cases.
        ASSERT_EQ(Top(), 2);
        EXPECT_EQ(String(1), "typed");
        EXPECT_EQ(Number(2), 1);
        ASSERT_EQ(scripted.Log().size(), 1u);
        EXPECT_EQ(scripted.Log()[0].at("default"), c.defaultSent);
    }
    // The log is still that of the last row, the one with the UTF-8 text.
    EXPECT_EQ(scripted.Log()[0].at("max"), "3");
    scripted.Answer({"cancel"});
    ASSERT_EQ(Call("StringRequest", {"t", "b", "x", 0, 0, 1}), 0);
    EXPECT_EQ(String(1), "");
    EXPECT_EQ(Number(2), 0);
    EXPECT_EQ(scripted.Log()[0].at("password"), "1");
    ExpectMarkedAndReset(1);
}

// Entries are counted texts: a zero byte at the start of one or inside it neither ends the
// list nor cuts the entry, and the chosen index counts every entry.
TEST_F(RequesterCommandsTest, ListRequestEntriesWithZeroBytesAreKeptWhole)
{
    scripted.Answer({"index 2"});
    // The lengths are given because a string made from a plain literal would end at its first zero
    // byte.
    ASSERT_EQ(Call("ListRequest", {"t", "b", List({"a", std::string("\0", 1), std::string("c\0d", 3)})}), 0);
    EXPECT_EQ(Number(1), 2);
    // The log joins the entries with a bar and shows each zero byte as a space, so the second
    // entry appears as a single space.
    EXPECT_EQ(scripted.Log()[0].at("entries"), "a| |c d");
    ExpectMarkedAndReset(1);
}

TEST_F(RequesterCommandsTest, ListRequestEntriesAndPreselection)
{
    scripted.Answer({"index 2", "cancel", "index 0"});
    ASSERT_EQ(Call("ListRequest", {"t", "b", List({"one", "", 3}), 1}), 0);
    EXPECT_EQ(Number(1), 2);
    // Index 7 lies beyond the three entries. It is no error: the requester is told -1, the same as
    // when no preselection is given. Cancelling also returns -1, so it differs from choosing entry
    // 0.
    ASSERT_EQ(Call("ListRequest", {"t", "b", List({"a", "b", "c"}), 7}), 0);
    EXPECT_EQ(Number(1), -1);
    ASSERT_EQ(Call("ListRequest", {"t", "b", List({"a"})}), 0);
    EXPECT_EQ(Number(1), 0);
    const auto log = scripted.Log();
    // The empty entry shows up as one space, and the number 3 is passed as text.
    EXPECT_EQ(log[0].at("entries"), "one| |3");
    EXPECT_EQ(log[0].at("preselected"), "1");
    EXPECT_EQ(log[1].at("preselected"), "-1");
    EXPECT_EQ(log[2].at("preselected"), "-1");
    ExpectMarkedAndReset(3);
}

TEST_F(RequesterCommandsTest, FontRequestNamesTheFontWithItsStyle)
{
    // An answer holds family, size and, if there is one, the style, separated by bars.
    scripted.Answer({"font Vera Sans|14|bold italic", "font Mono|9", "cancel"});
    ASSERT_EQ(Call("FontRequest", {"Font", "Vera", 12}), 0);
    // The name is the family with the style words added in capitals; the family field stays
    // without them.
    EXPECT_EQ(StringField(1, "name"), "Vera Sans Bold Italic");
    EXPECT_EQ(StringField(1, "family"), "Vera Sans");
    EXPECT_EQ(FieldNumber(1, "size"), 14);
    // Bold gives weight 200, and the font without a style further down gives 80.
    EXPECT_EQ(FieldNumber(1, "weight"), 200);
    EXPECT_EQ(FieldNumber(1, "slant"), 100);
    EXPECT_EQ(FieldNumber(1, "bold"), 1);
    EXPECT_EQ(FieldNumber(1, "italic"), 1);
    EXPECT_EQ(FieldNumber(1, "underline"), 0);
    EXPECT_EQ(FieldNumber(1, "strikeout"), 0);
    // The answer says nothing about a colour, so only the type of the field is checked.
    EXPECT_EQ(FieldType(1, "color"), VM_TNUMBER);
    ASSERT_EQ(Call("FontRequest", {"Font"}), 0);
    EXPECT_EQ(StringField(1, "name"), "Mono");
    EXPECT_EQ(FieldNumber(1, "weight"), 80);
    // Cancelling is not an error: the command still returns a table, with an empty name and
    // family.
    ASSERT_EQ(Call("FontRequest", {"Font"}), 0);
    EXPECT_EQ(StringField(1, "name"), "");
    EXPECT_EQ(StringField(1, "family"), "");
    const auto log = scripted.Log();
    EXPECT_EQ(log[0].at("family"), "Vera");
    EXPECT_EQ(log[0].at("size"), "12");
    ExpectMarkedAndReset(3);
}

TEST_F(RequesterCommandsTest, ColorRequestPassesTheDefaultAndReturnsTheColour)
{
    scripted.Answer({"colour 0xFF8000", "cancel", "error 1000"});
    ASSERT_EQ(Call("ColorRequest", {"Colour", 0x123456}), 0);
    EXPECT_EQ(Number(1), 0xFF8000);
    ASSERT_EQ(Call("ColorRequest", {"Colour"}), 0);
    // A cancelled choice gives -1, which no colour value can be.
    EXPECT_EQ(Number(1), -1);
    // A router error comes back after the mark was cleared.
    EXPECT_EQ(Call("ColorRequest", {"Colour"}), ERR_MEM);
    const auto log = scripted.Log();
    // The log holds numbers as decimal text, so 0x123456 is looked for as 1193046. A default left
    // out is sent as -1.
    EXPECT_EQ(log[0].at("initial"), std::to_string(0x123456));
    EXPECT_EQ(log[1].at("initial"), "-1");
    // The failed request is one of the three, so the mark and the input state are cleared on
    // errors too.
    ExpectMarkedAndReset(3);
}

} // namespace
