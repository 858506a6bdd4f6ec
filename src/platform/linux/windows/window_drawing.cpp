// Drawing into windows: every operation goes to the window's back store and widens its
// dirty rectangle; the rectangle reaches the screen on flush, in the pump and before waits,
// never after each small draw.
#include "platform/window_drawing.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/kernels/pixel_kernels.h"
#include "platform/linux/os_linux.h"
#include "platform/linux/windows/menu_strip.h"
#include "platform/linux/windows/window_shell.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

bool Drawable(const DisplayObject *display, int flags)
{
    if (flags & OS_BLIT_ANY_STATE) return true;
    return display->state == DISPSTATE_OPEN || display->state == DISPSTATE_MINIMIZED;
}

OsDisplayData *Target(DisplayObject *display, int flags)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data || !data->backStore || !Drawable(display, flags)) return nullptr;
    return data;
}

uint32_t *Row(SDL_Surface *surface, int y)
{
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(surface->pixels) +
                                        static_cast<ptrdiff_t>(y) * surface->pitch);
}

// Fills a window rectangle clipped to the back store.
void Fill(OsDisplayData *data, int x, int y, int width, int height, uint32_t argb)
{
    SDL_Surface *store = data->backStore;
    int x0 = std::max(x, 0);
    int y0 = std::max(y, 0);
    int x1 = static_cast<int>(std::min<int64_t>(int64_t{x} + width, store->w));
    int y1 = static_cast<int>(std::min<int64_t>(int64_t{y} + height, store->h));
    if (x0 >= x1 || y0 >= y1) return;
    for (int row = y0; row < y1; row++)
        std::fill_n(Row(store, row) + x0, x1 - x0, argb);
    OsMarkDirty(data, x0, y0, x1, y1);
}

void Plot(OsDisplayData *data, int x, int y, uint32_t argb)
{
    SDL_Surface *store = data->backStore;
    if (x < 0 || y < 0 || x >= store->w || y >= store->h) return;
    Row(store, y)[x] = argb;
}

// Copies a rectangle between two 32-bit stores, cut to both, every pixel opaque.
void CopyStorePixels(const SDL_Surface *from, int fromX, int fromY, SDL_Surface *to, int toX, int toY,
                     int width, int height)
{
    if (fromX < 0) width += fromX, toX -= fromX, fromX = 0;
    if (fromY < 0) height += fromY, toY -= fromY, fromY = 0;
    if (toX < 0) width += toX, fromX -= toX, toX = 0;
    if (toY < 0) height += toY, fromY -= toY, toY = 0;
    width = std::min({width, from->w - fromX, to->w - toX});
    height = std::min({height, from->h - fromY, to->h - toY});
    for (int y = 0; y < height; y++) {
        const uint32_t *in = Row(const_cast<SDL_Surface *>(from), fromY + y) + fromX;
        uint32_t *out = Row(to, toY + y) + toX;
        for (int x = 0; x < width; x++)
            out[x] = in[x] | 0xFF000000u;
    }
}

SDL_Surface *NewOwnStore(int width, int height)
{
    SDL_Surface *store = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1), 32,
                                                        SDL_PIXELFORMAT_ARGB8888);
    if (store) SDL_SetSurfaceBlendMode(store, SDL_BLENDMODE_NONE);
    return store;
}

// Drawing can go straight into the window's surface when no menu strip is painted over the
// picture and its pixels are 32-bit words with red, green and blue where ARGB has them (the
// top byte, alpha for us, is not shown).
bool DrawableSurface(const OsDisplayData *data, const SDL_Surface *screen)
{
    if (data->menuStrip || !screen) return false;
    const SDL_PixelFormat *f = screen->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000u && f->Gmask == 0xFF00u && f->Bmask == 0xFFu;
}

// The backfill picture a full-screen display shows around its own, or null.
BitMap *BackfillPicture(const DisplayObject *display)
{
    return OsWindowDrawingUpcalls.backfillPicture(display);
}

} // namespace

OsWindowDrawingUpcallRecord OsWindowDrawingUpcalls;

