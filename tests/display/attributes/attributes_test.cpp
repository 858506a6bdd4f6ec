// Live display commands: title, minimise and restore, activation, selection, and the
// attribute engine (updates in place, re-creation only when the flags ask for it, scale
// modes, failures that leave the display as it was, and the frame list that video threads
// keep appending to while attributes change).
#include "display/attributes/attributes_fixture.h"
#include "display/double_buffer/double_buffer_support.h"

#include "common/error_codes.h"
#include "display/attributes/display_attributes.h"
#include "display/display_state.h"
#include "display/geometry/display_geometry.h"
#include "platform/display_modes.h"
#include "platform/os_types.h"
#include "platform/threads.h"
#include "platform/window.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <thread>

namespace
{

using dtest::FakeAdapter;
using libtest::Arg;
using libtest::Fields;
using libtest::List;
using libtest::nil;

// Script commands are run through Call against displays from the base fixture, and each test then
// compares three places where the effect must show: the DisplayObject record, the SDL window
// behind its windowHandle, and the call log of FakeAdapter once that is installed. Commands that
// take no display number act on the global CurrentDisplay, while RecordingDisplay makes several of
// them refuse, so tests that set RecordingDisplay put it back to null before going on. Window and
// WindowId reach through the opaque handle, and an id that changes between two reads is the sign
// that a window was re-created rather than updated.
class DisplayAttributesTest : public dtest::DisplayTest
{
  protected:
    static SDL_Window *Window(DisplayObject *display)
    {
        // The handle is cast without a check, so the display must already have its platform part
        // when this is called.
        return static_cast<OsDisplayData *>(display->windowHandle)->window;
    }
    static uint32_t WindowId(DisplayObject *display)
    {
        // A destroyed window's address can be handed out again for the next one, so tests of
        // re-creation compare this id and not only the pointer.
        return static_cast<OsDisplayData *>(display->windowHandle)->windowId;
    }
};

// The same command is followed through four stages: a closed display, where only the record can
// change, then an open window, an installed adapter, and an adapter of a foreign kind.
TEST_F(DisplayAttributesTest, SetTitle)
{
    DisplayObject *display = MakeDisplay(1, 320, 200);
    ASSERT_EQ(Call("SetTitle", {"closed"}), 0);
    EXPECT_STREQ(display->title, "closed");

    std::string longTitle(300, 'x');
    ASSERT_EQ(Call("SetTitle", {longTitle}), 0);
    // 300 bytes go in and 255 stay, which leaves the last byte of a 256-byte field for the
    // terminator.
    EXPECT_EQ(std::strlen(display->title), 255u);
    // 254 bytes, then a two-byte character that would straddle the end: it goes whole.
    ASSERT_EQ(Call("SetTitle", {std::string(254, 'y') + "\xC3\xA9z"}), 0);
    EXPECT_EQ(std::strlen(display->title), 254u);

    // The platform window is opened directly on the display made above, so the test goes on with
    // the same record and can now read the title back from SDL.
    OsOpenWindow(display, 1, nullptr, nullptr);
    ASSERT_EQ(Call("SetTitle", {"open"}), 0);
    EXPECT_STREQ(SDL_GetWindowTitle(Window(display)), "open");

    FakeAdapter::Install();
    ASSERT_EQ(Call("SetTitle", {"adapter"}), 0);
    EXPECT_EQ(FakeAdapter::calls, std::vector<std::string>{"title adapter"});
    // A foreign-kind adapter is never called.
    FakeAdapter::Install(PLUGIN_CALL_FOREIGN);
    ASSERT_EQ(Call("SetTitle", {"foreign"}), 0);
    // The log held "title adapter" a moment ago, so this check also depends on Install starting
    // with an empty log.
    EXPECT_TRUE(FakeAdapter::calls.empty());

    // Three different refusals: a missing title, one argument too many, and a table where text is
    // wanted.
    EXPECT_EQ(Call("SetTitle"), 1014);
    EXPECT_EQ(Call("SetTitle", {"a", "b"}), 1193);
    EXPECT_EQ(Call("SetTitle", {Fields({})}), 1139);
}

TEST_F(DisplayAttributesTest, HideAndShowDisplay)
{
    DisplayObject *display = OpenDisplay(1, 320, 200);
    EXPECT_EQ(Call("ShowDisplay"), ERR_WRONGUSAGE) << "an open display is not minimised";
    ASSERT_EQ(Call("HideDisplay", {"ignored"}), 0);
    EXPECT_EQ(display->state, DISPSTATE_MINIMIZED);
    // The flag follows the minimised state: 0 after hiding, 1 again after restoring.
    EXPECT_EQ(display->activateOnOpen, 0);
    EXPECT_EQ(Call("HideDisplay"), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("ShowDisplay"), 0);
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
    EXPECT_EQ(display->activateOnOpen, 1);

    // The display is open here, so a state check would have answered ERR_WRONGUSAGE; the code 1193
    // shows that arguments are counted first. HideDisplay puts up with one surplus argument, as
    // above, but not with two.
    EXPECT_EQ(Call("ShowDisplay", {1}), 1193);
    EXPECT_EQ(Call("HideDisplay", {1, 2}), 1193);
    // ShowDisplay on an open display normally gives ERR_WRONGUSAGE, so getting the recording error
    // instead shows that the recording check comes before the state check.
    RecordingDisplay = display;
    EXPECT_EQ(Call("HideDisplay"), ERR_WRONGCMDRECVIDEO);
    EXPECT_EQ(Call("ShowDisplay"), ERR_WRONGCMDRECVIDEO);
    RecordingDisplay = nullptr;

    // Through the adapter: show = not hide.
    FakeAdapter::Install();
    ASSERT_EQ(Call("HideDisplay"), 0);
    ASSERT_EQ(Call("ShowDisplay"), 0);
    EXPECT_EQ(FakeAdapter::calls, (std::vector<std::string>{"showhide 0", "showhide 1"}));

    DisplayObject *closed = MakeDisplay(2, 100, 100);
    // Neither command takes a display number, so the closed display has to be made current by
    // hand.
    CurrentDisplay = closed;
    EXPECT_EQ(Call("HideDisplay"), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ShowDisplay"), ERR_WRONGUSAGE);
}

TEST_F(DisplayAttributesTest, ActivateAndSelectDisplay)
{
    DisplayObject *first = OpenDisplay(1, 320, 200);
    DisplayObject *second = MakeDisplay(2, 320, 200);
    // Display 2 exists but has no open window, which is told apart from number 9, which does not
    // exist at all.
    EXPECT_EQ(Call("ActivateDisplay", {2}), ERR_CLOSEDDISPLAY);
    EXPECT_EQ(Call("ActivateDisplay", {9}), ERR_FINDDISPLAY);
    // The address of a record is not a handle: display 1 was made under a number, so looking it up
    // by pointer finds nothing.
    EXPECT_EQ(Call("ActivateDisplay", {Arg::LightArg(first)}), ERR_FINDARRAY);
    EXPECT_EQ(Call("ActivateDisplay"), 1014);
    ASSERT_EQ(Call("ActivateDisplay", {1, 0}), 0);

    FakeAdapter::Install();
    ASSERT_EQ(Call("ActivateDisplay", {1}), 0);
    EXPECT_EQ(FakeAdapter::calls, std::vector<std::string>{"activate"});

    // Selecting: an open display is activated unless passive; a closed one only becomes current.
    FakeAdapter::calls.clear();
    ASSERT_EQ(Call("SelectDisplay", {2}), 0);
    EXPECT_EQ(CurrentDisplay, second);
    EXPECT_TRUE(FakeAdapter::calls.empty());
    // The second argument is the passive flag: display 1 becomes current, yet the adapter is not
    // asked to activate it.
    ASSERT_EQ(Call("SelectDisplay", {1, 1}), 0);
    EXPECT_EQ(CurrentDisplay, first);
    EXPECT_TRUE(FakeAdapter::calls.empty());
    // Display 1 is already current after the passive selection, and selecting it again would
    // activate nothing, so another display is put in its place first.
    CurrentDisplay = second;
    ASSERT_EQ(Call("SelectDisplay", {1}), 0);
    EXPECT_EQ(FakeAdapter::calls, std::vector<std::string>{"activate"});
    ASSERT_EQ(Call("SelectDisplay", {1}), 0);
    EXPECT_EQ(FakeAdapter::calls.size(), 1u) << "the current display is not activated again";

    // An output selection of the current display ends when another display is selected.
    first->outputType = OUTPUT_BRUSH;
    // Display 1 is current at this point, which is why it is the one whose brush output ends.
    ASSERT_EQ(Call("SelectDisplay", {2}), 0);
    EXPECT_EQ(first->outputType, OUTPUT_DISPLAY);

    EXPECT_EQ(Call("SelectDisplay", {5}), ERR_FINDDISPLAY);
    EXPECT_EQ(Call("SelectDisplay", {1, 0, 0}), 1193);
    RecordingDisplay = first;
    EXPECT_EQ(Call("SelectDisplay", {1}), ERR_WRONGCMDRECVIDEO);
    RecordingDisplay = nullptr;
    // Checked after the three refusals together: an unknown number, too many arguments and a
    // running recording all leave the selection where it was.
    EXPECT_EQ(CurrentDisplay, second);
}

TEST_F(DisplayAttributesTest, TitleChangeUpdatesTheWindowInPlace)
{
    DisplayObject *display = OpenDisplay(1, 320, 200);
    SDL_Window *window = Window(display);
    uint32_t id = WindowId(display);
    // The table below holds neither position nor size, so the window must not be centred again or
    // moved; these copies would show it.
    int x = display->x, y = display->y;
    ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"title", "Renamed"}})}), 0);
    EXPECT_STREQ(display->title, "Renamed");
    EXPECT_EQ(Window(display), window);
    EXPECT_EQ(WindowId(display), id) << "the window was not re-created";
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Renamed");
    EXPECT_EQ(display->x, x);
    EXPECT_EQ(display->y, y);
    EXPECT_EQ(display->width, 320);
}

