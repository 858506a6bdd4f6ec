// Text for what the platform draws itself (menu strips, requesters): the embedded Vera Sans
// rendered with FreeType into 32-bit XRGB pixel rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct UiFont;

// A font of that pixel size; none when FreeType cannot open the embedded face.
UiFont *UiOpenFont(int pixelSize);
void UiCloseFont(UiFont *font);
struct UiFontCloser {
    void operator()(UiFont *font) const { UiCloseFont(font); }
};
using UiFontHandle = std::unique_ptr<UiFont, UiFontCloser>;
// The line height, and the distance from a line's top to its baseline.
int UiLineHeight(const UiFont *font);
int UiAscent(const UiFont *font);
// Width in pixels of UTF-8 text.
int UiTextWidth(UiFont *font, const char *utf8);
// Draws UTF-8 text with its line's top at y, blended over the pixels and clipped to them;
// pitch in pixels. Returns the pen's x after the text.
int UiDrawText(UiFont *font, uint32_t *pixels, int pitch, int width, int height, int x, int y,
               const char *utf8, uint32_t rgb);
// Text in the runtime's encoding as UTF-8; none gives an empty text.
std::string UiTextFromRuntime(const char *text);
