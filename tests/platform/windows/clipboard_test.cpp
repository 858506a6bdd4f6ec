// The clipboard: text through SDL under the dummy driver (SDL keeps a clipboard of its own
// there), and text and images against xclip on a real X server under Xvfb.
#include "platform/test_util.h"
#include "window_support.h"

#include "support/xvfb_children.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "platform/clipboard.h"
#include "platform/linux/windows/window_shell.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using vxtest::Posted;

// Reads unformatted bytes, so white space and zero bytes survive. A file that cannot be opened
// gives an empty string, which ChildrenNamed relies on when a process vanishes between the listing
// and the read.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The processes this one started, ended or not, whose command is named so.
std::vector<pid_t> ChildrenNamed(const std::string &name)
{
    std::vector<pid_t> found;
    DIR *all = opendir("/proc");
    if (!all) return found;
    while (dirent *entry = readdir(all)) {
        // Names such as "self" or "meminfo" turn into 0 here and are skipped.
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        // pid (command) state parent ...: the command may hold spaces and brackets.
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        // Takes the first opening and the last closing bracket: "12 (a) b) S 1" gives the command
        // "a) b", and the state and parent are then read from " S 1".
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        // The kernel keeps at most 15 characters of a command name, so a longer name would never
        // match. An ended child is still found until it has been waited for.
        if (parent == getpid() && stat.substr(open + 1, close - open - 1) == name) found.push_back(pid);
    }
    closedir(all);
    return found;
}

// Base of the clipboard tests, with and without a real server. The tests write through Put or
// OsSetClipboard and read through Get, which leaves its result in the one shared record; that
// record belongs to the fixture.
class Clipboard : public vxtest::WindowFixture
{
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_EQ(InitDisplayList(), 0);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the displays leave the list and the record is freed before the
        // base fixture is torn down.
        for (DisplayObject *display : displays_)
            UnlinkDisplay(display);
        FreeRecord();
        WindowFixture::TearDown();
    }

    // A display in the display list, handling ClipboardChange or not.
    DisplayObject *ListedDisplay(bool handles)
    {
        DisplayObject *display = NewDisplay(64, 48);
        // This entry is the only difference between a display that is told of clipboard changes
        // and one that is not.
        if (handles) display->handlers[DISPHANDLER_CLIPBOARDCHANGE] = {7, -1};
        LinkDisplay(display);
        return display;
    }

    // The cast only satisfies the record's field type. The text stays the caller's: this local
    // record never goes through FreeRecord.
    int Put(const char *text)
    {
        OsClipboardRecord put{};
        put.text = const_cast<char *>(text);
        return OsSetClipboard(CLIPBOARD_TEXT, &put);
    }

    // The kind, with the record filled.
    int Get(int *type)
    {
        // Frees the previous result first, so pointers taken from the record do not survive the
        // next Get.
        FreeRecord();
        return OsGetClipboard(nullptr, &record, type);
    }

    int Peek()
    {
        int type = -1;
        EXPECT_EQ(OsPeekClipboard(&type), 0);
        return type;
    }

    // Also runs on records that hold only text or nothing, with the other members null. Resetting
    // the record afterwards keeps a Get followed by TearDown from freeing the same pointers twice.
    void FreeRecord()
    {
        MemFree(record.text);
        DisposeBitMap(record.bitmap);
        DisposeMask(record.mask);
        DisposeAlphaChannel(record.alpha);
        record = OsClipboardRecord{};
    }

    // The record's image as ARGB words, the alpha channel in the top byte (255 without one).
    std::vector<uint32_t> RecordPixels()
    {
        // Needs a record that holds an image. The words are packed row by row without padding, so
        // pixel (x, y) is at y * width + x; the buffer is copied into a vector so that it can be
        // freed here.
        uint32_t *argb = BitMapToARGB(record.bitmap, 0, 0, record.width, record.height, record.mask,
                                      record.alpha, -1, 1, 0);
        std::vector<uint32_t> out(argb, argb + size_t(record.width) * size_t(record.height));
        MemFree(argb);
        return out;
    }

    // The result of the last Get, owned by the fixture until the next Get or TearDown.
    OsClipboardRecord record{};
};

