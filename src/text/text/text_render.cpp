// RenderText: the one text engine behind Print, TextOut, text objects, line input and the
// re-render of text layers. Checks, the hand-over of effects to layers, scaled font sizes,
// layout, rendering and the three outputs (the image, a layer, or the current output).
#include "text/text/text_render.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "common/text_encoding.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/transform/draw_tags.h"
#include "gfx/transform/matrix.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "objects/output/output_selection.h"
#include "text/text_layers.h"

#include <cmath>
#include <cstring>

namespace
{

// Picks the style's own font, else the current one. Null comes back when neither is set, and
// RenderTextTo answers that with ERR_WRONGUSAGE before it touches the font.
FontRecord *StyleFont(const TextState *style)
{
    return style->font ? style->font : GetCurrentFont();
}

// Rounds to the nearest whole pixel, with ties going to the even number in the default rounding
// mode: 5 at 0.5 is 2.5 and gives 2, 7 at 0.5 is 3.5 and gives 4. RenderTextTo also calls it with
// 1 / fontScale to bring measured lengths back to unscaled units.
int ScaledLength(int value, double factor)
{
    return DoubleToIntSaturated(std::rint(value * factor));
}

// Restores the font's scale and frees the layout and image however the call ends.
struct RenderScope {
    // Set right after SetFontScale has changed the font, so a call that did not scale leaves the
    // font alone on the way out.
    FontRecord *scaledFont = nullptr;
    TextLayout layout{};
    // Owns its planes until the end of the call. Code that passes them on has to clear these
    // pointers first, or the destructor frees planes that someone else now holds.
    TextImage image{};
    ~RenderScope()
    {
        if (scaledFont) SetFontScale(scaledFont, 1.0, 1.0);
        FreeTextLayout(&layout);
        FreeTextImage(&image);
    }
};

// The style's edge, shadow and transparency become the layer's.
void MoveEffectsToLayer(TextState *style, LayerTags *tags)
{
    // Each effect's style bit is cleared once its values are in the tags; otherwise the renderer
    // would draw the effect into the image and the layer would add it a second time.
    if (style->style & TEXTSTYLE_EDGE) {
        tags->border.on = 1;
        tags->border.colour = style->borderColour;
        tags->border.size = style->borderSize;
        style->style &= ~TEXTSTYLE_EDGE;
    }
    if (style->style & TEXTSTYLE_SHADOW) {
        tags->shadow.on = 1;
        tags->shadow.colour = style->shadowColour;
        tags->shadow.size = style->shadowSize;
        tags->shadow.direction = style->shadowDirection;
        style->style &= ~TEXTSTYLE_SHADOW;
    }
    // The top byte of a colour is its transparency. 0x80FF0000 gives the layer a transparency of
    // 128 and leaves the opaque 0xFF0000 as the text's colour.
    if (style->colour >> 24) {
        tags->transparency = int32_t(style->colour >> 24);
        style->colour &= 0xFFFFFF;
    }
}

// Lengths of the layout at the font's scale.
void ScaleRecordLengths(TextRecord *work, double factor, int scaleCursor)
{
    // Works on the scaled copy of the record; the caller's record keeps its unscaled lengths,
    // which a later rebuild has to start from.
    work->wrap = ScaledLength(work->wrap, factor);
    work->leftMargin = ScaledLength(work->leftMargin, factor);
    // The cursor is scaled on request, through RENDERTEXT_SCALE_CURSOR; without the flag the
    // layout sees it in its original units.
    if (scaleCursor) {
        work->cursorX = ScaledLength(work->cursorX, factor);
        work->cursorY = ScaledLength(work->cursorY, factor);
    }
    for (int i = 0; i < work->tabCount && i < TEXT_MAX_TABS; i++)
        work->tabStops[i] = ScaledLength(work->tabStops[i], factor);
    work->style.shadowSize = ScaledLength(work->style.shadowSize, factor);
    work->style.borderSize = ScaledLength(work->style.borderSize, factor);
    // The shadow and border sizes have just changed, so the style has to pass validation again
    // before the layout and the scratch planes rely on them.
    ValidateTextStyle(&work->style);
}

// A text without runs: one pixel wide, the font's height, nothing visible.
ErrorCode EmptyTextImage(int height, TextImage *image)
{
    // A height below 1 becomes 1, so that the bitmap has at least one row.
    if (height < 1) height = 1;
    image->bitmap = NewBitMap(1, height, 0, nullptr);
    if (!image->bitmap) return ERR_BITMAP;
    // If the mask fails, the bitmap stays in the image and the caller's RenderScope frees it.
    image->mask = NewMask(image->bitmap, 1, height, 1, nullptr, 0);
    if (!image->mask) return ERR_ALLOCMASK;
    image->width = 1;
    image->height = height;
    return 0;
}

// The planes blitted into the current output, and the dirty rectangles of off-screen
// outputs.
void ShowTextImage(VmState *state, DisplayObject *display, BitMap *bitmap, BitMap *mask, BitMap *alpha,
                   int left, int top, int width, int height)
{
    // Without a current picture the area is 0 x 0 and the blit gets no clip region.
    BGPicRecord *current = CurrentBGPic();
    const int areaWidth = current ? current->displayWidth : 0;
    const int areaHeight = current ? current->displayHeight : 0;
    // With layers on, a picture output is not painted here: the newest layer's rectangle is
    // recorded when that picture is current, and the function ends before the blit.
    if (display->outputType == OUTPUT_BGPIC) {
        if (current && display->layersOn) AddLayerDirtyRect(&display->dirtyRects, LastLayer(current));
        if (display->layersOn) return;
    }
    if (display->outputType == OUTPUT_DISPLAY && display->doubleBuffered && !display->hardwareDoubleBuffer)
        AddDirtyRect(&display->dirtyRects, left, top, width, height);
    // The dirty rectangle above is noted even when there is no bitmap to blit.
    if (!bitmap) return;
    SafeBlt(state, bitmap, 0, 0, display->outputBitMap, left, top, width, height, width, height, areaWidth,
            areaHeight, SAFEBLT_REDRAW | SAFEBLT_BACKGROUND | SAFEBLT_HARDWARE, mask, alpha,
            current ? static_cast<ClipRegion *>(current->activeClipRegion) : nullptr);
}

} // namespace

