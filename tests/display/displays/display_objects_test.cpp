// Display objects: CreateDisplay with its option table, the defaults of a new record, the
// display's own picture and its fill, FreeDisplay and its refusals, the screen commands this
// platform lacks, and the displays an applet declares.
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/displays/display_options.h"
#include "display/displays/displays.h"
#include "display/windows/display_windows.h"
#include "gfx/blit/blit.h"
#include "kernel/applet/applet.h"
#include "kernel/registry/attributes.h"
#include "objects/bgpic/bgpic.h"
#include "platform/display_modes.h"
#include "player/options.h"
#include "player/player.h"
#include "player/startup_objects.h"
#include "plugins/loaded_image.h"
#include "support/declared_objects_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::List;
using libtest::nil;

// CreateDisplay and FreeDisplay are called as a script would call them, and the tests then read
// the DisplayObject list, the pictures hanging from it and the error codes. The fixture starts the
// display library for every test and afterwards takes everything down in a set order, clearing the
// globals before the displays and the displays before leftover pictures. Later fixtures build on
// it to read an option table straight into an existing display, as an update does, while another
// one runs small applets whose displays are declared rather than created by script. Global state
// such as CurrentDisplay, RecordingDisplay and the start-up attribute steers many results, so each
// test sets what it needs.
class DisplaysTest : public libtest::CommandTest
{
  protected:
    // The base class comes first because the library is initialised on the VM state it sets up.
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_EQ(InitDisplayLibrary(state), 0);
    }
    // The globals go first: a current display cannot be freed, a running recording refuses frees
    // as well, and the current applet may be a local variable of the test that just ended.
    void TearDown() override
    {
        CurrentDisplay = nullptr;
        RecordingDisplay = nullptr;
        Player.currentApplet = nullptr;
        // Frees the head until the list is empty. The assertion leaves the function on a failure,
        // which keeps a display that cannot be freed from looping forever.
        while (FirstDisplay)
            ASSERT_EQ(
                FreeDisplayImpl(state, ObjectId{FirstDisplay->header.id, FirstDisplay->header.handle}, 1), 0);
        FreeDisplayLibrary(state);
        // Pictures that a test made itself outlive their displays, so they are collected here,
        // after the displays that may show them.
        while (BGPicRecord *picture = FirstBGPic())
            FreeBGPicIfUnused(state, ObjectId{picture->header.id, picture->header.handle}, 0);
        // Switched off again for the test that pretends to be in start-up; otherwise later
        // displays would get start-up pictures.
        SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 0, 0);
        CommandTest::TearDown();
    }

    // The error code is dropped on purpose: an unknown number leaves the pointer null, and tests
    // use that to show that a display is not listed.
    static DisplayObject *Display(int id)
    {
        DisplayObject *display = nullptr;
        FindDisplay(ObjectId{id, nullptr}, &display);
        return display;
    }
    static int CountDisplays()
    {
        int n = 0;
        for (DisplayObject *d = FirstDisplay; d; d = NextDisplay(d))
            ++n;
        return n;
    }
    static Arg Region(int type, int x, int y, int width, int height)
    {
        return Fields({{"type", type}, {"x", x}, {"y", y}, {"width", width}, {"height", height}});
    }
    // A list of n valid BOX regions.
    static Arg Regions(int n)
    {
        // The list is built when the argument is pushed, not when it is described, since it needs
        // the VM state of the call.
        return Arg(std::function<void(VmState *)>([n](VmState *s) {
            lua_newtable(s);
            for (int i = 0; i < n; ++i) {
                // Region i sits at position i, i, so a test can tell from its coordinates which
                // entry it is looking at. The entries are numbered from 0.
                Region(REGION_BOX, i, i, 10, 10).Push(s);
                VmRawSetIndex(s, -2, i);
            }
        }));
    }
};

