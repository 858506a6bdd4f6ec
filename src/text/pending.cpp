// Least stand-ins for the vector library and the path renderer until vector paths are built.
#include "text/text.h"
#include "text/text_layers.h"

#include "kernel/errors/error_codes.h"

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
// Stand for the content data of path layers: none is ever made yet.
LayerContent *CopyPathLayerData(const LayerContent *)
{
    return nullptr;
}
void FreeVectorStyleData(LayerContent *) {}
