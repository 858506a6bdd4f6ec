// Least stand-ins for the text, draw and vector libraries (text.h) until the text subsystem
// is built.
#include "text/text.h"
#include "text/text_layers.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"

#include "text/font/font_engine.h"
#include "gfx/bitmap/bitmap.h"
#include "text/draw/line_render.h"

#include <cmath>

// Stand for the draw and vector libraries' Free functions: they own nothing yet.
void FreeDrawBuffers(VmState *) {}
void FreeVectorLibrary(VmState *) {}

// Stands for the text library's Free function: no text or font objects yet; the font cache,
// the font paths and the engine it owns are freed.
void FreeTextLibrary(VmState *)
{
    FreeFontEngine();
}

// Stand for the text subsystem as the layer engine asks it: no text object, text, shape or
// path layer can be made yet, so lookups fail as for a missing object and the re-render and
// border entries have nothing to draw.
ErrorCode GetTextObjectPlanes(ObjectId id, int, BitMap **bitmap, BitMap **mask, BitMap **alpha, int *, int *)
{
    *bitmap = *mask = *alpha = nullptr;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDTEXTOBJECT;
}
void FreeOrphanedTextObjects(VmState *) {}
ErrorCode DrawTextObjectLayer(VmState *, ObjectId, int, int, int, const TransformTags *, int)
{
    return 0;
}
ErrorCode RenderText(VmState *, vxLayer *, LayerContent *, DirtyRect *, const TransformTags *, int)
{
    return 0;
}
ErrorCode DrawBox(VmState *, vxLayer *, LayerContent *, DirtyRect *, const TransformTags *, int)
{
    return 0;
}
ErrorCode RenderPath(VmState *, vxLayer *, LayerContent *, DirtyRect *, const TransformTags *, int)
{
    return 0;
}
// Stand for the borders drawn by the text and shape renderers: without them no border is drawn.
ErrorCode RenderTextLayerBorder(VmState *, vxLayer *, LayerContent *)
{
    return ERR_WRONGUSAGE;
}
ErrorCode RenderPathLayerBorder(VmState *, vxLayer *, LayerContent *)
{
    return ERR_WRONGUSAGE;
}
ErrorCode RenderBoxLayerBorder(VmState *, vxLayer *, LayerContent *, int, int)
{
    return ERR_WRONGUSAGE;
}
// Stand for the content data of text, shape and path layers: none is ever made yet.
LayerContent *CopyTextData(const LayerContent *)
{
    return nullptr;
}
void FreeTextData(LayerContent *) {}
LayerContent *CopyShapeLayerData(const LayerContent *)
{
    return nullptr;
}
void FreeShapeLayerData(LayerContent *) {}
LayerContent *CopyPathLayerData(const LayerContent *)
{
    return nullptr;
}
void FreeVectorStyleData(LayerContent *) {}
int IsOutlineInBorderColour(const vxLayer *, const LayerContent *)
{
    return 0;
}

// Stands for the shape renderer's coverage measure until it is built: the shape's box grown.
void MeasureShapeCoverage(const ShapeRequest *request, int grow, int *width, int *height)
{
    *width = request->width + 2 * grow;
    *height = request->height + 2 * grow;
}
// Stands for the draw library's buffers until it is built: made once, never freed.
const DrawBuffers *GetDrawBuffers()
{
    static IntPoint ints[3][kDrawBufferPoints];
    static DoublePoint doubles[3][kDrawBufferPoints];
    static double sine[361], cosine[361];
    static DrawBuffers buffers{};
    if (!buffers.sine) {
        for (int i = 0; i <= 360; i++) {
            sine[i] = std::sin((360 - i) * M_PI / 180);
            cosine[i] = std::cos((360 - i) * M_PI / 180);
        }
        for (int i = 0; i < 3; i++)
            buffers.intPoints[i] = ints[i], buffers.doublePoints[i] = doubles[i];
        buffers.cosine = cosine;
        buffers.sine = sine;
    }
    return &buffers;
}
// Stand for the shape renderer's span filler and hand-over until they are built: nothing is
// drawn, the planes handed over are freed.
ErrorCode FillShapeSpans(const SpanJob &)
{
    return 0;
}
ErrorCode FinishShapeDraw(VmState *, int, ShapeRequest *, ShapeSpec *, int, int, int, int, BitMap *bitmap,
                          BitMap *mask, BitMap *alpha, int)
{
    DisposeBitMap(bitmap);
    DisposeMask(mask);
    DisposeAlphaChannel(alpha);
    return 0;
}
