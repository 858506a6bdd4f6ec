// Calls of a registered no-op command from a script loop, against Debian's lua5.1 calling
// its builtin `type` in the same loop shape (local function, one argument, numeric for).
// Prints our CPU seconds, lua5.1's, and ours divided by theirs.
#include "lua_peer.h"
#include "vm/auxlib.h"

#include "vxasm/vxasm.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char **environ;

namespace
{

constexpr int kCalls = 10000000;

int Noop(VmState *)
{
    return 0;
}

std::string LoopChunk(int calls)
{
    return R"(
    getglobal r4 "noop"
    loadconst r0 0
    loadconst r1 )" +
           std::to_string(calls) + R"(
    loadconst r2 1
    jump check
loop:
    move r5 r4
    move r6 r0
    call r5 2 1
check:
    forloop r0 loop
    return r0 1
)";
}

VmState *OpenWithNoop()
{
    VmState *L = VmOpen();
    const CommandTableEntry lib[] = {{"Noop", Noop}, {nullptr, nullptr}};
    lua_pushvalue(L, VM_GLOBALSINDEX);
    RegisterCommands(L, nullptr, lib, 0);
    lua_settop(L, 0);
    return L;
}

// CPU seconds of one run of the loop, or a negative number when it failed.
double RunOurs(int calls)
{
    VmState *L = OpenWithNoop();
    std::vector<uint8_t> chunk = vxasm::Assemble(LoopChunk(calls));
    double seconds = -1;
    if (VmLoadBuffer(L, chunk.data(), chunk.size(), "=bench") == 0) {
        std::clock_t start = std::clock();
        ErrorCode code = lua_pcall(L, 0, 0, 0);
        std::clock_t end = std::clock();
        if (code == 0) seconds = static_cast<double>(end - start) / CLOCKS_PER_SEC;
    }
    VmClose(L);
    return seconds;
}

const char *const kLuaScript = R"(
local f = type
local t0 = os.clock()
for i = 1, 10000000 do f(i) end
io.write(string.format("%.6f", os.clock() - t0))
)";

void BM_NoopCommandCall(benchmark::State &state)
{
    constexpr int kBatch = 100000;
    VmState *L = OpenWithNoop();
    std::vector<uint8_t> chunk = vxasm::Assemble(LoopChunk(kBatch));
    for (auto _ : state) {
        VmLoadBuffer(L, chunk.data(), chunk.size(), "=bench");
        lua_pcall(L, 0, 0, 0);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    VmClose(L);
}
BENCHMARK(BM_NoopCommandCall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Best of three for both, so that a busy moment does not decide the ratio.
    double ours = -1, theirs = -1;
    for (int i = 0; i < 3; i++) {
        double o = RunOurs(kCalls);
        if (o >= 0 && (ours < 0 || o < ours)) ours = o;
        double t = RunLuaSeconds(kLuaScript);
        if (t >= 0 && (theirs < 0 || t < theirs)) theirs = t;
    }
    ReportAgainstLua("1e7 calls of a no-op command from a script loop", ours, theirs,
                     "(local f = type; f(i))");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
