// The path renderer: a path draw request measured and drawn through its vector engine into
// coverage planes, composed like the shapes' planes, and handed to a new layer, the current
// output or the caller; the geometry helpers that path brushes share.
#include "text/path/path_render.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/codecs/image_files.h"
#include "gfx/draw/gradient.h"
#include "gfx/graphics/draw_tags_commands.h"
#include "gfx/graphics/positions.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "objects/output/output_selection.h"
#include "platform/time_console.h"
#include "text/draw/shape_outlines.h"
#include "text/draw/shape_renderer.h"
#include "text/text_layers.h"
#include "text/vector/vector_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{

// The planes of one draw; freed unless handed over.
struct PathPlanes {
    // RenderPathRequest nulls bitmap and alpha once it hands them on, and the destructor then has
    // only the working planes left. Any earlier return frees everything made so far.
    BitMap *bitmap = nullptr, *alpha = nullptr;
    BitMap *fill = nullptr, *border = nullptr, *fillImage = nullptr;
    ~PathPlanes()
    {
        DisposeBitMap(bitmap);
        DisposeAlphaChannel(alpha);
        DisposeAlphaChannel(fill);
        DisposeAlphaChannel(border);
        DisposeBitMap(fillImage);
    }
};

struct Box {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Four exact zeros are what MeasurePath leaves when it fails, so this also tells a failed
    // measure. Test it before Union, or the zeros would pull the joined box to the origin.
    bool Empty() const { return minX == 0 && minY == 0 && maxX == 0 && maxY == 0; }
};

// Whole pixels of a coordinate, saturating (NaN gives 0).
int Floor(double v)
{
    return DoubleToIntSaturated(std::floor(v));
}
int Ceil(double v)
{
    return DoubleToIntSaturated(std::ceil(v));
}

// The widest and tallest plane drawn; a larger box is refused, never cut to it.
constexpr int64_t kMaxPlaneSide = 65535;

// Whether the pixels that cover the box fit one plane: no side past the cap and no more
// pixels than a picture may hold. Huge coordinates end here, before any plane is made.
bool FitsPlane(const Box &b, int64_t extraWidth = 0, int64_t extraHeight = 0)
{
    // The sums are made in 64 bits because saturated corners can lie almost the whole int range
    // apart on either side. The sides are tested before the product, which is then at most 65535 *
    // 65535 and can't overflow.
    const int64_t width = int64_t{Ceil(b.maxX)} - Floor(b.minX) + extraWidth;
    const int64_t height = int64_t{Ceil(b.maxY)} - Floor(b.minY) + extraHeight;
    return width <= kMaxPlaneSide && height <= kMaxPlaneSide && width * height <= ImagePixelLimit;
}

// The pixel box that covers a measured box: its corner and size.
struct PixelBox {
    int x = 0, y = 0, width = 0, height = 0;
};
// Rounds outwards, so partly covered pixels count: minX -0.5 and maxX 10.2 give x -1 and width 11
// - (-1) = 12. The clamp only keeps the size within an int; whether a box is too large is for
// FitsPlane to say.
PixelBox Pixels(const Box &b)
{
    PixelBox p;
    p.x = Floor(b.minX), p.y = Floor(b.minY);
    p.width = int(std::clamp<int64_t>(int64_t{Ceil(b.maxX)} - p.x, 0, kMaxPlaneSide));
    p.height = int(std::clamp<int64_t>(int64_t{Ceil(b.maxY)} - p.y, 0, kMaxPlaneSide));
    return p;
}

// Index 0 is the measuring slot and any other value the drawing slot. The result may be null,
// which the callers test.
vxFunction Slot(const PluginInfo *engine, int index)
{
    const vxVectorSlots &v = engine->vector;
    return index == 0 ? v.GetPathExtents : v.DrawPath;
}

bool Foreign(const PluginInfo *engine)
{
    return engine->callingKind == PLUGIN_CALL_FOREIGN;
}

