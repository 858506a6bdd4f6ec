// The icon objects' list, how one is freed, and the lookup by id.
#include "io/icon/icon_objects.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/registry/object_data.h"

ObjectHeader *IconList = nullptr;

namespace
{

ErrorCode UnlinkAndFree(VmState *state, ObjectHeader *object)
{
    auto *icon = reinterpret_cast<IconObject *>(object);
    UnlinkObject(&IconList, object);
    FreeObjectData(state, icon->header.data);
    FreeIconEntries(icon->entries);
    MemFree(icon);
    return 0;
}

} // namespace

const ObjectKind<IconObject> Icons{&IconList, {.notFound = ERR_FINDICON, .free = UnlinkAndFree}};

ErrorCode FindIcon(ObjectId id, IconObject **out)
{
    return Icons.Find(nullptr, id, 0, out);
}