int OsMakeBackStore(OsDisplayData *data, int width, int height)
{
    // A bitmap drawing in the old store keeps its pixels in memory of its own from now on.
    OsDetachWindowBitmap(data);
    // What the old store holds is kept; the window's own surface goes with the new one, so
    // its pixels are taken out first.
    SDL_Surface *old = data->backStore;
    if (old && data->directStore) {
        old = NewOwnStore(data->backStore->w, data->backStore->h);
        if (!old) return ERR_MEM;
        CopyStorePixels(data->backStore, 0, 0, old, 0, 0, old->w, old->h);
    }
    data->backStore = nullptr;
    data->directStore = 0;
    SDL_Surface *screen = data->menuStrip ? nullptr : SDL_GetWindowSurface(data->window);
    // A size asked for that the window does not have (yet) gets a store of that size.
    bool direct = DrawableSurface(data, screen) &&
                  (width <= 0 || height <= 0 || (screen->w == width && screen->h == height));
    if (width <= 0 || height <= 0) SDL_GetWindowSize(data->window, &width, &height);
    SDL_Surface *store = direct ? screen : NewOwnStore(width, height);
    if (!store) {
        data->backStore = old; // no memory: the old pixels stay, cut or padded by the window
        return ERR_MEM;
    }
    // The fill below writes every pixel: its pages come in one call.
    if (SDL_MUSTLOCK(store) == 0)
        OsMakePagesForWrite(store->pixels, static_cast<size_t>(store->pitch) * static_cast<size_t>(store->h));
    // An unset backfill colour (-1) is black, not white.
    int32_t backfill = data->display->modeOptions.backfill.color;
    SDL_FillRect(store, nullptr,
                 0xFF000000u | (backfill < 0 ? 0u : static_cast<uint32_t>(backfill) & 0xFFFFFF));
    data->backStore = store;
    // The backfill picture starts at the monitor's corner (a full-screen display leaves no
    // menu bar above it), which is the store's.
    if (BitMap *picture = BackfillPicture(data->display))
        OsBlitToWindow(picture, 0, 0, data->display, -OsOriginX(data), -OsOriginY(data), picture->width,
                       picture->height, 0, 0, OS_BLIT_ANY_STATE);
    // What was drawn stays where it was; the display redraws the rest after a resize.
    if (old) {
        CopyStorePixels(old, 0, 0, store, 0, 0, old->w, old->h);
        SDL_FreeSurface(old);
    }
    data->backStore = store;
    data->directStore = direct ? 1 : 0;
    if (SDL_Surface *kept = data->keptFrame) {
        CopyStorePixels(kept, 0, 0, store, OsOriginX(data), OsOriginY(data), kept->w, kept->h);
        SDL_FreeSurface(kept);
        data->keptFrame = nullptr;
    }
    OsMarkDirty(data, 0, 0, store->w, store->h);
    return 0;
}

int OsDetachBackStore(OsDisplayData *data)
{
    OsDetachWindowBitmap(data);
    if (!data->backStore || !data->directStore) return 0;
    SDL_Surface *own = NewOwnStore(data->backStore->w, data->backStore->h);
    if (!own) return ERR_MEM;
    CopyStorePixels(data->backStore, 0, 0, own, 0, 0, own->w, own->h);
    data->backStore = own;
    data->directStore = 0;
    return 0;
}

void OsReleaseBackStore(OsDisplayData *data)
{
    OsDetachWindowBitmap(data);
    DisplayObject *display = data->display;
    // A double-buffered display whose window is its front buffer keeps that frame for the
    // window it opens next.
    if (data->backStore && display->doubleBuffered && !display->scratchBitMap && !data->keptFrame) {
        if ((data->keptFrame = NewOwnStore(display->width, display->height)))
            CopyStorePixels(data->backStore, OsOriginX(data), OsOriginY(data), data->keptFrame, 0, 0,
                            display->width, display->height);
    }
    if (data->backStore && !data->directStore) SDL_FreeSurface(data->backStore);
    data->backStore = nullptr;
    data->directStore = 0;
}

