// Display geometry: aspect fitting and letterbox borders, region clamping and scaling,
// position constants against a monitor, the monitor and mode lists (platform and adapter),
// the size and move commands, and their error paths.
#include "display/attributes/attributes_fixture.h"
#include "support/event_queue_lock.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/geometry/display_geometry.h"
#include "platform/display_modes.h"

namespace
{

using dtest::FakeAdapter;
using libtest::Arg;
using libtest::Fields;
using libtest::nil;

// Given as a width or height, this is replaced by the monitor's own. It has to be recognised
// before the range check, since other negative sizes such as -5 give ERR_BADDIMENSIONS.
constexpr int NATIVE = -110000;

// Adds nothing to DisplayTest but a suite name. The tests build a display with MakeDisplay, which
// leaves it closed, or OpenDisplay, then either call the geometry functions directly or run a
// command through Call, which gives its error code and leaves results on the VM stack.
class DisplayGeometryTest : public dtest::DisplayTest
{
};

// One side keeps the full area and the other follows from the proportions. For 640 x 400 in 800 x
// 600, 800 * 400 / 640 = 500 fits, so the width is kept; for 400 x 640 that sum gives 1280, too
// tall, so the height is kept and the width is 600 * 400 / 640 = 375.
TEST(DisplayFitAspectTest, FitsTheSourceProportionsTruncating)
{
    const struct {
        int width, height, sourceWidth, sourceHeight, outWidth, outHeight;
    } cases[] = {
        {800, 600, 640, 400, 800, 500}, // wider source: bars top and bottom
        {800, 600, 400, 640, 375, 600}, // taller source: bars left and right
        {800, 600, 640, 480, 800, 600}, // same proportions
        {100, 100, 3, 1, 100, 33},      // 33.33 truncated
        {100, 50, 1, 3, 16, 50},        // 16.67 truncated toward zero
    };
    for (const auto &c : cases) {
        int w = 0, h = 0;
        FitAspect(c.width, c.height, c.sourceWidth, c.sourceHeight, &w, &h);
        EXPECT_EQ(w, c.outWidth) << c.width << "x" << c.height << " " << c.sourceWidth << "x"
                                 << c.sourceHeight;
        EXPECT_EQ(h, c.outHeight) << c.width << "x" << c.height << " " << c.sourceWidth << "x"
                                  << c.sourceHeight;
    }
}

// A position constant carries an offset: the value is the constant plus a distance, and the result
// is the resolved place plus the same distance. Centring 100 in 640 gives (640 - 100) / 2 = 270,
// so -100000 + 10 gives 280 and -100000 - 4999 gives -4729.
TEST(DisplayPositionTest, ConstantsResolveAgainstTheArea)
{
    // Vertical 0 resolves x constants and 1 resolves y constants. The value -95000 lies 5000 from
    // both -100000 and -90000 and belongs to neither, so it comes back unchanged, as an ordinary
    // coordinate like 123 does.
    const struct {
        int value, size, area, vertical, expected;
    } cases[] = {
        {-100000, 100, 640, 0, 270},
        {-100000 + 10, 100, 640, 0, 280},
        {-100000 - 4999, 100, 640, 0, -4729},
        {-90000 + 5, 100, 640, 0, 5},
        {-80000, 100, 640, 0, 540},
        {-50000, 100, 640, 0, -100},
        {-40000 - 3, 100, 640, 0, 637},
        {-70000, 50, 480, 1, 0},
        {-60000, 50, 480, 1, 430},
        {-30000, 50, 480, 1, -50},
        {-20000, 50, 480, 1, 480},
        {-95000, 100, 640, 0, -95000},
        {123, 100, 640, 0, 123},
        {-90000, 50, 480, 1, -90000}, // LEFT is no vertical constant
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResolveAreaPosition(c.value, c.size, c.area, c.vertical), c.expected) << c.value;
}

TEST_F(DisplayGeometryTest, ScaledSizeLetterboxesOnlyWithKeepProportions)
{
    // The last two arguments are the picture's size, which differs in proportion from the
    // display's. Fitting 640 x 400 into 800 x 600 gives 800 x 500, and the 100 rows left over are
    // split into two bars of 50.
    DisplayObject *display = MakeDisplay(1, 800, 600, DISPFLAG_KEEPPROPORTIONS, 640, 400);
    ComputeScaledSize(display, display->bgpic, 800, 600);
    EXPECT_EQ(display->scaledWidth, 800);
    EXPECT_EQ(display->scaledHeight, 500);
    EXPECT_EQ(display->letterboxTop, 50);
    EXPECT_EQ(display->letterboxBottom, 50);
    EXPECT_EQ(display->letterboxLeft, 0);
    EXPECT_EQ(display->letterboxRight, 0);

    // An odd remainder goes to the right or bottom bar.
    ComputeScaledSize(display, display->bgpic, 801, 600);
    EXPECT_EQ(display->scaledWidth, 801);
    EXPECT_EQ(display->scaledHeight, 500);
    // Here the height limits: 501 * 640 / 400 = 801.6 is cut to 801, which leaves 99 columns, 49
    // on the left and 50 on the right.
    ComputeScaledSize(display, display->bgpic, 900, 501);
    EXPECT_EQ(display->scaledWidth, 801);
    EXPECT_EQ(display->scaledHeight, 501);
    EXPECT_EQ(display->letterboxLeft, 49);
    EXPECT_EQ(display->letterboxRight, 50);

    // A shaped picture fills the whole size.
    BitMap *mask = NewBitMap(640, 400, 0, nullptr);
    display->bgpic->displayMask = mask;
    ComputeScaledSize(display, display->bgpic, 800, 600);
    EXPECT_EQ(display->scaledHeight, 600);
    EXPECT_EQ(display->letterboxTop, 0);
    // The mask belongs to the test, so it is detached before being disposed of; otherwise the
    // picture would be left pointing at freed memory.
    display->bgpic->displayMask = nullptr;
    DisposeBitMap(mask);

    // Without the keep-proportions flag the picture is stretched to the requested size and the
    // bars from earlier calls must be reset.
    display->flags = 0;
    ComputeScaledSize(display, display->bgpic, 800, 600);
    EXPECT_EQ(display->scaledWidth, 800);
    EXPECT_EQ(display->scaledHeight, 600);
    EXPECT_EQ(display->letterboxTop + display->letterboxBottom + display->letterboxLeft, 0);
}

// ClampRegions changes the array in place and leaves no region empty. On a 100 x 80 display, 30 x
// 30 at 90,70 is cut to 10 x 10, a start past the edge is pulled back to the last pixel 99,79, and
// a zero or negative side becomes 1.
TEST_F(DisplayGeometryTest, RegionsAreClampedAndScaled)
{
    DisplayObject *display = MakeDisplay(1, 100, 80);
    DisplayRegion regions[] = {
        {14, 90, 70, 30, 30}, // reaches past both edges
        {14, 120, 90, 5, 5},  // starts past the display
        {14, 10, 10, 0, -3},  // empty
        {14, 0, 0, 100, 80},  // exactly the display
    };
    ClampRegions(display, regions, 4);
    const DisplayRegion expected[] = {
        {14, 90, 70, 10, 10}, {14, 99, 79, 1, 1}, {14, 10, 10, 1, 1}, {14, 0, 0, 100, 80}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(regions[i].x, expected[i].x) << i;
        EXPECT_EQ(regions[i].y, expected[i].y) << i;
        EXPECT_EQ(regions[i].width, expected[i].width) << i;
        EXPECT_EQ(regions[i].height, expected[i].height) << i;
    }

    // Scaling maps a region's first and last pixels and counts from one to the other inclusively,
    // so a width of 100 at scale 2 does not become 200. The unscaled array is const and the
    // results go into a second one.
    display->scaleX = 2.0;
    display->scaleY = 1.5;
    const DisplayRegion unscaled[] = {{14, 0, 0, 100, 15}, {14, 3, 1, 2, 2}};
    DisplayRegion scaled[2] = {};
    ScaleRegions(display, unscaled, scaled, 2);
    EXPECT_EQ(scaled[0].x, 0);
    EXPECT_EQ(scaled[0].width, 199); // round(99 * 2) - 0 + 1
    EXPECT_EQ(scaled[0].height, 22); // round(14 * 1.5) = 21: + 1
    EXPECT_EQ(scaled[1].x, 6);
    EXPECT_EQ(scaled[1].y, 2);      // 1.5 rounds to the even 2
    EXPECT_EQ(scaled[1].height, 2); // round(2 * 1.5) = 3, 3 - 2 + 1
}

TEST_F(DisplayGeometryTest, PlatformMonitorsAndModes)
{
    DisplayObject *display = MakeDisplay(1, 640, 480);
    OsMonitorNode main = MainMonitor();
    ASSERT_GE(CountMonitors(display), 1);
    int x = -1, y = -1, w = 0, h = 0;
    ASSERT_EQ(GetDisplayMonitor(display, &x, &y, &w, &h), 0);
    EXPECT_EQ(w, main.width);
    EXPECT_EQ(h, main.height);

    // Monitor numbers in the record start at 0, so the count itself is the first one out of range.
    display->monitor = CountMonitors(display);
    EXPECT_EQ(GetDisplayMonitor(display, &x, &y, &w, &h), ERR_GETMONITORINFO);
    // On failure the outputs are cleared, and do not keep the values from the successful call
    // above.
    EXPECT_EQ(x + y + w + h, 0);
    display->monitor = 0;

    DisplayModeRecord *modes = nullptr;
    int count = 0;
    ASSERT_EQ(GetDisplayModeList(display, &modes, &count), 0);
    ASSERT_GE(count, 1);
    // Modes are ordered by width, then by height; equal neighbours are allowed.
    for (int i = 1; i < count; i++)
        EXPECT_TRUE(modes[i - 1].width < modes[i].width ||
                    (modes[i - 1].width == modes[i].width && modes[i - 1].height <= modes[i].height));
    // The caller owns the list and has to free it.
    MemFree(modes);
}

TEST_F(DisplayGeometryTest, AdapterMonitorsComeInItsOrderAndModesSorted)
{
    DisplayObject *display = MakeDisplay(1, 640, 480);
    FakeAdapter::Install();
    // Four numbers for each monitor: x, y, width and height. The third lies to the left of the
    // first, with a negative x.
    FakeAdapter::monitors = {0, 0, 1920, 1080, 1920, 0, 1280, 1024, -800, 100, 800, 600};
    EXPECT_EQ(CountMonitors(display), 3);
    // The list taken from the adapter has to be given back once the count is known.
    EXPECT_EQ(FakeAdapter::freed, 1);

    ASSERT_EQ(Call("GetMonitors"), 0);
    ASSERT_EQ(Top(), 1);
    const int expected[3][4] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {-800, 100, 800, 600}};
    for (int i = 0; i < 3; i++) {
        // The result table is indexed from 0, so three monitors occupy 0 to 2 and index 3 must be
        // nil.
        VmRawGetIndex(state, 1, i);
        EXPECT_EQ(FieldNumber(-1, "x"), expected[i][0]);
        EXPECT_EQ(FieldNumber(-1, "y"), expected[i][1]);
        EXPECT_EQ(FieldNumber(-1, "width"), expected[i][2]);
        EXPECT_EQ(FieldNumber(-1, "height"), expected[i][3]);
        lua_settop(state, 1);
    }
    EXPECT_EQ(TypeAt(1, 3), VM_TNIL);

