// Display modes, monitors, fades and the screen grab.
#include "platform/display_modes.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "platform/linux/windows/window_shell.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{

// The monitor of a display: its index, or the main one when the index is beyond the list.
int MonitorOf(const DisplayObject *display)
{
    int count = std::min(SDL_GetNumVideoDisplays(), 64);
    int index = display ? display->monitor : 0;
    return index >= 0 && index < count ? index : 0;
}

// Xlib's default handler ends the process on any protocol error: here none ends the player.
// The operations that can fail check their own results. One handler sits behind SDL's own
// (SDL puts that one back when it stops), one in front of it, so that SDL never takes an
// error for a reason to give up the screen modes.
//
// SDL may also wake a waiting event loop from other threads by sending an event to a window
// that the loop has just closed; the server's refusal of that send is expected and not shown.
bool IsRefusedWake(const XErrorEvent *error)
{
    return error->error_code == BadWindow && error->request_code == X_SendEvent;
}

std::atomic<unsigned long> XErrors{0};
int KeepXError(Display *, XErrorEvent *error)
{
    if (IsRefusedWake(error)) return 0;
    XErrors.fetch_add(1);
    std::fprintf(stderr, "X protocol error %d on request %d.%d\n", error->error_code, error->request_code,
                 error->minor_code);
    return 0;
}

// Xlib's default handler ends the process; a failed request only ends the grab here. Errors
// of other connections go on to the handler in place before the grab.
std::atomic<Display *> GrabServer{nullptr};
std::atomic<XErrorHandler> OutsideGrab{nullptr};
int GrabErrors = 0;
int CountGrabError(Display *server, XErrorEvent *error)
{
    if (server != GrabServer.load()) {
        XErrorHandler outside = OutsideGrab.load();
        return outside ? outside(server, error) : 0;
    }
    GrabErrors++;
    return 0;
}

// Position and width of a channel mask.
struct Channel {
    int shift;
    int bits;
};

Channel ChannelOf(unsigned long mask)
{
    Channel c{0, 0};
    if (!mask) return c;
    while (!(mask & 1)) {
        mask >>= 1;
        c.shift++;
    }
    while (mask & 1) {
        mask >>= 1;
        c.bits++;
    }
    return c;
}

uint32_t To8Bits(unsigned long pixel, Channel c)
{
    if (c.bits == 0) return 0;
    auto value = static_cast<uint32_t>((pixel >> c.shift) & ((1ul << c.bits) - 1));
    return c.bits >= 8 ? value >> (c.bits - 8) : value << (8 - c.bits);
}

} // namespace

void OsGuardXErrorsBeforeVideo()
{
    XSetErrorHandler(KeepXError);
}

void OsGuardXErrorsAfterVideo()
{
    XSetErrorHandler(KeepXError);
}

unsigned long OsXErrorCount()
{
    return XErrors.load();
}

uint32_t OsPixelFromVisual(unsigned long pixel, unsigned long redMask, unsigned long greenMask,
                           unsigned long blueMask)
{
    return To8Bits(pixel, ChannelOf(redMask)) << 16 | To8Bits(pixel, ChannelOf(greenMask)) << 8 |
           To8Bits(pixel, ChannelOf(blueMask));
}

int OsSwitchDisplayMode(DisplayObject *display, int width, int height)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data || OsStartVideo() != 0) return ERR_SCREEN;
    SDL_DisplayMode want{SDL_PIXELFORMAT_RGB888, width, height, 0, nullptr};
    SDL_DisplayMode got;
    if (!SDL_GetClosestDisplayMode(MonitorOf(display), &want, &got)) return ERR_SCREEN;
    // The switch happens with the full-screen window; SDL restores the mode when it goes.
    data->switchMode = 1;
    data->switchWidth = got.w;
    data->switchHeight = got.h;
    if (data->window && (SDL_GetWindowFlags(data->window) & SDL_WINDOW_FULLSCREEN) == SDL_WINDOW_FULLSCREEN) {
        if (SDL_SetWindowDisplayMode(data->window, &got) != 0) return ERR_SCREEN;
    }
    return 0;
}

int OsRestoreDisplayMode(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data || !data->switchMode) return 0;
    data->switchMode = 0;
    if (data->window && (SDL_GetWindowFlags(data->window) & SDL_WINDOW_FULLSCREEN) == SDL_WINDOW_FULLSCREEN)
        SDL_SetWindowFullscreen(data->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return 0;
}

// Screens cannot be faded here: no reservation is ever granted.
void OsFadeOut(int *reservation, int)
{
    if (reservation) *reservation = 0;
}

int OsFadeIn(int, int)
{
    return 0;
}