// The engine's plane of the given pixel box, drawn; a failed draw leaves it clear. With a
// window (built-in engine only) just that part of the plane is made.
ErrorCode DrawPlane(PluginInfo *engine, const PathLayerContent *request, const VectorStyle &style, int filled,
                    int lineWidth, const PixelBox &box, const Box &first, const TransformMatrix *transform,
                    BitMap **out, const PlaneWindow *window = nullptr)
{
    // An empty box still gets a plane one pixel wide and high, but DrawPathPlane is given the true
    // size and draws nothing for it. With a window, the window alone sets the size.
    const int width = window ? window->width : std::max(box.width, 1);
    const int height = window ? window->height : std::max(box.height, 1);
    BitMap *plane = NewAlphaChannel(width, height, 1, nullptr, 0);
    if (!plane) return ERR_ALLOCALPHA;
    auto *pixels = reinterpret_cast<uint8_t *>(QueryBitMapAttr(plane, BMATTR_ALPHA_DATA));
    const int bytesPerRow = static_cast<int>(QueryBitMapAttr(plane, BMATTR_ALPHA_BPR));
    // The window route leaves out the engine, the box corner and the first measure, as it calls
    // the built-in engine directly. Both routes' results are ignored: an undrawn plane is not an
    // error.
    if (window)
        DrawPathPlaneWindow(request->buffer, style, filled, lineWidth, transform, box.width, box.height,
                            *window, pixels, bytesPerRow);
    else
        DrawPathPlane(engine, request->buffer, style, filled, lineWidth, box.x, box.y, first.minX, first.minY,
                      transform, pixels, bytesPerRow, box.width, box.height);
    *out = plane;
    return 0;
}

Box Union(const Box &a, const Box &b)
{
    return Box{std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX),
               std::max(a.maxY, b.maxY)};
}

// The n of a layer from the bottom.
int LayerPosition(const vxLayer *layer)
{
    // Counts the layer itself, so the bottom layer is 1 and a null layer gives 0.
    int position = 0;
    for (const vxLayer *l = layer; l; l = l->prev)
        position++;
    return position;
}

} // namespace

// ---- Engine calls -------------------------------------------------------------------------

bool EngineTakesOffsets(const PluginInfo *engine)
{
    // The capability's bit number is the index into extensions, and the lowest bit of that entry
    // is the answer. This needs PLUGINCAPS_VECTOR to be a single bit.
    constexpr int capability = std::countr_zero(unsigned{PLUGINCAPS_VECTOR});
    return engine && (engine->extensions[capability] & 1) != 0;
}

// Returns 1 with the box, or 0 with all four outputs zero. RenderPathRequest ignores the return
// value and relies on those zeros, through Box::Empty or a pixel size of 0.
int MeasurePath(PluginInfo *engine, const void *buffer, const VectorStyle &style, int filled, int lineWidth,
                double xOffset, double yOffset, const TransformMatrix *transform, double *minX, double *minY,
                double *maxX, double *maxY)
{
    *minX = *minY = *maxX = *maxY = 0;
    if (!engine) engine = BuiltinVectorEngine();
    const vxFunction slot = Slot(engine, 0);
    if (!slot || !buffer) return 0;
    const VectorEngineStyle engineStyle = ToEngineStyle(style);
    // The order is xx, xy, yx, yy, as in DrawRequest; the two must agree, or a path would be
    // measured under another transform than it is drawn with.
    const double matrix[4] = {transform ? transform->xx : 1, transform ? transform->xy : 0,
                              transform ? transform->yx : 0, transform ? transform->yy : 1};
    VectorExtentsRequest r{};
    r.path = buffer;
    r.style = &engineStyle;
    r.filled = filled;
    r.lineWidth = lineWidth;
    r.xOffset = xOffset;
    r.yOffset = yOffset;
    // No transform is passed as null, not as an identity matrix.
    r.transform = transform ? matrix : nullptr;
    // A foreign engine is reached through the stub, with the request's address as its one
    // argument; other engines are called directly.
    const int ok = Foreign(engine) ? int(CallForeignPluginStub(reinterpret_cast<void *>(slot), 1, &r))
                                   : int(reinterpret_cast<vxGetPathExtentsFn>(slot)(&r));
    // A box that is no box (an engine's garbage) measures nothing.
    if (!ok || !std::isfinite(r.minX) || !std::isfinite(r.minY) || !std::isfinite(r.maxX) ||
        !std::isfinite(r.maxY) || r.maxX < r.minX || r.maxY < r.minY)
        return 0;
    *minX = r.minX, *minY = r.minY, *maxX = r.maxX, *maxY = r.maxY;
    return 1;
}

