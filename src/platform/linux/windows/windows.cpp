// Windows behind displays: the platform record, opening and closing with the style flags,
// bounds, title, minimising and the fixed answers of what Linux has no equivalent for.
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "gfx/bitmap/bitmap.h"
#include "platform/linux/os_linux.h"
#include "platform/linux/windows/menu_strip.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/pointers.h"
#include "platform/time_console.h"
#include "platform/timers.h"
#include "platform/window.h"
#include "plugins/vxplugin.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <cstring>
#include <vector>

namespace
{

OsDisplayData *FirstData = nullptr;

constexpr int CENTRED = -100000;
// Corner of a sizeable window where a press resizes it.
constexpr int GRIP = 20;

bool InRegions(const DisplayRegion *regions, int count, int x, int y)
{
    for (int i = 0; i < count && i < DISPLAY_MAX_REGIONS; i++) {
        const DisplayRegion &r = regions[i];
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    }
    return false;
}

// Drag and size regions of borderless windows and the resize corner of sizeable ones are
// answered to the window manager, which then moves or resizes the window itself.
SDL_HitTestResult HitTest(SDL_Window *, const SDL_Point *point, void *userData)
{
    auto *data = static_cast<OsDisplayData *>(userData);
    DisplayObject *display = data->display;
    int x = point->x - OsOriginX(data);
    int y = point->y - OsOriginY(data);
    bool sizeable = display->flags & DISPFLAG_SIZEABLE;
    if (display->flags & DISPFLAG_BORDERLESS) {
        if (!(display->flags & DISPFLAG_FIXED) &&
            InRegions(display->dragRegions, display->dragRegionCount, x, y))
            return SDL_HITTEST_DRAGGABLE;
        if (sizeable && InRegions(display->sizeRegions, display->sizeRegionCount, x, y))
            return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
        return SDL_HITTEST_NORMAL;
    }
    if (sizeable && x >= display->width - GRIP && y >= display->height - GRIP && x < display->width &&
        y < display->height)
        return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    return SDL_HITTEST_NORMAL;
}

// The window's shape from a mask (set bits opaque) or an alpha channel (any alpha opaque):
// X11 shapes are binary.
SDL_Surface *ShapeSurface(DisplayObject *display, BitMap *mask, BitMap *alpha, int *error)
{
    SDL_Surface *surface =
        SDL_CreateRGBSurfaceWithFormat(0, display->width, display->height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        *error = ERR_BITMAP;
        return nullptr;
    }
    SDL_FillRect(surface, nullptr, 0);
    BitMapLock lock{};
    BitMap *source = alpha ? alpha : mask;
    if (!LockBitMapPixels(source, BMLOCK_READ, &lock) || !lock.pixels) {
        SDL_FreeSurface(surface);
        *error = ERR_ALLOCALPHA;
        return nullptr;
    }
    // A plane's lock carries no size: the BitMap has it.
    int width = display->width < source->width ? display->width : source->width;
    int height = display->height < source->height ? display->height : source->height;
    auto *bytes = static_cast<const uint8_t *>(lock.pixels);
    for (int y = 0; y < height; y++) {
        auto *row =
            reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(surface->pixels) + y * surface->pitch);
        const uint8_t *in = bytes + static_cast<size_t>(y) * static_cast<size_t>(lock.rowLength);
        for (int x = 0; x < width; x++) {
            bool opaque = alpha ? in[x] != 0 : (in[x >> 3] & (0x80 >> (x & 7))) != 0;
            row[x] = opaque ? 0xFF000000u : 0;
        }
    }
    UnlockBitMapPixels(&lock);
    return surface;
}

// Cuts the window to the opaque pixels of the shape with the X server's shape extension,
// one rectangle per run of opaque pixels. 1 when the window got its shape; other drivers
// keep a plain window.
int ApplyShape(SDL_Window *window, SDL_Surface *shape)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    Display *server = info.info.x11.display;
    int eventBase = 0, errorBase = 0;
    if (!XShapeQueryExtension(server, &eventBase, &errorBase)) return 0;
    std::vector<XRectangle> runs;
    for (int y = 0; y < shape->h; y++) {
        auto *row = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(shape->pixels) +
                                                       y * shape->pitch);
        for (int x = 0; x < shape->w;) {
            if (!(row[x] >> 24)) {
                x++;
                continue;
            }
            int start = x;
            while (x < shape->w && (row[x] >> 24))
                x++;
            runs.push_back(XRectangle{static_cast<short>(start), static_cast<short>(y),
                                      static_cast<unsigned short>(x - start), 1});
        }
    }
    XShapeCombineRectangles(server, info.info.x11.window, ShapeBounding, 0, 0, runs.data(),
                            static_cast<int>(runs.size()), ShapeSet, Unsorted);
    XFlush(server);
    return 1;
}