TEST_F(DisplayAttributesTest, BorderlessRecreatesTheWindowAtTheSameScreenPlace)
{
    DisplayObject *display = OpenDisplay(1, 320, 200);
    uint32_t id = WindowId(display);
    // Borders as a window manager would have them.
    display->leftBorder = 4;
    // The test sets the border sizes itself, so the expected shift below is known whatever the
    // window system reports.
    display->topBorder = 22;
    int x = display->x, y = display->y;
    ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"borderless", 1}})}), 0);
    EXPECT_NE(WindowId(display), id);
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
    EXPECT_TRUE(display->flags & DISPFLAG_BORDERLESS);
    // The outer frame goes away, so the window moves in by the old left and top borders and its
    // contents stay put. With x = 100 and y = 50 the borderless window would be at 104, 72.
    EXPECT_EQ(display->x, x + 4);
    EXPECT_EQ(display->y, y + 22);

    // A flag outside the re-creating set is applied in place.
    id = WindowId(display);
    // The id was read again just above because the borderless change gave the window a new one;
    // comparing with the first id would prove nothing here.
    ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"hidepointer", 1}})}), 0);
    EXPECT_EQ(WindowId(display), id);
    // So is a change of position: the window moves.
    ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"x", 15}, {"y", 25}})}), 0);
    EXPECT_EQ(WindowId(display), id);
    OsMonitorNode main = MainMonitor();
    // Positions in the table count from the monitor's corner, while an open display's record holds
    // desktop coordinates, hence the added monitor origin.
    EXPECT_EQ(display->x, main.x + 15);
    EXPECT_EQ(display->y, main.y + 25);
}

