// Path objects: the registry, their command buffers and how they grow, the library's current
// style and vector engine, the engines' operations, and the vector font handles that text in
// paths carries, rebound to whichever engine walks a buffer.
#include "text/path/paths.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_records.h"
#include "text/draw/draw_style.h"
#include "text/font/font_engine.h"
#include "text/font/truetype.h"
#include "text/vector/path_buffer.h"
#include "text/vector/vector_engine.h"

#include <algorithm>
#include <cstring>

// The nodes are the PathObject headers themselves, and code here casts between the two, so header
// must stay the first member of PathObject.
ObjectHeader *PathObjectList = nullptr;

namespace
{

// The dashes belong to this record and are released by ResetVectorLibraryState, whose starting
// values must stay the same as these. The draw part is left empty, since CurrentDrawingStyle fills
// it in on each call.
VectorStyle CurrentStyle{JOINMITER, CAPBUTT, 0, 0, nullptr, FILLRULEWINDING, 10.0, {}};
PluginInfo *CurrentEngine = nullptr; // none: the built-in engine
bool ForcePathUse = false;

// Room for a command is asked with this much to spare, and a buffer grows by at least
// kPathGrowth and by half its size, so that building a path of n commands copies O(n) bytes
// in all instead of O(n^2).
constexpr size_t kPathSpare = 128;
constexpr size_t kPathGrowth = 1024;

// Null means the built-in engine wherever an engine is kept or passed, so it has to be resolved
// here before slots are read or engines compared.
PluginInfo *EngineOrBuiltin(PluginInfo *engine)
{
    return engine ? engine : BuiltinVectorEngine();
}

// Needs a resolved engine, not null. A foreign calling kind is refused because the callers here
// cast the slot and call it directly; measuring and drawing go through a stub for such engines
// instead.
bool Callable(const PluginInfo *engine, vxFunction slot)
{
    return slot && engine->callingKind != PLUGIN_CALL_FOREIGN;
}

// At least `needed` free bytes behind the end marker's start; the buffer grows by the
// largest of the shortfall, kPathGrowth and half its capacity.
ErrorCode EnsureRoom(PathObject *path, size_t needed)
{
    const size_t used = path->buffer ? path->used : 0;
    const size_t free = path->buffer ? path->capacity - used : 0;
    if (path->buffer && free >= needed) return 0;
    const size_t held = path->buffer ? path->capacity : 0;
    // With no buffer and 128 bytes needed this gives 1024; with 4096 held and too little free it
    // gives 2048, so the new capacity is 6144.
    const size_t grow = std::max({needed, kPathGrowth, held / 2});
    if (held > SIZE_MAX - grow) return ERR_MEM;
    const size_t capacity = held + grow;
    // The heap may grow the block in place, or move a large one by its pages, instead of copying.
    auto *buffer = static_cast<unsigned char *>(path->buffer ? MemRealloc(path->buffer, capacity)
                                                             : MemAlloc(capacity, 0));
    // The path's fields are still untouched here, so a failure leaves it as it was.
    if (!buffer) return ERR_MEM;
    // Four zero bytes are the end marker, which makes a fresh buffer a valid empty path. The
    // marker is not counted in used.
    if (!path->buffer) std::memset(buffer, 0, 4);
    path->buffer = buffer;
    path->capacity = capacity;
    path->used = used;
    return 0;
}

void Unlink(PathObject *path)
{
    UnlinkObject(&PathObjectList, &path->header);
}

// Makes a record (not yet linked) with a copy of the style.
ErrorCode MakePath(const VectorStyle &style, PathObject **out)
{
    // The record has to start zeroed: EnsureRoom takes a null buffer to mean that nothing is held
    // yet.
    auto *path = static_cast<PathObject *>(MemAlloc(sizeof(PathObject), 1));
    if (!path) return ERR_MEM;
    path->header.type = OBJ_VECTORPATH;
    // CopyVectorStyle writes nothing when it fails, so only the record itself has to be freed.
    if (ErrorCode code = CopyVectorStyle(&path->style, &style)) {
        MemFree(path);
        return code;
    }
    *out = path;
    return 0;
}

// Links the record under the id, freeing a path that has the number first.
void LinkPath(VmState *state, PathObject *path, ObjectId *id)
{
    // An id that comes with a handle asks for a new one: the path's own address becomes the handle
    // and is written back to the caller's id, with number 0.
    if (id->handle) {
        id->id = 0;
        id->handle = path;
    } else {
        PathObject *old = nullptr;
        // The old path goes before the new one is appended, so a lookup of the number can't find
        // both.
        if (FindPathObject(*id, &old) == 0) FreePathObject(state, old);
    }
    path->header.id = id->id;
    path->header.handle = id->handle;
    AppendObject(&PathObjectList, &path->header);
}

ErrorCode FreeHook(VmState *state, ObjectHeader *object)
{
    FreePathObject(state, reinterpret_cast<PathObject *>(object));
    return 0;
}

void FreeFontHandles(FontRecord *font, void *)
{
    // Only the handles go. The nodes stay in the font's list with handle 0, which GetVectorFont
    // passes over.
    for (VectorFontNode *node = font->vectorFonts; node; node = node->next)
        FreeVectorFontHandle(node);
}

} // namespace

