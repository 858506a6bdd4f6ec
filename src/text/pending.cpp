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

// Stand for the path renderer as the layer engine asks it: no path layer can be made yet.
ErrorCode RenderPath(VmState *, vxLayer *, LayerContent *, DirtyRect *, const TransformTags *, int)
{
    return 0;
}
// Stand for the borders drawn by the path renderer: without it no border is drawn.
ErrorCode RenderPathLayerBorder(VmState *, vxLayer *, LayerContent *)
{
    return ERR_WRONGUSAGE;
}
ErrorCode RenderBoxLayerBorder(VmState *, vxLayer *, LayerContent *, int, int)
{
    return ERR_WRONGUSAGE;
}
// Stand for the content data of path layers: none is ever made yet.
LayerContent *CopyPathLayerData(const LayerContent *)
{
    return nullptr;
}
void FreeVectorStyleData(LayerContent *) {}
int IsOutlineInBorderColour(const vxLayer *, const LayerContent *)
{
    return 0;
}
