// Font objects: the list of script names for cached fonts.
#include "text/text/font_objects.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/object_types.h"
#include "objects/layer_records.h"
#include "platform/os.h"

ObjectHeader *FontObjectList = nullptr;

namespace
{

void Unlink(FontObject *object)
{
    for (ObjectHeader **link = &FontObjectList; *link; link = &(*link)->next)
        if (*link == &object->header) {
            *link = object->header.next;
            object->header.next = nullptr;
            return;
        }
}

void FreeFontObject(VmState *state, FontObject *object)
{
    Unlink(object);
    if (object->header.data && LayerObjectData.release) LayerObjectData.release(state, object->header.data);
    MemFree(object);
}

} // namespace

ErrorCode FindFontObject(ObjectId id, FontObject **out)
{
    *out = nullptr;
    for (ObjectHeader *object = FontObjectList; object; object = object->next)
        if (ObjectMatches(object, id)) {
            *out = reinterpret_cast<FontObject *>(object);
            return 0;
        }
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDFONT2;
}

ErrorCode NewFontObject(ObjectId *id, FontRecord *font, FontObject **out)
{
    if (out) *out = nullptr;
    auto *object = static_cast<FontObject *>(MemAlloc(sizeof(FontObject), 1));
    if (!object) return ERR_MEM;
    object->header.type = OBJ_FONT;
    object->header.id = id->id;
    if (id->handle) id->handle = object->header.handle = object;
    object->font = font;
    ObjectHeader **link = &FontObjectList;
    while (*link)
        link = &(*link)->next;
    *link = &object->header;
    if (out) *out = object;
    return 0;
}

ErrorCode CloseFontObject(VmState *state, ObjectId id)
{
    FontObject *object = nullptr;
    if (ErrorCode code = FindFontObject(id, &object)) return code;
    FreeFontObject(state, object);
    return 0;
}

void FreeAllFontObjects(VmState *state)
{
    while (FontObjectList)
        FreeFontObject(state, reinterpret_cast<FontObject *>(FontObjectList));
}