// Pairs of the text put and the text expected back, shared by the SDL and the xclip tests. In the
// last pair "\r\n" is one line end and each "\r" after it another, which gives three line feeds;
// "\n\r" is no pair and counts as two.
const char *const LineEndCases[][2] = {
    {"one\r\ntwo\r\n", "one\ntwo\n"},
    {"old\rmac\r", "old\nmac\n"},
    {"unix\nstays\n\n", "unix\nstays\n\n"},
    {"mixed\r\n\r\rend\n\r", "mixed\n\n\nend\n\n"},
};

TEST_F(Clipboard, TextRoundTripsThroughSdl)
{
    // Makes sure the test works on SDL's private clipboard and not on that of a running desktop.
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "dummy");
    ASSERT_EQ(Put("hello, clipboard"), 0);
    EXPECT_EQ(Peek(), CLIPBOARD_TEXT);
    int type = -1;
    ASSERT_EQ(Get(&type), 0);
    EXPECT_EQ(type, CLIPBOARD_TEXT);
    EXPECT_STREQ(record.text, "hello, clipboard");

    ASSERT_EQ(OsClearClipboard(), 0);
    EXPECT_EQ(Peek(), CLIPBOARD_EMPTY);
    ASSERT_EQ(Get(&type), 0);
    EXPECT_EQ(type, CLIPBOARD_EMPTY);
    // An empty clipboard leaves the text null rather than giving an empty string.
    EXPECT_EQ(record.text, nullptr);
}

TEST_F(Clipboard, LineEndsOfOtherSystemsReadAsOneLineFeedEach)
{
    for (const auto &c : LineEndCases) {
        SCOPED_TRACE(c[0]);
        // Goes to SDL directly, so the line ends reach the reading side without passing through
        // OsSetClipboard.
        ASSERT_EQ(SDL_SetClipboardText(c[0]), 0);
        int type = -1;
        ASSERT_EQ(Get(&type), 0);
        ASSERT_EQ(type, CLIPBOARD_TEXT);
        EXPECT_STREQ(record.text, c[1]);
    }
}

TEST_F(Clipboard, TextCrossesInUtf8WhateverTheRuntimeEncoding)
{
    {
        vxtest::ScopedLatin1 latin1;
        // The single byte E4 is U+00E4, whose UTF-8 form is the two bytes C3 A4. Reading SDL's
        // copy directly shows the conversion on the way in; the Get below shows the one on the way
        // out.
        ASSERT_EQ(Put("gr\xE4n"), 0);
        char *stored = SDL_GetClipboardText();
        EXPECT_STREQ(stored, "gr\xC3\xA4n");
        // SDL allocated this string, so SDL has to free it.
        SDL_free(stored);
        int type = -1;
        ASSERT_EQ(Get(&type), 0);
        EXPECT_STREQ(record.text, "gr\xE4n");
        // Beyond ISO-8859-1 there is no byte for it.
        ASSERT_EQ(SDL_SetClipboardText("\xE2\x82\xAC 5"), 0);
        ASSERT_EQ(Get(&type), 0);
        // The three bytes of the euro sign become one question mark, not one for each byte.
        EXPECT_STREQ(record.text, "? 5");
    }
    // The Latin-1 guard has ended, so the same character now makes the round trip unchanged.
    ASSERT_EQ(Put("\xE2\x82\xAC 5"), 0);
    int type = -1;
    ASSERT_EQ(Get(&type), 0);
    EXPECT_STREQ(record.text, "\xE2\x82\xAC 5");
}

