// Least stand-ins for the vector library and the path renderer until vector paths are built.
#include "text/text.h"
#include "text/text_layers.h"

#include "kernel/errors/error_codes.h"

// Stands for the vector library's Free function: it owns nothing yet.
void FreeVectorLibrary(VmState *) {}

// ---- Path objects and the vector library (paths.h) -----------------------------------------
#include "text/path/path_render.h"
#include "text/path/paths.h"
#include "text/vector/vector_engine.h"
#include "gfx/transform/transform.h"
#include "kernel/errors/error_slots.h"

// Stand for the path registry: no path exists yet.
ErrorCode FindPathObject(const ObjectId &id, PathObject **out)
{
    *out = nullptr;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDPATH;
}
ErrorCode CopyVectorStyle(VectorStyle *to, const VectorStyle *from)
{
    *to = *from;
    to->dashes = nullptr;
    to->dashCount = 0;
    return 0;
}
void FreeVectorStyle(VectorStyle *style)
{
    style->dashes = nullptr;
    style->dashCount = 0;
}
// Stands for the library's style: the defaults, never changed.
VectorStyle *CurrentVectorStyle()
{
    static VectorStyle style{JOINMITER, CAPBUTT, 0, 0, nullptr, FILLRULEWINDING, 10.0, {}};
    return &style;
}
VectorEngineStyle ToEngineStyle(const VectorStyle &style)
{
    VectorEngineStyle out{};
    out.lineJoin = style.lineJoin;
    out.lineCap = style.lineCap;
    out.fillRule = style.fillRule;
    out.antiAlias = (style.draw.formStyle & DRAWFORM_ANTIALIAS) ? 1 : 0;
    out.dashOffset = style.dashOffset;
    out.dashes = style.dashes;
    out.dashCount = style.dashCount;
    out.miterLimit = style.miterLimit;
    return out;
}
// Stand for the engine choice: always the built-in engine.
PluginInfo *CurrentVectorEngine()
{
    return BuiltinVectorEngine();
}
PluginInfo *FindVectorEngine(const char *)
{
    return nullptr;
}
bool IsBuiltinVectorEngine(const PluginInfo *engine)
{
    return !engine || engine == BuiltinVectorEngine();
}
const char *VectorEngineName(const PluginInfo *)
{
    return "default";
}
ErrorCode GetVectorFont(FontRecord *, PluginInfo *, vxVectorFont *out)
{
    *out = 0;
    return ERR_VFONT;
}
ErrorCode RebindPathFonts(unsigned char *, size_t, PluginInfo *)
{
    return 0;
}
bool PathUseForced()
{
    return false;
}
ErrorCode DrawShapeAsPath(VmState *, int, int, int, uint32_t, int, double, double, double, double, int,
                          const int32_t *, const double *, int)
{
    return ERR_EMPTYPATH;
}