    // The window lies mostly on monitor 1 and touches monitor 0 and 1: index and overlap differ.
    display->x = 1900;
    display->y = 10;
    display->width = 640;
    EXPECT_EQ(FindMonitorIndex(display), 1);
    EXPECT_EQ(FindMonitorOfDisplay(display), 1);
    display->x = 1500;
    EXPECT_EQ(FindMonitorIndex(display), 1);
    EXPECT_EQ(FindMonitorOfDisplay(display), 0);
    display->x = 5000;
    EXPECT_EQ(FindMonitorIndex(display), 0);
    EXPECT_EQ(FindMonitorOfDisplay(display), 0);
    display->x = -100;
    display->y = 200;
    EXPECT_EQ(FindMonitorIndex(display), 2);

    FakeAdapter::modes = {1280, 1024, 0, 640, 480, 0, 1280, 720, 0, 800, 600, 0};
    // The command numbers monitors from 1, unlike the record's monitor field. With three monitors
    // it accepts 1 to 3, which is why 0 and 4 fail below.
    ASSERT_EQ(Call("GetDisplayModes", {2}), 0);
    const int sorted[4][2] = {{640, 480}, {800, 600}, {1280, 720}, {1280, 1024}};
    for (int i = 0; i < 4; i++) {
        VmRawGetIndex(state, 1, i);
        EXPECT_EQ(FieldNumber(-1, "width"), sorted[i][0]);
        EXPECT_EQ(FieldNumber(-1, "height"), sorted[i][1]);
        lua_settop(state, 1);
    }
    EXPECT_EQ(display->monitor, 0) << "the monitor is restored after the query";

