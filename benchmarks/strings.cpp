// String engines against lua5.1 on the same inputs: pattern find, captures, global
// replace, plain search and formatting. Our figures come from Google Benchmark; lua5.1
// runs the same work in a temporary script that times itself with os.clock, in this run.
#include "libs/string/pattern.h"
#include "libs/string/strformat.h"
#include "libs/string/strings_engine.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// RunLua hands this to posix_spawnp, so lua5.1 starts with the same environment as the benchmark.
extern char **environ;

namespace
{

// About 100 KB of words, numbers and key=value pairs; the find targets stand at the end.
std::string MakeSubject()
{
    // The seed is fixed, so each run builds the same text. The generator relies on unsigned
    // wrap-around and returns bits 16 to 30, that is 0 to 32767. The first call gives 21468, and
    // 21468 % 8 = 4, so the text starts with "epsilon".
    std::string s;
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const char *words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "lorem", "ipsum", "dolor"};
    // A round adds at most 12 characters (a 7-letter word, "=999" and a blank), so the loop ends
    // between 100000 and 100011 characters.
    while (s.size() < 100000) {
        s += words[next() % 8];
        // One round in about four each gives "alpha=17 " for the captures, a run of three blanks
        // for the replacement, "beta42 " with digits joined to the word, or the bare word. At most
        // two digits follow a letter directly and no "!" appears, so kFindPattern cannot match
        // inside this body.
        switch (next() % 4) {
        case 0:
            s += "=" + std::to_string(next() % 1000);
            break;
        case 1:
            s += "  ";
            break;
        case 2:
            s += std::to_string(next() % 100);
            break;
        default:
            break;
        }
        s += ' ';
    }
    // The only match of kFindPattern and the only copy of kNeedle stand here, so both searches
    // must cross the whole body first. Changing this tail means changing those constants and the
    // Lua script too.
    s += "zeta999! the needle in a haystack";
    return s;
}

const std::string &Subject()
{
    // Built once, on the first call. The benchmarks call this before their timed loops, so the
    // building is not measured, and RunLua writes the same bytes to the file that lua5.1 reads.
    static const std::string s = MakeSubject();
    return s;
}

// These patterns, the needle and the format are repeated as literals in kLuaScript. Both copies
// must change together, or the ratios compare different work.
const char kFindPattern[] = "%a+%d%d%d!";
const char kCapturePattern[] = "(%a+)=(%d+)";
const char kSpacePattern[] = "%s+";
const char kNeedle[] = "the needle in a haystack";
const char kFormat[] = "%5.2f|%d|%s|%x|%-8s|%g";

void PatternFindBench(benchmark::State &state, int utf8)
{
    const std::string &s = Subject();
    size_t plen = std::strlen(kFindPattern);
    for (auto _ : state) {
        // The match state is set up anew in each iteration, so its cost is part of the figure, as
        // each call of string.find pays for its own.
        MatchState ms;
        PatternInit(&ms, s.data(), s.size(), kFindPattern, plen, utf8);
        const char *e;
        benchmark::DoNotOptimize(PatternFind(&ms, kFindPattern, 0, &e));
    }
}

void PatternCaptureBench(benchmark::State &state, int utf8)
{
    const std::string &s = Subject();
    size_t plen = std::strlen(kCapturePattern);
    std::string key, value;
    for (auto _ : state) {
        MatchState ms;
        PatternInit(&ms, s.data(), s.size(), kCapturePattern, plen, utf8);
        size_t position = 0;
        const char *e;
        // PatternNext carries on from position, which starts at 0 in each iteration, and a null
        // result ends the walk. This mirrors the gmatch loop of the Lua script.
        while (const char *st = PatternNext(&ms, kCapturePattern, &position, &e)) {
            PatternValue v;
            PatternGetCapture(&ms, 0, st, e, &v);
            // Copying both captures stands for the strings that lua5.1 makes for each pair. For
            // "epsilon=123" key becomes "epsilon" and value "123".
            key.assign(v.text, v.length);
            PatternGetCapture(&ms, 1, st, e, &v);
            value.assign(v.text, v.length);
        }
        benchmark::DoNotOptimize(key.data());
    }
}

