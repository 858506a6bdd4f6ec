// The interpreter against Debian's lua5.1, lua5.4 and luajit's interpreter (-joff) on the
// same algorithms, two ways: in process (our VM from load to return, with and without the
// player's line hook, against each peer timing its own work with os.clock; CPU time both),
// and whole runs (the player on an applet against each peer on the Lua file; CPU and wall
// time of the processes). Ours and the peers alternate, in an order that turns every round,
// so that load on the shared machine falls on all alike; every ratio is the median of the
// rounds' ratios with its range.
// Options: --rounds=N (in-process rounds, default 7), --pairs=N (whole-run rounds, default
// 11), --whole-only, --in-process-only, --case=NAME, --ours-only (our in-process runs alone,
// for profilers).
#include "vm/vm.h"
#include "player/deferred_display.h"
#include "player/player.h"
#include "vm/api.h"

#include "lua_peer.h"
#include "whole_runs.h"

#include "vxasm/vxasm.h"
#include "vxpack/vxpack.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Runs six small algorithms on our VM and on three Lua interpreters and prints times and ratios.
// Each case has two sources for the same work, assembly for ours and Lua for the peers. Both kinds
// of comparison turn a case into a list of jobs that return seconds, ours first and then the peers
// in kPeers order. RunRounds runs the jobs in turning order, and PrintRatioLine pairs their
// results round by round. A negative time marks a failed run and is left out of the figures. Whole
// runs also need the cases as files, which live in a temporary folder until the tables are
// printed.
struct Case {
    // Also names the case's files, and is what the --case= option is compared with.
    const char *name;
    const char *assembly;
    // Has to end in a newline and must not end in a return statement, because TimedLua appends a
    // print line to it.
    const char *lua;
};

// The loops set their counter one step low and jump to forloop first: r1 begins at 0, the step 1
// is added, and the body sees 1 up to the limit, as in the Lua loop. The second loop of the table
// case resets only r1 and relies on r2 and r3 still holding the limit 5000000 and the step 1. A
// change to a count has to be made in both sources, or the ratio compares different work.
const Case kCases[] = {
    {"fib32", R"(
.function fib
.params 1
.line 2
    lt 1 r0 2
    jump small
.line 3
    getglobal r1 "fib"
    sub r2 r0 1
    call r1 2 2
    getglobal r2 "fib"
    sub r3 r0 2
    call r2 2 2
    add r1 r1 r2
    return r1 2
small:
.line 2
    return r0 2
.end
.line 1
    closure r0 fib
    setglobal r0 "fib"
.line 5
    getglobal r0 "fib"
    loadconst r1 32
    call r0 2 2
    return r0 2
)",
     "function fib(n)\n if n < 2 then return n end\n return fib(n - 1) + fib(n - 2)\nend\nlocal r = "
     "fib(32)\n"},

    {"forsum", R"(
.line 1
    loadconst r0 0
.line 2
    loadconst r1 0
    loadconst r2 30000000
    loadconst r3 1
    jump check
body:
.line 3
    add r0 r0 r1
check:
.line 2
    forloop r1 body
.line 5
    return r0 2
)",
     "local s = 0\nfor i = 1, 30000000 do\n s = s + i\nend\n"},

    {"table", R"(
.line 1
    newtable r0 0 0
.line 2
    loadconst r1 0
    loadconst r2 5000000
    loadconst r3 1
    jump fillcheck
fill:
.line 3
    settable r0 r1 r1
fillcheck:
.line 2
    forloop r1 fill
.line 5
    loadconst r4 0
.line 6
    loadconst r1 0
    jump sumcheck
sum:
.line 7
    gettable r5 r0 r1
    add r4 r4 r5
sumcheck:
.line 6
    forloop r1 sum
    return r4 2
)",
     "local t = {}\nfor i = 1, 5000000 do\n t[i] = i\nend\nlocal s = 0\nfor i = 1, 5000000 do\n s = s + "
     "t[i]\nend\n"},

    {"concat", R"(
.line 1
    loadconst r0 ""
.line 2
    loadconst r1 0
    loadconst r2 30000
    loadconst r3 1
    jump check
body:
.line 3
    move r4 r0
    loadconst r5 "ab"
    concat r0 r4 r5
check:
.line 2
    forloop r1 body
    return r0 2
)",
     "local s = \"\"\nfor i = 1, 30000 do\n s = s .. \"ab\"\nend\n"},

    {"method", R"(
.function inc
.params 2
.line 2
    gettable r2 r0 "v"
    add r2 r2 r1
    settable r0 "v" r2
    return r0 1
.end
.line 1
    newtable r0 0 1
    settable r0 "v" 0
    closure r1 inc
    settable r0 "inc" r1
.line 4
    loadconst r1 0
    loadconst r2 5000000
    loadconst r3 1
    jump check
body:
.line 5
    self r4 r0 "inc"
    loadconst r6 1
    call r4 3 1
check:
.line 4
    forloop r1 body
    return r0 1
)",
     "local obj = {v = 0}\nfunction obj.inc(self, d) self.v = self.v + d end\nfor i = 1, 5000000 do\n "
     "obj:inc(1)\nend\n"},

    {"upvalue", R"(
.function inc
.upval c
.line 2
    getupval r0 u0
    add r0 r0 1
    setupval r0 u0
    return r0 1
.end
.line 1
    loadconst r0 0
    closure r1 inc
    capture r0
.line 3
    loadconst r2 0
    loadconst r3 10000000
    loadconst r4 1
    jump check
body:
.line 4
    move r5 r1
    call r5 1 1
check:
.line 3
    forloop r2 body
    return r0 2
)",
     "local c = 0\nlocal function inc() c = c + 1 end\nfor i = 1, 10000000 do\n inc()\nend\n"},
};

