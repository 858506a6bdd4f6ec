// Mouse pointers: the system arrow, the busy pointer, the invisible pointer and pointers
// made from ARGB pixels; hiding per display and moving the pointer.
#include "common/error_codes.h"
#include "common/memory.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/pointers.h"

namespace
{

OsPointer Arrow{nullptr, 1};
OsPointer Busy{nullptr, 1};
OsPointer Invisible{nullptr, 1};
// The program changed the system pointer: the arrow comes back at clean-up.
bool PointerChanged = false;

bool HasFocus(OsDisplayData *data)
{
    return data->window && (SDL_GetWindowFlags(data->window) & SDL_WINDOW_INPUT_FOCUS);
}

// The pointer's SDL cursor, a built-in one made now if it is not yet; null when none.
SDL_Cursor *CursorOf(OsPointer *pointer)
{
    if (!pointer) return nullptr;
    if (!pointer->cursor && pointer == &Arrow)
        pointer->cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (!pointer->cursor && pointer == &Busy)
        pointer->cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    return pointer->cursor;
}

} // namespace

// The arrow and the busy pointer are read from the cursor theme's files, which costs a window
// that is never pointed at as much as the rest of its opening: they are made when first shown.
OsPointer *OsArrowCursor()
{
    return &Arrow;
}

OsPointer *OsBusyPointer()
{
    return &Busy;
}

OsPointer *OsInvisiblePointer()
{
    if (!Invisible.cursor) {
        uint32_t clear = 0;
        SDL_Surface *surface =
            SDL_CreateRGBSurfaceWithFormatFrom(&clear, 1, 1, 32, 4, SDL_PIXELFORMAT_ARGB8888);
        if (surface) {
            Invisible.cursor = SDL_CreateColorCursor(surface, 0, 0);
            SDL_FreeSurface(surface);
        }
    }
    return &Invisible;
}

void OsFreeBuiltInPointers()
{
    for (OsPointer *pointer : {&Arrow, &Busy, &Invisible}) {
        if (pointer->cursor) SDL_FreeCursor(pointer->cursor);
        pointer->cursor = nullptr;
    }
    PointerChanged = false;
}

int OsCreatePointer(const uint32_t *argb, int hotX, int hotY, OsPointer **out, int width, int height)
{
    *out = nullptr;
    if (!argb || width <= 0 || height <= 0 || width > 1024 || height > 1024) return ERR_POINTERIMG;
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return ERR_MEM;
    for (int y = 0; y < height; y++)
        SDL_memcpy(static_cast<uint8_t *>(surface->pixels) + y * surface->pitch,
                   argb + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
    auto *pointer = static_cast<OsPointer *>(MemAlloc(sizeof(OsPointer), 1));
    if (!pointer) {
        SDL_FreeSurface(surface);
        return ERR_MEM;
    }
    pointer->cursor = SDL_CreateColorCursor(surface, hotX, hotY);
    SDL_FreeSurface(surface);
    if (!pointer->cursor) {
        MemFree(pointer);
        return ERR_POINTERIMG;
    }
    *out = pointer;
    return 0;
}

void OsApplyDisplayPointer(OsDisplayData *data)
{
    if (!HasFocus(data)) return;
    OsPointer *pointer = data->pointerHidden ? OsInvisiblePointer() : data->pointer;
    if (SDL_Cursor *cursor = CursorOf(pointer)) SDL_SetCursor(cursor);
    PointerChanged = true;
}

void OsSetDisplayPointer(DisplayObject *display, int kind, OsPointer *pointer)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data) return;
    if (kind == STDPTR_SYSTEM)
        pointer = OsArrowCursor();
    else if (kind == STDPTR_BUSY)
        pointer = OsBusyPointer();
    if (!pointer) return;
    data->pointer = pointer;
    data->pointerHidden = 0;
    OsApplyDisplayPointer(data);
}

void OsShowPointer(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data) return;
    data->pointerHidden = 0;
    OsApplyDisplayPointer(data);
}

void OsHidePointer(DisplayObject *display)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data) return;
    data->pointerHidden = 1;
    OsApplyDisplayPointer(data);
}

void OsSetCursor(OsPointer *pointer)
{
    SDL_Cursor *cursor = CursorOf(pointer);
    if (!cursor) return;
    SDL_SetCursor(cursor);
    PointerChanged = true;
}

void OsFreeCursor(OsPointer *pointer)
{
    if (!pointer || pointer->builtIn) return;
    // A display still showing it falls back to the arrow.
    for (OsDisplayData *data = OsFirstDisplayData(); data; data = data->next)
        if (data->pointer == pointer) data->pointer = OsArrowCursor();
    if (SDL_GetCursor() == pointer->cursor) {
        if (SDL_Cursor *arrow = CursorOf(&Arrow)) SDL_SetCursor(arrow);
    }
    SDL_FreeCursor(pointer->cursor);
    MemFree(pointer);
}

void OsRestoreCursor()
{
    if (!PointerChanged) return;
    if (SDL_Cursor *cursor = CursorOf(&Arrow)) SDL_SetCursor(cursor);
    PointerChanged = false;
}

void OsMovePointer(DisplayObject *display, int x, int y)
{
    OsDisplayData *data = OsDataOf(display);
    if (!data || !data->window) return;
    SDL_WarpMouseInWindow(data->window, x + OsOriginX(data), y + OsOriginY(data));
}
