// The routed display operations and the drawing primitives on displays: each goes to the
// display adapter when one is installed (a foreign one is never called and yields 0), else
// to the platform's window; satellites are told what was drawn.
#include "display/adapter/display_routing.h"

#include "display/adapter/routing_internal.h"
#include "display/display_object.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/frame_rate.h"
#include "gfx/transform/transform.h"
#include "media/video/video_display.h"
#include "platform/bitmaps.h"
#include "platform/display_modes.h"
#include "platform/pointers.h"
#include "platform/window.h"
#include "platform/window_drawing.h"
#include "plugins/display_adapter.h"

namespace
{

// The adapter's entries as the routing calls them.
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

template <typename F> F Entry(vxFunction slot)
{
    return reinterpret_cast<F>(slot);
}

// The adapter when one is installed and its entry exists; a foreign adapter counts as
// installed but its entry is null, so the operation yields 0 without drawing.
PluginInfo *Adapter()
{
    return InstalledDisplayAdapter;
}

bool Callable(vxFunction slot)
{
    return slot && AdapterCallable(InstalledDisplayAdapter);
}

bool IsOpen(const DisplayObject *display)
{
    return display->state == DISPSTATE_OPEN;
}

// Whether the adapter draws into the display now: open, or not open but with a handle
// when the adapter draws into hidden displays.
bool AdapterDraws(const PluginInfo *adapter, const DisplayObject *display)
{
    return IsOpen(display) || (display->windowHandle && (adapter->displayFlags & DISPADAPTER_DRAWHIDDEN));
}

// The software-scaled picture that blits reuse while its size stays.
BitMap *ScaleCache = nullptr;

} // namespace

void FreeDisplayScaleCache()
{
    DisposeBitMap(ScaleCache);
    ScaleCache = nullptr;
}

// ---- Pointer and input queries ----------------------------------------------------------------

void SetPointerVisible(DisplayObject *display, int show)
{
    if (PluginInfo *a = Adapter()) {
        if (Callable(a->display.ShowHidePointer))
            Entry<ShowHidePointerFn>(a->display.ShowHidePointer)(display->windowHandle, show);
        return;
    }
    if (show)
        OsShowPointer(display);
    else
        OsHidePointer(display);
}

void MoveDisplayPointer(DisplayObject *display, int x, int y)
{
    if (PluginInfo *a = Adapter()) {
        if (Callable(a->display.MovePointer))
            Entry<MovePointerFn>(a->display.MovePointer)(display->windowHandle, x, y);
        return;
    }
    OsMovePointer(display, x, y);
}

ErrorCode CreatePointerHandle(const uint32_t *argb, int width, int height, void **out, int hotX, int hotY)
{
    *out = nullptr;
    if (PluginInfo *a = Adapter()) {
        if (Callable(a->display.CreatePointer))
            *out = Entry<CreatePointerFn>(a->display.CreatePointer)(argb, width, height, hotX, hotY, nullptr);
        return *out ? 0 : ERR_POINTERIMG;
    }
    OsPointer *pointer = nullptr;
    if (ErrorCode e = OsCreatePointer(argb, hotX, hotY, &pointer, width, height)) return e;
    *out = pointer;
    return 0;
}

void FreePointerHandle(void *pointer)
{
    if (!pointer) return;
    if (PluginInfo *a = Adapter()) {
        if (Callable(a->display.FreePointer)) Entry<FreePointerFn>(a->display.FreePointer)(pointer);
        return;
    }
    OsFreeCursor(static_cast<OsPointer *>(pointer));
}

void SetDisplayPointer(DisplayObject *display, void *pointer, int kind)
{
    if (PluginInfo *a = Adapter()) {
        if (Callable(a->display.SetPointer))
            Entry<SetPointerFn>(a->display.SetPointer)(display->windowHandle, kind, pointer);
        SetPointerVisible(display, 1);
        return;
    }
    OsSetDisplayPointer(display, kind, static_cast<OsPointer *>(pointer));
}

void GetDisplayMousePos(DisplayObject *display, int *x, int *y)
{
    *x = display->lastMouseX, *y = display->lastMouseY;
    if (!IsOpen(display)) return;
    if (PluginInfo *a = Adapter()) {
        int32_t ax = 0, ay = 0;
        if (Callable(a->display.GetMousePos))
            Entry<GetMousePosFn>(a->display.GetMousePos)(display->windowHandle, &ax, &ay);
        *x = ax, *y = ay;
        return;
    }
    *x = static_cast<int>(static_cast<intptr_t>(OsGetDisplayAttribute(display, 6)));
    *y = static_cast<int>(static_cast<intptr_t>(OsGetDisplayAttribute(display, 7)));
}