TEST_F(DisplayAttributesTest, OnlyWindowStyleChangesRecreateTheWindow)
{
    DisplayObject *display = OpenDisplay(1, 320, 200);
    // Each row names an option and whether changing it must give a new window. An option added to
    // the re-creating set needs its row here.
    const struct {
        const char *key;
        bool recreates;
    } cases[] = {
        {"sizeable", true},     {"fixed", true},     {"nohide", true},        {"noclose", true},
        {"usequartz", true},    {"maximized", true}, {"keepscreenon", true},  {"hidepointer", false},
        {"smoothscale", false}, {"active", false},   {"nomodeswitch", false},
    };
    for (const auto &c : cases) {
        // Switching on and then off checks both directions and leaves the flag off for the next
        // row.
        for (int value : {1, 0}) {
            // The id is read on every pass, since the previous pass may have replaced the window.
            uint32_t id = WindowId(display);
            ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{c.key, value}})}), 0) << c.key;
            // The comparison works both ways: an in-place option that re-creates the window fails
            // just as a re-creating one that does not.
            EXPECT_EQ(WindowId(display) != id, c.recreates) << c.key << " = " << value;
            EXPECT_EQ(display->state, DISPSTATE_OPEN) << c.key;
            EXPECT_EQ(display->width, 320) << c.key;
        }
    }
}

