// The routed display operations and the drawing primitives on displays: each goes to the
// display adapter when one is installed (a foreign one is never called and yields 0), else
// to the platform's window; satellites are told what was drawn.
#include "display/adapter/display_routing.h"

#include "display/adapter/display_backend.h"
#include "display/adapter/routing_internal.h"
#include "display/display_object.h"
#include "display/windows/display_windows.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/frame_rate.h"
#include "gfx/transform/transform.h"
#include "kernel/errors/error_slots.h"
#include "kernel/process/player_process.h"
#include "kernel/registry/run_hooks.h"
#include "media/video/video_display.h"
#include "platform/app.h"
#include "platform/bitmaps.h"
#include "platform/display_modes.h"
#include "platform/pointers.h"
#include "platform/time_console.h"
#include "platform/timers.h"
#include "platform/window.h"
#include "platform/window_drawing.h"

#include <cstdio>
#include <vector>

// ---- The window system's row -------------------------------------------------------------------

ScriptUpcallRecord ScriptUpcalls{};

namespace
{

// Any state other than DISPSTATE_OPEN counts as not open. The no-op hardware hooks, the live input
// queries and the adapter's drawing check all depend on this one test.
bool IsOpen(const DisplayObject *display)
{
    return display->state == DISPSTATE_OPEN;
}

namespace os
{

// Opens the platform window. The size check comes first, so a display too large for the screen
// fails with its size in the error text and no window is made.
ErrorCode OpenWindow(DisplayObject *display, const DisplayWindowRequest &request)
{
    if (!OsCanShowSize()) {
        // Two ints of at most 11 characters each, the "x" and the ending zero need 24 bytes, so 32
        // hold every size; a 640 by 480 display gives "640x480".
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", display->width, display->height);
        SetErrorString(size);
        return ERR_DISPLAYSIZE;
    }
    if (ErrorCode code = OsOpenWindow(display, request.activate, request.mask, request.alpha)) return code;
    // Recorded only after the window has opened, so a failed open leaves the earlier value. Only
    // an alpha channel sets it; a window opened with just a mask stays 0.
    display->shapedWindow = request.alpha ? 1 : 0;
    return 0;
}

ErrorCode CloseWindow(DisplayObject *display)
{
    OsCloseWindow(display);
    return 0;
}

ErrorCode SetTitle(DisplayObject *display)
{
    // The platform converts from the runtime's encoding.
    OsSetWindowTitle(display);
    return 0;
}

ErrorCode ShowHide(DisplayObject *display, int hide)
{
    // A full-screen display is neither minimized nor restored here; the request counts as done and
    // yields 0.
    if (display->fullScreen) return 0;
    return OsMinimizeWindow(display, hide);
}

// The style word is ignored: the platform works from the display itself, whereas the adapter's
// version hands the style to the plug-in.
ErrorCode Borders(DisplayObject *display, uint32_t)
{
    return OsGetWindowBorders(display);
}

ErrorCode CreateWindowData(VmState *state, DisplayObject *display)
{
    // The resolution is read only once the display data exists; when creation fails, dpiX and dpiY
    // keep their old values.
    if (ErrorCode error = OsCreateDisplayData(state, display)) return error;
    OsGetScreenDpi(&display->dpiX, &display->dpiY);
    return 0;
}

void FreeWindowData(DisplayObject *display)
{
    // A display without a window handle is skipped, so nothing is released for one that has no
    // window.
    if (display->windowHandle) OsFreeDisplayData(display);
}

ErrorCode WatchHandlers(VmState *, DisplayObject *display, bool dropChanged, int hasDrop,
                        bool clipboardChanged, int watchClipboard)
{
    // File drops are watched on a window, so a change made while the display has no handle or is
    // closed does nothing here. The clipboard watch below has no such condition. An error from the
    // drop watch returns at once and leaves the clipboard change unapplied.
    if (dropChanged && display->windowHandle && display->state != DISPSTATE_CLOSED)
        if (ErrorCode error = OsWatchFileDrops(display, hasDrop)) return error;
    if (clipboardChanged)
        if (ErrorCode error = OsWatchClipboard(display, watchClipboard)) return error;
    return 0;
}

void ShowPointer(DisplayObject *display, int show)
{
    if (show)
        OsShowPointer(display);
    else
        OsHidePointer(display);
}

// The platform call takes the hot spot before the size, the reverse of this signature. *out is
// written only on success, so after a failure it still holds the null that CreatePointerHandle put
// there.
ErrorCode CreatePointer(const uint32_t *argb, int width, int height, void **out, int hotX, int hotY)
{
    OsPointer *pointer = nullptr;
    if (ErrorCode e = OsCreatePointer(argb, hotX, hotY, &pointer, width, height)) return e;
    *out = pointer;
    return 0;
}

void FreePointer(void *pointer)
{
    OsFreeCursor(static_cast<OsPointer *>(pointer));
}

void SetPointer(DisplayObject *display, void *pointer, int kind)
{
    OsSetDisplayPointer(display, kind, static_cast<OsPointer *>(pointer));
}

void MousePos(DisplayObject *display, int *x, int *y)
{
    *x = static_cast<int>(static_cast<intptr_t>(OsGetDisplayAttribute(display, 6)));
    *y = static_cast<int>(static_cast<intptr_t>(OsGetDisplayAttribute(display, 7)));
}

// A display double-buffered in hardware draws through the no-op hooks instead of its window.
ErrorCode Blit(DisplayObject *display, const DisplayBlitDraw &b)
{
    // The hook gets just the two handles, without position or size, and is skipped while the
    // display is not open. The result is 0 either way.
    if (display->hardwareDoubleBuffer) {
        if (IsOpen(display)) NullHardwareBlit(b.source->handle, display->windowHandle);
        return 0;
    }
    // The scaled picture already has its final size, so it goes whole to the origin with 0 by 0 as
    // scaled size; passing the scaled size again would scale it a second time. This row can scale
    // by itself, so the flag is set here only when a satellite wanted the scaled picture.
    if (b.flags & DISPBLIT_SOFT_SCALED)
        return OsBlitToWindow(b.drawn, 0, 0, display, 0, 0, b.scaledWidth, b.scaledHeight, 0, 0, b.flags);
    return OsBlitToWindow(b.source, b.sx, b.sy, display, b.dx, b.dy, b.width, b.height, b.scaledWidth,
                          b.scaledHeight, b.flags);
}

bool BlitColumns(BitMap *source, DisplayObject *display, const BitMapSpan *spans, int count, int y,
                 int height, int flags, ErrorCode *result)
{
    // False means the columns were not taken and *result is untouched. BlitColumnsToDisplay then
    // sends each span through Blit, which knows the hardware case.
    if (display->hardwareDoubleBuffer) return false;
    *result = OsBlitColumnsToWindow(source, display, spans, count, y, height, flags);
    return true;
}

ErrorCode Fill(DisplayObject *display, int x, int y, int width, int height, uint32_t colour, int flags)
{
    if (!display->hardwareDoubleBuffer) return OsWindowFillRect(display, x, y, width, height, colour, flags);
    // The hook receives the window handle and the colour in the adapter's ARGB form; the rectangle
    // is not passed on.
    if (IsOpen(display)) NullHardwareRectFill(display->windowHandle, ColorToAdapterARGB(colour, 0));
    return 0;
}

ErrorCode Plot(DisplayObject *display, int x, int y, uint32_t colour)
{
    if (!display->hardwareDoubleBuffer) return OsWindowWritePixel(display, x, y, colour);
    // A single pixel uses the same rectangle hook as Fill, since neither hands over a position.
    if (IsOpen(display)) NullHardwareRectFill(display->windowHandle, ColorToAdapterARGB(colour, 0));
    return 0;
}

ErrorCode Line(DisplayObject *display, int x1, int y1, int x2, int y2, uint32_t colour)
{
    if (!display->hardwareDoubleBuffer) return OsWindowDrawLine(display, x1, y1, x2, y2, colour);
    if (IsOpen(display)) NullHardwareLine(display->windowHandle, ColorToAdapterARGB(colour, 0));
    return 0;
}

ErrorCode Grab(DisplayObject *display, int x, int y, int width, int height, BitMap **out)
{
    *out = OsGrabScreen(display, x, y, width, height);
    // The platform reports failure by a null bitmap, which becomes an error code here so that
    // callers can rely on *out being set when the result is 0.
    return *out ? 0 : ERR_GRABSCREEN;
}

// The window system's row does not wait itself. Leaving *done false makes DisplayVWait pace the
// script with LimitFrameRate.
ErrorCode VWait(DisplayObject *, int, bool *done)
{
    *done = false;
    return 0;
}

int PumpEvents(VmState *state, int, ErrorCode *error)
{
    return OsPumpEvents(state, error);
}

ErrorCode WaitEvents(VmState *, int)
{
    return OsWaitForEvent(nullptr, nullptr);
}

int RunScript(VmState *state, int (*run)(VmState *))
{
    return run(state);
}

} // namespace os

// The designated initializers must stay in the order in which DisplayBackEnd declares its members.
// bufferSize, monitorInfo and freeMonitorInfo are null in this row, so a caller has to test them
// first, or ask listsMonitors for the monitor pair. The plain bool members are fixed answers for
// this row, while the lambdas returning bool have counterparts in AdapterRow that look at the
// installed adapter's flags.
const DisplayBackEnd WindowSystemRow{
    .openWindow = os::OpenWindow,
    .closeWindow = os::CloseWindow,
    .setTitle = os::SetTitle,
    .showHide = os::ShowHide,
    .move = OsMoveWindow,
    .size = OsSetWindowBounds,
    .activate = OsActivateWindow,
    .geometryChanged = OsDisplayGeometryChanged,
    .borders = os::Borders,
    .createWindowData = os::CreateWindowData,
    .freeWindowData = os::FreeWindowData,
    .resetInput = [](DisplayObject *display) { OsResetInput(display); },
    .watchHandlers = os::WatchHandlers,
    .showPointer = os::ShowPointer,
    .movePointer = OsMovePointer,
    .createPointer = os::CreatePointer,
    .freePointer = os::FreePointer,
    .setPointer = os::SetPointer,
    .restorePointer = OsRestoreCursor,
    .mousePos = os::MousePos,
    .qualifiers = OsGetQualifiers,
    .blit = os::Blit,
    .blitColumns = os::BlitColumns,
    .fill = os::Fill,
    .plot = os::Plot,
    .line = os::Line,
    .cls = [](DisplayObject *, uint32_t) -> ErrorCode { return 0; },
    .grab = os::Grab,
    .flush = [](DisplayObject *display) { OsFlushDisplay(display); },
    .repaint = [](DisplayObject *display) { OsRepaintWindow(display); },
    .vwait = os::VWait,
    .pumpEvents = os::PumpEvents,
    .waitEvents = os::WaitEvents,
    .delay = OsWaitWithTimer,
    .runScript = os::RunScript,
    .doubleBuffersInHardware = [] { return false; },
    .beginHardwareDoubleBuffer = [](DisplayObject *) -> ErrorCode { return 0; },
    .endHardwareDoubleBuffer = [](DisplayObject *) -> ErrorCode { return 0; },
    .flip = [](DisplayObject *, int) -> ErrorCode { return OsFlipBuffers(nullptr, 0); },
    .bufferSize = nullptr,
    .listsMonitors = [] { return false; },
    .monitorInfo = nullptr,
    .freeMonitorInfo = nullptr,
    .scalesBlits = [] { return true; },
    .accelerates = [](uint32_t) { return false; },
    .drawsVideo = false,
    .ownsDrawing = false,
    .keepsWindowStore = true,
    .scalesOnOutput = false,
    .hostsNativeVideo = true,
    .holdsEvents = false,
    .startsApplication = true,
    .hasMenus = true,
    .switchesModes = true,
    .limitsWindowSize = true,
    .takesFileDrops = true,
    .defersFirstDisplay = true,
};

// ---- The display adapter's row -----------------------------------------------------------------

namespace adapter
{

// The adapter's entries as the row calls them.
using OpenDisplayFn = void *(*)(const char *title, int x, int y, int width, int height, uint32_t style,
                                vxTagItem *tags);
using CloseDisplayFn = int (*)(void *handle);
using SetTitleFn = int (*)(void *handle, const char *title);
using ShowHideFn = int (*)(void *handle, int show, void *reserved);
using SizeMoveFn = int (*)(void *handle, int x, int y, int width, int height, int, int);
using ActivateFn = int (*)(void *handle);
using BorderSizesFn = int (*)(uint32_t style, int *left, int *right, int *top, int *bottom);
using ShowHidePointerFn = int (*)(void *handle, int show);
using MovePointerFn = int (*)(void *handle, int x, int y);
using CreatePointerFn = void *(*)(const uint32_t *pixels, int width, int height, int hotX, int hotY,
                                  vxTagItem *tags);
using FreePointerFn = void (*)(void *pointer);
using SetPointerFn = int (*)(void *handle, int kind, void *pointer);
using GetMousePosFn = int (*)(void *handle, int32_t *x, int32_t *y);
using GetQualifiersFn = uint32_t (*)(void *handle);
using ClsFn = int (*)(void *handle, uint32_t colour, vxTagItem *tags);
using GrabScreenPixelsFn = uint32_t *(*)(void *handle, int x, int y, int width, int height, vxTagItem *tags);
using FreeGrabScreenPixelsFn = void (*)(uint32_t *pixels);
using BltBitMapFn = int (*)(void *source, void *display, vxAdapterBlitRecord *record, uint32_t flags,
                            int reserved);
using RectFillFn = int (*)(void *handle, int x, int y, int width, int height, uint32_t colour, int flags,
                           int reserved);
using WritePixelFn = int (*)(void *handle, int x, int y, uint32_t colour, int flags, int reserved);
using LineFn = int (*)(void *handle, int x1, int y1, int x2, int y2, uint32_t colour, int flags,
                       int reserved);
using VWaitFn = int (*)(void *handle, vxTagItem *tags);
using EventsFn = int (*)(VmState *state, int flags);
using SleepFn = int (*)(VmState *state, int milliseconds);
using MainLoopFn = int (*)(VmState *state, int (*run)(VmState *), VmState *again, int, int);
using AdapterBufferCall = int (*)(void *, int);
using AdapterFlipCall = int (*)(void *, vxTagItem *);
using ChangeBufferSizeCall = int (*)(void *handle, int width, int height, void *tags);
using GetMonitorInfoFn = int (*)(int, int, int32_t **, void *);
using FreeMonitorInfoFn = void (*)(int, int32_t *);

// Needs an installed adapter, as it dereferences DisplayAdapter() without a check. This holds
// while AdapterRow is in use, because that row is selected only after the adapter has been stored.
const vxDisplayAdapterSlots &Slots()
{
    return DisplayAdapter()->display;
}

// The entry to call: none when the slot is empty or the adapter is foreign.
template <typename F> F Entry(vxFunction slot)
{
    // The slot is untyped, so nothing checks that F matches the real entry; a wrong alias would
    // call it with the wrong arguments. Callers treat a null result as nothing to do and return 0
    // or their default.
    return slot && AdapterCallable(DisplayAdapter()) ? reinterpret_cast<F>(slot) : nullptr;
}

bool Foreign()
{
    return DisplayAdapter()->callingKind == PLUGIN_CALL_FOREIGN;
}

// Whether the adapter draws into the display now: open, or not open but with a handle
// when the adapter draws into hidden displays.
bool Draws(const DisplayObject *display)
{
    return IsOpen(display) || (display->windowHandle && (DisplayAdapterFlags() & DISPADAPTER_DRAWHIDDEN));
}

// Opens the display through the plug-in. The window's own position and size go as plain arguments,
// and the picture size, which may differ from them, goes in the tags.
ErrorCode OpenWindow(DisplayObject *display, const DisplayWindowRequest &request)
{
    // The adapter writes to these through the tag pointers. They live on this stack frame, so they
    // can be filled only during the OpenDisplay call.
    uint32_t output1 = 0, output2 = 0;
    std::vector<vxTagItem> tags = {
        {OPENDISPTAG_WIDTH, static_cast<uintptr_t>(request.pictureWidth)},
        {OPENDISPTAG_HEIGHT, static_cast<uintptr_t>(request.pictureHeight)},
        {OPENDISPTAG_OUTPUT1, reinterpret_cast<uintptr_t>(&output1)},
        {OPENDISPTAG_OUTPUT2, reinterpret_cast<uintptr_t>(&output2)},
        {OPENDISPTAG_ACTIVATE, static_cast<uintptr_t>(display->activateOnOpen)},
        {OPENDISPTAG_MONITOR, static_cast<uintptr_t>(display->monitor)},
    };
    // Screen mode tags are added for full screen alone, whether asked for in the mode options or
    // already in effect. A scaled width or height of 0 means none is set, so its tag is left out.
    if (display->modeOptions.displayMode == DISPMODE_FULLSCREEN || display->fullScreen) {
        tags.push_back({OPENDISPTAG_SCREENWIDTH, static_cast<uintptr_t>(display->modeOptions.screenWidth)});
        tags.push_back({OPENDISPTAG_SCREENHEIGHT, static_cast<uintptr_t>(display->modeOptions.screenHeight)});
        tags.push_back({OPENDISPTAG_SCREENDEPTH, static_cast<uintptr_t>(display->modeOptions.screenDepth)});
        if (display->scaledWidth)
            tags.push_back({OPENDISPTAG_SCALEDWIDTH, static_cast<uintptr_t>(display->scaledWidth)});
        if (display->scaledHeight)
            tags.push_back({OPENDISPTAG_SCALEDHEIGHT, static_cast<uintptr_t>(display->scaledHeight)});
        tags.push_back({OPENDISPTAG_SMOOTHSCALE, static_cast<uintptr_t>(display->smoothScaling)});
    }
    // The zero tag ends the list and must be pushed last. tags.data() is taken only after this,
    // because a push can move the vector's storage.
    tags.push_back({0, 0});
    void *handle = nullptr;
    // The stub stands in for the call to a foreign plug-in. Its second argument, 7, equals the
    // number of parameters of OpenDisplayFn, and the counts at the other stub calls match their
    // entries in the same way.
    if (Foreign())
        handle =
            reinterpret_cast<void *>(CallForeignPluginStub(reinterpret_cast<void *>(Slots().OpenDisplay), 7));
    else if (Slots().OpenDisplay)
        handle = reinterpret_cast<OpenDisplayFn>(Slots().OpenDisplay)(display->title, display->x, display->y,
                                                                      display->width, display->height,
                                                                      request.style, tags.data());
    // An empty slot also ends here, since handle is then still null. The display is changed only
    // after this check, so a failed open leaves its handle and outputs as they were.
    if (!handle) return ERR_WINDOW;
    display->windowHandle = handle;
    // An output still at 0 was not reported by the adapter, and the display keeps its earlier
    // value for it.
    if (output1) display->adapterOutputs[0] = static_cast<int32_t>(output1);
    if (output2) display->adapterOutputs[1] = static_cast<int32_t>(output2);
    return 0;
}

ErrorCode CloseWindow(DisplayObject *display)
{
    if (Foreign())
        return static_cast<ErrorCode>(
            CallForeignPluginStub(reinterpret_cast<void *>(Slots().CloseDisplay), 1));
    // An adapter without this entry has nothing to close, which counts as success.
    if (!Slots().CloseDisplay) return 0;
    return reinterpret_cast<CloseDisplayFn>(Slots().CloseDisplay)(display->windowHandle);
}

ErrorCode SetTitle(DisplayObject *display)
{
    auto entry = Entry<SetTitleFn>(Slots().SetDisplayTitle);
    return entry ? entry(display->windowHandle, display->title) : 0;
}

ErrorCode ShowHide(DisplayObject *display, int hide)
{
    auto entry = Entry<ShowHideFn>(Slots().ShowHideDisplay);
    // The entry wants "show" where the row passes "hide", so the value is inverted: hide 1 becomes
    // show 0, and hide 0 becomes show 1.
    return entry ? entry(display->windowHandle, hide ? 0 : 1, nullptr) : 0;
}

// Move and Size share the SizeMoveDisplay slot. Move sends 0 for width and height, Size sends the
// display's current ones along with the position.
ErrorCode Move(DisplayObject *display)
{
    auto entry = Entry<SizeMoveFn>(Slots().SizeMoveDisplay);
    return entry ? entry(display->windowHandle, display->x, display->y, 0, 0, 0, 0) : 0;
}

ErrorCode Size(DisplayObject *display)
{
    auto entry = Entry<SizeMoveFn>(Slots().SizeMoveDisplay);
    return entry ? entry(display->windowHandle, display->x, display->y, display->width, display->height, 0, 0)
                 : 0;
}

ErrorCode Activate(DisplayObject *display)
{
    auto entry = Entry<ActivateFn>(Slots().ActivateDisplay);
    return entry ? entry(display->windowHandle) : 0;
}

ErrorCode Borders(DisplayObject *display, uint32_t style)
{
    // The four sizes start at 0, so a foreign adapter or an empty slot yields a borderless display
    // rather than stale values.
    int left = 0, right = 0, top = 0, bottom = 0;
    if (Foreign())
        CallForeignPluginStub(reinterpret_cast<void *>(Slots().DetermineBorderSizes), 5);
    else if (Slots().DetermineBorderSizes)
        reinterpret_cast<BorderSizesFn>(Slots().DetermineBorderSizes)(style, &left, &right, &top, &bottom);
    display->leftBorder = left;
    display->topBorder = top;
    // The display stores the left and top borders singly, but the sums for each direction: left 8,
    // right 8, top 30 and bottom 8 give leftBorder 8, topBorder 30, horizontalBorders 16 and
    // verticalBorders 38.
    display->horizontalBorders = left + right;
    display->verticalBorders = top + bottom;
    return 0;
}

void ShowPointer(DisplayObject *display, int show)
{
    if (auto entry = Entry<ShowHidePointerFn>(Slots().ShowHidePointer)) entry(display->windowHandle, show);
}

void MovePointer(DisplayObject *display, int x, int y)
{
    if (auto entry = Entry<MovePointerFn>(Slots().MovePointer)) entry(display->windowHandle, x, y);
}

ErrorCode CreatePointer(const uint32_t *argb, int width, int height, void **out, int hotX, int hotY)
{
    // Without an entry *out is not written, so the test below relies on CreatePointerHandle having
    // cleared it; otherwise an old value would pass for a new pointer.
    if (auto entry = Entry<CreatePointerFn>(Slots().CreatePointer))
        *out = entry(argb, width, height, hotX, hotY, nullptr);
    return *out ? 0 : ERR_POINTERIMG;
}

void FreePointer(void *pointer)
{
    if (auto entry = Entry<FreePointerFn>(Slots().FreePointer)) entry(pointer);
}

void SetPointer(DisplayObject *display, void *pointer, int kind)
{
    if (auto entry = Entry<SetPointerFn>(Slots().SetPointer)) entry(display->windowHandle, kind, pointer);
    // Setting a pointer also shows it, whatever the kind. Code that wants the pointer hidden has
    // to hide it after this call, not before.
    ShowPointer(display, 1);
}

void MousePos(DisplayObject *display, int *x, int *y)
{
    // The entry writes int32_t values, hence the temporaries. If it is not called, the position
    // becomes 0, 0 and replaces the last known one that GetDisplayMousePos filled in.
    int32_t ax = 0, ay = 0;
    if (auto entry = Entry<GetMousePosFn>(Slots().GetMousePos)) entry(display->windowHandle, &ax, &ay);
    *x = ax, *y = ay;
}

uint32_t Qualifiers(DisplayObject *display)
{
    auto entry = Entry<GetQualifiersFn>(Slots().GetQualifiers);
    return entry ? entry(display->windowHandle) : 0;
}

// An adapter that scales itself still gets the caller's source with the scaled size.
ErrorCode Blit(DisplayObject *display, const DisplayBlitDraw &b)
{
    // A display the adapter does not draw into, an empty slot and a foreign adapter all end in 0
    // without a call. Satellites are still told, because BlitToDisplayBackEnd does that after this
    // returns.
    auto entry = Draws(display) ? Entry<BltBitMapFn>(Slots().BltBitMap) : nullptr;
    if (!entry) return 0;
    const bool softScaled = (b.flags & DISPBLIT_SOFT_SCALED) != 0;
    // Software scaling may have been done for a satellite alone. An adapter that scales then still
    // gets the original rectangle, and only one that cannot scale gets the prepared picture.
    // Rectangle, bitmap, mask and alpha below must all follow this one choice, or the rectangle
    // would refer to the wrong picture.
    const bool handOriginal = !softScaled || (DisplayAdapterFlags() & DISPADAPTER_SCALES);
    vxAdapterBlitRecord record{};
    if (handOriginal) {
        record.sourceX = b.sx, record.sourceY = b.sy, record.destX = b.dx, record.destY = b.dy;
        record.width = b.width, record.height = b.height;
        // The record starts zeroed, so scaled sizes of 0 stay for an unscaled blit; they are set
        // only when both are positive.
        if (b.scaledWidth > 0 && b.scaledHeight > 0)
            record.scaledWidth = b.scaledWidth, record.scaledHeight = b.scaledHeight;
    } else {
        // The prepared picture already has its final size, so the record's scaled size stays 0 and
        // the adapter is not asked to scale again.
        record.sourceX = b.drawnSx, record.sourceY = b.drawnSy, record.destX = b.drawnDx,
        record.destY = b.drawnDy;
        record.width = b.drawnWidth, record.height = b.drawnHeight;
    }
    record.smooth = display->smoothScaling;
    BitMap *picture = handOriginal ? b.source : b.drawn;
    BitMap *mask = handOriginal ? b.mask : b.drawnMask, *alpha = handOriginal ? b.alpha : b.drawnAlpha;
    record.maskHandle = mask ? mask->handle : nullptr;
    record.alphaHandle = alpha ? alpha->handle : nullptr;
    // -1 stands for a blit without transform; the caller's flag replaces it only together with the
    // matrix and the offsets.
    record.transformFlag = -1;
    if (b.transform) {
        record.matrix = reinterpret_cast<const double *>(b.transform->matrix);
        record.transformX = b.transform->x, record.transformY = b.transform->y;
        record.transformFlag = b.transform->flag;
    }
    // The soft-scaled bit is set even when the original is handed over. The lowest bit tells
    // whether the bitmap actually handed over has its video member set, so it is taken from
    // picture and not from b.source.
    uint32_t flags = (softScaled ? ADAPTERBLT_SOFTSCALED : 0) | (picture->video ? 1u : 0u);
    return entry(picture->handle, display->windowHandle, &record, flags, 0);
}

ErrorCode Fill(DisplayObject *display, int x, int y, int width, int height, uint32_t colour, int)
{
    // The drawing flags of the row's signature are dropped for adapters, and the entry gets 0
    // instead. The colour is converted to the adapter's ARGB form, as in Plot and Line.
    auto entry = Draws(display) ? Entry<RectFillFn>(Slots().RectFill) : nullptr;
    return entry ? entry(display->windowHandle, x, y, width, height, ColorToAdapterARGB(colour, 0), 0, 0) : 0;
}

ErrorCode Plot(DisplayObject *display, int x, int y, uint32_t colour)
{
    auto entry = Draws(display) ? Entry<WritePixelFn>(Slots().WritePixel) : nullptr;
    return entry ? entry(display->windowHandle, x, y, ColorToAdapterARGB(colour, 0), 0, 0) : 0;
}

ErrorCode Line(DisplayObject *display, int x1, int y1, int x2, int y2, uint32_t colour)
{
    auto entry = Draws(display) ? Entry<LineFn>(Slots().Line) : nullptr;
    return entry ? entry(display->windowHandle, x1, y1, x2, y2, ColorToAdapterARGB(colour, 0), 0, 0) : 0;
}

ErrorCode Cls(DisplayObject *display, uint32_t colour)
{
    auto entry = Entry<ClsFn>(Slots().Cls);
    return entry ? entry(display->windowHandle, colour, nullptr) : 0;
}

// An adapter that cannot grab leaves it to the window system.
ErrorCode Grab(DisplayObject *display, int x, int y, int width, int height, BitMap **out)
{
    if (!(DisplayAdapterFlags() & DISPADAPTER_GRABSCREEN)) return os::Grab(display, x, y, width, height, out);
    auto entry = Entry<GrabScreenPixelsFn>(Slots().GrabScreenPixels);
    // Empty or negative sizes are refused before the adapter sees them.
    if (!entry || width < 1 || height < 1) return ERR_GRABSCREEN;
    uint32_t *pixels = entry(display->windowHandle, x, y, width, height, nullptr);
    if (!pixels) return ERR_GRABSCREEN;
    ErrorCode e =
        NewBitMapFromARGB(pixels, -1, width, height, width, nullptr, 0, nullptr, out, nullptr, nullptr);
    // The pixels belong to the adapter and go back through its own entry. This happens before the
    // error check, so they are released whether or not the bitmap could be made.
    if (Slots().FreeGrabScreenPixels)
        reinterpret_cast<FreeGrabScreenPixelsFn>(Slots().FreeGrabScreenPixels)(pixels);
    if (e) return e;
    return *out ? 0 : ERR_GRABSCREEN;
}

ErrorCode VWait(DisplayObject *display, int value, bool *done)
{
    *done = (DisplayAdapterFlags() & DISPADAPTER_VWAIT) && display->windowHandle;
    // *done depends on the adapter's flag and the window handle, not on the entry being there.
    // With the flag and a handle, DisplayVWait leaves the pacing to the adapter.
    auto entry = *done ? Entry<VWaitFn>(Slots().VWait) : nullptr;
    if (!entry) return 0;
    // The cast by way of intptr_t keeps the sign: a value of -1 fills the whole tag word with
    // ones, and the adapter gets -1 back by casting to a signed word.
    vxTagItem tags[] = {{1, static_cast<uintptr_t>(static_cast<intptr_t>(value))}, {0, 0}};
    return entry(display->windowHandle, tags);
}

ErrorCode WaitEvents(VmState *state, int flags)
{
    auto entry = Entry<EventsFn>(Slots().WaitEvents);
    return entry ? entry(state, flags) : 0;
}

// An adapter that does not sleep leaves the wait to the platform's timer.
ErrorCode Delay(VmState *state, int milliseconds)
{
    if (!(DisplayAdapterFlags() & DISPADAPTER_SLEEP)) return OsWaitWithTimer(state, milliseconds);
    auto entry = Entry<SleepFn>(Slots().Sleep);
    return entry ? entry(state, milliseconds) : 0;
}

// An adapter with a main loop runs the chunk inside it.
int RunScript(VmState *state, int (*run)(VmState *))
{
    // The slot is tested before Entry so that two cases stay apart: without a main loop the chunk
    // runs directly, whereas a foreign adapter that has one makes the result 0 and the chunk is
    // not run.
    if (!Slots().AdapterMainLoop) return run(state);
    auto entry = Entry<MainLoopFn>(Slots().AdapterMainLoop);
    return entry ? entry(state, run, state, 0, 0) : 0;
}

// Gives the adapter a turn to handle its events. The return value is 1 when the script should
// stop, and *error says whether an error is the cause.
int PumpEvents(VmState *state, int flags, ErrorCode *error)
{
    const PluginInfo *a = DisplayAdapter();
    int result = 0;
    if (AdapterCallable(a) && a->display.HandleEvents)
        result = reinterpret_cast<int (*)(VmState *, int)>(a->display.HandleEvents)(state, flags);
    *error = result;
    // A user abort ends the script through the abort flag.
    if (result == ERR_USERABORT) {
        // The abort travels by the flag alone: *error is cleared so that it is not reported as an
        // ordinary error too, while the 1 returned still stops the pumping.
        RaiseAbortFlag();
        *error = 0;
        return 1;
    }
    // The condition groups as (result || quitRequested()) ? 1 : 0. An error code of 1055 gives 1
    // with *error 1055, a quit request gives 1 with *error 0, and neither gives 0.
    return result || ScriptUpcalls.quitRequested() ? 1 : 0;
}

// The adapter keeps its own input: only the drop handler is a hook, and the close handler an
// attribute of its display.
ErrorCode WatchHandlers(VmState *state, DisplayObject *display, bool dropChanged, int hasDrop, bool, int)
{
    const PluginInfo *a = DisplayAdapter();
    // The hook runs only when the drop handler changed and a window exists. The close handler
    // below is sent on each call with a window, changed or not. The clipboard arguments are
    // ignored.
    if (dropChanged && display->windowHandle)
        RunHooks(state, HOOK_DROPHANDLER, display->windowHandle, hasDrop);
    if (display->windowHandle && AdapterCallable(a) && a->display.SetDisplayAttributes) {
        const vxTagItem tags[] = {{1, static_cast<uintptr_t>(display->closeHandler)}, {0, 0}};
        reinterpret_cast<int (*)(void *, const vxTagItem *)>(a->display.SetDisplayAttributes)(
            display->windowHandle, tags);
    }
    return 0;
}

// Shared by the begin and end calls, whose entries have the same signature. An empty slot yields
// 0, so an adapter may leave either one out.
ErrorCode CallAdapterBuffers(vxFunction entry, DisplayObject *display)
{
    PluginInfo *adapter = DisplayAdapter();
    if (!adapter || !entry) return 0;
    if (adapter->callingKind == PLUGIN_CALL_FOREIGN)
        return static_cast<ErrorCode>(CallForeignPluginStub(reinterpret_cast<void *>(entry), 2));
    return reinterpret_cast<AdapterBufferCall>(entry)(display->windowHandle, 0);
}

ErrorCode BeginHardwareDoubleBuffer(DisplayObject *display)
{
    return CallAdapterBuffers(Slots().BeginDoubleBuffer, display);
}

ErrorCode EndHardwareDoubleBuffer(DisplayObject *display)
{
    return CallAdapterBuffers(Slots().EndDoubleBuffer, display);
}

ErrorCode Flip(DisplayObject *display, int sync)
{
    PluginInfo *adapter = DisplayAdapter();
    if (!adapter->display.Flip) return 0;
    if (adapter->callingKind == PLUGIN_CALL_FOREIGN)
        return static_cast<ErrorCode>(
            CallForeignPluginStub(reinterpret_cast<void *>(adapter->display.Flip), 2));
    // Any non-zero sync becomes 1 in tag 1, so the adapter sees just 0 or 1. The list lives on the
    // stack and is valid only during the call.
    vxTagItem tags[2] = {{1, static_cast<uintptr_t>(sync ? 1 : 0)}, {0, 0}};
    return reinterpret_cast<AdapterFlipCall>(adapter->display.Flip)(display->windowHandle, tags);
}

// The display adapter keeps buffers of its own at the display's size.
ErrorCode BufferSize(DisplayObject *display, int width, int height)
{
    PluginInfo *adapter = DisplayAdapter();
    // Without a window handle there are no buffers to resize yet, so the call succeeds without
    // reaching the adapter.
    if (!adapter || !display->windowHandle || !adapter->display.ChangeBufferSize) return 0;
    if (adapter->callingKind == PLUGIN_CALL_FOREIGN)
        return static_cast<ErrorCode>(
            CallForeignPluginStub(reinterpret_cast<void *>(adapter->display.ChangeBufferSize), 4));
    return reinterpret_cast<ChangeBufferSizeCall>(adapter->display.ChangeBufferSize)(display->windowHandle,
                                                                                     width, height, nullptr);
}

// Both the flag and a filled slot are needed. MonitorInfo calls the slot without testing it, so it
// may be used only after this has returned true.
bool ListsMonitors()
{
    return (DisplayAdapterFlags() & DISPADAPTER_MONITORS) && Slots().GetMonitorInfo;
}

int MonitorInfo(int kind, int monitor, int32_t **info)
{
    *info = nullptr;
    // *info stays null for a foreign adapter, and FreeMonitorInfo accepts that null, so callers
    // can release the result without a special case.
    if (Foreign()) return static_cast<int>(CallForeignPluginStub(nullptr, 4));
    return reinterpret_cast<GetMonitorInfoFn>(Slots().GetMonitorInfo)(kind, monitor, info, nullptr);
}

// Returns a list from MonitorInfo to the adapter that made it, with the kind it was asked for. It
// does nothing for a null list, an adapter without the entry or a foreign adapter.
void FreeMonitorInfo(int kind, int32_t *info)
{
    if (!info || !Slots().FreeMonitorInfo || Foreign()) return;
    reinterpret_cast<FreeMonitorInfoFn>(Slots().FreeMonitorInfo)(kind, info);
}

} // namespace adapter

// Usable only while an adapter is installed, since most entries dereference DisplayAdapter(). Work
// that the window system needs and an adapter does not, such as window data, input reset, flush
// and repaint, is an empty function here, so callers need not ask which row is in use. blitColumns
// refuses, which makes BlitColumnsToDisplay send the spans one by one. drawsVideo is true, so
// BlitToDisplayBackEnd builds no video mask for satellites.
const DisplayBackEnd AdapterRow{
    .openWindow = adapter::OpenWindow,
    .closeWindow = adapter::CloseWindow,
    .setTitle = adapter::SetTitle,
    .showHide = adapter::ShowHide,
    .move = adapter::Move,
    .size = adapter::Size,
    .activate = adapter::Activate,
    .geometryChanged = [](DisplayObject *) {},
    .borders = adapter::Borders,
    .createWindowData = [](VmState *, DisplayObject *) -> ErrorCode { return 0; },
    .freeWindowData = [](DisplayObject *) {},
    .resetInput = [](DisplayObject *) {},
    .watchHandlers = adapter::WatchHandlers,
    .showPointer = adapter::ShowPointer,
    .movePointer = adapter::MovePointer,
    .createPointer = adapter::CreatePointer,
    .freePointer = adapter::FreePointer,
    .setPointer = adapter::SetPointer,
    .restorePointer = [] {},
    .mousePos = adapter::MousePos,
    .qualifiers = adapter::Qualifiers,
    .blit = adapter::Blit,
    .blitColumns = [](BitMap *, DisplayObject *, const BitMapSpan *, int, int, int, int,
                      ErrorCode *) { return false; },
    .fill = adapter::Fill,
    .plot = adapter::Plot,
    .line = adapter::Line,
    .cls = adapter::Cls,
    .grab = adapter::Grab,
    .flush = [](DisplayObject *) {},
    .repaint = [](DisplayObject *) {},
    .vwait = adapter::VWait,
    .pumpEvents = adapter::PumpEvents,
    .waitEvents = adapter::WaitEvents,
    .delay = adapter::Delay,
    .runScript = adapter::RunScript,
    .doubleBuffersInHardware = [] { return (DisplayAdapterFlags() & DISPADAPTER_HWDOUBLEBUFFER) != 0; },
    .beginHardwareDoubleBuffer = adapter::BeginHardwareDoubleBuffer,
    .endHardwareDoubleBuffer = adapter::EndHardwareDoubleBuffer,
    .flip = adapter::Flip,
    .bufferSize = adapter::BufferSize,
    .listsMonitors = adapter::ListsMonitors,
    .monitorInfo = adapter::MonitorInfo,
    .freeMonitorInfo = adapter::FreeMonitorInfo,
    .scalesBlits = [] { return (DisplayAdapterFlags() & DISPADAPTER_SCALES) != 0; },
    // The acceleration word is the adapter's installation tag 2.
    // The acceleration word is the adapter's installation tag 2.
    .accelerates = [](uint32_t feature) { return (DisplayAdapter()->displayTag2 & feature) != 0; },
    .drawsVideo = true,
    .ownsDrawing = true,
    .keepsWindowStore = false,
    .scalesOnOutput = true,
    .hostsNativeVideo = false,
    .holdsEvents = true,
    .startsApplication = false,
    .hasMenus = false,
    .switchesModes = false,
    .limitsWindowSize = false,
    .takesFileDrops = false,
    .defersFirstDisplay = false,
};

// Never null: it starts on the window system's row, so display calls work before an adapter has
// been installed, and it only ever switches between the two rows.
const DisplayBackEnd *InUse = &WindowSystemRow;

} // namespace