uint32_t GetDisplayQualifiers(DisplayObject *display)
{
    if (!IsOpen(display)) return static_cast<uint32_t>(display->lastQualifiers);
    if (PluginInfo *a = Adapter())
        return Callable(a->display.GetQualifiers)
                   ? Entry<GetQualifiersFn>(a->display.GetQualifiers)(display->windowHandle)
                   : 0;
    return OsGetQualifiers(display);
}

ErrorCode DisplayCls(DisplayObject *display, uint32_t colour)
{
    PluginInfo *a = Adapter();
    if (!a || !Callable(a->display.Cls)) return 0;
    return Entry<ClsFn>(a->display.Cls)(display->windowHandle, colour, nullptr);
}

ErrorCode GrabDisplayPixels(DisplayObject *display, int x, int y, int width, int height, BitMap **out)
{
    *out = nullptr;
    PluginInfo *a = Adapter();
    if (a && (a->displayFlags & DISPADAPTER_GRABSCREEN)) {
        if (!Callable(a->display.GrabScreenPixels) || width < 1 || height < 1) return ERR_GRABSCREEN;
        uint32_t *pixels = Entry<GrabScreenPixelsFn>(a->display.GrabScreenPixels)(display->windowHandle, x, y,
                                                                                  width, height, nullptr);
        if (!pixels) return ERR_GRABSCREEN;
        ErrorCode e =
            NewBitMapFromARGB(pixels, -1, width, height, width, nullptr, 0, nullptr, out, nullptr, nullptr);
        if (a->display.FreeGrabScreenPixels)
            Entry<FreeGrabScreenPixelsFn>(a->display.FreeGrabScreenPixels)(pixels);
        if (e) return e;
        return *out ? 0 : ERR_GRABSCREEN;
    }
    *out = OsGrabScreen(display, x, y, width, height);
    return *out ? 0 : ERR_GRABSCREEN;
}

// ---- Drawing ------------------------------------------------------------------------------------

