// Text objects: the list, lookups with copy-on-write for the layers that show an object,
// copies, detaching and orphans, renders at another size or angle, and the drawing as a
// layer or into the current output; also the entries the layer engine calls and the row of
// text object layers.
#include "text/text/text_objects.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/transform/matrix.h"
#include "gfx/transform/transform.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_engine.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_records.h"
#include "objects/output/output_selection.h"
#include "text/text/text_render.h"
#include "text/text_layers.h"

#include <cmath>

// A text object owns its image planes, a heap text record and attached data items, and sits in one
// linked list that starts here. Creating or copying appends a finished object; removal unlinks it
// and then frees what it owns. Drawing takes one of two paths: with layers on, a new layer names
// the object by id and takes no copy of its image, otherwise the planes are transformed and
// filtered as temporaries and blitted at once. The kind table at the end leads the layer engine
// back here to render a layer or fetch its planes. An object freed while shown is therefore only
// marked detached, and goes when no layer shows it.
ObjectHeader *TextObjectList = nullptr;

namespace
{

// The cast relies on header being the first member of TextObject, so that a header pointer is also
// an object pointer; moving that field would break the other casts here too. An empty list gives
// null.
TextObject *First()
{
    return reinterpret_cast<TextObject *>(TextObjectList);
}

TextObject *Next(const TextObject *object)
{
    return reinterpret_cast<TextObject *>(object->header.next);
}

// Number and handle together, the form in which a layer's object is looked up. Creation sets the
// handle only when the caller passed a handle id.
ObjectId IdOf(const TextObject *object)
{
    return ObjectId{object->header.id, object->header.handle};
}

void Append(TextObject *object)
{
    AppendObject(&TextObjectList, &object->header);
}

// Mask and alpha are optional, and after a failed copy the bitmap can be null as well, so callers
// pass null for what an object lacks.
void FreePlanes(BitMap *bitmap, BitMap *mask, BitMap *alpha)
{
    DisposeBitMap(bitmap);
    DisposeMask(mask);
    DisposeAlphaChannel(alpha);
}

// Accepts null, as a copy can fail before its record exists. What the head refers to goes first,
// because the head lies inside the block freed after it.
void FreeRecord(TextRecord *record)
{
    if (!record) return;
    FreeTextData(&record->head);
    MemFree(record);
}

// The image, the record and the data items; the object stays.
void FreeTextObjectData(VmState *state, TextObject *object)
{
    FreePlanes(object->bitmap, object->mask, object->alpha);
    // Cleared because the object stays allocated after this call; whoever looks at it next finds
    // no pointers to freed planes.
    object->bitmap = object->mask = object->alpha = nullptr;
    FreeRecord(object->text);
    object->text = nullptr;
    if (object->header.data) FreeObjectData(state, object->header.data);
    object->header.data = nullptr;
}

// Unlinks first, so that the list never leads to a half-freed object. Only for objects already
// appended: a copy that failed earlier is freed without this step.
void RemoveTextObject(VmState *state, TextObject *object)
{
    UnlinkObject(&TextObjectList, &object->header);
    FreeTextObjectData(state, object);
    MemFree(object);
}

// The form of removal the kind table needs. It cannot fail.
ErrorCode FreeHook(VmState *state, ObjectHeader *object)
{
    RemoveTextObject(state, reinterpret_cast<TextObject *>(object));
    return 0;
}

// The copy made for the layers that show an object about to change: detached from birth.
ErrorCode CopyForLayers(VmState *state, void *record, void **copy)
{
    auto *object = static_cast<TextObject *>(record);
    // The handle only has to be non-null: it asks CopyTextObjectData for a handle id, and the
    // source's address is then replaced by the copy's own.
    ObjectId id{0, object};
    TextObject *made = nullptr;
    if (ErrorCode code = CopyTextObjectData(state, object, &id, &made)) return code;
    // The copy belongs to the layers alone, so FreeOrphanedTextObjects can remove it once none of
    // them shows it.
    made->detached = 1;
    *copy = made;
    return 0;
}

// Planes drawn without layers; owned ones are freed when the draw ends.
struct Planes {
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // False while the pointers are the object's own planes, which must survive the draw; true once
    // a transform or a copy has put new ones here.
    bool owned = false;
    ~Planes()
    {
        if (owned) FreePlanes(bitmap, mask, alpha);
    }
};

} // namespace

