// The system library's object data commands and object registry queries. Objects are found
// by type code and id in every registered object list; the type LAYER names a layer of the
// current display's background picture instead.
#include "libs/system/system_commands.h"

#include "common/error_codes.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "objects/image_objects.h"
#include "vm/api.h"

namespace
{

// The item list of the object named by the type at index and the id after it.
ErrorCode FindDataList(VmState *state, int index, ObjectDataItem ***list)
{
    int type = VmCheckInt(state, index);
    // A layer is not in the registered lists, so it has to branch off before the lookup; its own
    // function reads the id argument.
    if (type == OBJ_LAYER) return GetLayerDataList(state, index + 1, list);
    ObjectId id = GetObjectIdArg(state, index + 1);
    ObjectHeader *object = FindRegisteredObject(type, &id);
    // Past this test the caller gets the address of the list's head, not the first item, so that
    // it can also fill an empty list or remove the first item.
    if (!object) return ERR_FINDARRAY;
    *list = &object->data;
    return 0;
}

// The key argument; an empty key is wrong usage.
const char *KeyArg(VmState *state, int index)
{
    size_t length = 0;
    const char *key = luaL_checklstring(state, index, &length);
    return length ? key : nullptr;
}

} // namespace

int SetObjectDataCommand(VmState *state)
{
    CheckArgs(state, 4, 4, 0, 0);
    ObjectDataItem **list = nullptr;
    if (ErrorCode error = FindDataList(state, 1, &list)) return error;
    const char *key = KeyArg(state, 3);
    if (!key) return ERR_WRONGUSAGE;
    return SetObjectDataItem(state, key, 4, list);
}

int GetObjectDataCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    ObjectDataItem **list = nullptr;
    if (ErrorCode error = FindDataList(state, 1, &list)) return error;
    const char *key = KeyArg(state, 3);
    if (!key) return ERR_WRONGUSAGE;
    ObjectDataItem *item = FindObjectDataItem(*list, key);
    if (!item) {
        // Records the key that was asked for, so that the error text can name it.
        SetErrorString(key);
        return ERR_FINDOBJECTDATA;
    }
    PushObjectDataValue(state, item);
    return 1;
}

int HaveObjectDataCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    ObjectDataItem **list = nullptr;
    if (ErrorCode error = FindDataList(state, 1, &list)) return error;
    const char *key = KeyArg(state, 3);
    if (!key) return ERR_WRONGUSAGE;
    // Only a missing key is answered with 0; a missing object has already ended the command with
    // an error.
    lua_pushnumber(state, FindObjectDataItem(*list, key) ? 1 : 0);
    return 1;
}

int ClearObjectDataCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    ObjectDataItem **list = nullptr;
    if (ErrorCode error = FindDataList(state, 1, &list)) return error;
    // Two arguments clear the whole list. A third one, even an explicit nil, is treated as a key.
    if (lua_gettop(state) < 3) {
        // The head is passed by value and cannot be changed by the call, so it is set to null
        // afterwards; otherwise the object would keep pointing at freed items.
        FreeObjectData(state, *list);
        *list = nullptr;
        return 0;
    }
    const char *key = KeyArg(state, 3);
    if (!key) return ERR_WRONGUSAGE;
    if (!RemoveObjectDataItem(state, list, key)) {
        SetErrorString(key);
        return ERR_FINDOBJECTDATA;
    }
    return 0;
}

int CopyObjectDataCommand(VmState *state)
{
    CheckArgs(state, 4, 5, 0, 0);
    ObjectDataItem **source = nullptr;
    ObjectDataItem **destination = nullptr;
    if (ErrorCode error = FindDataList(state, 1, &source)) return error;
    if (ErrorCode error = FindDataList(state, 3, &destination)) return error;
    // Left out, the argument counts as 1, so existing items are replaced.
    bool overwrite = VmOptInt(state, 5, 1) != 0;
    // Copying a list onto itself would change the very list the loop is walking.
    if (source == destination) return 0;
    for (ObjectDataItem *item = *source; item; item = item->next) {
        if (FindObjectDataItem(*destination, item->name) && !overwrite) continue;
        PushObjectDataValue(state, item);
        // The value was just pushed, so the top of the stack is its index.
        ErrorCode error = SetObjectDataItem(state, item->name, lua_gettop(state), destination);
        // Takes the value off before the error is tested, so that the stack does not grow from
        // item to item.
        lua_settop(state, -2);
        // Items copied before the failure stay in the destination.
        if (error) return error;
    }
    return 0;
}

int GetObjectTypeCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    void *handle = VmCheckUserdata(state, 1);
    lua_pushnumber(state, GetObjectTypeOf(handle));
    return 1;
}

int GetObjectsCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    int type = VmCheckInt(state, 1);
    lua_newtable(state);
    // The call fills the table on top of the stack and returns how many objects it found; the
    // script gets both.
    int count = PushObjectsOfType(state, type);
    lua_pushnumber(state, count);
    return 2;
}

int HaveObjectCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    int type = VmCheckInt(state, 1);
    ObjectId id = GetObjectIdArg(state, 2);
    // An object that does not exist is a normal answer here, not an error.
    lua_pushnumber(state, FindRegisteredObject(type, &id) ? 1 : 0);
    return 1;
}