// ---- Registry -------------------------------------------------------------------------------

const ObjectKind<PathObject> PathObjects{&PathObjectList, {.notFound = ERR_FINDPATH, .free = FreeHook}};

ErrorCode FindPathObject(const ObjectId &id, PathObject **out)
{
    return PathObjects.Find(nullptr, id, 0, out);
}

ErrorCode NewPathObject(VmState *state, ObjectId *id, PathObject **out)
{
    if (out) *out = nullptr;
    PathObject *path = nullptr;
    // The record is made before LinkPath runs, so running out of memory leaves a path that already
    // has this number alone.
    if (ErrorCode code = MakePath(CurrentDrawingStyle(), &path)) return code;
    LinkPath(state, path, id);
    if (out) *out = path;
    return 0;
}

// Style and commands are copied in full before LinkPath, so the source may be the very path that
// the new id replaces. It must not be used afterwards in that case.
ErrorCode CopyPathObject(VmState *state, const PathObject *source, ObjectId *id, PathObject **out)
{
    if (out) *out = nullptr;
    PathObject *path = nullptr;
    if (ErrorCode code = MakePath(source->style, &path)) return code;
    if (source->buffer) {
        path->buffer = static_cast<unsigned char *>(MemAlloc(source->capacity, 0));
        if (!path->buffer) {
            FreeVectorStyle(&path->style);
            MemFree(path);
            return ERR_MEM;
        }
        // The extra 4 bytes take the end marker along, as used stops in front of it.
        std::memcpy(path->buffer, source->buffer, source->used + 4);
        path->capacity = source->capacity;
        path->used = source->used;
    }
    LinkPath(state, path, id);
    if (out) *out = path;
    return 0;
}

void FreePathObject(VmState *state, PathObject *path)
{
    Unlink(path);
    if (path->header.data) FreeObjectData(state, path->header.data);
    MemFree(path->buffer);
    FreeVectorStyle(&path->style);
    MemFree(path);
}

void FreeAllPathObjects(VmState *state)
{
    // Ends only because FreePathObject unlinks the head that it is given.
    while (PathObjectList)
        FreePathObject(state, reinterpret_cast<PathObject *>(PathObjectList));
}

// Drops the commands but keeps the style, the id and the place in the list; the next append
// allocates a new buffer.
void ClearPathObject(PathObject *path)
{
    MemFree(path->buffer);
    path->buffer = nullptr;
    path->capacity = 0;
    path->used = 0;
}

ErrorCode AppendPathCommand(PathObject *path, const void *record, size_t size, const char *text,
                            size_t textLength)
{
    const size_t slots = text ? PathStringSlots(textLength) : 0;
    // Keeps the sum asked for below from wrapping to a small number, which would leave the write
    // without room.
    if (slots > SIZE_MAX - kPathSpare - size) return ERR_MEM;
    if (ErrorCode code = EnsureRoom(path, kPathSpare + slots + (size > kPathSpare ? size : 0))) return code;
    WritePathCommand(path->buffer + path->used, record, size, text, textLength);
    path->used += size + slots;
    return 0;
}