// Created with a number and no option table, so every value below is a default and not something
// read from a script.
TEST_F(DisplaysTest, NewRecordHasTheDefaults)
{
    ASSERT_EQ(Call("CreateDisplay", {1}), 0);
    EXPECT_EQ(Top(), 0) << "a numbered display returns nothing";
    DisplayObject *d = Display(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->header.type, 21);
    EXPECT_EQ(d->header.handle, nullptr);
    EXPECT_EQ(d->state, DISPSTATE_CLOSED);
    EXPECT_EQ(d->width, 640);
    EXPECT_EQ(d->height, 480);
    // The same constant appears when an update centres a display on a monitor; it is a marker, not
    // a coordinate.
    EXPECT_EQ(d->x, -100000);
    EXPECT_EQ(d->y, -100000);
    EXPECT_EQ(d->xRelativeToMonitor, 1);
    EXPECT_EQ(d->yRelativeToMonitor, 1);
    EXPECT_EQ(d->scaleX, 1.0);
    EXPECT_EQ(d->scaleY, 1.0);
    EXPECT_EQ(d->scaleFactor, 1.0);
    EXPECT_EQ(d->givenScaleFactor, 1.0);
    EXPECT_EQ(d->outputType, 21);
    EXPECT_STREQ(d->title, "Veltrixon");
    EXPECT_EQ(d->modeOptions.displayMode, DISPMODE_WINDOWED);
    // Both fields start at -1 in every slot, so a record that was merely zeroed would not pass.
    for (const DisplayHandler &h : d->handlers) {
        EXPECT_EQ(h.handler, -1);
        EXPECT_EQ(h.userData, -1);
    }
    EXPECT_EQ(d->fillStyle, 1);
    ASSERT_NE(d->bgpic, nullptr);
    EXPECT_EQ(d->ownBGPic, 1);
    EXPECT_EQ(d->bgpic->displayWidth, 640);
    // The last column of the default width: 640 - 1.
    EXPECT_EQ(d->rightMargin, 639);
    EXPECT_EQ(d->layersOn, 0);
    // The lock is there from creation on, before any window or video exists.
    EXPECT_NE(d->frameLock, nullptr);
    EXPECT_NE(d->windowHandle, nullptr) << "the platform part exists without an adapter";
    EXPECT_EQ(CurrentDisplay, nullptr) << "creating neither opens nor selects";
}

TEST_F(DisplaysTest, NilIdGivesAHandleAndNoNumber)
{
    ASSERT_EQ(Call("CreateDisplay", {nil, Fields({{"title", "Mine"}})}), 0);
    ASSERT_EQ(Top(), 1);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    void *handle = VmToUserdata(state, 1);
    ASSERT_NE(FirstDisplay, nullptr);
    // Number 0 together with a handle marks a display without a number; the handle returned to the
    // script is the way to name it.
    EXPECT_EQ(FirstDisplay->header.id, 0);
    EXPECT_EQ(FirstDisplay->header.handle, handle);
    EXPECT_STREQ(FirstDisplay->title, "Mine");
    // Passes the handle back as light userdata, the same form in which it was returned.
    ASSERT_EQ(Call("FreeDisplay", {Arg::LightArg(handle)}), 0);
    EXPECT_EQ(FirstDisplay, nullptr);
}

TEST_F(DisplaysTest, SameIdReplacesButNeverTheCurrentDisplay)
{
    ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"width", 100}})}), 0);
    ASSERT_EQ(Call("CreateDisplay", {2}), 0);
    // The old display 1 is freed and a new one is appended, so the list order changes from 1, 2 to
    // 2, 1 while the count stays at two.
    ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"width", 200}})}), 0);
    EXPECT_EQ(CountDisplays(), 2);
    EXPECT_EQ(Display(1)->width, 200);
    EXPECT_EQ(FirstDisplay, Display(2)) << "the new display goes to the tail";

    CurrentDisplay = Display(1);
    // Replacing would mean freeing the current display, which is refused, and the refusal comes
    // before the old record is touched.
    EXPECT_EQ(Call("CreateDisplay", {1, Fields({{"width", 300}})}), ERR_FREEADISPLAY);
    EXPECT_EQ(Display(1), CurrentDisplay);
    EXPECT_EQ(Display(1)->width, 200);
    EXPECT_EQ(CountDisplays(), 2);
}