void PatternReplaceBench(benchmark::State &state, int utf8)
{
    const std::string &s = Subject();
    PatternTextReplacer replacer("_", 1);
    std::string out;
    for (auto _ : state) {
        int64_t count;
        // The limit of size + 1 replacements cannot be reached, since each match of "%s+" takes at
        // least one character. It equals the default limit of Lua's gsub.
        PatternReplace(s.data(), s.size(), kSpacePattern, std::strlen(kSpacePattern), utf8,
                       static_cast<int64_t>(s.size()) + 1, &replacer, &out, &count);
        benchmark::DoNotOptimize(out.data());
    }
}

void PlainFindBench(benchmark::State &state)
{
    const std::string &s = Subject();
    for (auto _ : state)
        benchmark::DoNotOptimize(StrFind(s.data(), s.size(), kNeedle, std::strlen(kNeedle), 0, 1, 1));
}

// Hands StrFormat the values that the Lua script passes to string.format: 3.14159, 42, "text",
// 255, "ab" and 1e-3. Number and String are each needed twice and remember which call they are on,
// so an object serves one formatting run only.
class FixedArguments : public FormatArguments
{
  public:
    ErrorCode TruncatedInt(int32_t *v) override
    {
        *v = 42;
        return 0;
    }
    ErrorCode WrappedInt(int32_t *v) override
    {
        *v = 255;
        return 0;
    }
    ErrorCode Number(double *v) override
    {
        *v = first_ ? 3.14159 : 1e-3;
        first_ = false;
        return 0;
    }
    ErrorCode String(const char **text, size_t *length) override
    {
        *text = strings_ == 0 ? "text" : "ab";
        *length = std::strlen(*text);
        strings_++;
        return 0;
    }

  private:
    bool first_ = true;
    int strings_ = 0;
};

void FormatBench(benchmark::State &state)
{
    std::string out;
    size_t flen = std::strlen(kFormat);
    for (auto _ : state) {
        // Must be made inside the loop: a second run on the same object would get 1e-3 and "ab"
        // from the start and format other text than lua5.1 does.
        FixedArguments args;
        StrFormat(kFormat, flen, &args, &out);
        benchmark::DoNotOptimize(out.data());
    }
}

// The same work in lua5.1; each line printed is a case name and nanoseconds per run.
const char kLuaScript[] = R"LUA(
local f = assert(io.open(arg[1], "rb"))
local s = f:read("*a")
f:close()
local function bench(name, fn)
  local n, t = 1, 0
  while true do
    local t0 = os.clock()
    for _ = 1, n do fn() end
    t = os.clock() - t0
    if t >= 0.3 then break end
    n = n * 2
  end
  io.write(name, " ", string.format("%.1f", t / n * 1e9), "\n")
end
local find, gmatch, gsub, format = string.find, string.gmatch, string.gsub, string.format
bench("find", function() return find(s, "%a+%d%d%d!") end)
bench("capture", function()
  local k, v
  for a, b in gmatch(s, "(%a+)=(%d+)") do k, v = a, b end
  return k, v
end)
bench("replace", function() return gsub(s, "%s+", "_") end)
bench("plain", function() return find(s, "the needle in a haystack", 1, true) end)
bench("format", function() return format("%5.2f|%d|%s|%x|%-8s|%g", 3.14159, 42, "text", 255, "ab", 1e-3) end)
)LUA";

