// Least stand-ins for the path renderer until it is built.
#include "text/text.h"
#include "text/text_layers.h"

#include "gfx/transform/transform.h"
#include "kernel/errors/error_codes.h"
#include "text/path/path_render.h"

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

// ---- The path renderer (path_render.h) --------------------------------------------------------

// Stands for the renderer: every path is empty to it.
ErrorCode RenderPathRequest(VmState *, vxLayer *, DirtyRect *, int, int, PathLayerContent *, TransformTags *,
                            LayerTags *, int, PathRenderResult *, int)
{
    return ERR_EMPTYPATH;
}
void TransformedRectBounds(int x, int y, int width, int height, double, double, const TransformMatrix &,
                           int *outX, int *outY, int *outWidth, int *outHeight)
{
    *outX = x, *outY = y, *outWidth = width, *outHeight = height;
}
void TransformDoublePoints(const TransformMatrix &, double, double, int width, int height, double *, int, int,
                           double *minX, double *minY, int *outWidth, int *outHeight)
{
    *minX = *minY = 0;
    *outWidth = width, *outHeight = height;
}
