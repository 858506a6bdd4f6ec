// The direct path of plain text: lines drawn with the font straight into the display's
// background (and composition) bitmap, without runs or an off-screen image, when nothing
// the general path offers is asked for.
#include "text/text/text_render.h"

#include "display/display_object.h"
#include "display/display_state.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/kernels/pixel_kernels.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/draw_tags.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_filters.h"
#include "text/font/truetype.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <vector>

namespace
{

bool IsPositionConstant(int value)
{
    // Every position constant lies in -100000 - 4999 .. -20000 + 4999.
    return value >= -104999 && value <= -15001;
}

// ORs n (up to 16) coverage bytes into out when no pixel is covered in both; false, with
// nothing changed, when one is. Reads 16 bytes of in and out, writes 16 of out (the bytes
// past n unchanged).
bool MergeCoverage(uint8_t *out, const uint8_t *in, int n)
{
    alignas(16) static const uint8_t first[32] = {255, 255, 255, 255, 255, 255, 255, 255,
                                                  255, 255, 255, 255, 255, 255, 255, 255};
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + 16 - n));
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), keep);
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out));
    const __m128i zero = _mm_setzero_si128();
    const __m128i free = _mm_or_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero));
    if (_mm_movemask_epi8(free) != 0xFFFF) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(a, b));
    return true;
}

// One line's coverage, gathered glyph by glyph and blended into the target once per row:
// one blend of a long row costs less than one per glyph row. Where a glyph covers a pixel an
// earlier glyph of the line covers too, the earlier coverage is blended first, so that every
// pixel goes through the same blends, in the same order, as drawing glyph by glyph.
class LinePlane
{
  public:
    // The plane spans the target's width and the rows top to bottom; false when the target's
    // pixels cannot be reached this way (the caller then draws glyph by glyph).
    bool Begin(BitMap *target, int top, int bottom, uint32_t colour)
    {
        if (!LockBitMapPixels(target, 0, &lock_)) return false;
        const int bytes = PixelFormatBytes(lock_.pixelFormat);
        top_ = std::max(top, 0);
        bottom_ = std::min(bottom, target->height);
        width_ = target->width;
        const int64_t size = int64_t{width_} * std::max(bottom_ - top_, 0);
        if ((bytes != 2 && bytes != 4) || bytes != lock_.bytesPerPixel || size > kMaxBytes) {
            UnlockBitMapPixels(&lock_);
            return false;
        }
        std::vector<uint8_t> &scratch = Scratch();
        // 16 bytes past the end for the last row's wide reads.
        if (scratch.size() < size_t(size) + 16) scratch.resize(size_t(size) + 16);
        plane_ = scratch.data();
        target_ = target;
        colour_ = colour;
        left_ = INT32_MAX, right_ = INT32_MIN, low_ = INT32_MAX, high_ = INT32_MIN;
        return true;
    }
    // Blends what is left and lets the target go.
    void End()
    {
        Flush();
        UnlockBitMapPixels(&lock_);
    }
    // The glyph with its corner at (x, y) + its place in the run, clipped to the target.
    void Put(const PlacedGlyph &glyph, int x, int y)
    {
        int64_t dx = x + glyph.x, dy = y + glyph.y;
        int sx = 0, sy = 0, width = glyph.image.width, height = glyph.image.rows;
        const bool inside =
            dx >= 0 && dy >= 0 && dx + width <= target_->width && dy + height <= target_->height;
        const FontClip clip{0, 0, target_->width, target_->height};
        if (!inside && !ClipGlyphRect(&dx, &dy, &sx, &sy, &width, &height, &clip, target_)) return;
        const int px = int(dx), py = int(dy);
        if (py < top_ || py + height > bottom_) {
            // Past the line's rows (rare: a glyph that reaches above or below its line).
            Flush();
            DrawGlyph(glyph.image, px, py, sx, sy, width, height);
            return;
        }
        const int64_t imageBytes = int64_t{glyph.image.rows} * glyph.image.pitch;
        for (int i = 0; i < height; i++) {
            int64_t readable = imageBytes - (int64_t{sy + i} * glyph.image.pitch + sx);
            const uint8_t *in = CoverageRow(glyph.image, sx, sy + i, width, &readable);
            uint8_t *out = plane_ + int64_t{py - top_ + i} * width_ + px;
            // The pixels under the glyph are blended when the line is done: ask for them now.
            _mm_prefetch(static_cast<const char *>(lock_.pixels) +
                             (int64_t{py + i} * lock_.rowLength + px) * lock_.bytesPerPixel,
                         _MM_HINT_T0);
            for (int j = 0; j < width; j += 16) {
                const int n = std::min(width - j, 16);
                const uint8_t *chunk = in + j;
                alignas(16) uint8_t copy[16] = {};
                if (j + 16 > readable) {
                    // The image's last bytes: no reading past them.
                    std::memcpy(copy, chunk, size_t(n));
                    chunk = copy;
                }
                if (MergeCoverage(out + j, chunk, n)) continue;
                // Pixels covered twice: the earlier coverage is blended first.
                for (int k = j; k < j + n; k++) {
                    if (!in[k]) continue;
                    if (out[k]) Blend(px + k, py + i, 1, 1, out + k, 1);
                    out[k] = in[k];
                }
            }
        }
        left_ = std::min(left_, px), right_ = std::max(right_, px + width);
        low_ = std::min(low_, py), high_ = std::max(high_, py + height);
    }