    EXPECT_EQ(Call("GetDisplayModes", {0}), ERR_MONITORRANGE);
    EXPECT_EQ(Call("GetDisplayModes", {4}), ERR_MONITORRANGE);
    // A monitor without modes is an error, not an empty table.
    FakeAdapter::modes.clear();
    EXPECT_EQ(Call("GetDisplayModes"), ERR_NODISPMODES);
    // The same adapter failure shows in three ways: as a returned code, as a null list, and as the
    // command's error.
    FakeAdapter::infoError = ERR_MEM;
    DisplayModeRecord *modes = nullptr;
    int count = 0;
    EXPECT_EQ(GetDisplayModeList(display, &modes, &count), ERR_MEM);
    EXPECT_EQ(GetMonitorList(display), nullptr);
    EXPECT_EQ(Call("GetMonitors"), ERR_MEM);
}

// A full-screen display takes its monitor from a window there, but the window does not take it
// from the full-screen display. Moving the full-screen one to another monitor makes the window the
// sole display again.
TEST_F(DisplayGeometryTest, SoleDisplayOnMonitor)
{
    DisplayObject *window = MakeDisplay(1, 640, 480);
    window->x = 100;
    window->y = 100;
    EXPECT_EQ(IsSoleDisplayOnMonitor(window), 1);
    DisplayObject *full = MakeDisplay(2, 640, 480);
    full->fullScreen = 1;
    EXPECT_EQ(IsSoleDisplayOnMonitor(window), 0);
    EXPECT_EQ(IsSoleDisplayOnMonitor(full), 1);
    full->monitor = 1;
    EXPECT_EQ(IsSoleDisplayOnMonitor(window), 1);
    window->backfillDisplay = 1;
    EXPECT_EQ(IsSoleDisplayOnMonitor(window), 0);
    // Cleared first, so that resourceMonitor alone accounts for the next result.
    window->backfillDisplay = 0;
    window->resourceMonitor = 1;
    EXPECT_EQ(IsSoleDisplayOnMonitor(window), 0);
}