namespace
{

// Message 0 for one satellite: the picture it asked for.
struct BlitPicture {
    BitMap *bitmap;
    int sx, sy, dx, dy, width, height;
};

void DescribeSource(BitMap *bitmap, vxSatelliteBlit *record)
{
    const uint32_t flags = InstalledDisplayAdapter ? InstalledDisplayAdapter->displayFlags : 0;
    record->sourceWidth = bitmap->width;
    record->sourceHeight = bitmap->height;
    record->rowLength = 0;
    record->pixelFormat = 0;
    if (bitmap->video && (flags & DISPADAPTER_VIDEOBITMAPS)) {
        record->source = bitmap->handle;
        record->sourceKind = SATSRC_VIDEOBITMAP;
    } else if (flags & DISPADAPTER_OWNSBITMAPS) {
        record->source = bitmap->handle;
        record->sourceKind = SATSRC_HANDLE;
    } else {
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
    if ((flags & DISPBLIT_WINDOW_ONLY) || (!Adapter() && !display->hardwareDoubleBuffer && !notify))
        return OsBlitColumnsToWindow(source, display, spans, count, y, height, flags);
    ErrorCode result = 0;
    for (int i = 0; i < count; i++) {
        const ErrorCode code =
            BlitToDisplayBackEnd(source, spans[i].x, y, display, spans[i].x, y, spans[i].width, height, 0, 0,
                                 flags, nullptr, nullptr, nullptr);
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

    PluginInfo *adapter = Adapter();
    const bool notify = display->satellites && !(flags & DISPBLIT_NO_SATELLITES);
    bool wantsDrawn = false;
    if (notify)
        for (DisplaySatellite *s = display->satellites; s; s = s->next)
            if (!s->unscaledSource) wantsDrawn = true;

    // What is drawn: the caller's rectangle, or the whole source scaled in software.
    BlitPicture drawn{source, sx, sy, dx, dy, width, height};
    BitMap *drawnMask = mask, *drawnAlpha = alpha, *scaledMask = nullptr, *scaledAlpha = nullptr;
    const bool scaled = scaledWidth > 0 && scaledHeight > 0;
    const bool adapterScales = adapter && (adapter->displayFlags & DISPADAPTER_SCALES);
    if (scaled && ((adapter && !adapterScales) || (notify && wantsDrawn))) {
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
        if ((mask || alpha) &&
            ScaleBitMap(nullptr, mask, alpha, 0, 0, nullptr, source->width, source->height, scaledWidth,
                        scaledHeight, display->smoothScaling, display, nullptr, &scaledMask, &scaledAlpha))
            scaledMask = scaledAlpha = nullptr;
        drawn = {ScaleCache, 0, 0, 0, 0, scaledWidth, scaledHeight};
        drawnMask = scaledMask, drawnAlpha = scaledAlpha;
        flags |= DISPBLIT_SOFT_SCALED;
    }
    const bool softScaled = (flags & DISPBLIT_SOFT_SCALED) != 0;

    ErrorCode result = 0;
    if (adapter) {
        if (AdapterDraws(adapter, display) && Callable(adapter->display.BltBitMap)) {
            // An adapter that scales itself still gets the caller's source with the scaled size.
            const bool handOriginal = !softScaled || adapterScales;
            const BlitPicture &picture =
                handOriginal ? BlitPicture{source, sx, sy, dx, dy, width, height} : drawn;
            vxAdapterBlitRecord record{};
            record.sourceX = picture.sx, record.sourceY = picture.sy;
            record.destX = picture.dx, record.destY = picture.dy;
            record.width = picture.width, record.height = picture.height;
            if (handOriginal && scaled) record.scaledWidth = scaledWidth, record.scaledHeight = scaledHeight;
            record.smooth = display->smoothScaling;
            BitMap *m = handOriginal ? mask : drawnMask, *al = handOriginal ? alpha : drawnAlpha;
            record.maskHandle = m ? m->handle : nullptr;
            record.alphaHandle = al ? al->handle : nullptr;
            record.transformFlag = -1;
            if (transform) {
                record.matrix = reinterpret_cast<const double *>(transform->matrix);
                record.transformX = transform->x, record.transformY = transform->y;
                record.transformFlag = transform->flag;
            }
            uint32_t bltFlags = (softScaled ? ADAPTERBLT_SOFTSCALED : 0) | (picture.bitmap->video ? 1u : 0u);
            result = Entry<BltBitMapFn>(adapter->display.BltBitMap)(
                picture.bitmap->handle, display->windowHandle, &record, bltFlags, 0);
        }
    } else if (!display->hardwareDoubleBuffer) {
        result = softScaled ? OsBlitToWindow(drawn.bitmap, 0, 0, display, 0, 0, scaledWidth, scaledHeight, 0,
                                             0, flags)
                            : OsBlitToWindow(source, sx, sy, display, dx, dy, width, height, scaledWidth,
                                             scaledHeight, flags);
    } else if (IsOpen(display)) {
        NullHardwareBlit(source->handle, display->windowHandle);
    }

    if (notify) {
        BitMap *videoMask = nullptr;
        if (!adapter && !(flags & DISPBLIT_NO_VIDEO_MASK))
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
        if (videoMask) {
            drawnRecord.videoMask = unscaledRecord.videoMask =
                reinterpret_cast<void *>(QueryBitMapAttr(videoMask, BMATTR_MASK_DATA));
            drawnRecord.videoMaskBytesPerRow = unscaledRecord.videoMaskBytesPerRow =
                static_cast<int32_t>(QueryBitMapAttr(videoMask, BMATTR_MASK_BPR));
        }
        intptr_t last = NotifySatellitesWith(display, SATMSG_BLIT, [&](DisplaySatellite *s) -> void * {
            return s->unscaledSource ? &unscaledRecord : &drawnRecord;
        });
        result = videoMask ? 0 : static_cast<ErrorCode>(last);
        DisposeMask(videoMask);
    }
    DisposeMask(scaledMask);
    DisposeAlphaChannel(scaledAlpha);
    return result;
}

namespace
{

// Whether a display without adapter double-buffers in hardware: the no-op hooks then
// stand for the drawing.
bool HardwareOnly(const DisplayObject *display)
{
    return display->hardwareDoubleBuffer != 0;
}

} // namespace

ErrorCode FillDisplayRect(DisplayObject *display, int x, int y, int width, int height, uint32_t colour,
                          int flags)
{
    ErrorCode result = 0;
    if (PluginInfo *a = Adapter()) {
        if (AdapterDraws(a, display) && Callable(a->display.RectFill))
            result = Entry<RectFillFn>(a->display.RectFill)(display->windowHandle, x, y, width, height,
                                                            ColorToAdapterARGB(colour, 0), 0, 0);
    } else if (HardwareOnly(display)) {
        if (IsOpen(display)) NullHardwareRectFill(display->windowHandle, ColorToAdapterARGB(colour, 0));
    } else {
        result = OsWindowFillRect(display, x, y, width, height, colour, flags);
    }
    if (display->satellites) {
        vxSatelliteRect message{x, y, width, height, colour};
        NotifySatellites(display, SATMSG_RECTFILL, &message);
    }
    return result;
}

ErrorCode PlotDisplayPixel(DisplayObject *display, int x, int y, uint32_t colour)
{
    ErrorCode result = 0;
    if (PluginInfo *a = Adapter()) {
        if (AdapterDraws(a, display) && Callable(a->display.WritePixel))
            result = Entry<WritePixelFn>(a->display.WritePixel)(display->windowHandle, x, y,
                                                                ColorToAdapterARGB(colour, 0), 0, 0);
    } else if (HardwareOnly(display)) {
        if (IsOpen(display)) NullHardwareRectFill(display->windowHandle, ColorToAdapterARGB(colour, 0));
    } else {
        result = OsWindowWritePixel(display, x, y, colour);
    }
    if (display->satellites) {
        vxSatellitePixel message{x, y, colour};
        NotifySatellites(display, SATMSG_PIXEL, &message);
    }
    return result;
}

ErrorCode DrawDisplayLine(DisplayObject *display, int x1, int y1, int x2, int y2, uint32_t colour)
{
    ErrorCode result = 0;
    if (PluginInfo *a = Adapter()) {
        if (AdapterDraws(a, display) && Callable(a->display.Line))
            result = Entry<LineFn>(a->display.Line)(display->windowHandle, x1, y1, x2, y2,
                                                    ColorToAdapterARGB(colour, 0), 0, 0);
    } else if (HardwareOnly(display)) {
        if (IsOpen(display)) NullHardwareLine(display->windowHandle, ColorToAdapterARGB(colour, 0));
    } else {
        result = OsWindowDrawLine(display, x1, y1, x2, y2, colour);
    }
    if (display->satellites) {
        vxSatelliteLine message{x1, y1, x2, y2, colour};
        NotifySatellites(display, SATMSG_LINE, &message);
    }
    return result;
}

ErrorCode ClearDisplayBorders(DisplayObject *display)
{
    const int left = display->letterboxLeft, top = display->letterboxTop;
    const int right = display->letterboxRight, bottom = display->letterboxBottom;
    const int width = display->width, height = display->height;
    ErrorCode result = 0;
    auto bar = [&](int x, int y, int w, int h) {
        if (ErrorCode e = FillDisplayRect(display, x, y, w, h, 0, DISPBLIT_NO_VIDEO_MASK)) result = e;
    };
    if (left) bar(-left, -top, left, height);
    if (top) bar(-left, -top, width, top);
    if (right) bar(width - left - right, -top, right, height);
    if (bottom) bar(-left, height - top - bottom, width, bottom);
    return result;
}

ErrorCode DisplayVWait(VmState *state, DisplayObject *display, int value)
{
    ErrorCode result = 0;
    PluginInfo *a = Adapter();
    if (a && (a->displayFlags & DISPADAPTER_VWAIT) && display->windowHandle) {
        if (Callable(a->display.VWait)) {
            vxTagItem tags[] = {{1, static_cast<uintptr_t>(static_cast<intptr_t>(value))}, {0, 0}};
            result = Entry<VWaitFn>(a->display.VWait)(display->windowHandle, tags);
        }
    } else {
        LimitFrameRate(state, display, 0);
    }
    bool silentOne = false;
    for (DisplaySatellite *s = display->satellites; s; s = s->next)
        if (!s->value1) silentOne = true;
    if (display->satellites) {
        bool told = false;
        intptr_t last = NotifySatellitesWhere(
            display, SATMSG_VWAIT, [](DisplaySatellite *s) { return s->value1 != 0; }, &told);
        if (told) result = static_cast<ErrorCode>(last);
    }
    if (silentOne && !a && !IsOpen(display)) LimitFrameRate(state, display, 1);
    return result;
}