// Both rows are constants that live as long as the program, so a reference stays valid after a
// switch but keeps naming the old row. Fetch it anew for each operation instead of storing it.
const DisplayBackEnd &DisplayBack()
{
    return *InUse;
}

// SetInstalledDisplayAdapter calls this after storing the plug-in. That order matters when
// switching to AdapterRow, whose entries look up the installed adapter at once.
void SelectDisplayBackEnd(bool adapter)
{
    InUse = adapter ? &AdapterRow : &WindowSystemRow;
}

namespace
{

// The software-scaled picture that blits reuse while its size stays.
BitMap *ScaleCache = nullptr;

} // namespace

// Clearing the pointer makes the next software-scaled blit allocate a new picture instead of
// reusing the freed one. BlitToDisplayBackEnd also calls this when the scaled size changes.
void FreeDisplayScaleCache()
{
    DisposeBitMap(ScaleCache);
    ScaleCache = nullptr;
}

// ---- Pointer and input queries ----------------------------------------------------------------

void SetPointerVisible(DisplayObject *display, int show)
{
    DisplayBack().showPointer(display, show);
}

void MoveDisplayPointer(DisplayObject *display, int x, int y)
{
    DisplayBack().movePointer(display, x, y);
}

ErrorCode CreatePointerHandle(const uint32_t *argb, int width, int height, void **out, int hotX, int hotY)
{
    *out = nullptr;
    // *out is null before the row is asked, and both rows count on this: they leave it alone when
    // no pointer is made.
    return DisplayBack().createPointer(argb, width, height, out, hotX, hotY);
}