struct Peer {
    const char *name;
    std::vector<std::string> command;
};

// The order fixes the columns of the tables and the job numbers: peer p is job 2 + p in process
// and command 1 + p in whole runs.
const Peer kPeers[] = {
    {"lua5.1", {"lua5.1"}},
    {"lua5.4", {"lua5.4"}},
    {"luajit", {"luajit", "-joff"}},
};
constexpr size_t kPeerCount = std::size(kPeers);

double CpuSeconds()
{
    // This clock counts all threads of this process but no child processes.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds of our VM from loading the chunk to the main chunk's return; -1 on failure.
double OursSeconds(const std::vector<uint8_t> &chunk, bool hooked)
{
    VmState *L = VmOpen();
    if (L == nullptr) return -1;
    if (hooked) InstallPlayerLineHook(L);
    // Opening the VM and installing the hook come before the clock starts, and closing comes after
    // it stops, so none of them is counted. The main chunk's return values are dropped, as the
    // call asks for 0 results.
    const double start = CpuSeconds();
    bool ok = VmLoadBuffer(L, chunk.data(), chunk.size(), "=bench") == 0 && lua_pcall(L, 0, 0, 0) == 0;
    const double seconds = CpuSeconds() - start;
    VmClose(L);
    return ok ? seconds : -1;
}

// The case's Lua source timing its own work.
std::string TimedLua(const Case &c)
{
    // A peer has compiled the whole chunk before the first os.clock runs, so its compile time is
    // not in the printed figure.
    return std::string("local vx_clock0 = os.clock()\n") + c.lua + "print(os.clock() - vx_clock0)\n";
}

// Runs the jobs once each per round, starting one later in the list every round; the
// seconds of job j in round r land in times[j][r] (negative when it failed).
std::vector<std::vector<double>> RunRounds(const std::vector<std::function<double()>> &jobs, int rounds)
{
    std::vector<std::vector<double>> times(jobs.size(), std::vector<double>(static_cast<size_t>(rounds), -1));
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < jobs.size(); ++k) {
            // With 5 jobs, round 0 runs 0 1 2 3 4 and round 1 runs 1 2 3 4 0; a result still lands
            // under its job's own number.
            const size_t j = (k + static_cast<size_t>(r)) % jobs.size();
            times[j][static_cast<size_t>(r)] = jobs[j]();
        }
    }
    return times;
}

// The median of ours and the median and range of ours / theirs over the rounds where both
// ran; ok is false when theirs never ran.
struct Ratio {
    bool ok = false;
    Spread theirs, ratio;
};

Ratio RatioOf(const std::vector<double> &ours, const std::vector<double> &theirs)
{
    std::vector<double> t, q;
    for (size_t r = 0; r < ours.size(); ++r) {
        // A round counts only if both sides have a figure, and a peer time of 0 is left out
        // because it is the divisor. Ours 0.3, -1, 0.5 against 0.2, 0.2, -1 leaves only round 0,
        // with the ratio 1.5.
        if (ours[r] < 0 || theirs[r] <= 0) continue;
        t.push_back(theirs[r]);
        q.push_back(std::max(ours[r], 1e-6) / theirs[r]);
    }
    Ratio result;
    if (q.empty()) return result;
    result.ok = true;
    result.theirs = SpreadOf(t);
    result.ratio = SpreadOf(q);
    return result;
}