void OsMarkDirty(OsDisplayData *data, int x0, int y0, int x1, int y1)
{
    if (x0 >= x1 || y0 >= y1) return;
    if (data->dirtyX0 >= data->dirtyX1 || data->dirtyY0 >= data->dirtyY1) {
        data->dirtyX0 = x0;
        data->dirtyY0 = y0;
        data->dirtyX1 = x1;
        data->dirtyY1 = y1;
        return;
    }
    data->dirtyX0 = std::min(data->dirtyX0, x0);
    data->dirtyY0 = std::min(data->dirtyY0, y0);
    data->dirtyX1 = std::max(data->dirtyX1, x1);
    data->dirtyY1 = std::max(data->dirtyY1, y1);
}

void OsPresentDisplay(OsDisplayData *data)
{
    if (!data->window || !data->backStore) return;
    if (data->dirtyX0 >= data->dirtyX1 || data->dirtyY0 >= data->dirtyY1) return;
    SDL_Rect rect{data->dirtyX0, data->dirtyY0, data->dirtyX1 - data->dirtyX0, data->dirtyY1 - data->dirtyY0};
    data->dirtyX0 = data->dirtyY0 = data->dirtyX1 = data->dirtyY1 = 0;
    if (data->directStore) {
        // The pixels are in the window's surface already: only shown, never copied.
        SDL_Rect whole{0, 0, data->backStore->w, data->backStore->h};
        if (!SDL_IntersectRect(&rect, &whole, &rect)) return;
        if (SDL_UpdateWindowSurfaceRects(data->window, &rect, 1) == 0) return;
        // The window changed size under its surface: a new one takes the pixels over.
        if (OsMakeBackStore(data) != 0 || !data->directStore) return;
        SDL_Rect all{0, 0, data->backStore->w, data->backStore->h};
        data->dirtyX0 = data->dirtyY0 = data->dirtyX1 = data->dirtyY1 = 0;
        SDL_UpdateWindowSurfaceRects(data->window, &all, 1);
        return;
    }
    SDL_Surface *screen = SDL_GetWindowSurface(data->window);
    if (!screen) return;
    SDL_Rect target = rect;
    SDL_BlitSurface(data->backStore, &rect, screen, &target);
    MenuStripPaint(data, screen, rect);
    SDL_Rect whole{0, 0, screen->w, screen->h};
    if (SDL_IntersectRect(&rect, &whole, &rect)) SDL_UpdateWindowSurfaceRects(data->window, &rect, 1);
}

void OsPresentAllDisplays()
{
    for (OsDisplayData *data = OsFirstDisplayData(); data; data = data->next)
        OsPresentDisplay(data);
}