void FreePointerHandle(void *pointer)
{
    // Null is filtered here for both rows, so neither freePointer has to test for it.
    if (pointer) DisplayBack().freePointer(pointer);
}

void SetDisplayPointer(DisplayObject *display, void *pointer, int kind)
{
    DisplayBack().setPointer(display, pointer, kind);
}

void GetDisplayMousePos(DisplayObject *display, int *x, int *y)
{
    *x = display->lastMouseX, *y = display->lastMouseY;
    // The last recorded position is the answer for a display that is not open; an open one asks
    // the row, which overwrites both values.
    if (IsOpen(display)) DisplayBack().mousePos(display, x, y);
}

uint32_t GetDisplayQualifiers(DisplayObject *display)
{
    // While the display is not open there is no live keyboard state to ask for, so the last
    // recorded qualifiers are returned.
    if (!IsOpen(display)) return static_cast<uint32_t>(display->lastQualifiers);
    return DisplayBack().qualifiers(display);
}

ErrorCode DisplayCls(DisplayObject *display, uint32_t colour)
{
    return DisplayBack().cls(display, colour);
}

ErrorCode GrabDisplayPixels(DisplayObject *display, int x, int y, int width, int height, BitMap **out)
{
    *out = nullptr;
    return DisplayBack().grab(display, x, y, width, height, out);
}

