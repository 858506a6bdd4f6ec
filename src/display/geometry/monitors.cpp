// Monitors and display modes (through the display back end when it lists them, else the
// platform), the monitor a display lies on, and the position and scaled-size geometry.
#include "common/error_codes.h"
#include "common/memory.h"
#include "display/adapter/display_backend.h"
#include "display/background/bgpic_record.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/geometry/display_geometry.h"
#include "platform/display_modes.h"

#include <cmath>

namespace
{

// Window rectangle of the display: position and inner size.
struct Rect {
    // Also holds monitor rectangles. The last column is x + width - 1: x 0 and width 1920 cover
    // columns 0 to 1919.
    int x, y, width, height;
};

Rect WindowRect(const DisplayObject *display)
{
    return Rect{display->x, display->y, display->width, display->height};
}

// True unless one rectangle lies wholly beside the other (inclusive corners).
bool RectsOverlap(const Rect &a, const Rect &b)
{
    // Against a monitor covering columns 0 to 1919, a window at x 1919 still overlaps by one
    // column, while one at 1920 lies beside it.
    return !(a.x + a.width - 1 < b.x || b.x + b.width - 1 < a.x || a.y + a.height - 1 < b.y ||
             b.y + b.height - 1 < a.y);
}

// The shared area of two boxes (0 when they share no pixel).
int64_t OverlapArea(const Rect &a, const Rect &b)
{
    // The edges are 64-bit so that neither position plus size nor the product can overflow an int.
    // Right and bottom are exclusive here: a window at 1800, 400 wide, shares 1920 - 1800 = 120
    // columns with a monitor 1920 wide at 0.
    int64_t left = a.x > b.x ? a.x : b.x;
    int64_t top = a.y > b.y ? a.y : b.y;
    int64_t right =
        int64_t{a.x} + a.width < int64_t{b.x} + b.width ? int64_t{a.x} + a.width : int64_t{b.x} + b.width;
    int64_t bottom =
        int64_t{a.y} + a.height < int64_t{b.y} + b.height ? int64_t{a.y} + a.height : int64_t{b.y} + b.height;
    // Tested before multiplying, because two negative sides would give a positive area.
    if (right <= left || bottom <= top) return 0;
    return (right - left) * (bottom - top);
}

// Ties go to the even neighbour, as the dirty-rectangle scaling rounds.
int RoundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

// The back end's list has four integers per monitor and ends at a record with a zero width or
// height. It is copied into nodes so that callers walk and free one kind of list, whichever source
// it came from.
OsMonitorNode *GetMonitorList(DisplayObject *display)
{
    const DisplayBackEnd &back = DisplayBack();
    if (!back.listsMonitors()) return OsListMonitors(display);
    int32_t *info = nullptr;
    if (back.monitorInfo(0, display ? display->monitor : 0, &info) != 0 || !info) return nullptr;
    OsMonitorNode *first = nullptr;
    // Points at the slot for the next node, so the list keeps the record order. That order matters
    // because a monitor's number is its position in the list.
    OsMonitorNode **link = &first;
    for (const int32_t *record = info; record[2] != 0 && record[3] != 0; record += 4) {
        auto *node = static_cast<OsMonitorNode *>(MemAlloc(sizeof(OsMonitorNode), 1));
        if (!node) {
            // A partial list would give a wrong monitor count, so it is dropped. The break still
            // reaches the call that gives the back end's block back.
            FreeMonitorList(first);
            first = nullptr;
            break;
        }
        *node = OsMonitorNode{nullptr, record[0], record[1], record[2], record[3]};
        *link = node;
        link = &node->next;
    }
    back.freeMonitorInfo(0, info);
    return first;
}

void FreeMonitorList(OsMonitorNode *list)
{
    while (list) {
        // Read before the node is freed, as the link is gone afterwards.
        OsMonitorNode *next = list->next;
        MemFree(list);
        list = next;
    }
}

int CountMonitors(DisplayObject *display)
{
    OsMonitorNode *list = GetMonitorList(display);
    int count = 0;
    for (OsMonitorNode *node = list; node; node = node->next)
        count++;
    FreeMonitorList(list);
    return count;
}

ErrorCode GetDisplayMonitor(DisplayObject *display, int *x, int *y, int *width, int *height)
{
    *x = *y = *width = *height = 0;
    OsMonitorNode *list = GetMonitorList(display);
    OsMonitorNode *node = list;
    for (int index = 0; node && index < display->monitor; index++)
        node = node->next;
    ErrorCode code = ERR_GETMONITORINFO;
    // A negative number skips the walk and would otherwise pick the first monitor.
    if (node && display->monitor >= 0) {
        *x = node->x;
        *y = node->y;
        *width = node->width;
        *height = node->height;
        code = 0;
    }
    FreeMonitorList(list);
    return code;
}

// Overlap by a single pixel is enough, unlike in FindMonitorOfDisplay. With monitors at 0 and
// 1920, a window covering columns 1000 to 1920 gives 1 here but 0 there, where 920 columns
// outweigh one.
int FindMonitorIndex(DisplayObject *display)
{
    OsMonitorNode *list = GetMonitorList(display);
    int found = 0;
    int index = 0;
    for (OsMonitorNode *node = list; node; node = node->next, index++)
        if (RectsOverlap(WindowRect(display), Rect{node->x, node->y, node->width, node->height}))
            found = index;
    FreeMonitorList(list);
    return found;
}

int FindMonitorOfDisplay(DisplayObject *display)
{
    OsMonitorNode *list = GetMonitorList(display);
    int found = 0;
    int64_t best = 0;
    int index = 0;
    for (OsMonitorNode *node = list; node; node = node->next, index++) {
        int64_t area = OverlapArea(WindowRect(display), Rect{node->x, node->y, node->width, node->height});
        // With best starting at 0 and a strict comparison, a monitor without shared area is not
        // chosen and an equal one does not replace the first.
        if (area > best) {
            best = area;
            found = index;
        }
    }
    FreeMonitorList(list);
    return found;
}

// A display that is itself full-screen gets 1 without a look at the others. Otherwise the walk
// stops at the first full-screen display found on the same monitor.
int IsSoleDisplayOnMonitor(DisplayObject *display)
{
    if (display->backfillDisplay || display->resourceMonitor) return 0;
    if (display->fullScreen) return 1;
    int monitor = -1;
    int sole = 1;
    LockDisplayList();
    // The stop is in the loop condition, not a return, so the list is always unlocked.
    for (DisplayObject *other = FirstDisplay; other && sole; other = NextDisplay(other)) {
        if (other == display || !other->fullScreen) continue;
        // Looked up once, and just when another full-screen display exists, since each lookup
        // builds the monitor list again. -1 means not looked up yet.
        if (monitor < 0) monitor = FindMonitorIndex(display);
        if (other->monitor == monitor) sole = 0;
    }
    UnlockDisplayList();
    return sole;
}

// Both sources are copied into one array, which the caller frees after a success. On an error the
// outputs stay null and 0, and nothing is left to free.
ErrorCode GetDisplayModeList(DisplayObject *display, DisplayModeRecord **modes, int *count)
{
    *modes = nullptr;
    *count = 0;
    DisplayModeRecord *list = nullptr;
    int n = 0;
    const DisplayBackEnd &back = DisplayBack();
    if (back.listsMonitors()) {
        int32_t *info = nullptr;
        int code = back.monitorInfo(1, display ? display->monitor : 0, &info);
        if (code) return code;
        if (!info) return ERR_NODISPMODES;
        // Here a record is three integers, width and height first, and a zero in either ends the
        // list.
        while (info[n * 3] != 0 && info[n * 3 + 1] != 0)
            n++;
        if (n == 0) {
            // An empty list is still a block of the back end's, so it goes back before the error
            // return.
            back.freeMonitorInfo(1, info);
            return ERR_NODISPMODES;
        }
        list =
            static_cast<DisplayModeRecord *>(MemAlloc(sizeof(DisplayModeRecord) * static_cast<size_t>(n), 1));
        if (!list) {
            back.freeMonitorInfo(1, info);
            return ERR_MEM;
        }
        for (int i = 0; i < n; i++) {
            list[i].width = info[i * 3];
            list[i].height = info[i * 3 + 1];
        }
        back.freeMonitorInfo(1, info);
    } else {
        // The first call, without a buffer, gives the number of modes to make room for; the second
        // fills the buffer.
        int available = OsListDisplayModes(display, nullptr);
        if (available <= 0) return ERR_NODISPMODES;
        auto *sizes =
            static_cast<OsModeSize *>(MemAlloc(sizeof(OsModeSize) * static_cast<size_t>(available), 1));
        list = static_cast<DisplayModeRecord *>(
            MemAlloc(sizeof(DisplayModeRecord) * static_cast<size_t>(available), 1));
        if (!sizes || !list) {
            MemFree(sizes);
            MemFree(list);
            return ERR_MEM;
        }
        n = OsListDisplayModes(display, sizes);
        // The number can differ between the two calls. The cap keeps the copy within both arrays.
        if (n > available) n = available;
        for (int i = 0; i < n; i++) {
            list[i].width = sizes[i].width;
            list[i].height = sizes[i].height;
        }
        MemFree(sizes);
        if (n <= 0) {
            MemFree(list);
            return ERR_NODISPMODES;
        }
    }
    // Few modes: a bubble sort by width, then height.
    for (int pass = 0; pass < n - 1; pass++) {
        // Each pass moves the largest remaining mode to the end, so the range shrinks by one.
        // 800x600, 640x480, 640x400 becomes 640x480, 640x400, 800x600 after the first pass, and
        // the second swaps the first two.
        for (int i = 0; i < n - 1 - pass; i++) {
            DisplayModeRecord &a = list[i];
            DisplayModeRecord &b = list[i + 1];
            if (a.width > b.width || (a.width == b.width && a.height > b.height)) {
                DisplayModeRecord swap = a;
                a = b;
                b = swap;
            }
        }
    }
    *modes = list;
    *count = n;
    return 0;
}

// The distance from a constant is kept as a pixel offset. For size 800 in an area of 1920, -100000
// gives 560 and -100010 gives 550.
int ResolveAreaPosition(int value, int size, int area, int vertical)
{
    // CENTER, LEFT/TOP, RIGHT/BOTTOM, LEFTOUT/TOPOUT, RIGHTOUT/BOTTOMOUT.
    const int centre = -100000;
    const int near = vertical ? -70000 : -90000;
    const int far = vertical ? -60000 : -80000;
    const int nearOut = vertical ? -30000 : -50000;
    const int farOut = vertical ? -20000 : -40000;
    // The constants lie at least 10000 apart, so their ranges cannot meet: -95001 still counts as
    // centre and -94999 as left, while -95000 passes unchanged.
    auto within = [value](int constant) { return value >= constant - 4999 && value <= constant + 4999; };
    if (within(centre)) return (area - size) / 2 + (value - centre);
    if (within(near)) return value - near;
    // For size 800 in 1920 this gives 1120, flush with the far edge. The two cases below give -800
    // and 1920, just outside the area on either side.
    if (within(far)) return area - size + (value - far);
    if (within(nearOut)) return -size + (value - nearOut);
    if (within(farOut)) return area + (value - farOut);
    return value;
}

int ResolveDisplayX(DisplayObject *display, int monitorWidth)
{
    // The borders count as part of the size, so the whole window is placed: 800 plus 16 of
    // borders, centred on 1920, gives 552. The display's stored x is not changed.
    return ResolveAreaPosition(display->x, display->width + display->horizontalBorders, monitorWidth, 0);
}

int ResolveDisplayY(DisplayObject *display, int monitorHeight)
{
    return ResolveAreaPosition(display->y, display->height + display->verticalBorders, monitorHeight, 1);
}

void FitAspect(int width, int height, int sourceWidth, int sourceHeight, int *outWidth, int *outHeight)
{
    // Without a source size there is no ratio and the divisions below could hit zero, so the
    // target size is passed on as it is.
    if (sourceWidth <= 0 || sourceHeight <= 0) {
        *outWidth = width;
        *outHeight = height;
        return;
    }
    *outWidth = width;
    *outHeight = static_cast<int>(static_cast<double>(sourceHeight) / sourceWidth * width);
    // The full width is tried first, then the full height if the result is too tall. A 400x200
    // source in 1000x300 would need height 500, so it becomes 600x300.
    if (*outHeight > height) {
        *outWidth = static_cast<int>(static_cast<double>(sourceWidth) / sourceHeight * height);
        *outHeight = height;
    }
}

void ComputeScaledSize(DisplayObject *display, BGPicRecord *bgpic, int width, int height)
{
    display->letterboxLeft = display->letterboxTop = display->letterboxRight = display->letterboxBottom = 0;
    // Pictures with a display mask or alpha are stretched to the full size even when proportions
    // are to be kept, and so have no borders.
    if ((display->flags & DISPFLAG_KEEPPROPORTIONS) && bgpic && !bgpic->displayMask && !bgpic->displayAlpha) {
        int scaledWidth = 0, scaledHeight = 0;
        FitAspect(width, height, bgpic->unscaledWidth, bgpic->unscaledHeight, &scaledWidth, &scaledHeight);
        display->scaledWidth = scaledWidth;
        display->scaledHeight = scaledHeight;
        display->letterboxLeft = (width - scaledWidth) / 2;
        display->letterboxTop = (height - scaledHeight) / 2;
        // The right and bottom borders take the odd pixel, so the parts add up exactly: 600 within
        // 1001 leaves 200 on the left and 201 on the right.
        display->letterboxRight = width - scaledWidth - display->letterboxLeft;
        display->letterboxBottom = height - scaledHeight - display->letterboxTop;
        return;
    }
    display->scaledWidth = width;
    display->scaledHeight = height;
}

void ClampRegions(DisplayObject *display, DisplayRegion *regions, int count)
{
    for (int i = 0; i < count && i < DISPLAY_MAX_REGIONS; i++) {
        DisplayRegion &r = regions[i];
        // The sum is 64-bit so that a huge width cannot overflow and slip past the test.
        if (int64_t{r.x} + r.width > display->width) r.width = display->width - r.x;
        if (int64_t{r.y} + r.height > display->height) r.height = display->height - r.y;
        if (r.x >= display->width) r.x = display->width - 1;
        if (r.y >= display->height) r.y = display->height - 1;
        // Comes last because the cuts above can leave nothing. In a display 640 wide, x 700 with
        // width 50 is cut to width -60, moved to x 639 and raised to width 1.
        if (r.width < 1) r.width = 1;
        if (r.height < 1) r.height = 1;
    }
}

void ScaleRegions(DisplayObject *display, const DisplayRegion *unscaled, DisplayRegion *regions, int count)
{
    for (int i = 0; i < count && i < DISPLAY_MAX_REGIONS; i++) {
        const DisplayRegion &in = unscaled[i];
        DisplayRegion &out = regions[i];
        out.type = in.type;
        out.x = RoundEven(in.x * display->scaleX);
        out.y = RoundEven(in.y * display->scaleY);
        // The last pixel is scaled and rounded by itself and the size taken from the two ends. At
        // scale 1.5, x 3 with width 5 starts at 4.5, rounded to 4, and ends at 10.5, rounded to
        // 10, so the width is 7. A region one pixel wide stays one pixel wide at any scale.
        out.width = RoundEven((in.x + in.width - 1) * display->scaleX) - out.x + 1;
        out.height = RoundEven((in.y + in.height - 1) * display->scaleY) - out.y + 1;
    }
}