// The shared lookup and removal code reaches text objects through these hooks. Copying for layers
// ends in CopyForLayers and freeing in RemoveTextObject. The hooks that deal with layers carry the
// object type, since a layer's object is found by type and id together.
const ObjectKind<TextObject> TextObjects{&TextObjectList,
                                         {.notFound = ERR_FINDTEXTOBJECT,
                                          .isDetached = ObjectFieldSet<TextObject, &TextObject::detached>,
                                          .isLocked = ObjectFieldSet<TextObject, &TextObject::lockCount>,
                                          .copyForLayers = CopyObjectForLayers<OBJ_TEXTOBJECT, CopyForLayers>,
                                          .retarget = RetargetObjectLayers<OBJ_TEXTOBJECT>,
                                          .detach = SetObjectField<TextObject, &TextObject::detached>,
                                          .free = FreeHook}};

namespace
{

ErrorCode AddLayerShowing(VmState *state, const ObjectId &id, int x, int y, int width, int height,
                          const TransformTags *transform, LayerTags *tags, int position, int flags,
                          vxLayer **out)
{
    // Place and size go into the content as well as to AddLayer, because later renders read the
    // image's top-left from the content.
    auto *content = static_cast<LayerContent *>(MemAlloc(sizeof(LayerContent), 1));
    if (!content) return ERR_MEM;
    content->x = x;
    content->y = y;
    content->baseWidth = width;
    content->baseHeight = height;
    return AddLayer(state, OBJ_TEXTOBJECT, &id, x, y, width, height, transform, tags, nullptr, nullptr,
                    nullptr, content, position, flags, out);
}

} // namespace

ErrorCode AddTextObjectLayer(VmState *state, const ObjectId &id, int x, int y, int width, int height,
                             const TransformTags *transform, LayerTags *tags, int position, int flags)
{
    return AddLayerShowing(state, id, x, y, width, height, transform, tags, position, flags, nullptr);
}

ErrorCode FindTextObject(VmState *state, ObjectId id, int flags, TextObject **out)
{
    return TextObjects.Find(state, id, flags, out);
}

// Takes over the planes and the record whatever happens, so the caller must not free them after an
// error.
ErrorCode NewTextObject(ObjectId *id, const TextImage &image, TextRecord *record, TextObject **out)
{
    if (out) *out = nullptr;
    auto *object = static_cast<TextObject *>(MemAlloc(sizeof(TextObject), 1));
    if (!object) {
        // The caller has already given these up, so they have to be freed here.
        FreePlanes(image.bitmap, image.mask, image.alpha);
        FreeRecord(record);
        return ERR_MEM;
    }
    object->header.type = OBJ_TEXTOBJECT;
    object->header.id = id->id;
    // A handle id is only a request: its value is replaced, in the caller's id and in the object,
    // by the new object's address.
    if (id->handle) id->handle = object->header.handle = object;
    object->bitmap = image.bitmap;
    object->mask = image.mask;
    object->alpha = image.alpha;
    // Both sizes start equal. Scaling later changes width and height only, and the base stays as
    // the measure for it.
    object->width = object->baseWidth = image.width;
    object->height = object->baseHeight = image.height;
    object->xOffset = image.left;
    object->yOffset = image.top;
    object->text = record;
    // Scaling and rotating start from these tags, so they need defined values from the beginning.
    ResetTransformTags(&object->transform);
    // Appended last, so that lookups never meet an object without its image and record.
    Append(object);
    if (out) *out = object;
    return 0;
}