  private:
    static constexpr int64_t kMaxBytes = int64_t{4} << 20;

    static std::vector<uint8_t> &Scratch()
    {
        // Kept between lines, all zero while unused.
        static std::vector<uint8_t> scratch;
        return scratch;
    }
    void Blend(int x, int y, int width, int height, const uint8_t *coverage, int coverageBytesPerRow)
    {
        BlendColourThroughAlpha(lock_.pixels, x, y, width, height, lock_.rowLength, coverage,
                                coverageBytesPerRow, colour_, lock_.pixelFormat);
    }
    void Flush()
    {
        if (left_ >= right_) return;
        uint8_t *first = plane_ + int64_t{low_ - top_} * width_ + left_;
        Blend(left_, low_, right_ - left_, high_ - low_, first, width_);
        for (int i = 0; i < high_ - low_; i++)
            std::memset(first + int64_t{i} * width_, 0, size_t(right_ - left_));
        left_ = INT32_MAX, right_ = INT32_MIN, low_ = INT32_MAX, high_ = INT32_MIN;
    }
    // Row y of the image from column x on, as coverage bytes (set bits as 255); *readable
    // becomes the bytes that can be read from it.
    const uint8_t *CoverageRow(const GlyphImage &image, int x, int y, int width, int64_t *readable)
    {
        const uint8_t *in = image.data + int64_t{y} * image.pitch;
        if (!image.oneBit) return in + x;
        if (row_.size() < size_t(width) + 16) row_.assign(size_t(width) + 16, 0);
        for (int j = 0; j < width; j++)
            row_[size_t(j)] = MaskBit(in, int64_t{x} + j) ? 255 : 0;
        *readable = int64_t(row_.size());
        return row_.data();
    }
    void DrawGlyph(const GlyphImage &image, int x, int y, int sx, int sy, int width, int height)
    {
        for (int i = 0; i < height; i++) {
            int64_t readable = 0;
            Blend(x, y + i, width, 1, CoverageRow(image, sx, sy + i, width, &readable), width);
        }
    }

    BitMapLock lock_{};
    BitMap *target_ = nullptr;
    uint8_t *plane_ = nullptr;
    uint32_t colour_ = 0;
    std::vector<uint8_t> row_; // one row of a one-bit glyph as coverage
    int width_ = 0, top_ = 0, bottom_ = 0;
    int left_ = 0, right_ = 0, low_ = 0, high_ = 0; // the rectangle that holds coverage
};

// One line in one target: through the line plane for FreeType fonts, else glyph by glyph.
void DrawLine(FontRecord *font, BitMap *target, int x, int y, const char *text, int length,
              const TextState &style, int encoding)
{
    const uint32_t colour = style.colour & 0xFFFFFF;
    LinePlane plane;
    if (font->kind == FONTKIND_TRUETYPE && plane.Begin(target, y, y + font->height, colour)) {
        struct Context {
            LinePlane *plane;
            int x, y;
        } context{&plane, x, y};
        VisitTrueTypeGlyphs(
            font, text, length, style.style, encoding,
            [](const PlacedGlyph &glyph, void *c) {
                auto *at = static_cast<Context *>(c);
                at->plane->Put(glyph, at->x, at->y);
            },
            &context);
        plane.End();
        return;
    }
    const FontClip clip{0, 0, target->width, target->height};
    DrawFontText(font, target, nullptr, x, y, text, length, style.style, encoding, &clip, int64_t{colour});
}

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
                 AnyFilterOn(tags->filters) || tags->effects || tags->hidden))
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
        // A plain position, clamped as the resolved ones are.
        firstX = ClampPosition(record->head.x);
        y = ClampPosition(record->head.y);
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
    int lineY = y, line = 0;
    int penX = firstX;
    for (const char *p = text;;) {
        const char *end = std::strchr(p, '\n');
        const int length = int(end ? end - p : std::strlen(p));
        const int x = line == 0 ? firstX : lineStartX;
        if (length > 0) {
            DrawLine(font, background, x, lineY, p, length, style, record->encoding);
            if (composition) DrawLine(font, composition, x, lineY, p, length, style, record->encoding);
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
        if (cw > 0 && ch > 0) ShowDrawnRect(background, cx, cy, display, cx, cy, cw, ch, 1);
    }
    return 0;
}