namespace
{

// The request's path, style and plane size; the transform goes through matrix, which must
// live as long as the request.
VectorDrawRequest DrawRequest(const void *buffer, const VectorEngineStyle &style, int filled, int lineWidth,
                              const TransformMatrix *transform, int width, int height, double (&matrix)[4])
{
    // The rest stays zero for the caller to fill in. The result points to style and matrix, so
    // both must be variables of the caller that outlive the call to the engine.
    VectorDrawRequest r{};
    r.path = buffer;
    r.style = &style;
    r.filled = filled;
    r.lineWidth = lineWidth;
    r.width = width;
    r.height = height;
    if (transform) {
        matrix[0] = transform->xx, matrix[1] = transform->xy, matrix[2] = transform->yx,
        matrix[3] = transform->yy;
        r.transform = matrix;
    }
    return r;
}

} // namespace

// originX and originY are the corner of the box being drawn, firstX and firstY that of the body as
// first measured, without a transform. Returns 0 when there is nothing to draw with or on, else
// what the engine answers.
int DrawPathPlane(PluginInfo *engine, const void *buffer, const VectorStyle &style, int filled, int lineWidth,
                  double originX, double originY, double firstX, double firstY,
                  const TransformMatrix *transform, uint8_t *plane, int bytesPerRow, int width, int height)
{
    if (!engine) engine = BuiltinVectorEngine();
    const vxFunction slot = Slot(engine, 1);
    if (!slot || !buffer || !plane || width < 1 || height < 1) return 0;
    const VectorEngineStyle engineStyle = ToEngineStyle(style);
    double matrix[4];
    VectorDrawRequest r =
        DrawRequest(buffer, engineStyle, filled, lineWidth, transform, width, height, matrix);
    r.plane = plane;
    r.bytesPerRow = bytesPerRow;
    // An engine that takes offsets gets the origin whole. For the others it is split in two parts
    // that add up to the same: with origin 12 and first 10.25, the offset is 1.75 and the engine
    // offset 10.25.
    if (EngineTakesOffsets(engine)) {
        r.engineOffsetX = originX;
        r.engineOffsetY = originY;
    } else {
        r.offsetX = originX - firstX;
        r.offsetY = originY - firstY;
        r.engineOffsetX = firstX;
        r.engineOffsetY = firstY;
    }
    return Foreign(engine) ? int(CallForeignPluginStub(reinterpret_cast<void *>(slot), 1, &r))
                           : int(reinterpret_cast<vxDrawPathFn>(slot)(&r));
}

// The plane size describes the whole plane, while pixels holds only the window's part,
// window.width by window.height. It takes no engine, so the caller must have made sure that the
// built-in one is meant.
int DrawPathPlaneWindow(const void *buffer, const VectorStyle &style, int filled, int lineWidth,
                        const TransformMatrix *transform, int planeWidth, int planeHeight,
                        const PlaneWindow &window, uint8_t *pixels, int bytesPerRow)
{
    if (!buffer || !pixels || planeWidth < 1 || planeHeight < 1) return 0;
    const VectorEngineStyle engineStyle = ToEngineStyle(style);
    double matrix[4];
    const VectorDrawRequest r =
        DrawRequest(buffer, engineStyle, filled, lineWidth, transform, planeWidth, planeHeight, matrix);
    return VectorDrawPathWindow(&r, window.x, window.y, pixels, bytesPerRow, window.width, window.height);
}

// ---- Geometry -------------------------------------------------------------------------------

void TransformedRectBounds(int x, int y, int width, int height, double anchorX, double anchorY,
                           const TransformMatrix &matrix, int *outX, int *outY, int *outWidth, int *outHeight)
{
    // The anchor is a fraction of the size, so 0.5 and 0.5 turn the rectangle about its middle.
    const double ax = width * anchorX, ay = height * anchorY;
    // The corners are the last pixels inside, hence the - 1 here and the + 1 in the size below. A
    // 10 by 4 rectangle about its middle with xx 0, xy 1, yx -1, yy 0 gives x from 4 to 7 and y
    // from -3 to 6, so a box of 4 by 10 at x + 4, y - 3.
    const double corners[4][2] = {{0, 0}, {width - 1.0, 0}, {width - 1.0, height - 1.0}, {0, height - 1.0}};
    double minX = 100000, minY = 100000, maxX = -100000, maxY = -100000;
    for (const auto &c : corners) {
        const double dx = c[0] - ax, dy = c[1] - ay;
        // Each corner is cut to whole pixels before the bounds are taken, so a fraction can't
        // widen the box.
        const double tx = std::trunc(ax + matrix.xx * dx + matrix.yx * dy);
        const double ty = std::trunc(ay + matrix.xy * dx + matrix.yy * dy);
        minX = std::min(minX, tx), maxX = std::max(maxX, tx);
        minY = std::min(minY, ty), maxY = std::max(maxY, ty);
    }
    *outX = DoubleToIntSaturated(x + minX);
    *outY = DoubleToIntSaturated(y + minY);
    *outWidth = DoubleToIntSaturated(maxX - minX + 1);
    *outHeight = DoubleToIntSaturated(maxY - minY + 1);
}