TEST_F(DisplayGeometryTest, ChangeDisplaySizeByPercentCentresAndScalesThePicture)
{
    DisplayObject *display = OpenDisplay(1, 640, 480);
    OsMonitorNode main = MainMonitor();
    // Half of 640 x 480 is 320 x 240. With no position given, the window is centred on the monitor
    // for its new size.
    ASSERT_EQ(Call("ChangeDisplaySize", {"50%", "50%"}), 0);
    EXPECT_EQ(display->width, 320);
    EXPECT_EQ(display->height, 240);
    EXPECT_EQ(display->bgpic->displayWidth, 320);
    EXPECT_EQ(display->bgpic->displayHeight, 240);
    ASSERT_NE(display->bgpic->displayBitMap, nullptr);
    EXPECT_EQ(display->bgpic->displayBitMap->width, 320);
    EXPECT_EQ(display->x, main.x + (main.width - 320) / 2);
    EXPECT_EQ(display->y, main.y + (main.height - 240) / 2);
    EXPECT_EQ(display->bgpic->unscaledWidth, 320) << "the picture itself takes the new size";
    // Margins are inclusive, so the right one is the last column: 320 - 1 = 319.
    EXPECT_EQ(display->rightMargin, 319) << "margins follow the unscaled picture";

    // A position table: KEEPPOSITION keeps x, y is placed.
    display->windowedSaved = 1;
    ASSERT_EQ(Call("ChangeDisplaySize", {200, 100, Fields({{"x", KEEPPOSITION}, {"y", 12}})}), 0);
    // The kept x is still the one computed for the 320 wide window, although the width is now 200.
    // The y of 12 counts from the monitor's top edge.
    EXPECT_EQ(display->x, main.x + (main.width - 320) / 2);
    EXPECT_EQ(display->y, main.y + 12);
    EXPECT_EQ(display->width, 200);
    EXPECT_EQ(display->windowedSaved, 0);

    // NATIVE takes the monitor; KEEPASPRAT completes the other side from the picture.
    ASSERT_EQ(Call("ChangeDisplaySize", {NATIVE, NATIVE}), 0);
    EXPECT_EQ(display->width, main.width);
    EXPECT_EQ(display->height, main.height);
    // As a size, KEEPPOSITION asks for the side to be computed: 320 * 480 / 640 = 240.
    ASSERT_EQ(Call("ChangeDisplaySize", {320, KEEPPOSITION}), 0);
    EXPECT_EQ(display->width, 320);
    EXPECT_EQ(display->height, 240);

    // The default drag and size regions follow the new size.
    EXPECT_EQ(display->dragRegions[0].width, 320);
    // The size region begins 10 pixels in from the right edge: 320 - 10 = 310.
    EXPECT_EQ(display->sizeRegions[0].x, 310);
}