TEST_F(DisplayAttributesTest, SizeChangeResizesPictureAndWindow)
{
    DisplayObject *display = OpenDisplay(1, 640, 480);
    uint32_t id = WindowId(display);
    OsMonitorNode main = MainMonitor();
    // Set by hand so that there is a mark for the size change to clear.
    display->windowedSaved = 1;
    ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"width", 320}, {"height", 200}})}), 0);
    EXPECT_EQ(display->windowedSaved, 0);
    EXPECT_EQ(display->width, 320);
    EXPECT_EQ(display->height, 200);
    // The display's own picture follows the new size, not just the window around it.
    EXPECT_EQ(display->bgpic->displayWidth, 320);
    EXPECT_EQ(display->bgpic->displayHeight, 200);
    EXPECT_EQ(WindowId(display), id);
    int w = 0, h = 0;
    SDL_GetWindowSize(Window(display), &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    // Position not given and size changed: centred on the monitor.
    EXPECT_EQ(display->x, main.x + (main.width - 320) / 2);
    EXPECT_EQ(display->y, main.y + (main.height - 200) / 2);
}

// A picture filled from the display's fill settings takes a new fill from the table.
TEST_F(DisplayAttributesTest, FillOptionsRefillThePictureShown)
{
    DisplayObject *display = OpenDisplay(1, 64, 48);
    // Fill keys in an update count only for a picture whose fill is marked as defined, so the test
    // marks it.
    display->bgpic->fill.fillDefined = 1;
    // Picture and display get the same style here and the same colour on the next line, so the two
    // agree before the change.
    display->bgpic->fill.fillStyle = display->fillStyle = 1;
    display->bgpic->fill.fillColor = display->fillColor = 0x336699;
    ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"fillstyle", 1}, {"color", 0x00FF00}})}), 0);
    EXPECT_EQ(display->fillColor, 0x00FF00);
    EXPECT_EQ(dbtest::PixelOf(display->bgpic->displayBitMap, 10, 10), 0x00FF00u);
}

TEST_F(DisplayAttributesTest, ANewPictureEndsWhatShowedTheOldOne)
{
    DisplayObject *display = OpenDisplay(1, 320, 200);
    uint32_t id = WindowId(display);
    BitMap *bitmap = NewBitMap(160, 120, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    BGPicRecord *picture = nullptr;
    // A picture of 160 by 120 under number 77, different from the 320 by 200 display, so that a
    // size taken over from it can be recognised.
    ASSERT_EQ(NewBGPicRecord(ObjectId{77, nullptr}, 0, 160, 120, 160, nullptr, bitmap, nullptr, -1, nullptr,
                             nullptr, nullptr, &picture),
              0);
    // Kept because the display drops its pointer to this picture in the change below, and the end
    // of the test has to hand it back.
    BGPicRecord *old = display->bgpic;
    // Double buffering and a text cursor at 40 belong to the old picture; both must be gone once
    // the new one is shown.
    display->doubleBuffered = 1;
    display->textX = 40;
    ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"bgpic", 77}})}), 0);
    EXPECT_EQ(display->bgpic, picture);
    EXPECT_EQ(display->ownBGPic, 0);
    EXPECT_EQ(display->doubleBuffered, 0);
    EXPECT_EQ(display->width, 160);
    EXPECT_EQ(display->height, 120);
    EXPECT_EQ(display->textX, 0);
    // The margin is the last column, so a width of 160 gives 159.
    EXPECT_EQ(display->rightMargin, 159);
    EXPECT_EQ(WindowId(display), id) << "an unshaped picture is shown in the same window";
    int w = 0, h = 0;
    SDL_GetWindowSize(Window(display), &w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);

    // An unknown picture fails and changes nothing.
    EXPECT_EQ(Call("SetDisplayAttributes", {Fields({{"bgpic", 78}})}), ERR_FINDBGPIC);
    EXPECT_EQ(display->bgpic, picture);
    // The fixture frees the display's picture; the old one is freed here.
    display->bgpic = old;
    FreeBGPicIfUnused(state, ObjectId{77, nullptr}, 0);
}