int OsBlitToWindow(BitMap *source, int sx, int sy, DisplayObject *display, int dx, int dy, int width,
                   int height, int destWidth, int destHeight, int flags)
{
    OsDisplayData *data = Target(display, flags);
    if (!data || !source || width <= 0 || height <= 0) return 0;
    BitMapLock lock{};
    if (!LockBitMapPixels(source, BMLOCK_READ, &lock) || !lock.pixels) return 0;
    // The source area stays inside the source.
    if (sx < 0) {
        width += sx;
        dx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        height += sy;
        dy -= sy;
        sy = 0;
    }
    width = std::min(width, lock.width - sx);
    height = std::min(height, lock.height - sy);
    bool scaled = destWidth > 0 && destHeight > 0 && !(flags & OS_BLIT_NO_SCALE);
    SDL_Surface *store = data->backStore;
    if (width > 0 && height > 0) {
        auto *base = static_cast<const uint8_t *>(lock.pixels);
        size_t rowBytes = static_cast<size_t>(lock.rowLength) * static_cast<size_t>(lock.bytesPerPixel);
        auto pixelAt = [&](int x, int y) -> uint32_t {
            const uint8_t *p =
                base + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * lock.bytesPerPixel;
            if (lock.pixelFormat == PIXFMT_ARGB32)
                return *reinterpret_cast<const uint32_t *>(p) | 0xFF000000u;
            return ReadLockedPixelRGB(&lock, x, y) | 0xFF000000u;
        };
        int ox = scaled ? OsOriginX(data) : dx + OsOriginX(data);
        int oy = scaled ? OsOriginY(data) : dy + OsOriginY(data);
        int outWidth = scaled ? destWidth : width;
        int outHeight = scaled ? destHeight : height;
        int x0 = std::max(0, -ox);
        int y0 = std::max(0, -oy);
        int x1 = std::min(outWidth, store->w - ox);
        int y1 = std::min(outHeight, store->h - oy);
        // A source that is the store's own pixels at the same place (a back buffer the window
        // lends) is already there: only shown.
        bool inPlace = !scaled && lock.pixelFormat == PIXFMT_ARGB32 && x0 < x1 && y0 < y1 &&
                       rowBytes == static_cast<size_t>(store->pitch) &&
                       base + static_cast<size_t>(sy + y0) * rowBytes + static_cast<size_t>(sx + x0) * 4 ==
                           reinterpret_cast<const uint8_t *>(Row(store, oy + y0) + ox + x0);
        // ARGB words unscaled go in one piece; the rest pixel by pixel.
        const bool whole = !scaled && lock.pixelFormat == PIXFMT_ARGB32;
        if (whole && !inPlace && x0 < x1 && y0 < y1)
            CopyOpaqueWindowRect32(
                reinterpret_cast<const uint32_t *>(base + static_cast<size_t>(sy + y0) * rowBytes) + sx + x0,
                static_cast<int64_t>(rowBytes), Row(store, oy + y0) + ox + x0, store->pitch, x1 - x0,
                y1 - y0);
        for (int y = whole ? y1 : y0; y < y1; y++) {
            uint32_t *out = Row(store, oy + y) + ox;
            int srcY = sy + (scaled ? static_cast<int>(int64_t{y} * height / outHeight) : y);
            for (int x = x0; x < x1; x++) {
                int srcX = sx + (scaled ? static_cast<int>(int64_t{x} * width / outWidth) : x);
                out[x] = pixelAt(srcX, srcY);
            }
        }
        if (x0 < x1 && y0 < y1) OsMarkDirty(data, ox + x0, oy + y0, ox + x1, oy + y1);
    }
    UnlockBitMapPixels(&lock);
    return 0;
}

int OsBlitColumnsToWindow(BitMap *source, DisplayObject *display, const BitMapSpan *spans, int count, int y,
                          int height, int flags)
{
    OsDisplayData *data = Target(display, flags);
    if (!data || !source || count <= 0 || height <= 0) return 0;
    BitMapLock lock{};
    if (!LockBitMapPixels(source, BMLOCK_READ, &lock) || !lock.pixels) return 0;
    SDL_Surface *store = data->backStore;
    const auto *base = static_cast<const uint8_t *>(lock.pixels);
    const size_t rowBytes = static_cast<size_t>(lock.rowLength) * static_cast<size_t>(lock.bytesPerPixel);
    const auto *storeStart = static_cast<const uint8_t *>(store->pixels);
    const uint8_t *storeEnd = storeStart + static_cast<size_t>(store->h) * static_cast<size_t>(store->pitch);
    // Other pixel formats, and a source that is the window's own store, take the single blit.
    if (lock.pixelFormat != PIXFMT_ARGB32 ||
        (base < storeEnd && base + rowBytes * lock.height > storeStart)) {
        UnlockBitMapPixels(&lock);
        for (int i = 0; i < count; i++)
            OsBlitToWindow(source, spans[i].x, y, display, spans[i].x, y, spans[i].width, height, 0, 0,
                           flags);
        return 0;
    }
    // The rows and then each span cut as the single blit cuts them.
    if (y < 0) {
        height += y;
        y = 0;
    }
    height = std::min(height, lock.height - y);
    const int oy = y + OsOriginY(data);
    const int y0 = std::max(0, -oy), y1 = std::min(height, store->h - oy);
    constexpr int kChunk = 256;
    int left[kChunk], right[kChunk], from[kChunk];
    for (int first = 0; first < count && y0 < y1; first += kChunk) {
        int kept = 0;
        for (int i = first; i < std::min(count, first + kChunk); i++) {
            int x = spans[i].x, width = spans[i].width;
            if (x < 0) {
                width += x;
                x = 0;
            }
            width = std::min(width, lock.width - x);
            const int ox = x + OsOriginX(data);
            const int x0 = std::max(0, -ox), x1 = std::min(width, store->w - ox);
            if (width <= 0 || x0 >= x1) continue;
            left[kept] = ox + x0;
            right[kept] = ox + x1;
            from[kept] = x + x0;
            kept++;
        }
        for (int row = y0; row < y1; row++) {
            const auto *in =
                reinterpret_cast<const uint32_t *>(base + static_cast<size_t>(y + row) * rowBytes);
            uint32_t *out = Row(store, oy + row);
            for (int i = 0; i < kept; i++) {
                const uint32_t *piece = in + from[i];
                uint32_t *to = out + left[i];
                for (int j = 0, n = right[i] - left[i]; j < n; j++)
                    to[j] = piece[j] | 0xFF000000u;
            }
        }
        for (int i = 0; i < kept; i++)
            OsMarkDirty(data, left[i], oy + y0, right[i], oy + y1);
    }
    UnlockBitMapPixels(&lock);
    return 0;
}

