// A whole life of a state under LeakSanitizer: userdata with finalizers, a weak table,
// a collection while an upvalue is open, then an error that leaves frames and the open
// upvalue behind for VmClose. Nothing may leak and every finalizer must run once.
#include "vm/auxlib.h"

#include "vxasm/vxasm.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

int gFinalized = 0;
int gFinalizedAtCollect = -1;
int gWeakEntriesAtCollect = -1;

int FinalizeResource(VmState *L)
{
    if (VmTestUserdataType(L, 1, "Resource") != nullptr) gFinalized++;
    return 0;
}

int NewResource(VmState *L)
{
    *static_cast<int *>(VmNewUserdata(L, sizeof(int))) = 1;
    VmGetRegistryMetatable(L, "Resource");
    VmSetMetatable(L, -2);
    return 1;
}

// Makes the table in argument 1 weak-valued.
int Weaken(VmState *L)
{
    luaL_checktable(L, 1);
    lua_newtable(L);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, "v");
    VmRawSet(L, -3);
    VmSetMetatable(L, 1);
    return 0;
}

int Collect(VmState *L)
{
    VmCollectGarbage(L);
    gFinalizedAtCollect = gFinalized;
    lua_pushstring(L, "weak");
    lua_gettable(L, VM_GLOBALSINDEX);
    int entries = 0;
    VmPushNil(L);
    while (VmNext(L, -2)) {
        entries++;
        lua_settop(L, -2);
    }
    gWeakEntriesAtCollect = entries;
    return 0;
}

int Boom(VmState *)
{
    return 1005;
}

const CommandTableEntry kLib[] = {
    {"NewResource", NewResource}, {"Weaken", Weaken}, {"Collect", Collect}, {"Boom", Boom},
    {nullptr, nullptr},
};

const char *const kScript = R"(
    getglobal r5 "newresource"
    newtable r6 0 0
    getglobal r7 "weaken"
    move r8 r6
    call r7 2 1
    setglobal r6 "weak"
    loadconst r0 0
    loadconst r1 100
    loadconst r2 1
    jump check
loop:
    move r9 r5
    call r9 1 2
    settable r6 r0 r9
check:
    forloop r0 loop
    move r9 r5
    call r9 1 2
    setglobal r9 "kept"
    loadconst r3 "captured"
    closure r4 cap
    capture r3
    setglobal r4 "capfn"
    getglobal r10 "collect"
    call r10 1 1
    getglobal r10 "boom"
    call r10 1 1
    return r0 1
.function cap
.upval v
    getupval r0 u0
    return r0 2
.end
)";

TEST(ApiLeakTest, FinalizersWeakTablesAndOpenUpvaluesFreeEverything)
{
    VmErrorThrown = 0;
    gFinalized = 0;
    VmState *L = VmOpen();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(VmNewMetatable(L, "Resource"), 1);
    lua_pushstring(L, "__gc");
    VmPushCClosure(L, FinalizeResource, 0);
    VmRawSet(L, -3);
    lua_settop(L, 0);
    lua_pushvalue(L, VM_GLOBALSINDEX);
    ASSERT_EQ(RegisterCommands(L, nullptr, kLib, 0), 1);
    lua_settop(L, 0);

    std::vector<uint8_t> chunk = vxasm::Assemble(kScript);
    ASSERT_EQ(VmLoadBuffer(L, chunk.data(), chunk.size(), "=leak"), 0);
    // A bare protected run restores nothing: the frames and the open upvalue stay.
    ErrorCode code = VmRunProtected(
        L, [](VmState *s, void *) { VmCall(s, 0, 0); }, nullptr);
    EXPECT_EQ(code, 1005);
    EXPECT_EQ(gFinalizedAtCollect, 100) << "the unreachable resources were finalized";
    EXPECT_EQ(gWeakEntriesAtCollect, 0) << "their weak entries were cleared";

    VmClose(L);
    EXPECT_EQ(gFinalized, 101) << "the kept resource is finalized at close";
    VmErrorThrown = 0;
}

} // namespace
