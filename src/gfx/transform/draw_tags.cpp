// The standard draw tags: defaults, the tag-table parser and the transform geometry that
// places transformed images.
#include "gfx/transform/draw_tags.h"

#include "display/display_state.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/transform.h"
#include "plugins/loaded_image.h"

#include "common/number_conversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Turns draw tags into a transform and layer record, then applies the transform to planes. Parsing
// starts from the current defaults, lets the keys present override them, and reduces scale, size
// and rotation to one effective matrix. The geometry functions read only that matrix:
// ComputeTransformedBox joins an anchored position to the size from ComputeTransformedSize, and
// TransformForDisplay uses the box to copy, render, transform or scale. The defaults are shared
// mutable globals, so a change to them affects each later reset. The initialiser below is
// positional and must follow the field order of TransformTags.
const TransformTags StartTransformTags = {{1, 0, 0, 1}, 1.0, 1.0, 0, 0, 0.0, {0, 0, 0, 0}, 0, 0,
                                          0.0,          0.0, 0,   0, 0, 1.0, 1.0};

// Fields not set here stay zero, so shadow, border, tint and filters start off while their sizes
// are already usable once switched on.
LayerTags StartLayerTags()
{
    LayerTags t{};
    t.shadow.colour = 0x80000000;
    t.shadow.size = 4;
    t.shadow.direction = 3;
    t.shadow.radius = 5.0;
    t.shadow.sigma = 5.0 / 3.0;
    t.border.colour = 0;
    t.border.size = 2;
    return t;
}

// Truncation toward 0, saturating; NaN gives 0.
int Trunc(double v)
{
    return DoubleToIntSaturated(v);
}

// Truncates before clamping: 127.5 gives 127, 300 gives 255 and -3 gives 0.
int Clamp255(double v)
{
    return std::clamp(Trunc(v), 0, 255);
}

// The comparison is exact, so a matrix with a tiny sine remainder, as a computed 360 degree turn
// leaves, is not an identity.
bool IsIdentity(const TransformMatrix &m)
{
    return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0;
}

// Mirrors count with shear because plain scaling needs positive factors: a width of 40 at -1 would
// be raised from -40 to 1 pixel.
bool HasShearOrMirror(const TransformMatrix &m)
{
    return m.xy != 0 || m.yx != 0 || m.xx < 0 || m.yy < 0;
}

} // namespace

TransformTags DefaultTransformTags = StartTransformTags;
LayerTags DefaultLayerTags = StartLayerTags();

void InitDrawTagDefaults()
{
    DefaultTransformTags = StartTransformTags;
    DefaultLayerTags = StartLayerTags();
}

void ResetTransformTags(TransformTags *tags)
{
    *tags = DefaultTransformTags;
}

void ResetLayerTags(LayerTags *tags)
{
    *tags = DefaultLayerTags;
}

void ResetDrawTags(TransformTags *tags, LayerTags *layer, int width, int height, int smooth, int flags)
{
    ResetTransformTags(tags);
    if (layer) ResetLayerTags(layer);
    tags->width = width;
    tags->height = height;
    // With this flag the smoothing default is held back until the parser meets a rotation other
    // than 0.
    if (!(flags & DRAWTAGS_ROTATE_SMOOTHS)) tags->smoothScale = smooth;
}

// The other keys are read only when the shadow is on, and the limits apply to the merged record,
// defaults included. A shadow switched off still reports found.
ErrorCode ParseShadowTagTable(DrawTagReader &reader, ShadowTags *shadow, int *found)
{
    int on = 0;
    if (found) *found = 0;
    if (!reader.Integer("shadow", &on)) return 0;
    if (found) *found = 1;
    shadow->on = on;
    if (!on) return 0;
    reader.Colour("shadowcolor", &shadow->colour);
    reader.Integer("shadowdir", &shadow->direction);
    reader.Integer("shadowsize", &shadow->size);
    reader.Number("shadowradius", &shadow->radius);
    reader.Number("shadowsigma", &shadow->sigma);
    if (shadow->radius < 1 || shadow->size < 0 || shadow->sigma <= 0) return ERR_WRONGUSAGE;
    return 0;
}

// Each key is read even after one was found, since |= does not short-circuit. Later keys win:
// bordersize 2 with edgesize 5 gives 5. The size is checked only while the border is on.
ErrorCode ParseBorderTagTable(DrawTagReader &reader, int edge, BorderTags *border, int *found)
{
    int any = 0;
    any |= reader.Integer("border", &border->on);
    any |= reader.Colour("bordercolor", &border->colour);
    any |= reader.Integer("bordersize", &border->size);
    if (edge) {
        any |= reader.Colour("edgecolor", &border->colour);
        any |= reader.Integer("edgesize", &border->size);
        any |= reader.Integer("outlinethickness", &border->size);
    }
    if (found) *found = any;
    if (border->on && border->size <= 0) return ERR_WRONGUSAGE;
    return 0;
}

