// Turns a text's runs into one image: the lines aligned, every run drawn through the font engine
// with the bold, italic and underline its font does not draw, then shadow, edge and text composed
// in their colours. Also the transform of a finished text image.
#include "text/text/text_layout.h"
#include "text/text/text_planes.h"

#include "common/error_codes.h"
#include "gfx/blit/blit.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/draw_tags.h"
#include "platform/time_console.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{

// Falls back from the style's font to the current one and then to the built-in one, so text can
// still be drawn when no font has been chosen.
FontRecord *StyleFont(const TextState &style)
{
    if (style.font) return style.font;
    FontRecord *font = GetCurrentFont();
    return font ? font : BuiltinFont();
}

// At least 1 even for a font that reports no height, and 8 without a font, because plane sizes and
// the line search of AlignLines are built on it.
int FontHeight(const FontRecord *font)
{
    return font ? std::max(font->height, 1) : 8;
}

// Runs start their ink at min x when it lies left of their pen.
int InkShift(const TextRun *run)
{
    // Zero or negative: a minX of -3 gives -3, a minX of 2 gives 0. DrawRun negates it to place
    // the pen, so the leftmost ink lands on column 0 of the scratch plane.
    return std::min(run->extent.engine.minX, 0);
}

// Directions run clockwise from 0, straight up, in steps of 45 degrees. Direction 5 with size 4
// gives (-4, 4), down and to the left; a direction outside 0 to 7 counts as 3, down and to the
// right.
void ShadowOffset(int direction, int size, int *dx, int *dy)
{
    static const int steps[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    const int d = direction >= 0 && direction <= 7 ? direction : 3;
    *dx = steps[d][0] * size;
    *dy = steps[d][1] * size;
}

bool Transparent(uint32_t colour)
{
    // The top byte holds the transparency, and 0 is opaque.
    return (colour >> 24) != 0;
}

// The extent of the whole text relative to its origin. The sums are kept in 64 bits, so that run
// positions and extras cannot overflow before RenderTextRuns checks them against the 32-bit range.
struct TextBox {
    int64_t left = 0, top = 0, right = 0, inkRight = 0, lastLine = 0, bottom = 0;
    int maxBorder = 0, maxFontHeight = 0;
    bool transparent = false;
};

TextBox MeasureBox(const TextRun *runs)
{
    TextBox box;
    bool first = true;
    for (const TextRun *run = runs; run; run = run->next) {
        const StyledTextExtent &e = run->extent;
        const int64_t x = run->x;
        // The extras are the room for effects, negative on the left. A run at 10 with minX -2,
        // leftExtra -3, inkWidth 40 and rightExtra 3 spans from 5 to 53.
        const int64_t left = x + InkShift(run) + e.leftExtra, right = x + e.inkWidth + e.rightExtra;
        // maxX is the last column with ink, so one more makes this an exclusive end, which
        // AlignLines counts on.
        const int64_t inkRight = x + e.engine.maxX + 1;
        // The first run sets the horizontal edges; starting from 0 would stretch the box back to
        // the origin when the text begins further right. Top and bottom do start at 0, so top is
        // at most 0 and bottom at least 0.
        if (first) {
            box.left = left, box.right = right, box.inkRight = inkRight, box.lastLine = run->y;
            first = false;
        }
        box.left = std::min(box.left, left);
        box.right = std::max(box.right, right);
        box.inkRight = std::max(box.inkRight, inkRight);
        box.lastLine = std::max<int64_t>(box.lastLine, run->y);
        box.top = std::min<int64_t>(box.top, e.topExtra);
        box.bottom = std::max<int64_t>(box.bottom, e.bottomExtra);
        const TextState &s = run->style;
        if (s.style & TEXTSTYLE_EDGE) box.maxBorder = std::max(box.maxBorder, s.borderSize);
        box.maxFontHeight = std::max(box.maxFontHeight, FontHeight(StyleFont(s)));
        // One transparent colour is enough to give the whole image an alpha channel. Shadow and
        // edge colours count just when their style is on, since they are not painted otherwise.
        if (Transparent(s.colour) || ((s.style & TEXTSTYLE_SHADOW) && Transparent(s.shadowColour)) ||
            ((s.style & TEXTSTYLE_EDGE) && Transparent(s.borderColour)))
            box.transparent = true;
    }
    return box;
}

// Looks for an exact match, so a line further down after a gap does not count as following
// directly.
bool HasLineAt(const TextRun *runs, int64_t y)
{
    for (const TextRun *run = runs; run; run = run->next)
        if (run->y == y) return true;
    return false;
}

// Moves the runs of every line (runs of equal y, one after another) by the alignment.
void AlignLines(TextRun *runs, int alignment, int64_t inkRight, int imageWidth, int fontHeight,
                int spaceWidth)
{
    // Other alignments leave the runs where the layout put them.
    if (alignment != TEXTALIGN_RIGHT && alignment != TEXTALIGN_CENTER && alignment != TEXTALIGN_JUSTIFIED)
        return;
    // Ink right is one past the widest line's ink, so that line keeps its place.
    const int64_t reference = std::min<int64_t>(inkRight, imageWidth);
    for (TextRun *first = runs; first;) {
        // After the loop, last is the final run of this line and end the first run of the next, or
        // null.
        TextRun *last = first, *end = first->next;
        while (end && end->y == first->y)
            last = end, end = end->next;
        // The empty columns to the right of the line's ink. With a reference of 100 and a last run
        // at 60 with maxX 29, the ink ends in column 89 and 10 columns are free: right alignment
        // moves the line by 10, centring by 5. A line wider than a limited image gives a negative
        // number and moves left.
        const int64_t free = reference - (int64_t{last->x} + last->extent.engine.maxX) - 1;
        if (alignment == TEXTALIGN_RIGHT || alignment == TEXTALIGN_CENTER) {
            const int64_t shift = alignment == TEXTALIGN_RIGHT ? free : free / 2;
            for (TextRun *run = first; run != end; run = run->next)
                run->x = static_cast<int32_t>(run->x + shift);
        } else {
            // The line's first run is left out, because it stays at the left edge and has no gap
            // before it.
            int64_t starts = 0;
            for (TextRun *run = first->next; run != end; run = run->next)
                if (run->wordStart) starts++;
            // A line with another directly below is stretched in full. The last line of a block is
            // stretched only if the average gap stays within two spaces: with 4 word starts and a
            // space of 4, 30 free pixels give 7 each and are spread, 40 give 10 and are not.
            const bool below = HasLineAt(runs, int64_t{first->y} + fontHeight);
            if (starts && free > 0 && (below || free / starts <= 2 * int64_t{spaceWidth})) {
                // The free pixels go one at a time to the word starts from the left, round and round.
                int64_t k = 0, added = 0;
                for (TextRun *run = first->next; run != end; run = run->next) {
                    if (run->wordStart) {
                        k++;
                        // The sum is carried along, so later words move by the gaps before them
                        // and a run inside a word moves with its word. 10 free pixels over 4
                        // starts add 3, 3, 2 and 2, which shifts the words by 3, 6, 8 and 10.
                        added += free / starts + (k <= free % starts ? 1 : 0);
                    }
                    run->x = static_cast<int32_t>(run->x + added);
                }
            }
        }
        first = end;
    }
}

// Holds the planes of the image being made, so an early return frees them; on success
// RenderTextRuns takes the pointers out first.
struct ImagePlanes {
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    ~ImagePlanes()
    {
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
    }
};

// What every run is drawn with; made once per call.
struct RunScratch {
    // A mask for one-bit images or an alpha channel for smooth ones, which is why the destructor
    // asks for its kind before disposing of it.
    BitMap *engine = nullptr;                         // the font engine's plane
    BitMap *colours = nullptr, *colourMask = nullptr; // colour fonts
    TextPlane planes[2], grown;
    // Pointers into this object's own planes, swapped after a slant. A copied RunScratch would
    // still point into the original, so it has to stay where it was made.
    TextPlane *shape = &planes[0], *spare = &planes[1];
    CoverageAccumulator accumulator;
    ~RunScratch()
    {
        DisposeBitMap(colours);
        if (engine && engine->kind == BITMAP_MASK)
            DisposeMask(engine);
        else
            DisposeAlphaChannel(engine);
        DisposeMask(colourMask);
    }
};

// Clears the first columns of the first rows of a mask or alpha channel.
void ClearPlaneRect(BitMap *plane, int columns, int rows)
{
    const bool mask = plane->kind == BITMAP_MASK;
    auto *data =
        reinterpret_cast<uint8_t *>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
    const auto bytesPerRow =
        static_cast<size_t>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
    if (!data) return;
    // A mask packs eight pixels into a byte, so 20 columns clear 3 whole bytes, while an alpha
    // channel clears 20. The row length caps both.
    const size_t bytes = std::min(bytesPerRow, mask ? (size_t(columns) + 7) / 8 : size_t(columns));
    for (int y = 0; y < std::min(rows, plane->height); y++)
        std::memset(data + size_t(y) * bytesPerRow, 0, bytes);
}

// The length of the run's underline: its width, or with JUSTIFIED up to the next run of its line
// when that one is underlined too.
int UnderlineLength(const TextRun *run, int alignment)
{
    // Reads positions that AlignLines has already moved, so the line also covers the widened gap:
    // a run at 10 that is 30 wide, with an underlined neighbour at 45, gets 35 pixels instead of
    // 30.
    const TextRun *next = run->next;
    if (alignment == TEXTALIGN_JUSTIFIED && next && next->y == run->y &&
        (next->style.style & TEXTSTYLE_UNDERLINED) && next->x > run->x)
        return next->x - run->x;
    return run->extent.engine.width;
}

// Where the top-left corner of a run's scratch plane falls in the image.
struct RunPlacement {
    int x, y;
};

// Paints from back to front, shadow, edge and then text, so each covers what lies beneath it.
void DrawRunEffects(TextTarget *target, RunScratch *scratch, const TextRun *run, RunPlacement at, bool smooth)
{
    const TextState &s = run->style;
    const int e = s.borderSize;
    const bool edge = (s.style & TEXTSTYLE_EDGE) != 0;
    // The grown shape is larger by e on every side, so it is painted e pixels further left and up.
    // A 20 x 10 shape with an edge of 2 becomes 24 x 14 and starts at at.x - 2, at.y - 2.
    if (edge) scratch->accumulator.Grow(*scratch->shape, e, smooth, &scratch->grown);
    if (s.style & TEXTSTYLE_SHADOW) {
        int ox = 0, oy = 0;
        ShadowOffset(s.shadowDirection, s.shadowSize, &ox, &oy);
        // Text with an edge casts the shadow of its grown outline, not of the bare glyphs.
        if (edge)
            FillThroughPlane(target, scratch->grown, at.x - e + ox, at.y - e + oy, s.shadowColour, smooth);
        else
            FillThroughPlane(target, *scratch->shape, at.x + ox, at.y + oy, s.shadowColour, smooth);
    }
    if (edge) {
        // An edge that would begin outside the image is reported and left out; the text itself is
        // still painted below.
        if (at.x - e < 0 || at.y - e < 0)
            OsDebugPrintf("ERROR! EDGEDRAW CALLED WITH NEGATIVE X/Y!\n");
        else
            FillThroughPlane(target, scratch->grown, at.x - e, at.y - e, s.borderColour, smooth);
    }
    FillThroughPlane(target, *scratch->shape, at.x, at.y, s.colour, smooth);
}

ErrorCode DrawRun(TextTarget *target, RunScratch *scratch, const TextRun *run, const TextBox &box,
                  int alignment, int encoding, bool imageSmooth, int scratchWidth)
{
    const TextState &s = run->style;
    FontRecord *font = StyleFont(s);
    const bool synthetic = !IsNativeFont(font);
    const bool colourFont = font->kind == FONTKIND_COLOURBITMAP;
    // The run's own style decides along with the image's: a run without antialiasing stays one-bit
    // inside a smooth image, and so do colour glyphs.
    const bool smooth = imageSmooth && (s.style & TEXTSTYLE_ANTIALIAS) && !colourFont;
    const int height = FontHeight(font), rows = height + 1;
    const int pen = -InkShift(run);
    const int underline = (s.style & TEXTSTYLE_UNDERLINED) && synthetic ? UnderlineLength(run, alignment) : 0;
    // Just as many columns as this run needs, which keeps clearing and reading cheap for short
    // runs. With a pen of 3, inkWidth 40, engine width 42 and no underline that is 3 + 42 + 2 =
    // 47, and never more than the scratch planes hold.
    const int64_t reach =
        int64_t{pen} + std::max({run->extent.inkWidth, run->extent.engine.width, underline}) + 2;
    const int width = static_cast<int>(std::min<int64_t>(scratchWidth, reach));
    if (width <= 0) return 0;
    const FontClip clip{0, 0, width, rows};
    // Native fonts draw their own underline; others get the one made here.
    const int fontStyle = s.style & (FONTSTYLE_BOLD | FONTSTYLE_ITALIC | FONTSTYLE_ANTIALIAS |
                                     (synthetic ? 0 : FONTSTYLE_UNDERLINED));
    // From text coordinates to image coordinates. A run at 10 with minX -2 in a box whose left is
    // 5 lands on column 3, which leaves three columns for its edge or shadow.
    const RunPlacement at{static_cast<int>(int64_t{run->x} + InkShift(run) - box.left),
                          static_cast<int>(int64_t{run->y} - box.top)};
    int ulTop = 0, ulRows = 0;
    UnderlineRows(height, font->baseline, &ulTop, &ulRows);

    scratch->shape->Reset(width, rows);
    if (colourFont) {
        // The scratch planes are shared by the runs, so glyphs of the run before would show
        // through without this.
        ClearPlaneRect(scratch->colourMask, width, rows);
        if (ErrorCode code = DrawFontText(font, scratch->colours, scratch->colourMask, pen, 0, run->start,
                                          run->length, fontStyle, encoding, &clip, FONT_MASK_MODE))
            return code;
        ReadPlaneRect(scratch->colourMask, 0, 0, scratch->shape);
        // The underline goes into both the shape and the colours, because the blit copies colour
        // pixels through the shape.
        if (underline) {
            FillPlaneRect(scratch->shape, pen, ulTop, underline, ulRows);
            // The shape's fill clips by itself; the rectangle for the colour bitmap is cut to the
            // plane here.
            const int ulWidth = std::min(underline, width - pen);
            if (ulWidth > 0 && ulTop < rows)
                FillBitMapRect(scratch->colours, pen, ulTop, ulWidth, std::min(ulRows, rows - ulTop),
                               s.colour & 0xFFFFFF);
        }
        // Colour glyphs are copied as they are and return from here, so they do not pass through
        // DrawRunEffects and get no shadow or edge.
        BitMapLock glyphs{};
        if (!LockBitMapPixels(scratch->colours, BMLOCK_READ, &glyphs)) return ERR_BITMAP;
        BlitColourGlyphRect(target, glyphs, *scratch->shape, at.x, at.y,
                            synthetic && (s.style & TEXTSTYLE_ITALIC), font->baseline);
        UnlockBitMapPixels(&glyphs);
        return 0;
    }

    ClearPlaneRect(scratch->engine, width, rows);
    if (ErrorCode code = DrawFontText(font, scratch->engine, nullptr, pen, 0, run->start, run->length,
                                      fontStyle, encoding, &clip, FONT_MASK_MODE))
        return code;
    ReadPlaneRect(scratch->engine, 0, 0, scratch->shape);
    // Smooth text is emboldened and slanted by the glyph renderer itself.
    if (synthetic && !smooth) {
        // The smear comes first, so the slant moves the thickened glyph as a whole.
        if (s.style & TEXTSTYLE_BOLD) SmearPlane(scratch->shape);
        if (s.style & TEXTSTYLE_ITALIC) {
            // Slanting reads one plane and writes the other; the swap then makes the result the
            // current shape without copying it.
            SlantPlane(*scratch->shape, font->baseline, scratch->spare);
            std::swap(scratch->shape, scratch->spare);
        }
    }
    // Drawn after the slant so that it stays a straight bar, and before the effects so that edge
    // and shadow include it.
    if (underline) FillPlaneRect(scratch->shape, pen, ulTop, underline, ulRows);
    DrawRunEffects(target, scratch, run, at, smooth);
    return 0;
}

ErrorCode DrawRuns(const TextRecord *record, const TextRun *runs, const TextBox &box, int alignment,
                   bool smooth, const ImagePlanes &image, int width)
{
    RunScratch scratch;
    // One row more than the tallest font, matching the height + 1 rows that DrawRun uses for each
    // run.
    const int rows = box.maxFontHeight + 1;
    bool colourFonts = false;
    // The colour bitmap and its mask are allocated only when some run needs them.
    for (const TextRun *run = runs; run; run = run->next)
        if (StyleFont(run->style)->kind == FONTKIND_COLOURBITMAP) colourFonts = true;
    scratch.engine =
        smooth ? NewAlphaChannel(width, rows, 1, nullptr, 0) : NewMask(nullptr, width, rows, 1, nullptr, 0);
    if (!scratch.engine) return ERR_MEM;
    if (colourFonts) {
        scratch.colours = NewBitMap(width, rows, 0, nullptr);
        scratch.colourMask = scratch.colours ? NewMask(scratch.colours, width, rows, 1, nullptr, 0) : nullptr;
        if (!scratch.colourMask) return ERR_MEM;
    }
    // The border grows the shape on both sides: a largest border of 3 adds 6 columns and 6 rows.
    const int grown = 2 * box.maxBorder;
    // Room for the largest run is reserved once, because Reset and Grow in DrawRun use it without
    // asking for more.
    if (!scratch.planes[0].Reserve(width, rows) || !scratch.planes[1].Reserve(width, rows) ||
        (box.maxBorder && (!scratch.grown.Reserve(width + grown, rows + grown) ||
                           !scratch.accumulator.Reserve(width, rows, box.maxBorder))))
        return ERR_MEM;

    TextTarget target{};
    if (!LockTextTarget(image.bitmap, image.mask, image.alpha, &target)) return ERR_BITMAP;
    ErrorCode code = 0;
    // An error ends the loop rather than the function, so the target is unlocked in either case.
    // Runs without text are passed over.
    for (const TextRun *run = runs; run && !code; run = run->next)
        if (run->start && run->length > 0)
            code = DrawRun(&target, &scratch, run, box, alignment, record->encoding, smooth, width);
    UnlockTextTarget(&target);
    return code;
}

} // namespace