// ---- Drawing ------------------------------------------------------------------------------------

namespace
{

// Message 0 for one satellite: the picture it asked for.
struct BlitPicture {
    BitMap *bitmap;
    int sx, sy, dx, dy, width, height;
};

// Fills in the part of a blit message that says where the pixels are; the caller adds the
// rectangles. What a satellite gets depends on the adapter: a video bitmap handle, a bitmap
// handle, or a plain pointer to pixels.
void DescribeSource(BitMap *bitmap, vxSatelliteBlit *record)
{
    const uint32_t flags = DisplayAdapterFlags();
    record->sourceWidth = bitmap->width;
    record->sourceHeight = bitmap->height;
    record->rowLength = 0;
    record->pixelFormat = 0;
    // The video case must come first, since an adapter may both own its bitmaps and handle video
    // ones. A video bitmap without that adapter flag falls through to the other cases. Without an
    // adapter the flags are 0, so the result is always the pixel pointer.
    if (bitmap->video && (flags & DISPADAPTER_VIDEOBITMAPS)) {
        record->source = bitmap->handle;
        record->sourceKind = SATSRC_VIDEOBITMAP;
    } else if (flags & DISPADAPTER_OWNSBITMAPS) {
        record->source = bitmap->handle;
        record->sourceKind = SATSRC_HANDLE;
    } else {
        // Row length and pixel format have a meaning only beside a raw pixel pointer. With handles
        // they stay 0.
        record->source = reinterpret_cast<void *>(QueryBitMapAttr(bitmap, BMATTR_PIXELS));
        record->sourceKind = SATSRC_PIXELS;
        record->rowLength = static_cast<int32_t>(QueryBitMapAttr(bitmap, BMATTR_ROWLENGTH));
        record->pixelFormat = static_cast<int32_t>(QueryBitMapAttr(bitmap, BMATTR_PIXFMT));
    }
}

} // namespace

