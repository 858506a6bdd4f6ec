// The library's current text style and the rules every style copy is held to.
#include "text/text/text_layout.h"

#include "gfx/bitmap/bitmap.h"

namespace
{

// Keeps one shared TextState and hands out its address, so a write through GetTextState changes
// what later readers of it see. ResetTextState restores the starting values, and ValidateTextStyle
// corrects a caller's style in place.
TextState g_textState = {TEXTSTYLE_NORMAL, 0xFFFFFF, 0, 0x0093DD, 4, 3, 2, nullptr};

} // namespace

TextState *GetTextState()
{
    return &g_textState;
}

void ResetTextState()
{
    // Saved first because the assignment below replaces the whole struct, font pointer included.
    FontRecord *font = g_textState.font;
    g_textState = {TEXTSTYLE_NORMAL, 0xFFFFFF, 0, 0x0093DD, 4, 3, 2, font};
}

void ValidateTextStyle(TextState *style)
{
    if (style->shadowSize < 1) style->shadowSize = 1;
    if (style->shadowSize > 64) style->shadowSize = 64;
    if (style->borderSize < 1) style->borderSize = 1;
    if (style->borderSize > 64) style->borderSize = 64;
    if (style->shadowDirection < 0 || style->shadowDirection > 7) style->shadowDirection = 3;
}

void FreeTextImage(TextImage *image)
{
    DisposeBitMap(image->bitmap);
    DisposeMask(image->mask);
    DisposeAlphaChannel(image->alpha);
    image->bitmap = image->mask = image->alpha = nullptr;
}