// Overwrites the points, stored as x, y pairs, with their transformed places. The bounds returned
// are those from before the normalising shift, so a caller can still tell where the shifted points
// belong.
void TransformDoublePoints(const TransformMatrix &matrix, double anchorX, double anchorY, int width,
                           int height, double *points, int count, int normalise, double *minX, double *minY,
                           int *outWidth, int *outHeight)
{
    const double ax = width * anchorX, ay = height * anchorY;
    double loX = 100000, loY = 100000, hiX = -100000, hiY = -100000;
    for (int i = 0; i < count; i++) {
        double *p = points + 2 * i;
        const double dx = p[0] - ax, dy = p[1] - ay;
        p[0] = ax + matrix.xx * dx + matrix.yx * dy;
        p[1] = ay + matrix.xy * dx + matrix.yy * dy;
        loX = std::min(loX, p[0]), hiX = std::max(hiX, p[0]);
        loY = std::min(loY, p[1]), hiY = std::max(hiY, p[1]);
    }
    // Without points the bounds would keep their inverted starting values; zeros give a box of 1
    // by 1 at the origin instead.
    if (count < 1) loX = loY = hiX = hiY = 0;
    // The shift waits for a second pass because the lowest x and y are known only after every
    // point has been transformed.
    if (normalise)
        for (int i = 0; i < count; i++)
            points[2 * i] -= loX, points[2 * i + 1] -= loY;
    *minX = loX, *minY = loY;
    *outWidth = DoubleToIntSaturated(hiX - loX + 1);
    *outHeight = DoubleToIntSaturated(hiY - loY + 1);
}

// Fills the whole rectangle and knows nothing of the path's shape: ComposeShapePlanes gets this
// image along with the coverage. The colour serves only the plain fill, without its top byte. Of
// the three fills only the texture can report an error.
ErrorCode FillPathBitmap(VmState *state, const PathLayerContent *request, BitMap *bitmap, int width,
                         int height, uint32_t colour, const TransformTags *transform)
{
    const DrawStyle &style = request->style.draw;
    if (style.fillStyle == FILLGRADIENT) {
        DrawGradient(bitmap, 0, 0, width, height, &style.gradient);
        return 0;
    }
    if (style.fillStyle == FILLTEXTURE) {
        // The texture fill is always given tags; without a transform from the caller these are the
        // identity.
        TransformTags identity = IdentityTransformTags();
        return FillShapeTexture(state, bitmap, 0, 0, width, height, &style,
                                transform ? transform : &identity);
    }
    FillBitMapRect(bitmap, 0, 0, width, height, colour & 0xFFFFFF);
    return 0;
}

// ---- The renderer ---------------------------------------------------------------------------