bool WriteFile(const std::string &path, const std::string &data)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// Runs lua5.1 on the script and the subject; returns case name -> ns per run.
std::map<std::string, double> RunLua()
{
    std::map<std::string, double> results;
    char dir[] = "/tmp/vxbench.XXXXXX";
    // mkdtemp writes the final name into dir, which is why it is a local array. On this or any
    // later failure the map stays empty and main prints "n/a" for lua5.1.
    if (mkdtemp(dir) == nullptr) return results;
    std::string script = std::string(dir) + "/strings.lua";
    std::string data = std::string(dir) + "/subject.txt";
    if (WriteFile(script, kLuaScript) && WriteFile(data, Subject())) {
        int pipeFds[2];
        if (pipe(pipeFds) == 0) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // In the child, standard output becomes the write end of the pipe, and the read end,
            // which it has no use for, is closed.
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
            char *argv[] = {const_cast<char *>("lua5.1"), script.data(), data.data(), nullptr};
            pid_t pid;
            int rc = posix_spawnp(&pid, "lua5.1", &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            // The parent must drop its own write end before reading. While it is open, read would
            // not report the end of the data and the loop below would hang.
            close(pipeFds[1]);
            if (rc == 0) {
                std::string output;
                char buffer[256];
                ssize_t n;
                // Reading to the end comes before waitpid, since a child blocked on a full pipe
                // would not exit.
                while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
                    output.append(buffer, static_cast<size_t>(n));
                int status;
                waitpid(pid, &status, 0);
                char name[64];
                double ns;
                const char *p = output.c_str();
                int used;
                // %n stores the characters used and is not counted in the result, hence 2. For
                // "find 1234.5" used is 11, and the next %s skips the line break left over. The
                // width 63 leaves room for the final zero in name.
                while (std::sscanf(p, "%63s %lf%n", name, &ns, &used) == 2) {
                    results[name] = ns;
                    p += used;
                }
            }
            close(pipeFds[0]);
        }
    }
    // Both files go first because rmdir removes only an empty directory. A file that was not
    // written just makes remove fail, which is ignored.
    std::remove(script.c_str());
    std::remove(data.c_str());
    rmdir(dir);
    return results;
}

// Keeps each run's time per iteration besides printing the usual table.
class CollectingReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    // Pairs a registered benchmark name with a case name of the Lua script. The two UTF-8 modes of
    // an engine share one Lua figure.
    struct Case {
        const char *name;
        const char *lua;
    };
    // The last argument is passed on as utf8. The names are the keys of reporter.times, so they
    // must match the cases table below.
    benchmark::RegisterBenchmark("find", PatternFindBench, 0)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("find_utf8", PatternFindBench, 1)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("capture", PatternCaptureBench, 0)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("capture_utf8", PatternCaptureBench, 1)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("replace", PatternReplaceBench, 0)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("replace_utf8", PatternReplaceBench, 1)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("plain", PlainFindBench)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("format", FormatBench)->Unit(benchmark::kNanosecond);
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // lua5.1 runs after all of ours, not in turns with them. Its script doubles the repeat count
    // until a batch takes at least 0.3 seconds of CPU time, then prints nanoseconds per run.
    std::map<std::string, double> lua = RunLua();
    const Case cases[] = {
        {"find", "find"},       {"find_utf8", "find"},
        {"capture", "capture"}, {"capture_utf8", "capture"},
        {"replace", "replace"}, {"replace_utf8", "replace"},
        {"plain", "plain"},     {"format", "format"},
    };
    std::printf("\nCPU time per run\n%-14s %14s %14s %8s\n", "case", "ours ns", "lua5.1 ns", "ratio");
    for (const Case &c : cases) {
        auto ours = reporter.times.find(c.name);
        // A case left out by a benchmark filter has no figure and gets no row.
        if (ours == reporter.times.end()) continue;
        // The ratio is our time divided by theirs, so 500 ns against 1000 ns prints 0.50 and less
        // than 1 means ours is faster.
        auto theirs = lua.find(c.lua);
        if (theirs == lua.end())
            std::printf("%-14s %14.1f %14s %8s\n", c.name, ours->second, "n/a", "n/a");
        else
            std::printf("%-14s %14.1f %14.1f %8.2f\n", c.name, ours->second, theirs->second,
                        ours->second / theirs->second);
    }
    return 0;
}
