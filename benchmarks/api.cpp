// Calls of a registered no-op command from a script loop, against Debian's lua5.1 calling
// its builtin `type` in the same loop shape (local function, one argument, numeric for).
// Prints our CPU seconds, lua5.1's, and ours divided by theirs.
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

// Runs lua5.1 on the script text and reads the one number it writes; negative on failure.
double RunLua(const std::string &script)
{
    char path[] = "/tmp/vxbench.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    bool written = write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    close(fd);
    int pipeFds[2];
    if (!written || pipe(pipeFds) != 0) {
        unlink(path);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char program[] = "lua5.1";
    char *argv[] = {program, path, nullptr};
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "lua5.1", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    unlink(path);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return -1;
    return std::strtod(out.c_str(), nullptr);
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
        double t = RunLua(kLuaScript);
        if (t >= 0 && (theirs < 0 || t < theirs)) theirs = t;
    }
    std::printf("1e7 calls of a no-op command from a script loop\n");
    std::printf("  ours (registered no-op):      %.3f s\n", ours);
    if (theirs > 0) {
        std::printf("  lua5.1 (local f = type; f(i)): %.3f s\n", theirs);
        std::printf("  ratio ours/theirs:             %.2f\n", ours / theirs);
    } else {
        std::printf("  lua5.1: not available\n");
    }
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