ErrorCode RenderPathRequest(VmState *state, vxLayer *layer, DirtyRect *area, int x, int y,
                            PathLayerContent *request, TransformTags *transform, LayerTags *layerTags,
                            int flags, PathRenderResult *result, int tagArgument)
{
    PluginInfo *engine = request->engine ? request->engine : BuiltinVectorEngine();
    if (!request->buffer) return ERR_EMPTYPATH;
    // Must come before the first measure, since text is measured with the fonts that its commands
    // carry. It writes to the request's buffer, which a shallow copy of the request shares with
    // its original.
    if (ErrorCode code = RebindPathFonts(request->buffer, request->length, engine)) return code;

    DisplayObject *display = CurrentDisplay;
    // A result to fill in means that the caller wants the planes themselves: no display is needed,
    // and neither the layers nor the output are touched.
    const bool drawing = result == nullptr;
    if (drawing && !display) return ERR_WRONGUSAGE;
    const bool layers = drawing && display->layersOn;
    if (drawing && IsPlaneOutput(display->outputType)) {
        // Starts at 1, so the target is prepared only if the selection reports 0.
        int prepared = 1;
        if (DisplaySelectionPicture(display, &prepared) && !prepared)
            if (ErrorCode code = PrepareOutputTarget(state)) return code;
    }

    TransformTags tags{};
    LayerTags effects{};
    // A caller's transform rules out tagArgument, which is parsed further down only without one.
    // Its layer tags are optional and are reset if missing.
    if (transform) {
        tags = *transform;
        if (layerTags)
            effects = *layerTags;
        else
            ResetLayerTags(&effects);
    } else {
        ResetTransformTags(&tags);
        ResetLayerTags(&effects);
    }

    // The style as drawn: the request's, with the effects that the layer engine takes over.
    VectorStyle style = request->style;
    uint32_t colour = request->colour;
    const bool filled = style.draw.fillStyle != FILLNONE;
    // Measuring and drawing both use this width, so a style width of 0 still strokes one pixel.
    const int lineWidth = std::max(1, style.draw.lineWidth);

    // The path's own box (the anchor's origin) and the box it covers drawn.
    // Measured last, the body's outline is the one the engine may still hold when it draws.
    Box plain, body, first;
    if (!filled) {
        // An unfilled path is placed by the area it encloses and not by its stroke, hence the
        // measure as if filled. If that finds nothing, a stroke one pixel wide stands in.
        MeasurePath(engine, request->buffer, style, 1, 1, 0, 0, nullptr, &plain.minX, &plain.minY,
                    &plain.maxX, &plain.maxY);
        if (plain.Empty())
            MeasurePath(engine, request->buffer, style, 0, 1, 0, 0, nullptr, &plain.minX, &plain.minY,
                        &plain.maxX, &plain.maxY);
    }
    MeasurePath(engine, request->buffer, style, filled, lineWidth, 0, 0, nullptr, &body.minX, &body.minY,
                &body.maxX, &body.maxY);
    // A filled body is its own base box, so no extra measure is needed.
    if (filled) plain = body;
    // Kept apart from the transformed box, as DrawPathPlane splits its offsets by this first
    // measure.
    first = body;
    const PixelBox size = Pixels(body);
    if (size.width < 1 || size.height < 1) return ERR_EMPTYPATH;
    // Pixels has already clamped the size, so only this test on the box itself can refuse an
    // oversized path.
    if (!FitsPlane(body)) return ERR_BITMAP;

    // The tags need the path's size, so they can't be parsed before the measure.
    if (tagArgument && !transform)
        if (ErrorCode code = ParseDisplayTags(state, tagArgument, size.width, size.height, size.width,
                                              size.height, 0, &tags, &effects, DRAWTAGS_RESET))
            return code;
    if (flags & RENDERPATH_REPLACE) ComputeTransformMatrix(&tags, size.width, size.height);
    if (layers && !(flags & (RENDERPATH_REPLACE | RENDERPATH_REBUILD))) {
        // Shadow, border and transparency go to the layer; the stroke stays the path's own.
        const int32_t width = style.draw.lineWidth;
        style.draw.lineWidth = 1;
        MoveStyleEffectsToLayer(&style.draw, &effects, &colour);
        style.draw.lineWidth = width;
    }
    // Read only now, because the step above may have moved the border and the shadow out of the
    // style; doing it sooner could draw them here and on the layer as well.
    const bool borderOn = filled && (style.draw.formStyle & DRAWFORM_EDGE) && style.draw.borderSize > 0;
    const bool shadowOn = filled && (style.draw.formStyle & DRAWFORM_SHADOW);
    // A stroke lies half inside and half outside the outline, so a border of 3 is stroked 6 wide
    // to show 3 outside.
    const int borderWidth = 2 * std::max(0, style.draw.borderSize);

    // On a display with layers the layer carries the transform, unless this is its rebuild.
    const bool identity = IsIdentityMatrix(tags.matrix);
    // Such a path is drawn untransformed here and its tags go to AddLayer with it. In a rebuild
    // the matrix has to be applied here.
    const bool asideForLayer = layers && !identity && !(flags & RENDERPATH_REBUILD);
    const TransformMatrix *matrix = identity || asideForLayer ? nullptr : &tags.matrix;

    Box border;
    if (borderOn)
        MeasurePath(engine, request->buffer, style, 0, borderWidth, 0, 0, nullptr, &border.minX, &border.minY,
                    &border.maxX, &border.maxY);
    // The path's own box is what the position and the anchor place; a stroke, a border and
    // a shadow reach out of it.
    const PixelBox own = Pixels(plain);
    const int baseWidth = std::max(own.width, 1), baseHeight = std::max(own.height, 1);
    const int anchorX = ResolvePositionX(x, baseWidth, 0, tags.anchorX);
    const int anchorY = ResolvePositionY(y, baseHeight, 0, tags.anchorY);
    // The position names the anchor point, and this steps back to the box's corner: at 100 with a
    // base width of 40 and an anchor of 0.5, left is 80.
    const int left = anchorX - TruncProduct(baseWidth, tags.anchorX);
    const int top = anchorY - TruncProduct(baseHeight, tags.anchorY);
    // Written back to the caller's request, which is why RenderPathLayer passes a copy of the
    // layer's content.
    request->head.x = anchorX;
    request->head.y = anchorY;
    request->head.width = baseWidth;
    request->head.height = baseHeight;

    // Where path coordinates land: p -> shift + M p.
    double shiftX = left - own.x, shiftY = top - own.y;
    Box bodyDrawn = body, borderDrawn = border;
    if (matrix) {
        const double ax = baseWidth * tags.anchorX, ay = baseHeight * tags.anchorY;
        // The anchor in path coordinates. The shift is chosen so that this point lands on left +
        // ax, top + ay under any matrix. With own at 10, 20, a base of 40 by 20, anchors of 0.5,
        // left 100, top 50 and xx 0, xy 1, yx -1, yy 0, the anchor is 30, 30 and the shift 150,
        // 30, so it lands on 120, 60.
        const double ux = own.x + ax, uy = own.y + ay;
        shiftX = left + ax - (matrix->xx * ux + matrix->yx * uy);
        shiftY = top + ay - (matrix->xy * ux + matrix->yy * uy);
        // The path is measured again under the matrix instead of transforming the old box, whose
        // turned corners could reach further out than the path does.
        MeasurePath(engine, request->buffer, style, filled, lineWidth, 0, 0, matrix, &bodyDrawn.minX,
                    &bodyDrawn.minY, &bodyDrawn.maxX, &bodyDrawn.maxY);
        if (borderOn)
            MeasurePath(engine, request->buffer, style, 0, borderWidth, 0, 0, matrix, &borderDrawn.minX,
                        &borderDrawn.minY, &borderDrawn.maxX, &borderDrawn.maxY);
        if (bodyDrawn.Empty()) return ERR_EMPTYPATH;
    }
    const PixelBox bodyBox = Pixels(bodyDrawn);
    // A border that measures as nothing falls back to the body's box, so the offsets worked out
    // from it stay meaningful.
    const PixelBox borderBox = borderOn && !borderDrawn.Empty() ? Pixels(borderDrawn) : bodyBox;
    const PixelBox drawnBox =
        Pixels(borderOn && !borderDrawn.Empty() ? Union(bodyDrawn, borderDrawn) : bodyDrawn);

    // The margins that the shadow adds on each side; without a shadow they stay 0.
    int west = 0, north = 0, east = 0, south = 0;
    if (shadowOn)
        ShadowOffsets(style.draw.shadowSize, style.draw.shadowDirection, &west, &north, &east, &south);
    // Tested again, because the matrix, the border and the shadow margins may each have made the
    // planes larger than the body that passed above.
    if (!FitsPlane(bodyDrawn) || (borderOn && !FitsPlane(borderDrawn)) ||
        !FitsPlane(borderOn && !borderDrawn.Empty() ? Union(bodyDrawn, borderDrawn) : bodyDrawn, west + east,
                   north + south))
        return ERR_BITMAP;
    int width = drawnBox.width + west + east, height = drawnBox.height + north + south;
    // The margin moves the corner out, so the body keeps its place. With left 100, a base box at
    // 10 and a stroke that starts at 7, the bitmap begins at 97.
    int bitmapLeft = Floor(shiftX) + drawnBox.x - west;
    int bitmapTop = Floor(shiftY) + drawnBox.y - north;

    PathPlanes planes;
    const int fillStyle = style.draw.fillStyle;
    // Where the body starts inside the bitmap: past the shadow's margin and whatever the border
    // reaches beyond it.
    const int shapeX = bodyBox.x - drawnBox.x + west, shapeY = bodyBox.y - drawnBox.y + north;
    // One coverage plane is enough here; anything with a second colour, a shadow or a picture as
    // its fill has to be composed from several.
    if (!borderOn && !shadowOn && fillStyle != FILLGRADIENT && fillStyle != FILLTEXTURE) {
        // The body alone in one colour: its coverage is the alpha channel. Drawn straight into
        // the output by the built-in engine, only the part the blit shows is made, so that a
        // wide stroke costs what the picture holds, not its width.
        const bool windowed = drawing && !layers && !(flags & (RENDERPATH_REBUILD | RENDERPATH_REPLACE)) &&
                              engine == BuiltinVectorEngine() && !AnyFilterOn(effects.filters) &&
                              !ShapesDrawnWhole();
        const PlaneWindow window = windowed ? ShapeBlitWindow(bitmapLeft, bitmapTop, width, height)
                                            : PlaneWindow{0, 0, width, height};
        if (ErrorCode code = DrawPlane(engine, request, style, filled, lineWidth, bodyBox, first, matrix,
                                       &planes.alpha, windowed ? &window : nullptr))
            return code;
        // From here on the bitmap is the window alone, so its corner and size must follow, or the
        // part would be drawn at the whole plane's place.
        bitmapLeft += window.x, bitmapTop += window.y;
        width = window.width, height = window.height;
        planes.bitmap = NewBitMap(width, height, 0, nullptr);
        if (!planes.bitmap) return ERR_BITMAP;
        FillBitMapRect(planes.bitmap, 0, 0, width, height, colour & 0xFFFFFF);
        // The top byte is transparency, with 0 for opaque: 0x80 scales the coverage by 255 - 128 =
        // 127. It has to go into the alpha plane, as the bitmap was filled without that byte.
        if (colour >> 24) ScaleAlphaChannel(planes.alpha, planes.alpha, height, 255 - int(colour >> 24));
    } else {
        planes.bitmap = NewBitMap(width, height, 0, nullptr);
        if (!planes.bitmap) return ERR_BITMAP;
        planes.alpha = NewAlphaChannel(width, height, 1, nullptr, 0);
        if (!planes.alpha) return ERR_ALLOCALPHA;
        if (ErrorCode code =
                DrawPlane(engine, request, style, filled, lineWidth, bodyBox, first, matrix, &planes.fill))
            return code;
        // The border is its own stroke of the outline, drawn unfilled at the doubled width into a
        // separate plane.
        if (borderOn)
            if (ErrorCode code = DrawPlane(engine, request, style, 0, borderWidth, borderBox, first, matrix,
                                           &planes.border))
                return code;
        if (fillStyle == FILLGRADIENT || fillStyle == FILLTEXTURE) {
            // The picture covers the body's box and not the whole bitmap, so the fill starts at
            // the body's corner whatever the border and shadow add.
            planes.fillImage = NewBitMap(std::max(bodyBox.width, 1), std::max(bodyBox.height, 1), 0, nullptr);
            if (!planes.fillImage) return ERR_BITMAP;
            if (ErrorCode code = FillPathBitmap(state, request, planes.fillImage, bodyBox.width,
                                                bodyBox.height, colour, &tags))
                return code;
        }
        ComposeJob job{};
        job.shapeCoverage = planes.fill;
        job.shapeCoverageWidth = bodyBox.width, job.shapeCoverageHeight = bodyBox.height;
        job.borderCoverage = planes.border;
        job.borderCoverageWidth = borderBox.width, job.borderCoverageHeight = borderBox.height;
        job.bitmap = planes.bitmap, job.alpha = planes.alpha;
        job.width = width, job.height = height;
        // planes.border is made only when the border is on, so a job with borderOn set always has
        // its coverage.
        job.shadowOn = shadowOn, job.borderOn = borderOn && planes.border;
        job.shapeX = shapeX, job.shapeY = shapeY;
        job.borderX = borderBox.x - drawnBox.x + west, job.borderY = borderBox.y - drawnBox.y + north;
        // The shadow follows the outermost outline, the border's if there is one. A margin of 5 to
        // the east leaves a shape at 0 and puts its shadow at 5; 5 to the west moves the shape to
        // 5 and the shadow to 0.
        job.shadowX = (job.borderOn ? job.borderX : job.shapeX) + east - west;
        job.shadowY = (job.borderOn ? job.borderY : job.shapeY) + south - north;
        job.colour = colour & 0xFFFFFF;
        job.transparency = int32_t(colour >> 24);
        job.borderColour = style.draw.borderColour & 0xFFFFFF;
        job.borderTransparency = int32_t(style.draw.borderColour >> 24);
        job.shadowColour = style.draw.shadowColour & 0xFFFFFF;
        job.shadowTransparency = int32_t(style.draw.shadowColour >> 24);
        job.fillImage = planes.fillImage;
        // The composer blends into what the bitmap holds: black, never what the memory held.
        FillBitMapRect(planes.bitmap, 0, 0, width, height, 0);
        ComposeShapePlanes(job);
    }

    BitMap *bitmap = planes.bitmap, *alpha = planes.alpha;
    // The destructor no longer frees these two, so from here each branch must hand them on or
    // dispose of them itself.
    planes.bitmap = planes.alpha = nullptr;
    if (result) {
        result->bitmap = bitmap, result->mask = nullptr, result->alpha = alpha;
        result->x = bitmapLeft, result->y = bitmapTop;
        result->width = width, result->height = height;
        result->unfilled = filled ? 0 : 1;
        // The engine puts the box's own corner on the plane's, fraction and all.
        result->originX = shapeX - bodyDrawn.minX;
        // A drawn y plus this is its row in the bitmap: with shapeY 3 and minY 10.25 it is -7.25,
        // so the body's top edge at 10.25 falls on row 3.
        result->originY = shapeY - bodyDrawn.minY;
        return 0;
    }
    // Needs a layer with its display content, as both are read without a test. It comes before the
    // new-layer branch because a rebuild also happens on a display with layers, where it must not
    // add another one.
    if (flags & RENDERPATH_REBUILD) {
        const LayerContent *d = layer->display;
        // The corner is turned back into the anchor's position, using the base size and anchor
        // that the layer holds rather than those just measured.
        return RebuildLayerBitMaps(state, layer, area,
                                   bitmapLeft + TruncProduct(d->baseWidth, layer->anchorX),
                                   bitmapTop + TruncProduct(d->baseHeight, layer->anchorY), width, height,
                                   bitmap, nullptr, alpha, 0);
    }
    if (layers) {
        // The layer keeps the path as drawn, effects moved out, to render it again.
        PathLayerContent kept = *request;
        // The moved effects must not return when the layer is drawn again, so the reduced style
        // and colour are kept in place of the request's. CopyPathLayerData then gives the layer
        // its own commands and dashes.
        kept.style = style;
        kept.colour = colour;
        auto *content = reinterpret_cast<PathLayerContent *>(CopyPathLayerData(&kept.head));
        if (!content) {
            // Nothing else owns the planes at this point, so they are released by hand.
            DisposeBitMap(bitmap);
            DisposeAlphaChannel(alpha);
            return ERR_MEM;
        }
        // Set after the copy, because CopyPathLayerData clears the head and carries over only the
        // position.
        content->head.x = anchorX, content->head.y = anchorY;
        content->head.baseWidth = baseWidth, content->head.baseHeight = baseHeight;
        // A replaced layer keeps its place in the stack, counted from the bottom; -1 goes with a
        // new layer, or when no layer was given to replace.
        const int position = (flags & RENDERPATH_REPLACE) && layer ? LayerPosition(layer) : -1;
        vxLayer *made = nullptr;
        if (ErrorCode code =
                AddLayer(state, OBJ_VECTORPATH, nullptr, bitmapLeft + TruncProduct(baseWidth, tags.anchorX),
                         bitmapTop + TruncProduct(baseHeight, tags.anchorY), width, height, &tags, &effects,
                         bitmap, nullptr, alpha, &content->head, position,
                         flags & (RENDERPATH_NOTHING | RENDERPATH_REPLACE), &made))
            return code;
        // A plain layer on top is the command's to show: through the layer engine's repaint.
        if (made && !(flags & RENDERPATH_REPLACE) && CommandShowsNewLayer(made)) RefreshLayer(state, made, 0);
        return 0;
    }
    // Straight into the output, through the shapes' hand-over.
    ShapeRequest r{};
    // The request carries only the tags; the picture is finished, so FinishShapeDraw gets the
    // planes with the corner and size worked out above, cut to the window if one was used.
    r.transform = &tags;
    r.layerTags = &effects;
    return FinishShapeDraw(state, OBJ_VECTORPATH, &r, nullptr, bitmapLeft, bitmapTop, width, height, bitmap,
                           nullptr, alpha, flags & RENDERPATH_NOTHING);
}
