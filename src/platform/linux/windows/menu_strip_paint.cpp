// The menu strip's pixels: the strip and its drop-downs are drawn into surfaces of their own
// when they change and laid over the window at each presentation, never into the back store.
#include "display/menus/menus.h"
#include "platform/linux/fonts/ui_text.h"
#include "platform/linux/windows/menu_strip.h"

#include <algorithm>
#include <cstdlib>

namespace
{

void Fill(SDL_Surface *surface, int x, int y, int width, int height, uint32_t argb)
{
    SDL_Rect rect{x, y, width, height};
    SDL_FillRect(surface, &rect, argb);
}

// Writes straight into pixel memory, where SDL does no clipping, so the bounds test is what lets
// Line and the radio dot run past an edge without harm.
void Plot(SDL_Surface *surface, int x, int y, uint32_t argb)
{
    if (x < 0 || y < 0 || x >= surface->w || y >= surface->h) return;
    // The pitch counts bytes, so the row is found on a byte pointer before x is counted in 32-bit
    // pixels.
    reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(surface->pixels) +
                                 static_cast<ptrdiff_t>(y) * surface->pitch)[x] = argb;
}

// A line two pixels thick.
void Line(SDL_Surface *surface, int x0, int y0, int x1, int y1, uint32_t argb)
{
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // Bresenham's error term, with dy kept negative. From (6, m) to (9, m + 3), dx is 3, dy is -3
    // and the error starts at 0, so both tests below pass on each round and the line runs
    // diagonally.
    int error = dx + dy;
    for (;;) {
        Plot(surface, x0, y0, argb);
        Plot(surface, x0, y0 + 1, argb);
        if (x0 == x1 && y0 == y1) break;
        int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        // Tests the value taken before the x step changed the error, so one round can move both
        // ways.
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void Text(SDL_Surface *surface, int x, int y, const std::string &utf8, uint32_t rgb)
{
    UiFont *font = MenuStripFont();
    if (!font) return;
    UiDrawText(font, static_cast<uint32_t *>(surface->pixels), surface->pitch / 4, surface->w, surface->h, x,
               y, utf8.c_str(), rgb);
}

// Takes over the old surface: it is returned when the size still fits, otherwise freed, so the
// caller must store the result, which may be null. A reused surface keeps its former pixels, and
// the callers therefore fill all of it first.
SDL_Surface *Surface(SDL_Surface *old, int width, int height)
{
    if (old && old->w == width && old->h == height) return old;
    if (old) SDL_FreeSurface(old);
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1), 32,
                                                          SDL_PIXELFORMAT_ARGB8888);
    // Without blending, Lay replaces the window's pixels whatever the alpha byte holds.
    if (surface) SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
    return surface;
}

void DrawStrip(OsMenuStrip *strip, int width)
{
    strip->pixels = Surface(strip->pixels, width, strip->height);
    SDL_Surface *s = strip->pixels;
    if (!s) return;
    Fill(s, 0, 0, s->w, s->h, MENU_STRIP_COLOUR);
    Fill(s, 0, s->h - 1, s->w, 1, MENU_STRIP_LINE);
    for (size_t i = 0; i < strip->titles.size(); i++) {
        const MenuStripTitle &title = strip->titles[i];
        bool open = static_cast<int>(i) == strip->open;
        // One row short of the full height, so the line along the bottom stays visible under an
        // open title.
        if (open) Fill(s, title.x, 0, title.width, s->h - 1, MENU_HIGHLIGHT);
        Text(s, title.x + MENU_TITLE_PAD, MENU_STRIP_PAD, title.text, open ? MENU_HIGHLIGHT_TEXT : MENU_TEXT);
    }
}

