// Least stand-ins for the text, draw and vector libraries (text.h) until the text subsystem
// is built.
#include "text/text.h"
#include "text/text_layers.h"
#include "text/text/text_layout.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"

#include "text/font/font_engine.h"

// Stands for the vector library's Free function: it owns nothing yet.
void FreeVectorLibrary(VmState *) {}

// Stand for the text subsystem as the layer engine asks it: no text, shape or path layer can
// be made yet, so the re-render and border entries have nothing to draw.
ErrorCode RenderText(VmState *, vxLayer *, LayerContent *, DirtyRect *, const TransformTags *, int)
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
LayerContent *CopyPathLayerData(const LayerContent *)
{
    return nullptr;
}
void FreeVectorStyleData(LayerContent *) {}
int IsOutlineInBorderColour(const vxLayer *, const LayerContent *)
{
    return 0;
}

// Stand for the text engine until it is built: nothing is laid out, rendered or printed.
ErrorCode MeasureStyledText(const char *text, int length, int encoding, StyledTextExtent *extent,
                            const TextState *style)
{
    *extent = {};
    FontRecord *font = style->font ? style->font : GetCurrentFont();
    ErrorCode error = FontTextExtent(font, text, length, style->style, encoding, &extent->engine);
    extent->inkWidth = extent->engine.width;
    return error;
}
ErrorCode RenderText(VmState *, vxLayer *, TextRecord *, int, int, const TransformTags *, LayerTags *, int,
                     TextImage *)
{
    return ERR_WRONGUSAGE;
}
ErrorCode PrintText(VmState *, const char *, int, int)
{
    return 0;
}
ErrorCode RenderTextRuns(const TextRecord *, int, int, int, int, int, TextRun *, TextImage *, int, int)
{
    return ERR_WRONGUSAGE;
}
ErrorCode TransformTextImage(const TransformTags *, int, vxLayer *, TextImage *)
{
    return 0;
}