std::vector<double> Valid(const std::vector<double> &v)
{
    // A time of 0 is kept; only the negative mark of a failed run drops out.
    std::vector<double> kept;
    for (double x : v)
        if (x >= 0) kept.push_back(x);
    return kept;
}

void PrintRatioHeader(const char *what)
{
    // The widths have to match PrintRatioLine: 9 here is 7 and "ms" there, 8 is 6 and "ms", and 20
    // is the ratio's 6, a space and the 13 of the bracketed range.
    std::printf("%-8s %-7s %9s", "case", "", what);
    for (const Peer &p : kPeers)
        std::printf(" | %-7s %8s %20s", p.name, "ms", "ratio med [range]");
    std::printf("\n");
}

void PrintRatioLine(const char *name, const char *variant, const std::vector<double> &ours,
                    const std::vector<std::vector<double>> &peers)
{
    std::vector<double> valid = Valid(ours);
    if (valid.empty()) {
        std::printf("%-8s %-7s  failed\n", name, variant);
        return;
    }
    std::printf("%-8s %-7s %7.1fms", name, variant, SpreadOf(valid).median * 1e3);
    for (size_t p = 0; p < kPeerCount; ++p) {
        Ratio r = RatioOf(ours, peers[p]);
        if (!r.ok)
            std::printf(" | %-7s %8s %20s", "", "n/a", "n/a");
        else
            std::printf(" | %-7s %6.1fms %6.2f [%5.2f-%5.2f]", "", r.theirs.median * 1e3, r.ratio.median,
                        r.ratio.min, r.ratio.max);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void RunInProcessComparisons(const std::vector<const Case *> &cases, int rounds, bool oursOnly)
{
    std::printf("In process, CPU time: our VM from load to return (plain, and with the player's line hook) "
                "against each peer's own os.clock; %d rounds, order turning\n",
                rounds);
    PrintRatioHeader("ours");
    for (const Case *c : cases) {
        // Assembled once, outside the timed jobs. The jobs hold references to chunk and lua, so
        // they must not outlive this pass of the loop.
        const std::vector<uint8_t> chunk = vxasm::Assemble(c->assembly);
        const std::string lua = TimedLua(*c);
        std::vector<std::function<double()>> jobs = {[&] { return OursSeconds(chunk, false); },
                                                     [&] { return OursSeconds(chunk, true); }};
        if (!oursOnly) {
            for (const Peer &p : kPeers)
                jobs.push_back([&lua, &p] { return RunLuaSeconds(lua, p.command); });
        }
        std::vector<std::vector<double>> times = RunRounds(jobs, rounds);
        // The peers start out as all -1, so with --ours-only, where jobs 2 and up do not exist,
        // their columns print n/a.
        std::vector<std::vector<double>> peers(kPeerCount, std::vector<double>(times[0].size(), -1));
        for (size_t p = 0; p < kPeerCount && !oursOnly; ++p)
            peers[p] = times[2 + p];
        PrintRatioLine(c->name, "plain", times[0], peers);
        PrintRatioLine(c->name, "hooked", times[1], peers);
    }
}

// Writes each case as an applet and as a Lua file into a new temporary folder.
struct CaseFiles {
    std::string folder;
    std::vector<std::string> applets, luaFiles;
};

CaseFiles WriteCaseFiles(const std::vector<const Case *> &cases)
{
    CaseFiles files;
    char folder[] = "/tmp/vx_bench_vm.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    files.folder = folder;
    for (const Case *c : cases) {
        vxpack::Bytes bytes =
            vxpack::AppletBuilder().Name(c->name).Script(vxasm::Assemble(c->assembly)).Build();
        std::string applet = files.folder + "/" + c->name + ".vxa";
        // The stream is a temporary that closes at the end of the statement, so its data is
        // flushed before a child opens the file.
        std::ofstream(applet, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::string lua = files.folder + "/" + c->name + ".lua";
        std::ofstream(lua) << c->lua;
        files.applets.push_back(applet);
        files.luaFiles.push_back(lua);
    }
    return files;
}

void RemoveCaseFiles(const CaseFiles &files)
{
    for (const std::string &path : files.applets)
        unlink(path.c_str());
    for (const std::string &path : files.luaFiles)
        unlink(path.c_str());
    rmdir(files.folder.c_str());
}

void RunWholeComparisons(const std::vector<const Case *> &cases, int rounds)
{
    std::string player = ExecutableFolder() + "/veltrixon";
    CaseFiles files = WriteCaseFiles(cases);
    std::printf("\nWhole runs: %s APPLET -QUIET against each peer on FILE.lua; %d rounds, order turning, "
                "one warm-up round first\n",
                player.c_str(), rounds);
    // Part of what a whole run costs beside the interpreter.
    std::printf("(an applet still computing after %d ms opens its display, as in any run of the player; the "
                "peers open no window)\n",
                kDeferredDisplayMilliseconds);
    // runs[case][command][round]: command 0 is ours, then the peers.
    std::vector<std::vector<std::vector<ChildRun>>> runs;
    for (size_t n = 0; n < cases.size(); ++n) {
        std::vector<std::vector<std::string>> commands = {{player, files.applets[n], "-QUIET"}};
        for (const Peer &p : kPeers) {
            commands.push_back(p.command);
            commands.back().push_back(files.luaFiles[n]);
        }
        std::vector<std::vector<ChildRun>> caseRuns(commands.size());
        std::vector<std::function<double()>> jobs;
        for (size_t j = 0; j < commands.size(); ++j) {
            // This is the warm-up round: its result is thrown away, so that the first load of a
            // program from disk is not counted.
            RunChild(commands[j]);
            // j is captured by value, since the loop variable is gone when the job runs. caseRuns
            // already has its final size, so each job's list stays in place.
            jobs.push_back([&, j] {
                // Keeps both times of the run, while the table that RunRounds returns is not used.
                // Each job runs once a round, so entry r of every list belongs to round r.
                caseRuns[j].push_back(RunChild(commands[j]));
                return caseRuns[j].back().cpu;
            });
        }
        RunRounds(jobs, rounds);
        runs.push_back(caseRuns);
    }
    for (int wall = 0; wall < 2; ++wall) {
        std::printf("%s\n", wall ? "Wall time" : "CPU time (user and system)");
        PrintRatioHeader("ours");
        for (size_t n = 0; n < cases.size(); ++n) {
            auto pick = [&](size_t j) {
                std::vector<double> v;
                // A negative cpu marks a failed run, so the wall-time pass also puts -1 for it.
                for (const ChildRun &run : runs[n][j])
                    v.push_back(run.cpu < 0 ? -1 : wall ? run.wall : run.cpu);
                return v;
            };
            std::vector<std::vector<double>> peers;
            for (size_t p = 0; p < kPeerCount; ++p)
                peers.push_back(pick(1 + p));
            PrintRatioLine(cases[n]->name, "", pick(0), peers);
        }
    }
    RemoveCaseFiles(files);
}

// "PREFIXtext" taken out of the arguments; null when absent.
const char *TakeText(int *argc, char **argv, const char *prefix)
{
    // Every match is taken out and the last one wins. For --case=fib32 the result points at fib32
    // inside the argument itself, not at a copy.
    const char *value = nullptr;
    int kept = 1;
    const size_t n = std::strlen(prefix);
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], prefix, n) == 0)
            value = argv[i] + n;
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    return value;
}