ErrorCode BlitColumnsToDisplay(BitMap *source, DisplayObject *display, const BitMapSpan *spans, int count,
                               int y, int height, int flags)
{
    if (!source || !display) return 0;
    const bool notify = display->satellites && !(flags & DISPBLIT_NO_SATELLITES);
    // Window-only drawing goes straight to the platform, past both the adapter and the satellites.
    // The test comes before the row is asked, so it holds with an adapter installed too.
    if (flags & DISPBLIT_WINDOW_ONLY)
        return OsBlitColumnsToWindow(source, display, spans, count, y, height, flags);
    ErrorCode result = 0;
    // The window's own column blit takes them all unless a satellite must see each span.
    if (!notify && DisplayBack().blitColumns(source, display, spans, count, y, height, flags, &result))
        return result;
    // Source and display share the same coordinates. With y 10, height 5 and the spans x 0 width
    // 20 and x 100 width 30, this makes a 20 by 5 blit at 0, 10 and a 30 by 5 blit at 100, 10, and
    // each is told to the satellites as a message of its own.
    for (int i = 0; i < count; i++) {
        const ErrorCode code =
            BlitToDisplayBackEnd(source, spans[i].x, y, display, spans[i].x, y, spans[i].width, height, 0, 0,
                                 flags, nullptr, nullptr, nullptr);
        // The first error is the one returned, but the remaining spans are still drawn.
        if (!result) result = code;
    }
    return result;
}

