// Whole runs of a minimal applet (start, one print, shutdown) by the built player, run as a
// user runs it (no options), beside Debian's lua5.1 -e 'print(1)', both as child processes
// in alternating pairs (CPU and wall time, medians and the range of the ratio ours / lua5.1),
// once without an X server (DISPLAY unset) and once with one (the benchmark's DISPLAY, else
// an Xvfb started here); then the first window: an applet that draws one box on its 640x480
// display, beside a plain SDL2 program that opens such a window, fills a rectangle and quits
// (peer_sdl_box, built beside the benchmark; skipped without an X server); then the player's
// start-up split by phase, run in process.
// Option: --pairs=N (default 41).
#include "player/startup.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/display.h"
#include "display/windows/display_windows.h"
#include "kernel/applet/applet.h"
#include "kernel/errors/errors.h"
#include "kernel/process/player_records.h"
#include "kernel/registry/attributes.h"
#include "platform/startup_hooks.h"
#include "player/deferred_display.h"
#include "player/options.h"
#include "player/player.h"
#include "player/startup_objects.h"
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
#include <memory>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

std::string gFolder, gApplet, gBoxApplet;

std::string WriteApplet(const char *name, const char *script)
{
    std::string path = gFolder + "/" + name + ".vxa";
    vxpack::Bytes bytes = vxpack::AppletBuilder().Name(name).Script(vxasm::Assemble(script)).Build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void WriteApplets()
{
    char folder[] = "/tmp/vx_bench_startup.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    gFolder = folder;
    gApplet =
        WriteApplet("minimal", "getglobal r0 \"debugprint\"\nloadconst r1 1\ncall r0 2 1\nreturn r0 1\n");
    gBoxApplet =
        WriteApplet("box", "getglobal r0 \"box\"\nloadconst r1 10\nloadconst r2 10\nloadconst r3 100\n"
                           "loadconst r4 100\ncall r0 5 1\nreturn r0 1\n");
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
    // As in the player's own run: a display that nothing draws on is never made.
    AllowDisplayDeferral(1);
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
        if (!error) error = OpenInitialDisplays(vm, record, cmdline);
        if (!error) ArmDeferredDisplay(vm);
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

// The benchmark's environment with DISPLAY set to the value (removed when empty).
struct Environment {
    std::vector<std::string> entries;
    std::vector<char *> pointers;

    explicit Environment(const std::string &display)
    {
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) entries.push_back(*e);
        if (!display.empty()) entries.push_back("DISPLAY=" + display);
        for (std::string &entry : entries)
            pointers.push_back(entry.data());
        pointers.push_back(nullptr);
    }
    char *const *get() { return pointers.data(); }
};

// An Xvfb of its own when the benchmark has no X server: its display name, or "" when it
// cannot be started.
struct OwnXServer {
    pid_t pid = 0;
    std::string display;

    OwnXServer()
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd,  "-nolisten",
                                         "tcp",  "-screen",    "0", "1280x1024x24"};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            pid = 0;
            close(fds[0]);
            return;
        }
        char number[16] = {};
        ssize_t n = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        if (n > 0) display = ":" + std::to_string(std::atoi(number));
    }
    ~OwnXServer()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
};

} // namespace

int main(int argc, char **argv)
{
    int pairs = TakePairsOption(&argc, argv, 41);
    std::string player = ExecutableFolder() + "/veltrixon";
    WriteApplets();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nWhole runs: %s minimal.vxa against lua5.1 -e 'print(1)', alternating "
                "(goal: within 1.5x)\n",
                player.c_str());
    PrintPairsHeader();
    Environment headless("");
    PrintPairs("no X", ComparePairs({player, gApplet}, {"lua5.1", "-e", "print(1)"}, pairs, headless.get()));
    const char *given = std::getenv("DISPLAY");
    std::unique_ptr<OwnXServer> own;
    if (!given || !*given) own = std::make_unique<OwnXServer>();
    std::string server = own ? own->display : std::string(given);
    if (server.empty()) {
        std::printf("%-10s  skipped (no X server could be started)\n", "X");
    } else {
        Environment withX(server);
        PrintPairs("X", ComparePairs({player, gApplet}, {"lua5.1", "-e", "print(1)"}, pairs, withX.get()));
        std::printf("\nThe first window: %s box.vxa against peer_sdl_box (lua columns: the SDL "
                    "program), alternating (goal: within 1.1x)\n",
                    player.c_str());
        PrintPairsHeader();
        PrintPairs("box", ComparePairs({player, gBoxApplet}, {ExecutableFolder() + "/peer_sdl_box"}, pairs,
                                       withX.get()));
    }
    unlink(gApplet.c_str());
    unlink(gBoxApplet.c_str());
    rmdir(gFolder.c_str());
    return 0;
}