TEST_F(DisplayGeometryTest, ChangeDisplaySizeErrors)
{
    DisplayObject *display = MakeDisplay(1, 640, 480);
    // Bad counts, sizes and texts are all refused before the display is touched, as the unchanged
    // width afterwards confirms.
    EXPECT_EQ(Call("ChangeDisplaySize", {100}), 1014);
    EXPECT_EQ(Call("ChangeDisplaySize", {100, 100, 1, 2}), 1193);
    EXPECT_EQ(Call("ChangeDisplaySize", {0, 100}), ERR_BADDIMENSIONS);
    EXPECT_EQ(Call("ChangeDisplaySize", {100, -5}), ERR_BADDIMENSIONS);
    EXPECT_EQ(Call("ChangeDisplaySize", {"abc", 100}), 1184);
    EXPECT_EQ(display->width, 640);
    // A picture too large to be made: the display keeps its size and place.
    display->x = 12;
    // 60000 x 60000 is 3.6 billion pixels, more than a signed 32-bit integer can count. The exact
    // error is left open; what matters is that size, place and picture stay as they were.
    EXPECT_NE(Call("ChangeDisplaySize", {60000, 60000}), 0);
    EXPECT_EQ(display->width, 640);
    EXPECT_EQ(display->height, 480);
    EXPECT_EQ(display->x, 12);
    EXPECT_EQ(display->bgpic->displayWidth, 640);
    display->monitor = 7;
    // NATIVE needs the monitor's size, so an invalid monitor number makes the whole call fail.
    EXPECT_EQ(Call("ChangeDisplaySize", {NATIVE, 100}), ERR_GETMONITORINFO);
    display->monitor = 0;
    // A closed display is sized without window work.
    ASSERT_EQ(Call("ChangeDisplaySize", {100, 50}), 0);
    EXPECT_EQ(display->width, 100);
    EXPECT_EQ(display->state, DISPSTATE_CLOSED);
    CurrentDisplay = nullptr;
    EXPECT_EQ(Call("ChangeDisplaySize", {100, 50}), ERR_FINDDISPLAY);
}

TEST_F(DisplayGeometryTest, MoveDisplay)
{
    DisplayObject *display = OpenDisplay(1, 640, 480);
    OsMonitorNode main = MainMonitor();
    // Installed after the display is open, so that the adapter's log holds the move alone. Its
    // single monitor copies the real one, which keeps the expected coordinates valid.
    FakeAdapter::Install();
    FakeAdapter::monitors = {main.x, main.y, main.width, main.height};
    ASSERT_EQ(Call("MoveDisplay", {10, 20}), 0);
    EXPECT_EQ(display->x, main.x + 10);
    EXPECT_EQ(display->y, main.y + 20);
    // The adapter receives absolute screen coordinates, with the monitor's origin already added,
    // and 0, 0 for a size that does not change.
    EXPECT_EQ(FakeAdapter::calls,
              std::vector<std::string>{FakeAdapter::Text("sizemove", {display->x, display->y, 0, 0})});

    // CENTER and RIGHT resolve against the monitor; KEEPPOSITION keeps.
    ASSERT_EQ(Call("MoveDisplay", {-100000, KEEPPOSITION}), 0);
    EXPECT_EQ(display->x, main.x + (main.width - 640) / 2);
    EXPECT_EQ(display->y, main.y + 20);
    // Right and bottom alignment subtract the display's own size, so the window ends exactly at
    // the monitor's edges.
    ASSERT_EQ(Call("MoveDisplay", {-80000, -60000}), 0);
    EXPECT_EQ(display->x, main.x + main.width - 640);
    EXPECT_EQ(display->y, main.y + main.height - 480);
    EXPECT_EQ(display->xRelativeToMonitor + display->yRelativeToMonitor, 0);

    EXPECT_EQ(Call("MoveDisplay", {10}), 1014);
    EXPECT_EQ(Call("MoveDisplay", {"x", 10}), 1138);
    display->monitor = 9;
    EXPECT_EQ(Call("MoveDisplay", {10, 10}), ERR_GETMONITORINFO);
}