ErrorCode AppendPathCommands(PathObject *to, const PathObject *from)
{
    // An empty source leaves the target as it is, without even giving it a buffer.
    if (!from->buffer || from->used == 0) return 0;
    const size_t length = from->used;
    if (length > SIZE_MAX - 4) return ERR_MEM;
    if (ErrorCode code = EnsureRoom(to, length + 4)) return code;
    // Both pointers are read after EnsureRoom, and the length before, so a path can be appended to
    // itself even when its buffer has moved.
    std::memmove(to->buffer + to->used, from->buffer, length);
    to->used += length;
    std::memset(to->buffer + to->used, 0, 4);
    return 0;
}

// ---- Styles ---------------------------------------------------------------------------------

ErrorCode CopyVectorStyle(VectorStyle *to, const VectorStyle *from)
{
    // The target's old dashes are overwritten, not freed, so it must own none on entry. On ERR_MEM
    // it is unchanged.
    double *dashes = nullptr;
    if (from->dashCount > 0 && from->dashes) {
        dashes = static_cast<double *>(MemAlloc(sizeof(double) * size_t(from->dashCount), 0));
        if (!dashes) return ERR_MEM;
        std::memcpy(dashes, from->dashes, sizeof(double) * size_t(from->dashCount));
    }
    *to = *from;
    to->dashes = dashes;
    // A count without an array never survives the copy, so readers may trust dashCount.
    if (!dashes) to->dashCount = 0;
    return 0;
}

void FreeVectorStyle(VectorStyle *style)
{
    MemFree(style->dashes);
    style->dashes = nullptr;
    style->dashCount = 0;
}

VectorStyle *CurrentVectorStyle()
{
    return &CurrentStyle;
}

// The result borrows the current style's dashes: take a copy with CopyVectorStyle to keep it, and
// don't free it.
VectorStyle CurrentDrawingStyle()
{
    VectorStyle style = CurrentStyle;
    style.draw = *GetStyleRecord();
    return style;
}

// The dashes are shared, not copied, so the result is valid only as long as the style it came
// from.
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

// ---- Engines --------------------------------------------------------------------------------

PluginInfo *CurrentVectorEngine()
{
    return EngineOrBuiltin(CurrentEngine);
}

void SetCurrentVectorEngine(PluginInfo *engine)
{
    // The built-in engine is stored as null, the same form that the reset leaves.
    CurrentEngine = engine == BuiltinVectorEngine() ? nullptr : engine;
}

bool IsBuiltinVectorEngine(const PluginInfo *engine)
{
    return !engine || engine == BuiltinVectorEngine();
}

const char *VectorEngineName(const PluginInfo *engine)
{
    if (IsBuiltinVectorEngine(engine) || !engine->moduleName) return "default";
    return engine->moduleName;
}

int32_t EngineTranslatePath(PluginInfo *engine, VectorTranslateRequest *request)
{
    engine = EngineOrBuiltin(engine);
    if (!Callable(engine, engine->vector.TranslatePath)) return 0;
    return reinterpret_cast<vxTranslatePathFn>(engine->vector.TranslatePath)(request);
}

int32_t EngineGetCurrentPoint(PluginInfo *engine, const void *path, const VectorEngineStyle *style, double *x,
                              double *y)
{
    engine = EngineOrBuiltin(engine);
    if (!Callable(engine, engine->vector.GetCurrentPoint)) return 0;
    return reinterpret_cast<vxGetCurrentPointFn>(engine->vector.GetCurrentPoint)(path, style, x, y);
}

// ---- Vector fonts ---------------------------------------------------------------------------

