// Windows, their drawing and the display queries under SDL's dummy driver.
#include "platform/test_util.h"
#include "window_support.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "objects/bgpic/bgpic.h"
#include "platform/bitmaps.h"
#include "platform/display_modes.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/pointers.h"
#include "platform/window.h"
#include "platform/window_drawing.h"

namespace
{

// Opens windows, draws on them and compares the pixels of the back store, which is read directly
// instead of from a screen. PixelAt takes store coordinates, while the drawing calls take picture
// coordinates; the two differ by the letterbox bar or by the full-screen offset. Drawing also
// grows a dirty box that OsFlushDisplay empties, so a test that checks the box flushes before the
// next step. Other tests cover window style, bounds and closing, the backfill, monitors and modes,
// pointers, and the change between the window's own surface and a separate store.
uint32_t PixelAt(DisplayObject *display, int x, int y)
{
    SDL_Surface *store = vxtest::WindowFixture::Data(display)->backStore;
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(store->pixels) + y * store->pitch)[x];
}

// A box whose right and bottom edges lie one past the last changed pixel; four zeros mean that
// nothing waits to be presented.
struct Dirty {
    int x0, y0, x1, y1;
    bool operator==(const Dirty &o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

// Returns a copy, so a box taken now can still be compared after later drawing has changed the
// display's own.
Dirty DirtyOf(DisplayObject *display)
{
    OsDisplayData *data = vxtest::WindowFixture::Data(display);
    return {data->dirtyX0, data->dirtyY0, data->dirtyX1, data->dirtyY1};
}

using WindowDrawingTest = vxtest::WindowFixture;

// Opens a plain and a styled window side by side, so that flags which must be absent on one are
// shown to be present on the other.
TEST_F(WindowDrawingTest, WindowsGetTheirStyleTitleAndBounds)
{
    DisplayObject *plain = OpenDisplay(120, 90, 0, "Plain");
    // The title literal is split before the "e" because e is a hex digit: written together, it
    // would be read as part of the \xDF escape.
    DisplayObject *styled =
        OpenDisplay(100, 50, DISPFLAG_BORDERLESS | DISPFLAG_SIZEABLE | DISPFLAG_ALWAYSONTOP,
                    "Gr\xFC\xDF"
                    "e");
    SDL_Window *window = Data(plain)->window;
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Plain");
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 90);
    uint32_t flags = SDL_GetWindowFlags(window);
    EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_EQ(plain->state, DISPSTATE_OPEN);
    EXPECT_EQ(plain->leftBorder + plain->topBorder + plain->horizontalBorders + plain->verticalBorders, 0);

    flags = SDL_GetWindowFlags(Data(styled)->window);
    EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(flags & SDL_WINDOW_ALWAYS_ON_TOP);
    int minWidth = 0, minHeight = 0;
    SDL_GetWindowMinimumSize(Data(styled)->window, &minWidth, &minHeight);
    // The sizeable window gets a lower limit of 16 by 16 although the test asks for none.
    EXPECT_EQ(minWidth, 16);
    EXPECT_EQ(minHeight, 16);

    // Titles are ISO-8859-1 unless the runtime runs in UTF-8.
    {
        vxtest::ScopedLatin1 latin1;
        std::strcpy(styled->title, "Gr\xFC\xDF"
                                   "e");
        // The call takes only the display, so the new title has to be in its title field first.
        OsSetWindowTitle(styled);
    }
    // Each byte above 0x7F turns into two UTF-8 bytes: FC becomes C3 BC and DF becomes C3 9F.
    EXPECT_STREQ(SDL_GetWindowTitle(Data(styled)->window), "Gr\xC3\xBC\xC3\x9F"
                                                           "e");

    // The wanted bounds go into the display's fields first; OsSetWindowBounds moves and sizes the
    // window to match them.
    plain->x = 200;
    plain->y = 150;
    plain->width = 160;
    plain->height = 100;
    EXPECT_EQ(OsSetWindowBounds(plain), 0);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 150);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 100);
    // The store has to follow the window's size, or drawing in the new columns would have no
    // pixels to go to.
    EXPECT_EQ(Data(plain)->backStore->w, 160);

    // Closing clears the window and store pointers but keeps the platform data itself, which is
    // still read here.
    OsCloseWindow(plain);
    EXPECT_EQ(Data(plain)->window, nullptr);
    EXPECT_EQ(Data(plain)->backStore, nullptr);
}