TEST_F(DisplaysTest, OptionTableEdgeCases)
{
    int monitorWidth = 0;
    // The monitor width is asked for at run time, as it depends on the driver. The caller owns the
    // returned nodes.
    OsMonitorNode *monitors = OsListMonitors(nullptr);
    ASSERT_NE(monitors, nullptr);
    monitorWidth = monitors->width;
    while (monitors) {
        // The link is read before its node is freed.
        OsMonitorNode *next = monitors->next;
        MemFree(monitors);
        monitors = next;
    }
    ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"width", DISPLAY_NATIVE}, {"height", 100}})}), 0);
    EXPECT_EQ(Display(1)->width, monitorWidth) << "NATIVE takes the monitor's width";
    EXPECT_EQ(Display(1)->height, 100);

    // The percentage is taken of the display's own width, here the default: 50% of 640 is 320.
    ASSERT_EQ(Call("CreateDisplay", {2, Fields({{"scalewidth", "50%"}, {"scalemode", 1}})}), 0);
    EXPECT_EQ(Display(2)->scaledWidth, 320);
    EXPECT_EQ(Display(2)->autoScale, 1);

    // Each row is a table that must be refused, with the code expected. Some codes come from range
    // checks or failed lookups, others from errors raised while a value is read, and the
    // half-built display must disappear either way.
    struct Case {
        const char *what;
        Arg options;
        ErrorCode expected;
    } cases[] = {
        {"width 0", Fields({{"width", 0}}), ERR_WRONGUSAGE},
        {"height below 1", Fields({{"height", -5}}), ERR_WRONGUSAGE},
        {"scalewidth 0", Fields({{"scalewidth", 0}}), ERR_WRONGUSAGE},
        {"scalemode 3", Fields({{"scalemode", 3}}), ERR_WRONGUSAGE},
        {"fillstyle 5", Fields({{"fillstyle", 5}}), ERR_WRONGUSAGE},
        {"mode name", Fields({{"mode", "sideways"}}), ERR_WRONGUSAGE},
        {"backfill type", Fields({{"backfill", Fields({{"type", "plaid"}})}}), ERR_WRONGUSAGE},
        {"region type", Fields({{"dragregion", List({Region(1, 0, 0, 10, 10)})}}), ERR_WRONGUSAGE},
        {"region height missing",
         Fields({{"dragregion", List({Fields({{"x", 0}, {"y", 0}, {"width", 5}})})}}), ERR_MISSINGPARAMTR},
        {"region x below 0", Fields({{"sizeregion", List({Region(REGION_BOX, -1, 0, 10, 10)})}}),
         ERR_WRONGUSAGE},
        {"region width 0", Fields({{"sizeregion", List({Region(REGION_BOX, 0, 0, 0, 10)})}}), ERR_WRONGUSAGE},
        {"65 drag regions", Fields({{"dragregion", Regions(65)}}), ERR_WRONGUSAGE},
        {"65 size regions", Fields({{"sizeregion", Regions(65)}}), ERR_WRONGUSAGE},
        {"monitor 0", Fields({{"monitor", 0}}), ERR_MONITORRANGE},
        {"monitor beyond the last", Fields({{"monitor", 64}}), ERR_MONITORRANGE},
        {"texture brush", Fields({{"fillstyle", 3}, {"texturebrush", 7}}), ERR_FINDBRUSH},
        {"unknown bgpic", Fields({{"bgpic", 9}}), ERR_FINDBGPIC},
        {"menu", Fields({{"menu", 3}}), ERR_FINDMENU},
        {"raised by a reader", Fields({{"width", "wide"}}), ERR_NUMTABLEARG},
        {"raised by a later key", Fields({{"scalefactor", "big"}}), ERR_NUMTABLEARG},
    };
    for (Case &c : cases) {
        // All rows use number 5, which no successful call takes, so a record that slipped through
        // would be found under it.
        EXPECT_EQ(Call("CreateDisplay", {5, c.options}), c.expected) << c.what;
        EXPECT_EQ(Display(5), nullptr) << c.what << ": a refused display is not listed";
    }
    // The two displays made at the start of the test are still the only ones.
    EXPECT_EQ(CountDisplays(), 2);
}

TEST_F(DisplaysTest, RegionListsHoldAtMost64Entries)
{
    // 64 is the last accepted length; the table of refusals has 65.
    ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"dragregion", Regions(64)}, {"sizeregion", Regions(2)}})}),
              0);
    DisplayObject *d = Display(1);
    EXPECT_EQ(d->dragRegionCount, 64);
    EXPECT_EQ(d->dragRegionsGiven, 1);
    // The entries are numbered from 0, so the last of 64 is at index 63 and carries x = 63.
    EXPECT_EQ(d->dragRegions[63].x, 63);
    // A second copy of the list is filled at the same time, with the values before scaling.
    EXPECT_EQ(d->unscaledDragRegions[63].y, 63);
    EXPECT_EQ(d->sizeRegionCount, 2);
    EXPECT_EQ(d->sizeRegions[1].width, 10);

    // An update with one entry too many is refused and leaves the record's lists alone.
    lua_settop(state, 0);
    // The reader is called directly, so the table has to stand at stack index 1, where it is told
    // to look.
    Fields({{"dragregion", Regions(65)}}).Push(state);
    int count = 0, given = 0;
    DisplayRegion regions[DISPLAY_MAX_REGIONS] = {};
    // The first 64 of the 65 entries are valid, yet none may reach the caller: count and array
    // change together or not at all.
    EXPECT_EQ(ReadRegionList(state, 1, "dragregion", regions, &count, &given), ERR_WRONGUSAGE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(regions[0].width, 0);
    EXPECT_EQ(Top(), 1) << "the stack is balanced";
}

TEST_F(DisplaysTest, MonitorAboveOneNeedsANewApplet)
{
    AppletRecord applet{};
    // The version is given as known and below 6, which is what makes monitor 2 out of bounds for
    // this applet.
    applet.versionKnown = 1;
    applet.versionMajor = 5;
    Player.currentApplet = &applet;
    // Monitor 2 does not exist here either, so this code shows that the version is checked before
    // the range.
    EXPECT_EQ(Call("CreateDisplay", {1, Fields({{"monitor", 2}})}), ERR_OLDAPPLET);
    EXPECT_EQ(Call("CreateDisplay", {1, Fields({{"monitor", 1}})}), 0);
    // Scripts count monitors from 1, the record from 0.
    EXPECT_EQ(Display(1)->monitor, 0);
    applet.versionMajor = 6;
    EXPECT_EQ(Call("CreateDisplay", {2, Fields({{"monitor", 2}})}), ERR_MONITORRANGE)
        << "new enough, but the dummy driver has one monitor";
}

