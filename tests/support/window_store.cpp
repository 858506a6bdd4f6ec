// The window's pixels for the tests, reached through the back end in this one file.
#include "support/window_store.h"

#include "display/display_object.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/os_types.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace vxtest
{
namespace
{

// The word of the surface at display coordinates; none, and a failure that names the part
// missing, where the display has no window (torn down or never opened), the surface is not
// there or the point lies outside it.
uint32_t *PixelAt(OsDisplayData *data, SDL_Surface *surface, const char *what, int x, int y)
{
    if (!data) {
        ADD_FAILURE() << "the " << what << " at " << x << "," << y << ": the display has no window";
        return nullptr;
    }
    if (!surface || !surface->pixels) {
        ADD_FAILURE() << "the " << what << " at " << x << "," << y << ": the window has none";
        return nullptr;
    }
    const int atX = x + data->offsetX, atY = y + data->offsetY;
    if (atX < 0 || atY < 0 || atX >= surface->w || atY >= surface->h) {
        ADD_FAILURE() << "the " << what << " at " << x << "," << y << ": " << atX << "," << atY
                      << " lies outside its " << surface->w << "x" << surface->h;
        return nullptr;
    }
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(surface->pixels) + atY * surface->pitch) + atX;
}

uint32_t *StoreAt(DisplayObject *display, int x, int y)
{
    OsDisplayData *data = OsDataOf(display);
    return PixelAt(data, data ? data->backStore : nullptr, "back store", x, y);
}

} // namespace

uint32_t StorePixel(DisplayObject *display, int x, int y)
{
    const uint32_t *pixel = StoreAt(display, x, y);
    return pixel ? *pixel & 0xFFFFFF : 0xFFFFFFFFu;
}

void WriteStorePixel(DisplayObject *display, int x, int y, uint32_t argb)
{
    if (uint32_t *pixel = StoreAt(display, x, y)) *pixel = argb;
}

uint32_t ShownPixel(DisplayObject *display, int x, int y)
{
    OsDisplayData *data = OsDataOf(display);
    SDL_Surface *screen = data ? SDL_GetWindowSurface(data->window) : nullptr;
    if (data && !screen) return 0xFFFFFFFFu;
    const uint32_t *raw = PixelAt(data, screen, "window's surface", x, y);
    if (!raw) return 0xFFFFFFFFu;
    uint8_t r, g, b;
    SDL_GetRGB(*raw, screen->format, &r, &g, &b);
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

int DetachBackStore(DisplayObject *display)
{
    return OsDetachBackStore(OsDataOf(display));
}

} // namespace vxtest