// Follows one store through a fill, lines and single pixels, checking both the clipped result and
// the area marked for the next flush.
TEST_F(WindowDrawingTest, DrawingGoesToTheBackStoreAndIsPresentedOnFlush)
{
    DisplayObject *display = OpenDisplay(64, 48);
    // Opening may leave a dirty area behind; flushing empties it so that the box below comes from
    // the fill alone.
    OsFlushDisplay(display);
    EXPECT_EQ(DirtyOf(display), (Dirty{0, 0, 0, 0}));

    // The rectangle spans columns -5 to 14 and rows 40 to 59. Cut to the 64 by 48 store, columns 0
    // to 14 and rows 40 to 47 remain, which gives the dirty box 0, 40, 15, 48.
    OsWindowFillRect(display, -5, 40, 20, 20, 0xFF112233, 0);
    EXPECT_EQ(PixelAt(display, 0, 47), 0xFF112233u);
    EXPECT_EQ(PixelAt(display, 14, 40), 0xFF112233u);
    EXPECT_EQ(PixelAt(display, 15, 40), 0xFF000000u);
    EXPECT_EQ(DirtyOf(display), (Dirty{0, 40, 15, 48}));
    OsFlushDisplay(display);

    // A line includes both ends; its dirty box is one pixel larger than the difference.
    OsWindowDrawLine(display, 10, 10, 5, 20, 0x00FF00);
    // The colour was given without alpha; the store holds it as opaque, with 0xFF in the top byte.
    EXPECT_EQ(PixelAt(display, 10, 10), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(display, 5, 20), 0xFF00FF00u);
    // The line runs from right to left, so its ends must be sorted before they make a box: columns
    // 5 to 10 and rows 10 to 20 give 5, 10, 11, 21.
    EXPECT_EQ(DirtyOf(display), (Dirty{5, 10, 11, 21}));
    OsFlushDisplay(display);
    // Both ends lie far outside; the visible part still has to reach from column 0 to column 63.
    OsWindowDrawLine(display, -100, 47, 1000, 47, 0x0000FF);
    EXPECT_EQ(PixelAt(display, 0, 47), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(display, 63, 47), 0xFF0000FFu);
    OsWindowWritePixel(display, 63, 0, 0xABCDEF);
    OsWindowWritePixel(display, 64, 0, 0xABCDEF);
    EXPECT_EQ(PixelAt(display, 63, 0), 0xFFABCDEFu);

    // Nothing is drawn on a closed display.
    display->state = DISPSTATE_CLOSED;
    OsWindowFillRect(display, 0, 0, 64, 48, 0xFFFFFF, 0);
    EXPECT_EQ(PixelAt(display, 1, 1), 0xFF000000u);
    display->state = DISPSTATE_OPEN;
}

