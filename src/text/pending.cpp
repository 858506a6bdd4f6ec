// Least stand-ins for the font engine and the text, draw and vector libraries (text.h) until
// the text subsystem is built.
#include "text/text.h"
#include "text/text_layers.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"

#include "common/text_encoding.h"
#include "libs/string/strings_engine.h"

// Stands for the font engine's start: no fonts yet; the string commands' default encoding
// follows the runtime's as the engine would set it.
ErrorCode InitFontEngine()
{
    DefaultStringEncoding = Utf8Mode ? 1 : 0;
    return 0;
}

// Stand for the text, draw and vector libraries' Free functions: they own nothing yet.
void FreeDrawBuffers(VmState *) {}
void FreeVectorLibrary(VmState *) {}
void FreeTextLibrary(VmState *) {}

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
ErrorCode RenderShapeLayerBorder(VmState *, vxLayer *, LayerContent *)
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
void MoveLineLayerContent(LayerContent *, int, int) {}
int IsOutlineInBorderColour(const vxLayer *, const LayerContent *)
{
    return 0;
}