ErrorCode CopyTextObjectData(VmState *state, const TextObject *source, ObjectId *newId, TextObject **out)
{
    if (out) *out = nullptr;
    auto *object = static_cast<TextObject *>(MemAlloc(sizeof(TextObject), 1));
    if (!object) return ERR_MEM;
    *object = *source;
    // The assignment above also copied the source's links, handle and data pointer. A fresh header
    // cuts the copy loose, so that freeing it cannot reach the source's data.
    object->header = ObjectHeader{OBJ_TEXTOBJECT, newId->id, nullptr, nullptr, nullptr};
    // Owned pointers are cleared before the first step that can fail; otherwise the failure path
    // would free the source's planes and record.
    object->bitmap = object->mask = object->alpha = nullptr;
    object->text = nullptr;
    // Locks and the detached mark describe the source's situation, so the copy starts without
    // them.
    object->lockCount = 0;
    object->detached = 0;
    // Mask and alpha are asked for only where the source has them, so the copy has the same set of
    // planes. Later steps are skipped once one has failed.
    bool failed =
        CopyBitMapPart(source->bitmap, source->mask, source->alpha, 0, 0, source->width, source->height, 0, 0,
                       nullptr, nullptr, &object->bitmap, source->mask ? &object->mask : nullptr,
                       source->alpha ? &object->alpha : nullptr) != 0;
    if (!failed && source->text) {
        object->text = reinterpret_cast<TextRecord *>(CopyTextData(&source->text->head));
        failed = !object->text;
    }
    if (!failed && source->header.data)
        failed = CloneObjectData(state, source->header.data, &object->header.data) != 0;
    // The copy is not in the list yet, so it is freed directly and nothing has to be unlinked. Any
    // failed step is reported as lack of memory.
    if (failed) {
        FreeTextObjectData(state, object);
        MemFree(object);
        return ERR_MEM;
    }
    if (newId->handle) newId->handle = object->header.handle = object;
    Append(object);
    if (out) *out = object;
    return 0;
}

// TextObjects.Remove chooses between the free and the detach hook of the kind table.
ErrorCode FreeTextObjectById(VmState *state, ObjectId id, int strict)
{
    return TextObjects.Remove(state, id, 0, strict);
}

// Takes the head until none is left, since each removal moves the head on. Locks and layers are
// not consulted, so no layer may be drawn from these objects afterwards.
void FreeAllTextObjects(VmState *state)
{
    while (TextObjectList)
        RemoveTextObject(state, First());
}

void FreeOrphanedTextObjects(VmState *state)
{
    for (TextObject *object = First(), *next = nullptr; object; object = next) {
        // Read before the removal, which frees the block that holds the link.
        next = Next(object);
        // Both conditions are needed: an object not detached still belongs to the script, even
        // when no layer shows it.
        if (object->detached && !FindLayerShowingObject(OBJ_TEXTOBJECT, IdOf(object)))
            RemoveTextObject(state, object);
    }
}

// Lends the object's own planes: the caller must not free them, and the next scaling or rotation
// replaces them. On failure the planes are null, while width and height are left untouched.
ErrorCode GetTextObjectPlanes(ObjectId id, int detached, BitMap **bitmap, BitMap **mask, BitMap **alpha,
                              int *width, int *height)
{
    *bitmap = *mask = *alpha = nullptr;
    TextObject *object = nullptr;
    if (ErrorCode code = FindTextObject(nullptr, id, detached ? OBJLOOKUP_DETACHED : 0, &object)) return code;
    *bitmap = object->bitmap;
    *mask = object->mask;
    *alpha = object->alpha;
    if (width) *width = object->width;
    if (height) *height = object->height;
    return 0;
}

// Lends the record, which stays the object's. Success does not promise one: an object without a
// record gives null with code 0, so callers have to test it.
ErrorCode GetTextObjectRecord(ObjectId id, TextRecord **record, int *xOffset, int *yOffset)
{
    *record = nullptr;
    TextObject *object = nullptr;
    if (ErrorCode code = FindTextObject(nullptr, id, OBJLOOKUP_DETACHED, &object)) return code;
    *record = object->text;
    if (xOffset) *xOffset = object->xOffset;
    if (yOffset) *yOffset = object->yOffset;
    return 0;
}

