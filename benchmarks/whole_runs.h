// Whole-process comparisons: our player and Debian's lua5.1 run as child processes in
// alternating pairs, so that load on the shared machine falls on both alike. Each run's
// CPU time (user and system, from wait4) and wall time are taken; a comparison reports the
// medians and the median and range of the per-pair ratios.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

struct ChildRun {
    double cpu = -1;  // seconds of user and system time; negative when the run failed
    double wall = -1; // seconds
};

// Runs the program (found on PATH when the name has no slash) with its output discarded,
// in the given environment (the benchmark's own when none).
inline ChildRun RunChild(const std::vector<std::string> &argv, char *const *env = nullptr)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env ? env : environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run;
    if (spawned != 0) return run;
    int status = 0;
    struct rusage usage {
    };
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return run;
}

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> v)
{
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    return s;
}

struct PairComparison {
    bool ok = false;
    int pairs = 0;
    Spread oursCpu, theirsCpu, cpuRatio;
    Spread oursWall, theirsWall, wallRatio;
};

// Alternates ours and theirs for the given number of pairs (one untimed warm-up pair first,
// so that both start with their files in the page cache).
inline PairComparison ComparePairs(const std::vector<std::string> &ours,
                                   const std::vector<std::string> &theirs, int pairs,
                                   char *const *env = nullptr)
{
    PairComparison c;
    if (RunChild(ours, env).cpu < 0 || RunChild(theirs, env).cpu < 0) return c;
    std::vector<double> oc, tc, cr, ow, tw, wr;
    for (int i = 0; i < pairs; ++i) {
        ChildRun a = RunChild(ours, env);
        ChildRun b = RunChild(theirs, env);
        if (a.cpu < 0 || b.cpu < 0) return c;
        oc.push_back(a.cpu);
        tc.push_back(b.cpu);
        ow.push_back(a.wall);
        tw.push_back(b.wall);
        // A run shorter than the clock's resolution counts as one microsecond.
        cr.push_back(std::max(a.cpu, 1e-6) / std::max(b.cpu, 1e-6));
        wr.push_back(a.wall / b.wall);
    }
    c.ok = true;
    c.pairs = pairs;
    c.oursCpu = SpreadOf(oc);
    c.theirsCpu = SpreadOf(tc);
    c.cpuRatio = SpreadOf(cr);
    c.oursWall = SpreadOf(ow);
    c.theirsWall = SpreadOf(tw);
    c.wallRatio = SpreadOf(wr);
    return c;
}

inline void PrintPairsHeader()
{
    std::printf("%-10s %5s %10s %10s %22s %10s %10s %22s\n", "case", "pairs", "ours cpu", "lua cpu",
                "cpu ratio med [range]", "ours wall", "lua wall", "wall ratio med [range]");
}

// One line: medians in milliseconds, ratios ours / lua5.1.
inline void PrintPairs(const char *name, const PairComparison &c)
{
    if (!c.ok) {
        std::printf("%-10s  failed (lua5.1 missing or a run failed)\n", name);
        return;
    }
    std::printf("%-10s %5d %8.1fms %8.1fms %6.2f [%5.2f-%5.2f] %8.1fms %8.1fms %6.2f [%5.2f-%5.2f]\n", name,
                c.pairs, c.oursCpu.median * 1e3, c.theirsCpu.median * 1e3, c.cpuRatio.median, c.cpuRatio.min,
                c.cpuRatio.max, c.oursWall.median * 1e3, c.theirsWall.median * 1e3, c.wallRatio.median,
                c.wallRatio.min, c.wallRatio.max);
    std::fflush(stdout);
}

// Takes "PREFIXN" (for example "--rounds=7") out of the arguments (the rest go on); the
// fallback when it is absent.
inline int TakeCountOption(int *argc, char **argv, const char *prefix, int fallback)
{
    int count = fallback;
    int kept = 1;
    const size_t length = std::strlen(prefix);
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], prefix, length) == 0)
            count = std::max(1, std::atoi(argv[i] + length));
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    return count;
}

// Takes "--pairs=N" out of the arguments (the rest go to Google Benchmark); the default
// when it is absent.
inline int TakePairsOption(int *argc, char **argv, int fallback)
{
    return TakeCountOption(argc, argv, "--pairs=", fallback);
}

// The folder of the running benchmark, where the build also puts the player.
inline std::string ExecutableFolder()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string text(path);
    return text.substr(0, text.rfind('/'));
}