TEST_F(DisplayAttributesTest, FailingOptionLeavesTheDisplayExactlyAsItWas)
{
    DisplayObject *display = OpenDisplay(1, 320, 200);
    // A byte copy of the whole record, so a change to any field shows up without the test having
    // to name it.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(display),
                                reinterpret_cast<uint8_t *>(display) + sizeof(DisplayObject));
    // Four of the five tables pair a valid option with a failing one, so they pass only if the
    // valid one is not left half applied.
    const std::vector<Arg> failing = {
        Fields({{"title", "New"}, {"width", 0}}),     // 1055
        Fields({{"title", "New"}, {"scalemode", 5}}), // 1055
        Fields({{"borderless", 1}, {"monitor", 0}}),  // 1557
        Fields({{"borderless", 1}, {"monitor", 99}}), // 1557
        Fields({{"x", "left"}}),                      // 1189
    };
    // Matched to the tables above by index; the two lists must keep the same order and length.
    const ErrorCode codes[] = {ERR_WRONGUSAGE, ERR_WRONGUSAGE, ERR_MONITORRANGE, ERR_MONITORRANGE, 1189};
    for (size_t i = 0; i < failing.size(); i++) {
        EXPECT_EQ(Call("SetDisplayAttributes", {failing[i]}), codes[i]) << i;
        EXPECT_EQ(std::memcmp(before.data(), display, sizeof(DisplayObject)), 0) << i;
    }
    EXPECT_EQ(Call("SetDisplayAttributes", {5}), 1140);
    EXPECT_EQ(Call("SetDisplayAttributes"), 1014);
    EXPECT_EQ(Call("SetDisplayAttributes", {Fields({}), 1}), 1193);
    // An empty table is valid in itself, so the missing current display is the one thing left that
    // can fail the call.
    CurrentDisplay = nullptr;
    EXPECT_EQ(Call("SetDisplayAttributes", {Fields({})}), ERR_FINDDISPLAY);
}

// A video thread's frame node as the display list keeps it: the link comes first.
struct TestFrame {
    // The list head in the display is cast to and from this type; with another member in first
    // place, code that follows the link at offset 0 would take that member for a pointer.
    TestFrame *next;
    int number;
};

// Walks the list under the display's own lock, because a video thread may be linking a frame in at
// the same moment.
int CountFrames(DisplayObject *display)
{
    int count = 0;
    OsLockMutex(display->frameLock);
    for (auto *frame = reinterpret_cast<TestFrame *>(display->pendingFrames); frame; frame = frame->next)
        count++;
    OsUnlockMutex(display->frameLock);
    return count;
}

TEST_F(DisplayAttributesTest, PendingFramesAndTheFrameLockSurviveAttributeChanges)
{
    DisplayObject *display = OpenDisplay(1, 320, 200);
    // Video threads hold on to this pointer, so an attribute change must keep the same mutex
    // object and not swap in a new one.
    OsMutex *lock = display->frameLock;
    TestFrame queued{nullptr, 1};
    display->pendingFrames = reinterpret_cast<PendingVideoFrame *>(&queued);
    // One call that combines an in-place change, a resize and a re-creation of the window.
    ASSERT_EQ(
        Call("SetDisplayAttributes", {Fields({{"title", "Frames"}, {"width", 300}, {"borderless", 1}})}), 0);
    EXPECT_EQ(display->frameLock, lock);
    EXPECT_EQ(display->pendingFrames, reinterpret_cast<PendingVideoFrame *>(&queued));
    EXPECT_EQ(display->width, 300);

    // A video thread keeps appending while the script changes attributes: none is lost.
    display->pendingFrames = nullptr;
    constexpr int FRAMES = 400;
    // Sized once and not grown afterwards, so the addresses of its elements, which the list links
    // to, stay valid.
    std::vector<TestFrame> frames(FRAMES);
    std::atomic<bool> started{false};
    std::thread video([&] {
        started = true;
        for (int i = 0; i < FRAMES; i++) {
            frames[i] = TestFrame{nullptr, i};
            OsLockMutex(lock);
            // The pointer walks over the slots that hold links, starting with the list head
            // itself, so an empty list needs no case of its own.
            auto **link = reinterpret_cast<TestFrame **>(&display->pendingFrames);
            while (*link)
                link = &(*link)->next;
            *link = &frames[i];
            OsUnlockMutex(lock);
            // Yielding outside the lock on every eighth frame gives the attribute changes room to
            // run in between.
            if (i % 8 == 0) std::this_thread::yield();
        }
    });
    // Waits until the video thread runs, so the changes and the appends are likely to overlap.
    while (!started)
        std::this_thread::yield();
    for (int i = 0; i < 60; i++) {
        std::string title = "t" + std::to_string(i);
        // The width goes to 200 and 250 in turn, starting from 300, so every pass is a real size
        // change and not just a new title.
        ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"title", title}, {"width", 200 + (i % 2) * 50}})}),
                  0);
    }
    // The thread must have finished before the count, or frames still to come would look lost.
    video.join();
    EXPECT_EQ(CountFrames(display), FRAMES);
    EXPECT_EQ(display->frameLock, lock);
    // The frames live in this test's local vector, so the display must not still point at them
    // when the fixture takes over.
    display->pendingFrames = nullptr;
}