// Every source pixel holds its own position, the column in the red byte and the row in the blue
// one, so a wrong offset or scale shows up in the value read back.
TEST_F(WindowDrawingTest, BlitsCopyOrScaleTheSourceArea)
{
    DisplayObject *display = OpenDisplay(64, 48);
    BitMap *source = NewBitMap(5, 4, 0, nullptr);
    ASSERT_NE(source, nullptr);
    BitMapLock lock{};
    ASSERT_EQ(LockBitMapPixels(source, 0, &lock), 1);
    // Rows are longer than the picture is wide, 8 pixels for a width of 5, so the loop below must
    // step by rowLength and not by the width.
    EXPECT_EQ(lock.rowLength, 8);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++)
            static_cast<uint32_t *>(lock.pixels)[y * lock.rowLength + x] =
                static_cast<uint32_t>(0x010000 * x + y);
    UnlockBitMapPixels(&lock);

    // Source pixel 1, 1 goes to window position 10, 20. Window pixel 12, 21 is therefore source
    // pixel 3, 2, or 0x030002, and column 13 lies just outside the width of 3.
    OsBlitToWindow(source, 1, 1, display, 10, 20, 3, 2, 0, 0, 0);
    EXPECT_EQ(PixelAt(display, 10, 20), 0xFF010001u);
    EXPECT_EQ(PixelAt(display, 12, 21), 0xFF030002u);
    EXPECT_EQ(PixelAt(display, 13, 21), 0xFF000000u);
    // An area beyond the source or the window is cut.
    OsBlitToWindow(source, 3, 0, display, 62, 0, 10, 10, 0, 0, 0);
    // Of the ten columns asked for, the source has only 3 and 4, and the window has only 62 and
    // 63. The last pixel drawn is source 4, 3 at window 63, 3.
    EXPECT_EQ(PixelAt(display, 62, 0), 0xFF030000u);
    EXPECT_EQ(PixelAt(display, 63, 3), 0xFF040003u);
    // Scaled: the whole area at the drawing offset, each source pixel doubled.
    OsBlitToWindow(source, 0, 0, display, 30, 30, 5, 4, 10, 8, 0);
    EXPECT_EQ(PixelAt(display, 0, 0), 0xFF000000u);
    // The position 30, 30 plays no part in a scaled blit. Window pixel 9, 7 halves to source pixel
    // 4, 3, and 2, 2 halves to 1, 1.
    EXPECT_EQ(PixelAt(display, 9, 7), 0xFF040003u);
    EXPECT_EQ(PixelAt(display, 2, 2), 0xFF010001u);
    // Flag 0x100 ignores the destination size.
    OsBlitToWindow(source, 0, 0, display, 40, 40, 2, 2, 10, 8, OS_BLIT_NO_SCALE);
    // Without scaling the position counts again, so window pixel 41, 41 shows source pixel 1, 1.
    EXPECT_EQ(PixelAt(display, 41, 41), 0xFF010001u);
    // A hidden-state display is drawn only with flag 0x10.
    display->state = DISPSTATE_CLOSED;
    OsBlitToWindow(source, 0, 0, display, 50, 0, 1, 1, 0, 0, 0);
    EXPECT_EQ(PixelAt(display, 50, 0), 0xFF000000u);
    OsBlitToWindow(source, 4, 3, display, 50, 0, 1, 1, 0, 0, OS_BLIT_ANY_STATE);
    EXPECT_EQ(PixelAt(display, 50, 0), 0xFF040003u);
    display->state = DISPSTATE_OPEN;
    DisposeBitMap(source);
}

