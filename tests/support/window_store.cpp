// The window's pixels for the tests, reached through the back end in this one file.
#include "support/window_store.h"

#include "display/display_object.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/os_types.h"

#include <SDL2/SDL.h>

namespace vxtest
{
namespace
{

uint32_t *StoreAt(DisplayObject *display, int x, int y)
{
    OsDisplayData *data = OsDataOf(display);
    SDL_Surface *store = data->backStore;
    x += data->offsetX;
    y += data->offsetY;
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(store->pixels) + y * store->pitch) + x;
}

} // namespace

uint32_t StorePixel(DisplayObject *display, int x, int y)
{
    return *StoreAt(display, x, y) & 0xFFFFFF;
}

void WriteStorePixel(DisplayObject *display, int x, int y, uint32_t argb)
{
    *StoreAt(display, x, y) = argb;
}

uint32_t ShownPixel(DisplayObject *display, int x, int y)
{
    OsDisplayData *data = OsDataOf(display);
    SDL_Surface *screen = SDL_GetWindowSurface(data->window);
    if (!screen) return 0xFFFFFFFFu;
    x += data->offsetX;
    y += data->offsetY;
    uint32_t raw =
        reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(screen->pixels) + y * screen->pitch)[x];
    uint8_t r, g, b;
    SDL_GetRGB(raw, screen->format, &r, &g, &b);
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

int DetachBackStore(DisplayObject *display)
{
    return OsDetachBackStore(OsDataOf(display));
}

} // namespace vxtest