TEST_F(DisplayAttributesTest, AutoScaleWithKeepProportionsLetterboxesAndScalingOffReturns)
{
    DisplayObject *display = MakeDisplay(1, 640, 400);
    ASSERT_EQ(
        Call("SetDisplayAttributes",
             {Fields({{"scalemode", 1}, {"keepproportions", 1}, {"scalewidth", 800}, {"scaleheight", 600}})}),
        0);
    EXPECT_EQ(display->autoScale, 1);
    EXPECT_EQ(display->width, 800);
    EXPECT_EQ(display->height, 600);
    // The window allows factors of 800 / 640 = 1.25 and 600 / 400 = 1.5. The smaller one wins, so
    // the picture is 800 by 500, and the 100 rows left over are split into bars of 50 above and
    // below.
    EXPECT_EQ(display->scaledWidth, 800);
    EXPECT_EQ(display->scaledHeight, 500);
    EXPECT_EQ(display->letterboxTop, 50);
    EXPECT_EQ(display->letterboxBottom, 50);
    EXPECT_DOUBLE_EQ(display->scaleX, 800.0 / 640);
    EXPECT_DOUBLE_EQ(display->scaleY, 500.0 / 400);
    EXPECT_EQ(display->bgpic->unscaledWidth, 640) << "auto scaling leaves the picture's size";

    ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"scalemode", 0}})}), 0);
    EXPECT_EQ(display->autoScale, 0);
    // The size comes back without being given in the table, and a scaled width of 0 stands for no
    // scaling.
    EXPECT_EQ(display->width, 640);
    EXPECT_EQ(display->height, 400);
    EXPECT_EQ(display->scaledWidth, 0);
    EXPECT_EQ(display->letterboxTop, 0);
    EXPECT_DOUBLE_EQ(display->scaleX, 1.0);
}

TEST_F(DisplayAttributesTest, LayerScaleSwitchesLayersOn)
{
    DisplayObject *display = MakeDisplay(1, 320, 200);
    ASSERT_EQ(
        Call("SetDisplayAttributes", {Fields({{"scalemode", 2}, {"scalewidth", 640}, {"scaleheight", 400}})}),
        0);
    EXPECT_EQ(display->layerScale, 1);
    // The table has no layers key; scale mode 2 switches them on by itself.
    EXPECT_EQ(display->layersOn, 1);
    EXPECT_EQ(display->scaledWidth, 640);
    EXPECT_EQ(display->width, 640);
    EXPECT_EQ(display->bgpic->unscaledWidth, 320);
}

TEST_F(DisplayAttributesTest, ClosedDisplayTakesAttributesWithoutWindowWork)
{
    DisplayObject *display = MakeDisplay(1, 320, 200);
    display->monitor = 0;
    ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"x", 5}, {"title", "Closed"}, {"sizeable", 1}})}), 0);
    EXPECT_EQ(display->state, DISPSTATE_CLOSED);
    EXPECT_EQ(display->x, 5);
    // A closed display keeps the centring constant as it is, and x stays the plain 5; neither is
    // turned into a desktop position as happens for an open window.
    EXPECT_EQ(display->y, DISPLAY_CENTRED) << "a coordinate not given keeps its value";
    EXPECT_STREQ(display->title, "Closed");
    EXPECT_TRUE(display->flags & DISPFLAG_SIZEABLE);
}