// The application's icons, owned by the icon library.
const IconImage *AppIcons = nullptr;

// A window shows one icon: the standard image of the slot marked standard, else the largest
// standard image (window managers scale down better than up).
void ApplyAppIcon(SDL_Window *window)
{
    const IconImage *chosen = nullptr;
    for (const IconImage *i = AppIcons; i; i = i->next) {
        if (i->flags & 0x2) continue;
        if (i->flags & 0x1) {
            chosen = i;
            break;
        }
        if (!chosen || i->width > chosen->width) chosen = i;
    }
    if (!chosen) return;
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom(
        chosen->pixels, chosen->width, chosen->height, 32, chosen->width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

} // namespace

void OsSetAppIconList(const IconImage *list)
{
    AppIcons = list;
}

OsDisplayData *OsFirstDisplayData()
{
    return FirstData;
}

OsDisplayData *OsDisplayDataForWindow(uint32_t windowId)
{
    for (OsDisplayData *data = FirstData; data; data = data->next)
        if (data->window && data->windowId == windowId) return data;
    return nullptr;
}

int OsCreateDisplayData(VmState *state, DisplayObject *display)
{
    auto *data = static_cast<OsDisplayData *>(MemAlloc(sizeof(OsDisplayData), 1));
    if (!data) return ERR_MEM;
    data->display = display;
    data->state = state;
    data->pendingModeSwitch = -1;
    data->textKeyScancode = -1;
    OsDisplayData **link = &FirstData;
    while (*link)
        link = &(*link)->next;
    *link = data;
    display->windowHandle = data;
    return 0;
}

void OsFreeDisplayData(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data) return;
    if (data->window) OsCloseWindow(display);
    MenuStripFree(data);
    for (OsDisplayData **link = &FirstData; *link; link = &(*link)->next) {
        if (*link == data) {
            *link = data->next;
            break;
        }
    }
    if (data->pointer && !data->pointer->builtIn) OsFreeCursor(data->pointer);
    if (data->keptFrame) SDL_FreeSurface(data->keptFrame);
    MemFree(data->dropBuffer);
    MemFree(data);
    display->windowHandle = nullptr;
}

int OsGetWindowBorders(DisplayObject *display)
{
    // The content is the whole SDL window; the menu strip, when there is one, is drawn
    // inside it and is the only border.
    int strip = MenuStripHeight(display);
    display->leftBorder = 0;
    display->topBorder = strip;
    display->horizontalBorders = 0;
    display->verticalBorders = strip;
    return 0;
}

int OsOpenWindow(DisplayObject *display, int activate, BitMap *mask, BitMap *alpha)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data) return ERR_WINDOW;
    if (data->window) OsCloseWindow(display);
    int code = OsStartWindowVideo();
    if (code) return code;
    // The screen saver runs unless the newest window asks to keep the screen on.
    int keepAwake = (display->flags & DISPFLAG_DISABLEBLANKER) ? 1 : 0;
    OsSetBlankerOff(keepAwake);
    if (!keepAwake) SDL_EnableScreenSaver();
    // The backing store is never scaled here. The display's own scale factors stay: input
    // is divided by them.
    display->platformScaleFactor = 1.0;
    if (!data->pointer) data->pointer = OsArrowCursor();

    int monitors = SDL_GetNumVideoDisplays();
    int monitor = display->monitor >= 0 && display->monitor < monitors ? display->monitor : 0;
    bool fullScreen = display->fullScreen || display->modeOptions.displayMode == DISPMODE_FULLSCREEN;
    // The strip: none in full screen or on a shaped window, and a tree that cannot be shown
    // opens no window.
    OsGetWindowBorders(display);
    if (mask || alpha) display->topBorder = display->verticalBorders = 0;
    if (display->topBorder) {
        code = MenuStripBuild(data);
        if (code) return code;
    }
    uint32_t flags = SDL_WINDOW_HIDDEN;
    int x = display->x == CENTRED ? static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(monitor)) : display->x;
    int y = display->y == CENTRED ? static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(monitor)) : display->y;
    int width = display->width;
    int height = display->height + display->topBorder;
    if (fullScreen) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(monitor, &bounds) != 0) bounds = SDL_Rect{0, 0, width, height};
        // One desktop-sized window per display; a real mode switch only when one was asked.
        flags |= data->switchMode ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
        x = bounds.x;
        y = bounds.y;
        if (!data->switchMode) {
            width = bounds.w;
            height = bounds.h;
        }
    } else {
        if (display->flags & DISPFLAG_BORDERLESS) flags |= SDL_WINDOW_BORDERLESS;
        if (display->flags & DISPFLAG_SIZEABLE) flags |= SDL_WINDOW_RESIZABLE;
    }
    if (display->flags & DISPFLAG_ALWAYSONTOP) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (width < 1 || height < 1) return ERR_WINDOW;

    std::string title = OsRuntimeToUtf8(display->title, Utf8Mode);
    SDL_Surface *shape = nullptr;
    if ((mask || alpha) && !fullScreen) {
        shape = ShapeSurface(display, mask, alpha, &code);
        if (!shape) return code;
        flags |= SDL_WINDOW_BORDERLESS;
    }
    SDL_Window *window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    if (!window) {
        if (shape) SDL_FreeSurface(shape);
        return ERR_WINDOW;
    }
    if (fullScreen && data->switchMode) {
        SDL_DisplayMode want{SDL_PIXELFORMAT_RGB888, data->switchWidth, data->switchHeight, 0, nullptr};
        SDL_DisplayMode got;
        if (SDL_GetClosestDisplayMode(monitor, &want, &got)) SDL_SetWindowDisplayMode(window, &got);
    }
    data->window = window;
    data->windowId = SDL_GetWindowID(window);
    ApplyAppIcon(window);
    // The content below the strip keeps at least 16 x 16 pixels.
    SDL_SetWindowMinimumSize(window, 16, 16 + display->topBorder);
    SDL_SetWindowHitTest(window, HitTest, data);
    int windowWidth = width;
    int windowHeight = height;
    SDL_GetWindowSize(window, &windowWidth, &windowHeight);
    data->offsetX = fullScreen ? (windowWidth - display->width) / 2 : 0;
    data->offsetY = fullScreen ? (windowHeight - display->height) / 2 : display->topBorder;
    code = OsMakeBackStore(data);
    if (code) {
        if (shape) SDL_FreeSurface(shape);
        OsCloseWindow(display);
        return code;
    }
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, activate ? "0" : "1");
    SDL_ShowWindow(window);
    if (shape) {
        data->shaped = ApplyShape(window, shape);
        SDL_FreeSurface(shape);
    }
    if (activate) {
        SDL_RaiseWindow(window);
        // Without a window manager nobody else hands the keyboard over.
        SDL_SetWindowInputFocus(window);
    }
    if (!fullScreen) SDL_GetWindowPosition(window, &display->x, &display->y);
    display->state = DISPSTATE_OPEN;
    OsGetTime(&display->mouseMoveTime);
    OsApplyDisplayPointer(data);
    OsPresentDisplay(data);
    return 0;
}