// Matches the whole argument and removes only its first occurrence, moving the later arguments
// down by one.
bool TakeFlag(int *argc, char **argv, const char *flag)
{
    for (int i = 1; i < *argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0) {
            for (int j = i; j + 1 < *argc; ++j)
                argv[j] = argv[j + 1];
            --*argc;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const int pairs = TakePairsOption(&argc, argv, 11);
    const int rounds = TakeCountOption(&argc, argv, "--rounds=", 7);
    const char *only = TakeText(&argc, argv, "--case=");
    const bool wholeOnly = TakeFlag(&argc, argv, "--whole-only");
    const bool inProcessOnly = TakeFlag(&argc, argv, "--in-process-only");
    const bool oursOnly = TakeFlag(&argc, argv, "--ours-only");
    std::vector<const Case *> cases;
    for (const Case &c : kCases)
        if (only == nullptr || std::strcmp(only, c.name) == 0) cases.push_back(&c);
    // Reached only when --case= was given, since kCases is not empty, so the message has a name to
    // print.
    if (cases.empty()) {
        std::printf("bench vm: no case named %s\n", only);
        return 1;
    }
    if (!wholeOnly) RunInProcessComparisons(cases, rounds, oursOnly);
    // --ours-only rules out whole runs too. A failed case shows up in the tables and not in the
    // exit status, which is 0 from here on.
    if (!inProcessOnly && !oursOnly) RunWholeComparisons(cases, pairs);
    return 0;
}