TEST_F(DisplayAttributesTest, ResizeRenewsDefaultRegionsOnly)
{
    DisplayObject *display = MakeDisplay(1, 200, 100);
    ASSERT_EQ(ResizeDisplayWindow(display, 1), 0);
    EXPECT_EQ(display->dragRegionCount, 1);
    EXPECT_EQ(display->dragRegions[0].width, 200);
    // The default drag region is a strip 15 high across the full width, and the default size
    // region starts 10 pixels in from the right and bottom edges: 200 - 10 = 190 and 100 - 10 =
    // 90.
    EXPECT_EQ(display->dragRegions[0].height, 15);
    EXPECT_EQ(display->sizeRegions[0].x, 190);
    EXPECT_EQ(display->sizeRegions[0].y, 90);
    display->sizeRegionsGiven = 1;
    // Lies partly outside the display on purpose, at x 150 with a width of 100, so that the
    // narrower width below forces a clamp.
    display->sizeRegions[0] = DisplayRegion{14, 150, 50, 100, 100};
    display->width = 120;
    ASSERT_EQ(ResizeDisplayWindow(display, 1), 0);
    EXPECT_EQ(display->dragRegions[0].width, 120);
    EXPECT_EQ(display->sizeRegions[0].x, 119) << "a given region is only clamped";
    // At width 120 the last column is 119, so x = 150 becomes 119 and just one column is left for
    // the width.
    EXPECT_EQ(display->sizeRegions[0].width, 1);
}

// A size change draws the picture into the window once, after the window took its new size:
// the picture step leaves the drawing to the redraw that follows. The window shows the
// resized picture all the same.
struct Blits {
    // Shared static storage, because the adapter calls a plain function that carries no test
    // object; it has to be emptied before each count.
    static inline std::vector<std::pair<int, int>> sizes; // width, height of each blit
    static int Record(void *, void *, vxAdapterBlitRecord *record, uint32_t, int)
    {
        sizes.emplace_back(record->width, record->height);
        return 0;
    }
};

TEST_F(DisplayAttributesTest, SizeChangeDrawsThePictureOnce)
{
    auto storePixel = [](DisplayObject *display, int x, int y) {
        SDL_Surface *store = static_cast<OsDisplayData *>(display->windowHandle)->backStore;
        // The pitch is in bytes, so the row is stepped over before the cast to 32-bit pixels. The
        // mask drops the top byte, which holds no colour.
        return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(store->pixels) + y * store->pitch)[x] &
               0xFFFFFFu;
    };

    // The window system: the whole new window shows the picture.
    DisplayObject *display = OpenDisplay(1, 64, 48);
    ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"width", 96}, {"height", 72}})}), 0);
    SDL_Surface *store = static_cast<OsDisplayData *>(display->windowHandle)->backStore;
    ASSERT_NE(store, nullptr);
    // The pixel reader does no bounds check, so the surface must be known to cover the new size
    // first.
    ASSERT_GE(store->w, 96);
    ASSERT_GE(store->h, 72);
    // Four corners and the centre: the far ones lie outside the old 64 by 48 window, so they are
    // right only if the picture was drawn after the resize.
    for (auto [x, y] : {std::pair{0, 0}, {95, 0}, {0, 71}, {95, 71}, {48, 36}})
        EXPECT_EQ(storePixel(display, x, y), 0x336699u) << x << "," << y;

    // A display adapter counts the picture's blits into the window.
    FakeAdapter::monitors = {0, 0, 1920, 1080};
    PluginInfo *adapter = FakeAdapter::Install();
    // Only the blit entry is replaced; the rest of the fake adapter works as installed.
    adapter->display.BltBitMap = reinterpret_cast<vxFunction>(Blits::Record);
    Blits::sizes.clear();
    ASSERT_EQ(Call("SetDisplayAttributes", {Fields({{"width", 120}, {"height", 90}})}), 0);
    EXPECT_EQ(display->bgpic->displayWidth, 120);
    // Exactly one entry at the new size. A blit left over from the picture step, or one at the old
    // 96 by 72, would fail this.
    EXPECT_EQ(Blits::sizes, (std::vector<std::pair<int, int>>{{120, 90}}));
}

} // namespace