TEST_F(DisplaysTest, FlagsScalingAndModeOptions)
{
    // Many options in one table, because several depend on each other: the scale factor acts on
    // the width, the height and the position.
    ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"borderless", 1},
                                                {"sizeable", 1},
                                                {"hidden", 1},
                                                {"layers", 1},
                                                {"nocyclermenu", 1},
                                                {"scalefactor", 2.0},
                                                {"width", 100},
                                                {"height", 50},
                                                {"x", 10},
                                                {"mode", "FullScreen"},
                                                {"scrwidth", 800},
                                                {"__restorewidth", -50},
                                                {"backfill", Fields({{"type", "gradient"},
                                                                     {"startcolor", 0x112233},
                                                                     {"endcolor", 0x445566}})}})}),
              0);
    DisplayObject *d = Display(1);
    // Masked, since the scale factor adds a flag of its own to the same field, as checked further
    // down.
    EXPECT_EQ(d->flags & (DISPFLAG_BORDERLESS | DISPFLAG_SIZEABLE | DISPFLAG_HIDDEN | DISPFLAG_LAYERS),
              DISPFLAG_BORDERLESS | DISPFLAG_SIZEABLE | DISPFLAG_HIDDEN | DISPFLAG_LAYERS);
    EXPECT_EQ(d->flags2, DISPFLAG2_NOCYCLERMENU);
    EXPECT_EQ(d->layersOn, 1);
    EXPECT_EQ(d->scaleFactorOn, 1);
    EXPECT_EQ(d->autoScale, 1) << "a scale factor without a scale mode scales the whole display";
    EXPECT_NE(d->flags & DISPFLAG_AUTOSCALE, 0u);
    // 100 by 50 times the factor 2.0 gives 200 by 100.
    EXPECT_EQ(d->scaledWidth, 200);
    EXPECT_EQ(d->scaledHeight, 100);
    EXPECT_EQ(d->width, 200) << "the display takes its scaled size";
    EXPECT_EQ(d->bgpic->displayWidth, 100) << "its picture keeps the given size";
    // 10 times 2.0. The y position was not given and keeps its constant, which must not be
    // multiplied.
    EXPECT_EQ(d->x, 20) << "positions scale with the factor";
    EXPECT_EQ(d->y, -100000) << "position constants stay";
    // -50 goes in and 50 comes out: the sign is dropped, and the scale factor of 2 is not applied.
    EXPECT_EQ(d->restoreWidth, 50);
    // The mode name was written in mixed case, so names are matched without regard to case.
    EXPECT_EQ(d->modeOptions.displayMode, DISPMODE_FULLSCREEN);
    EXPECT_EQ(d->modeOptions.screenWidth, 800);
    EXPECT_EQ(d->modeOptions.backfill.type, 2);
    EXPECT_EQ(d->modeOptions.backfill.color, 0x112233);
    EXPECT_EQ(d->modeOptions.backfill.endColor, 0x445566);
}

TEST_F(DisplaysTest, OwnPictureIsFilledFromTheSettings)
{
    ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"width", 64},
                                                {"height", 32},
                                                {"fillstyle", 2},
                                                {"gradientstartcolor", 0xFF0000},
                                                {"gradientendcolor", 0x0000FF}})}),
              0);
    BGPicRecord *picture = Display(1)->bgpic;
    ASSERT_NE(picture->displayBitMap, nullptr);
    // A plain colour, as display 2 shows below, gives a raster picture instead.
    EXPECT_EQ(picture->imageType, IMAGETYPE_VECTOR) << "a gradient is drawn again at every size";
    EXPECT_EQ(picture->fill.fillDefined, 1);
    // Compares channel by channel with a tolerance of 12, because the first and last rows of a
    // gradient need not hit the end colours exactly. The channels are held as signed ints so that
    // a difference in either direction can be tested.
    auto near = [](uint32_t pixel, uint32_t want) {
        for (int shift : {0, 8, 16}) {
            int a = (pixel >> shift) & 0xFF, b = (want >> shift) & 0xFF;
            if (a - b > 12 || b - a > 12) return false;
        }
        return true;
    };
    // Left and right corners of the first and the last row: equal colours along a row and
    // different ones between the rows mean that the gradient runs from top to bottom.
    uint32_t top = ReadBitMapPixel(picture->displayBitMap, 0, 0, 0) & 0xFFFFFF;
    uint32_t topRight = ReadBitMapPixel(picture->displayBitMap, 63, 0, 0) & 0xFFFFFF;
    uint32_t bottom = ReadBitMapPixel(picture->displayBitMap, 0, 31, 0) & 0xFFFFFF;
    uint32_t bottomRight = ReadBitMapPixel(picture->displayBitMap, 63, 31, 0) & 0xFFFFFF;
    EXPECT_TRUE(near(top, 0xFF0000)) << std::hex << top;
    EXPECT_TRUE(near(topRight, 0xFF0000)) << std::hex << topRight;
    EXPECT_TRUE(near(bottom, 0x0000FF)) << std::hex << bottom;
    EXPECT_TRUE(near(bottomRight, 0x0000FF)) << std::hex << bottomRight;

    ASSERT_EQ(Call("CreateDisplay", {2, Fields({{"width", 8}, {"height", 4}, {"color", 0x123456}})}), 0);
    BGPicRecord *plain = Display(2)->bgpic;
    EXPECT_EQ(plain->imageType, IMAGETYPE_RASTER);
    // The far corner of the 8 by 4 picture, so the fill must have covered all of it. A plain
    // colour is exact and needs no tolerance.
    EXPECT_EQ(ReadBitMapPixel(plain->displayBitMap, 7, 3, 0) & 0xFFFFFF, 0x123456u);

    // Freeing the display frees its own picture.
    ObjectId pictureId{picture->header.id, picture->header.handle};
    // The picture's id was copied just before, because the record it came from goes away with the
    // display.
    ASSERT_EQ(Call("FreeDisplay", {1}), 0);
    BGPicRecord *found = nullptr;
    EXPECT_NE(GetBGPic(state, pictureId, &found, 2), 0);
}