ErrorCode ParseDrawTagTable(DrawTagReader &reader, int sourceWidth, int sourceHeight, int targetWidth,
                            int targetHeight, int smoothDefault, TransformTags *tags, LayerTags *layer,
                            int flags)
{
    // 0 stands for no resize, so a target equal to the source leaves the matrix alone when there
    // is no table.
    if (targetWidth == sourceWidth) targetWidth = 0;
    if (targetHeight == sourceHeight) targetHeight = 0;
    if (flags & DRAWTAGS_RESET) ResetDrawTags(tags, layer, targetWidth, targetHeight, smoothDefault, flags);
    if (!reader.IsTable()) {
        if (flags & DRAWTAGS_TABLE_REQUIRED) return ERR_TABEXPECTED;
        if (tags->width || tags->height)
            MakeTransformMatrix(&tags->matrix, tags->width, tags->height, sourceWidth, sourceHeight,
                                tags->scaleX, tags->scaleY, tags->rotate);
        return 0;
    }
    double quad[4];
    // An explicit matrix takes precedence: scale, size and rotation keys are then not read at all.
    if (reader.Quad("transform", quad)) {
        const TransformMatrix tagMatrix{quad[0], quad[1], quad[2], quad[3]};
        if (!IsInvertibleMatrix(tagMatrix)) return ERR_WRONGUSAGE;
        tags->tagMatrix = tagMatrix;
        tags->matrix = tags->tagMatrix;
        tags->transform = 1;
    } else {
        bool present = false;
        int sx = reader.Number("scalex", &tags->scaleX), sy = reader.Number("scaley", &tags->scaleY);
        if ((sx && tags->scaleX == 0) || (sy && tags->scaleY == 0)) return ERR_WRONGUSAGE;
        present = sx || sy;
        // Sizes are read only when neither scale key is given. For a 100 x 50 source, width 200
        // alone gives factors 200 / 100 = 2 and 1, since a height of 0 means the source height.
        if (!sx && !sy && !(flags & DRAWTAGS_NO_SIZE)) {
            int w = 0, h = 0;
            if (reader.Integer("width", &w)) tags->width = w, present |= w != 0;
            if (reader.Integer("height", &h)) tags->height = h, present |= h != 0;
        }
        if (!(flags & DRAWTAGS_NO_ROTATE)) {
            double rotate = 0;
            if (reader.Number("rotate", &rotate)) {
                // 450 becomes 90, and 360 becomes exactly 0, which skips the sine and cosine and
                // keeps the matrix free of shear.
                tags->rotate = std::fmod(rotate, 360.0);
                present = true;
                if (tags->rotate != 0 && (flags & DRAWTAGS_ROTATE_SMOOTHS)) tags->smoothScale = smoothDefault;
            }
        }
        if (present)
            MakeTransformMatrix(&tags->matrix, tags->width, tags->height, sourceWidth, sourceHeight,
                                tags->scaleX, tags->scaleY, tags->rotate);
        else
            tags->transform = 0;
    }
    reader.Integer("smoothscale", &tags->smoothScale);
    // The negated range test also rejects NaN, which fails both comparisons.
    if (reader.Number("anchorx", &tags->anchorX) && !(tags->anchorX >= 0 && tags->anchorX <= 1))
        return ERR_WRONGUSAGE;
    if (reader.Number("anchory", &tags->anchorY) && !(tags->anchorY >= 0 && tags->anchorY <= 1))
        return ERR_WRONGUSAGE;
    if (!layer) return 0;
    reader.Integer("hidden", &layer->hidden);
    double level = 0;
    if (reader.NumberOrPercent("transparency", &level)) layer->transparency = Clamp255(level);
    if (reader.NumberOrPercent("tint", &level)) {
        layer->tintLevel = Clamp255(level);
        layer->tint = layer->tintLevel != 0;
    }
    reader.Colour("tintcolor", &layer->tintColour);
    int position = 0;
    if (reader.LayerPosition("insertpos", &position)) {
        if (position < 0) return ERR_INVINSERT;
        // With 3 layers, position 12 becomes 4, one past the last.
        layer->insertPosition = std::min(position, reader.LayerCount() + 1);
    }
    if (ErrorCode e = ParseShadowTagTable(reader, &layer->shadow, nullptr)) return e;
    if (ErrorCode e = ParseBorderTagTable(reader, 0, &layer->border, nullptr)) return e;
    if (ErrorCode e = reader.Filters(&layer->filters, nullptr)) return e;
    // Summarises the fields parsed above, so it has to come after the shadow, border and filters.
    layer->effects = layer->hidden || layer->transparency || AnyFilterOn(layer->filters) ||
                     layer->shadow.on || layer->border.on;
    size_t length = 0;
    char name[256];
    if (reader.String("name", name, sizeof name, &length)) {
        // The length is that of the full text, so a longer name is refused instead of cut. At 255
        // bytes the copy with its terminator fills the field exactly.
        if (length > 255) return ERR_NAMETOOLONG;
        std::memcpy(layer->name, name, length + 1);
    }
    return 0;
}

