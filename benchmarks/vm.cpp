// The interpreter against Debian's lua5.1 on the same algorithms, two ways: whole runs (the
// player on an applet of our assembly, with its line hook as it installs it, against
// lua5.1 on the Lua source; alternating pairs, CPU and wall time), and in process (our VM
// with and without the player's line hook, against lua5.1's run less its start-up).
// Options: --pairs=N (whole-run pairs, default 11), --whole-only.
#include "kernel/startup/player.h"
#include "vm/api.h"
#include "vm/vm.h"

#include "whole_runs.h"

#include "vxasm/vxasm.h"
#include "vxpack/vxpack.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{

struct Case {
    const char *name;
    const char *assembly;
    const char *lua;
};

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

void RunOurs(benchmark::State &state, const Case *c, bool hooked)
{
    std::vector<uint8_t> chunk = vxasm::Assemble(c->assembly);
    for (auto _ : state) {
        VmState *L = VmOpen();
        if (hooked) InstallPlayerLineHook(L);
        if (VmLoadBuffer(L, chunk.data(), chunk.size(), "=bench") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            state.SkipWithError("the script failed");
        VmClose(L);
    }
}

class Collector : public benchmark::ConsoleReporter
{
  public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            // "case/variant/iterations:1/repeats:3" -> "case/variant"
            std::string name = r.benchmark_name();
            size_t slash = name.find('/');
            if (slash != std::string::npos) slash = name.find('/', slash + 1);
            name = name.substr(0, slash);
            double s = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            auto it = seconds.find(name);
            if (it == seconds.end() || s < it->second) seconds[name] = s;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Best of three runs, less the start-up of an empty script.
double LuaSeconds(const char *source, double startup)
{
    char path[] = "/tmp/vmbenchXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    FILE *f = fdopen(fd, "w");
    std::fputs(source, f);
    std::fclose(f);
    double best = -1;
    for (int i = 0; i < 3; i++) {
        double s = RunChild({"lua5.1", path}).cpu;
        if (s >= 0 && (best < 0 || s < best)) best = s;
    }
    unlink(path);
    return best < 0 ? best : best - startup;
}

// Writes each case as an applet and as a Lua file into a new temporary folder.
struct CaseFiles {
    std::string folder;
    std::vector<std::string> applets, luaFiles;
};

CaseFiles WriteCaseFiles()
{
    CaseFiles files;
    char folder[] = "/tmp/vx_bench_vm.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    files.folder = folder;
    for (const Case &c : kCases) {
        vxpack::Bytes bytes =
            vxpack::AppletBuilder().Name(c.name).Script(vxasm::Assemble(c.assembly)).Build();
        std::string applet = files.folder + "/" + c.name + ".vxa";
        std::ofstream(applet, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::string lua = files.folder + "/" + c.name + ".lua";
        std::ofstream(lua) << c.lua;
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

void RunWholeComparisons(int pairs)
{
    std::string player = ExecutableFolder() + "/veltrixon";
    CaseFiles files = WriteCaseFiles();
    std::printf("\nWhole runs: %s APPLET -QUIET against lua5.1 FILE.lua, alternating; medians, ratio "
                "ours / lua5.1 with its range over the pairs\n",
                player.c_str());
    PrintPairsHeader();
    for (size_t n = 0; n < std::size(kCases); ++n) {
        PairComparison c =
            ComparePairs({player, files.applets[n], "-QUIET"}, {"lua5.1", files.luaFiles[n]}, pairs);
        PrintPairs(kCases[n].name, c);
    }
    RemoveCaseFiles(files);
}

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
    int pairs = TakePairsOption(&argc, argv, 11);
    if (TakeFlag(&argc, argv, "--whole-only")) {
        RunWholeComparisons(pairs);
        return 0;
    }
    for (const Case &c : kCases) {
        benchmark::RegisterBenchmark((std::string(c.name) + "/plain").c_str(), RunOurs, &c, false)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(false);
        benchmark::RegisterBenchmark((std::string(c.name) + "/hooked").c_str(), RunOurs, &c, true)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(false);
    }
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double startup = LuaSeconds("", 0);
    if (startup < 0) {
        std::printf("\nlua5.1 is not available: no comparison\n");
        return 0;
    }
    std::printf("\nCPU time per run (lua5.1 less its start-up of %.4f s)\n", startup);
    std::printf("%-10s %12s %12s %12s %10s %10s\n", "case", "ours s", "hooked s", "lua5.1 s", "ratio",
                "hooked");
    for (const Case &c : kCases) {
        double theirs = LuaSeconds(c.lua, startup);
        double plain = reporter.seconds.count(std::string(c.name) + "/plain")
                           ? reporter.seconds[std::string(c.name) + "/plain"]
                           : -1;
        double hooked = reporter.seconds.count(std::string(c.name) + "/hooked")
                            ? reporter.seconds[std::string(c.name) + "/hooked"]
                            : -1;
        if (plain < 0 || hooked < 0) continue;
        if (theirs <= 0)
            std::printf("%-10s %12.4f %12.4f %12s %10s %10s\n", c.name, plain, hooked, "n/a", "n/a", "n/a");
        else
            std::printf("%-10s %12.4f %12.4f %12.4f %10.2f %10.2f\n", c.name, plain, hooked, theirs,
                        plain / theirs, hooked / theirs);
    }
    RunWholeComparisons(pairs);
    return 0;
}