TEST_F(DisplaysTest, DuringStartUpThePictureIsAnARGBImage)
{
    // From here on CreateDisplay behaves as it does while an applet's declared objects are being
    // made.
    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 1, 0);
    ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"width", 16}, {"height", 8}, {"color", 0x00FF00}})}), 0);
    BGPicRecord *picture = Display(1)->bgpic;
    EXPECT_EQ(picture->header.id, 1) << "display 1 shows BGPic 1";
    EXPECT_EQ(picture->displayBitMap, nullptr) << "bitmaps wait for an open display";
    ASSERT_NE(picture->loadedImage, nullptr);
    const uint32_t *pixels = LoadedImagePixels(picture->loadedImage);
    // The colour 0x00FF00 with a full alpha byte in front. The last pixel, at index 16 * 8 - 1 =
    // 127, shows that the whole image is filled.
    EXPECT_EQ(pixels[0], 0xFF00FF00u);
    EXPECT_EQ(pixels[16 * 8 - 1], 0xFF00FF00u);

    ASSERT_EQ(Call("CreateDisplay", {2, Fields({{"width", 16},
                                                {"height", 8},
                                                {"fillstyle", 2},
                                                {"gradientstartcolor", 0x00FF00},
                                                {"gradientendcolor", 0x0000FF}})}),
              0);
    const uint32_t *ramp = LoadedImagePixels(Display(2)->bgpic->loadedImage);
    // Checks alpha and red alone: the pixel must be opaque and have no red, since neither end
    // colour has any.
    EXPECT_EQ(ramp[0] & 0xFFFF0000u, 0xFF000000u) << std::hex << ramp[0];
    // Green only has to be above 0xE0, as the first row of the ramp may lie slightly off the pure
    // start colour.
    EXPECT_GT((ramp[0] >> 8) & 0xFF, 0xE0u) << "top row: the start colour";
    EXPECT_GT(ramp[16 * 8 - 1] & 0xFF, 0xE0u) << "bottom row: the end colour";
    EXPECT_EQ(ramp[16 * 8 - 1] >> 24, 0xFFu) << "opaque";
    EXPECT_EQ(Display(2)->bgpic->header.id, 0) << "other displays' pictures get a handle";
    EXPECT_NE(Display(2)->bgpic->header.handle, nullptr);

    // A desktop display 1 cannot take an existing BGPic 1.
    ObjectId one{1, nullptr};
    BGPicRecord *kept = nullptr;
    // Puts a picture under number 1, which is the number a first display's own picture wants.
    ASSERT_EQ(NewBGPicRecord(one, IMAGETYPE_RASTER, 4, 4, 4, nullptr, nullptr, nullptr, -1, nullptr, nullptr,
                             nullptr, &kept),
              0);
    CurrentDisplay = nullptr;
    EXPECT_EQ(Call("CreateDisplay", {3, Fields({{"desktop", 1}})}), 0) << "only display 1 takes BGPic 1";
    // The old display 1 is freed before the desktop option is refused, so here a failed
    // replacement leaves nothing behind, unlike the refusal for a current display, which comes
    // earlier and keeps the record.
    EXPECT_EQ(Call("CreateDisplay", {1, Fields({{"desktop", 1}})}), ERR_DISPLAYDESKTOP);
    EXPECT_EQ(Display(1), nullptr) << "the old display 1 went, the new one was refused";
}

