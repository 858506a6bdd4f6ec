// Sub-table 8 of the plug-in services: the script VM. Most slots are the native interface's
// own functions; the few whose plug-in form differs go through thin adapters here.
#include "plugins/services.h"

#include "kernel/args/args.h"
#include "kernel/applet/applet.h"
#include "vm/auxlib.h"

static_assert(sizeof(vxBuffer) == sizeof(VmBuffer) && offsetof(vxBuffer, p) == offsetof(VmBuffer, p) &&
              offsetof(vxBuffer, level) == offsetof(VmBuffer, level) &&
              offsetof(vxBuffer, state) == offsetof(VmBuffer, state) &&
              offsetof(vxBuffer, area) == offsetof(VmBuffer, area));
static_assert(sizeof(vxObjectId) == sizeof(ObjectId) &&
              offsetof(vxObjectId, handle) == offsetof(ObjectId, handle));

namespace
{

int PluginLessThan(VmState *state, int a, int b)
{
    return VmLessThan(state, a, b, 0);
}

void PluginCheckId(VmState *state, int narg, vxObjectId *out)
{
    ObjectId id = GetObjectIdArg(state, narg);
    if (out) {
        out->id = id.id;
        out->handle = id.handle;
    }
}

const char *PluginCheckFileName(VmState *state, int narg)
{
    const char *name = luaL_checklstring(state, narg, nullptr);
    return ResolveLinkedFileName(state, name, 0, nullptr);
}

void PluginCheckNewId(VmState *state, int narg, vxNewId *out)
{
    int wasNil = 0;
    int id = GetOptIntArg(state, narg, &wasNil);
    if (out) {
        out->id = id;
        out->wasNil = wasNil;
    }
}

// Room for the array part and for the hash part rounded up to a power of two.
void PluginCreateTable(VmState *state, int arraySize, int hashSize)
{
    int k = 0;
    while (k < 30 && (1 << k) < hashSize)
        ++k;
    VmNewTableSized(state, arraySize > 0 ? arraySize : 0, hashSize > 0 ? k : 0);
}

VmBuffer *Native(vxBuffer *buffer)
{
    return reinterpret_cast<VmBuffer *>(buffer);
}

void PluginBufferInit(VmState *state, vxBuffer *buffer)
{
    VmBufferInit(state, Native(buffer));
}

char *PluginBufferPrepare(vxBuffer *buffer)
{
    return VmBufferPrepare(Native(buffer));
}

void PluginBufferAddBytes(vxBuffer *buffer, const char *bytes, size_t n)
{
    VmBufferAddBytes(Native(buffer), bytes, n);
}

void PluginBufferAddString(vxBuffer *buffer, const char *text)
{
    VmBufferAddString(Native(buffer), text);
}

void PluginBufferAddValue(vxBuffer *buffer)
{
    VmBufferAddValue(Native(buffer));
}

void PluginBufferPushResult(vxBuffer *buffer)
{
    VmBufferPushResult(Native(buffer));
}

} // namespace

const vxVmServices PluginVmServices = {
    lua_gettop,
    lua_settop,
    lua_pushvalue,
    VmRemove,
    VmInsert,
    VmReplace,
    VmIsNativeFunction,
    VmIsNumber,
    VmIsString,
    VmIsUserdata,
    lua_type,
    VmEqual,
    VmRawEqual,
    PluginLessThan,
    lua_tonumber,
    VmToString,
    VmStrLen,
    VmToNativeFunction,
    VmToUserdata,
    VmToPointer,
    VmPushNil,
    lua_pushnumber,
    lua_pushlstring,
    lua_pushstring,
    lua_pushlightuserdata,
    VmPushCClosure,
    lua_gettable,
    VmRawGet,
    VmRawGetIndex,
    lua_newtable,
    VmGetGlobals,
    lua_settable,
    VmRawSet,
    VmRawSetIndex,
    VmSetGlobals,
    lua_pcall,
    VmNext,
    VmConcat,
    VmPushNativeUpvalues,
    VmGetUpvalue,
    VmSetUpvalue,
    VmNewUserdata,
    VmSetMetatable,
    VmGetMetatable,
    VmRaiseError,
    luaL_checklstring,
    luaL_optlstring,
    VmCheckNumber,
    luaL_optnumber,
    VmCheckInt,
    VmOptInt,
    luaL_checktable,
    luaL_checkfunction,
    VmCheckType,
    VmRef,
    VmUnref,
    PluginCheckId,
    VmNewMetatable,
    VmGetRegistryMetatable,
    VmTestUserdataType,
    PluginBufferInit,
    PluginBufferPrepare,
    PluginBufferAddBytes,
    PluginBufferAddString,
    PluginBufferAddValue,
    PluginBufferPushResult,
    VmFindString,
    VmCheckStack,
    PluginCheckFileName,
    PluginCheckNewId,
    VmPushBoolean,
    VmToBoolean,
    PluginCreateTable,
    VmTypeName,
    VmCall,
    VmGetGCThreshold,
    VmGetGCCount,
    VmSetGCThreshold,
};
