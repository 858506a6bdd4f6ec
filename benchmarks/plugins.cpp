// The plug-in service table against direct calls in the same run: a no-op slot called the way
// a plug-in calls it (header, sub-table, slot, indirect call) beside the same function called
// directly from C++. Prints each round's ratio ours/direct and their range.
// Each row is its own function; main runs them in turn.
#include "plugins/plugins.h"
#include "platform/os.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

constexpr int kRounds = 7;
constexpr long kCalls = 100'000'000;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void PrintRange(const char *what, std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    std::printf("  %s: median %.2f, range %.2f to %.2f over %zu rounds\n", what, ratios[ratios.size() / 2],
                ratios.front(), ratios.back(), ratios.size());
}

// The table as a plug-in holds it: a pointer the compiler cannot see through.
const PluginServiceTable *volatile Table = &PluginServices;

// Nanoseconds per call of DirectoryFromLock (it returns its argument) through the table.
double TableCall()
{
    using Fn = void *(*)(void *);
    void *value = &value;
    double start = Now();
    for (long i = 0; i < kCalls; ++i) {
        const PluginServiceTable *table = Table;
        value = reinterpret_cast<Fn>(table->files->DirectoryFromLock)(value);
        benchmark::DoNotOptimize(value);
    }
    return (Now() - start) * 1e9 / kCalls;
}

// The same function called directly.
double DirectCall()
{
    void *value = &value;
    double start = Now();
    for (long i = 0; i < kCalls; ++i) {
        value = OsReturnArgument(value);
        benchmark::DoNotOptimize(value);
    }
    return (Now() - start) * 1e9 / kCalls;
}

void SlotCallRow()
{
    std::printf("no-op slot through the table beside a direct C++ call (%ld calls a round)\n", kCalls);
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double table = TableCall();
        double direct = DirectCall();
        std::printf("  round %d: table %.3f ns, direct %.3f ns, ratio %.2f\n", round + 1, table, direct,
                    table / direct);
        ratios.push_back(table / direct);
    }
    PrintRange("table/direct", ratios);
}

} // namespace

int main()
{
    SlotCallRow();
    return 0;
}