TEST_F(DisplaysTest, FreeDisplayRefusals)
{
    EXPECT_EQ(Call("FreeDisplay", {4}), ERR_FINDDISPLAY);
    int marker = 0;
    // The address of a local variable serves as a handle that nobody owns. Unknown pointers and
    // unknown numbers have separate error codes.
    EXPECT_EQ(Call("FreeDisplay", {Arg::LightArg(&marker)}), ERR_FINDARRAY);
    ASSERT_EQ(Call("CreateDisplay", {1}), 0);
    ASSERT_EQ(Call("CreateDisplay", {2}), 0);

    CurrentDisplay = Display(1);
    EXPECT_EQ(Call("FreeDisplay", {1}), ERR_FREEADISPLAY);
    CurrentDisplay = nullptr;

    DisplayObject *two = Display(2);
    // Only the fact that the pointer is not null matters for the refusal; it does not point at a
    // real satellite, so it has to be cleared again before the display is freed for real.
    two->satellites = reinterpret_cast<DisplaySatellite *>(&marker);
    EXPECT_EQ(Call("FreeDisplay", {2}), ERR_SATFREEDISP);
    EXPECT_EQ(Display(2), two) << "the display stays";
    two->satellites = nullptr;

    RecordingDisplay = Display(1);
    // Display 2 is not the one being recorded, so a recording blocks the freeing of other displays
    // too.
    EXPECT_EQ(Call("FreeDisplay", {2}), ERR_WRONGCMDRECVIDEO);
    EXPECT_EQ(Call("CreateDisplay", {3}), ERR_VIDRECMULTI);
    RecordingDisplay = nullptr;

    // With every obstacle gone the same display can be freed, which shows that the refusals above
    // left it in working order.
    EXPECT_EQ(Call("FreeDisplay", {2}), 0);
    EXPECT_EQ(Display(2), nullptr);
    EXPECT_EQ(CountDisplays(), 1);
}

TEST_F(DisplaysTest, ScreenCommandsAreNotSupported)
{
    // Each command is called with no arguments and with mixed ones; the same code both times means
    // that the arguments play no part in the answer.
    for (const char *command :
         {"SetScreenTitle", "SetSubtitle", "GetPubScreens", "ShowScreen", "HideScreen", "GetFrontScreen"}) {
        EXPECT_EQ(Call(command), ERR_UNSUPPORTEDFEAT) << command;
        EXPECT_EQ(Call(command, {1, "two", Fields({})}), ERR_UNSUPPORTEDFEAT) << command;
    }
}

TEST_F(DisplaysTest, DrawStateAndInputHelpers)
{
    ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"layers", 1}, {"width", 100}})}), 0);
    DisplayObject *d = Display(1);
    d->textX = 5;
    d->rightMargin = 50;
    // Switches layers off and narrows the margin to the last column of a 20 pixel wide target: 20
    // - 1 = 19.
    SaveDisplayDrawState(d, 0, 20);
    EXPECT_EQ(d->layersOn, 0);
    EXPECT_EQ(d->rightMargin, 19);
    SaveDisplayDrawState(d, 1, 30); // nested: nothing changes
    EXPECT_EQ(d->rightMargin, 19);
    // A single restore goes back to the state before the first save, because the nested save
    // stored nothing.
    RestoreDisplayDrawState(d);
    EXPECT_EQ(d->textX, 5);
    EXPECT_EQ(d->rightMargin, 50);
    EXPECT_EQ(d->layersOn, 1);

    // First and last entry of the key table, so a reset that stops short is noticed.
    d->keyStates[0] = d->keyStates[DISPLAY_KEY_STATES - 1] = 1;
    d->mouseButtons[2] = 1;
    d->mouseMoved = 1;
    ResetDisplayInput(d);
    EXPECT_EQ(d->keyStates[0] + d->keyStates[DISPLAY_KEY_STATES - 1] + d->mouseButtons[2] + d->mouseMoved, 0);

    // Without a current display there is no current picture either, and the answer is null rather
    // than a failure.
    EXPECT_EQ(CurrentBGPic(), nullptr);
    CurrentDisplay = d;
    EXPECT_EQ(CurrentBGPic(), d->bgpic);
}

// ---- Declared displays ----------------------------------------------------------------------

class DeclaredDisplays : public playertest::DeclaredObjectsTest
{
  protected:
    // Wraps the packed display data as a declaration without a name, so the display can be found
    // by its number alone.
    static vxpack::Declaration Declare(int id, const vxpack::Bytes &part)
    {
        vxpack::Declaration d;
        d.type = vxpack::kDisplay;
        d.id = id;
        d.hasName = false;
        d.typePart = part;
        return d;
    }
};