ErrorCode GetVectorFont(FontRecord *font, PluginInfo *engine, vxVectorFont *out)
{
    *out = 0;
    engine = EngineOrBuiltin(engine);
    if (!font) return ERR_VFONT;
    // Each font keeps one live handle per engine, so repeated text reuses it. Nodes whose handle
    // was freed don't count.
    for (VectorFontNode *node = font->vectorFonts; node; node = node->next)
        if (node->engine == engine && node->handle) {
            *out = node->handle;
            return 0;
        }
    void *face = font->kind == FONTKIND_TRUETYPE ? GetFontFace(font) : nullptr;
    if (!face || !Callable(engine, engine->vector.CreateVectorFont)) return ERR_VFONT;
    // The node is allocated before the engine is called, so a lack of memory can't strand a handle
    // that nothing would free.
    auto *node = static_cast<VectorFontNode *>(MemAlloc(sizeof(VectorFontNode), 1));
    if (!node) return ERR_MEM;
    const vxVectorFont handle = reinterpret_cast<vxCreateVectorFontFn>(engine->vector.CreateVectorFont)(face);
    if (!handle) {
        MemFree(node);
        return ERR_VFONT;
    }
    node->engine = engine;
    node->handle = handle;
    node->next = font->vectorFonts;
    font->vectorFonts = node;
    *out = handle;
    return 0;
}

void FreeVectorFontHandle(VectorFontNode *node)
{
    // Safe to repeat, since the handle is zeroed below. It is zeroed even if the engine can't be
    // called to free it.
    if (!node->handle) return;
    PluginInfo *engine = EngineOrBuiltin(node->engine);
    if (Callable(engine, engine->vector.FreeVectorFont))
        reinterpret_cast<vxFreeVectorFontFn>(engine->vector.FreeVectorFont)(node->handle);
    node->handle = 0;
}

void FreeVectorFontList(FontRecord *font)
{
    while (VectorFontNode *node = font->vectorFonts) {
        // The next node is taken before this one is freed.
        font->vectorFonts = node->next;
        FreeVectorFontHandle(node);
        MemFree(node);
    }
}

void FreeFontVectorFonts()
{
    ForEachCachedFont(FreeFontHandles, nullptr);
}

// Rewrites the handles inside the buffer itself. An error stops the walk part way, with the
// earlier commands already rebound; running it again skips those.
ErrorCode RebindPathFonts(unsigned char *buffer, size_t length, PluginInfo *engine)
{
    if (!buffer) return 0;
    engine = EngineOrBuiltin(engine);
    for (size_t offset = 0, size; (size = PathCommandSizeWithin(buffer + offset, length - offset)) != 0;
         offset += size) {
        int32_t opcode;
        // Records are copied out and back with memcpy because their offsets in the byte buffer
        // need not be aligned.
        std::memcpy(&opcode, buffer + offset, sizeof opcode);
        if (opcode != VXPATH_TEXT) continue;
        vxPathText text;
        std::memcpy(&text, buffer + offset, sizeof text);
        if (!text.font) continue;
        VectorFontNode *node = nullptr;
        FontRecord *font = FindFontByVectorFont(text.font, engine, &node);
        vxVectorFont handle = 0;
        // The handle is already this engine's own, so the command stays untouched.
        if (node && node->engine == engine) continue;
        // A handle whose font has gone is no engine's any more: the text draws nothing.
        if (font) {
            if (ErrorCode code = GetVectorFont(font, engine, &handle))
                return code == ERR_MEM ? ERR_MEM : ERR_VFONT;
        }
        text.font = handle;
        std::memcpy(buffer + offset, &text, sizeof text);
    }
    return 0;
}

// ---- The library's state --------------------------------------------------------------------

bool PathUseForced()
{
    return ForcePathUse;
}

void SetPathUseForced(bool forced)
{
    ForcePathUse = forced;
}

void ResetVectorLibraryState()
{
    // The dashes are freed before the assignment below overwrites the only pointer to them.
    FreeVectorStyle(&CurrentStyle);
    CurrentStyle = VectorStyle{JOINMITER, CAPBUTT, 0, 0, nullptr, FILLRULEWINDING, 10.0, {}};
    CurrentEngine = nullptr;
    ForcePathUse = false;
}