TEST_F(Clipboard, WithoutADesktopToolImagesCannotBePut)
{
    // Starts from a known empty clipboard, so that the last check can show that none of the
    // refused puts left anything behind.
    ASSERT_EQ(OsClearClipboard(), 0);
    BitMap *bitmap = NewBitMap(4, 4, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    OsClipboardRecord put{nullptr, 4, 4, bitmap, nullptr, nullptr};
    EXPECT_EQ(OsSetClipboard(CLIPBOARD_IMAGE, &put), ERR_CLIPWRITE);
    DisposeBitMap(bitmap);
    EXPECT_EQ(OsSetClipboard(3, &put), ERR_CLIPWRITE);
    EXPECT_EQ(OsSetClipboard(CLIPBOARD_TEXT, nullptr), ERR_CLIPWRITE);
    EXPECT_EQ(Peek(), CLIPBOARD_EMPTY);
}

TEST_F(Clipboard, ChangesArePostedToTheDisplaysThatHandleThem)
{
    // Two displays are listed but only the first has a handler, so a single event from Take()
    // shows that the other was passed over.
    DisplayObject *watching = ListedDisplay(true);
    ListedDisplay(false);
    Settle();
    // Only the display that handles it gets one.
    ASSERT_EQ(Put("x"), 0);
    std::vector<Posted> posted = Take();
    EXPECT_EQ(posted, (std::vector<Posted>{{15, 0, 0, 0}}));
    // A change the desktop reports through SDL.
    SDL_Event event{};
    event.type = SDL_CLIPBOARDUPDATE;
    OsTranslateEvent(event);
    ASSERT_EQ(OsClipboardChanged(), 1);
    // Two notifications were raised since the last Take, SDL's update event and the direct call,
    // and the display is expected to have one event for each.
    EXPECT_EQ(Take(watching), (std::vector<Posted>{{15, 0, 0, 0}, {15, 0, 0, 0}}));
    // A failed put posts nothing.
    OsClipboardRecord put{};
    // The record is empty, so there is no bitmap to put.
    EXPECT_EQ(OsSetClipboard(CLIPBOARD_IMAGE, &put), ERR_CLIPWRITE);
    EXPECT_TRUE(Take().empty());
}

// ---- Under Xvfb, against xclip -------------------------------------------------------------

TEST(ClipboardXvfb, XclipOnARealServer)
{
    // The ClipboardXvfbChild tests skip themselves in an ordinary run; this test has them run
    // under Xvfb. The list names the tools they call.
    vxtest::RunXvfbChildren("ClipboardXvfbChild.*", 24, {"xclip", "identify", "convert-im6.q16"});
}

// Runs the same helpers against a real X server, where the selection can belong to this process or
// to another program. A selection is served by its owner on request, so whenever SDL may be the
// owner, an outside reader has to go through WhilePumping.
class ClipboardXvfbChild : public Clipboard
{
  protected:
    void SetUp() override
    {
        // The skip returns before the base SetUp, but GoogleTest still calls TearDown, which then
        // finds an empty record.
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by ClipboardXvfb";
        Clipboard::SetUp();
        // With another driver SDL's clipboard would not be the X selection, and xclip could not
        // see it.
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    }

    // Runs a shell command while SDL's events are pumped, so that SDL can answer xclip's
    // request for a selection it owns. The command's status.
    int WhilePumping(const std::string &command, std::string *out = nullptr)
    {
        // Set last by the runner, after status and text, so the loop does not end before both are
        // written.
        std::atomic<bool> done{false};
        int status = -1;
        std::string text;
        // The command blocks its own thread while this one keeps answering X requests. Run on one
        // thread, xclip would wait for our reply while we waited for xclip to end. The timeout
        // bounds the command, and with it the loop below.
        std::thread runner([&] {
            status = vxtest::Shell("timeout 10 " + command, &text);
            done = true;
        });
        while (!done) {
            SDL_PumpEvents();
            SDL_Delay(2);
        }
        // The results are read only after the join, when the runner can no longer touch them.
        runner.join();
        if (out) *out = text;
        return status;
    }

    // xclip takes the clipboard with the file's bytes under the type; the child it leaves
    // serving the selection must not hold our pipe.
    void XclipPut(const std::string &type, const std::string &file)
    {
        ASSERT_EQ(vxtest::Shell("xclip -selection clipboard -t '" + type + "' -i '" + file +
                                "' </dev/null >/dev/null 2>&1"),
                  0);
        // The selection is taken by xclip's child shortly after the parent returns. Until then
        // our window may own it, and xclip asks us for the targets: the events are pumped.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Kept outside the loop so that the failure message can show what was offered last.
        std::string targets;
        while (std::chrono::steady_clock::now() < deadline) {
            // TARGETS asks the owner which types it offers. The put counts as done once the wanted
            // type is among them; a failed query or another owner's list leads to another try.
            if (WhilePumping("xclip -selection clipboard -t TARGETS -o", &targets) == 0 &&
                targets.find(type) != std::string::npos)
                return;
            SDL_Delay(10);
        }
        // FAIL leaves only this helper; the calling test goes on to its own checks.
        FAIL() << "xclip never took the clipboard; the last targets: " << targets;
    }

    // Made anew for each test and removed after TearDown, when the guards local to the test body
    // have already ended.
    vxtest::TempFolder folder;
};

TEST_F(ClipboardXvfbChild, TextSetHereIsReadByXclip)
{
    // The second text ends in a line feed, so an exact comparison also shows that a trailing one
    // is not dropped.
    for (const char *text : {"plain words", "two\nlines\n"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(Put(text), 0);
        std::string got;
        ASSERT_EQ(WhilePumping("xclip -selection clipboard -o", &got), 0);
        EXPECT_EQ(got, text);
    }
    vxtest::ScopedLatin1 latin1;
    // xclip gets UTF-8 even when the runtime text is Latin-1: one byte goes in and two come out.
    ASSERT_EQ(Put("\xE4"), 0);
    std::string got;
    ASSERT_EQ(WhilePumping("xclip -selection clipboard -o", &got), 0);
    EXPECT_EQ(got, "\xC3\xA4");
}

// The server takes a property of at most its longest request (16 MiB on Xvfb): a longer
// text is refused with 1368, and the player goes on; what the clipboard held stays.
TEST_F(ClipboardXvfbChild, ATextBeyondWhatTheServerTakesIsRefused)
{
    // Gives the clipboard a known content, so that the refused put can be shown to leave it alone.
    ASSERT_EQ(Put("kept"), 0);
    // 16 << 20 is 16777216 bytes, which already fills the longest request before its header is
    // counted.
    const std::string huge(size_t{16} << 20, 'x');
    EXPECT_EQ(Put(huge.c_str()), ERR_CLIPWRITE);
    int type = -1;
    ASSERT_EQ(Get(&type), 0);
    ASSERT_EQ(type, CLIPBOARD_TEXT);
    EXPECT_STREQ(record.text, "kept");
    // A large text below the limit goes through whole.
    const std::string large(size_t{2} << 20, 'y');
    ASSERT_EQ(Put(large.c_str()), 0);
    ASSERT_EQ(Get(&type), 0);
    ASSERT_NE(record.text, nullptr);
    // 2 << 20 is 2097152 characters; a text cut short on the way would give a smaller length.
    EXPECT_EQ(std::strlen(record.text), large.size());
}

TEST_F(ClipboardXvfbChild, TextSetByXclipIsReadHere)
{
    for (const auto &c : LineEndCases) {
        SCOPED_TRACE(c[0]);
        std::string file = folder / "text";
        std::ofstream(file, std::ios::binary) << c[0];
        XclipPut("UTF8_STRING", file);
        EXPECT_EQ(Peek(), CLIPBOARD_TEXT);
        int type = -1;
        ASSERT_EQ(Get(&type), 0);
        ASSERT_EQ(type, CLIPBOARD_TEXT);
        EXPECT_STREQ(record.text, c[1]);
    }
    // ISO-8859-1 mode: the two UTF-8 bytes of a-umlaut come back as one byte.
    std::string file = folder / "umlaut";
    std::ofstream(file, std::ios::binary) << "\xC3\xA4";
    XclipPut("UTF8_STRING", file);
    // Set only after the put: the file holds UTF-8 whatever the mode, and only our reading depends
    // on it.
    vxtest::ScopedLatin1 latin1;
    int type = -1;
    ASSERT_EQ(Get(&type), 0);
    EXPECT_STREQ(record.text, "\xE4");
}

TEST_F(ClipboardXvfbChild, AnImageWithAlphaPutHereIsAPngForXclip)
{
    // 6x4: alpha rising along x; a key colour gives the second image a mask.
    std::vector<uint32_t> argb(24);
    // Red and green differ for every pixel and alpha for every column, so swapped channels or
    // shifted pixels show up. Pixel 7 has alpha 51, red 70, green 193 and blue 51, which makes
    // 0x3346C133.
    for (int i = 0; i < 24; i++)
        argb[i] = uint32_t((i % 6) * 51) << 24 | uint32_t(i * 10) << 16 | uint32_t(200 - i) << 8 | 0x33;
    BitMap *bitmap = nullptr, *alpha = nullptr;
    ASSERT_EQ(NewBitMapFromARGB(argb.data(), -1, 6, 4, 6, nullptr, 8, nullptr, &bitmap, nullptr, &alpha), 0);
    OsClipboardRecord put{nullptr, 6, 4, bitmap, nullptr, alpha};
    DisplayObject *watching = ListedDisplay(true);
    Settle();
    ASSERT_EQ(OsSetClipboard(CLIPBOARD_IMAGE, &put), 0);
    std::vector<Posted> posted = Take(watching);
    ASSERT_FALSE(posted.empty());
    // Only the first event is compared, so further ones do not fail the test.
    EXPECT_EQ(posted[0], (Posted{15, 0, 0, 0}));
    // The sources are disposed of before anyone reads the clipboard, so what is served must not
    // depend on them.
    DisposeBitMap(bitmap);
    DisposeAlphaChannel(alpha);

    std::string png = folder / "out.png";
    ASSERT_EQ(WhilePumping("xclip -selection clipboard -t image/png -o > '" + png + "'"), 0);
    std::string info;
    ASSERT_EQ(vxtest::Shell("identify -format '%m %wx%h %[channels]' '" + png + "'", &info), 0);
    // The "a" in "srgba" shows that the file really carries an alpha channel.
    EXPECT_EQ(info, "PNG 6x4 srgba");
    std::string raw = folder / "out.rgba";
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 '" + png + "' -depth 8 rgba:'" + raw + "'"), 0);
    std::string bytes = ReadFile(raw);
    // 6 x 4 pixels of four bytes each.
    ASSERT_EQ(bytes.size(), 96u);
    for (int i = 0; i < 24; i++) {
        // The cast through uint8_t matters where char is signed: a byte of FF would otherwise
        // widen to FFFFFFFF and spill into the other channels. The file holds red, green, blue and
        // alpha in that order, and the next line reorders them to ARGB.
        auto at = [&](int k) { return uint32_t(static_cast<uint8_t>(bytes[size_t(4 * i + k)])); };
        // Pixels with alpha 0 are compared in full as well, so their colours must survive too.
        EXPECT_EQ(at(3) << 24 | at(0) << 16 | at(1) << 8 | at(2), argb[size_t(i)]) << i;
    }
    // We read our own put back as an image.
    EXPECT_EQ(Peek(), CLIPBOARD_IMAGE);

    // A mask becomes alpha 0 and 255.
    std::vector<uint32_t> keyed(24, 0x00112233);
    // Columns 1 and 2 of the second row (7 = 1 * 6 + 1) get the key colour, the only pixels the
    // mask should hide.
    keyed[7] = keyed[8] = 0x00FF00FF;
    BitMap *mask = nullptr;
    ASSERT_EQ(
        NewBitMapFromARGB(keyed.data(), 0xFF00FF, 6, 4, 6, nullptr, 0, nullptr, &bitmap, &mask, nullptr), 0);
    ASSERT_NE(mask, nullptr);
    // Only a mask is passed here, with no alpha channel.
    put = OsClipboardRecord{nullptr, 6, 4, bitmap, mask, nullptr};
    ASSERT_EQ(OsSetClipboard(CLIPBOARD_IMAGE, &put), 0);
    DisposeBitMap(bitmap);
    DisposeMask(mask);
    int type = -1;
    ASSERT_EQ(Get(&type), 0);
    ASSERT_EQ(type, CLIPBOARD_IMAGE);
    // The image comes back with an alpha channel even though a mask was put.
    ASSERT_NE(record.alpha, nullptr);
    std::vector<uint32_t> got = RecordPixels();
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(got[size_t(i)] >> 24, (i == 7 || i == 8) ? 0u : 255u) << i;
}

TEST_F(ClipboardXvfbChild, APngPutByXclipIsReadAsPixels)
{
    std::string png = folder / "in.png";
    ASSERT_EQ(
        vxtest::Shell("convert-im6.q16 -size 5x3 gradient:'rgba(255,0,0,1)-rgba(0,0,255,0.25)' PNG32:'" +
                      png + "'"),
        0);
    // The expected pixels come from the converter's own reading of the file, so the rounding of
    // the gradient need not be worked out here.
    std::string raw = folder / "in.rgba";
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 '" + png + "' -depth 8 rgba:'" + raw + "'"), 0);
    std::string bytes = ReadFile(raw);
    // 5 x 3 pixels of four bytes each.
    ASSERT_EQ(bytes.size(), 60u);
    // Our claim on the selection reaches the server at once; a late one would undo xclip's.
    ASSERT_EQ(OsClearClipboard(), 0);
    XclipPut("image/png", png);
    EXPECT_EQ(Peek(), CLIPBOARD_IMAGE);
    int type = -1;
    ASSERT_EQ(Get(&type), 0);
    ASSERT_EQ(type, CLIPBOARD_IMAGE);
    EXPECT_EQ(record.width, 5);
    EXPECT_EQ(record.height, 3);
    ASSERT_NE(record.alpha, nullptr);
    std::vector<uint32_t> got = RecordPixels();
    for (int i = 0; i < 15; i++) {
        auto at = [&](int k) { return uint32_t(static_cast<uint8_t>(bytes[size_t(4 * i + k)])); };
        EXPECT_EQ(got[size_t(i)], at(3) << 24 | at(0) << 16 | at(1) << 8 | at(2)) << i;
    }
    // An RGB picture has no alpha channel.
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 -size 5x3 xc:orange PNG24:'" + png + "'"), 0);
    // The same size without alpha: a null channel has to be told apart from one that is 255
    // everywhere.
    XclipPut("image/png", png);
    ASSERT_EQ(Get(&type), 0);
    ASSERT_EQ(type, CLIPBOARD_IMAGE);
    EXPECT_EQ(record.alpha, nullptr);
}

TEST_F(ClipboardXvfbChild, OtherContentIsUnknownAndAClearedClipboardEmpty)
{
    std::string file = folder / "uri";
    std::ofstream(file, std::ios::binary) << "file:///tmp/x\r\n";
    // A list of addresses is neither plain text nor an image, so the clipboard counts as unknown
    // rather than empty.
    XclipPut("text/uri-list", file);
    EXPECT_EQ(Peek(), CLIPBOARD_UNKNOWN);
    int type = -1;
    ASSERT_EQ(Get(&type), 0);
    EXPECT_EQ(type, CLIPBOARD_UNKNOWN);
    // Content of an unknown kind leaves the record without text or bitmap.
    EXPECT_EQ(record.text, nullptr);
    EXPECT_EQ(record.bitmap, nullptr);

    // The clear has to take the selection away from the xclip that is still serving it.
    ASSERT_EQ(OsClearClipboard(), 0);
    EXPECT_EQ(Peek(), CLIPBOARD_EMPTY);
}

TEST_F(ClipboardXvfbChild, WithoutXclipImagesAreNotPutAndOtherContentIsEmpty)
{
    std::string file = folder / "uri";
    std::ofstream(file, std::ios::binary) << "file:///tmp/x\n";
    // Has to happen while PATH still leads to xclip.
    XclipPut("text/uri-list", file);
    // The folder holds only the file above, so no clipboard tool is found there, while the xclip
    // started before goes on serving. The guard ends with the test body, before the fixture
    // removes its folder with a command that needs the usual PATH.
    vxtest::ScopedEnv path("PATH", folder.path().c_str());
    vxtest::ScopedEnv compositor("WAYLAND_DISPLAY", nullptr);
    // The same content reads as unknown in the test above; without a tool to ask, it counts as
    // empty.
    EXPECT_EQ(Peek(), CLIPBOARD_EMPTY);
    BitMap *bitmap = NewBitMap(2, 2, 0, nullptr);
    OsClipboardRecord put{nullptr, 2, 2, bitmap, nullptr, nullptr};
    EXPECT_EQ(OsSetClipboard(CLIPBOARD_IMAGE, &put), ERR_CLIPWRITE);
    DisposeBitMap(bitmap);
}

// Under a Wayland compositor without xclip, wl-copy and wl-paste serve; stand-ins here log
// their argument vectors and serve a file.
TEST_F(ClipboardXvfbChild, UnderWaylandTheWlToolsServe)
{
    std::string png = folder / "served.png", put = folder / "put.png", log = folder / "log";
    // The converter runs before PATH is narrowed, since it is called by its bare name.
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 -size 3x2 xc:'rgba(10,20,30,0.6)' PNG32:'" + png + "'"), 0);
    std::string bin = folder / "bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    auto script = [&](const char *name, const std::string &body) {
        std::string at = bin + "/" + name;
        std::ofstream(at) << "#!/bin/sh\n/usr/bin/printf '%s|' " << name << " \"$@\" >> '" << log
                          << "'\n/usr/bin/printf '\\n' >> '" << log << "'\n"
                          << body;
        chmod(at.c_str(), 0700);
    };
    // The first call lists the types and the second serves the picture; its type is the third
    // argument, after --no-newline and --type. The closing exit 0 is needed because the last test
    // is false in the listing call and would otherwise make the script fail.
    script("wl-paste", "[ \"$1\" = --list-types ] && /usr/bin/printf 'text/html\\nimage/png\\n'\n"
                       "[ \"$3\" = image/png ] && /usr/bin/cat '" +
                           png + "'\nexit 0\n");
    // Stores what it is given on standard input, so that the written PNG can be examined below.
    script("wl-copy", "/usr/bin/cat > '" + put + "'\n");
    ASSERT_EQ(OsClearClipboard(), 0);
    vxtest::ScopedEnv path("PATH", bin.c_str());
    vxtest::ScopedEnv compositor("WAYLAND_DISPLAY", "wayland-test");

    int type = -1;
    ASSERT_EQ(Get(&type), 0);
    ASSERT_EQ(type, CLIPBOARD_IMAGE);
    EXPECT_EQ(record.width, 3);
    ASSERT_NE(record.alpha, nullptr);
    // An alpha of 0.6 * 255 is 153, or 99 in hexadecimal; 10, 20 and 30 are 0A, 14 and 1E.
    EXPECT_EQ(RecordPixels()[0], 0x990A141Eu);

    // Borrows the bitmaps of the record just read. They still belong to the fixture, so they are
    // not disposed of here.
    OsClipboardRecord image{nullptr, record.width, record.height, record.bitmap, nullptr, record.alpha};
    ASSERT_EQ(OsSetClipboard(CLIPBOARD_IMAGE, &image), 0);
    std::string info;
    ASSERT_EQ(vxtest::Shell("/usr/bin/identify -format '%m %wx%h %[channels]' '" + put + "'", &info), 0);
    EXPECT_EQ(info, "PNG 3x2 srgba");
    // The whole log is compared, so an extra call, another order or a changed argument fails the
    // test.
    EXPECT_EQ(ReadFile(log),
              "wl-paste|--list-types|\nwl-paste|--no-newline|--type|image/png|\nwl-copy|--type|image/png|\n");
}

TEST_F(ClipboardXvfbChild, AToolThatNeverAnswersIsStopped)
{
    std::string bin = folder / "bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    std::string tool = bin + "/xclip";
    // exec keeps the process but changes its command name from xclip to sleep, which is why both
    // names are looked for at the end.
    std::ofstream(tool) << "#!/bin/sh\nexec /usr/bin/sleep 60\n";
    chmod(tool.c_str(), 0700);
    ASSERT_EQ(OsClearClipboard(), 0);
    vxtest::ScopedEnv path("PATH", bin.c_str());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Peek(), CLIPBOARD_EMPTY);
    // The tool would run for 60 seconds, so staying under 20 shows that it was not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Our own children only, before or after the tool's exec: other runs on the machine may
    // have such a tool.
    for (const char *name : {"xclip", "sleep"})
        EXPECT_EQ(ChildrenNamed(name), std::vector<pid_t>{}) << "the tool was left behind";
}

TEST_F(ClipboardXvfbChild, AnotherProgramTakingTheClipboardIsPosted)
{
    DisplayObject *watching = ListedDisplay(true);
    // We own the selection first, so xclip taking it is a change of owner that the server reports
    // to us.
    ASSERT_EQ(Put("ours"), 0);
    Settle();
    std::string file = folder / "theirs";
    std::ofstream(file, std::ios::binary) << "theirs";
    XclipPut("UTF8_STRING", file);
    std::vector<Posted> posted;
    // The report arrives at some later time, so the events are pumped until one has been posted,
    // for at most 200 rounds of at least 10 ms each, about two seconds.
    for (int i = 0; i < 200 && posted.empty(); i++) {
        PumpAll();
        posted = Take(watching);
        SDL_Delay(10);
    }
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0], (Posted{15, 0, 0, 0}));
}

} // namespace
