// One full collection over 1e6 live tables and 1e6 garbage tables, against Debian's
// lua5.1 running collectgarbage("collect") over the same heap shape (the collector
// stopped while the heap is built). Prints our CPU seconds, lua5.1's, and the ratio.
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
        double t = RunLua(kLuaScript);
        if (t >= 0 && (theirs < 0 || t < theirs)) theirs = t;
    }
    std::printf("full collection: 1e6 live tables, 1e6 garbage tables\n");
    std::printf("  ours:                          %.3f s\n", ours);
    if (theirs > 0) {
        std::printf("  lua5.1 collectgarbage(\"collect\"): %.3f s\n", theirs);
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
