// Sub-table 8 of the plug-in services: the script VM. Most slots are the native interface's
// own functions; the few whose plug-in form differs go through thin adapters here. Every slot
// that can raise is guarded (service_guard.h); the neutral values below are what a failed one
// gives back.
#include "plugins/services.h"

#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "plugins/internal.h"
#include "plugins/service_guard.h"
#include "vm/auxlib.h"

#include <cstring>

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

// The player's own functions as guarded entries; closures are made of the functions
// themselves, so that hooks on them still apply.
vxCommandFunction PluginToCFunction(VmState *state, int index)
{
    return PluginCommandEntry(VmToNativeFunction(state, index));
}

void PluginPushCClosure(VmState *state, vxCommandFunction function, int n)
{
    VmPushCClosure(state, PluginCommandTarget(function), n);
}

using service_guard::Stopped;
using service_guard::Zero;

// A text checked out of an argument: empty, of length 0.
struct CheckedText : Zero {
    template <typename R> static R Value(ErrorCode, VmState *, int, size_t *length)
    {
        if (length) *length = 0;
        return "";
    }
    template <typename R> static R Value(ErrorCode, VmState *, int, const char *, size_t *length)
    {
        if (length) *length = 0;
        return "";
    }
};

// An id record read from an argument: zero.
struct ZeroRecord : Zero {
    template <typename R, typename Record> static R Value(ErrorCode, VmState *, int, Record *out)
    {
        if (out) *out = Record{};
    }
};

// A new userdata that could not be made: a zeroed block that lives on, so that a plug-in
// that fills it writes into memory of its own (none beyond 64 KB).
void *ScratchBlock(size_t size)
{
    alignas(16) static unsigned char scratch[64 * 1024];
    if (size > sizeof scratch) return nullptr;
    std::memset(scratch, 0, size);
    return scratch;
}

// Also when the interface, quiet after an error, makes none.
void *PluginNewUserdata(VmState *state, size_t size)
{
    void *block = VmNewUserdata(state, size);
    return block ? block : ScratchBlock(size);
}

struct Scratch : Zero {
    template <typename R> static R Value(ErrorCode, VmState *, size_t size) { return ScratchBlock(size); }
};

// A buffer that could not be flushed: its own area, empty.
struct BufferArea : Zero {
    template <typename R> static R Value(ErrorCode, vxBuffer *buffer)
    {
        if (!buffer) return nullptr;
        buffer->p = buffer->area;
        return buffer->area;
    }
};

// A call that failed or was not made: the function and its arguments are dropped, as by a
// protected call that failed, and the code is its result.
struct FailedCall : Zero {
    static constexpr bool stopsWhilePending = true;
    template <typename R, typename... Rest> static R Value(ErrorCode code, VmState *state, int nargs, Rest...)
    {
        if (nargs >= 0 && nargs < lua_gettop(state)) lua_settop(state, -(nargs + 1) - 1);
        return code;
    }
};

using service_guard::MinusOne;
using service_guard::Text;

} // namespace

const vxVmServices PluginVmServices = {
    lua_gettop,
    Guarded<lua_settop>,
    Guarded<lua_pushvalue>,
    Guarded<VmRemove>,
    Guarded<VmInsert>,
    Guarded<VmReplace>,
    Guarded<VmIsNativeFunction>,
    Guarded<VmIsNumber>,
    Guarded<VmIsString>,
    Guarded<VmIsUserdata>,
    Guarded<lua_type, MinusOne>,
    Guarded<VmEqual, Stopped<>>,
    Guarded<VmRawEqual>,
    Guarded<PluginLessThan, Stopped<>>,
    Guarded<lua_tonumber>,
    Guarded<VmToString, Text>,
    Guarded<VmStrLen>,
    Guarded<PluginToCFunction>,
    Guarded<VmToUserdata>,
    Guarded<VmToPointer>,
    Guarded<VmPushNil>,
    Guarded<lua_pushnumber>,
    Guarded<lua_pushlstring>,
    Guarded<lua_pushstring>,
    Guarded<lua_pushlightuserdata>,
    Guarded<PluginPushCClosure>,
    Guarded<lua_gettable, Stopped<>>,
    Guarded<VmRawGet>,
    Guarded<VmRawGetIndex>,
    Guarded<lua_newtable>,
    Guarded<VmGetGlobals>,
    Guarded<lua_settable, Stopped<>>,
    Guarded<VmRawSet>,
    Guarded<VmRawSetIndex>,
    Guarded<VmSetGlobals>,
    Guarded<lua_pcall, FailedCall>,
    Guarded<VmNext>,
    Guarded<VmConcat, Stopped<>>,
    Guarded<VmPushNativeUpvalues>,
    Guarded<VmGetUpvalue>,
    Guarded<VmSetUpvalue>,
    Guarded<PluginNewUserdata, Scratch>,
    Guarded<VmSetMetatable>,
    Guarded<VmGetMetatable>,
    Guarded<VmRaiseError>,
    Guarded<luaL_checklstring, CheckedText>,
    Guarded<luaL_optlstring, CheckedText>,
    Guarded<VmCheckNumber>,
    Guarded<luaL_optnumber>,
    Guarded<VmCheckInt>,
    Guarded<VmOptInt>,
    Guarded<luaL_checktable>,
    Guarded<luaL_checkfunction>,
    Guarded<VmCheckType>,
    Guarded<VmRef, MinusOne>,
    Guarded<VmUnref>,
    Guarded<PluginCheckId, ZeroRecord>,
    Guarded<VmNewMetatable>,
    Guarded<VmGetRegistryMetatable>,
    Guarded<VmTestUserdataType>,
    Guarded<PluginBufferInit>,
    Guarded<PluginBufferPrepare, BufferArea>,
    Guarded<PluginBufferAddBytes>,
    Guarded<PluginBufferAddString>,
    Guarded<PluginBufferAddValue>,
    Guarded<PluginBufferPushResult>,
    VmFindString,
    Guarded<VmCheckStack>,
    Guarded<PluginCheckFileName, Text>,
    Guarded<PluginCheckNewId, ZeroRecord>,
    Guarded<VmPushBoolean>,
    Guarded<VmToBoolean>,
    Guarded<PluginCreateTable>,
    VmTypeName,
    Guarded<VmCall, FailedCall>,
    Guarded<VmGetGCThreshold>,
    Guarded<VmGetGCCount>,
    Guarded<VmSetGCThreshold>,
};