ErrorCode RenderTextRuns(const TextRecord *record, int firstLineOffset, int widthLimit, int smooth,
                         int alignment, int measureOnly, TextRun *runs, TextImage *result, int spaceWidth,
                         int)
{
    *result = TextImage{};
    // The height of the record's own font, used below for the last line and for finding
    // neighbouring lines.
    const int fontHeight = FontHeight(StyleFont(record->style));

    // True as soon as a run lies on another line than the first.
    bool below = false;
    for (const TextRun *run = runs; run; run = run->next)
        if (run->y != runs->y) below = true;
    // A single line is moved back to the image's left edge and the offset is reported in the
    // result. Several lines keep it inside the run positions, so 0 is reported; RenderTextTo picks
    // the matching start position.
    if (below)
        firstLineOffset = 0;
    else
        for (TextRun *run = runs; run; run = run->next)
            run->x -= firstLineOffset;

    TextBox box = runs ? MeasureBox(runs) : TextBox{};
    if (!runs) box.right = 1, box.maxFontHeight = fontHeight;
    int64_t width = box.right - box.left;
    // The limit is measured from the origin, the width from the box's left edge: a limit of 200
    // with a left of 5 allows 195.
    if (widthLimit > 0) width = std::min(int64_t{widthLimit} - box.left, width);
    // From the highest effect to the bottom of the last line: a font height of 16, bottom 2, last
    // line at 32 and top -2 make 16 + 2 + 32 + 2 + 1 = 53.
    const int64_t height = int64_t{fontHeight} + box.bottom + box.lastLine - box.top + 1;
    width = std::max<int64_t>(width, 1);
    // Checked before the casts to 32 bits below, which would otherwise cut the values off
    // silently.
    if (width > INT32_MAX || height > INT32_MAX || height < 1 || box.left < INT32_MIN || box.top < INT32_MIN)
        return ERR_BITMAP;
    // Needs the measured box and the final width, and has to precede the drawing, which reads the
    // moved run positions.
    AlignLines(runs, alignment, box.inkRight, static_cast<int>(width), fontHeight, spaceWidth);

    TextImage made{};
    made.left = static_cast<int32_t>(box.left);
    made.top = static_cast<int32_t>(box.top);
    made.firstLineOffset = firstLineOffset;
    made.width = static_cast<int32_t>(width);
    made.height = static_cast<int32_t>(height);
    // The run positions are final here, but no planes are made; RenderTextTo uses this for layers
    // that apply their transform themselves.
    if (measureOnly) {
        *result = made;
        return 0;
    }

    // A one-bit mask cannot express partial coverage or transparency, so either of them calls for
    // an alpha channel. The image gets one or the other, not both.
    const bool withAlpha = smooth || box.transparent;
    ImagePlanes image;
    image.bitmap = NewBitMap(made.width, made.height, 0, nullptr);
    if (!image.bitmap) return ERR_BITMAP;
    // Smooth coverage is laid over what the bitmap already holds, so it has to start from a known
    // colour.
    FillBitMapRect(image.bitmap, 0, 0, made.width, made.height, 0);
    if (withAlpha)
        image.alpha = NewAlphaChannel(made.width, made.height, 1, nullptr, 0);
    else
        image.mask = NewMask(image.bitmap, made.width, made.height, 1, nullptr, 0);
    if (!image.alpha && !image.mask) return ERR_MEM;
    if (runs) {
        if (ErrorCode code = DrawRuns(record, runs, box, alignment, smooth != 0, image, made.width))
            return code;
    }
    made.bitmap = image.bitmap;
    made.mask = image.mask;
    made.alpha = image.alpha;
    // Ownership has passed to the result; without this the destructor would free the planes just
    // returned.
    image.bitmap = image.mask = image.alpha = nullptr;
    *result = made;
    return 0;
}

