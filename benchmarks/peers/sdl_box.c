/* The first window's peer: a plain SDL2 program that opens a 640x480 window, fills a
   rectangle on its surface, shows it and quits. Like the player it asks for X11 at once and
   for a surface in plain memory, so it neither probes other window systems nor loads a GL
   driver to present the surface. */
#include <SDL2/SDL.h>

int main(void)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window *window =
        SDL_CreateWindow("box", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
    if (!window) return 1;
    SDL_Surface *surface = SDL_GetWindowSurface(window);
    if (!surface) return 1;
    SDL_Rect box = {10, 10, 100, 100};
    SDL_FillRect(surface, &box, SDL_MapRGB(surface->format, 255, 255, 255));
    SDL_UpdateWindowSurface(window);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
