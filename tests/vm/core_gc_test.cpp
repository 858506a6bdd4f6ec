// The collector: weak tables, userdata finalizers (once, and at close), freeing of what
// became unreachable, the adaptive threshold, and shrinking of the string table, the
// scratch buffer, the stack and the frame array.
#include "core_fixture.h"

#include <string>
#include <vector>

namespace vmcore
{
namespace
{

class GcTest : public CoreTest
{
  protected:
    // Pushes a new table with {__mode = mode} as its metatable.
    void PushWeakTable(const char *mode)
    {
        lua_newtable(L);
        lua_newtable(L);
        lua_pushstring(L, "__mode");
        lua_pushstring(L, mode);
        lua_settable(L, -3);
        VmSetMetatable(L, -2);
    }

    int CountEntries(int index)
    {
        int n = 0;
        VmPushNil(L);
        while (VmNext(L, index)) {
            n++;
            lua_settop(L, -2);
        }
        return n;
    }

    bool IsLive(const VmObject *o)
    {
        for (VmObject *p = L->global->rootgc; p != nullptr; p = p->next) {
            if (p == o) return true;
        }
        return false;
    }

    void Collect()
    {
        ASSERT_EQ(VmRunProtected(
                      L, [](VmState *state, void *) { VmCollectGarbage(state); }, nullptr),
                  0);
    }
};

TEST_F(GcTest, WeakKeysDropCollectedTablesButKeepStrings)
{
    PushWeakTable("k");
    lua_newtable(L);
    lua_pushnumber(L, 1);
    lua_settable(L, 1);
    lua_pushstring(L, "s");
    lua_pushnumber(L, 2);
    lua_settable(L, 1);
    ASSERT_EQ(CountEntries(1), 2);
    Collect();
    EXPECT_EQ(CountEntries(1), 1);
    lua_pushstring(L, "s");
    lua_gettable(L, 1);
    EXPECT_EQ(Number(-1), 2);
}

TEST_F(GcTest, WeakValuesDropCollectedValues)
{
    PushWeakTable("v");
    lua_newtable(L);
    VmRawSetIndex(L, 1, 1);
    lua_pushstring(L, "kept");
    VmRawSetIndex(L, 1, 2);
    lua_pushstring(L, "key");
    lua_newtable(L);
    lua_settable(L, 1);
    Collect();
    EXPECT_EQ(CountEntries(1), 1);
}

TEST_F(GcTest, UnreachableWeakTableIsFreed)
{
    PushWeakTable("kv");
    const VmObject *t = L->top[-1].object;
    lua_settop(L, 0);
    ASSERT_TRUE(IsLive(t));
    Collect();
    EXPECT_FALSE(IsLive(t));
}

TEST_F(GcTest, SmallAndEmptyTablesKeepWhatTheyReach)
{
    // Each case leaves a table at index 1 (the only root to remain) and pushes last the
    // object that only this table reaches.
    struct Case {
        const char *name;
        void (*build)(VmState *);
    };
    const Case cases[] = {
        {"metatable of an empty table",
         [](VmState *s) {
             lua_newtable(s);
             lua_newtable(s);
             lua_pushvalue(s, -1);
             VmSetMetatable(s, 1);
         }},
        {"metatable of an empty table's metatable",
         [](VmState *s) {
             lua_newtable(s);
             lua_newtable(s);
             lua_newtable(s);
             lua_pushvalue(s, 3);
             VmSetMetatable(s, 2);
             lua_pushvalue(s, 2);
             VmSetMetatable(s, 1);
         }},
        {"value of the one hash entry",
         [](VmState *s) {
             lua_newtable(s);
             lua_newtable(s);
             lua_pushstring(s, "k");
             lua_pushvalue(s, 2);
             lua_settable(s, 1);
         }},
        {"value of the one array slot",
         [](VmState *s) {
             lua_newtable(s);
             lua_newtable(s);
             lua_pushvalue(s, -1);
             VmRawSetIndex(s, 1, 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lua_settop(L, 0);
        c.build(L);
        const VmObject *reached = L->top[-1].object;
        lua_settop(L, 1);
        Collect();
        EXPECT_TRUE(IsLive(reached));
        lua_settop(L, 0);
        Collect();
        EXPECT_FALSE(IsLive(reached));
    }
}

int gFinalized[2];

int CountFinalizer(VmState *L)
{
    int which = static_cast<int>(lua_tonumber(L, VmUpvalueIndex(1)));
    gFinalized[which]++;
    return 0;
}

// Pushes a userdata whose metatable's __gc counts into gFinalized[which].
void PushFinalizable(VmState *L, int which)
{
    VmNewUserdata(L, 16);
    lua_newtable(L);
    lua_pushstring(L, "__gc");
    lua_pushnumber(L, which);
    VmPushCClosure(L, CountFinalizer, 1);
    lua_settable(L, -3);
    VmSetMetatable(L, -2);
}

TEST_F(GcTest, FinalizersRunOnceAndKeepWhatTheyReach)
{
    gFinalized[0] = gFinalized[1] = 0;
    PushFinalizable(L, 0);
    // The userdata's metatable reaches a plain table.
    VmGetMetatable(L, 1);
    lua_pushstring(L, "keep");
    lua_newtable(L);
    const VmObject *kept = L->top[-1].object;
    lua_settable(L, -3);
    lua_settop(L, 0);

    Collect();
    EXPECT_EQ(gFinalized[0], 1);
    EXPECT_TRUE(IsLive(kept)); // the finalized userdata is freed only by the next collection
    Collect();
    EXPECT_EQ(gFinalized[0], 1);
    EXPECT_FALSE(IsLive(kept));
    EXPECT_EQ(L->global->tmudata, nullptr);
}

TEST_F(GcTest, CloseRunsPendingFinalizers)
{
    gFinalized[0] = 0;
    PushFinalizable(L, 0);
    VmClose(L);
    L = VmOpen();
    EXPECT_EQ(gFinalized[0], 1);
}

TEST_F(GcTest, FinalizerErrorsReachTheCollectionPoint)
{
    VmNewUserdata(L, 1);
    lua_newtable(L);
    lua_pushstring(L, "__gc");
    VmPushCClosure(
        L, [](VmState *state) -> int { VmRaiseError(state, 1042); }, 0);
    lua_settable(L, -3);
    VmSetMetatable(L, -2);
    lua_settop(L, 0);
    EXPECT_EQ(VmRunProtected(
                  L, [](VmState *state, void *) { VmCollectGarbage(state); }, nullptr),
              1042);
}

TEST_F(GcTest, ThresholdFollowsTheLiveData)
{
    Collect();
    VmGlobalState *g = L->global;
    EXPECT_EQ(g->GCthreshold, 2 * g->nblocks);
    // Allocation drives automatic collections: dropping tables in a loop stays bounded.
    ASSERT_EQ(Run("loadconst r0 0\nloadconst r1 20000\nloadconst r2 1\njump check\nbody:\nnewtable r4 3 2\n"
                  "check:\nforloop r0 body\nreturn r0 1"),
              0);
    EXPECT_LT(g->nblocks, 4 * 1024 * 1024u);
}

TEST_F(GcTest, StringTableAndBufferShrink)
{
    VmGlobalState *g = L->global;
    for (int i = 0; i < 5000; i++)
        VmNewStringZ(L, ("garbage string " + std::to_string(i)).c_str());
    // A long concatenation grows the scratch buffer.
    ASSERT_EQ(Run("loadconst r0 \"0123456789012345678901234567890123456789\"\nmove r1 r0\nmove r2 r0\n"
                  "concat r3 r0 r2\nreturn r3 1"),
              0);
    EXPECT_GE(g->strsize, 4096);
    size_t buffer = g->buffsize;
    EXPECT_GE(buffer, 120u);
    for (int i = 0; i < 12; i++)
        Collect();
    EXPECT_EQ(g->strsize, 64);
    EXPECT_LE(g->buffsize, 64u);
}

TEST_F(GcTest, FreedSmallBlocksServeNewStringsOfEverySize)
{
    // Freed blocks wait by size class for new objects: every size must get a block that
    // holds it, and the byte count must stay exact through the reuse.
    auto makeAll = [&](char fill) {
        lua_settop(L, 0);
        ASSERT_TRUE(VmCheckStack(L, 310));
        for (size_t length = 0; length <= 300; length++)
            lua_pushlstring(L, std::string(length, fill).c_str(), length);
    };
    auto settle = [&]() {
        lua_settop(L, 0);
        for (int i = 0; i < 12; i++)
            Collect();
        return L->global->nblocks;
    };
    makeAll('a');
    const size_t withStrings = L->global->nblocks;
    const size_t settled = settle();
    makeAll('b');
    EXPECT_EQ(L->global->nblocks, withStrings);
    for (int i = 1; i <= 301; i++)
        ASSERT_EQ(std::string(VmToString(L, i), VmStrLen(L, i)),
                  std::string(static_cast<size_t>(i - 1), 'b'));
    EXPECT_EQ(settle(), settled);

    // A burst of garbage far beyond what is kept goes back to the system.
    for (int i = 0; i < 100000; i++) {
        VmNewStringZ(L, ("garbage " + std::to_string(i)).c_str());
        if (i % 1000 == 0) Collect();
    }
    EXPECT_EQ(settle(), settled);
    EXPECT_LE(L->global->spareBytes, VM_SPARE_BYTES);
}

TEST_F(GcTest, InternedStringsStayInTheirBucketsAsTheTableGrowsAndShrinks)
{
    // Kept strings live through many collections while garbage strings grow the table and
    // each collection shrinks it again: every string must stay in the bucket of its hash, and
    // interning the same bytes must keep finding the same string.
    VmGlobalState *g = L->global;
    lua_newtable(L);
    std::vector<VmString *> kept;
    for (int i = 0; i < 300; i++) {
        const std::string text = "kept " + std::to_string(i * 7919);
        lua_pushnumber(L, i);
        lua_pushstring(L, text.c_str());
        kept.push_back(VmToStr(L->top - 1));
        lua_settable(L, 1);
    }
    std::vector<int> sizes;
    for (int round = 0; round < 12; round++) {
        for (int i = 0; i < 200 * (round % 4 + 1) * (round % 4 + 1); i++)
            VmNewStringZ(L, ("garbage " + std::to_string(round) + " " + std::to_string(i)).c_str());
        sizes.push_back(g->strsize);
        Collect();
        sizes.push_back(g->strsize);
        uint32_t count = 0;
        for (int b = 0; b < g->strsize; b++) {
            for (VmObject *o = g->strt[b]; o != nullptr; o = o->next, count++)
                ASSERT_EQ(static_cast<VmString *>(o)->hash & static_cast<uint32_t>(g->strsize - 1),
                          static_cast<uint32_t>(b))
                    << "round " << round;
        }
        ASSERT_EQ(count, g->strnuse) << "round " << round;
        for (VmString *s : kept)
            ASSERT_EQ(VmNewString(L, VmStrData(s), s->length), s) << "round " << round;
    }
    // The table went both ways, more than once.
    int grew = 0, shrank = 0;
    for (size_t i = 1; i < sizes.size(); i++) {
        grew += sizes[i] > sizes[i - 1];
        shrank += sizes[i] < sizes[i - 1];
    }
    EXPECT_GE(grew, 2);
    EXPECT_GE(shrank, 2);
}

int gDeepStack, gDeepFrames;

TEST_F(GcTest, StackAndFramesShrinkAfterDeepCalls)
{
    SetGlobalFunction("probe", [](VmState *state) {
        gDeepStack = state->stackSize;
        gDeepFrames = state->sizeCi;
        return 0;
    });
    ASSERT_EQ(
        Run(".function rec\n.params 1\neq 1 r0 0\njump done\ngetglobal r1 \"rec\"\nsub r2 r0 1\n"
            "call r1 2 2\nreturn r1 2\ndone:\ngetglobal r1 \"probe\"\ncall r1 1 1\nreturn r0 2\n.end\n"
            "closure r0 rec\nsetglobal r0 \"rec\"\ngetglobal r0 \"rec\"\nloadconst r1 1000\ncall r0 2 2\n"
            "return r0 2"),
        0);
    EXPECT_GT(gDeepStack, 2000);
    EXPECT_GT(gDeepFrames, 1000);
    lua_settop(L, 0);
    for (int i = 0; i < 12; i++)
        Collect();
    EXPECT_LE(L->stackSize, 90);
    EXPECT_LE(L->sizeCi, 16);
    EXPECT_EQ(L->stackLast, L->stack + (L->stackSize - 1 - VM_EXTRA_STACK));
    EXPECT_EQ(Run("loadconst r0 5\nreturn r0 2"), 0);
}

TEST_F(GcTest, ClosedUpvaluesKeepTheirValues)
{
    // A closure's captured table must survive collections after the upvalue was closed.
    ASSERT_EQ(
        Run(".function mk\nnewtable r0 0 0\nsettable r0 \"v\" 9\nclosure r1 get\ncapture r0\nreturn r1 2\n"
            ".function get\n.upval t\ngetupval r0 u0\ngettable r0 r0 \"v\"\nreturn r0 2\n.end\n.end\n"
            "closure r0 mk\ncall r0 1 2\nreturn r0 2"),
        0);
    for (int i = 0; i < 3; i++) {
        Collect();
        // Garbage in between so that freed blocks would be reused.
        for (int j = 0; j < 100; j++) {
            lua_newtable(L);
            lua_settop(L, 1);
        }
    }
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(Number(1), 9);
}

} // namespace
} // namespace vmcore