void OsCloseWindow(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    if (data) MenuStripFree(data);
    if (!data || !data->window) return;
    // The store may be the window's own surface, which goes with the window.
    OsReleaseBackStore(data);
    SDL_SetWindowHitTest(data->window, nullptr, nullptr);
    SDL_DestroyWindow(data->window);
    data->window = nullptr;
    data->windowId = 0;
    data->shaped = 0;
    MemFree(data->dropBuffer);
    data->dropBuffer = nullptr;
    data->dropLength = 0;
}

int OsSetWindowBounds(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data || !data->window) return 0;
    SDL_SetWindowPosition(data->window, display->x, display->y);
    SDL_SetWindowSize(data->window, display->width + display->horizontalBorders,
                      display->height + display->verticalBorders);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(data->window, &width, &height);
    if (!data->backStore || data->backStore->w != width || data->backStore->h != height)
        OsMakeBackStore(data);
    return 0;
}

int OsMoveWindow(DisplayObject *display)
{
    return OsSetWindowBounds(display);
}

void OsSetWindowTitle(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data || !data->window) return;
    SDL_SetWindowTitle(data->window, OsRuntimeToUtf8(display->title, Utf8Mode).c_str());
}

int OsMinimizeWindow(DisplayObject *display, int minimise)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data || !data->window || display->fullScreen ||
        display->modeOptions.displayMode == DISPMODE_FULLSCREEN)
        return 0;
    if (minimise)
        SDL_MinimizeWindow(data->window);
    else
        SDL_RestoreWindow(data->window);
    return 0;
}

int OsActivateWindow(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data || !data->window) return 0;
    SDL_RaiseWindow(data->window);
    // Without a window manager nobody else hands the keyboard over.
    SDL_SetWindowInputFocus(data->window);
    return 0;
}

// There is no Dock or global menu bar to hide: full-screen windows cover them already.
int OsSetFullScreenMode(int)
{
    return 0;
}

int OsWatchFileDrops(DisplayObject *display, int watch)
{
    OsDisplayData *data = OsDataOf(display);
    if (data) data->watchDrops = watch ? 1 : 0;
    return 0;
}

int OsCanShowSize()
{
    return 1;
}

void OsDisplayGeometryChanged(DisplayObject *) {}

void *OsGetIconFormats()
{
    return nullptr;
}

void OsGetScaleFactor(double *factor)
{
    *factor = 1.0;
}

void OsGetScreenDpi(int *x, int *y)
{
    *x = 72;
    *y = 72;
}

uint32_t OsGetQualifiers(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    return (data ? data->modifierMask : 0) | 0x80000000u;
}