// Columns that share their rows reach the store, cut and marked dirty, as the same pieces
// blitted one by one do, also with the picture moved inside letterbox bars.
TEST_F(WindowDrawingTest, ColumnBlitsMatchSingleBlits)
{
    DisplayObject *display = OpenDisplay(64, 48);
    // The source is larger than the 64 by 48 window in both directions, so a span can leave the
    // window while it still lies inside the source.
    BitMap *source = NewBitMap(70, 50, 0, nullptr);
    ASSERT_NE(source, nullptr);
    BitMapLock lock{};
    ASSERT_EQ(LockBitMapPixels(source, 0, &lock), 1);
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 70; x++)
            static_cast<uint32_t *>(lock.pixels)[y * lock.rowLength + x] =
                static_cast<uint32_t>(0x010000 * x + y);
    UnlockBitMapPixels(&lock);
    // One set of columns to draw both ways. The letterbox width applies to the left and right bar
    // alike, and y and height are shared by all spans; a span's x is its column in the source and
    // in the window's picture.
    struct Case {
        const char *name;
        int letterbox, y, height;
        std::vector<BitMapSpan> spans;
    };
    // The last span of the comb steps back to the left, so spans need not be sorted. In the second
    // case 60, 10 is cut at window column 63, 75, 2 lies outside the source and 8, 0 is empty. In
    // the third, picture column 54 lands on store column 62, so only two of its four columns fit,
    // and 62, 6 falls outside entirely.
    const Case cases[] = {
        {"a comb", 0, 3, 20, {{0, 2}, {16, 2}, {32, 2}, {48, 2}, {5, 7}}},
        {"cut by the source and the store", 0, -4, 70, {{-2, 5}, {60, 10}, {69, 4}, {75, 2}, {8, 0}}},
        {"inside letterbox bars", 8, 40, 30, {{-8, 3}, {0, 2}, {54, 4}, {62, 6}}},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> store[2];
        Dirty dirty[2];
        // The first pass blits the spans one by one and sets the reference; the second hands all
        // of them to the column call.
        for (int columns = 0; columns < 2; columns++) {
            // The bars are taken away for the fill. With them the fill would start 8 columns
            // further right and leave pixels of the previous pass in the left bar.
            display->letterboxLeft = display->letterboxRight = 0;
            OsWindowFillRect(display, 0, 0, 64, 48, 0x336699, 0);
            display->letterboxLeft = display->letterboxRight = c.letterbox;
            OsDisplayData *data = Data(display);
            // The fill marked the whole store dirty, which would hide any difference between the
            // boxes of the two passes, so the box is emptied by hand.
            data->dirtyX0 = data->dirtyY0 = data->dirtyX1 = data->dirtyY1 = 0;
            if (columns)
                OsBlitColumnsToWindow(source, display, c.spans.data(), static_cast<int>(c.spans.size()), c.y,
                                      c.height, 0);
            else
                for (const BitMapSpan &span : c.spans)
                    OsBlitToWindow(source, span.x, c.y, display, span.x, c.y, span.width, c.height, 0, 0, 0);
            // The pixels are copied out because the next pass draws over the same store.
            for (int y = 0; y < 48; y++)
                for (int x = 0; x < 64; x++)
                    store[columns].push_back(PixelAt(display, x, y));
            dirty[columns] = DirtyOf(display);
        }
        EXPECT_EQ(store[1], store[0]) << c.name;
        EXPECT_EQ(dirty[1], dirty[0]) << c.name;
        // Two passes that both drew nothing would also be equal, so one of them must have marked
        // something.
        EXPECT_FALSE(dirty[0] == (Dirty{0, 0, 0, 0})) << c.name << ": nothing was drawn";
    }
    display->letterboxLeft = display->letterboxRight = 0;
    DisposeBitMap(source);
}