// No adapter is installed here, so the move goes through the platform's own window code, and the
// display has to stay open.
TEST_F(DisplayGeometryTest, MoveDisplayMovesThePlatformWindow)
{
    DisplayObject *display = OpenDisplay(1, 320, 200);
    OsMonitorNode main = MainMonitor();
    ASSERT_EQ(Call("MoveDisplay", {30, 40}), 0);
    EXPECT_EQ(display->x, main.x + 30);
    EXPECT_EQ(display->y, main.y + 40);
    EXPECT_EQ(display->state, DISPSTATE_OPEN);
}

// Called directly, not as a command, so the display is passed in and a null one is reported as an
// error. Besides resizing display and picture, the call must queue a size event that names this
// display.
TEST_F(DisplayGeometryTest, SatelliteChangeSizePostsASizeEvent)
{
    DisplayObject *display = MakeDisplay(1, 640, 480);
    EXPECT_EQ(SatelliteChangeSize(state, nullptr, 100, 100, nullptr), ERR_FINDDISPLAY);
    ASSERT_EQ(SatelliteChangeSize(state, display, 300, 200, nullptr), 0);
    EXPECT_EQ(display->width, 300);
    EXPECT_EQ(display->height, 200);
    EXPECT_EQ(display->bgpic->displayWidth, 300);
    QueuedEventRecord record;
    ASSERT_EQ(ReadQueuedEvent(nullptr, 0, &record, 0), 1);
    EXPECT_EQ(record.kind, EVENT_KIND_SIZE);
    EXPECT_EQ(record.display, display);
}

} // namespace