void ComputeTransformedSize(const TransformTags *tags, int width, int height, int *outWidth, int *outHeight)
{
    const TransformMatrix &m = tags->matrix;
    if (HasShearOrMirror(m)) {
        TransformedBitMapSize(&m, width, height, outWidth, outHeight, nullptr, nullptr);
        return;
    }
    if (m.xx != 1 || m.yy != 1) {
        DisplayDrawState state{};
        // For the whole picture at the display's own scale, the recorded scaled size is used, as a
        // truncated product could differ by a pixel. Otherwise each side truncates but stays at
        // least 1: 3 at 0.2 gives 0.6, then 0, then 1.
        if (GetCurrentDisplayState(&state) && state.scaled && m.xx == state.scaleX && m.yy == state.scaleY &&
            width == state.pictureWidth && height == state.pictureHeight) {
            *outWidth = state.scaledWidth, *outHeight = state.scaledHeight;
            return;
        }
        *outWidth = std::max(1, Trunc(width * m.xx));
        *outHeight = std::max(1, Trunc(height * m.yy));
        return;
    }
    *outWidth = width, *outHeight = height;
}

// Position and size come from different roundings: a width of 8.75 is 8 here, where the extent
// would round to 9. At scale 0.5 and anchor 0.5, a box 100 wide at x 10 moves to x 35.
void ComputeTransformedBox(int x, int y, int width, int height, double anchorX, double anchorY,
                           const TransformTags *tags, int *outX, int *outY, int *outWidth, int *outHeight)
{
    int w = 0, h = 0;
    TransformedBoxExtent(x, y, width, height, anchorX, anchorY, &tags->matrix, outX, outY, nullptr, nullptr);
    ComputeTransformedSize(tags, width, height, &w, &h);
    if (outWidth) *outWidth = std::max(w, 1);
    if (outHeight) *outHeight = std::max(h, 1);
}

ErrorCode TransformForDisplay(const DisplayTransformRequest &request, DisplayTransformResult *result)
{
    const DisplayTransformRequest &r = request;
    int bw = 0, bh = 0;
    ComputeTransformedBox(r.x, r.y, r.width, r.height, r.anchorX, r.anchorY, r.tags, &result->x, &result->y,
                          &bw, &bh);
    const TransformMatrix &m = r.tags->matrix;
    BitMap **outMask = r.keepMask ? &result->mask : nullptr;
    BitMap **outAlpha = r.keepAlpha ? &result->alpha : nullptr;
    ErrorCode error = 0;
    // Order matters: an identity copies even when an image is present, so the caller still owns
    // separate planes, and an image is rendered again before any bitmap path is tried.
    if (IsIdentity(m))
        error = CopyBitMapPart(r.bitmap, r.mask, r.alpha, r.sx, r.sy, r.width, r.height, 0, 0, nullptr,
                               nullptr, &result->bitmap, outMask, outAlpha);
    else if (r.image)
        error = RenderLoadedImage(r.vm, r.image, &m, result->x - r.x, result->y - r.y, bw, bh,
                                  &result->bitmap, outMask, outAlpha);
    else if (HasShearOrMirror(m))
        error = TransformBitMap(r.bitmap, r.mask, r.alpha, r.sx, r.sy, r.width, r.height, &m, r.smooth,
                                r.display, &result->bitmap, outMask, outAlpha, &bw, &bh);
    else
        error = ScaleBitMap(r.bitmap, r.mask, r.alpha, r.sx, r.sy, nullptr, r.width, r.height, bw, bh,
                            r.smooth, r.display, &result->bitmap, outMask, outAlpha);
    if (error) return error;
    // Stored only now because TransformBitMap may rewrite both sizes. After an error only x and y
    // of the box have been set.
    result->width = bw;
    result->height = bh;
    return 0;
}

// An existing alpha channel is scaled in place and the mask is left alone. Otherwise a new channel
// takes over: a mask is converted into it and then disposed of, or it is filled evenly with the
// level. If allocation fails, both pointers keep their planes.
ErrorCode ApplyTransparency(BitMap **alpha, BitMap **mask, int width, int height, int level)
{
    if (*alpha) {
        ScaleAlphaChannel(*alpha, *alpha, height, level);
        return 0;
    }
    BitMap *made = NewAlphaChannel(width, height, 0, nullptr, 0);
    if (!made) return ERR_ALLOCALPHA;
    if (mask && *mask) {
        MaskToAlpha(*mask, 0, 0, made, 0, 0, width, height, level);
        DisposeMask(*mask);
        *mask = nullptr;
    } else {
        FillAlphaRect(made, 0, 0, width, height, level);
    }
    *alpha = made;
    return 0;
}