ErrorCode ScaleOrRotateTextObject(VmState *state, TextObject *object, int width, int height, double angle)
{
    // The image alone is not enough, because the text is laid out again and not stretched.
    if (!object->text) return ERR_WRONGUSAGE;
    // Changes go into a local copy that is stored only after a successful render, so a failure
    // leaves the old image with the tags that belong to it.
    TransformTags transform = object->transform;
    transform.width = width;
    transform.height = height;
    transform.rotate = angle;
    // Measured against the base size, not the present one, so repeated calls do not add up. With a
    // base of 100 x 40, a request for 200 x 80 means a factor of 2 even when the image is already
    // 200 wide.
    MakeTransformMatrix(&transform.matrix, width, height, object->baseWidth, object->baseHeight, 1, 1, angle);
    DecomposeMatrix(&transform);
    TextImage image{};
    if (ErrorCode code = RenderText(state, nullptr, object->text, TEXTKIND_TEXTOBJECT, 0, &transform, nullptr,
                                    RENDERTEXT_NO_TABLES | RENDERTEXT_LAYOUT_ONLY, &image))
        return code;
    // The old planes are given up only now that their replacements exist.
    FreePlanes(object->bitmap, object->mask, object->alpha);
    object->bitmap = image.bitmap;
    object->mask = image.mask;
    object->alpha = image.alpha;
    object->width = image.width;
    object->height = image.height;
    // Whole turns count as upright: 720 leaves a remainder of 0 and keeps the render's offsets. An
    // angle of 90 leaves 90, and both offsets become 0.
    const bool upright = std::fmod(angle, 360.0) == 0;
    object->xOffset = upright ? image.left : 0;
    object->yOffset = upright ? image.top : 0;
    object->transform = transform;
    return 0;
}

