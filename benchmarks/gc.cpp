// One full collection over 1e6 live tables and 1e6 garbage tables, against Debian's
// lua5.1 running collectgarbage("collect") over the same heap shape (the collector
// stopped while the heap is built). Prints our CPU seconds, lua5.1's, and the ratio.
#include "lua_peer.h"
#include "vm/auxlib.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

extern char **environ;

namespace
{

constexpr int kTables = 1000000;

// Builds the heap with the collector held off: `live` tables kept in one array table,
// `garbage` tables dropped at once.
VmState *BuildHeap(int live, int garbage)
{
    VmState *L = VmOpen();
    VmSetGCThreshold(L, 4194304);
    lua_newtable(L);
    for (int i = 1; i <= live; i++) {
        lua_newtable(L);
        VmRawSetIndex(L, 1, i);
    }
    for (int i = 0; i < garbage; i++) {
        lua_newtable(L);
        lua_settop(L, 1);
    }
    return L;
}

double CollectOnce(int live, int garbage)
{
    VmState *L = BuildHeap(live, garbage);
    std::clock_t start = std::clock();
    VmCollectGarbage(L);
    std::clock_t end = std::clock();
    VmClose(L);
    return static_cast<double>(end - start) / CLOCKS_PER_SEC;
}

const char *const kLuaScript = R"(
collectgarbage("stop")
local live = {}
for i = 1, 1000000 do live[i] = {} end
for i = 1, 1000000 do local t = {} end
local t0 = os.clock()
collectgarbage("collect")
io.write(string.format("%.6f", os.clock() - t0))
)";

void BM_FullCollection(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        VmState *L = BuildHeap(n, n);
        state.ResumeTiming();
        VmCollectGarbage(L);
        state.PauseTiming();
        VmClose(L);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_FullCollection)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    double ours = -1, theirs = -1;
    for (int i = 0; i < 3; i++) {
        double o = CollectOnce(kTables, kTables);
        if (ours < 0 || o < ours) ours = o;
        double t = RunLuaSeconds(kLuaScript);
        if (t >= 0 && (theirs < 0 || t < theirs)) theirs = t;
    }
    ReportAgainstLua("full collection: 1e6 live tables, 1e6 garbage tables", ours, theirs,
                     "collectgarbage(\"collect\")");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