ErrorCode BlitToDisplayBackEnd(BitMap *source, int sx, int sy, DisplayObject *display, int dx, int dy,
                               int width, int height, int scaledWidth, int scaledHeight, int flags,
                               BitMap *mask, BitMap *alpha, const DisplayBlitTransform *transform)
{
    if (!source || !display) return 0;
    if (flags & DISPBLIT_WINDOW_ONLY)
        return OsBlitToWindow(source, sx, sy, display, dx, dy, width, height, scaledWidth, scaledHeight,
                              flags);

    const DisplayBackEnd &back = DisplayBack();
    // Decided once, before drawing, because it also affects whether the picture has to be scaled
    // in software.
    const bool notify = display->satellites && !(flags & DISPBLIT_NO_SATELLITES);
    bool wantsDrawn = false;
    // One satellite that did not ask for the unscaled source is enough to require the picture as
    // drawn.
    if (notify)
        for (DisplaySatellite *s = display->satellites; s; s = s->next)
            if (!s->unscaledSource) wantsDrawn = true;

    // What is drawn: the caller's rectangle, or the whole source scaled in software.
    BlitPicture drawn{source, sx, sy, dx, dy, width, height};
    BitMap *drawnMask = mask, *drawnAlpha = alpha, *scaledMask = nullptr, *scaledAlpha = nullptr;
    const bool scaled = scaledWidth > 0 && scaledHeight > 0;
    // Software scaling is needed when the row cannot scale, or when a satellite expects final
    // pixels although the row could. Showing a 320 by 200 source at 640 by 400 through the window
    // system with no satellites skips this block; a satellite without tag 5 makes it produce a 640
    // by 400 picture.
    if (scaled && (!back.scalesBlits() || (notify && wantsDrawn))) {
        // Repeated blits at one size, such as an animation on a scaled display, reuse the bitmap.
        // Only a change of width or height allocates again.
        if (!ScaleCache || ScaleCache->width != scaledWidth || ScaleCache->height != scaledHeight) {
            FreeDisplayScaleCache();
            ScaleCache = NewBitMap(scaledWidth, scaledHeight, 0, nullptr);
            if (!ScaleCache) return 0;
        }
        BitMap *into = ScaleCache;
        if (ScaleBitMap(source, nullptr, nullptr, 0, 0, ScaleCache, source->width, source->height,
                        scaledWidth, scaledHeight, display->smoothScaling, display, &into, nullptr, nullptr))
            return 0;
        // A video source may come back as a new video bitmap: it becomes the cache.
        if (into && into != ScaleCache) FreeDisplayScaleCache(), ScaleCache = into;
        // Mask and alpha are scaled by a second call, as the first handled only the colours. If it
        // fails, both are dropped and the blit goes on without them. The results belong to this
        // function and are released at its end.
        if ((mask || alpha) &&
            ScaleBitMap(nullptr, mask, alpha, 0, 0, nullptr, source->width, source->height, scaledWidth,
                        scaledHeight, display->smoothScaling, display, nullptr, &scaledMask, &scaledAlpha))
            scaledMask = scaledAlpha = nullptr;
        // The whole source was scaled, so the caller's rectangle no longer applies: the picture
        // drawn is the complete cache at 0, 0. For the 320 by 200 source above, drawn is the cache
        // with width 640 and height 400.
        drawn = {ScaleCache, 0, 0, 0, 0, scaledWidth, scaledHeight};
        drawnMask = scaledMask, drawnAlpha = scaledAlpha;
        // Tells the row that the drawn fields differ from the caller's, so that it can choose
        // between the two.
        flags |= DISPBLIT_SOFT_SCALED;
    }

    // Carries both descriptions of the blit, the caller's and the drawn one. Without software
    // scaling they are the same, so a row may read either.
    const DisplayBlitDraw draw{.source = source,
                               .sx = sx,
                               .sy = sy,
                               .dx = dx,
                               .dy = dy,
                               .width = width,
                               .height = height,
                               .scaledWidth = scaledWidth,
                               .scaledHeight = scaledHeight,
                               .flags = flags,
                               .mask = mask,
                               .alpha = alpha,
                               .transform = transform,
                               .drawn = drawn.bitmap,
                               .drawnSx = drawn.sx,
                               .drawnSy = drawn.sy,
                               .drawnDx = drawn.dx,
                               .drawnDy = drawn.dy,
                               .drawnWidth = drawn.width,
                               .drawnHeight = drawn.height,
                               .drawnMask = drawnMask,
                               .drawnAlpha = drawnAlpha};
    // Drawing comes before the messages, so a satellite that hears of a blit finds it already
    // passed to the display's own output.
    ErrorCode result = back.blit(display, draw);

    if (notify) {
        BitMap *videoMask = nullptr;
        // A mask of the areas covered by video is needed only when the row leaves video drawing to
        // others. The caller can switch it off by flag.
        if (!back.drawsVideo && !(flags & DISPBLIT_NO_VIDEO_MASK))
            videoMask = MakeVideoAreaMask(drawn.bitmap, display);
        // Each satellite gets the picture it asked for: the caller's or the drawn one.
        vxSatelliteBlit unscaledRecord{}, drawnRecord{};
        DescribeSource(source, &unscaledRecord);
        unscaledRecord.sourceX = sx, unscaledRecord.sourceY = sy;
        unscaledRecord.destX = dx, unscaledRecord.destY = dy;
        unscaledRecord.width = width, unscaledRecord.height = height;
        DescribeSource(drawn.bitmap, &drawnRecord);
        drawnRecord.sourceX = drawn.sx, drawnRecord.sourceY = drawn.sy;
        drawnRecord.destX = drawn.dx, drawnRecord.destY = drawn.dy;
        drawnRecord.width = drawn.width, drawnRecord.height = drawn.height;
        // Both records point into the same mask data, so the mask must live until the last
        // satellite has been told; it is disposed of only after that.
        if (videoMask) {
            drawnRecord.videoMask = unscaledRecord.videoMask =
                reinterpret_cast<void *>(QueryBitMapAttr(videoMask, BMATTR_MASK_DATA));
            drawnRecord.videoMaskBytesPerRow = unscaledRecord.videoMaskBytesPerRow =
                static_cast<int32_t>(QueryBitMapAttr(videoMask, BMATTR_MASK_BPR));
        }
        // The choice is made for each satellite by its own setting, so the two kinds can be
        // attached to one display and both are served by a single blit.
        intptr_t last = NotifySatellitesWith(display, SATMSG_BLIT, [&](DisplaySatellite *s) -> void * {
            return s->unscaledSource ? &unscaledRecord : &drawnRecord;
        });
        // Once satellites have been told, their last answer replaces the row's result, except with
        // a video mask, where the result is 0.
        result = videoMask ? 0 : static_cast<ErrorCode>(last);
        DisposeMask(videoMask);
    }
    // Only the scaled copies are released. The caller's own mask and alpha were merely passed
    // along and remain the caller's.
    DisposeMask(scaledMask);
    DisposeAlphaChannel(scaledAlpha);
    return result;
}