// Checks the text, lays it out and renders it into one image, then sends that image to one of
// several places: the caller's result, the layer being rebuilt, a new layer or the current output.
// The caller's record is changed on the way: it may lose effects to the layer and receives the
// layout's tables, the tag setting and, for a fresh PRINT, the new cursor.
ErrorCode RenderTextTo(VmState *state, vxLayer *layer, TextRecord *record, int kind, int tagsOff,
                       const TransformTags *transformIn, LayerTags *tagsIn, int flags, TextImage *result,
                       const TextLayerTarget *target)
{
    DisplayObject *display = CurrentDisplay;
    const bool rebuild = (flags & RENDERTEXT_REBUILD) != 0;
    const bool noTables = (flags & RENDERTEXT_NO_TABLES) != 0;
    FontRecord *font = StyleFont(&record->style);
    // Everything below reads the font, beginning with the antialias check.
    if (!font) return ERR_WRONGUSAGE;

    // 1. Checks.
    if ((record->style.style & TEXTSTYLE_ANTIALIAS) && !font->smoothCapable) return ERR_ANTIALIAS;
    // A record without text is treated as an empty string and ends up as the one-pixel image of
    // EmptyTextImage if the layout yields no runs.
    const char *text = record->text ? record->text : "";
    size_t characters = 0;
    if (record->encoding == ENCODING_UTF8 && !Utf8Validate(text, std::strlen(text), &characters))
        return ERR_INVALIDUTF8;

    if (!result && !layer && !target) {
        const int direct = DrawTextDirect(display, record, kind, tagsOff, transformIn, tagsIn, flags);
        // Zero or more is the final outcome of the direct path; -1 means nothing was drawn and the
        // general path below has to do it.
        if (direct >= 0) return direct;
    }

    TransformTags transform{};
    if (transformIn)
        transform = *transformIn;
    else
        ResetTransformTags(&transform);
    LayerTags noTags{};
    // Stands in when the caller passes no tags, so the code below can read and write tags without
    // checking for null.
    if (!tagsIn) ResetLayerTags(&noTags);
    LayerTags *tags = tagsIn ? tagsIn : &noTags;
    // A caller that wants the image back, or a text object, gets no new layer even while layers
    // are on.
    const bool layers = display && display->layersOn && !result && kind != TEXTKIND_TEXTOBJECT;
    const bool output = kind == TEXTKIND_TEXTOUT || kind == TEXTKIND_PRINT;

    // 2. Edge, shadow and transparency follow the layer when it moves or scales.
    if (layers && output && !rebuild && !noTables) MoveEffectsToLayer(&record->style, tags);

    // 4. Transforms: scalable fonts render at the scaled size; the rest is done to the image.
    TextRecord work = *record;
    RenderScope scope;
    const TransformMatrix &m = transform.matrix;
    const bool identity = IsIdentityMatrix(m);
    // With a transform on a new layer the text is only measured here: RenderTextRuns returns sizes
    // without planes, and AddLayer receives the transform itself.
    const bool deferred = layers && !identity && !noTables && !rebuild;
    const bool rotatesOrShears = m.xy != 0 || m.yx != 0;
    const bool explicitTurn = transform.transform && rotatesOrShears;
    TransformTags imageTransform = transform;
    double fontScale = 1.0;
    if (!deferred && !identity && !noTables && font->scalable && !explicitTurn) {
        // Without rotation or shear the matrix diagonal is the scale. Otherwise the scale and
        // angle come from the decomposed values if there are any, else from the tags' own scale
        // and rotation.
        double sx = m.xx, sy = m.yy, angle = 0;
        if (rotatesOrShears) {
            sx = transform.decomposed ? transform.decomposedScaleX : transform.scaleX;
            sy = transform.decomposed ? transform.decomposedScaleY : transform.scaleY;
            angle = transform.decomposed ? transform.decomposedAngle : transform.rotate;
        }
        // A zero or non-finite scale cannot be a font size. The font then stays unscaled and the
        // whole transform is left to the image.
        if (sx != 0 && sy != 0 && std::isfinite(sx) && std::isfinite(sy)) {
            // The font takes the absolute sizes, and the signs and angle stay behind in
            // imageTransform. A scale of -2 by 1.5 draws the font at 2 by 1.5 and leaves a matrix
            // of -1 by 1, which mirrors the finished image.
            SetFontScale(font, std::fabs(sx), std::fabs(sy));
            scope.scaledFont = font;
            fontScale = std::fabs(sx);
            MakeTransformMatrix(&imageTransform.matrix, 0, 0, 1, 1, sx < 0 ? -1 : 1, sy < 0 ? -1 : 1, angle);
            imageTransform.transform = 0;
            if (std::fabs(sx) != 1)
                ScaleRecordLengths(&work, std::fabs(m.xx), flags & RENDERTEXT_SCALE_CURSOR);
        }
    } else if (!deferred && explicitTurn) {
        ScaleRecordLengths(&work, std::fabs(m.xx), flags & RENDERTEXT_SCALE_CURSOR);
    }

    // 5. A selected output gets ready before the first drawing.
    if (output && display && IsPlaneOutput(display->outputType)) {
        // Starts at 1, so the output is prepared just when the query succeeds and reports 0.
        int prepared = 1;
        if (DisplaySelectionPicture(display, &prepared) && !prepared)
            if (ErrorCode code = PrepareOutputTarget(state)) return code;
    }

    // 6.-9. Layout; the tables stay in the record for later rebuilds.
    const bool hadBreaks = work.lineBreaks != nullptr, hadTabs = work.tabTable != nullptr;
    if (ErrorCode code = LayOutText(state, &work, kind, tagsOff, !noTables, &scope.layout)) return code;
    if (!hadBreaks && work.lineBreaks) {
        record->lineBreaks = work.lineBreaks;
        record->lineBreakCount = work.lineBreakCount;
    }
    if (!hadTabs && work.tabTable) {
        record->tabTable = work.tabTable;
        record->tabTableCount = work.tabTableCount;
    }
    record->tagsOff = tagsOff;

    // 10. The image.
    TextImage &image = scope.image;
    const int smooth = (work.style.style & TEXTSTYLE_ANTIALIAS) != 0;
    if (scope.layout.runs) {
        // Passing deferred as the measure-only argument keeps this call from allocating planes for
        // a layer that will render its own.
        if (ErrorCode code = RenderTextRuns(&work, scope.layout.firstLineOffset, scope.layout.wrapWidth,
                                            smooth, work.alignment, deferred, scope.layout.runs, &image,
                                            scope.layout.spaceWidth, flags))
            return code;
    } else if (ErrorCode code = EmptyTextImage(scope.layout.lineHeight, &image)) {
        return code;
    }

    // 11. The cursor after the text; PRINT at the cursor starts there.
    const int cursorAtCallX = record->cursorX, cursorAtCallY = record->cursorY;
    bool severalLines = false;
    for (const TextRun *run = scope.layout.runs; run; run = run->next)
        if (run->y > 0) severalLines = true;
    int x = record->head.x, y = record->head.y;
    if (kind == TEXTKIND_PRINT) {
        // The layout ran at the font's scale, so the pen is taken back to display units: a pen at
        // 90 with a scale of 1.5 is 60.
        const int penX =
            fontScale != 1.0 ? ScaledLength(scope.layout.penX, 1.0 / fontScale) : scope.layout.penX;
        const int penY =
            fontScale != 1.0 ? ScaledLength(scope.layout.penY, 1.0 / fontScale) : scope.layout.penY;
        // A rebuilt layer keeps the cursor it was first printed at.
        if (!rebuild) {
            record->cursorX = penX + record->leftMargin;
            record->cursorY = cursorAtCallY + penY;
            if (display) {
                display->textX = record->cursorX;
                display->textY = record->cursorY;
            }
        }
        if (x == TEXT_AT_CURSOR) {
            // One line starts at the cursor. Several lines start at the left margin, because
            // RenderTextRuns leaves the first line's offset inside the image then. With a margin
            // of 10 and the cursor at 50, one line goes to 50 and several go to 10.
            x = record->leftMargin + (severalLines ? 0 : cursorAtCallX - record->leftMargin);
            y = cursorAtCallY;
        }
    }

    // 12. The position against the image's size.
    const double divide = fontScale != 0 ? fontScale : 1.0;
    // Positions are resolved against the unscaled size: an image 300 wide at a font scale of 1.5
    // counts as 200.
    const int baseWidth = fontScale != 1.0 ? ScaledLength(image.width, 1.0 / divide) : image.width;
    const int baseHeight = fontScale != 1.0 ? ScaledLength(image.height, 1.0 / divide) : image.height;
    // The image may begin left of the text's origin, where ink or an edge reaches past the pen, so
    // its own offset is added after the position is resolved.
    x = ResolvePositionX(x, baseWidth, 0, transform.anchorX) + image.left;
    y = ResolvePositionY(y, baseHeight, 0, transform.anchorY) + image.top;

    // 13. Output.
    if (result) {
        // A text object's image gets what the font's size did not give it.
        if (!identity)
            if (ErrorCode code =
                    TransformTextImage(&imageTransform, scope.scaledFont != nullptr, nullptr, &image))
                return code;
        *result = image;
        result->left = x;
        result->top = y;
        // The planes now belong to the caller; emptying the scope's image keeps its destructor
        // from freeing them.
        image = {};
        return 0;
    }
    // A font drawn at the scaled size leaves only its signs and rotation to the image.
    const TransformTags *finish = scope.scaledFont ? &imageTransform : &transform;
    if (rebuild) {
        if (ErrorCode code = TransformTextImage(finish, 0, layer, &image)) return code;
        // The layout's tables are already in the record at this point; the image is dropped and
        // freed by the scope.
        if (flags & RENDERTEXT_LAYOUT_ONLY) return 0;
        BitMap *bitmap = image.bitmap, *mask = image.mask, *alpha = image.alpha;
        // Cleared before the hand-over, so the scope does not free planes that have gone to the
        // layer.
        image.bitmap = image.mask = image.alpha = nullptr;
        return RebuildLayerBitMaps(state, layer, target ? target->area : nullptr, x, y, image.width,
                                   image.height, bitmap, mask, alpha, 0);
    }
    // The result and rebuild paths above work without a display; from here on one is needed.
    if (!display) return ERR_WRONGUSAGE;
    if (layers) {
        if (!deferred)
            if (ErrorCode code = TransformTextImage(finish, 0, nullptr, &image)) return code;
        TextRecord kept = *record;
        // The layer keeps the text's own position, without the image offset, because a rebuild
        // runs through this function again and adds the offset anew.
        kept.head.x = x - image.left;
        kept.head.y = y - image.top;
        kept.head.baseWidth = baseWidth;
        kept.head.baseHeight = baseHeight;
        // A rebuild lays the text out from the cursor it was first printed at, not from the one
        // moved past the text.
        kept.cursorX = cursorAtCallX;
        kept.cursorY = cursorAtCallY;
        // Copied while the scope still owns the planes, so running out of memory here frees them
        // too.
        LayerContent *copy = CopyTextData(&kept.head);
        if (!copy) return ERR_MEM;
        BitMap *bitmap = image.bitmap, *mask = image.mask, *alpha = image.alpha;
        image.bitmap = image.mask = image.alpha = nullptr;
        const bool replace = target && (target->flags & ADDLAYER_REPLACE);
        // The target's position counts when it asks for a replacement; otherwise the layer goes on
        // top.
        const int position = replace ? target->position : -1;
        int addFlags = target ? target->flags : 0;
        if (tags->hidden) addFlags |= ADDLAYER_HIDDEN;
        vxLayer *made = nullptr;
        if (ErrorCode code = AddLayer(state, kind, nullptr, x, y, image.width, image.height, &transform, tags,
                                      deferred ? nullptr : bitmap, deferred ? nullptr : mask,
                                      deferred ? nullptr : alpha, copy, position, addFlags, &made))
            return code;
        // Planes can exist even here: a text without runs got real ones from EmptyTextImage, and
        // AddLayer was given none of them.
        if (deferred) {
            DisposeBitMap(bitmap);
            DisposeMask(mask);
            DisposeAlphaChannel(alpha);
            return 0;
        }
        // The layer engine has painted every new layer but a plain one on top; a caller that
        // repaints its own area asks for no painting here.
        if (tags->effects || (addFlags & (ADDLAYER_HIDDEN | ADDLAYER_REPLACE)) || !CommandShowsNewLayer(made))
            return 0;
        // The planes were handed to AddLayer above and are merely read for this blit, so they are
        // not disposed of here.
        ShowTextImage(state, display, bitmap, mask, alpha, x, y, image.width, image.height);
        return 0;
    }
    if (ErrorCode code = TransformTextImage(finish, 0, nullptr, &image)) return code;
    // Mask and alpha go in by address, so the blit below uses whatever planes the effects leave in
    // the image. The scope frees them after painting.
    if (ErrorCode code =
            ApplyLayerEffects(tags, image.bitmap, &image.mask, &image.alpha, image.width, image.height))
        return code;
    ShowTextImage(state, display, image.bitmap, image.mask, image.alpha, x, y, image.width, image.height);
    return 0;
}