// Checks that drawing and mouse input agree on where the picture begins inside a window as large
// as the desktop.
TEST_F(WindowDrawingTest, FullScreenCentresThePictureInTheBackfill)
{
    // NewDisplay leaves the window unopened, so the mode and the backfill can be set before
    // OsOpenWindow reads them.
    DisplayObject *display = NewDisplay(200, 100);
    display->modeOptions.displayMode = DISPMODE_FULLSCREEN;
    display->modeOptions.backfill.color = 0x102030;
    ASSERT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    OsDisplayData *data = Data(display);
    EXPECT_TRUE(SDL_GetWindowFlags(data->window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Half of the space left over goes before the picture: on a 1024 by 768 desktop the offsets
    // would be 412 and 334.
    EXPECT_EQ(data->offsetX, (desktop.w - 200) / 2);
    EXPECT_EQ(data->offsetY, (desktop.h - 100) / 2);
    OsWindowFillRect(display, 0, 0, 200, 100, 0xFFFFFF, 0);
    EXPECT_EQ(PixelAt(display, data->offsetX, data->offsetY), 0xFFFFFFFFu);
    // The pixel just left of the picture keeps the backfill colour, so the fill was shifted and
    // did not spill.
    EXPECT_EQ(PixelAt(display, data->offsetX - 1, data->offsetY), 0xFF102030u);
    // Mouse positions are taken relative to the picture.
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = data->windowId;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = data->offsetX + 3;
    press.button.y = data->offsetY + 4;
    Settle();
    SDL_PushEvent(&press);
    PumpAll();
    // The press at offset plus 3 and offset plus 4 arrives as 3, 4, because the offset is taken
    // off before the event is posted.
    EXPECT_EQ(Take(display), (std::vector<vxtest::Posted>{{1, 3, 4, 1}}));
    // Minimising a full-screen display does nothing.
    EXPECT_EQ(OsMinimizeWindow(display, 1), 0);
}

// The backfill window lies behind a full-screen window that covers it: the full-screen window
// shows its picture around the display's own, from the monitor's corner. A window that is not
// full screen keeps the colour.
TEST_F(WindowDrawingTest, FullScreenShowsTheBackfillPictureAroundThePicture)
{
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    // Every row and column differs, so a picture copied to the wrong place shows.
    BitMap *picture = NewBitMap(desktop.w, desktop.h, 0, nullptr);
    // The picture has the size of the desktop, so every store position of the full-screen window
    // has a picture pixel to compare with.
    ASSERT_NE(picture, nullptr);
    for (int y = 0; y < desktop.h; y++)
        for (int x = 0; x < desktop.w; x++)
            WriteBitMapPixel(picture, x, y, 0xFF000000u | (y & 0xFF) << 16 | (x & 0xFF) << 8 | 0x40, 0);
    // The picture record has id 5 and the backfill display id 9; the display under test refers to
    // them only by these numbers.
    BGPicRecord bgpic{};
    bgpic.header.id = 5;
    bgpic.displayBitMap = picture;
    DisplayObject backfill{};
    backfill.header.id = 9;
    backfill.bgpic = &bgpic;
    // The display has to be in the list to be found by its id. It lives on the stack, so it must
    // leave the list before this function ends.
    LinkDisplay(&backfill);
    const struct {
        int mode;
        bool picture;
    } cases[] = {{DISPMODE_FULLSCREEN, true}, {DISPMODE_WINDOWED, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        DisplayObject *display = NewDisplay(200, 100);
        display->modeOptions.displayMode = c.mode;
        display->modeOptions.backfill.color = 0x102030;
        display->backfillDisplayId = ObjectId{9, nullptr};
        display->backfillBGPicId = ObjectId{5, nullptr};
        ASSERT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
        OsDisplayData *data = Data(display);
        // The far edges come from the store, as it is as large as the desktop in one case and 200
        // by 100 in the other.
        const int right = data->backStore->w - 1, bottom = data->backStore->h - 1;
        const std::pair<int, int> places[] = {{0, 0}, {right, bottom}, {right, 3}, {5, bottom}};
        for (const auto &[x, y] : places) {
            // The picture starts at the monitor's corner, so the same x and y apply to the store
            // and to the picture. The four places lie on the store's outer edge, away from the
            // centred picture.
            const uint32_t want = c.picture ? ReadBitMapPixel(picture, x, y, 0) | 0xFF000000u : 0xFF102030u;
            EXPECT_EQ(PixelAt(display, x, y), want) << x << "," << y;
        }
        OsCloseWindow(display);
    }
    // The list entry goes before the bitmap is disposed of, so no listed display refers to a freed
    // picture.
    UnlinkDisplay(&backfill);
    DisposeBitMap(picture);
}

TEST_F(WindowDrawingTest, AnUnsetBackfillColourStartsTheStoreBlack)
{
    DisplayObject *display = NewDisplay(32, 24);
    // Taken as a colour, -1 would have all bits set and give white, so it has to be recognised as
    // unset.
    display->modeOptions.backfill.color = -1;
    ASSERT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
    EXPECT_EQ(PixelAt(display, 0, 0), 0xFF000000u);
    EXPECT_EQ(PixelAt(display, 31, 23), 0xFF000000u);
}

TEST_F(WindowDrawingTest, LetterboxedPicturesStartInsideTheBars)
{
    // A 64x48 window showing a 48x48 picture scaled with kept proportions: bars of 8 left and right.
    DisplayObject *display = OpenDisplay(64, 48);
    // The bars are set by hand on an open window, so that only the shift of the drawing is tested
    // and not the code that works the bars out.
    display->letterboxLeft = display->letterboxRight = 8;
    OsWindowFillRect(display, 0, 0, 48, 48, 0xFFFFFF, 0);
    // Picture columns 0 to 47 land on store columns 8 to 55; columns 7 and 56 belong to the bars.
    EXPECT_EQ(PixelAt(display, 8, 0), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(display, 55, 47), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(display, 7, 0), 0xFF000000u);
    EXPECT_EQ(PixelAt(display, 56, 47), 0xFF000000u);
    // The bars themselves are reached with negative coordinates, as their clearing does.
    OsWindowFillRect(display, -8, 0, 8, 48, 0x00FF00, 0);
    EXPECT_EQ(PixelAt(display, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(display, 8, 0), 0xFFFFFFFFu);
    // Single pixels are shifted like fills: picture position 0, 0 is store column 8.
    OsWindowWritePixel(display, 0, 0, 0x0000FF);
    EXPECT_EQ(PixelAt(display, 8, 0), 0xFF0000FFu);
    // A scaled blit lands inside the bars.
    BitMap *source = NewBitMap(2, 2, 0, nullptr);
    ASSERT_NE(source, nullptr);
    FillBitMapRect(source, 0, 0, 2, 2, 0x123456u);
    // The 2 by 2 source grows to the full 48 by 48 picture. It must start at store column 8 and
    // leave the green bar beside it alone.
    OsBlitToWindow(source, 0, 0, display, 0, 0, 2, 2, 48, 48, 0);
    EXPECT_EQ(PixelAt(display, 8, 1), 0xFF123456u);
    EXPECT_EQ(PixelAt(display, 7, 1), 0xFF00FF00u);
    DisposeBitMap(source);
    // Mouse positions are taken relative to the picture, not the window.
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = Data(display)->windowId;
    press.button.button = SDL_BUTTON_LEFT;
    // The window position is the bar's 8 columns plus 3, so the event has to report column 3.
    press.button.x = 8 + 3;
    press.button.y = Data(display)->offsetY + 4;
    Settle();
    SDL_PushEvent(&press);
    PumpAll();
    EXPECT_EQ(Take(display), (std::vector<vxtest::Posted>{{1, 3, 4, 1}}));
}

TEST_F(WindowDrawingTest, ModesMonitorsAndFixedAnswers)
{
    DisplayObject *display = NewDisplay(64, 48);
    // A call without a buffer returns the number of entries to make room for; the second call
    // fills them and may store fewer.
    int count = OsListDisplayModes(display, nullptr);
    ASSERT_GE(count, 1);
    std::vector<OsModeSize> modes(static_cast<size_t>(count));
    int stored = OsListDisplayModes(display, modes.data());
    ASSERT_GE(stored, 1);
    ASSERT_LE(stored, count);
    // Compares every pair, because each size may be listed only once.
    for (int i = 0; i < stored; i++)
        for (int j = i + 1; j < stored; j++)
            EXPECT_FALSE(modes[i].width == modes[j].width && modes[i].height == modes[j].height);

    // A scale other than 1 is set beforehand, so that a listing which overwrote it would be
    // noticed.
    display->scaleX = 2.0;
    OsMonitorNode *monitors = OsListMonitors(display);
    ASSERT_NE(monitors, nullptr);
    SDL_Rect bounds;
    SDL_GetDisplayBounds(0, &bounds);
    EXPECT_EQ(monitors->width, bounds.w);
    EXPECT_EQ(monitors->height, bounds.h);
    // The display's own scaling is not the platform's: listing monitors keeps it.
    EXPECT_EQ(display->scaleX, 2.0);
    EXPECT_EQ(display->platformScaleFactor, 1.0);
    // The list belongs to the caller, who frees it node by node; next is read before its node is
    // gone.
    while (monitors) {
        OsMonitorNode *next = monitors->next;
        MemFree(monitors);
        monitors = next;
    }
    // A monitor index beyond the list means the main one.
    display->monitor = 7;
    EXPECT_EQ(OsListDisplayModes(display, nullptr), count);

    // In this test the switch shows only in the switchMode flag, which the restore clears again.
    EXPECT_EQ(OsSwitchDisplayMode(display, modes[0].width, modes[0].height), 0);
    EXPECT_EQ(Data(display)->switchMode, 1);
    EXPECT_EQ(OsRestoreDisplayMode(display), 0);
    EXPECT_EQ(Data(display)->switchMode, 0);

    // Starts at a value other than 0, so the 0 below shows that OsFadeOut wrote it.
    int reservation = 5;
    OsFadeOut(&reservation, 1);
    EXPECT_EQ(reservation, 0);
    EXPECT_EQ(OsFadeIn(reservation, 1), 0);
    EXPECT_EQ(OsSetFullScreenMode(0), 0);
    double factor = 0;
    OsGetScaleFactor(&factor);
    EXPECT_EQ(factor, 1.0);
    int width = -1, height = -1;
    OsGetScaledDisplaySize(display, &width, &height);
    EXPECT_EQ(width + height, 0);
    EXPECT_EQ(OsGetDisplayAttribute(display, 16), 1u);
    EXPECT_EQ(OsGetDisplayAttribute(display, 17), 0u);
    EXPECT_EQ(OsGetDisplayAttribute(display, 8), 1u);
}

// Goes through creating, setting, hiding and freeing a pointer. The steps that need a custom
// pointer run only if the driver could make one.
TEST_F(WindowDrawingTest, PointersAreMadeHiddenAndShown)
{
    DisplayObject *display = OpenDisplay(32, 32);
    std::vector<uint32_t> pixels(16 * 16, 0xFFFF0000u);
    OsPointer *none = nullptr;
    // A width of 0 is refused with the same error as a failed creation, and the output pointer
    // stays null.
    EXPECT_EQ(OsCreatePointer(pixels.data(), 0, 0, &none, 0, 16), ERR_POINTERIMG);
    EXPECT_EQ(none, nullptr);
    OsPointer *pointer = nullptr;
    int made = OsCreatePointer(pixels.data(), 8, 8, &pointer, 16, 16);
    // Headless drivers have no pointers; a real server is tested under Xvfb.
    if (std::string(SDL_GetCurrentVideoDriver()) != "x11") {
        EXPECT_EQ(made, ERR_POINTERIMG);
        EXPECT_EQ(pointer, nullptr);
    } else {
        ASSERT_EQ(made, 0);
        ASSERT_NE(pointer, nullptr);
    }
    if (pointer) {
        OsSetDisplayPointer(display, 2, pointer);
        EXPECT_EQ(Data(display)->pointer, pointer);
    }
    OsHidePointer(display);
    EXPECT_EQ(Data(display)->pointerHidden, 1);
    // Choosing a pointer also shows it again: the hidden flag set just before is back at 0.
    OsSetDisplayPointer(display, STDPTR_BUSY, nullptr);
    EXPECT_EQ(Data(display)->pointer, OsBusyPointer());
    EXPECT_EQ(Data(display)->pointerHidden, 0);
    if (pointer) {
        OsSetDisplayPointer(display, 2, pointer);
        // Freeing a pointer still in use leaves the display with the arrow.
        OsFreeCursor(pointer);
        EXPECT_EQ(Data(display)->pointer, OsArrowCursor());
    }
    OsShowPointer(display);
    OsMovePointer(display, 5, 5);
    OsRestoreCursor();
}

// Each channel is masked out and moved to the top of its byte, and the low bits stay zero. A full
// 5-bit channel therefore gives 0xF8 and a full 6-bit one 0xFC, not 0xFF.
TEST(WindowGrabPixels, VisualMasksGiveTheChannels)
{
    // 1-5-5-5, 5-6-5 and 8-8-8 visuals.
    EXPECT_EQ(OsPixelFromVisual(0x7FFF, 0x7C00, 0x03E0, 0x001F), 0xF8F8F8u);
    EXPECT_EQ(OsPixelFromVisual(0xFFFF, 0xF800, 0x07E0, 0x001F), 0xF8FCF8u);
    // In 0x1234 the fields are red 2, green 17 and blue 20. Moved up by 3, 2 and 3 bits they
    // become 0x10, 0x44 and 0xA0.
    EXPECT_EQ(OsPixelFromVisual(0x1234 & 0xFFFF, 0xF800, 0x07E0, 0x001F), 0x1044A0u);
    EXPECT_EQ(OsPixelFromVisual(0x00123456, 0xFF0000, 0x00FF00, 0x0000FF), 0x123456u);
    // Here red sits in the low byte and blue in the high one, so the order has to come from the
    // masks and not from fixed positions.
    EXPECT_EQ(OsPixelFromVisual(0x00563412, 0x0000FF, 0x00FF00, 0xFF0000), 0x123456u);
}

} // namespace

// Follows the store through a resize, a detach and a return to the window's surface; the fill made
// at the start must survive each step.
TEST_F(WindowDrawingTest, APlainWindowIsDrawnInItsOwnSurfaceAndKeepsItsPixelsWhenResized)
{
    DisplayObject *display = OpenDisplay(64, 48);
    OsDisplayData *data = Data(display);
    // Nothing is copied on the way to the screen: the store is the surface that is shown.
    EXPECT_EQ(data->directStore, 1);
    EXPECT_EQ(data->backStore, SDL_GetWindowSurface(data->window));
    OsWindowFillRect(display, 2, 3, 10, 5, 0x123456, 0);
    OsFlushDisplay(display);
    display->width = 96;
    display->height = 72;
    // SDL gives a resized window a new surface and the old one becomes invalid, so the store
    // pointer must be fetched again and the pixels carried over.
    EXPECT_EQ(OsSetWindowBounds(display), 0);
    ASSERT_NE(data->backStore, nullptr);
    EXPECT_EQ(data->backStore->w, 96);
    EXPECT_EQ(data->backStore, SDL_GetWindowSurface(data->window));
    EXPECT_EQ(PixelAt(display, 2, 3), 0xFF123456u);
    // The fill covered columns 2 to 11 and rows 3 to 7, so 11, 7 is its last pixel. Column 12 and
    // the area gained by the resize are black.
    EXPECT_EQ(PixelAt(display, 11, 7), 0xFF123456u);
    EXPECT_EQ(PixelAt(display, 12, 7), 0xFF000000u);
    EXPECT_EQ(PixelAt(display, 95, 71), 0xFF000000u);
    // A store of its own with the same pixels, for code that replaces the window's surface.
    ASSERT_EQ(OsDetachBackStore(data), 0);
    EXPECT_EQ(data->directStore, 0);
    EXPECT_NE(data->backStore, SDL_GetWindowSurface(data->window));
    EXPECT_EQ(PixelAt(display, 11, 7), 0xFF123456u);
    // Making the store again goes back to the window's surface and brings the pixels along.
    ASSERT_EQ(OsMakeBackStore(data), 0);
    EXPECT_EQ(data->directStore, 1);
    EXPECT_EQ(PixelAt(display, 11, 7), 0xFF123456u);
}