ErrorCode FillDisplayRect(DisplayObject *display, int x, int y, int width, int height, uint32_t colour,
                          int flags)
{
    // The row draws first and its result is what the caller gets; the satellites' answers are
    // ignored, unlike in BlitToDisplayBackEnd. Pixels and lines work the same way.
    ErrorCode result = DisplayBack().fill(display, x, y, width, height, colour, flags);
    if (display->satellites) {
        // The message holds the caller's coordinates and the unconverted colour, not the ARGB form
        // an adapter receives. It lives on the stack, so a satellite can use it only during the
        // callback.
        vxSatelliteRect message{x, y, width, height, colour};
        NotifySatellites(display, SATMSG_RECTFILL, &message);
    }
    return result;
}

ErrorCode PlotDisplayPixel(DisplayObject *display, int x, int y, uint32_t colour)
{
    ErrorCode result = DisplayBack().plot(display, x, y, colour);
    if (display->satellites) {
        vxSatellitePixel message{x, y, colour};
        NotifySatellites(display, SATMSG_PIXEL, &message);
    }
    return result;
}

ErrorCode DrawDisplayLine(DisplayObject *display, int x1, int y1, int x2, int y2, uint32_t colour)
{
    ErrorCode result = DisplayBack().line(display, x1, y1, x2, y2, colour);
    if (display->satellites) {
        vxSatelliteLine message{x1, y1, x2, y2, colour};
        NotifySatellites(display, SATMSG_LINE, &message);
    }
    return result;
}