ErrorCode TransformTextImage(const TransformTags *transform, int scalableFont, vxLayer *, TextImage *image)
{
    // An image that was only measured has no planes, and leaving it as it is counts as success.
    if (!transform || !image->bitmap) return 0;
    const TransformMatrix &m = transform->matrix;
    // A plain scale without rotation, shear or mirroring; a negative diagonal still needs the
    // image turned over.
    const bool pureScale = m.xy == 0 && m.yx == 0 && m.xx >= 0 && m.yy >= 0;
    // Already drawn at the scaled font size. The image keeps the size of its planes: a box from
    // the layer's own size could claim more than they hold.
    if (pureScale && scalableFont) return 0;
    if (m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0) return 0;
    // Asks for the same kind of transparency plane that the image has now, so a mask stays a mask
    // and an alpha channel stays an alpha channel.
    const DisplayTransformRequest request{.bitmap = image->bitmap,
                                          .mask = image->mask,
                                          .alpha = image->alpha,
                                          .width = image->width,
                                          .height = image->height,
                                          .anchorX = transform->anchorX,
                                          .anchorY = transform->anchorY,
                                          .tags = transform,
                                          .smooth = transform->smoothScale,
                                          .keepMask = image->mask != nullptr,
                                          .keepAlpha = image->alpha != nullptr};
    DisplayTransformResult out;
    if (ErrorCode code = TransformForDisplay(request, &out)) return code;
    // The old planes are the input of the transform, so they are released only after it has
    // succeeded; on an error the image still owns them.
    FreeTextImage(image);
    image->bitmap = out.bitmap;
    image->mask = out.mask;
    image->alpha = out.alpha;
    image->width = out.width;
    image->height = out.height;
    return 0;
}
