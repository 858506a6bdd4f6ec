// Font objects: the list of script names for cached fonts.
#include "text/text/font_objects.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_records.h"

ObjectHeader *FontObjectList = nullptr;

namespace
{

// The object is unlinked before its memory goes, so the list does not point at freed memory. The
// font is left alone because the cache owns it. Freeing through the header pointer works because
// the header is the first member of FontObject.
ErrorCode FreeFontObject(VmState *state, ObjectHeader *object)
{
    UnlinkObject(&FontObjectList, object);
    if (object->data) FreeObjectData(state, object->data);
    MemFree(object);
    return 0;
}

} // namespace

const ObjectKind<FontObject> FontObjects{&FontObjectList,
                                         {.notFound = ERR_FINDFONT2, .free = FreeFontObject}};

ErrorCode FindFontObject(ObjectId id, FontObject **out)
{
    return FontObjects.Find(nullptr, id, 0, out);
}

ErrorCode NewFontObject(ObjectId *id, FontRecord *font, FontObject **out)
{
    if (out) *out = nullptr;
    auto *object = static_cast<FontObject *>(MemAlloc(sizeof(FontObject), 1));
    if (!object) return ERR_MEM;
    object->header.type = OBJ_FONT;
    object->header.id = id->id;
    // A non-null handle on entry is just a request; its value is overwritten with the object's
    // address, both in the object and in the caller's id.
    if (id->handle) id->handle = object->header.handle = object;
    object->font = font;
    AppendObject(&FontObjectList, &object->header);
    if (out) *out = object;
    return 0;
}

ErrorCode CloseFontObject(VmState *state, ObjectId id)
{
    return FontObjects.Remove(state, id, 0, 1);
}

void FreeAllFontObjects(VmState *state)
{
    // The loop ends because FreeFontObject unlinks the head it is given.
    while (FontObjectList)
        FreeFontObject(state, FontObjectList);
}
