// Whole runs of a minimal applet (start, one print, shutdown) by the built player beside
// Debian's lua5.1 -e 'print(1)', both as child processes in alternating pairs (CPU and wall
// time, medians and the range of the ratio ours / lua5.1); then the player's start-up split
// by phase, run in process. Option: --pairs=N (default 41).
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

#include "whole_runs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

std::string gApplet;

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
    int pairs = TakePairsOption(&argc, argv, 41);
    std::string player = ExecutableFolder() + "/veltrixon";
    WriteApplet();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nWhole runs: %s minimal.vxa -QUIET against lua5.1 -e 'print(1)', alternating "
                "(goal: within 1.5x)\n",
                player.c_str());
    PrintPairsHeader();
    PrintPairs("startup", ComparePairs({player, gApplet, "-QUIET"}, {"lua5.1", "-e", "print(1)"}, pairs));
    unlink(gApplet.c_str());
    rmdir(gApplet.substr(0, gApplet.rfind('/')).c_str());
    return 0;
}