ErrorCode RenderText(VmState *state, vxLayer *layer, TextRecord *record, int kind, int tagsOff,
                     const TransformTags *transform, LayerTags *tags, int flags, TextImage *result)
{
    return RenderTextTo(state, layer, record, kind, tagsOff, transform, tags, flags, result, nullptr);
}

ErrorCode PrintText(VmState *state, const char *text, int tagsOff, int noPaint)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    TextRecord record{};
    // A copy of the text state: if the effects move to a layer, the bits are cleared here and the
    // state itself keeps them for the next print.
    record.style = *GetTextState();
    record.text = const_cast<char *>(text);
    record.alignment = TEXTALIGN_LEFT;
    // Makes RenderTextTo place the text at the cursor and left margin instead of at fixed
    // coordinates.
    record.head.x = TEXT_AT_CURSOR;
    record.head.y = 0;
    record.cursorX = display->textX;
    record.cursorY = display->textY;
    record.leftMargin = display->leftMargin;
    record.wrap = display->rightMargin;
    // Keeps the count between 0 and TEXT_MAX_TABS, so that loops over the tab stops stay inside
    // the array.
    record.tabCount = display->tabCount < 0               ? 0
                      : display->tabCount > TEXT_MAX_TABS ? TEXT_MAX_TABS
                                                          : display->tabCount;
    std::memcpy(record.tabStops, display->tabStops, sizeof record.tabStops);
    record.encoding = Utf8Mode ? ENCODING_UTF8 : ENCODING_ISO8859_1;
    LayerTags tags{};
    ResetLayerTags(&tags);
    // With layers on, a non-zero value makes RenderTextTo return once the layer is added, before
    // it paints.
    tags.effects = noPaint;
    const ErrorCode code =
        RenderText(state, nullptr, &record, TEXTKIND_PRINT, tagsOff, nullptr, &tags, 0, nullptr);
    // The layout's tables were passed to this local record, so they are released here, whether the
    // call succeeded or not.
    MemFree(record.lineBreaks);
    MemFree(record.tabTable);
    return code;
}