// Coordinates start at the picture, so the bars lie at negative positions or beyond it. For a
// window 800 by 600 with left and right bars of 100, the left one is filled at -100, 0 and the
// right one at 800 - 100 - 100 = 600, 0, each 100 by 600.
ErrorCode ClearDisplayBorders(DisplayObject *display)
{
    const int left = display->letterboxLeft, top = display->letterboxTop;
    const int right = display->letterboxRight, bottom = display->letterboxBottom;
    const int width = display->width, height = display->height;
    ErrorCode result = 0;
    auto bar = [&](int x, int y, int w, int h) {
        // Every bar is tried even after a failure, and the last error is returned. Going through
        // FillDisplayRect means satellites are told of each bar as well.
        if (ErrorCode e = FillDisplayRect(display, x, y, w, h, 0, DISPBLIT_NO_VIDEO_MASK)) result = e;
    };
    // The side bars span the full height and the top and bottom bars the full width, so corners
    // are filled twice, harmlessly because the colour is the same. A bar of size 0 is skipped and
    // sends no message.
    if (left) bar(-left, -top, left, height);
    if (top) bar(-left, -top, width, top);
    if (right) bar(width - left - right, -top, right, height);
    if (bottom) bar(-left, height - top - bottom, width, bottom);
    return result;
}

ErrorCode DisplayVWait(VmState *state, DisplayObject *display, int value)
{
    bool waited = false;
    ErrorCode result = DisplayBack().vwait(display, value, &waited);
    // The frame limiter takes over when the row did not claim the wait, so a script loop keeps its
    // pace on the window system and with adapters that lack the feature.
    if (!waited) LimitFrameRate(state, display, 0);
    // Worked out before the messages go out, because a callback may detach satellites and change
    // the list.
    bool silentOne = false;
    for (DisplaySatellite *s = display->satellites; s; s = s->next)
        if (!s->value1) silentOne = true;
    if (display->satellites) {
        bool told = false;
        intptr_t last = NotifySatellitesWhere(
            display, SATMSG_VWAIT, [](DisplaySatellite *s) { return s->value1 != 0; }, &told);
        // The satellites' last answer replaces the result only if one was really called. When all
        // of them have value1 0, the row's own result stands.
        if (told) result = static_cast<ErrorCode>(last);
    }
    // A closed display that some satellite is not told about still keeps the pace, unless an
    // adapter paces it.
    if (silentOne && !HaveDisplayAdapter() && !IsOpen(display)) LimitFrameRate(state, display, 1);
    return result;
}