TEST_F(DeclaredDisplays, TwoDeclaredDisplaysAreBothCreated)
{
    vxpack::AppletBuilder builder;
    builder.Declarations({Declare(1, vxpack::DisplayPart(320, 240, 0, "One")),
                          Declare(2, vxpack::DisplayPart(200, 100, 0x1, "Two"))});
    // The script returns at once, so whatever displays exist after the run came from the
    // declarations.
    builder.Script(vxasm::Assemble("    return r0 1\n"));
    ASSERT_EQ(Run(builder), 0);
    DisplayObject *one = nullptr, *two = nullptr;
    ASSERT_EQ(FindDisplay(ObjectId{1, nullptr}, &one), 0);
    ASSERT_EQ(FindDisplay(ObjectId{2, nullptr}, &two), 0);
    // List order follows declaration order.
    EXPECT_EQ(FirstDisplay, one);
    EXPECT_EQ(NextDisplay(one), two);
    EXPECT_EQ(one->width, 320);
    EXPECT_STREQ(one->title, "One");
    EXPECT_EQ(two->height, 100);
    EXPECT_STREQ(two->title, "Two");
    // The 0x1 given to DisplayPart for the second display arrives as the borderless flag.
    EXPECT_NE(two->flags & DISPFLAG_BORDERLESS, 0u);
    EXPECT_EQ(one->bgpic->header.id, 1);
    EXPECT_NE(one->bgpic->loadedImage, nullptr) << "made during start-up: an ARGB image";
    EXPECT_NE(two->bgpic->loadedImage, nullptr);
    // Running the applet creates the displays but does not open them; that takes a step of its
    // own.
    EXPECT_EQ(one->state, DISPSTATE_CLOSED);
}

TEST_F(DeclaredDisplays, TwoDeclaredDisplaysBothOpenAtStartUp)
{
    vxpack::AppletBuilder builder;
    builder.Declarations({Declare(1, vxpack::DisplayPart(320, 240, 0, "One")),
                          Declare(2, vxpack::DisplayPart(200, 100, 0, "Two"))});
    builder.Script(vxasm::Assemble("    return r0 1\n"));
    ASSERT_EQ(Run(builder), 0);
    // Opens the declared displays after the run, with the applet and command line that the fixture
    // holds.
    ASSERT_EQ(OpenInitialDisplays(state_, &applet_, &cmdline_), 0);
    DisplayObject *one = nullptr, *two = nullptr;
    ASSERT_EQ(FindDisplay(ObjectId{1, nullptr}, &one), 0);
    ASSERT_EQ(FindDisplay(ObjectId{2, nullptr}, &two), 0);
    EXPECT_EQ(one->state, DISPSTATE_OPEN);
    EXPECT_EQ(two->state, DISPSTATE_OPEN);
    EXPECT_NE(one->windowHandle, nullptr);
    EXPECT_NE(two->windowHandle, nullptr);
    // Both windows are open, but the first declared display is the current one.
    EXPECT_EQ(CurrentDisplay, one);
    // The pictures made during start-up became bitmaps when the displays opened.
    EXPECT_NE(one->bgpic->displayBitMap, nullptr);
    EXPECT_NE(two->bgpic->displayBitMap, nullptr);
}

TEST_F(DeclaredDisplays, WithoutTheGlobalTheDeclarationStillMakesTheDisplay)
{
    // Sets the script's createdisplay global to nil before the applet runs, so a declaration that
    // went through that global would have nothing to call.
    lua_pushstring(state_, "createdisplay");
    VmPushNil(state_);
    lua_settable(state_, VM_GLOBALSINDEX);
    vxpack::AppletBuilder builder;
    builder.Declarations({Declare(1, vxpack::DisplayPart(64, 48, 0, "Direct"))});
    builder.Script(vxasm::Assemble("    return r0 1\n"));
    ASSERT_EQ(Run(builder), 0);
    ASSERT_NE(FirstDisplay, nullptr);
    EXPECT_EQ(FirstDisplay->width, 64);
    EXPECT_STREQ(FirstDisplay->title, "Direct");
}

} // namespace

