// The clipboard commands from assembled scripts: text under SDL's dummy driver, which keeps a
// clipboard of its own, and images as brushes against xclip under Xvfb.
#include "libs/system/system_fixture.h"

#include "support/xvfb_children.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/args/args.h"
#include "objects/brush/brush.h"
#include "platform/clipboard.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace
{

using libtest::nil;

class ClipboardCommands : public systemtest::SystemTest
{
  protected:
    // SDL reads the driver name from the environment when its video part starts, so the variable
    // is set before the base class's SetUp. ClearClipboard needs the command state and therefore
    // comes last; it gives the test an empty clipboard to start from.
    void SetUp() override
    {
        // Never the desktop's clipboard outside the Xvfb children.
        if (!vxtest::InXvfbChild()) setenv("SDL_VIDEODRIVER", "dummy", 1);
        SystemTest::SetUp();
        ASSERT_EQ(Call("ClearClipboard"), 0);
    }
    void TearDown() override
    {
        OsClearClipboard();
        SystemTest::TearDown();
    }
};

TEST_F(ClipboardCommands, TextGoesOnAndComesBack)
{
    // The two numbers after a register in a call are one more than its arguments and its results:
    // "call r1 3 1" passes two arguments and keeps nothing. A 0 keeps as many results as come
    // back, and "return r0 0" hands over everything from r0 up. That leaves the first peek in r0,
    // the second in r1, kind and text in r2 and r3, and the lone kind after clearing in r4: five
    // values.
    ASSERT_EQ(RunAsm(R"asm(
    getglobal r0 "peekclipboard"
    call r0 1 2
    getglobal r1 "setclipboard"
    loadconst r2 1
    loadconst r3 "first\r\nsecond\rthird"
    call r1 3 1
    getglobal r1 "peekclipboard"
    call r1 1 2
    getglobal r2 "getclipboard"
    call r2 1 3
    getglobal r4 "clearclipboard"
    call r4 1 1
    getglobal r4 "getclipboard"
    call r4 1 0
    return r0 0
)asm"),
              0);
    // Empty at first, then text; a cleared clipboard gives the kind alone.
    ASSERT_EQ(Top(), 5);
    EXPECT_EQ(Number(1), 0);
    EXPECT_EQ(Number(2), 1);
    EXPECT_EQ(Number(3), 1);
    // Both "\r\n" and a lone "\r" come back as one "\n".
    EXPECT_EQ(String(4), "first\nsecond\nthird");
    EXPECT_EQ(Number(5), 0);
    // SDL hands out a copy that the caller must release with SDL_free. After the clearing it is an
    // empty string, not a null pointer.
    char *stored = SDL_GetClipboardText();
    EXPECT_STREQ(stored, "");
    SDL_free(stored);
}

TEST_F(ClipboardCommands, IsoModeTextIsStoredAsUtf8)
{
    // Utf8Mode is a global that outlives the test, so its old value is kept to be put back after
    // the script.
    int old = Utf8Mode;
    Utf8Mode = 0;
    ASSERT_EQ(RunAsm(R"asm(
    getglobal r0 "setclipboard"
    loadconst r1 1
    loadconst r2 "K\xE4se"
    call r0 3 1
    getglobal r0 "getclipboard"
    call r0 1 0
    return r0 0
)asm"),
              0);
    Utf8Mode = old;
    ASSERT_EQ(Top(), 2);
    // The byte E4 is the ISO 8859-1 code of the letter, and its UTF-8 form is C3 A4. The script
    // must get its single byte back while SDL holds the two bytes, so the text is converted in
    // both directions.
    EXPECT_EQ(String(2), "K\xE4se");
    char *stored = SDL_GetClipboardText();
    EXPECT_STREQ(stored, "K\xC3\xA4se");
    SDL_free(stored);
}

TEST_F(ClipboardCommands, BadCallsGiveTheirCodes)
{
    struct Case {
        const char *name;
        std::vector<libtest::Arg> args;
        int code;
    };
    // The kinds 0 and 3 are refused as wrong usage, and kind 2 with an id that no brush has gives
    // ERR_FINDBRUSH. An explicit nil counts as an argument, so PeekClipboard rejects it too.
    const Case cases[] = {
        {"SetClipboard", {3, "x"}, ERR_WRONGUSAGE}, {"SetClipboard", {0, "x"}, ERR_WRONGUSAGE},
        {"SetClipboard", {1}, ERR_MISSINGPARAMTR},  {"SetClipboard", {1, "x", 2}, ERR_TOOMANYARGS},
        {"SetClipboard", {2, 4711}, ERR_FINDBRUSH}, {"GetClipboard", {1}, ERR_TOOMANYARGS},
        {"PeekClipboard", {nil}, ERR_TOOMANYARGS},  {"ClearClipboard", {"x"}, ERR_TOOMANYARGS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + std::to_string(c.args.size()));
        EXPECT_EQ(Call(c.name, c.args), c.code);
    }
}

TEST_F(ClipboardCommands, ABrushCannotBePutWithoutADesktopTool)
{
    BitMap *bitmap = NewBitMap(3, 3, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    // The brush is known by the number 31, with no pointer in its id, so the command below can
    // name it with a plain number.
    ObjectId id{31, nullptr};
    ASSERT_EQ(NewBrushRecord(&id, 0, 3, 3, 3, 0, nullptr, bitmap, -1, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Call("SetClipboard", {2, 31}), ERR_CLIPWRITE);
    // The failed write must leave the clipboard empty, so the kind is still 0.
    EXPECT_EQ(Call("PeekClipboard"), 0);
    EXPECT_EQ(Number(1), 0);
    // The record was made directly by the test and not by a command, so the test frees it while
    // the state still exists.
    EXPECT_EQ(FreeBrushIfUnused(state, id, 1), 0);
}

// ---- Under Xvfb ---------------------------------------------------------------------------

TEST(ClipboardCommandsXvfb, BrushesThroughXclip)
{
    vxtest::RunXvfbChildren("ClipboardCommandsXvfbChild.*", 24, {"xclip", "identify", "convert-im6.q16"});
}

class ClipboardCommandsXvfbChild : public ClipboardCommands
{
  protected:
    void SetUp() override
    {
        // The skip leaves SetUp before the base class runs or a folder is made. GoogleTest still
        // calls TearDown after a skip.
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by ClipboardCommandsXvfb";
        ClipboardCommands::SetUp();
        // The template has to be a writable array, because mkdtemp replaces the X characters in
        // place.
        char pattern[] = "/tmp/vx_clip_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        // The name is empty when SetUp left before making the folder, and then there is nothing to
        // remove.
        if (!folder.empty()) std::filesystem::remove_all(folder);
        ClipboardCommands::TearDown();
    }
    std::string folder;
};

TEST_F(ClipboardCommandsXvfbChild, AnImageBecomesABrushAndGoesBackAsAPng)
{
    // Unequal sides, 7 by 5, would show swapped dimensions, and the gradient runs from opaque
    // green to partly transparent red, so lost alpha would show as well. The PNG32 prefix makes
    // the file carry an alpha channel.
    std::string in = folder + "/in.png", out = folder + "/out.png";
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 -size 7x5 gradient:'rgba(0,255,0,1)-rgba(255,0,0,0.3)' PNG32:'" +
                            in + "'"),
              0);
    // xclip stays in the background to serve the selection. With its streams redirected it does
    // not hold on to those of the shell that started it.
    ASSERT_EQ(
        vxtest::Shell("xclip -selection clipboard -t image/png -i '" + in + "' </dev/null >/dev/null 2>&1"),
        0);
    int kind = 0;
    // The selection belongs to another process and may take a moment to appear, so the kind is
    // polled up to 200 times, 10 ms apart.
    for (int i = 0; i < 200 && kind != 2; i++) {
        ASSERT_EQ(Call("PeekClipboard"), 0);
        kind = static_cast<int>(Number(1));
        usleep(10000);
    }
    ASSERT_EQ(kind, 2);
    // The brush made from it is put back; xclip reads a PNG with alpha of the same size.
    ASSERT_EQ(RunAsm(R"asm(
    getglobal r0 "getclipboard"
    call r0 1 3
    getglobal r2 "setclipboard"
    loadconst r3 2
    move r4 r1
    call r2 3 1
    return r0 3
)asm"),
              0);
    // "return r0 3" hands back two values: the kind from r0 and the brush from r1, which was
    // copied to r4 for SetClipboard and so is still there.
    ASSERT_EQ(Top(), 2);
    EXPECT_EQ(Number(1), 2);
    // GetClipboard gives the new brush an id that is light userdata and not a number, so
    // GetObjectIdArg is used to turn it into an ObjectId.
    ASSERT_EQ(lua_type(state, 2), VM_TLIGHTUSERDATA);
    BrushRecord *brush = nullptr;
    ASSERT_EQ(GetBrush(state, GetObjectIdArg(state, 2), &brush, 0), 0);
    BitMap *mask = nullptr, *alpha = nullptr;
    int width = 0, height = 0;
    GetBrushPlanes(brush, &mask, &alpha, &width, &height);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);
    EXPECT_NE(alpha, nullptr);

    std::string info;
    // Both commands have to succeed in the same round: xclip must deliver the data and identify
    // must be able to read it. If the rounds run out, the comparison of info reports it.
    for (int i = 0; i < 100; i++) {
        if (vxtest::Shell("xclip -selection clipboard -t image/png -o > '" + out + "'") == 0 &&
            vxtest::Shell("identify -format '%m %wx%h %[channels]' '" + out + "'", &info) == 0)
            break;
        usleep(10000);
    }
    EXPECT_EQ(info, "PNG 7x5 srgba");
    std::string same;
    // The AE metric counts differing pixels, and the exit status is 0 when the images match.
    // ImageMagick prints the count on stderr, so it is redirected into the text shown on failure;
    // "null:" throws the difference image away.
    EXPECT_EQ(vxtest::Shell("compare-im6.q16 -metric AE '" + in + "' '" + out + "' null: 2>&1", &same), 0)
        << same;
    EXPECT_EQ(FreeBrushIfUnused(state, GetObjectIdArg(state, 2), 1), 0);
}

} // namespace
