// Whole runs of a minimal applet (start, one print, shutdown) by the built player beside
// Debian's lua5.1 -e 'print(1)', both as child processes; then the player's start-up split
// by phase, run in process. Prints both figures and the ratio ours / lua5.1.
#include "kernel/applet/applet.h"
#include "kernel/registry/attributes.h"
#include "kernel/errors/errors.h"
#include "kernel/startup/options.h"
#include "kernel/startup/player_records.h"
#include "kernel/startup/player.h"
#include "kernel/startup/startup.h"
#include "kernel/startup/startup_objects.h"
#include "platform/os.h"
#include "common/text_encoding.h"
#include "vm/api.h"

#include "vxasm/vxasm.h"
#include "vxpack/vxpack.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

using Clock = std::chrono::steady_clock;

std::string gApplet;
std::string gPlayer;
double gOursSeconds = -1;
double gLuaSeconds = -1;

std::string ExecutableFolder()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string text(path);
    return text.substr(0, text.rfind('/'));
}

void WriteApplet()
{
    char folder[] = "/tmp/vx_bench_startup.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    gApplet = std::string(folder) + "/minimal.vxa";
    vxpack::Bytes bytes =
        vxpack::AppletBuilder()
            .Name("minimal")
            .Script(vxasm::Assemble("getglobal r0 \"debugprint\"\nloadconst r1 1\ncall r0 2 1\n"
                                    "return r0 1\n"))
            .Build();
    std::ofstream(gApplet, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Seconds of wall time of one child run with its output discarded; negative on failure.
double RunChild(const std::vector<std::string> &argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void RunProcess(benchmark::State &state, const std::vector<std::string> &argv, double *mean)
{
    double total = 0;
    long runs = 0;
    for (auto _ : state) {
        double seconds = RunChild(argv);
        if (seconds < 0) {
            state.SkipWithError("the program could not run");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    if (runs) *mean = total / static_cast<double>(runs);
}

void BM_PlayerProcess(benchmark::State &state)
{
    RunProcess(state, {gPlayer, gApplet, "-QUIET"}, &gOursSeconds);
}
BENCHMARK(BM_PlayerProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Lua51Process(benchmark::State &state)
{
    if (access("/usr/bin/lua5.1", X_OK) != 0) {
        state.SkipWithError("lua5.1 is not installed");
        return;
    }
    RunProcess(state, {"/usr/bin/lua5.1", "-e", "print(1)"}, &gLuaSeconds);
}
BENCHMARK(BM_Lua51Process)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The phases of PlayerMain, in process, each timed alone; counters in microseconds.
void BM_StartupPhases(benchmark::State &state)
{
    int devNull = open("/dev/null", O_WRONLY);
    int savedOut = dup(1);
    std::fflush(stdout);
    dup2(devNull, 1);
    double phases[6] = {};
    std::string applet = gApplet;
    char *argv[] = {const_cast<char *>("veltrixon"), applet.data(), const_cast<char *>("-QUIET"), nullptr};
    long runs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        Player = PlayerProcessState{};
        ResetPlayerSettings();
        Utf8Mode = 1;
        auto *cmdline = static_cast<CmdLineRecord *>(MemAlloc(sizeof(CmdLineRecord), 1));
        auto *record = static_cast<AppletRecord *>(MemAlloc(sizeof(AppletRecord), 1));
        record->versionMajor = 8;
        Player.currentApplet = record;
        VmState *vm = VmOpen();
        Player.mainVm = vm;
        InstallKernelVmServices();
        auto t1 = Clock::now();
        ErrorCode error = ParsePlayerArguments(vm, cmdline, record, 3, argv);
        auto t2 = Clock::now();
        if (!error) error = LoadApplet(vm, cmdline, record);
        if (!error) error = PrepareScript(vm, cmdline, record, 1024);
        auto t3 = Clock::now();
        if (!error) error = CreateDeclaredObjects(vm, cmdline, record);
        auto t4 = Clock::now();
        if (!error) error = OsRunApplet(vm);
        auto t5 = Clock::now();
        ShutdownPlayer(error, vm, cmdline, record);
        auto t6 = Clock::now();
        if (error) {
            state.SkipWithError("the applet did not run");
            break;
        }
        const Clock::time_point marks[] = {t0, t1, t2, t3, t4, t5, t6};
        for (int i = 0; i < 6; ++i)
            phases[i] += std::chrono::duration<double, std::micro>(marks[i + 1] - marks[i]).count();
        ++runs;
    }
    std::fflush(stdout);
    dup2(savedOut, 1);
    close(savedOut);
    close(devNull);
    const char *names[] = {"vm_us",  "options_libraries_us", "applet_us", "declared_us",
                           "run_us", "shutdown_us"};
    for (int i = 0; i < 6; ++i)
        state.counters[names[i]] = runs ? phases[i] / static_cast<double>(runs) : 0;
}
BENCHMARK(BM_StartupPhases)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    gPlayer = ExecutableFolder() + "/veltrixon";
    WriteApplet();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gOursSeconds > 0 && gLuaSeconds > 0)
        std::printf("\nwhole run: ours %.3f ms, lua5.1 %.3f ms, ratio %.2f (goal: within 5x)\n",
                    gOursSeconds * 1e3, gLuaSeconds * 1e3, gOursSeconds / gLuaSeconds);
    unlink(gApplet.c_str());
    rmdir(gApplet.substr(0, gApplet.rfind('/')).c_str());
    return 0;
}