int OsWindowFillRect(DisplayObject *display, int x, int y, int width, int height, uint32_t colour, int flags)
{
    OsDisplayData *data = Target(display, flags & ~OS_BLIT_ANY_STATE);
    if (!data || width <= 0 || height <= 0) return 0;
    Fill(data, x + OsOriginX(data), y + OsOriginY(data), width, height, 0xFF000000u | (colour & 0xFFFFFF));
    return 0;
}

int OsWindowWritePixel(DisplayObject *display, int x, int y, uint32_t colour)
{
    OsDisplayData *data = Target(display, 0);
    if (!data) return 0;
    x += OsOriginX(data);
    y += OsOriginY(data);
    Plot(data, x, y, 0xFF000000u | (colour & 0xFFFFFF));
    OsMarkDirty(data, std::max(x, 0), std::max(y, 0), std::min(x + 1, data->backStore->w),
                std::min(y + 1, data->backStore->h));
    return 0;
}

int OsWindowDrawLine(DisplayObject *display, int x1, int y1, int x2, int y2, uint32_t colour)
{
    OsDisplayData *data = Target(display, 0);
    if (!data) return 0;
    uint32_t argb = 0xFF000000u | (colour & 0xFFFFFF);
    int64_t x = int64_t{x1} + OsOriginX(data);
    int64_t y = int64_t{y1} + OsOriginY(data);
    int64_t ex = int64_t{x2} + OsOriginX(data);
    int64_t ey = int64_t{y2} + OsOriginY(data);
    int64_t w = data->backStore->w;
    int64_t h = data->backStore->h;
    int64_t stepX = x < ex ? 1 : -1;
    int64_t stepY = y < ey ? 1 : -1;
    int64_t deltaX = std::llabs(ex - x);
    int64_t deltaY = -std::llabs(ey - y);
    int64_t error = deltaX + deltaY;
    int64_t minX = std::min(x, ex), maxX = std::max(x, ex), minY = std::min(y, ey), maxY = std::max(y, ey);
    // Both end points are drawn; pixels outside the window are only walked over.
    for (;;) {
        if (x >= 0 && y >= 0 && x < w && y < h) Plot(data, static_cast<int>(x), static_cast<int>(y), argb);
        if (x == ex && y == ey) break;
        int64_t twice = 2 * error;
        if (twice >= deltaY) {
            error += deltaY;
            x += stepX;
        }
        if (twice <= deltaX) {
            error += deltaX;
            y += stepY;
        }
    }
    OsMarkDirty(data, static_cast<int>(std::max<int64_t>(minX, 0)),
                static_cast<int>(std::max<int64_t>(minY, 0)), static_cast<int>(std::min(maxX + 1, w)),
                static_cast<int>(std::min(maxY + 1, h)));
    return 0;
}

int OsFlushDisplay(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    if (data) OsPresentDisplay(data);
    return 0;
}

void OsRepaintWindow(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data || !data->backStore) return;
    OsMarkDirty(data, 0, 0, data->backStore->w, data->backStore->h);
    OsPresentDisplay(data);
}

void OsGetScaledDisplaySize(DisplayObject *, int *width, int *height)
{
    *width = 0;
    *height = 0;
}

int OsFlipBuffers(void *, int)
{
    return 0;
}