int OsListDisplayModes(DisplayObject *display, OsModeSize *list)
{
    if (OsStartVideo() != 0) return 0;
    int monitor = MonitorOf(display);
    int modes = SDL_GetNumDisplayModes(monitor);
    if (modes < 0) return 0;
    if (!list) return modes;
    int stored = 0;
    for (int i = 0; i < modes; i++) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(monitor, i, &mode) != 0) continue;
        bool seen = false;
        for (int j = 0; j < stored && !seen; j++)
            seen = list[j].width == mode.w && list[j].height == mode.h;
        if (!seen) list[stored++] = OsModeSize{mode.w, mode.h};
    }
    return stored;
}

OsMonitorNode *OsListMonitors(DisplayObject *display)
{
    if (OsStartVideo() != 0) return nullptr;
    int count = std::min(SDL_GetNumVideoDisplays(), 64);
    if (count <= 0) return nullptr;
    OsMonitorNode *first = nullptr;
    OsMonitorNode **link = &first;
    for (int i = 0; i < count; i++) {
        SDL_Rect bounds;
        auto *node = static_cast<OsMonitorNode *>(MemAlloc(sizeof(OsMonitorNode), 1));
        if (!node || SDL_GetDisplayBounds(i, &bounds) != 0) {
            MemFree(node);
            while (first) {
                OsMonitorNode *next = first->next;
                MemFree(first);
                first = next;
            }
            return nullptr;
        }
        *node = OsMonitorNode{nullptr, bounds.x, bounds.y, bounds.w, bounds.h};
        *link = node;
        link = &node->next;
    }
    // The backing store is never scaled here; the display's own scaling is not the platform's.
    if (display) display->platformScaleFactor = 1.0;
    return first;
}

namespace
{

// Drawing waits in the back stores for the next pump, and what was sent waits in the
// player's own connection: both reach the server before a grab on another connection reads
// the screen, so that a grab right after a draw holds it.
void ShowPendingDrawing()
{
    OsPresentAllDisplays();
    for (OsDisplayData *data = OsFirstDisplayData(); data; data = data->next) {
        if (!data->window) continue;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        // One connection serves every window.
        if (SDL_GetWindowWMInfo(data->window, &info) && info.subsystem == SDL_SYSWM_X11)
            XSync(info.info.x11.display, False);
        return;
    }
}

} // namespace

BitMap *OsGrabScreen(DisplayObject *, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0) return nullptr;
    ShowPendingDrawing();
    Display *server = XOpenDisplay(nullptr);
    if (!server) return nullptr;
    BitMap *bitmap = nullptr;
    GrabServer = server;
    GrabErrors = 0;
    OutsideGrab = XSetErrorHandler(CountGrabError);
    Window root = DefaultRootWindow(server);
    XWindowAttributes attributes;
    XImage *image = nullptr;
    // Only the part of the area that lies on the screen can be read.
    if (XGetWindowAttributes(server, root, &attributes) && attributes.visual->c_class == TrueColor &&
        x >= 0 && y >= 0 && int64_t{x} + width <= attributes.width &&
        int64_t{y} + height <= attributes.height)
        image = XGetImage(server, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          AllPlanes, ZPixmap);
    XSync(server, False);
    if (image && !GrabErrors) {
        // The visual's own masks say where each channel sits (5-6-5 on a 16-bit server).
        unsigned long red = image->red_mask ? image->red_mask : attributes.visual->red_mask;
        unsigned long green = image->green_mask ? image->green_mask : attributes.visual->green_mask;
        unsigned long blue = image->blue_mask ? image->blue_mask : attributes.visual->blue_mask;
        bitmap = NewBitMap(width, height, 0, nullptr);
        BitMapLock lock{};
        if (bitmap && LockBitMapPixels(bitmap, 0, &lock) && lock.pixels) {
            auto *base = static_cast<uint8_t *>(lock.pixels);
            size_t rowBytes = static_cast<size_t>(lock.rowLength) * static_cast<size_t>(lock.bytesPerPixel);
            for (int row = 0; row < height; row++) {
                for (int column = 0; column < width; column++) {
                    uint32_t argb =
                        0xFF000000u | OsPixelFromVisual(XGetPixel(image, column, row), red, green, blue);
                    uint8_t *out = base + row * rowBytes + static_cast<size_t>(column) * lock.bytesPerPixel;
                    uint32_t value = lock.pixelFormat == PIXFMT_ARGB32
                                         ? argb
                                         : ARGBToPixelFormat(argb, lock.pixelFormat, 1);
                    if (lock.bytesPerPixel == 4)
                        *reinterpret_cast<uint32_t *>(out) = value;
                    else if (lock.bytesPerPixel == 2)
                        *reinterpret_cast<uint16_t *>(out) = static_cast<uint16_t>(value);
                    else
                        for (int b = 0; b < lock.bytesPerPixel; b++)
                            out[b] = static_cast<uint8_t>(value >> (8 * b));
                }
            }
            UnlockBitMapPixels(&lock);
        } else if (bitmap) {
            DisposeBitMap(bitmap);
            bitmap = nullptr;
        }
    }
    if (image) XDestroyImage(image);
    XSetErrorHandler(OutsideGrab.load());
    XCloseDisplay(server);
    GrabServer = nullptr;
    return bitmap;
}