void DrawBox(MenuStripBox &box)
{
    box.pixels = Surface(box.pixels, box.rect.w, box.rect.h);
    SDL_Surface *s = box.pixels;
    if (!s) return;
    Fill(s, 0, 0, s->w, s->h, MENU_BOX_BORDER);
    Fill(s, 1, 1, s->w - 2, s->h - 2, MENU_BOX_COLOUR);
    for (size_t i = 0; i < box.rows.size(); i++) {
        const MenuStripRow &row = box.rows[i];
        MenuTreeNode *node = row.node;
        // A missing or empty label marks a separator; a row 7 pixels high gets its line at offset
        // 3.
        if (!node->label || !*node->label) {
            Fill(s, 4, row.y + row.height / 2, s->w - 8, 1, MENU_SEPARATOR_LINE);
            continue;
        }
        bool disabled = node->flags & MENUITEM_DISABLED;
        bool lit = static_cast<int>(i) == box.highlight && !disabled;
        if (lit) Fill(s, 1, row.y, s->w - 2, row.height, MENU_HIGHLIGHT);
        uint32_t rgb = disabled ? MENU_DISABLED_TEXT : lit ? MENU_HIGHLIGHT_TEXT : MENU_TEXT;
        // Text colours carry no alpha, but the marks and the arrow are written as whole ARGB
        // pixels.
        uint32_t argb = 0xFF000000u | rgb;
        int middle = row.y + row.height / 2;
        if (node->flags & MENUITEM_SELECTED) {
            if (node->flags & MENUITEM_RADIO) {
                // The limit of 10 rounds the dot: its seven rows are 3, 5, 7, 7, 7, 5 and 3 pixels
                // wide, centred in the 22-pixel gutter.
                for (int dy = -3; dy <= 3; dy++)
                    for (int dx = -3; dx <= 3; dx++)
                        if (dx * dx + dy * dy <= 10) Plot(s, 11 + dx, middle + dy, argb);
            } else {
                Line(s, 6, middle, 9, middle + 3, argb);
                Line(s, 9, middle + 3, 15, middle - 4, argb);
            }
        }
        Text(s, MENU_GUTTER, row.y + MENU_ROW_PAD, UiTextFromRuntime(node->label), rgb);
        if (node->firstChild) {
            int x = s->w - MENU_RIGHT_PAD - 4;
            // Five columns, 9, 7, 5, 3 and 1 pixels high, form an arrow pointing right.
            for (int i2 = 0; i2 < 5; i2++)
                Fill(s, x + i2, middle - (4 - i2), 1, 2 * (4 - i2) + 1, argb);
            // The arrow stands where a shortcut would end, so a submenu row shows none.
            continue;
        }
        std::string shortcut = MenuStripShortcutText(node);
        UiFont *font = MenuStripFont();
        if (!shortcut.empty() && font)
            Text(s, s->w - MENU_RIGHT_PAD - UiTextWidth(font, shortcut.c_str()), row.y + MENU_ROW_PAD,
                 shortcut, rgb);
    }
}

// Copies the part of a piece at (x, y) that lies in the area onto the screen.
void Lay(SDL_Surface *piece, int x, int y, SDL_Surface *screen, const SDL_Rect &area)
{
    if (!piece) return;
    SDL_Rect where{x, y, piece->w, piece->h};
    SDL_Rect part;
    if (!SDL_IntersectRect(&where, &area, &part)) return;
    // The overlap in the piece's own coordinates: for a piece at (20, 30) and an overlap starting
    // at (50, 40), copying starts at (30, 10).
    SDL_Rect from{part.x - x, part.y - y, part.w, part.h};
    SDL_BlitSurface(piece, &from, screen, &part);
}

} // namespace

void MenuStripRender(OsDisplayData *data)
{
    OsMenuStrip *strip = data->menuStrip;
    DrawStrip(strip, data->backStore ? data->backStore->w : data->display->width);
    // Closed levels are skipped and keep their old surfaces for reuse.
    for (int level = 0; level < strip->depth; level++)
        DrawBox(strip->boxes[level]);
    strip->stale = false;
}

void MenuStripPaint(OsDisplayData *data, SDL_Surface *screen, const SDL_Rect &area)
{
    OsMenuStrip *strip = data->menuStrip;
    DisplayObject *display = data->display;
    // The titles and rows point into the tree the strip was built from, so nothing is drawn once
    // the display has another one.
    if (!strip || !display->menu || display->menu->tree != strip->tree) return;
    // Must come before the first Lay, which copies only what is already rendered.
    if (strip->stale || !strip->pixels || strip->pixels->w != screen->w) MenuStripRender(data);
    Lay(strip->pixels, 0, 0, screen, area);
    for (int level = 0; level < strip->depth; level++)
        Lay(strip->boxes[level].pixels, strip->boxes[level].rect.x, strip->boxes[level].rect.y, screen, area);
}