// Works on local copies of both tag structures. The draw ends in one of three ways: a layer only,
// a layer that is also blitted to the output at once, or a blit without any layer.
ErrorCode DrawTextObject(VmState *state, TextObject *object, int x, int y, TransformTags *transform,
                         LayerTags *tags, int position, int flags)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    TransformTags t = *transform;
    LayerTags layer{};
    if (tags)
        layer = *tags;
    else
        ResetLayerTags(&layer);
    if (flags & ADDLAYER_REPLACE) ComputeTransformMatrix(&t, object->baseWidth, object->baseHeight);

    if (IsPlaneOutput(display->outputType)) {
        // Starts at 1, so the target is prepared only when there is a selection picture and it
        // reports itself as not ready.
        int prepared = 1;
        if (DisplaySelectionPicture(display, &prepared) && !prepared)
            if (ErrorCode code = PrepareOutputTarget(state)) return code;
    }

    int width = object->width, height = object->height;
    // Without a current picture the area is 0 x 0 and no clip region is used.
    BGPicRecord *current = CurrentBGPic();
    const int areaWidth = current ? current->displayWidth : 0;
    const int areaHeight = current ? current->displayHeight : 0;
    // Position constants become coordinates before any offset is added, since adding to a constant
    // would turn it into another number.
    x = ResolvePositionX(x, width, areaWidth, t.anchorX);
    y = ResolvePositionY(y, height, areaHeight, t.anchorY);
    const bool identity = IsIdentityMatrix(t.matrix);

    Planes planes;
    planes.bitmap = object->bitmap, planes.mask = object->mask, planes.alpha = object->alpha;
    bool transformed = false;
    if (display->layersOn) {
        // The caller's position counts only for a replacing draw.
        const int at = (flags & ADDLAYER_REPLACE) ? position : -1;
        const int addFlags =
            flags & (ADDLAYER_HIDDEN | ADDLAYER_REPLACE | ADDLAYER_KEEP_POSITIONS | ADDLAYER_KEEP_FILTERS);
        // Added in 64 bits and then brought into int range: 2147483600 plus an offset of 100 would
        // overflow an int. The anchor is not subtracted here, because t carries it to the layer
        // engine.
        const int64_t left = int64_t{x} + object->xOffset, top = int64_t{y} + object->yOffset;
        vxLayer *made = nullptr;
        if (ErrorCode code = AddLayerShowing(state, IdOf(object), DoubleToIntSaturated(double(left)),
                                             DoubleToIntSaturated(double(top)), width, height, &t, &layer, at,
                                             addFlags, &made))
            return code;
        // The layer engine has painted every new layer but a plain one on top.
        if ((flags & (ADDLAYER_HIDDEN | 4 | ADDLAYER_REPLACE)) || !CommandShowsNewLayer(made)) return 0;
    } else {
        // Without layers the transform has to be worked into the pixels now. The request gets the
        // top-left with the anchor already taken off: a width of 200 and an anchorX of 0.5 move it
        // 100 to the left.
        if (!identity) {
            const DisplayTransformRequest request{.vm = state,
                                                  .bitmap = planes.bitmap,
                                                  .mask = planes.mask,
                                                  .alpha = planes.alpha,
                                                  .x = x - TruncProduct(width, t.anchorX) + object->xOffset,
                                                  .y = y - TruncProduct(height, t.anchorY) + object->yOffset,
                                                  .width = width,
                                                  .height = height,
                                                  .anchorX = t.anchorX,
                                                  .anchorY = t.anchorY,
                                                  .tags = &t,
                                                  .smooth = t.smoothScale,
                                                  .keepMask = planes.mask != nullptr,
                                                  .keepAlpha = planes.alpha != nullptr};
            DisplayTransformResult out;
            if (ErrorCode code = TransformForDisplay(request, &out)) return code;
            // These planes belong to this draw, and owned has them freed on every later return,
            // errors included.
            planes.bitmap = out.bitmap, planes.mask = out.mask, planes.alpha = out.alpha, planes.owned = true;
            x = out.x, y = out.y, width = out.width, height = out.height;
            transformed = true;
        }
        if (AnyFilterOn(layer.filters) || layer.transparency) {
            // Effects are applied to the planes themselves. While these are still the object's
            // own, a copy is needed, or the effect would stay in the object and build up with each
            // draw.
            if (!planes.owned) {
                BitMap *b = nullptr, *m = nullptr, *a = nullptr;
                if (ErrorCode code = CopyBitMapPart(planes.bitmap, planes.mask, planes.alpha, 0, 0, width,
                                                    height, 0, 0, nullptr, nullptr, &b,
                                                    planes.mask ? &m : nullptr, planes.alpha ? &a : nullptr))
                    return code;
                planes.bitmap = b, planes.mask = m, planes.alpha = a, planes.owned = true;
            }
            // Mask and alpha go by address so that the effects can set them; Planes then frees
            // whatever is left there.
            if (ErrorCode code =
                    ApplyLayerEffects(&layer, planes.bitmap, &planes.mask, &planes.alpha, width, height))
                return code;
        }
        // Without layers, a hidden or replacing draw puts nothing on the output, though errors
        // from the steps above are still reported.
        if (flags & (ADDLAYER_REPLACE | ADDLAYER_HIDDEN)) return 0;
    }

    // A transformed image already has its final top-left, and applying offset and anchor again
    // would shift it twice. Otherwise x = 300 with an offset of 2, a width of 200 and an anchor of
    // 0.5 gives 300 + 2 - 100 = 202.
    if (!transformed) {
        x += object->xOffset - TruncProduct(width, t.anchorX);
        y += object->yOffset - TruncProduct(height, t.anchorY);
    }
    // With a picture as output and layers on, the new layer's area is only marked as changed and
    // nothing is blitted here. With layers off the draw goes on to the blit.
    if (display->outputType == OUTPUT_BGPIC) {
        if (current && display->layersOn) AddLayerDirtyRect(&display->dirtyRects, LastLayer(current));
        if (display->layersOn) return 0;
    }
    // Software double buffering needs to know which area changed; the other cases need no record.
    if (display->outputType == OUTPUT_DISPLAY && display->doubleBuffered && !display->hardwareDoubleBuffer)
        AddDirtyRect(&display->dirtyRects, x, y, width, height);
    if (!planes.bitmap) return 0;
    // Source and target sizes are the same pair, since any scaling was done above.
    SafeBlt(state, planes.bitmap, 0, 0, display->outputBitMap, x, y, width, height, width, height, areaWidth,
            areaHeight, SAFEBLT_REDRAW | SAFEBLT_BACKGROUND | SAFEBLT_HARDWARE, planes.mask, planes.alpha,
            current ? static_cast<ClipRegion *>(current->activeClipRegion) : nullptr);
    return 0;
}