namespace
{

// An update read straight into the display: its options, the table over them, and back.
ErrorCode ParseIntoDisplay(VmState *state, int table, DisplayObject *display)
{
    // Parsing works on a separate copy of the options, with the display's present values as the
    // starting point, so keys missing from the table keep what the display had.
    DisplayOptions options;
    GetDisplayOptions(display, &options);
    ErrorCode error = ParseDisplayOptions(state, table, display, 0, &options, nullptr, nullptr);
    // Written back even when parsing failed, so a refused option is harmless only if the parser
    // left its old value in the copy.
    SetDisplayOptions(display, options);
    return error;
}

// Adds nothing to its base; it gives the picture tests a suite name of their own.
class DisplaysWithPictures : public DisplaysTest
{
};

TEST_F(DisplaysWithPictures, AGivenPictureIsSharedByNoTwoDisplays)
{
    BGPicRecord *picture = nullptr;
    BGPicFillSettings fill{};
    fill.fillStyle = FILLCOLOR;
    fill.fillColor = 0x00FF00;
    // Picture 5 is 30 by 20 with a defined green fill, which differs from the size and colour in
    // the table below.
    ASSERT_EQ(NewBGPicRecord(ObjectId{5, nullptr}, IMAGETYPE_RASTER, 30, 20, 30, nullptr, nullptr, nullptr,
                             -1, nullptr, nullptr, &fill, &picture),
              0);
    ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"bgpic", 5}, {"width", 999}, {"color", 0xFF}})}), 0);
    DisplayObject *d = Display(1);
    EXPECT_EQ(d->bgpic, picture);
    // The picture was given, not made for the display, so the display does not own it.
    EXPECT_EQ(d->ownBGPic, 0);
    EXPECT_EQ(d->width, 30) << "the picture's size; the size keys are skipped";
    EXPECT_EQ(d->height, 20);
    EXPECT_EQ(d->fillColor, 0x00FF00) << "the picture's fill settings";
    EXPECT_EQ(Call("CreateDisplay", {2, Fields({{"bgpic", 5}})}), ERR_MULTIBGPIC);

    // An update may name the picture the display already shows, current or not.
    ASSERT_EQ(Call("CreateDisplay", {2}), 0);
    lua_settop(state, 0);
    Fields({{"bgpic", 5}}).Push(state);
    // Allowed although picture 5 is in use, because the display using it is the very one being
    // updated.
    EXPECT_EQ(ParseIntoDisplay(state, 1, d), 0);
    EXPECT_EQ(ParseIntoDisplay(state, 1, Display(2)), ERR_MULTIBGPIC);
    // The same request from display 2 was just refused; the only difference now is that the
    // picture's holder is current.
    CurrentDisplay = d;
    EXPECT_EQ(ParseIntoDisplay(state, 1, Display(2)), 0) << "the current display's picture may be taken over";
    Display(2)->bgpic = nullptr; // as the attribute change would hand it back
    CurrentDisplay = nullptr;
    // This works because CurrentDisplay was cleared on the line before; a current display is not
    // freed.
    ASSERT_EQ(Call("FreeDisplay", {1}), 0);
    BGPicRecord *found = nullptr;
    EXPECT_EQ(GetBGPic(state, ObjectId{5, nullptr}, &found, 0), 0) << "a given picture outlives the display";
}

} // namespace

namespace
{

// Covers the parsing half of an attribute change: options are read into the record, while no
// window is open and no picture is redrawn.
class DisplayUpdates : public DisplaysTest
{
  protected:
    ErrorCode Update(DisplayObject *display, Arg options)
    {
        // The parser is told to read index 1, so older results must be off the stack before the
        // table is pushed.
        lua_settop(state, 0);
        options.Push(state);
        ErrorCode error = ParseIntoDisplay(state, 1, display);
        EXPECT_EQ(Top(), 1) << "the stack is balanced";
        return error;
    }
};

TEST_F(DisplayUpdates, UpdatesScalePositionsAndRecentreOnANewMonitor)
{
    ASSERT_EQ(Call("CreateDisplay", {1, Fields({{"scalefactor", 2.0}, {"color", 0x111111}})}), 0);
    DisplayObject *d = Display(1);
    // A desktop position of 7 that is not relative to a monitor, set by hand so that both values
    // have something to change from.
    d->x = 7;
    d->xRelativeToMonitor = 0;
    ASSERT_EQ(Update(d, Fields({{"monitor", 1}, {"y", 10}, {"color", 0x222222}})), 0);
    EXPECT_EQ(d->x, -100000) << "a monitor without x centres on it";
    EXPECT_EQ(d->xRelativeToMonitor, 1);
    // 10 times the scale factor of 2.0 from creation.
    EXPECT_EQ(d->y, 20) << "positions of updates are scaled";
    EXPECT_EQ(d->fillColor, 0x222222) << "the own picture has a defined fill";

    // With the mark gone, the same kind of key that worked above must be ignored, and without an
    // error.
    d->bgpic->fill.fillDefined = 0;
    ASSERT_EQ(Update(d, Fields({{"color", 0x333333}})), 0);
    EXPECT_EQ(d->fillColor, 0x222222) << "no fill keys for a picture without a defined fill";

    RecordingDisplay = d;
    ASSERT_EQ(Update(d, Fields({{"title", "New"}, {"width", 60}, {"borderless", 1}})), 0);
    EXPECT_STREQ(d->title, "Veltrixon") << "while recording only the size changes";
    // Stored as given: the scale factor of 2 does not turn it into 120 here.
    EXPECT_EQ(d->width, 60);
    EXPECT_EQ(d->flags & DISPFLAG_BORDERLESS, 0u);
    RecordingDisplay = nullptr;

    // The refused list must leave the count alone even though the options are written back after
    // the failure.
    int before = d->dragRegionCount;
    EXPECT_EQ(Update(d, Fields({{"dragregion", Regions(65)}})), ERR_WRONGUSAGE);
    EXPECT_EQ(d->dragRegionCount, before);
}

} // namespace
