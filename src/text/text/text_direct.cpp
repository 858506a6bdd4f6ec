// The direct path of plain text: lines drawn with the font straight into the display's
// background (and composition) bitmap, without runs or an off-screen image, when nothing
// the general path offers is asked for.
#include "text/text/text_render.h"

#include "display/display_object.h"
#include "display/display_state.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/transform/draw_tags.h"
#include "objects/bgpic.h"
#include "objects/layer_filters.h"

#include <algorithm>
#include <cstring>

namespace
{

bool IsPositionConstant(int value)
{
    // Every position constant lies in -100000 - 4999 .. -20000 + 4999.
    return value >= -104999 && value <= -15001;
}

struct Line {
    const char *start;
    int length;
};

} // namespace

int DrawTextDirect(DisplayObject *display, TextRecord *record, int kind, int tagsOff,
                   const TransformTags *transform, const LayerTags *tags, int flags)
{
    if (!display || display->layersOn || flags) return -1;
    if (kind != TEXTKIND_PRINT && kind != TEXTKIND_TEXTOUT) return -1;
    if (display->outputType != OUTPUT_DISPLAY || !display->backgroundBitMap) return -1;
    if (display->doubleBuffered || display->hardwareDoubleBuffer || display->scaledWidth ||
        display->scaledHeight || display->refreshBatch)
        return -1;
    const TextState &style = record->style;
    FontRecord *font = style.font ? style.font : GetCurrentFont();
    if (!font || font->kind == FONTKIND_COLOURBITMAP) return -1;
    if (style.style & ~(TEXTSTYLE_NORMAL | TEXTSTYLE_ANTIALIAS)) return -1;
    if (style.colour >> 24) return -1;
    if (record->alignment != TEXTALIGN_LEFT || record->lineBreaks || record->tabTable) return -1;
    if (transform) {
        const TransformMatrix &m = transform->matrix;
        if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0) return -1;
        if (transform->anchorX != 0 || transform->anchorY != 0) return -1;
    }
    if (tags && (tags->transparency || tags->shadow.on || tags->border.on || tags->tint ||
                 HasLayerFilters(&tags->filters) || tags->effects || tags->hidden))
        return -1;
    const char *text = record->text;
    if (!text || !*text) return -1;
    for (const char *p = text; *p; ++p)
        if (*p == '\t' || (!tagsOff && (*p == '[' || *p == ']'))) return -1;
    BGPicRecord *picture = CurrentBGPic();
    if (picture && picture->activeClipRegion) return -1;

    // Where the text starts and where wrapping would begin.
    const bool print = kind == TEXTKIND_PRINT;
    int firstX = 0, y = 0, wrap = 0;
    if (print) {
        if (record->head.x != TEXT_AT_CURSOR) return -1;
        firstX = record->cursorX;
        y = record->cursorY;
        wrap = record->wrap - record->leftMargin + 1;
    } else {
        if (IsPositionConstant(record->head.x) || IsPositionConstant(record->head.y)) return -1;
        firstX = record->head.x;
        y = record->head.y;
        wrap = record->wrap;
    }
    const int lineStartX = print ? record->leftMargin : firstX;
    const int relativeFirst = print ? firstX - record->leftMargin : 0;

    // Every line must fit: the direct path never wraps.
    const int height = font->height;
    int left = INT32_MAX, top = y, right = INT32_MIN;
    int lines = 0, lastWidth = 0;
    for (const char *p = text;;) {
        const char *end = std::strchr(p, '\n');
        const int length = int(end ? end - p : std::strlen(p));
        if (length > 0 && p[length - 1] == '\r') return -1;
        StyledTextExtent extent{};
        if (length > 0) {
            if (MeasureStyledText(p, length, record->encoding, &extent, &style)) return -1;
            const int startX = lines == 0 ? relativeFirst : 0;
            if (wrap > 0 && startX + extent.inkWidth > wrap) return -1;
            const int x = lines == 0 ? firstX : lineStartX;
            left = std::min(left, x + std::min(extent.engine.minX, 0));
            right = std::max(right, x + extent.inkWidth);
        }
        lastWidth = extent.engine.width;
        lines++;
        if (!end) break;
        p = end + 1;
    }
    const int bottom = y + lines * height;
    if (picture && right > left && IsRectUnderSprite(picture, left, top, right - left, bottom - top))
        return -1;

    // Draw.
    BitMap *background = display->backgroundBitMap;
    BitMap *composition = display->compositionBitMap && display->compositionBitMap != background
                              ? display->compositionBitMap
                              : nullptr;
    const FontClip clip{0, 0, background->width, background->height};
    int lineY = y, line = 0;
    int penX = firstX;
    for (const char *p = text;;) {
        const char *end = std::strchr(p, '\n');
        const int length = int(end ? end - p : std::strlen(p));
        const int x = line == 0 ? firstX : lineStartX;
        if (length > 0) {
            DrawFontText(font, background, nullptr, x, lineY, p, length, style.style, record->encoding, &clip,
                         int64_t(style.colour & 0xFFFFFF));
            if (composition) {
                const FontClip compositionClip{0, 0, composition->width, composition->height};
                DrawFontText(font, composition, nullptr, x, lineY, p, length, style.style, record->encoding,
                             &compositionClip, int64_t(style.colour & 0xFFFFFF));
            }
        }
        penX = x;
        line++;
        if (!end) break;
        lineY += height;
        p = end + 1;
    }
    if (print) {
        record->cursorX = display->textX = penX + lastWidth;
        record->cursorY = display->textY = y + (lines - 1) * height;
    }
    if (right > left) {
        const int cx = std::max(left, 0), cy = std::max(top, 0);
        const int cw = std::min(right, background->width) - cx,
                  ch = std::min(bottom, background->height) - cy;
        if (cw > 0 && ch > 0) BltBitMapToDisplay(background, cx, cy, display, cx, cy, cw, ch, 1);
    }
    return 0;
}