// Undoes the offsets that DrawTextObject adds again, so a redraw does not drift: content at 52
// with an offset of 2 is passed as 50 and ends at 52.
ErrorCode DrawTextObjectLayer(VmState *state, ObjectId id, int x, int y, int position,
                              const TransformTags *transform, int flags)
{
    TextObject *object = nullptr;
    // Detached objects are included, as the layer may show one the script has already freed.
    if (ErrorCode code = FindTextObject(state, id, OBJLOOKUP_DETACHED, &object)) return code;
    TransformTags tags = *transform;
    // The layer's content sits at the image's top-left; the drawing position lies before it.
    return DrawTextObject(
        state, object, x - object->xOffset, y - object->yOffset, &tags, nullptr, position,
        flags & (ADDLAYER_HIDDEN | ADDLAYER_REPLACE | ADDLAYER_KEEP_POSITIONS | ADDLAYER_KEEP_FILTERS));
}

// ---- The layer content kind ---------------------------------------------------------------------

namespace
{

// A text object's layer keeps no record of its own: the object's record is laid out again
// at the layer's place (its content holds the image's top-left) and rebuilt like TEXTOUT.
ErrorCode RenderTextObjectLayer(VmState *state, vxLayer *layer, LayerContent *content, DirtyRect *area,
                                const TransformTags *transform)
{
    TextRecord *kept = nullptr;
    int xOffset = 0, yOffset = 0;
    if (ErrorCode code = GetTextObjectRecord(layer->source, &kept, &xOffset, &yOffset)) return code;
    if (!kept) return ERR_WRONGUSAGE;
    // A shallow copy: the place can change without touching the object, while both share their
    // tables at first. That is how tables made by the render are told apart afterwards.
    TextRecord work = *kept;
    // Back from the image's top-left to the drawing position, which is what the layout starts
    // from.
    work.head.x = content->x - xOffset;
    work.head.y = content->y - yOffset;
    TextLayerTarget target{area, 0, 0};
    LayerTags tags{};
    ResetLayerTags(&tags);
    const ErrorCode code = RenderTextTo(state, layer, &work, TEXTKIND_TEXTOUT, kept->tagsOff, transform,
                                        &tags, RENDERTEXT_REBUILD, nullptr, &target);
    // Tables made on the way belong to the copy only.
    if (work.lineBreaks != kept->lineBreaks) MemFree(work.lineBreaks);
    if (work.tabTable != kept->tabTable) MemFree(work.tabTable);
    return code;
}

// A replacing render draws the object anew at the layer's position; otherwise its text is
// laid out again into the layer.
ErrorCode RenderTextObjectContent(VmState *state, vxLayer *layer, int position, BitMap *,
                                  LayerContent *content, DirtyRect *area, TransformTags *transform, int flags)
{
    // The content's place is passed as it is, since DrawTextObjectLayer takes the offsets off
    // itself.
    if (flags & RERENDER_REPLACE)
        return DrawTextObjectLayer(state, layer->source, content->x, content->y, position, transform, flags);
    return RenderTextObjectLayer(state, layer, content, area, transform);
}

// The 1 lets the lookup find detached objects. The planes are lent, not copied, so they remain the
// text object's.
ErrorCode GetTextObjectLayerPlanes(VmState *, vxLayer *layer, int, LayerPlanes *out)
{
    return GetTextObjectPlanes(layer->source, 1, &out->bitmap, &out->mask, &out->alpha, &out->width,
                               &out->height);
}

} // namespace

// No free hook is set: the content made here holds only a place and a size, while planes and
// record belong to the text object.
const LayerContentKind TextObjectLayerKind = {
    .render = RenderTextObjectContent,
    .border = RenderTextKindBorder,
    .copy = CopyPlainLayerContent,
    .free = nullptr,
    .planes = GetTextObjectLayerPlanes,
    .frameSize = nullptr,
    .move = nullptr,
    .bodyHidden = nullptr,
    .stop = nullptr,
};