namespace
{

// Covers displays whose window and picture differ in size. Under scaling a size change applies to
// the picture, and the scale factors are worked out again as window size divided by picture size.
class DisplayScaledSizeTest : public dtest::DisplayTest
{
  protected:
    // A display showing a picture of its own size, scaled by the mode to scaledWidth x scaledHeight.
    DisplayObject *ScaledDisplay(int width, int height, int scaledWidth, int scaledHeight, bool layer)
    {
        // The scaling fields are filled in by hand and no window is opened. Flag, scale switch,
        // scaled size and factors have to agree with each other, as the code under test reads them
        // as one state.
        DisplayObject *display =
            MakeDisplay(1, scaledWidth, scaledHeight, layer ? 0x100u : 0x40u, width, height);
        (layer ? display->layerScale : display->autoScale) = 1;
        display->layersOn = layer ? 1 : 0;
        display->scaledWidth = scaledWidth;
        display->scaledHeight = scaledHeight;
        // The cast keeps the fraction: 800 / 640 must be 1.25, where integer division would give
        // 1.
        display->scaleX = static_cast<double>(scaledWidth) / width;
        display->scaleY = static_cast<double>(scaledHeight) / height;
        return display;
    }
};

TEST_F(DisplayScaledSizeTest, ChangeDisplaySizeOnAnAutoscaledDisplayChangesThePictureOnly)
{
    DisplayObject *display = ScaledDisplay(640, 480, 800, 600, false);
    // The factors change from 1.25 to 800 / 320 = 2.5 across and 600 / 240 = 2.5 down.
    ASSERT_EQ(Call("ChangeDisplaySize", {320, 240}), 0);
    EXPECT_EQ(display->width, 800) << "the window keeps its scaled size";
    EXPECT_EQ(display->height, 600);
    EXPECT_EQ(display->bgpic->displayWidth, 320);
    EXPECT_EQ(display->bgpic->displayHeight, 240);
    EXPECT_DOUBLE_EQ(display->scaleX, 2.5);
    EXPECT_DOUBLE_EQ(display->scaleY, 2.5);
}

TEST_F(DisplayScaledSizeTest, ChangeDisplaySizeOnALayerScaledDisplayRendersThePictureAgain)
{
    DisplayObject *display = ScaledDisplay(320, 200, 640, 400, true);
    // The unscaled bitmap itself is made anew at 160 x 100 while the window stays 640 x 400, so
    // the factors go from 2 to 4. The right margin counts in unscaled pixels: 160 - 1 = 159.
    ASSERT_EQ(Call("ChangeDisplaySize", {160, 100}), 0);
    EXPECT_EQ(display->bgpic->unscaledWidth, 160);
    EXPECT_EQ(display->bgpic->unscaledHeight, 100);
    EXPECT_EQ(display->bgpic->unscaledBitMap->width, 160);
    EXPECT_DOUBLE_EQ(display->scaleX, 4.0);
    EXPECT_DOUBLE_EQ(display->scaleY, 4.0);
    EXPECT_EQ(display->width, 640);
    EXPECT_EQ(display->rightMargin, 159);
}

TEST_F(DisplayScaledSizeTest, SatelliteSizeChangeOfAScaleFactorDisplayTakesTheTargetWindowSize)
{
    DisplayObject *display = ScaledDisplay(320, 200, 640, 400, false);
    display->scaleFactorOn = 1;
    display->scaleFactor = 2.0;
    // Tag 1 gives the target window width, tag 2 its height, and tag 0 ends the list. They take
    // precedence over the factor, which would have made 300 x 200 into 600 x 400; the vertical
    // scale is then 400 / 200 = 2.
    vxTagItem tags[] = {{1, 500}, {2, 400}, {0, 0}};
    ASSERT_EQ(SatelliteChangeSize(state, display, 300, 200, tags), 0);
    EXPECT_EQ(display->width, 500);
    EXPECT_EQ(display->height, 400);
    EXPECT_EQ(display->bgpic->displayWidth, 300);
    EXPECT_EQ(display->scaledWidth, 500);
    EXPECT_DOUBLE_EQ(display->scaleY, 2.0);
    // Without target tags the window is the size times the factor.
    ASSERT_EQ(SatelliteChangeSize(state, display, 100, 50, nullptr), 0);
    EXPECT_EQ(display->width, 200);
    EXPECT_EQ(display->height, 100);
}

TEST_F(DisplayScaledSizeTest, AnAutoscaledShapedWindowTakesTheScaledShape)
{
    DisplayObject *display = ScaledDisplay(200, 150, 200, 150, false);
    BitMap *alpha = NewAlphaChannel(200, 150, 1, nullptr, 0);
    ASSERT_NE(alpha, nullptr);
    // One 200 x 150 channel serves in all three places, which makes this a shaped picture.
    display->bgpic->displayAlpha = display->bgpic->unscaledAlpha = display->bgpic->initialAlpha = alpha;
    // 400 x 300 is twice the picture in both directions, so the window needs a shape of its own at
    // that size. It is made as an alpha channel, and the mask stays null.
    ASSERT_EQ(ApplyDisplayBGPic(state, display, KEEPPOSITION, KEEPPOSITION, 400, 300, 0, 0, 0, 0), 0);
    EXPECT_EQ(display->width, 400);
    EXPECT_EQ(display->scaledWidth, 400) << "a shaped picture is never letterboxed";
    EXPECT_DOUBLE_EQ(display->scaleX, 2.0);
    ASSERT_NE(display->windowAlpha, nullptr);
    EXPECT_EQ(display->windowAlpha->width, 400);
    EXPECT_EQ(display->windowAlpha->height, 300);
    EXPECT_EQ(display->windowMask, nullptr);
    // Back at scale 1 the window has no shape of its own.
    ASSERT_EQ(ApplyDisplayBGPic(state, display, KEEPPOSITION, KEEPPOSITION, 200, 150, 0, 0, 0, 0), 0);
    EXPECT_EQ(display->windowAlpha, nullptr);
}

} // namespace
